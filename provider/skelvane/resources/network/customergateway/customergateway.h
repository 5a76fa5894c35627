// skelvane_customer_gateway: the customer's own VPN device (its address, optionally its LAN-side
// address and block, and its tunnel type), which VPN connections refer to. Name and description
// change in place, one modify request each; everything else replaces it. A create waits until
// the gateway is no longer pending, a delete until it is gone; nothing here locks.
#pragma once

#include <expected>
#include <map>
#include <string>

#include "framework/schema/resource_data.h"
#include "framework/schema/schema.h"
#include "sdk/runtime/errors.h"
#include "sdk/service/computing/types/fwd.h"

namespace skelvane::sdk::computing {
class Client;
}

namespace skelvane::provider {
class RunListings;
}

namespace skelvane::provider::customergateway {

// The `type` attribute's value to the create request's Type; a value it does not hold (the empty
// one of an unset `type`) maps to the empty value, which the request leaves out.
const std::map<std::string, std::string, std::less<>>& typeTable();

schema::Resource New();
schema::SchemaMap newSchema();

using Computing = sdk::computing::Client;

schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const Computing& client,
                           RunListings& run);
schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const Computing& client);
schema::Diagnostics update(const Context& ctx, schema::ResourceData& d, const Computing& client);
schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const Computing& client);

sdk::computing::CreateCustomerGatewayInput expandCreateCustomerGatewayInput(
    const schema::ResourceData& d);
sdk::computing::UlmixModifyCustomerGatewayAttributeInput
expandUlmixModifyCustomerGatewayAttributeInputForUlmixCustomerGatewayName(
    const schema::ResourceData& d);
sdk::computing::UlmixModifyCustomerGatewayAttributeInput
expandUlmixModifyCustomerGatewayAttributeInputForUlmixCustomerGatewayDescription(
    const schema::ResourceData& d);

// Describe answer to resource data. `out` null or an empty gateway list: the gateway is gone; an
// answer without its gateway list is an error. The answer has no type: a configured one stays,
// otherwise it is inferred from the LAN-side block.
std::expected<void, std::string> flatten(schema::ResourceData& d,
                                         const sdk::computing::DescribeCustomerGatewaysOutput* out);

}  // namespace skelvane::provider::customergateway
