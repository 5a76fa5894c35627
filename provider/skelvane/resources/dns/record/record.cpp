#include "provider/skelvane/resources/dns/record/record.h"

#include <fmt/format.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/schema/retry.h"
#include "framework/schema/set.h"
#include "framework/schema/validators.h"
#include "provider/skelvane/client/client.h"
#include "provider/skelvane/validator/validator.h"
#include "sdk/runtime/strings.h"
#include "sdk/service/dns/api_client.h"
#include "sdk/service/dns/api_op_recordsets.h"
#include "sdk/service/dns/types/recordsets.h"

namespace skelvane::provider::record {
namespace {

using schema::ValueType;

// The code the service answers with when the zone is gone (and the record with it).
constexpr std::string_view kNotFound = "NoSuchHostedZone";

schema::Schema Text(const char* description, schema::ValidateDiagFunc validate = nullptr) {
  return {.type = ValueType::kString,
          .optional = true,
          .force_new = true,
          .description = description,
          .validate_diag_func = std::move(validate)};
}

schema::Schema OneBlock(const char* description, schema::Resource block,
                        std::vector<std::string> conflicts = {}) {
  return {.type = ValueType::kList,
          .optional = true,
          .force_new = true,
          .description = description,
          .elem_resource = std::make_shared<const schema::Resource>(std::move(block)),
          .max_items = 1,
          .conflicts_with = std::move(conflicts)};
}

schema::Resource HealthCheckBlock() {
  schema::Schema protocol = Text("The health check protocol.");
  protocol.validate_func = schema::StringInSlice({"HTTP", "HTTPS", "TCP"});
  return {
      .schema = {
          {"protocol", std::move(protocol)},
          {"ip_address",
           Text("The health check IP address.", validator::StringRuneCountBetween(1, 32))},
          {"port",
           {.type = ValueType::kInt,
            .optional = true,
            .force_new = true,
            .description = "The health check port.",
            .validate_func = schema::IntBetween(1, 65535),
            .api_int_bits = 32}},
          {"resource_path", Text("The health check resource path if using HTTP or HTTPS protocol.",
                                 validator::StringRuneCountBetween(0, 255))},
          {"resource_domain",
           Text("The health check resource domain if using HTTP or HTTPS protocol.",
                validator::StringRuneCountBetween(0, 255))},
      }};
}

schema::Resource FailoverBlock() {
  schema::Schema type = Text("The record failover type.");
  type.validate_func = schema::StringInSlice({"PRIMARY", "SECONDARY"});
  return {.schema = {
              {"type", std::move(type)},
              {"health_check",
               OneBlock("The configs for health check if using failover.", HealthCheckBlock())},
          }};
}

schema::Resource WeightedBlock() {
  return {.schema = {{"weight",
                      {.type = ValueType::kInt,
                       .optional = true,
                       .force_new = true,
                       .description = "The record weighted value.",
                       .api_int_bits = 32}}}};
}

// The one block of a list of at most one, or null.
std::optional<cty::Value> FirstBlock(const cty::Value& list) {
  if (list.IsNull() || !list.IsKnown() || list.Length() == 0) return std::nullopt;
  const cty::Value block = list.Index(0);
  if (block.IsNull() || !block.IsKnown()) return std::nullopt;
  return block;
}

std::optional<std::int32_t> BlockInt(const cty::Value& block, const char* name) {
  const cty::Value v = block.GetAttr(name);
  if (v.IsNull() || !v.IsKnown()) return std::nullopt;
  auto n = v.AsInt64();
  if (!n) return std::nullopt;
  return static_cast<std::int32_t>(*n);
}

// Empty texts and zero numbers of a read-back block are null, as the configuration has them when
// they are not set (an empty text would make the block differ from the configured one).
cty::Value TextOrNull(const std::optional<std::string>& s) {
  return s.value_or("").empty() ? cty::NullVal(cty::Type::String()) : cty::StringVal(*s);
}
cty::Value IntOrNull(const std::optional<std::int32_t>& n) {
  return n ? cty::NumberIntVal(*n) : cty::NullVal(cty::Type::Number());
}

// A health check is read back only when it is complete (protocol, address and port); an
// incomplete one reads as none, so that a record configured without one converges.
cty::Value flattenHealthCheck(const std::optional<sdk::dns::XulmixHealthCheckConfig>& hc) {
  if (!hc || hc->Protocol.value_or("").empty() || hc->IPAddress.value_or("").empty() || !hc->Port) {
    return cty::EmptyTupleVal();
  }
  return cty::TupleVal({cty::ObjectVal({
      {"protocol", TextOrNull(hc->Protocol)},
      {"ip_address", TextOrNull(hc->IPAddress)},
      {"port", IntOrNull(hc->Port)},
      {"resource_path", TextOrNull(hc->ResourcePath)},
      {"resource_domain", TextOrNull(hc->FullyQualifiedDomainName)},
  })});
}

// One block: the failover type with its health check, or an empty block when the record set
// has no failover (the configured one then shows as a change).
cty::Value flattenFailover(const sdk::dns::ResourceRecordSets& rs) {
  if (rs.Failover.value_or("").empty()) {
    return cty::TupleVal({cty::ObjectVal(
        {{"type", cty::NullVal(cty::Type::String())}, {"health_check", cty::EmptyTupleVal()}})});
  }
  return cty::TupleVal(
      {cty::ObjectVal({{"type", TextOrNull(rs.Failover)},
                       {"health_check", flattenHealthCheck(rs.XulmixHealthCheckConfig)}})});
}

bool HasBlock(const schema::ResourceData& d, const char* key) {
  return FirstBlock(d.Get(key)).has_value();
}

}  // namespace

schema::SchemaMap newSchema() {
  schema::Schema ttl{.type = ValueType::kInt,
                     .optional = true,
                     .force_new = true,
                     .description = "The TTL of the record.",
                     .default_value = cty::NumberIntVal(3600),
                     .validate_func = schema::IntBetween(60, 86400),
                     .api_int_bits = 32};
  auto required = [](const char* description) {
    return schema::Schema{.type = ValueType::kString,
                          .required = true,
                          .force_new = true,
                          .description = description};
  };
  // Another spelling of the same name (a final dot, case, relative or fully qualified) is the
  // same record set: no replacement, after an import either.
  schema::Schema name = required("The name of the record.");
  name.diff_suppress = [](std::string_view, std::string_view old_value, std::string_view new_value,
                          const schema::ResourceData& d) {
    const std::string zone = d.GetString("zone_id");
    return !old_value.empty() && !new_value.empty() &&
           CanonicalName(zone, old_value) == CanonicalName(zone, new_value);
  };
  schema::Schema set_identifier = Text(
      "The unique identifier to differentiate records with routing policies from one another.");
  set_identifier.computed = true;
  return {
      {"zone_id", required("The ID of the hosted zone to contain this record.")},
      {"name", std::move(name)},
      {"type", required("The type of the record.")},
      {"record", required("The value of the record.")},
      {"ttl", std::move(ttl)},
      {"weighted_routing_policy",
       OneBlock("The configs for weighted routing policy. Conflicts with failover_routing_policy.",
                WeightedBlock(), {"failover_routing_policy"})},
      {"failover_routing_policy",
       OneBlock("The configs for failover routing policy. Conflicts with weighted_routing_policy.",
                FailoverBlock(), {"weighted_routing_policy"})},
      {"comment", Text("The comment of the record.", validator::StringRuneCountBetween(0, 255))},
      {"set_identifier", std::move(set_identifier)},
  };
}

schema::Resource New() {
  return {
      .schema = newSchema(),
      .description = "Provides a dns record resource.",
      .create = WithClient(create),
      .read = WithClient(read),
      .del = WithClient(del),
      .importer = schema::Importer{.state = WithClient(importState)},
      .timeouts = schema::ResourceTimeouts{.default_ = std::chrono::minutes(5)},
  };
}

schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const DNS& client) {
  const auto input = expandCreateChangeResourceRecordSetsInput(d);
  if (auto out = client.ChangeResourceRecordSets(ctx, &input); !out) {
    return CreateErrorDiag(d, d.GetString("set_identifier"), out.error(),
                           "failed creating dns record: {}");
  }
  return read(ctx, d, client);
}

