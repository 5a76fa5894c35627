#include "framework/plugin/serve.h"

#include <absl/synchronization/mutex.h>
#include <grpc/grpc.h>
#include <grpcpp/grpcpp.h>
#include <grpcpp/security/server_credentials.h>

#include <chrono>
#include <exception>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "base/allocator.h"
#include "framework/plugin/grpc_start.h"
#include "framework/plugin/handshake.h"
#include "framework/plugin/log.h"
#include "framework/plugin/os.h"
#include "framework/plugin/services.h"
#include "framework/plugin/tls_cert.h"

namespace skelvane::plugin {
namespace {

constexpr int kMaxMessageBytes = 256 << 20;
// After the host's Shutdown, how long we wait for the connection to close and for calls still
// running; the host itself kills the process after two seconds.
constexpr auto kShutdownGrace = std::chrono::milliseconds(250);

constexpr int kMaxBuildAttempts = 8;

// Provider calls that may wait for the cloud run on threads of their own: one per call in
// flight (Terraform runs ten at a time unless told otherwise), up to a bound that only a runaway
// host reaches; an idle thread ends after a while.
constexpr std::size_t kMaxWorkThreads = 256;
constexpr auto kWorkThreadIdle = std::chrono::seconds(5);

using Clock = std::chrono::steady_clock;

[[noreturn]] void Fail(const std::string& message) {
  os::WriteStderr("[ERROR] plugin: " + message + "\n");
  os::ExitNow(1);
}

// How often the main thread looks whether calls hold the server's polling threads too long.
constexpr auto kWatchPollersEvery = std::chrono::milliseconds(50);

struct Server {
  CallContexts calls;
  Lifecycle life;
  Executor work{kMaxWorkThreads, kWorkThreadIdle};
  std::unique_ptr<ProviderService> provider;
  AuxiliaryServices auxiliary{&life};
  std::unique_ptr<grpc::ServerCompletionQueue> cq;
  std::unique_ptr<Pollers> pollers;
  std::unique_ptr<grpc::Server> server;
  int port = 0;
};

// Starts the server on `port` (0 = any free port); nullptr when the port cannot be bound.
std::unique_ptr<Server> StartOn(int port, ProviderServer* provider,
                                const std::shared_ptr<grpc::ServerCredentials>& creds) {
  auto s = std::make_unique<Server>();
  s->provider = std::make_unique<ProviderService>(provider, &s->calls, &s->work);
  grpc::ServerBuilder b;
  b.AddListeningPort("127.0.0.1:" + std::to_string(port), creds, &s->port);
  b.SetMaxReceiveMessageSize(kMaxMessageBytes);
  b.SetMaxSendMessageSize(kMaxMessageBytes);
  // Without this two plugin processes could share one port and take each other's connections.
  b.AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
  b.RegisterService(s->provider->service());
  s->auxiliary.Register(&b);
  s->cq = b.AddCompletionQueue();
  s->server = b.BuildAndStart();
  if (!s->server || s->port == 0) {
    // Nothing was asked of the queue: it only needs shutting down before it goes.
    s->server.reset();
    s->cq->Shutdown();
    void* tag;
    bool ok;
    while (s->cq->Next(&tag, &ok)) {
    }
    return nullptr;
  }
  s->provider->Start(s->cq.get());
  s->auxiliary.Start(s->cq.get());
  s->pollers = std::make_unique<Pollers>(s->cq.get());
  s->pollers->Start();
  return s;
}

// Tries the host's port range from a random point, so that plugins started together rarely
// race for the same port.
std::unique_ptr<Server> Start(const std::optional<PortRange>& range, ProviderServer* provider,
                              const std::shared_ptr<grpc::ServerCredentials>& creds) {
  if (!range) {
    auto s = StartOn(0, provider, creds);
    EndEarlyEventEngine();
    return s;
  }
  const int span = range->max - range->min + 1;
  std::minstd_rand rng(std::random_device{}());
  const int first = static_cast<int>(rng() % static_cast<unsigned>(span));
  // A port the probe found free is rarely taken before gRPC binds it (by another plugin started
  // at the same moment); repeated build failures mean something else is wrong, and retrying
  // every port in the range would only hang. gRPC's reports of a failed build are errors only
  // when no port is left to try: a lost race that the next port mends is no error.
  int build_failures = 0;
  int failed_port = 0;
  std::vector<std::string> failed;  // gRPC's reports of the last failed build
  for (int i = 0; i < span && build_failures < kMaxBuildAttempts; ++i) {
    const int port = range->min + (first + i) % span;
    if (!os::LoopbackPortFree(port)) continue;
    for (const std::string& e : std::exchange(failed, {})) {
      Log(LogLevel::kDebug,
          "plugin: port " + std::to_string(failed_port) + " was not bound (grpc: " + e + ")");
    }
    std::unique_ptr<Server> s;
    {
      GrpcErrorHold hold;
      s = StartOn(port, provider, creds);
      failed = hold.Release();
    }
    // Only the first build takes the engine started early.
    EndEarlyEventEngine();
    if (s) {
      for (const std::string& e : failed) Log(LogLevel::kError, "grpc: " + e);
      return s;
    }
    failed_port = port;
    ++build_failures;
  }
  for (const std::string& e : failed) Log(LogLevel::kError, "grpc: " + e);
  return nullptr;
}

// The provider from `factory`; nullptr with `error` set when it throws or returns none.
std::unique_ptr<ProviderServer> BuildProvider(const ProviderFactory& factory, std::string& error) {
  std::unique_ptr<ProviderServer> provider;
  try {
    if (factory) provider = factory();
  } catch (const std::exception& e) {
    error = std::string("the provider could not be built: ") + e.what();
    return nullptr;
  } catch (...) {
    error = "the provider could not be built";
    return nullptr;
  }
  if (!provider) error = "the provider factory returned no provider";
  return provider;
}

double Ms(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

}  // namespace

void Serve(const ProviderFactory& factory, const ServeOptions&) {
  const auto t0 = Clock::now();
  os::IgnoreInterruptAndBrokenPipe();
  if (!MagicCookieMatches(os::GetEnv(kMagicCookieKey.data()))) {
    os::WriteStderr(kByHandNotice);
    os::ExitNow(1);
  }

  SetLogLevel(LevelFromEnvironment());
  InstallLogForwarding();

  VersionChoice version = NegotiateProtocolVersion(os::GetEnv("PLUGIN_PROTOCOL_VERSIONS"));
  for (const std::string& w : version.warnings) Log(LogLevel::kWarn, w);

  auto range = ParsePortRange(os::GetEnv("PLUGIN_MIN_PORT"), os::GetEnv("PLUGIN_MAX_PORT"));
  if (!range) Fail(range.error());

  // The system's abseil is built with its mutex deadlock detector on: every lock gRPC takes
  // per call then updates a global lock graph (a few per cent of a call's CPU, measured). It
  // finds nothing in a released program; sanitizer builds are where lock order is checked.
  absl::SetMutexDeadlockDetectionMode(absl::OnDeadlockCycle::kIgnore);
  // Two halves of the start run side by side: gRPC's start (library, event engine and its
  // threads) and the provider's construction on a second thread, the certificate here.
  std::unique_ptr<ProviderServer> provider;
  std::string provider_error;
  Clock::time_point t_early;
  double provider_ms = 0;
  std::thread early([&] {
    StartGrpcEarly();
    const auto t_built = Clock::now();
    provider = BuildProvider(factory, provider_error);
    t_early = Clock::now();
    provider_ms = Ms(t_built, t_early);
  });
  std::string cert_der;
  std::optional<ServerIdentity> identity;
  std::string identity_error;
  // Like go-plugin hosts and servers: an empty value means no AutoMTLS.
  std::optional<std::string> client_cert = os::GetEnv("PLUGIN_CLIENT_CERT");
  if (client_cert && client_cert->empty()) client_cert.reset();
  if (client_cert) {
    if (auto id = GenerateServerIdentity(); !id) {
      identity_error = "cannot make the server certificate: " + id.error();
    } else {
      identity = std::move(*id);
    }
  }
  const auto t_cert = Clock::now();
  early.join();
  if (!identity_error.empty()) Fail(identity_error);
  if (!provider) Fail(provider_error);
  std::shared_ptr<grpc::ServerCredentials> creds = grpc::InsecureServerCredentials();
  if (identity) {
    ServerIdentity* id = &*identity;
    grpc::SslServerCredentialsOptions opts(
        GRPC_SSL_REQUEST_AND_REQUIRE_CLIENT_CERTIFICATE_AND_VERIFY);
    opts.pem_root_certs = *client_cert;
    opts.pem_key_cert_pairs.push_back({id->key_pem, id->cert_pem});
    creds = grpc::SslServerCredentials(opts);
    cert_der = std::move(id->cert_der);
  }
  const auto t_joined = Clock::now();

  std::unique_ptr<Server> server = Start(*range, provider.get(), creds);
  if (!server) {
    // gRPC's TLS set-up reads the host's certificate itself, so it is not read twice on every
    // start (an OpenSSL decoder set-up, about 0.6 ms): only a failed build checks it, to say
    // what is wrong with it.
    if (client_cert) {
      if (auto ok = CheckCertificatePem(*client_cert); !ok)
        Fail("PLUGIN_CLIENT_CERT is not a usable certificate: " + ok.error());
    }
    Fail("Couldn't bind plugin TCP listener");
  }
  // A host that dies sends no Shutdown: end as if it had.
  os::WatchParent([life = &server->life] {
    Log(LogLevel::kWarn, "the host process has ended; shutting down");
    life->RequestShutdown();
  });
  const auto t_server = Clock::now();

  const std::string address = "127.0.0.1:" + std::to_string(server->port);
  if (!os::WriteStdout(FormatHandshakeLine(version.version, address, cert_der)))
    Fail("cannot write the handshake line to standard output");
  os::RedirectStdoutToStderr();
  const auto t_handshake = Clock::now();

  if (os::GetEnv("SKELVANE_PLUGIN_TIMING")) {
    // Plain line on purpose: a measuring tool reads it without the host's log set up.
    os::WriteStderr("[INFO] plugin start-up ms: certificate=" + std::to_string(Ms(t0, t_cert)) +
                    " early=" + std::to_string(Ms(t0, t_early)) + " provider=" +
                    std::to_string(provider_ms) + " wait=" + std::to_string(Ms(t_cert, t_joined)) +
                    " server=" + std::to_string(Ms(t_joined, t_server)) +
                    " handshake=" + std::to_string(Ms(t_server, t_handshake)) +
                    " total=" + std::to_string(Ms(t0, t_handshake)) + "\n");
  }
  Log(LogLevel::kDebug, "plugin serving on " + address);
  // What the start left behind (the key and certificate, gRPC's and the provider's set-up) is
  // not what the calls will need: a plan's largest process holds about 0.3 MB less.
  ReleaseFreeMemory();

  while (!server->life.WaitForShutdown(kWatchPollersEvery)) server->pollers->Watch();
  // End our streams and every provider call's Context. The Shutdown answer has gone out by now
  // (or the host has gone): with no provider call left to answer the process ends at once,
  // without stopping gRPC's threads one by one. Calls still in flight get their (cancelled)
  // answers out first through a graceful shutdown; a call that ignores its Context is cut off
  // after the grace period. The log is written as it goes, and ExitNow flushes stdio.
  // Whether calls are in flight is read before they are cancelled: a cancelled call counts itself
  // answered once it has handed gRPC its answer, before that answer has gone out, so a later
  // reading could end the process with the answer still unsent.
  const bool answers_pending = server->calls.AnyInFlight();
  server->calls.CancelAll();
  server->life.EndStreams();
  if (answers_pending) server->server->Shutdown(std::chrono::system_clock::now() + kShutdownGrace);
  os::ExitNow(0);
}

}  // namespace skelvane::plugin
