// Serves a Provider definition over plugin protocol 5: hand the result to plugin::Serve.
#pragma once

#include <memory>

#include "framework/plugin/provider_server.h"
#include "framework/schema/schema.h"

namespace skelvane::schema {

std::unique_ptr<plugin::ProviderServer> NewProviderServer(std::shared_ptr<const Provider> p);

}  // namespace skelvane::schema
