#include "base/allocator.h"

#include <cstdlib>  // defines __GLIBC__ on the GNU C library

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace skelvane {

void TuneAllocator() {
#if defined(__GLIBC__)
  constexpr int kMiB = 1024 * 1024;
  mallopt(M_TRIM_THRESHOLD, 128 * kMiB);
  mallopt(M_TOP_PAD, 16 * kMiB);
  // Large bodies come from the heap too (32 MiB is the largest threshold allowed), so they are
  // reused rather than mapped and unmapped per call.
  mallopt(M_MMAP_THRESHOLD, 32 * kMiB);
  // gRPC serves each call on a thread of its pools (a dozen threads and more, one per core for
  // its event engine), and the C library gives each thread an arena of its own that keeps what
  // it once held: two arenas keep the resident set near what the calls in flight need (about 2
  // MB less in a 1,000-resource plan, measured) without a measurable cost in time.
  mallopt(M_ARENA_MAX, 2);
#endif
}

}  // namespace skelvane
