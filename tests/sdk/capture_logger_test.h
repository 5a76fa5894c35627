// A logger for tests that check what reaches the log: it keeps every entry as
// "<classification>|<message>".
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/runtime/logging.h"

namespace skelvane::sdk::testing {

class CaptureLogger final : public Logger {
 public:
  void Logf(std::string_view classification, std::string_view message) const override {
    std::lock_guard lock(mu);
    entries.push_back(std::string(classification) + "|" + std::string(message));
  }
  mutable std::mutex mu;
  mutable std::vector<std::string> entries;
};

}  // namespace skelvane::sdk::testing
