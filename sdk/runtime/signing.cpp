#include "sdk/runtime/signing.h"

#include <fmt/format.h>

#include <algorithm>

#include "sdk/runtime/form.h"
#include "sdk/runtime/log_mask.h"
#include "sdk/runtime/strings.h"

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
                 std::string_view session_token) {
  std::vector<std::string> values = call.values.GetOr(middleware::keys::kRequestCredentials, {});
  const auto add_one = [&](std::string v) {
    if (std::find(values.begin(), values.end(), v) == values.end()) values.push_back(std::move(v));
  };
  // Each value as it is, and %-encoded as a query or a form carries it.
  const auto add = [&](std::string_view v) {
    if (v.size() < kMinCredentialBytes) return;
    add_one(std::string(v));
    for (std::string& spelled : PercentSpellings(v)) add_one(std::move(spelled));
  };
  // A form's or a query's value as sent, and as it reads.
  const auto add_escaped = [&](std::string_view text) {
    for (const std::string& v : SigningFieldValues(text)) {
      add(v);
      if (auto read = form::Unescape(v)) add(*read);
    }
  };
  add(access_key_id);
  add(session_token);
  const HttpRequest& req = call.request;
  for (const char* header : {"Authorization", "X-Ulmix-Authorization"}) {
    if (const auto value = req.Header.Get(header)) {
      for (const std::string& v : SigningFieldValues(*value)) add(v);
    }
  }
  add_escaped(req.RawQuery);
  const auto type = req.Header.Get("Content-Type");
  if (type && ToLower(type->substr(0, type->find(';'))) == "application/x-www-form-urlencoded") {
    add_escaped(req.Body);
  }
  call.values.Set(middleware::keys::kRequestCredentials, std::move(values));
}

std::vector<std::string> CallCredentials(const middleware::Call& call) {
  std::vector<std::string> out = call.values.GetOr(middleware::keys::kRequestCredentials, {});
  for (std::string& v : ProxyCredentials()) out.push_back(std::move(v));
  return out;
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
