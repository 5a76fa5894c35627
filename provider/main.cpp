// terraform-provider-skelvane: tunes the allocator, then hands the provider to the plugin server
// and does nothing else.
#include <memory>

#include "base/allocator.h"
#include "framework/plugin/serve.h"
#include "framework/schema/grpc_provider.h"
#include "provider/skelvane/provider/provider.h"

int main() {
  skelvane::TuneAllocator();
  skelvane::plugin::Serve([] {
    return skelvane::schema::NewProviderServer(
        std::make_shared<const skelvane::schema::Provider>(skelvane::provider::Provider()));
  });
}
