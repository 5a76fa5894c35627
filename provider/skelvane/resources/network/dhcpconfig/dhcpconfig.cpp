/*
 * Manages a DHCP configuration whose contents are sent one block at a time. Create makes an empty
 * configuration and hands over to update, which walks a table of block sets, sends a request for
 * each block removed or added, and then reads the result back. Each block request takes the
 * configuration's ID from the resource data, so the ID has to be there before update runs. Reading
 * turns the describe answer into block objects of the schema's shape and clears the ID when the
 * configuration is gone. The first failed step ends the run and leaves the earlier requests in
 * force.
 */
#include "provider/skelvane/resources/network/dhcpconfig/dhcpconfig.h"

#include <fmt/format.h>

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/schema/set.h"
#include "framework/schema/validators.h"
#include "provider/skelvane/client/client.h"
#include "provider/skelvane/client/kinds.h"
#include "provider/skelvane/client/lost_create.h"
#include "provider/skelvane/client/steps.h"
#include "provider/skelvane/validator/validator.h"
#include "sdk/runtime/shape/source_notation.h"
#include "sdk/service/computing/api_client.h"
#include "sdk/service/computing/api_op_dhcp.h"
#include "sdk/service/computing/types/dhcp.h"

namespace skelvane::provider::dhcpconfig {
namespace {

using schema::ValueType;

// The code the cloud answers with when the configuration is gone.
constexpr std::string_view kNotFound = "Client.InvalidParameterNotFound.DhcpConfigId";

// One flag sets both optional and required, so exactly one of them holds. Without a validator the
// function stays null and the schema checks nothing about the text, as with the MAC address and
// the descriptions.
schema::Schema Text(const char* description, bool required,
                    schema::ValidateDiagFunc validate = nullptr) {
  return {
      .type = ValueType::kString,
      .optional = !required,
      .required = required,
      .description = description,
      .validate_diag_func = std::move(validate),
  };
}

schema::Resource StaticMappingBlock() {
  return {
      .schema = {
          {"static_mapping_ipaddress",
           Text("The static mapping IP address.", true, validator::IPAddress)},
          {"static_mapping_macaddress", Text("The static mapping MAC address.", true)},
          {"static_mapping_description", Text("The static mapping IP address description.", false)},
      }};
}

// A pool is the range of addresses from its start to its stop: the stop is of the start's IP
// version and not below it, which the configuration alone shows. Values: stop, start; one that is
// no address is its own validator's to refuse.
schema::Diagnostics PoolRange(std::span<const cty::Value> v) {
  // Null is tested before AsString is called; with either end missing there is no range to judge.
  if (v[0].IsNull() || v[1].IsNull()) return {};
  const auto stop = schema::ParseIp(v[0].AsString());
  const auto start = schema::ParseIp(v[1].AsString());
  if (!stop || !start) return {};
  const std::string stop_text = schema::ValuePlace(v[0].AsString());
  const std::string start_text = schema::ValuePlace(v[1].AsString());
  if (stop->is_v4 != start->is_v4) {
    return schema::ErrorDiag(
        fmt::format("Invalid address pool: ipaddress_pool_stop ({}) is not of the IP version of "
                    "ipaddress_pool_start ({})",
                    stop_text, start_text),
        "A pool's addresses run from its start to its stop, both IPv4 or both IPv6.");
  }
  if (stop->bytes >= start->bytes) return {};
  return schema::ErrorDiag(
      fmt::format("Invalid address pool: ipaddress_pool_stop ({}) is below ipaddress_pool_start "
                  "({})",
                  stop_text, start_text),
      fmt::format("A pool's addresses run from its start to its stop: set ipaddress_pool_stop to "
                  "{} or above, or ipaddress_pool_start to {} or below.",
                  start_text, stop_text));
}

schema::Resource IpAddressPoolBlock() {
  schema::Schema stop = Text("The stop IP address of ipAddressPool.", true, validator::IPAddress);
  // The agreement hangs on the stop, so PoolRange gets the stop's value first and the start, named
  // in `with`, second. Moving it to the start attribute would swap the two and turn the comparison
  // round.
  stop.agreements = {{.with = {"ipaddress_pool_start"}, .check = PoolRange}};
  return {.schema = {
              {"ipaddress_pool_start",
               Text("The start IP address of ipAddressPool.", true, validator::IPAddress)},
              {"ipaddress_pool_stop", std::move(stop)},
              {"ipaddress_pool_description", Text("The ipaddress pool description.", false)},
          }};
}

// One of the two block sets and the calls that add and remove its blocks. Static mappings are
// handled before pools, and within one set every removal comes before the additions, so a block
// changed in place is removed by its old values and added with its new ones.
struct BlockSet {
  // The set's attribute name. ApplyChanges looks up the blocks by it, so it must match the name
  // used in newSchema and flatten.
  const char* key;
  // Both messages are format strings with one placeholder, for the cloud's text. They are parsed
  // only at run time, so the compiler does not check them, and one that asked for a second
  // argument would throw while an error is being reported.
  const char* delete_message;
  const char* create_message;
  // Each gives the message of the cloud's refusal.
  std::expected<void, std::string> (*remove)(const Context&, const schema::ResourceData&,
                                             const cty::Value&, const Computing&);
  std::expected<void, std::string> (*add)(const Context&, const schema::ResourceData&,
                                          const cty::Value&, const Computing&);
};

using Config = sdk::computing::DhcpConfigsSet;

// Whether the config lists the block as its create sent it (by the keys the cloud names it by).
bool HoldsMapping(const Config& cfg, const cty::Value& block) {
  // A config without the list holds no mapping. Address and MAC must match within the same entry,
  // as exact text. The description is not compared, so an entry that differs only there still
  // counts as the block.
  const auto& all = cfg.StaticMappingsSet;
  return all && std::ranges::any_of(*all, [&](const auto& m) {
           return m.IpAddress == schema::ElementString(block, "static_mapping_ipaddress") &&
                  m.MacAddress == schema::ElementString(block, "static_mapping_macaddress");
         });
}
bool HoldsPool(const Config& cfg, const cty::Value& block) {
  const auto& all = cfg.IpAddressPoolsSet;
  return all && std::ranges::any_of(*all, [&](const auto& p) {
           return p.StartIpAddress == schema::ElementString(block, "ipaddress_pool_start") &&
                  p.StopIpAddress == schema::ElementString(block, "ipaddress_pool_stop");
         });
}
// Marks a call that has no read-back check. Run compares its Holds argument with this function to
// choose the kind of step, and in that case does not use the answer.
bool HoldsNone(const Config&, const cty::Value&) {
  return false;
}

// A block's call. On a create the config exists: a lost answer of an addition is read back (`Holds`
// says whether the config lists the block), and it is sent again only when the config does not;
// a removal, and an update's call, goes once.
template <auto Expand, auto Call, auto Holds = HoldsNone>
std::expected<void, std::string> Run(const Context& ctx, const schema::ResourceData& d,
                                     const cty::Value& block, const Computing& client) {
  // Kept in a local because `send` passes its address: if the step is sent again, the same request
  // goes out.
  const auto input = Expand(d, block);
  // Default arguments do not carry over to a call through a member pointer, so the third argument
  // is written out.
  const auto send = [&] { return StatusOf((client.*Call)(ctx, &input, {})); };
  // Answers true or false only when the config was really read. A failed read comes back as an
  // error, because a false would mean that the block is missing and may be added a second time.
  const auto listed = [&](const Context& back) -> sdk::Result<bool> {
    sdk::computing::UlmixDescribeDhcpConfigsInput describe;
    describe.DhcpConfigId = std::vector<std::string>{d.Id()};
    auto out = client.UlmixDescribeDhcpConfigs(back, &describe);
    if (!out) return std::unexpected(out.error());
    // An empty list is an error here, unlike in flatten: the config was created just before, so an
    // answer without it does not show whether the block was added.
    if (!out->DhcpConfigsSet || out->DhcpConfigsSet->empty()) {
      return std::unexpected(sdk::errors::New("the answer lists no dhcp config " + d.Id()));
    }
    return Holds(out->DhcpConfigsSet->front(), block);
  };
  // The removals in kBlockSets leave Holds at its default and get the plain step; the additions
  // name a check and get the one that can be read back.
  const Step step = Holds == HoldsNone ? Step::Once(send) : Step::CheckedBy(send, listed);
  // IsNewResource separates a create from an update, since both reach this point through
  // ApplyChanges. Only the error's message is passed on, as the function pointers in BlockSet
  // return text.
  if (auto out = SendStepOnCreate(ctx, d.IsNewResource(), step); !out) {
    return std::unexpected(out.error().message());
  }
  return {};
}

// The order of the entries is the order in which update handles the sets. Each addition must be
// paired with the check for its own kind of block, because the checks read different lists and
// different keys.
const BlockSet kBlockSets[] = {
    {"static_mapping", "failed updating dhcp config to delete static mapping : {}",
     "failed updating dhcp config to create static mapping: {}",
     Run<expandUlmixDeleteDhcpConfigStaticMappingInput, &Computing::UlmixDeleteDhcpStaticMapping>,
     Run<expandUlmixCreateDhcpConfigStaticMappingInput, &Computing::UlmixCreateDhcpStaticMapping,
         HoldsMapping>},
    {"ipaddress_pool", "failed updating dhcp config to delete ipaddress pool: {}",
     "failed updating dhcp config to create ipaddress pool: {}",
     Run<expandUlmixDeleteDhcpConfigIPAddressPoolInput, &Computing::UlmixDeleteDhcpIpAddressPool>,
     Run<expandUlmixCreateDhcpConfigIPAddressPoolInput, &Computing::UlmixCreateDhcpIpAddressPool,
         HoldsPool>},
};

// Wraps the set's two function pointers as callbacks that take a block and return diagnostics, and
// leaves it to ApplySetChange to call them for the blocks that changed.
schema::Diagnostics ApplyChanges(const Context& ctx, schema::ResourceData& d, const BlockSet& s,
                                 const Computing& client) {
  const auto step = [&](auto call, const char* message) {
    // `call` and `message` are copied because they are parameters of the outer lambda and end when
    // it returns. The rest is held by reference and outlives the callbacks, which are used only
    // within ApplyChanges.
    return [&, call, message](const cty::Value& block) -> schema::Diagnostics {
      if (auto r = call(ctx, d, block, client); !r) {
        // The message is a variable, not a constant, so fmt needs the runtime wrapper to accept it
        // as a format string.
        return schema::ErrorDiag(fmt::format(fmt::runtime(message), r.error()));
      }
      return {};
    };
  };
  return schema::ApplySetChange(d, s.key, step(s.remove, s.delete_message),
                                step(s.add, s.create_message));
}

// An empty description is null, as the configuration has it when the field is not set (an empty
// text would make the element differ from the configured one, and every plan would show it).
cty::Value Description(const std::optional<std::string>& text) {
  // Absent and empty text both give null. The optional is dereferenced only when its text is not
  // empty, so it surely holds a value there.
  return text.value_or("").empty() ? cty::NullVal(cty::Type::String()) : cty::StringVal(*text);
}

// The keys must be those of StaticMappingBlock, since the object becomes an element of that set.
// An absent address or MAC turns into empty text, while an absent description turns into null.
cty::Value MappingBlock(const sdk::computing::StaticMappingsSet& m) {
  return cty::ObjectVal({
      {"static_mapping_ipaddress", cty::StringVal(m.IpAddress.value_or(""))},
      {"static_mapping_macaddress", cty::StringVal(m.MacAddress.value_or(""))},
      {"static_mapping_description", Description(m.Description)},
  });
}

cty::Value PoolBlock(const sdk::computing::IpAddressPoolsSet& p) {
  return cty::ObjectVal({
      {"ipaddress_pool_start", cty::StringVal(p.StartIpAddress.value_or(""))},
      {"ipaddress_pool_stop", cty::StringVal(p.StopIpAddress.value_or(""))},
      {"ipaddress_pool_description", Description(p.Description)},
  });
}

}  // namespace

// Neither set forces a replacement, so a changed block reaches update. The ID attribute is
// computed only and is filled by flatten.
schema::SchemaMap newSchema() {
  return {
      {"static_mapping",
       {
           .type = ValueType::kSet,
           .optional = true,
           .description = "A list of static mapping ip address.",
           .elem_resource = std::make_shared<const schema::Resource>(StaticMappingBlock()),
       }},
      {"ipaddress_pool",
       {
           .type = ValueType::kSet,
           .optional = true,
           .description = "A list of ipaddress pool.",
           .elem_resource = std::make_shared<const schema::Resource>(IpAddressPoolBlock()),
       }},
      {"dhcp_config_id",
       {
           .type = ValueType::kString,
           .computed = true,
           .description = "The ID of the dhcp config.",
       }},
  };
}

// Deletion gets ten minutes and the other operations five. Import can pass the ID straight through
// because read needs nothing else to fill in the rest.
schema::Resource New() {
  return {
      .schema = newSchema(),
      .description = "Provides a dhcp config resource.",
      .create = WithClient(create),
      .read = WithClient(read),
      .update = WithClient(update),
      .del = WithClient(del),
      .importer = schema::ImportPassthrough(),
      .timeouts = schema::ResourceTimeouts{.del = std::chrono::minutes(10),
                                           .default_ = std::chrono::minutes(5)},
  };
}

// The configuration is created empty; its mappings and pools follow through the update, which
// then reads it back. The cloud chooses the ID: an answer without it fails the create.
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const Computing& client,
                           RunListings& run) {
  const sdk::computing::UlmixCreateDhcpConfigInput input;
  // This step has to put the ID into `d` before update runs, as the block requests and the
  // read-back take it from there.
  if (auto diags = Listing(kinds::kDhcpConfigs, d, client, run)
                       .Create(ctx, d, [&] { return client.UlmixCreateDhcpConfig(ctx, &input); });
      diags.HasError()) {
    return diags;
  }
  // If a block is refused from here on, the config already exists, and this code leaves its ID in
  // `d` along with the returned error.
  return update(ctx, d, client);
}

schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  sdk::computing::UlmixDescribeDhcpConfigsInput input;
  input.DhcpConfigId = std::vector<std::string>{d.Id()};
  auto out = client.UlmixDescribeDhcpConfigs(ctx, &input);
  if (!out) {
    // A missing config is not an error: clearing the ID tells the framework that the resource is
    // gone. Other failures keep the ID, so a passing fault does not drop the resource from the
    // state.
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
  for (const BlockSet& s : kBlockSets) {
    // Any diagnostic ends the update, not just an error. When the static mappings fail, the pools
    // are not touched and nothing is read back.
    if (auto diags = ApplyChanges(ctx, d, s, client); !diags.empty()) return diags;
  }
  // The stored values come from the cloud's answer, not from the requests just sent.
  return read(ctx, d, client);
}

schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  sdk::computing::UlmixDeleteDhcpConfigInput input;
  input.DhcpConfigId = d.Id();
  if (auto out = client.UlmixDeleteDhcpConfig(ctx, &input); !out) {
    return ApiErrorDiag(out.error(), "failed deleting: {}");
  }
  // Reached only after the cloud accepted the deletion; a refusal returns earlier and keeps the
  // ID.
  d.SetId("");
  return {};
}

sdk::computing::UlmixCreateDhcpStaticMappingInput expandUlmixCreateDhcpConfigStaticMappingInput(
    const schema::ResourceData& d, const cty::Value& block) {
  sdk::computing::UlmixCreateDhcpStaticMappingInput in;
  in.DhcpConfigId = d.Id();
  in.IpAddress = schema::ElementString(block, "static_mapping_ipaddress");
  in.MacAddress = schema::ElementString(block, "static_mapping_macaddress");
  in.Description = schema::ElementString(block, "static_mapping_description");
  return in;
}

