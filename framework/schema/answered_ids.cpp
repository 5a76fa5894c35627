#include "framework/schema/answered_ids.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <utility>

#include "framework/plugin/os.h"

namespace skelvane::schema {
namespace {

constexpr char kHex[] = "0123456789abcdef";

std::string Hex(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (const unsigned char c : text) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The text of a line of hexadecimal digits; nullopt for any other line.
std::optional<std::string> Unhex(std::string_view line) {
  if (line.empty() || line.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(line.size() / 2);
  for (size_t i = 0; i < line.size(); i += 2) {
    const int hi = HexDigit(line[i]), lo = HexDigit(line[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi << 4 | lo);
  }
  return out;
}

// How often a wait for the creates on the wire looks again.
constexpr auto kFlightPoll = std::chrono::milliseconds(50);

// The number of this process's next create on the wire.
std::atomic<uint64_t> next_flight{0};

// One answer read back: the ID, and the caller it was answered to.
struct Line {
  std::string id;
  std::string caller;
};

// The answers in the whole lines of `text` (a line still being written has no end yet): the ID
// and the caller in hexadecimal, apart by a blank.
std::vector<Line> WholeLines(std::string_view text) {
  std::vector<Line> out;
  for (size_t start = 0;;) {
    const size_t end = text.find('\n', start);
    if (end == std::string_view::npos) break;
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    const size_t blank = line.find(' ');
    if (blank == std::string_view::npos) continue;
    auto id = Unhex(line.substr(0, blank));
    auto caller =
        line.size() == blank + 1 ? std::optional<std::string>("") : Unhex(line.substr(blank + 1));
    if (id && caller) out.push_back({std::move(*id), std::move(*caller)});
  }
  return out;
}

// Sorted, each once.
void Unique(std::vector<std::string>& ids) {
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

}  // namespace

std::function<std::optional<std::string>()> HostRunFolder(std::string prefix) {
  return [prefix = std::move(prefix)] { return plugin::os::HostRunFolder(prefix); };
}

AnsweredIds::AnsweredIds(std::function<std::optional<std::string>()> folder, AnswerScope scope)
    : folder_fn_(std::move(folder)), scope_(std::move(scope)) {}

const std::optional<std::string>& AnsweredIds::Folder() const {
  std::call_once(folder_once_, [this] {
    if (folder_fn_) folder_ = folder_fn_();
  });
  return folder_;
}

std::string AnsweredIds::PathOf(std::string_view kind) const {
  // The place on a line of its own: no place and kind can pass for another's.
  return *Folder() + "/answered-" + Hex(scope_.place + "\n" + std::string(kind));
}

void AnsweredIds::Add(std::string_view kind, std::string_view id) {
  if (id.empty()) return;
  {
    std::lock_guard lock(mu_);
    auto it = own_.find(kind);
    if (it == own_.end()) it = own_.emplace(std::string(kind), std::vector<std::string>{}).first;
    it->second.emplace_back(id);
  }
  if (!Folder()) return;
  // One append of the whole line: the lines of the run's processes never mix.
  plugin::os::AppendOwnFile(PathOf(kind), Hex(id) + " " + Hex(scope_.caller) + "\n");
}

Answers AnsweredIds::Of(std::string_view kind) const {
  Answers out;
  {
    std::lock_guard lock(mu_);
    if (const auto it = own_.find(kind); it != own_.end()) out.own = it->second;
  }
  if (Folder()) {
    if (const auto text = plugin::os::ReadOwnFile(PathOf(kind))) {
      for (Line& line : WholeLines(*text)) {
        (line.caller == scope_.caller ? out.own : out.others).push_back(std::move(line.id));
      }
    }
  }
  Unique(out.own);
  Unique(out.others);
  // An ID that this caller's creates were answered with too is its own.
  std::erase_if(out.others,
                [&](const std::string& id) { return std::ranges::binary_search(out.own, id); });
  return out;
}

std::string AnsweredIds::FlightPrefix(std::string_view kind) const {
  return "flight-" + Hex(scope_.place + "\n" + std::string(kind)) + "-";
}

AnsweredIds::Flight& AnsweredIds::Flight::operator=(Flight&& other) noexcept {
  if (this != &other) {
    End();
    ids_ = std::exchange(other.ids_, nullptr);
    kind_ = std::move(other.kind_);
    name_ = std::move(other.name_);
    number_ = other.number_;
  }
  return *this;
}

void AnsweredIds::Flight::End() {
  if (ids_ == nullptr) return;
  if (!name_.empty()) {
    plugin::os::RemoveFile(*ids_->Folder() + "/" + name_);
  } else {
    std::lock_guard lock(ids_->mu_);
    if (const auto it = ids_->flying_.find(kind_); it != ids_->flying_.end()) {
      it->second.erase(number_);
    }
  }
  ids_ = nullptr;
}

AnsweredIds::Flight AnsweredIds::Depart(std::string_view kind, std::string_view note) {
  Flight f;
  f.ids_ = this;
  f.kind_ = std::string(kind);
  f.number_ = ++next_flight;
  if (Folder()) {
    // The process in the name: a mark whose process has ended is waited for no more.
    const std::string name = FlightPrefix(kind) + std::to_string(plugin::os::ProcessId()) + "-" +
                             std::to_string(f.number_);
    if (plugin::os::CreateOwnFileOnce(*Folder() + "/" + name, note)) f.name_ = name;
    // Without its mark the create is this process's alone to wait for.
  }
  if (f.name_.empty()) {
    std::lock_guard lock(mu_);
    flying_[f.kind_].emplace(f.number_, note);
  }
  return f;
}

std::set<std::string> AnsweredIds::Flying(std::string_view kind, const Flight* own) const {
  std::set<std::string> out;
  {
    std::lock_guard lock(mu_);
    if (const auto it = flying_.find(kind); it != flying_.end()) {
      for (const auto& [n, note] : it->second) {
        if (own == nullptr || !own->name_.empty() || own->number_ != n) {
          out.insert("#" + std::to_string(n));
        }
      }
    }
  }
  if (!Folder()) return out;
  const std::string prefix = FlightPrefix(kind);
  for (std::string& name : plugin::os::NamesIn(*Folder(), prefix)) {
    if (own != nullptr && name == own->name_) continue;
    // A mark whose process has ended will have no answer.
    const long pid = std::atol(name.c_str() + prefix.size());
    if (plugin::os::ProcessRuns(pid)) out.insert(std::move(name));
  }
  return out;
}

std::optional<std::string> AnsweredIds::NoteOf(std::string_view kind,
                                               const std::string& flying) const {
  if (flying.starts_with('#')) {
    std::lock_guard lock(mu_);
    const auto it = flying_.find(kind);
    if (it == flying_.end()) return std::nullopt;
    const auto at = it->second.find(std::strtoull(flying.c_str() + 1, nullptr, 10));
    if (at == it->second.end()) return std::nullopt;
    return at->second;
  }
  return plugin::os::ReadOwnFile(*Folder() + "/" + flying);
}

AnsweredIds::Waited AnsweredIds::AwaitFlights(
    const Context& ctx, std::string_view kind, const Flight* own,
    const std::function<bool(std::string_view note)>& may_matter) const {
  // Only the creates on the wire now: one that leaves later cannot be in a listing already back.
  std::set<std::string> waiting = Flying(kind, own);
  if (may_matter) {
    std::erase_if(waiting, [&](const std::string& name) {
      const auto note = NoteOf(kind, name);
      return !note || !may_matter(*note);
    });
  }
  Waited out{.count = waiting.size()};
  while (!waiting.empty() && !ctx.Done()) {
    ctx.SleepFor(kFlightPoll);
    const std::set<std::string> now = Flying(kind, own);
    std::erase_if(waiting, [&](const std::string& name) { return !now.contains(name); });
  }
  if (waiting.empty()) return out;
  // The context ended first: what those still on the wire sent (one that has ended meanwhile, its
  // answer noted, has no mark any more).
  for (const std::string& name : waiting) {
    if (auto note = NoteOf(kind, name)) out.unanswered.push_back(std::move(*note));
  }
  return out;
}

}  // namespace skelvane::schema
