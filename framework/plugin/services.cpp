#include "framework/plugin/services.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <string>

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

void Lifecycle::WaitForShutdown() {
  std::unique_lock lk(mu_);
  cv_.wait(lk, [&] { return shutdown_; });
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

RpcStatus ProviderService::Failure(const char* rpc, const char* what) {
  std::string message = std::string("unexpected failure in ") + rpc;
  if (what != nullptr) message += std::string(": ") + what;
  return RpcStatus::Internal(std::move(message));
}

grpc::Status ProviderService::Answer(const char* rpc, const RpcStatus& status) {
  if (status.ok()) {
    if (LogEnabled(LogLevel::kTrace)) Log(LogLevel::kTrace, std::string("served ") + rpc);
    return grpc::Status::OK;
  }
  if (status.code() != RpcStatus::Code::kUnimplemented) {
    Log(LogLevel::kError, std::string(rpc) + " failed: " + status.message());
  }
  return grpc::Status(ToGrpc(status.code()), status.message());
}

namespace {

// A stream that carries nothing after its start and stays open until the host cancels it or
// we shut down. Deletes itself when gRPC is done with it.
template <class Reactor>
class HeldStream : public Reactor, public Lifecycle::Stream {
 public:
  explicit HeldStream(Lifecycle* life) : life_(life) {}

  void End() final {
    if (!ended_.exchange(true)) this->Finish(grpc::Status::OK);
  }

 protected:
  // Registers with the lifecycle, or ends at once when the plugin is shutting down.
  void Hold() {
    held_ = life_->AddStream(this);
    if (!held_) End();
  }

 private:
  void OnCancel() final { End(); }
  void OnDone() final {
    if (held_) life_->RemoveStream(this);
    delete this;
  }

  Lifecycle* life_;
  std::atomic<bool> ended_{false};
  bool held_ = false;
};

class StdioStream final : public HeldStream<grpc::ServerWriteReactor<::plugin::StdioData>> {
 public:
  explicit StdioStream(Lifecycle* life) : HeldStream(life) { Hold(); }
};

class HealthWatch final
    : public HeldStream<grpc::ServerWriteReactor<grpc::health::v1::HealthCheckResponse>> {
 public:
  HealthWatch(Lifecycle* life, grpc::health::v1::HealthCheckResponse::ServingStatus status)
      : HeldStream(life) {
    resp_.set_status(status);
    StartWrite(&resp_);
  }

 private:
  void OnWriteDone(bool ok) override {
    // The status never changes while we serve: after the first answer the stream just waits.
    if (ok) {
      Hold();
    } else {
      End();
    }
  }
  grpc::health::v1::HealthCheckResponse resp_;
};

// The provider offers no brokered services: the stream is accepted and drained until it ends.
class BrokerStream final
    : public HeldStream<grpc::ServerBidiReactor<::plugin::ConnInfo, ::plugin::ConnInfo>> {
 public:
  explicit BrokerStream(Lifecycle* life) : HeldStream(life) {
    StartRead(&info_);
    Hold();
  }

 private:
  void OnReadDone(bool ok) override {
    if (ok) {
      StartRead(&info_);
    } else {
      End();
    }
  }
  ::plugin::ConnInfo info_;
};

// The Shutdown answer. The main thread learns of the request once the answer has gone out, so
// that it can end the process right away.
class ShutdownAnswer final : public grpc::ServerUnaryReactor {
 public:
  explicit ShutdownAnswer(Lifecycle* life) : life_(life) { Finish(grpc::Status::OK); }

 private:
  void OnDone() override {
    life_->RequestShutdown();
    delete this;
  }
  Lifecycle* life_;
};

bool Served(const std::string& service) {
  return service.empty() || service == "plugin";
}

}  // namespace

ProviderService::ProviderService(ProviderServer* provider, CallContexts* calls, Executor* executor)
    : provider_(provider), calls_(calls), executor_(executor) {
  // The calls made once per resource and phase.
  SetMessageAllocatorFor_PlanResourceChange(&plan_messages_);
  SetMessageAllocatorFor_ValidateResourceTypeConfig(&validate_messages_);
  SetMessageAllocatorFor_ReadResource(&read_messages_);
  SetMessageAllocatorFor_ApplyResourceChange(&apply_messages_);
  SetMessageAllocatorFor_UpgradeResourceState(&upgrade_messages_);
}

grpc::ServerUnaryReactor* ProviderService::Stop(grpc::CallbackServerContext* sc,
                                                const tfplugin5::Stop::Request* req,
                                                tfplugin5::Stop::Response* resp) {
  Log(LogLevel::kInfo, "stop requested: cancelling every call in flight");
  calls_->CancelAll();
  return Call(sc, "Stop", RunOn::kServerThread,
              [this, req, resp](const Context& ctx) { return provider_->Stop(ctx, *req, resp); });
}

grpc::ServerWriteReactor<::plugin::StdioData>* StdioService::StreamStdio(
    grpc::CallbackServerContext*, const ::plugin::Empty*) {
  // Our standard streams go to the host's log directly; this stream never carries data.
  return new StdioStream(life_);
}

grpc::ServerUnaryReactor* ControllerService::Shutdown(grpc::CallbackServerContext*,
                                                      const ::plugin::Empty*, ::plugin::Empty*) {
  Log(LogLevel::kDebug, "shutdown requested by the host");
  return new ShutdownAnswer(life_);
}

grpc::ServerUnaryReactor* HealthService::Check(grpc::CallbackServerContext* sc,
                                               const grpc::health::v1::HealthCheckRequest* req,
                                               grpc::health::v1::HealthCheckResponse* resp) {
  grpc::ServerUnaryReactor* reactor = sc->DefaultReactor();
  if (!Served(req->service())) {
    reactor->Finish(grpc::Status(grpc::StatusCode::NOT_FOUND, "unknown service " + req->service()));
    return reactor;
  }
  resp->set_status(grpc::health::v1::HealthCheckResponse::SERVING);
  reactor->Finish(grpc::Status::OK);
  return reactor;
}

grpc::ServerWriteReactor<grpc::health::v1::HealthCheckResponse>* HealthService::Watch(
    grpc::CallbackServerContext*, const grpc::health::v1::HealthCheckRequest* req) {
  return new HealthWatch(life_, Served(req->service())
                                    ? grpc::health::v1::HealthCheckResponse::SERVING
                                    : grpc::health::v1::HealthCheckResponse::SERVICE_UNKNOWN);
}

grpc::ServerBidiReactor<::plugin::ConnInfo, ::plugin::ConnInfo>* BrokerService::StartStream(
    grpc::CallbackServerContext*) {
  return new BrokerStream(life_);
}

}  // namespace skelvane::plugin
