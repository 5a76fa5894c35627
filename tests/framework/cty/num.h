// Numbers for value tests, written as decimal text: Num("1e100").
#pragma once

#include <string_view>

#include "framework/cty/value.h"

namespace skelvane::cty {

inline Value Num(std::string_view s) {
  return NumberFromDecimal(s).value();
}

}  // namespace skelvane::cty
