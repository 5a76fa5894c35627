#include "provider/skelvane/resources/network/elb/elb.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/schema/create_outcome.h"
#include "framework/schema/set.h"
#include "framework/schema/validators.h"
#include "provider/skelvane/client/client.h"
#include "provider/skelvane/client/holders.h"
#include "provider/skelvane/client/kinds.h"
#include "provider/skelvane/client/lost_create.h"
#include "provider/skelvane/client/steps.h"
#include "provider/skelvane/internal/members/members.h"
#include "provider/skelvane/internal/mutexkv/private_lan.h"
#include "provider/skelvane/validator/validator.h"
#include "sdk/runtime/shape/source_notation.h"
#include "sdk/runtime/waiter.h"
#include "sdk/service/computing/api_client.h"
#include "sdk/service/computing/api_op_elasticloadbalancers.h"
#include "sdk/service/computing/types/elasticloadbalancers.h"

namespace skelvane::provider::elb {
namespace {

using schema::ValueType;

// Whether a failed describe of one listener says it is gone: the not-found codes of the balancer
// and of the port, the notion the deleted waiter ends on. A balancer or a listener that is gone
// is gone for a read too, or a port deleted outside Terraform would block every plan.
bool Gone(const Context& ctx, const sdk::computing::UlmixDescribeElasticLoadBalancersInput& input,
          const sdk::Error& err) {
  const auto again =
      sdk::computing::elasticLoadBalancerDeletedStateRetryable(ctx, input, nullptr, &err);
  return again.has_value() && !*again;
}

int32_t Int(const schema::ResourceData& d, std::string_view key) {
  return static_cast<int32_t>(d.GetInt(key));
}

// The prior state's value of `key` on an existing resource whose `key` changes, else the planned
// one: the listener as the cloud knows it before this update.
cty::Value Before(const schema::ResourceData& d, std::string_view key) {
  if (!d.IsNewResource() && d.HasChange(key)) {
    const cty::Value prior = d.GetChange(key).first;
    if (prior.IsKnown() && !prior.IsNull()) return prior;
  }
  return d.Get(key);
}
int32_t IntBefore(const schema::ResourceData& d, std::string_view key) {
  const cty::Value v = Before(d, key);
  if (v.IsKnown() && !v.IsNull()) {
    if (auto n = v.AsInt64()) return static_cast<int32_t>(*n);
  }
  return 0;
}
std::string StringBefore(const schema::ResourceData& d, std::string_view key) {
  const cty::Value v = Before(d, key);
  return v.IsKnown() && !v.IsNull() ? std::string(v.AsString()) : std::string();
}

std::string Prior(const schema::ResourceData& d, std::string_view key) {
  const cty::Value v = d.GetChange(key).first;
  return v.IsNull() || !v.IsKnown() ? "" : std::string(v.AsString());
}

std::vector<std::string> Strings(const cty::Value& v) {
  std::vector<std::string> out;
  if (v.IsNull() || !v.IsKnown()) return out;
  for (const cty::Value& e : v.Elements()) {
    if (e.IsKnown() && !e.IsNull()) out.emplace_back(e.AsString());
  }
  return out;
}

// Fills the four members that name the listener from the planned values.
template <class Record>
Record Addressed(const schema::ResourceData& d, const std::string& id) {
  Record in;
  in.ElasticLoadBalancerId = id;
  in.ElasticLoadBalancerPort = Int(d, "lb_port");
  in.InstancePort = Int(d, "instance_port");
  in.Protocol = d.GetString("protocol");
  return in;
}

// The cloud's refusal of a change to a balancer that is not available (still configuring).
constexpr std::string_view kInoperable = "Client.Inoperable.ElasticLoadBalancer";

bool IsHttpTarget(const std::string& target) {
  return target.starts_with("HTTP");
}

// The one error diagnostic of a failed request: `format` with the error's message.
template <class Result>
schema::Diagnostics Failed(const Result& out, std::string_view format) {
  if (!out) {
    return schema::ErrorDiag(fmt::format(fmt::runtime(format), out.error().message()));
  }
  return {};
}

schema::Resource SystemIpAddressBlock() {
  return {
      .schema =
          {
              {"system_ip_address",
               {
                   .type = ValueType::kString,
                   .optional = true,
                   .description = "The system IP address of multi load balancer.",
               }},
          },
  };
}

// The answer gives the addresses a LAN interface has, not whether they were asked for: after an
// import an interface written without them is the one recorded with them.
bool UnsetOrSame(const cty::Value& configured, const cty::Value& recorded) {
  return configured.IsNull() || (!configured.type().IsPrimitive() && configured.Length() == 0) ||
         (configured.type().IsPrimitive() && configured.AsString().empty()) ||
         configured.Equals(recorded);
}

schema::Resource NetworkInterfaceBlock() {
  return {
      .schema =
          {
              {"ip_address",
               {
                   .type = ValueType::kString,
                   .optional = true,
                   .description = "The IP address of multi load balancer.",
                   .stands_for = UnsetOrSame,
               }},
              {"is_vip_network",
               {
                   .type = ValueType::kBool,
                   .optional = true,
                   .description = "The flag of vip network.",
                   .default_value = cty::BoolVal(true),
               }},
              {"network_id",
               {
                   .type = ValueType::kString,
                   .optional = true,
                   .description = "The ID of the network to attach; 'net-COMMON_GLOBAL' or "
                                  "`net-COMMON_PRIVATE` or private lan network id.",
                   .alternate_of = "network_name",
               }},
              {"network_name",
               {
                   .type = ValueType::kString,
                   .optional = true,
                   .description = "The private lan name of the network to attach.",
                   .alternate_of = "network_id",
                   .neighbour = {.type = "skelvane_private_lan",
                                 .attribute = "private_lan_name",
                                 .renamable = true,
                                 .id = "network_id",
                                 .held_by = PrivateLanHolder()},
               }},
              {"system_ip_addresses",
               {
                   .type = ValueType::kSet,
                   .optional = true,
                   .description = "The list of system ip address.",
                   .elem_resource =
                       std::make_shared<const schema::Resource>(SystemIpAddressBlock()),
                   .min_items = 2,
                   .max_items = 2,
                   .stands_for = UnsetOrSame,
               }},
          },
  };
}

std::vector<std::string> SystemIps(const cty::Value& block) {
  std::vector<std::string> out;
  const cty::Value ips = block.GetAttr("system_ip_addresses");
  if (ips.IsNull() || !ips.IsKnown()) return out;
  for (const cty::Value& ip : ips.Elements()) {
    out.push_back(schema::ElementString(ip, "system_ip_address"));
  }
  return out;
}

// Takes the private-LAN keys of every network the balancer attaches to: names resolved to network
// IDs first (taking no key), then all keys through the table's one sorted path, each once, so that
// one LAN named twice, or by ID and by name, never waits on itself. A failure is reported with the
// lock's own text; the keys go when the returned lock does.
std::expected<mutexkv::PrivateLanLock, schema::Diagnostics> LockNetworks(
    const Context& ctx, const schema::ResourceData& d, const Computing& client) {
  std::vector<mutexkv::NetworkRef> refs;
  for (const cty::Value& el : d.GetSet("network_interface").List()) {
    refs.push_back(
        {schema::ElementString(el, "network_id"), schema::ElementString(el, "network_name")});
  }
  mutexkv::PrivateLanLock lock = mutexkv::LockNetworksOf(ctx, refs, client);
  if (!lock.ok()) return std::unexpected(schema::ErrorDiag(lock.status.error().message()));
  return lock;
}

schema::Diagnostics importState(const Context&, schema::ResourceData& d, const Computing&) {
  auto parts = validateELBImportString(d.Id());
  if (!parts) return schema::ErrorDiag(parts.error());
  if (auto r = populateELBFromImport(d, *parts); !r) return schema::ErrorDiag(r.error());
  d.SetId(parts->elb_id);
  return {};
}

// The route-table step of update, by the prior and planned tables. The association to replace or
// dissociate is the one the last read recorded (the plan leaves the new one to be read).
sdk::Status ApplyRouteTable(const Context& ctx, const schema::ResourceData& d,
                            const Computing& client, std::string& message) {
  const std::string prior = Prior(d, "route_table_id");
  const std::string planned = d.GetString("route_table_id");
  const auto outcome = [](const auto& r) -> sdk::Status {
    if (!r) return std::unexpected(r.error());
    return {};
  };
  if (planned.empty()) {
    message = "failed disassociating route table with elb: {}";
    sdk::computing::UlmixDisassociateRouteTableFromElasticLoadBalancerInput in;
    in.AssociationId = Prior(d, "route_table_association_id");
    return outcome(client.UlmixDisassociateRouteTableFromElasticLoadBalancer(ctx, &in));
  }
  if (prior.empty()) {
    message = "failed associating route table with elb: {}";
    sdk::computing::UlmixAssociateRouteTableWithElasticLoadBalancerInput in;
    in.RouteTableId = planned;
    in.ElasticLoadBalancerId = d.Id();
    return outcome(client.UlmixAssociateRouteTableWithElasticLoadBalancer(ctx, &in));
  }
  message = "failed replace route table with elb: {}";
  sdk::computing::UlmixReplaceRouteTableAssociationWithElasticLoadBalancerInput in;
  in.RouteTableId = planned;
  in.AssociationId = Prior(d, "route_table_association_id");
  return outcome(client.UlmixReplaceRouteTableAssociationWithElasticLoadBalancer(ctx, &in));
}

// One network_interface block of the state, shaped after the configured block for the same
// network (`configured`, null when none matches).
cty::Value InterfaceBlock(const sdk::computing::NetworkInterfaces& nic,
                          const std::optional<cty::Value>& configured) {
  const auto text = [](const std::optional<std::string>& s) {
    return cty::StringVal(s.value_or(""));
  };
  std::vector<std::pair<std::string, cty::Value>> attrs;
  attrs.emplace_back("is_vip_network", cty::BoolVal(nic.IsVipNetwork.value_or(false)));
  const std::string network_id = nic.NetworkId.value_or("");
  const bool lan =
      network_id != mutexkv::kCommonGlobalNetwork && network_id != mutexkv::kCommonPrivateNetwork;
  // Without a configured block (after an import) the interface is recorded with what the answer
  // holds: a common network by ID; a LAN by ID and by name (a block naming it either way is that
  // interface), with its address and system addresses, where it has them. A configured block
  // keeps the keys it names its network by.
  const bool address = configured ? !schema::ElementString(*configured, "ip_address").empty()
                                  : lan && !nic.IpAddress.value_or("").empty();
  if (address) attrs.emplace_back("ip_address", text(nic.IpAddress));
  const bool by_id = !configured || !schema::ElementString(*configured, "network_id").empty();
  const bool by_name = configured ? schema::ElementString(*configured, "network_id").empty() ||
                                        !schema::ElementString(*configured, "network_name").empty()
                                  : lan && !nic.NetworkName.value_or("").empty();
  if (by_id) attrs.emplace_back("network_id", text(nic.NetworkId));
  if (by_name) attrs.emplace_back("network_name", text(nic.NetworkName));
  if (lan && (!configured || !SystemIps(*configured).empty())) {
    std::vector<cty::Value> ips;
    for (const auto& ip :
         nic.SystemIpAddresses.value_or(std::vector<sdk::computing::SystemIpAddresses>{})) {
      ips.push_back(cty::ObjectVal({{"system_ip_address", text(ip.SystemIpAddress)}}));
    }
    if (!ips.empty()) attrs.emplace_back("system_ip_addresses", cty::SetVal(std::move(ips)));
  }
  return cty::ObjectVal(std::move(attrs));
}

// The configured block for an interface: the first whose network ID or name is the interface's.
// An absent or empty value on either side matches nothing, so a block that names its LAN by ID
// alone does not claim every interface reported without a name.
std::optional<cty::Value> ConfiguredBlock(const std::vector<cty::Value>& configured,
                                          const sdk::computing::NetworkInterfaces& nic) {
  const auto matches = [](const std::optional<std::string>& reported, const std::string& wanted) {
    return reported && !reported->empty() && *reported == wanted;
  };
  for (const cty::Value& el : configured) {
    if (matches(nic.NetworkId, schema::ElementString(el, "network_id")) ||
        matches(nic.NetworkName, schema::ElementString(el, "network_name"))) {
      return el;
    }
  }
  return std::nullopt;
}

}  // namespace

schema::SchemaMap listenerSchema() {
  return {
      {"balancing_type",
       {
           .type = ValueType::kInt,
           .optional = true,
           .description = "Balancing type. (1: Round-Robin, 2: Least-Connection).",
           .default_value = cty::NumberIntVal(1),
           .validate_func = schema::IntInSlice({1, 2}),
           .api_int_bits = 32,
       }},
      {"description",
       {
           .type = ValueType::kString,
           .optional = true,
           .description = "The multi load balancer description.",
           .validate_diag_func = validator::StringRuneCountBetween(0, 500),
       }},
      {"health_check_expectation_http_code",
       {
           .type = ValueType::kSet,
           .optional = true,
           .description = "A list of the expected http code.",
           .elem = std::make_shared<const schema::Schema>(schema::String()),
           .max_items = 5,
       }},
      {"health_check_interval",
       {
           .type = ValueType::kInt,
           .optional = true,
           .description = "The interval between health checks.",
           .default_value = cty::NumberIntVal(5),
           .validate_func = schema::IntBetween(5, 300),
           .api_int_bits = 32,
       }},
      {"health_check_path",
       {
           .type = ValueType::kString,
           .optional = true,
           .description = "The path of the health check.",
           .validate_func = schema::All({
               schema::StringLenBetween(0, 255),
               schema::StringMatch("^[/][!-~]*$",
                                   "Enter the health_check_path within 0-255 ASCII characters"),
           }),
       }},
      {"health_check_target",
       {
           .type = ValueType::kString,
           .optional = true,
           .description =
               "The target of the health check. Valid pattern is ${PROTOCOL}:${PORT} or ICMP.",
           .default_value = cty::StringVal("ICMP"),
       }},
      {"instance_port",
       {
           .type = ValueType::kInt,
           .required = true,
           .description = "The port on the instance to route to.",
           .validate_func = schema::IntBetween(1, 65535),
           .api_int_bits = 32,
       }},
      {"instances",
       {
           .type = ValueType::kSet,
           .optional = true,
           .description = "A list of instance names to place in the multi load balancer pool.",
           .elem = std::make_shared<const schema::Schema>(schema::String()),
           .neighbour = {.type = "skelvane_instance",
                         .attribute = "instance_id",
                         .renamable = true},
       }},
      {"lb_port",
       {
           .type = ValueType::kInt,
           .required = true,
           .description = "The port to listen on for the multi load balancer.",
           .validate_func = schema::IntBetween(1, 65535),
           .api_int_bits = 32,
       }},
      {"protocol",
       {
           .type = ValueType::kString,
           .required = true,
           .description = "The protocol to listen on. Valid values are `HTTP` `HTTPS` `TCP` `UDP`.",
           .validate_func = schema::StringInSlice({"TCP", "UDP", "HTTP", "HTTPS"}),
       }},
      {"session_stickiness_policy_enable",
       {
           .type = ValueType::kBool,
           .optional = true,
           .description = "The flag of session stickiness policy.",
           .default_value = cty::BoolVal(false),
       }},
      {"session_stickiness_policy_expiration_period",
       {
           .type = ValueType::kInt,
           .optional = true,
           .description = "The session stickiness policy expiration period.",
           .validate_func = schema::IntBetween(3, 1440),
           .api_int_bits = 32,
       }},
      {"session_stickiness_policy_method",
       {
           .type = ValueType::kString,
           .optional = true,
           .description = "The session stickiness policy method. (1: Source ip, 2: Cookie)",
           .validate_func = schema::StringInSlice({"1", "2"}),
       }},
      {"sorry_page_enable",
       {
           .type = ValueType::kBool,
           .optional = true,
           .description = "The flag of sorry page.",
           .default_value = cty::BoolVal(false),
       }},
      {"sorry_page_redirect_url",
       {
           .type = ValueType::kString,
           .optional = true,
           .description = "The sorry page redirect url.",
           .validate_func = schema::StringMatch(R"(^(https?):\/\/.+$)",
                                                "Invalid format for a sorry_page_redirect_url"),
       }},
      {"ssl_certificate_id",
       {
           .type = ValueType::kString,
           .optional = true,
           .description = "The id of the SSL certificate you have uploaded to SKELVANE.",
       }},
      {"unhealthy_threshold",
       {
           .type = ValueType::kInt,
           .optional = true,
           .description = "The number of checks before the instance is declared unhealthy.",
           .default_value = cty::NumberIntVal(1),
           .validate_func = schema::IntBetween(1, 10),
           .api_int_bits = 32,
       }},
  };
}

schema::SchemaMap newSchema() {
  schema::SchemaMap s = listenerSchema();
  s.merge(schema::SchemaMap{
      {"accounting_type",
       {
           .type = ValueType::kString,
           .optional = true,
           .description = "Accounting type. (1: monthly, 2: pay per use).",
           .default_value = cty::StringVal("2"),
           .validate_func = schema::StringInSlice({"1", "2"}),
       }},
      {"availability_zone",
       {
           .type = ValueType::kString,
           .required = true,
           .force_new = true,
           .description = "The availability zone.",
       }},
      {"dns_name",
       {
           .type = ValueType::kString,
           .computed = true,
           .description = "The ip address of multi load balancer vip network.",
       }},
      {"elb_id",
       {
           .type = ValueType::kString,
           .computed = true,
           .description = "The id of multi load balancer.",
       }},
      {"elb_name",
       {
           .type = ValueType::kString,
           .optional = true,
           .computed = true,
           .description = "The name for the multi load balancer.",
           .validate_func = schema::All({
               schema::StringLenBetween(1, 15),
               schema::StringMatch("^[0-9a-zA-Z]+$",
                                   "Enter the elb_name within 1-15 characters [0-9a-zA-Z]."),
           }),
       }},
      {"network_interface",
       {
           .type = ValueType::kSet,
           .required = true,
           .force_new = true,
           .elem_resource = std::make_shared<const schema::Resource>(NetworkInterfaceBlock()),
           .max_items = 2,
       }},
      {"network_volume",
       {
           .type = ValueType::kInt,
           .optional = true,
           .description = "Maximum network volume for the multi load balancer.",
           .default_value = cty::NumberIntVal(10),
           .validate_func = schema::IntInSlice({10, 20, 30, 40, 100, 200, 300, 400, 500}),
           .api_int_bits = 32,
       }},
      {"route_table_association_id",
       {
           .type = ValueType::kString,
           .computed = true,
           .description = "The id of route table association.",
       }},
      {"route_table_id",
       {
           .type = ValueType::kString,
           .optional = true,
           .description = "The id of route table to attach.",
       }},
      {"version",
       {
           .type = ValueType::kString,
           .computed = true,
           .description = "The version of multi load balancer.",
       }},
  });
  return s;
}

namespace {

// The balancer's own listener, by its ID.
std::expected<bool, std::string> BalancerInstancesDiffer(const Context& ctx,
                                                         const schema::ResourceData& d,
                                                         const Computing& client) {
  return instancesDiffer(ctx, d, client, d.Id());
}

}  // namespace

schema::Resource New() {
  return {
      .schema = newSchema(),
      .description = "Provides a multi load balancer resource.",
      .create = WithClient(create),
      .read = WithKind(kinds::kElbs, read),
      .update = WithClient(update),
      .del = WithKind(kinds::kElbs, del),
      .importer = schema::Importer{.state = WithClient(importState)},
      // The association ID changes with the route table: the plan says so instead of promising
      // the old one.
      .customize_diff =
          schema::ComputedWhenChanged({{"route_table_id", "route_table_association_id"}}),
      .timeouts =
          schema::ResourceTimeouts{
              .create = std::chrono::minutes(30),
              .update = std::chrono::minutes(20),
              .del = std::chrono::minutes(10),
              .default_ = std::chrono::minutes(5),
          },
      // The read asks for the balancer by its first listener's protocol and ports, which an
      // update changes in place.
      .identity_attributes = {"protocol", "lb_port", "instance_port"},
      .member_attributes = {"instances"},
      .members_differ = MembersWithClient(BalancerInstancesDiffer),
  };
}

// The create answer carries no balancer ID, so the new balancer is found by its name; without
// one, any balancer with the same ports could answer the describe and would be taken for the new
// one (and later changed or deleted), so a create without a name is refused before anything is
// sent. A create whose answer is lost keeps the balancer its name proves its own, tainted, so
// that the next apply replaces it; without proof it keeps nothing (ListedCreate).
// The LAN keys are held until the final read has returned.
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const Computing& client,
                           RunListings& run) {
  const auto input = expandUlmixCreateElasticLoadBalancerInput(d);
  if (d.GetString("elb_name").empty()) {
    return schema::ErrorDiag(
        "failed creating elb: elb_name must be set: the cloud answers a create without the "
        "balancer's ID, and the new balancer is found by its name");
  }
  auto lans = LockNetworks(ctx, d, client);
  if (!lans) return lans.error();
  if (auto diags =
          Listing(kinds::kElbs, d, client, run)
              .Create(ctx, d, [&] { return client.UlmixCreateElasticLoadBalancer(ctx, &input); });
      diags.HasError()) {
    return diags;
  }
  return update(ctx, d, client);
}

schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  return readListener(ctx, d, client, d.Id(), true);
}

schema::Diagnostics update(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  const std::string id = d.Id();
  // A create waits for the new balancer; an update for one still being made or configured (a
  // run interrupted in its wait), which refuses every change: its listener as the cloud knows it
  // before this update (new ports name none yet).
  if (d.IsNewResource()) {
    if (auto diags = waitAvailable(ctx, d, client, id); !diags.empty()) return diags;
  } else {
    auto before = expandUlmixDescribeElasticLoadBalancersInput(d, id);
    before.ElasticLoadBalancers->ListOfRequestElasticLoadBalancerPort =
        std::vector<int32_t>{IntBefore(d, "lb_port")};
    before.ElasticLoadBalancers->ListOfRequestInstancePort =
        std::vector<int32_t>{IntBefore(d, "instance_port")};
    before.ElasticLoadBalancers->ListOfRequestProtocol =
        std::vector<std::string>{StringBefore(d, "protocol")};
    if (auto diags = waitAvailable(ctx, client, before); !diags.empty()) return diags;
  }
  if (d.HasChanges("description", "balancing_type", "instance_port", "protocol", "lb_port",
                   "ssl_certificate_id", "session_stickiness_policy_enable",
                   "session_stickiness_policy_method",
                   "session_stickiness_policy_expiration_period", "sorry_page_enable",
                   "sorry_page_redirect_url")) {
    const auto in = expandUlmixModifyElasticLoadBalancerAttributesInput(d, id);
    // On a create the balancer exists: a throttled request goes again (one whose answer was lost
    // does not); an update's goes once.
    const auto send = [&] {
      return StatusOf(client.UlmixModifyElasticLoadBalancerAttributes(ctx, &in));
    };
    if (auto out = sendOnBalancer(ctx, d, client, id, Step::SetsValue(send)); !out) {
      return RenameErrorDiag(d, out.error(), "failed updating elb attributes: {}");
    }
    markAttributesSent(d);
    if (auto diags = waitAvailable(ctx, d, client, id); !diags.empty()) return diags;
  }
  if (d.HasChanges("elb_name", "accounting_type", "network_volume")) {
    const auto in = expandUlmixUpdateElasticLoadBalancerInput(d);
    if (auto diags = Failed(sendOnBalancer(ctx, d, client, id, Step::SetsValue([&] {
                                             return StatusOf(
                                                 client.UlmixUpdateElasticLoadBalancer(ctx, &in));
                                           })),
                            "failed updating elb: {}");
        !diags.empty()) {
      return diags;
    }
    d.MarkSent({"elb_name", "accounting_type", "network_volume"});
    if (auto diags = waitAvailable(ctx, d, client, id); !diags.empty()) return diags;
  }
  if (auto diags = applyHealthCheck(ctx, d, client, id); !diags.empty()) return diags;
  if (auto diags = applyInstances(ctx, d, client, id); !diags.empty()) return diags;
  if (d.HasChange("route_table_id")) {
    std::string message;
    const auto apply = [&] { return ApplyRouteTable(ctx, d, client, message); };
    // Read back: the balancer holds the planned table (none, for a dissociation).
    const auto holds = [&](const Context& back) -> sdk::Result<bool> {
      sdk::computing::UlmixDescribeElasticLoadBalancersInput in;
      in.ElasticLoadBalancers.emplace().ListOfRequestElasticLoadBalancerId =
          std::vector<std::string>{id};
      auto out = client.UlmixDescribeElasticLoadBalancers(back, &in);
      if (!out) return std::unexpected(out.error());
      const auto& result = out->UlmixDescribeElasticLoadBalancersResult;
      if (!result || !result->ElasticLoadBalancerDescriptions ||
          result->ElasticLoadBalancerDescriptions->empty()) {
        return std::unexpected(sdk::errors::New("the answer lists no elb " + id));
      }
      return result->ElasticLoadBalancerDescriptions->front().RouteTableId.value_or("") ==
             d.GetString("route_table_id");
    };
    if (auto done = sendOnBalancer(ctx, d, client, id, Step::CheckedBy(apply, holds)); !done) {
      return schema::ErrorDiag(fmt::format(fmt::runtime(message), done.error().message()));
    }
    if (auto diags = waitAvailable(ctx, d, client, id); !diags.empty()) return diags;
  }
  return read(ctx, d, client);
}

schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  const auto describe = expandUlmixDescribeElasticLoadBalancersInput(d, d.Id());
  // A balancer still being made or deleted (a run interrupted in its wait) refuses the delete.
  auto found = client.UlmixDescribeElasticLoadBalancers(ctx, &describe);
  if (!found) {
    if (Gone(ctx, describe, found.error())) {
      d.SetId("");
      return {};
    }
    return ApiErrorDiag(found.error(), "failed reading: {}");
  }
  const auto* result = found->UlmixDescribeElasticLoadBalancersResult
                           ? &*found->UlmixDescribeElasticLoadBalancersResult
                           : nullptr;
  if (result && result->ElasticLoadBalancerDescriptions &&
      !result->ElasticLoadBalancerDescriptions->empty()) {
    auto passed =
        WaitOutPassing(result->ElasticLoadBalancerDescriptions->front().State.value_or(""),
                       {{"pending",
                         [&] {
                           return sdk::computing::ElasticLoadBalancerAvailableWaiter(client).Wait(
                               ctx, describe, TimeLeft(ctx));
                         }},
                        {"deleting",
                         [&] {
                           return sdk::computing::ElasticLoadBalancerDeletedWaiter(client).Wait(
                               ctx, describe, TimeLeft(ctx));
                         },
                         true}});
    if (!passed) return ApiErrorDiag(passed.error(), "failed deleting: {}");
    if (*passed == Passed::kGone) {
      d.SetId("");
      return {};
    }
  }
  const auto input = expandUlmixDeleteUlmixElasticLoadBalancerInput(d, d.Id());
  if (auto out = client.UlmixDeleteElasticLoadBalancer(ctx, &input); !out) {
    return ApiErrorDiag(out.error(), "failed deleting: {}");
  }
  if (auto s = sdk::computing::ElasticLoadBalancerDeletedWaiter(client).Wait(ctx, describe,
                                                                             TimeLeft(ctx));
      !s) {
    return ApiErrorDiag(s.error(), "failed deleting for wait until deleted elb error: {}");
  }
  d.SetId("");
  return {};
}

