// Credentials and the provider interface that signers read them from.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "base/context.h"
#include "sdk/runtime/errors.h"

namespace skelvane::sdk {

struct Credentials {
  std::string AccessKeyID;
  std::string SecretAccessKey;
  std::string SessionToken;
  std::string Source;
  bool CanExpire = false;
  std::chrono::system_clock::time_point Expires{};
};

class CredentialsProvider {
 public:
  virtual ~CredentialsProvider() = default;
  virtual Result<Credentials> Retrieve(const Context& ctx) const = 0;
};

// Marks a client whose requests go out unsigned; signing steps pass requests on untouched.
class AnonymousCredentials final : public CredentialsProvider {
 public:
  Result<Credentials> Retrieve(const Context& ctx) const override;
};

// True when no signing should happen: no provider, or the anonymous one.
bool IsAnonymous(const CredentialsProvider* provider);

}  // namespace skelvane::sdk
