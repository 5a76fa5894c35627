/*
 * Registers the configured public key, takes the key name in the answer as the resource ID and
 * lets a read fill in the rest.
 */
#include <fmt/format.h>

#include "provider/skelvane/resources/computing/keypair/keypair.h"
#include "sdk/service/computing/api_client.h"
#include "sdk/service/computing/types/keypairs.h"

namespace skelvane::provider::keypair {

schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const schema::Meta& meta) {
  auto client = computingClient(meta);
  if (!client) return client.error();
  const auto input = expandImportKeyPairInput(d);
  auto out = (*client)->ImportKeyPair(ctx, &input);
  if (!out)
    return schema::ErrorDiag(fmt::format("failed creating KeyPair: {}", out.error().message()));
  // Set before the read, because flatten compares the described key's name with this ID.
  d.SetId(out->KeyName.value_or(""));
  return read(ctx, d, meta);
}

}  // namespace skelvane::provider::keypair
