// Steps of the object operations: the default content type of raw bodies, and the check of
// copies and completions that the service answers 200 before the work is done, putting any
// failure in the body.
#include <optional>
#include <string_view>

#include "sdk/runtime/strings.h"
#include "sdk/service/storage/api_client.h"
#include "sdk/service/storage/customizations.h"
#include "sdk/service/storage/customizations/storage.h"

namespace skelvane::sdk::storage::customizations {
namespace {

using middleware::Call;
using middleware::Next;
using middleware::Phase;
using middleware::Position;

bool IsXmlBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The local name of the first element of an XML body (nullopt: the body holds none).
std::optional<std::string_view> FirstElementName(std::string_view body) {
  std::size_t pos = 0;
  while ((pos = body.find('<', pos)) != std::string_view::npos) {
    if (body.substr(pos, 4) == "<!--") {
      const auto end = body.find("-->", pos + 4);
      if (end == std::string_view::npos) return std::nullopt;
      pos = end + 3;
      continue;
    }
    if (pos + 1 < body.size() && (body[pos + 1] == '?' || body[pos + 1] == '!')) {
      const auto end = body.find('>', pos + 1);
      if (end == std::string_view::npos) return std::nullopt;
      pos = end + 1;
      continue;
    }
    std::size_t end = pos + 1;
    while (end < body.size() && !IsXmlBlank(body[end]) && body[end] != '>' && body[end] != '/') {
      ++end;
    }
    std::string_view name = body.substr(pos + 1, end - pos - 1);
    if (const auto colon = name.rfind(':'); colon != std::string_view::npos) {
      name = name.substr(colon + 1);
    }
    return name;
  }
  return std::nullopt;
}

}  // namespace

Status DefaultOctetStream(middleware::Stack& stack, const Options&) {
  // A raw body goes out as bytes unless the caller named its type, with or without a body.
  return stack.Insert(Phase::kSerialize,
                      middleware::Step("DefaultOctetStream",
                                       [](Call& call, const Next& next) -> Status {
                                         if (!call.request.Header.Has("Content-Type")) {
                                           call.request.Header.Set("Content-Type",
                                                                   "application/octet-stream");
                                         }
                                         return next(call);
                                       }),
                      "OperationSerializer", Position::kAfter);
}

Status CheckErrorInSuccess(middleware::Stack& stack, const Options&) {
  // Sees the answer before the decoder: a success without any document tells nothing of the
  // outcome, and one whose root is Error failed after the status went out.
  return stack.Insert(
      Phase::kDeserialize,
      middleware::Step(
          "S3:ProcessResponseFor200Error",
          [](Call& call, const Next& next) -> Status {
            if (auto s = next(call); !s) return s;
            if (!call.response) {
              return std::unexpected(
                  Error(DeserializationError{}, errors::New("unknown transport type <nil>")));
            }
            HttpResponse& resp = *call.response;
            if (resp.StatusCode < 200 || resp.StatusCode >= 300) return {};
            const auto root = FirstElementName(resp.Body);
            if (!root) {
              return std::unexpected(
                  Error(DeserializationError{}, errors::New("received empty response payload")));
            }
            if (EqualFold(*root, "Error")) resp.StatusCode = 500;
            return {};
          }),
      "OperationDeserializer", Position::kAfter);
}

}  // namespace skelvane::sdk::storage::customizations
