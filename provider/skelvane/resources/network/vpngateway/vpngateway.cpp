#include "provider/skelvane/resources/network/vpngateway/vpngateway.h"

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/schema/validators.h"
#include "provider/skelvane/client/client.h"
#include "provider/skelvane/client/kinds.h"
#include "provider/skelvane/client/listing.h"
#include "provider/skelvane/client/lost_create.h"
#include "provider/skelvane/client/neighbours.h"
#include "provider/skelvane/client/steps.h"
#include "provider/skelvane/client/vpn.h"
#include "provider/skelvane/internal/mutexkv/private_lan.h"
#include "provider/skelvane/internal/settlepause/settlepause.h"
#include "provider/skelvane/validator/validator.h"
#include "sdk/runtime/waiter.h"
#include "sdk/service/computing/api_client.h"
#include "sdk/service/computing/api_op_vpngateways.h"
#include "sdk/service/computing/types/vpngateways.h"

namespace skelvane::provider::vpngateway {
namespace {

using schema::ValueType;

// The code the cloud answers with when the gateway is gone.
constexpr std::string_view kNotFound = "Client.InvalidParameterNotFound.VpnGatewayId";
constexpr std::string_view kInUse = "Client.Inoperable.VpnGateway.InUse";
// The code for a route-table association that is no longer there.
constexpr std::string_view kAssociationNotFound = "Client.InvalidParameterNotFound.AssociationId";

sdk::computing::DescribeVpnGatewaysInput DescribeInput(const std::string& id) {
  sdk::computing::DescribeVpnGatewaysInput in;
  in.VpnGatewayId = std::vector<std::string>{id};
  return in;
}

sdk::Status WaitAvailable(const Context& ctx, const std::string& id, const Computing& client) {
  return sdk::computing::VpnGatewayAvailableWaiter(client).Wait(ctx, DescribeInput(id),
                                                                TimeLeft(ctx));
}

// A name of 1 to 15 letters and digits, refused with `message`.
schema::ValidateFunc ShortName(std::string message) {
  return schema::All({
      schema::StringLenBetween(1, 15),
      schema::StringMatch("^[0-9a-zA-Z]+$", std::move(message)),
  });
}

// Takes the private-LAN keys of the LAN the gateway joins (LockNetworksOf: one LAN named by ID
// and by name is one key, which never waits on itself). A failure is reported with the lock
// function's own text; the keys go when the returned lock does.
std::expected<mutexkv::PrivateLanLock, schema::Diagnostics> LockNetwork(
    const Context& ctx, const schema::ResourceData& d, const Computing& client) {
  mutexkv::PrivateLanLock lock = mutexkv::LockNetworksOf(
      ctx, {{d.GetString("network_id"), d.GetString("network_name")}}, client);
  if (!lock.ok())
    return std::unexpected(CallErrorDiag(lock.status.error(), lock.status.error().message()));
  return lock;
}

struct Modify {
  const char* key;        // the attribute
  const char* attribute;  // the service's name for it
  const char* message;
};

// The route-table step of update: attach, detach or replace, by the prior and planned values.
// The association to replace or detach is the one the last read recorded (the plan leaves the new
// one to be read). One that is gone (a table deleted elsewhere takes it along) has nothing left to
// detach, and is made afresh where a replacement of it was asked for.
sdk::Status ApplyRouteTable(const Context& ctx, const schema::ResourceData& d,
                            const Computing& client, std::string& message) {
  const auto prior_text = [&](const char* key) {
    const cty::Value v = d.GetChange(key).first;
    return v.IsNull() || !v.IsKnown() ? std::string() : std::string(v.AsString());
  };
  const auto gone = [](const sdk::Status& s) {
    return !s && HasApiCode(s.error(), kAssociationNotFound);
  };
  const std::string prior = prior_text("route_table_id");
  const std::string planned = d.GetString("route_table_id");
  if (planned.empty()) {
    message = "failed disassociating vpngateway table: {}";
    sdk::computing::UlmixDisassociateRouteTableFromVpnGatewayInput in;
    in.AssociationId = prior_text("route_table_association_id");
    auto done = StatusOf(client.UlmixDisassociateRouteTableFromVpnGateway(ctx, &in));
    return gone(done) ? sdk::Status() : done;
  }
  if (!prior.empty()) {
    message = "failed updating vpngateway route_table_id: {}";
    sdk::computing::UlmixReplaceRouteTableAssociationWithVpnGatewayInput in;
    in.AssociationId = prior_text("route_table_association_id");
    in.RouteTableId = planned;
    auto done = StatusOf(client.UlmixReplaceRouteTableAssociationWithVpnGateway(ctx, &in));
    if (!gone(done)) return done;
  }
  message = "failed associating vpngateway table: {}";
  sdk::computing::UlmixAssociateRouteTableWithVpnGatewayInput in;
  in.VpnGatewayId = d.Id();
  in.RouteTableId = planned;
  return StatusOf(client.UlmixAssociateRouteTableWithVpnGateway(ctx, &in));
}

}  // namespace

schema::SchemaMap newSchema() {
  return {
      {"vpn_gateway_id",
       {
           .type = ValueType::kString,
           .computed = true,
           .description = "The id for the vpn gateway.",
       }},
      {"description",
       {
           .type = ValueType::kString,
           .optional = true,
           .description = "The vpn gateway description.",
           .validate_diag_func = validator::StringRuneCountBetween(0, 40),
       }},
      {"name",
       {
           .type = ValueType::kString,
           .optional = true,
           .description = "The name for the vpn gateway.",
           .validate_func = ShortName("Enter the name within 1-15 characters [0-9a-zA-Z]."),
       }},
      {"type",
       {
           .type = ValueType::kString,
           .optional = true,
           .description = "The type of vpn gateway.",
           .default_value = cty::StringVal("small"),
           .validate_func = schema::StringInSlice({"small", "medium", "large"}),
       }},
      // Computed as well: the read always records the zone, so an unset one keeps the cloud's
      // choice instead of planning a replacement on every apply.
      {"availability_zone",
       {
           .type = ValueType::kString,
           .optional = true,
           .computed = true,
           .force_new = true,
           .description = "The availability zone.",
       }},
      {"accounting_type",
       {
           .type = ValueType::kString,
           .optional = true,
           .description = "The accounting type.",
           .default_value = cty::StringVal("2"),
           .validate_func = schema::StringInSlice({"1", "2"}),
       }},
      {"network_id",
       {
           .type = ValueType::kString,
           .optional = true,
           .computed = true,
           .force_new = true,
           .description = "The id for the network.",
           .neighbour = neighbours::kPrivateLanId.Named(),
       }},
      {"network_name",
       {
           .type = ValueType::kString,
           .optional = true,
           .computed = true,
           .force_new = true,
           .description = "The name for the network.",
           .validate_func = ShortName("Enter the network_name within 1-15 characters [0-9a-zA-Z]."),
           .neighbour = neighbours::kPrivateLan.Beside("network_id"),
       }},
      // Computed as well: the read always records the address the cloud gave, so an unset
      // address keeps it instead of planning (and sending) an interface update on every apply.
      {"ip_address",
       {
           .type = ValueType::kString,
           .optional = true,
           .computed = true,
           .description = "The private ip address.",
           .validate_diag_func = validator::IPAddress,
       }},
      {"public_ip_address",
       {
           .type = ValueType::kString,
           .computed = true,
           .description = "The public ip address.",
       }},
      {"security_group",
       {
           .type = ValueType::kString,
           .optional = true,
           .description = "The name of firewall group.",
           .validate_func =
               ShortName("Enter the security_group within 1-15 characters [0-9a-zA-Z]."),
           // A renamed group is the same group: the cloud carries the rename over.
           .neighbour = neighbours::kSecurityGroup.Named(),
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
  };
}

schema::Resource New() {
  return {
      .schema = newSchema(),
      .description = "Provides a vpn gateway resource.",
      .create = WithClient(create),
      .read = WithKind(kinds::kVpnGateways, read),
      .update = WithClient(update),
      .del = WithKind(kinds::kVpnGateways, del),
      .importer = schema::ImportPassthrough(),
      // A new route table, or none, is a new association (or none).
      .customize_diff =
          schema::ComputedWhenChanged({{"route_table_id", "route_table_association_id"}}),
      .timeouts =
          schema::ResourceTimeouts{
              .create = std::chrono::minutes(30),
              .update = std::chrono::minutes(20),
              .del = std::chrono::minutes(10),
              .default_ = std::chrono::minutes(5),
          },
      .leaving_states = passing::kVpnGateways.Leaving(),
      .name_attribute = "name",
  };
}

// The cloud chooses the gateway ID. A create whose outcome is unknown (its answer lost, or one
// without the ID) keeps the gateway its name proves its own, tainted, so that the next apply
// replaces it; without proof it keeps nothing and names the gateways it may have made
// (ListedCreate). The LAN keys are held until the
// final read has returned.
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const Computing& client,
                           RunListings& run) {
  const auto input = expandCreateVpnGatewayInput(d);
  auto lan = LockNetwork(ctx, d, client);
  if (!lan) return lan.error();
  if (auto diags = Listing(kinds::kVpnGateways, d, client, run)
                       .Create(ctx, d, [&] { return client.CreateVpnGateway(ctx, &input); });
      diags.HasError()) {
    return diags;
  }
  const std::string id = d.Id();
  if (const std::string table = d.GetString("route_table_id"); !table.empty()) {
    if (auto s = WaitAvailable(ctx, id, client); !s) {
      return ApiErrorDiag(s.error(), "failed waiting for vpngateway to become ready: {}");
    }
    sdk::computing::UlmixAssociateRouteTableWithVpnGatewayInput in;
    in.VpnGatewayId = id;
    in.RouteTableId = table;
    // Read back: the gateway holds the table.
    const auto holds = [&](const Context& back) -> sdk::Result<bool> {
      const auto input = DescribeInput(id);
      auto out = client.DescribeVpnGateways(back, &input);
      if (!out) return std::unexpected(out.error());
      if (!out->VpnGatewaySet || out->VpnGatewaySet->empty()) {
        return std::unexpected(sdk::errors::New("the answer lists no vpngateway " + id));
      }
      return out->VpnGatewaySet->front().RouteTableId.value_or("") == table;
    };
    if (auto r = SendStep(
            ctx,
            Step::CheckedBy(
                [&] { return StatusOf(client.UlmixAssociateRouteTableWithVpnGateway(ctx, &in)); },
                holds)
                .AfterWait([&] { return WaitAvailable(ctx, id, client); }));
        !r) {
      return ApiErrorDiag(r.error(), "failed associating route table to vpngateway: {}");
    }
  }
  if (auto diags = waitForVpnGatewayAvailable(ctx, d, client); !diags.empty()) return diags;
  return read(ctx, d, client);
}

schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  const auto input = DescribeInput(d.Id());
  auto out = client.DescribeVpnGateways(ctx, &input);
  if (!out) {
    if (HasApiCode(out.error(), kNotFound)) {
      d.SetId("");
      return {};
    }
    return ApiErrorDiag(out.error(), "failed reading: {}");
  }
  if (auto r = flatten(d, &*out); !r) return schema::ErrorDiag(r.error());
  return {};
}

schema::Diagnostics update(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  // Applied in this order, one request each, each followed by a wait.
  static constexpr Modify kBeforeInterfaces[] = {
      {"accounting_type", "ulmixVpnGatewayAccountingType",
       "failed updating vpngateway accounting_type: {}"},
      {"description", "ulmixVpnGatewayDescription", "failed updating vpngateway description: {}"},
      {"name", "ulmixVpnGatewayName", "failed updating vpngateway name {}"},
      {"type", "ulmixVpnGatewayType", "failed updating vpngateway type: {}"},
  };
  // A gateway still changing (a run interrupted in its wait) refuses the first request; every
  // later one waits after the one before it.
  if (auto s = WaitAvailable(ctx, d.Id(), client); !s) {
    return ApiErrorDiag(s.error(), "failed waiting for vpngateway available: {}");
  }
  const auto modify = [&](const Modify& m) {
    const auto input = expandUlmixModifyVpnGatewayAttributeInput(d, m.attribute, m.key);
    if (auto out = client.UlmixModifyVpnGatewayAttribute(ctx, &input); !out) {
      return CallErrorDiag(out.error(),
                           fmt::format(fmt::runtime(m.message), out.error().message()));
    }
    d.MarkSent(m.key);
    return waitForVpnGatewayAvailable(ctx, d, client);
  };
  for (const Modify& m : kBeforeInterfaces) {
    if (!d.HasChange(m.key)) continue;
    if (auto diags = modify(m); !diags.empty()) return diags;
  }
  if (d.HasChange("ip_address")) {
    const auto input = expandUlmixUpdateVpnGatewayNetworkInterfacesInput(d);
    if (auto out = client.UlmixUpdateVpnGatewayNetworkInterfaces(ctx, &input); !out) {
      return ApiErrorDiag(out.error(), "failed updating vpngateway ip_address: {}");
    }
    if (auto diags = waitForVpnGatewayAvailable(ctx, d, client); !diags.empty()) return diags;
  }
  if (d.HasChange("security_group")) {
    const Modify group{"security_group", "groupId",
                       "failed updating vpngateway security_group: {}"};
    if (auto diags = modify(group); !diags.empty()) return diags;
  }
  if (d.HasChange("route_table_id")) {
    std::string message;
    if (auto done = ApplyRouteTable(ctx, d, client, message); !done) {
      return CallErrorDiag(done.error(),
                           fmt::format(fmt::runtime(message), done.error().message()));
    }
    if (auto diags = waitForVpnGatewayAvailable(ctx, d, client); !diags.empty()) return diags;
  }
  return read(ctx, d, client);
}

schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  // An unconfirmed create of an earlier version is forgotten: nothing proves which VPN gateway it
  // made.
  const auto input = DescribeInput(d.Id());
  auto out = client.DescribeVpnGateways(ctx, &input);
  if (!out) {
    if (HasApiCode(out.error(), kNotFound)) {
      d.SetId("");
      return {};
    }
    return ApiErrorDiag(out.error(), "failed reading vpngateways: {}");
  }
  // A gateway still being made or changed (a run interrupted in its wait) refuses the delete; one
  // being deleted is waited for until it is gone.
  if (out->VpnGatewaySet && !out->VpnGatewaySet->empty()) {
    const auto available = [&] { return WaitAvailable(ctx, d.Id(), client); };
    auto passed = WaitOutPassing(
        out->VpnGatewaySet->front().State.value_or(""), passing::kVpnGateways,
        {{"available", available}, {passing::kEnd, [&] {
                                      return sdk::computing::VpnGatewayDeletedWaiter(client).Wait(
                                          ctx, input, TimeLeft(ctx));
                                    }}});
    if (!passed) return ApiErrorDiag(passed.error(), "failed waiting for vpngateway available: {}");
    if (*passed == Passed::kGone) {
      d.SetId("");
      return {};
    }
  }
  sdk::computing::DeleteVpnGatewayInput del_input;
  del_input.VpnGatewayId = d.Id();
  // Refused while the connections that hold the gateway are being deleted, it goes again once
  // they are gone.
  auto deleted = client.DeleteVpnGateway(ctx, &del_input);
  if (!deleted && vpn::WaitedOutDeletingConnections(ctx, client, deleted.error(), kInUse,
                                                    "vpn-gateway-id", d.Id())) {
    deleted = client.DeleteVpnGateway(ctx, &del_input);
  }
  if (!deleted) return ApiErrorDiag(deleted.error(), "failed deleting vpngateway: {}");
  if (auto s = sdk::computing::VpnGatewayDeletedWaiter(client).Wait(ctx, input, TimeLeft(ctx));
      !s) {
    return ApiErrorDiag(s.error(), "failed waiting for vpngateway deleted: {}");
  }
  d.SetId("");
  return {};
}

