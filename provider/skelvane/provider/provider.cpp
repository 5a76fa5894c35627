#include "provider/skelvane/provider/provider.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "provider/skelvane/datasources/computing/image/image.h"
#include "provider/skelvane/provider_config/config.h"
#include "provider/skelvane/resources/computing/keypair/keypair.h"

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

schema::Schema Setting(const char* variable, bool sensitive, std::string description) {
  schema::Schema s = schema::String();
  s.optional = true;
  s.sensitive = sensitive;
  s.description = std::move(description);
  s.default_func = EnvDefault(variable);
  return s;
}

}  // namespace

schema::Provider Provider() {
  schema::Provider p;
  p.schema.emplace("access_key",
                   Setting("SKELVANE_ACCESS_KEY_ID", true,
                           "This is the SKELVANE access key. It must be provided, but it can also "
                           "be sourced from the `SKELVANE_ACCESS_KEY_ID` env var."));
  p.schema.emplace("secret_key",
                   Setting("SKELVANE_SECRET_ACCESS_KEY", true,
                           "This is the SKELVANE secret key. It must be provided, but it can also "
                           "be sourced from the `SKELVANE_SECRET_ACCESS_KEY` env var."));
  p.schema.emplace("region",
                   Setting("SKELVANE_DEFAULT_REGION", false,
                           "This is the SKELVANE region. It must be provided, but it can also be "
                           "sourced from the `SKELVANE_DEFAULT_REGION` env var."));
  p.schema.emplace(
      "storage_access_key",
      Setting("SKELVANE_STORAGE_ACCESS_KEY_ID", true,
              "This is the SKELVANE access key for Object Storage Service. It must be provided if "
              "you are using Object Storage service, but it can also be sourced from the "
              "`SKELVANE_STORAGE_ACCESS_KEY_ID` env var."));
  p.schema.emplace(
      "storage_secret_key",
      Setting("SKELVANE_STORAGE_SECRET_ACCESS_KEY", true,
              "This is the SKELVANE secret key for Object Storage Service. It must be provided if "
              "you are using Object Storage service, but it can also be sourced from the "
              "`SKELVANE_STORAGE_SECRET_ACCESS_KEY` env var."));
  p.schema.emplace(
      "storage_region",
      Setting("SKELVANE_STORAGE_REGION", false,
              "This is the SKELVANE region for Object Storage Service. It must be provided if you "
              "are using Object Storage service, but it can also be sourced from the "
              "`SKELVANE_STORAGE_REGION` env var."));

  // Resource and data-source types join the registry as they are built.
  p.data_sources.emplace("skelvane_image", image::New());
  p.resources.emplace("skelvane_key_pair", keypair::New());

  p.configure = configure;
  return p;
}

}  // namespace skelvane::provider
