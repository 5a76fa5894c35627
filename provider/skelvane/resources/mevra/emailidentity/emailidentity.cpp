#include "provider/skelvane/resources/mevra/emailidentity/emailidentity.h"

#include <string>
#include <vector>

#include "provider/skelvane/client/client.h"
#include "provider/skelvane/resources/mevra/identity.h"
#include "sdk/service/mevra/api_client.h"
#include "sdk/service/mevra/types/identities.h"

namespace skelvane::provider::emailidentity {

schema::Resource New() {
  return {
      .schema = {{"email", mevra::Name("The email address to assign to MEVRA")}},
      .description = "Provides an MEVRA email identity resource",
      .create = WithClient(create),
      .read = WithClient(read),
      .del = WithClient(del),
      .importer = schema::ImportPassthrough(),
      .timeouts = schema::ResourceTimeouts{.default_ = std::chrono::minutes(5)},
  };
}

// The ID is the configured email, known before the call: a create whose outcome is unknown
// keeps it, so the identity is recorded as tainted instead of being lost.
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const MEVRA& client) {
  const auto input = expandVerifyEmailIdentityInput(d);
  if (auto out = client.VerifyEmailIdentity(ctx, &input); !out) {
    return CreateErrorDiag(d, d.GetString("email"), out.error(), "failed creating email: {}");
  }
  d.SetId(d.GetString("email"));
  return read(ctx, d, client);
}

schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const MEVRA& client) {
  sdk::mevra::GetIdentityVerificationAttributesInput input;
  input.Identities = std::vector<std::string>{d.Id()};
  auto out = client.GetIdentityVerificationAttributes(ctx, &input);
  if (!out) return ApiErrorDiag(out.error(), "failed reading email: {}");
  if (auto r = flatten(d, *out); !r) return schema::ErrorDiag(r.error());
  return {};
}

schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const MEVRA& client) {
  sdk::mevra::DeleteIdentityInput input;
  input.Identity = d.Id();
  if (auto out = client.DeleteIdentity(ctx, &input); !out) {
    return ApiErrorDiag(out.error(), "failed deleting email error: {}");
  }
  d.SetId("");
  return {};
}

sdk::mevra::VerifyEmailIdentityInput expandVerifyEmailIdentityInput(const schema::ResourceData& d) {
  sdk::mevra::VerifyEmailIdentityInput in;
  in.EmailAddress = d.GetString("email");
  return in;
}

std::expected<void, std::string> flatten(
    schema::ResourceData& d, const sdk::mevra::GetIdentityVerificationAttributesOutput& out) {
  auto entry = mevra::Locate(d, "email", out.VerificationAttributes, "VerificationAttributes");
  if (!entry) return std::unexpected(entry.error());
  return {};
}

}  // namespace skelvane::provider::emailidentity
