#include "provider/skelvane/resources/dns/zone/zone.h"

#include <string>
#include <string_view>
#include <vector>

#include "framework/schema/validators.h"
#include "provider/skelvane/client/client.h"
#include "provider/skelvane/validator/validator.h"
#include "sdk/runtime/shape/source_notation.h"
#include "sdk/service/dns/api_client.h"
#include "sdk/service/dns/api_op_hostedzones.h"
#include "sdk/service/dns/types/hostedzones.h"

namespace skelvane::provider::zone {
namespace {

using schema::ValueType;

// The code the service answers with when the zone is gone.
constexpr std::string_view kNotFound = "NoSuchHostedZone";

constexpr std::string_view kFilled = "name_servers is filled by the service and never sent";

std::string ServerList(const cty::Value& held) {
  std::string servers;
  for (const cty::Value& ns : held.Elements()) {
    servers += (servers.empty() ? "" : ", ") + std::string(ns.AsString());
  }
  return servers;
}

// What to do about a configured list that is not the zone's own (`held` null: no zone yet).
std::string FixNameServers(const cty::Value& held) {
  if (held.IsWhollyKnown() && !held.IsNull()) {
    return "Leave it out of the configuration, or write the zone's own list: [" + ServerList(held) +
           "].";
  }
  return "Leave it out of the configuration: the service chooses the zone's name servers.";
}

// `name_servers` is the service's to fill and is never sent: a configured list other than the
// zone's own cannot be what the apply records, so the create or update that would carry it is
// refused before it sends anything. The plan only warns: the same plan runs before a destroy
// (which sends nothing for it), and a generated configuration holds the list of a zone that may
// be gone since. The zone's own list, written out (after an import, say), plans nothing.
schema::Diagnostics PlanNameServers(const Context&, schema::ResourceDiff& diff,
                                    const schema::Meta&) {
  const cty::Value configured = diff.GetConfigured("name_servers");
  if (!configured.IsWhollyKnown() || configured.IsNull()) return {};
  const cty::Value held =
      diff.Id().empty() ? cty::NullVal(configured.type()) : diff.GetChange("name_servers").first;
  if (held.IsWhollyKnown() && !held.IsNull() && held.Equals(configured)) return {};
  schema::Diagnostics out;
  out.AddWarning(std::string(kFilled),
                 FixNameServers(held) + " An apply that creates or updates the zone refuses it.",
                 cty::Path().Attr("name_servers"));
  return out;
}

// The refusal of a configured list the apply cannot record (see PlanNameServers).
schema::Diagnostics RefuseNameServers(const cty::Value& held) {
  return schema::ErrorDiag(std::string(kFilled), FixNameServers(held),
                           cty::Path().Attr("name_servers"));
}

// The only change that is not a replacement is a configured list of name servers; the zone's own
// list plans nothing, so any other is refused, and the state keeps the zone's own.
schema::Diagnostics update(const Context& ctx, schema::ResourceData& d, const DNS& client) {
  if (!d.HasChange("name_servers")) return read(ctx, d, client);
  const cty::Value held = d.GetChange("name_servers").first;
  if (auto r = d.Set("name_servers", held); !r) return schema::ErrorDiag(r.error());
  return RefuseNameServers(held);
}

}  // namespace

schema::Resource New() {
  return {
      .schema =
          {
              {"name",
               {
                   .type = ValueType::kString,
                   .required = true,
                   .force_new = true,
                   .description = "The name of the hosted zone.",
               }},
              {"comment",
               {
                   .type = ValueType::kString,
                   .optional = true,
                   .force_new = true,
                   .description = "The comment of the hosted zone.",
                   .validate_diag_func = validator::StringRuneCountBetween(0, 255),
               }},
              {"name_servers",
               {
                   .type = ValueType::kList,
                   .optional = true,
                   .computed = true,
                   .description = "The list of name servers.",
                   .elem = std::make_shared<const schema::Schema>(schema::String()),
               }},
          },
      .description = "Provides a dns zone resource.",
      .create = WithClient(create),
      .read = WithClient(read),
      .update = WithClient(update),
      .del = WithClient(del),
      .importer = schema::ImportPassthrough(),
      .customize_diff = PlanNameServers,
      .timeouts = schema::ResourceTimeouts{.default_ = std::chrono::minutes(5)},
  };
}

// The zone's ID is its name, known before the call: a create whose outcome is unknown keeps it,
// so the zone is recorded as tainted instead of being lost.
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const DNS& client) {
  // A list known at plan time is a configured one: the service chooses the zone's own.
  if (d.NewValueKnown("name_servers") && !d.Get("name_servers").IsNull()) {
    return RefuseNameServers(cty::NullVal(cty::Type::Dynamic()));
  }
  const auto input = expandCreateHostedZoneInput(d);
  auto out = client.CreateHostedZone(ctx, &input);
  if (!out) {
    return CreateErrorDiag(d, d.GetString("name"), out.error(), "failed creating hosted zone: {}");
  }
  const std::string id = out->HostedZone ? out->HostedZone->Name.value_or("") : "";
  if (id.empty()) {
    return schema::FailCreate(
        d, schema::CreateOutcome::kMayExist, d.GetString("name"),
        schema::ErrorDiag("failed creating hosted zone: the answer holds no HostedZone name"));
  }
  d.SetId(id);
  return read(ctx, d, client);
}

schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const DNS& client) {
  sdk::dns::GetHostedZoneInput input;
  input.ZoneID = d.Id();
  auto out = client.GetHostedZone(ctx, &input);
  if (!out) {
    if (HasApiCode(out.error(), kNotFound)) {
      d.SetId("");
      return {};
    }
    return ApiErrorDiag(out.error(), "failed reading hosted zone: {}");
  }
  if (auto r = flatten(d, &*out); !r) return schema::ErrorDiag(r.error());
  return {};
}

// A zone already gone fails the delete too: nothing tells that the name was not taken again.
schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const DNS& client) {
  sdk::dns::DeleteHostedZoneInput input;
  input.ZoneID = d.Id();
  if (auto out = client.DeleteHostedZone(ctx, &input); !out) {
    return ApiErrorDiag(out.error(), "failed deleting hosted zone error: {}");
  }
  d.SetId("");
  return {};
}

sdk::dns::CreateHostedZoneInput expandCreateHostedZoneInput(const schema::ResourceData& d) {
  sdk::dns::CreateHostedZoneInput in;
  in.Name = d.GetString("name");
  in.RequestHostedZoneConfig = sdk::dns::RequestHostedZoneConfig{};
  in.RequestHostedZoneConfig->Comment = d.GetString("comment");
  return in;
}

std::expected<void, std::string> flatten(schema::ResourceData& d,
                                         const sdk::dns::GetHostedZoneOutput* out) {
  if (out == nullptr) {
    d.SetId("");
    return {};
  }
  if (!out->HostedZone)
    return std::unexpected("failed reading hosted zone: the answer holds no HostedZone element");
  if (!out->DelegationSet) {
    return std::unexpected("failed reading hosted zone: the answer holds no DelegationSet element");
  }
  const auto& zone = *out->HostedZone;
  if (zone.Name.value_or("") != d.Id()) {
    const auto member = sdk::dns::GetHostedZoneOutput::kShape.Find("HostedZone");
    return std::unexpected("unable to find hosted zone within: " +
                           sdk::shape::SourceNotation(*member, out, schema::Quote));
  }
  if (auto r = d.Set("name", zone.Name.value_or("")); !r) return r;
  if (auto r = d.Set("comment", zone.Config ? zone.Config->Comment.value_or("") : ""); !r) {
    return r;
  }
  return d.Set("name_servers",
               out->DelegationSet->NameServers.value_or(std::vector<std::string>{}));
}

}  // namespace skelvane::provider::zone
