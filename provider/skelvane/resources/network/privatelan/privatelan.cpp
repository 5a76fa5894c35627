#include "provider/skelvane/resources/network/privatelan/privatelan.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "framework/schema/create_outcome.h"
#include "framework/schema/validators.h"
#include "provider/skelvane/client/client.h"
#include "provider/skelvane/client/kinds.h"
#include "provider/skelvane/client/lost_create.h"
#include "provider/skelvane/client/steps.h"
#include "provider/skelvane/internal/mutexkv/mutexkv.h"
#include "provider/skelvane/internal/mutexkv/private_lan.h"
#include "provider/skelvane/validator/validator.h"
#include "sdk/runtime/shape/source_notation.h"
#include "sdk/runtime/waiter.h"
#include "sdk/service/computing/api_client.h"
#include "sdk/service/computing/api_op_privatelans.h"
#include "sdk/service/computing/types/privatelans.h"

namespace skelvane::provider::privatelan {
namespace {

using schema::ValueType;

sdk::computing::UlmixDescribePrivateLansInput DescribeInput(const std::string& id) {
  sdk::computing::UlmixDescribePrivateLansInput in;
  in.NetworkId = std::vector<std::string>{id};
  return in;
}

struct Modify {
  const char* key;        // the attribute
  const char* attribute;  // the service's name for it
  const char* message;
};
// Applied in this order, one request each.
constexpr Modify kModifies[] = {
    {"private_lan_name", "privateLanName", "failed updating private_lan private_lan_name: {}"},
    {"cidr_block", "cidrBlock", "failed updating private_lan cidr_block: {}"},
    {"accounting_type", "accountingType", "failed updating private_lan accounting_type: {}"},
    {"description", "description", "failed updating private_lan description: {}"},
};

}  // namespace

schema::SchemaMap newSchema() {
  return {
      {"network_id",
       {
           .type = ValueType::kString,
           .computed = true,
           .description = "The id for the private lan.",
       }},
      {"private_lan_name",
       {
           .type = ValueType::kString,
           .optional = true,
           .computed = true,
           .description = "The name for the private lan.",
           .validate_func = schema::All({
               schema::StringLenBetween(1, 15),
               schema::StringMatch(
                   "^[0-9a-zA-Z]+$",
                   "Enter the private_lan_name within 1-15 characters [0-9a-zA-Z]."),
           }),
       }},
      {"cidr_block",
       {
           .type = ValueType::kString,
           .required = true,
           .description = "The CIDR IP Address.",
           .validate_diag_func = validator::Any({validator::CIDRNetworkAddress}),
       }},
      {"availability_zone",
       {
           .type = ValueType::kString,
           .optional = true,
           .computed = true,
           .force_new = true,
           .description = "availability zone",
       }},
      {"accounting_type",
       {
           .type = ValueType::kString,
           .optional = true,
           .description = "accounting type",
           .default_value = cty::StringVal("2"),
           .validate_func = schema::StringInSlice({"1", "2"}),
       }},
      {"description",
       {
           .type = ValueType::kString,
           .optional = true,
           .description = "The private lan description.",
           .validate_diag_func = validator::StringRuneCountBetween(0, 40),
       }},
      {"state",
       {
           .type = ValueType::kString,
           .computed = true,
           .description = "The state of the private lan.",
       }},
  };
}

schema::Resource New() {
  return {
      .schema = newSchema(),
      .description = "Provides a private lan resource.",
      .create = WithClient(create),
      .read = WithKind(kinds::kPrivateLans, read),
      .update = WithClient(update),
      .del = WithKind(kinds::kPrivateLans, del),
      .importer = schema::ImportPassthrough(),
      .timeouts = schema::ResourceTimeouts{.default_ = std::chrono::minutes(5)},
      .leaving_states = passing::kPrivateLans.Leaving(),
      .name_attribute = "private_lan_name",
  };
}

// The cloud chooses the network ID. A create whose outcome is unknown (its answer lost, or one
// without the ID) keeps the LAN its name proves its own, tainted, so that the next apply replaces
// it; without proof it keeps nothing and names the LANs it may have made (ListedCreate).
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const Computing& client,
                           RunListings& run) {
  const auto input = expandUlmixCreatePrivateLanInput(d);
  if (auto diags = Listing(kinds::kPrivateLans, d, client, run)
                       .Create(ctx, d, [&] { return client.UlmixCreatePrivateLan(ctx, &input); });
      diags.HasError()) {
    return diags;
  }
  return read(ctx, d, client);
}

schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  const auto input = DescribeInput(d.Id());
  auto out = client.UlmixDescribePrivateLans(ctx, &input);
  if (!out) {
    if (mutexkv::PrivateLanGone(ctx, input, nullptr, &out.error())) {
      d.SetId("");
      return {};
    }
    return ApiErrorDiag(out.error(), "failed reading: {}");
  }
  if (auto r = flatten(d, &*out); !r) return schema::ErrorDiag(r.error());
  return {};
}

