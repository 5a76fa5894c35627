#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "framework/plugin/os.h"

namespace skelvane::plugin::os {
namespace {

// Taken at start-up: once the parent has ended, getppid() names whoever adopted us instead.
const pid_t kParentAtStart = ::getppid();

// Blocks until `pid` has ended, through a process descriptor; false when the system offers none
// (an old kernel, a filtered system call).
bool WaitWithPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return false;
  // The parent may have ended (and its number been reused) before the descriptor was opened:
  // while it lives, it is still our parent.
  if (::getppid() == pid) {
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
  }
  ::close(fd);
  return true;
#else
  (void)pid;
  return false;
#endif
}

bool WriteFd(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

std::optional<std::string> GetEnv(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

void IgnoreInterruptAndBrokenPipe() {
  ::signal(SIGINT, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);
}

bool WriteStdout(std::string_view data) {
  return WriteFd(STDOUT_FILENO, data);
}
bool WriteStderr(std::string_view data) {
  return WriteFd(STDERR_FILENO, data);
}

void RedirectStdoutToStderr() {
  std::fflush(stdout);
  ::dup2(STDERR_FILENO, STDOUT_FILENO);
}

bool LoopbackPortFree(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

void WatchParent(std::function<void()> on_exit) {
  const pid_t parent = kParentAtStart;
  if (parent <= 1) return;  // started by init: no host to outlive
  // Not PR_SET_PDEATHSIG: it fires when the host's thread that started us ends, which a host
  // may do while it lives on.
  std::thread([parent, on_exit = std::move(on_exit)] {
    if (!WaitWithPidfd(parent)) {
      while (::getppid() == parent) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    on_exit();
  }).detach();
}

namespace {
// The start time of process `pid` (clock ticks since boot), which with the ID names one run of
// it; nullopt when it is gone or cannot be read.
std::optional<std::string> StartTime(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  // The command name (field 2) may hold spaces: count from the parenthesis that closes it.
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(line.substr(close + 1));
  std::string field;
  for (int i = 3; i <= 22 && rest >> field; ++i) {
    if (i == 22) return field;
  }
  return std::nullopt;
}

// Whether `st` is a folder of this user's that only this user can enter, as this plugin makes
// the folders of a run (0700): a folder of another mode or owner is not one of ours.
bool OursAlone(const struct stat& st) {
  return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

// The names in the open folder `fd` (without "." and ".."), listed through a descriptor of its
// own so that `fd` stays open for the caller; none when it cannot be listed.
std::vector<std::string> NamesIn(int fd) {
  std::vector<std::string> out;
  const int listing = ::dup(fd);
  if (listing < 0) return out;
  DIR* d = ::fdopendir(listing);
  if (d == nullptr) {
    ::close(listing);
    return out;
  }
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") out.emplace_back(name);
  }
  ::closedir(d);
  return out;
}

// Removes the folder `name` under the open folder `base`: its files, then the folder. Nothing
// is followed: a link or a file of that name, or a folder that is not ours alone, is left as it
// is, and so is any entry in it that is not a plain file of ours (the folder then stays too).
void RemoveFolder(int base, const std::string& name) {
  const int fd = ::openat(base, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  struct stat dir {};
  if (::fstat(fd, &dir) != 0 || !OursAlone(dir)) {
    ::close(fd);
    return;
  }
  for (const std::string& entry : NamesIn(fd)) {
    struct stat st {};
    if (::fstatat(fd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        st.st_uid == dir.st_uid) {
      ::unlinkat(fd, entry.c_str(), 0);
    }
  }
  ::close(fd);
  // Only the folder that was emptied: not another put under its name since.
  struct stat now {};
  if (::fstatat(base, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == dir.st_dev &&
      now.st_ino == dir.st_ino) {
    ::unlinkat(base, name.c_str(), AT_REMOVEDIR);
  }
}

// Removes the folders under `base` named `stem` + "<pid>-<start>" whose run has ended.
void RemoveEndedRuns(const std::string& base, const std::string& stem) {
  const int base_fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (base_fd < 0) return;
  for (const std::string& name : NamesIn(base_fd)) {
    if (name.rfind(stem, 0) != 0) continue;
    const std::string run = name.substr(stem.size());
    const size_t dash = run.find('-');
    if (dash == std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::atol(run.substr(0, dash).c_str()));
    if (pid <= 0 || StartTime(pid) != run.substr(dash + 1)) RemoveFolder(base_fd, name);
  }
  ::close(base_fd);
}
}  // namespace

std::optional<std::string> HostRunFolder(std::string_view prefix) {
  const pid_t parent = kParentAtStart;
  if (parent <= 1) return std::nullopt;
  const auto start = StartTime(parent);
  if (!start) return std::nullopt;
  const auto tmp = GetEnv("TMPDIR");
  const std::string base = tmp && !tmp->empty() ? *tmp : "/tmp";
  const uid_t uid = ::getuid();
  const std::string stem = std::string(prefix) + "-" + std::to_string(uid) + "-";
  const std::string dir = base + "/" + stem + std::to_string(parent) + "-" + *start;
  if (::mkdir(dir.c_str(), 0700) == 0) {
    RemoveEndedRuns(base, stem);
    return dir;
  }
  if (errno != EEXIST) return std::nullopt;
  // Another process of the run made it; one that is not ours alone is not used.
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !OursAlone(st)) return std::nullopt;
  return dir;
}

namespace {
// Whether the open file `fd` is a plain file of this user's with no other name.
bool OwnFileAlone(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() &&
         st.st_nlink == 1;
}

// A name for a file being written, of this process and thread alone.
std::string PartName(const std::string& path) {
  return path + ".part" + std::to_string(::getpid()) + "-" +
         std::to_string(std::hash<std::thread::id>()(std::this_thread::get_id()));
}
}  // namespace

bool AppendOwnFile(const std::string& path, std::string_view data) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = false;
  if (OwnFileAlone(fd)) {
    ssize_t n;
    do {
      n = ::write(fd, data.data(), data.size());
    } while (n < 0 && errno == EINTR);
    ok = n == static_cast<ssize_t>(data.size());
  }
  ::close(fd);
  return ok;
}

std::optional<std::string> ReadOwnFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> out;
  if (OwnFileAlone(fd)) {
    std::string text;
    char buf[8192];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      text.append(buf, static_cast<size_t>(n));
    }
    out = std::move(text);
  }
  ::close(fd);
  return out;
}

bool CreateOwnFileOnce(const std::string& path, std::string_view data) {
  // Written whole under another name, then linked into place.
  const std::string part = PartName(path);
  const int fd =
      ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool written = OwnFileAlone(fd) && WriteFd(fd, data);
  ::close(fd);
  const bool added = written && ::link(part.c_str(), path.c_str()) == 0;
  ::unlink(part.c_str());
  return added;
}

void RemoveFile(const std::string& path) {
  ::unlink(path.c_str());
}

std::vector<std::string> NamesIn(const std::string& folder, std::string_view prefix) {
  std::vector<std::string> out;
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return out;
  for (std::string& name : NamesIn(fd)) {
    if (name.starts_with(prefix)) out.push_back(std::move(name));
  }
  ::close(fd);
  return out;
}

long ProcessId() {
  return static_cast<long>(::getpid());
}

bool ProcessRuns(long pid) {
  if (pid <= 0) return false;
  // A process of another user's answers EPERM: it runs all the same.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

void ExitNow(int status) {
  std::fflush(nullptr);
  ::_exit(status);
}

}  // namespace skelvane::plugin::os
