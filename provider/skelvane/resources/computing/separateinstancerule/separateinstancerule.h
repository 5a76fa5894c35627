// skelvane_separate_instance_rule: a named rule in one availability zone that keeps its server
// instances on different hosts. Instances are registered by their instance IDs or by their
// unique IDs, never both. The resource ID is the rule's name and follows a rename.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "framework/schema/resource_data.h"
#include "framework/schema/schema.h"
#include "sdk/service/computing/types/fwd.h"

namespace skelvane::sdk::computing {
class Client;
}

namespace skelvane::provider::separateinstancerule {

// The resource definition the provider's registry holds.
schema::Resource New();
schema::SchemaMap newSchema();

// The callbacks, each with the computing client of the provider's client set.
using Computing = sdk::computing::Client;
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const Computing& client);
schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const Computing& client);
schema::Diagnostics update(const Context& ctx, schema::ResourceData& d, const Computing& client);
schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const Computing& client);

// The pause between the create call and the read that follows it (the cloud lists a new rule
// only after a moment). A seam for tests; the resource uses 5 seconds.
extern std::chrono::milliseconds createPause;

// Resource data to operation input.
sdk::computing::UlmixCreateSeparateInstanceRuleInput expandUlmixCreateSeparateInstanceRuleInput(
    const schema::ResourceData& d);
sdk::computing::UlmixUpdateSeparateInstanceRuleInput
expandUlmixUpdateSeparateInstanceRuleInputForName(const schema::ResourceData& d);
sdk::computing::UlmixUpdateSeparateInstanceRuleInput
expandUlmixUpdateSeparateInstanceRuleInputForDescription(const schema::ResourceData& d);

// Describe answer to resource data. `out` may be null (no answer): the rule is gone, as with an
// empty rule list; an answer without its rule list is an error.
std::expected<void, std::string> flatten(
    schema::ResourceData& d, const sdk::computing::UlmixDescribeSeparateInstanceRulesOutput* out);

// The members to deregister (in `old_set`, not in `new_set`) and to register (the reverse), each
// in its set's order; compared as exact strings.
std::pair<std::vector<std::string>, std::vector<std::string>> instanceChangeList(
    const std::vector<std::string>& old_set, const std::vector<std::string>& new_set);

}  // namespace skelvane::provider::separateinstancerule
