// The few operating-system touches of the plugin server and of the notes the processes of a run
// share, kept in one place so that a port to another system is a port of os_posix.cpp alone.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skelvane::plugin::os {

// The variable's value; nullopt when it is not set.
std::optional<std::string> GetEnv(const char* name);

// The host sends Ctrl-C to the whole process group and then asks for Stop itself, so an
// interrupt must not kill the plugin, at any moment of its life: a plugin executable calls this
// before its first static initialiser (start_posix.cpp), and Serve once more. A closed log pipe
// must not kill it either.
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
// link or a file of such a name, and what a link points at, are left alone. So a run's folder
// stays after the run until a later run on the machine makes its own; no other run reads it (its
// name holds the host's process ID and start time), and nothing may rest on what it holds once
// its run has ended.
std::optional<std::string> HostRunFolder(std::string_view prefix);

// Files in a folder of this user's alone (HostRunFolder), which the processes of a run share.
// Nothing is followed: a name is used only as a plain file of this user's with no other name (no
// link, no hard link), so that nothing outside the folder is ever read or written.
//
// Appends `data` to the file `path` with one write (made 0600 where there is none), so that the
// appends of several processes never mix. False when it could not.
bool AppendOwnFile(const std::string& path, std::string_view data);
// The whole text of the file `path`; nullopt when there is none, or it is no file of ours alone.
std::optional<std::string> ReadOwnFile(const std::string& path);
// Makes the file `path` (0600) holding `data`, unless a file of that name is there: a reader sees
// all of it or none, and of several processes only one makes it. True when this call made it.
bool CreateOwnFileOnce(const std::string& path, std::string_view data);
// Removes the file `path` (a name in the folder; what a link points at is left alone).
void RemoveFile(const std::string& path);
// The names in the folder `folder` that begin with `prefix`; none when it cannot be listed.
std::vector<std::string> NamesIn(const std::string& folder, std::string_view prefix);

// This process's ID, and whether the process `pid` still runs.
long ProcessId();
bool ProcessRuns(long pid);

// Ends the process at once, without running static destructors (gRPC threads may still be
// alive), after flushing the C standard streams.
[[noreturn]] void ExitNow(int status);

}  // namespace skelvane::plugin::os
