// Where a declared neighbour (`Schema::neighbour`) is now: the names its renames gave it since the
// state chose its name, as the run's ledger knows them (this run's applies, and the renames it
// learnt from the renamed objects' private data), and which of them the cloud holds.
#include "framework/schema/neighbour.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>


namespace skelvane::schema::internal {
namespace neighbour_detail {

// Looks at the outer value alone: a list with an unknown element passes, so code that walks
// elements has to test them again. Unlike Given, it lets a zero value through, so an empty text
// still counts as a text here.
bool Known(const cty::Value& v) {
  return v.IsKnown() && !v.IsNull();
}

// Each text of `v` (a text, or a list or set of texts) taken through `fn`.
template <class Fn>
cty::Value EachText(const cty::Value& v, Fn&& fn) {
  // A null or unknown value, and one of a type other than text, list or set, comes back untouched,
  // so callers may pass an attribute of whatever type without testing it first.
  if (!Known(v)) return v;
  if (v.type() == cty::Type::String()) return cty::StringVal(fn(std::string(v.AsString())));
  if (!v.type().IsList() && !v.type().IsSet()) return v;
  std::vector<cty::Value> out;
  bool changed = false;
  for (const cty::Value& e : v.Elements()) {
    cty::Value now = EachText(e, fn);
    changed = changed || !now.RawEquals(e);
    out.push_back(std::move(now));
  }
  // Hands back `v` itself when no element changed, so that the callers' RawEquals tests see no
  // move and skip rewriting the attribute.
  if (!changed) return v;
  const cty::Type& element = v.type().ElementType();
  return v.type().IsList() ? cty::ListVal(element, std::move(out))
                           : cty::SetVal(element, std::move(out));
}

// The texts of `v` (a text, or a list or set of texts).
std::vector<std::string> Texts(const cty::Value& v) {
  std::vector<std::string> out;
  if (!Known(v)) return out;
  if (v.type() == cty::Type::String()) {
    out.emplace_back(v.AsString());
    return out;
  }
  if (!v.type().IsList() && !v.type().IsSet()) return out;
  for (const cty::Value& e : v.Elements()) {
    // Unknown and null elements are dropped, so the result can be shorter than the list, and a
    // position in it is no index into `v`.
    if (Known(e) && e.type() == cty::Type::String()) out.emplace_back(e.AsString());
  }
  return out;
}

// Calls `fn(key, schema, value)` for each attribute of the resource that declares a neighbour,
// and for each such field of the elements of its lists and sets of blocks.
template <class Fn>
void EachNeighbour(const ResourceInfo& info, const cty::Value& state, Fn&& fn) {
  if (!Known(state)) return;
  for (const auto& [key, s] : info.schema) {
    // `fn` gets the value as it stands, null and unknown included; the callers here rely on Texts
    // to turn those into no names.
    if (s.neighbour.Declared()) fn(key, s, state.GetAttr(key));
    if (!s.IsBlock() || (s.type != ValueType::kSet && s.type != ValueType::kList)) continue;
    const cty::Value blocks = state.GetAttr(key);
    if (!Known(blocks)) continue;
    for (const auto& [field, f] : s.elem_resource->schema) {
      if (!f.neighbour.Declared()) continue;
      for (const cty::Value& e : blocks.Elements()) {
        // Runs once per element with the same dotted key, so two `rule` blocks that both set `lan`
        // give "rule.lan" twice. Blocks nested inside these elements are not visited.
        if (Known(e)) fn(key + "." + field, f, e.GetAttr(field));
      }
    }
  }
}

}  // namespace neighbour_detail

// Walks the names the ledger gives from `name` on, and picks the last one that landed, or a newer
// one still open if the cloud holds it. For the way a, b (landed), c (open), `landed` is 1: c is
// looked up, and the answer is c if some object holds it, else b. An error comes back only when a
// look-up that was needed failed.
std::expected<std::string, std::string> NeighbourNow(const Context& ctx, const Meta& meta,
                                                     const NameLedger* names, const Neighbour& n,
                                                     const std::string& name, const Moment& since) {
  if (names == nullptr || !n.Declared() || !n.renamable) return name;
  const std::vector<NameLedger::Hop> path = names->Path(n.type, name, since).hops;
  // A rename that landed is a fact of the object's own history: it holds that name, or a later
  // one, whatever holds the names before it now.
  size_t landed = 0;
  // Hop 0 is the name started from, so the scan begins at 1 and `landed` stays 0 when no rename is
  // known to have landed. A landed hop after an open one wins, since the object can only have got
  // there through the open one.
  for (size_t i = 1; i < path.size(); ++i) {
    if (path[i].settled) landed = i;
  }
  // Spares the cloud call when nothing is open after the landed hop, which includes a way of one
  // name. Without a look-up, open renames cannot be checked and are left out.
  if (landed + 1 == path.size() || !n.held_by) return path[landed].name;
  // The renames after it may not have landed yet: the newest name the cloud holds.
  for (size_t i = path.size() - 1; i > landed; --i) {
    auto held = n.held_by(ctx, path[i].name, meta);
    if (!held) {
      return std::unexpected("cannot tell where the " + n.type + " \"" + name +
                             "\" is now: " + held.error());
    }
    if (*held) return path[i].name;
  }
  return path[landed].name;
}

// Resolves a dotted key as EachNeighbour builds them: "rule.lan" finds `rule`, then looks for
// `lan` in its element schema. Without a dot, substr(0, npos) takes the whole key. Null means the
// key is not in the schema, or goes below an attribute that has no element schema. The pointer
// leads into `m` and lives no longer than it.
const Schema* NeighbourAt(const SchemaMap& m, std::string_view key) {
  const size_t dot = key.find('.');
  const auto top = m.find(key.substr(0, dot));
  if (top == m.end()) return nullptr;
  if (dot == std::string_view::npos) return &top->second;
  if (!top->second.elem_resource) return nullptr;
  return NeighbourAt(top->second.elem_resource->schema, key.substr(dot + 1));
}

namespace neighbour_detail {

// `obj` with each followed neighbour that `schema`'s attributes name taken through `now`.
template <class Now>
cty::Value MovedAttrs(const SchemaMap& schema, cty::Value obj, const Now& now, Diagnostics& diags) {
  for (const auto& [key, s] : schema) {
    // `obj` is replaced inside this loop, so it is tested again on every turn; a null element of a
    // block list passes through unchanged this way.
    if (!Followed(s.neighbour) || !Known(obj)) continue;
    const cty::Value v = obj.GetAttr(key);
    const cty::Value moved = EachText(v, now(s.neighbour));
    // Writes back only a real move, which keeps an object without renamed neighbours raw-equal to
    // the one passed in. WithNeighboursNow relies on that to tell whether a block changed.
    if (!moved.RawEquals(v)) obj = WithAttr(obj, key, moved, diags);
  }
  return obj;
}

}  // namespace neighbour_detail

// Takes the names in two passes, first the resource's own attributes, then the fields of its block
// elements, each name through NeighbourNow with the same `since`. A state that is not wholly known
// is returned as it is, as is every state when there is no ledger.
cty::Value WithNeighboursNow(const Context& ctx, const ResourceInfo& info, const cty::Value& state,
                             const Moment& since, const Meta& meta, const NameLedger* names) {
  using neighbour_detail::Known;
  using neighbour_detail::MovedAttrs;
  if (names == nullptr || !Known(state) || !state.IsWhollyKnown()) return state;
  const auto now = [&](const Neighbour& n) {
    return [&](const std::string& name) {
      // A failed look-up leaves the name: the call that follows meets the cloud itself.
      return NeighbourNow(ctx, meta, names, n, name, since).value_or(name);
    };
  };
  Diagnostics unused;
  cty::Value out = MovedAttrs(info.schema, state, now, unused);
  // The fields of a block's elements, one level down.
  for (const auto& [key, s] : info.schema) {
    if (!s.IsBlock() || (s.type != ValueType::kSet && s.type != ValueType::kList)) continue;
    // Read from `out`, not from `state`, so that this pass builds on what the first one moved.
    const cty::Value blocks = out.GetAttr(key);
    if (!Known(blocks)) continue;
    std::vector<cty::Value> elements;
    bool changed = false;
    for (const cty::Value& e : blocks.Elements()) {
      cty::Value element = MovedAttrs(s.elem_resource->schema, e, now, unused);
      changed = changed || !element.RawEquals(e);
      elements.push_back(std::move(element));
    }
    if (!changed) continue;
    const cty::Type& element = blocks.type().ElementType();
    cty::Value moved = s.type == ValueType::kSet ? cty::SetVal(element, std::move(elements))
                                                 : cty::ListVal(element, std::move(elements));
    out = WithAttr(out, key, moved, unused);
  }
  // All or nothing: if one attribute could not be rewritten, the state goes back as it came rather
  // than with some neighbours moved and others not.
  return unused.HasError() ? state : out;
}

// Judged from the declarations alone, so the answer is the same for every object of the type,
// whether or not its state names a neighbour at present. Looks one level into element schemas, as
// the walks over values do.
bool NamesRenamable(const ResourceInfo& info) {
  const auto renamable = [](const Schema& s) {
    return Followed(s.neighbour) || MaybeCarried(s.neighbour);
  };
  for (const auto& [key, s] : info.schema) {
    if (renamable(s)) return true;
    if (!s.elem_resource) continue;
    for (const auto& [field, f] : s.elem_resource->schema) {
      if (renamable(f)) return true;
    }
  }
  return false;
}

// Gives one entry per element, so a name that two blocks share under one key appears twice;
// UntoldNames drops such repeats itself. The entries hold pointers into `info.schema`, so `info`
// must outlive the result.
std::vector<NamedNeighbour> RenamableNames(const ResourceInfo& info, const cty::Value& state) {
  std::vector<NamedNeighbour> out;
  neighbour_detail::EachNeighbour(
      info, state, [&](const std::string& key, const Schema& s, const cty::Value& v) {
        if (!Followed(s.neighbour) && !MaybeCarried(s.neighbour)) return;
        for (std::string& name : neighbour_detail::Texts(v))
          out.push_back({key, &s, std::move(name)});
      });
  return out;
}

// Enters the state's names in the ledger as chosen at `since`. A rename that an apply notes later
// can then record which choices of the old name were known before it was sent
// (Noted::chosen_before), which orders the two where the clock cannot.
void NoteChoices(const ResourceInfo& info, const cty::Value& state, const Moment& since,
                 NameLedger* names) {
  if (names == nullptr) return;
  for (const NamedNeighbour& n : RenamableNames(info, state)) {
    names->NoteChoice(n.schema->neighbour.type, n.name, since);
  }
}

// Feeds the ledger from both sides of the relation: the renames this object went through itself,
// and the names by which it refers to others, dated by the moment kept in its private data.
void LearnNotes(const ResourceInfo& info, const Private& p, const cty::Value& state,
                NameLedger* names) {
  if (names == nullptr) return;
  // An object that keeps no renames is still reported when it has a start for them, because
  // StartsAfter needs that start to tell that earlier renames may be missing.
  if (!p.former_names.empty() || p.renames_from.Set()) {
    names->Learn(info.type_name, p.former_names, {}, p.renames_from, RenamedName(info, state));
  }
  NoteChoices(info, state, p.Named(), names);
}

// Dates a choice made between `from` and now, then adds what the clock alone cannot say: the
// renames of the chosen names that had landed before `from` but that the clock cannot place before
// the choice. `names` is used without a test, so it must not be null.
Moment ChoiceMoment(const ResourceInfo& info, const cty::Value& state,
                    Context::Clock::time_point from, const NameLedger* names) {
  Moment m = names->Since(from);
  // The set sorts and removes repeats: if one name brings the renames at 300 and 100 and another
  // brings 100 again, `m.after` becomes 100, 300.
  std::set<int64_t> after;
  for (const NamedNeighbour& n : RenamableNames(info, state)) {
    for (const int64_t r : names->LandedBefore(n.schema->neighbour.type, n.name, from, m)) {
      after.insert(r);
    }
  }
  m.after.assign(after.begin(), after.end());
  return m;
}

std::vector<std::pair<std::string, std::string>> UntoldNames(const ResourceInfo& info,
                                                             const cty::Value& state,
                                                             const Moment& since,
                                                             const NameLedger* names) {
  std::vector<std::pair<std::string, std::string>> out;
  if (names == nullptr) return out;
  for (const NamedNeighbour& n : RenamableNames(info, state)) {
    const std::pair<std::string, std::string> at{n.key, n.name};
    // The repeat test stands before Path, so a name shared by several elements goes through the
    // ledger once for its key. Only followed neighbours count, as these are the ones MovedAttrs
    // would move.
    if (Followed(n.schema->neighbour) && std::find(out.begin(), out.end(), at) == out.end() &&
        names->Path(n.schema->neighbour.type, n.name, since).untold) {
      out.push_back(at);
    }
  }
  return out;
}

// Turns each pair from UntoldNames into one diagnostic: an error when `refuse` is set, else a
// warning, with the text on what happens next changing to match.
Diagnostics UntoldRenames(const ResourceInfo& info, const cty::Value& state, const Moment& since,
                          const NameLedger* names, bool refuse) {
  Diagnostics out;
  for (const auto& [key, name] : UntoldNames(info, state, since, names)) {
    const Schema* s = NeighbourAt(info.schema, key);
    const std::string& kind = s->neighbour.type;
    const auto untold = names->Path(kind, name, since).untold;
    // The ledger is asked a second time to learn the rename's new name, and other applies may have
    // written to it since the first; a rename that is no longer untold by then needs no message.
    if (!untold) continue;
    const std::string summary = "\"" + key + "\" names \"" + name +
                                "\": cannot tell whether it follows the rename to \"" + untold->to +
                                "\"";
    const std::string detail =
        "The " + kind + " that held \"" + name + "\" was renamed to \"" + untold->to +
        "\" at about the time this resource chose \"" + name +
        "\", and nothing tells which came first: the cloud's clock (the only one every machine "
        "agrees on) counts whole seconds, and neither run knew of the other. So it cannot tell "
        "whether this resource is on that " +
        kind + " or on the one that holds \"" + name + "\" now, and it moves nothing: " +
        (refuse ? "nothing was sent, for the change could land on the wrong one."
                : "the state names it as before, and it is neither changed nor deleted until that "
                  "is settled.") +
        " To settle it, remove the resource from the state (`terraform state rm`) and import it "
        "from where the cloud holds it (`terraform import`): an import chooses its names anew.";
    // A dotted key says which field it is but not which element, so no path can be built for it;
    // the key in the summary has to show the place.
    const cty::Path at = key.find('.') == std::string::npos ? cty::Path().Attr(key) : cty::Path();
    if (refuse) {
      out.AddError(summary, detail, at);
    } else {
      out.AddWarning(summary, detail, at);
    }
  }
  return out;
}

// Builds text to be added to another message: each part starts with a space, and the result is
// empty when the ledger knows no history that starts after or about `since`. There is one part per
// object found, since any of them may have held the name.
std::string LostRenames(const NameLedger* names, const std::string& type, const std::string& name,
                        const Moment& since) {
  if (names == nullptr) return {};
  std::string out;
  for (const auto& [holder, from] : names->StartsAfter(type, since)) {
    const std::string where =
        from.why == RenamesFrom::Why::kCut ? "after its oldest were cut (it keeps the " +
                                                 std::to_string(kKeptFormerNames) + " newest)"
        : from.why == RenamesFrom::Why::kLost
            ? std::string(
                  "anew: its entry in the state came back without what this provider "
                  "keeps with it (Terraform drops that where an apply is cut off by a "
                  "second Ctrl-C)")
            : std::string("at its import");
    out += " The renames the " + type + " \"" + holder + "\" keeps start " + where +
           ", which came after this resource chose \"" + name + "\" or about then: if \"" + name +
           "\" was a name of it, the rename is lost with them. Then remove this resource from the "
           "state (`terraform state rm`) and import it from that " +
           type + " (`terraform import`), or name it there by hand.";
  }
  return out;
}

// Compares the names in `from` with those in `read`, and reports the ones that went missing
// without a replacement and that no object holds now. Covers the resource's own attributes; fields
// inside blocks are passed over.
std::vector<std::pair<std::string, std::string>> UnheldNeighbours(
    const Context& ctx, const ResourceInfo& info, const cty::Value& from, const cty::Value& read,
    const Meta& meta, const NameLedger* names) {
  using neighbour_detail::Known;
  using neighbour_detail::Texts;
  std::vector<std::pair<std::string, std::string>> out;
  if (!Known(from)) return out;
  for (const auto& [key, s] : info.schema) {
    if (!Followed(s.neighbour) || !s.neighbour.holding || s.IsBlock()) continue;
    const std::vector<std::string> had = Texts(from.GetAttr(key));
    // A null or unknown `read` gives no names, so all the names in `from` count as lost and are
    // looked up.
    const std::vector<std::string> has =
        Known(read) ? Texts(read.GetAttr(key)) : std::vector<std::string>{};
    std::vector<std::string> lost, gained;
    for (const std::string& name : had) {
      if (std::find(has.begin(), has.end(), name) == has.end()) lost.push_back(name);
    }
    for (const std::string& name : has) {
      if (std::find(had.begin(), had.end(), name) == had.end()) gained.push_back(name);
    }
    // The read put the neighbour where the cloud holds it now.
    if (lost.empty() || gained.size() >= lost.size()) continue;
    for (const std::string& name : lost) {
      // An object that a read of this run found gone was deleted, not renamed, so its name is not
      // reported here.
      if (names != nullptr && names->Gone(s.neighbour.type, name)) continue;
      const auto held = s.neighbour.held_by(ctx, name, meta);
      // A failed look-up counts as no finding, so the name is left out rather than reported as
      // held by nobody.
      if (held && !*held) out.emplace_back(key, name);
    }
  }
  return out;
}

// Of the names `unheld` (Private::unheld_neighbours) that `state` still names, those no object
// holds now.
std::vector<std::pair<std::string, std::string>> StillUnheld(
    const Context& ctx, const ResourceInfo& info, const cty::Value& state,
    const std::vector<std::pair<std::string, std::string>>& unheld, const Meta& meta,
    const NameLedger* names) {
  // Works by building a copy of `state` without the noted names and passing both to
  // UnheldNeighbours, which then sees those names as lost and looks them up again. The copy gains
  // no names, so the test on gained names never holds the look-up back.
  if (unheld.empty() || state.IsNull() || !state.IsKnown()) return {};
  cty::Value without = state;
  Diagnostics unused;
  for (const auto& [key, name] : unheld) {
    const auto it = info.schema.find(key);
    // The pairs come from private data, so a key may no longer be in the schema; it is skipped, as
    // GetAttr is meant for attributes the state has.
    if (it == info.schema.end() || it->second.IsBlock()) continue;
    // Read from `without`, so that several names under one key come off one after another: a, b, c
    // with a and b noted leaves b, c and then c.
    const cty::Value v = without.GetAttr(key);
    if (!v.IsKnown() || v.IsNull()) continue;
    if (v.type() == cty::Type::String()) {
      if (v.AsString() == name) without = WithAttr(without, key, cty::NullVal(v.type()), unused);
      continue;
    }
    std::vector<cty::Value> kept;
    for (const cty::Value& e : v.Elements()) {
      if (!(e.IsKnown() && !e.IsNull() && e.AsString() == name)) kept.push_back(e);
    }
    const cty::Type& et = v.type().ElementType();
    without =
        WithAttr(without, key,
                 kept.empty() ? (v.type().IsList() ? cty::ListValEmpty(et) : cty::SetValEmpty(et))
                 : v.type().IsList() ? cty::ListVal(et, std::move(kept))
                                     : cty::SetVal(et, std::move(kept)),
                 unused);
  }
  auto out = UnheldNeighbours(ctx, info, state, without, meta, names);
  std::erase_if(out, [&](const auto& u) {
    return std::find(unheld.begin(), unheld.end(), u) == unheld.end();
  });
  return out;
}

namespace neighbour_detail {

// One name that an attribute declaring a neighbour of the refusal's type sends: where it is (a
// path, none for an element of a set of blocks, which no path can name) and what names it.
struct Sent {
  std::string key;
  cty::Path path;
  // Points into the resource's schema. WarnUnheld uses this pointer as part of its key into the
  // answers.
  const Schema* schema;
  std::string name;
};

// The names `planned` sends on the attributes whose declarations `of` takes.
template <class Of>
std::vector<Sent> SentOf(const ResourceInfo& info, const cty::Value& planned, Of&& of) {
  std::vector<Sent> out;
  const auto add = [&](const std::string& key, cty::Path path, const Schema& s,
                       const cty::Value& v) {
    if (!of(s.neighbour)) return;
    for (std::string& name : Texts(v)) {
      // One entry per key and name: if the list elements 0 and 2 both send "x" for the same field,
      // the entry keeps the path of element 0.
      const bool seen = std::any_of(out.begin(), out.end(),
                                    [&](const Sent& o) { return o.key == key && o.name == name; });
      if (!seen) out.push_back({key, path, &s, std::move(name)});
    }
  };
  if (!Known(planned)) return out;
  for (const auto& [key, s] : info.schema) {
    if (s.neighbour.Declared()) add(key, cty::Path().Attr(key), s, planned.GetAttr(key));
    if (!s.IsBlock() || (s.type != ValueType::kSet && s.type != ValueType::kList)) continue;
    const cty::Value blocks = planned.GetAttr(key);
    if (!Known(blocks)) continue;
    for (const auto& [field, f] : s.elem_resource->schema) {
      if (!f.neighbour.Declared()) continue;
      int64_t i = 0;
      for (const cty::Value& e : blocks.Elements()) {
        const cty::Path at =
            s.type == ValueType::kList ? cty::Path().Attr(key).Index(i).Attr(field) : cty::Path();
        if (Known(e)) add(key + "." + field, at, f, e.GetAttr(field));
        // Counts null and unknown elements too, so that `i` stays the element's real index in the
        // list and the path points at the right block.
        ++i;
      }
    }
  }
  return out;
}

std::vector<Sent> SentOfType(const ResourceInfo& info, const cty::Value& planned,
                             const std::string& type) {
  return SentOf(info, planned, [&type](const Neighbour& n) { return n.type == type; });
}

// Which of the names sent of the refusal's type no object holds. The cloud's text quotes what it
// did not find, but it may quote other things too: a quoted name counts only where it is one
// that was sent, and where the type's look-up can tell, only a name it finds no object under (a
// name it finds held is none, quoted or not). Without a look-up's word, a quoted name sent, or
// else the only name sent. Null where nothing tells which.
const Sent* MissingOne(const Context& ctx, const Meta& meta, const std::vector<Sent>& sent,
                       const std::vector<std::string>& quoted) {
  enum class Held { kNone, kHeld, kUntold };
  // Remembers each answer by its place in `sent`, so the three passes below ask the cloud at most
  // once per entry, and not at all for those an early return leaves out.
  std::vector<std::optional<Held>> told(sent.size());
  const auto ask = [&](size_t i) {
    if (!told[i]) {
      const HeldByFunc& held_by = sent[i].schema->neighbour.held_by;
      // A type without a look-up is given a made-up error, which the next statement turns into
      // kUntold just like a look-up that failed.
      const auto got = held_by ? held_by(ctx, sent[i].name, meta)
                               : std::expected<std::optional<std::string>, std::string>(
                                     std::unexpected(std::string()));
      told[i] = !got ? Held::kUntold : *got ? Held::kHeld : Held::kNone;
    }
    return *told[i];
  };
  const auto is_quoted = [&](size_t i) {
    return std::find(quoted.begin(), quoted.end(), sent[i].name) != quoted.end();
  };
  // Quoted names go first, since the refusal most likely means one of them; the other names are
  // looked up only when none of these turns out to be unheld.
  for (size_t i = 0; i < sent.size(); ++i) {
    if (is_quoted(i) && ask(i) == Held::kNone) return &sent[i];
  }
  for (size_t i = 0; i < sent.size(); ++i) {
    if (!is_quoted(i) && ask(i) == Held::kNone) return &sent[i];
  }
  const Sent* untold = nullptr;
  size_t untold_quoted = 0, untold_all = 0;
  for (size_t i = 0; i < sent.size(); ++i) {
    if (ask(i) != Held::kUntold) continue;
    ++untold_all;
    if (is_quoted(i)) {
      ++untold_quoted;
      untold = &sent[i];
    }
  }
  // By now each name is held or untold. With a, b sent, both untold and b quoted, b is the answer.
  // With none quoted, a lone untold name counts only if it was the only one sent: if a is held and
  // b untold, the result is null.
  if (untold_quoted == 1) return untold;
  if (untold_quoted == 0 && untold_all == 1 && sent.size() == 1) return &sent[0];
  return nullptr;
}

}  // namespace neighbour_detail

// Looks at the names `planned` adds over `prior`, under the same key, and warns for those no
// object holds. It stays a warning because the neighbour may yet be made in the same apply.
Diagnostics WarnUnheld(const Context& ctx, const ResourceInfo& info, const cty::Value& prior,
                       const cty::Value& planned, const Meta& meta, const NameLedger* names,
                       HeldAnswers& answers) {
  using neighbour_detail::Sent;
  const auto looked_up = [](const Neighbour& n) { return n.Declared() && bool(n.held_by); };
  const std::vector<Sent> had = neighbour_detail::SentOf(info, prior, looked_up);
  Diagnostics out;
  for (const Sent& sent : neighbour_detail::SentOf(info, planned, looked_up)) {
    const bool kept = std::any_of(had.begin(), had.end(), [&](const Sent& h) {
      return h.key == sent.key && h.name == sent.name;
    });
    if (kept) continue;
    const Neighbour& n = sent.schema->neighbour;
    // Tests the outer optional: it is set when an apply of this run changed who holds the name,
    // even if nobody held it before. The cloud's present answer would then differ from the one the
    // first plan had, so the name is left alone.
    if (names != nullptr && names->Before(n.type, sent.name)) continue;
    auto at = answers.find({sent.schema, sent.name});
    if (at == answers.end()) {
      // Another attribute naming the same type asks the same cloud.
      const auto same = std::find_if(answers.begin(), answers.end(), [&](const auto& a) {
        return a.first.second == sent.name && a.first.first->neighbour.type == n.type;
      });
      if (same != answers.end()) {
        // Stored under this attribute's own key as well, so the next call finds it directly
        // without searching through the answers.
        at = answers.emplace(std::pair{sent.schema, sent.name}, same->second).first;
      } else {
        // A failed look-up tells nothing: the apply meets the cloud itself.
        const auto got = n.held_by(ctx, sent.name, meta);
        // A failure is not kept in `answers`, so a later call with the same map asks again.
        if (!got) continue;
        at = answers.emplace(std::pair{sent.schema, sent.name}, *got).first;
      }
    }
    if (at->second) continue;
    out.AddWarning(
        "\"" + sent.key + "\" names \"" + sent.name + "\", which no " + n.type + " holds now",
        "The cloud holds no " + n.type +
            " of that name. If a resource of this configuration "
            "makes it (or renames one to it) in this apply, name it by that resource's `" +
            n.attribute + "` (" + n.type + ".<NAME>." + n.attribute +
            "), so that Terraform makes it before this one; otherwise correct the name, or "
            "create it first: the apply fails if no " +
            n.type + " holds it by then.",
        sent.path);
  }
  return out;
}

// Adds a place and advice to errors that say which type was missing but not which attribute named
// it. The list is rebuilt in its order, and diagnostics that do not fit go through unchanged.
void PointAtMissingNeighbour(const Context& ctx, const ResourceInfo& info,
                             const cty::Value& planned, const Meta& meta, Diagnostics& diags) {
  Diagnostics out;
  for (Diagnostic diag : diags) {
    if (diag.IsError() && !diag.missing_type.empty() && diag.attribute_path.empty()) {
      const auto sent = neighbour_detail::SentOfType(info, planned, diag.missing_type);
      if (const auto* missing = neighbour_detail::MissingOne(ctx, meta, sent, diag.missing_names)) {
        // For an element of a set this path is empty, so the advice below names the key as well.
        diag.attribute_path = missing->path;
        const Neighbour& n = missing->schema->neighbour;
        const std::string advice =
            "`" + missing->key + "` names \"" + missing->name + "\", and the cloud holds no " +
            n.type + " of that name: create it first (name it by its resource's `" + n.attribute +
            "`, so that Terraform makes it before this one), or name one that exists.";
        diag.detail = diag.detail.empty() ? advice : diag.detail + "\n\n" + advice;
      }
    }
    out.Add(std::move(diag));
  }
  diags = std::move(out);
}

}  // namespace skelvane::schema::internal

