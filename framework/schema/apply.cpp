// The apply of a plan: the type's create, update or delete run on the values the plan decided
// (plan.cpp), from the object as it stands, and what they leave becomes the new state.
#include "framework/schema/apply.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <utility>

#include "framework/schema/holder.h"
#include "framework/schema/neighbour.h"
#include "framework/schema/outcome_texts.h"
#include "framework/schema/plan.h"
#include "framework/schema/read.h"
#include "framework/schema/rename.h"
#include "framework/schema/resource_data.h"
#include "framework/schema/retry.h"

namespace skelvane::schema::internal {
namespace {

// `obj` with `fn(name, schema, value)` run on each attribute the schema describes, which it may
// replace; a null or unknown `obj` as it is.
template <typename Fn>
cty::Value EachAttr(const SchemaMap& m, const cty::Value& obj, Fn&& fn) {
  if (obj.IsNull() || !obj.IsKnown()) return obj;
  std::vector<cty::Value> values(obj.Elements().begin(), obj.Elements().end());
  const auto attrs = obj.type().Attributes();
  for (size_t i = 0; i < attrs.size(); ++i) {
    const auto it = m.find(attrs[i].name);
    if (it != m.end()) fn(attrs[i].name, it->second, values[i]);
  }
  return cty::ObjectVal(obj.type(), std::move(values));
}

// A list or set like `of`, of `elems`.
cty::Value CollectionLike(const cty::Value& of, std::vector<cty::Value> elems) {
  const cty::Type& et = of.type().ElementType();
  return of.type().IsList() ? cty::ListVal(et, std::move(elems))
                            : cty::SetVal(et, std::move(elems));
}

// What tells an element of a set of blocks from another, as far as a read can see it: its
// settable fields, with the write-only ones (no read returns them) and zero values made null,
// through nested blocks.
cty::Value AnsweredFace(const SchemaMap& m, const cty::Value& element) {
  return EachAttr(m, element, [](const std::string&, const Schema& s, cty::Value& v) {
    if (!v.IsKnown() || v.IsNull()) return;
    if (!s.IsBlock()) {
      if ((s.computed && !s.optional) || s.write_only || IsZeroValue(v)) {
        v = cty::NullVal(v.type());
      }
      return;
    }
    const SchemaMap& em = s.elem_resource->schema;
    if (s.type == ValueType::kObject) {
      v = AnsweredFace(em, v);
      return;
    }
    std::vector<cty::Value> elems;
    for (const cty::Value& e : v.Elements()) elems.push_back(AnsweredFace(em, e));
    v = CollectionLike(v, std::move(elems));
  });
}

// `state` (the new state of a failed update, or an element of it) with the write-only values of
// `prior`, the same object before the update: no read brings back a value that may not have
// reached the cloud, so the change stays planned and the next update sends it. Elements of lists
// are the prior ones at their index; those of sets, the prior ones alike on all but the
// write-only fields. An element the update added has no prior one: its write-only values are
// null, which the configuration's value then changes again.
cty::Value KeepWriteOnly(const SchemaMap& m, const cty::Value& prior, const cty::Value& state) {
  const bool prior_ok = prior.IsKnown() && !prior.IsNull();
  return EachAttr(m, state, [&](const std::string& name, const Schema& s, cty::Value& v) {
    const cty::Value before =
        prior_ok && prior.type().HasAttribute(name) ? prior.GetAttr(name) : cty::NullVal(v.type());
    if (!s.IsBlock()) {
      if (s.write_only) v = before;
      return;
    }
    if (!v.IsKnown() || v.IsNull()) return;
    const SchemaMap& em = s.elem_resource->schema;
    if (s.type == ValueType::kObject) {
      v = KeepWriteOnly(em, before, v);
      return;
    }
    std::vector<cty::Value> prior_elems, faces;
    if (before.IsKnown() && !before.IsNull()) {
      prior_elems.assign(before.Elements().begin(), before.Elements().end());
    }
    if (s.type == ValueType::kSet) {
      for (const cty::Value& e : prior_elems) faces.push_back(AnsweredFace(em, e));
    }
    std::vector<bool> used(prior_elems.size(), false);
    std::vector<cty::Value> elems;
    for (const cty::Value& e : v.Elements()) {
      const size_t at = elems.size();
      cty::Value same = cty::NullVal(e.type());
      if (s.type == ValueType::kList) {
        if (at < prior_elems.size()) same = prior_elems[at];
      } else {
        const cty::Value face = AnsweredFace(em, e);
        for (size_t j = 0; j < faces.size(); ++j) {
          if (used[j] || !faces[j].RawEquals(face)) continue;
          used[j] = true;
          same = prior_elems[j];
          break;
        }
      }
      elems.push_back(KeepWriteOnly(em, same, e));
    }
    v = CollectionLike(v, std::move(elems));
  });
}

// `state` (the new state of a failed update) with the prior value of every attribute but the ID
// that the update neither wrote nor marked as sent.
cty::Value KeepUnsent(const SchemaMap& m, const cty::Value& prior, const cty::Value& state,
                      const std::set<std::string, std::less<>>& written) {
  if (prior.IsNull() || !prior.IsKnown()) return state;
  return EachAttr(m, state, [&](const std::string& name, const Schema&, cty::Value& v) {
    if (name == kIdName || written.contains(name) || !prior.type().HasAttribute(name)) return;
    v = prior.GetAttr(name);
  });
}

// Where Terraform's stop cut a create that had made its object (the state keeps its ID), until
// when the cloud may still not show it, as a Unix time (Private::shown_by); 0 otherwise. The
// stop may have cut the create's wait for the cloud to show the new object: the cloud shows a new
// object within `shown_within` (Provider::shown_within; zero: the create would have waited until
// its deadline), and never later than the create would have waited; a create that ran out its
// time had the whole of it.
int64_t ShownBy(const Context& call, const Context& create, const ResourceData& d,
                const Diagnostics& diags, Context::Clock::duration shown_within) {
  if (!diags.HasError() || d.Id().empty() || call.status() != Context::Status::kCanceled) return 0;
  Context::Clock::duration left = create.Remaining().value_or(Context::Clock::duration{});
  if (shown_within > Context::Clock::duration::zero()) left = std::min(left, shown_within);
  if (left <= Context::Clock::duration::zero()) return 0;
  return std::chrono::ceil<std::chrono::seconds>(
             (std::chrono::system_clock::now() + left).time_since_epoch())
      .count();
}

// The mark of an object a read found on its way out (Private::leaving) in `private_bytes`.
std::string LeavingIn(std::string_view private_bytes) {
  if (private_bytes.find(".leaving") == std::string_view::npos) return {};
  return DecodePrivate(private_bytes).leaving;
}

// The wait of a delete for the end of an object the cloud is removing already (`leaving`, the
// state a read found it in): the type's read, again after each pause (RetryContext's), until it
// finds the object gone (a null state), settled in a state that does not lead to its end (the
// object as read), or `ctx` ends (an error that says in which state the object stays).
struct Ending {
  cty::Value state;
  Diagnostics diags;
};

Ending AwaitEnd(const Context& ctx, const std::shared_ptr<const ResourceInfo>& info,
                const cty::Value& state, const std::string& leaving, const Timeouts& timeouts,
                const Meta& meta) {
  std::optional<Found> found;
  (void)RetryContext(ctx, ctx.Remaining().value_or(Context::Clock::duration::zero()),
                     [&]() -> RetryResult {
                       found = ReadNamed(ctx, info, state, {}, timeouts, meta);
                       if (found->diags.HasError()) {
                         return std::unexpected(found->diags.ErrorsMayPass()
                                                    ? RetryError::Retryable("the read may pass")
                                                    : RetryError::NonRetryable("the read failed"));
                       }
                       if (found->state.IsNull() || LeavingOf(*info, found->cloud_state).empty())
                         return {};
                       return std::unexpected(RetryError::Retryable("still on its way out"));
                     });
  if (!found) found = ReadNamed(ctx, info, state, {}, timeouts, meta);
  Ending out{found->state, std::move(found->diags)};
  if (out.diags.HasError() || out.state.IsNull()) return out;
  if (const std::string now = LeavingOf(*info, found->cloud_state); !now.empty()) {
    out.diags.Add(StillLeaving(state, leaving, now));
  }
  return out;
}

// What a create, update or delete said beside its errors, for TellWhereItIs: the notes of its
// writes carried past its end, and whether its error said where the object is already.
struct Ran {
  std::vector<std::string> notes;
  bool told = false;
};

// The delete of `prior` (the state with its neighbours where they are now); what the step said
// beside its errors goes to `step`.
ApplyResult ApplyDelete(const Context& ctx, const std::shared_ptr<const ResourceInfo>& info,
                        const cty::Value& prior, std::string_view planned_private, const Meta& meta,
                        Ran& step) {
  ApplyResult out;
  if (prior.IsNull()) return out;
  const Resource& r = *info->resource;
  Diagnostics warnings;
  const Timeouts timeouts = TimeoutsFor(*info, prior, planned_private, warnings);
  // After a lost rename the object is deleted under the name it holds (Terraform need not have
  // read it first).
  cty::Value target = prior;
  if (const Moved noted = Noted(planned_private); !noted.empty()) {
    Settled s = SettleName(ctx, info, prior, noted, timeouts, meta);
    if (s.diags.HasError() || s.state.IsNull()) {
      out.new_state = s.diags.HasError() ? prior : s.state;
      out.diags = std::move(s.diags);
      out.private_bytes = std::string(planned_private);
      return out;
    }
    target = std::move(s.state);
  }
  ResourceData d(info, target);
  d.core().timeouts = timeouts;
  d.core().meta = meta;
  const Context deleting = WithTimeout(ctx, d.Timeout(TimeoutKey::kDelete));
  // An object a read found on its way out is being removed by the cloud already: the delete
  // sends nothing and waits for its end, which the type's read tells, within its timeout. One
  // found settled again is deleted as any other.
  if (const std::string leaving = LeavingIn(planned_private); !leaving.empty() && r.read) {
    Ending end = AwaitEnd(deleting, info, target, leaving, timeouts, meta);
    if (end.state.IsNull() || end.diags.HasError()) {
      out.diags = std::move(end.diags);
      out.new_state = end.state.IsNull() ? end.state : prior;
      out.diags += warnings;
      return out;
    }
  }
  out.diags = Run(r.del, "delete", deleting, d, meta, &step.notes);
  // A delete that failed while its object went all the same (a delete of an earlier run that a
  // stop cut short, ending meanwhile, so that this one's request found nothing) is done: the
  // read says so with the type's one notion of gone. The failure is told as a warning.
  if (out.diags.HasError() && !ctx.Done() && r.read) {
    Found found = ReadNamed(ctx, info, target, {}, timeouts, meta);
    if (!found.diags.HasError() && found.state.IsNull()) {
      out.diags = DeletedAfterAll(out.diags, target);
    }
  }
  out.new_state = out.diags.HasError() ? prior : cty::NullVal(info->type);
  out.diags += warnings;
  return out;
}

// The create of `planned` through `d`: the type's create step, its errors pointed at a missing
// neighbour, and, where a holder of what identifies the object refused it, the advice on that
// holder. `shown_by`: where a stop cut the create after it made its object, until when the cloud
// may not show it yet (ShownBy).
Diagnostics Create(const Context& ctx, const std::shared_ptr<const ResourceInfo>& info,
                   ResourceData& d, const cty::Value& planned, const cty::Value& config,
                   const Meta& meta, Ran& step, int64_t& shown_by) {
  d.MarkNewResource();
  const Context creating = WithTimeout(ctx, d.Timeout(TimeoutKey::kCreate));
  Diagnostics diags = Run(info->resource->create, "create", creating, d, meta, &step.notes);
  PointAtMissingNeighbour(ctx, *info, planned, meta, diags);
  if (!diags.HasError() && d.Id().empty()) {
    diags.AddError("the create step of the resource did not set an ID");
  }
  shown_by = ShownBy(ctx, creating, d, diags, info->shown_within);
  // A create refused because an object holds what identifies it: the advice judges that holder
  // against this configuration, on the apply's context (a stop ends the look).
  if (diags.HasError() && d.core().held && d.Id().empty()) {
    const Held& held = *d.core().held;
    AddDetail(diags, held.advise(JudgeHolder(ctx, info, held, config, meta)));
  }
  return diags;
}

// Whether an update from `old` to `planned` changes what identifies the object, as it planned
// or as its failed request may have (FailRename).
bool Moves(const Resource& r, const ResourceData& d, const cty::Value& old,
           const cty::Value& planned) {
  std::vector<std::string> keys = r.identity_attributes;
  if (!r.id_attribute.empty()) keys.push_back(r.id_attribute);
  return d.core().rename_failed || std::any_of(keys.begin(), keys.end(), [&](const auto& k) {
           return !planned.GetAttr(k).RawEquals(old.GetAttr(k));
         });
}

// `state` (the new state of a failed update from `seen.prior`, as `old` holds it, to
// `seen.planned`) with only what reached the cloud: what the update wrote (a read, a set grown
// element by element) or marked as sent. Every other attribute it was to change keeps its prior
// value, so that the change stays planned, also for a plan that does not refresh; and what the
// cloud never returns keeps its prior value, in nested blocks too. A failed request that changes
// what identifies the object (a rename) is looked for as planned where its outcome is unknown;
// `moved_to` gets the planned identity a lost answer leaves open.
cty::Value KeptByFailedUpdate(const Context& ctx, const std::shared_ptr<const ResourceInfo>& info,
                              ResourceData& d, const cty::Value& old, const RenameSettlement& seen,
                              cty::Value state, const Timeouts& timeouts, const Meta& meta,
                              Diagnostics& diags, Moved& moved_to) {
  const Resource& r = *info->resource;
  // An ID the update moved to the planned name (`id_attribute`) says that the rename took: the
  // name is recorded with it, so that the state names the object one way.
  if (!r.id_attribute.empty()) {
    const cty::Value name = seen.planned.GetAttr(r.id_attribute);
    const cty::Value& old_id = old.GetAttr(kIdName);
    if (name.IsKnown() && !name.IsNull() && name.type().IsPrimitive() &&
        d.Id() == PrimitiveText(name) &&
        !(old_id.IsKnown() && !old_id.IsNull() && old_id.AsString() == d.Id())) {
      d.MarkSent(r.id_attribute);
    }
  }
  state = KeepUnsent(info->schema, old, state, d.core().written);
  // When a rename's outcome is unknown the object is looked for as the update planned it at
  // once; found, the state follows it (what else the update did not send stays planned, as the
  // read shows). Not found, or refused, the state keeps it as it was, so that the next read asks
  // for the object that is there; a lost answer also notes the planned identity for the reads to
  // come.
  if (d.core().rename_failed) {
    const cty::Value& old_id = seen.prior.GetAttr(kIdName);
    const bool id_kept = !old_id.IsKnown() || old_id.IsNull() || d.Id() == old_id.AsString();
    std::vector<std::string> keys = r.identity_attributes;
    if (!r.id_attribute.empty()) keys.push_back(r.id_attribute);
    Moved planned_as;
    for (const std::string& key : keys) {
      const cty::Value after = seen.planned.GetAttr(key);
      if (after.IsWhollyKnown() && !after.IsNull() && !after.Equals(seen.prior.GetAttr(key))) {
        planned_as.emplace(key, PrimitiveText(after));
      }
    }
    if (id_kept && !planned_as.empty()) {
      const bool lost_answer = d.core().rename_unknown;
      Found moved;
      // The look settles what the lost answer left unknown: a stop or the deadline that cut the
      // answer does not end it.
      if (lost_answer) {
        moved = ReadNamedThrough(ctx.ForCleanup(), info, state, planned_as, timeouts, meta);
      }
      if (lost_answer && !moved.diags.HasError() && !moved.state.IsNull()) {
        state = std::move(moved.state);
        AddDetail(diags, FollowedLostRename(*info, planned_as));
      } else {
        for (const auto& entry : planned_as) {
          state = WithAttr(state, entry.first, seen.prior.GetAttr(entry.first), diags);
        }
        if (lost_answer) {
          AddDetail(diags, KeptAfterLostRename(*info, planned_as));
          moved_to = std::move(planned_as);
        }
      }
    }
  }
  // No read can bring back a value that did not reach the cloud.
  return KeepWriteOnly(info->schema, old, state);
}

// The apply from `prior` (the state with its neighbours where they are now) to `planned`; what
// its step said beside its errors goes to `step`.
ApplyResult ApplyFrom(const Context& ctx, const std::shared_ptr<const ResourceInfo>& info,
                      const cty::Value& prior, const cty::Value& planned, const cty::Value& config,
                      std::string_view planned_private, const Meta& meta, Ran& step) {
  if (planned.IsNull()) return ApplyDelete(ctx, info, prior, planned_private, meta, step);
  ApplyResult out;
  const Resource& r = *info->resource;
  const bool create = prior.IsNull();
  Diagnostics warnings;
  const Timeouts timeouts = TimeoutsFor(*info, planned, planned_private, warnings);
  // After a lost answer the update starts from the object as it stands.
  cty::Value base = prior;
  if (const Moved noted = create ? Moved{} : Noted(planned_private); !noted.empty()) {
    Settled s = SettleName(ctx, info, prior, noted, timeouts, meta);
    if (s.diags.HasError()) {
      out.diags = std::move(s.diags);
      out.new_state = prior;
      out.private_bytes = PrivateFor(*info, timeouts, nullptr, noted);
      return out;
    }
    if (s.state.IsNull()) {
      out.diags.AddError(GoneBothWays(*info, prior, noted));
      out.new_state = s.state;
      return out;
    }
    base = std::move(s.state);
  }
  RenameSettlement seen{base, planned, {}};
  if (!create) {
    std::vector<std::string> relied;
    if (planned_private.find(".relied_on_renames") != std::string_view::npos) {
      relied = DecodePrivate(planned_private).relied_on_renames;
    }
    seen = SettleRenames(ctx, info, base, planned, timeouts, meta, relied);
  }
  if (seen.diags.HasError()) {
    out.diags = std::move(seen.diags);
    out.new_state = base;
    out.private_bytes = PrivateFor(*info, timeouts);
    return out;
  }
  // What the plan only records is no change to the update.
  Private mark = create ? Private{} : ImportMarkOf(planned_private);
  const bool read_by_import = mark.read_by_import;
  const cty::Value old = read_by_import
                             ? Recorded(*info, ImportPrior(*info, seen.prior, mark, out.diags),
                                        seen.planned, out.diags)
                             : seen.prior;
  if (out.diags.HasError()) {
    out.new_state = base;
    out.private_bytes = std::string(planned_private);
    return out;
  }
  ResourceData d(info, old, seen.planned);
  int64_t shown_by = 0;
  d.core().timeouts = timeouts;
  d.core().meta = meta;
  if (!config.IsNull() && config.IsWhollyKnown()) {
    for (const auto& [name, s] : info->schema) {
      if (!s.state_func || s.IsBlock()) continue;
      cty::Value v = config.GetAttr(name);
      if (!v.IsNull()) d.core().configured.emplace(name, std::move(v));
    }
  }
  if (create) {
    if (Diagnostics missing = MissingForCreate(*info, config); missing.HasError()) {
      out.diags = std::move(missing);
      out.new_state = cty::NullVal(info->type);
      return out;
    }
    out.diags = Create(ctx, info, d, seen.planned, config, meta, step, shown_by);
  } else if (r.update && !old.RawEquals(seen.planned)) {
    out.diags = Run(r.update, "update", WithTimeout(ctx, d.Timeout(TimeoutKey::kUpdate)), d, meta,
                    &step.notes);
    PointAtMissingNeighbour(ctx, *info, seen.planned, meta, out.diags);
    // An update that failed on an object the cloud no longer holds (deleted after the plan: a
    // saved plan's apply reads nothing first) says so, as the type's read tells it. Terraform keeps
    // the prior state of a failed update whatever the step returns: the next plan's refresh finds
    // the object gone and makes it anew. An update that changes what identifies the object may
    // have moved it: a failed one looks for it as planned below instead.
    if (out.diags.HasError() && !ctx.Done() && r.read && !Moves(r, d, old, seen.planned)) {
      Found found = ReadNamed(ctx, info, base, {}, timeouts, meta);
      if (!found.diags.HasError() && found.state.IsNull()) {
        out.diags = GoneAtUpdate(out.diags, base);
        out.new_state = base;
        out.diags += warnings;
        return out;
      }
    }
  } else {
    // Without an update step every argument forces new, so an in-place change can only be one
    // the cloud never sees (such as the timeouts, a value recorded, or a rename of a neighbour
    // that the settlement above found the cloud holding): the plan becomes the new state.
  }
  // An apply that only records what the cloud never reports leaves the state an import's
  // reading: fields that stand for recorded values still do.
  const bool still_imported = read_by_import && old.RawEquals(seen.planned);
  out.new_state = NormalizeNulls(info->schema, d.State(), planned);
  if (out.new_state.IsNull() && !create && out.diags.HasError()) out.new_state = base;
  Moved moved_to;
  if (!create && out.diags.HasError() && !out.new_state.IsNull()) {
    out.new_state = KeptByFailedUpdate(ctx, info, d, old, seen, std::move(out.new_state), timeouts,
                                       meta, out.diags, moved_to);
  }
  // The defaults the plan kept stay mere defaults; a value recorded over one is the object's.
  std::erase_if(mark.import_defaults, [&](const std::string& name) {
    return !seen.planned.type().HasAttribute(name) ||
           !seen.planned.GetAttr(name).RawEquals(seen.prior.GetAttr(name));
  });
  out.private_bytes =
      PrivateFor(*info, d.core().timeouts, still_imported ? &mark : nullptr, std::move(moved_to));
  if (shown_by != 0) {
    Private p = DecodePrivate(out.private_bytes);
    p.shown_by = shown_by;
    out.private_bytes = EncodePrivate(p);
  }
  step.told = d.core().where_told;
  out.diags += warnings;
  return out;
}

// The former names an object keeps after an apply: those of `kept`, and `made` (the rename the
// apply made), the newest kept (kKeptFormerNames); `from` says where they start once the oldest
// are cut.
std::vector<FormerName> FormerNames(std::vector<FormerName> kept,
                                    const std::optional<FormerName>& made, RenamesFrom& from) {
  if (made) {
    std::erase_if(kept, [&](const FormerName& f) { return f.at == made->at && f.to == made->to; });
    kept.push_back(*made);
  }
  if (kept.size() > kKeptFormerNames) {
    const FormerName& newest_cut = kept[kept.size() - kKeptFormerNames - 1];
    from = {newest_cut.When(), RenamesFrom::Why::kCut};
    kept.erase(kept.begin(), kept.end() - kKeptFormerNames);
  }
  return kept;
}

// The names of the neighbours holding the object (`Neighbour::holding`) that `from`, the state a
// delete starts from, gives and that no object holds now, while no rename of them is known: a
// delete can tell that the object went with its neighbour only where the run has read the state
// (the renames the state's objects keep are then known to it). A saved plan's apply reads nothing
// (and Terraform hands a delete the private data of before the plan's read, so what that read
// could not find is not known to it either).
Diagnostics UnheldAtDelete(const Context& ctx, const ResourceInfo& info, const cty::Value& from,
                           const Meta& meta, const NameLedger* names) {
  if (names == nullptr || names->Refreshed() || from.IsNull() || !from.IsKnown()) return {};
  std::vector<std::pair<std::string, std::string>> held;
  for (const auto& [key, s] : info.schema) {
    if (!Followed(s.neighbour) || !s.neighbour.holding || s.IsBlock()) continue;
    const cty::Value v = from.GetAttr(key);
    if (!v.IsKnown() || v.IsNull()) continue;
    if (v.type() == cty::Type::String()) {
      held.emplace_back(key, std::string(v.AsString()));
      continue;
    }
    for (const cty::Value& e : v.Elements()) {
      if (e.IsKnown() && !e.IsNull()) held.emplace_back(key, std::string(e.AsString()));
    }
  }
  const auto still = StillUnheld(ctx, info, from, held, meta, names);
  if (still.empty()) return {};
  const auto& [key, name] = still.front();
  return UnheldAtDeleteError(key, name);
}

// Whether `state` (chosen at `since`) names a neighbour the reference to which the cloud may or
// may not carry over (MaybeCarried) under a name a rename is known of: a call then starts from a
// read of the object.
bool NamesRenamedMaybeCarried(const ResourceInfo& info, const cty::Value& state,
                              const Moment& since, const NameLedger* names) {
  if (names == nullptr) return false;
  return std::ranges::any_of(RenamableNames(info, state), [&](const NamedNeighbour& n) {
    return MaybeCarried(n.schema->neighbour) &&
           names->Path(n.schema->neighbour.type, n.name, since).hops.size() > 1;
  });
}

// Whether `planned` chooses other names than `prior` for the neighbours whose renames the type
// takes along.
bool ChoosesNames(const ResourceInfo& info, const cty::Value& prior, const cty::Value& planned) {
  const auto chosen = [&info](const cty::Value& v) {
    std::set<std::pair<std::string, std::string>> out;
    for (NamedNeighbour& n : RenamableNames(info, v))
      out.emplace(std::move(n.key), std::move(n.name));
    return out;
  };
  return chosen(prior) != chosen(planned);
}

}  // namespace

ApplyResult Apply(const Context& ctx, const std::shared_ptr<const ResourceInfo>& info,
                  const cty::Value& stored, const cty::Value& planned, const cty::Value& config,
                  std::string_view planned_private, const Meta& meta, NameLedger* names) {
  const Resource& r = *info->resource;
  const Private notes =
      HasNeighbourNotes(planned_private) ? DecodePrivate(planned_private) : Private{};
  LearnNotes(*info, notes, stored, names);
  // Where a rename of a name it gives cannot be ordered against its choice, what it would change
  // or delete may be another's: nothing is sent.
  if (!stored.IsNull()) {
    if (Diagnostics d = UntoldRenames(*info, stored, notes.Named(), names, true); d.HasError()) {
      return ApplyResult{stored, std::string(planned_private), std::move(d)};
    }
  }
  // The cloud may hold a new name as soon as the request lands: noted before it is sent.
  const Context::Clock::time_point started = Context::Clock::now();
  const NameLedger::Noted noted =
      names == nullptr
          ? NameLedger::Noted{}
          : names->Expect(info->type_name, r, stored, planned,
                          notes.former_names.empty() ? 0 : notes.former_names.back().at);
  ApplyResult out;
  Ran step;
  if (stored.IsNull()) {
    out = ApplyFrom(ctx, info, stored, planned, config, planned_private, meta, step);
  } else {
    // A neighbour renamed since the state chose its name (in this run or an earlier one) is where
    // the update and the delete take their relation off, or find it kept, also when its rename
    // lands while they run. Where the reference may keep the old name or take the new one, or a
    // read could not find the relation (Private::unheld_neighbours), they start from a read of the
    // object.
    const bool reread = !notes.unheld_neighbours.empty() ||
                        NamesRenamedMaybeCarried(*info, stored, notes.Named(), names);
    cty::Value from;
    out = FollowingNeighbours(
        ctx, *info, stored, notes.Named(), meta, names, from, [&](const cty::Value& prior) {
          if (planned.IsNull()) {
            if (Diagnostics d = UnheldAtDelete(ctx, *info, prior, meta, names); d.HasError()) {
              return ApplyResult{stored, std::string(planned_private), std::move(d)};
            }
          }
          if (!reread) {
            return ApplyFrom(ctx, info, prior, planned, config, planned_private, meta, step);
          }
          ApplyResult read =
              ReadFrom(ctx, info, prior, DecodePrivate(planned_private), meta, planned_private);
          if (read.diags.HasError()) {
            read.new_state = stored;
            read.private_bytes = std::string(planned_private);
            return read;
          }
          if (read.new_state.IsNull()) {
            if (planned.IsNull()) return read;
            read.diags.Add(GoneBeforeUpdate(stored));
            return read;
          }
          return ApplyFrom(ctx, info, read.new_state, planned, config, planned_private, meta, step);
        });
  }
  TellWhereItIs(out.diags,
                planned.IsNull()  ? Step::kDelete
                : stored.IsNull() ? Step::kCreate
                                  : Step::kUpdate,
                ctx, step.notes, out.new_state, step.told);
  std::optional<FormerName> made;
  if (names != nullptr) {
    const Moved moved = out.private_bytes.find(".moved_to") == std::string::npos
                            ? Moved{}
                            : DecodePrivate(out.private_bytes).moved_to;
    made = names->Settle(noted, info->type_name, r, stored, out.new_state, moved);
  }
  if (out.new_state.IsNull()) return out;
  // What names the object, and what it names, kept for the runs to come: a resource that chose
  // names (made, or moved to others in place) names them from this apply on.
  const bool chose = stored.IsNull() || ChoosesNames(*info, stored, out.new_state);
  RenamesFrom renames_from = notes.renames_from;
  std::vector<FormerName> former = FormerNames(notes.former_names, made, renames_from);
  Moment named = notes.Named();
  if (chose && NamesRenamable(*info)) {
    named = names != nullptr ? ChoiceMoment(*info, out.new_state, started, names)
                             : MachineMoment(started);
    NoteChoices(*info, out.new_state, named, names);
  }
  if (former.empty() && !renames_from.Set() && named == Moment{} &&
      out.private_bytes.find(".unseen") == std::string::npos) {
    return out;
  }
  Private p = DecodePrivate(out.private_bytes);
  p.former_names = std::move(former);
  p.renames_from = renames_from;
  p.SetNamed(named);
  // A failed apply keeps what it started from, and so what the read could not find.
  if (!out.diags.HasError()) p.unheld_neighbours.clear();
  out.private_bytes = EncodePrivate(p);
  return out;
}

}  // namespace skelvane::schema::internal
