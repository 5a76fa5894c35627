#include "provider/skelvane/resources/network/customergateway/customergateway.h"

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <vector>

#include "framework/schema/validators.h"
#include "provider/skelvane/client/client.h"
#include "provider/skelvane/client/kinds.h"
#include "provider/skelvane/client/listing.h"
#include "provider/skelvane/client/lost_create.h"
#include "provider/skelvane/client/steps.h"
#include "provider/skelvane/client/vpn.h"
#include "provider/skelvane/validator/validator.h"
#include "sdk/runtime/waiter.h"
#include "sdk/service/computing/api_client.h"
#include "sdk/service/computing/api_op_customergateways.h"
#include "sdk/service/computing/types/customergateways.h"

namespace skelvane::provider::customergateway {
namespace {

using schema::ValueType;

using sdk::computing::DescribeCustomerGatewaysInput;
using sdk::computing::DescribeCustomerGatewaysOutput;

constexpr std::string_view kInUse = "Client.Inoperable.CustomerGateway.InUse";

DescribeCustomerGatewaysInput DescribeInput(const std::string& id) {
  DescribeCustomerGatewaysInput in;
  in.CustomerGatewayId = std::vector<std::string>{id};
  return in;
}

sdk::computing::UlmixModifyCustomerGatewayAttributeInput ModifyInput(const schema::ResourceData& d,
                                                                     const char* attribute,
                                                                     const char* key) {
  sdk::computing::UlmixModifyCustomerGatewayAttributeInput in;
  in.CustomerGatewayId = d.Id();
  in.Attribute = attribute;
  in.Value = d.GetString(key);
  return in;
}

}  // namespace

const std::map<std::string, std::string, std::less<>>& typeTable() {
  static const auto* const table = new std::map<std::string, std::string, std::less<>>{
      {"IPsec", "IPsec"},
      {"IPsec VTI", "IPsec VTI"},
      {"L2TPv3 / IPsec", "L2TPv3 / IPsec"},
  };
  return *table;
}

schema::SchemaMap newSchema() {
  return {
      {"customer_gateway_id",
       {
           .type = ValueType::kString,
           .computed = true,
           .description = "The customer gateway id.",
       }},
      {"name",
       {
           .type = ValueType::kString,
           .optional = true,
           .description = "The name.",
           .validate_func = schema::All({
               schema::StringLenBetween(1, 15),
               schema::StringMatch("^[0-9a-zA-Z]+$",
                                   "Enter the name within 1-15 characters [0-9a-zA-Z]."),
           }),
       }},
      {"description",
       {
           .type = ValueType::kString,
           .optional = true,
           .description = "The description.",
           .validate_diag_func = validator::StringRuneCountBetween(1, 500),
       }},
      {"type",
       {
           .type = ValueType::kString,
           .optional = true,
           .computed = true,
           .force_new = true,
           .description = "The type.",
           .validate_func = schema::StringInSlice({"IPsec", "IPsec VTI", "L2TPv3 / IPsec"}),
           // The service never reports it: after an import the configured type is recorded,
           // unless the LAN side the service reports says otherwise (an L2TPv3 gateway has no
           // LAN-side CIDR block): that type replaces the gateway.
           .write_only = true,
           .contradicted_by =
               [](const cty::Value& configured, const cty::Value& state) {
                 const cty::Value cidr = state.GetAttr("lan_side_cidr_block");
                 return configured.AsString() == "L2TPv3 / IPsec" && cidr.IsKnown() &&
                        !cidr.IsNull() && !cidr.AsString().empty();
               },
       }},
      {"ip_address",
       {
           .type = ValueType::kString,
           .required = true,
           .force_new = true,
           .description = "The IP address.",
           .validate_diag_func = validator::IPAddress,
       }},
      {"lan_side_ip_address",
       {
           .type = ValueType::kString,
           .optional = true,
           .force_new = true,
           .description = "The lan side IP address.",
           .validate_diag_func = validator::IPAddress,
       }},
      {"lan_side_cidr_block",
       {
           .type = ValueType::kString,
           .optional = true,
           .force_new = true,
           .description = "The lan side CIDR block.",
           .validate_diag_func = validator::CIDRNetworkAddress,
       }},
  };
}

schema::Resource New() {
  return {
      .schema = newSchema(),
      .description = "Provides a customer gateway resource.",
      .create = WithClient(create),
      .read = WithKind(kinds::kCustomerGateways, read),
      .update = WithClient(update),
      .del = WithKind(kinds::kCustomerGateways, del),
      .importer = schema::ImportPassthrough(),
      .timeouts = schema::ResourceTimeouts{.default_ = std::chrono::minutes(5)},
      .leaving_states = passing::kCustomerGateways.Leaving(),
      .name_attribute = "name",
  };
}

// The cloud chooses the gateway ID: an answer without it fails the create instead of leaving the
// gateway in the cloud under an empty ID. The gateway is "pending" for a while, and a VPN
// connection on it is refused until it is past that, so the create waits for it. The update
// that follows sends a configured name and description once more, then reads the gateway back.
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const Computing& client,
                           RunListings& run) {
  const auto input = expandCreateCustomerGatewayInput(d);
  if (auto diags = Listing(kinds::kCustomerGateways, d, client, run)
                       .Create(ctx, d, [&] { return client.CreateCustomerGateway(ctx, &input); });
      diags.HasError()) {
    return diags;
  }
  const std::string id = d.Id();
  if (auto s = vpn::WaitCustomerGatewaySettled(ctx, DescribeInput(id), client); !s) {
    return ApiErrorDiag(s.error(), "failed waiting for customerGateway to become ready: {}");
  }
  return update(ctx, d, client);
}

schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  const auto input = DescribeInput(d.Id());
  auto out = client.DescribeCustomerGateways(ctx, &input);
  if (!out) {
    if (vpn::CustomerGatewayGone(ctx, input, nullptr, &out.error())) {
      d.SetId("");
      return {};
    }
    return ApiErrorDiag(out.error(), "failed reading: {}");
  }
  if (auto r = flatten(d, &*out); !r) return schema::ErrorDiag(r.error());
  return {};
}

schema::Diagnostics update(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  if (d.HasChange("name")) {
    const auto in = expandUlmixModifyCustomerGatewayAttributeInputForUlmixCustomerGatewayName(d);
    // The request sets values (Step::SetsValue): on a create, whose object exists, it goes again
    // through what may pass, a lost answer too; an update's goes once.
    const auto send = [&] {
      return StatusOf(client.UlmixModifyCustomerGatewayAttribute(ctx, &in));
    };
    if (auto out = SendStepOnCreate(ctx, d.IsNewResource(), Step::SetsValue(send)); !out) {
      return ApiErrorDiag(out.error(), "failed updating name: {}");
    }
  }
  if (d.HasChange("description")) {
    const auto in =
        expandUlmixModifyCustomerGatewayAttributeInputForUlmixCustomerGatewayDescription(d);
    // The request sets values (Step::SetsValue): on a create, whose object exists, it goes again
    // through what may pass, a lost answer too; an update's goes once.
    const auto send = [&] {
      return StatusOf(client.UlmixModifyCustomerGatewayAttribute(ctx, &in));
    };
    if (auto out = SendStepOnCreate(ctx, d.IsNewResource(), Step::SetsValue(send)); !out) {
      return ApiErrorDiag(out.error(), "failed updating description: {}");
    }
  }
  return read(ctx, d, client);
}