namespace {

// How long the read of a create looks for the new set while the listing does not show it yet.
constexpr std::chrono::seconds kListedLimit{60};

// The record just made: the set of the configured name (in any spelling) and type that holds the
// configured value (another record set holding the same value is not this one). The last in the
// answer decides; nullopt when none has a set identifier.
std::optional<std::string> CreatedSet(const schema::ResourceData& d,
                                      const sdk::dns::ListResourceRecordSetsOutput& out) {
  const std::string zone = d.GetString("zone_id"), type = d.GetString("type");
  const std::string value = d.GetString("record");
  const std::string wanted = CanonicalName(zone, d.GetString("name"));
  std::optional<std::string> found;
  for (const auto& rs :
       out.ResourceRecordSets.value_or(std::vector<sdk::dns::ResourceRecordSets>{})) {
    if (!sdk::EqualFold(rs.Type.value_or(""), type) ||
        CanonicalName(zone, rs.Name.value_or("")) != wanted) {
      continue;
    }
    for (const auto& rr : rs.ResourceRecords.value_or(std::vector<sdk::dns::ResourceRecords>{})) {
      if (rr.Value.value_or("") == value) found = rs.SetIdentifier.value_or("");
    }
  }
  if (found && found->empty()) return std::nullopt;
  return found;
}

// One listing; a zone that is gone is nullopt, an answer without its listing an error.
std::expected<std::optional<sdk::dns::ListResourceRecordSetsOutput>, schema::Diagnostics> List(
    const Context& ctx, const schema::ResourceData& d, const DNS& client) {
  const auto input = expandListResourceRecordSets(d);
  auto out = client.ListResourceRecordSets(ctx, &input);
  if (!out) {
    if (HasApiCode(out.error(), kNotFound)) return std::nullopt;
    return std::unexpected(ApiErrorDiag(out.error(), "failed reading dns record: {}"));
  }
  if (!out->ResourceRecordSets) {
    return std::unexpected(schema::ErrorDiag(
        "failed reading dns record: the answer holds no ResourceRecordSets element"));
  }
  return std::move(*out);
}

// The read of a create: the listing until it shows the new set (it may lag behind the change
// for a moment; failed calls are polled through), so that a set the create made is recorded.
// When it never shows, the create fails and keeps a configured set identifier.
schema::Diagnostics ReadCreated(const Context& ctx, schema::ResourceData& d, const DNS& client) {
  sdk::dns::ListResourceRecordSetsOutput listed;
  std::optional<std::string> found;
  std::optional<schema::Diagnostics> failed;
  auto done = schema::RetryContext(ctx, kListedLimit, [&]() -> schema::RetryResult {
    auto out = List(ctx, d, client);
    failed = out ? std::nullopt : std::optional(out.error());
    if (!out) return std::unexpected(schema::RetryError::Retryable(out.error()[0].summary));
    if (!*out) {
      return std::unexpected(schema::RetryError::NonRetryable(
          fmt::format("failed creating dns record: the zone {} is gone",
                      schema::Quote(d.GetString("zone_id")))));
    }
    found = CreatedSet(d, **out);
    if (!found) return std::unexpected(schema::RetryError::Retryable("not listed yet"));
    listed = std::move(**out);
    return {};
  });
  if (!done) {
    schema::Diagnostics diags =
        failed ? *failed
               : schema::ErrorDiag(
                     done.error().kind() == schema::RetryError::Kind::kFinal
                         ? done.error().message()
                         : fmt::format("failed creating dns record: the zone {} lists no record "
                                       "set {} of type {} with the value {} and a set identifier",
                                       schema::Quote(d.GetString("zone_id")),
                                       schema::Quote(d.GetString("name")),
                                       schema::Quote(d.GetString("type")),
                                       schema::Quote(d.GetString("record"))));
    return schema::FailCreate(d, schema::CreateOutcome::kMayExist, d.GetString("set_identifier"),
                              std::move(diags));
  }
  d.SetId(*found);
  if (auto r = flatten(d, &listed); !r) return schema::ErrorDiag(r.error());
  return {};
}

}  // namespace

schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const DNS& client) {
  if (d.IsNewResource()) return ReadCreated(ctx, d, client);
  auto out = List(ctx, d, client);
  if (!out) return out.error();
  if (!*out) {
    d.SetId("");
    return {};
  }
  if (auto r = flatten(d, &**out); !r) return schema::ErrorDiag(r.error());
  return {};
}

schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const DNS& client) {
  const auto input = expandDeleteChangeResourceRecordSetsInput(d);
  if (auto out = client.ChangeResourceRecordSets(ctx, &input); !out) {
    return ApiErrorDiag(out.error(), "failed deleting dns record error: {}");
  }
  d.SetId("");
  return {};
}

schema::Diagnostics importState(const Context&, schema::ResourceData& d, const DNS&) {
  auto parts = validateDnsRecordImportString(d.Id());
  if (!parts) return schema::ErrorDiag(parts.error());
  if (auto r = populateDnsRecordFromImport(d, *parts); !r) return schema::ErrorDiag(r.error());
  return {};
}

namespace {

sdk::dns::ChangeResourceRecordSetsInput ChangeOf(const schema::ResourceData& d,
                                                 const char* action) {
  sdk::dns::RequestChange change;
  change.Action = action;
  change.RequestResourceRecordSet = expandRequestResourceRecordSetInput(d);
  sdk::dns::RequestChanges changes;
  changes.RequestChange = std::move(change);
  sdk::dns::ChangeResourceRecordSetsInput in;
  in.ZoneID = d.GetString("zone_id");
  in.RequestChangeBatch = sdk::dns::RequestChangeBatch{};
  in.RequestChangeBatch->ListOfRequestChanges = std::vector{std::move(changes)};
  return in;
}

}  // namespace

