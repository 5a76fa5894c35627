// skelvane_nas_instance: a network file server of a given size and protocol ("nfs" or "cifs"),
// with a public address, optionally on a private LAN with a fixed address, in one NAS security
// group. Protocol, type, zone and master user are fixed at creation; everything else, the name
// included, changes in place through one modify call that carries every modifiable attribute.
// Every create, modify and delete waits until the cloud reaches the wanted state. The resource ID
// is the instance's name and follows a rename.
#pragma once

#include <expected>
#include <string>

#include "framework/schema/resource_data.h"
#include "framework/schema/schema.h"
#include "sdk/service/nas/types/fwd.h"

namespace skelvane::sdk::nas {
class Client;
}

namespace skelvane::provider::nasinstance {

schema::Resource New();
schema::SchemaMap newSchema();

using NAS = sdk::nas::Client;
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const NAS& client);
schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const NAS& client);
schema::Diagnostics update(const Context& ctx, schema::ResourceData& d, const NAS& client);
schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const NAS& client);

sdk::nas::CreateNASInstanceInput expandCreateNASInstanceInput(const schema::ResourceData& d);
// The password only for the "cifs" protocol (in any case, as the schema accepts it); the new
// name only when `identifier` changes on an instance that exists already.
sdk::nas::ModifyNASInstanceInput expandModifyNASInstanceInput(const schema::ResourceData& d);

// Describe answer to resource data. `out` null (no answer) or a present, empty list: the
// instance is gone; an answer without its instance list is an error.
std::expected<void, std::string> flatten(schema::ResourceData& d,
                                         const sdk::nas::DescribeNASInstancesOutput* out);

}  // namespace skelvane::provider::nasinstance
