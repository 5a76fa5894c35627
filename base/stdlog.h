// The process's standard logger: one entry per call on standard error, stamped with the local
// date and time ("2006/01/02 15:04:05 message"), a newline added when the message lacks one.
// Whole entries are written under one lock, so entries of concurrent callers never mix.
// Terraform reads the plugin's standard error line by line and files each line in its log.
#pragma once

#include <cstdio>
#include <string_view>

namespace skelvane::stdlog {

// Writes one entry: stamp, a blank, `message`.
void Print(std::string_view message);

// Same entry with `prefix` before the stamp (as in "SDK 2026/12/16 19:40:10 message").
void PrintWithPrefix(std::string_view prefix, std::string_view message);

// Redirects entries (tests); nullptr restores standard error. Not for concurrent use with Print.
void SetOutputForTesting(std::FILE* out);

}  // namespace skelvane::stdlog
