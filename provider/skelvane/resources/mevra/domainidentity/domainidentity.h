// skelvane_mevra_domain_identity: a domain registered as a sending identity of the mail service,
// which starts its verification. Known by the domain; a new domain replaces it.
#pragma once

#include "provider/skelvane/resources/mevra/identity.h"

namespace skelvane::provider::domainidentity {

inline constexpr mevra::IdentityTexts kTexts{
    .attribute = "domain",
    .description = "Provides an MEVRA domain identity resource",
    .attribute_description = "The domain name to assign to MEVRA",
    .create_error = "failed creating domain: {}",
    .read_error = "failed reading domain: {}",
    .delete_error = "failed deleting domain error: {}",
};
using Identity = mevra::VerificationIdentity<kTexts, sdk::mevra::VerifyDomainIdentityInput,
                                             &sdk::mevra::VerifyDomainIdentityInput::Domain,
                                             &sdk::mevra::Client::VerifyDomainIdentity>;

inline schema::Resource New() {
  return Identity::New();
}
inline sdk::mevra::VerifyDomainIdentityInput expandVerifyDomainIdentityInput(
    const schema::ResourceData& d) {
  return Identity::Expand(d);
}
inline std::expected<void, std::string> flatten(
    schema::ResourceData& d, const sdk::mevra::GetIdentityVerificationAttributesOutput& out) {
  return Identity::Flatten(d, out);
}

}  // namespace skelvane::provider::domainidentity
