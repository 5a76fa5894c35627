/*
 * Retrieve yields credentials with only Source set, while IsAnonymous goes by the provider's type
 * and never by empty keys.
 */
#include "sdk/runtime/credentials.h"

namespace skelvane::sdk {

Result<Credentials> AnonymousCredentials::Retrieve(const Context&) const {
  Credentials c;
  c.Source = "AnonymousCredentials";
  return c;
}

bool IsAnonymous(const CredentialsProvider* provider) {
  return provider == nullptr || dynamic_cast<const AnonymousCredentials*>(provider) != nullptr;
}

}  // namespace skelvane::sdk
