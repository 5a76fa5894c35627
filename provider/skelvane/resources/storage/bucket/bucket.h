// skelvane_storage_bucket: a bucket of the object storage, known by its name, with its
// versioning state and its bucket policy (both changed in place).
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "framework/schema/resource_data.h"
#include "framework/schema/schema.h"
#include "sdk/service/storage/types/fwd.h"

namespace skelvane::sdk::storage {
class Client;
}

namespace skelvane::provider::bucket {

schema::Resource New();

using Storage = sdk::storage::Client;
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const Storage& client);
schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const Storage& client);
schema::Diagnostics update(const Context& ctx, schema::ResourceData& d, const Storage& client);
schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const Storage& client);

sdk::storage::PutBucketInput expandPutBucketInput(const schema::ResourceData& d);
// "Enabled" for a versioning block with `enabled` true, "Suspended" otherwise.
sdk::storage::PutBucketVersioningInput expandPutBucketVersioningInput(
    const schema::ResourceData& d);
sdk::storage::PutBucketPolicyInput expandPutBucketPolicyInput(const schema::ResourceData& d);

// The answers of a read to resource data. `policy` null: the bucket has no policy (removed
// outside Terraform shows as a change back to the configured one).
std::expected<void, std::string> flatten(schema::ResourceData& d, const std::string& name,
                                         const sdk::storage::GetBucketVersioningOutput& versioning,
                                         const sdk::storage::GetBucketPolicyOutput* policy);

// Whether the stored and the planned policy count as the same: both blank or "{}", or two
// policies that grant the same (see PoliciesEquivalent).
bool suppressEquivalentPolicyDiffs(std::string_view key, std::string_view old_value,
                                   std::string_view new_value, const schema::ResourceData& d);

// Two access-policy documents that say the same: statements in any order, a single statement
// or value written without its list, values of a list in any order and repeated. A text that is
// not a policy document is an error.
std::expected<bool, std::string> PoliciesEquivalent(std::string_view a, std::string_view b);

}  // namespace skelvane::provider::bucket
