// The client set: one client per cloud service, built once by configure and handed, read-only,
// to every resource and data-source callback as the provider's meta value.
#pragma once

#include <memory>

#include "sdk/skelvane/config.h"

namespace skelvane::provider {

struct Client {
  // The two configuration records the clients were built from: every service but object
  // storage uses `general`, object storage uses `storage`.
  sdk::Config general;
  sdk::Config storage;
};

// Builds every client of the set; cannot fail (missing keys show on the first request).
std::shared_ptr<const Client> New(sdk::Config general, sdk::Config storage);

}  // namespace skelvane::provider
