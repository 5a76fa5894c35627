// The SDK configuration record every service client can be built from.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "sdk/runtime/credentials.h"
#include "sdk/runtime/endpoint.h"
#include "sdk/runtime/errors.h"
#include "sdk/runtime/http.h"
#include "sdk/runtime/logging.h"
#include "sdk/runtime/middleware.h"
#include "sdk/runtime/retry.h"

namespace skelvane::sdk {

// 0 unset, 1 enabled, anything else disabled.
using DualStackEndpointState = std::uint32_t;
using FIPSEndpointState = std::uint32_t;
inline constexpr std::uint32_t kEndpointStateUnset = 0;
inline constexpr std::uint32_t kEndpointStateEnabled = 1;
inline constexpr std::uint32_t kEndpointStateDisabled = 2;

// What a configuration source answers: the state, or nothing when it does not know.
struct SourceAnswer {
  std::uint32_t State = 0;
  bool Found = false;
};

// One entry of ConfigurationSources. A source may offer either question, both or none.
class ConfigurationSource {
 public:
  virtual ~ConfigurationSource() = default;
  // nullopt: the source does not offer this question.
  virtual std::optional<Result<SourceAnswer>> GetUseDualStackEndpoint(const Context& ctx) const {
    return std::nullopt;
  }
  virtual std::optional<Result<SourceAnswer>> GetUseFIPSEndpoint(const Context& ctx) const {
    return std::nullopt;
  }
  // Object storage: whether an access-point ARN of another region may be used (State 1: yes).
  virtual std::optional<Result<SourceAnswer>> GetS3UseARNRegion(const Context& ctx) const {
    return std::nullopt;
  }
};

struct RuntimeEnvironment {
  std::string EnvironmentIdentifier;
  std::string Region;
  std::string EC2InstanceMetadataRegion;
};

using EndpointResolverFunc =
    std::function<Result<ResolvedEndpoint>(std::string_view service, std::string_view region)>;
using EndpointResolverWithOptionsFunc = std::function<Result<ResolvedEndpoint>(
    std::string_view service, std::string_view region, const std::vector<std::any>& options)>;

struct Config {
  std::string Region;
  std::shared_ptr<const CredentialsProvider> Credentials;
  std::shared_ptr<sdk::HttpClient> HTTPClient;
  EndpointResolverFunc EndpointResolver;
  EndpointResolverWithOptionsFunc EndpointResolverWithOptions;
  int RetryMaxAttempts = 0;
  std::string RetryMode;
  std::function<std::shared_ptr<sdk::Retryer>()> Retryer;
  std::vector<std::shared_ptr<const ConfigurationSource>> ConfigurationSources;
  std::vector<middleware::ApiOption> APIOptions;
  std::shared_ptr<const sdk::Logger> Logger;
  sdk::ClientLogMode ClientLogMode = 0;
  std::string DefaultsMode;
  sdk::RuntimeEnvironment RuntimeEnvironment;
};

// Region, a StaticCredentialsProvider with the two keys, and the standard-error logger with the
// prefix "SDK "; never fails, checks nothing.
Config NewConfig(std::string access_key_id, std::string secret_access_key, std::string region);

// The logger NewConfig installs: "SDK " + date and time + [classification + " "] + message.
std::shared_ptr<const sdk::Logger> StandardErrorLogger();

}  // namespace skelvane::sdk
