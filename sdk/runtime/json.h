// JSON helpers for the REST-JSON clients (over nlohmann-json): parsing with errors as values,
// and the REST-JSON error document.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "sdk/runtime/errors.h"

namespace skelvane::sdk::json {

// How deep arrays and objects may nest in a document read, as deep as XML elements may: the tree
// a parse builds is walked by recursion (written out, copied, compared), so a hostile answer of
// nested arrays fails before its parse instead of overflowing the stack.
inline constexpr std::size_t kMaxDepth = 256;

// Parses one JSON document; a syntax error is returned with the parser's message, a document
// nested deeper than kMaxDepth fails before it is parsed.
Result<nlohmann::json> Parse(std::string_view body);

// The first JSON value of `body`; what follows it is not read (a body may carry more after its
// document). A body without any value fails like a syntax error; one nested deeper than
// kMaxDepth as in Parse.
Result<nlohmann::json> ParseFirstValue(std::string_view body);

// A value as an error text names it, short whatever the value: a number, a boolean, an empty
// array or object or a short text (without its quotes) as written, anything else by its kind
// ("array", "object", "string"), so that a large or deep answer neither is written out whole nor
// shows what it holds.
std::string ValueText(const nlohmann::json& value);

// Code and message of a REST-JSON error document: "code", else "__type", and "message", with
// keys matched without letter case; each must be a string or null; text after the document is
// not read. An empty body or null gives
// empty fields; anything else that is not such an object fails. The code comes back cleaned.
struct ErrorDocument {
  std::string Code;
  std::string Message;
};
Result<ErrorDocument> ReadErrorDocument(std::string_view body);

// "ns#Throttling:details" -> "Throttling": drop from the first ":", then keep what follows the
// first "#".
std::string SanitizeErrorCode(std::string_view code);

}  // namespace skelvane::sdk::json