schema::Diagnostics applyHealthCheck(const Context& ctx, const schema::ResourceData& d,
                                     const Computing& client, const std::string& id) {
  if (!d.HasChanges("unhealthy_threshold", "health_check_target", "health_check_interval",
                    "health_check_path", "health_check_expectation_http_code")) {
    return {};
  }
  const auto in = expandUlmixConfigureElasticLoadBalancerHealthCheckInput(d, id);
  if (auto diags = Failed(sendOnBalancer(ctx, d, client, id, Step::SetsValue([&] {
                                           return StatusOf(
                                               client.UlmixConfigureElasticLoadBalancerHealthCheck(
                                                   ctx, &in));
                                         })),
                          "failed updating elb health check: {}");
      !diags.empty()) {
    return diags;
  }
  return waitAvailable(ctx, d, client, id);
}

namespace {

// The servers the cloud lists on the listener now.
sdk::Result<std::vector<std::string>> HeldInstances(const Context& ctx,
                                                    const schema::ResourceData& d,
                                                    const Computing& client,
                                                    const std::string& id) {
  const auto input = expandUlmixDescribeElasticLoadBalancersInput(d, id);
  auto out = client.UlmixDescribeElasticLoadBalancers(ctx, &input);
  if (!out) return std::unexpected(out.error());
  // The members sent next are worked out from this answer: one that lists no such listener is
  // no proof of an empty list.
  const auto& result = out->UlmixDescribeElasticLoadBalancersResult;
  const auto* lbs = result ? &result->ElasticLoadBalancerDescriptions : nullptr;
  if (lbs == nullptr || !*lbs || (*lbs)->empty() ||
      (*lbs)->front().ElasticLoadBalancerId.value_or("") != id ||
      !(*lbs)->front().ElasticLoadBalancerListenerDescriptions ||
      (*lbs)->front().ElasticLoadBalancerListenerDescriptions->empty() ||
      !(*lbs)->front().ElasticLoadBalancerListenerDescriptions->front().Listener) {
    return std::unexpected(
        sdk::errors::New("the answer lists no listener of elastic load balancer " + id));
  }
  std::vector<std::string> held;
  const auto& listener = *(*lbs)->front().ElasticLoadBalancerListenerDescriptions->front().Listener;
  for (const auto& i : listener.Instances.value_or(std::vector<sdk::computing::Instances>{})) {
    held.push_back(i.InstanceId.value_or(""));
  }
  return held;
}

// A read-back of a registration (`held`: every server of `ids` on the listener) or of a
// deregistration (none of them).
ReadBack HoldsServers(const schema::ResourceData& d, const Computing& client, const std::string& id,
                      const std::vector<std::string>& ids, bool held) {
  return [&d, &client, id, ids, held](const Context& back) -> sdk::Result<bool> {
    auto now = HeldInstances(back, d, client, id);
    if (!now) return std::unexpected(now.error());
    return std::ranges::all_of(ids, [&](const std::string& i) {
      return (std::ranges::find(*now, i) != now->end()) == held;
    });
  };
}

}  // namespace

