// A fake cloud for one test process: started before the first test, with the API domain, the
// trust store and the credentials of the process pointed at it (each is read once, so this must
// run before any client resolves an endpoint), and stopped after the last test. Register it with
// ::testing::AddGlobalTestEnvironment(new FakeCloudEnvironment("name")); the executable needs
// SKELVANE_SOURCE_DIR defined.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace skelvane::sdk::testing {

class FakeCloudEnvironment : public ::testing::Environment {
 public:
  explicit FakeCloudEnvironment(std::string name) : name_(std::move(name)) {}

  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / (name_ + "-" + std::to_string(getpid()));
    const std::string ctl = std::string(SKELVANE_SOURCE_DIR) + "/tests/fakecloud/fakecloudctl.py";
    stop_ = "python3 " + ctl + " stop --dir " + dir_.string() + " >/dev/null 2>&1";
    const std::string env = Run("python3 " + ctl + " start --dir " + dir_.string() +
                                " --watch-pid " + std::to_string(getpid()));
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
  static std::string Run(const std::string& cmd) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
    if (!p) return out;
    std::array<char, 512> buf;
    while (fgets(buf.data(), buf.size(), p.get())) out += buf.data();
    return out;
  }

  std::string name_;
  std::filesystem::path dir_;
  std::string stop_;
};

}  // namespace skelvane::sdk::testing
