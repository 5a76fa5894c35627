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
#include "framework/schema/validate.h"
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

// The info of type `name` of `p`, made or lazy; it points at `resource`, which holds the type's
// definition as long as the caller keeps it.
std::shared_ptr<const schema::internal::ResourceInfo> InfoOf(const schema::Provider& p,
                                                             const char* name,
                                                             schema::Resource& resource) {
  const auto lazy = p.lazy_resources.find(name);
  resource = lazy != p.lazy_resources.end() ? lazy->second() : p.resources.at(name);
  return schema::internal::BuildInfo(resource, true);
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
    schema::Resource resource;
    const auto info = InfoOf(p, row.type, resource);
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

// The rules arguments of one object keep together, which the configuration alone decides: each
// row one configuration, refused by validate (and so by every plan) at `at` with a summary that
// begins with `refused`, or planned (`at` null). A row with `unknown` has the value there known
// only after an apply: it plans.
struct AgreementRow {
  const char* type;
  const char* what;
  const char* config;   // JSON of a configuration
  const char* unknown;  // a value known only after an apply: names and indexes, or null
  const char* at;       // where the refusal points; null: the configuration plans
  const char* refused;  // the beginning of its summary
};

constexpr const char* kRule = "skelvane_security_group_rule";
constexpr const char* kPorts = "Invalid port range: to_port (22) is below from_port (500)";
constexpr const char* kPool = "skelvane_dhcp_config";
constexpr const char* kDb = "skelvane_db_instance";
constexpr const char* kSnapshot = "Missing final snapshot name";
constexpr const char* kServer = "skelvane_instance";
constexpr const char* kGroup =
    "when specifying net-MULTI_IP_ADDRESS, multi_ip_address_group_id is required";

// The ports go with TCP and UDP only, an unset from_port as 0 and a to_port of 0 not at all: a
// range is refused where both ports are sent and the end lies below the start (the import string
// holds the same rule: TOPORT not less than FROMPORT). A pool runs from its start to its stop. A
// delete that keeps a final snapshot must name it. A server joins the multi-IP network through
// its group.
const AgreementRow kAgreements[] = {
    {kRule, "an end below its start", R"({"security_group_names":["web"],"from_port":500,
         "to_port":22})",
     nullptr, "to_port", kPorts},
    {kRule, "UDP", R"({"security_group_names":["web"],"from_port":500,"to_port":22,
         "protocol":"UDP"})",
     nullptr, "to_port", kPorts},
    {kRule, "a range of one port", R"({"security_group_names":["web"],"from_port":22,
         "to_port":22})",
     nullptr, nullptr, nullptr},
    {kRule, "an end above its start", R"({"security_group_names":["web"],"from_port":22,
         "to_port":500})",
     nullptr, nullptr, nullptr},
    {kRule, "ICMP, which sends no ports", R"({"security_group_names":["web"],"from_port":500,
         "to_port":22,"protocol":"ICMP"})",
     nullptr, nullptr, nullptr},
    {kRule, "ANY, which sends no ports", R"({"security_group_names":["web"],"from_port":500,
         "to_port":22,"protocol":"ANY"})",
     nullptr, nullptr, nullptr},
    {kRule, "a to_port of 0, which is not sent", R"({"security_group_names":["web"],
         "from_port":500,"to_port":0})",
     nullptr, nullptr, nullptr},
    {kRule, "no to_port", R"({"security_group_names":["web"],"from_port":500})", nullptr, nullptr,
     nullptr},
    {kRule, "no from_port, sent as 0", R"({"security_group_names":["web"],"to_port":22})", nullptr,
     nullptr, nullptr},
    {kRule, "a from_port known only after an apply", R"({"security_group_names":["web"],
         "from_port":500,"to_port":22})",
     "from_port", nullptr, nullptr},
    {kRule, "a protocol known only after an apply", R"({"security_group_names":["web"],
         "from_port":500,"to_port":22,"protocol":"TCP"})",
     "protocol", nullptr, nullptr},
    {kPool, "a stop below its start", R"({"ipaddress_pool":[{"ipaddress_pool_start":"10.0.0.10",
         "ipaddress_pool_stop":"10.0.0.9"}]})",
     nullptr, "ipaddress_pool.0.ipaddress_pool_stop",
     "Invalid address pool: ipaddress_pool_stop (10.0.0.9) is below ipaddress_pool_start "
     "(10.0.0.10)"},
    {kPool, "a pool of one address", R"({"ipaddress_pool":[{"ipaddress_pool_start":"10.0.0.10",
         "ipaddress_pool_stop":"10.0.0.10"}]})",
     nullptr, nullptr, nullptr},
    {kPool, "a stop above its start in a later byte", R"({"ipaddress_pool":[{
         "ipaddress_pool_start":"10.0.0.250","ipaddress_pool_stop":"10.0.1.2"}]})",
     nullptr, nullptr, nullptr},
    {kPool, "IPv6", R"({"ipaddress_pool":[{"ipaddress_pool_start":"fd00::20",
         "ipaddress_pool_stop":"fd00::1f"}]})",
     nullptr, "ipaddress_pool.0.ipaddress_pool_stop",
     "Invalid address pool: ipaddress_pool_stop (fd00::1f) is below"},
    {kPool, "two IP versions", R"({"ipaddress_pool":[{"ipaddress_pool_start":"10.0.0.1",
         "ipaddress_pool_stop":"fd00::1"}]})",
     nullptr, "ipaddress_pool.0.ipaddress_pool_stop",
     "Invalid address pool: ipaddress_pool_stop (fd00::1) is not of the IP version"},
    {kPool, "a start known only after an apply", R"({"ipaddress_pool":[{
         "ipaddress_pool_start":"10.0.0.10","ipaddress_pool_stop":"10.0.0.9"}]})",
     "ipaddress_pool.0.ipaddress_pool_start", nullptr, nullptr},
    {kDb, "a final snapshot without its name", R"({"identifier":"db1","engine":"MySQL",
         "instance_class":"db.large8","skip_final_snapshot":false})",
     nullptr, "skip_final_snapshot", kSnapshot},
    {kDb, "a final snapshot with an empty name", R"({"identifier":"db1","engine":"MySQL",
         "instance_class":"db.large8","skip_final_snapshot":false,
         "final_snapshot_identifier":""})",
     nullptr, "skip_final_snapshot", kSnapshot},
    {kDb, "a final snapshot with its name", R"({"identifier":"db1","engine":"MySQL",
         "instance_class":"db.large8","skip_final_snapshot":false,
         "final_snapshot_identifier":"last"})",
     nullptr, nullptr, nullptr},
    {kDb, "no final snapshot (the default)", R"({"identifier":"db1","engine":"MySQL",
         "instance_class":"db.large8"})",
     nullptr, nullptr, nullptr},
    {kDb, "a name known only after an apply", R"({"identifier":"db1","engine":"MySQL",
         "instance_class":"db.large8","skip_final_snapshot":false,
         "final_snapshot_identifier":"last"})",
     "final_snapshot_identifier", nullptr, nullptr},
    {kServer, "the multi-IP network without its group", R"({"image_id":"1001",
         "network_interface":[{"network_id":"net-MULTI_IP_ADDRESS"}]})",
     nullptr, "network_interface.0.network_id", kGroup},
    {kServer, "the multi-IP network with an empty group", R"({"image_id":"1001",
         "network_interface":[{"network_id":"net-MULTI_IP_ADDRESS",
         "multi_ip_address_group_id":""}]})",
     nullptr, "network_interface.0.network_id", kGroup},
    {kServer, "the multi-IP network with its group", R"({"image_id":"1001",
         "network_interface":[{"network_id":"net-MULTI_IP_ADDRESS",
         "multi_ip_address_group_id":"mip-1"}]})",
     nullptr, nullptr, nullptr},
    {kServer, "another network without a group", R"({"image_id":"1001",
         "network_interface":[{"network_id":"net-COMMON_GLOBAL"}]})",
     nullptr, nullptr, nullptr},
    {kServer, "a group known only after an apply", R"({"image_id":"1001",
         "network_interface":[{"network_id":"net-MULTI_IP_ADDRESS",
         "multi_ip_address_group_id":"mip-1"}]})",
     "network_interface.0.multi_ip_address_group_id", nullptr, nullptr},
};

