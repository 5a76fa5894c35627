/*
 * Hands out the fixed key pair, checking at each Retrieve, not at construction, that neither is
 * empty.
 */
#include "sdk/skelvane/credentials.h"

namespace skelvane::sdk {

Result<Credentials> StaticCredentialsProvider::Retrieve(const Context&) const {
  if (Value.AccessKeyID.empty() || Value.SecretAccessKey.empty()) {
    return std::unexpected(errors::New("static credentials are empty"));
  }
  return Value;
}

}  // namespace skelvane::sdk
