#include "sdk/runtime/verdict.h"

#include <algorithm>
#include <array>

namespace skelvane::sdk {
namespace {

using enum Failure;
using Course::kAnswers;
using Course::kEnds;
using Course::kMayPass;
using Effect::kNone;
using Effect::kUnknown;

constexpr Verdict kTable[] = {
    {kNotMade, kNone, kEnds, false},
    {kNotSent, kNone, kMayPass, true, true},
    {kNotSentForGood, kNone, kEnds, false},
    {kStoppedBeforeSending, kNone, kEnds, false},
    {kStopped, kUnknown, kEnds, false},
    {kNoAnswer, kUnknown, kMayPass, true},
    {kUnansweredInTime, kUnknown, kEnds, false},
    {kThrottle, kNone, kMayPass, true},
    {kPassingFault, kNone, kMayPass, true},
    {kInternalFault, kUnknown, kMayPass, false},
    {kRefusal, kNone, kEnds, false},
    {kUnreadableRefusal, kNone, kMayPass, false},
    {kUnreadable, kUnknown, kMayPass, false},
    {kPartlyDelivered, kUnknown, kEnds, false},
    {kServerError, kUnknown, kMayPass, true},
    {kNotImplemented, kUnknown, kEnds, false},
    {kGone, kNone, kAnswers, false},
    {kPassingState, kNone, kMayPass, false},
};
static_assert(std::size(kTable) == static_cast<size_t>(kPassingState) + 1);

// The codes the services refuse a call with for its rate.
constexpr std::array<std::string_view, 16> kThrottleCodes = {
    "Throttling",
    "ThrottlingException",
    "ThrottledException",
    "RequestThrottledException",
    "TooManyRequestsException",
    "ProvisionedThroughputExceededException",
    "TransactionInProgressException",
    "RequestLimitExceeded",
    "BandwidthLimitExceeded",
    "LimitExceededException",
    "RequestThrottled",
    "SlowDown",
    "PriorRequestNotComplete",
    "EC2ThrottledException",
    "Client.RequestLimitExceeded",
    "Server.Throttling",
};

// The codes of a fault that passes by itself and came before the service took the request up:
// the request did not arrive whole in time.
constexpr std::array<std::string_view, 1> kPassingFaultCodes = {"RequestTimeout"};

// The codes that say the service failed inside while it handled the request: it may have done
// a part of the work, or all of it, before it failed or ran out of time. Every code of the
// cloud's "Server." family but a throttle says the same.
constexpr std::array<std::string_view, 6> kInternalFaultCodes = {
    "InternalError",      "InternalFailure",         "InternalServerError",
    "ServiceUnavailable", "RequestTimeoutException", "ServiceUnavailableException",
};
constexpr std::string_view kServerFaultFamily = "Server.";

bool In(std::span<const std::string_view> codes, std::string_view code) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// An API error in an answer that is no server error: what the caller's codes make of it. A code
// of an internal fault is judged before the caller's: whatever the caller waits for, the server
// may have acted.
Failure OfApiError(const ApiError& api, const NamedCodes& named) {
  if (In(kInternalFaultCodes, api.Code) || api.Code.starts_with(kServerFaultFamily)) {
    return kInternalFault;
  }
  if (In(named.gone, api.Code)) return kGone;
  if (In(named.passing, api.Code)) return kPassingState;
  if (In(kPassingFaultCodes, api.Code)) return kPassingFault;
  return kRefusal;
}

// A request that never reached the server for a reason that no attempt within the run changes,
// by the transport's fault and what the process knew of the endpoint. A proxy's 5xx to the
// tunnel may pass; a name that resolved before may resolve again.
bool NotSentForGood(const Error& err) {
  const auto* t = errors::as<TransportError>(err);
  if (t == nullptr) return false;
  switch (t->Fault) {
    case TransportFault::kProxySetting:
    case TransportFault::kUntrustedPeer:
    case TransportFault::kRedirectRefused:
      return true;
    case TransportFault::kTunnelRefused:
      if (t->ProxyStatus >= 400 && t->ProxyStatus < 500) return true;
      break;
    case TransportFault::kNoSuchHost:
    case TransportFault::kNoSuchProxy:
      if (t->Reach.History != EndpointHistory::kAnswered) return true;
      break;
    case TransportFault::kRefused:
    case TransportFault::kOther:
      break;
  }
  return t->Reach.History == EndpointHistory::kGivenUp || t->Reach.Silenced;
}

}  // namespace

std::span<const Verdict> Verdicts() {
  return kTable;
}

std::span<const std::string_view> CodesOf(Failure failure) {
  switch (failure) {
    case kThrottle:
      return kThrottleCodes;
    case kPassingFault:
      return kPassingFaultCodes;
    case kInternalFault:
      return kInternalFaultCodes;
    default:
      return {};
  }
}

Failure FailureOf(const Error& err, const NamedCodes& named) {
  const auto* api = errors::as<ApiError>(err);
  const auto* resp = errors::as<ResponseError>(err);
  if ((api != nullptr && In(kThrottleCodes, api->Code)) ||
      (resp != nullptr && resp->StatusCode == 429)) {
    return kThrottle;
  }
  if (resp != nullptr) {
    // A success whose answer could not be read: the request was carried out, what it made is
    // not known.
    if (resp->StatusCode < 300) return kUnreadable;
    if (resp->StatusCode == 501) return kNotImplemented;
    // A 5xx may come from a front end whose back end did the work.
    if (resp->StatusCode >= 500) return kServerError;
    return api != nullptr ? OfApiError(*api, named) : kUnreadableRefusal;
  }
  // No answer at all.
  if (errors::IsCanceled(err)) return errors::NeverSent(err) ? kStoppedBeforeSending : kStopped;
  if (errors::as<DeserializationError>(err) != nullptr) return kPartlyDelivered;
  if (errors::NeverSent(err)) return NotSentForGood(err) ? kNotSentForGood : kNotSent;
  if (const auto* t = errors::as<TransportError>(err); t != nullptr && t->Reach.Silenced) {
    return kUnansweredInTime;
  }
  if (errors::as<RequestSendError>(err) != nullptr) return kNoAnswer;
  // An API error that came without its answer's status (a test's, or a client's own decoding).
  if (api != nullptr) return OfApiError(*api, named);
  return kNotMade;
}

Verdict VerdictOf(const Error& err, const NamedCodes& named) {
  return kTable[static_cast<size_t>(FailureOf(err, named))];
}

bool EndsPolling(const Error& err) {
  return VerdictOf(err).course == Course::kEnds;
}

}  // namespace skelvane::sdk
