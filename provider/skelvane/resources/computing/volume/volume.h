// skelvane_volume: one disk volume, optionally serving an instance.
//
// The resource ID is the volume's name (the cloud's VolumeId), so a rename changes it. In place
// the volume is renamed, re-described, switched to another accounting type, grown (never shrunk)
// and moved from one instance to another; a new disk type or instance unique ID replaces it.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "framework/schema/resource_data.h"
#include "framework/schema/schema.h"
#include "sdk/service/computing/types/fwd.h"

namespace skelvane::sdk::computing {
class Client;
}

namespace skelvane::provider {
class RunListings;
}

namespace skelvane::provider::volume {

// The resource definition the provider's registry holds.
schema::Resource New();
schema::SchemaMap newSchema();

// The callbacks, each with the computing client of the provider's client set.
using Computing = sdk::computing::Client;
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const Computing& client,
                           RunListings& run);
schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const Computing& client);
schema::Diagnostics update(const Context& ctx, schema::ResourceData& d, const Computing& client);
schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const Computing& client);

// The code the create request carries for a disk type's display name; "" for a name the table
// does not hold (the request then leaves the member out).
std::string_view diskTypeCode(std::string_view name);

// Resource data to operation input.
sdk::computing::CreateVolumeInput expandCreateVolumeInput(const schema::ResourceData& d);
sdk::computing::ModifyVolumeAttributeInput expandModifyVolumeAttributeInputForAccountingType(
    const schema::ResourceData& d);
sdk::computing::ModifyVolumeAttributeInput expandModifyVolumeAttributeInputForVolumeName(
    const schema::ResourceData& d);
sdk::computing::ModifyVolumeAttributeInput expandModifyVolumeAttributeInputForDescription(
    const schema::ResourceData& d);
sdk::computing::ExtendVolumeSizeInput expandExtendVolumeSizeInput(const schema::ResourceData& d);
sdk::computing::AttachVolumeInput expandAttachVolumeInput(const schema::ResourceData& d);
sdk::computing::DetachVolumeInput expandDetachVolumeInput(const schema::ResourceData& d);

// The size the cloud reports (decimal text) as a number; nullopt for anything else.
std::optional<int64_t> parseSize(const std::optional<std::string>& text);

// Describe answer to resource data. `out` may be null (no answer): the volume is gone, as with
// an empty volume list; an answer without its volume list is an error.
std::expected<void, std::string> flatten(schema::ResourceData& d,
                                         const sdk::computing::DescribeVolumesOutput* out);

}  // namespace skelvane::provider::volume
