#include "sdk/runtime/shape/query.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <string>
#include <vector>

#include "sdk/runtime/form.h"
#include "sdk/runtime/shape/error_document.h"
#include "sdk/runtime/shape/mask.h"
#include "sdk/runtime/shape/secrets.h"
#include "sdk/runtime/shape/validate.h"
#include "sdk/runtime/shape/xml.h"
#include "sdk/runtime/signing.h"
#include "sdk/runtime/steps.h"
#include "sdk/runtime/strings.h"
#include "sdk/runtime/xml.h"

namespace skelvane::sdk::shape {
namespace {

using middleware::Call;
using middleware::Next;
using middleware::Step;

Error DecodeFailed(std::string snapshot, Error cause) {
  return Error(DeserializationError{std::move(snapshot)},
               errors::Wrap("failed to decode response body, ", std::move(cause)));
}

std::vector<const char*> Joined(TextList a, std::span<const char* const> b) {
  std::vector<const char*> out(a.begin(), a.end());
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// Every error document becomes one API error with its code and message; the request id of the
// document goes into the call's metadata. A secret of the request that the service echoes in its
// code or message is masked by the client's call (Secrets): the error text reaches diagnostics
// and logs.
Status DecodeError(Call& call, const HttpResponse& resp, const QueryProtocol& protocol) {
  auto parts = protocol.ec2_errors ? xml::GetEc2ErrorComponents(resp.Body)
                                   : xml::GetQueryErrorComponents(resp.Body);
  if (!parts) return std::unexpected(parts.error());
  call.metadata.Set(middleware::keys::kRequestID, parts->RequestID);
  return std::unexpected(errors::MakeApiError(parts->Code, parts->Message));
}

// The bytes kept with a failed decode, secrets masked by name as in the log (request keys as well
// as answer elements, and the signing elements of every answer) before the cut: the snapshot
// travels with the error and may be shown.
std::string MaskedSnapshot(const OperationInfo& op, const QueryProtocol& protocol,
                           std::string_view body, std::size_t upto) {
  std::vector<const char*> names = Joined(op.secret_elements(), protocol.secret_elements);
  for (const char* k : Joined(op.secret_keys(), protocol.secret_keys)) names.push_back(k);
  names.insert(names.end(), std::begin(kSigningElements), std::end(kSigningElements));
  const std::string masked = MaskXml(body.substr(0, std::min(upto, body.size())), names);
  return xml::Snapshot(masked, masked.size());
}

}  // namespace

std::string JoinApiPath(std::string_view base, std::string_view part) {
  if (base.empty()) return part.empty() ? "/" : "/" + std::string(part) + "/";
  std::vector<std::string_view> parts;
  const std::string joined = std::string(base) + "/" + std::string(part);
  std::string_view rest = joined;
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const std::string_view seg = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(seg);
  }
  std::string out;
  for (auto p : parts) {
    out += '/';
    out += p;
  }
  return out + "/";
}

Step QuerySerializer(const OperationInfo& op, const QueryProtocol& protocol) {
  return {"OperationSerializer", [&op, protocol](Call& call, const Next& next) -> Status {
            const void* input = op.input_of(call.params);
            if (!input) {
              return std::unexpected(errors::SerializationFailed(
                  errors::New("unknown input parameters type " + call.params.TypeName())));
            }
            HttpRequest& req = call.request;
            req.Path = JoinApiPath(req.Path, protocol.path_part);
            req.RawPath.clear();
            req.Method = "POST";
            if (!req.RawQuery.empty()) {
              auto q = form::Parse(req.RawQuery);
              if (!q) {
                return std::unexpected(errors::SerializationFailed(
                    errors::Wrap("failed to parse query string: ", q.error())));
              }
              req.RawQuery = q->Encode();
            }
            if (auto cl = req.Header.Get("Content-Length"); cl && !cl->empty()) {
              std::int64_t n = 0;
              auto [p, ec] = std::from_chars(cl->data(), cl->data() + cl->size(), n);
              if (ec != std::errc() || p != cl->data() + cl->size()) {
                return std::unexpected(errors::SerializationFailed(
                    errors::New("parsing \"" + std::string(*cl) + "\": invalid Content-Length")));
              }
              req.ContentLength = n;
              req.Header.Del("Content-Length");
            }
            req.Header.Set("Content-Type", "application/x-www-form-urlencoded");
            // The input's members come after the protocol's keys: one keyed "Action" or
            // "Version" replaces them.
            form::Builder body;
            body.Set("Action", op.action());
            body.Set("Version", protocol.version);
            EncodeForm(*op.input(), input, body, "", protocol.style);
            auto built = std::make_shared<form::Encoded>();
            built->Seal(std::move(body));
            req.Body = built->body;
            // Kept so that the signer need not parse the body back.
            call.values.Set(middleware::keys::kRequestForm,
                            std::shared_ptr<const form::Encoded>(std::move(built)));
            return next(call);
          }};
}

Step QueryDeserializer(const OperationInfo& op, const QueryProtocol& protocol) {
  return {"OperationDeserializer", [&op, protocol](Call& call, const Next& next) -> Status {
            if (auto s = next(call); !s) return s;
            if (!call.response) {
              return std::unexpected(
                  Error(DeserializationError{}, errors::New("unknown transport type <nil>")));
            }
            const HttpResponse& resp = *call.response;
            if (resp.StatusCode < 200 || resp.StatusCode >= 300) {
              return DecodeError(call, resp, protocol);
            }
            call.output = op.make_output();
            const ErrorDocumentStyle style = protocol.ec2_errors
                                                 ? ErrorDocumentStyle::kEc2Query
                                                 : ErrorDocumentStyle::kErrorResponse;
            // An output without members reads nothing of its answer but the error document it
            // may be; a body that is no XML at all is no answer (the call may not have been
            // done), though nothing of it would be used.
            if (op.output()->size() == 0) {
              auto doc = xml::Document::Parse(resp.Body);
              if (auto unread = UnreadableXml(doc, resp.Body)) {
                return std::unexpected(
                    DecodeFailed(MaskedSnapshot(op, protocol, resp.Body, unread->read),
                                 errors::New(unread->message)));
              }
              if (!doc || !doc->Root() || !IsErrorDocument(doc->Root(), style, *op.output())) {
                return {};
              }
              call.output.reset();
              return DecodeError(call, resp, protocol);
            }
            // One pass over the bytes fills the output; only an answer that failed, or that may
            // be an error document, is read again as a tree, so that a syntax error, then the
            // error document, come first as they always did.
            auto answer = DecodeXmlAnswer(*op.output(), OutputRecord(call.output), resp.Body,
                                          op.result_wrapper());
            if (!answer || answer->error_frame) {
              auto doc = xml::Document::Parse(resp.Body);
              if (!doc) {
                const std::size_t read = xml::ReadUpTo(doc.error().offset, resp.Body.size());
                return std::unexpected(DecodeFailed(MaskedSnapshot(op, protocol, resp.Body, read),
                                                    errors::New(doc.error().message)));
              }
              if (doc->Root() && IsErrorDocument(doc->Root(), style, *op.output())) {
                call.output.reset();
                return DecodeError(call, resp, protocol);
              }
            }
            if (!answer) {
              // A decoding error: the body was read whole, so the snapshot is its last bytes.
              const XmlFailure& failed = answer.error();
              const std::size_t read =
                  failed.syntax ? xml::ReadUpTo(failed.offset, resp.Body.size()) : resp.Body.size();
              return std::unexpected(
                  DecodeFailed(MaskedSnapshot(op, protocol, resp.Body, read), failed.error));
            }
            if (op.result_wrapper() && answer->rooted && !answer->wrapped && !protocol.ec2_errors) {
              // The query protocol always answers inside the wrapper: a body without it is
              // not this operation's answer.
              return std::unexpected(
                  DecodeFailed(MaskedSnapshot(op, protocol, resp.Body, resp.Body.size()),
                               errors::New(std::string(op.result_wrapper()) + " node not found")));
            }
            return {};
          }};
}

Step InputValidator(const OperationInfo& op) {
  return {"OperationInputValidation", [&op](Call& call, const Next& next) -> Status {
            const void* input = op.input_of(call.params);
            if (!input) {
              return std::unexpected(
                  errors::New("unknown input parameters type " + call.params.TypeName()));
            }
            if (auto err = Validate(*op.input(), input)) return std::unexpected(Error(*err));
            return next(call);
          }};
}

Step MaskingLogger(ClientLogMode mode, const OperationInfo& op,
                   std::span<const char* const> always_keys,
                   std::span<const char* const> always_elements, LoggedBodies bodies) {
  const BodyKind requests = bodies == LoggedBodies::kFormAndXml ? BodyKind::kForm
                            : bodies == LoggedBodies::kJson     ? BodyKind::kJson
                                                                : BodyKind::kXml;
  const BodyKind answers = bodies == LoggedBodies::kJson ? BodyKind::kJson : BodyKind::kXml;
  // The secrets of each call: its names, and the values its request sends.
  return middleware::RequestResponseLogger(
      middleware::SwitchesFrom(mode),
      [&op, always_keys, always_elements, requests, answers](const Call& call) {
        std::vector<std::string> credentials = signing::CallCredentials(call);
        if (op.secret_keys().empty() && op.secret_elements().empty() && always_keys.empty() &&
            always_elements.empty() && credentials.empty()) {
          return middleware::LogMasks{};
        }
        const auto* sent = call.values.Get(middleware::keys::kRequestForm);
        const form::Values form = sent && *sent ? (*sent)->Form() : form::Values();
        auto secrets = std::make_shared<const Secrets>(
            Secrets::Of(op, op.input_of(call.params), sent && *sent ? &form : nullptr, always_keys,
                        always_elements, requests, std::move(credentials)));
        const auto logged = [secrets](BodyKind kind) {
          return [secrets, kind](std::string_view body) { return secrets->LoggedBody(body, kind); };
        };
        return middleware::LogMasks{
            logged(requests), logged(answers),
            [secrets](std::string_view text) { return secrets->Text(text); }};
      });
}

}  // namespace skelvane::sdk::shape
