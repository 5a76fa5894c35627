// A neighbour renamed in place (`Neighbour::id`): the plan asks the cloud which object holds a
// changed name (`Neighbour::held_by`) and plans a move to another object as any change, a rename of
// the same object in place; the apply asks the read whether the cloud already holds what is
// planned before the update sends anything for it.
#include "framework/schema/rename.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/schema/names.h"
#include "framework/schema/neighbour.h"
#include "framework/schema/resource_data.h"

namespace skelvane::schema::internal {
namespace {

// (name, ID) of each name in `m` that stands for an ID.
using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs NamePairs(const SchemaMap& m) {
  Pairs out;
  for (const auto& [name, s] : m) {
    if (!s.neighbour.id.empty()) out.emplace_back(name, s.neighbour.id);
  }
  return out;
}

// A top-level text naming a neighbour the framework follows (a renamable name with no ID beside
// it, which the cloud carries a rename over to).
bool IsPlainName(const Schema& s) {
  return Followed(s.neighbour) && s.type == ValueType::kString;
}

bool Same(const cty::Value& a, const cty::Value& b) {
  return a.Equals(b) || NullOrZeroAlike(a, b);
}

bool IsNameOrId(const Pairs& pairs, const std::string& key) {
  return std::any_of(pairs.begin(), pairs.end(),
                     [&](const auto& p) { return p.first == key || p.second == key; });
}

// `planned` may name, under a new name or the other way, the object `prior` names: its name is
// known, and its ID (when known and given) is the prior one where that holds one.
bool MayNameSameObject(const std::pair<std::string, std::string>& pair, const cty::Value& prior,
                       const cty::Value& planned) {
  const cty::Value name = planned.GetAttr(pair.first);
  const cty::Value id = planned.GetAttr(pair.second);
  if (!name.IsKnown()) return false;
  if (!Given(name) && !Given(id)) return false;
  const cty::Value prior_id = prior.GetAttr(pair.second);
  return !(Given(id) && Given(prior_id) && !id.Equals(prior_id));
}

// The resource's names that the plan changes: a name given now, another before, the ID not
// contradicting it.
Pairs RenamedAtRoot(const SchemaMap& m, const cty::Value& prior, const cty::Value& planned) {
  Pairs out;
  for (const auto& pair : NamePairs(m)) {
    const cty::Value name = planned.GetAttr(pair.first);
    if (Given(name) && !Same(prior.GetAttr(pair.first), name) &&
        MayNameSameObject(pair, prior, planned)) {
      out.push_back(pair);
    }
  }
  return out;
}

// A prior set element and a planned one that differ at most in how they name their objects: every
// other field the plan knows is the same (one not known yet is computed, filled by the read), or,
// on an element an import recorded (its object named both ways), may stand for the recorded value.
bool RenamedElement(const SchemaMap& m, const Pairs& pairs, const cty::Value& prior,
                    const cty::Value& planned) {
  bool imported = false;
  for (const auto& pair : pairs) {
    if (!MayNameSameObject(pair, prior, planned)) return false;
    imported = imported || (Given(prior.GetAttr(pair.first)) && Given(prior.GetAttr(pair.second)));
  }
  for (const auto& [name, s] : m) {
    if ((s.computed && !s.optional) || IsNameOrId(pairs, name)) continue;
    const cty::Value v = planned.GetAttr(name);
    if (!v.IsWhollyKnown()) {
      if (s.computed) continue;
      return false;
    }
    const cty::Value recorded = prior.GetAttr(name);
    if (imported && s.stands_for && s.stands_for(v, recorded)) continue;
    if (!Same(recorded, v)) return false;
  }
  return true;
}

// What a read recorded is what the plan asks for: the same in every field the plan knows.
bool Holds(const SchemaMap& m, const cty::Value& read, const cty::Value& planned) {
  for (const auto& [name, s] : m) {
    if (s.computed && !s.optional) continue;
    const cty::Value v = planned.GetAttr(name);
    if (!v.IsWhollyKnown()) continue;
    if (!Same(read.GetAttr(name), v)) return false;
  }
  return true;
}

// The elements of a set value (none when null or unknown).
std::vector<cty::Value> ElementsOf(const cty::Value& set) {
  if (set.IsNull() || !set.IsKnown()) return {};
  return {set.Elements().begin(), set.Elements().end()};
}

// The prior elements the plan drops and the planned ones it adds, paired where they may be one
// element renamed (each at most once, in the sets' order).
struct SetChange {
  std::vector<cty::Value> removed, added;
  std::vector<std::pair<size_t, size_t>> renamed;  // (removed index, added index)
  bool OnlyRenames() const {
    return !renamed.empty() && renamed.size() == removed.size() && renamed.size() == added.size();
  }
};

SetChange ChangeOf(const SchemaMap& m, const Pairs& pairs, const cty::Value& prior,
                   const cty::Value& planned) {
  SetChange c;
  c.removed = ElementsOf(prior);
  for (const cty::Value& e : ElementsOf(planned)) {
    auto same = std::find_if(c.removed.begin(), c.removed.end(),
                             [&](const cty::Value& p) { return p.Equals(e); });
    if (same != c.removed.end()) {
      c.removed.erase(same);
    } else {
      c.added.push_back(e);
    }
  }
  std::vector<bool> used(c.removed.size(), false);
  for (size_t a = 0; a < c.added.size(); ++a) {
    for (size_t r = 0; r < c.removed.size(); ++r) {
      if (used[r] || !RenamedElement(m, pairs, c.removed[r], c.added[a])) continue;
      used[r] = true;
      c.renamed.emplace_back(r, a);
      break;
    }
  }
  return c;
}

// A set like `set` with `from` replaced by `to`.
cty::Value Replaced(const cty::Value& set, const cty::Value& from, const cty::Value& to) {
  std::vector<cty::Value> out;
  bool done = false;
  for (const cty::Value& e : ElementsOf(set)) {
    if (!done && e.RawEquals(from)) {
      out.push_back(to);
      done = true;
    } else {
      out.push_back(e);
    }
  }
  return cty::SetVal(set.type().ElementType(), std::move(out));
}

// A name or ID of the resource that the plan leaves to the read (beside a changed ID or name) is
// not the update's to send: it sees the prior value there.
RenameSettlement KeepUnknownNames(const SchemaMap& m, const cty::Value& prior,
                                  RenameSettlement out) {
  for (const auto& [name, id] : NamePairs(m)) {
    for (const std::string& key : {name, id}) {
      if (!out.planned.GetAttr(key).IsKnown()) {
        out.planned = WithAttr(out.planned, key, prior.GetAttr(key), out.diags);
      }
    }
  }
  return out;
}

// What the cloud says of a changed name: the object named before holds it (or none does yet, a
// rename in this apply), or another object does (a move). Each name is looked up once a plan.
class Holders {
 public:
  enum class Verdict { kUntold, kRename, kMove, kFailed };

