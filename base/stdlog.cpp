/*
 * Builds each entry on the caller's thread, then delivers it under one lock to the sink or,
 * without one, to stderr.
 */
#include "base/stdlog.h"

#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

#include "base/os.h"

namespace skelvane::stdlog {
namespace {

std::mutex& Mu() {
  static std::mutex mu;
  return mu;
}
Sink& CurrentSink() {
  static Sink sink;
  return sink;
}

void Write(std::string_view prefix, std::string_view message) {
  const std::tm tm = os::LocalTime(std::time(nullptr));
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &tm);
  std::string entry;
  // 20 is the stamp: date 10, time 8, two blanks.
  entry.reserve(prefix.size() + 20 + message.size() + 1);
  entry.append(prefix).append(stamp).append(message);
  if (entry.empty() || entry.back() != '\n') entry.push_back('\n');
  std::lock_guard lk(Mu());
  // Runs with the lock held, so a sink must not call Print or SetSink: the mutex is not recursive.
  if (const Sink& sink = CurrentSink()) {
    sink(entry);
    return;
  }
  std::fwrite(entry.data(), 1, entry.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

void Print(std::string_view message) { Write({}, message); }
void PrintWithPrefix(std::string_view prefix, std::string_view message) { Write(prefix, message); }
void SetSink(Sink sink) {
  // Waits for a delivery under way, so the old sink is idle once replaced.
  std::lock_guard lk(Mu());
  CurrentSink() = std::move(sink);
}

}  // namespace skelvane::stdlog
