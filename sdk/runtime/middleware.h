// The request pipeline of one operation call: five ordered phases of named steps.
//
// Phases run in the order initialize, serialize, build, finalize, deserialize; then the send
// handler sends the request. Every step gets the call and the rest of the chain (`next`): a
// step works before calling next (on the input or the request) and/or after it (on the
// response and output), so the steps of a phase are entered in list order and left in reverse.
// A Stack is assembled for a call, or once for the calls of one operation of a client: running
// it changes nothing in it, so several calls may run one stack at the same time.
#pragma once

#include <any>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include "base/context.h"
#include "sdk/runtime/errors.h"
#include "sdk/runtime/http.h"

namespace skelvane::sdk {
class Logger;
class CredentialsProvider;
struct Credentials;
struct ResolvedEndpoint;
}  // namespace skelvane::sdk

namespace skelvane::sdk::form {
struct Encoded;
}  // namespace skelvane::sdk::form

namespace skelvane::sdk::middleware {

// A typed key of the per-request values; its identity is its address, so declare keys as
// `inline constexpr Key<T> kName{"Name"};`.
template <class T>
struct Key {
  const char* name;
};

// Small typed key/value bag: the per-request values and the result metadata.
class Values {
 public:
  template <class T>
  void Set(const Key<T>& key, T value) {
    for (auto& e : entries_) {
      if (e.key == &key) {
        e.value = std::move(value);
        return;
      }
    }
    // A call sets some ten values: room for them at once, not by doubling from one.
    if (entries_.empty()) entries_.reserve(16);
    entries_.push_back({&key, std::any(std::move(value))});
  }
  template <class T>
  const T* Get(const Key<T>& key) const {
    for (const auto& e : entries_) {
      if (e.key == &key) return std::any_cast<T>(&e.value);
    }
    return nullptr;
  }
  // The value or `fallback` when absent.
  template <class T>
  T GetOr(const Key<T>& key, T fallback) const {
    const T* v = Get(key);
    return v ? *v : std::move(fallback);
  }
  void Clear() { entries_.clear(); }

 private:
  struct Entry {
    const void* key;
    std::any value;
  };
  std::vector<Entry> entries_;
};

// The operation's input record, by reference with its type.
class Params {
 public:
  Params() = default;
  template <class T>
  explicit Params(const T* p) : ptr_(p), type_(&typeid(T)) {}
  template <class T>
  const T* As() const {
    return type_ && *type_ == typeid(T) ? static_cast<const T*>(ptr_) : nullptr;
  }
  // Readable name of the held type (for "unknown input parameters type %T").
  std::string TypeName() const;

 private:
  const void* ptr_ = nullptr;
  const std::type_info* type_ = nullptr;
};

// An output record made by a deserializer, held by a shared pointer whose deleter is a plain
// function: one held type for every output record, so std::any needs neither a copy
// constructor nor a holder type per record.
struct HeldOutput {
  std::shared_ptr<void> record;
  const std::type_info* type = nullptr;

  template <class T>
  static HeldOutput Make() {
    return {std::shared_ptr<void>(static_cast<void*>(new T()), &Delete<T>), &typeid(T)};
  }

 private:
  template <class T>
  static void Delete(void* p) {
    delete static_cast<T*>(p);
  }
};

// Everything a call carries through its pipeline.
struct Call {
  Context ctx = Context::Background();
  Params params;
  HttpRequest request;
  // Set by the send handler once a response came back (whatever its status).
  std::shared_ptr<HttpResponse> response;
  // The decoded output record, set by the operation's deserializer: the record itself, or a
  // HeldOutput (the generated operations' way).
  std::any output;
  Values values;    // per-request values (service id, region, logger, signing details...)
  Values metadata;  // result metadata returned beside the output (request id, timing...)

  template <class T>
  T* OutputAs() {
    if (auto* held = std::any_cast<HeldOutput>(&output)) {
      return held->record && *held->type == typeid(T) ? static_cast<T*>(held->record.get())
                                                      : nullptr;
    }
    return std::any_cast<T>(&output);
  }
};

class Stack;

// The rest of the chain after a step.
class Next {
 public:
  Status operator()(Call& call) const;

 private:
  friend class Stack;
  Next(const Stack* stack, std::size_t phase, std::size_t index)
      : stack_(stack), phase_(phase), index_(index) {}
  const Stack* stack_;
  std::size_t phase_;  // the phase and place of the next step, past the end when none is left
  std::size_t index_;
};

using Handler = std::function<Status(Call& call, const Next& next)>;

struct Step {
  Step() = default;
  Step(std::string id_, Handler handle_) : id(std::move(id_)), handle(std::move(handle_)) {}

  std::string id;
  Handler handle;
  // Optional state that assemblers look up by name later (the user agent builder, say).
  std::shared_ptr<void> state;
  const std::type_info* state_type = nullptr;

