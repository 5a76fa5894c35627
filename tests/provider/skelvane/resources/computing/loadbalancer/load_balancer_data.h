// What the tests of the two load-balancer types share: resource data from attribute maps, and
// the answers of the load-balancer style (a result element beside the response metadata).
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "framework/schema/resource_data.h"
#include "framework/schema/schema.h"

namespace skelvane::provider::testing {

using Attrs = std::map<std::string, cty::Value>;

// A resource object of `r` with `id` and the attributes `a`.
inline cty::Value LbObject(const schema::Resource& r, const std::string& id, const Attrs& a) {
  schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
  for (const auto& [k, v] : a) EXPECT_TRUE(d.Set(k, v).has_value()) << k;
  d.SetId(id);
  return d.State();
}

// Data of a resource in state `id` planned as `planned`; an empty `id` is a create, which starts
// without an ID and marked new.
inline schema::ResourceData LbData(const schema::Resource& r, const std::string& id,
                                   const Attrs& prior, const Attrs& planned) {
  auto d = schema::ResourceData(
      r, id.empty() ? cty::NullVal(cty::Type::Dynamic()) : LbObject(r, id, prior),
      LbObject(r, id.empty() ? "x" : id, planned));
  if (id.empty()) {
    d.SetId("");
    d.MarkNewResource();
  }
  return d;
}

// The success answer of `action` with `result` inside its result element.
inline std::string LbAnswer(const std::string& action, const std::string& result) {
  return "<?xml version=\"1.0\"?>\n<" + action + "Response><" + action + "Result>" + result + "</" +
         action + "Result><ResponseMetadata><RequestId>r-1</RequestId></ResponseMetadata></" +
         action + "Response>";
}

}  // namespace skelvane::provider::testing