// Servers added before the removed ones, each call followed by its wait. The members are
// compared with what the listener holds, whether or not the configured names changed
// (members::Reconcile); a new balancer holds nothing yet.
schema::Diagnostics applyInstances(const Context& ctx, const schema::ResourceData& d,
                                   const Computing& client, const std::string& id) {
  if (d.IsNewResource() && !d.HasChange("instances")) return {};
  std::vector<std::string> held;
  if (!d.IsNewResource()) {
    auto got = HeldInstances(ctx, d, client, id);
    if (!got) return ApiErrorDiag(got.error(), "failed reading: {}");
    held = std::move(*got);
  }
  const auto calls = members::Reconcile(Strings(d.Get("instances")), held);
  if (!calls.register_.empty()) {
    const auto in =
        expandUlmixRegisterInstancesWithElasticLoadBalancerInput(d, id, calls.register_);
    if (auto diags =
            Failed(sendOnBalancer(ctx, d, client, id,
                                  Step::CheckedBy(
                                      [&] {
                                        return StatusOf(
                                            client.UlmixRegisterInstancesWithElasticLoadBalancer(
                                                ctx, &in));
                                      },
                                      HoldsServers(d, client, id, calls.register_, true))),
                   "failed registering instances with elb: {}");
        !diags.empty()) {
      return diags;
    }
    if (auto diags = waitAvailable(ctx, d, client, id); !diags.empty()) return diags;
  }
  if (!calls.deregister.empty()) {
    const auto in =
        expandUlmixDeregisterInstancesFromElasticLoadBalancerInput(d, id, calls.deregister);
    if (auto diags =
            Failed(sendOnBalancer(ctx, d, client, id,
                                  Step::CheckedBy(
                                      [&] {
                                        return StatusOf(
                                            client.UlmixDeregisterInstancesFromElasticLoadBalancer(
                                                ctx, &in));
                                      },
                                      HoldsServers(d, client, id, calls.deregister, false))),
                   "failed deregistering instances with elb: {}");
        !diags.empty()) {
      return diags;
    }
    if (auto diags = waitAvailable(ctx, d, client, id); !diags.empty()) return diags;
  }
  return {};
}

std::expected<bool, std::string> instancesDiffer(const Context& ctx, const schema::ResourceData& d,
                                                 const Computing& client, const std::string& id) {
  auto held = HeldInstances(ctx, d, client, id);
  if (held) return members::Differ(Strings(d.Get("instances")), *held);
  // A listener gone is the refresh's to tell.
  if (Gone(ctx, expandUlmixDescribeElasticLoadBalancersInput(d, id), held.error())) return false;
  return std::unexpected("failed reading: " + held.error().message());
}

schema::Diagnostics waitAvailable(const Context& ctx, const schema::ResourceData& d,
                                  const Computing& client, const std::string& id) {
  return waitAvailable(ctx, client, expandUlmixDescribeElasticLoadBalancersInput(d, id));
}

schema::Diagnostics waitAvailable(
    const Context& ctx, const Computing& client,
    const sdk::computing::UlmixDescribeElasticLoadBalancersInput& input) {
  if (auto s = sdk::computing::ElasticLoadBalancerAvailableWaiter(client).Wait(ctx, input,
                                                                               TimeLeft(ctx));
      !s) {
    return ApiErrorDiag(s.error(), "failed wait until elb available: {}");
  }
  return {};
}

sdk::Status sendOnBalancer(const Context& ctx, const schema::ResourceData& d,
                           const Computing& client, const std::string& id, Step step) {
  // The balancer by its ID alone: a listener change names ports that only its answer makes.
  sdk::computing::UlmixDescribeElasticLoadBalancersInput balancer;
  balancer.ElasticLoadBalancers.emplace().ListOfRequestElasticLoadBalancerId =
      std::vector<std::string>{id};
  return SendStepOnCreate(
      ctx, d.IsNewResource(),
      std::move(step).AfterWait(
          [&] {
            return sdk::computing::ElasticLoadBalancerAvailableWaiter(client).Wait(ctx, balancer,
                                                                                   TimeLeft(ctx));
          },
          {kInoperable}));
}

void markAttributesSent(schema::ResourceData& d) {
  d.MarkSent({"description", "balancing_type", "instance_port", "protocol", "lb_port",
              "ssl_certificate_id", "session_stickiness_policy_enable",
              "session_stickiness_policy_method", "session_stickiness_policy_expiration_period",
              "sorry_page_enable", "sorry_page_redirect_url"});
}

