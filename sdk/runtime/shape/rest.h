// The operation steps of the REST protocols (XML and JSON bodies), driven by the generated
// operation descriptions: method and path template, members bound to path labels, query
// strings, headers and the body; on the way back the status test, header- and status-bound
// members, the body and the protocol's error document.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "sdk/runtime/middleware.h"
#include "sdk/runtime/shape/operation.h"

namespace skelvane::sdk::shape {

struct RestProtocol {
  bool json;                       // JSON bodies and error documents, else XML
  std::string_view xml_namespace;  // XML: default namespace of the request body's root, or ""
  // XML: an error document that gives neither code nor message takes both from the HTTP status
  // (404 gives "NotFound" / "Not Found"), as answers without a body (HEAD) need.
  bool error_status_text;
  // XML: a root that is itself "Error" (code and message directly inside it) is an error
  // document too; without it only the "Error" element under a root of any name counts.
  bool bare_error_root = true;
  // The service's own secret wire names, beside each operation's: masked in the snapshot of a
  // failed decode.
  std::span<const char* const> secret_keys = {};
  std::span<const char* const> secret_elements = {};
};

// An operation path joined onto the endpoint's path: "" counts as "/", one leading "/" of the
// operation path goes, and one "/" stands between ("/base" or "/base/" with "/v1/x" give
// "/base/v1/x").
std::string JoinRestPath(std::string_view base, std::string_view op_path);
// Two raw queries joined by one "&", each stripped of "&" at its ends.
std::string JoinRawQuery(std::string_view a, std::string_view b);

// "OperationSerializer": method, path with its labels (escaped in the path sent), query,
// headers, and the body: the payload member, or the body members as one XML document under the
// operation's root element or one JSON object; members in ascending byte order of their names.
middleware::Step RestSerializer(const OperationInfo& op, const RestProtocol& protocol);
// "OperationDeserializer": a status outside 200-299 (or a success body that is the error
// document) becomes the API error of the document; otherwise header- and status-bound members,
// then the body into the output.
middleware::Step RestDeserializer(const OperationInfo& op, const RestProtocol& protocol);
}  // namespace skelvane::sdk::shape
