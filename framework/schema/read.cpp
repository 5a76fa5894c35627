// Reads of an object as the cloud holds it: the refresh, the import and its first read, and the
// data source's read.
#include "framework/schema/read.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <utility>

#include "base/stdlog.h"
#include "framework/schema/neighbour.h"
#include "framework/schema/outcome_texts.h"
#include "framework/schema/resource_data.h"
#include "framework/schema/retry.h"

namespace skelvane::schema::internal {
namespace {

// The read of an object that a create cut by a stop made (Private::shown_by, in `p`): until
// that time the cloud may not show the new object yet, so a read that finds it gone goes again
// (RetryContext's pauses) until it finds it or the time passes. Found, or gone after that time,
// the note ends; a stop before then keeps the state as it is, with the note, and says why.
Found ReadUntilShown(const Context& ctx, const cty::Value& state, Private& p,
                     const std::function<Found()>& read) {
  const auto until = std::chrono::system_clock::time_point(std::chrono::seconds(p.shown_by));
  const auto left = [&] {
    return std::chrono::duration_cast<Context::Clock::duration>(until -
                                                                std::chrono::system_clock::now());
  };
  std::optional<Found> found;
  bool said = false;
  if (left() > Context::Clock::duration::zero()) {
    (void)RetryContext(ctx, left(), [&]() -> RetryResult {
      found = read();
      if (found->diags.HasError()) return std::unexpected(RetryError::NonRetryable("failed"));
      if (!found->state.IsNull()) return {};
      if (!std::exchange(said, true)) {
        stdlog::Print(fmt::format(
            "[INFO] {} is not shown by the cloud yet: a create that a stop cut short made it, and "
            "the cloud may take a while to show a new object, so the read goes again for {} more "
            "at most",
            Quoted(state.GetAttr(kIdName)),
            FormatDuration(std::chrono::ceil<std::chrono::seconds>(left()))));
      }
      return std::unexpected(RetryError::Retryable("not shown yet"));
    });
  }
  if (!found) found = read();
  if (found->diags.HasError()) return std::move(*found);
  if (found->state.IsNull() && ctx.Done() && left() > Context::Clock::duration::zero()) {
    found->state = state;
    found->diags.Add(NotShownYet(state));
    return std::move(*found);
  }
  p.shown_by = 0;
  return std::move(*found);
}

// Whether `read` lacks the relation to one of `names` (key, name) of a neighbour that holds the
// object (`Neighbour::holding`): the read found it nowhere under that name.
bool LostUnder(const ResourceInfo& info,
               const std::vector<std::pair<std::string, std::string>>& names,
               const cty::Value& read) {
  for (const auto& [key, name] : names) {
    const auto it = info.schema.find(key);
    if (it == info.schema.end() || !it->second.neighbour.holding) continue;
    if (read.IsNull() || !read.IsKnown()) return true;
    const cty::Value v = read.GetAttr(key);
    if (!v.IsKnown() || v.IsNull()) return true;
    if (v.type() == cty::Type::String()) {
      if (v.AsString() != name) return true;
      continue;
    }
    if (std::none_of(v.Elements().begin(), v.Elements().end(), [&](const cty::Value& e) {
          return e.IsKnown() && !e.IsNull() && e.AsString() == name;
        })) {
      return true;
    }
  }
  return false;
}

}  // namespace

// The read from `state` (the stored state with its neighbours where they are now), as the cloud
// holds the object; `p` the private data the state came with. `reported`, where given, gets the
// top-level attributes the type's read wrote: what the cloud reports of the object.
ApplyResult ReadFrom(const Context& ctx, const std::shared_ptr<const ResourceInfo>& info,
                     const cty::Value& state, Private p, const Meta& meta,
                     std::string_view private_bytes, std::set<std::string, std::less<>>* reported) {
  ApplyResult out;
  out.private_bytes = std::string(private_bytes);
  if (!p.moved_to.empty()) {
    Diagnostics warnings;
    Settled s = SettleName(ctx, info, state, p.moved_to,
                           TimeoutsFor(*info, state, private_bytes, warnings), meta);
    p.moved_to = std::move(s.moved_to);
    // The renames whose answers were lost are settled with it: landed where the object holds the
    // new name, else never made.
    if (p.moved_to.empty() && !s.state.IsNull()) {
      const Resource& r = *info->resource;
      const std::string& attribute = r.name_attribute.empty() ? r.id_attribute : r.name_attribute;
      const cty::Value now =
          attribute.empty() ? cty::NullVal(cty::Type::String()) : s.state.GetAttr(attribute);
      std::erase_if(p.former_names, [&](FormerName& f) {
        if (f.settled) return false;
        f.settled = now.IsKnown() && !now.IsNull() && now.type() == cty::Type::String() &&
                    now.AsString() == f.to;
        return !f.settled;
      });
    }
    out.private_bytes = EncodePrivate(p);
    out.new_state = std::move(s.state);
    out.diags = std::move(s.diags);
    out.diags += warnings;
    return out;
  }
  const bool imported = p.import_before_read;
  if (imported) {
    p.import_before_read = false;
    p.read_by_import = true;
    out.private_bytes = EncodePrivate(p);
  }
  Diagnostics warnings;
  const Timeouts timeouts = TimeoutsFor(*info, state, private_bytes, warnings);
  std::string cloud_state;
  const auto read = [&] {
    ResourceData d(info, state);
    d.core().meta = meta;
    d.core().timeouts = timeouts;
    Found found;
    found.diags =
        Run(info->resource->read, "read", WithTimeout(ctx, d.Timeout(TimeoutKey::kRead)), d, meta);
    found.state = found.diags.HasError() ? state : NormalizeNulls(info->schema, d.State(), state);
    if (reported != nullptr) *reported = d.core().written;
    cloud_state = d.core().cloud_state;
    return found;
  };
  Found found;
  if (p.shown_by != 0) {
    found = ReadUntilShown(ctx, state, p, read);
    out.private_bytes = EncodePrivate(p);
  } else {
    found = read();
  }
  out.diags = std::move(found.diags);
  out.diags += warnings;
  out.new_state = std::move(found.state);
  // An object on its way out is kept, marked: the plan makes the configuration's object anew and a
  // delete waits for the end the cloud is on (LeavingOf).
  if (!out.diags.HasError() && !out.new_state.IsNull()) {
    const std::string leaving = LeavingOf(*info, cloud_state);
    if (leaving != p.leaving) {
      p.leaving = leaving;
      out.private_bytes = EncodePrivate(p);
    }
  }
  // The first read of an import: an attribute with a default that the service does not report
  // takes its default, as the create of the same configuration would have planned it. Where the
  // service never reports the attribute (write-only), the default is no fact about the object:
  // the mark names it, and the plans under the mark record a configured value over it.
  if (imported && !out.diags.HasError() && !out.new_state.IsNull()) {
    if (auto filled = FillDefaults(info->schema, out.new_state)) {
      for (const auto& [name, s] : info->schema) {
        if (s.write_only && !s.IsBlock() && out.new_state.type().HasAttribute(name) &&
            out.new_state.GetAttr(name).IsNull() && !filled->GetAttr(name).IsNull()) {
          p.import_defaults.push_back(name);
        }
      }
      if (!p.import_defaults.empty()) out.private_bytes = EncodePrivate(p);
      out.new_state = *filled;
    }
  }
  return out;
}

Reread ReadAgain(const Context& ctx, const std::shared_ptr<const ResourceInfo>& info,
                 const cty::Value& stored, std::string_view private_bytes, const Meta& meta,
                 const NameLedger* names) {
  Reread out;
  const Private p = DecodePrivate(private_bytes);
  cty::Value from;
  out.read = FollowingNeighbours(
      ctx, *info, stored, p.Named(), meta, names, from,
      [&](const cty::Value& state) { return ReadFrom(ctx, info, state, p, meta, private_bytes); });
  out.from = std::move(from);
  if (!out.read.diags.HasError()) {
    out.unheld = StillUnheld(ctx, *info, out.from, p.unheld_neighbours, meta, names);
  }
  return out;
}

ApplyResult Read(const Context& ctx, const std::shared_ptr<const ResourceInfo>& info,
                 const cty::Value& stored, std::string_view private_bytes, const Meta& meta,
                 NameLedger* names) {
  ApplyResult out;
  out.private_bytes = std::string(private_bytes);
  if (stored.IsNull()) {
    out.new_state = stored;
    return out;
  }
  const Private p = DecodePrivate(private_bytes);
  if (names != nullptr) names->NoteRead();
  LearnNotes(*info, p, stored, names);
  // A neighbour renamed since the state chose its name is read where it is now, also when its
  // rename lands while the read runs; one renamed about when it was chosen is left where it is.
  const Context::Clock::time_point started = Context::Clock::now();
  cty::Value from;
  out = FollowingNeighbours(
      ctx, *info, stored, p.Named(), meta, names, from,
      [&](const cty::Value& state) { return ReadFrom(ctx, info, state, p, meta, private_bytes); });
  if (names != nullptr && !out.diags.HasError()) {
    const auto untold = UntoldNames(*info, stored, p.Named(), names);
    out.diags += UntoldRenames(*info, stored, p.Named(), names, false);
    // What the read cannot find under such a name may be on the renamed neighbour: the state
    // keeps it as it was.
    if (LostUnder(*info, untold, out.new_state)) out.new_state = from;
  }
  // An entry that comes back without the private data every plan and apply of its type writes:
  // Terraform dropped it (an apply cut off by a second Ctrl-C keeps the prior state, and none of
  // what the provider keeps with it). The renames it kept are lost: noted, so that what names
  // its former names is told why it cannot follow.
  if (private_bytes.empty() && !info->declared_private.empty() && !out.diags.HasError() &&
      !RenamedName(*info, stored).empty()) {
    Private lost = DecodePrivate(out.private_bytes);
    lost.renames_from = {names != nullptr ? names->Since(started) : MachineMoment(started),
                         RenamesFrom::Why::kLost};
    if (names != nullptr) {
      names->Learn(info->type_name, {}, {}, lost.renames_from, RenamedName(*info, stored));
    }
    if (!out.new_state.IsNull()) out.private_bytes = EncodePrivate(lost);
  }
  // The first read of an import: what it found is what the state chose, at the time of the read;
  // and the object's own renames before it are another state's.
  if (p.import_before_read && !out.diags.HasError() && !out.new_state.IsNull()) {
    Private imported = DecodePrivate(out.private_bytes);
    if (NamesRenamable(*info)) {
      imported.SetNamed(names != nullptr ? ChoiceMoment(*info, out.new_state, started, names)
                                         : MachineMoment(started));
    }
    if (const std::string name = RenamedName(*info, out.new_state); !name.empty()) {
      imported.renames_from = {names != nullptr ? names->Since(started) : MachineMoment(started),
                               RenamesFrom::Why::kImport};
      if (names != nullptr) names->Learn(info->type_name, {}, {}, imported.renames_from, name);
    }
    out.private_bytes = EncodePrivate(imported);
    NoteChoices(*info, out.new_state, imported.Named(), names);
  }
  if (names != nullptr) {
    // A rename whose lost answer the read found never made is forgotten by the run too.
    const Private after = DecodePrivate(out.private_bytes);
    std::vector<FormerName> dropped;
    for (const FormerName& f : p.former_names) {
      if (std::none_of(after.former_names.begin(), after.former_names.end(),
                       [&](const FormerName& g) { return g.at == f.at && g.to == f.to; })) {
        dropped.push_back(f);
      }
    }
    if (after.former_names != p.former_names) {
      names->Learn(info->type_name, after.former_names, dropped);
    }
  }
  if (out.diags.HasError() || names == nullptr) return out;
  // An object this run read gone was not renamed: what names it is gone with it.
  if (out.new_state.IsNull()) {
    const Resource& r = *info->resource;
    const std::string& attribute = r.name_attribute.empty() ? r.id_attribute : r.name_attribute;
    if (!attribute.empty()) {
      const cty::Value name = from.GetAttr(attribute);
      if (name.IsKnown() && !name.IsNull() && name.type() == cty::Type::String()) {
        names->NoteGone(info->type_name, std::string(name.AsString()));
      }
    }
  }
  // A relation the read cannot find, to a neighbour no object holds under the state's name, may
  // be on that neighbour renamed by an apply this run has not learnt of yet: the state keeps it,
  // marked, until the plan or the apply can tell.
  Private kept = DecodePrivate(out.private_bytes);
  auto unheld = UnheldNeighbours(ctx, *info, from, out.new_state, meta, names);
  if (unheld.empty() && kept.unheld_neighbours.empty()) return out;
  kept.unheld_neighbours = std::move(unheld);
  if (!kept.unheld_neighbours.empty()) out.new_state = from;
  out.private_bytes = EncodePrivate(kept);
  return out;
}

ApplyResult Import(const Context& ctx, const std::shared_ptr<const ResourceInfo>& info,
                   std::string_view id, const Meta& meta) {
  ApplyResult out;
  const Resource& r = *info->resource;
  if (!r.importer) {
    out.diags.AddError("resource does not support import");
    return out;
  }
  ResourceData d(info, cty::NullVal(info->type));
  d.SetId(std::string(id));
  auto t = ResolveTimeouts(*info, cty::NullVal(info->type));
  d.core().timeouts = t ? *t : Timeouts{};
  if (r.importer->state) {
    out.diags = r.importer->state(WithTimeout(ctx, d.Timeout(TimeoutKey::kRead)), d, meta);
    if (out.diags.HasError()) return out;
  }
  if (d.Id().empty()) {
    out.diags.AddError("the import of \"" + std::string(id) + "\" gave no resource ID");
    return out;
  }
  out.new_state = d.State();
  Private p;
  p.import_before_read = true;
  p.schema_version = r.schema_version;
  out.private_bytes = EncodePrivate(p);
  return out;
}

ApplyResult ImportRead(const Context& ctx, const std::shared_ptr<const ResourceInfo>& info,
                       std::string_view import_id, const Meta& meta,
                       std::set<std::string, std::less<>>* reported) {
  ApplyResult imported = Import(ctx, info, import_id, meta);
  if (imported.diags.HasError()) return imported;
  ApplyResult read = ReadFrom(ctx, info, imported.new_state, DecodePrivate(imported.private_bytes),
                              meta, imported.private_bytes, reported);
  imported.diags += read.diags;
  read.diags = std::move(imported.diags);
  return read;
}

ApplyResult ReadDataSource(const Context& ctx, const std::shared_ptr<const ResourceInfo>& info,
                           const cty::Value& config, const Meta& meta) {
  ApplyResult out;
  auto filled = FillDefaults(info->schema, config);
  if (!filled) {
    out.diags = filled.error();
    return out;
  }
  ResourceData d(info, *filled);
  auto t = ResolveTimeouts(*info, config);
  if (!t) {
    out.diags.AddError(t.error(), "", cty::Path().Attr(kTimeoutsName));
    return out;
  }
  d.core().timeouts = *t;
  out.diags =
      Run(info->resource->read, "read", WithTimeout(ctx, d.Timeout(TimeoutKey::kRead)), d, meta);
  const std::string& id = d.Id();
  cty::Value state =
      WithAttr(d.core().current, kIdName,
               id.empty() ? cty::NullVal(cty::Type::String()) : cty::StringVal(id), out.diags);
  out.new_state = UnknownsToNull(state);
  return out;
}

}  // namespace skelvane::schema::internal
