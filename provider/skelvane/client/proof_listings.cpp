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

void RunListings::Answered(std::string_view kind, std::string id) {
  if (id.empty()) return;
  Kind& k = Find(kind);
  std::lock_guard lock(k.answered_mu);
  k.answered.push_back(std::move(id));
}

std::vector<std::string> RunListings::AnsweredIds(std::string_view kind) {
  Kind& k = Find(kind);
  std::lock_guard lock(k.answered_mu);
  return k.answered;
}

namespace {

// The run's listings of each registered service client. A client's address is taken again only
// after its set is gone, and with it the listings that the weak pointer held.
struct Registry {
  std::mutex mu;
  std::map<const void*, std::weak_ptr<RunListings>> of;
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;  // never destroyed: callbacks may outlive main
  return *registry;
}

}  // namespace

std::shared_ptr<RunListings> RunListings::Of(const void* client) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mu);
  if (auto it = r.of.find(client); it != r.of.end()) {
    if (auto listings = it->second.lock()) return listings;
    r.of.erase(it);
  }
  return std::make_shared<RunListings>();
}

void RunListings::Register(const void* client, const std::shared_ptr<RunListings>& listings) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mu);
  std::erase_if(r.of, [](const auto& entry) { return entry.second.expired(); });
  r.of[client] = listings;
}

}  // namespace skelvane::provider
