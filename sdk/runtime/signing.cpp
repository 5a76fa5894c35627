#include "sdk/runtime/signing.h"

#include <fmt/format.h>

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

std::string EscapeURIPath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (unsigned char c : path) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~' || c == '/') {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

}  // namespace skelvane::sdk::signing
