// Process-wide tuning of the C library's allocator, done once at start-up.
#pragma once

namespace skelvane {

// Keeps freed heap memory in the process instead of returning it to the system after every
// large answer: decoding a big describe answer frees and takes megabytes at a time, and with
// the C library's default thresholds each call then shrinks and regrows the heap many times
// (measured: five times slower). Also bounds the number of arenas, which otherwise grows with
// the threads. A no-op where the C library offers no such switch.
void TuneAllocator();

// Hands the pages of freed heap memory back to the system once, for a process whose start-up
// leaves garbage behind (keys, certificates, library set-up) that its steady work would not
// reuse. A no-op where the C library offers no such call.
void ReleaseFreeMemory();

}  // namespace skelvane