schema::Diagnostics waitForVpnGatewayAvailable(const Context& ctx, const schema::ResourceData& d,
                                               const Computing& client) {
  settlepause::Sleep(ctx, modifyPause);
  if (auto s = WaitAvailable(ctx, d.Id(), client); !s) {
    return ApiErrorDiag(s.error(), "failed waiting for vpngateway available: {}");
  }
  return {};
}

// Name, description and zone are sent even when unset, as empty text. A LAN named both ways is
// sent by its ID.
sdk::computing::CreateVpnGatewayInput expandCreateVpnGatewayInput(const schema::ResourceData& d) {
  sdk::computing::CreateVpnGatewayInput in;
  const std::string network_id = d.GetString("network_id");
  const std::string network_name = d.GetString("network_name");
  if (!network_id.empty() || !network_name.empty()) {
    auto& network = in.UlmixNetwork.emplace();
    if (!network_id.empty()) {
      network.NetworkId = network_id;
    } else {
      network.NetworkName = network_name;
    }
    network.IpAddress = d.GetString("ip_address");
  }
  if (std::string group = d.GetString("security_group"); !group.empty()) {
    in.SecurityGroup = std::vector<std::string>{std::move(group)};
  }
  in.Placement.emplace().AvailabilityZone = d.GetString("availability_zone");
  in.AccountingType = d.GetString("accounting_type");
  in.UlmixVpnGatewayType = d.GetString("type");
  in.UlmixVpnGatewayDescription = d.GetString("description");
  in.UlmixVpnGatewayName = d.GetString("name");
  return in;
}

