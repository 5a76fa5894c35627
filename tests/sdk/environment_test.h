// Environment variables as a test sets them, put back as they were when it ends: the proxy
// variables of the transport, say.
#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace skelvane::sdk::testing {

class ScopedEnvironment {
 public:
  // Unsets each of `names`, then sets `set` (whose names may be others).
  ScopedEnvironment(const std::vector<std::string>& names, std::map<std::string, std::string> set) {
    for (const std::string& name : names) Save(name);
    for (const auto& [name, value] : set) Save(name);
    for (const auto& [name, value] : saved_) ::unsetenv(name.c_str());
    for (const auto& [name, value] : set) ::setenv(name.c_str(), value.c_str(), 1);
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  void Save(const std::string& name) {
    if (saved_.contains(name)) return;
    const char* was = std::getenv(name.c_str());
    saved_[name] = was ? std::optional<std::string>(was) : std::nullopt;
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace skelvane::sdk::testing
