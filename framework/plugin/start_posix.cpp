// The first thing a plugin executable does, before any static initialiser of its own or of the
// libraries linked into it runs (gRPC's, protobuf's, the provider's tables take a few
// milliseconds): a Ctrl-C reaches the host's whole process group, also a plugin that has only
// just been started, and the host then ends the run through Stop itself. Linked into each
// plugin executable (skelvane_plugin_link_options), never into a library or a test.
#include "framework/plugin/os.h"

namespace {

void AtStart(int, char**, char**) {
  skelvane::plugin::os::IgnoreInterruptAndBrokenPipe();
}

// The loader runs an executable's pre-initialisers before every other initialiser.
[[gnu::used, gnu::section(".preinit_array")]] void (*const kAtStart)(int, char**, char**) = AtStart;

}  // namespace