sdk::computing::UlmixModifyVpnGatewayAttributeInput expandUlmixModifyVpnGatewayAttributeInput(
    const schema::ResourceData& d, const char* attribute, const char* key) {
  sdk::computing::UlmixModifyVpnGatewayAttributeInput in;
  in.VpnGatewayId = d.Id();
  in.Attribute = attribute;
  in.Value = d.GetString(key);
  return in;
}

sdk::computing::UlmixUpdateVpnGatewayNetworkInterfacesInput
expandUlmixUpdateVpnGatewayNetworkInterfacesInput(const schema::ResourceData& d) {
  sdk::computing::UlmixUpdateVpnGatewayNetworkInterfacesInput in;
  in.VpnGatewayId = d.Id();
  auto& nics = in.NetworkInterface.emplace();
  auto& outside = nics.emplace_back();
  outside.NetworkId = std::string(mutexkv::kCommonGlobalNetwork);
  outside.IsOutsideNetwork = true;
  auto& lan = nics.emplace_back();
  lan.IpAddress = d.GetString("ip_address");
  lan.IsOutsideNetwork = false;
  if (std::string id = d.GetString("network_id"); !id.empty()) lan.NetworkId = std::move(id);
  if (std::string name = d.GetString("network_name"); !name.empty()) {
    lan.NetworkName = std::move(name);
  }
  return in;
}

