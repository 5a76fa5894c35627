// The process's standard logger: one entry per call on standard error, stamped with the local
// date and time ("2006/01/02 15:04:05 message"), a newline added when the message lacks one.
// Whole entries are written under one lock, so entries of concurrent callers never mix.
// Terraform reads the plugin's standard error line by line and files each line in its log.
#pragma once

#include <functional>
#include <string_view>

namespace skelvane::stdlog {

// Writes one entry: stamp, a blank, `message`.
void Print(std::string_view message);

// Same entry with `prefix` before the stamp (as in "SDK 2026/12/16 19:40:10 message").
void PrintWithPrefix(std::string_view prefix, std::string_view message);

// Where whole entries go (stamp and newline included). The plugin server installs a sink that
// hands entries to the host's log as structured records; tests capture entries. An empty
// function restores plain standard error. Install sinks before concurrent logging starts.
using Sink = std::function<void(std::string_view entry)>;
void SetSink(Sink sink);

}  // namespace skelvane::stdlog