namespace {

// The codes of a describe whose balancer is there but holds no listener on the protocol and
// ports asked for.
constexpr std::string_view kPortNotFound[] = {
    "Client.InvalidParameterNotFound.ElasticLoadBalancerPort",
    "Client.InvalidParameterNotFound.Protocol.or.ElasticLoadBalancerPort"};

// The listener this resource manages among those balancer `id` holds, when it no longer holds
// the state's protocol and ports: the cloud keys a listener by its balancer, protocol and
// load-balancer port, so the one on the state's protocol and port is this one with its instance
// port changed; a balancer with one listener holds its own. Its values are written (the read
// reports them as drift). Found nowhere: false, with the listeners the balancer holds in `held`.
sdk::Result<bool> FollowListener(const Context& ctx, schema::ResourceData& d,
                                 const Computing& client, const std::string& id, bool balancer,
                                 std::vector<std::string>& held) {
  sdk::computing::UlmixDescribeElasticLoadBalancersInput whole;
  whole.ElasticLoadBalancers.emplace().ListOfRequestElasticLoadBalancerId =
      std::vector<std::string>{id};
  auto out = ReadStepOnCreate(ctx, d.IsNewResource(), [&] {
    return client.UlmixDescribeElasticLoadBalancers(ctx, &whole);
  });
  if (!out) return std::unexpected(out.error());
  std::vector<const sdk::computing::ListenerOfUlmixDescribeElasticLoadBalancers*> listeners;
  if (const auto& result = out->UlmixDescribeElasticLoadBalancersResult;
      result && result->ElasticLoadBalancerDescriptions) {
    for (const auto& lb : *result->ElasticLoadBalancerDescriptions) {
      if (lb.ElasticLoadBalancerId.value_or("") != id ||
          !lb.ElasticLoadBalancerListenerDescriptions) {
        continue;
      }
      for (const auto& entry : *lb.ElasticLoadBalancerListenerDescriptions) {
        if (entry.Listener) listeners.push_back(&*entry.Listener);
      }
    }
  }
  const auto same_key = std::ranges::find_if(listeners, [&](const auto* l) {
    return l->ElasticLoadBalancerPort.value_or(0) == d.GetInt("lb_port") &&
           l->Protocol.value_or("") == d.GetString("protocol");
  });
  const auto* found = same_key != listeners.end()         ? *same_key
                      : balancer && listeners.size() == 1 ? listeners.front()
                                                          : nullptr;
  if (found == nullptr) {
    for (const auto* l : listeners) {
      held.push_back(fmt::format("{}_{}_{}_{}", id, l->Protocol.value_or(""),
                                 l->ElasticLoadBalancerPort.value_or(0),
                                 l->InstancePort.value_or(0)));
    }
    return false;
  }
  for (const auto& [key, value] :
       {std::pair<const char*, cty::Value>{"protocol",
                                           cty::StringVal(found->Protocol.value_or(""))},
        {"lb_port", cty::NumberIntVal(found->ElasticLoadBalancerPort.value_or(0))},
        {"instance_port", cty::NumberIntVal(found->InstancePort.value_or(0))}}) {
    if (auto r = d.Set(key, value); !r) return std::unexpected(sdk::errors::New(r.error()));
  }
  return true;
}

}  // namespace

schema::Diagnostics readListener(const Context& ctx, schema::ResourceData& d,
                                 const Computing& client, const std::string& id, bool balancer) {
  auto input = expandUlmixDescribeElasticLoadBalancersInput(d, id);
  // The read that ends a create polls through answers that say nothing about the balancer.
  const auto describe = [&] {
    return ReadStepOnCreate(ctx, d.IsNewResource(),
                            [&] { return client.UlmixDescribeElasticLoadBalancers(ctx, &input); });
  };
  auto out = describe();
  if (!out && std::ranges::any_of(kPortNotFound, [&](std::string_view code) {
        return HasApiCode(out.error(), code);
      })) {
    // The describe names the listener by the protocol and ports the state holds, which the cloud
    // may hold otherwise (a change outside Terraform, an update whose answer was lost): the
    // balancer is looked up by its ID alone.
    std::vector<std::string> held;
    auto followed = FollowListener(ctx, d, client, id, balancer, held);
    if (!followed) {
      if (Gone(ctx, input, followed.error())) {
        d.SetId("");
        return {};
      }
      return ApiErrorDiag(followed.error(), "failed reading: {}");
    }
    if (*followed) {
      input = expandUlmixDescribeElasticLoadBalancersInput(d, id);
      out = describe();
    } else if (balancer && !held.empty()) {
      return schema::ErrorDiag(
          fmt::format("failed reading: elb {} holds no listener on protocol {}, port {} and "
                      "instance port {}: it holds {}",
                      schema::Quote(id), d.GetString("protocol"), d.GetInt("lb_port"),
                      d.GetInt("instance_port"), fmt::join(held, ", ")),
          "To manage the listener this resource was created with, remove the resource from the "
          "state (terraform state rm) and import it with that listener's protocol and ports "
          "(terraform import <address> ELBID_PROTOCOL_LBPORT_INSTANCEPORT).");
    }
  }
  if (!out) {
    if (Gone(ctx, input, out.error())) {
      d.SetId("");
      return {};
    }
    return ApiErrorDiag(out.error(), "failed reading: {}");
  }
  if (auto r = flatten(d, &*out, id, balancer); !r) return schema::ErrorDiag(r.error());
  return {};
}

std::expected<ImportParts, std::string> validateELBImportString(std::string_view id) {
  return ImportParts::Parse(id);
}

std::expected<void, std::string> populateELBFromImport(schema::ResourceData& d,
                                                       const ImportParts& parts) {
  if (auto r = d.Set("protocol", parts.protocol); !r) return r;
  if (auto r = d.Set("lb_port", parts.lb_port); !r) return r;
  if (auto r = d.Set("instance_port", parts.instance_port); !r) return r;
  return d.Set("elb_id", parts.elb_id);
}

sdk::computing::UlmixDescribeElasticLoadBalancersInput expandUlmixDescribeElasticLoadBalancersInput(
    const schema::ResourceData& d, const std::string& id) {
  sdk::computing::UlmixDescribeElasticLoadBalancersInput in;
  auto& lbs = in.ElasticLoadBalancers.emplace();
  lbs.ListOfRequestElasticLoadBalancerId = std::vector<std::string>{id};
  lbs.ListOfRequestElasticLoadBalancerPort = std::vector<int32_t>{Int(d, "lb_port")};
  lbs.ListOfRequestInstancePort = std::vector<int32_t>{Int(d, "instance_port")};
  lbs.ListOfRequestProtocol = std::vector<std::string>{d.GetString("protocol")};
  return in;
}

sdk::computing::UlmixDescribeElasticLoadBalancersInput
expandUlmixDescribeElasticLoadBalancersInputWithName(const schema::ResourceData& d) {
  auto in = expandUlmixDescribeElasticLoadBalancersInput(d, "");
  in.ElasticLoadBalancers->ListOfRequestElasticLoadBalancerId.reset();
  in.ElasticLoadBalancers->ListOfRequestElasticLoadBalancerName =
      std::vector<std::string>{d.GetString("elb_name")};
  return in;
}

