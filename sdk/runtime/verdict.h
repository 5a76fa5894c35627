// What a failed call means, in one table.
//
// A call can fail in a few kinds of way, and each kind says two things: whether the cloud may
// have carried the request out (nothing was done, or the outcome is unknown), and what asking
// again may bring (the failure ends the work at once, may pass on its own, or is itself the
// answer that the object is not there). Every retry loop, waiter, read-back and outcome rule
// reads this table, so that no two of them judge the same failure differently: a read, a listing
// or a poll goes on through what may pass until its deadline, and a refusal ends it at once; a
// write goes again as it is where nothing was done and the failure may pass (a throttle, a request
// that never reached the server); a failure whose outcome is unknown is settled by what the cloud
// holds, and the write is sent twice only where a second sending changes nothing more (a value
// set again).
#pragma once

#include <span>
#include <string_view>

#include "sdk/runtime/errors.h"

namespace skelvane::sdk {

// One kind of failure: a row of the table.
enum class Failure {
  // The client's own failure before anything was sent: invalid parameters, a request that could
  // not be encoded, signed or routed to an endpoint.
  kNotMade,
  // The transport never reached the server, and the next attempt may: a connection refused or
  // unanswered by an endpoint that answered this process before (an outage), or by one that has
  // not answered yet while its few attempts last (TransportError::History), a TLS failure, a
  // peer that said it is closing before our first byte.
  kNotSent,
  // The transport never reached the server, and asking again within the run meets the same
  // (the transport's fault says which): a certificate that fails the check, a host name that does
  // not resolve (the endpoint's or the proxy's, unless it answered this process before), a proxy
  // that refused the request for a tunnel (a 4xx: 403, or 407 for credentials it wants or turned
  // down), a proxy setting that cannot be read, or an endpoint that has never answered and could
  // not be reached for the whole of its few attempts' budget. Only a change of a setting passes
  // it. Here too a redirect to another host than the request was signed for: its server did not
  // take the request up, and the transport sent nothing to the target. And a call not sent to an
  // endpoint that has answered none of the calls tried on it for as long as the call could wait
  // (EndpointReach::Silenced): within the call, none would come.
  kNotSentForGood,
  // The caller's context (its stop or its deadline) ended the call before the request went out.
  kStoppedBeforeSending,
  // The caller's context ended the call after the request went out, before its answer came.
  kStopped,
  // The request went out and no answer came: a cut connection, a transport's time-out.
  kNoAnswer,
  // The request went out to an endpoint that has taken requests and answered none of them for as
  // long as the call could wait (EndpointReach::Silenced): the transport ended the wait, for every
  // call waiting on the same silence at once, rather than each waiting out its own deadline.
  // Whether it was acted on is unknown; asked again within the call, it meets the same silence.
  kUnansweredInTime,
  // The service refused the call for its rate, at any status (400 "Client.RequestLimitExceeded",
  // 429 "Throttling", object storage's 503 "SlowDown"...): it did not take the request up.
  kThrottle,
  // A code the service gives for a fault that passes before it took the request up, in an
  // answer below 500 (a request that timed out on its way in: "RequestTimeout").
  kPassingFault,
  // A code that says the server failed inside ("InternalError", "Server.InternalError",
  // "ServiceUnavailable", a time-out while it worked: "RequestTimeoutException"), in an answer
  // below 500: like a 5xx answer, it proves nothing about what the server did before it failed.
  kInternalFault,
  // The service's refusal: an API error in a redirect or client-error answer (3xx, 4xx).
  kRefusal,
  // A redirect or client-error answer whose error document could not be read.
  kUnreadableRefusal,
  // A success answer that could not be read (garbled, cut, without its document).
  kUnreadable,
  // An answer cut after a part of its body went to the caller's writer: asked again, the writer
  // would get that part twice.
  kPartlyDelivered,
  // A 5xx answer, with an error document or without one (a proxy's page, an empty body).
  kServerError,
  // A 501: the service (or a front end) does not do such a request; asked again, it answers the
  // same. Like any 5xx, it does not prove that nothing was done: a front end may answer so for a
  // request its back end took.
  kNotImplemented,
  // A not-found code that the caller names for its kind of object: the object is not there.
  kGone,
  // A code of a passing state that the caller names (a group still in use, a change under way).
  kPassingState,
};

// Whether the cloud may have carried out the request.
enum class Effect {
  kNone,     // nothing was done: the request never left, or the service refused it
  kUnknown,  // the request may have been carried out: its answer was lost, cut or unreadable
};

// What asking again may bring.
enum class Course {
  kEnds,     // the same request meets the same failure, or the caller has ended: stop at once
  kMayPass,  // the failure may pass on its own: a read, a listing or a poll asks again
  kAnswers,  // the failure is the answer that the object is not there (the caller's notion of
             // gone decides: a read forgets it, a wait for its end is done)
};

// One row: a kind of failure and what it means.
struct Verdict {
  Failure failure;
  Effect effect;
  Course course;
  // Whether the platform's standard retryer makes another attempt of the call, which it cannot
  // tell a read from a write by: what may pass, but not an answer it read whole with a success
  // or client-error status (a write that the cloud carried out would be carried out again).
  bool attempted_again;
  // Whether a write goes again on its own, as a read does, until its deadline: nothing of it
  // reached the server, and the next attempt may (an outage's refused connection). A throttle
  // or a refusal does not: it is the service's answer to the write, for the caller's rule.
  bool written_again = false;

  // Whether a read may be sent again after this failure, until its deadline.
  bool ReadAgain() const { return course == Course::kMayPass; }
  // Whether a write may be sent again: nothing was done, and the failure may pass.
  bool SendAgain() const { return effect == Effect::kNone && course == Course::kMayPass; }
};

// The codes a caller gives a meaning of its own: the not-found codes of its kind of object, and
// the codes of the passing states it waits out.
struct NamedCodes {
  std::span<const std::string_view> gone = {};
  std::span<const std::string_view> passing = {};
};

// The table, one row per kind of failure, in the order of Failure.
std::span<const Verdict> Verdicts();

// The codes that make an API error of a kind at any status below 500 (a throttle's also at 429
// and 5xx): those of kThrottle, kPassingFault and kInternalFault; none for the other kinds. An
// internal fault is also any code of the cloud's "Server." family but a throttle.
std::span<const std::string_view> CodesOf(Failure failure);

// The kind of failure that `err` is (with the codes that `named` gives a meaning).
Failure FailureOf(const Error& err, const NamedCodes& named = {});

// The row of `err`.
Verdict VerdictOf(const Error& err, const NamedCodes& named = {});

// Whether a poll's failure ends the poll at once (Course::kEnds): what a waiter whose acceptors do
// not settle the failure ends on (waiter::Settings::EndsOn).
bool EndsPolling(const Error& err);

}  // namespace skelvane::sdk
