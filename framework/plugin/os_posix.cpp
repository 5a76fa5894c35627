#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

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

void ExitNow(int status) {
  std::fflush(nullptr);
  ::_exit(status);
}

}  // namespace skelvane::plugin::os
