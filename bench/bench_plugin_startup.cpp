// Start-up cost of a plugin executable as the host pays it, once per provider process:
//   exec -> handshake line, connect + AutoMTLS + first GetSchema, Shutdown -> exit.
// Usage: bench_plugin_startup <plugin executable> [runs] [other plugin executables...]
// Several executables (a build before and after a change) are started in turn, run by run, so
// that the machine's load falls on all of them alike. Prints medians (and 10th/90th percentiles) in
// milliseconds. With SKELVANE_PLUGIN_TIMING set in the plugin's environment the plugin reports its
// own phases, summarised here too.
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "framework/plugin/testing/plugin_host.h"
#include "framework/proto/plugin_services.grpc.pb.h"
#include "framework/proto/tfplugin5.grpc.pb.h"

namespace {

using Clock = std::chrono::steady_clock;
using skelvane::plugin::testing::LaunchOptions;
using skelvane::plugin::testing::PluginProcess;

double Ms(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

void Report(const char* name, std::vector<double> v) {
  if (v.empty()) return;
  std::sort(v.begin(), v.end());
  auto at = [&](double q) { return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1))]; };
  std::printf("%-34s median %8.2f ms   p10 %8.2f   p90 %8.2f   (n=%zu)\n", name, at(0.5), at(0.1),
              at(0.9), v.size());
}

// "[INFO] plugin start-up ms: certificate=1.2 provider=0.0 ..." -> {certificate: 1.2, ...}
std::map<std::string, double> PhaseTimes(const std::string& err) {
  std::map<std::string, double> out;
  size_t p = err.find("plugin start-up ms:");
  if (p == std::string::npos) return out;
  std::string line = err.substr(p, err.find('\n', p) - p);
  for (size_t i = line.find(' ', 19); i != std::string::npos && i < line.size();) {
    size_t eq = line.find('=', i), end = line.find(' ', i + 1);
    if (eq == std::string::npos) break;
    out[line.substr(i + 1, eq - i - 1)] = std::atof(line.substr(eq + 1, end - eq - 1).c_str());
    i = end;
  }
  return out;
}

struct Samples {
  std::vector<double> handshake, schema, schema_warm, exit_after_shutdown, total, cpu;
  std::map<std::string, std::vector<double>> phases;
};

// One process life: start, handshake, two GetSchema calls, Shutdown, exit. False on a failure,
// which it prints.
bool RunOnce(const std::string& exe, const LaunchOptions& opts, Samples& s) {
  const auto t0 = Clock::now();
  auto p = PluginProcess::Launch(exe, opts);
  if (!p) {
    std::fprintf(stderr, "launch failed: %s\n", p.error().c_str());
    return false;
  }
  auto h = (*p)->ReadHandshake();
  if (!h) {
    std::fprintf(stderr, "handshake failed: %s\n", h.error().c_str());
    return false;
  }
  const auto t1 = Clock::now();
  auto ch = (*p)->Connect();
  auto stub = tfplugin5::Provider::NewStub(ch);
  tfplugin5::GetProviderSchema::Response resp;
  grpc::Status st;
  {
    grpc::ClientContext cc;
    st = stub->GetSchema(&cc, {}, &resp);
  }
  const auto t2 = Clock::now();
  {
    grpc::ClientContext cc;
    st = stub->GetSchema(&cc, {}, &resp);
  }
  const auto t3 = Clock::now();
  if (!st.ok()) {
    std::fprintf(stderr, "GetSchema failed: %s\n", st.error_message().c_str());
    return false;
  }
  {
    grpc::ClientContext cc;
    ::plugin::Empty empty;
    ::plugin::GRPCController::NewStub(ch)->Shutdown(&cc, {}, &empty);
  }
  const auto t4 = Clock::now();
  stub.reset();
  ch.reset();
  if (!(*p)->WaitExit(std::chrono::seconds(10))) {
    std::fprintf(stderr, "plugin did not exit after Shutdown\n");
    return false;
  }
  const auto t5 = Clock::now();
  s.handshake.push_back(Ms(t0, t1));
  s.schema.push_back(Ms(t1, t2));
  s.schema_warm.push_back(Ms(t2, t3));
  s.exit_after_shutdown.push_back(Ms(t4, t5));
  s.total.push_back(Ms(t0, t5));
  s.cpu.push_back(std::chrono::duration<double, std::milli>((*p)->cpu_time()).count());
  for (const auto& [k, v] : PhaseTimes((*p)->Stderr())) s.phases[k].push_back(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <plugin executable> [runs] [other plugin executables...]\n",
                 argv[0]);
    return 2;
  }
  std::vector<std::string> exes = {argv[1]};
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 50;
  for (int i = 3; i < argc; ++i) exes.emplace_back(argv[i]);

  LaunchOptions opts;
  opts.client_identity = skelvane::plugin::testing::MakeClientIdentity();  // host-side cost
  opts.env.insert_or_assign("SKELVANE_PLUGIN_TIMING", "1");

  std::vector<Samples> samples(exes.size());
  for (int i = 0; i < runs; ++i) {
    for (std::size_t e = 0; e < exes.size(); ++e) {
      if (!RunOnce(exes[e], opts, samples[e])) return 1;
    }
  }
  for (std::size_t e = 0; e < exes.size(); ++e) {
    const Samples& s = samples[e];
    std::printf("plugin: %s, %d runs\n", exes[e].c_str(), runs);
    Report("exec -> handshake line", s.handshake);
    Report("connect + TLS + first GetSchema", s.schema);
    Report("second GetSchema (warm)", s.schema_warm);
    Report("Shutdown reply -> process exit", s.exit_after_shutdown);
    Report("whole process life", s.total);
    Report("plugin CPU time (user+sys)", s.cpu);
    for (const auto& [k, v] : s.phases) Report(("  inside: " + k).c_str(), v);
  }
  return 0;
}
