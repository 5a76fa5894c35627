// Telling a success answer that carries the service's error document from an ordinary output.
//
// Only the status decides where an answer goes, but a 2xx answer can still hold the service's
// error document. Read as an output it decodes into an empty record: a refresh then drops a live
// resource from state and a delete reports success while the object stays. The decoders ask here
// first and turn such an answer into the same API error as an error status would give.
//
// The test is conservative: the document's own frame must be there, and the output record must
// have no member that the frame's element would fill (such a body is a genuine output). Element
// names compare ignoring case, as the output decoder reads them.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>

#include "sdk/runtime/shape/shape.h"
#include "sdk/runtime/xml.h"

namespace skelvane::sdk::shape {

enum class ErrorDocumentStyle : std::uint8_t {
  kEc2Query,       // root of any name / "Errors" / "Error"
  kErrorResponse,  // "ErrorResponse" / "Error" (query protocol)
  kRestXml,        // "Error" root holding "Code"
};

// Whether `root`, the root element of a success body, is the error document of `style`.
bool IsErrorDocument(const xml::Node& root, ErrorDocumentStyle style, const RecordInfo& output);

// REST-JSON: an object whose members are only "code", "__type" and "message" (any letter case),
// with a code or type that is a non-empty text, none of them a member of `output`.
bool IsJsonErrorDocument(const nlohmann::json& body, const RecordInfo& output);

}  // namespace skelvane::sdk::shape
