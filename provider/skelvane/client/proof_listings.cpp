#include "provider/skelvane/client/proof_listings.h"

#include <algorithm>
#include <cctype>

namespace skelvane::provider {
namespace {

// `text` in lower case without its punctuation: "Client.InvalidParameter.NotFound.X_y" and
// "client.invalidparameternotfound.xy" are one spelling.
std::string Folded(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
  }
  return out;
}

}  // namespace

bool NotFoundOf(const sdk::Error& err, std::string_view noun) {
  const auto* api = sdk::errors::as<sdk::ApiError>(err);
  if (api == nullptr) return false;
  const std::string code = Folded(api->Code);
  constexpr std::string_view kNotFound = "clientinvalidparameternotfound";
  if (!code.starts_with(kNotFound)) return false;
  std::string_view of = std::string_view(code).substr(kNotFound.size());
  if (of.starts_with("ulmix")) of.remove_prefix(std::string_view("ulmix").size());
  return of.starts_with(Folded(noun));
}

RunListings::Kind& RunListings::Find(std::string_view kind) {
  std::lock_guard lock(mu_);
  auto it = kinds_.find(kind);
  if (it == kinds_.end()) it = kinds_.emplace(std::string(kind), std::make_unique<Kind>()).first;
  return *it->second;
}

}  // namespace skelvane::provider