sdk::computing::UlmixCreateElasticLoadBalancerInput expandUlmixCreateElasticLoadBalancerInput(
    const schema::ResourceData& d) {
  using namespace sdk::computing;
  UlmixCreateElasticLoadBalancerInput in;
  auto& nics = in.NetworkInterface.emplace();
  for (const cty::Value& el : d.GetSet("network_interface").List()) {
    auto& nic = nics.emplace_back();
    nic.NetworkId = schema::ElementString(el, "network_id");
    nic.NetworkName = schema::ElementString(el, "network_name");
    if (std::string ip = schema::ElementString(el, "ip_address"); !ip.empty()) {
      nic.IpAddress = std::move(ip);
    }
    nic.IsVipNetwork = schema::ElementBool(el, "is_vip_network");
    if (const auto ips = SystemIps(el); !ips.empty()) {
      auto& list = nic.ListOfRequestSystemIpAddresses.emplace();
      for (const auto& ip : ips) list.emplace_back().SystemIpAddress = ip;
    }
  }
  in.ElasticLoadBalancerName = d.GetString("elb_name");

  auto& listener = in.Listeners.emplace().Member.emplace().emplace_back();
  listener.Protocol = d.GetString("protocol");
  listener.ElasticLoadBalancerPort = Int(d, "lb_port");
  listener.InstancePort = Int(d, "instance_port");
  listener.BalancingType = Int(d, "balancing_type");
  listener.Description = d.GetString("description");
  listener.SSLCertificateId = d.GetString("ssl_certificate_id");
  auto& hc = listener.RequestHealthCheck.emplace();
  hc.Target = d.GetString("health_check_target");
  hc.Interval = Int(d, "health_check_interval");
  hc.UnhealthyThreshold = Int(d, "unhealthy_threshold");
  if (IsHttpTarget(*hc.Target)) {
    auto& codes = hc.ListOfRequestExpectation.emplace().Member.emplace();
    for (const auto& code : d.GetStringList("health_check_expectation_http_code")) {
      codes.emplace_back().HttpCode = code;
    }
    hc.Path = d.GetString("health_check_path");
  }
  auto& policy = listener.RequestSession.emplace().RequestStickinessPolicy.emplace();
  policy.Enable = d.GetBool("session_stickiness_policy_enable");
  policy.Method = d.GetString("session_stickiness_policy_method");
  policy.ExpirationPeriod = getStickinessSessionExpirationValue(d);
  auto& sorry = listener.RequestSorryPage.emplace();
  sorry.Enable = d.GetBool("sorry_page_enable");
  sorry.RedirectUrl = d.GetString("sorry_page_redirect_url");

  in.AvailabilityZones.emplace().Member =
      std::vector<std::string>{d.GetString("availability_zone")};
  in.NetworkVolume = Int(d, "network_volume");
  in.AccountingType = d.GetString("accounting_type");
  return in;
}

sdk::computing::UlmixModifyElasticLoadBalancerAttributesInput
expandUlmixModifyElasticLoadBalancerAttributesInput(const schema::ResourceData& d,
                                                    const std::string& id) {
  sdk::computing::UlmixModifyElasticLoadBalancerAttributesInput in;
  in.ElasticLoadBalancerId = id;
  in.ElasticLoadBalancerPort = IntBefore(d, "lb_port");
  in.InstancePort = IntBefore(d, "instance_port");
  in.Protocol = StringBefore(d, "protocol");
  auto& attributes = in.LoadBalancerAttributes.emplace();
  auto& policy = attributes.RequestSession.emplace().RequestStickinessPolicy.emplace();
  policy.Enable = d.GetBool("session_stickiness_policy_enable");
  policy.Method = d.GetString("session_stickiness_policy_method");
  policy.ExpirationPeriod = getStickinessSessionExpirationValue(d);
  auto& sorry = attributes.RequestSorryPage.emplace();
  sorry.Enable = d.GetBool("sorry_page_enable");
  sorry.RedirectUrl = d.GetString("sorry_page_redirect_url");
  auto& pairs = attributes.ListOfRequestAdditionalAttributes.emplace().Member.emplace();
  const auto add = [&](const char* key, std::string value) {
    auto& p = pairs.emplace_back();
    p.Key = key;
    p.Value = std::move(value);
  };
  const std::string protocol = d.GetString("protocol");
  add("protocol", protocol);
  add("description", d.GetString("description"));
  add("elasticLoadBalancerPort", std::to_string(d.GetInt("lb_port")));
  add("instancePort", std::to_string(d.GetInt("instance_port")));
  add("balancingType", std::to_string(d.GetInt("balancing_type")));
  if (protocol == "HTTPS") add("sslCertificateId", d.GetString("ssl_certificate_id"));
  return in;
}

sdk::computing::UlmixUpdateElasticLoadBalancerInput expandUlmixUpdateElasticLoadBalancerInput(
    const schema::ResourceData& d) {
  sdk::computing::UlmixUpdateElasticLoadBalancerInput in;
  in.ElasticLoadBalancerId = d.Id();
  if (const auto v = validator::ParseSignedDecimal(d.GetString("accounting_type"))) {
    in.AccountingTypeUpdate = static_cast<int32_t>(*v);
  }
  in.NetworkVolumeUpdate = Int(d, "network_volume");
  if (!d.IsNewResource() && d.HasChange("elb_name")) {
    in.ElasticLoadBalancerNameUpdate = d.GetString("elb_name");
  }
  return in;
}

sdk::computing::UlmixConfigureElasticLoadBalancerHealthCheckInput
expandUlmixConfigureElasticLoadBalancerHealthCheckInput(const schema::ResourceData& d,
                                                        const std::string& id) {
  auto in = Addressed<sdk::computing::UlmixConfigureElasticLoadBalancerHealthCheckInput>(d, id);
  auto& hc = in.HealthCheck.emplace();
  hc.Target = d.GetString("health_check_target");
  hc.Interval = Int(d, "health_check_interval");
  hc.UnhealthyThreshold = Int(d, "unhealthy_threshold");
  if (IsHttpTarget(*hc.Target)) {
    auto& codes = hc.ListOfRequestExpectation.emplace().Member.emplace();
    for (const auto& code : d.GetStringList("health_check_expectation_http_code")) {
      codes.emplace_back().HttpCode = code;
    }
    hc.Path = d.GetString("health_check_path");
  }
  return in;
}

sdk::computing::UlmixRegisterInstancesWithElasticLoadBalancerInput
expandUlmixRegisterInstancesWithElasticLoadBalancerInput(const schema::ResourceData& d,
                                                         const std::string& id,
                                                         const std::vector<std::string>& names) {
  auto in = Addressed<sdk::computing::UlmixRegisterInstancesWithElasticLoadBalancerInput>(d, id);
  auto& members = in.Instances.emplace().Member.emplace();
  for (const auto& name : names) members.emplace_back().InstanceId = name;
  return in;
}

sdk::computing::UlmixDeregisterInstancesFromElasticLoadBalancerInput
expandUlmixDeregisterInstancesFromElasticLoadBalancerInput(const schema::ResourceData& d,
                                                           const std::string& id,
                                                           const std::vector<std::string>& names) {
  auto in = Addressed<sdk::computing::UlmixDeregisterInstancesFromElasticLoadBalancerInput>(d, id);
  auto& members = in.Instances.emplace().Member.emplace();
  for (const auto& name : names) members.emplace_back().InstanceId = name;
  return in;
}

sdk::computing::UlmixDeleteElasticLoadBalancerInput expandUlmixDeleteUlmixElasticLoadBalancerInput(
    const schema::ResourceData& d, const std::string& id) {
  return Addressed<sdk::computing::UlmixDeleteElasticLoadBalancerInput>(d, id);
}

