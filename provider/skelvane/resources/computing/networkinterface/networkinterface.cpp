#include "provider/skelvane/resources/computing/networkinterface/networkinterface.h"

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "framework/schema/validators.h"
#include "provider/skelvane/client/client.h"
#include "provider/skelvane/client/kinds.h"
#include "provider/skelvane/client/lost_create.h"
#include "provider/skelvane/client/neighbours.h"
#include "provider/skelvane/client/shared.h"
#include "provider/skelvane/internal/mutexkv/mutexkv.h"
#include "provider/skelvane/internal/mutexkv/private_lan.h"
#include "provider/skelvane/internal/settlepause/settlepause.h"
#include "provider/skelvane/validator/validator.h"
#include "sdk/runtime/shape/source_notation.h"
#include "sdk/runtime/waiter.h"
#include "sdk/service/computing/api_client.h"
#include "sdk/service/computing/api_op_privatelans.h"
#include "sdk/service/computing/api_op_routers.h"
#include "sdk/service/computing/types/networkinterfaces.h"
#include "sdk/service/computing/types/privatelans.h"
#include "sdk/service/computing/types/routers.h"

namespace skelvane::provider::networkinterface {
namespace {

using schema::ValueType;

// The code the cloud answers with when the interface is gone.
constexpr std::string_view kNotFound = "Client.InvalidParameterNotFound.NetworkInterfaceId";
// The address form that asks the cloud to keep a fixed address; kept as written in the state.
constexpr std::string_view kStatic = "static";

// Takes the LAN's key (and waits for the LAN) unless no LAN is named. A failure is reported with
// the waiter's own text; the key goes when the returned lock does.
std::expected<mutexkv::PrivateLanLock, schema::Diagnostics> LockLan(const Context& ctx,
                                                                    const schema::ResourceData& d,
                                                                    const Computing& client) {
  const std::string network_id = d.GetString("network_id");
  if (network_id.empty()) return mutexkv::PrivateLanLock{};
  mutexkv::PrivateLanLock lan = mutexkv::LockPrivateLan(ctx, network_id, client);
  if (!lan.ok())
    return std::unexpected(CallErrorDiag(lan.status.error(), lan.status.error().message()));
  return lan;
}

}  // namespace

schema::SchemaMap newSchema() {
  return {
      {"network_id",
       {
           .type = ValueType::kString,
           .required = true,
           .force_new = true,
           .description = "Private lan ID to create the NIC in.",
           .neighbour = neighbours::kPrivateLanId.Named(),
       }},
      // Left out of the configuration, the address is the cloud's choice: the state then holds
      // no address (private_ip shows it), so removing a configured one plans an update.
      {"ip_address",
       {
           .type = ValueType::kString,
           .optional = true,
           .description = "If DHCP is enabled, specify IP address or `static` or not "
                          "specified(by DHCP). Otherwise, specify `static`.",
       }},
      {"description",
       {
           .type = ValueType::kString,
           .optional = true,
           .description = "A description for the network interface.",
           .validate_diag_func = validator::StringRuneCountBetween(0, 500),
       }},
      {"availability_zone",
       {
           .type = ValueType::kString,
           .optional = true,
           .computed = true,
           .force_new = true,
           .description = "The availability zone.",
       }},
      {"private_ip",
       {
           .type = ValueType::kString,
           .computed = true,
           .description = "Private IP address of network interface.",
       }},
      {"network_interface_id",
       {
           .type = ValueType::kString,
           .computed = true,
           .description = "The ID of network interface.",
       }},
  };
}

schema::Resource New() {
  return {
      .schema = newSchema(),
      .description = "Provides an additional nic resource.",
      .schema_version = 1,
      .state_upgraders = {{.version = 0, .upgrade = upgradeAutomaticAddress}},
      .create = WithClient(create),
      .read = WithClient(read),
      .update = WithClient(update),
      .del = WithClient(del),
      .importer = schema::ImportPassthrough(),
      .timeouts = schema::ResourceTimeouts{.default_ = std::chrono::minutes(5)},
  };
}

// States of version 0 held the assigned address in ip_address also when the configuration left
// it out. An address equal to the reported one is taken as the cloud's choice: the next plan then
// re-sends a configured one (the same value) rather than asking an unconfigured one to change.
std::expected<std::string, std::string> upgradeAutomaticAddress(const Context&,
                                                                std::string_view json,
                                                                const schema::Meta&) {
  auto state = nlohmann::json::parse(json, nullptr, false);
  if (!state.is_object()) return std::unexpected("the stored state is not a JSON object");
  const auto address = state.find("ip_address");
  const auto reported = state.find("private_ip");
  if (address != state.end() && reported != state.end() && address->is_string() &&
      *address == *reported) {
    *address = nullptr;
  }
  return state.dump();
}

// The cloud chooses the interface ID: an answer without it fails the create instead of leaving
// the interface in the cloud under an empty ID.
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const Computing& client,
                           RunListings& run) {
  const auto input = expandCreateNetworkInterfaceInput(d);
  auto lan = LockLan(ctx, d, client);
  if (!lan) return lan.error();
  if (auto diags = waitForRouterOfNetworkInterfaceAvailable(ctx, d, client); !diags.empty()) {
    return diags;
  }
  if (auto diags = Listing(kinds::kNetworkInterfaces, d, client, run)
                       .Create(ctx, d, [&] { return client.CreateNetworkInterface(ctx, &input); });
      diags.HasError()) {
    return diags;
  }
  return read(ctx, d, client);
}

schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  sdk::computing::DescribeNetworkInterfacesInput input;
  input.NetworkInterfaceId = std::vector<std::string>{d.Id()};
  auto out = client.DescribeNetworkInterfaces(ctx, &input);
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

// The description changes alone; an address change is framed by router waits and made under the
// LAN's lock, which is taken only after the first router wait has let its routers go.
schema::Diagnostics update(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  if (d.HasChange("description")) {
    const auto input = expandModifyNetworkInterfaceAttributeInputForDescription(d);
    if (auto out = client.ModifyNetworkInterfaceAttribute(ctx, &input); !out) {
      return ApiErrorDiag(out.error(), "failed updating network interface description: {}");
    }
  }
  std::expected<mutexkv::PrivateLanLock, schema::Diagnostics> lan;
  if (d.HasChange("ip_address")) {
    if (auto diags = waitForRouterOfNetworkInterfaceAvailable(ctx, d, client); !diags.empty()) {
      return diags;
    }
    lan = LockLan(ctx, d, client);
    if (!lan) return lan.error();
    const auto input = expandModifyNetworkInterfaceAttributeInputForIPAddress(d);
    if (auto out = client.ModifyNetworkInterfaceAttribute(ctx, &input); !out) {
      return ApiErrorDiag(out.error(), "failed updating network interface ip address: {}");
    }
    if (auto diags = waitForRouterOfNetworkInterfaceAvailable(ctx, d, client); !diags.empty()) {
      return diags;
    }
  }
  return read(ctx, d, client);
}

schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  sdk::computing::DeleteNetworkInterfaceInput input;
  input.NetworkInterfaceId = d.Id();
  if (auto diags = waitForRouterOfNetworkInterfaceAvailable(ctx, d, client); !diags.empty()) {
    return diags;
  }
  if (auto out = client.DeleteNetworkInterface(ctx, &input); !out) {
    if (HasApiCode(out.error(), kNotFound)) {
      d.SetId("");
      return {};
    }
    return ApiErrorDiag(out.error(), "failed deleting: {}");
  }
  sdk::computing::UlmixDescribePrivateLansInput lan;
  lan.NetworkId = std::vector<std::string>{d.GetString("network_id")};
  // A LAN that is gone has nothing left to wait for.
  const sdk::computing::PrivateLanAvailableWaiter waiter(client, {mutexkv::PrivateLanGoneEndsWait});
  if (auto s = waiter.Wait(ctx, lan, TimeLeft(ctx)); !s) {
    return ApiErrorDiag(s.error(),
                        "failed deleting for wait until private lan available after network "
                        "interface deleted error: {}");
  }
  d.SetId("");
  return {};
}

