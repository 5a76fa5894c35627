// The run's ledger of names (NameLedger): which object held a name before the run changed it,
// the renames it made or learnt, when its resources chose their neighbours' names, what its reads
// found gone; and the order of a rename and a choice.
#include "framework/schema/names.h"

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

namespace skelvane::schema::internal {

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

Moment MachineMoment(Context::Clock::time_point from) {
  const auto micros = [](std::chrono::system_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
  };
  const auto now = std::chrono::system_clock::now();
  const auto then = now - std::chrono::duration_cast<std::chrono::system_clock::duration>(
                              Context::Clock::now() - from);
  return {micros(then) - kMachineClockOffMicros, micros(now) + kMachineClockOffMicros, {}};
}

}  // namespace skelvane::schema::internal