sdk::dns::ChangeResourceRecordSetsInput expandCreateChangeResourceRecordSetsInput(
    const schema::ResourceData& d) {
  return ChangeOf(d, "CREATE");
}

sdk::dns::ChangeResourceRecordSetsInput expandDeleteChangeResourceRecordSetsInput(
    const schema::ResourceData& d) {
  return ChangeOf(d, "DELETE");
}

sdk::dns::ListResourceRecordSetsInput expandListResourceRecordSets(const schema::ResourceData& d) {
  sdk::dns::ListResourceRecordSetsInput in;
  in.Identifier = d.Id();
  in.Name = d.GetString("name");
  in.Type = d.GetString("type");
  in.ZoneID = d.GetString("zone_id");
  return in;
}

sdk::dns::RequestResourceRecordSet expandRequestResourceRecordSetInput(
    const schema::ResourceData& d) {
  sdk::dns::RequestResourceRecordSet rs;
  rs.Name = d.GetString("name");
  rs.SetIdentifier = d.GetString("set_identifier");
  rs.TTL = static_cast<std::int32_t>(d.GetInt("ttl"));
  rs.Type = d.GetString("type");
  rs.XulmixComment = d.GetString("comment");
  sdk::dns::RequestResourceRecords value;
  value.RequestResourceRecord = sdk::dns::RequestResourceRecord{};
  value.RequestResourceRecord->Value = d.GetString("record");
  rs.ListOfRequestResourceRecords = std::vector{std::move(value)};
  if (auto weighted = FirstBlock(d.Get("weighted_routing_policy"))) {
    rs.Weight = BlockInt(*weighted, "weight");
  }
  if (auto failover = FirstBlock(d.Get("failover_routing_policy"))) {
    rs.Failover = schema::ElementString(*failover, "type");
    if (auto hc = FirstBlock(failover->GetAttr("health_check"))) {
      sdk::dns::RequestXulmixHealthCheckConfig c;
      c.FullyQualifiedDomainName = schema::ElementString(*hc, "resource_domain");
      c.IPAddress = schema::ElementString(*hc, "ip_address");
      c.Port = BlockInt(*hc, "port");
      c.Protocol = schema::ElementString(*hc, "protocol");
      c.ResourcePath = schema::ElementString(*hc, "resource_path");
      rs.RequestXulmixHealthCheckConfig = std::move(c);
    }
  }
  return rs;
}

