// The plugin server as the host sees it: a real process, its handshake line, AutoMTLS, the
// auxiliary services, Stop and Shutdown.
#include <grpcpp/generic/generic_stub.h>
#include <gtest/gtest.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/wait.h>

#include <thread>

#include "framework/plugin/testing/plugin_host.h"
#include "framework/proto/health.grpc.pb.h"
#include "framework/proto/plugin_services.grpc.pb.h"
#include "framework/proto/tfplugin5.grpc.pb.h"
#include "tests/test_paths.h"

namespace skelvane::plugin::testing {
namespace {

using namespace std::chrono_literals;

const std::string kNotice =
    "This binary is a plugin. These are not meant to be executed directly.\n"
    "Please execute the program that consumes these plugins, which will\n"
    "load any plugins automatically\n";

std::unique_ptr<PluginProcess> Start(const LaunchOptions& opts = {}) {
  auto p = PluginProcess::Launch(
      std::string(test_paths::BuildDir()) + "/" + SKELVANE_TEST_PROVIDER_IN_BUILD, opts);
  EXPECT_TRUE(p.has_value()) << p.error();
  return p ? std::move(*p) : nullptr;
}

int ExitCode(std::optional<int> status) {
  if (!status) return -1;
  return WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

grpc::Status GetSchema(const std::shared_ptr<grpc::Channel>& ch,
                       tfplugin5::GetProviderSchema::Response* resp) {
  grpc::ClientContext cc;
  cc.set_deadline(std::chrono::system_clock::now() + 10s);
  return tfplugin5::Provider::NewStub(ch)->GetSchema(&cc, {}, resp);
}

grpc::Status Validate(const std::shared_ptr<grpc::Channel>& ch, const std::string& type,
                      tfplugin5::ValidateResourceTypeConfig::Response* resp) {
  grpc::ClientContext cc;
  cc.set_deadline(std::chrono::system_clock::now() + 30s);
  tfplugin5::ValidateResourceTypeConfig::Request req;
  req.set_type_name(type);
  return tfplugin5::Provider::NewStub(ch)->ValidateResourceTypeConfig(&cc, req, resp);
}

// A provider call whose type name picks the test provider's behaviour, and its diagnostics'
// summaries. Validation is served on the server's own threads, apply on its executor.
struct Answer {
  grpc::Status status;
  std::vector<std::string> summaries;
};
using Rpc = Answer (*)(const std::shared_ptr<grpc::Channel>&, const std::string&);

template <class Resp>
Answer ToAnswer(const grpc::Status& status, const Resp& resp) {
  Answer a{status, {}};
  for (const auto& d : resp.diagnostics()) a.summaries.push_back(d.summary());
  return a;
}

Answer AskValidate(const std::shared_ptr<grpc::Channel>& ch, const std::string& type) {
  tfplugin5::ValidateResourceTypeConfig::Response resp;
  grpc::Status st = Validate(ch, type, &resp);
  return ToAnswer(st, resp);
}

Answer AskApply(const std::shared_ptr<grpc::Channel>& ch, const std::string& type) {
  grpc::ClientContext cc;
  cc.set_deadline(std::chrono::system_clock::now() + 30s);
  tfplugin5::ApplyResourceChange::Request req;
  req.set_type_name(type);
  tfplugin5::ApplyResourceChange::Response resp;
  grpc::Status st = tfplugin5::Provider::NewStub(ch)->ApplyResourceChange(&cc, req, &resp);
  return ToAnswer(st, resp);
}

const std::pair<const char*, Rpc> kRpcs[] = {{"validate", AskValidate}, {"apply", AskApply}};

// Waits until `needle` shows `n` times on the plugin's stderr (false after a generous limit).
bool WaitForStderrTimes(PluginProcess* p, const std::string& needle, int n) {
  for (int i = 0; i < 400; ++i) {
    const std::string err = p->Stderr(50ms);
    int seen = 0;
    for (size_t at = err.find(needle); at != std::string::npos; at = err.find(needle, at + 1))
      ++seen;
    if (seen >= n) return true;
  }
  return false;
}

TEST(PluginProcess, StartedByHandPrintsNoticeAndExits) {
  auto p = Start({.with_cookie = false});
  ASSERT_TRUE(p);
  EXPECT_EQ(ExitCode(p->WaitExit(20s)), 1);
  EXPECT_EQ(p->Stderr(), kNotice);
  EXPECT_EQ(p->StdoutRest(), "");
}

TEST(PluginProcess, BadHandshakeEnvironmentIsAClearError) {
  const std::pair<std::map<std::string, std::optional<std::string>>, std::string> cases[] = {
      {{{"PLUGIN_MIN_PORT", "x"}}, "Couldn't get value from PLUGIN_MIN_PORT"},
      {{{"PLUGIN_MIN_PORT", "30000"}}, "is greater than PLUGIN_MAX_PORT value of 25000"},
      {{{"PLUGIN_CLIENT_CERT", "not a certificate"}},
       "PLUGIN_CLIENT_CERT is not a usable certificate"},
      {{{"TF_PLUGIN_MAGIC_COOKIE", "wrong"}}, kNotice},
      {{{"SKELVANE_TEST_PROVIDER_FAIL", "1"}},
       "the provider could not be built: no provider today"},
  };
  for (const auto& [env, want] : cases) {
    SCOPED_TRACE(want);
    auto p = Start({.env = env});
    ASSERT_TRUE(p);
    EXPECT_EQ(ExitCode(p->WaitExit(20s)), 1);
    EXPECT_NE(p->Stderr(100ms).find(want), std::string::npos) << p->Stderr();
    EXPECT_EQ(p->StdoutRest(), "") << "nothing may reach stdout without a handshake";
  }
}

std::string SanOf(X509* cert) {
  std::string out;
  auto* names =
      static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
  for (int i = 0; names && i < sk_GENERAL_NAME_num(names); ++i) {
    const GENERAL_NAME* n = sk_GENERAL_NAME_value(names, i);
    if (n->type == GEN_DNS)
      out += std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(n->d.dNSName)),
                         ASN1_STRING_length(n->d.dNSName));
  }
  GENERAL_NAMES_free(names);
  return out;
}

TEST(PluginProcess, HandshakeLineAndServerCertificate) {
  auto p = Start();
  ASSERT_TRUE(p);
  auto h = p->ReadHandshake();
  ASSERT_TRUE(h.has_value()) << h.error();
  ASSERT_EQ(h->fields.size(), 6u) << h->line;
  EXPECT_EQ(h->fields[0], "1");
  EXPECT_EQ(h->fields[1], "5");
  EXPECT_EQ(h->fields[2], "tcp");
  EXPECT_EQ(h->host, "127.0.0.1");
  EXPECT_GE(h->port, 10000);
  EXPECT_LE(h->port, 25000);
  EXPECT_EQ(h->fields[4], "grpc");
  EXPECT_EQ(h->fields[5].find('='), std::string::npos);
  EXPECT_GT(h->fields[5].size(), 50u);  // the host ignores shorter certificate fields

  const auto* der = reinterpret_cast<const unsigned char*>(h->cert_der.data());
  X509* cert = d2i_X509(nullptr, &der, static_cast<long>(h->cert_der.size()));
  ASSERT_NE(cert, nullptr) << "field 6 is not a DER certificate";
  EXPECT_EQ(SanOf(cert), "localhost");
  EXPECT_NE(X509_get_extended_key_usage(cert) & XKU_SSL_SERVER, 0u);
  EXPECT_NE(X509_get_extended_key_usage(cert) & XKU_SSL_CLIENT, 0u);
  EXPECT_EQ(X509_check_ca(cert), 1);
  EXPECT_LT(X509_cmp_current_time(X509_get0_notBefore(cert)), 0);
  EXPECT_GT(X509_cmp_current_time(X509_get0_notAfter(cert)), 0);
  X509_free(cert);
}

// Two plugins must never share a port (a shared port would hand one plugin's connections to
// the other): with the only port of its range taken, a plugin gives up.
TEST(PluginProcess, PortTakenByAnotherPluginIsNotShared) {
  auto first = Start();
  ASSERT_TRUE(first);
  auto h = first->ReadHandshake();
  ASSERT_TRUE(h.has_value()) << h.error();
  const std::string port = std::to_string(h->port);
  auto second = Start({.env = {{"PLUGIN_MIN_PORT", port}, {"PLUGIN_MAX_PORT", port}}});
  ASSERT_TRUE(second);
  EXPECT_EQ(ExitCode(second->WaitExit(20s)), 1);
  EXPECT_NE(second->Stderr(100ms).find("Couldn't bind plugin TCP listener"), std::string::npos)
      << second->Stderr();
  EXPECT_EQ(second->StdoutRest(), "");
}

TEST(PluginProcess, WithoutClientCertificateServesPlaintext) {
  auto p = Start({.with_client_cert = false});
  ASSERT_TRUE(p);
  auto h = p->ReadHandshake();
  ASSERT_TRUE(h.has_value()) << h.error();
  ASSERT_EQ(h->fields.size(), 6u);
  EXPECT_EQ(h->fields[5], "");
  tfplugin5::GetProviderSchema::Response resp;
  ASSERT_TRUE(GetSchema(p->Connect(), &resp).ok());
}

TEST(PluginProcess, AutoMtlsAcceptsOnlyTheHostCertificate) {
  auto p = Start();
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->ReadHandshake().has_value());

