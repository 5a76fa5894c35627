// The configurations a type's create or the request adding an element would refuse though the
// plan already sees them: refused before the apply, by validate or by the plan that creates the
// object, at the attribute. Each row leaves its one attribute unset in a configuration that
// otherwise plans, and the same attribute known only after an apply (another resource's value)
// plans as well. A new refusal of this kind adds its row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "framework/schema/internal.h"
#include "framework/schema/plan.h"
#include "provider/skelvane/provider/provider.h"
#include "tests/framework/schema/fixture.h"

namespace skelvane::provider {
namespace plan_refusals_test {

struct Row {
  const char* type;
  const char* config;  // JSON of a new object's configuration that plans
  const char* unset;   // the attribute left unset: names and indexes, "rule.0.cidr_ip"
  const char* why;     // what the error's detail says
};

const Row kRows[] = {
    {"skelvane_elb",
     R"({"elb_name":"webelb","availability_zone":"east-11","protocol":"HTTP","lb_port":80,
         "instance_port":80,"network_interface":[{"network_id":"net-COMMON_GLOBAL"}]})",
     "elb_name", "the new balancer is found by its name"},
};

cty::Path PathOf(const std::string& at) {
  cty::Path path;
  size_t start = 0;
  while (start <= at.size()) {
    const size_t dot = std::min(at.find('.', start), at.size());
    const std::string step = at.substr(start, dot - start);
    path = std::isdigit(static_cast<unsigned char>(step[0])) ? path.Index(std::stoll(step))
                                                             : path.Attr(step);
    start = dot + 1;
  }
  return path;
}

// `json` as Terraform sends a configuration (absent blocks as empty collections), with the
// value at `at` replaced by `v`.
cty::Value Config(const schema::internal::ResourceInfo& info, const char* json,
                  const std::string& at, const cty::Value* v) {
  cty::Value config = schema::testing::FromJson(json, info.type);
  for (const auto& [name, s] : info.schema) {
    if (s.IsBlock() && config.GetAttr(name).IsNull()) {
      config =
          *schema::internal::SetAt(config, cty::Path().Attr(name), schema::internal::ZeroValue(s));
    }
  }
  if (v == nullptr) return config;
  auto set = schema::internal::SetAt(config, PathOf(at), *v);
  EXPECT_TRUE(set.has_value()) << at;
  return set ? *set : config;
}

// "path: summary | detail" of the errors of validate and, when it passes, of the plan that
// creates the object.
std::vector<std::string> Refusals(const std::shared_ptr<const schema::internal::ResourceInfo>& info,
                                  const cty::Value& config) {
  schema::Diagnostics diags = schema::internal::Validate(info->schema, config, true);
  if (!diags.HasError()) {
    const cty::Value null = cty::NullVal(info->type);
    diags += schema::internal::Plan(Context::Background(), info, null, config, config, "", nullptr)
                 .diags;
  }
  std::vector<std::string> out;
  for (const auto& d : diags) {
    if (d.severity == schema::Severity::kError) {
      out.push_back(d.attribute_path.String() + ": " + d.summary + " | " + d.detail);
    }
  }
  return out;
}

TEST(PlanRefusals, EachConfigurationTheApplyWouldRefuseFailsBeforeItAtTheAttribute) {
  const schema::Provider p = Provider();
  for (const Row& row : kRows) {
    SCOPED_TRACE(std::string(row.type) + " without " + row.unset);
    const auto lazy = p.lazy_resources.find(row.type);
    // The info points at the resource: it lives as long as the row's checks.
    const schema::Resource resource =
        lazy != p.lazy_resources.end() ? lazy->second() : p.resources.at(row.type);
    const auto info = schema::internal::BuildInfo(resource, true);
    EXPECT_EQ(Refusals(info, Config(*info, row.config, row.unset, nullptr)),
              std::vector<std::string>{});
    const std::string leaf = std::string(row.unset).substr(std::string(row.unset).rfind('.') + 1);
    const cty::Value null = cty::NullVal(cty::Type::String());
    const auto refused = Refusals(info, Config(*info, row.config, row.unset, &null));
    ASSERT_EQ(refused.size(), 1u) << ::testing::PrintToString(refused);
    EXPECT_EQ(refused[0].substr(0, refused[0].find(':')), row.unset);
    EXPECT_NE(refused[0].find("The argument \"" + leaf + "\" is required"), std::string::npos)
        << refused[0];
    EXPECT_NE(refused[0].find(row.why), std::string::npos) << refused[0];
    const cty::Value unknown = cty::UnknownVal(cty::Type::String());
    EXPECT_EQ(Refusals(info, Config(*info, row.config, row.unset, &unknown)),
              std::vector<std::string>{});
  }
}

}  // namespace plan_refusals_test
}  // namespace skelvane::provider
