// skelvane_key_pair: registers a public SSH key that the user supplies, under a name.
//
// The key material is imported, never generated; the cloud keeps the public key and reports its
// name, fingerprint and description. The resource ID is the key name.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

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

// The callbacks, each with the computing client of the provider's client set.
using Computing = sdk::computing::Client;
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const Computing& client);
schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const Computing& client);
schema::Diagnostics update(const Context& ctx, schema::ResourceData& d, const Computing& client);
schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const Computing& client);

// Resource data to operation input.
sdk::computing::ImportKeyPairInput expandImportKeyPairInput(const schema::ResourceData& d);
sdk::computing::UlmixModifyKeyPairAttributeInput expandUlmixModifyKeyPairAttributeInput(
    const schema::ResourceData& d);

// The MD5 fingerprints ("aa:bb:...") the service may report for the configured `public_key`
// (base64 of an OpenSSH public key line, or of the key's bytes); none when it is no base64.
std::vector<std::string> KeyFingerprints(std::string_view public_key);

// Describe answer to resource data. `out` may be null (no answer): the key is gone, as with an
// empty key list; an answer without its key list is an error.
std::expected<void, std::string> flatten(schema::ResourceData& d,
                                         const sdk::computing::DescribeKeyPairsOutput* out);

}  // namespace skelvane::provider::keypair
