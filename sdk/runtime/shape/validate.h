// Required-member validation of request records through their member tables.
#pragma once

#include <optional>

#include "sdk/runtime/errors.h"
#include "sdk/runtime/shape/shape.h"

namespace skelvane::sdk::shape {

// Checks that every required member of `record` is set, and the required members of its nested
// records and lists of records, visiting members in ascending byte order of their names. Only
// presence is checked: an empty text or an empty list is present. Returns the error with
// `info.name` as context and one entry per missing member, or nullopt when all are there.
std::optional<InvalidParamsError> Validate(const RecordInfo& info, const void* record);

}  // namespace skelvane::sdk::shape
