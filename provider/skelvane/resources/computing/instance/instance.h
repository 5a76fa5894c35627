// skelvane_instance: one virtual server, with its network interfaces (common networks, private
// LANs, additional NICs and a multi-IP address group: the block, its read and its change are in
// client/nics/), security group and billing settings.
//
// The create hands over to the update, which waits until the new server runs and applies, one
// attribute at a time, what the run request does not carry. Work on shared cloud objects is
// serialised in the package's own lock table: the routers of the instance's private LANs (taken
// together, sorted, each once), a multi-IP address group while the instance joins or leaves it,
// and the security group it joins or leaves.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "framework/cty/value.h"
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

namespace skelvane::provider::instance {

schema::Resource New();
schema::SchemaMap newSchema();

using Computing = sdk::computing::Client;
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const Computing& client,
                           RunListings& run);
schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const Computing& client);
schema::Diagnostics update(const Context& ctx, schema::ResourceData& d, const Computing& client);
schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const Computing& client);

sdk::computing::RunInstancesInput expandRunInstancesInput(const schema::ResourceData& d);
sdk::computing::ModifyInstanceAttributeInput expandModifyInstanceAttributeInputForAccountingType(
    const schema::ResourceData& d);
sdk::computing::ModifyInstanceAttributeInput expandModifyInstanceAttributeInputForDescription(
    const schema::ResourceData& d);
sdk::computing::ModifyInstanceAttributeInput
expandModifyInstanceAttributeInputForDisableAPITermination(const schema::ResourceData& d);
sdk::computing::ModifyInstanceAttributeInput expandModifyInstanceAttributeInputForInstanceID(
    const schema::ResourceData& d);
sdk::computing::ModifyInstanceAttributeInput expandModifyInstanceAttributeInputForInstanceType(
    const schema::ResourceData& d);
sdk::computing::ModifyInstanceAttributeInput expandModifyInstanceAttributeInputForSecurityGroup(
    const schema::ResourceData& d);
sdk::computing::DeregisterInstancesFromSecurityGroupInput
expandDeregisterInstancesFromSecurityGroupInput(const schema::ResourceData& d);
sdk::computing::StartInstancesInput
expandStartInstancesInputWithMultiIPAddressConfigurationUserData(const schema::ResourceData& d);

// Describe answer to resource data. A present, empty reservation (or instance) list: the instance
// is gone and the ID is emptied; an answer without the list is an error.
std::expected<void, std::string> flatten(schema::ResourceData& d,
                                         const sdk::computing::DescribeInstancesOutput* out);

// Joins the multi-IP address group named by `element` (one network_interface element), the
// instance stopped meanwhile and started again with the multi-IP user data.
std::expected<void, schema::Diagnostics> associateMultiIPAddressGroup(const Context& ctx,
                                                                      const schema::ResourceData& d,
                                                                      const Computing& client,
                                                                      const cty::Value& element);
// Leaves the group the instance belongs to (if any); starts it again only with `start_after`.
std::expected<void, schema::Diagnostics> disassociateMultiIPAddressGroup(
    const Context& ctx, const schema::ResourceData& d, const Computing& client, bool start_after);

}  // namespace skelvane::provider::instance
