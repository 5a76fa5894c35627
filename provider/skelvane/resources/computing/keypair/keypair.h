// skelvane_key_pair: registers a public SSH key that the user supplies, under a name.
//
// The key material is imported, never generated; the cloud keeps the public key and reports its
// name, fingerprint and description. The resource ID is the key name.
#pragma once

#include <expected>
#include <string>

#include "framework/schema/resource_data.h"
#include "framework/schema/schema.h"
#include "sdk/service/computing/types/fwd.h"

namespace skelvane::sdk::computing {
class Client;
}

namespace skelvane::provider::keypair {

// The resource definition the provider's registry holds.
schema::Resource New();
schema::SchemaMap newSchema();

// The callbacks.
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const schema::Meta& meta);
schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const schema::Meta& meta);
schema::Diagnostics update(const Context& ctx, schema::ResourceData& d, const schema::Meta& meta);
schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const schema::Meta& meta);

// The computing client of the meta value (the provider's client set); an error diagnostic when
// the provider was not configured.
std::expected<const sdk::computing::Client*, schema::Diagnostics> computingClient(
    const schema::Meta& meta);

// Resource data to operation input.
sdk::computing::ImportKeyPairInput expandImportKeyPairInput(const schema::ResourceData& d);
sdk::computing::UlmixModifyKeyPairAttributeInput expandUlmixModifyKeyPairAttributeInput(
    const schema::ResourceData& d);

// Describe answer to resource data. `out` may be null (no answer).
std::expected<void, std::string> flatten(schema::ResourceData& d,
                                         const sdk::computing::DescribeKeyPairsOutput* out);

}  // namespace skelvane::provider::keypair
