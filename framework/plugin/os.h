// The few operating-system touches of the plugin server, kept in one place so that a port to
// another system is a port of os_posix.cpp alone.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace skelvane::plugin::os {

// The variable's value; nullopt when it is not set.
std::optional<std::string> GetEnv(const char* name);

// The host sends Ctrl-C to the whole process group and then asks for Stop itself, so an
// interrupt must not kill the plugin. A closed log pipe must not kill it either.
void IgnoreInterruptAndBrokenPipe();

// Writes all of `data` to standard output / standard error, unbuffered. False on failure.
bool WriteStdout(std::string_view data);
bool WriteStderr(std::string_view data);

// After the handshake line, standard output belongs to the host's log: anything written there
// later (by us or a library) goes to standard error.
void RedirectStdoutToStderr();

// True when nothing listens on 127.0.0.1:`port` right now (a probe before gRPC binds it).
bool LoopbackPortFree(int port);

// Calls `on_exit` once, from a thread of its own, when the process that started this one has
// ended: a host that was killed can no longer ask us to shut down, and a plugin left behind
// would keep its listener open for good.
void WatchParent(std::function<void()> on_exit);

// A folder of this user's that every plugin process started by the same run of the host shares
// (named by `prefix`, the host's process ID and its start time), made on first call; nullopt where
// none can be had. Made fresh, it first removes the folders of runs that have ended: only a real
// folder of this user's that no one else may enter, and in it only this user's plain files; a
// link or a file of such a name, and what a link points at, are left alone.
std::optional<std::string> HostRunFolder(std::string_view prefix);

// A folder of this user's that outlasts the run, named `name`, for what one run leaves the next
// (under $XDG_STATE_HOME, else ~/.local/state), made on first call; nullopt where none can be
// had, or where one of that name is not a real folder that only this user may enter.
std::optional<std::string> UserStateFolder(std::string_view name);

// Ends the process at once, without running static destructors (gRPC threads may still be
// alive), after flushing the C standard streams.
[[noreturn]] void ExitNow(int status);

}  // namespace skelvane::plugin::os
