// Decoding of XML response documents into records through their member tables.
#pragma once

#include <string>
#include <string_view>

#include "sdk/runtime/errors.h"
#include "sdk/runtime/shape/shape.h"

namespace pugi {
class xml_node;
}

namespace skelvane::sdk::shape {

// Reads the child elements of `node` into `record` (filled in place): names are compared on
// their local part, ignoring case; unknown children are skipped with all they hold; a repeated
// scalar keeps its last value, a repeated list collects the entries of both, a repeated record
// is filled again. The first bad value ends the decoding with its error.
Status DecodeXml(const RecordInfo& info, void* record, const pugi::xml_node& node);

// The text of a leaf element: its character data, "" when empty. Child elements fail with
// "expected value for %v element, ..." / "expected end element %v, ...".
Result<std::string> LeafText(const pugi::xml_node& node);

// Scalar readers of response texts (taken exactly, nothing trimmed).
Result<bool> ParseBool(std::string_view text);
Result<std::int64_t> ParseInt(std::string_view text, Kind kind);  // kInt32 or kInt64 range
Result<double> ParseDouble(std::string_view text);
Result<Timestamp> ParseTimestamp(std::string_view text);

// Local part of a qualified element name ("a:b" -> "b").
std::string_view LocalName(const char* name);
bool EqualFold(std::string_view a, std::string_view b);

}  // namespace skelvane::sdk::shape
