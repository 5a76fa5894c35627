// The storage signing step: Signature Version 4 under the request's signing name and region,
// or Signature Version 4a for the requests the multi-region access-point routing marks.
#include "sdk/service/storage/customizations/storage.h"

namespace skelvane::sdk::storage {

middleware::Step StorageSigningStep(std::shared_ptr<const CredentialsProvider> credentials,
                                    std::shared_ptr<const v4::HTTPSigner> v4,
                                    std::shared_ptr<const customizations::HTTPSignerV4a> v4a,
                                    bool log_signing) {
  // The choice is made on every attempt, from the per-request signer version.
  return middleware::Step(
      "Signing",
      [credentials = std::move(credentials), v4 = std::move(v4), v4a = std::move(v4a), log_signing](
          middleware::Call& call, const middleware::Next& next) -> Status {
        if (call.values.GetOr(keys::kSignerVersion, std::string()) == "SigV4A") {
          if (!v4a || !credentials) {
            return std::unexpected(
                errors::New("invalid credential-provider provided for sigV4a Signer"));
          }
          return v4a->HandleFinalize(credentials, log_signing, call, next);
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
