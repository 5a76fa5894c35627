#include "provider/skelvane/client/client.h"

namespace skelvane::provider {

std::shared_ptr<const Client> New(sdk::Config general, sdk::Config storage) {
  auto c = std::make_shared<Client>();
  c->general = std::move(general);
  c->storage = std::move(storage);
  return c;
}

}  // namespace skelvane::provider
