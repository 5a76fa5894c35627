#include "framework/plugin/grpc_start.h"

#include <grpc/event_engine/event_engine.h>
#include <grpc/grpc.h>

#include <memory>
#include <utility>

namespace skelvane::plugin {

namespace ee = grpc_event_engine::experimental;

void StartGrpcEarly() {
  grpc_init();
  // Made by gRPC's built-in factory (no factory of ours is installed yet): the very engine the
  // server build would have made, starting its threads here instead. The build asks the factory
  // once (the server then holds the engine for its life); EndEarlyEventEngine() puts gRPC's
  // own factory back right after it, so nothing can find ours empty.
  std::unique_ptr<ee::EventEngine> engine = ee::CreateEventEngine();
  ee::SetEventEngineFactory([engine = std::move(engine)]() mutable { return std::move(engine); });
}

void EndEarlyEventEngine() {
  ee::EventEngineFactoryReset();
}

}  // namespace skelvane::plugin
