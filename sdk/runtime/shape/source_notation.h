// Answer records in a source-like notation ("%#v"), for messages that show what the cloud
// answered when the answer does not fit: list and record types, members by name with their
// values (an optional record as "&types.Name{...}", an absent optional as "nil"; never an
// address), lists and maps with their entries. Works on any generated record through its member
// table.
//
// A member flagged secret never shows its value: a set one prints as the mask.
#pragma once

#include <string>
#include <string_view>

#include "sdk/runtime/shape/shape.h"

namespace skelvane::sdk::shape {

// Quotes a text as "%q" does; the caller's layer owns that rule (quotes, escapes, which
// characters count as printable), so the notation matches its other messages.
using QuoteFn = std::string (*)(std::string_view);

// "types.Name{Member:..., ...}" of the record `record` described by `info`.
std::string SourceNotation(const RecordInfo& info, const void* record, QuoteFn quote);
// One member of `record`, e.g. a list of records: "[]types.Entry{types.Entry{...}, ...}".
std::string SourceNotation(const MemberInfo& member, const void* record, QuoteFn quote);

}  // namespace skelvane::sdk::shape
