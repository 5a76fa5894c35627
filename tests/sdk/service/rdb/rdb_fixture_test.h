// What the RDB client tests share: a client whose HTTP client answers with one canned response
// and keeps the request it was sent, and the pieces of the invalid-parameters texts.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "base/context.h"
#include "sdk/runtime/errors.h"
#include "sdk/service/rdb/api_client.h"
#include "sdk/skelvane/credentials.h"

namespace skelvane::sdk::rdb::rdb_test {

inline const Context kCtx = Context::Background();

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

inline Options CannedOptions(std::shared_ptr<HttpClient> http) {
  Options o;
  Credentials creds;
  creds.AccessKeyID = "AKID";
  creds.SecretAccessKey = "SECRET";
  o.Credentials = std::make_shared<StaticCredentialsProvider>(creds);
  o.Region = "jp-east-1";
  o.HTTPClient = std::move(http);
  return o;
}

// An RDB answer wrapped as the service writes it.
inline std::string Answer(const std::string& action, const std::string& result) {
  return "<" + action + "Response xmlns=\"https://rdb.api/doc/\"><" + action + "Result>" + result +
         "</" + action +
         "Result><ResponseMetadata><RequestId>rid-1</RequestId>"
         "</ResponseMetadata></" +
         action + "Response>";
}

}  // namespace skelvane::sdk::rdb::rdb_test