  template <class S>
  S* StateAs() const {
    return state_type && *state_type == typeid(S) ? static_cast<S*>(state.get()) : nullptr;
  }
  template <class S>
  static Step WithState(std::string id, std::shared_ptr<S> s, Handler h) {
    Step step(std::move(id), std::move(h));
    step.state = std::move(s);
    step.state_type = &typeid(S);
    return step;
  }
};

enum class Phase { kInitialize, kSerialize, kBuild, kFinalize, kDeserialize };
inline constexpr std::size_t kPhaseCount = 5;
// "Initialize", "Serialize", ...
const char* PhaseName(Phase p);

enum class Position { kBefore, kAfter };

// The terminal handler: sends call.request and stores call.response.
using SendHandler = std::function<Status(Call& call)>;

class Stack {
 public:
  explicit Stack(std::string id) : id_(std::move(id)) {}

  const std::string& ID() const { return id_; }

  // kAfter appends, kBefore puts at the front. A name that exists fails "already exists, %v".
  Status Add(Phase phase, Step step, Position pos = Position::kAfter);
  // Inserts right before or after the step `relative_to`; a missing name fails "not found, %v".
  Status Insert(Phase phase, Step step, std::string_view relative_to, Position pos);
  // Removes a step; a missing name fails "not found, %v".
  Status Remove(Phase phase, std::string_view id);
  // Replaces the step `id` by `step` at the same place; a missing name fails "not found, %v".
  Status Swap(Phase phase, std::string_view id, Step step);
  const Step* Get(Phase phase, std::string_view id) const;
  Step* Get(Phase phase, std::string_view id);
  std::vector<std::string> List(Phase phase) const;
  void Clear(Phase phase);

  void SetSendHandler(SendHandler send) { send_ = std::move(send); }

  // Runs every step, then the send handler. The stack must not change while it runs.
  Status Run(Call& call) const;

 private:
  friend class Next;

  std::string id_;
  std::vector<Step> phases_[kPhaseCount];
  SendHandler send_;
};

// Amendments applied to the pipeline of every call (a client's APIOptions).
using ApiOption = std::function<Status(Stack&)>;

// Sends with `client`; a failure becomes "request send failed, %v", or "canceled, %v" around
// the context error when the call's context has ended. With an answer sink on the request, a
// failure once bytes went to the sink (the sink's own included) is the deserialization error
// "failed to deserialize response payload, %w", which no retry repeats.
SendHandler SendWith(std::shared_ptr<HttpClient> client);

// Well-known per-request values and result metadata.
namespace keys {
inline constexpr Key<std::string> kServiceID{"ServiceID"};
inline constexpr Key<std::string> kRegion{"Region"};
inline constexpr Key<std::string> kOperationName{"OperationName"};
inline constexpr Key<std::string> kSigningName{"SigningName"};
inline constexpr Key<std::string> kSigningRegion{"SigningRegion"};
inline constexpr Key<std::string> kSigningMethod{"SigningMethod"};
inline constexpr Key<std::string> kPartitionID{"PartitionID"};
inline constexpr Key<bool> kHostnameImmutable{"HostnameImmutable"};
inline constexpr Key<std::shared_ptr<const Logger>> kLogger{"Logger"};
inline constexpr Key<std::shared_ptr<const Credentials>> kSigningCredentials{"SigningCredentials"};
// What the request's signer put on it (its signature, access key ID and session token), for the
// masks: every log and error of the call hides each by value (signing::HandToMasks).
inline constexpr Key<std::vector<std::string>> kRequestCredentials{"RequestCredentials"};
// The form the serializer encoded the body from (form protocols only).
inline constexpr Key<std::shared_ptr<const form::Encoded>> kRequestForm{"RequestForm"};
// Attempt number of the current try (from 1), set by the retry step.
inline constexpr Key<int> kAttempt{"Attempt"};
inline constexpr Key<int> kMaxAttempts{"MaxAttempts"};
// Clock skew measured from a response's Date header (server minus local).
inline constexpr Key<std::chrono::nanoseconds> kClockSkew{"ClockSkew"};

// Result metadata.
inline constexpr Key<std::string> kRequestID{"RequestID"};
inline constexpr Key<std::string> kHostID{"HostID"};
inline constexpr Key<std::shared_ptr<const HttpResponse>> kRawResponse{"RawResponse"};
inline constexpr Key<std::chrono::system_clock::time_point> kResponseAt{"ResponseAt"};
inline constexpr Key<std::chrono::system_clock::time_point> kServerTime{"ServerTime"};
inline constexpr Key<int> kAttempts{"Attempts"};
}  // namespace keys

// The per-request logger (never null: the discarding logger when none was set).
std::shared_ptr<const Logger> GetLogger(const Call& call);

}  // namespace skelvane::sdk::middleware
