#include "framework/plugin/services.h"

#include <chrono>
#include <exception>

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

// How often a waiting stream looks whether its client went away.
constexpr auto kStreamPoll = std::chrono::milliseconds(200);

}  // namespace

Context CallContexts::ForCall(const grpc::ServerContext& sc) {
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

bool Lifecycle::AddStream(grpc::ServerContext* sc) {
  std::lock_guard lk(mu_);
  if (shutdown_) return false;
  streams_.insert(sc);
  return true;
}

void Lifecycle::RemoveStream(grpc::ServerContext* sc) {
  std::lock_guard lk(mu_);
  streams_.erase(sc);
}

void Lifecycle::CancelStreams() {
  std::lock_guard lk(mu_);
  for (grpc::ServerContext* sc : streams_) sc->TryCancel();
}

void Lifecycle::WaitForEnd(grpc::ServerContext* sc) {
  std::unique_lock lk(mu_);
  while (!shutdown_ && !sc->IsCancelled()) cv_.wait_for(lk, kStreamPoll);
}

RpcStatus ProviderService::Guard(const char* rpc, const std::function<RpcStatus()>& fn) {
  // A provider bug must not take the process down with it: the host gets an error instead.
  try {
    return fn();
  } catch (const std::exception& e) {
    return RpcStatus::Internal(std::string("unexpected failure in ") + rpc + ": " + e.what());
  } catch (...) {
    return RpcStatus::Internal(std::string("unexpected failure in ") + rpc);
  }
}

grpc::Status ProviderService::Finish(const char* rpc, const RpcStatus& status) {
  if (status.ok()) {
    if (LogEnabled(LogLevel::kTrace)) Log(LogLevel::kTrace, std::string("served ") + rpc);
    return grpc::Status::OK;
  }
  if (status.code() != RpcStatus::Code::kUnimplemented) {
    Log(LogLevel::kError, std::string(rpc) + " failed: " + status.message());
  }
  return grpc::Status(ToGrpc(status.code()), status.message());
}

grpc::Status ProviderService::Stop(grpc::ServerContext* sc, const tfplugin5::Stop::Request* req,
                                   tfplugin5::Stop::Response* resp) {
  Log(LogLevel::kInfo, "stop requested: cancelling every call in flight");
  calls_->CancelAll();
  return Call(*sc, "Stop", [&](const Context& ctx) { return provider_->Stop(ctx, *req, resp); });
}

grpc::Status StdioService::StreamStdio(grpc::ServerContext* sc, const google::protobuf::Empty*,
                                       grpc::ServerWriter<::plugin::StdioData>*) {
  // Our standard streams go to the host's log directly; this stream never carries data.
  if (!life_->AddStream(sc)) return grpc::Status::OK;
  life_->WaitForEnd(sc);
  life_->RemoveStream(sc);
  return grpc::Status::OK;
}

grpc::Status ControllerService::Shutdown(grpc::ServerContext*, const ::plugin::Empty*,
                                         ::plugin::Empty*) {
  Log(LogLevel::kDebug, "shutdown requested by the host");
  life_->RequestShutdown();
  return grpc::Status::OK;
}

namespace {
bool Served(const std::string& service) {
  return service.empty() || service == "plugin";
}
}  // namespace

grpc::Status HealthService::Check(grpc::ServerContext*,
                                  const grpc::health::v1::HealthCheckRequest* req,
                                  grpc::health::v1::HealthCheckResponse* resp) {
  if (!Served(req->service()))
    return grpc::Status(grpc::StatusCode::NOT_FOUND, "unknown service " + req->service());
  resp->set_status(grpc::health::v1::HealthCheckResponse::SERVING);
  return grpc::Status::OK;
}

grpc::Status HealthService::Watch(
    grpc::ServerContext* sc, const grpc::health::v1::HealthCheckRequest* req,
    grpc::ServerWriter<grpc::health::v1::HealthCheckResponse>* writer) {
  grpc::health::v1::HealthCheckResponse resp;
  resp.set_status(Served(req->service()) ? grpc::health::v1::HealthCheckResponse::SERVING
                                         : grpc::health::v1::HealthCheckResponse::SERVICE_UNKNOWN);
  if (!writer->Write(resp) || !life_->AddStream(sc)) return grpc::Status::OK;
  life_->WaitForEnd(sc);  // the status never changes while we serve
  life_->RemoveStream(sc);
  return grpc::Status::OK;
}

grpc::Status BrokerService::StartStream(
    grpc::ServerContext* sc,
    grpc::ServerReaderWriter<::plugin::ConnInfo, ::plugin::ConnInfo>* stream) {
  // The provider offers no brokered services: accept the stream and drain it until it ends.
  if (!life_->AddStream(sc)) return grpc::Status::OK;
  ::plugin::ConnInfo info;
  while (stream->Read(&info)) {
  }
  life_->RemoveStream(sc);
  return grpc::Status::OK;
}

}  // namespace skelvane::plugin