std::string CanonicalName(std::string_view zone, std::string_view name) {
  const auto plain = [](std::string_view s) {
    if (!s.empty() && s.back() == '.') s.remove_suffix(1);
    return sdk::ToLower(s);
  };
  const std::string z = plain(zone);
  std::string n = plain(name);
  if (n.empty() || n == "@") return z;
  if (n == z || n.ends_with("." + z)) return n;
  return n + "." + z;
}

std::string flattenName(const schema::ResourceData& d, std::string_view service_name) {
  const std::string zone = d.GetString("zone_id"), name = d.GetString("name");
  const std::string listed = CanonicalName(zone, service_name);
  if (!name.empty() && listed == CanonicalName(zone, name)) return name;
  if (listed == CanonicalName(zone, "@")) return "@";
  return std::string(service_name);
}

std::expected<void, std::string> flatten(schema::ResourceData& d,
                                         const sdk::dns::ListResourceRecordSetsOutput* out) {
  if (out == nullptr || (out->ResourceRecordSets && out->ResourceRecordSets->empty())) {
    d.SetId("");
    return {};
  }
  if (!out->ResourceRecordSets) {
    return std::unexpected(
        "failed reading dns record: the answer holds no ResourceRecordSets element");
  }
  const sdk::dns::ResourceRecordSets* mine = nullptr;
  for (const auto& rs : *out->ResourceRecordSets) {
    if (rs.SetIdentifier.value_or("") == d.Id()) mine = &rs;
  }
  // A listing that answers but does not hold the record: it is gone.
  if (mine == nullptr) {
    d.SetId("");
    return {};
  }
  const auto& rs = *mine;
  if (!rs.ResourceRecords || rs.ResourceRecords->empty() || !rs.Name) {
    return std::unexpected(
        "failed reading dns record: the record set holds no name or no ResourceRecords");
  }
  if (auto r = d.Set("set_identifier", rs.SetIdentifier.value_or("")); !r) return r;
  if (auto r = d.Set("name", flattenName(d, *rs.Name)); !r) return r;
  if (auto r = d.Set("type", rs.Type.value_or("")); !r) return r;
  if (auto r = d.Set("record", rs.ResourceRecords->front().Value.value_or("")); !r) return r;
  if (auto r = d.Set("ttl", static_cast<std::int64_t>(rs.TTL.value_or(0))); !r) return r;
  if (HasBlock(d, "weighted_routing_policy")) {
    auto r = d.Set("weighted_routing_policy",
                   cty::TupleVal({cty::ObjectVal({{"weight", IntOrNull(rs.Weight)}})}));
    if (!r) return r;
  }
  if (HasBlock(d, "failover_routing_policy")) {
    if (auto r = d.Set("failover_routing_policy", flattenFailover(rs)); !r) return r;
  }
  return d.Set("comment", rs.XulmixComment.value_or(""));
}

std::expected<ImportParts, std::string> validateDnsRecordImportString(std::string_view id) {
  std::vector<std::string> parts;
  for (std::size_t start = 0;;) {
    const auto p = id.find('_', start);
    parts.emplace_back(id.substr(start, p == std::string_view::npos ? p : p - start));
    if (p == std::string_view::npos) break;
    start = p + 1;
  }
  const auto fail = [id](std::string_view reason) {
    return std::unexpected(fmt::format(
        "unexpected format of import string ({}), expected SETIDENTIFIER_ZONEID_NAME: {}",
        schema::Quote(id), reason));
  };
  if (parts.size() < 3) return fail("invalid parts");
  if (parts[2].empty()) return fail("name must be required");
  if (parts[1].empty()) return fail("zone_id must be required");
  if (parts[0].empty()) return fail("set_identifier must be required");
  std::string name = parts[2];
  for (std::size_t i = 3; i < parts.size(); ++i) name += "_" + parts[i];
  return ImportParts{parts[0], parts[1], name};
}

std::expected<void, std::string> populateDnsRecordFromImport(schema::ResourceData& d,
                                                             const ImportParts& parts) {
  if (auto r = d.Set("set_identifier", parts.set_identifier); !r) return r;
  d.SetId(parts.set_identifier);
  if (auto r = d.Set("zone_id", parts.zone_id); !r) return r;
  return d.Set("name", parts.name);
}

}  // namespace skelvane::provider::record
