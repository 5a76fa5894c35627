// A table runner for the decisions of generated waiters: each case holds a decision function,
// one poll's output or error, and what the decision must say.
#pragma once

#include <gtest/gtest.h>

#include "base/context.h"

namespace skelvane::sdk::testing {

enum class Want { kSuccess, kRetry, kFail };

// Each case has `name`, `decide`, `output` (an optional output), `err` (an error or null) and
// `want`.
template <class Cases>
void ExpectDecisions(const Cases& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = c.decide(Context::Background(), {}, c.output ? &*c.output : nullptr, c.err);
    if (c.want == Want::kFail) {
      EXPECT_FALSE(got);
      continue;
    }
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(*got, c.want == Want::kRetry);
  }
}

}  // namespace skelvane::sdk::testing