// No describe first: a gateway that is already gone fails like any other refusal. The service
// keeps a deleted gateway (and its name) for a while: the delete waits until it is gone, so that
// a replacement of the same name, or a create right after, is not refused. A delete refused while
// the connections that hold the gateway are being deleted goes again once they are gone.
schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  // An unconfirmed create of an earlier version is forgotten: nothing proves which customer gateway
  // it made.
  sdk::computing::DeleteCustomerGatewayInput input;
  input.CustomerGatewayId = d.Id();
  auto out = client.DeleteCustomerGateway(ctx, &input);
  if (!out && vpn::WaitedOutDeletingConnections(ctx, client, out.error(), kInUse,
                                                "customer-gateway-id", d.Id())) {
    out = client.DeleteCustomerGateway(ctx, &input);
  }
  if (!out) return ApiErrorDiag(out.error(), "failed deleting: {}");
  const sdk::computing::CustomerGatewayDeletedWaiter gone(client);
  if (auto s = gone.Wait(ctx, DescribeInput(d.Id()), TimeLeft(ctx)); !s) {
    return ApiErrorDiag(s.error(), "failed waiting for customerGateway deleted: {}");
  }
  d.SetId("");
  return {};
}

// The five text members are always sent, an unset attribute as empty text; Type only when set.
sdk::computing::CreateCustomerGatewayInput expandCreateCustomerGatewayInput(
    const schema::ResourceData& d) {
  sdk::computing::CreateCustomerGatewayInput in;
  in.UlmixCustomerGatewayDescription = d.GetString("description");
  in.UlmixCustomerGatewayName = d.GetString("name");
  const auto type = typeTable().find(d.GetString("type"));
  in.Type = type == typeTable().end() ? std::string() : type->second;
  in.IpAddress = d.GetString("ip_address");
  in.UlmixLanSideCidrBlock = d.GetString("lan_side_cidr_block");
  in.UlmixLanSideIpAddress = d.GetString("lan_side_ip_address");
  return in;
}

sdk::computing::UlmixModifyCustomerGatewayAttributeInput
expandUlmixModifyCustomerGatewayAttributeInputForUlmixCustomerGatewayName(
    const schema::ResourceData& d) {
  return ModifyInput(d, "ulmixCustomerGatewayName", "name");
}

sdk::computing::UlmixModifyCustomerGatewayAttributeInput
expandUlmixModifyCustomerGatewayAttributeInputForUlmixCustomerGatewayDescription(
    const schema::ResourceData& d) {
  return ModifyInput(d, "ulmixCustomerGatewayDescription", "description");
}

std::expected<void, std::string> flatten(
    schema::ResourceData& d, const sdk::computing::DescribeCustomerGatewaysOutput* out) {
  const auto listed =
      ListedRecord(d, out, kinds::kCustomerGateways, "customer gateway", "failed reading");
  if (!listed) return std::unexpected(listed.error());
  if (*listed == nullptr) return {};
  const auto& gw = **listed;
  d.SetCloudState(gw.State.value_or(""));
  if (auto r = d.Set("customer_gateway_id", gw.CustomerGatewayId.value_or("")); !r) return r;
  if (auto r = d.Set("name", gw.UlmixCustomerGatewayName.value_or("")); !r) return r;
  if (auto r = d.Set("description", gw.UlmixCustomerGatewayDescription.value_or("")); !r) {
    return r;
  }
  if (auto r = d.Set("ip_address", gw.IpAddress.value_or("")); !r) return r;
  if (auto r = d.Set("lan_side_ip_address", gw.UlmixLanSideIpAddress.value_or("")); !r) return r;
  if (auto r = d.Set("lan_side_cidr_block", gw.UlmixLanSideCidrBlock.value_or("")); !r) return r;
  // The answer carries no type: a type held stands. A create that left it out takes a gateway
  // with a LAN-side block for IPsec; after an import nothing tells "IPsec" from "IPsec VTI", so
  // the type stays unknown (null) until the configuration records it, without a replacement.
  if (!d.GetString("type").empty() || !d.IsNewResource()) return {};
  return d.Set("type", gw.UlmixLanSideCidrBlock.value_or("").empty() ? "L2TPv3 / IPsec" : "IPsec");
}

}  // namespace skelvane::provider::customergateway
