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
  // it once held. One arena for all: every thread reuses what another freed, so the resident set
  // stays near what the calls in flight need (a 1,000-resource plan 0.1-0.4 MB below two arenas,
  // about 2 MB below one per thread, measured); the calls spend little of their time in malloc,
  // and a plan or apply showed no cost in time.
  mallopt(M_ARENA_MAX, 1);
#endif
}

void ReleaseFreeMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace skelvane
