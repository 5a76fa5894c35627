#include "base/shared_library.h"

#include <gtest/gtest.h>

#include <cstring>

namespace skelvane {
namespace {

using StrlenFn = std::size_t (*)(const char*);

TEST(SharedLibraryTest, FindsAFunctionOfAnOpenedLibrary) {
  auto lib = SharedLibrary::Open("libc.so.6");
  ASSERT_TRUE(lib.has_value()) << lib.error();
  auto f = lib->Function<StrlenFn>("strlen");
  ASSERT_TRUE(f.has_value()) << f.error();
  EXPECT_EQ((*f)("four"), 4u);
}

// The texts say what was missing: they end up in a request's error when the HTTP library
// cannot be loaded.
TEST(SharedLibraryTest, FailuresNameWhatIsMissing) {
  auto missing = SharedLibrary::Open("libskelvane-no-such-library.so.9");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().starts_with("cannot load libskelvane-no-such-library.so.9: "))
      << missing.error();

  auto lib = SharedLibrary::Open("libc.so.6");
  ASSERT_TRUE(lib.has_value()) << lib.error();
  auto symbol = lib->Function<StrlenFn>("skelvane_no_such_function");
  ASSERT_FALSE(symbol.has_value());
  EXPECT_TRUE(symbol.error().starts_with("cannot find skelvane_no_such_function: "))
      << symbol.error();
}

}  // namespace
}  // namespace skelvane
