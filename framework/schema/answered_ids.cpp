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

// Whole lines of `text` (a line still being written has no end yet).
std::vector<std::string> WholeLines(std::string_view text) {
  std::vector<std::string> out;
  for (size_t start = 0;;) {
    const size_t end = text.find('\n', start);
    if (end == std::string_view::npos) break;
    if (auto id = Unhex(text.substr(start, end - start))) out.push_back(std::move(*id));
    start = end + 1;
  }
  return out;
}

}  // namespace

std::function<std::optional<std::string>()> HostRunFolder(std::string prefix) {
  return [prefix = std::move(prefix)] { return plugin::os::HostRunFolder(prefix); };
}

AnsweredIds::AnsweredIds(std::function<std::optional<std::string>()> folder)
    : folder_fn_(std::move(folder)) {}

const std::optional<std::string>& AnsweredIds::Folder() const {
  std::call_once(folder_once_, [this] {
    if (folder_fn_) folder_ = folder_fn_();
  });
  return folder_;
}

std::string AnsweredIds::PathOf(std::string_view kind) const {
  return *Folder() + "/answered-" + Hex(kind);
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
    const std::string line = Hex(id) + "\n";
    ssize_t n;
    do {
      n = ::write(fd, line.data(), line.size());
    } while (n < 0 && errno == EINTR);
  }
  ::close(fd);
}

std::vector<std::string> AnsweredIds::Of(std::string_view kind) const {
  std::vector<std::string> out;
  {
    std::lock_guard lock(mu_);
    if (const auto it = own_.find(kind); it != own_.end()) out = it->second;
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
        for (std::string& id : WholeLines(text)) out.push_back(std::move(id));
      }
      ::close(fd);
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace skelvane::schema
