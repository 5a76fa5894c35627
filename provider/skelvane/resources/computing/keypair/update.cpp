#include <fmt/format.h>

#include "provider/skelvane/resources/computing/keypair/keypair.h"
#include "sdk/service/computing/api_client.h"
#include "sdk/service/computing/types/keypairs.h"

namespace skelvane::provider::keypair {

// Only the description changes in place; the name and the key force a new key pair.
schema::Diagnostics update(const Context& ctx, schema::ResourceData& d, const schema::Meta& meta) {
  auto client = computingClient(meta);
  if (!client) return client.error();
  if (d.HasChange("description")) {
    const auto input = expandUlmixModifyKeyPairAttributeInput(d);
    if (auto out = (*client)->UlmixModifyKeyPairAttribute(ctx, &input); !out) {
      return schema::ErrorDiag(fmt::format("failed updating KeyPair: {}", out.error().message()));
    }
  }
  return read(ctx, d, meta);
}

}  // namespace skelvane::provider::keypair
