// The gRPC services of the plugin server. Internal to framework/plugin.
//
// They use gRPC's callback API: a handler runs on the thread that read the request, with no
// hand-over to a thread of a pool, and the call ends when it is finished. Provider work that
// may wait (for the cloud, for a lock) runs on an Executor instead, so those threads stay free.
#pragma once

#include <google/protobuf/arena.h>
#include <grpcpp/grpcpp.h>
#include <grpcpp/support/message_allocator.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <vector>

#include "base/context.h"
#include "framework/plugin/executor.h"
#include "framework/plugin/provider_server.h"
#include "framework/proto/health.grpc.pb.h"
#include "framework/proto/plugin_services.grpc.pb.h"
#include "framework/proto/tfplugin5.grpc.pb.h"

namespace skelvane::plugin {

// Hands out the Context of each provider call. Stop cancels every Context handed out so far;
// calls that start afterwards get a fresh, live one.
class CallContexts {
 public:
  Context ForCall(const grpc::ServerContextBase& sc);
  void CancelAll();

  // Provider calls begun and not answered yet: a shutdown with none left to answer can end the
  // process at once.
  void Begin() { in_flight_.fetch_add(1, std::memory_order_relaxed); }
  void Answered() { in_flight_.fetch_sub(1, std::memory_order_release); }
  bool AnyInFlight() const { return in_flight_.load(std::memory_order_acquire) > 0; }

 private:
  std::mutex mu_;
  Context generation_ = Context::Background().WithCancel();
  std::atomic<int> in_flight_{0};
};

// Shutdown coordination between the Shutdown RPC, the long-lived streams and the main thread.
class Lifecycle {
 public:
  // A long-lived stream of the host's (stdio, broker, health watch): open while we serve.
  class Stream {
   public:
    virtual ~Stream() = default;
    // Finishes the RPC; safe to call more than once and from any thread.
    virtual void End() = 0;
  };

  void RequestShutdown();
  void WaitForShutdown();
  bool ShuttingDown();

  // Streams register so that shutdown can end them instead of waiting for the host to. False
  // once shutting down: the stream should end at once.
  bool AddStream(Stream* s);
  void RemoveStream(Stream* s);
  void EndStreams();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool shutdown_ = false;
  std::set<Stream*> streams_;
};

// Where a provider RPC runs: on the gRPC thread that read it (work that only computes), or on
// the executor (work that may wait for the cloud).
enum class RunOn { kServerThread, kExecutor };

// The request and response of a call on one protobuf arena whose first block comes with them:
// the messages and the answer's diagnostics need no allocation of their own (a plan call made
// about ten before), and go in one piece when the call is done. The holders of finished calls
// are kept for the next ones (a few, about as many as Terraform has calls in flight).
template <class Request, class Response>
class ArenaMessages final : public grpc::MessageAllocator<Request, Response> {
 public:
  ArenaMessages() = default;
  ArenaMessages(const ArenaMessages&) = delete;
  ArenaMessages& operator=(const ArenaMessages&) = delete;
  ~ArenaMessages() override {
    for (Holder* h : idle_) delete h;
  }

  grpc::MessageHolder<Request, Response>* AllocateMessages() override {
    Holder* h = nullptr;
    {
      std::lock_guard lock(mu_);
      if (!idle_.empty()) {
        h = idle_.back();
        idle_.pop_back();
      }
    }
    if (h == nullptr) h = new Holder(this);
    h->Start();
    return h;
  }

 private:
  // Room for a resource's request and answer; larger ones continue in blocks of the arena's.
  static constexpr size_t kFirstBlock = 4096;
  static constexpr size_t kKeptIdle = 16;

  class Holder final : public grpc::MessageHolder<Request, Response> {
   public:
    explicit Holder(ArenaMessages* owner) : owner_(owner), arena_(FirstBlock(first_block_)) {}
    void Start() {
      this->set_request(google::protobuf::Arena::CreateMessage<Request>(&arena_));
      this->set_response(google::protobuf::Arena::CreateMessage<Response>(&arena_));
    }
    void Release() override {
      // Frees what the messages hold and every block but the first.
      arena_.Reset();
      owner_->Keep(this);
    }

