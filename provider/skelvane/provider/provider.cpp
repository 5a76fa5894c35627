#include "provider/skelvane/provider/provider.h"

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "provider/skelvane/client/client.h"
#include "provider/skelvane/client/cloud_clock.h"
#include "provider/skelvane/client/steps.h"
#include "provider/skelvane/provider/registry.h"
#include "provider/skelvane/provider_config/config.h"
#include "provider/skelvane/validator/validator.h"

namespace skelvane::provider {
namespace {

// The default of a setting: its environment variable at the moment the framework asks, when
// non-empty; otherwise no default.
schema::DefaultFunc EnvDefault(const char* variable) {
  return [variable]() -> std::expected<std::optional<cty::Value>, std::string> {
    const char* v = std::getenv(variable);
    if (v == nullptr || *v == '\0') return std::nullopt;
    return cty::StringVal(v);
  };
}

enum class Kind { kKey, kRegion };

// A key is sensitive; a region becomes part of the endpoint's host name, so it must be a host
// label (checked at plan time, on the configured value and on the environment's).
schema::Schema Setting(Kind kind, const char* variable, std::string description) {
  return {
      .type = schema::ValueType::kString,
      .optional = true,
      .sensitive = kind == Kind::kKey,
      .description = std::move(description),
      .default_func = EnvDefault(variable),
      .validate_diag_func = kind == Kind::kRegion ? validator::HostLabel : nullptr,
  };
}

}  // namespace

schema::Provider Provider() {
  schema::Provider p{
      .schema =
          {
              {"access_key",
               Setting(Kind::kKey, "SKELVANE_ACCESS_KEY_ID",
                       "This is the SKELVANE access key. It must be provided, but it can also "
                       "be sourced from the `SKELVANE_ACCESS_KEY_ID` env var.")},
              {"secret_key",
               Setting(Kind::kKey, "SKELVANE_SECRET_ACCESS_KEY",
                       "This is the SKELVANE secret key. It must be provided, but it can also "
                       "be sourced from the `SKELVANE_SECRET_ACCESS_KEY` env var.")},
              {"region",
               Setting(Kind::kRegion, "SKELVANE_DEFAULT_REGION",
                       "This is the SKELVANE region. It must be provided, but it can also be "
                       "sourced from the `SKELVANE_DEFAULT_REGION` env var.")},
              {"storage_access_key",
               Setting(Kind::kKey, "SKELVANE_STORAGE_ACCESS_KEY_ID",
                       "This is the SKELVANE access key for Object Storage Service. It must be "
                       "provided if you are using Object Storage service, but it can also be "
                       "sourced from the `SKELVANE_STORAGE_ACCESS_KEY_ID` env var.")},
              {"storage_secret_key",
               Setting(Kind::kKey, "SKELVANE_STORAGE_SECRET_ACCESS_KEY",
                       "This is the SKELVANE secret key for Object Storage Service. It must be "
                       "provided if you are using Object Storage service, but it can also be "
                       "sourced from the `SKELVANE_STORAGE_SECRET_ACCESS_KEY` env var.")},
              {"storage_region",
               Setting(Kind::kRegion, "SKELVANE_STORAGE_REGION",
                       "This is the SKELVANE region for Object Storage Service. It must be "
                       "provided if you are using Object Storage service, but it can also be "
                       "sourced from the `SKELVANE_STORAGE_REGION` env var.")},
          },
      .configure = configure,
      .name_scope = NameScope,
      .place = PlaceOf,
      .placed = StatePlaced,
      // The cloud lists a new object within a minute of its create's answer (a bucket, a group,
      // a record set a moment after; the waits of the types allow the same).
      .shown_within = std::chrono::minutes(1),
      .shared_clock = [](const schema::Meta& meta,
                         Context::Clock::time_point at) -> std::optional<schema::SharedTime> {
        const auto* client = schema::MetaAs<Client>(meta);
        if (client == nullptr || !client->Clock) return std::nullopt;
        return client->Clock->At(at);
      },
  };
  Register(p);
  ReadBeforeDeletes(p);
  return p;
}

}  // namespace skelvane::provider
