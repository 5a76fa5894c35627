// A stand-in HTTP client for client tests: it keeps every request it was sent and answers each
// with one canned response; with the helpers that make answers and a client's test options.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sdk/runtime/errors.h"
#include "sdk/runtime/http.h"
#include "sdk/runtime/middleware.h"
#include "sdk/runtime/retry.h"
#include "sdk/skelvane/credentials.h"
#include "tests/sdk/capture_logger_test.h"

namespace skelvane::sdk::testing {

// Every byte of `body` from its start.
inline std::string ReadWhole(BodyReader& body) {
  std::string out;
  EXPECT_TRUE(body.Rewind());
  char chunk[4096];
  for (;;) {
    auto n = body.Read(chunk);
    EXPECT_TRUE(n) << n.error().message();
    if (!n || *n == 0) return out;
    out.append(chunk, *n);
  }
}

// A streamed body is read from its start, as a sender does, into the kept copy's Body (the
// stream reads the caller's input, which may be gone when the test looks).
class CannedHttp final : public HttpClient {
 public:
  Result<HttpResponse> Do(const Context&, const HttpRequest& req) override {
    std::lock_guard lock(mu_);
    HttpRequest& kept = sent.emplace_back(req);
    if (req.BodyStream) {
      kept.Body = ReadWhole(*req.BodyStream);
      kept.BodyStream = nullptr;
    }
    return reply ? reply(kept) : answer;
  }
  std::vector<HttpRequest> sent;
  HttpResponse answer;
  // When set, what each request is answered with in place of `answer` (an answer that quotes it).
  std::function<HttpResponse(const HttpRequest&)> reply;