std::optional<int32_t> getStickinessSessionExpirationValue(const schema::ResourceData& d) {
  const int32_t v = Int(d, "session_stickiness_policy_expiration_period");
  if (v == 0) return std::nullopt;
  return v;
}

std::expected<void, std::string> flatten(
    schema::ResourceData& d, const sdk::computing::UlmixDescribeElasticLoadBalancersOutput* out,
    const std::string& id, bool balancer) {
  using namespace sdk::computing;
  if (out == nullptr) {
    d.SetId("");
    return {};
  }
  // Only a present, empty list means gone; an answer without one says nothing about the
  // balancer.
  const auto& result = out->UlmixDescribeElasticLoadBalancersResult;
  if (!result || !result->ElasticLoadBalancerDescriptions) {
    return std::unexpected(
        "failed reading: the answer holds no ElasticLoadBalancerDescriptions element");
  }
  if (result->ElasticLoadBalancerDescriptions->empty()) {
    d.SetId("");
    return {};
  }
  const auto& lb = result->ElasticLoadBalancerDescriptions->front();
  if (lb.ElasticLoadBalancerId.value_or("") != id) {
    const auto list =
        UlmixDescribeElasticLoadBalancersResult::kShape.Find("ElasticLoadBalancerDescriptions");
    return std::unexpected("unable to find elb within: " +
                           sdk::shape::SourceNotation(*list, &*result, schema::Quote));
  }
  if (!lb.ElasticLoadBalancerListenerDescriptions) {
    return std::unexpected("failed reading: the description of elb " + schema::Quote(id) +
                           " holds no ElasticLoadBalancerListenerDescriptions element");
  }
  if (lb.ElasticLoadBalancerListenerDescriptions->empty()) {
    d.SetId("");
    return {};
  }
  const auto& first = lb.ElasticLoadBalancerListenerDescriptions->front();
  if (!first.Listener) {
    return std::unexpected("failed reading: the listener description of elb " + schema::Quote(id) +
                           " holds no Listener element");
  }
  const ListenerOfUlmixDescribeElasticLoadBalancers& listener = *first.Listener;

  if (balancer) {
    if (auto r = d.Set("elb_name", lb.ElasticLoadBalancerName.value_or("")); !r) return r;
    // The type in force from next month on: the one a change asks for.
    if (auto r = d.Set("accounting_type", lb.NextMonthAccountingType.value_or("")); !r) return r;
    if (lb.AvailabilityZones && !lb.AvailabilityZones->empty()) {
      if (auto r = d.Set("availability_zone", lb.AvailabilityZones->front()); !r) return r;
    }
    const std::string volume = lb.NetworkVolume.value_or("");
    const auto parsed = validator::ParseSignedDecimal(volume);
    if (!parsed) {
      return std::unexpected("failed reading: the network volume " + schema::Quote(volume) +
                             " of elb " + schema::Quote(id) + " is not a number");
    }
    if (auto r = d.Set("network_volume", *parsed); !r) return r;
  }
  const auto optional_int = [](const std::optional<int32_t>& v) {
    return v ? cty::NumberIntVal(*v) : cty::NullVal(cty::Type::Number());
  };
  if (auto r = d.Set("description", listener.Description.value_or("")); !r) return r;
  if (auto r = d.Set("balancing_type", optional_int(listener.BalancingType)); !r) return r;
  if (auto r = d.Set("instance_port", optional_int(listener.InstancePort)); !r) return r;
  if (auto r = d.Set("protocol", listener.Protocol.value_or("")); !r) return r;
  if (auto r = d.Set("lb_port", optional_int(listener.ElasticLoadBalancerPort)); !r) return r;
  if (auto r = d.Set("ssl_certificate_id", listener.SSLCertificateId.value_or("")); !r) return r;
  if (listener.HealthCheck) {
    const auto& hc = *listener.HealthCheck;
    if (auto r = d.Set("unhealthy_threshold", optional_int(hc.UnhealthyThreshold)); !r) return r;
    if (auto r = d.Set("health_check_target", hc.Target.value_or("")); !r) return r;
    if (auto r = d.Set("health_check_interval", optional_int(hc.Interval)); !r) return r;
    if (auto r = d.Set("health_check_path", hc.Path.value_or("")); !r) return r;
    std::vector<std::string> codes;
    for (const auto& e : hc.Expectation.value_or(std::vector<Expectation>{})) {
      codes.push_back(e.HttpCode.value_or(""));
    }
    if (auto r = d.Set("health_check_expectation_http_code", codes); !r) return r;
  }
  std::vector<std::string> instances;
  for (const auto& i : listener.Instances.value_or(std::vector<Instances>{})) {
    instances.push_back(i.InstanceId.value_or(""));
  }
  if (auto r = d.Set("instances", instances); !r) return r;

  if (balancer) {
    const std::vector<cty::Value> configured = d.GetSet("network_interface").List();
    schema::Set nics(schema::SetHashFor(d.resource().schema.find("network_interface")->second));
    for (const auto& nic : lb.NetworkInterfaces.value_or(std::vector<NetworkInterfaces>{})) {
      nics.Add(InterfaceBlock(nic, ConfiguredBlock(configured, nic)));
    }
    if (auto r = d.Set("network_interface", nics); !r) return r;
  }

  // A switched-off policy has no method or period of its own (the cloud sends a placeholder
  // method, or none): those keep their values, so unset ones stay unset instead of showing a
  // change on every plan.
  if (listener.SessionStickinessPolicy) {
    const auto& p = *listener.SessionStickinessPolicy;
    const bool on = p.Enabled.value_or(false);
    if (auto r = d.Set("session_stickiness_policy_enable", on); !r) return r;
    if (on) {
      const cty::Value method =
          p.Method ? cty::StringVal(std::to_string(*p.Method)) : cty::NullVal(cty::Type::String());
      if (auto r = d.Set("session_stickiness_policy_method", method); !r) return r;
      if (auto r = d.Set("session_stickiness_policy_expiration_period",
                         optional_int(p.ExpirationPeriod));
          !r) {
        return r;
      }
    }
  }
  if (listener.SorryPage) {
    if (auto r = d.Set("sorry_page_enable", listener.SorryPage->Enabled.value_or(false)); !r) {
      return r;
    }
    if (auto r = d.Set("sorry_page_redirect_url", listener.SorryPage->RedirectUrl.value_or(""));
        !r) {
      return r;
    }
  }
  if (balancer) {
    if (auto r = d.Set("route_table_id", lb.RouteTableId.value_or("")); !r) return r;
    if (auto r = d.Set("route_table_association_id", lb.RouteTableAssociationId.value_or("")); !r) {
      return r;
    }
    if (auto r = d.Set("dns_name", lb.DNSName.value_or("")); !r) return r;
  }
  if (auto r = d.Set("elb_id", lb.ElasticLoadBalancerId.value_or("")); !r) return r;
  if (balancer && lb.VersionInformation) {
    if (auto r = d.Set("version", lb.VersionInformation->Version.value_or("")); !r) return r;
  }
  return {};
}

}  // namespace skelvane::provider::elb
