/*
 * Starts a plugin executable as a child process and plays the host towards it, so that a test can
 * observe the whole exchange. Launch builds the environment and the pipes, ReadHandshake parses
 * the first line of stdout, and Connect opens a gRPC channel from what that line said, so they are
 * called in this order. Pump alone reads the two pipes; the other methods call it while they wait
 * and then look at the text it has gathered. The destructor kills and reaps whatever still runs.
 */
#include "framework/plugin/testing/plugin_host.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "framework/plugin/tls_cert.h"

extern char** environ;

namespace skelvane::plugin::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Appends to `out` as it goes, so a failed call may leave a decoded prefix there. Bits left over
// at the end are dropped: "TWE" carries 18 bits, of which 16 become "Ma" and the last 2 are
// ignored.
bool Base64Decode(const std::string& in, std::string* out) {
  auto val = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  uint32_t acc = 0;
  int bits = 0;
  for (char c : in) {
    int v = val(c);
    if (v < 0) return false;  // padding or junk: the host would refuse it too
    // Old bits fall off the top of the unsigned value; fewer than 8 are ever still pending, so
    // none that matter are lost.
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out->push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  return true;
}

// Keeps empty parts: n separators give n + 1 parts, and an empty string gives one empty part.
// Callers can therefore rely on field positions.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t p = s.find(sep, start);
    parts.push_back(s.substr(start, p - start));
    if (p == std::string::npos) break;
    start = p + 1;
  }
  return parts;
}

// Variables that Launch does not pass on from its own environment, so that the settings a test
// runs under do not change the handshake. A test can still set them through its options.
bool IsHandshakeVar(const std::string& name) {
  return name == "TF_PLUGIN_MAGIC_COOKIE" || name.starts_with("PLUGIN_") ||
         name.starts_with("TF_LOG");
}

// Forks an intermediate process that starts the plugin and then only waits to be killed. Only
// async-signal-safe calls run after the fork (this process has threads). Makes this process
// the subreaper of its descendants, so that it adopts the plugin once the intermediate is gone.
// 0 or an errno value.
int SpawnThroughParent(const char* path, char* const argv[], char* const envp[], int out, int err,
                       pid_t* parent, pid_t* plugin) {
  if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return errno;
  int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  int pid_pipe[2];
  if (null_fd < 0 || pipe2(pid_pipe, O_CLOEXEC) != 0) {
    const int e = errno;
    if (null_fd >= 0) close(null_fd);
    return e;
  }
  const pid_t mid = fork();
  if (mid == 0) {
    const pid_t child = fork();
    if (child == 0) {
      // The copies made by dup2 stay open across the exec, while the originals are close-on-exec
      // and vanish.
      dup2(null_fd, 0);
      dup2(out, 1);
      dup2(err, 2);
      execve(path, argv, envp);
      // A failed exec shows up only as exit status 127, since the plugin's pid is reported either
      // way. _exit skips the exit handlers and stdio buffers copied from the test process.
      _exit(127);
    }
    (void)!write(pid_pipe[1], &child, sizeof child);
    // The intermediate outlives the plugin; if it kept these write ends, the readers would not see
    // end of file when the plugin exits.
    close(out);
    close(err);
    for (;;) pause();
  }
  // Saved before the closes below can overwrite it.
  const int fork_errno = errno;
  close(null_fd);
  close(pid_pipe[1]);
  if (mid < 0) {
    close(pid_pipe[0]);
    return fork_errno;
  }
  pid_t child = -1;
  // A failed inner fork arrives as -1, and an intermediate that died early as end of file; both
  // are reported as ECHILD.
  const bool got = read(pid_pipe[0], &child, sizeof child) == sizeof child && child > 0;
  close(pid_pipe[0]);
  *parent = mid;
  *plugin = child;
  return got ? 0 : ECHILD;
}

}  // namespace

// Certificate first, then private key; both empty when none could be generated.
std::pair<std::string, std::string> MakeClientIdentity() {
  auto id = GenerateServerIdentity();
  if (!id) return {};
  return {id->cert_pem, id->key_pem};
}

// PEM wants padding and short lines: 100 bytes of DER give 134 characters, padded to 136 and
// written as lines of 64, 64 and 8.
std::string DerToPem(const std::string& der) {
  std::string b64 = Base64NoPad(der);
  while (b64.size() % 4) b64.push_back('=');
  std::string pem = "-----BEGIN CERTIFICATE-----\n";
  for (size_t i = 0; i < b64.size(); i += 64) pem.append(b64.substr(i, 64)).push_back('\n');
  pem.append("-----END CERTIFICATE-----\n");
  return pem;
}

