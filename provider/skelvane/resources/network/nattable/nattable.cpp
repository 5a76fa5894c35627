#include "provider/skelvane/resources/network/nattable/nattable.h"

#include <fmt/format.h>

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
#include "provider/skelvane/validator/validator.h"
#include "sdk/runtime/shape/source_notation.h"
#include "sdk/service/computing/api_client.h"
#include "sdk/service/computing/api_op_nattables.h"
#include "sdk/service/computing/types/nattables.h"

namespace skelvane::provider::nattable {
namespace {

using schema::ValueType;

// The code the cloud answers with when the table is gone.
constexpr std::string_view kNotFound = "Client.InvalidParameterNotFound.NatTableId";

schema::Schema RuleNumber() {
  return {.type = ValueType::kString, .required = true, .description = "The rule number."};
}
schema::Schema Description() {
  return {
      .type = ValueType::kString,
      .optional = true,
      .description = "The nat table rule description.",
      .validate_diag_func = validator::StringRuneCountBetween(0, 40),
  };
}
schema::Schema Protocol() {
  return {
      .type = ValueType::kString,
      .required = true,
      .description = "The protocol.",
      .validate_func = schema::StringInSlice({"ALL", "TCP", "UDP", "TCP_UDP", "ICMP"}),
  };
}
schema::Schema Address(const char* description) {
  return {
      .type = ValueType::kString,
      .required = true,
      .description = description,
      .validate_diag_func = validator::IPAddress,
  };
}
schema::Schema Port(const char* description) {
  return {
      .type = ValueType::kInt,
      .optional = true,
      .computed = true,
      .description = description,
      .validate_func = schema::IntBetween(0, 65535),
      .api_int_bits = 32,
  };
}
schema::Schema Text(const char* description) {
  return {.type = ValueType::kString, .optional = true, .description = description};
}
// One of the two names of a rule's interface network (its ID, its LAN name); `other` is the
// other one.
schema::Schema InterfaceName(const char* description, const char* other) {
  schema::Schema s = Text(description);
  s.alternate_of = other;
  s.neighbour = neighbours::kPrivateLanId.Named();
  return s;
}
// The LAN name of a rule's interface network, which the LAN can change: `id` names it by ID.
schema::Schema InterfaceLanName(const char* description, const char* id) {
  schema::Schema s = InterfaceName(description, id);
  s.neighbour = neighbours::kPrivateLan.Beside(id);
  return s;
}

schema::Resource SnatBlock() {
  return {
      .schema =
          {
              {"rule_number", RuleNumber()},
              {"description", Description()},
              {"protocol", Protocol()},
              {"source_address", Address("The source address.")},
              {"source_port", Port("The source port.")},
              {"translation_port", Port("The translation port.")},
              {"outbound_interface_network_id",
               InterfaceName("The outbound interface network id; `net-COMMON_GLOBAL` or "
                             "`net-COMMON_PRIVATE` or private lan network id.",
                             "outbound_interface_network_name")},
              {"outbound_interface_network_name",
               InterfaceLanName("The private lan name of target outbound interface network.",
                                "outbound_interface_network_id")},
          },
  };
}

schema::Resource DnatBlock() {
  return {
      .schema =
          {
              {"rule_number", RuleNumber()},
              {"description", Description()},
              {"protocol", Protocol()},
              {"destination_port", Port("The destination port.")},
              {"translation_address", Address("The translation address.")},
              {"translation_port", Port("The translation port.")},
              {"inbound_interface_network_id",
               InterfaceName("The inbound interface network id; `net-COMMON_GLOBAL` or "
                             "`net-COMMON_PRIVATE` or private lan network id.",
                             "inbound_interface_network_name")},
              {"inbound_interface_network_name",
               InterfaceLanName("The private lan name of target inbound interface network.",
                                "inbound_interface_network_id")},
          },
  };
}

// A port of a rule element as the request sends it: 0 when unset or not yet known.
int32_t ElementPort(const cty::Value& rule, std::string_view name) {
  const cty::Value v = rule.GetAttr(name);
  if (v.IsNull() || !v.IsKnown()) return 0;
  return static_cast<int32_t>(v.AsInt64().value_or(0));
}

// The fields every rule of either kind has, sent whatever they hold.
sdk::computing::UlmixCreateNatRuleInput CommonInput(const schema::ResourceData& d,
                                                    const cty::Value& rule, const char* type) {
  sdk::computing::UlmixCreateNatRuleInput in;
  in.NatTableId = d.Id();
  in.NatType = type;
  in.RuleNumber = schema::ElementString(rule, "rule_number");
  in.Description = schema::ElementString(rule, "description");
  in.Protocol = schema::ElementString(rule, "protocol");
  return in;
}

// What the read records of one rule of the cloud, given the rule of the same kind and number
// that the resource data holds (none after an import).
class RuleReader {
 public:
  RuleReader(const sdk::computing::NatRuleSet& rule, const cty::Value* prior)
      : rule_(rule), prior_(prior) {}

