/*
 * Turns a region and an access key into the texts that name a scope, tells from an API error's
 * code whether an object of a given kind was not found, and keeps one record per kind behind a
 * lock.
 */
#include "provider/skelvane/client/proof_listings.h"

#include <algorithm>
#include <cctype>

#include "sdk/internal/apidomain.h"
#include "sdk/runtime/strings.h"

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

schema::AnswerScope GeneralScope(std::string_view region, std::string_view access_key) {
  // Lines of their own: no text can pass for another's parts. A short digest names a file.
  const auto digest = [](const std::string& text) {
    // Twelve bytes of the hash become 24 hex digits.
    return sdk::HexEncode(sdk::Sha256(text).substr(0, 12));
  };
  return {.place = digest(sdk::internal::APIDomain() + '\n' + std::string(region)),
          .caller = digest(std::string(access_key))};
}

std::string ScopeText(const schema::AnswerScope& scope) {
  return scope.place + "-" + scope.caller;
}

bool NotFoundOf(const sdk::Error& err, std::string_view noun) {
  const auto* api = sdk::errors::as<sdk::ApiError>(err);
  if (api == nullptr) return false;
  const std::string code = Folded(api->Code);
  constexpr std::string_view kNotFound = "clientinvalidparameternotfound";
  if (!code.starts_with(kNotFound)) return false;
  // "Client.InvalidParameterNotFound.Ulmix_Volume" leaves "ulmixvolume", then "volume", which the
  // noun "Volume" matches. This is a prefix test, so a code ending in "VolumeId" matches too.
  std::string_view of = std::string_view(code).substr(kNotFound.size());
  if (of.starts_with("ulmix")) of.remove_prefix(std::string_view("ulmix").size());
  return of.starts_with(Folded(noun));
}

// The lock covers the map, not the use of the Kind returned. Each Kind has its own allocation, so
// the reference holds while later calls add entries.
RunListings::Kind& RunListings::Find(std::string_view kind) {
  std::lock_guard lock(mu_);
  auto it = kinds_.find(kind);
  if (it == kinds_.end()) it = kinds_.emplace(std::string(kind), std::make_unique<Kind>()).first;
  return *it->second;
}

}  // namespace skelvane::provider
