// The gRPC services of the plugin server. Internal to framework/plugin.
//
// Every service uses gRPC's asynchronous API and one completion queue, polled by one thread
// (Pollers): the calls that only compute are answered on that thread as soon as it reads them,
// with no hand-over to another thread; provider work that may wait (for the cloud, for a lock)
// runs on an Executor, whose thread finishes the call. gRPC's callback API would instead run
// every call on a queue of its own served by several threads that poll together and wake each
// other for every event; a server with no callback service makes neither that queue nor its
// threads.
#pragma once

#include <google/protobuf/arena.h>
#include <grpcpp/grpcpp.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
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
  // Waits until shutdown is requested or `for_at_most` has passed; true when it was requested.
  bool WaitForShutdown(std::chrono::milliseconds for_at_most);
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

// What a tag handed to gRPC with an operation stands for: the completion queue's poller calls
// Happened once the operation is complete (`ok` false: it failed, or the server is ending).
class Event {
 public:
  virtual void Happened(bool ok) = 0;

 protected:
  ~Event() = default;
};

// An Event that calls a member function of its owner: one per kind of operation an object has
// outstanding.
template <class Owner>
class On final : public Event {
 public:
  On(Owner* owner, void (Owner::*fn)(bool)) : owner_(owner), fn_(fn) {}
  void Happened(bool ok) override { (owner_->*fn_)(ok); }

 private:
  Owner* owner_;
  void (Owner::*fn_)(bool);
};

// The threads that poll the server's completion queue: one, all the time. A call that only
// computes holds it while it runs; should one be held much longer than that (a provider that
// waits where it must not, or a very large schema), Watch() starts another thread that polls
// meanwhile, so that Stop, Shutdown and the other calls still get through. That thread ends
// once it finds another one polling.
class Pollers {
 public:
  explicit Pollers(grpc::ServerCompletionQueue* cq) : cq_(cq) {}
  Pollers(const Pollers&) = delete;
  Pollers& operator=(const Pollers&) = delete;

  // Starts the thread that polls for the life of the process.
  void Start();
  // Called every now and then from one thread (the main thread): adds a poller when every
  // poller has been held by the same events since the previous look.
  void Watch();

 private:
  void Poll(bool lasting);

  grpc::ServerCompletionQueue* cq_;
  std::atomic<int> polling_{0};       // threads waiting in the queue right now
  std::atomic<uint64_t> taken_{0};    // events taken so far
  uint64_t taken_at_last_watch_ = 0;  // Watch's own
};

// Where a provider RPC runs: on the thread that polled it (work that only computes), or on the
// executor (work that may wait for the cloud).
enum class RunOn { kServerThread, kExecutor };

// A provider failure that is not a diagnostic: an exception `what` (nullptr: not a
// std::exception) thrown by `rpc`'s work.
RpcStatus ProviderFailure(const char* rpc, const char* what);
// The call's gRPC status, logged when it is an error.
grpc::Status AnswerStatus(const char* rpc, const RpcStatus& status);
// What Stop does before the provider's own Stop: cancel every call in flight.
void CancelForStop(CallContexts& calls);

// What every provider method's calls share.
struct ProviderCallsSetup {
  tfplugin5::Provider::AsyncService* service;
  grpc::ServerCompletionQueue* cq;
  ProviderServer* provider;
  CallContexts* calls;
  Executor* executor;
};

// One provider method: its calls are asked of gRPC one at a time (the next is asked for as soon
// as one arrives), answered where `where` says, and their holders kept for the next ones. A
// holder's request and response live on a protobuf arena whose first block (`first_block`
// bytes, for the calls made once per resource and phase) comes with it: the decoded request's
// strings and messages and the answer's need no allocation of their own, and go in one piece
// when the call is done.
template <class Request, class Response>
class ProviderMethod {
 public:
  using Ask = void (tfplugin5::Provider::AsyncService::*)(
      grpc::ServerContext*, Request*, grpc::ServerAsyncResponseWriter<Response>*,
      grpc::CompletionQueue*, grpc::ServerCompletionQueue*, void*);
  using Work = RpcStatus (ProviderServer::*)(const Context&, const Request&, Response*);