namespace skelvane::schema {

namespace {

void AddDeclared(const SchemaMap& m, const std::string& prefix, nlohmann::json& out) {
  for (const auto& [name, s] : m) {
    // Goes down only from the top, where the prefix is empty, so paths have at most one dot, as in
    // "rule.lan". The fields of a block are listed before the block's own entry.
    if (s.elem_resource && prefix.empty()) AddDeclared(s.elem_resource->schema, name + ".", out);
    const Neighbour& n = s.neighbour;
    if (!n.Declared()) continue;
    out.push_back({{"path", prefix + name},
                   {"type", n.type},
                   {"attribute", n.attribute},
                   {"renamable", n.renamable},
                   {"carried", n.carried},
                   {"id", n.id},
                   {"looked_up", bool(n.held_by)},
                   {"holding", n.holding},
                   {"followed", internal::Followed(n)}});
  }
}

}  // namespace

// Writes a JSON object from resource type to its declared neighbours, indented by one space; types
// that declare none are left out. nlohmann's default object sorts its keys, so the order of the
// types does not depend on how they were registered.
std::string NeighbourTable(const Provider& p) {
  nlohmann::json out = nlohmann::json::object();
  const auto add = [&out](const std::string& type, const Resource& r) {
    nlohmann::json declared = nlohmann::json::array();
    AddDeclared(r.schema, "", declared);
    if (!declared.empty()) out[type] = std::move(declared);
  };
  for (const auto& [type, r] : p.resources) add(type, r);
  // Builds each lazy resource just to read its schema; the temporary lives until `add` returns,
  // and what goes into `out` is copied from it.
  for (const auto& [type, make] : p.lazy_resources) add(type, make());
  return out.dump(1) + "\n";
}

}  // namespace skelvane::schema
