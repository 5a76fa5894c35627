#include "provider/skelvane/resources/dns/record/record.h"

#include <fmt/format.h>

#include <algorithm>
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
#include "provider/skelvane/client/lost_create.h"
#include "provider/skelvane/client/neighbours.h"
#include "provider/skelvane/client/record_path.h"
#include "provider/skelvane/internal/mutexkv/mutexkv.h"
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

// A health check as the answer gives it, null where it leaves a value out; none when the answer
// has none, or one without any value.
cty::Value flattenHealthCheck(const std::optional<sdk::dns::XulmixHealthCheckConfig>& hc) {
  if (!hc || (hc->Protocol.value_or("").empty() && hc->IPAddress.value_or("").empty() &&
              !hc->Port && hc->ResourcePath.value_or("").empty() &&
              hc->FullyQualifiedDomainName.value_or("").empty())) {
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

// Whether the answer gives a failover policy: a failover role or a health check.
bool HasFailover(const sdk::dns::ResourceRecordSets& rs) {
  return !rs.Failover.value_or("").empty() ||
         flattenHealthCheck(rs.XulmixHealthCheckConfig).Length() != 0;
}

// One block: the failover type (null when the record set has none) with its health check.
cty::Value flattenFailover(const sdk::dns::ResourceRecordSets& rs) {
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
  // The service answers the type in its own case: another case is the same type.
  schema::Schema type = required("The type of the record.");
  type.diff_suppress = [](std::string_view, std::string_view old_value, std::string_view new_value,
                          const schema::ResourceData&) {
    return !old_value.empty() && sdk::EqualFold(old_value, new_value);
  };
  // A routing-policy block that holds nothing the answer gives (no weight; no failover role and
  // no health check) is sent alike with or without it: after an import it is recorded in place.
  schema::Schema weighted =
      OneBlock("The configs for weighted routing policy. Conflicts with failover_routing_policy.",
               WeightedBlock(), {"failover_routing_policy"});
  weighted.write_only = true;
  schema::Schema failover =
      OneBlock("The configs for failover routing policy. Conflicts with weighted_routing_policy.",
               FailoverBlock(), {"weighted_routing_policy"});
  failover.write_only = true;
  schema::Schema set_identifier = Text(
      "The unique identifier to differentiate records with routing policies from one another.");
  set_identifier.computed = true;
  return {
      {"zone_id",
       neighbours::kDnsZone.On(required("The ID of the hosted zone to contain this record."))},
      {"name", std::move(name)},
      {"type", std::move(type)},
      {"record", required("The value of the record.")},
      {"ttl", std::move(ttl)},
      {"weighted_routing_policy", std::move(weighted)},
      {"failover_routing_policy", std::move(failover)},
      {"comment", Text("The comment of the record.", validator::StringRuneCountBetween(0, 255))},
      {"set_identifier", std::move(set_identifier)},
  };
}

namespace {

// How long the read of a create looks for the new set while the listing does not show it yet.
constexpr std::chrono::seconds kListedLimit{60};

using RecordSets = std::vector<sdk::dns::ResourceRecordSets>;

// Creates of one name and type are made one at a time, so that the set that appears between the
// listings before and after a change is that change's.
mutexkv::MutexKV& CreateLocks() {
  static mutexkv::MutexKV table;
  return table;
}

std::string LockKey(const schema::ResourceData& d) {
  const std::string zone = d.GetString("zone_id");
  return fmt::format("{}|{}|{}", CanonicalName(zone, "@"), CanonicalName(zone, d.GetString("name")),
                     sdk::ToLower(d.GetString("type")));
}

// A listed set of the record's name (in any spelling) and type (in any case; any type while the
// state has none, after an import).
bool OfNameAndType(const schema::ResourceData& d, const sdk::dns::ResourceRecordSets& rs) {
  const std::string zone = d.GetString("zone_id"), type = d.GetString("type");
  return (type.empty() || sdk::EqualFold(rs.Type.value_or(""), type)) &&
         CanonicalName(zone, rs.Name.value_or("")) == CanonicalName(zone, d.GetString("name"));
}

// A health check as one text: its protocol, address, port, path and domain ("" for none).
std::string HealthCheckText(std::string_view protocol, std::string_view ip,
                            std::optional<std::int32_t> port, std::string_view path,
                            std::string_view domain) {
  if (protocol.empty() && ip.empty() && !port && path.empty() && domain.empty()) return "";
  return fmt::format("{}|{}|{}|{}|{}", protocol, ip, port ? std::to_string(*port) : "", path,
                     domain);
}

// The health check that the record's create sends ("" for none).
std::string SentHealthCheck(const schema::ResourceData& d) {
  const auto failover = FirstBlock(d.Get("failover_routing_policy"));
  const auto hc = failover ? FirstBlock(failover->GetAttr("health_check")) : std::nullopt;
  if (!hc) return "";
  return HealthCheckText(schema::ElementString(*hc, "protocol"),
                         schema::ElementString(*hc, "ip_address"), BlockInt(*hc, "port"),
                         schema::ElementString(*hc, "resource_path"),
                         schema::ElementString(*hc, "resource_domain"));
}

std::string ShownHealthCheck(const sdk::dns::ResourceRecordSets& rs) {
  const auto& hc = rs.XulmixHealthCheckConfig;
  if (!hc) return "";
  return HealthCheckText(hc->Protocol.value_or(""), hc->IPAddress.value_or(""), hc->Port,
                         hc->ResourcePath.value_or(""), hc->FullyQualifiedDomainName.value_or(""));
}

// A listed set that this record's create could have made: it has a set identifier, and the
// record's name and type.
bool OfRecord(const schema::ResourceData& d, const sdk::dns::ResourceRecordSets& rs) {
  return !rs.SetIdentifier.value_or("").empty() && OfNameAndType(d, rs);
}

// What a set shows of the settings a create sends: its values (a set that holds another value too
// is none that a create of one value made), TTL, weight, failover role and health check, and its
// comment.
std::string ValuesOf(const sdk::dns::ResourceRecordSets& rs) {
  std::string out;
  if (!rs.ResourceRecords) return out;
  for (const auto& rr : *rs.ResourceRecords) {
    if (!out.empty()) out += '\n';
    out += rr.Value.value_or("");
  }
  return out;
}
std::string Number(const std::optional<std::int64_t>& n) {
  return n ? std::to_string(*n) : std::string();
}
std::optional<std::int64_t> Weight(const schema::ResourceData& d) {
  const auto weighted = FirstBlock(d.Get("weighted_routing_policy"));
  const auto weight = weighted ? BlockInt(*weighted, "weight") : std::nullopt;
  return weight ? std::optional<std::int64_t>(*weight) : std::nullopt;
}
std::string FailoverRole(const schema::ResourceData& d) {
  const auto failover = FirstBlock(d.Get("failover_routing_policy"));
  return failover ? schema::ElementString(*failover, "type") : "";
}

using Set = sdk::dns::ResourceRecordSets;
constexpr Agreed<Set> kSetAgreed[] = {
    {.key = "record", .shown = &ValuesOf},
    {.key = "ttl",
     .shown = [](const Set& rs) { return std::to_string(rs.TTL.value_or(0)); },
     .sent = [](const schema::ResourceData& d) { return std::to_string(d.GetInt("ttl")); }},
    {.key = "weighted_routing_policy",
     .shown =
         [](const Set& rs) {
           return Number(rs.Weight ? std::optional<std::int64_t>(*rs.Weight) : std::nullopt);
         },
     .sent = [](const schema::ResourceData& d) { return Number(Weight(d)); }},
    {.key = "failover_routing_policy",
     .shown = [](const Set& rs) { return rs.Failover.value_or(""); },
     .sent = &FailoverRole},
    {.key = "comment", .shown = [](const Set& rs) { return rs.XulmixComment.value_or(""); }},
    // The failover policy's health check (its second row: the role is the first).
    {.key = "failover_routing_policy", .shown = &ShownHealthCheck, .sent = &SentHealthCheck},
};

// The sets a create of this record made, among those listed now (`sets`): not listed before it
// (`before`, with the run's answered IDs), agreeing with every setting sent, and with a configured
// set identifier that identifier (the cloud keeps the name, type and identifier unique). Without
// an identifier this proves nothing unless the change is known to have been taken: then its set
// is among them, and the only one is it.
std::vector<std::string> MadeSets(const schema::ResourceData& d, const ListedCreate& listed,
                                  const std::vector<Candidate>& sets,
                                  const std::vector<Candidate>& before) {
  const std::string configured = d.GetString("set_identifier");
  std::vector<std::string> made;
  for (const Candidate& c : sets) {
    if (std::ranges::find(made, c.id) != made.end()) continue;
    const bool listed_before =
        std::ranges::any_of(before, [&](const Candidate& b) { return b.id == c.id; });
    if (!listed_before && listed.Agrees(c) && (configured.empty() || c.id == configured)) {
      made.push_back(c.id);
    }
  }
  return made;
}

// One listing of the record's name and type; a zone that is gone is nullopt, an answer without
// its listing an error. An unconfirmed create's ID (of an earlier version) names no set and is
// not sent.
std::expected<std::optional<sdk::dns::ListResourceRecordSetsOutput>, sdk::Error> List(
    const Context& ctx, const schema::ResourceData& d, const DNS& client) {
  auto input = expandListResourceRecordSets(d);
  if (UnconfirmedBefore(d.Id())) input.Identifier = "";
  auto out = client.ListResourceRecordSets(ctx, &input);
  if (!out) {
    if (HasApiCode(out.error(), kNotFound)) return std::nullopt;
    return std::unexpected(out.error());
  }
  if (!out->ResourceRecordSets) {
    return std::unexpected(sdk::errors::New("the answer holds no ResourceRecordSets element"));
  }
  return std::move(*out);
}

std::string ReadFailed(const sdk::Error& err) {
  return "failed reading dns record: " + err.message();
}

schema::Diagnostics ReadCreated(const Context& ctx, schema::ResourceData& d, const DNS& client,
                                const ListedCreate& listed, const std::vector<Candidate>& before);

using Sets = sdk::dns::ListResourceRecordSetsOutput;

// The record sets of a zone, as the create path and the reads of a create's state describe them:
// the sets of the record's name and type (the listing is the record's own: filtered by the zone,
// name and type), each with its set identifier, which is its ID and its name (a configured one is
// the name that proves a set the create's own, and the cloud keeps it unique), and its value, TTL,
// weight and failover role (the settings a set must agree with). The cloud chooses the set
// identifier of a set created without one, and the change's answer carries none: the read of a
// change the cloud took finds the set it made (ReadCreated).
const ListedKind<DNS, Sets, Set, sdk::dns::ChangeResourceRecordSetsOutput> kRecordSets{
    .type = "skelvane_dns_record",
    .noun = "record set",
    .list = [](const Context& ctx, const DNS& client, std::string_view,
               const schema::ResourceData* d) -> sdk::Result<Sets> {
      if (d == nullptr)
        return std::unexpected(sdk::errors::New("a record set is listed by its record"));
      auto out = List(ctx, *d, client);
      if (!out) return std::unexpected(out.error());
      if (*out) return std::move(**out);
      Sets gone;  // the zone is gone, and every set with it
      gone.ResourceRecordSets.emplace();
      return gone;
    },
    .records = Path<&Sets::ResourceRecordSets>,
    .id = &provider::Text<&Set::SetIdentifier>,
    .name = &provider::Text<&Set::SetIdentifier>,
    .name_key = "set_identifier",
    .unique_name = true,
    .agreed = kSetAgreed,
    // The set's identifier in the zone and name its create's listing asks for.
    .import_id =
        [](const Set& rs, const schema::ResourceData* d) {
          if (d == nullptr) return std::string();
          return ImportParts{rs.SetIdentifier.value_or(""), d->GetString("zone_id"),
                             d->GetString("name")}
              .Text();
        },
    .failed = "failed creating dns record",
    .unconfirmed = true,
    .scope = &LockKey,
    .of = &OfRecord,
    .name_noun = "set identifier",
    .request_noun = "change",
    .described =
        [](const schema::ResourceData& d) {
          const std::string configured = d.GetString("set_identifier");
          return fmt::format(
              "a record set {} of type {} with the value {}{} in the zone {}",
              schema::Quote(d.GetString("name")), schema::Quote(d.GetString("type")),
              schema::Quote(d.GetString("record")),
              configured.empty() ? "" : " and the set identifier " + schema::Quote(configured),
              schema::Quote(d.GetString("zone_id")));
        },
    .taken = &ReadCreated,
};

// The read of a create that the cloud took: the listing until it shows the set the change made
// (it may lag behind the change for a moment; a transient failure is polled through, any other
// ends the wait at once). It settles which set the answer left unnamed, so a stop that came while
// the change was on the wire (its answer was awaited) or comes now does not end it: the cleanup
// budget does. A configured set identifier is the set's own, so the record stays in the state
// (tainted) under it when the set is not listed; without one, nothing proves which set is the
// change's unless it is the only new one, and the state keeps none.
schema::Diagnostics ReadCreated(const Context& ctx, schema::ResourceData& d, const DNS& client,
                                const ListedCreate& listed, const std::vector<Candidate>& before) {
  sdk::dns::ListResourceRecordSetsOutput found;
  std::vector<std::string> made;
  bool zone_gone = false;
  // Whether the last listing answered without the new set (rather than failing).
  bool unlisted = false;
  const Context look = ctx.Outlasting();
  auto done = schema::RetryContext(look, kListedLimit, [&]() -> schema::RetryResult {
    unlisted = false;
    auto out = List(look, d, client);
    if (!out) return std::unexpected(PollFailure(out.error(), ReadFailed(out.error())));
    if (!*out) {
      zone_gone = true;
      return std::unexpected(schema::RetryError::NonRetryable(
          fmt::format("failed creating dns record: the zone {} is gone",
                      schema::Quote(d.GetString("zone_id")))));
    }
    const auto sets = kRecordSets.Candidates(**out, &d);
    if (!sets) return std::unexpected(PollFailure(sets.error(), ReadFailed(sets.error())));
    made = MadeSets(d, listed, *sets, before);
    if (made.size() > 1) {
      return std::unexpected(schema::RetryError::NonRetryable(fmt::format(
          "failed creating dns record: the zone {} lists several new record sets {} of type {} "
          "with the value {}",
          schema::Quote(d.GetString("zone_id")), schema::Quote(d.GetString("name")),
          schema::Quote(d.GetString("type")), schema::Quote(d.GetString("record")))));
    }
    if (made.empty()) {
      unlisted = true;
      return std::unexpected(schema::RetryError::Retryable("not listed yet"));
    }
    found = std::move(**out);
    return {};
  });
  if (done) {
    listed.Claim(made.front());
    d.SetId(made.front());
    if (auto r = flatten(d, &found); !r) return schema::ErrorDiag(r.error());
    return {};
  }
  const std::string configured = d.GetString("set_identifier");
  auto diags = schema::ErrorDiag(
      done.error().kind() != schema::RetryError::Kind::kTimeout && !unlisted
          ? done.error().message()
          : fmt::format(
                "failed creating dns record: the zone {} lists no {}record set {} of "
                "type {} with the value {}{}",
                schema::Quote(d.GetString("zone_id")), configured.empty() ? "new " : "",
                schema::Quote(d.GetString("name")), schema::Quote(d.GetString("type")),
                schema::Quote(d.GetString("record")),
                configured.empty() ? "" : " and the set identifier " + schema::Quote(configured)));
  if (zone_gone) {
    d.SetId("");
    return diags;
  }
  if (configured.empty()) return listed.Unclaimed(ctx, d, before, std::move(diags));
  // The cloud took this change of an identifier that no set held before it (the create path
  // checked), and keeps the identifier unique: the set it made is this record's, though no
  // listing showed it.
  listed.Claim(configured);
  return schema::FailCreate(d, schema::CreateOutcome::kMayExist, configured, std::move(diags));
}

}  // namespace

schema::Resource New() {
  return {
      .schema = newSchema(),
      .description = "Provides a dns record resource.",
      .create = WithClient(create),
      .read = WithKind(kRecordSets, read),
      .del = WithKind(kRecordSets, del),
      .importer = schema::Importer{.state = WithClient(importState)},
      .timeouts = schema::ResourceTimeouts{.default_ = std::chrono::minutes(5)},
  };
}

// Creates of one name and type take turns (in this process), and each lists the sets of its name
// and type before its change, through the one create path of the listed kinds (kRecordSets). A
// lost answer keeps the set that a configured set identifier proves the change's own (tainted, so
// that the next apply replaces it); without that proof the state keeps nothing, and the error
// names the alike sets new since the listing before (ListedCreate).
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const DNS& client,
                           RunListings& run) {
  const mutexkv::KeyLocks held = CreateLocks().LockOne(LockKey(d));
  const auto input = expandCreateChangeResourceRecordSetsInput(d);
  return Listing(kRecordSets, d, client, run).Create(ctx, d, [&] {
    return client.ChangeResourceRecordSets(ctx, &input);
  });
}

schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const DNS& client) {
  auto out = List(ctx, d, client);
  if (!out) return schema::ErrorDiag(ReadFailed(out.error()));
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
    // A zone that went took its records along: what a read takes for gone.
    if (HasApiCode(out.error(), kNotFound)) {
      d.SetId("");
      return {};
    }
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
  // The set is known by its name, type and set identifier (a set identifier may repeat under
  // other names).
  const sdk::dns::ResourceRecordSets* mine = nullptr;
  for (const auto& rs : *out->ResourceRecordSets) {
    if (rs.SetIdentifier.value_or("") == d.Id() && OfNameAndType(d, rs)) mine = &rs;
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
  // The type is compared without regard to case; the configured spelling stays.
  const std::string type = d.GetString("type");
  const std::string listed_type = rs.Type.value_or("");
  if (auto r = d.Set("set_identifier", rs.SetIdentifier.value_or("")); !r) return r;
  if (auto r = d.Set("name", flattenName(d, *rs.Name)); !r) return r;
  if (auto r = d.Set("type", sdk::EqualFold(type, listed_type) ? type : listed_type); !r) return r;
  if (auto r = d.Set("record", rs.ResourceRecords->front().Value.value_or("")); !r) return r;
  if (auto r = d.Set("ttl", static_cast<std::int64_t>(rs.TTL.value_or(0))); !r) return r;
  // The routing policy as the answer gives it. A block the answer is silent on (one without a
  // weight, or without a failover role and a health check, sent alike with or without it) is
  // written only where the state holds it; an import records it from the configuration.
  if (rs.Weight || HasBlock(d, "weighted_routing_policy")) {
    auto r = d.Set("weighted_routing_policy",
                   cty::TupleVal({cty::ObjectVal({{"weight", IntOrNull(rs.Weight)}})}));
    if (!r) return r;
  }
  if (HasFailover(rs) || HasBlock(d, "failover_routing_policy")) {
    if (auto r = d.Set("failover_routing_policy", flattenFailover(rs)); !r) return r;
  }
  return d.Set("comment", rs.XulmixComment.value_or(""));
}

std::expected<ImportParts, std::string> validateDnsRecordImportString(std::string_view id) {
  const std::vector<std::string_view> split = validator::ImportStringParts(id);
  std::vector<std::string> parts(split.begin(), split.end());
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

std::string ImportParts::Text() const {
  return set_identifier + "_" + zone_id + "_" + name;
}

std::expected<void, std::string> populateDnsRecordFromImport(schema::ResourceData& d,
                                                             const ImportParts& parts) {
  if (auto r = d.Set("set_identifier", parts.set_identifier); !r) return r;
  d.SetId(parts.set_identifier);
  if (auto r = d.Set("zone_id", parts.zone_id); !r) return r;
  return d.Set("name", parts.name);
}

}  // namespace skelvane::provider::record
