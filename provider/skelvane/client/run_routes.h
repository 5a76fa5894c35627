// What the run's processes share of the routes their calls took, and where each type's objects
// are made.
//
// Terraform starts a fresh plugin process for each phase of a command (and one per provider
// configuration): what the transport of one learns of an endpoint (it answers, it refuses, it
// takes requests and answers none) is kept for the others in a file of the run's shared folder
// (schema::HostRunFolder), which ends with the run. The transport writes lines of digests and
// times there, never a host or a credential (sdk::RouteRecord). What an earlier run proves comes
// from the state: each object keeps in its private data the endpoint it was last found at
// (schema::Provider::place), and Terraform hands it back with the object (Provider::placed).
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "framework/schema/schema.h"
#include "sdk/runtime/route_record.h"

namespace skelvane::provider {

class RunRoutes final : public sdk::RouteRecord {
 public:
  // `folder` gives the run's shared folder on first use (unset, or nullopt: this process alone).
  explicit RunRoutes(std::function<std::optional<std::string>()> folder = {});

  void Append(std::string_view line) override;
  std::string Lines() const override;
  bool AnsweredBefore(std::string_view endpoint) const override;

  // The state holds an object last found at `endpoint` ("https://host:port").
  void Placed(std::string_view endpoint);

  // The endpoint that the callbacks of `type` call: its service's (NotePlace, by the adapter that
  // runs them), or "" before one ran in this process.
  void NotePlace(const schema::Resource& type, const std::string& endpoint);
  std::string PlaceOf(const schema::Resource& type) const;

 private:
  const std::optional<std::string>& File() const;

  std::function<std::optional<std::string>()> folder_fn_;
  mutable std::once_flag file_once_;
  mutable std::optional<std::string> file_;
  mutable std::mutex mu_;
  std::string own_;  // the lines of this process, where there is no folder
  std::set<std::string, std::less<>> placed_;
  std::map<const schema::Resource*, std::string> places_;
};

// "https://host:port" of a service endpoint's URL, the host in lower case ("" for none).
std::string EndpointOfUrl(std::string_view url);

}  // namespace skelvane::provider
