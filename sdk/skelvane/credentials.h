// Static credentials: the two keys of the provider configuration, fixed at construction.
#pragma once

#include "sdk/runtime/credentials.h"

namespace skelvane::sdk {

class StaticCredentialsProvider final : public CredentialsProvider {
 public:
  explicit StaticCredentialsProvider(Credentials value) : Value(std::move(value)) {}
  // Value unchanged when both keys are set; else "static credentials are empty".
  Result<Credentials> Retrieve(const Context& ctx) const override;

  const Credentials Value;
};

}  // namespace skelvane::sdk
