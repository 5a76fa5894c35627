#include <fmt/format.h>

#include "provider/skelvane/resources/computing/keypair/keypair.h"
#include "sdk/service/computing/api_client.h"
#include "sdk/service/computing/types/keypairs.h"

namespace skelvane::provider::keypair {

// A key pair the cloud no longer has is an error here, not a success: the describe of read is
// where a vanished key is noticed.
schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const schema::Meta& meta) {
  auto client = computingClient(meta);
  if (!client) return client.error();
  sdk::computing::DeleteKeyPairInput input;
  input.KeyName = d.Id();
  if (auto out = (*client)->DeleteKeyPair(ctx, &input); !out) {
    return schema::ErrorDiag(fmt::format("failed deleting: {}", out.error().message()));
  }
  d.SetId("");
  return {};
}

}  // namespace skelvane::provider::keypair
