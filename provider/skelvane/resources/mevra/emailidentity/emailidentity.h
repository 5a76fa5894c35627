// skelvane_mevra_email_identity: one e-mail address registered as a sending identity of the mail
// service. Known by the address; a new address replaces it.
#pragma once

#include "provider/skelvane/resources/mevra/identity.h"

namespace skelvane::provider::emailidentity {

inline constexpr mevra::IdentityTexts kTexts{
    .attribute = "email",
    .description = "Provides an MEVRA email identity resource",
    .attribute_description = "The email address to assign to MEVRA",
    .create_error = "failed creating email: {}",
    .read_error = "failed reading email: {}",
    .delete_error = "failed deleting email error: {}",
};
using Identity = mevra::VerificationIdentity<kTexts, sdk::mevra::VerifyEmailIdentityInput,
                                             &sdk::mevra::VerifyEmailIdentityInput::EmailAddress,
                                             &sdk::mevra::Client::VerifyEmailIdentity>;

inline schema::Resource New() {
  return Identity::New();
}
inline sdk::mevra::VerifyEmailIdentityInput expandVerifyEmailIdentityInput(
    const schema::ResourceData& d) {
  return Identity::Expand(d);
}
inline std::expected<void, std::string> flatten(
    schema::ResourceData& d, const sdk::mevra::GetIdentityVerificationAttributesOutput& out) {
  return Identity::Flatten(d, out);
}

}  // namespace skelvane::provider::emailidentity
