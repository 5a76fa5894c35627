/*
 * Builds, reads and rewrites error chains. An Error is a shared pointer to a constant link that
 * holds one kind and the link of its cause, so copies share links and a change means building a
 * new chain. The helpers in `errors` add links at the outer end, message() renders the chain from
 * its innermost link outward, and MapTexts rebuilds it with its texts replaced. Parameter errors
 * collect their field paths from the inside out before they become a link.
 */
#include "sdk/runtime/errors.h"

#include <fmt/format.h>

#include <type_traits>

namespace skelvane::sdk {

// One step of the chain. A null `cause` marks the innermost link.
struct Error::Link {
  Kind kind;
  std::shared_ptr<const Link> cause;
};

// `cause` is taken by value, so its link can be moved into the new one; the rest of the chain is
// shared, not copied.
Error::Error(Kind kind, std::optional<Error> cause)
    : link_(std::make_shared<const Link>(
          Link{std::move(kind), cause ? std::move(cause->link_) : nullptr})) {}

// The reference points into the link and holds only while some Error keeps that link alive.
const Error::Kind& Error::kind() const {
  return link_->kind;
}

// The returned Error shares the existing link, so walking down a chain copies no kinds.
std::optional<Error> Error::cause() const {
  if (!link_->cause) return std::nullopt;
  return Error(link_->cause);
}

// An index attaches to the context without a dot. With Context "Input" and Field "Key", an empty
// NestedContext gives "Input.Key", "[2]" gives "Input[2].Key" and "Tags[2]" gives
// "Input.Tags[2].Key".
std::string ParamError::FieldPath() const {
  std::string path = Context;
  if (!NestedContext.empty() && NestedContext.front() == '[') {
    path += NestedContext;
    path += '.';
  } else {
    path += '.';
    if (!NestedContext.empty()) {
      path += NestedContext;
      path += '.';
    }
  }
  path += Field;
  return path;
}

std::string ParamError::message() const {
  return fmt::format("{}, {}.", Reason, FieldPath());
}

// The entry copies Context as it is now, so Context has to be set before fields are added; a later
// change does not reach the entries already here.
void InvalidParamsError::AddMissing(std::string field) {
  Fields.push_back({std::move(field), "missing required field", Context, ""});
}

// Copies the nested errors under this Context and puts `name` before their path. Called once per
// level from the innermost out: "[2]" under "Tags" becomes "Tags[2]", and that under "Filter"
// becomes "Filter.Tags[2]".
void InvalidParamsError::AddNested(std::string_view name, const InvalidParamsError& nested) {
  for (const ParamError& e : nested.Fields) {
    ParamError copy = e;
    copy.Context = Context;
    if (copy.NestedContext.empty()) {
      copy.NestedContext = std::string(name);
    } else if (copy.NestedContext.front() == '[') {
      copy.NestedContext = std::string(name) + copy.NestedContext;
    } else {
      copy.NestedContext = std::string(name) + "." + copy.NestedContext;
    }
    Fields.push_back(std::move(copy));
  }
}

namespace {

// The text of one link, with the rest of the chain as `rest` (empty without a cause).
struct LinkText {
  // Points at a string of the caller, which has to live until the visit returns.
  const std::string* rest;
  bool has_cause;

  // No separator is added, so the text itself has to end with one, such as ": ", when a cause
  // follows.
  std::string operator()(const MessageError& e) const { return e.Text + *rest; }
  std::string operator()(const OperationError& e) const {
    return fmt::format("operation error {}: {}, {}", e.ServiceID, e.OperationName, *rest);
  }
  std::string operator()(const ResponseError& e) const {
    if (e.HostID) {
      return fmt::format("https response error StatusCode: {}, RequestID: {}, HostID: {}, {}",
                         e.StatusCode, e.RequestID, *e.HostID, *rest);
    }
    return fmt::format("https response error StatusCode: {}, RequestID: {}, {}", e.StatusCode,
                       e.RequestID, *rest);
  }
  // The cause's text is left out here, as it is for InvalidParamsError and ContextError, so
  // whatever lies below such a link does not show in the message.
  std::string operator()(const ApiError& e) const {
    return fmt::format("api error {}: {}", e.Code, e.Message);
  }
  std::string operator()(const InvalidParamsError& e) const {
    std::string out = fmt::format("{} validation error(s) found.\n", e.Fields.size());
    for (const ParamError& f : e.Fields) out += fmt::format("- {}\n", f.message());
    return out;
  }
  std::string operator()(const SerializationError&) const {
    return "serialization failed: " + *rest;
  }
  std::string operator()(const DeserializationError&) const {
    return has_cause ? "deserialization failed, " + *rest : "deserialization failed";
  }
  std::string operator()(const SigningError&) const { return "failed to sign request: " + *rest; }
  std::string operator()(const RequestSendError&) const { return "request send failed, " + *rest; }
  std::string operator()(const CanceledError&) const { return "canceled, " + *rest; }
  std::string operator()(const NotSentError&) const { return *rest; }
  std::string operator()(const TransportError&) const { return *rest; }
  std::string operator()(const ContextError& e) const { return Context::StatusText(e.Status); }
  std::string operator()(const MaxAttemptsError& e) const {
    return fmt::format("exceeded maximum number of attempts, {}, {}", e.Attempt, *rest);
  }
  std::string operator()(const GoneError& e) const {
    return fmt::format(
        "the object is gone (the cloud no longer lists it), which ends the {} wait{}", e.Waiter,
        has_cause ? ": " + *rest : "");
  }
};

}  // namespace

// Each link needs the finished text of its cause, hence the two passes. For Wrap("read: ",
// New("closed")) the chain is "read: ", "closed"; the second pass makes "closed", then "read:
// closed".
std::string Error::message() const {
  // Collect the chain, then render from the innermost link outward.
  std::vector<const Link*> chain;
  // Plain pointers suffice, since link_ keeps the whole chain alive during the call.
  for (const Link* l = link_.get(); l; l = l->cause.get()) chain.push_back(l);
  std::string text;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const bool has_cause = (*it)->cause != nullptr;
    // The text so far is moved into `rest` before `text` is assigned again, so the visitor never
    // reads the string being replaced.
    std::string rest = has_cause ? std::move(text) : std::string();
    text = std::visit(LinkText{&rest, has_cause}, (*it)->kind);
  }
  return text;
}

