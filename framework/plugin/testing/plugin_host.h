// PluginHost: plays the host's part for tests and benchmarks. Starts a plugin executable with
// the handshake environment, reads its handshake line, and connects a gRPC channel with the
// host's side of AutoMTLS (a client certificate of its own, trusting only the plugin's).
#pragma once

#include <grpcpp/grpcpp.h>
#include <sys/types.h>

#include <chrono>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace skelvane::plugin::testing {

struct LaunchOptions {
  // Added to (or, with an empty optional, removed from) the handshake environment below.
  std::map<std::string, std::optional<std::string>> env{};
  bool with_cookie = true;
  bool with_client_cert = true;  // AutoMTLS as Terraform does it
  // The client identity (PEM cert, PEM key) to use; a fresh one is made when unset.
  std::optional<std::pair<std::string, std::string>> client_identity{};
  std::chrono::milliseconds handshake_timeout{20000};
  // Start the plugin through an intermediate process that stands for the host and that
  // KillParent() ends. This process then adopts the orphaned plugin, so WaitExit still works.
  bool through_parent = false;
};

struct Handshake {
  std::string line;  // without the newline
  std::vector<std::string> fields;
  std::string host;
  int port = 0;
  std::string cert_der;  // decoded field 6; empty without TLS
};

class PluginProcess {
 public:
  // Starts `exe`. The environment is the current one minus the handshake and log variables,
  // plus the cookie, PLUGIN_PROTOCOL_VERSIONS=5,6, ports 10000..25000 and a client certificate.
  static std::expected<std::unique_ptr<PluginProcess>, std::string> Launch(
      const std::string& exe, const LaunchOptions& opts = {});
  ~PluginProcess();  // kills the process if it still runs

  // Reads the handshake line (or fails on timeout / end of output).
  std::expected<Handshake, std::string> ReadHandshake();

  // A channel to the plugin. `present_client_cert` = false leaves out the client certificate;
  // `client_cert_override` presents a different identity (PEM cert + key).
  std::shared_ptr<grpc::Channel> Connect(
      bool present_client_cert = true,
      std::optional<std::pair<std::string, std::string>> client_identity_override = {});

  // Waits up to `timeout` for exit. The raw wait status, or nullopt when still running.
  std::optional<int> WaitExit(std::chrono::milliseconds timeout);
  // CPU time (user + system) the process used; known once WaitExit saw it end.
  std::chrono::microseconds cpu_time() const { return cpu_time_; }
  // Everything read from the plugin's stderr so far, plus what is available within `wait`.
  std::string Stderr(std::chrono::milliseconds wait = std::chrono::milliseconds(0));
  // Waits until stderr contains `needle` (true) or `timeout` passes (false).
  bool WaitForStderr(const std::string& needle, std::chrono::milliseconds timeout);
  // Rest of stdout after the handshake line (only meaningful once the process exited).
  std::string StdoutRest(std::chrono::milliseconds wait = std::chrono::milliseconds(0));

  // Kills the intermediate process of `through_parent` and reaps it; false without one.
  bool KillParent();

  pid_t pid() const { return pid_; }
  const std::string& client_cert_pem() const { return client_cert_pem_; }

 private:
  PluginProcess() = default;
  void Pump(std::chrono::milliseconds wait);

  pid_t pid_ = -1;
  pid_t parent_pid_ = -1;
  int out_fd_ = -1, err_fd_ = -1;
  std::string out_, err_;
  bool exited_ = false;
  int status_ = 0;
  std::chrono::microseconds cpu_time_{0};
  std::string client_cert_pem_, client_key_pem_;
  Handshake handshake_;
  std::chrono::milliseconds handshake_timeout_{20000};
};

// A fresh self-signed client identity (PEM cert, PEM key) like the host makes.
std::pair<std::string, std::string> MakeClientIdentity();
std::string DerToPem(const std::string& der);

}  // namespace skelvane::plugin::testing
