/*
 * Copies the first described key pair into the resource data once its name matches the ID;
 * public_key is not touched.
 */
#include <string>

#include "framework/schema/validators.h"
#include "provider/skelvane/resources/computing/keypair/keypair.h"
#include "sdk/runtime/shape/source_notation.h"
#include "sdk/service/computing/types/keypairs.h"

namespace skelvane::provider::keypair {

std::expected<void, std::string> flatten(schema::ResourceData& d,
                                         const sdk::computing::DescribeKeyPairsOutput* out) {
  // A null answer or a missing KeySet counts as gone, just like an empty list: the ID is emptied
  // and no error returned.
  if (out == nullptr || !out->KeySet || out->KeySet->empty()) {
    d.SetId("");
    return {};
  }
  const auto& key = out->KeySet->front();
  // Another key's name is an error, not a vanished key, so the ID stays.
  if (key.KeyName.value_or("") != d.Id()) {
    const auto* list = sdk::computing::DescribeKeyPairsOutput::kShape.Find("KeySet");
    return std::unexpected("unable to find key pair within: " +
                           sdk::shape::SourceNotation(*list, out, schema::Quote));
  }
  if (auto r = d.Set("key_name", key.KeyName.value_or("")); !r) return r;
  if (auto r = d.Set("fingerprint", key.KeyFingerprint.value_or("")); !r) return r;
  return d.Set("description", key.Description.value_or(""));
}

}  // namespace skelvane::provider::keypair
