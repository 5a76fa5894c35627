// skelvane_dns_zone: a hosted zone of the DNS service, known by its name (the zone's ID in the
// API's paths). Nothing changes in place: the name and the comment replace the zone, and the
// name servers come from the service.
#pragma once

#include <expected>
#include <string>

#include "framework/schema/resource_data.h"
#include "framework/schema/schema.h"
#include "sdk/service/dns/types/fwd.h"

namespace skelvane::sdk::dns {
class Client;
}

namespace skelvane::provider::zone {

schema::Resource New();

using DNS = sdk::dns::Client;
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const DNS& client);
schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const DNS& client);
schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const DNS& client);

// The comment is always sent, an unset one as empty text.
sdk::dns::CreateHostedZoneInput expandCreateHostedZoneInput(const schema::ResourceData& d);

// Get answer to resource data; an answer without the zone or its delegation set is an error.
std::expected<void, std::string> flatten(schema::ResourceData& d,
                                         const sdk::dns::GetHostedZoneOutput* out);

}  // namespace skelvane::provider::zone
