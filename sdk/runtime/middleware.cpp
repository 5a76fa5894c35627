#include "sdk/runtime/middleware.h"

#include <algorithm>

#include "sdk/runtime/logging.h"
#include "sdk/runtime/strings.h"

namespace skelvane::sdk::middleware {

std::string Params::TypeName() const {
  return type_ ? TypeNameOf(*type_) : "<nil>";
}

const char* PhaseName(Phase p) {
  switch (p) {
    case Phase::kInitialize:
      return "Initialize";
    case Phase::kSerialize:
      return "Serialize";
    case Phase::kBuild:
      return "Build";
    case Phase::kFinalize:
      return "Finalize";
    case Phase::kDeserialize:
      return "Deserialize";
  }
  return "Unknown";
}

namespace {
Error NotFound(std::string_view id) {
  return errors::New("not found, " + std::string(id));
}

auto FindStep(std::vector<Step>& steps, std::string_view id) {
  return std::find_if(steps.begin(), steps.end(), [&](const Step& s) { return s.id == id; });
}
}  // namespace

Status Stack::Add(Phase phase, Step step, Position pos) {
  auto& steps = phases_[static_cast<std::size_t>(phase)];
  if (FindStep(steps, step.id) != steps.end()) {
    return std::unexpected(errors::New("already exists, " + step.id));
  }
  if (pos == Position::kBefore) {
    steps.insert(steps.begin(), std::move(step));
  } else {
    steps.push_back(std::move(step));
  }
  return {};
}

Status Stack::Insert(Phase phase, Step step, std::string_view relative_to, Position pos) {
  auto& steps = phases_[static_cast<std::size_t>(phase)];
  if (FindStep(steps, step.id) != steps.end()) {
    return std::unexpected(errors::New("already exists, " + step.id));
  }
  auto it = FindStep(steps, relative_to);
  if (it == steps.end()) return std::unexpected(NotFound(relative_to));
  if (pos == Position::kAfter) ++it;
  steps.insert(it, std::move(step));
  return {};
}

Status Stack::Remove(Phase phase, std::string_view id) {
  auto& steps = phases_[static_cast<std::size_t>(phase)];
  auto it = FindStep(steps, id);
  if (it == steps.end()) return std::unexpected(NotFound(id));
  steps.erase(it);
  return {};
}

Status Stack::Swap(Phase phase, std::string_view id, Step step) {
  auto& steps = phases_[static_cast<std::size_t>(phase)];
  auto it = FindStep(steps, id);
  if (it == steps.end()) return std::unexpected(NotFound(id));
  if (step.id != id && FindStep(steps, step.id) != steps.end()) {
    return std::unexpected(errors::New("already exists, " + step.id));
  }
  *it = std::move(step);
  return {};
}

Step* Stack::Get(Phase phase, std::string_view id) {
  auto& steps = phases_[static_cast<std::size_t>(phase)];
  auto it = FindStep(steps, id);
  return it == steps.end() ? nullptr : &*it;
}

const Step* Stack::Get(Phase phase, std::string_view id) const {
  return const_cast<Stack*>(this)->Get(phase, id);
}

std::vector<std::string> Stack::List(Phase phase) const {
  std::vector<std::string> out;
  for (const Step& s : phases_[static_cast<std::size_t>(phase)]) out.push_back(s.id);
  return out;
}

void Stack::Clear(Phase phase) {
  phases_[static_cast<std::size_t>(phase)].clear();
}

Status Stack::Run(Call& call) const {
  return Next(this, 0, 0)(call);
}

Status Next::operator()(Call& call) const {
  std::size_t phase = phase_;
  std::size_t index = index_;
  while (phase < kPhaseCount && index >= stack_->phases_[phase].size()) {
    ++phase;
    index = 0;
  }
  if (phase < kPhaseCount) {
    return stack_->phases_[phase][index].handle(call, Next(stack_, phase, index + 1));
  }
  if (!stack_->send_) return std::unexpected(errors::New("no send handler in the pipeline"));
  return stack_->send_(call);
}

namespace {
// Counts what reaches the caller's answer sink.
struct CountingWriter final : BodyWriter {
  explicit CountingWriter(BodyWriter* to) : to(to) {}
  Status Write(std::string_view bytes) override {
    written += bytes.size();
    return to->Write(bytes);
  }
  BodyWriter* to;
  std::uint64_t written = 0;
};
}  // namespace

SendHandler SendWith(std::shared_ptr<HttpClient> client) {
  return [client = std::move(client)](Call& call) -> Status {
    if (!client) {
      return std::unexpected(errors::WithKind(
          RequestSendError{}, errors::NotSent(errors::New("no HTTP client configured"))));
    }
    if (call.request.Operation.empty()) {
      const std::string service = call.values.GetOr(keys::kServiceID, std::string());
      const std::string operation = call.values.GetOr(keys::kOperationName, std::string());
      call.request.Operation = service.empty() ? operation : service + " " + operation;
    }
    if (const auto* logger = call.values.Get(keys::kLogger); logger && *logger) {
      call.request.Log = *logger;
    }
    BodyWriter* const sink = call.request.AnswerSink;
    CountingWriter counted(sink);
    if (sink) call.request.AnswerSink = &counted;
    auto resp = client->Do(call.ctx, call.request);
    call.request.AnswerSink = sink;
    if (!resp) {
      if (call.ctx.Done()) {
        // Whether the request left stays known: a call cancelled before it did changed nothing.
        Error ended = errors::FromContext(call.ctx);
        // What the transport knew of an endpoint silent for the call's whole time stays told.
        if (const auto* t = errors::as<TransportError>(resp.error());
            t != nullptr && t->Reach.Silenced) {
          ended = errors::WithKind(*t, std::move(ended));
        }
        if (errors::NeverSent(resp.error())) ended = errors::NotSent(std::move(ended));
        return std::unexpected(errors::WithKind(CanceledError{}, std::move(ended)));
      }
      // The sink holds a part of the body already: sending again would repeat it.
      if (counted.written > 0) {
        return std::unexpected(Error(
            DeserializationError{},
            errors::Wrap("failed to deserialize response payload, ", std::move(resp.error()))));
      }
      return std::unexpected(errors::WithKind(RequestSendError{}, std::move(resp.error())));
    }
    // A client that does not stream answers held the body: the sink gets it all the same.
    if (call.request.StreamsAnswer(resp->StatusCode) && !resp->Body.empty()) {
      if (auto st = sink->Write(resp->Body); !st) {
        return std::unexpected(
            Error(DeserializationError{},
                  errors::Wrap("failed to deserialize response payload, ", std::move(st.error()))));
      }
      resp->Body = std::string();
    }
    call.response = std::make_shared<HttpResponse>(std::move(*resp));
    return {};
  };
}

std::shared_ptr<const Logger> GetLogger(const Call& call) {
  const auto* l = call.values.Get(keys::kLogger);
  if (l && *l) return *l;
  return NopLogger();
}

namespace {
class Nop final : public Logger {
 public:
  void Logf(std::string_view, std::string_view) const override {}
};
}  // namespace

}  // namespace skelvane::sdk::middleware

namespace skelvane::sdk {
std::shared_ptr<const Logger> NopLogger() {
  static const auto nop = std::make_shared<const middleware::Nop>();
  return nop;
}
}  // namespace skelvane::sdk
