// skelvane_web_proxy: the web proxy of one router, listening on a port of one of the router's
// networks, with a bypass network, a name server and a description. A proxy has no ID of its own:
// every request names its router, and the resource ID is the router's ID. Each change (create,
// every attribute of an update, delete) is followed by a wait until the router is available; a
// refresh, an import and the read that ends an update do not wait. Nothing here locks.
#pragma once

#include <expected>
#include <string>

#include "framework/schema/resource_data.h"
#include "framework/schema/schema.h"
#include "sdk/service/computing/types/fwd.h"

namespace skelvane::sdk::computing {
class Client;
}

namespace skelvane::provider::webproxy {

schema::Resource New();
schema::SchemaMap newSchema();

using Computing = sdk::computing::Client;
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const Computing& client);
schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const Computing& client);
schema::Diagnostics update(const Context& ctx, schema::ResourceData& d, const Computing& client);
schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const Computing& client);

// Every member is sent, an unset attribute as empty text.
sdk::computing::UlmixCreateWebProxyInput expandUlmixCreateWebProxyInput(
    const schema::ResourceData& d);
// The modify request of one attribute (`attribute` one of "listenInterface.NetworkName",
// "listenInterface.NetworkId", "bypassInterface.NetworkName", "bypassInterface.NetworkId",
// "option-nameServer", "description", "listenPort") with the planned value of `key`, on the
// router of the resource ID.
sdk::computing::UlmixModifyWebProxyAttributeInput expandUlmixModifyWebProxyAttributeInput(
    const schema::ResourceData& d, const char* attribute, const char* key);

// Describe answer to resource data. `out` null or an empty proxy list: the proxy is gone; an
// answer without its proxy list is an error.
std::expected<void, std::string> flatten(schema::ResourceData& d,
                                         const sdk::computing::UlmixDescribeWebProxiesOutput* out);

}  // namespace skelvane::provider::webproxy
