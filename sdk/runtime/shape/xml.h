// Decoding of XML response documents into records through their member tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sdk/runtime/errors.h"
#include "sdk/runtime/shape/budget.h"
#include "sdk/runtime/shape/shape.h"
#include "sdk/runtime/xml.h"

namespace skelvane::sdk::shape {

// Reads the child elements of `node` into `record` (filled in place): names are compared on
// their local part, ignoring case; unknown children are skipped with all they hold; a repeated
// scalar keeps its last value, a repeated list collects the entries of both, a repeated record
// is filled again. A list or map element with no entry is present and empty only when it holds
// nothing else (blanks, comments): other elements or text in it fail. The first bad value ends the
// decoding with its error. `input_size` is the size of the body the document was read from: list
// and map entries beyond its budget fail.
Status DecodeXml(const RecordInfo& info, void* record, const xml::Node& node,
                 std::size_t input_size = 0);

// What one pass over an answer found besides the record.
struct XmlAnswer {
  bool rooted = false;   // the body holds an element
  bool wrapped = false;  // the wrapper element asked for was there
  // The root, or a child of it that no member reads, bears the name of an error document's frame
  // ("Error", "ErrorResponse", "Errors"): only then need the caller look for one.
  bool error_frame = false;
};
struct XmlFailure {
  Error error;
  bool syntax = false;     // the body is no well-formed document
  std::size_t offset = 0;  // for a syntax error, where it was found
};

// Decodes the answer `body` in one pass over its bytes, with no document tree: the children of
// the root element (or, with `wrapper`, of the root's first child of that name, any letter case)
// fill `record` as DecodeXml fills it, with the same results and error texts. The whole body is
// read, so that a syntax error anywhere fails. A body without any element leaves the record as
// it was.
std::expected<XmlAnswer, XmlFailure> DecodeXmlAnswer(const RecordInfo& info, void* record,
                                                     std::string_view body,
                                                     const char* wrapper = nullptr);

// Why a success answer that a call reads nothing of (an output without members) is no answer:
// a body that is not blank and is no well-formed document with a root element. `read` is how
// much of it was read, for the snapshot. Nullopt for a blank body or a document.
struct UnreadableBody {
  std::string message;
  std::size_t read = 0;
};
std::optional<UnreadableBody> UnreadableXml(
    const std::expected<xml::Document, xml::Document::SyntaxError>& parsed, std::string_view body);

// Writes the present body members of `record` as child elements of the element the caller has
// open (REST-XML request bodies): element names are the members' keys; a list is a container
// element with one `entry` element per entry, or, flattened, one element per entry under the
// member's key; enumerations only when not empty.
void EncodeXml(const RecordInfo& info, const void* record, xml::Writer& out);

// Text of a scalar value (`kind`'s type) as request bodies write it: numbers in decimal,
// booleans "true"/"false", timestamps in ISO 8601.
std::string ScalarText(Kind kind, const void* value);

// Scalar readers of response texts (taken exactly, nothing trimmed).
Result<bool> ParseBool(std::string_view text);
// A decimal integer with optional sign; a value outside the range of `kind` (kInt32 or kInt64)
// fails: it is never cut down to its low bits.
Result<std::int64_t> ParseInt(std::string_view text, Kind kind);
// Decimal, exponent and hexadecimal forms, "Inf"/"Infinity" with a sign, "NaN".
Result<double> ParseDouble(std::string_view text);

}  // namespace skelvane::sdk::shape
