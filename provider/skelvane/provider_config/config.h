// The provider's configure step and the debug logger every service client logs through.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "framework/schema/resource_data.h"
#include "framework/schema/schema.h"
#include "sdk/runtime/logging.h"

namespace skelvane::provider {

// Reads the six settings and builds the client set (the meta value). Fails only for a region
// that is no host label; empty keys or regions show on the first request of each service.
std::expected<schema::Meta, schema::Diagnostics> configure(const Context& ctx,
                                                           schema::ResourceData& d);

// The scope of the names this configuration's applies note for the run's other processes
// (`Provider::name_scope`): the LANs, routers and gateways that other types name are the general
// services' objects, so the scope is their endpoint's API domain, their region and a digest of
// their access key (never the key itself). Two configurations of one account and region share it.
std::string NameScope(const schema::ResourceData& d);

// Writes each client log message as one standard-logger entry: the classification, a blank and
// the message, behind the logger's date and time.
class debugLogger final : public sdk::Logger {
 public:
  void Logf(std::string_view classification, std::string_view message) const override;
};

}  // namespace skelvane::provider
