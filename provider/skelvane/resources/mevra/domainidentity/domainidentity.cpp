#include "provider/skelvane/resources/mevra/domainidentity/domainidentity.h"

#include <string>
#include <vector>

#include "provider/skelvane/client/client.h"
#include "provider/skelvane/resources/mevra/identity.h"
#include "sdk/service/mevra/api_client.h"
#include "sdk/service/mevra/types/identities.h"

namespace skelvane::provider::domainidentity {

schema::Resource New() {
  return {
      .schema = {{"domain", mevra::Name("The domain name to assign to MEVRA")}},
      .description = "Provides an MEVRA domain identity resource",
      .create = WithClient(create),
      .read = WithClient(read),
      .del = WithClient(del),
      .importer = schema::ImportPassthrough(),
      .timeouts = schema::ResourceTimeouts{.default_ = std::chrono::minutes(5)},
  };
}

// The ID is the configured domain, known before the call: a create whose outcome is unknown
// keeps it, so the identity is recorded as tainted instead of being lost.
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const MEVRA& client) {
  const auto input = expandVerifyDomainIdentityInput(d);
  if (auto out = client.VerifyDomainIdentity(ctx, &input); !out) {
    return CreateErrorDiag(d, d.GetString("domain"), out.error(), "failed creating domain: {}");
  }
  d.SetId(d.GetString("domain"));
  return read(ctx, d, client);
}

schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const MEVRA& client) {
  sdk::mevra::GetIdentityVerificationAttributesInput input;
  input.Identities = std::vector<std::string>{d.Id()};
  auto out = client.GetIdentityVerificationAttributes(ctx, &input);
  if (!out) return ApiErrorDiag(out.error(), "failed reading domain: {}");
  if (auto r = flatten(d, *out); !r) return schema::ErrorDiag(r.error());
  return {};
}

schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const MEVRA& client) {
  sdk::mevra::DeleteIdentityInput input;
  input.Identity = d.Id();
  if (auto out = client.DeleteIdentity(ctx, &input); !out) {
    return ApiErrorDiag(out.error(), "failed deleting domain error: {}");
  }
  d.SetId("");
  return {};
}

sdk::mevra::VerifyDomainIdentityInput expandVerifyDomainIdentityInput(
    const schema::ResourceData& d) {
  sdk::mevra::VerifyDomainIdentityInput in;
  in.Domain = d.GetString("domain");
  return in;
}

std::expected<void, std::string> flatten(
    schema::ResourceData& d, const sdk::mevra::GetIdentityVerificationAttributesOutput& out) {
  auto entry = mevra::Locate(d, "domain", out.VerificationAttributes, "VerificationAttributes");
  if (!entry) return std::unexpected(entry.error());
  return {};
}

}  // namespace skelvane::provider::domainidentity
