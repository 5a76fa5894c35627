// A type's callback run as a step, and the reads of one object the apply and the refresh make.
#include "framework/schema/step.h"

#include <optional>
#include <utility>

#include "framework/schema/outcome_texts.h"
#include "framework/schema/resource_data.h"
#include "framework/schema/retry.h"

namespace skelvane::schema::internal {
namespace {

// Two elements of a set of blocks that the configuration cannot tell apart: equal on every
// settable primitive that both know, an unset one equal to its zero value.
bool AlikeElements(const SchemaMap& m, const cty::Value& a, const cty::Value& b) {
  // A null or unknown element matches nothing, so NormalizeNulls leaves it as it was read.
  if (a.IsNull() || !a.IsKnown() || b.IsNull() || !b.IsKnown()) return false;
  for (const auto& [name, s] : m) {
    // Nested blocks don't count either: two elements that differ only inside one still pass as
    // alike.
    if ((s.computed && !s.optional) || s.IsBlock()) continue;
    const cty::Value x = a.GetAttr(name);
    const cty::Value y = b.GetAttr(name);
    // A value not wholly known on either side decides nothing; the remaining fields still can.
    if (!x.IsWhollyKnown() || !y.IsWhollyKnown()) continue;
    if (!x.Equals(y) && !NullOrZeroAlike(x, y)) return false;
  }
  return true;
}

}  // namespace

Timeouts TimeoutsFor(const ResourceInfo& info, const cty::Value& with_block,
                     std::string_view private_bytes, Diagnostics& diags) {
  Private p = DecodePrivate(private_bytes);
  // Timeouts found in the private data win outright, and `with_block` is then not looked at.
  if (p.timeouts) return *p.timeouts;
  auto t = ResolveTimeouts(info, with_block);
  if (t) return *t;
  // A warning, not an error: the caller's step can go on with the declared timeouts.
  diags.AddWarning(t.error(), "The default timeouts apply.", cty::Path().Attr(kTimeoutsName));
  return info.declared_timeouts;
}

// Rebuilds `v` attribute by attribute, taking the form of `ref` where the two differ only as null
// and zero value. With "" read and null in `ref`, an optional attribute without a default becomes
// null; with null read and 0 in `ref`, it becomes 0. Any other difference, such as "a" against
// "b", stays as read, so real drift still shows.
cty::Value NormalizeNulls(const SchemaMap& m, const cty::Value& v, const cty::Value& ref) {
  if (v.IsNull() || !v.IsKnown() || ref.IsNull() || !ref.IsKnown()) return v;
  std::vector<cty::Value> values(v.Elements().begin(), v.Elements().end());
  auto attrs = v.type().Attributes();
  bool changed = false;
  for (size_t i = 0; i < attrs.size(); ++i) {
    auto it = m.find(attrs[i].name);
    // An attribute of the type that the schema map doesn't hold keeps the value read.
    if (it == m.end()) continue;
    const Schema& s = it->second;
    cty::Value r = ref.GetAttr(attrs[i].name);
    if (s.IsBlock() && s.type == ValueType::kObject) {
      values[i] = NormalizeNulls(s.elem_resource->schema, values[i], r);
      changed = true;
    } else if (s.IsBlock()) {
      // Without elements on both sides there is nothing to pair, so the block stays as read.
      if (!r.IsKnown() || r.IsNull() || !values[i].IsKnown() || values[i].IsNull()) continue;
      const SchemaMap& em = s.elem_resource->schema;
      std::vector<cty::Value> elems(values[i].Elements().begin(), values[i].Elements().end());
      if (s.type == ValueType::kList) {
        // List elements pair by position. With three read and two in the reference, elements 0 and
        // 1 are normalized and element 2 stays as read.
        for (size_t j = 0; j < elems.size() && j < r.Length(); ++j) {
          elems[j] = NormalizeNulls(em, elems[j], r.Index(j));
        }
        values[i] = cty::ListVal(attrs[i].type.ElementType(), std::move(elems));
      } else {
        const auto refs = r.Elements();
        // Set elements have no position to pair by, so each takes the first alike reference
        // element still free. Marking it used keeps two alike elements from both taking the form
        // of the same one.
        std::vector<bool> used(refs.size(), false);
        for (cty::Value& e : elems) {
          for (size_t j = 0; j < refs.size(); ++j) {
            if (used[j] || !AlikeElements(em, e, refs[j])) continue;
            used[j] = true;
            e = NormalizeNulls(em, e, refs[j]);
            break;
          }
        }
        values[i] = cty::SetVal(attrs[i].type.ElementType(), std::move(elems));
      }
      changed = true;
    } else if (r.IsKnown() && values[i].IsKnown() &&
               ((r.IsNull() && IsZeroValue(values[i]) && !s.default_value && !s.required) ||
                (values[i].IsNull() && IsZeroValue(r)))) {
      // An attribute with a default is never null in a plan: a zero value read for it (a flag
      // read back as false after an import) is kept, or the next plan would set the default. A
      // required one is never null in a configuration: the zero value read is its form.
      values[i] = r;
      changed = true;
    }
  }
  // Any block that was walked counts as changed, even if its content came out equal; otherwise `v`
  // itself is returned.
  return changed ? cty::ObjectVal(v.type(), std::move(values)) : v;
}

// The cast drops any fraction finer than the clock's tick.
Context WithTimeout(const Context& ctx, std::chrono::nanoseconds d) {
  return ctx.WithTimeout(std::chrono::duration_cast<Context::Clock::duration>(d));
}

Diagnostics Run(const CrudFunc& fn, const char* what, const Context& ctx, ResourceData& d,
                const Meta& meta, std::vector<std::string>* notes) {
  // Calling an empty std::function would throw, so a missing callback becomes an error diagnostic.
  if (!fn) return ErrorDiag(std::string("the resource has no ") + what + " step");
  // The callback must get this very context, since its notes are read back from it below.
  const Context call = ctx.WithEndNotes();
  Diagnostics out = fn(call, d, meta);
  // Asked once the callback has run and before the error test below, so an error added here also
  // brings the notes into the message.
  out += MisuseDiags(d.core(), what);
  std::vector<std::string> ended = call.EndNotes();
  if (notes != nullptr) {
    *notes = std::move(ended);
  } else if (!ended.empty() && out.HasError()) {
    // The notes are joined by single spaces. When `notes` is null and the step succeeded, they are
    // dropped.
    std::string said;
    for (const std::string& note : ended) said += (said.empty() ? "" : " ") + note;
    AddDetail(out, said);
  }
  return out;
}

Found ReadNamed(const Context& ctx, const std::shared_ptr<const ResourceInfo>& info,
                const cty::Value& state, const Moved& moved, const Timeouts& timeouts,
                const Meta& meta) {
  Found out;
  // The notes are applied to a copy, so `state` can be handed back untouched on failure.
  cty::Value named = state;
  for (const auto& [key, text] : moved) {
    // A note of an attribute the type no longer has stands for nothing.
    const auto it = info->schema.find(key);
    if (it == info->schema.end()) continue;
    auto v = PrimitiveFromText(text, it->second.type);
    if (!v) {
      out.diags.AddError("The noted value of \"" + key + "\" does not read", v.error(),
                         cty::Path().Attr(key));
      // The loop goes on, so one call reports each note that does not read.
      continue;
    }
    named = WithAttr(named, key, *v, out.diags);
    // The ID has to follow its source attribute, or the read would get the new name beside the old
    // ID.
    if (key == info->resource->id_attribute) named = WithAttr(named, kIdName, *v, out.diags);
  }
  // No read is made with a partly applied identity: it could find another object, or none.
  if (out.diags.HasError()) {
    out.state = state;
    return out;
  }
  ResourceData d(info, named);
  d.core().timeouts = timeouts;
  out.diags +=
      Run(info->resource->read, "read", WithTimeout(ctx, d.Timeout(TimeoutKey::kRead)), d, meta);
  // The reference is `named`, not `state`, so the noted values count as the prior form. A null
  // state passes through NormalizeNulls unchanged and still means the object is gone.
  out.state = out.diags.HasError() ? state : NormalizeNulls(info->schema, d.State(), named);
  out.cloud_state = d.core().cloud_state;
  return out;
}

Found ReadNamedThrough(const Context& ctx, const std::shared_ptr<const ResourceInfo>& info,
                       const cty::Value& state, const Moved& moved, const Timeouts& timeouts,
                       const Meta& meta) {
  // Stays empty until a read has run, which the fallback below relies on. RetryContext's own
  // result is discarded, because the last read's diagnostics say more.
  std::optional<Found> found;
  (void)RetryContext(ctx, ctx.Remaining().value_or(Context::Clock::duration::zero()),
                     [&]() -> RetryResult {
                       // Each attempt replaces the one before, so errors of earlier attempts don't
                       // pile up.
                       found = ReadNamed(ctx, info, state, moved, timeouts, meta);
                       if (!found->diags.HasError()) return {};
                       if (found->diags.ErrorsMayPass()) {
                         return std::unexpected(RetryError::Retryable("the read may pass"));
                       }
                       return std::unexpected(RetryError::NonRetryable("the read failed"));
                     });
  // A context that had ended already: the read still runs once and says how it ended.
  if (!found) found = ReadNamed(ctx, info, state, moved, timeouts, meta);
  return std::move(*found);
}

Settled SettleName(const Context& ctx, const std::shared_ptr<const ResourceInfo>& info,
                   const cty::Value& state, const Moved& moved_to, const Timeouts& timeouts,
                   const Meta& meta) {
  // With no notes given, this reads by the state's own identity.
  Found old = ReadNamed(ctx, info, state, {}, timeouts, meta);
  // The note is kept along with the state, so the question stays open for a later look.
  if (old.diags.HasError()) return {state, moved_to, std::move(old.diags)};
  // Found under the old identity, so the note is settled and cleared.
  if (!old.state.IsNull()) return {std::move(old.state), {}, std::move(old.diags)};
  Found moved = ReadNamed(ctx, info, state, moved_to, timeouts, meta);
  // Merged before the error test, so warnings of the first read survive on both paths.
  old.diags += moved.diags;
  if (moved.diags.HasError()) return {state, moved_to, std::move(old.diags)};
  // The note is cleared even if this state is null, as both identities have then been read without
  // error.
  return {std::move(moved.state), {}, std::move(old.diags)};
}

}  // namespace skelvane::schema::internal
