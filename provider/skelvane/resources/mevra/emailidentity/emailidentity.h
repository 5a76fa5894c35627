// skelvane_mevra_email_identity: one e-mail address registered as a sending identity of the mail
// service. Known by the address; a new address replaces it.
#pragma once

#include <expected>
#include <string>

#include "framework/schema/resource_data.h"
#include "framework/schema/schema.h"
#include "sdk/service/mevra/types/fwd.h"

namespace skelvane::sdk::mevra {
class Client;
}

namespace skelvane::provider::emailidentity {

schema::Resource New();

using MEVRA = sdk::mevra::Client;
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const MEVRA& client);
schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const MEVRA& client);
schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const MEVRA& client);

sdk::mevra::VerifyEmailIdentityInput expandVerifyEmailIdentityInput(const schema::ResourceData& d);
// Attribute answer to resource data; see mevra::Locate.
std::expected<void, std::string> flatten(
    schema::ResourceData& d, const sdk::mevra::GetIdentityVerificationAttributesOutput& out);

}  // namespace skelvane::provider::emailidentity
