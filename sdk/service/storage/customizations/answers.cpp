// What every storage answer gives back beside its body: the request id ("X-Amz-Request-Id")
// and the host id ("X-Amz-Id-2") in the result metadata, and in the error of a failed call.
#include "sdk/runtime/steps.h"
#include "sdk/service/storage/customizations/storage.h"

namespace skelvane::sdk::storage {
namespace {

namespace mk = middleware::keys;
using middleware::Call;
using middleware::Next;

// The first value of a header, when it is there and not empty.
std::optional<std::string> FirstValue(const HttpResponse& resp, std::string_view name) {
  const auto values = resp.Header.Values(name);
  if (values.empty() || values.front().empty()) return std::nullopt;
  return std::string(values.front());
}

}  // namespace

std::string GetHostIDMetadata(const middleware::Values& metadata) {
  return metadata.GetOr(mk::kHostID, std::string());
}

Status AddResponseMetadataSteps(middleware::Stack& stack) {
  using middleware::Phase;
  // Headers win over the error document's ids, which the deserializer stored first.
  const middleware::Step retriever{
      "S3MetadataRetriever", [](Call& call, const Next& next) -> Status {
        Status s = next(call);
        if (call.response) {
          if (auto id = FirstValue(*call.response, "X-Amz-Request-Id")) {
            call.metadata.Set(mk::kRequestID, std::move(*id));
          }
          if (auto id = FirstValue(*call.response, "X-Amz-Id-2")) {
            call.metadata.Set(mk::kHostID, std::move(*id));
          }
        }
        return s;
      }};
  const middleware::Step wrapper{
      "ResponseErrorWrapper", [](Call& call, const Next& next) -> Status {
        Status s = next(call);
        if (s || !call.response) return s;
        return std::unexpected(Error(
            ResponseError{
                call.response->StatusCode, call.metadata.GetOr(mk::kRequestID, std::string()),
                GetHostIDMetadata(call.metadata), middleware::BodyStartOf(*call.response)},
            std::move(s.error())));
      }};
  if (auto s = stack.Swap(Phase::kDeserialize, "RequestIDRetriever", retriever); !s) return s;
  return stack.Swap(Phase::kDeserialize, "ResponseErrorWrapper", wrapper);
}

}  // namespace skelvane::sdk::storage
