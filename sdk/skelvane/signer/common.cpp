#include "sdk/skelvane/signer/common.h"

namespace skelvane::sdk::signer {

Error SigningFailure(Error cause) {
  return errors::WithKind(SigningError{}, std::move(cause));
}

Result<std::shared_ptr<const Credentials>> RetrieveForSigning(const middleware::Call& call,
                                                              const CredentialsProvider& provider) {
  auto creds = provider.Retrieve(call.ctx);
  if (!creds) {
    return std::unexpected(
        SigningFailure(errors::Wrap("failed to retrieve credentials: ", creds.error())));
  }
  return std::make_shared<const Credentials>(std::move(*creds));
}

std::string SignatureLogMessage(std::string_view masked_value) {
  std::string msg = "DEBUG: Request Signature:\n\t}\n---[ SIGNATURE ]";
  msg.append(37, '-');
  msg += '\n';
  msg += masked_value;
  msg += '\n';
  msg.append(53, '-');
  return msg;
}

}  // namespace skelvane::sdk::signer
