// The walker that writes a record into the form body of the query protocols through its
// member table.
#pragma once

#include <string>

#include "sdk/runtime/form.h"
#include "sdk/runtime/shape/shape.h"

namespace skelvane::sdk::shape {

// How lists are keyed: the computing style numbers entries right behind the key (K.1); the
// query protocol puts the entry name between (K.member.1) unless the list is flattened.
enum class FormStyle { kEc2Query, kQuery };

// Writes the present members of `record` under `prefix` ("" at the top level): texts also when
// empty, enumerations only when not empty, booleans "true"/"false", numbers in decimal, nested
// records below their key, lists numbered from 1 (a present, empty list as its bare key with an
// empty value). Never fails.
void EncodeForm(const RecordInfo& info, const void* record, form::Values& form,
                const std::string& prefix, FormStyle style);
// The same into the serializer's builder: what the walk writes is appended without a look-up.
void EncodeForm(const RecordInfo& info, const void* record, form::Builder& form,
                const std::string& prefix, FormStyle style);

}  // namespace skelvane::sdk::shape