namespace errors {

Error New(std::string text) {
  return Error(MessageError{std::move(text)});
}

Error Wrap(std::string prefix, Error cause) {
  return Error(MessageError{std::move(prefix)}, std::move(cause));
}

Error WithKind(Error::Kind kind, Error cause) {
  return Error(std::move(kind), std::move(cause));
}

Error SerializationFailed(Error cause) {
  return WithKind(SerializationError{}, std::move(cause));
}

// Empty parts get a placeholder, so the message never has a blank code or text: both empty gives
// "api error UnknownError: UnknownError".
Error MakeApiError(std::string code, std::string message, ErrorFault fault) {
  if (code.empty()) code = "UnknownError";
  if (message.empty()) message = "UnknownError";
  return Error(ApiError{std::move(code), std::move(message), fault});
}

// An error already marked is returned as it is, so repeated calls add no second NotSentError link.
Error NotSent(Error cause) {
  if (NeverSent(cause)) return cause;
  return WithKind(NotSentError{}, std::move(cause));
}

bool NeverSent(const Error& err) {
  return as<NotSentError>(err) != nullptr;
}

Error FromContext(const Context& ctx) {
  Context::Status s = ctx.status();
  // A context still active when asked is reported as canceled, so that a ContextError made here
  // never says kActive.
  if (s == Context::Status::kActive) s = Context::Status::kCanceled;
  return Error(ContextError{s});
}

// A ContextError counts whatever status it holds, not only kCanceled.
bool IsCanceled(const Error& err) {
  return as<CanceledError>(err) != nullptr || as<ContextError>(err) != nullptr;
}

}  // namespace errors

namespace {

// Each text that an error kind holds, with how it was written: every member of every kind is
// bound here by name (an empty kind is asserted empty), so that a member added to a kind does not
// compile until it is given its place, and no text of it can escape the masks unseen.
template <class F>
struct EachText {
  F& f;

  void operator()(MessageError& e) const {
    auto& [text] = e;
    f(text, errors::TextRole::kText);
  }
  void operator()(OperationError& e) const {
    auto& [service, operation] = e;
    f(service, errors::TextRole::kText);
    f(operation, errors::TextRole::kText);
  }
  void operator()(ResponseError& e) const {
    // The status is bound only to complete the member list; it holds no text to map.
    [[maybe_unused]] auto& [status, request_id, host_id, body_start] = e;
    f(request_id, errors::TextRole::kText);
    if (host_id) f(*host_id, errors::TextRole::kText);
    // These are bytes of the answer rather than text written for a message, so they go to the
    // other map, as does the snapshot of DeserializationError.
    f(body_start, errors::TextRole::kAnswerBytes);
  }
  void operator()(ApiError& e) const {
    [[maybe_unused]] auto& [code, message, fault] = e;
    f(code, errors::TextRole::kText);
    f(message, errors::TextRole::kText);
  }
  void operator()(InvalidParamsError& e) const {
    auto& [context, fields] = e;
    f(context, errors::TextRole::kText);
    for (ParamError& p : fields) {
      auto& [field, reason, outer, nested] = p;
      for (std::string* t : {&field, &reason, &outer, &nested}) f(*t, errors::TextRole::kText);
    }
  }
  void operator()(DeserializationError& e) const {
    auto& [snapshot] = e;
    f(snapshot, errors::TextRole::kAnswerBytes);
  }
  void operator()(TransportError& e) const {
    [[maybe_unused]] auto& [url, proxy, variable, credentials, phase, fault, status, auth, reach,
                            peer] = e;
    auto& [subject, issuer, problem] = peer;
    for (std::string* t : {&url, &proxy, &variable, &auth, &subject, &issuer, &problem}) {
      f(*t, errors::TextRole::kText);
    }
  }
  void operator()(ContextError& e) const { [[maybe_unused]] auto& [status] = e; }
  void operator()(MaxAttemptsError& e) const { [[maybe_unused]] auto& [attempt] = e; }
  void operator()(GoneError& e) const {
    auto& [waiter] = e;
    f(waiter, errors::TextRole::kText);
  }
  // Takes the kinds without members. A kind that has members but no overload of its own fails the
  // constraint, and the visit does not compile.
  template <class K>
  requires std::is_empty_v<K>
  void operator()(K&) const {}
};

}  // namespace

// Works on copies from the innermost cause outward, so `err` and the Errors that share its links
// keep their texts. Kinds, order and length of the chain stay the same.
Error errors::MapTexts(const Error& err, const TextMap& text, const TextMap& snapshot) {
  std::optional<Error> cause = err.cause();
  if (cause) cause = MapTexts(*cause, text, snapshot);
  Error::Kind kind = err.kind();
  const auto map = [&](std::string& t, TextRole role) {
    // Empty texts are skipped, so neither map is called with one and an absent text stays absent.
    if (!t.empty()) t = role == TextRole::kText ? text(t) : snapshot(t);
  };
  std::visit(EachText<decltype(map)>{map}, kind);
  return Error(std::move(kind), std::move(cause));
}

}  // namespace skelvane::sdk
