#include "framework/schema/answered_ids.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

// Whether the open file `fd` is a plain file of this user's with no other name.
bool OursAlone(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() &&
         st.st_nlink == 1;
}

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
  const int fd =
      ::open(PathOf(kind).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  if (OursAlone(fd)) {
    // One append of the whole line: the lines of the run's processes never mix.
    const std::string line = Hex(id) + " " + Hex(scope_.caller) + "\n";
    ssize_t n;
    do {
      n = ::write(fd, line.data(), line.size());
    } while (n < 0 && errno == EINTR);
  }
  ::close(fd);
}

Answers AnsweredIds::Of(std::string_view kind) const {
  Answers out;
  {
    std::lock_guard lock(mu_);
    if (const auto it = own_.find(kind); it != own_.end()) out.own = it->second;
  }
  if (Folder()) {
    const int fd = ::open(PathOf(kind).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      if (OursAlone(fd)) {
        std::string text;
        char buf[8192];
        for (;;) {
          const ssize_t n = ::read(fd, buf, sizeof buf);
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) break;
          text.append(buf, static_cast<size_t>(n));
        }
        for (Line& line : WholeLines(text)) {
          (line.caller == scope_.caller ? out.own : out.others).push_back(std::move(line.id));
        }
      }
      ::close(fd);
    }
  }
  Unique(out.own);
  Unique(out.others);
  // An ID that this caller's creates were answered with too is its own.
  std::erase_if(out.others,
                [&](const std::string& id) { return std::ranges::binary_search(out.own, id); });
  return out;
}

}  // namespace skelvane::schema
