// A neighbour renamed in place (`Neighbour::id`): the plan asks the cloud which object holds a
// changed name (`Neighbour::held_by`) and plans a move to another object as any change, a rename of
// the same object in place; the apply asks the read whether the cloud already holds what is
// planned before the update sends anything for it. And the ledger of a run's names: which object
// held a name before the run changed it, the renames it made or learnt, what its reads found gone.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/plugin/os.h"
#include "framework/schema/plan.h"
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

bool Given(const cty::Value& v) {
  return v.IsKnown() && !v.IsNull() && !IsZeroValue(v);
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

namespace {

// The end of a rename whose answer has not come yet.
constexpr int64_t kOpenEnd = std::numeric_limits<int64_t>::max();

int64_t SteadyMicros(Context::Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
}

// The earliest and the latest a moment may have been: a note of an earlier release (`by` 0) is
// its machine's clock, which lies within kMachineClockOffMicros of the shared one.
int64_t Earliest(const Moment& m) {
  return m.by == 0 ? m.at - kMachineClockOffMicros : m.at;
}
int64_t Latest(const Moment& m) {
  return m.by == 0 ? m.at + kMachineClockOffMicros : m.by;
}

bool Lists(const std::vector<int64_t>& ids, int64_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The fields of a note's line, split at blanks.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start <= line.size()) {
    const size_t end = std::min(line.find(' ', start), line.size());
    out.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::optional<int64_t> Number(std::string_view text) {
  int64_t v = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return v;
}

}  // namespace

Came Order(const Moment& rename, const Moment& choice) {
  // A state written before its choice was kept: every rename known came after it.
  if (choice.at == 0 && choice.by == 0) return Came::kChoiceFirst;
  // What a run knew when the later one came about.
  if (Lists(choice.after, rename.at)) return Came::kRenameFirst;
  if (Lists(rename.after, choice.at)) return Came::kChoiceFirst;
  // Two notes of an earlier release, each on its machine's clock: as that release ordered them.
  if (rename.by == 0 && choice.by == 0) {
    return rename.at > choice.at ? Came::kChoiceFirst : Came::kRenameFirst;
  }
  if (Latest(choice) <= Earliest(rename)) return Came::kChoiceFirst;
  if (Latest(rename) <= Earliest(choice)) return Came::kRenameFirst;
  return Came::kUntold;
}

NameLedger::NameLedger(std::function<std::optional<std::string>()> folder, SharedClock clock)
    : folder_fn_(std::move(folder)), clock_(std::move(clock)) {}

void NameLedger::SetScope(std::string scope) {
  std::lock_guard lock(mu_);
  scope_ = std::move(scope);
}

void NameLedger::SetClock(SharedClock clock) {
  std::lock_guard lock(mu_);
  clock_ = std::move(clock);
}

SharedTime NameLedger::At(Context::Clock::time_point t) const {
  SharedClock clock;
  {
    std::lock_guard lock(mu_);
    clock = clock_;
  }
  if (clock) {
    if (const auto shared = clock(t)) return *shared;
  }
  // No answer has told the shared clock yet: the machine's own, as far off as it may be.
  const Moment m = MachineMoment(t);
  return {m.at, m.at + 2 * kMachineClockOffMicros};
}

Moment NameLedger::Since(Context::Clock::time_point from) const {
  return {At(from).lo, At(Context::Clock::now()).hi, {}};
}

NameLedger::Key NameLedger::KeyOf(const std::string& type, std::string name) const {
  std::lock_guard lock(mu_);
  return {scope_.empty() ? type : scope_ + '\n' + type, std::move(name)};
}

NameLedger::Key NameLedger::RenameKeyOf(const std::string& type, std::string name) const {
  Key key = KeyOf(type, std::move(name));
  key.first += "\nrenames";
  return key;
}

const std::optional<std::string>& NameLedger::Folder() const {
  std::call_once(folder_once_, [this] {
    if (folder_fn_) folder_ = folder_fn_();
  });
  return folder_;
}

namespace {

constexpr char kHex[] = "0123456789abcdef";

std::string Hex(std::string_view text) {
  std::string out;
  for (const unsigned char c : text) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

std::optional<std::string> FromHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    const char* hi = std::strchr(kHex, hex[i]);
    const char* lo = std::strchr(kHex, hex[i + 1]);
    if (hi == nullptr || lo == nullptr || *hi == 0 || *lo == 0) return std::nullopt;
    out += static_cast<char>(((hi - kHex) << 4) | (lo - kHex));
  }
  return out;
}

}  // namespace

std::string NameLedger::PathOf(const Key& key) const {
  // Types and names in hex: any text makes a file name.
  return *Folder() + "/" + Hex(key.first + '\n' + key.second);
}

std::vector<std::pair<NameLedger::Key, std::optional<std::string>>> NameLedger::Entries(
    const std::string& type, const Resource& r, const cty::Value& prior,
    const cty::Value& after) const {
  std::vector<std::pair<Key, std::optional<std::string>>> out;
  if (r.name_attribute.empty()) return out;
  const auto text = [&r](const cty::Value& v) -> std::optional<std::string> {
    if (v.IsNull() || !v.IsKnown()) return std::nullopt;
    const cty::Value name = v.GetAttr(r.name_attribute);
    if (!Given(name) || name.type() != cty::Type::String()) return std::nullopt;
    return std::string(name.AsString());
  };
  const std::optional<std::string> was = text(prior), now = text(after);
  if (was == now) return out;
  if (was) {
    const cty::Value id = prior.GetAttr(kIdName);
    out.push_back({KeyOf(type, *was), Given(id) ? std::optional<std::string>(id.AsString())
                                                : std::optional<std::string>()});
  }
  if (now) out.push_back({KeyOf(type, *now), std::nullopt});
  return out;
}

std::optional<std::pair<std::string, std::string>> NameLedger::RenameOf(const Resource& r,
                                                                        const cty::Value& prior,
                                                                        const cty::Value& after,
                                                                        const Moved& moved) const {
  const std::string& attribute = r.name_attribute.empty() ? r.id_attribute : r.name_attribute;
  if (attribute.empty() || prior.IsNull() || !prior.IsKnown() || after.IsNull() ||
      !after.IsKnown()) {
    return std::nullopt;
  }
  const auto text = [](const cty::Value& v) -> std::optional<std::string> {
    if (!Given(v) || v.type() != cty::Type::String()) return std::nullopt;
    return std::string(v.AsString());
  };
  const std::optional<std::string> was = text(prior.GetAttr(attribute));
  std::optional<std::string> now = text(after.GetAttr(attribute));
  if (const auto lost = moved.find(attribute); lost != moved.end() && !lost->second.empty()) {
    now = lost->second;
  }
  if (!was || !now || *was == *now) return std::nullopt;
  return std::pair{*was, *now};
}

bool NameLedger::Add(const Key& key, const std::optional<std::string>& held_by) {
  if (!Folder()) {
    std::lock_guard lock(mu_);
    return before_.try_emplace(key, held_by).second;
  }
  // Written whole under another name, then linked into place: a reader sees all of it or none,
  // and of two processes only the first adds it.
  return plugin::os::CreateOwnFileOnce(PathOf(key), held_by ? "=" + *held_by : std::string("-"));
}

void NameLedger::Forget(const Key& key) {
  if (!Folder()) {
    std::lock_guard lock(mu_);
    before_.erase(key);
    return;
  }
  plugin::os::RemoveFile(PathOf(key));
}

std::vector<std::string> NameLedger::Texts(const Key& key) const {
  if (!Folder()) {
    std::lock_guard lock(mu_);
    const auto it = texts_.find(key);
    return it == texts_.end() ? std::vector<std::string>{} : it->second;
  }
  std::vector<std::string> out;
  const auto text = plugin::os::ReadOwnFile(PathOf(key));
  if (!text) return out;
  // Each line written whole by one append; a last one without its end is being written.
  size_t start = 0;
  for (size_t end; (end = text->find('\n', start)) != std::string::npos; start = end + 1) {
    out.push_back(text->substr(start, end - start));
  }
  return out;
}

void NameLedger::Append(const Key& key, const std::string& line) {
  if (!Folder()) {
    std::lock_guard lock(mu_);
    texts_[key].push_back(line);
    return;
  }
  plugin::os::AppendOwnFile(PathOf(key), line + '\n');
}

std::vector<NameLedger::Line> NameLedger::Lines(const Key& key) const {
  std::vector<Line> out;
  // "<line> <written> <at> <by> <standing> <prev> <hex of the new name> <after>...".
  for (const std::string& text : Texts(key)) {
    const std::vector<std::string_view> f = Fields(text);
    if (f.size() < 7 || f[4].size() != 1) continue;
    Line l;
    const auto id = Number(f[0]), written = Number(f[1]), at = Number(f[2]), by = Number(f[3]);
    const auto prev = Number(f[5]);
    auto to = FromHex(f[6]);
    if (!id || !written || !at || !by || !prev || !to) continue;
    l.id = *id;
    l.written = *written;
    l.when = {*at, *by, {}};
    l.standing = static_cast<Standing>(f[4][0]);
    l.prev = *prev;
    l.to = std::move(*to);
    for (size_t i = 7; i < f.size(); ++i) {
      if (const auto c = Number(f[i])) l.when.after.push_back(*c);
    }
    // The last line of each rename says how it stands.
    auto same = std::find_if(out.begin(), out.end(), [&](const Line& o) { return o.id == l.id; });
    if (same == out.end()) {
      out.push_back(std::move(l));
    } else {
      *same = std::move(l);
    }
  }
  std::erase_if(out, [](const Line& l) { return l.standing == Standing::kDropped; });
  return out;
}

void NameLedger::Write(const Key& key, const Line& line) {
  std::string text =
      std::to_string(line.id) + ' ' + std::to_string(SteadyMicros(Context::Clock::now())) + ' ' +
      std::to_string(line.when.at) + ' ' + std::to_string(line.when.by) + ' ' +
      static_cast<char>(line.standing) + ' ' + std::to_string(line.prev) + ' ' + Hex(line.to);
  for (const int64_t c : line.when.after) text += ' ' + std::to_string(c);
  Append(key, text);
}

std::vector<std::pair<Moment, int64_t>> NameLedger::Chosen(const std::string& type,
                                                           const std::string& name) const {
  Key key = KeyOf(type, name);
  key.first += "\nchosen";
  std::vector<std::pair<Moment, int64_t>> out;
  // "<written> <at> <by>".
  for (const std::string& text : Texts(key)) {
    const std::vector<std::string_view> f = Fields(text);
    if (f.size() != 3) continue;
    const auto written = Number(f[0]), at = Number(f[1]), by = Number(f[2]);
    if (written && at && by) out.emplace_back(Moment{*at, *by, {}}, *written);
  }
  return out;
}

void NameLedger::NoteChoice(const std::string& type, const std::string& name, const Moment& m) {
  // A state from before choices were kept follows every rename known: nothing to order.
  if (m.at == 0 && m.by == 0) return;
  for (const auto& [c, written] : Chosen(type, name)) {
    if (c.at == m.at) return;
  }
  Key key = KeyOf(type, name);
  key.first += "\nchosen";
  Append(key, std::to_string(SteadyMicros(Context::Clock::now())) + ' ' + std::to_string(m.at) +
                  ' ' + std::to_string(m.by));
}

std::vector<int64_t> NameLedger::LandedBefore(const std::string& type, const std::string& name,
                                              Context::Clock::time_point t, const Moment& m) const {
  std::vector<int64_t> out;
  const int64_t before = SteadyMicros(t);
  for (const Line& l : Lines(RenameKeyOf(type, name))) {
    if (l.standing == Standing::kLanded && l.written < before &&
        Order({l.when.at, l.when.by, {}}, {m.at, m.by, {}}) != Came::kRenameFirst) {
      out.push_back(l.when.at);
    }
  }
  return out;
}

NameLedger::Noted NameLedger::Expect(const std::string& type, const Resource& r,
                                     const cty::Value& prior, const cty::Value& planned,
                                     int64_t prev) {
  Noted out;
  // The first change of a name is the one that tells what the plan before the apply saw.
  for (const auto& [key, held_by] : Entries(type, r, prior, planned)) {
    if (Add(key, held_by)) out.added.push_back(key);
  }
  if (const auto rename = RenameOf(r, prior, planned)) {
    out.sent = Context::Clock::now();
    out.line = SteadyMicros(out.sent);
    out.prev = prev;
    // The choices of the name it leaves that the run knows of: they came before it.
    std::vector<int64_t> chosen;
    for (auto& [c, written] : Chosen(type, rename->first)) {
      chosen.push_back(c.at);
      out.chosen_before.push_back(std::move(c));
    }
    out.rename = FormerName{rename->first, rename->second, At(out.sent).lo,
                            false,         kOpenEnd,       std::move(chosen)};
    Write(RenameKeyOf(type, rename->first),
          {out.line, 0, out.rename->When(), Standing::kNoted, prev, rename->second});
  }
  return out;
}

std::optional<FormerName> NameLedger::Settle(const Noted& noted, const std::string& type,
                                             const Resource& r, const cty::Value& prior,
                                             const cty::Value& after, const Moved& moved) {
  applied_.store(true);
  const auto held = Entries(type, r, prior, after);
  for (const auto& [key, held_by] : held) Add(key, held_by);
  for (const Key& key : noted.added) {
    if (std::none_of(held.begin(), held.end(), [&](const auto& e) { return e.first == key; })) {
      Forget(key);
    }
  }
  if (!noted.rename) return std::nullopt;
  FormerName f = *noted.rename;
  const auto came = RenameOf(r, prior, after);
  const auto lost = RenameOf(r, prior, after, moved);
  Standing standing = Standing::kDropped;
  if (came && came->second == f.to) {
    standing = Standing::kLanded;
    f.settled = true;
  } else if (!came && lost && lost->second == f.to) {
    standing = Standing::kOpen;
  }
  // From before it was sent to its answer, as the shared clock tells both now; after the choices
  // of the old name the run knew of then, where that clock cannot tell.
  const Moment m = Since(noted.sent);
  f.at = m.at;
  f.by = m.by;
  f.after.clear();
  for (const Moment& c : noted.chosen_before) {
    if (Order({f.at, f.by, {}}, {c.at, c.by, {}}) != Came::kChoiceFirst && !Lists(f.after, c.at)) {
      f.after.push_back(c.at);
    }
  }
  std::sort(f.after.begin(), f.after.end());
  Write(RenameKeyOf(type, f.name), {noted.line, 0, f.When(), standing, noted.prev, f.to});
  if (standing == Standing::kDropped) return std::nullopt;
  return f;
}

void NameLedger::Learn(const std::string& type, const std::vector<FormerName>& renames,
                       const std::vector<FormerName>& dropped, const RenamesFrom& from,
                       const std::string& holder) {
  for (const auto& [list, drop] : {std::pair{&renames, false}, std::pair{&dropped, true}}) {
    for (size_t i = 0; i < list->size(); ++i) {
      const FormerName& f = (*list)[i];
      const Key key = RenameKeyOf(type, f.name);
      const Standing standing = drop        ? Standing::kDropped
                                : f.settled ? Standing::kLanded
                                            : Standing::kOpen;
      const auto lines = Lines(key);
      const auto known = std::find_if(lines.begin(), lines.end(), [&](const Line& l) {
        return l.when.at == f.at && l.to == f.to;
      });
      if (known == lines.end() ? drop : known->standing == standing) continue;
      // The object's history is in order: each rename follows the one before it.
      const int64_t prev = known != lines.end() ? known->prev
                           : i > 0 && !drop     ? (*list)[i - 1].at
                                                : 0;
      Write(key, {known != lines.end() ? known->id : f.at, 0, f.When(), standing, prev, f.to});
    }
  }
  if (!from.Set()) return;
  Key key = KeyOf(type, "");
  key.first += "\nstarts";
  // "<at> <by> <c(ut)|i(mport)> <hex of the name of the object>".
  const std::string line = std::to_string(from.from.at) + ' ' + std::to_string(from.from.by) + ' ' +
                           static_cast<char>(from.why) + ' ' + Hex(holder);
  const std::vector<std::string> known = Texts(key);
  if (std::find(known.begin(), known.end(), line) == known.end()) Append(key, line);
}

NameLedger::Way NameLedger::Path(const std::string& type, const std::string& name,
                                 const Moment& since) const {
  Way out{{{name, true}}, std::nullopt};
  const std::vector<Line> first = Lines(RenameKeyOf(type, name));
  // The object that held the name when the state chose it is the first to leave it after that.
  const Line* pick = nullptr;
  std::vector<const Line*> untold;
  for (const Line& l : first) {
    switch (Order(l.when, since)) {
      case Came::kChoiceFirst:
        if (pick == nullptr || l.when.at < pick->when.at) pick = &l;
        break;
      case Came::kUntold:
        untold.push_back(&l);
        break;
      case Came::kRenameFirst:
        break;
    }
  }
  // A rename nothing orders against the choice, unless it came after that first one: which object
  // the name stood for then is not known.
  for (const Line* u : untold) {
    if (pick == nullptr || Latest(pick->when) > Earliest(u->when)) {
      out.untold = FormerName{
          name, u->to, u->when.at, u->standing == Standing::kLanded, u->when.by, u->when.after};
      return out;
    }
  }
  if (pick == nullptr) return out;
  Line hop = *pick;
  out.hops.push_back({hop.to, hop.standing == Standing::kLanded});
  // Then that object's own renames, in the order of its history (as many as it keeps).
  while (out.hops.size() <= kKeptFormerNames && hop.when.at != 0) {
    std::optional<Line> next;
    for (Line& l : Lines(RenameKeyOf(type, hop.to))) {
      if (l.prev == hop.when.at && l.when.at > hop.when.at &&
          (!next || l.when.at < next->when.at)) {
        next = std::move(l);
      }
    }
    if (!next) break;
    hop = std::move(*next);
    out.hops.push_back({hop.to, hop.standing == Standing::kLanded});
  }
  return out;
}

std::vector<std::pair<std::string, RenamesFrom>> NameLedger::StartsAfter(
    const std::string& type, const Moment& since) const {
  Key key = KeyOf(type, "");
  key.first += "\nstarts";
  std::vector<std::pair<std::string, RenamesFrom>> out;
  for (const std::string& text : Texts(key)) {
    const std::vector<std::string_view> f = Fields(text);
    if (f.size() != 4 || f[2].size() != 1) continue;
    const auto at = Number(f[0]), by = Number(f[1]);
    auto holder = FromHex(f[3]);
    if (!at || !by || !holder) continue;
    const RenamesFrom from{{*at, *by, {}}, static_cast<RenamesFrom::Why>(f[2][0])};
    // What it does not keep came before it: lost to `since` only where it may be later.
    if (Order(from.from, since) != Came::kRenameFirst) out.emplace_back(std::move(*holder), from);
  }
  return out;
}

void NameLedger::NoteRead() {
  if (read_.exchange(true) || !Folder()) return;
  plugin::os::CreateOwnFileOnce(*Folder() + "/read", "");
}

bool NameLedger::Refreshed() const {
  if (read_.load()) return true;
  return Folder() && plugin::os::ReadOwnFile(*Folder() + "/read").has_value();
}

void NameLedger::NoteGone(const std::string& type, const std::string& name) {
  Key key = KeyOf(type, name);
  key.first += "\ngone";
  Add(key, std::nullopt);
}

bool NameLedger::Gone(const std::string& type, const std::string& name) const {
  Key key = KeyOf(type, name);
  key.first += "\ngone";
  return Lookup(key).has_value();
}

std::optional<std::optional<std::string>> NameLedger::Before(const std::string& type,
                                                             const std::string& name) const {
  return Lookup(KeyOf(type, name));
}

std::optional<std::optional<std::string>> NameLedger::Lookup(const Key& key) const {
  if (!Folder()) {
    std::lock_guard lock(mu_);
    const auto it = before_.find(key);
    if (it == before_.end()) return std::nullopt;
    return it->second;
  }
  const auto text = plugin::os::ReadOwnFile(PathOf(key));
  if (!text || text->empty()) return std::nullopt;
  if ((*text)[0] == '=') return std::optional<std::string>(text->substr(1));
  return std::optional<std::string>();
}

std::string RenamedName(const ResourceInfo& info, const cty::Value& state) {
  const Resource& r = *info.resource;
  const std::string& attribute = r.name_attribute.empty() ? r.id_attribute : r.name_attribute;
  if (attribute.empty() || state.IsNull() || !state.IsKnown()) return {};
  const cty::Value name = state.GetAttr(attribute);
  if (!Given(name) || name.type() != cty::Type::String()) return {};
  return std::string(name.AsString());
}

void LearnNotes(const ResourceInfo& info, const Private& p, const cty::Value& state,
                NameLedger* names) {
  if (names == nullptr) return;
  if (!p.former_names.empty() || p.renames_from.Set()) {
    names->Learn(info.type_name, p.former_names, {}, p.renames_from, RenamedName(info, state));
  }
  NoteChoices(info, state, p.Named(), names);
}

Moment MachineMoment(Context::Clock::time_point from) {
  const auto micros = [](std::chrono::system_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
  };
  const auto now = std::chrono::system_clock::now();
  const auto then = now - std::chrono::duration_cast<std::chrono::system_clock::duration>(
                              Context::Clock::now() - from);
  return {micros(then) - kMachineClockOffMicros, micros(now) + kMachineClockOffMicros, {}};
}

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