  Holders(const Context& ctx, const Meta& meta, const NameLedger* names, Diagnostics& diags,
          HeldAnswers& cache)
      : ctx_(ctx), meta_(meta), names_(names), diags_(diags), cache_(cache) {}

  // The change of `s`'s value (at `key`, the top-level key the error is reported at) from
  // `before` (beside `before_id`) to `now`.
  Verdict Judge(const Schema& s, const std::string& key, const std::string& now,
                const cty::Value& before, const cty::Value& before_id) {
    if (!s.neighbour.held_by) return Verdict::kUntold;
    const auto found = HolderOf(s, key, now);
    if (!found) return Verdict::kFailed;
    if (!*found) return Verdict::kRename;
    // Without the ID it had, the object named before is the one that holds the old name still.
    std::optional<std::string> was;
    if (Given(before_id)) {
      was = std::string(before_id.AsString());
    } else if (Given(before)) {
      const auto old = HolderOf(s, key, std::string(before.AsString()));
      if (!old) return Verdict::kFailed;
      was = *old;
    }
    return was && *was != **found ? Verdict::kMove : Verdict::kRename;
  }

 private:
  // nullopt when the look-up failed (its error recorded).
  std::optional<std::optional<std::string>> HolderOf(const Schema& s, const std::string& key,
                                                     const std::string& name) {
    const auto cached = cache_.find({&s, name});
    if (cached != cache_.end()) return cached->second;
    // A name this process's applies changed: as it stood when the plan before the apply asked.
    if (names_ != nullptr && !s.neighbour.type.empty()) {
      if (auto before = names_->Before(s.neighbour.type, name)) return *before;
    }
    auto got = s.neighbour.held_by(ctx_, name, meta_);
    if (!got) {
      diags_.AddError("\"" + key + "\": cannot tell which object holds the name \"" + name + "\"",
                      got.error(), cty::Path().Attr(key));
      return std::nullopt;
    }
    cache_.emplace(std::pair{&s, name}, *got);
    return *got;
  }