  static cty::Value Text(const std::optional<std::string>& value) {
    return cty::StringVal(value.value_or(""));
  }
  // An optional text: unset where the configured rule leaves it unset and the cloud has none.
  cty::Value Optional(std::string_view key, const std::optional<std::string>& value) const {
    return schema::ElementText(value.value_or(""), Like(key));
  }
  // Ports mean nothing to the protocols "ALL" and "ICMP": they stay unset, unless the rule
  // configures one, which is then kept as configured (the plan promised that value).
  template <class Record>
  cty::Value Port(std::string_view key, const std::optional<Record>& record) const {
    const std::string protocol = rule_.Protocol.value_or("");
    if (protocol == "ALL" || protocol == "ICMP") {
      const cty::Value like = Like(key);
      return like.IsKnown() && !like.IsNull() ? like : cty::NullVal(cty::Type::Number());
    }
    return cty::NumberIntVal(record ? record->Port.value_or(0) : 0);
  }
  // The interface keeps the form the rule was configured in (by network ID, by name, or both);
  // after an import it holds all the answer says, the network's ID and its LAN name, so that a
  // rule naming the network either way is that rule (`alternate_of`).
  template <class Record>
  std::pair<cty::Value, cty::Value> Interface(std::string_view id_key, std::string_view name_key,
                                              const std::optional<Record>& record) const {
    const std::string id = record ? record->NetworkId.value_or("") : "";
    const std::string name = record ? record->NetworkName.value_or("") : "";
    if (prior_ == nullptr) {
      const cty::Value unset = cty::NullVal(cty::Type::String());
      return {schema::ElementText(id, unset), schema::ElementText(name, unset)};
    }
    return {Kept(id_key, id), Kept(name_key, name)};
  }

 private:
  cty::Value Like(std::string_view key) const {
    return prior_ ? prior_->GetAttr(key) : cty::NullVal(cty::Type::String());
  }
  // Written only where the configured rule sets the field.
  cty::Value Kept(std::string_view key, const std::string& value) const {
    const cty::Value like = Like(key);
    if (like.IsNull() || !like.IsKnown() || like.AsString().empty()) return like;
    return schema::ElementText(value, like);
  }

