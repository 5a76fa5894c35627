// The judgement of the object that holds what a refused create was to be known by (holder.h).
#include "framework/schema/holder.h"

#include <fmt/format.h>

#include <algorithm>
#include <initializer_list>
#include <set>
#include <span>
#include <utility>

#include "base/stdlog.h"
#include "framework/schema/plan.h"
#include "framework/schema/read.h"
#include "framework/schema/resource_data.h"
#include "framework/schema/validators.h"

namespace skelvane::schema {

// The matches are copies in the order of `findings`; a kind that never occurred gives an empty
// vector.
std::vector<HolderFinding> HolderJudgement::Of(HolderFinding::Kind kind) const {
  std::vector<HolderFinding> out;
  for (const HolderFinding& f : findings) {
    if (f.kind == kind) out.push_back(f);
  }
  return out;
}

Diagnostics FailCreateHeld(ResourceData& d, Held held, Diagnostics diags) {
  // No ID may stay on `d`: the object that exists under it is the holder, not one this create
  // made.
  d.SetId("");
  // Nothing is judged here. The held record is parked on the core of `d`, shared and const, so
  // that it outlives this call and can be read after the create step has returned.
  d.core().held = std::make_shared<const Held>(std::move(held));
  return diags;
}

namespace internal {

namespace {

// Whether Terraform takes the attribute for a computed one (as the protocol's schema tells it):
// where the configuration leaves it out, the proposed state keeps its prior value.
bool ProposedKeepsPrior(const Schema& s) {
  // A fixed default and a default function count alike, and a required attribute with either is
  // treated as an optional one with a default.
  const bool has_default = s.default_value.has_value() || static_cast<bool>(s.default_func);
  return s.computed || ((s.optional || s.required) && has_default);
}

// An optional+computed list or set of blocks: an attribute to Terraform (grpc_provider.cpp).
bool BlocksAsAttribute(const Schema& s) {
  // A single block (kObject) is left out even when optional and computed, so ProposedNew merges it
  // attribute by attribute instead of taking or keeping it whole.
  return s.IsBlock() && s.optional && s.computed && s.type != ValueType::kObject;
}

// A primitive as the user writes it: texts quoted, "unset" for none.
std::string Written(const Schema& s, const cty::Value& v) {
  // Sensitivity is tested first, so the text doesn't even tell whether a sensitive value is unset
  // or unknown.
  if (s.sensitive) return "(sensitive value)";
  if (!v.IsKnown()) return "(known after apply)";
  if (v.IsNull()) return "unset";
  if (!v.type().IsPrimitive()) return {};
  const std::string text = PrimitiveText(v);
  return s.type == ValueType::kString ? Quote(text) : text;
}

// The attributes the plan's replacement paths start at.
std::set<std::string, std::less<>> ReplacedAttributes(const std::vector<cty::Path>& paths) {
  std::set<std::string, std::less<>> out;
  for (const cty::Path& p : paths) {
    // Only the first step counts: a path to `rule[0].port` yields "rule". Several paths into one
    // attribute collapse into one name, and a path that is empty or starts with an index is
    // skipped.
    if (!p.empty() && p[0].kind == cty::PathStep::Kind::kAttr) out.insert(p[0].name);
  }
  return out;
}

// What the plan over the holder's reading (`read`, with what its read reported) makes of each
// attribute: where it differs from what the holder shows, and how.
std::vector<HolderFinding> Findings(const ResourceInfo& info, const cty::Value& read,
                                    std::string_view read_private,
                                    const std::set<std::string, std::less<>>& reported,
                                    const PlanResult& plan, const cty::Value& config,
                                    Diagnostics& faults) {
  // As the apply after the plan sees the holder: what the service reported, with what the plan
  // only records (the write-only values nothing contradicts).
  const cty::Value known = ImportPrior(info, read, ImportMarkOf(read_private), faults);
  // `known` is what the read showed, `recorded` adds what the plan would merely write to state.
  // The loop needs both: `recorded` decides whether an attribute differs, `known` whether it
  // matches only thanks to that recording.
  const cty::Value recorded = Recorded(info, known, plan.planned, faults);
  const auto replaced = ReplacedAttributes(plan.requires_replace);
  std::vector<HolderFinding> settable, derived;
  for (const auto& [name, s] : info.schema) {
    if (name == kIdName || !plan.planned.type().HasAttribute(name)) continue;
    const cty::Value after = plan.planned.GetAttr(name);
    const cty::Value before = recorded.GetAttr(name);
    const bool replaces = replaced.contains(name);
    HolderFinding f{.attribute = name};
    // An attribute that forces replacement is never skipped here, even where its recorded and
    // planned values are equal.
    if (!replaces && before.RawEquals(after)) {
      if (s.write_only && !s.IsBlock() && !known.GetAttr(name).RawEquals(after)) {
        f.kind = HolderFinding::Kind::kRecorded;
        settable.push_back(std::move(f));
      }
      continue;
    }
    // An attribute absent from the configuration becomes a typed null, which is wholly known and
    // so cannot end as kUnknown.
    const cty::Value given = config.IsNull() || !config.type().HasAttribute(name)
                                 ? cty::NullVal(after.type())
                                 : config.GetAttr(name);
    // The order of these tests sets the kind. An unknown value wins over a replacement, since the
    // replacement may vanish once the value is known; a list with a single unknown element is
    // already enough. A replacement in turn wins over write-only, so it contradicts rather than
    // staying uncompared.
    if (!given.IsWhollyKnown()) {
      f.kind = HolderFinding::Kind::kUnknown;
    } else if (replaces) {
      f.kind = HolderFinding::Kind::kReplaces;
    } else if (s.write_only) {
      f.kind = HolderFinding::Kind::kNeverReported;
    } else if (!reported.contains(name)) {
      f.kind = HolderFinding::Kind::kNotHeld;
    } else {
      f.kind = HolderFinding::Kind::kChanges;
    }
    if (!s.IsBlock() && !s.write_only) f.held = Written(s, known.GetAttr(name));
    // The text comes from the planned value, not the raw configuration: an attribute left out with
    // a default of 8 reads "8", not "unset".
    if (!s.IsBlock()) f.given = Written(s, after);
    // A computed-only attribute follows the others: it counts only where nothing settable differs.
    (s.computed && !s.optional && !replaces ? derived : settable).push_back(std::move(f));
  }
  const bool differs = std::ranges::any_of(settable, [](const HolderFinding& f) {
    return f.kind != HolderFinding::Kind::kRecorded && f.kind != HolderFinding::Kind::kNotHeld;
  });
  // Computed-only differences are dropped once a settable one explains them, yet with none they
  // are reported and can make the verdict kContradicts by themselves.
  if (!differs) {
    for (HolderFinding& f : derived) settable.push_back(std::move(f));
  }
  return settable;
}

// One contradiction outweighs any number of uncompared values: {kUnknown, kChanges} gives
// kContradicts, {kUnknown, kRecorded} gives kUncompared. No findings, or only kRecorded and
// kNotHeld, give kAgrees.
HolderJudgement::Verdict VerdictOf(const std::vector<HolderFinding>& findings) {
  using Kind = HolderFinding::Kind;
  const auto any = [&](std::initializer_list<Kind> kinds) {
    return std::ranges::any_of(findings, [&](const HolderFinding& f) {
      return std::ranges::find(kinds, f.kind) != kinds.end();
    });
  };
  if (any({Kind::kChanges, Kind::kReplaces})) return HolderJudgement::Verdict::kContradicts;
  if (any({Kind::kUnknown, Kind::kNeverReported})) return HolderJudgement::Verdict::kUncompared;
  return HolderJudgement::Verdict::kAgrees;
}

// Why the look failed: a stop, or the first error.
std::string WhyUnread(const Context& ctx, const Diagnostics& diags, std::string_view what) {
  // The stop is tested before the errors, because a canceled call may also leave errors that would
  // hide the real reason.
  if (ctx.status() == Context::Status::kCanceled) return "a stop ended it";
  for (const Diagnostic& d : diags) {
    if (d.IsError()) return std::string(what) + ": " + d.summary;
  }
  return std::string(what);
}

}  // namespace

cty::Value ProposedNew(const SchemaMap& m, const cty::Value& prior, const cty::Value& config) {
  if (config.IsNull() || !config.IsKnown()) return config;
  std::vector<cty::Value> out;
  const auto attrs = config.type().Attributes();
  // Each pass pushes exactly one value, in the order of the configuration type's attributes;
  // ObjectVal at the end pairs them with that type by position.
  for (size_t i = 0; i < attrs.size(); ++i) {
    const std::string& name = attrs[i].name;
    const cty::Value cv = config.GetAttr(name);
    const cty::Value pv =
        prior.IsNull() || !prior.IsKnown() ? cty::NullVal(attrs[i].type) : prior.GetAttr(name);
    const auto it = m.find(name);
    if (it == m.end()) {
      out.push_back(cv);
      continue;
    }
    const Schema& s = it->second;
    if (!s.IsBlock() || BlocksAsAttribute(s)) {
      out.push_back(ProposedKeepsPrior(s) && cv.IsNull() ? pv : cv);
      continue;
    }
    const SchemaMap& em = s.elem_resource->schema;
    if (s.type == ValueType::kObject || cv.IsNull() || !cv.IsKnown()) {
      // A single block recurses even when null or unknown; the guard at the top then returns it as
      // it is, so a block removed from the configuration doesn't come back from the prior state.
      out.push_back(s.type == ValueType::kObject ? ProposedNew(em, pv, cv) : cv);
      continue;
    }
    const cty::Type& et = attrs[i].type.ElementType();
    const bool prior_ok = !pv.IsNull() && pv.IsKnown();
    std::vector<cty::Value> elems;
    if (s.type == ValueType::kList) {
      for (size_t j = 0; j < cv.Length(); ++j) {
        // With two prior elements and three configured ones, the third merges with a null prior
        // and so keeps nothing.
        const cty::Value pe = prior_ok && j < pv.Length() ? pv.Index(j) : cty::NullVal(et);
        elems.push_back(ProposedNew(em, pe, cv.Index(j)));
      }
      out.push_back(elems.empty() ? cty::ListValEmpty(et) : cty::ListVal(et, std::move(elems)));
      continue;
    }
    const auto prior_elems = prior_ok ? pv.Elements() : std::span<const cty::Value>{};
    std::vector<bool> used(prior_elems.size(), false);
    for (const cty::Value& ce : cv.Elements()) {
      // This is the result for an element that matches no prior one: its computed attributes stay
      // null.
      cty::Value merged = ProposedNew(em, cty::NullVal(et), ce);
      for (size_t j = 0; j < prior_elems.size(); ++j) {
        if (used[j]) continue;
        cty::Value candidate = ProposedNew(em, prior_elems[j], ce);
        // A merge that reproduces the prior element shows that the configuration sets nothing
        // different. With a computed `id`, prior {port 80, id "a"} and configured {port 80} merge
        // to {80, "a"}, a match that keeps "a"; configured {port 81} gives {81, "a"}, no match, so
        // `id` stays null.
        if (!candidate.Equals(prior_elems[j])) continue;
        // A prior element is claimed once, so two configured elements cannot both take over its
        // computed values.
        used[j] = true;
        merged = std::move(candidate);
        break;
      }
      elems.push_back(std::move(merged));
    }
    out.push_back(elems.empty() ? cty::SetValEmpty(et) : cty::SetVal(et, std::move(elems)));
  }
  return cty::ObjectVal(config.type(), std::move(out));
}

HolderJudgement JudgeHolder(const Context& ctx, const std::shared_ptr<const ResourceInfo>& info,
                            const Held& held, const cty::Value& config, const Meta& meta) {
  // The verdict starts as kUnread, which is why the failure exits below set only `why`.
  HolderJudgement out{.type = info->type_name, .import_id = held.import_id};
  stdlog::Print(fmt::format(
      "[DEBUG] the cloud refused the create of {} as \"{}\" holds what identifies it: the holder "
      "is read and this configuration planned over it, as after its import",
      info->type_name.empty() ? "the resource" : info->type_name, held.import_id));
  std::set<std::string, std::less<>> reported;
  const ApplyResult read = ImportRead(ctx, info, held.import_id, meta, &reported);
  if (read.diags.HasError()) {
    out.why = WhyUnread(ctx, read.diags, "its read failed");
    return out;
  }
  // A null state without an error means the object wasn't found. This exit must precede the steps
  // below, which read attributes and plan over an existing state.
  if (read.new_state.IsNull()) {
    out.verdict = HolderJudgement::Verdict::kGone;
    return out;
  }
  const ResourceData holder(info, read.new_state);
  out.own_import_id = held.own_import_id ? held.own_import_id(holder) : holder.Id();
  // The private bytes are decoded only when this substring occurs in them; otherwise `leaving`
  // stays empty.
  if (read.private_bytes.find(".leaving") != std::string::npos) {
    out.leaving = DecodePrivate(read.private_bytes).leaving;
  }
  const PlanResult plan =
      Plan(ctx, info, read.new_state, ProposedNew(info->schema, read.new_state, config), config,
           read.private_bytes, meta, nullptr);
  if (plan.diags.HasError()) {
    out.why = WhyUnread(ctx, plan.diags, "the plan over it failed");
    return out;
  }
  Diagnostics faults;
  out.findings =
      Findings(*info, read.new_state, read.private_bytes, reported, plan, config, faults);
  if (faults.HasError()) {
    // Findings gathered despite a fault may rest on badly converted values, so a kUnread judgement
    // carries none of them.
    out.findings.clear();
    out.why = WhyUnread(ctx, faults, "the plan over it failed");
    return out;
  }
  out.verdict = VerdictOf(out.findings);
  return out;
}

}  // namespace internal
}  // namespace skelvane::schema