  const Context& ctx_;
  const Meta& meta_;
  const NameLedger* names_;
  Diagnostics& diags_;
  HeldAnswers& cache_;
};

// A name the plan took for a rename names another object in the apply. Where the name forces
// new the update cannot move the resource; where the custom diff kept what follows from a rename
// (the addresses a server keeps: ResourceDiff::Renamed), a move breaks what the plan promised.
Diagnostics MovedElsewhere(const std::string& key, bool force_new) {
  return ErrorDiag(
      "\"" + key + "\" names another object than the one the resource is on",
      std::string("The plan took the new name for a rename of the same object in this apply (no "
                  "object held the name when it was made); the cloud now shows another object "
                  "under it") +
          (force_new ? ", and the resource cannot move to it in place" : "") +
          ". Nothing was sent for it: plan again, and the plan " +
          (force_new ? "replaces the resource." : "shows the move."),
      cty::Path().Attr(key));
}

// A name the plan took for a rename that the apply does not find done. Where the cloud can be
// asked (`Neighbour::held_by`), the error says what holds the name now: another object, or none
// (the rename of the object was left out of the apply, or the name is misspelt).
Diagnostics NotRenamed(const Context& ctx, const Meta& meta, const Schema& s,
                       const std::string& key, const std::string& name, bool force_new) {
  if (!s.neighbour.held_by) return MovedElsewhere(key, force_new);
  auto got = s.neighbour.held_by(ctx, name, meta);
  if (!got) {
    return ErrorDiag("\"" + key + "\": cannot tell which object holds the name \"" + name + "\"",
                     got.error(), cty::Path().Attr(key));
  }
  if (*got) return MovedElsewhere(key, force_new);
  const std::string kind = s.neighbour.type.empty() ? "object" : s.neighbour.type;
  return ErrorDiag(
      "\"" + key + "\" names no " + kind + ": none holds the name \"" + name + "\"",
      "The plan took the new name for a rename, in this apply, of the " + kind +
          " the resource is on (no object held the name when the plan was made); but that " + kind +
          " still has its old name, and no " + kind +
          " has the new one. Its rename may be left out of this apply (-target), or the name "
          "is misspelt. Nothing was sent for it: apply the rename together with this change, "
          "or correct the name.",
      cty::Path().Attr(key));
}

}  // namespace

RenamePlan PlanRenames(const Context& ctx, const ResourceInfo& info, const cty::Value& prior,
                       const cty::Value& config, cty::Value& planned,
                       std::vector<cty::Path>& replace, const Meta& meta, const NameLedger* names,
                       HeldAnswers* answers) {
  RenamePlan out;
  if (prior.IsNull() || !prior.IsKnown() || planned.IsNull() || !planned.IsKnown()) return out;
  using Verdict = Holders::Verdict;
  HeldAnswers own;
  Holders holders(ctx, meta, names, out.diags, answers != nullptr ? *answers : own);
  std::vector<cty::Path> excused;
  const auto excuse = [&replace, &excused](const std::string& key) {
    cty::Path path = cty::Path().Attr(key);
    if (std::erase(replace, path) > 0) excused.push_back(std::move(path));
  };
  for (const auto& [name, id] : RenamedAtRoot(info.schema, prior, planned)) {
    const Verdict v =
        holders.Judge(info.schema.at(name), name, std::string(planned.GetAttr(name).AsString()),
                      prior.GetAttr(name), prior.GetAttr(id));
    // Another object: a move, which forces what it forces.
    if (v == Verdict::kFailed || v == Verdict::kMove) continue;
    excuse(name);
    excuse(id);
    out.renamed.push_back(name);
  }
  // One side of a pair changed, or not known yet: the other (computed, unset) is the read's to
  // say. Not the look-up's: which object holds a name is the cloud at plan time, and the same
  // apply may make, replace or rename the holder before this resource's turn (the final plan
  // would then plan another ID than this one).
  for (const auto& [name, id] : NamePairs(info.schema)) {
    for (const auto& [side, other] : {std::pair{name, id}, std::pair{id, name}}) {
      const cty::Value v = planned.GetAttr(side);
      const bool changes = !v.IsKnown() || (Given(v) && !Same(prior.GetAttr(side), v));
      if (changes && info.schema.at(other).computed && config.GetAttr(other).IsNull() &&
          planned.GetAttr(other).IsKnown()) {
        planned = WithAttr(planned, other, cty::UnknownVal(cty::Type::String()), out.diags);
      }
    }
  }
  // An update ends with a read, which records the neighbour's name as it stands then: a name
  // left to the read beside the ID the configuration gives may change in the same apply (the
  // neighbour renamed), so it is the read's to say.
  if (!planned.RawEquals(prior)) {
    for (const auto& [name, id] : NamePairs(info.schema)) {
      if (info.schema.at(name).computed && config.GetAttr(name).IsNull() &&
          !config.GetAttr(id).IsNull() && planned.GetAttr(name).IsKnown()) {
        planned = WithAttr(planned, name, cty::UnknownVal(cty::Type::String()), out.diags);
      }
    }
  }
  for (const auto& [key, s] : info.schema) {
    if (!s.IsBlock() || s.type != ValueType::kSet) continue;
    const SchemaMap& m = s.elem_resource->schema;
    const Pairs pairs = NamePairs(m);
    if (pairs.empty()) continue;
    const SetChange c = ChangeOf(m, pairs, prior.GetAttr(key), planned.GetAttr(key));
    if (!c.OnlyRenames()) continue;
    bool renamed = true;
    for (const auto& [ri, ai] : c.renamed) {
      for (const auto& [name, id] : pairs) {
        const cty::Value was = c.removed[ri].GetAttr(name);
        const cty::Value now = c.added[ai].GetAttr(name);
        if (!Given(now) || Same(was, now)) continue;
        const Verdict v = holders.Judge(m.at(name), key, std::string(now.AsString()), was,
                                        c.removed[ri].GetAttr(id));
        renamed = renamed && v != Verdict::kMove && v != Verdict::kFailed;
      }
    }
    if (!renamed) continue;
    if (s.force_new) excuse(key);
    out.renamed.push_back(key);
  }
  // Replaced anyway for another argument: the new object is made under the new names, and the
  // plan says that they force it too.
  if (!replace.empty()) replace.insert(replace.end(), excused.begin(), excused.end());
  return out;
}

RenameSettlement SettleRenames(const Context& ctx, const std::shared_ptr<const ResourceInfo>& info,
                               const cty::Value& prior, const cty::Value& planned,
                               const Timeouts& timeouts, const Meta& meta,
                               const std::vector<std::string>& relied_on) {
  RenameSettlement out{prior, planned, {}};
  const auto relied = [&relied_on](const std::string& key) {
    return std::find(relied_on.begin(), relied_on.end(), key) != relied_on.end();
  };
  const Resource& r = *info->resource;
  // A type without an update step is settled too: every argument of it forces new, so a rename
  // the cloud holds is recorded by the apply and any other fails it.
  if (!r.read || prior.IsNull() || planned.IsNull() || !planned.IsKnown()) {
    return out;
  }
  const Pairs root = RenamedAtRoot(info->schema, prior, planned);
  struct SetRenames {
    std::string key;
    const SchemaMap* m;
    SetChange change;
  };
  std::vector<SetRenames> sets;
  for (const auto& [name, s] : info->schema) {
    if (!s.IsBlock() || s.type != ValueType::kSet) continue;
    const SchemaMap& m = s.elem_resource->schema;
    const Pairs pairs = NamePairs(m);
    if (pairs.empty()) continue;
    SetChange c = ChangeOf(m, pairs, prior.GetAttr(name), planned.GetAttr(name));
    if (!c.renamed.empty()) sets.push_back({name, &m, std::move(c)});
  }
  // Names with no ID beside them that the plan changes.
  std::vector<std::string> plain;
  for (const auto& [name, s] : info->schema) {
    const cty::Value now = planned.GetAttr(name);
    if (IsPlainName(s) && Given(now) && !Same(prior.GetAttr(name), now)) plain.push_back(name);
  }
  if (root.empty() && sets.empty() && plain.empty()) {
    return KeepUnknownNames(info->schema, prior, std::move(out));
  }

  // The read of the cloud as the planned configuration shapes it; a name without an ID starts
  // from its prior value, so that only a read that finds the planned one there shows it held.
  cty::Value shaped = planned;
  for (const std::string& name : plain) {
    shaped = WithAttr(shaped, name, prior.GetAttr(name), out.diags);
  }
  if (out.diags.HasError()) return out;
  ResourceData scratch(info, prior, shaped);
  scratch.core().timeouts = timeouts;
  const auto read_time = scratch.Timeout(TimeoutKey::kRead);
  Diagnostics read_diags =
      r.read(ctx.WithTimeout(std::chrono::duration_cast<Context::Clock::duration>(read_time)),
             scratch, meta);
  read_diags += MisuseDiags(scratch.core(), "read");
  const bool read_ok = !read_diags.HasError() && !scratch.Id().empty();
  const cty::Value read = read_ok ? scratch.State() : cty::NullVal(info->type);

  // The cloud carried the named object's rename over: the update has nothing to send for it.
  for (const std::string& name : plain) {
    if (read_ok && Same(read.GetAttr(name), planned.GetAttr(name))) {
      out.prior = WithAttr(out.prior, name, planned.GetAttr(name), out.diags);
    }
  }
  for (const auto& [name, id] : root) {
    const bool force_new = info->schema.at(name).force_new || info->schema.at(id).force_new;
    const cty::Value want_id = planned.GetAttr(id);
    const bool holds = read_ok && Same(read.GetAttr(name), planned.GetAttr(name)) &&
                       (!want_id.IsKnown() || Same(read.GetAttr(id), want_id));
    if (holds) {
      // The object is where the plan puts it: nothing for the update to send.
      const cty::Value got_id = want_id.IsKnown() ? want_id : read.GetAttr(id);
      out.prior = WithAttr(WithAttr(out.prior, name, planned.GetAttr(name), out.diags), id, got_id,
                           out.diags);
      out.planned = WithAttr(out.planned, id, got_id, out.diags);
      continue;
    }
    // Where the plan excused a replacement, or looked the name up and kept what follows from a
    // rename, the object named now must be the one it is on.
    if (force_new || relied(name)) {
      out.diags += read_ok ? NotRenamed(ctx, meta, info->schema.at(name), name,
                                        std::string(planned.GetAttr(name).AsString()), force_new)
                           : read_diags;
    }
  }

  for (const SetRenames& s : sets) {
    const bool force_new = info->schema.at(s.key).force_new;
    std::vector<cty::Value> found = ElementsOf(read.IsNull() ? read : read.GetAttr(s.key));
    std::vector<bool> used(found.size(), false);
    // Elements the plan keeps as they are claim what the read found for them first.
    for (const cty::Value& e : ElementsOf(planned.GetAttr(s.key))) {
      if (std::any_of(s.change.added.begin(), s.change.added.end(),
                      [&](const cty::Value& a) { return a.RawEquals(e); })) {
        continue;
      }
      for (size_t j = 0; j < found.size(); ++j) {
        if (!used[j] && Holds(*s.m, found[j], e)) {
          used[j] = true;
          break;
        }
      }
    }
    bool all = true;
    // The first changed name of an element the read does not find.
    std::pair<const Schema*, std::string> missing{nullptr, ""};
    for (const auto& [ri, ai] : s.change.renamed) {
      const cty::Value& added = s.change.added[ai];
      size_t j = 0;
      while (j < found.size() && (used[j] || !Holds(*s.m, found[j], added))) ++j;
      if (j == found.size()) {
        all = false;
        for (const auto& [name, id] : NamePairs(*s.m)) {
          const cty::Value now = added.GetAttr(name);
          if (missing.first == nullptr && Given(now) &&
              !Same(s.change.removed[ri].GetAttr(name), now)) {
            missing = {&s.m->at(name), std::string(now.AsString())};
          }
        }
        continue;
      }
      used[j] = true;
      out.prior =
          WithAttr(out.prior, s.key,
                   Replaced(out.prior.GetAttr(s.key), s.change.removed[ri], found[j]), out.diags);
      out.planned = WithAttr(out.planned, s.key,
                             Replaced(out.planned.GetAttr(s.key), added, found[j]), out.diags);
    }
    // The plan excused a replacement, or kept what follows from a rename, only for a change of
    // names alone.
    if ((force_new || relied(s.key)) && s.change.OnlyRenames() && !all) {
      out.diags += !read_ok ? read_diags
                   : missing.first == nullptr
                       ? MovedElsewhere(s.key, force_new)
                       : NotRenamed(ctx, meta, *missing.first, s.key, missing.second, force_new);
    }
  }
  return KeepUnknownNames(info->schema, prior, std::move(out));
}

}  // namespace skelvane::schema::internal
