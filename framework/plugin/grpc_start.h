// gRPC's own start, done ahead of the server build on a thread of its own while the main thread
// makes the certificate: the library start and the event engine (whose thread pool, one thread
// per core, would otherwise be started inside the server build on the main thread).
#pragma once

namespace skelvane::plugin {

// Starts the gRPC library and an event engine that the next server build takes as its own.
// Call once, before that build; call EndEarlyEventEngine() once the build has been done, so
// that gRPC makes any later engine itself.
void StartGrpcEarly();
void EndEarlyEventEngine();

}  // namespace skelvane::plugin
