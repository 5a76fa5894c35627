// skelvane_mevra_domain_dkim: DKIM signing asked for a verified domain of the mail service, with
// the tokens the domain's DNS must publish. Destroying it sends nothing: the domain's DKIM
// setting stays as it is in the service.
#pragma once

#include <expected>
#include <string>

#include "framework/schema/resource_data.h"
#include "framework/schema/schema.h"
#include "sdk/service/mevra/types/fwd.h"

namespace skelvane::sdk::mevra {
class Client;
}

namespace skelvane::provider::domaindkim {

schema::Resource New();

using MEVRA = sdk::mevra::Client;
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const MEVRA& client);
schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const MEVRA& client);
schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const MEVRA& client);

sdk::mevra::VerifyDomainDkimInput expandVerifyDomainDkimInput(const schema::ResourceData& d);
// Attribute answer to resource data: the domain (see mevra::Locate) and its tokens in the
// service's order; an entry without its attributes is an error.
std::expected<void, std::string> flatten(schema::ResourceData& d,
                                         const sdk::mevra::GetIdentityDkimAttributesOutput& out);

}  // namespace skelvane::provider::domaindkim
