// What the tests of the AWS query clients share: an HTTP client that answers with one canned
// response and keeps the request it was sent, client options over it, and an answer wrapped as
// the services write it.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "sdk/runtime/http.h"
#include "sdk/skelvane/credentials.h"

namespace skelvane::sdk::testing {

// Answers every request with one fixed response and keeps the last request.
class Canned final : public HttpClient {
 public:
  Canned(int status, std::string body, std::string request_id = "")
      : status_(status), body_(std::move(body)), request_id_(std::move(request_id)) {}
  Result<HttpResponse> Do(const Context&, const HttpRequest& request) override {
    sent = request;
    ++calls;
    HttpResponse r;
    r.StatusCode = status_;
    r.Status = std::to_string(status_);
    r.Header.Set("Content-Type", "text/xml");
    if (!request_id_.empty()) r.Header.Set("X-Amzn-Requestid", request_id_);
    r.Body = body_;
    return r;
  }

  HttpRequest sent;
  int calls = 0;

 private:
  int status_;
  std::string body_;
  std::string request_id_;
};

// A service client's options over `http`, with keys and the region jp-east-1.
template <class Options>
Options CannedOptions(std::shared_ptr<HttpClient> http) {
  Options o;
  Credentials creds;
  creds.AccessKeyID = "AKID";
  creds.SecretAccessKey = "SECRET";
  o.Credentials = std::make_shared<StaticCredentialsProvider>(creds);
  o.Region = "jp-east-1";
  o.HTTPClient = std::move(http);
  return o;
}

// An answer wrapped as the query services write it: the result inside <ActionResult>, the
// request id beside it.
inline std::string QueryAnswer(const std::string& action, const std::string& result,
                               const std::string& xmlns = "https://api/doc/") {
  return "<" + action + "Response xmlns=\"" + xmlns + "\"><" + action + "Result>" + result + "</" +
         action +
         "Result><ResponseMetadata><RequestId>rid-1</RequestId>"
         "</ResponseMetadata></" +
         action + "Response>";
}

}  // namespace skelvane::sdk::testing