std::expected<std::unique_ptr<PluginProcess>, std::string> PluginProcess::Launch(
    const std::string& exe, const LaunchOptions& opts) {
  std::unique_ptr<PluginProcess> p(new PluginProcess());
  p->handshake_timeout_ = opts.handshake_timeout;
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string kv(*e);
    size_t eq = kv.find('=');
    if (eq == std::string::npos || IsHandshakeVar(kv.substr(0, eq))) continue;
    env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  if (opts.with_cookie)
    env["TF_PLUGIN_MAGIC_COOKIE"] =
        "d602bf8f470bc67ca7faa0386276bbdd4330efaf76d1a219cb4d6991ca9872b2";
  env["PLUGIN_PROTOCOL_VERSIONS"] = "5,6";
  env["PLUGIN_MIN_PORT"] = "10000";
  env["PLUGIN_MAX_PORT"] = "25000";
  if (opts.with_client_cert) {
    std::tie(p->client_cert_pem_, p->client_key_pem_) =
        opts.client_identity ? *opts.client_identity : MakeClientIdentity();
    env["PLUGIN_CLIENT_CERT"] = p->client_cert_pem_;
  }
  // Applied last, so a test can replace or, with an empty optional, remove anything set above, the
  // cookie included.
  for (const auto& [k, v] : opts.env) {
    if (v)
      env[k] = *v;
    else
      env.erase(k);
  }
  std::vector<std::string> kvs;
  for (const auto& [k, v] : env) kvs.push_back(k + "=" + v);
  // These pointers reach into the strings of `kvs`, which must not change from here until the
  // process is started.
  std::vector<char*> envp;
  for (auto& kv : kvs) envp.push_back(kv.data());
  envp.push_back(nullptr);

  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0) return std::unexpected(std::string("pipe failed"));
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]), close(out[1]);
    return std::unexpected(std::string("pipe failed"));
  }
  std::string path = exe;
  char* argv[] = {path.data(), nullptr};
  int rc = 0;
  if (opts.through_parent) {
    rc = SpawnThroughParent(path.c_str(), argv, envp.data(), out[1], err[1], &p->parent_pid_,
                            &p->pid_);
  } else {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    // The host catches interrupts itself, so the plugin starts with the default action for
    // them (an exec resets a caught signal), whatever this process does with them.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    rc = posix_spawn(&p->pid_, path.c_str(), &fa, &attr, argv, envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
  }
  // Only the child side may hold the write ends, or Pump would never see end of file.
  close(out[1]);
  close(err[1]);
  p->out_fd_ = out[0];
  p->err_fd_ = err[0];
  // The read ends already belong to `p`, whose destructor closes them; the pid is reset so that it
  // does not signal a process that was never started.
  if (rc != 0) {
    p->pid_ = -1;
    return std::unexpected("cannot start " + exe + ": " + std::strerror(rc));
  }
  return p;
}

// False when there is no intermediate process or it is already gone. Once it is reaped, the plugin
// is a child of this process and can be waited for.
bool PluginProcess::KillParent() {
  if (parent_pid_ <= 0) return false;
  kill(parent_pid_, SIGKILL);
  waitpid(parent_pid_, nullptr, 0);
  parent_pid_ = -1;
  return true;
}

// The intermediate goes first, because the plugin can be reaped here only after it has been
// adopted. A plugin already reaped is not signalled: its pid may belong to another process by now.
PluginProcess::~PluginProcess() {
  KillParent();
  if (pid_ > 0 && !exited_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_fd_ >= 0) close(out_fd_);
  if (err_fd_ >= 0) close(err_fd_);
}

// Returns as soon as something was read, when both pipes are closed, or after `wait`. Reading both
// together keeps the plugin from blocking on a full pipe. A closed pipe is marked by -1, which
// poll ignores.
void PluginProcess::Pump(std::chrono::milliseconds wait) {
  const auto until = Clock::now() + wait;
  while (true) {
    pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    // Clamped because a negative timeout would make poll wait forever; with 0 it still picks up
    // what is ready.
    int n = poll(fds, 2, static_cast<int>(std::max<long>(0, left.count())));
    if (n <= 0) return;
    bool any = false;
    for (int i = 0; i < 2; ++i) {
      // A closed write end may raise only POLLHUP; the read then returns 0 and the descriptor is
      // retired.
      if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buf[65536];
      ssize_t r = read(fds[i].fd, buf, sizeof buf);
      if (r > 0) {
        (i == 0 ? out_ : err_).append(buf, static_cast<size_t>(r));
        any = true;
      } else if (r == 0) {
        close(fds[i].fd);
        (i == 0 ? out_fd_ : err_fd_) = -1;
      }
    }
    if (any || (out_fd_ < 0 && err_fd_ < 0) || Clock::now() >= until) return;
  }
}

