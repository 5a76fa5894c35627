// MessagePack encoding of values, as Terraform sends them in DynamicValue.msgpack.
//
// Decoding is driven by the expected type and accepts every form a peer may send: all integer
// widths, float32/64, numbers as decimal strings, strings as str or bin, unknowns as any
// extension with a body of at most one byte, refined unknowns (extension 12), and dynamic values
// as [type JSON, value]. Lengths are checked against the remaining input before anything is
// reserved, and nesting is bounded.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "framework/cty/path.h"
#include "framework/cty/type.h"
#include "framework/cty/value.h"

namespace skelvane::cty {

// Deepest nesting the decoders accept.
inline constexpr int kMaxNesting = 1000;

std::expected<Value, Error> DecodeMsgpack(std::string_view bytes, const Type& type);

struct MsgpackEncodeOptions {
  // Emit refined unknowns (extension 12) where refinements exist; otherwise every unknown is
  // the plain `d4 00 00`.
  bool refinements = true;
};

// Encodes `v` as type `type`: objects with every attribute, keys sorted; numbers as integers
// when they fit int64, as float64 when exactly one, else as decimal strings. A value that does
// not conform to `type` is an error.
std::expected<std::string, Error> EncodeMsgpack(const Value& v, const Type& type,
                                                MsgpackEncodeOptions options = {});

}  // namespace skelvane::cty