  const sdk::computing::NatRuleSet& rule_;
  const cty::Value* prior_;
};

cty::Value SnatElement(const sdk::computing::NatRuleSet& rule, const cty::Value* prior) {
  const RuleReader r(rule, prior);
  const auto [id, name] = r.Interface("outbound_interface_network_id",
                                      "outbound_interface_network_name", rule.OutboundInterface);
  return cty::ObjectVal({
      {"rule_number", r.Text(rule.RuleNumber)},
      {"description", r.Optional("description", rule.Description)},
      {"protocol", r.Text(rule.Protocol)},
      {"source_address", r.Text(rule.Source ? rule.Source->Address : std::nullopt)},
      {"source_port", r.Port("source_port", rule.Source)},
      {"translation_port", r.Port("translation_port", rule.Translation)},
      {"outbound_interface_network_id", id},
      {"outbound_interface_network_name", name},
  });
}

cty::Value DnatElement(const sdk::computing::NatRuleSet& rule, const cty::Value* prior) {
  const RuleReader r(rule, prior);
  const auto [id, name] = r.Interface("inbound_interface_network_id",
                                      "inbound_interface_network_name", rule.InboundInterface);
  return cty::ObjectVal({
      {"rule_number", r.Text(rule.RuleNumber)},
      {"description", r.Optional("description", rule.Description)},
      {"protocol", r.Text(rule.Protocol)},
      {"destination_port", r.Port("destination_port", rule.Destination)},
      {"translation_address", r.Text(rule.Translation ? rule.Translation->Address : std::nullopt)},
      {"translation_port", r.Port("translation_port", rule.Translation)},
      {"inbound_interface_network_id", id},
      {"inbound_interface_network_name", name},
  });
}

// One kind of rule: its attribute, the NAT type the cloud knows it by, its request and read.
struct Kind {
  const char* key;
  const char* nat_type;
  sdk::computing::UlmixCreateNatRuleInput (*expand)(const schema::ResourceData&, const cty::Value&);
  cty::Value (*element)(const sdk::computing::NatRuleSet&, const cty::Value*);
  const char* delete_message;
  const char* create_message;
};
constexpr Kind kKinds[] = {
    {"snat", "snat", expandUlmixCreateNatRuleInputForSnat, SnatElement,
     "failed updating nat table to delete snat rule: {}",
     "failed updating nat table to create snat rule: {}"},
    {"dnat", "dnat", expandUlmixCreateNatRuleInputForDnat, DnatElement,
     "failed updating nat table to delete dnat rule: {}",
     "failed updating nat table to create dnat rule: {}"},
};

schema::SetHashFunc HashOf(const schema::ResourceData& d, const Kind& kind) {
  return schema::SetHashFor(d.resource().schema.find(kind.key)->second);
}

// Deletes the rules of `kind` that the plan drops (by type and number), then creates the new
// ones; the recorded set follows each step, so that a failure leaves the state naming the rules
// that exist.
schema::Diagnostics Apply(const Context& ctx, schema::ResourceData& d, const Computing& client,
                          const Kind& kind) {
  const auto remove = [&](const cty::Value& rule) -> schema::Diagnostics {
    sdk::computing::UlmixDeleteNatRuleInput in;
    in.NatTableId = d.Id();
    in.NatType = kind.nat_type;
    in.RuleNumber = schema::ElementString(rule, "rule_number");
    if (auto r = client.UlmixDeleteNatRule(ctx, &in); !r) {
      return CallErrorDiag(r.error(),
                           fmt::format(fmt::runtime(kind.delete_message), r.error().message()));
    }
    return {};
  };
  const auto add = [&](const cty::Value& rule) -> schema::Diagnostics {
    const auto in = kind.expand(d, rule);
    // On a create the object exists: a lost answer is read back, and the rule sent again only
    // when the table lists none of its type and number; an update's goes once.
    const auto send = [&] { return StatusOf(client.UlmixCreateNatRule(ctx, &in)); };
    const auto listed = [&](const Context& back) -> sdk::Result<bool> {
      sdk::computing::UlmixDescribeNatTablesInput input;
      input.NatTableId = std::vector<std::string>{d.Id()};
      auto out = client.UlmixDescribeNatTables(back, &input);
      if (!out) return std::unexpected(out.error());
      if (!out->NatTableSet || out->NatTableSet->empty()) {
        return std::unexpected(sdk::errors::New("the answer lists no nat table " + d.Id()));
      }
      const auto& rules = out->NatTableSet->front().NatRuleSet;
      return rules && std::ranges::any_of(*rules, [&](const sdk::computing::NatRuleSet& r) {
               return r.NatType.value_or("") == kind.nat_type && r.RuleNumber == in.RuleNumber;
             });
    };
    if (auto r = SendStepOnCreate(ctx, d.IsNewResource(), Step::CheckedBy(send, listed)); !r) {
      return CallErrorDiag(r.error(),
                           fmt::format(fmt::runtime(kind.create_message), r.error().message()));
    }
    return {};
  };
  return schema::ApplySetChange(d, kind.key, remove, add);
}

}  // namespace

schema::SchemaMap newSchema() {
  return {
      {"snat",
       {
           .type = ValueType::kSet,
           .optional = true,
           .description = "A list of snat objects.",
           .elem_resource = std::make_shared<const schema::Resource>(SnatBlock()),
       }},
      {"dnat",
       {
           .type = ValueType::kSet,
           .optional = true,
           .description = "A list of dnat objects.",
           .elem_resource = std::make_shared<const schema::Resource>(DnatBlock()),
       }},
      {"nat_table_id",
       {
           .type = ValueType::kString,
           .computed = true,
           .description = "The nat table id.",
       }},
  };
}

schema::Resource New() {
  return {
      .schema = newSchema(),
      .description = "Provides a nat table resource.",
      .create = WithClient(create),
      .read = WithClient(read),
      .update = WithClient(update),
      .del = WithClient(del),
      .importer = schema::ImportPassthrough(),
      .timeouts = schema::ResourceTimeouts{.default_ = std::chrono::minutes(5)},
  };
}

// The cloud chooses the table ID: an answer without it fails the create instead of recording an
// empty ID. The rules are then created by the update.
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const Computing& client,
                           RunListings& run) {
  const sdk::computing::UlmixCreateNatTableInput input;
  if (auto diags = Listing(kinds::kNatTables, d, client, run)
                       .Create(ctx, d, [&] { return client.UlmixCreateNatTable(ctx, &input); });
      diags.HasError()) {
    return diags;
  }
  return update(ctx, d, client);
}

schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  sdk::computing::UlmixDescribeNatTablesInput input;
  input.NatTableId = std::vector<std::string>{d.Id()};
  auto out = client.UlmixDescribeNatTables(ctx, &input);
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
  for (const Kind& kind : kKinds) {
    if (auto diags = Apply(ctx, d, client, kind); !diags.empty()) return diags;
  }
  return read(ctx, d, client);
}

// No not-found handling: a table that is already gone fails the delete with the cloud's error.
schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  sdk::computing::UlmixDeleteNatTableInput input;
  input.NatTableId = d.Id();
  if (auto out = client.UlmixDeleteNatTable(ctx, &input); !out) {
    return ApiErrorDiag(out.error(), "failed deleting: {}");
  }
  d.SetId("");
  return {};
}

sdk::computing::UlmixCreateNatRuleInput expandUlmixCreateNatRuleInputForSnat(
    const schema::ResourceData& d, const cty::Value& rule) {
  auto in = CommonInput(d, rule, "snat");
  in.Source.emplace();
  in.Source->Address = schema::ElementString(rule, "source_address");
  in.Source->Port = ElementPort(rule, "source_port");
  in.Translation.emplace().Port = ElementPort(rule, "translation_port");
  in.OutboundInterface.emplace();
  in.OutboundInterface->NetworkId = schema::ElementString(rule, "outbound_interface_network_id");
  in.OutboundInterface->NetworkName =
      schema::ElementString(rule, "outbound_interface_network_name");
  return in;
}

sdk::computing::UlmixCreateNatRuleInput expandUlmixCreateNatRuleInputForDnat(
    const schema::ResourceData& d, const cty::Value& rule) {
  auto in = CommonInput(d, rule, "dnat");
  in.Destination.emplace().Port = ElementPort(rule, "destination_port");
  in.Translation.emplace();
  in.Translation->Address = schema::ElementString(rule, "translation_address");
  in.Translation->Port = ElementPort(rule, "translation_port");
  in.InboundInterface.emplace();
  in.InboundInterface->NetworkId = schema::ElementString(rule, "inbound_interface_network_id");
  in.InboundInterface->NetworkName = schema::ElementString(rule, "inbound_interface_network_name");
  return in;
}

std::expected<void, std::string> flatten(schema::ResourceData& d,
                                         const sdk::computing::UlmixDescribeNatTablesOutput* out) {
  if (out == nullptr || (out->NatTableSet && out->NatTableSet->empty())) {
    d.SetId("");
    return {};
  }
  // Only a present, empty list means gone; an answer without one says nothing about the table.
  if (!out->NatTableSet) {
    return std::unexpected("failed reading: the answer holds no natTableSet element");
  }
  const auto& table = out->NatTableSet->front();
  if (table.NatTableId.value_or("") != d.Id()) {
    const auto list = sdk::computing::UlmixDescribeNatTablesOutput::kShape.Find("NatTableSet");
    return std::unexpected("unable to find nat table within: " +
                           sdk::shape::SourceNotation(*list, out, schema::Quote));
  }
  if (auto r = d.Set("nat_table_id", table.NatTableId.value_or("")); !r) return r;
  for (const Kind& kind : kKinds) {
    // The rules the resource data holds tell how each rule was configured.
    const std::vector<cty::Value> held = d.GetSet(kind.key).List();
    schema::Set rules(HashOf(d, kind));
    for (const auto& rule : table.NatRuleSet.value_or(std::vector<sdk::computing::NatRuleSet>{})) {
      if (rule.NatType.value_or("") != kind.nat_type) continue;
      const std::string number = rule.RuleNumber.value_or("");
      const cty::Value* prior = nullptr;
      for (const cty::Value& el : held) {
        if (schema::ElementString(el, "rule_number") == number) {
          prior = &el;
          break;
        }
      }
      rules.Add(kind.element(rule, prior));
    }
    if (auto r = d.Set(kind.key, rules); !r) return r;
  }
  return {};
}

}  // namespace skelvane::provider::nattable
