// The operation steps of the query protocols (the computing API's EC2 style and the query
// protocol of the other XML services), driven by the generated operation descriptions.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "sdk/runtime/logging.h"
#include "sdk/runtime/middleware.h"
#include "sdk/runtime/shape/form.h"
#include "sdk/runtime/shape/operation.h"

namespace skelvane::sdk::shape {

struct QueryProtocol {
  std::string_view version;    // the "Version" form value
  FormStyle style;             // how lists are keyed
  std::string_view path_part;  // joined onto the endpoint's path ("api"), or "" for "/"
  bool ec2_errors;             // EC2 error documents (Errors/Error), else ErrorResponse/Error
  // The service's own secret wire names, beside each operation's: masked in the snapshot of a
  // failed decode, and request secrets that an error text echoes.
  std::span<const char* const> secret_keys = {};
  std::span<const char* const> secret_elements = {};
};

// "/api/" joined onto an endpoint path and cleaned ("/base/" gives "/base/api/").
std::string JoinApiPath(std::string_view base, std::string_view part);

// "OperationSerializer": POST, path, content type, the form with Action, Version and the input.
middleware::Step QuerySerializer(const OperationInfo& op, const QueryProtocol& protocol);
// "OperationDeserializer": the XML answer into the output record (inside the result wrapper
// when the operation names one), or the error document into an API error, whatever the status
// that came with it.
middleware::Step QueryDeserializer(const OperationInfo& op, const QueryProtocol& protocol);
// "OperationInputValidation": the required members of the input.
middleware::Step InputValidator(const OperationInfo& op);
// What the logged bodies are: form requests with XML answers (the query protocols), or XML or
// JSON both ways (the REST protocols).
enum class LoggedBodies : std::uint8_t { kFormAndXml, kXml, kJson };
// "RequestResponseLogger" with the operation's secrets, and `always` ones, masked.
middleware::Step MaskingLogger(ClientLogMode mode, const OperationInfo& op,
                               std::span<const char* const> always_keys,
                               std::span<const char* const> always_elements,
                               LoggedBodies bodies = LoggedBodies::kFormAndXml);

}  // namespace skelvane::sdk::shape
