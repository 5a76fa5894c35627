/*
 * Manages a DHCP option set that is created in one request and replaced whenever an option
 * changes. A single table of options drives the schema, the create request and the reading of the
 * answer, so the three agree on names and on which options hold several values. Create builds the
 * request from the table, has the ID stored in the resource data and then calls read, which looks
 * the set up by that ID. Reading maps the service's keys back to attributes and clears the ID when
 * the set is gone.
 */
#include "provider/skelvane/resources/network/dhcpoption/dhcpoption.h"

#include <fmt/format.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/schema/validators.h"
#include "provider/skelvane/client/client.h"
#include "provider/skelvane/client/kinds.h"
#include "provider/skelvane/client/lost_create.h"
#include "provider/skelvane/validator/validator.h"
#include "sdk/runtime/shape/source_notation.h"
#include "sdk/service/computing/api_client.h"
#include "sdk/service/computing/api_op_dhcp.h"
#include "sdk/service/computing/types/dhcp.h"

namespace skelvane::provider::dhcpoption {
namespace {

using schema::ValueType;

// The code the cloud answers with when the set is gone.
constexpr std::string_view kNotFound = "Client.InvalidParameterNotFound.DhcpOptionsId";

// The configurable options in the order the request lists them.
struct Option {
  // The schema's name for the option; the resource data is read and written under it.
  const char* attribute;
  const char* key;  // the service's option key
  bool many;        // a set of values; else one text
  const char* description;
};
// A new row is enough to add an option to the schema, the request and the read. Keys must stay
// unique, because flatten finds the row by its key.
constexpr Option kOptions[] = {
    {"default_router", "default-router", false, "The IP address of default gateway."},
    {"domain_name", "domain-name", false,
     "The domain name used by the client in host name resolution."},
    {"domain_name_servers", "domain-name-servers", true, "The IP address list of the DNS server."},
    {"ntp_servers", "ntp-servers", true, "The IP address list of the NTP server."},
    {"netbios_name_servers", "netbios-name-servers", true,
     "The IP address list of the NetBIOS server."},
    {"netbios_node_type", "netbios-node-type", false,
     "The NetBIOS node type. (1: Don't use WINS, 2: Don't use broadcast, 4: Priorirtize "
     "broadcasting, 8: Prioritize WINS)"},
    {"lease_time", "lease-time", false, "The IP address lease time. (Unit: second)"},
};

}  // namespace

schema::SchemaMap newSchema() {
  schema::SchemaMap m;
  for (const Option& o : kOptions) {
    // Each option forces a replacement, which is why New registers no update function.
    schema::Schema s{
        .type = o.many ? ValueType::kSet : ValueType::kString,
        .optional = true,
        .force_new = true,
        .description = o.description,
    };
    // Only a set needs an element type; a text option leaves it unset.
    if (o.many) s.elem = std::make_shared<const schema::Schema>(schema::String());
    m.emplace(o.attribute, std::move(s));
  }
  // This changes the entry that the loop has just added, so it has to come after the loop.
  m["default_router"].validate_diag_func = validator::Any({validator::IPAddress});
  // The ID stands outside the option table, so it is never sent as an option.
  m.emplace("dhcp_option_id", schema::Schema{
                                  .type = ValueType::kString,
                                  .computed = true,
                                  .description = "The ID of the dhcp option.",
                              });
  return m;
}

schema::Resource New() {
  return {
      .schema = newSchema(),
      .description = "Provides a dhcp options resource.",
      .create = WithClient(create),
      .read = WithClient(read),
      .del = WithClient(del),
      .importer = schema::ImportPassthrough(),
      .timeouts = schema::ResourceTimeouts{.del = std::chrono::minutes(10),
                                           .default_ = std::chrono::minutes(5)},
  };
}

// The cloud chooses the ID: an answer without it fails the create.
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const Computing& client,
                           RunListings& run) {
  const auto input = expandCreateDhcpOptionsInput(d);
  // The ID must be in `d` when this returns, because read asks for the set by it.
  if (auto diags = Listing(kinds::kDhcpOptions, d, client, run)
                       .Create(ctx, d, [&] { return client.CreateDhcpOptions(ctx, &input); });
      diags.HasError()) {
    return diags;
  }
  return read(ctx, d, client);
}

schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  sdk::computing::DescribeDhcpOptionsInput input;
  input.DhcpOptionsId = std::vector<std::string>{d.Id()};
  auto out = client.DescribeDhcpOptions(ctx, &input);
  if (!out) {
    // A set the cloud no longer knows is dropped by clearing the ID, without an error. Any other
    // failure is reported and leaves the ID in place.
    if (HasApiCode(out.error(), kNotFound)) {
      d.SetId("");
      return {};
    }
    return ApiErrorDiag(out.error(), "failed reading: {}");
  }
  if (auto r = flatten(d, &*out); !r) return schema::ErrorDiag(r.error());
  return {};
}

schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  sdk::computing::DeleteDhcpOptionsInput input;
  input.DhcpOptionsId = d.Id();
  if (auto out = client.DeleteDhcpOptions(ctx, &input); !out) {
    return ApiErrorDiag(out.error(), "failed deleting: {}");
  }
  // The ID is cleared only once the deletion was accepted, so a failed one keeps the resource.
  d.SetId("");
  return {};
}

sdk::computing::CreateDhcpOptionsInput expandCreateDhcpOptionsInput(const schema::ResourceData& d) {
  std::vector<sdk::computing::RequestDhcpConfiguration> entries;
  for (const Option& o : kOptions) {
    std::vector<std::string> values;
    if (o.many) {
      for (const cty::Value& v : d.GetSet(o.attribute).List()) {
        // Unknown and null elements have no text to send and are skipped. A set made up only of
        // such elements ends up without values and is left out like an unset option.
        if (v.IsKnown() && !v.IsNull()) values.emplace_back(v.AsString());
      }
    } else if (std::string text = d.GetString(o.attribute); !text.empty()) {
      values.push_back(std::move(text));
    }
    if (values.empty()) continue;
    sdk::computing::RequestDhcpConfiguration entry;
    entry.Key = o.key;
    entry.ListOfRequestValue = std::move(values);
    entries.push_back(std::move(entry));
  }
  sdk::computing::CreateDhcpOptionsInput in;
  if (!entries.empty()) in.DhcpConfiguration = std::move(entries);
  return in;
}

std::expected<void, std::string> flatten(schema::ResourceData& d,
                                         const sdk::computing::DescribeDhcpOptionsOutput* out) {
  // The null test comes first, so `out` is not dereferenced when there is no answer.
  if (out == nullptr || (out->DhcpOptionsSet && out->DhcpOptionsSet->empty())) {
    d.SetId("");
    return {};
  }
  // Only a present, empty list means gone; an answer without one says nothing about the set.
  if (!out->DhcpOptionsSet) {
    return std::unexpected("failed reading: the answer holds no dhcpOptionsSet element");
  }
  const auto& set = out->DhcpOptionsSet->front();
  // An absent option list is told apart from an empty one: the first is an incomplete answer and
  // an error, the second means that the set is gone.
  if (!set.DhcpConfigurationSet) {
    return std::unexpected("failed reading: the answer holds no dhcpConfigurationSet element");
  }
  if (set.DhcpConfigurationSet->empty()) {
    d.SetId("");
    return {};
  }
  // Checked before any attribute is written, so that the options of another set do not end up in
  // this resource.
  if (set.DhcpOptionsId.value_or("") != d.Id()) {
    const auto list = sdk::computing::DescribeDhcpOptionsOutput::kShape.Find("DhcpOptionsSet");
    return std::unexpected("unable to find dhcp option within: " +
                           sdk::shape::SourceNotation(*list, out, schema::Quote));
  }
  for (const auto& entry : *set.DhcpConfigurationSet) {
    const std::string key = entry.Key.value_or("");
    const Option* option = nullptr;
    // The search goes by the service's key, with hyphens, and gives the row whose attribute name
    // has underscores: "domain-name" leads to domain_name.
    for (const Option& o : kOptions) {
      if (key == o.key) option = &o;
    }
    if (option == nullptr) continue;  // an option this resource does not manage
    // The values are collected alike for both kinds of option. A set option stores them all, a
    // text option only the first.
    std::vector<std::string> values;
    for (const auto& v : entry.ValueSet.value_or(std::vector<sdk::computing::ValueSet>{})) {
      values.push_back(v.Value.value_or(""));
    }
    // A single-valued option without any value reads as empty text.
    auto r = option->many ? d.Set(option->attribute, values)
                          : d.Set(option->attribute, values.empty() ? std::string() : values[0]);
    if (!r) return r;
  }
  // The comparison above has shown that this ID equals the one in `d`, so the attribute and the
  // resource's ID agree.
  return d.Set("dhcp_option_id", set.DhcpOptionsId.value_or(""));
}

}  // namespace skelvane::provider::dhcpoption
