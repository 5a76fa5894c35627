// Errors of the cloud client: values, never exceptions.
//
// An Error is a cheap handle on an immutable chain of links. Each link has one kind (with its
// own fields) and an optional cause; message() renders the whole chain in the system's texts,
// e.g. "operation error computing: RunInstances, https response error StatusCode: 400,
// RequestID: abc, api error Client.X: no such thing". errors::as<K>() looks through the chain,
// so a caller can test an API error code inside an operation error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/context.h"

namespace skelvane::sdk {

// A plain text, with the cause's message appended when there is one: "failed to resolve service
// endpoint, " + cause. The text carries its own separator.
struct MessageError {
  std::string Text;
};

// "operation error %s: %s, %v"
struct OperationError {
  std::string ServiceID;
  std::string OperationName;
};

// "https response error StatusCode: %d, RequestID: %s, %v", or with HostID (object storage)
// "https response error StatusCode: %d, RequestID: %s, HostID: %s, %v".
struct ResponseError {
  int StatusCode = 0;
  std::string RequestID;
  std::optional<std::string> HostID;
  // The start of the answer's body (at most kBodyStartBytes) when its status is no success: what
  // an answer that carries no error document said, for the user. Not part of the text.
  std::string BodyStart = {};
  static constexpr std::size_t kBodyStartBytes = 256;
};

enum class ErrorFault { kUnknown, kClient, kServer };

// "api error %s: %s"; Code and Message are "UnknownError" when the service gave none (see
// MakeApiError).
struct ApiError {
  std::string Code;
  std::string Message;
  ErrorFault Fault = ErrorFault::kUnknown;
};

// One missing or invalid member: "%s, %s." with Reason and the field path.
struct ParamError {
  std::string Field;
  std::string Reason;         // "missing required field"
  std::string Context;        // outermost input record, "RunInstancesInput"
  std::string NestedContext;  // path below it, "" or "CopyInstance" or "[0]"...

  std::string FieldPath() const;
  std::string message() const;
};

// "%d validation error(s) found.\n" and "- %s\n" per entry.
struct InvalidParamsError {
  std::string Context;
  std::vector<ParamError> Fields;

  // Adds an entry for a missing required member.
  void AddMissing(std::string field);
  // Adds the entries of a nested record's (or list's) check under the member `name`.
  void AddNested(std::string_view name, const InvalidParamsError& nested);
  bool empty() const { return Fields.empty(); }
};

// "serialization failed: %v"
struct SerializationError {};

// "deserialization failed, %v" ("deserialization failed" without a cause); Snapshot holds the
// last bytes read (at most 1024) and is not part of the text.
struct DeserializationError {
  std::string Snapshot;
};

// "failed to sign request: %v"
struct SigningError {};

// "request send failed, %v": the transport could not send or receive.
struct RequestSendError {};

// "canceled, %v": the call's context ended; the cause is the context error.
struct CanceledError {};

// No text of its own (the cause's message is the link's): the request never left, or not all of
// it did (a name that does not resolve, a refused connection, a TLS peer that fails
// verification, a connection that closed before the last byte went out), so the server cannot
// have acted on it. A failure without this link that reached the server is an unknown outcome.
struct NotSentError {};

// Where a transport failed, for the advice an error gives: no text of its own (the cause's message
// is the link's). The transport sets each field that it knows.
enum class TransportPhase : std::uint8_t {
  kConnect,      // the name lookup and the TCP connection (to the proxy, when one is in use)
  kTls,          // the TLS handshake with the server
  kProxyTunnel,  // the proxy's answer to the request for a tunnel
  kSend,         // the request going out
  kReceive,      // its answer coming in
};
enum class TransportFault : std::uint8_t {
  kOther,
  kRefused,        // the connection was refused (the server's, or the proxy's)
  kNoSuchHost,     // the server's host name does not resolve
  kNoSuchProxy,    // the proxy's host name does not resolve
  kProxySetting,   // the proxy setting could not be read (its syntax, or its scheme)
  kTunnelRefused,  // the proxy answered the request for a tunnel with ProxyStatus
  kUntrustedPeer,  // the server's certificate could not be verified with the trust store in use
  // The server's answer redirected the request to another origin than it was signed for, or to
  // a location that cannot be read safely: the redirect was not followed.
  kRedirectRefused,
};
// What the run knew of the endpoint (reached through the proxy in use, if any) when a request
// failed to reach it: a connection that an endpoint which answered before cannot make is an
// outage that may pass; one that an endpoint which never answered cannot make is more likely a
// wrong setting, and a few attempts within a short budget tell (the transport keeps the count).
// What one process learns is the run's (HttpClientOptions::Record).
enum class EndpointHistory : std::uint8_t {
  kAnswered,    // it answered an earlier request of this run
  kUnanswered,  // it has not answered yet; its failures began less than the budget ago
  kGivenUp,     // it has not answered, and its failures have lasted the whole budget
};
struct EndpointReach {
  EndpointHistory History = EndpointHistory::kAnswered;
  // For kUnanswered and kGivenUp: the attempts that failed so far, the start of the first, and
  // when the budget ends (kUnanswered) or ended (kGivenUp).
  int Attempts = 0;
  Context::Clock::time_point Since{};
  Context::Clock::time_point GiveUpAt{};
  // It has not answered this run, and the caller's records show that it answered in an earlier
  // one (for the provider: the state holds objects made there): it may be down.
  bool AnsweredBefore = false;
  // The endpoint took requests and answered none of them from SilentSince on, for as long as
  // the call could wait when it began (SilentFor): the transport ended the call's wait for its
  // answer, or (NotSent) did not send it, the silence having lasted that long already.
  bool Silenced = false;
  Context::Clock::time_point SilentSince{};
  Context::Clock::duration SilentFor{};
};
// A certificate that failed the check: the server's own (its subject), its issuer, and what the
// check found ("unable to get local issuer certificate"); "" where the transport could not tell.
struct PeerCertificate {
  std::string Subject{};
  std::string Issuer{};
  std::string Problem{};
};
struct TransportError {
  std::string URL{};            // the URL tried, without its query
  std::string Proxy{};          // the proxy it went through, without user information; "" for none
  std::string ProxyVariable{};  // the environment variable the proxy came from
  bool ProxyCredentials = false;  // the proxy setting gave user information
  TransportPhase Phase = TransportPhase::kConnect;
  TransportFault Fault = TransportFault::kOther;
  int ProxyStatus = 0;  // the status of the proxy's answer to the tunnel request; 0: none came
  // The schemes that the proxy's 407 asks credentials by, as its Proxy-Authenticate headers name
  // them ("Basic", "Negotiate, NTLM"); "" where it names none.
  std::string ProxyAuth{};
  EndpointReach Reach{};
  PeerCertificate Peer{};  // for kUntrustedPeer
};

// "context canceled" / "context deadline exceeded".
struct ContextError {
  Context::Status Status = Context::Status::kCanceled;
};

// "exceeded maximum number of attempts, %d, %v"
struct MaxAttemptsError {
  int Attempt = 0;
};

// "the object is gone (the cloud no longer lists it), which ends the %s wait[: %v]": a wait for a
// state that the object will never reach, since a poll found it gone as its kind's wait for its
// end tells (a not-found answer, or a present, empty listing). The cause is that poll's failure,
// when it failed.
struct GoneError {
  std::string Waiter;
};

class Error {
 public:
  using Kind = std::variant<MessageError, OperationError, ResponseError, ApiError,
                            InvalidParamsError, SerializationError, DeserializationError,
                            SigningError, RequestSendError, CanceledError, NotSentError,
                            TransportError, ContextError, MaxAttemptsError, GoneError>;

