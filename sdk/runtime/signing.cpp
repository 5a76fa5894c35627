/*
 * Serves the steps around a signer: credentials are fetched before signing, failures are wrapped
 * as signing errors, and afterwards the values that logs must hide are recorded. The record is a
 * list under kRequestCredentials in the call's values; HandToMasks extends it and CallCredentials
 * reads it. HandToMasks must run after the signer when it gets no signature, because it then reads
 * the signed request itself.
 */
#include "sdk/runtime/signing.h"

#include <fmt/format.h>

#include <algorithm>

#include "sdk/runtime/form.h"
#include "sdk/runtime/log_mask.h"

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

void HandToMasks(middleware::Call& call, std::string_view access_key_id,
                 std::string_view session_token, std::string_view signature) {
  // The values as they are: their spellings are the masks' to make, when a log or an error
  // needs them (CallCredentials).
  std::vector<std::string> values = call.values.GetOr(middleware::keys::kRequestCredentials, {});
  // Skips empty values and duplicates, so a retry with the same key and token adds just its new
  // signature.
  const auto add = [&](std::string_view v) {
    if (!v.empty() && std::find(values.begin(), values.end(), v) == values.end()) {
      values.emplace_back(v);
    }
  };
  add(access_key_id);
  add(session_token);
  add(signature);
  const HttpRequest& req = call.request;
  if (signature.empty()) {
    for (const char* header : {"Authorization", "X-Ulmix-Authorization"}) {
      if (const auto value = req.Header.Get(header)) {
        for (const std::string& v : SigningFieldValues(*value)) add(v);
      }
    }
    // A presigned query's, as it reads.
    for (const std::string& v : SigningFieldValues(req.RawQuery)) {
      // A value that fails to decode is left out and the call goes on.
      if (auto read = form::Unescape(v)) add(*read);
    }
  }
  // Replaces the stored list, which loses nothing because `values` began as a copy of it.
  call.values.Set(middleware::keys::kRequestCredentials, std::move(values));
}

std::vector<std::string> CallCredentials(const middleware::Call& call) {
  std::vector<std::string> out;
  if (const auto* handed = call.values.Get(middleware::keys::kRequestCredentials)) {
    for (const std::string& v : *handed) AddCredential(out, v);
  }
  for (std::string& v : ProxyCredentials()) out.push_back(std::move(v));
  return out;
}

std::string EscapeURIPath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  // The byte must be unsigned: 0xC3 then formats as "%C3", not as a negative number. "/a%20b"
  // becomes "/a%2520b".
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
