// Masking of a secret value that an answer echoes many times (a log of the answer, an error text
// that quotes it): the masked text is written in one pass, so its cost follows the body's length,
// not the number of echoes times the length.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/client/client_bench.h"
#include "sdk/runtime/log_mask.h"
#include "sdk/runtime/shape/mask.h"
#include "sdk/runtime/shape/secrets.h"

namespace skelvane::bench {
namespace {

using sdk::shape::BodyKind;

// <R><M>value Secret-Pass-42 refused; ...</M></R>: one text holding n echoes (`echoed`), or the
// same answer holding another text of the same length.
std::string Answer(std::size_t n, bool echoed) {
  std::string body = "<R><M>";
  for (std::size_t i = 0; i < n; ++i) {
    body += echoed ? "value Secret-Pass-42 refused; " : "value Public-Text-42 refused; ";
  }
  return body + "</M></R>";
}

void MaskEchoes(benchmark::State& state, bool echoed) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const std::string body = Answer(n, echoed);
  const std::vector<std::string> values = {"Secret-Pass-42"};
  std::string error = "the masked answer kept the value";
  RunSteps(
      state,
      [&] {
        const std::string masked = sdk::shape::MaskValues(body, BodyKind::kXml, values);
        return masked.find("Secret-Pass-42") == std::string::npos;
      },
      error);
  state.counters["answer_bytes"] = static_cast<double>(body.size());
}

void BM_MaskEchoedValue(benchmark::State& state) {
  MaskEchoes(state, true);
}
void BM_MaskAnswerWithoutEcho(benchmark::State& state) {
  MaskEchoes(state, false);
}
BENCHMARK(BM_MaskEchoedValue)->Arg(20'000)->Arg(160'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaskAnswerWithoutEcho)->Arg(20'000)->Arg(160'000)->Unit(benchmark::kMillisecond);

// A logged answer of 16 MB through the masks of a call with secrets (two names, two values), as
// the log masks it (Secrets::LoggedBody): a listing of many records with references or escapes in
// their texts and no echo, the common case the masks must keep cheap. `backslashes`: JSON texts
// that hold an escaped "\\" too (a path), which the masks read a second time.
std::string ListingAnswer(BodyKind kind, bool backslashes = false) {
  constexpr std::size_t kSize = std::size_t{16} << 20;
  std::string body = kind == BodyKind::kXml ? "<R><items>" : R"({"items":[)";
  for (std::size_t i = 0; body.size() < kSize; ++i) {
    const std::string n = std::to_string(i);
    body += kind == BodyKind::kXml ? "<item><name>web-" + n +
                                         "</name><description>a &amp; b &lt;c&gt;</description>"
                                         "<Password>x</Password></item>"
            : backslashes
                ? R"({"name":"web-)" + n + R"(","description":"C:\\a \"b\"","password":"x"},)"
                : R"({"name":"web-)" + n + R"(","description":"a \"b\" \u0063","password":"x"},)";
  }
  return body + (kind == BodyKind::kXml ? "</items></R>" : R"({}]})");
}

// 0: XML, 1: JSON, 2: JSON whose texts hold escaped backslashes.
void BM_MaskLoggedAnswer16MB(benchmark::State& state) {
  const BodyKind kind = state.range(0) == 0 ? BodyKind::kXml : BodyKind::kJson;
  const std::string body = ListingAnswer(kind, state.range(0) == 2);
  // The request's kind of each protocol: a form for the XML answers, JSON for the JSON ones.
  const sdk::shape::Secrets secrets({"Password", "password"}, {"Secret-Pass-42", "p&ss w0rd!Kq7"},
                                    kind == BodyKind::kXml ? BodyKind::kForm : BodyKind::kJson);
  std::string error = "the masked answer kept a secret name's value";
  RunSteps(
      state,
      [&] {
        const std::string masked = secrets.LoggedBody(body, kind);
        return masked.size() > body.size();  // each "x" under a secret name masked
      },
      error);
  state.counters["answer_bytes"] = static_cast<double>(body.size());
}
BENCHMARK(BM_MaskLoggedAnswer16MB)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The same 16 MB answers through the masks of a computing listing's log (its service's secret
// names, no secret value in its request): as before the request's own credentials were masked
// (range(1) 0), and now (1), with the signing elements (kSigningElements) by name and the
// credentials by value (a query signature, an access key, a session token, each with its
// %-spellings, as signing::HandToMasks hands them over). range(0): 0 XML, 1 JSON whose texts
// hold "\u" escapes of letters (through which a credential could be spelt), 2 JSON whose texts
// hold escaped quotes and backslashes only.
void BM_MaskCallCredentials16MB(benchmark::State& state) {
  const BodyKind kind = state.range(0) == 0 ? BodyKind::kXml : BodyKind::kJson;
  const std::string body = ListingAnswer(kind, state.range(0) == 2);
  std::vector<const char*> names = {"Password", "PreSharedKey", "keyMaterial",
                                    "fileData", "preSharedKey", "customerGatewayConfiguration"};
  std::vector<std::string> credentials;
  if (state.range(1) == 1) {
    names.insert(names.end(), std::begin(sdk::kSigningElements), std::end(sdk::kSigningElements));
    for (const std::string v :
         {"AKIDEXAMPLE7Q4Z", "q2Vw+Yz/0BnU3sZ4k1M7Xh5pQ9c=", "FQoGZXIvYXdzE+Hk/7q+tok="}) {
      credentials.push_back(v);
      for (std::string& spelled : sdk::PercentSpellings(v))
        credentials.push_back(std::move(spelled));
    }
  }
  const sdk::shape::Secrets secrets(names, credentials,
                                    kind == BodyKind::kXml ? BodyKind::kForm : BodyKind::kJson);
  std::string error = "the masked answer was changed";
  RunSteps(
      state, [&] { return !secrets.LoggedBody(body, kind).empty(); }, error);
  state.counters["answer_bytes"] = static_cast<double>(body.size());
}
BENCHMARK(BM_MaskCallCredentials16MB)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({2, 0})
    ->Args({2, 1})
    ->Unit(benchmark::kMillisecond);

// The same 16 MB answers through the signing fields' mask that every logged entry goes through
// (an answer may quote the signed request): nothing to mask, a pass over the body.
void BM_MaskSigningFields16MB(benchmark::State& state) {
  const std::string body = ListingAnswer(state.range(0) == 0 ? BodyKind::kXml : BodyKind::kJson);
  std::string error = "the answer was changed";
  RunSteps(
      state, [&] { return sdk::MaskSigningFields(body).size() == body.size(); }, error);
  state.counters["answer_bytes"] = static_cast<double>(body.size());
}
BENCHMARK(BM_MaskSigningFields16MB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// An error answer quoting its form request n times (`p%26ss+w0rd%21Kq7 refused; `, 30 bytes
// each) in one XML text: every echo is found in the request's escapes and the text written once.
void BM_MaskFormEchoes(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::string body = "<R><M>";
  for (std::size_t i = 0; i < n; ++i) body += "p%26ss+w0rd%21Kq7 refused; &amp;";
  body += "</M></R>";
  const sdk::shape::Secrets secrets({}, {"p&ss w0rd!Kq7"}, BodyKind::kForm);
  std::string error = "the masked answer kept the value";
  RunSteps(
      state, [&] { return secrets.Body(body, BodyKind::kXml).find("w0rd") == std::string::npos; },
      error);
  state.counters["answer_bytes"] = static_cast<double>(body.size());
}
BENCHMARK(BM_MaskFormEchoes)->Arg(40'000)->Arg(160'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace skelvane::bench
