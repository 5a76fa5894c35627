// Serve: runs the plugin server for one provider until the host shuts it down.
#pragma once

#include <functional>
#include <memory>

#include "framework/plugin/provider_server.h"

namespace skelvane::plugin {

using ProviderFactory = std::function<std::unique_ptr<ProviderServer>()>;

struct ServeOptions {};

// Checks the host's handshake variables, starts the gRPC server on a loopback port (TLS with
// the host's client certificate when PLUGIN_CLIENT_CERT is set), writes the handshake line and
// serves until the host calls Shutdown; then the process exits with status 0. Started without
// the host (no magic cookie) it prints a notice to standard error and exits with status 1; any
// other start-up failure is reported on standard error and also exits with status 1.
// `factory` is called once, before the handshake.
[[noreturn]] void Serve(const ProviderFactory& factory, const ServeOptions& options = {});

}  // namespace skelvane::plugin
