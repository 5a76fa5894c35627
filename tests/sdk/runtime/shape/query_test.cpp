#include "sdk/runtime/shape/query.h"

#include <gtest/gtest.h>

namespace skelvane::sdk::shape {
namespace {

TEST(JoinApiPath, EndpointPaths) {
  const struct {
    const char* base;
    const char* part;
    const char* path;
  } cases[] = {
      {"", "api", "/api/"},
      {"/", "api", "/api/"},
      {"/svc", "api", "/svc/api/"},
      {"/svc/", "api", "/svc/api/"},
      {"/a/../b", "api", "/b/api/"},
      {"/api/", "api", "/api/api/"},
      {"/a//b/./", "api", "/a/b/api/"},
      {"", "", "/"},
      {"/base", "", "/base/"},
  };
  for (const auto& c : cases) EXPECT_EQ(JoinApiPath(c.base, c.part), c.path) << c.base;
}

}  // namespace
}  // namespace skelvane::sdk::shape