 private:
  std::mutex mu_;
};

inline HttpResponse Answer(int status, std::string body, std::vector<Headers::Entry> headers = {}) {
  HttpResponse r;
  r.StatusCode = status;
  r.Status = std::to_string(status);
  r.Body = std::move(body);
  for (auto& h : headers) r.Header.Add(h.name, h.value);
  return r;
}

// What a server that quotes a request's signing shows of `req`: its authorization headers, then
// its body.
inline std::string QuoteOfSigning(const HttpRequest& req) {
  std::string out;
  for (const char* name : {"Authorization", "X-Ulmix-Authorization"}) {
    if (auto v = req.Header.Get(name)) out += std::string(name) + ": " + std::string(*v) + " ";
  }
  return out + req.Body;
}

// A page a server answers with, quoting the request's signing (QuoteOfSigning) in its body.
struct QuotingPage {
  int status;
  std::string (*body)(const std::string& quote);
};

// For each of `pages`: `call(http, logger)` makes one call through `http`, which answers with the
// page, logging to `logger` with bodies. Expects the call to fail, its error (its text and the
// start of the answer it keeps) and the log entries to hold neither the access key of TestOptions
// nor any signature the request carried (in a header's "Signature=" field or a form's
// "Signature" pair), and the error to show the mask where the page quoted them.
template <class Call>
void ExpectQuotedSigningMasked(std::span<const QuotingPage> pages, const Call& call) {
  for (const QuotingPage& page : pages) {
    auto http = std::make_shared<CannedHttp>();
    http->reply = [&](const HttpRequest& req) {
      return Answer(page.status, page.body(QuoteOfSigning(req)));
    };
    auto logger = std::make_shared<CaptureLogger>();
    const Status s = call(http, logger);
    ASSERT_FALSE(s) << page.status;
    ASSERT_EQ(http->sent.size(), 1u);
    const auto* resp = errors::as<ResponseError>(s.error());
    const std::string shown = s.error().message() + "\n" + (resp ? resp->BodyStart : "");
    std::string log;
    for (const std::string& e : logger->entries) log += e + "\n";
    const std::string quoted = QuoteOfSigning(http->sent[0]);
    std::vector<std::string> secrets = {"AKID"};
    for (std::size_t at = quoted.find("Signature="); at != std::string::npos;
         at = quoted.find("Signature=", at + 1)) {
      const std::size_t from = at + 10;
      secrets.push_back(quoted.substr(from, quoted.find_first_of(",& ", from) - from));
      EXPECT_GE(secrets.back().size(), 8u) << quoted;
    }
    EXPECT_GE(secrets.size(), 2u) << "no signature in " << quoted;
    for (const std::string& secret : secrets) {
      EXPECT_EQ(shown.find(secret), std::string::npos) << secret << " in the error: " << shown;
      EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in the log: " << log;
    }
    EXPECT_NE(shown.find("Signature=****"), std::string::npos) << shown;
  }
}

// Options of a service client `O` for tests: region, keys AKID/SECRET, `http`, no retries.
template <class O>
O TestOptions(std::shared_ptr<HttpClient> http, std::string region = "jp-east-1") {
  O o;
  o.Region = std::move(region);
  Credentials keys;
  keys.AccessKeyID = "AKID";
  keys.SecretAccessKey = "SECRET";
  o.Credentials = std::make_shared<StaticCredentialsProvider>(keys);
  o.HTTPClient = std::move(http);
  o.Retryer = NopRetryer();
  return o;
}

// `o` without credentials: its calls go unsigned. A snapshot's edges are masked wherever they
// could be a cut part of a request's signature, which changes every second, so a test of a
// snapshot's window that signs would hold in most seconds only.
template <class O>
O Unsigned(O o) {
  o.Credentials = std::make_shared<AnonymousCredentials>();
  return o;
}

template <class T>
Status Drop(const Result<T>& r) {
  if (!r) return std::unexpected(r.error());
  return {};
}

// An API option that records the step names of the five phases, in order, and stops the call
// with the error "stop" before anything runs.
inline middleware::ApiOption RecordPhases(
    std::shared_ptr<std::vector<std::vector<std::string>>> out) {
  return [out](middleware::Stack& stack) -> Status {
    namespace mw = middleware;
    for (auto p : {mw::Phase::kInitialize, mw::Phase::kSerialize, mw::Phase::kBuild,
                   mw::Phase::kFinalize, mw::Phase::kDeserialize}) {
      out->push_back(stack.List(p));
    }
    return std::unexpected(errors::New("stop"));
  };
}

// The deserialize phase every client's operations share.
inline const std::vector<std::string> kDeserializeSteps = {
    "AddRawResponseToMetadata", "ErrorCloseResponseBody", "CloseResponseBody",
    "ResponseErrorWrapper",     "RequestIDRetriever",     "OperationDeserializer",
    "RecordResponseTiming",     "RequestResponseLogger"};

// Checks the phases RecordPhases saw: `init` first, then `tail` (serialize to deserialize).
inline void ExpectPhases(const std::vector<std::vector<std::string>>& phases,
                         const std::vector<std::string>& init,
                         std::span<const std::vector<std::string>> tail, std::string_view op) {
  ASSERT_EQ(phases.size(), 1 + tail.size()) << op;
  EXPECT_EQ(phases[0], init) << op;
  for (std::size_t i = 0; i < tail.size(); ++i) EXPECT_EQ(phases[i + 1], tail[i]) << op;
}

// What a failed call should carry: the answer's status and request id, and the API error.
struct ApiFailure {
  int status;
  std::string code, message, request_id;
};
inline void ExpectApiFailure(const Error& err, const ApiFailure& want, std::string_view label) {
  const auto* api = errors::as<ApiError>(err);
  ASSERT_NE(api, nullptr) << label << ": " << err.message();
  EXPECT_EQ(api->Code, want.code) << label;
  EXPECT_EQ(api->Message, want.message) << label;
  const auto* resp = errors::as<ResponseError>(err);
  ASSERT_NE(resp, nullptr) << label;
  EXPECT_EQ(resp->StatusCode, want.status) << label;
  EXPECT_EQ(resp->RequestID, want.request_id) << label;
}

}  // namespace skelvane::sdk::testing
