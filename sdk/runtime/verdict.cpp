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
    {kNotSent, kNone, kMayPass, true},
    {kStoppedBeforeSending, kNone, kEnds, false},
    {kStopped, kUnknown, kEnds, false},
    {kNoAnswer, kUnknown, kMayPass, true},
    {kThrottle, kNone, kMayPass, true},
    {kPassingFault, kNone, kMayPass, true},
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

// The codes of a fault that passes by itself.
constexpr std::array<std::string_view, 3> kPassingFaultCodes = {
    "RequestTimeout", "RequestTimeoutException", "InternalError"};

bool In(std::span<const std::string_view> codes, std::string_view code) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// An API error in an answer that is no server error: what the caller's codes make of it.
Failure OfApiError(const ApiError& api, const NamedCodes& named) {
  if (In(named.gone, api.Code)) return kGone;
  if (In(named.passing, api.Code)) return kPassingState;
  if (In(kPassingFaultCodes, api.Code)) return kPassingFault;
  return kRefusal;
}

}  // namespace

std::span<const Verdict> Verdicts() {
  return kTable;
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
  if (errors::NeverSent(err)) return kNotSent;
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
