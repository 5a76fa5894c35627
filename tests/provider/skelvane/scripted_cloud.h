// A computing client whose HTTP client plays back a script of answers: for the answers that the
// fake cloud does not give (a list element left out, a success answer without its identifier)
// and for checking one callback's handling of each kind of failure, without a server.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "provider/skelvane/client/client.h"
#include "provider/skelvane/client/proof_listings.h"
#include "sdk/runtime/errors.h"
#include "sdk/runtime/form.h"
#include "sdk/runtime/http.h"
#include "sdk/runtime/retry.h"
#include "sdk/runtime/shape/form.h"
#include "sdk/service/computing/api_client.h"
#include "sdk/service/dns/api_client.h"
#include "sdk/skelvane/config.h"

namespace skelvane::provider::testing {

class ScriptedHttp final : public sdk::HttpClient {
 public:
  // What a request meets once the script is played out. A write's answer is lost (the
  // connection broke); a read, which would go on through that until its deadline, is answered
  // 501, which ends it at once.
  static sdk::Result<sdk::HttpResponse> NoAnswerLeft(const sdk::HttpRequest& req) {
    if (req.MayChangeState()) {
      return std::unexpected(sdk::errors::New("no answer left in the script"));
    }
    sdk::HttpResponse r;
    r.StatusCode = 501;
    r.Status = "501 Not Implemented";
    r.Body = "no answer left in the script";
    return r;
  }

  // The next call's answer; an error is a transport failure (the connection broke).
  void Then(sdk::Result<sdk::HttpResponse> answer) {
    std::lock_guard lock(mu_);
    answers_.push_back(std::move(answer));
  }
  void Then(int status, std::string body) {
    sdk::HttpResponse r;
    r.StatusCode = status;
    r.Status = std::to_string(status);
    r.Body = std::move(body);
    Then(sdk::Result<sdk::HttpResponse>(std::move(r)));
  }
  void ThenConnectionBreaks() {
    Then(std::unexpected(sdk::errors::New("connection reset by peer")));
  }

  // Answers the calls that find no scripted answer left, by their request: for calls that
  // several tasks make at once, whose order is not known. Called under the script's lock.
  using Responder = std::function<sdk::Result<sdk::HttpResponse>(const sdk::HttpRequest& req)>;
  void Otherwise(Responder responder) {
    std::lock_guard lock(mu_);
    responder_ = std::move(responder);
  }

  sdk::Result<sdk::HttpResponse> Do(const Context& ctx, const sdk::HttpRequest& req) override {
    std::lock_guard lock(mu_);
    bodies_.push_back(req.Body);
    requests_.push_back(req.Method + " " + req.EscapedPath() +
                        (req.RawQuery.empty() ? "" : "?" + req.RawQuery));
    if (ctx.Done()) return std::unexpected(sdk::errors::FromContext(ctx));
    if (answers_.empty() && responder_) return responder_(req);
    if (answers_.empty()) return NoAnswerLeft(req);
    auto next = std::move(answers_.front());
    answers_.pop_front();
    return next;
  }

  // The bodies of the requests asked so far, in order.
  std::vector<std::string> Bodies() {
    std::lock_guard lock(mu_);
    return bodies_;
  }
  // Their methods and escaped paths (with the query), in order: "GET /v1/x?a=1".
  std::vector<std::string> Requests() {
    std::lock_guard lock(mu_);
    return requests_;
  }

 private:
  std::mutex mu_;
  std::deque<sdk::Result<sdk::HttpResponse>> answers_;
  Responder responder_;
  std::vector<std::string> bodies_;
  std::vector<std::string> requests_;
};

// The listings of a run of its own, for a create called by hand: `create(ctx, d, client,
// NewRun())` (the run lasts as long as the call).
struct NewRun {
  RunListings run;
  operator RunListings&() { return run; }  // NOLINT: stands for the run
};

// A client over `http` that makes one attempt per call, as the provider's clients do.
inline sdk::computing::Client ScriptedClient(std::shared_ptr<sdk::HttpClient> http) {
  sdk::Config cfg = sdk::NewConfig("AKID", "SECRET", "jp-east-1");
  cfg.HTTPClient = std::move(http);
  cfg.Retryer = [] { return sdk::NopRetryer(); };
  return sdk::computing::Client::NewFromConfig(cfg);
}

// The same for another service's client (RDB, NAS, ...).
template <class ServiceClient>
ServiceClient ScriptedClientOf(std::shared_ptr<sdk::HttpClient> http) {
  sdk::Config cfg = sdk::NewConfig("AKID", "SECRET", "jp-east-1");
  cfg.HTTPClient = std::move(http);
  cfg.Retryer = [] { return sdk::NopRetryer(); };
  return ServiceClient::NewFromConfig(cfg);
}

// A client set whose computing and DNS clients play back `http`, with listings of a run of its
// own: the meta value that the adapters hand a type's callbacks (`New().read(ctx, d, meta)`).
inline schema::Meta ScriptedSet(const std::shared_ptr<sdk::HttpClient>& http) {
  auto set = std::make_shared<Client>();
  set->Computing = std::make_shared<const sdk::computing::Client>(ScriptedClient(http));
  set->DNS = std::make_shared<const sdk::dns::Client>(ScriptedClientOf<sdk::dns::Client>(http));
  set->Listings = std::make_shared<RunListings>();
  return set;
}

// The form body an operation input is sent as (without the protocol's own members).
template <class Record>
std::string FormBody(const Record& in,
                     sdk::shape::FormStyle style = sdk::shape::FormStyle::kEc2Query) {
  sdk::form::Values form;
  sdk::shape::EncodeForm(Record::kShape, &in, form, "", style);
  return form.Encode();
}
// The same in the AWS query form of the RDB and NAS services (lists as K.member.n).
template <class Record>
std::string QueryFormBody(const Record& in) {
  return FormBody(in, sdk::shape::FormStyle::kQuery);
}

// The success document of an AWS query `action` (RDB, NAS) with the given result elements.
inline std::string QueryAnswer(const std::string& action, const std::string& inner) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + action + "Response><" + action +
         "Result>" + inner + "</" + action +
         "Result><ResponseMetadata><RequestId>r-1</RequestId></ResponseMetadata></" + action +
         "Response>";
}

// The AWS query services' error document.
inline std::string QueryErrorAnswer(const std::string& code) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ErrorResponse><Error><Type>Sender</Type>"
         "<Code>" +
         code +
         "</Code><Message>refused</Message></Error><RequestId>r-1</RequestId></ErrorResponse>";
}

// The decoded value of `name` in a request's form body ("" when absent).
inline std::string FormValue(const std::string& body, std::string_view name) {
  auto form = sdk::form::Parse(body);
  if (!form) return "";
  const auto* values = form->Get(name);
  return values == nullptr || values->empty() ? "" : values->front();
}

// The success document of `action` with the given inner elements.
inline std::string Answer(const std::string& action, const std::string& inner) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + action +
         "Response xmlns=\"https://computing.api.example/doc/3.0/\"><requestId>r-1</requestId>" +
         inner + "</" + action + "Response>";
}

// The cloud's error document.
inline std::string ErrorAnswer(const std::string& code) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Response><Errors><Error><Code>" + code +
         "</Code><Message>refused</Message></Error></Errors><RequestID>r-1</RequestID></Response>";
}

}  // namespace skelvane::provider::testing