TEST(PlanRefusals, ArgumentsThatDisagreeAreRefusedAtTheAttributeOnceKnown) {
  const schema::Provider p = Provider();
  for (const AgreementRow& row : kAgreements) {
    SCOPED_TRACE(std::string(row.type) + ": " + row.what);
    schema::Resource resource;
    const auto info = InfoOf(p, row.type, resource);
    cty::Value config = Config(*info, row.config, "", nullptr);
    if (row.unknown != nullptr) {
      const auto at = config.At(PathOf(row.unknown));
      ASSERT_TRUE(at.has_value()) << row.unknown;
      const cty::Value unknown = cty::UnknownVal(at->type());
      config = Config(*info, row.config, row.unknown, &unknown);
    }
    std::vector<std::string> refused;
    for (const auto& d : schema::internal::Validate(info->schema, config, true)) {
      if (d.severity == schema::Severity::kError) {
        refused.push_back(d.attribute_path.String() + ": " + d.summary);
      }
    }
    if (row.at == nullptr) {
      EXPECT_EQ(refused, std::vector<std::string>{});
      continue;
    }
    ASSERT_EQ(refused.size(), 1u) << ::testing::PrintToString(refused);
    EXPECT_TRUE(refused[0].starts_with(std::string(row.at) + ": " + row.refused)) << refused[0];
  }
}

}  // namespace plan_refusals_test
}  // namespace skelvane::provider
