#include "sdk/runtime/signing.h"

namespace skelvane::sdk::signing {

Error Failure(Error cause) {
  return errors::WithKind(SigningError{}, std::move(cause));
}

Error SignFailure(Error cause) {
  return Failure(errors::Wrap("failed to sign http request, ", std::move(cause)));
}

Result<std::shared_ptr<const Credentials>> Retrieve(const middleware::Call& call,
                                                    const CredentialsProvider& provider) {
  auto creds = provider.Retrieve(call.ctx);
  if (!creds) {
    return std::unexpected(
        Failure(errors::Wrap("failed to retrieve credentials: ", creds.error())));
  }
  return std::make_shared<const Credentials>(std::move(*creds));
}

}  // namespace skelvane::sdk::signing
