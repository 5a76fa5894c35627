#include "provider/skelvane/resources/computing/keypair/keypair.h"
#include "sdk/service/computing/types/keypairs.h"

namespace skelvane::provider::keypair {

// Every member is sent, an unset description as an empty value.
sdk::computing::ImportKeyPairInput expandImportKeyPairInput(const schema::ResourceData& d) {
  sdk::computing::ImportKeyPairInput in;
  in.KeyName = d.GetString("key_name");
  in.PublicKeyMaterial = d.GetString("public_key");
  in.Description = d.GetString("description");
  return in;
}

// A removed description is sent as an empty value, which clears it.
sdk::computing::UlmixModifyKeyPairAttributeInput expandUlmixModifyKeyPairAttributeInput(
    const schema::ResourceData& d) {
  sdk::computing::UlmixModifyKeyPairAttributeInput in;
  in.KeyName = d.Id();
  in.Attribute = "description";
  in.Value = d.GetString("description");
  return in;
}

}  // namespace skelvane::provider::keypair
