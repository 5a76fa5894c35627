// The client set: one client per cloud service, built once by configure and handed, read-only,
// to every resource and data-source callback as the provider's meta value.
#pragma once

#include <memory>

#include "sdk/service/computing/api_client.h"
#include "sdk/skelvane/config.h"

namespace skelvane::provider {

// Service clients join the set as they are built; each one is built from the general
// configuration record, except object storage, which gets the storage record.
struct Client {
  std::shared_ptr<const sdk::computing::Client> Computing;
};

// Builds every client of the set; cannot fail (missing keys show on the first request).
std::shared_ptr<const Client> New(sdk::Config general, sdk::Config storage);

}  // namespace skelvane::provider