schema::Diagnostics update(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  // A LAN still pending (its create's run stopped before the LAN came up) refuses every change:
  // the first one waits until it is available. A LAN that is gone ends the wait, and the change
  // meets the cloud's own answer.
  if (std::ranges::any_of(kModifies, [&](const Modify& m) { return d.HasChange(m.key); })) {
    const sdk::computing::PrivateLanAvailableWaiter available(client,
                                                              {mutexkv::PrivateLanGoneEndsWait});
    if (auto s = available.Wait(ctx, DescribeInput(d.Id()), TimeLeft(ctx)); !s) {
      return ApiErrorDiag(s.error(), "failed waiting for private_lan available: {}");
    }
  }
  for (const Modify& m : kModifies) {
    if (!d.HasChange(m.key)) continue;
    const auto input = expandUlmixModifyPrivateLanAttributeInput(d, m.attribute, m.key);
    if (auto out = client.UlmixModifyPrivateLanAttribute(ctx, &input); !out) {
      return CallErrorDiag(out.error(),
                           fmt::format(fmt::runtime(m.message), out.error().message()));
    }
    d.MarkSent(m.key);
  }
  return read(ctx, d, client);
}

// The cloud keeps a deleted LAN (and its name) "deleting" for a while: the delete waits until the
// LAN is gone, so that a replacement under the same name, or a create right after, is not refused.
// A LAN already gone fails the delete like any other refusal.
schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  sdk::computing::UlmixDeletePrivateLanInput input;
  input.NetworkId = d.Id();
  if (auto out = client.UlmixDeletePrivateLan(ctx, &input); !out) {
    return ApiErrorDiag(out.error(), "failed deleting private_lan: {}");
  }
  const sdk::computing::PrivateLanDeletedWaiter gone(client);
  if (auto s = gone.Wait(ctx, DescribeInput(d.Id()), TimeLeft(ctx)); !s) {
    return ApiErrorDiag(s.error(), "failed waiting for private_lan deleted: {}");
  }
  d.SetId("");
  return {};
}

// Every text member is sent, an unset attribute as empty text.
sdk::computing::UlmixCreatePrivateLanInput expandUlmixCreatePrivateLanInput(
    const schema::ResourceData& d) {
  sdk::computing::UlmixCreatePrivateLanInput in;
  in.AccountingType = d.GetString("accounting_type");
  in.AvailabilityZone = d.GetString("availability_zone");
  in.CidrBlock = d.GetString("cidr_block");
  in.Description = d.GetString("description");
  in.PrivateLanName = d.GetString("private_lan_name");
  return in;
}

sdk::computing::UlmixModifyPrivateLanAttributeInput expandUlmixModifyPrivateLanAttributeInput(
    const schema::ResourceData& d, const char* attribute, const char* key) {
  sdk::computing::UlmixModifyPrivateLanAttributeInput in;
  in.NetworkId = d.GetString("network_id");
  in.Attribute = attribute;
  in.Value = d.GetString(key);
  return in;
}

std::expected<void, std::string> flatten(
    schema::ResourceData& d, const sdk::computing::UlmixDescribePrivateLansOutput* out) {
  if (out == nullptr || (out->PrivateLanSet && out->PrivateLanSet->empty())) {
    d.SetId("");
    return {};
  }
  // Only a present, empty list means gone; an answer without one says nothing about the LAN.
  if (!out->PrivateLanSet) {
    return std::unexpected("failed reading: the answer holds no privateLanSet element");
  }
  const auto& lan = out->PrivateLanSet->front();
  if (lan.NetworkId.value_or("") != d.Id()) {
    const auto list = sdk::computing::UlmixDescribePrivateLansOutput::kShape.Find("PrivateLanSet");
    return std::unexpected("unable to find private lan within: " +
                           sdk::shape::SourceNotation(*list, out, schema::Quote));
  }
  // The accounting type that applies from next month is the one a change asks for.
  if (auto r = d.Set("accounting_type", lan.NextMonthAccountingType.value_or("")); !r) return r;
  if (auto r = d.Set("availability_zone", lan.AvailabilityZone.value_or("")); !r) return r;
  if (auto r = d.Set("description", lan.Description.value_or("")); !r) return r;
  if (auto r = d.Set("network_id", lan.NetworkId.value_or("")); !r) return r;
  if (auto r = d.Set("private_lan_name", lan.PrivateLanName.value_or("")); !r) return r;
  d.SetCloudState(lan.State.value_or(""));
  if (auto r = d.Set("state", lan.State.value_or("")); !r) return r;
  return d.Set("cidr_block", lan.CidrBlock.value_or(""));
}

}  // namespace skelvane::provider::privatelan