  Error(Kind kind, std::optional<Error> cause = std::nullopt);

  // The whole chain in text form.
  std::string message() const;
  // This link's kind, and its cause (nullopt at the end of the chain).
  const Kind& kind() const;
  std::optional<Error> cause() const;

  // This link's fields when it is of kind K (no look through the chain).
  template <class K>
  const K* get() const {
    return std::get_if<K>(&kind());
  }

 private:
  struct Link;
  explicit Error(std::shared_ptr<const Link> link) : link_(std::move(link)) {}
  std::shared_ptr<const Link> link_;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

namespace errors {

// The first link of kind K in the chain (this link first), or nullptr. Valid as long as `err`.
template <class K>
const K* as(const Error& err) {
  if (const K* k = err.get<K>()) return k;
  for (auto c = err.cause(); c; c = c->cause()) {
    // Links are shared and immutable, so the pointer stays valid while `err` lives.
    if (const K* k = c->get<K>()) return k;
  }
  return nullptr;
}

// A plain error with `text`.
Error New(std::string text);
// `prefix` followed by the cause's message ("failed to resolve service endpoint, %w").
Error Wrap(std::string prefix, Error cause);
// Wrap `cause` in a link of the given kind.
Error WithKind(Error::Kind kind, Error cause);
// `cause` as a request that could not be encoded (a SerializationError link).
Error SerializationFailed(Error cause);

// The API error with "UnknownError" for an empty code or message.
Error MakeApiError(std::string code, std::string message, ErrorFault fault = ErrorFault::kUnknown);
// How a text that an error holds was written: for a reader (a message, a code, an ID, a field
// path), or as bytes of an answer as they came (a decode's snapshot, a failed answer's start).
enum class TextRole : std::uint8_t { kText, kAnswerBytes };
// `err` rebuilt link by link with every text of every kind passed through `text`, and every
// answer's bytes through `snapshot`; kinds and other fields stay. A kind's members are each bound
// by name where this walks them, so a member added to a kind fails to compile until it has its
// role there.
using TextMap = std::function<std::string(std::string_view)>;
Error MapTexts(const Error& err, const TextMap& text, const TextMap& snapshot);

// `cause` marked as a request that never (wholly) left; NeverSent finds the mark in a chain.
Error NotSent(Error cause);
bool NeverSent(const Error& err);

// The context's end as an error ("context canceled", "context deadline exceeded").
Error FromContext(const Context& ctx);
// True when the chain holds a canceled or context error.
bool IsCanceled(const Error& err);

}  // namespace errors
}  // namespace skelvane::sdk
