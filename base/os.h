// The operating system's part of the layers below the plugin server (base/ and sdk/): the
// loader behind SharedLibrary (shared_library.h) and the functions below. All are defined in
// os_posix.cpp, so that a port of these layers to another system is a port of that file alone
// (allocator.cpp tunes the GNU C library's allocator and does nothing elsewhere); the plugin
// server's own touches sit behind framework/plugin/os.h.
#pragma once

#include <ctime>

namespace skelvane::os {

// Calls `in_child` in the child of every later fork, before the child's code goes on. False when
// the hook could not be set. Where the system has no fork the hook is never called.
bool OnForkInChild(void (*in_child)());

// `t` as the date and time of the system's time zone (the C standard's std::localtime shares
// its answer between threads).
std::tm LocalTime(std::time_t t);

}  // namespace skelvane::os
