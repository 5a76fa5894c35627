#include "provider/skelvane/resources/network/router/router.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/schema/set.h"
#include "framework/schema/validators.h"
#include "provider/skelvane/client/client.h"
#include "provider/skelvane/client/kinds.h"
#include "provider/skelvane/client/lost_create.h"
#include "provider/skelvane/client/neighbours.h"
#include "provider/skelvane/client/steps.h"
#include "provider/skelvane/internal/mutexkv/private_lan.h"
#include "provider/skelvane/internal/settlepause/settlepause.h"
#include "provider/skelvane/validator/validator.h"
#include "sdk/runtime/shape/source_notation.h"
#include "sdk/runtime/waiter.h"
#include "sdk/service/computing/api_client.h"
#include "sdk/service/computing/api_op_nattables.h"
#include "sdk/service/computing/api_op_routers.h"
#include "sdk/service/computing/api_op_routetables.h"
#include "sdk/service/computing/api_op_securitygroups.h"
#include "sdk/service/computing/types/nattables.h"
#include "sdk/service/computing/types/routers.h"
#include "sdk/service/computing/types/routetables.h"
#include "sdk/service/computing/types/securitygroups.h"

namespace skelvane::provider::router {
namespace {

using schema::ValueType;

// The code of a security group that is not there, or does not hold the member named.
constexpr std::string_view kSecurityGroupNotFound = "Client.InvalidParameterNotFound.SecurityGroup";
// The code for an association that is no longer there: a table deleted elsewhere takes its
// association with it.
constexpr std::string_view kAssociationNotFound = "Client.InvalidParameterNotFound.AssociationId";

sdk::computing::UlmixDescribeRoutersInput DescribeInput(const std::string& id) {
  sdk::computing::UlmixDescribeRoutersInput in;
  in.RouterId = std::vector<std::string>{id};
  return in;
}

// The prior state's text of `key` ("" when unset).
std::string Prior(const schema::ResourceData& d, std::string_view key) {
  const cty::Value v = d.GetChange(key).first;
  return v.IsNull() || !v.IsKnown() ? "" : std::string(v.AsString());
}

// One request record per planned interface; every member the entry has is sent, an unset text as
// empty text.
template <class Record>
std::vector<Record> Interfaces(const schema::ResourceData& d) {
  std::vector<Record> out;
  for (const cty::Value& el : d.GetSet("network_interface").List()) {
    auto& nic = out.emplace_back();
    nic.NetworkId = schema::ElementString(el, "network_id");
    nic.NetworkName = schema::ElementString(el, "network_name");
    nic.IpAddress = schema::ElementString(el, "ip_address");
    nic.Dhcp = schema::ElementBool(el, "dhcp");
    nic.DhcpOptionsId = schema::ElementString(el, "dhcp_options_id");
    nic.DhcpConfigId = schema::ElementString(el, "dhcp_config_id");
  }
  return out;
}

// Takes the private-LAN keys of every planned interface: names are resolved to network IDs first
// (taking no key), then all keys go through the table's one sorted path, each once, so that one
// LAN named twice, or by ID and name at once, never waits on itself. A failure is reported with
// the lock function's own text; the keys go when the returned lock does.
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

sdk::Status WaitAvailable(const Context& ctx, const std::string& id, const Computing& client) {
  return sdk::computing::RouterAvailableWaiter(client).Wait(ctx, DescribeInput(id), TimeLeft(ctx));
}

using RouterOut = sdk::computing::RouterSetOfUlmixDescribeRouters;

// A read-back of an association: whether router `id` holds `table` in `member`.
ReadBack Holds(const Computing& client, const std::string& id,
               std::optional<std::string> RouterOut::*member, const std::string& table) {
  return [&client, id, member, table](const Context& back) -> sdk::Result<bool> {
    const auto input = DescribeInput(id);
    auto out = client.UlmixDescribeRouters(back, &input);
    if (!out) return std::unexpected(out.error());
    if (!out->RouterSet || out->RouterSet->empty()) {
      return std::unexpected(sdk::errors::New("the answer lists no router " + id));
    }
    return (out->RouterSet->front().*member).value_or("") == table;
  };
}

schema::Diagnostics ReadyDiag(const Context& ctx, const std::string& id, const Computing& client) {
  if (auto s = WaitAvailable(ctx, id, client); !s) {
    return ApiErrorDiag(s.error(), "failed waiting for router to become ready: {}");
  }
  return {};
}

// One element of network_interface; a text left empty is null, as the configuration has it when
// the field is not set (an empty text would make the element differ from the configured one).
cty::Value NicObject(const std::vector<std::pair<const char*, std::string>>& texts, bool dhcp) {
  std::vector<std::pair<std::string, cty::Value>> attrs;
  for (const auto& [name, value] : texts) {
    attrs.emplace_back(name,
                       value.empty() ? cty::NullVal(cty::Type::String()) : cty::StringVal(value));
  }
  attrs.emplace_back("dhcp", cty::BoolVal(dhcp));
  return cty::ObjectVal(std::move(attrs));
}

schema::Resource NetworkInterfaceBlock() {
  return {
      .schema =
          {
              {"dhcp",
               {
                   .type = ValueType::kBool,
                   .optional = true,
                   .description = "The flag to enable or disable DHCP.",
                   .default_value = cty::BoolVal(true),
               }},
              {"dhcp_config_id",
               {
                   .type = ValueType::kString,
                   .optional = true,
                   .description = "The ID of the DHCP config to attach.",
                   .neighbour = neighbours::kDhcpConfig.Named(),
               }},
              {"dhcp_options_id",
               {
                   .type = ValueType::kString,
                   .optional = true,
                   .description = "The ID of the DHCP options to attach.",
                   .neighbour = neighbours::kDhcpOptions.Named(),
               }},
              {"ip_address",
               {
                   .type = ValueType::kString,
                   .optional = true,
                   .description = "The IP address of the network interface.",
                   .validate_diag_func = validator::IPAddress,
                   // The answer gives the address an interface has, not whether one was asked
                   // for: after an import an interface written without one is the one recorded.
                   .stands_for =
                       [](const cty::Value& configured, const cty::Value& recorded) {
                         return configured.IsNull() || configured.AsString().empty() ||
                                configured.Equals(recorded);
                       },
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
          },
  };
}

struct Modify {
  const char* key;        // the attribute
  const char* attribute;  // the service's name for it
  const char* message;
};
// Applied in this order, one request each, each followed by a wait.
constexpr Modify kModifies[] = {
    {"accounting_type", "accountingType", "failed updating router accounting_type: {}"},
    {"description", "description", "failed updating router description: {}"},
    {"name", "routerName", "failed updating router name {}"},
    {"type", "type", "failed updating router type: {}"},
};

// An association step of update: attach, detach or replace, by the prior and planned values.
struct Association {
  const char* key;
  sdk::Status (*apply)(const Context&, const schema::ResourceData&, const Computing&,
                       const std::string& prior, const std::string& planned, std::string& message);
};

// The association to replace or remove is the one the last read recorded (the plan leaves the
// new one to be read). One that is gone has nothing left to remove, and is made afresh where a
// replacement of it was asked for.
bool AssociationGone(const sdk::Status& s) {
  return !s && HasApiCode(s.error(), kAssociationNotFound);
}

sdk::Status ApplyNatTable(const Context& ctx, const schema::ResourceData& d,
                          const Computing& client, const std::string& prior,
                          const std::string& planned, std::string& message) {
  if (planned.empty()) {
    message = "failed disassociating NAT table: {}";
    sdk::computing::UlmixDisassociateNatTableInput in;
    in.AssociationId = Prior(d, "nat_table_association_id");
    auto done = StatusOf(client.UlmixDisassociateNatTable(ctx, &in));
    return AssociationGone(done) ? sdk::Status() : done;
  }
  if (!prior.empty()) {
    message = "failed updating router nat_table_id: {}";
    sdk::computing::UlmixReplaceNatTableAssociationInput in;
    in.AssociationId = Prior(d, "nat_table_association_id");
    in.NatTableId = planned;
    auto done = StatusOf(client.UlmixReplaceNatTableAssociation(ctx, &in));
    if (!AssociationGone(done)) return done;
  }
  message = "failed associating NAT table: {}";
  sdk::computing::UlmixAssociateNatTableInput in;
  in.NatTableId = planned;
  in.RouterId = d.Id();
  return StatusOf(client.UlmixAssociateNatTable(ctx, &in));
}

sdk::Status ApplyRouteTable(const Context& ctx, const schema::ResourceData& d,
                            const Computing& client, const std::string& prior,
                            const std::string& planned, std::string& message) {
  if (planned.empty()) {
    message = "failed disassociating route table: {}";
    sdk::computing::DisassociateRouteTableInput in;
    in.AssociationId = Prior(d, "route_table_association_id");
    auto done = StatusOf(client.DisassociateRouteTable(ctx, &in));
    return AssociationGone(done) ? sdk::Status() : done;
  }
  if (!prior.empty()) {
    message = "failed updating router route_table_id: {}";
    sdk::computing::ReplaceRouteTableAssociationInput in;
    in.AssociationId = Prior(d, "route_table_association_id");
    in.RouteTableId = planned;
    auto done = StatusOf(client.ReplaceRouteTableAssociation(ctx, &in));
    if (!AssociationGone(done)) return done;
  }
  message = "failed associating route table: {}";
  sdk::computing::AssociateRouteTableInput in;
  in.RouteTableId = planned;
  in.RouterId = d.Id();
  return StatusOf(client.AssociateRouteTable(ctx, &in));
}

}  // namespace

schema::SchemaMap newSchema() {
  return {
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
           .optional = true,
           .computed = true,
           .force_new = true,
           .description = "The availability zone.",
       }},
      {"description",
       {
           .type = ValueType::kString,
           .optional = true,
           .description = "The router description.",
           .validate_diag_func = validator::StringRuneCountBetween(0, 500),
       }},
      {"name",
       {
           .type = ValueType::kString,
           .optional = true,
           .computed = true,
           .description = "The router name.",
           .validate_func = schema::All({
               schema::StringLenBetween(1, 15),
               schema::StringMatch("^[0-9a-zA-Z]+$",
                                   "Enter the name within 1-15 characters [0-9a-zA-Z]."),
           }),
       }},
      {"nat_table_association_id",
       {
           .type = ValueType::kString,
           .computed = true,
           .description = "The ID of the NAT table association.",
       }},
      {"nat_table_id",
       {
           .type = ValueType::kString,
           .optional = true,
           .description = "The ID of the NAT table to attach.",
           .neighbour = neighbours::kNatTable.Named(),
       }},
      {"network_interface",
       {
           .type = ValueType::kSet,
           .required = true,
           .elem_resource = std::make_shared<const schema::Resource>(NetworkInterfaceBlock()),
       }},
      {"public_ip_address",
       {
           .type = ValueType::kString,
           .computed = true,
           .description = "The public ip address.",
       }},
      {"route_table_association_id",
       {
           .type = ValueType::kString,
           .computed = true,
           .description = "The ID of the route table association.",
       }},
      {"route_table_id",
       {
           .type = ValueType::kString,
           .optional = true,
           .description = "The ID of the route table to attach.",
           .neighbour = neighbours::kRouteTable.Named(),
       }},
      {"router_id",
       {
           .type = ValueType::kString,
           .computed = true,
           .description = "The unique ID of the router.",
       }},
      {"security_group",
       {
           .type = ValueType::kString,
           .optional = true,
           .description = "The security group name to associate with; which can be managed "
                          "using the skelvane_security_group resource.",
           // A renamed group is the same group: the cloud carries the rename over.
           .neighbour = neighbours::kSecurityGroup.Named(),
       }},
      {"type",
       {
           .type = ValueType::kString,
           .optional = true,
           .description = "The type of the router.",
           .default_value = cty::StringVal("small"),
           .validate_func = schema::StringInSlice({"small", "medium", "large"}),
       }},
  };
}

schema::Resource New() {
  return {
      .schema = newSchema(),
      .description = "Provides a router resource.",
      .create = WithClient(create),
      .read = WithKind(kinds::kRouters, read),
      .update = WithClient(update),
      .del = WithKind(kinds::kRouters, del),
      .importer = schema::ImportPassthrough(),
      // A new route table or NAT table, or none, is a new association (or none).
      .customize_diff =
          schema::ComputedWhenChanged({{"route_table_id", "route_table_association_id"},
                                       {"nat_table_id", "nat_table_association_id"}}),
      .timeouts =
          schema::ResourceTimeouts{
              .create = std::chrono::minutes(30),
              .update = std::chrono::minutes(20),
              .del = std::chrono::minutes(10),
              .default_ = std::chrono::minutes(5),
          },
      .leaving_states = passing::kRouters.Leaving(),
      .name_attribute = "name",
  };
}

// The cloud chooses the router ID. A create whose outcome is unknown (its answer lost, or one
// without the ID) keeps the router its name proves its own, tainted, so that the next apply
// replaces it; without proof it keeps nothing and names the routers it may have made
// (ListedCreate). The LAN keys are held until
// the final read has returned.
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const Computing& client,
                           RunListings& run) {
  const auto input = expandUlmixCreateRouterInput(d);
  auto lans = LockNetworks(ctx, d, client);
  if (!lans) return lans.error();
  if (auto diags = Listing(kinds::kRouters, d, client, run)
                       .Create(ctx, d, [&] { return client.UlmixCreateRouter(ctx, &input); });
      diags.HasError()) {
    return diags;
  }
  const std::string id = d.Id();
  if (const std::string table = d.GetString("route_table_id"); !table.empty()) {
    if (auto diags = ReadyDiag(ctx, id, client); !diags.empty()) return diags;
    sdk::computing::AssociateRouteTableInput in;
    in.RouteTableId = table;
    in.RouterId = id;
    if (auto r = SendStep(
            ctx, Step::CheckedBy([&] { return StatusOf(client.AssociateRouteTable(ctx, &in)); },
                                 Holds(client, id, &RouterOut::RouteTableId, table))
                     .AfterWait([&] { return WaitAvailable(ctx, id, client); }));
        !r) {
      return ApiErrorDiag(r.error(), "failed associating route table to router: {}");
    }
  }
  if (const std::string table = d.GetString("nat_table_id"); !table.empty()) {
    if (auto diags = ReadyDiag(ctx, id, client); !diags.empty()) return diags;
    sdk::computing::UlmixAssociateNatTableInput in;
    in.NatTableId = table;
    in.RouterId = id;
    if (auto r = SendStep(
            ctx, Step::CheckedBy([&] { return StatusOf(client.UlmixAssociateNatTable(ctx, &in)); },
                                 Holds(client, id, &RouterOut::NatTableId, table))
                     .AfterWait([&] { return WaitAvailable(ctx, id, client); }));
        !r) {
      return ApiErrorDiag(r.error(), "failed associating NAT table to router: {}");
    }
  }
  return read(ctx, d, client);
}

schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  if (d.IsNewResource()) {
    if (auto diags = ReadyDiag(ctx, d.Id(), client); !diags.empty()) return diags;
  }
  const auto input = DescribeInput(d.Id());
  auto out = client.UlmixDescribeRouters(ctx, &input);
  if (!out) {
    if (mutexkv::RouterGone(ctx, input, nullptr, &out.error())) {
      d.SetId("");
      return {};
    }
    return ApiErrorDiag(out.error(), "failed reading router: {}");
  }
  if (auto r = flatten(d, &*out); !r) return schema::ErrorDiag(r.error());
  return {};
}

schema::Diagnostics update(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  // A router still changing (after a change whose answer was lost, or a run interrupted in its
  // wait) refuses the first request; every later one waits after the one before it.
  if (!d.IsNewResource()) {
    if (auto diags = ReadyDiag(ctx, d.Id(), client); !diags.empty()) return diags;
  }
  for (const Modify& m : kModifies) {
    if (!d.HasChange(m.key)) continue;
    const auto input = expandUlmixModifyRouterAttributeInput(d, m.attribute, m.key);
    if (auto out = client.UlmixModifyRouterAttribute(ctx, &input); !out) {
      return CallErrorDiag(out.error(),
                           fmt::format(fmt::runtime(m.message), out.error().message()));
    }
    d.MarkSent(m.key);
    if (auto diags = waitForRouterAvailable(ctx, d, client); !diags.empty()) return diags;
  }
  // Held until this function returns, after the final read.
  std::expected<mutexkv::PrivateLanLock, schema::Diagnostics> lans;
  if (d.HasChange("network_interface")) {
    const auto input = expandUlmixUpdateRouterNetworkInterfacesInput(d);
    lans = LockNetworks(ctx, d, client);
    if (!lans) return lans.error();
    if (auto out = client.UlmixUpdateRouterNetworkInterfaces(ctx, &input); !out) {
      return ApiErrorDiag(out.error(), "failed updating router network_interface: {}");
    }
    if (auto diags = waitForRouterAvailable(ctx, d, client); !diags.empty()) return diags;
  }
  if (d.HasChange("security_group")) {
    const std::string prior = Prior(d, "security_group");
    if (!prior.empty() && d.GetString("security_group").empty()) {
      // The prior group is where the cloud holds it now (`security_group`'s neighbour: the
      // framework follows its renames).
      sdk::computing::UlmixDeregisterRoutersFromSecurityGroupInput in;
      in.GroupName = prior;
      in.RouterSet.emplace().emplace_back().RouterId = d.Id();
      auto out = client.UlmixDeregisterRoutersFromSecurityGroup(ctx, &in);
      // A group that is gone, or no longer holds the router, has nothing left to deregister.
      if (!out && !HasApiCode(out.error(), kSecurityGroupNotFound)) {
        return ApiErrorDiag(out.error(), "failed deregistering router security_group: {}");
      }
    } else {
      const auto in = expandUlmixModifyRouterAttributeInput(d, "groupId", "security_group");
      if (auto out = client.UlmixModifyRouterAttribute(ctx, &in); !out) {
        return ApiErrorDiag(out.error(), "failed updating router security_group: {}");
      }
    }
    if (auto diags = waitForRouterAvailable(ctx, d, client); !diags.empty()) return diags;
  }
  static constexpr Association kAssociations[] = {{"nat_table_id", ApplyNatTable},
                                                  {"route_table_id", ApplyRouteTable}};
  for (const Association& a : kAssociations) {
    if (!d.HasChange(a.key)) continue;
    std::string message;
    const auto done = a.apply(ctx, d, client, Prior(d, a.key), d.GetString(a.key), message);
    if (!done) {
      return CallErrorDiag(done.error(),
                           fmt::format(fmt::runtime(message), done.error().message()));
    }
    if (auto diags = waitForRouterAvailable(ctx, d, client); !diags.empty()) return diags;
  }
  return read(ctx, d, client);
}

schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  // An unconfirmed create of an earlier version is forgotten: nothing proves which router it made.
  const auto input = DescribeInput(d.Id());
  auto out = client.UlmixDescribeRouters(ctx, &input);
  if (!out && !mutexkv::RouterGone(ctx, input, nullptr, &out.error())) {
    return ApiErrorDiag(out.error(), "failed reading routers: {}");
  }
  if (mutexkv::RouterGone(ctx, input, out ? &*out : nullptr, out ? nullptr : &out.error())) {
    d.SetId("");
    return {};
  }
  // A router that goes while this waits has nothing left to delete.
  const sdk::computing::RouterAvailableWaiter ready(client, {mutexkv::RouterGoneEndsWait});
  if (auto s = ready.WaitForOutput(ctx, input, TimeLeft(ctx)); !s) {
    return ApiErrorDiag(s.error(), "failed waiting for router to become ready: {}");
  } else if (!*s || mutexkv::RouterGone(ctx, input, &**s, nullptr)) {
    d.SetId("");
    return {};
  }
  sdk::computing::UlmixDeleteRouterInput del_input;
  del_input.RouterId = d.Id();
  if (auto out = client.UlmixDeleteRouter(ctx, &del_input); !out) {
    return ApiErrorDiag(out.error(), "failed deleting router: {}");
  }
  if (auto s = sdk::computing::RouterDeletedWaiter(client).Wait(ctx, input, TimeLeft(ctx)); !s) {
    return ApiErrorDiag(s.error(), "failed waiting for router deleted: {}");
  }
  d.SetId("");
  return {};
}

