/*
 * Reads one key pair back into resource data: the client comes from the provider's meta, the
 * describe call filters by the resource ID, and flatten stores the answer, while a key the cloud
 * no longer knows clears the ID instead of failing.
 */
#include <fmt/format.h>

#include "provider/skelvane/client/client.h"
#include "provider/skelvane/resources/computing/keypair/keypair.h"
#include "sdk/service/computing/api_client.h"
#include "sdk/service/computing/types/keypairs.h"

namespace skelvane::provider::keypair {

// The code the cloud answers a describe with when the key pair is gone.
constexpr std::string_view kNotFound = "Client.InvalidParameterNotFound.KeyPair";

std::expected<const sdk::computing::Client*, schema::Diagnostics> computingClient(
    const schema::Meta& meta) {
  const auto* set = schema::MetaAs<Client>(meta);
  // A null set or client becomes a diagnostic here, so callers may dereference the returned
  // pointer, which the set still owns.
  if (set == nullptr || set->Computing == nullptr) {
    return std::unexpected(
        schema::ErrorDiag("the provider is not configured: no computing client"));
  }
  return set->Computing.get();
}

schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const schema::Meta& meta) {
  auto client = computingClient(meta);
  if (!client) return client.error();
  sdk::computing::DescribeKeyPairsInput input;
  input.KeyName = std::vector<std::string>{d.Id()};
  auto out = (*client)->DescribeKeyPairs(ctx, &input);
  if (!out) {
    const auto* api = sdk::errors::as<sdk::ApiError>(out.error());
    // Only this code counts as gone; other failures, including those that are no ApiError, are
    // reported and keep the ID.
    if (api != nullptr && api->Code == kNotFound) {
      d.SetId("");
      return {};
    }
    return schema::ErrorDiag(fmt::format("failed reading: {}", out.error().message()));
  }
  if (auto r = flatten(d, &*out); !r) return schema::ErrorDiag(r.error());
  return {};
}

}  // namespace skelvane::provider::keypair
