// The gRPC services of the plugin server. Internal to framework/plugin.
#pragma once

#include <grpcpp/grpcpp.h>

#include <condition_variable>
#include <mutex>
#include <set>

#include "base/context.h"
#include "framework/plugin/provider_server.h"
#include "framework/proto/health.grpc.pb.h"
#include "framework/proto/plugin_services.grpc.pb.h"
#include "framework/proto/tfplugin5.grpc.pb.h"

namespace skelvane::plugin {

// Hands out the Context of each provider call. Stop cancels every Context handed out so far;
// calls that start afterwards get a fresh, live one.
class CallContexts {
 public:
  Context ForCall(const grpc::ServerContext& sc);
  void CancelAll();

 private:
  std::mutex mu_;
  Context generation_ = Context::Background().WithCancel();
};

// Shutdown coordination between the Shutdown RPC, the long-lived streams and the main thread.
class Lifecycle {
 public:
  void RequestShutdown();
  void WaitForShutdown();
  bool ShuttingDown();

  // Long-lived streams register so that shutdown can cancel them instead of waiting for them.
  bool AddStream(grpc::ServerContext* sc);
  void RemoveStream(grpc::ServerContext* sc);
  void CancelStreams();

  // Blocks until shutdown or until the client cancels `sc`.
  void WaitForEnd(grpc::ServerContext* sc);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool shutdown_ = false;
  std::set<grpc::ServerContext*> streams_;
};

class ProviderService final : public tfplugin5::Provider::Service {
 public:
  ProviderService(ProviderServer* provider, CallContexts* calls)
      : provider_(provider), calls_(calls) {}

#define SKELVANE_PROVIDER_RPC(Rpc, Msg)                                                          \
  grpc::Status Rpc(grpc::ServerContext* sc, const tfplugin5::Msg::Request* req,                  \
                   tfplugin5::Msg::Response* resp) override {                                    \
    return Call(*sc, #Rpc, [&](const Context& ctx) { return provider_->Rpc(ctx, *req, resp); }); \
  }
  SKELVANE_PROVIDER_RPC(GetMetadata, GetProviderMetadata)
  SKELVANE_PROVIDER_RPC(GetSchema, GetProviderSchema)
  SKELVANE_PROVIDER_RPC(PrepareProviderConfig, PrepareProviderConfig)
  SKELVANE_PROVIDER_RPC(ValidateResourceTypeConfig, ValidateResourceTypeConfig)
  SKELVANE_PROVIDER_RPC(ValidateDataSourceConfig, ValidateDataSourceConfig)
  SKELVANE_PROVIDER_RPC(UpgradeResourceState, UpgradeResourceState)
  SKELVANE_PROVIDER_RPC(Configure, Configure)
  SKELVANE_PROVIDER_RPC(ReadResource, ReadResource)
  SKELVANE_PROVIDER_RPC(PlanResourceChange, PlanResourceChange)
  SKELVANE_PROVIDER_RPC(ApplyResourceChange, ApplyResourceChange)
  SKELVANE_PROVIDER_RPC(ImportResourceState, ImportResourceState)
  SKELVANE_PROVIDER_RPC(MoveResourceState, MoveResourceState)
  SKELVANE_PROVIDER_RPC(ReadDataSource, ReadDataSource)
  SKELVANE_PROVIDER_RPC(ValidateEphemeralResourceConfig, ValidateEphemeralResourceConfig)
  SKELVANE_PROVIDER_RPC(OpenEphemeralResource, OpenEphemeralResource)
  SKELVANE_PROVIDER_RPC(RenewEphemeralResource, RenewEphemeralResource)
  SKELVANE_PROVIDER_RPC(CloseEphemeralResource, CloseEphemeralResource)
  SKELVANE_PROVIDER_RPC(GetFunctions, GetFunctions)
  SKELVANE_PROVIDER_RPC(CallFunction, CallFunction)
#undef SKELVANE_PROVIDER_RPC

  grpc::Status Stop(grpc::ServerContext* sc, const tfplugin5::Stop::Request* req,
                    tfplugin5::Stop::Response* resp) override;

 private:
  template <class Fn>
  grpc::Status Call(const grpc::ServerContext& sc, const char* rpc, Fn&& fn) {
    return Finish(rpc, Guard(rpc, [&] { return fn(calls_->ForCall(sc)); }));
  }
  RpcStatus Guard(const char* rpc, const std::function<RpcStatus()>& fn);
  grpc::Status Finish(const char* rpc, const RpcStatus& status);

  ProviderServer* provider_;
  CallContexts* calls_;
};

class StdioService final : public ::plugin::GRPCStdio::Service {
 public:
  explicit StdioService(Lifecycle* life) : life_(life) {}
  grpc::Status StreamStdio(grpc::ServerContext* sc, const google::protobuf::Empty* req,
                           grpc::ServerWriter<::plugin::StdioData>* writer) override;

 private:
  Lifecycle* life_;
};

// Shutdown only flags the request: the main thread then shuts the server down gracefully, which
// lets this reply go out before the process ends.
class ControllerService final : public ::plugin::GRPCController::Service {
 public:
  explicit ControllerService(Lifecycle* life) : life_(life) {}
  grpc::Status Shutdown(grpc::ServerContext* sc, const ::plugin::Empty* req,
                        ::plugin::Empty* resp) override;

 private:
  Lifecycle* life_;
};

// Health: "plugin" (and the whole server, "") is SERVING while the process runs.
class HealthService final : public grpc::health::v1::Health::Service {
 public:
  explicit HealthService(Lifecycle* life) : life_(life) {}
  grpc::Status Check(grpc::ServerContext* sc, const grpc::health::v1::HealthCheckRequest* req,
                     grpc::health::v1::HealthCheckResponse* resp) override;
  grpc::Status Watch(grpc::ServerContext* sc, const grpc::health::v1::HealthCheckRequest* req,
                     grpc::ServerWriter<grpc::health::v1::HealthCheckResponse>* writer) override;

 private:
  Lifecycle* life_;
};

class BrokerService final : public ::plugin::GRPCBroker::Service {
 public:
  explicit BrokerService(Lifecycle* life) : life_(life) {}
  grpc::Status StartStream(
      grpc::ServerContext* sc,
      grpc::ServerReaderWriter<::plugin::ConnInfo, ::plugin::ConnInfo>* stream) override;

 private:
  Lifecycle* life_;
};

}  // namespace skelvane::plugin