schema::Diagnostics waitForRouterAvailable(const Context& ctx, const schema::ResourceData& d,
                                           const Computing& client) {
  settlepause::Sleep(ctx, modifyPause);
  if (auto s = WaitAvailable(ctx, d.Id(), client); !s) {
    return ApiErrorDiag(s.error(), "failed waiting for router available: {}");
  }
  return {};
}

// Name, zone and description are sent even when unset, as empty text.
sdk::computing::UlmixCreateRouterInput expandUlmixCreateRouterInput(const schema::ResourceData& d) {
  sdk::computing::UlmixCreateRouterInput in;
  in.RouterName = d.GetString("name");
  if (std::string group = d.GetString("security_group"); !group.empty()) {
    in.SecurityGroup = std::vector<std::string>{std::move(group)};
  }
  in.Type = d.GetString("type");
  in.AvailabilityZone = d.GetString("availability_zone");
  in.AccountingType = d.GetString("accounting_type");
  in.Description = d.GetString("description");
  in.NetworkInterface = Interfaces<sdk::computing::RequestNetworkInterfaceOfUlmixCreateRouter>(d);
  return in;
}

sdk::computing::UlmixUpdateRouterNetworkInterfacesInput
expandUlmixUpdateRouterNetworkInterfacesInput(const schema::ResourceData& d) {
  sdk::computing::UlmixUpdateRouterNetworkInterfacesInput in;
  in.RouterId = d.Id();
  in.NetworkInterface =
      Interfaces<sdk::computing::RequestNetworkInterfaceOfUlmixUpdateRouterNetworkInterfaces>(d);
  return in;
}

