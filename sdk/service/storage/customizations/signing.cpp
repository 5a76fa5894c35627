// The storage signing step: Signature Version 4 under the request's signing name and region,
// or Signature Version 4a for the requests the multi-region access-point routing marks.
#include "sdk/service/storage/customizations/storage.h"

namespace skelvane::sdk::storage {

std::shared_ptr<const CredentialsProvider> WithDerivedKey(
    std::shared_ptr<const CredentialsProvider> credentials) {
  if (IsAnonymous(credentials.get()) ||
      dynamic_cast<const v4a::CredentialsProvider*>(credentials.get()) != nullptr) {
    return credentials;
  }
  return std::make_shared<v4a::SymmetricCredentialAdaptor>(std::move(credentials));
}

middleware::Step StorageSigningStep(std::shared_ptr<const CredentialsProvider> credentials,
                                    std::shared_ptr<const v4::HTTPSigner> v4,
                                    std::shared_ptr<const v4a::HTTPSigner> v4a, bool log_signing) {
  // The choice is made on every attempt, from the per-request signer version.
  return middleware::Step(
      "Signing",
      [credentials = std::move(credentials), v4 = std::move(v4), v4a = std::move(v4a), log_signing](
          middleware::Call& call, const middleware::Next& next) -> Status {
        if (call.values.GetOr(keys::kSignerVersion, std::string()) == "SigV4A") {
          auto derived = std::dynamic_pointer_cast<const v4a::CredentialsProvider>(credentials);
          if (!derived) {
            return std::unexpected(
                errors::New("invalid credential-provider provided for sigV4a Signer"));
          }
          return v4a::SignHTTPRequestMiddleware(derived, v4a, log_signing)
              .HandleFinalize(call, next);
        }
        return v4::SignHTTPRequestMiddleware(credentials, v4, log_signing)
            .HandleFinalize(call, next);
      });
}

Status RegisterSigningMiddleware(middleware::Stack& stack, middleware::Step step) {
  if (stack.Get(middleware::Phase::kFinalize, "Signing")) {
    return stack.Swap(middleware::Phase::kFinalize, "Signing", std::move(step));
  }
  return stack.Add(middleware::Phase::kFinalize, std::move(step));
}

}  // namespace skelvane::sdk::storage
