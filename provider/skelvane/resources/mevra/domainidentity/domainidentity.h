// skelvane_mevra_domain_identity: a domain registered as a sending identity of the mail service,
// which starts its verification. Known by the domain; a new domain replaces it.
#pragma once

#include <expected>
#include <string>

#include "framework/schema/resource_data.h"
#include "framework/schema/schema.h"
#include "sdk/service/mevra/types/fwd.h"

namespace skelvane::sdk::mevra {
class Client;
}

namespace skelvane::provider::domainidentity {

schema::Resource New();

using MEVRA = sdk::mevra::Client;
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const MEVRA& client);
schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const MEVRA& client);
schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const MEVRA& client);

sdk::mevra::VerifyDomainIdentityInput expandVerifyDomainIdentityInput(
    const schema::ResourceData& d);
// Attribute answer to resource data; see mevra::Locate.
std::expected<void, std::string> flatten(
    schema::ResourceData& d, const sdk::mevra::GetIdentityVerificationAttributesOutput& out);

}  // namespace skelvane::provider::domainidentity
