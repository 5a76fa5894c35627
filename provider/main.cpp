// terraform-provider-skelvane: tunes the allocator, then hands the provider to the plugin server
// and does nothing else. Started with "-neighbours" alone, it prints the neighbours its types
// declare (schema::NeighbourTable) and exits: the tests generate their rename checks from it.
// Started with "-passing", it prints each kind's passing states (passing::Json), which the tests
// check against the fake cloud's.
#include <memory>
#include <string_view>

#include "base/allocator.h"
#include "framework/plugin/os.h"
#include "framework/plugin/serve.h"
#include "framework/schema/grpc_provider.h"
#include "provider/skelvane/client/passing.h"
#include "provider/skelvane/provider/provider.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "-neighbours") {
    const bool written = skelvane::plugin::os::WriteStdout(
        skelvane::schema::NeighbourTable(skelvane::provider::Provider()));
    return written ? 0 : 1;
  }
  if (argc == 2 && std::string_view(argv[1]) == "-passing") {
    const bool written = skelvane::plugin::os::WriteStdout(
        skelvane::provider::passing::Json(skelvane::provider::Provider()));
    return written ? 0 : 1;
  }
  skelvane::TuneAllocator();
  skelvane::plugin::Serve([] {
    return skelvane::schema::NewProviderServer(
        std::make_shared<const skelvane::schema::Provider>(skelvane::provider::Provider()));
  });
}