// Every member is sent, an unset attribute as an empty value.
sdk::computing::CreateNetworkInterfaceInput expandCreateNetworkInterfaceInput(
    const schema::ResourceData& d) {
  sdk::computing::CreateNetworkInterfaceInput in;
  in.UlmixNetworkId = d.GetString("network_id");
  in.IpAddress = d.GetString("ip_address");
  in.Description = d.GetString("description");
  in.Placement.emplace().AvailabilityZone = d.GetString("availability_zone");
  return in;
}

sdk::computing::ModifyNetworkInterfaceAttributeInput
expandModifyNetworkInterfaceAttributeInputForDescription(const schema::ResourceData& d) {
  sdk::computing::ModifyNetworkInterfaceAttributeInput in;
  in.NetworkInterfaceId = d.Id();
  in.Description = d.GetString("description");
  return in;
}

sdk::computing::ModifyNetworkInterfaceAttributeInput
expandModifyNetworkInterfaceAttributeInputForIPAddress(const schema::ResourceData& d) {
  sdk::computing::ModifyNetworkInterfaceAttributeInput in;
  in.NetworkInterfaceId = d.Id();
  in.IpAddress = d.GetString("ip_address");
  return in;
}

std::expected<void, std::string> flatten(
    schema::ResourceData& d, const sdk::computing::DescribeNetworkInterfacesOutput* out) {
  if (out == nullptr || (out->NetworkInterfaceSet && out->NetworkInterfaceSet->empty())) {
    d.SetId("");
    return {};
  }
  // Only a present, empty list means gone; an answer without one says nothing about the
  // interface.
  if (!out->NetworkInterfaceSet) {
    return std::unexpected("failed reading: the answer holds no networkInterfaceSet element");
  }
  const auto& nic = out->NetworkInterfaceSet->front();
  if (nic.NetworkInterfaceId.value_or("") != d.Id()) {
    const auto list =
        sdk::computing::DescribeNetworkInterfacesOutput::kShape.Find("NetworkInterfaceSet");
    return std::unexpected("unable to find network interface within: " +
                           sdk::shape::SourceNotation(*list, out, schema::Quote));
  }
  const std::string address = nic.PrivateIpAddress.value_or("");
  // "static" stays as written, an unset address stays unset; a configured one shows the
  // reported address, so a change made outside Terraform is seen.
  const std::string configured = d.GetString("ip_address");
  if (auto r = d.Set("network_interface_id", nic.NetworkInterfaceId.value_or("")); !r) return r;
  if (auto r = d.Set("availability_zone", nic.AvailabilityZone.value_or("")); !r) return r;
  if (auto r = d.Set("description", nic.Description.value_or("")); !r) return r;
  if (auto r = d.Set("network_id", nic.UlmixNetworkId.value_or("")); !r) return r;
  if (auto r =
          d.Set("ip_address", configured.empty() || configured == kStatic ? configured : address);
      !r) {
    return r;
  }
  return d.Set("private_ip", address);
}

schema::Diagnostics waitForRouterOfNetworkInterfaceAvailable(const Context& ctx,
                                                             const schema::ResourceData& d,
                                                             const Computing& client) {
  settlepause::Sleep(ctx, routerPause);
  auto ids = mutexkv::RoutersOfLans(ctx, {d.GetString("network_id")}, client);
  if (!ids) {
    return schema::ErrorDiag("failed updating network interface for get router set: " +
                             ids.error().message());
  }
  // The routers' keys (the table every change of a router takes) are taken together, sorted, so
  // that two waits naming the same routers in other orders cannot wait for each other.
  return shared::Take(ctx, shared::kRouters, client, std::move(*ids)).diags;
}

}  // namespace skelvane::provider::networkinterface
