// What the client benchmarks share: an HTTP client that never touches the network and answers
// every request with one fixed response, and a client wired to it.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "sdk/runtime/http.h"
#include "sdk/service/computing/api_client.h"
#include "sdk/skelvane/credentials.h"

namespace skelvane::bench {

// One measured step, kept out of line so that an instruction count can be limited to it:
//   valgrind --tool=callgrind --toggle-collect='*Measured*' bench_client --benchmark_filter=...
// The number of steps run is printed at exit, so the count per step is the total over it.
struct MeasuredCount {
  long calls = 0;
  ~MeasuredCount() {
    if (calls > 0) std::fprintf(stderr, "measured steps: %ld\n", calls);
  }
};
inline MeasuredCount g_measured;

template <class F>
[[gnu::noinline]] bool Measured(F& step) {
  ++g_measured.calls;
  return step();
}

// Runs `step` (which returns false and fills `error` on failure) once unmeasured, so that
// first-use costs (random generator seeding, allocator growth) stay out of the figures, then
// in the timing loop.
template <class F>
void RunSteps(benchmark::State& state, F step, const std::string& error) {
  if (!step()) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (auto _ : state) {
    if (!Measured(step)) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
}

// The response is built afresh per call, body copied, as a real transport hands over a new one.
class CannedHttp final : public sdk::HttpClient {
 public:
  explicit CannedHttp(std::string body) : body_(std::move(body)) {}
  sdk::Result<sdk::HttpResponse> Do(const Context&, const sdk::HttpRequest& request) override {
    last_body_size = request.Body.size();
    sdk::HttpResponse r;
    r.StatusCode = 200;
    r.Status = "200 OK";
    r.Header.Set("Content-Type", "text/xml;charset=UTF-8");
    r.Header.Set("X-Request-Id", "6f2c1e84-3b1a-4c55-9a0e-2f7d9d1c0b11");
    r.Body = body_;
    return r;
  }

  std::size_t last_body_size = 0;

 private:
  std::string body_;
};

inline sdk::Credentials BenchCredentials() {
  sdk::Credentials creds;
  creds.AccessKeyID = "0123456789ABCDEFGHIJ";
  creds.SecretAccessKey = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";
  return creds;
}

// A client with default options (standard retryer, no logging) over `http`.
inline sdk::computing::Client ClientOver(std::shared_ptr<sdk::HttpClient> http) {
  sdk::computing::Options o;
  o.Credentials = std::make_shared<sdk::StaticCredentialsProvider>(BenchCredentials());
  o.Region = "jp-east-1";
  o.HTTPClient = std::move(http);
  return sdk::computing::Client::New(std::move(o));
}

// A logger that drops every entry, after the client made it.
class DroppingLogger final : public sdk::Logger {
 public:
  void Logf(std::string_view, std::string_view) const override {}
};

// ClientOver with the provider's log mode (requests and answers with their bodies) into a logger
// that drops them: what masking each entry costs.
inline sdk::computing::Client LoggedClientOver(std::shared_ptr<sdk::HttpClient> http) {
  sdk::computing::Options o;
  o.Credentials = std::make_shared<sdk::StaticCredentialsProvider>(BenchCredentials());
  o.Region = "jp-east-1";
  o.HTTPClient = std::move(http);
  o.Logger = std::make_shared<DroppingLogger>();
  o.ClientLogMode = sdk::LogRequestWithBody | sdk::LogResponseWithBody;
  return sdk::computing::Client::New(std::move(o));
}

}  // namespace skelvane::bench