  tfplugin5::GetProviderSchema::Response resp;
  grpc::Status ok = GetSchema(p->Connect(), &resp);
  ASSERT_TRUE(ok.ok()) << ok.error_message();
  ASSERT_EQ(resp.provider().block().attributes_size(), 1);
  EXPECT_EQ(resp.provider().block().attributes(0).name(), "endpoint");

  // No client certificate, and a well-formed certificate the host did not hand over.
  EXPECT_FALSE(GetSchema(p->Connect(/*present_client_cert=*/false), &resp).ok());
  EXPECT_FALSE(GetSchema(p->Connect(true, MakeClientIdentity()), &resp).ok());
}

TEST(PluginProcess, AuxiliaryServicesAndProviderFailures) {
  auto p = Start();
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->ReadHandshake().has_value());
  auto ch = p->Connect();

  // Health: go-plugin hosts ask for the service "plugin".
  const std::pair<std::string, bool> services[] = {{"plugin", true}, {"", true}, {"other", false}};
  for (const auto& [service, known] : services) {
    grpc::ClientContext cc;
    grpc::health::v1::HealthCheckRequest req;
    req.set_service(service);
    grpc::health::v1::HealthCheckResponse resp;
    grpc::Status st = grpc::health::v1::Health::NewStub(ch)->Check(&cc, req, &resp);
    EXPECT_EQ(st.ok(), known) << service;
    if (known) {
      EXPECT_EQ(resp.status(), grpc::health::v1::HealthCheckResponse::SERVING);
    }
    // A watch answers once and stays open.
    grpc::ClientContext watch_cc;
    auto watch = grpc::health::v1::Health::NewStub(ch)->Watch(&watch_cc, req);
    grpc::health::v1::HealthCheckResponse first;
    ASSERT_TRUE(watch->Read(&first)) << service;
    EXPECT_EQ(first.status(), known ? grpc::health::v1::HealthCheckResponse::SERVING
                                    : grpc::health::v1::HealthCheckResponse::SERVICE_UNKNOWN)
        << service;
    watch_cc.TryCancel();
    EXPECT_FALSE(watch->Read(&first));
  }

  // A provider that throws yields a gRPC error, and the process keeps serving.
  for (const auto& [name, ask] : kRpcs) {
    grpc::Status thrown = ask(ch, "test_throw").status;
    EXPECT_EQ(thrown.error_code(), grpc::StatusCode::INTERNAL) << name;
    EXPECT_NE(thrown.error_message().find("boom"), std::string::npos) << name;
  }

  // An RPC the provider does not support says so in the way the host understands.
  grpc::ClientContext cc;
  tfplugin5::CallFunction::Response cf;
  EXPECT_EQ(tfplugin5::Provider::NewStub(ch)->CallFunction(&cc, {}, &cf).error_code(),
            grpc::StatusCode::UNIMPLEMENTED);

  tfplugin5::GetProviderSchema::Response resp;
  EXPECT_TRUE(GetSchema(ch, &resp).ok());
}

