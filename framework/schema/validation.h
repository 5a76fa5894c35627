// The two kinds of attribute validators a schema accepts.
//
// Validators see only known, non-null values: the framework skips unknown values (they are
// validated again once known) and absent ones.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/cty/path.h"
#include "framework/cty/value.h"
#include "framework/schema/diagnostics.h"

namespace skelvane::schema {

// What a key-and-value validator reports: plain texts, which the framework turns into
// diagnostics (summary = the text) carrying the attribute's path.
struct ValidateResult {
  std::vector<std::string> warnings;
  std::vector<std::string> errors;
};

// Key-and-value kind: `key` is the attribute's name as users write it ("network_interface.0.ip")
// for use in messages.
using ValidateFunc = std::function<ValidateResult(const cty::Value& value, std::string_view key)>;

// Value-and-path kind: returns full diagnostics; the framework fills in the attribute path of
// any diagnostic that leaves it empty.
using ValidateDiagFunc = std::function<Diagnostics(const cty::Value& value, const cty::Path& path)>;

}  // namespace skelvane::schema