// Consumes the line from `out_`; later output stays for StdoutRest. In
// "1|5|tcp|localhost:10000|grpc|<base64>", field 3 gives host and port, and field 5 the
// certificate. A shorter line still succeeds, with the missing parts left unset, so a test can
// examine it.
std::expected<Handshake, std::string> PluginProcess::ReadHandshake() {
  const auto deadline = Clock::now() + handshake_timeout_;
  while (out_.find('\n') == std::string::npos) {
    if (out_fd_ < 0) return std::unexpected("stdout closed before a handshake line: " + err_);
    if (Clock::now() >= deadline) return std::unexpected(std::string("no handshake line in time"));
    Pump(std::chrono::milliseconds(100));
  }
  Handshake h;
  h.line = out_.substr(0, out_.find('\n'));
  out_.erase(0, h.line.size() + 1);
  h.fields = Split(h.line, '|');
  if (h.fields.size() >= 4) {
    auto hp = Split(h.fields[3], ':');
    if (hp.size() == 2) {
      h.host = hp[0];
      h.port = std::atoi(hp[1].c_str());
    }
  }
  if (h.fields.size() >= 6 && !h.fields[5].empty() && !Base64Decode(h.fields[5], &h.cert_der))
    return std::unexpected("handshake certificate is not unpadded base64: " + h.line);
  handshake_ = h;
  return h;
}

// Uses the stored handshake, so ReadHandshake must have succeeded before. Without a certificate in
// it the channel is plaintext and both parameters are ignored; otherwise the override wins over
// `present_client_cert`, and with neither the client shows no certificate.
std::shared_ptr<grpc::Channel> PluginProcess::Connect(
    bool present_client_cert,
    std::optional<std::pair<std::string, std::string>> client_identity_override) {
  grpc::ChannelArguments args;
  args.SetMaxReceiveMessageSize(-1);
  args.SetMaxSendMessageSize(-1);
  // Each test's channel gets its own connection: no sharing across channels.
  args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
  std::shared_ptr<grpc::ChannelCredentials> creds;
  if (handshake_.cert_der.empty()) {
    creds = grpc::InsecureChannelCredentials();
  } else {
    grpc::SslCredentialsOptions o;
    // The plugin's own certificate is the only root, so a server presenting an unrelated one is
    // refused.
    o.pem_root_certs = DerToPem(handshake_.cert_der);
    if (client_identity_override) {
      o.pem_cert_chain = client_identity_override->first;
      o.pem_private_key = client_identity_override->second;
    } else if (present_client_cert) {
      o.pem_cert_chain = client_cert_pem_;
      o.pem_private_key = client_key_pem_;
    }
    creds = grpc::SslCredentials(o);
    args.SetSslTargetNameOverride("localhost");
  }
  return grpc::CreateCustomChannel(handshake_.host + ":" + std::to_string(handshake_.port), creds,
                                   args);
}

// Gives the raw wait status, to be read with WIFEXITED and the like, or nothing on timeout. The
// status is kept, so later calls return it at once. A plugin started through an intermediate can
// be reaped only after KillParent.
std::optional<int> PluginProcess::WaitExit(std::chrono::milliseconds timeout) {
  const auto until = Clock::now() + timeout;
  while (!exited_) {
    int st = 0;
    rusage ru{};
    pid_t r = wait4(pid_, &st, WNOHANG, &ru);
    if (r == pid_) {
      exited_ = true;
      status_ = st;
      const auto us = [](const timeval& tv) {
        return std::chrono::seconds(tv.tv_sec) + std::chrono::microseconds(tv.tv_usec);
      };
      cpu_time_ = us(ru.ru_utime) + us(ru.ru_stime);
      break;
    }
    if (Clock::now() >= until) return std::nullopt;
    // Serves as the pause between checks and drains the pipes, so that a plugin with much to print
    // can get to its exit.
    Pump(std::chrono::milliseconds(2));
  }
  return status_;
}

// All stderr gathered since the start, after a single Pump; more may follow.
std::string PluginProcess::Stderr(std::chrono::milliseconds wait) {
  Pump(wait);
  return err_;
}

// Searches the whole text each time, so a needle split over two reads, or printed before the call,
// is found.
bool PluginProcess::WaitForStderr(const std::string& needle, std::chrono::milliseconds timeout) {
  const auto until = Clock::now() + timeout;
  while (err_.find(needle) == std::string::npos) {
    if (Clock::now() >= until || err_fd_ < 0) return err_.find(needle) != std::string::npos;
    Pump(std::chrono::milliseconds(50));
  }
  return true;
}

std::string PluginProcess::StdoutRest(std::chrono::milliseconds wait) {
  Pump(wait);
  return out_;
}

}  // namespace skelvane::plugin::testing