// A mapping is named by its config, address and MAC, the same two keys that HoldsMapping compares.
// The description is not needed to find it.
sdk::computing::UlmixDeleteDhcpStaticMappingInput expandUlmixDeleteDhcpConfigStaticMappingInput(
    const schema::ResourceData& d, const cty::Value& block) {
  sdk::computing::UlmixDeleteDhcpStaticMappingInput in;
  in.DhcpConfigId = d.Id();
  in.IpAddress = schema::ElementString(block, "static_mapping_ipaddress");
  in.MacAddress = schema::ElementString(block, "static_mapping_macaddress");
  return in;
}

sdk::computing::UlmixCreateDhcpIpAddressPoolInput expandUlmixCreateDhcpConfigIPAddressPoolInput(
    const schema::ResourceData& d, const cty::Value& block) {
  sdk::computing::UlmixCreateDhcpIpAddressPoolInput in;
  in.DhcpConfigId = d.Id();
  in.StartIpAddress = schema::ElementString(block, "ipaddress_pool_start");
  in.StopIpAddress = schema::ElementString(block, "ipaddress_pool_stop");
  in.Description = schema::ElementString(block, "ipaddress_pool_description");
  return in;
}

// The start and stop together name the pool, so both must be the values it was created with.
sdk::computing::UlmixDeleteDhcpIpAddressPoolInput expandUlmixDeleteDhcpConfigIPAddressPoolInput(
    const schema::ResourceData& d, const cty::Value& block) {
  sdk::computing::UlmixDeleteDhcpIpAddressPoolInput in;
  in.DhcpConfigId = d.Id();
  in.StartIpAddress = schema::ElementString(block, "ipaddress_pool_start");
  in.StopIpAddress = schema::ElementString(block, "ipaddress_pool_stop");
  return in;
}

