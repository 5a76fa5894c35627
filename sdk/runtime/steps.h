// The standard pipeline steps every client assembles. Names as they stand in the pipeline:
//   initialize  "RegisterServiceMetadata", "SetLogger"
//   build       "ClientRequestID", "ComputeContentLength", "UserAgent"
//   finalize    "Retry", "RetryMetricsHeader"
//   deserialize "AddRawResponseToMetadata", "ErrorCloseResponseBody", "CloseResponseBody",
//               "ResponseErrorWrapper", "RequestIDRetriever", "RecordResponseTiming",
//               "RequestResponseLogger"
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "sdk/runtime/logging.h"
#include "sdk/runtime/middleware.h"
#include "sdk/runtime/retry.h"

namespace skelvane::sdk::middleware {

// Service id, region and operation name (and signing name when given) into the values.
Step RegisterServiceMetadata(std::string service_id, std::string region, std::string operation,
                             std::string signing_name = "");
// The logger into the values.
Step SetLogger(std::shared_ptr<const Logger> logger);

// "Amz-Sdk-Invocation-Id": a new random version-4 UUID.
Step ClientRequestID();
// ContentLength from the body.
Step ComputeContentLength();

// "User-Agent": the platform's tokens, then the added keys, then any value the request had.
// AddUserAgentKey finds (or appends) the step and adds a token such as "api/computing/1.27.0";
// a step of that name of another kind fails "%T for %s middleware did not match expected type".
Step UserAgent();
// The platform's tokens: library, operating system, language, and the operating system and
// processor architecture of the build target ("md/arch#amd64", "md/arch#arm64").
std::string_view PlatformUserAgent();
Status AddUserAgentKey(Stack& stack, std::string token);

// "Retry" (attempts as the retryer allows, and a read's further ones on its ReadCourse; attempt
// log when `log_attempts`) and "RetryMetricsHeader" ("Amz-Sdk-Request: attempt=1; max=1"). A
// read whose pause the call's end cuts fails with its last attempt's error, which says so.
Step Retry(std::shared_ptr<Retryer> retryer, bool log_attempts);
Step RetryMetricsHeader();
Status AddRetryMiddlewares(Stack& stack, std::shared_ptr<Retryer> retryer, bool log_attempts);

Step AddRawResponseToMetadata();
Step ErrorCloseResponseBody();
Step CloseResponseBody();
// Wraps a failure with a response as "https response error StatusCode: %d, RequestID: %s, %v".
Step ResponseErrorWrapper();
// What a ResponseError keeps of `resp`'s body: its start for an answer whose status is no
// success, else nothing.
std::string BodyStartOf(const HttpResponse& resp);
// Request id from "X-Amzn-Requestid", else "X-Amz-RequestId", into the metadata.
Step RequestIDRetriever();
// Local response time, server "Date" and the skew into the metadata.
Step RecordResponseTiming();

// The assembler's usual deserialize steps around "OperationDeserializer", which must already be
// in the stack: raw response at the front, close steps and error wrapper before it, timing at
// the end.
Status AddStandardDeserializeSteps(Stack& stack);

// Request and response logging. `mask_request_body` / `mask_response_body` replace secret
// values in the rendered body (the request sent and response decoded stay unchanged); each may
// be empty. A body is logged up to its first kMaxLoggedBodyBytes, then the count of the rest;
// a streamed request body is logged as its size only (it is not read for the log), and an
// answer that went to the request's sink as a note.
struct LoggingSwitches {
  bool LogRequest = false;
  bool LogRequestWithBody = false;
  bool LogResponse = false;
  bool LogResponseWithBody = false;
};
LoggingSwitches SwitchesFrom(ClientLogMode mode);
using BodyMasker = std::function<std::string(std::string_view body)>;
inline constexpr std::size_t kMaxLoggedBodyBytes = std::size_t{1} << 20;
Step RequestResponseLogger(LoggingSwitches switches, BodyMasker mask_request_body = {},
                           BodyMasker mask_response_body = {});
// What the logger masks in the entries of one call, made for each call from what it sends (the
// values of its secrets): the request body, the answer body, and the whole of each entry (its
// headers included, after its body was masked). Each may be empty.
struct LogMasks {
  BodyMasker request_body;
  BodyMasker response_body;
  BodyMasker entry;
};
using LogMasksFor = std::function<LogMasks(const Call& call)>;
Step RequestResponseLogger(LoggingSwitches switches, LogMasksFor masks);

// Wire renderings used by the logger ("POST /api/ HTTP/1.1\r\nHost: ..."). Signatures in
// authorization headers and session tokens are always shown masked.
std::string DumpRequest(const HttpRequest& req, bool with_body);
std::string DumpResponse(const HttpResponse& resp, bool with_body);

// A per-call amendment: the initialize step "AnswerBodyWriter", which makes `writer` the
// request's AnswerSink, so that a success answer's body goes to it as it arrives and is never
// held (an operation whose output takes the whole body then leaves that member absent). With
// `only_operation`, calls of other operations keep their answers held.
ApiOption WriteAnswerBodyTo(BodyWriter& writer, std::string only_operation = {});

// The waiter's "WaiterLogger", right after "SetLogger":
// "attempting waiter request, attempt count: %d".
Status AddWaiterLogger(Stack& stack, int attempt);

}  // namespace skelvane::sdk::middleware