  ProviderMethod(const ProviderCallsSetup* setup, const char* name, RunOn where, Ask ask, Work work,
                 size_t first_block, bool cancels_calls = false)
      : setup_(setup),
        name_(name),
        where_(where),
        ask_(ask),
        work_(work),
        first_block_(first_block),
        cancels_calls_(cancels_calls) {}
  ProviderMethod(const ProviderMethod&) = delete;
  ProviderMethod& operator=(const ProviderMethod&) = delete;
  ~ProviderMethod() {
    for (CallHolder* h : idle_) delete h;
  }

  // Asks gRPC for the method's next call.
  void AskNext() {
    CallHolder* h = nullptr;
    {
      std::lock_guard lock(mu_);
      if (!idle_.empty()) {
        h = idle_.back();
        idle_.pop_back();
      }
    }
    if (h == nullptr) h = new CallHolder(this);
    h->Ask();
  }

 private:
  static constexpr size_t kKeptIdle = 16;

  class CallHolder final : public Event {
   public:
    explicit CallHolder(ProviderMethod* method)
        : method_(method),
          block_(method->first_block_ > 0 ? new char[method->first_block_] : nullptr),
          arena_(Options(block_.get(), method->first_block_)) {}

    void Ask() {
      finishing_ = false;
      req_ = google::protobuf::Arena::CreateMessage<Request>(&arena_);
      resp_ = google::protobuf::Arena::CreateMessage<Response>(&arena_);
      sc_.emplace();
      answer_.emplace(&*sc_);
      const ProviderCallsSetup& s = *method_->setup_;
      (s.service->*method_->ask_)(&*sc_, req_, &*answer_, s.cq, s.cq, this);
    }

    void Happened(bool ok) override {
      if (finishing_) {
        // The answer has gone out, or the call has ended otherwise.
        answer_.reset();
        sc_.reset();
        arena_.Reset();  // frees what the messages hold and every block but the first
        method_->Keep(this);
        return;
      }
      // The server is ending: it hands out no more calls. The holder stays until the process
      // ends (the server's shutdown is the process's last act).
      if (!ok) return;
      method_->AskNext();
      method_->Answer(this);
    }

    const grpc::ServerContext& server_context() const { return *sc_; }

    // Runs the provider's work and hands gRPC the answer; called once per call, from any thread.
    void Run(const Context& ctx) {
      const RpcStatus status = method_->Guard(ctx, *req_, resp_);
      finishing_ = true;
      answer_->Finish(*resp_, AnswerStatus(method_->name_, status), this);
    }

   private:
    static google::protobuf::ArenaOptions Options(char* block, size_t size) {
      google::protobuf::ArenaOptions o;
      if (block != nullptr) {
        o.initial_block = block;
        o.initial_block_size = size;
      }
      return o;
    }

    ProviderMethod* method_;
    std::unique_ptr<char[]> block_;
    google::protobuf::Arena arena_;
    std::optional<grpc::ServerContext> sc_;
    std::optional<grpc::ServerAsyncResponseWriter<Response>> answer_;
    Request* req_ = nullptr;
    Response* resp_ = nullptr;
    bool finishing_ = false;
  };

  void Answer(CallHolder* h);
  // A provider bug must not take the process down with it: the host gets an error instead.
  RpcStatus Guard(const Context& ctx, const Request& req, Response* resp) {
    try {
      return (setup_->provider->*work_)(ctx, req, resp);
    } catch (const std::exception& e) {
      return ProviderFailure(name_, e.what());
    } catch (...) {
      return ProviderFailure(name_, nullptr);
    }
  }
  void Keep(CallHolder* h) {
    {
      std::lock_guard lock(mu_);
      if (idle_.size() < kKeptIdle) {
        idle_.push_back(h);
        return;
      }
    }
    delete h;
  }

  const ProviderCallsSetup* setup_;
  const char* name_;
  const RunOn where_;
  const Ask ask_;
  const Work work_;
  const size_t first_block_;
  const bool cancels_calls_;  // Stop: every call in flight is cancelled first
  std::mutex mu_;
  std::vector<CallHolder*> idle_;
};

