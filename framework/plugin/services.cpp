#include "framework/plugin/services.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <exception>
#include <string>
#include <thread>

#include "framework/plugin/log.h"

namespace skelvane::plugin {
namespace {

grpc::StatusCode ToGrpc(RpcStatus::Code c) {
  switch (c) {
    case RpcStatus::Code::kOk:
      return grpc::StatusCode::OK;
    case RpcStatus::Code::kUnimplemented:
      return grpc::StatusCode::UNIMPLEMENTED;
    case RpcStatus::Code::kCanceled:
      return grpc::StatusCode::CANCELLED;
    case RpcStatus::Code::kInvalidArgument:
      return grpc::StatusCode::INVALID_ARGUMENT;
    case RpcStatus::Code::kInternal:
      return grpc::StatusCode::INTERNAL;
  }
  return grpc::StatusCode::INTERNAL;
}

}  // namespace

Context CallContexts::ForCall(const grpc::ServerContextBase& sc) {
  // The host sets no deadline today; honour one if it ever does. The call's Context is made
  // directly below the generation (a dropped intermediate Context would cut it off from Stop).
  std::optional<Context::Clock::time_point> until;
  const auto deadline = sc.deadline();
  if (deadline != std::chrono::system_clock::time_point::max()) {
    const auto left = deadline - std::chrono::system_clock::now();
    if (left < std::chrono::hours(24 * 365))
      until = Context::Clock::now() + std::chrono::duration_cast<Context::Clock::duration>(left);
  }
  std::lock_guard lk(mu_);
  return until ? generation_.WithDeadline(*until) : generation_.WithCancel();
}

void CallContexts::CancelAll() {
  Context old = [&] {
    std::lock_guard lk(mu_);
    Context prev = generation_;
    generation_ = Context::Background().WithCancel();
    return prev;
  }();
  old.Cancel();
}

void Lifecycle::RequestShutdown() {
  {
    std::lock_guard lk(mu_);
    shutdown_ = true;
  }
  cv_.notify_all();
}

bool Lifecycle::WaitForShutdown(std::chrono::milliseconds for_at_most) {
  std::unique_lock lk(mu_);
  return cv_.wait_for(lk, for_at_most, [&] { return shutdown_; });
}

bool Lifecycle::ShuttingDown() {
  std::lock_guard lk(mu_);
  return shutdown_;
}

bool Lifecycle::AddStream(Stream* s) {
  std::lock_guard lk(mu_);
  if (shutdown_) return false;
  streams_.insert(s);
  return true;
}

void Lifecycle::RemoveStream(Stream* s) {
  std::lock_guard lk(mu_);
  streams_.erase(s);
}

void Lifecycle::EndStreams() {
  // Under the lock, so that no stream is removed (and deleted) while it is being ended; ending
  // only starts the RPC's finish, its OnDone comes later on a gRPC thread.
  std::lock_guard lk(mu_);
  for (Stream* s : streams_) s->End();
}

RpcStatus ProviderFailure(const char* rpc, const char* what) {
  std::string message = std::string("unexpected failure in ") + rpc;
  if (what != nullptr) message += std::string(": ") + what;
  return RpcStatus::Internal(std::move(message));
}

grpc::Status AnswerStatus(const char* rpc, const RpcStatus& status) {
  if (status.ok()) {
    if (LogEnabled(LogLevel::kTrace)) Log(LogLevel::kTrace, std::string("served ") + rpc);
    return grpc::Status::OK;
  }
  if (status.code() != RpcStatus::Code::kUnimplemented) {
    Log(LogLevel::kError, std::string(rpc) + " failed: " + status.message());
  }
  return grpc::Status(ToGrpc(status.code()), status.message());
}

void CancelForStop(CallContexts& calls) {
  Log(LogLevel::kInfo, "stop requested: cancelling every call in flight");
  calls.CancelAll();
}

namespace {

// How long a poller added by Watch waits for an event before it looks again whether it is still
// needed.
constexpr auto kAddedPollerIdle = std::chrono::milliseconds(50);

}  // namespace

void Pollers::Start() {
  polling_.fetch_add(1, std::memory_order_relaxed);
  std::thread([this] { Poll(/*lasting=*/true); }).detach();
}

void Pollers::Watch() {
  const uint64_t taken = taken_.load(std::memory_order_relaxed);
  if (polling_.load(std::memory_order_acquire) == 0 && taken == taken_at_last_watch_) {
    polling_.fetch_add(1, std::memory_order_relaxed);
    std::thread([this] { Poll(/*lasting=*/false); }).detach();
  }
  taken_at_last_watch_ = taken;
}

void Pollers::Poll(bool lasting) {
  // Counted in polling_ by whoever started the thread.
  for (;;) {
    void* tag = nullptr;
    bool ok = false;
    grpc::CompletionQueue::NextStatus got;
    if (lasting) {
      got =
          cq_->Next(&tag, &ok) ? grpc::CompletionQueue::GOT_EVENT : grpc::CompletionQueue::SHUTDOWN;
    } else {
      got = cq_->AsyncNext(&tag, &ok, std::chrono::system_clock::now() + kAddedPollerIdle);
    }
    // Whether another thread polls while this one handles the event: an added poller that is
    // not the last one polling ends.
    const bool others_poll = polling_.fetch_sub(1, std::memory_order_acq_rel) > 1;
    if (got == grpc::CompletionQueue::SHUTDOWN) break;
    if (got == grpc::CompletionQueue::GOT_EVENT) {
      taken_.fetch_add(1, std::memory_order_relaxed);
      static_cast<Event*>(tag)->Happened(ok);
    }
    if (!lasting && others_poll) break;
    polling_.fetch_add(1, std::memory_order_acq_rel);
  }
}

ProviderService::ProviderService(ProviderServer* provider, CallContexts* calls, Executor* executor)
    : setup_{&service_, nullptr, provider, calls, executor}
#define SKELVANE_PROVIDER_METHOD(Rpc, Msg, Where, FirstBlock)                             \
  , Rpc##_(&setup_, #Rpc, RunOn::Where, &tfplugin5::Provider::AsyncService::Request##Rpc, \
           &ProviderServer::Rpc, FirstBlock, std::strcmp(#Rpc, "Stop") == 0)
      SKELVANE_PROVIDER_METHODS(SKELVANE_PROVIDER_METHOD)
#undef SKELVANE_PROVIDER_METHOD
{
}

void ProviderService::Start(grpc::ServerCompletionQueue* cq) {
  setup_.cq = cq;
#define SKELVANE_PROVIDER_METHOD(Rpc, Msg, Where, FirstBlock) Rpc##_.AskNext();
  SKELVANE_PROVIDER_METHODS(SKELVANE_PROVIDER_METHOD)
#undef SKELVANE_PROVIDER_METHOD
}

namespace {

// A unary call of an auxiliary service: made for each call, deleted once answered.
template <class Request, class Response>
class AuxiliaryCall : public Event {
 public:
  explicit AuxiliaryCall(AuxiliaryServices* aux) : aux_(aux) {}
  virtual ~AuxiliaryCall() = default;

  void Happened(bool ok) final {
    if (answering_) {
      Answered();
      delete this;
      return;
    }
    // The server is ending: no call came, and the object stays until the process ends.
    if (!ok) return;
    AskNext(aux_);
    answering_ = true;
    answer_.Finish(resp_, Answer(), this);
  }

 protected:
  // Asks gRPC for a call of the method, this object's own.
  virtual void AskNext(AuxiliaryServices* aux) = 0;
  virtual grpc::Status Answer() = 0;
  // The answer has gone out, or the call has ended otherwise.
  virtual void Answered() {}

  AuxiliaryServices* aux_;
  grpc::ServerContext sc_;
  Request req_;
  Response resp_;
  grpc::ServerAsyncResponseWriter<Response> answer_{&sc_};

 private:
  bool answering_ = false;
};

// Shutdown answers, and flags the request once the answer has gone out (or the call has ended
// otherwise): the main thread then ends the process.
class ShutdownCall final : public AuxiliaryCall<::plugin::Empty, ::plugin::Empty> {
 public:
  static void AskFor(AuxiliaryServices* aux) {
    auto* c = new ShutdownCall(aux);
    aux->controller.RequestShutdown(&c->sc_, &c->req_, &c->answer_, aux->cq, aux->cq, c);
  }

 private:
  using AuxiliaryCall::AuxiliaryCall;
  void AskNext(AuxiliaryServices* aux) override { AskFor(aux); }
  grpc::Status Answer() override {
    Log(LogLevel::kDebug, "shutdown requested by the host");
    return grpc::Status::OK;
  }
  void Answered() override { aux_->life_->RequestShutdown(); }
};

bool Served(const std::string& service) {
  return service.empty() || service == "plugin";
}

// Health: "plugin" (and the whole server, "") is SERVING while the process runs.
class HealthCheckCall final : public AuxiliaryCall<grpc::health::v1::HealthCheckRequest,
                                                   grpc::health::v1::HealthCheckResponse> {
 public:
  static void AskFor(AuxiliaryServices* aux) {
    auto* c = new HealthCheckCall(aux);
    aux->health.RequestCheck(&c->sc_, &c->req_, &c->answer_, aux->cq, aux->cq, c);
  }

 private:
  using AuxiliaryCall::AuxiliaryCall;
  void AskNext(AuxiliaryServices* aux) override { AskFor(aux); }
  grpc::Status Answer() override {
    if (!Served(req_.service()))
      return grpc::Status(grpc::StatusCode::NOT_FOUND, "unknown service " + req_.service());
    resp_.set_status(grpc::health::v1::HealthCheckResponse::SERVING);
    return grpc::Status::OK;
  }
};

// A stream that carries nothing after its start and stays open until the host ends it or we
// shut down. Made for each call; deletes itself once every operation it started is complete.
class HeldStream : public Lifecycle::Stream {
 public:
  explicit HeldStream(AuxiliaryServices* aux) : aux_(aux) {}

  void End() final {
    std::lock_guard lock(mu_);
    if (ended_) return;
    ended_ = true;
    ++pending_;
    FinishCall(&finished_);
  }

 protected:
  // Asks gRPC for a call of the method, with `tag` for its arrival.
  void Ask() {
    sc_.AsyncNotifyWhenDone(&over_);
    AskForCall(&arrived_);
  }
  virtual void AskForCall(Event* tag) = 0;
  // Asks for the method's next call (a new object).
  virtual void AskNext() = 0;
  // The call has arrived: start its first operation, or hold it.
  virtual void Serve() = 0;
  virtual void FinishCall(Event* tag) = 0;

  // Counts an operation the stream is about to start; false once the stream is ending.
  bool Starting() {
    std::lock_guard lock(mu_);
    if (ended_) return false;
    ++pending_;
    return true;
  }
  // An operation is complete.
  void Settle() {
    bool last;
    {
      std::lock_guard lock(mu_);
      last = --pending_ == 0;
    }
    if (!last) return;
    if (held_) aux_->life_->RemoveStream(this);
    delete this;
  }
  // Registers with the lifecycle, or ends at once when the plugin is shutting down.
  void Hold() {
    held_ = aux_->life_->AddStream(this);
    if (!held_) End();
  }

  AuxiliaryServices* aux_;
  grpc::ServerContext sc_;

 private:
  void Arrived(bool ok) {
    // The server is ending: no call came, and the object stays until the process ends.
    if (!ok) return;
    AskNext();
    Serve();
    Settle();
  }
  // The call is over: cancelled by the host, or finished.
  void Over(bool) {
    End();
    Settle();
  }
  void Finished(bool) { Settle(); }

  On<HeldStream> arrived_{this, &HeldStream::Arrived};
  On<HeldStream> over_{this, &HeldStream::Over};
  On<HeldStream> finished_{this, &HeldStream::Finished};
  std::mutex mu_;
  // Operations not complete yet: at first the call's arrival and the notice that it is over.
  int pending_ = 2;
  bool ended_ = false;
  bool held_ = false;
};

// Our standard streams go to the host's log directly; this stream never carries data.
class StdioStream final : public HeldStream {
 public:
  static void AskFor(AuxiliaryServices* aux) { (new StdioStream(aux))->Ask(); }

 private:
  using HeldStream::HeldStream;
  void AskForCall(Event* tag) override {
    aux_->stdio.RequestStreamStdio(&sc_, &req_, &writer_, aux_->cq, aux_->cq, tag);
  }
  void AskNext() override { AskFor(aux_); }
  void Serve() override { Hold(); }
  void FinishCall(Event* tag) override { writer_.Finish(grpc::Status::OK, tag); }

  ::plugin::Empty req_;
  grpc::ServerAsyncWriter<::plugin::StdioData> writer_{&sc_};
};

class HealthWatch final : public HeldStream {
 public:
  static void AskFor(AuxiliaryServices* aux) { (new HealthWatch(aux))->Ask(); }

 private:
  using HeldStream::HeldStream;
  void AskForCall(Event* tag) override {
    aux_->health.RequestWatch(&sc_, &req_, &writer_, aux_->cq, aux_->cq, tag);
  }
  void AskNext() override { AskFor(aux_); }
  void Serve() override {
    resp_.set_status(Served(req_.service())
                         ? grpc::health::v1::HealthCheckResponse::SERVING
                         : grpc::health::v1::HealthCheckResponse::SERVICE_UNKNOWN);
    if (Starting()) writer_.Write(resp_, &wrote_);
  }
  void FinishCall(Event* tag) override { writer_.Finish(grpc::Status::OK, tag); }
  void Wrote(bool ok) {
    // The status never changes while we serve: after the first answer the stream just waits.
    if (ok) {
      Hold();
    } else {
      End();
    }
    Settle();
  }

  grpc::health::v1::HealthCheckRequest req_;
  grpc::health::v1::HealthCheckResponse resp_;
  grpc::ServerAsyncWriter<grpc::health::v1::HealthCheckResponse> writer_{&sc_};
  On<HealthWatch> wrote_{this, &HealthWatch::Wrote};
};

// The provider offers no brokered services: the stream is accepted and drained until it ends.
class BrokerStream final : public HeldStream {
 public:
  static void AskFor(AuxiliaryServices* aux) { (new BrokerStream(aux))->Ask(); }

 private:
  using HeldStream::HeldStream;
  void AskForCall(Event* tag) override {
    aux_->broker.RequestStartStream(&sc_, &stream_, aux_->cq, aux_->cq, tag);
  }
  void AskNext() override { AskFor(aux_); }
  void Serve() override {
    Read();
    Hold();
  }
  void FinishCall(Event* tag) override { stream_.Finish(grpc::Status::OK, tag); }
  void Read() {
    if (Starting()) stream_.Read(&info_, &read_);
  }
  void ReadDone(bool ok) {
    if (ok) {
      Read();
    } else {
      End();
    }
    Settle();
  }

  ::plugin::ConnInfo info_;
  grpc::ServerAsyncReaderWriter<::plugin::ConnInfo, ::plugin::ConnInfo> stream_{&sc_};
  On<BrokerStream> read_{this, &BrokerStream::ReadDone};
};

}  // namespace

void AuxiliaryServices::Register(grpc::ServerBuilder* b) {
  b->RegisterService(&stdio);
  b->RegisterService(&controller);
  b->RegisterService(&broker);
  b->RegisterService(&health);
}

void AuxiliaryServices::Start(grpc::ServerCompletionQueue* queue) {
  cq = queue;
  StdioStream::AskFor(this);
  ShutdownCall::AskFor(this);
  BrokerStream::AskFor(this);
  HealthCheckCall::AskFor(this);
  HealthWatch::AskFor(this);
}

}  // namespace skelvane::plugin
