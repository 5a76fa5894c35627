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
#include "provider/skelvane/client/kinds.h"
#include "provider/skelvane/client/listeners/elb.h"
#include "provider/skelvane/client/lost_create.h"
#include "provider/skelvane/client/neighbours.h"
#include "provider/skelvane/client/shared.h"
#include "provider/skelvane/client/steps.h"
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

using listeners::elb::expandUlmixDeleteUlmixElasticLoadBalancerInput;
using listeners::elb::expandUlmixDescribeElasticLoadBalancersInput;
using listeners::elb::expandUlmixModifyElasticLoadBalancerAttributesInput;
using listeners::elb::gone;
using listeners::elb::markAttributesSent;
using listeners::elb::sendOnBalancer;
using listeners::elb::waitAvailable;

int32_t Int(const schema::ResourceData& d, std::string_view key) {
  return static_cast<int32_t>(d.GetInt(key));
}

std::string Prior(const schema::ResourceData& d, std::string_view key) {
  const cty::Value v = d.GetChange(key).first;
  return v.IsNull() || !v.IsKnown() ? "" : std::string(v.AsString());
}

// The one error diagnostic of a failed request: `format` with the error's message.
template <class Result>
schema::Diagnostics Failed(const Result& out, std::string_view format) {
  if (!out) {
    return CallErrorDiag(out.error(), fmt::format(fmt::runtime(format), out.error().message()));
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
                   .neighbour = neighbours::kPrivateLanId.Named(),
               }},
              {"network_name",
               {
                   .type = ValueType::kString,
                   .optional = true,
                   .description = "The private lan name of the network to attach.",
                   .alternate_of = "network_id",
                   .neighbour = neighbours::kPrivateLan.Beside("network_id"),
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
  if (!lock.ok())
    return std::unexpected(CallErrorDiag(lock.status.error(), lock.status.error().message()));
  return lock;
}

schema::Diagnostics importState(const Context&, schema::ResourceData& d, const Computing&) {
  auto parts = listeners::elb::validateELBImportString(d.Id());
  if (!parts) return schema::ErrorDiag(parts.error());
  if (auto r = listeners::elb::populateELBFromImport(d, *parts); !r)
    return schema::ErrorDiag(r.error());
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

// The balancer's own attributes, beside its listener's.
std::expected<void, std::string> BalancerAttributes(
    schema::ResourceData& d, const sdk::computing::ElasticLoadBalancerDescriptions& lb) {
  using namespace sdk::computing;
  const std::string id = lb.ElasticLoadBalancerId.value_or("");
  d.SetCloudState(lb.State.value_or(""));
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
  const std::vector<cty::Value> configured = d.GetSet("network_interface").List();
  schema::Set nics(schema::SetHashFor(d.resource().schema.find("network_interface")->second));
  for (const auto& nic : lb.NetworkInterfaces.value_or(std::vector<NetworkInterfaces>{})) {
    nics.Add(InterfaceBlock(nic, ConfiguredBlock(configured, nic)));
  }
  if (auto r = d.Set("network_interface", nics); !r) return r;
  if (auto r = d.Set("route_table_id", lb.RouteTableId.value_or("")); !r) return r;
  if (auto r = d.Set("route_table_association_id", lb.RouteTableAssociationId.value_or("")); !r) {
    return r;
  }
  if (auto r = d.Set("dns_name", lb.DNSName.value_or("")); !r) return r;
  if (lb.VersionInformation) {
    if (auto r = d.Set("version", lb.VersionInformation->Version.value_or("")); !r) return r;
  }
  return {};
}

}  // namespace

schema::SchemaMap newSchema() {
  schema::SchemaMap s = listeners::elb::listenerSchema();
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
           .required_at_create = "the cloud answers a create without the balancer's ID, and the "
                                 "new balancer is found by its name",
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
           .neighbour = neighbours::kRouteTable.Named(),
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
  return listeners::elb::instancesDiffer(ctx, d, client, d.Id());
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
      .leaving_states = passing::kElbs.Leaving(),
      .member_attributes = {"instances"},
      .members_differ = MembersWithClient(BalancerInstancesDiffer),
  };
}