// Runs the call's work where the method says; the thread that runs it finishes the call.
template <class Request, class Response>
void ProviderMethod<Request, Response>::Answer(CallHolder* h) {
  CallContexts& calls = *setup_->calls;
  if (cancels_calls_) CancelForStop(calls);
  Context ctx = calls.ForCall(h->server_context());
  calls.Begin();
  if (where_ == RunOn::kServerThread) {
    h->Run(ctx);
    calls.Answered();
    return;
  }
  setup_->executor->Run([h, &calls, ctx = std::move(ctx)] {
    h->Run(ctx);
    calls.Answered();
  });
}

// Every method of the Provider service: its name, its messages, where its calls run, and the
// first block of its messages' arena (room for a resource's request and answer, for the calls
// made once per resource and phase; larger ones continue in blocks of the arena's).
#define SKELVANE_PROVIDER_METHODS(X)                                                    \
  X(GetMetadata, GetProviderMetadata, kServerThread, 0)                                 \
  X(GetSchema, GetProviderSchema, kServerThread, 0)                                     \
  X(PrepareProviderConfig, PrepareProviderConfig, kServerThread, 0)                     \
  X(ValidateResourceTypeConfig, ValidateResourceTypeConfig, kServerThread, 4096)        \
  X(ValidateDataSourceConfig, ValidateDataSourceConfig, kServerThread, 0)               \
  X(UpgradeResourceState, UpgradeResourceState, kServerThread, 4096)                    \
  X(Configure, Configure, kExecutor, 0)                                                 \
  X(ReadResource, ReadResource, kExecutor, 4096)                                        \
  X(PlanResourceChange, PlanResourceChange, kServerThread, 4096)                        \
  X(ApplyResourceChange, ApplyResourceChange, kExecutor, 4096)                          \
  X(ImportResourceState, ImportResourceState, kExecutor, 0)                             \
  X(MoveResourceState, MoveResourceState, kServerThread, 0)                             \
  X(ReadDataSource, ReadDataSource, kExecutor, 0)                                       \
  X(ValidateEphemeralResourceConfig, ValidateEphemeralResourceConfig, kServerThread, 0) \
  X(OpenEphemeralResource, OpenEphemeralResource, kExecutor, 0)                         \
  X(RenewEphemeralResource, RenewEphemeralResource, kExecutor, 0)                       \
  X(CloseEphemeralResource, CloseEphemeralResource, kExecutor, 0)                       \
  X(GetFunctions, GetFunctions, kServerThread, 0)                                       \
  X(CallFunction, CallFunction, kExecutor, 0)                                           \
  X(Stop, Stop, kServerThread, 0)

// The Provider service: every method of it, each with its calls.
class ProviderService {
 public:
  ProviderService(ProviderServer* provider, CallContexts* calls, Executor* executor);
  grpc::Service* service() { return &service_; }
  // Asks for the first call of every method; once the server has started.
  void Start(grpc::ServerCompletionQueue* cq);

 private:
  tfplugin5::Provider::AsyncService service_;
  ProviderCallsSetup setup_;
#define SKELVANE_PROVIDER_METHOD(Rpc, Msg, Where, FirstBlock) \
  ProviderMethod<tfplugin5::Msg::Request, tfplugin5::Msg::Response> Rpc##_;
  SKELVANE_PROVIDER_METHODS(SKELVANE_PROVIDER_METHOD)
#undef SKELVANE_PROVIDER_METHOD
};

// The host's auxiliary services: stdio, the controller's Shutdown, the broker and health.
class AuxiliaryServices {
 public:
  explicit AuxiliaryServices(Lifecycle* life) : life_(life) {}
  void Register(grpc::ServerBuilder* b);
  // Asks for the first call of every method; once the server has started.
  void Start(grpc::ServerCompletionQueue* cq);

  ::plugin::GRPCStdio::AsyncService stdio;
  ::plugin::GRPCController::AsyncService controller;
  ::plugin::GRPCBroker::AsyncService broker;
  grpc::health::v1::Health::AsyncService health;
  Lifecycle* const life_;
  grpc::ServerCompletionQueue* cq = nullptr;
};

}  // namespace skelvane::plugin
