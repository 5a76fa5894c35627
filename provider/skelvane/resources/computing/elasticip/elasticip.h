// skelvane_elastic_ip: a fixed address, public or private, allocated in an availability zone and
// carrying a description.
//
// The address itself is the resource ID. Every request after the allocation names the address in
// the private- or the public-address member, chosen by the range the address lies in.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "framework/schema/resource_data.h"
#include "framework/schema/schema.h"
#include "sdk/service/computing/types/fwd.h"

namespace skelvane::sdk::computing {
class Client;
}

namespace skelvane::provider {
class RunListings;
}

namespace skelvane::provider::elasticip {

schema::Resource New();
schema::SchemaMap newSchema();

using Computing = sdk::computing::Client;
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const Computing& client,
                           RunListings& run);
schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const Computing& client);
schema::Diagnostics update(const Context& ctx, schema::ResourceData& d, const Computing& client);
schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const Computing& client);

// The address as requests name it: its canonical text, and whether it lies in a private range
// (IPv4 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16, IPv6 fc00::/7). Text that is no address is
// kept as it is and counts as public.
struct AddressClass {
  std::string text;
  bool is_private = false;
};
AddressClass ClassifyAddress(std::string_view id);

sdk::computing::AllocateAddressInput expandAllocateAddressInput(const schema::ResourceData& d);
sdk::computing::DescribeAddressesInput expandDescribeAddressesInput(const schema::ResourceData& d);
sdk::computing::UlmixModifyAddressAttributeInput expandUlmixModifyAddressAttributeInput(
    const schema::ResourceData& d);
sdk::computing::ReleaseAddressInput expandReleaseAddressInput(const schema::ResourceData& d);

// Describe answer to resource data. `out` null or an empty address list: the address is gone; an
// answer without its address list is an error.
std::expected<void, std::string> flatten(schema::ResourceData& d,
                                         const sdk::computing::DescribeAddressesOutput* out);

}  // namespace skelvane::provider::elasticip
