#include "provider/skelvane/provider_config/config.h"

#include <memory>
#include <string>

#include "base/stdlog.h"
#include "provider/skelvane/client/client.h"
#include "provider/skelvane/client/proof_listings.h"
#include "provider/skelvane/validator/validator.h"
#include "sdk/runtime/retry.h"
#include "sdk/skelvane/config.h"

namespace skelvane::provider {
namespace {

// Every client makes one attempt of a write (a read goes on through what may pass until its
// call's deadline, sdk::ReadCourse), logs each request and response with its body, and logs
// through the debug logger.
void Adjust(sdk::Config& cfg) {
  cfg.Retryer = [] { return sdk::NopRetryer(); };
  cfg.ClientLogMode = sdk::LogRequestWithBody | sdk::LogResponseWithBody;
  cfg.Logger = std::make_shared<debugLogger>();
}

sdk::Config Record(const schema::ResourceData& d, const char* access, const char* secret,
                   const char* region) {
  sdk::Config cfg = sdk::NewConfig(d.GetString(access), d.GetString(secret), d.GetString(region));
  Adjust(cfg);
  return cfg;
}

}  // namespace

std::expected<schema::Meta, schema::Diagnostics> configure(const Context&,
                                                           schema::ResourceData& d) {
  // The regions become part of the endpoints' host names. The plan has checked the values it
  // saw; this also holds when the configure step sees other ones (an environment that changed).
  schema::Diagnostics bad;
  for (const char* name : {"region", "storage_region"}) {
    const std::string value = d.GetString(name);
    if (!validator::IsHostLabel(value)) {
      bad.AddError(validator::HostLabelMessage(name, value), "", cty::Path().Attr(name));
    }
  }
  if (bad.HasError()) return std::unexpected(std::move(bad));
  sdk::Config general = Record(d, "access_key", "secret_key", "region");
  sdk::Config storage = Record(d, "storage_access_key", "storage_secret_key", "storage_region");
  std::shared_ptr<const Client> client = New(std::move(general), std::move(storage));
  return std::const_pointer_cast<Client>(client);
}

std::string NameScope(const schema::ResourceData& d) {
  return ScopeText(GeneralScope(d.GetString("region"), d.GetString("access_key")));
}

void debugLogger::Logf(std::string_view classification, std::string_view message) const {
  if (classification.empty()) {
    stdlog::Print(message);
    return;
  }
  std::string entry;
  entry.reserve(classification.size() + 1 + message.size());
  entry.append(classification).append(" ").append(message);
  stdlog::Print(entry);
}

}  // namespace skelvane::provider