sdk::computing::UlmixModifyRouterAttributeInput expandUlmixModifyRouterAttributeInput(
    const schema::ResourceData& d, const char* attribute, const char* key) {
  sdk::computing::UlmixModifyRouterAttributeInput in;
  in.RouterId = d.Id();
  in.Attribute = attribute;
  in.Value = d.GetString(key);
  return in;
}

std::expected<void, std::string> flatten(schema::ResourceData& d,
                                         const sdk::computing::UlmixDescribeRoutersOutput* out) {
  if (out == nullptr || (out->RouterSet && out->RouterSet->empty())) {
    d.SetId("");
    return {};
  }
  // Only a present, empty list means gone; an answer without one says nothing about the router.
  if (!out->RouterSet) {
    return std::unexpected("failed reading router: the answer holds no routerSet element");
  }
  const auto& router = out->RouterSet->front();
  if (router.RouterId.value_or("") != d.Id()) {
    const auto list = sdk::computing::UlmixDescribeRoutersOutput::kShape.Find("RouterSet");
    return std::unexpected("unable to find router within: " +
                           sdk::shape::SourceNotation(*list, out, schema::Quote));
  }
  d.SetCloudState(router.State.value_or(""));
  if (auto r = d.Set("router_id", router.RouterId.value_or("")); !r) return r;
  if (auto r = d.Set("name", router.RouterName.value_or("")); !r) return r;
  if (auto r = d.Set("description", router.Description.value_or("")); !r) return r;
  if (auto r = d.Set("availability_zone", router.AvailabilityZone.value_or("")); !r) return r;
  if (auto r = d.Set("route_table_id", router.RouteTableId.value_or("")); !r) return r;
  if (auto r = d.Set("route_table_association_id", router.RouteTableAssociationId.value_or(""));
      !r) {
    return r;
  }
  if (auto r = d.Set("nat_table_id", router.NatTableId.value_or("")); !r) return r;
  if (auto r = d.Set("nat_table_association_id", router.NatTableAssociationId.value_or("")); !r) {
    return r;
  }
  // The group the answer holds (none: null, as a configuration without one has it): a group
  // removed outside Terraform shows in the plan. An answer without the list says nothing.
  if (router.GroupSet) {
    const cty::Value group = router.GroupSet->empty()
                                 ? cty::NullVal(cty::Type::String())
                                 : cty::StringVal(router.GroupSet->front().GroupId.value_or(""));
    if (auto r = d.Set("security_group", group); !r) return r;
  }
  // The accounting type that applies from next month is the one a change asks for.
  if (auto r = d.Set("accounting_type", router.NextMonthAccountingType.value_or("")); !r) return r;
  if (auto r = d.Set("type", router.Type.value_or("")); !r) return r;

  // The entries the resource data holds tell how each private LAN was named.
  const std::vector<cty::Value> configured = d.GetSet("network_interface").List();
  schema::Set nics(schema::SetHashFor(d.resource().schema.find("network_interface")->second));
  for (const auto& entry : router.NetworkInterfaceSet.value_or(
           std::vector<sdk::computing::NetworkInterfaceSetOfUlmixDescribeRouters>{})) {
    const std::string network_id = entry.NetworkId.value_or("");
    if (network_id == mutexkv::kCommonGlobalNetwork) {
      if (auto r = d.Set("public_ip_address", entry.IpAddress.value_or("")); !r) return r;
    }
    if (network_id == mutexkv::kCommonGlobalNetwork ||
        network_id == mutexkv::kCommonPrivateNetwork) {
      // The DHCP flag is recorded here too, as the cloud reports it, so that the default (on)
      // converges; where the cloud leaves it out, the configured entry's flag (or the default)
      // stands, since nothing says it differs.
      const auto same = std::find_if(configured.begin(), configured.end(), [&](const auto& el) {
        return schema::ElementString(el, "network_id") == network_id;
      });
      const bool dhcp =
          entry.Dhcp ? *entry.Dhcp : same == configured.end() || schema::ElementBool(*same, "dhcp");
      nics.Add(NicObject({{"network_id", network_id}}, dhcp));
      continue;
    }
    // A member that is absent or empty on either side matches nothing: an entry that leaves
    // network_name unset would otherwise claim every interface reported without a name.
    const auto matches = [](const std::optional<std::string>& reported, const std::string& wanted) {
      return reported && !reported->empty() && *reported == wanted;
    };
    const auto names_lan = [&](const cty::Value& el) {
      return matches(entry.NetworkId, schema::ElementString(el, "network_id")) ||
             matches(entry.NetworkName, schema::ElementString(el, "network_name"));
    };
    // Two entries on one LAN (one by ID, one by name) are told apart by the address they give:
    // the entry that gives the reported address, else one that gives none, else any.
    const std::string reported_ip = entry.IpAddress.value_or("");
    const auto first = [&](auto&& also) {
      return std::find_if(configured.begin(), configured.end(),
                          [&](const cty::Value& el) { return names_lan(el) && also(el); });
    };
    auto found = first([&](const cty::Value& el) {
      return !reported_ip.empty() && schema::ElementString(el, "ip_address") == reported_ip;
    });
    if (found == configured.end()) {
      found = first(
          [&](const cty::Value& el) { return schema::ElementString(el, "ip_address").empty(); });
    }
    if (found == configured.end()) found = first([](const cty::Value&) { return true; });
    const bool dhcp = entry.Dhcp.value_or(false);
    // Without a configured entry (after an import) the entry holds all the answer says, its LAN
    // by ID and by name: a configuration naming the LAN either way is that entry.
    const auto take = [&](const char* key, const std::optional<std::string>& reported) {
      const bool wanted = found == configured.end() || !schema::ElementString(*found, key).empty();
      return std::pair<const char*, std::string>(key, wanted ? reported.value_or("") : "");
    };
    nics.Add(NicObject(
        {take("network_id", entry.NetworkId), take("network_name", entry.NetworkName),
         take("ip_address", entry.IpAddress), take("dhcp_options_id", entry.DhcpOptionsId),
         take("dhcp_config_id", entry.DhcpConfigId)},
        dhcp));
  }
  return d.Set("network_interface", nics);
}

}  // namespace skelvane::provider::router
