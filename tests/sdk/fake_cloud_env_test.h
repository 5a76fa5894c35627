// The fake cloud for a test process that calls it over real HTTPS: a gtest environment that
// starts it once, points the API domain, the trust store and the keys at it (all read once per
// process, so it must run before any client resolves an endpoint), and its control path.
// SKELVANE_PYTHON, the interpreter the build found, is defined for every test (a version manager's
// shim in front of `python3` on the PATH costs about a second per start, and every test process
// starts the fake cloud).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>

#include "sdk/runtime/middleware.h"
#include "tests/test_paths.h"

namespace skelvane::sdk::testing {

inline std::string RunCommand(const std::string& cmd) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
  if (!p) return out;
  std::array<char, 512> buf;
  while (fgets(buf.data(), buf.size(), p.get())) out += buf.data();
  return out;
}

class FakeCloudEnvironment : public ::testing::Environment {
 public:
  explicit FakeCloudEnvironment(std::string name) : name_(std::move(name)) {}
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / (name_ + "-" + std::to_string(getpid()));
    const std::string ctl =
        std::string(test_paths::SourceDir()) + "/tests/fakecloud/fakecloudctl.py";
    stop_ = std::string(SKELVANE_PYTHON) + " " + ctl + " stop --dir " + dir_.string() +
            " >/dev/null 2>&1";
    const std::string env = RunCommand(std::string(SKELVANE_PYTHON) + " " + ctl + " start --dir " +
                                       dir_.string() + " --watch-pid " + std::to_string(getpid()));
    std::size_t pos = 0;
    while ((pos = env.find("export ", pos)) != std::string::npos) {
      const auto eq = env.find('=', pos);
      const auto nl = env.find('\n', eq);
      std::string value = env.substr(eq + 1, nl - eq - 1);
      if (value.size() >= 2 && value.front() == '\'') value = value.substr(1, value.size() - 2);
      setenv(env.substr(pos + 7, eq - pos - 7).c_str(), value.c_str(), 1);
      pos = nl;
    }
    ASSERT_NE(std::getenv("SKELVANE_API_DOMAIN"), nullptr) << "fake cloud did not start: " << env;
  }
  void TearDown() override {
    std::system(stop_.c_str());
    std::filesystem::remove_all(dir_);
  }

 private:
  std::string name_;
  std::filesystem::path dir_;
  std::string stop_;
};

// Sends `json` to the fake cloud's control path `path` with `method`.
inline bool FakeControl(const std::string& path, const std::string& json,
                        const std::string& method = "POST") {
  const std::string domain = std::getenv("SKELVANE_API_DOMAIN");
  const std::string port = domain.substr(domain.rfind(':') + 1);
  const std::string cmd = std::string(SKELVANE_PYTHON) +
                          " -c 'import sys, json; sys.path.insert(0, sys.argv[1]); "
                          "import fakecloudctl as f; "
                          "f.control_call(int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5], "
                          "json.loads(sys.argv[6]))' " +
                          std::string(test_paths::SourceDir()) + "/tests/fakecloud " + port + " " +
                          std::getenv("SSL_CERT_FILE") + " " + method + " " + path + " '" + json +
                          "'";
  return std::system(cmd.c_str()) == 0;
}

// Makes objects of the control path's `kind` whose `id_field` is each of `names`, for the calls
// that name them (the cloud refuses a name that no object of its kind holds); one made before
// stays as it is.
inline void SeedObjects(const std::string& kind, const std::string& id_field,
                        std::initializer_list<const char*> names) {
  for (const char* name : names) {
    FakeControl("/_fake/objects/" + kind, "{\"" + id_field + "\": \"" + name + "\"}");
  }
}

// For a wait that is meant to run out of time: with these options and kRunOutWait as its maximum
// wait, the waiter polls at once, again kRunOutSecondPoll later, and then ends on its own count
// of the time left, with its time-out text, while kRunOutMargin of its deadline is still ahead.
// A loaded machine makes the polls late but does not let the deadline cut a poll or a sleep
// short (which would end the wait with the call's cancellation or "request cancelled while
// waiting" instead). Every delay is the margin, longer than the time left after the first poll.
inline constexpr std::chrono::milliseconds kRunOutSecondPoll{200};
inline constexpr std::chrono::seconds kRunOutMargin{10};
inline constexpr std::chrono::milliseconds kRunOutWait = kRunOutSecondPoll + kRunOutMargin;

template <class Opts>
void RunOut(Opts& o) {
  o.MinDelay = kRunOutMargin;
  o.MaxDelay = kRunOutMargin;
}

// A waiter option that counts into `sent` the requests its polls send: every attempt, so that a
// poll's read that goes on by itself through a cut answer counts each time it went out.
template <class Opts>
auto CountRequests(int& sent) {
  return [&sent](Opts& o) {
    o.APIOptions.push_back([&sent](middleware::Stack& s) -> Status {
      return s.Insert(middleware::Phase::kFinalize,
                      middleware::Step("CountAttempts",
                                       [&sent](middleware::Call& c, const middleware::Next& n) {
                                         ++sent;
                                         return n(c);
                                       }),
                      "Retry", middleware::Position::kAfter);
    });
  };
}

}  // namespace skelvane::sdk::testing