std::expected<void, std::string> flatten(
    schema::ResourceData& d, const sdk::computing::UlmixDescribeDhcpConfigsOutput* out) {
  // Both cases clear the ID and return success, which read passes on without a diagnostic.
  if (out == nullptr || (out->DhcpConfigsSet && out->DhcpConfigsSet->empty())) {
    d.SetId("");
    return {};
  }
  // Only a present, empty list means gone; an answer without one says nothing about it.
  if (!out->DhcpConfigsSet) {
    return std::unexpected("failed reading: the answer holds no dhcpConfigsSet element");
  }
  // The checks above guarantee a first element.
  const auto& cfg = out->DhcpConfigsSet->front();
  // An answer about another config must not overwrite this resource's blocks, so the IDs are
  // compared before anything is stored. The error shows the list that came back.
  if (cfg.DhcpConfigId.value_or("") != d.Id()) {
    const auto list = sdk::computing::UlmixDescribeDhcpConfigsOutput::kShape.Find("DhcpConfigsSet");
    return std::unexpected("unable to find dhcp config within: " +
                           sdk::shape::SourceNotation(*list, out, schema::Quote));
  }
  if (auto r = d.Set("dhcp_config_id", cfg.DhcpConfigId.value_or("")); !r) return r;
  // The hash comes from the attribute's own schema, so that elements built here are hashed by the
  // same rule as that attribute prescribes.
  schema::Set mapping_set(schema::SetHashFor(d.resource().schema.find("static_mapping")->second));
  // An absent list is read as an empty one, so the attribute becomes an empty set. value_or
  // returns a vector by value, and the loop keeps it alive until it ends.
  for (const auto& m :
       cfg.StaticMappingsSet.value_or(std::vector<sdk::computing::StaticMappingsSet>{})) {
    mapping_set.Add(MappingBlock(m));
  }
  schema::Set pool_set(schema::SetHashFor(d.resource().schema.find("ipaddress_pool")->second));
  for (const auto& p :
       cfg.IpAddressPoolsSet.value_or(std::vector<sdk::computing::IpAddressPoolsSet>{})) {
    pool_set.Add(PoolBlock(p));
  }
  if (auto r = d.Set("static_mapping", mapping_set); !r) return r;
  return d.Set("ipaddress_pool", pool_set);
}

}  // namespace skelvane::provider::dhcpconfig