std::expected<void, std::string> flatten(schema::ResourceData& d,
                                         const sdk::computing::DescribeVpnGatewaysOutput* out) {
  const auto listed = ListedRecord(d, out, kinds::kVpnGateways, "vpngateway", "failed reading");
  if (!listed) return std::unexpected(listed.error());
  if (*listed == nullptr) return {};
  const auto& gw = **listed;
  d.SetCloudState(gw.State.value_or(""));
  if (auto r = d.Set("vpn_gateway_id", gw.VpnGatewayId.value_or("")); !r) return r;
  // The accounting type that applies from next month is the one a change asks for.
  if (auto r = d.Set("accounting_type", gw.NextMonthAccountingType.value_or("")); !r) return r;
  if (auto r = d.Set("description", gw.UlmixVpnGatewayDescription.value_or("")); !r) return r;
  if (auto r = d.Set("name", gw.UlmixVpnGatewayName.value_or("")); !r) return r;
  if (auto r = d.Set("type", gw.UlmixVpnGatewayType.value_or("")); !r) return r;
  if (auto r = d.Set("availability_zone", gw.AvailabilityZone.value_or("")); !r) return r;
  // The LAN by ID and by name, as the answer holds them: the configuration names it either way
  // (the other is computed), also after an import, which knows neither. A later private
  // interface overwrites an earlier one.
  for (const auto& nic : gw.NetworkInterfaceSet.value_or(
           std::vector<sdk::computing::NetworkInterfaceSetOfDescribeVpnGateways>{})) {
    if (nic.NetworkId.value_or("") == mutexkv::kCommonGlobalNetwork) {
      if (auto r = d.Set("public_ip_address", nic.IpAddress.value_or("")); !r) return r;
      continue;
    }
    if (auto r = d.Set("network_id", nic.NetworkId.value_or("")); !r) return r;
    if (auto r = d.Set("network_name", nic.NetworkName.value_or("")); !r) return r;
    if (auto r = d.Set("ip_address", nic.IpAddress.value_or("")); !r) return r;
  }
  // The group the answer holds (none: null, as a configuration without one has it): a group
  // removed outside Terraform shows in the plan. An answer without the list says nothing.
  if (gw.GroupSet) {
    const cty::Value group = gw.GroupSet->empty()
                                 ? cty::NullVal(cty::Type::String())
                                 : cty::StringVal(gw.GroupSet->front().GroupId.value_or(""));
    if (auto r = d.Set("security_group", group); !r) return r;
  }
  // The table the answer holds, also after an import: otherwise the next apply would associate
  // a table that is associated already.
  if (auto r = d.Set("route_table_id", gw.RouteTableId.value_or("")); !r) return r;
  return d.Set("route_table_association_id", gw.RouteTableAssociationId.value_or(""));
}

}  // namespace skelvane::provider::vpngateway
