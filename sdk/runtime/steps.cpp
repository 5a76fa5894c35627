/*
 * Builds pipeline steps as closures that take the call and the rest of the pipeline: what stands
 * before next(call) works on the request, what stands after it on the answer. The steps talk to
 * each other through call.values (operation name, logger, attempt, clock skew) and leave results
 * for the caller in call.metadata. Retry runs the rest of the pipeline once per attempt, so the
 * steps inside it see a fresh request and no response each time. Position therefore matters: a
 * step that reads a value must run after the one that sets it, and on the way back the inner steps
 * finish first.
 */
#include "sdk/runtime/steps.h"

#include <fmt/format.h>

#include "sdk/runtime/log_mask.h"
#include "sdk/runtime/strings.h"
#include "sdk/runtime/timefmt.h"

namespace skelvane::sdk::middleware {
namespace {

// The operating system and processor the binary was built for, as the user agent names them.
#if defined(_WIN32)
#define SKELVANE_UA_OS "windows"
#elif defined(__linux__)
#define SKELVANE_UA_OS "linux"
#elif defined(__APPLE__)
#define SKELVANE_UA_OS "macos"
#else
#define SKELVANE_UA_OS "other"
#endif
#if defined(__x86_64__) || defined(_M_X64)
#define SKELVANE_UA_ARCH "amd64"
#elif defined(__aarch64__) || defined(_M_ARM64)
#define SKELVANE_UA_ARCH "arm64"
#elif defined(__i386__) || defined(_M_IX86)
#define SKELVANE_UA_ARCH "386"
#elif defined(__arm__) || defined(_M_ARM)
#define SKELVANE_UA_ARCH "arm"
#else
#define SKELVANE_UA_ARCH "unknown"
#endif

// Adjacent literals join at compile time; on Linux x86-64 the string ends in "os/linux lang/cpp#23
// md/os#linux md/arch#amd64".
constexpr const char* kPlatformUserAgent =
    "skelvane-sdk-cpp/0.1.0 os/" SKELVANE_UA_OS " lang/cpp#23 md/os#" SKELVANE_UA_OS
    " md/arch#" SKELVANE_UA_ARCH;

Step Passthrough(std::string id) {
  return Step{std::move(id), [](Call& call, const Next& next) { return next(call); }};
}

std::shared_ptr<const HttpResponse> SharedResponse(const Call& call) {
  return call.response;
}

}  // namespace

Step RegisterServiceMetadata(std::string service_id, std::string region, std::string operation,
                             std::string signing_name) {
  return Step{"RegisterServiceMetadata",
              [service_id = std::move(service_id), region = std::move(region),
               operation = std::move(operation),
               signing_name = std::move(signing_name)](Call& call, const Next& next) {
                call.values.Set(keys::kServiceID, service_id);
                call.values.Set(keys::kRegion, region);
                call.values.Set(keys::kOperationName, operation);
                // An empty signing name leaves the key unset, so a reader can tell "not given"
                // from a value.
                if (!signing_name.empty()) call.values.Set(keys::kSigningName, signing_name);
                return next(call);
              }};
}

Step SetLogger(std::shared_ptr<const Logger> logger) {
  return Step{"SetLogger", [logger = std::move(logger)](Call& call, const Next& next) {
                call.values.Set(keys::kLogger, logger ? logger : NopLogger());
                return next(call);
              }};
}

Step ClientRequestID() {
  return Step{"ClientRequestID", [](Call& call, const Next& next) -> Status {
                auto id = NewUUIDv4();
                if (!id) {
                  // Without an id the call ends here, before next, so nothing has been sent.
                  return std::unexpected(errors::New("failed to generate invocation id"));
                }
                call.request.Header.Set("Amz-Sdk-Invocation-Id", std::move(*id));
                return next(call);
              }};
}

Step ComputeContentLength() {
  return Step{"ComputeContentLength", [](Call& call, const Next& next) {
                call.request.ContentLength = call.request.BodySize();
                return next(call);
              }};
}

namespace {
struct UserAgentBuilder {
  std::vector<std::string> keys;
};
}  // namespace

std::string_view PlatformUserAgent() {
  return kPlatformUserAgent;
}

Step UserAgent() {
  // The step's closure and its state share one builder. That is how AddUserAgentKey can add tokens
  // to a step already in the stack: the closure reads the list anew on each call. The list has no
  // lock, so tokens belong to the time when the stack is assembled, before calls run.
  auto builder = std::make_shared<UserAgentBuilder>();
  return Step::WithState("UserAgent", builder, [builder](Call& call, const Next& next) {
    std::string ua = kPlatformUserAgent;
    for (const auto& k : builder->keys) ua += " " + k;
    // With the key "api/computing/1.27.0" and a prior value "app/2" the header ends in
    // "api/computing/1.27.0 app/2". The prior value is read before Set replaces it; run twice on
    // one request, the step would take its own first result for a prior value and repeat the
    // tokens.
    if (auto prior = call.request.Header.Get("User-Agent"); prior && !prior->empty()) {
      ua += " " + std::string(*prior);
    }
    call.request.Header.Set("User-Agent", std::move(ua));
    return next(call);
  });
}

Status AddUserAgentKey(Stack& stack, std::string token) {
  Step* step = stack.Get(Phase::kBuild, "UserAgent");
  if (!step) {
    if (auto st = stack.Add(Phase::kBuild, UserAgent()); !st) return st;
    // Looked up again because the token must go to the builder of the step that the stack holds.
    step = stack.Get(Phase::kBuild, "UserAgent");
  }
  auto* builder = step->StateAs<UserAgentBuilder>();
  if (!builder) {
    return std::unexpected(
        errors::New("*middleware.Step for UserAgent middleware did not match expected type"));
  }
  // Tokens keep the order in which they were added, and one added twice appears twice.
  builder->keys.push_back(std::move(token));
  return {};
}

// Goes again for two reasons, in this order: while the retryer calls the error retryable and
// attempts remain, after its delay and with a retry token; past that, while ReadCourse still
// grants a pause. With MaxAttempts 3 and retryable failures throughout, attempts 1 and 2 take the
// first way; after attempt 3 the read course is asked, and if it grants nothing the call fails
// with MaxAttemptsError{3}.
Step Retry(std::shared_ptr<Retryer> retryer, bool log_attempts) {
  return Step{
      "Retry",
      [retryer = std::move(retryer), log_attempts](Call& call, const Next& next) -> Status {
        // Without a retryer the call passes once and no attempt values are set; RetryMetricsHeader
        // then falls back to attempt=1 with no max.
        if (!retryer) return next(call);
        // Taken before the first attempt because inner steps change call.request,
        // RetryMetricsHeader for one; a later attempt must not start from what they left.
        const HttpRequest original = call.request;
        const int max = retryer->MaxAttempts();
        call.values.Set(keys::kMaxAttempts, max);
        // The release of the retry token that paid for the coming attempt; empty for the first
        // attempt and for one that follows a read course pause.
        Retryer::Release retry_release;
        // A read goes on beyond its retryer through what may pass (ReadCourse); a write only
        // through what never reached the server.
        const bool writes = original.MayChangeState();
        ReadCourse read_course(call.ctx, writes);
        // The failure of the last attempt that ended on its own, which sent nothing: what the
        // call met, should its end cut the next attempt before that one could send anything.
        std::optional<Error> unsent;
        // The loop has no bound of its own and ends only by a return. Pauses of the read course
        // count on in the same number, so attempt can exceed max.
        for (int attempt = 1;; ++attempt) {
          // The first attempt starts from the request as it came; later ones from a copy of it.
          if (attempt > 1) call.request = original;
          // A streamed body goes out whole again.
          if (call.request.BodyStream) {
            // This runs ahead of the first attempt too, so a stream that cannot rewind ends the
            // call before anything goes out.
            if (auto st = call.request.BodyStream->Rewind(); !st) {
              return std::unexpected(
                  errors::Wrap("failed to rewind the request body, ", st.error()));
            }
          }
          // The outcome of the attempt before is dropped: ResponseErrorWrapper and its neighbours
          // test call.response, and after a failure without an answer they would otherwise take
          // the old answer for the new one.
          call.response.reset();
          call.output.reset();
          // The value serves the steps inside, the metadata the caller, who finds there the number
          // of the last attempt begun.
          call.values.Set(keys::kAttempt, attempt);
          call.metadata.Set(keys::kAttempts, attempt);
          if (log_attempts && attempt > 1) {
            GetLogger(call)->Logf(
                "DEBUG",
                fmt::format("retrying request {}/{}, attempt {}",
                            call.values.GetOr(keys::kServiceID, std::string()),
                            call.values.GetOr(keys::kOperationName, std::string()), attempt));
          }
          auto attempt_token = retryer->GetAttemptToken(call.ctx);
          if (!attempt_token) {
            // Nothing of the call went out when its first attempt gets no token (the wait for the
            // rate limiter ended, say); a later one follows an attempt that may have.
            Error err = errors::Wrap("failed to get rate limit token, ", attempt_token.error());
            return std::unexpected(attempt == 1 ? errors::NotSent(std::move(err)) : std::move(err));
          }
          Status st = next(call);
          const Error* err = st ? nullptr : &st.error();
          // err points into st and is null on success. Both releases must run before the paths
          // below move the error out of st.
          if (*attempt_token) (*attempt_token)(err);
          if (retry_release) {
            retry_release(err);
            // Cleared so that an attempt reached through a read course pause, which takes no retry
            // token, does not release the old one a second time.
            retry_release = nullptr;
          }
          if (st) return st;
          // A call whose context ended is not tried again: what its last attempt met (an answer
          // that came after a stop, to a write carried on to it) is the caller's to judge.
          if (call.ctx.Done()) {
            // Cut before it sent anything: what the attempts before it met stays the call's
            // error, as when the end cuts a pause.
            if (unsent && errors::NeverSent(st.error()) &&
                errors::as<ContextError>(st.error()) != nullptr) {
              // The earlier error is the one wrapped, so its kind is what the caller can test for;
              // the end of the context appears only in the text.
              return std::unexpected(errors::Wrap(
                  fmt::format("{} ended ({}) during an attempt that sent nothing, last attempt: ",
                              writes ? "write" : "read", st.error().message()),
                  std::move(*unsent)));
            }
            return st;
          }
          // Only the attempt just before counts: one that may have sent something clears the
          // record. The update stands after the context check, which needs the record of the
          // attempt before this one.
          unsent.reset();
          if (errors::NeverSent(st.error())) unsent = st.error();
          const bool retryable = retryer->IsErrorRetryable(st.error());
          if (!retryable || attempt >= max) {
            // The read course is asked only once the retryer has given up, either because the
            // error is not retryable or because the attempts are used up.
            if (auto pause = read_course.PauseAfter(st.error())) {
              // Each pause says what the call met and what it waits for, whatever the log mode:
              // a call that goes on for minutes is never silent.
              GetLogger(call)->Logf(
                  "DEBUG",
                  fmt::format("{} {}/{} again, attempt {}: {}", writes ? "sending" : "reading",
                              call.values.GetOr(keys::kServiceID, std::string()),
                              call.values.GetOr(keys::kOperationName, std::string()), attempt + 1,
                              read_course.PauseLine(st.error(), *pause)));
              if (auto slept = SleepWithContext(call.ctx, *pause); !slept) {
                // What the call met stays its error: the stop or the deadline only cut the
                // pause after it.
                return std::unexpected(errors::Wrap(
                    fmt::format("{} ended ({}) while it paused to go again, last attempt: ",
                                writes ? "write" : "read", slept.error().message()),
                    std::move(st.error())));
              }
              // Skips the retryer's delay and retry token: the pause has already been slept.
              continue;
            }
            // An error that is not retryable goes back as it is, on whichever attempt it came;
            // only used-up attempts add MaxAttemptsError.
            if (!retryable) return st;
            return std::unexpected(
                errors::WithKind(MaxAttemptsError{attempt}, std::move(st.error())));
          }
          // The delay is asked for before the token, so a failure here leaves no retry token
          // taken.
          auto delay = retryer->RetryDelay(attempt, st.error());
          if (!delay) {
            return std::unexpected(errors::Wrap("failed to get retry delay, ", delay.error()));
          }
          auto token = retryer->GetRetryToken(call.ctx, st.error());
          if (!token) {
            return std::unexpected(errors::Wrap("failed to get retry Token, ", token.error()));
          }
          // Kept across the sleep and the whole next attempt, whose result it is then called with.
          retry_release = std::move(*token);
          if (auto slept = SleepWithContext(call.ctx, *delay); !slept) {
            return std::unexpected(
                errors::Wrap("request cancelled while waiting to retry, ", slept.error()));
          }
        }
      }};
}

// Must run inside Retry, which sets the attempt number and restores the request each time. A
// second attempt of three gives "attempt=2; max=3", with a ttl when the skew is known and the
// context has a deadline.
Step RetryMetricsHeader() {
  return Step{"RetryMetricsHeader", [](Call& call, const Next& next) {
                std::string v = "attempt=" + std::to_string(call.values.GetOr(keys::kAttempt, 1));
                if (const int* max = call.values.Get(keys::kMaxAttempts)) {
                  v += "; max=" + std::to_string(*max);
                }
                const auto* skew = call.values.Get(keys::kClockSkew);
                auto remaining = call.ctx.Remaining();
                if (skew && remaining) {
                  // The deadline as the server's clock would show it: at 12:00:00 local time with
                  // 30 s left and a server 5 s ahead, the ttl is 12:00:35. The skew comes from an
                  // earlier answer's Date, so a call whose values hold none yet sends no ttl.
                  auto ttl = Now() + *remaining + *skew;
                  v += "; ttl=" + timefmt::Compact(ttl);
                }
                call.request.Header.Set("Amz-Sdk-Request", std::move(v));
                return next(call);
              }};
}

Status AddRetryMiddlewares(Stack& stack, std::shared_ptr<Retryer> retryer, bool log_attempts) {
  // Retry goes in first so that it encloses RetryMetricsHeader, which then runs anew for each
  // attempt.
  if (auto st = stack.Add(Phase::kFinalize, Retry(std::move(retryer), log_attempts)); !st) {
    return st;
  }
  return stack.Add(Phase::kFinalize, RetryMetricsHeader());
}

Step AddRawResponseToMetadata() {
  return Step{"AddRawResponseToMetadata", [](Call& call, const Next& next) {
                Status st = next(call);
                // Stored for failed calls as well, as long as an answer came; the metadata shares
                // the response rather than copying it.
                if (call.response) call.metadata.Set(keys::kRawResponse, SharedResponse(call));
                return st;
              }};
}

// An answer's body is held in memory and released with the response, or went to the caller's
// writer as it arrived; the close steps only keep their places in the pipeline so that relative
// insertions keep working.
Step ErrorCloseResponseBody() {
  return Passthrough("ErrorCloseResponseBody");
}
Step CloseResponseBody() {
  return Passthrough("CloseResponseBody");
}

std::string BodyStartOf(const HttpResponse& resp) {
  // A 204 gives an empty string, a 301 or 503 the first kBodyStartBytes of the body, or all of it
  // when it is shorter.
  if (resp.StatusCode >= 200 && resp.StatusCode < 300) return {};
  return resp.Body.substr(0, ResponseError::kBodyStartBytes);
}

Step ResponseErrorWrapper() {
  return Step{"ResponseErrorWrapper", [](Call& call, const Next& next) -> Status {
                Status st = next(call);
                // A failure without an answer, such as a connection that never came up, has no
                // status to report and passes unwrapped.
                if (st || !call.response) return st;
                return std::unexpected(errors::WithKind(
                    ResponseError{call.response->StatusCode,
                                  call.metadata.GetOr(keys::kRequestID, std::string()),
                                  std::nullopt, BodyStartOf(*call.response)},
                    std::move(st.error())));
              }};
}

Step RequestIDRetriever() {
  return Step{"RequestIDRetriever", [](Call& call, const Next& next) {
                Status st = next(call);
                if (call.response) {
                  for (const char* h : {"X-Amzn-Requestid", "X-Amz-RequestId"}) {
                    auto v = call.response->Header.Get(h);
                    // An empty header counts as missing, so the second name still gets its turn.
                    if (v && !v->empty()) {
                      call.metadata.Set(keys::kRequestID, std::string(*v));
                      break;
                    }
                  }
                }
                return st;
              }};
}

Step RecordResponseTiming() {
  return Step{
      "RecordResponseTiming", [](Call& call, const Next& next) {
        Status st = next(call);
        if (!call.response) return st;
        // Read right after next returns, so that the work of the outer steps does not add to the
        // measured skew.
        auto local = Now();
        call.metadata.Set(keys::kResponseAt,
                          std::chrono::time_point_cast<std::chrono::system_clock::duration>(
                              std::chrono::system_clock::time_point(local.time_since_epoch())));
        if (auto date = call.response->Header.Get("Date"); date && !date->empty()) {
          auto server = timefmt::ParseHTTPDate(*date);
          // A Date that does not parse costs only a warning: the call's result stands, and neither
          // server time nor skew is set.
          if (!server) {
            GetLogger(call)->Logf(
                "WARN", fmt::format("failed to parse response Date header value, got {}", *date));
          } else {
            call.metadata.Set(
                keys::kServerTime,
                std::chrono::time_point_cast<std::chrono::system_clock::duration>(
                    std::chrono::system_clock::time_point(server->time_since_epoch())));
            // Positive when the server is ahead: Date 12:00:05 against 12:00:00 here gives +5 s.
            // It goes into the values, not the metadata, because RetryMetricsHeader reads it on
            // the next attempt. HTTP dates carry whole seconds, so the skew is no finer.
            call.values.Set(keys::kClockSkew, std::chrono::nanoseconds(*server - local));
          }
        }
        return st;
      }};
}

Status AddStandardDeserializeSteps(Stack& stack) {
  constexpr auto kD = Phase::kDeserialize;
  constexpr const char* kOD = "OperationDeserializer";
  // Both Add calls run while the list is built, before the loop looks at either result.
  for (auto st : {stack.Add(kD, AddRawResponseToMetadata(), Position::kBefore),
                  stack.Add(kD, RecordResponseTiming())}) {
    if (!st) return st;
  }
  // Each insert lands directly before the deserializer, so what is inserted later stands further
  // in. The phase ends up as raw response, the two close steps, error wrapper, request id,
  // deserializer, timing.
  if (auto st = stack.Insert(kD, ErrorCloseResponseBody(), kOD, Position::kBefore); !st) return st;
  if (auto st = stack.Insert(kD, CloseResponseBody(), kOD, Position::kBefore); !st) return st;
  if (auto st = stack.Insert(kD, RequestIDRetriever(), kOD, Position::kBefore); !st) return st;
  // The wrapper has to enclose RequestIDRetriever: it reads the request id from the metadata on
  // the way back, when the inner step has just put it there.
  return stack.Insert(kD, ResponseErrorWrapper(), "RequestIDRetriever", Position::kBefore);
}

LoggingSwitches SwitchesFrom(ClientLogMode mode) {
  return LoggingSwitches{(mode & LogRequest) != 0, (mode & LogRequestWithBody) != 0,
                         (mode & LogResponse) != 0, (mode & LogResponseWithBody) != 0};
}

namespace {
void AppendHeaders(std::string& out, const Headers& h) {
  for (const auto& e : h.entries())
    out += e.name + ": " + MaskHeaderValue(e.name, e.value) + "\r\n";
}
}  // namespace

std::string DumpRequest(const HttpRequest& req, bool with_body) {
  std::string target = req.EscapedPath();
  // An empty path with the query "a=1" is shown as "/?a=1", since a request line needs a target.
  if (target.empty()) target = "/";
  if (!req.RawQuery.empty()) target += "?" + req.RawQuery;
  // The version is fixed text, whatever protocol carries the request; DumpResponse shows the one
  // the answer names.
  std::string out = fmt::format("{} {} HTTP/1.1\r\nHost: {}\r\n", req.Method, target, req.Host);
  AppendHeaders(out, req.Header);
  // Added only when the request has no such header of its own, so the length is never shown twice.
  if (req.ContentLength > 0 && !req.Header.Has("Content-Length")) {
    out += fmt::format("Content-Length: {}\r\n", req.ContentLength);
  }
  out += "\r\n";
  // The body goes in unmasked here. RequestResponseLogger therefore passes false and appends the
  // body itself through its masker; a caller that passes true gets the raw bytes.
  if (with_body) out += req.Body;
  return out;
}

std::string DumpResponse(const HttpResponse& resp, bool with_body) {
  std::string status = resp.Status.empty() ? std::to_string(resp.StatusCode) : resp.Status;
  std::string out = fmt::format("{} {}\r\n", resp.Proto, status);
  AppendHeaders(out, resp.Header);
  out += "\r\n";
  if (with_body) out += resp.Body;
  return out;
}

namespace {
// The body as the log shows it: masked, and no more than its first kMaxLoggedBodyBytes, so that
// a large answer costs the log a bounded copy. The part is masked after the cut: the maskers
// hide a secret that the cut leaves open.
void AppendLoggedBody(std::string& out, std::string_view body, const BodyMasker& mask) {
  const std::string_view shown = body.substr(0, kMaxLoggedBodyBytes);
  if (mask) {
    out += mask(shown);
  } else {
    out += shown;
  }
  // The count refers to the body before masking: with the limit of 1048576 bytes, a body of
  // 1048676 ends in "[100 more bytes not logged]".
  if (shown.size() < body.size()) {
    out += fmt::format("\n[{} more bytes not logged]", body.size() - shown.size());
  }
}

// A streamed request body is logged as its size: it is not read a second time for the log.
void AppendRequestBody(std::string& out, const HttpRequest& req, const BodyMasker& mask) {
  if (req.BodyStream) {
    out += fmt::format("[streamed body of {} bytes, not logged]", req.BodyStream->Size());
  } else {
    AppendLoggedBody(out, req.Body, mask);
  }
}

void AppendResponseBody(std::string& out, const Call& call, const BodyMasker& mask) {
  // The status takes part because one request can have either kind of answer: a success goes to
  // the writer, while another answer may be held and can be logged.
  if (call.request.StreamsAnswer(call.response->StatusCode)) {
    out += "[body written to the caller's writer, not logged]";
  } else {
    AppendLoggedBody(out, call.response->Body, mask);
  }
}
}  // namespace

Step RequestResponseLogger(LoggingSwitches sw, BodyMasker mask_request_body,
                           BodyMasker mask_response_body) {
  // Fixed maskers become a per-call function that returns the same pair each time. The entry mask
  // stays empty, so these entries go through the logger's Logf.
  return RequestResponseLogger(sw, [mreq = std::move(mask_request_body),
                                    mresp = std::move(mask_response_body)](const Call&) {
    return LogMasks{mreq, mresp, {}};
  });
}

Step RequestResponseLogger(LoggingSwitches sw, LogMasksFor masks) {
  return Step{"RequestResponseLogger",
              [sw, masks = std::move(masks)](Call& call, const Next& next) -> Status {
                // The body switch alone is enough to log the entry; the plain switch is not needed
                // beside it.
                const bool requests = sw.LogRequest || sw.LogRequestWithBody;
                const bool responses = sw.LogResponse || sw.LogResponseWithBody;
                // With logging off the masks are not even built, so a quiet client does not pay
                // for them.
                if (!requests && !responses) return next(call);
                auto logger = GetLogger(call);
                // Built once, before next, from the request about to go out, and used again for
                // the answer, which may quote the same secrets.
                const LogMasks m = masks ? masks(call) : LogMasks{};
                // An entry shows no signing field, in the request or quoted by its answer; one
                // masked with the call's own masks is not masked again by the call's logger.
                const auto log = [&](std::string text) {
                  if (m.entry) {
                    logger->LogMasked("DEBUG", MaskSigningFields(m.entry(text)));
                  } else {
                    logger->Logf("DEBUG", MaskSigningFields(text));
                  }
                };
                if (requests) {
                  std::string text = "Request\n" + DumpRequest(call.request, false);
                  if (sw.LogRequestWithBody) AppendRequestBody(text, call.request, m.request_body);
                  log(std::move(text));
                }
                Status st = next(call);
                // Only a successful call gets a response entry here; after a failure the request
                // entry stands alone.
                if (st && call.response && responses) {
                  std::string text = "Response\n" + DumpResponse(*call.response, false);
                  if (sw.LogResponseWithBody) AppendResponseBody(text, call, m.response_body);
                  log(std::move(text));
                }
                return st;
              }};
}

ApiOption WriteAnswerBodyTo(BodyWriter& writer, std::string only_operation) {
  return [&writer, only = std::move(only_operation)](Stack& stack) {
    // The step holds a reference to the writer, so the writer must outlive each call made with
    // this option.
    return stack.Add(
        Phase::kInitialize,
        Step{"AnswerBodyWriter", [&writer, only](Call& call, const Next& next) {
               // The operation name must already be in the values, so RegisterServiceMetadata has
               // to run first; otherwise a given name matches nothing and the answer stays held.
               if (only.empty() || call.values.GetOr(keys::kOperationName, std::string()) == only) {
                 // Set before Retry copies the request, the sink is carried into each attempt, and
                 // all of them write to the same writer.
                 call.request.AnswerSink = &writer;
               }
               return next(call);
             }});
  };
}

Status AddWaiterLogger(Stack& stack, int attempt) {
  // The number is fixed when the step is added, so each waiter attempt needs a step of its own. It
  // stands after SetLogger because GetLogger reads the logger which that step puts into the
  // values.
  return stack.Insert(
      Phase::kInitialize,
      Step{"WaiterLogger",
           [attempt](Call& call, const Next& next) {
             GetLogger(call)->Logf(
                 "DEBUG", fmt::format("attempting waiter request, attempt count: {}", attempt));
             return next(call);
           }},
      "SetLogger", Position::kAfter);
}

}  // namespace skelvane::sdk::middleware