// The create answer carries no balancer ID, so the new balancer is found by its name; without
// one, any balancer with the same ports could answer the describe and would be taken for the new
// one (and later changed or deleted), so a create without a name is refused at plan, before
// anything is sent (`required_at_create`). A create whose answer is lost keeps the balancer its
// name proves its own, tainted, so that the next apply replaces it; without proof it keeps nothing
// (ListedCreate). The LAN keys are held until the final read has returned.
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const Computing& client,
                           RunListings& run) {
  const auto input = expandUlmixCreateElasticLoadBalancerInput(d);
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
  return listeners::elb::readListener(ctx, d, client, d.Id(), BalancerAttributes);
}

// The balancer's key is held from before the first request to the read: its listeners'
// resources change the balancer too, one change at a time. A create waits for the new balancer;
// an update for one still being made or configured (a run interrupted in its wait, another
// listener's change), which refuses every change.
schema::Diagnostics update(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  const std::string id = d.Id();
  const shared::Held balancer = shared::Take(ctx, shared::kElasticLoadBalancers, client, {id});
  if (!balancer.ok()) return balancer.diags;
  if (d.HasChanges("description", "balancing_type", "instance_port", "protocol", "lb_port",
                   "ssl_certificate_id", "session_stickiness_policy_enable",
                   "session_stickiness_policy_method",
                   "session_stickiness_policy_expiration_period", "sorry_page_enable",
                   "sorry_page_redirect_url")) {
    const auto in = expandUlmixModifyElasticLoadBalancerAttributesInput(d, id);
    // The request sets values (Step::SetsValue): on a create, whose balancer exists, it goes
    // again through what may pass, a lost answer too; an update's goes once.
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
  if (auto diags = listeners::elb::applyHealthCheck(ctx, d, client, id); !diags.empty()) {
    return diags;
  }
  if (auto diags = listeners::elb::applyInstances(ctx, d, client, id); !diags.empty()) {
    return diags;
  }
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
      return CallErrorDiag(done.error(),
                           fmt::format(fmt::runtime(message), done.error().message()));
    }
    if (auto diags = waitAvailable(ctx, d, client, id); !diags.empty()) return diags;
  }
  return read(ctx, d, client);
}

schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  const auto describe = expandUlmixDescribeElasticLoadBalancersInput(d, d.Id());
  // The delete takes the balancer's own listener: no listener's change may run meanwhile.
  const mutexkv::KeyLocks held = shared::Lock(shared::kElasticLoadBalancers, {d.Id()});
  // A balancer still being made or deleted (a run interrupted in its wait) refuses the delete.
  auto found = client.UlmixDescribeElasticLoadBalancers(ctx, &describe);
  if (!found) {
    if (gone(ctx, describe, found.error())) {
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
    auto passed = WaitOutPassing(
        result->ElasticLoadBalancerDescriptions->front().State.value_or(""), passing::kElbs,
        {{"available",
          [&] {
            return sdk::computing::ElasticLoadBalancerAvailableWaiter(client).Wait(ctx, describe,
                                                                                   TimeLeft(ctx));
          }},
         {passing::kEnd, [&] {
            return sdk::computing::ElasticLoadBalancerDeletedWaiter(client).Wait(ctx, describe,
                                                                                 TimeLeft(ctx));
          }}});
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
  if (listeners::elb::IsHttpTarget(*hc.Target)) {
    auto& codes = hc.ListOfRequestExpectation.emplace().Member.emplace();
    for (const auto& code : d.GetStringList("health_check_expectation_http_code")) {
      codes.emplace_back().HttpCode = code;
    }
    hc.Path = d.GetString("health_check_path");
  }
  auto& policy = listener.RequestSession.emplace().RequestStickinessPolicy.emplace();
  policy.Enable = d.GetBool("session_stickiness_policy_enable");
  policy.Method = d.GetString("session_stickiness_policy_method");
  policy.ExpirationPeriod = listeners::elb::getStickinessSessionExpirationValue(d);
  auto& sorry = listener.RequestSorryPage.emplace();
  sorry.Enable = d.GetBool("sorry_page_enable");
  sorry.RedirectUrl = d.GetString("sorry_page_redirect_url");

  in.AvailabilityZones.emplace().Member =
      std::vector<std::string>{d.GetString("availability_zone")};
  in.NetworkVolume = Int(d, "network_volume");
  in.AccountingType = d.GetString("accounting_type");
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

}  // namespace skelvane::provider::elb