   private:
    static google::protobuf::ArenaOptions FirstBlock(char* block) {
      google::protobuf::ArenaOptions o;
      o.initial_block = block;
      o.initial_block_size = kFirstBlock;
      return o;
    }
    ArenaMessages* owner_;
    alignas(std::max_align_t) char first_block_[kFirstBlock];
    google::protobuf::Arena arena_;
  };

  void Keep(Holder* h) {
    {
      std::lock_guard lock(mu_);
      if (idle_.size() < kKeptIdle) {
        idle_.push_back(h);
        return;
      }
    }
    delete h;
  }

  std::mutex mu_;
  std::vector<Holder*> idle_;
};

class ProviderService final : public tfplugin5::Provider::CallbackService {
 public:
  ProviderService(ProviderServer* provider, CallContexts* calls, Executor* executor);

#define SKELVANE_PROVIDER_RPC(Rpc, Msg, Where)                                  \
  grpc::ServerUnaryReactor* Rpc(grpc::CallbackServerContext* sc,                \
                                const tfplugin5::Msg::Request* req,             \
                                tfplugin5::Msg::Response* resp) override {      \
    return Call(sc, #Rpc, RunOn::Where, [this, req, resp](const Context& ctx) { \
      return provider_->Rpc(ctx, *req, resp);                                   \
    });                                                                         \
  }
  SKELVANE_PROVIDER_RPC(GetMetadata, GetProviderMetadata, kServerThread)
  SKELVANE_PROVIDER_RPC(GetSchema, GetProviderSchema, kServerThread)
  SKELVANE_PROVIDER_RPC(PrepareProviderConfig, PrepareProviderConfig, kServerThread)
  SKELVANE_PROVIDER_RPC(ValidateResourceTypeConfig, ValidateResourceTypeConfig, kServerThread)
  SKELVANE_PROVIDER_RPC(ValidateDataSourceConfig, ValidateDataSourceConfig, kServerThread)
  SKELVANE_PROVIDER_RPC(UpgradeResourceState, UpgradeResourceState, kServerThread)
  SKELVANE_PROVIDER_RPC(Configure, Configure, kExecutor)
  SKELVANE_PROVIDER_RPC(ReadResource, ReadResource, kExecutor)
  SKELVANE_PROVIDER_RPC(PlanResourceChange, PlanResourceChange, kServerThread)
  SKELVANE_PROVIDER_RPC(ApplyResourceChange, ApplyResourceChange, kExecutor)
  SKELVANE_PROVIDER_RPC(ImportResourceState, ImportResourceState, kExecutor)
  SKELVANE_PROVIDER_RPC(MoveResourceState, MoveResourceState, kServerThread)
  SKELVANE_PROVIDER_RPC(ReadDataSource, ReadDataSource, kExecutor)
  SKELVANE_PROVIDER_RPC(ValidateEphemeralResourceConfig, ValidateEphemeralResourceConfig,
                        kServerThread)
  SKELVANE_PROVIDER_RPC(OpenEphemeralResource, OpenEphemeralResource, kExecutor)
  SKELVANE_PROVIDER_RPC(RenewEphemeralResource, RenewEphemeralResource, kExecutor)
  SKELVANE_PROVIDER_RPC(CloseEphemeralResource, CloseEphemeralResource, kExecutor)
  SKELVANE_PROVIDER_RPC(GetFunctions, GetFunctions, kServerThread)
  SKELVANE_PROVIDER_RPC(CallFunction, CallFunction, kExecutor)
#undef SKELVANE_PROVIDER_RPC

  grpc::ServerUnaryReactor* Stop(grpc::CallbackServerContext* sc,
                                 const tfplugin5::Stop::Request* req,
                                 tfplugin5::Stop::Response* resp) override;

