// JSON encoding of values (DynamicValue.json, RawState.json, state files) and the JSON type
// syntax used in schemas and dynamic values.
//
// Numbers keep their full precision: the number token's text is read, never a double.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "framework/cty/path.h"
#include "framework/cty/type.h"
#include "framework/cty/value.h"

namespace skelvane::cty {

// Decodes `text` as a value of `type`. Objects: missing attributes become null, an attribute
// the type lacks is an error. Numbers also accept numeric strings; bools "true"/"false";
// strings also accept numbers and bools (their text). Dynamic: {"value": ..., "type": ...}.
std::expected<Value, Error> DecodeJson(std::string_view text, const Type& type);

// Compact JSON for `v` as `type`. Unknown values (and infinities) cannot be encoded: error.
std::expected<std::string, Error> EncodeJson(const Value& v, const Type& type);

// JSON type syntax: "string", "number", "bool", "dynamic", ["list",T], ["set",T], ["map",T],
// ["object",{"name":T,...}] (optionally with a third element listing optional attributes),
// ["tuple",[T,...]].
std::expected<Type, Error> ParseTypeJson(std::string_view text);
std::string TypeJson(const Type& type);

}  // namespace skelvane::cty
