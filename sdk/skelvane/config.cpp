/*
 * Builds a client configuration from a fixed key pair and a region, with a shared logger that puts
 * "SDK " before each message.
 */
#include "sdk/skelvane/config.h"

#include "base/stdlog.h"
#include "sdk/skelvane/credentials.h"

namespace skelvane::sdk {
namespace {

class StdErrLogger final : public Logger {
 public:
  // Classification "WARN" with message "slow" prints "WARN slow" after the prefix; an empty
  // classification adds no leading space.
  void Logf(std::string_view classification, std::string_view message) const override {
    if (classification.empty()) {
      stdlog::PrintWithPrefix("SDK ", message);
      return;
    }
    std::string line(classification);
    line += ' ';
    line += message;
    stdlog::PrintWithPrefix("SDK ", line);
  }
};

}  // namespace

std::shared_ptr<const Logger> StandardErrorLogger() {
  // Created on first use, with thread-safe initialisation, then shared by every caller.
  static const auto logger = std::make_shared<const StdErrLogger>();
  return logger;
}

Config NewConfig(std::string access_key_id, std::string secret_access_key, std::string region) {
  Config cfg;
  cfg.Region = std::move(region);
  Credentials creds;
  creds.AccessKeyID = std::move(access_key_id);
  creds.SecretAccessKey = std::move(secret_access_key);
  cfg.Credentials = std::make_shared<const StaticCredentialsProvider>(std::move(creds));
  cfg.Logger = StandardErrorLogger();
  return cfg;
}

}  // namespace skelvane::sdk
