#include "provider/skelvane/client/client.h"

namespace skelvane::provider {

std::shared_ptr<const Client> New(sdk::Config general, sdk::Config storage) {
  auto c = std::make_shared<Client>();
  c->Computing = std::make_shared<const sdk::computing::Client>(
      sdk::computing::Client::NewFromConfig(general));
  // The object-storage client takes `storage` once it exists.
  (void)storage;
  return c;
}

}  // namespace skelvane::provider
