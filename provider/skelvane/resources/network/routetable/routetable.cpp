#include "provider/skelvane/resources/network/routetable/routetable.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/schema/set.h"
#include "framework/schema/validators.h"
#include "provider/skelvane/client/client.h"
#include "provider/skelvane/client/kinds.h"
#include "provider/skelvane/client/lost_create.h"
#include "provider/skelvane/client/neighbours.h"
#include "provider/skelvane/client/steps.h"
#include "provider/skelvane/validator/validator.h"
#include "sdk/runtime/shape/source_notation.h"
#include "sdk/service/computing/api_client.h"
#include "sdk/service/computing/api_op_routetables.h"
#include "sdk/service/computing/types/routetables.h"

namespace skelvane::provider::routetable {
namespace {

using schema::ValueType;

// The code the cloud answers with when the table is gone.
constexpr std::string_view kNotFound = "Client.InvalidParameterNotFound.RouteTableId";
// Routes that a VPN gateway propagates into the table: the cloud's, not the configuration's.
constexpr std::string_view kPropagated = "EnableVgwRoutePropagation";

schema::Resource RouteBlock() {
  return {
      .schema =
          {
              {"cidr_block",
               {
                   .type = ValueType::kString,
                   .required = true,
                   .description = "The destination IP address or CIDR.",
                   .validate_diag_func =
                       validator::Any({validator::CIDRNetworkAddress, validator::IPAddress}),
               }},
              {"ip_address",
               {
                   .type = ValueType::kString,
                   .optional = true,
                   .description = "The target IP address.",
                   .validate_diag_func = validator::IPAddress,
               }},
              {"network_id",
               {
                   .type = ValueType::kString,
                   .optional = true,
                   .description = "The id of target network; 'net-COMMON_GLOBAL' or "
                                  "`net-COMMON_PRIVATE` or private lan network id.",
                   .alternate_of = "network_name",
                   .neighbour = neighbours::kPrivateLanId.Named(),
               }},
              {"network_name",
               {
                   .type = ValueType::kString,
                   .optional = true,
                   .description = "The private lan name of target network.",
                   .alternate_of = "network_id",
                   .neighbour = neighbours::kPrivateLan.Beside("network_id"),
               }},
          },
  };
}

schema::SetHashFunc RouteHash(const schema::ResourceData& d) {
  return schema::SetHashFor(d.resource().schema.find("route")->second);
}

// The `route` element the read records for one route of the cloud. A route that a configured
// route of the same destination names by network name (or names by no network) keeps its name;
// one named by network ID keeps the ID; one named both ways keeps both. A route that no
// configured route has (an import, a route made elsewhere) gets both from the answer: a
// configuration that gives either is then that route (`alternate_of`).
cty::Value RouteElement(const sdk::computing::RouteSet& route,
                        const std::vector<cty::Value>& configured) {
  const std::string cidr = route.DestinationCidrBlock.value_or("");
  const cty::Value* match = nullptr;
  for (const cty::Value& el : configured) {
    if (schema::ElementString(el, "cidr_block") == cidr) {
      match = &el;
      break;
    }
  }
  const cty::Value null_text = cty::NullVal(cty::Type::String());
  const auto like = [&](const char* key) { return match ? match->GetAttr(key) : null_text; };
  const bool by_id = match == nullptr || !schema::ElementString(*match, "network_id").empty();
  const bool by_name = match == nullptr || schema::ElementString(*match, "network_id").empty() ||
                       !schema::ElementString(*match, "network_name").empty();
  return cty::ObjectVal({
      {"cidr_block", cty::StringVal(cidr)},
      {"ip_address", schema::ElementText(route.IpAddress.value_or(""), like("ip_address"))},
      {"network_id",
       by_id ? schema::ElementText(route.NetworkId.value_or(""), like("network_id")) : null_text},
      {"network_name",
       by_name ? schema::ElementText(route.NetworkName.value_or(""), like("network_name"))
               : null_text},
  });
}

}  // namespace

schema::SchemaMap newSchema() {
  return {
      {"route",
       {
           .type = ValueType::kSet,
           .optional = true,
           .description = "A list of route objects.",
           .elem_resource = std::make_shared<const schema::Resource>(RouteBlock()),
       }},
      {"route_table_id",
       {
           .type = ValueType::kString,
           .computed = true,
           .description = "The id of route table.",
       }},
  };
}

schema::Resource New() {
  return {
      .schema = newSchema(),
      .description = "Provides a route table resource.",
      .create = WithClient(create),
      .read = WithClient(read),
      .update = WithClient(update),
      .del = WithClient(del),
      .importer = schema::ImportPassthrough(),
      .timeouts = schema::ResourceTimeouts{.default_ = std::chrono::minutes(5)},
  };
}

// The cloud chooses the table ID: an answer without it fails the create instead of recording an
// empty ID. The routes are then created by the update.
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const Computing& client,
                           RunListings& run) {
  const sdk::computing::CreateRouteTableInput input;
  if (auto diags = Listing(kinds::kRouteTables, d, client, run)
                       .Create(ctx, d, [&] { return client.CreateRouteTable(ctx, &input); });
      diags.HasError()) {
    return diags;
  }
  return update(ctx, d, client);
}

schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  sdk::computing::DescribeRouteTablesInput input;
  input.RouteTableId = std::vector<std::string>{d.Id()};
  auto out = client.DescribeRouteTables(ctx, &input);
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

// Routes the plan drops are deleted first (by their destination), then the new ones created; the
// recorded set follows each step, so that a failure leaves the state naming the routes that
// exist.
schema::Diagnostics update(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  const auto remove = [&](const cty::Value& route) -> schema::Diagnostics {
    sdk::computing::DeleteRouteInput in;
    in.RouteTableId = d.Id();
    in.DestinationCidrBlock = schema::ElementString(route, "cidr_block");
    if (auto r = client.DeleteRoute(ctx, &in); !r) {
      return ApiErrorDiag(r.error(), "failed updating route table to delete route: {}");
    }
    return {};
  };
  const auto add = [&](const cty::Value& route) -> schema::Diagnostics {
    const auto in = expandCreateRouteInput(d, route);
    // On a create the object exists: a lost answer is read back, and the route sent again only
    // when the table lists none to its destination; an update's goes once.
    const auto send = [&] { return StatusOf(client.CreateRoute(ctx, &in)); };
    const auto listed = [&](const Context& back) -> sdk::Result<bool> {
      sdk::computing::DescribeRouteTablesInput input;
      input.RouteTableId = std::vector<std::string>{d.Id()};
      auto out = client.DescribeRouteTables(back, &input);
      if (!out) return std::unexpected(out.error());
      if (!out->RouteTableSet || out->RouteTableSet->empty()) {
        return std::unexpected(sdk::errors::New("the answer lists no route table " + d.Id()));
      }
      const auto& routes = out->RouteTableSet->front().RouteSet;
      return routes && std::ranges::any_of(*routes, [&](const sdk::computing::RouteSet& r) {
               return r.DestinationCidrBlock == in.DestinationCidrBlock;
             });
    };
    if (auto r = SendStepOnCreate(ctx, d.IsNewResource(), Step::CheckedBy(send, listed)); !r) {
      return ApiErrorDiag(r.error(), "failed updating route table to create route: {}");
    }
    return {};
  };
  if (auto diags = schema::ApplySetChange(d, "route", remove, add); !diags.empty()) return diags;
  return read(ctx, d, client);
}

// No not-found handling: a table that is already gone fails the delete with the cloud's error.
schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  sdk::computing::DeleteRouteTableInput input;
  input.RouteTableId = d.Id();
  if (auto out = client.DeleteRouteTable(ctx, &input); !out) {
    return ApiErrorDiag(out.error(), "failed deleting: {}");
  }
  d.SetId("");
  return {};
}

sdk::computing::CreateRouteInput expandCreateRouteInput(const schema::ResourceData& d,
                                                        const cty::Value& route) {
  sdk::computing::CreateRouteInput in;
  in.RouteTableId = d.Id();
  in.DestinationCidrBlock = schema::ElementString(route, "cidr_block");
  in.IpAddress = schema::ElementString(route, "ip_address");
  in.NetworkId = schema::ElementString(route, "network_id");
  in.NetworkName = schema::ElementString(route, "network_name");
  return in;
}

std::expected<void, std::string> flatten(schema::ResourceData& d,
                                         const sdk::computing::DescribeRouteTablesOutput* out) {
  if (out == nullptr || (out->RouteTableSet && out->RouteTableSet->empty())) {
    d.SetId("");
    return {};
  }
  // Only a present, empty list means gone; an answer without one says nothing about the table.
  if (!out->RouteTableSet) {
    return std::unexpected("failed reading: the answer holds no routeTableSet element");
  }
  const auto& table = out->RouteTableSet->front();
  if (table.RouteTableId.value_or("") != d.Id()) {
    const auto list = sdk::computing::DescribeRouteTablesOutput::kShape.Find("RouteTableSet");
    return std::unexpected("unable to find route table within: " +
                           sdk::shape::SourceNotation(*list, out, schema::Quote));
  }
  if (auto r = d.Set("route_table_id", table.RouteTableId.value_or("")); !r) return r;
  const std::vector<cty::Value> configured = d.GetSet("route").List();
  schema::Set routes(RouteHash(d));
  for (const auto& route : table.RouteSet.value_or(std::vector<sdk::computing::RouteSet>{})) {
    if (route.Origin.value_or("") == kPropagated) continue;
    routes.Add(RouteElement(route, configured));
  }
  return d.Set("route", routes);
}

}  // namespace skelvane::provider::routetable