// A configuration larger than gRPC's default message limit (4 MB) reaches the provider, and an
// answer as large goes back.
TEST(PluginProcess, MessagesLargerThanGrpcsDefaultLimit) {
  auto p = Start();
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->ReadHandshake().has_value());
  auto ch = p->Connect();
  tfplugin5::ReadDataSource::Request req;
  req.set_type_name("skelvane_echo");
  std::string big(6 << 20, 'x');
  big[1234567] = 'y';
  req.mutable_config()->set_msgpack(big);
  grpc::ClientContext cc;
  cc.set_deadline(std::chrono::system_clock::now() + 30s);
  tfplugin5::ReadDataSource::Response resp;
  grpc::Status st = tfplugin5::Provider::NewStub(ch)->ReadDataSource(&cc, req, &resp);
  ASSERT_TRUE(st.ok()) << st.error_message();
  EXPECT_TRUE(resp.state().msgpack() == big);
}

// Stop ends every call in flight, on the server's threads and on the executor alike, and only
// those: a call that starts afterwards has a live Context.
TEST(PluginProcess, StopCancelsCallsInFlightOnly) {
  auto p = Start({.env = {{"TF_LOG", "INFO"}}});
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->ReadHandshake().has_value());
  auto ch = p->Connect();

  // Two waiting calls on the server's threads (each holds the thread that polled it, so the
  // server must poll on other threads to read the next call and Stop), and several on the
  // executor, which runs them side by side.
  const Rpc waiting[] = {AskValidate, AskValidate, AskApply, AskApply, AskApply, AskApply};
  const int n = static_cast<int>(std::size(waiting));
  std::vector<Answer> waited(n);
  std::vector<std::thread> threads;
  for (int i = 0; i < n; ++i)
    threads.emplace_back([&, i] { waited[i] = waiting[i](ch, "test_wait"); });
  // Failures are counted, not returned on: the callers must be joined in any case.
  EXPECT_TRUE(WaitForStderrTimes(p.get(), "waiting for cancellation", n)) << p->Stderr();

  grpc::ClientContext cc;
  tfplugin5::Stop::Response stop;
  EXPECT_TRUE(tfplugin5::Provider::NewStub(ch)->Stop(&cc, {}, &stop).ok());
  EXPECT_EQ(stop.error(), "");
  for (auto& t : threads) t.join();
  for (int i = 0; i < n; ++i) {
    ASSERT_TRUE(waited[i].status.ok()) << i << ": " << waited[i].status.error_message();
    EXPECT_EQ(waited[i].summaries, std::vector<std::string>{"ended: context canceled"}) << i;
  }

  for (const auto& [name, ask] : kRpcs) {
    Answer later = ask(ch, "test_ctx");
    ASSERT_TRUE(later.status.ok()) << name;
    EXPECT_EQ(later.summaries, std::vector<std::string>{"context: active"}) << name;
  }
}