 private:
  // Runs `work` (RpcStatus(const Context&)) where `where` says and finishes the call with it.
  template <class Work>
  grpc::ServerUnaryReactor* Call(grpc::CallbackServerContext* sc, const char* rpc, RunOn where,
                                 Work work);
  // A provider bug must not take the process down with it: the host gets an error instead.
  template <class Work>
  static RpcStatus Guard(const char* rpc, Work& work, const Context& ctx) {
    try {
      return work(ctx);
    } catch (const std::exception& e) {
      return Failure(rpc, e.what());
    } catch (...) {
      return Failure(rpc, nullptr);
    }
  }
  static RpcStatus Failure(const char* rpc, const char* what);
  // The call's gRPC status, logged when it is an error.
  static grpc::Status Answer(const char* rpc, const RpcStatus& status);

  ProviderServer* provider_;
  CallContexts* calls_;
  Executor* executor_;
  ArenaMessages<tfplugin5::PlanResourceChange::Request, tfplugin5::PlanResourceChange::Response>
      plan_messages_;
  ArenaMessages<tfplugin5::ValidateResourceTypeConfig::Request,
                tfplugin5::ValidateResourceTypeConfig::Response>
      validate_messages_;
  ArenaMessages<tfplugin5::ReadResource::Request, tfplugin5::ReadResource::Response> read_messages_;
  ArenaMessages<tfplugin5::ApplyResourceChange::Request, tfplugin5::ApplyResourceChange::Response>
      apply_messages_;
  ArenaMessages<tfplugin5::UpgradeResourceState::Request, tfplugin5::UpgradeResourceState::Response>
      upgrade_messages_;
};

template <class Work>
grpc::ServerUnaryReactor* ProviderService::Call(grpc::CallbackServerContext* sc, const char* rpc,
                                                RunOn where, Work work) {
  grpc::ServerUnaryReactor* reactor = sc->DefaultReactor();
  Context ctx = calls_->ForCall(*sc);
  calls_->Begin();
  if (where == RunOn::kServerThread) {
    reactor->Finish(Answer(rpc, Guard(rpc, work, ctx)));
    calls_->Answered();
    return reactor;
  }
  executor_->Run([this, reactor, rpc, work = std::move(work), ctx = std::move(ctx)]() mutable {
    reactor->Finish(Answer(rpc, Guard(rpc, work, ctx)));
    calls_->Answered();
  });
  return reactor;
}

class StdioService final : public ::plugin::GRPCStdio::CallbackService {
 public:
  explicit StdioService(Lifecycle* life) : life_(life) {}
  grpc::ServerWriteReactor<::plugin::StdioData>* StreamStdio(grpc::CallbackServerContext* sc,
                                                             const ::plugin::Empty* req) override;

 private:
  Lifecycle* life_;
};

// Shutdown answers, and flags the request once the answer has gone out (or the call has ended
// otherwise): the main thread then ends the process.
class ControllerService final : public ::plugin::GRPCController::CallbackService {
 public:
  explicit ControllerService(Lifecycle* life) : life_(life) {}
  grpc::ServerUnaryReactor* Shutdown(grpc::CallbackServerContext* sc, const ::plugin::Empty* req,
                                     ::plugin::Empty* resp) override;

 private:
  Lifecycle* life_;
};

// Health: "plugin" (and the whole server, "") is SERVING while the process runs.
class HealthService final : public grpc::health::v1::Health::CallbackService {
 public:
  explicit HealthService(Lifecycle* life) : life_(life) {}
  grpc::ServerUnaryReactor* Check(grpc::CallbackServerContext* sc,
                                  const grpc::health::v1::HealthCheckRequest* req,
                                  grpc::health::v1::HealthCheckResponse* resp) override;
  grpc::ServerWriteReactor<grpc::health::v1::HealthCheckResponse>* Watch(
      grpc::CallbackServerContext* sc, const grpc::health::v1::HealthCheckRequest* req) override;

 private:
  Lifecycle* life_;
};

class BrokerService final : public ::plugin::GRPCBroker::CallbackService {
 public:
  explicit BrokerService(Lifecycle* life) : life_(life) {}
  grpc::ServerBidiReactor<::plugin::ConnInfo, ::plugin::ConnInfo>* StartStream(
      grpc::CallbackServerContext* sc) override;

 private:
  Lifecycle* life_;
};

}  // namespace skelvane::plugin
