#include "provider/skelvane/client/run_routes.h"

#include <utility>

#include "framework/plugin/os.h"
#include "sdk/runtime/http.h"
#include "sdk/runtime/strings.h"

namespace skelvane::provider {

RunRoutes::RunRoutes(std::function<std::optional<std::string>()> folder)
    : folder_fn_(std::move(folder)) {}

const std::optional<std::string>& RunRoutes::File() const {
  std::call_once(file_once_, [this] {
    if (!folder_fn_) return;
    if (auto folder = folder_fn_()) file_ = *folder + "/routes";
  });
  return file_;
}

void RunRoutes::Append(std::string_view line) {
  std::string whole(line);
  whole += '\n';
  // One append of the whole line: the lines of the run's processes never mix.
  if (File() && plugin::os::AppendOwnFile(*File(), whole)) return;
  std::lock_guard lock(mu_);
  own_ += whole;
}

std::string RunRoutes::Lines() const {
  std::string out;
  if (File()) out = plugin::os::ReadOwnFile(*File()).value_or("");
  std::lock_guard lock(mu_);
  return out + own_;
}

bool RunRoutes::AnsweredBefore(std::string_view endpoint) const {
  std::lock_guard lock(mu_);
  return placed_.contains(endpoint);
}

void RunRoutes::Placed(std::string_view endpoint) {
  std::lock_guard lock(mu_);
  if (!placed_.contains(endpoint)) placed_.emplace(endpoint);
}

void RunRoutes::NotePlace(const schema::Resource& type, const std::string& endpoint) {
  if (endpoint.empty()) return;
  std::lock_guard lock(mu_);
  places_.try_emplace(&type, endpoint);
}

std::string RunRoutes::PlaceOf(const schema::Resource& type) const {
  std::lock_guard lock(mu_);
  const auto it = places_.find(&type);
  return it == places_.end() ? std::string() : it->second;
}

std::string EndpointOfUrl(std::string_view url) {
  sdk::HttpRequest req;
  if (!req.SetURL(url) || req.Host.empty()) return {};
  return req.Scheme + "://" + sdk::ToLower(req.Host);
}

}  // namespace skelvane::provider
