// The two kinds of attribute validators a schema accepts.
//
// Validators see only known, non-null values: the framework skips unknown values (they are
// validated again once known) and absent ones.
#pragma once

#include <functional>
#include <span>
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

// A rule that an attribute's value keeps with other attributes of the same object (the resource,
// or the same block element), which the configuration alone decides: a range whose end lies below
// its start, a setting that another one makes necessary. `check` gets the attribute's value and
// then those of `with`, in that order, each as the plan takes it from the configuration (an unset
// one as its default, or null), and returns what is wrong, as error diagnostics. `terraform
// validate` and every plan refuse a configuration that breaks it, at the attribute (the framework
// fills in the path); it is asked only when every one of the values is known, so a value unknown
// at plan time plans, and the plan made once it is known asks again. A check writes values into
// its messages through ValuePlace, so that a secret among them shows by its length alone.
struct Agreement {
  std::vector<std::string> with{};
  std::function<Diagnostics(std::span<const cty::Value> values)> check{};
};

// The place of the validated value in a validator's message; `shown` is how the message writes it
// there (the value itself, quoted, or what a parser said of it). The framework writes `shown` in
// that place, or for a secret its length and nothing else: the fixed text around it is never
// touched, and the message for one secret reads exactly like the one for another of its length.
std::string ValuePlace(std::string_view value, std::string_view shown);
inline std::string ValuePlace(std::string_view value) {
  return ValuePlace(value, value);
}
// A validator's message as users read it: every value place written out as shown, or, with
// `secret`, as "(sensitive value of length N)".
std::string ShowValuePlaces(std::string_view message, bool secret);
// The message marks at least one value place.
bool HasValuePlace(std::string_view message);

}  // namespace skelvane::schema