// A Ctrl-C reaches the host's whole process group, and a plugin may be anywhere in its life
// then: in its libraries' initialisers, its own static initialisers, before or after its
// handshake, in a call. Interrupts sent all that time must not end it; the host's Stop does.
TEST(PluginProcess, InterruptsFromItsFirstStepsOnDoNotEndIt) {
  auto p = Start({.env = {{"LD_PRELOAD", std::string(test_paths::BuildDir()) + "/" +
                                             SKELVANE_INTERRUPT_FROM_START_IN_BUILD},
                          {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                          {"TF_LOG", "INFO"}}});
  ASSERT_TRUE(p);
  auto handshake = p->ReadHandshake();
  ASSERT_TRUE(handshake.has_value()) << handshake.error();
  auto ch = p->Connect();
  tfplugin5::GetProviderSchema::Response resp;
  EXPECT_TRUE(GetSchema(ch, &resp).ok());
  std::thread waiting([&] {
    EXPECT_EQ(AskApply(ch, "test_wait").summaries,
              std::vector<std::string>{"ended: context canceled"});
  });
  EXPECT_TRUE(p->WaitForStderr("waiting for cancellation", 20s)) << p->Stderr();
  grpc::ClientContext cc;
  tfplugin5::Stop::Response stop;
  EXPECT_TRUE(tfplugin5::Provider::NewStub(ch)->Stop(&cc, {}, &stop).ok());
  waiting.join();
  EXPECT_FALSE(p->WaitExit(0ms).has_value()) << "the plugin ended: " << p->Stderr();
}

TEST(PluginProcess, ShutdownRepliesAndExits) {
  auto p = Start();
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->ReadHandshake().has_value());
  auto ch = p->Connect();

  // The host keeps the stdio and broker streams open while it shuts the plugin down.
  grpc::ClientContext stdio_cc, broker_cc;
  auto stdio = ::plugin::GRPCStdio::NewStub(ch)->StreamStdio(&stdio_cc, {});
  auto broker = ::plugin::GRPCBroker::NewStub(ch)->StartStream(&broker_cc);
  tfplugin5::GetProviderSchema::Response resp;
  ASSERT_TRUE(GetSchema(ch, &resp).ok());

  grpc::ClientContext cc;
  ::plugin::Empty empty;
  grpc::Status st = ::plugin::GRPCController::NewStub(ch)->Shutdown(&cc, {}, &empty);
  EXPECT_TRUE(st.ok()) << st.error_message();
  ::plugin::StdioData data;
  EXPECT_FALSE(stdio->Read(&data)) << "the stdio stream never carries data";
  // Like the host: close the connection once Shutdown has answered.
  stdio.reset();
  broker.reset();
  ch.reset();
  EXPECT_EQ(ExitCode(p->WaitExit(20s)), 0);
  EXPECT_EQ(p->StdoutRest(), "");
}

