// What an attribute's validators say about a value: the messages of its validator, whichever of
// the two kinds it has, in order. For the validation tables of the resource tests.
#pragma once

#include <string>
#include <vector>

#include "framework/cty/value.h"
#include "framework/schema/schema.h"

namespace skelvane::provider::testing {

inline std::vector<std::string> ValidationErrors(const schema::Schema& s, const std::string& name,
                                                 const cty::Value& value) {
  std::vector<std::string> out;
  if (s.validate_func) {
    for (const auto& e : s.validate_func(value, name).errors) {
      out.push_back(schema::ShowValuePlaces(e, false));
    }
  }
  if (s.validate_diag_func) {
    for (const auto& e : s.validate_diag_func(value, cty::Path().Attr(name))) {
      out.push_back(schema::ShowValuePlaces(e.summary, false));
    }
  }
  return out;
}

}  // namespace skelvane::provider::testing