// A Shutdown that finds provider calls in flight, on the server's threads and on the executor:
// they are cancelled and their answers reach the host before the process ends.
TEST(PluginProcess, ShutdownAnswersCallsInFlightFirst) {
  auto p = Start({.env = {{"TF_LOG", "INFO"}}});
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->ReadHandshake().has_value());
  auto ch = p->Connect();
  std::vector<Answer> waited(std::size(kRpcs));
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < std::size(kRpcs); ++i)
    threads.emplace_back([&, i] { waited[i] = kRpcs[i].second(ch, "test_wait"); });
  EXPECT_TRUE(
      WaitForStderrTimes(p.get(), "waiting for cancellation", static_cast<int>(std::size(kRpcs))))
      << p->Stderr();

  grpc::ClientContext cc;
  ::plugin::Empty empty;
  grpc::Status st = ::plugin::GRPCController::NewStub(ch)->Shutdown(&cc, {}, &empty);
  EXPECT_TRUE(st.ok()) << st.error_message();
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < std::size(kRpcs); ++i) {
    SCOPED_TRACE(kRpcs[i].first);
    ASSERT_TRUE(waited[i].status.ok()) << waited[i].status.error_message();
    EXPECT_EQ(waited[i].summaries, std::vector<std::string>{"ended: context canceled"});
  }
  ch.reset();
  EXPECT_EQ(ExitCode(p->WaitExit(20s)), 0);
}

// A host that is killed sends no Shutdown: the plugin must not outlive it, even with a call in
// flight that waits for a cancellation.
TEST(PluginProcess, ExitsWhenItsHostDies) {
  auto p = Start({.env = {{"TF_LOG", "INFO"}}, .through_parent = true});
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->ReadHandshake().has_value()) << p->Stderr();
  auto ch = p->Connect();
  tfplugin5::ValidateResourceTypeConfig::Response waited;
  std::thread t([&] { Validate(ch, "test_wait", &waited); });
  ASSERT_TRUE(p->WaitForStderr("waiting for cancellation", 20s)) << p->Stderr();

  ASSERT_TRUE(p->KillParent());
  EXPECT_TRUE(p->WaitExit(30s).has_value()) << "the plugin outlived its host";
  t.join();
}

}  // namespace
}  // namespace skelvane::plugin::testing
