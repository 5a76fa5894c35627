#include "provider/skelvane/resources/rdb/dbparametergroup/dbparametergroup.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/schema/validators.h"
#include "provider/skelvane/client/client.h"
#include "provider/skelvane/client/steps.h"
#include "provider/skelvane/validator/validator.h"
#include "sdk/runtime/shape/source_notation.h"
#include "sdk/runtime/strings.h"
#include "sdk/service/rdb/api_client.h"
#include "sdk/service/rdb/api_op_parametergroups.h"
#include "sdk/service/rdb/types/parametergroups.h"

namespace skelvane::provider::dbparametergroup {
namespace {

using schema::ValueType;

// The code the service answers with when the group is gone.
constexpr std::string_view kNotFound = "Client.InvalidParameterNotFound.DBParameterGroup";
// At most this many parameters go into one modify or reset call.
constexpr size_t kBatch = 20;

schema::Resource ParameterBlock() {
  return {
      .schema =
          {
              {"apply_method",
               {
                   .type = ValueType::kString,
                   .optional = true,
                   .description = "Indicates when to apply parameter updates.",
                   .default_value = cty::StringVal("immediate"),
                   .validate_func = schema::StringInSlice({"immediate", "pending-reboot"}),
               }},
              {"name",
               {
                   .type = ValueType::kString,
                   .required = true,
                   .description = "The name of the parameter.",
               }},
              {"value",
               {
                   .type = ValueType::kString,
                   .required = true,
                   .description = "The value of the parameter.",
               }},
          },
  };
}

// The parameter sets of the prior state and the plan.
std::pair<schema::Set, schema::Set> ParameterChange(const schema::ResourceData& d) {
  const auto hash = schema::SetHashFor(d.resource().schema.find("parameter")->second);
  const auto [before, after] = d.GetChange("parameter");
  return {schema::Set::FromValue(before, hash), schema::Set::FromValue(after, hash)};
}

// Sends `items` in batches of at most kBatch with `call`; the first failure ends it.
template <class Item, class Call>
sdk::Status InBatches(const std::vector<Item>& items, Call call) {
  for (size_t at = 0; at < items.size(); at += kBatch) {
    const size_t end = std::min(items.size(), at + kBatch);
    if (auto s = call(std::vector<Item>(items.begin() + at, items.begin() + end)); !s) return s;
  }
  return {};
}

}  // namespace

schema::SchemaMap newSchema() {
  return {
      {"description",
       {
           .type = ValueType::kString,
           .optional = true,
           .force_new = true,
           .description = "The description for the DB parameter group.",
           .validate_diag_func = validator::StringRuneCountBetween(0, 255),
       }},
      {"family",
       {
           .type = ValueType::kString,
           .required = true,
           .force_new = true,
           .description = "The DB parameter group family name.",
       }},
      {"name",
       {
           .type = ValueType::kString,
           .required = true,
           .force_new = true,
           .description = "The name of the DB parameter group.",
           .validate_func = schema::All({
               schema::StringLenBetween(1, 255),
               schema::StringMatch("^[0-9a-zA-Z\\-]+$",
                                   "Enter the name within 1-255 characters [0-9a-zA-Z-]."),
           }),
       }},
      {"parameter",
       {
           .type = ValueType::kSet,
           .optional = true,
           .elem_resource = std::make_shared<const schema::Resource>(ParameterBlock()),
       }},
  };
}

schema::Resource New() {
  return {
      .schema = newSchema(),
      .description = "Provides a DB parameter group resource.",
      .create = WithClient(create),
      .read = WithClient(read),
      .update = WithClient(update),
      .del = WithClient(deletegroup),
      .importer = schema::ImportPassthrough(),
      .timeouts = schema::ResourceTimeouts{.default_ = std::chrono::minutes(5)},
  };
}

// The name is known before the call: a lost answer keeps it, so Terraform taints the group
// instead of losing it; so does an answer without the group's name.
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const RDB& client) {
  const auto input = expandCreateDBParameterGroupInput(d);
  const std::string& name = *input.DBParameterGroupName;
  auto out = client.CreateDBParameterGroup(ctx, &input);
  if (!out) return CreateErrorDiag(d, name, out.error(), "failed creating DBParameterGroup: {}");
  const std::string id = out->DBParameterGroup
                             ? out->DBParameterGroup->DBParameterGroupName.value_or("")
                             : std::string();
  if (id.empty()) {
    return schema::FailCreate(d, schema::CreateOutcome::kMayExist, name,
                              schema::ErrorDiag("failed creating DBParameterGroup: the answer "
                                                "holds no DBParameterGroupName element"));
  }
  d.SetId(id);
  return update(ctx, d, client);
}

schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const RDB& client) {
  sdk::rdb::DescribeDBParameterGroupsInput groups_input;
  groups_input.DBParameterGroupName = d.Id();
  auto groups = client.DescribeDBParameterGroups(ctx, &groups_input);
  if (!groups) {
    if (HasApiCode(groups.error(), kNotFound)) {
      d.SetId("");
      return {};
    }
    return ApiErrorDiag(groups.error(), "failed reading DBParameterGroup: {}");
  }
  // A group that is gone (or an answer that says nothing of it) has no parameters to list.
  if (!groups->DBParameterGroups || groups->DBParameterGroups->empty()) {
    if (auto r = flatten(d, &*groups, {}); !r) return schema::ErrorDiag(r.error());
    return {};
  }
  std::vector<sdk::rdb::Parameters> parameters;
  std::string marker;
  do {
    const auto input = expandDescribeDBParametersInput(d, marker);
    auto page = client.DescribeDBParameters(ctx, &input);
    if (!page) return ApiErrorDiag(page.error(), "failed reading DBParameters: {}");
    // An answer without its list says nothing about the parameters: taking it for none would
    // plan every configured parameter anew.
    if (!page->Parameters) {
      return schema::ErrorDiag(
          "failed reading DBParameters: the answer holds no Parameters "
          "element");
    }
    parameters.insert(parameters.end(), page->Parameters->begin(), page->Parameters->end());
    marker = page->Marker.value_or("");
  } while (!marker.empty());
  if (auto r = flatten(d, &*groups, parameters); !r) return schema::ErrorDiag(r.error());
  return {};
}

// All modify batches go out before the first reset batch.
schema::Diagnostics update(const Context& ctx, schema::ResourceData& d, const RDB& client) {
  if (d.HasChange("parameter")) {
    const auto [before, after] = ParameterChange(d);
    // A batch sets values (Step::SetsValue): on a create, whose group exists, it goes again
    // through what may pass, a lost answer too; an update's goes once.
    const bool creating = d.IsNewResource();
    const auto modified =
        InBatches(getParametersToModify(before, after), [&](auto batch) -> sdk::Status {
          sdk::rdb::ModifyDBParameterGroupInput in;
          in.DBParameterGroupName = d.Id();
          in.Parameters = std::move(batch);
          return SendStepOnCreate(ctx, creating, Step::SetsValue([&] {
                                    return StatusOf(client.ModifyDBParameterGroup(ctx, &in));
                                  }));
        });
    if (!modified) return ApiErrorDiag(modified.error(), "failed modifying DBParameterGroup: {}");
    const auto reset =
        InBatches(getParametersToReset(before, after), [&](auto batch) -> sdk::Status {
          sdk::rdb::ResetDBParameterGroupInput in;
          in.DBParameterGroupName = d.Id();
          in.Parameters = std::move(batch);
          return SendStepOnCreate(ctx, creating, Step::SetsValue([&] {
                                    return StatusOf(client.ResetDBParameterGroup(ctx, &in));
                                  }));
        });
    if (!reset) return ApiErrorDiag(reset.error(), "failed resetting DBParameterGroup: {}");
  }
  return read(ctx, d, client);
}

schema::Diagnostics deletegroup(const Context& ctx, schema::ResourceData& d, const RDB& client) {
  sdk::rdb::DeleteDBParameterGroupInput input;
  input.DBParameterGroupName = d.Id();
  if (auto out = client.DeleteDBParameterGroup(ctx, &input); !out) {
    return ApiErrorDiag(out.error(), "failed deleting DBParameterGroup: {}");
  }
  d.SetId("");
  return {};
}

// The operation requires all three members: an unset description goes out empty.
sdk::rdb::CreateDBParameterGroupInput expandCreateDBParameterGroupInput(
    const schema::ResourceData& d) {
  sdk::rdb::CreateDBParameterGroupInput in;
  in.DBParameterGroupName = d.GetString("name");
  in.DBParameterGroupFamily = d.GetString("family");
  in.Description = d.GetString("description");
  return in;
}

sdk::rdb::DescribeDBParametersInput expandDescribeDBParametersInput(const schema::ResourceData& d,
                                                                    const std::string& marker) {
  sdk::rdb::DescribeDBParametersInput in;
  in.DBParameterGroupName = d.Id();
  if (!marker.empty()) in.Marker = marker;
  in.Source = "user";
  return in;
}

std::vector<sdk::rdb::RequestParameters> getParametersToModify(const schema::Set& before,
                                                               const schema::Set& after) {
  std::vector<sdk::rdb::RequestParameters> out;
  for (const cty::Value& el : after.Difference(before).List()) {
    const std::string name = schema::ElementString(el, "name");
    if (name.empty()) continue;
    auto& p = out.emplace_back();
    p.ParameterName = name;
    p.ParameterValue = schema::ElementString(el, "value");
    p.ApplyMethod = schema::ElementString(el, "apply_method");
  }
  return out;
}

std::vector<sdk::rdb::RequestParametersOfResetDBParameterGroup> getParametersToReset(
    const schema::Set& before, const schema::Set& after) {
  // Keyed by the lower-case name; a name listed twice keeps the later element's apply method.
  std::map<std::string, sdk::rdb::RequestParametersOfResetDBParameterGroup> reset;
  for (const cty::Value& el : before.List()) {
    const std::string name = schema::ElementString(el, "name");
    if (name.empty()) continue;
    auto& p = reset[sdk::ToLower(name)];
    p.ParameterName = name;
    p.ApplyMethod = schema::ElementString(el, "apply_method");
  }
  for (const cty::Value& el : after.List()) {
    if (const std::string name = schema::ElementString(el, "name"); !name.empty()) {
      reset.erase(sdk::ToLower(name));
    }
  }
  std::vector<sdk::rdb::RequestParametersOfResetDBParameterGroup> out;
  for (auto& [key, p] : reset) out.push_back(std::move(p));
  return out;
}

std::expected<void, std::string> flatten(schema::ResourceData& d,
                                         const sdk::rdb::DescribeDBParameterGroupsOutput* groups,
                                         const std::vector<sdk::rdb::Parameters>& parameters) {
  if (groups == nullptr || (groups->DBParameterGroups && groups->DBParameterGroups->empty())) {
    d.SetId("");
    return {};
  }
  // Only a present, empty list means gone; an answer without one says nothing about the group.
  if (!groups->DBParameterGroups) {
    return std::unexpected(
        "failed reading DBParameterGroup: the answer holds no DBParameterGroups element");
  }
  const auto& group = groups->DBParameterGroups->front();
  if (group.DBParameterGroupName.value_or("") != d.Id()) {
    const auto list = sdk::rdb::DescribeDBParameterGroupsOutput::kShape.Find("DBParameterGroups");
    return std::unexpected("unable to find DB parameter group within: " +
                           sdk::shape::SourceNotation(*list, groups, schema::Quote));
  }
  if (auto r = d.Set("name", group.DBParameterGroupName.value_or("")); !r) return r;
  if (auto r = d.Set("family", group.DBParameterGroupFamily.value_or("")); !r) return r;
  if (auto r = d.Set("description", group.Description.value_or("")); !r) return r;

  std::vector<cty::Value> configured;
  for (const cty::Value& el : d.GetSet("parameter").List()) {
    if (!schema::ElementString(el, "name").empty()) configured.push_back(el);
  }
  schema::Set set(schema::SetHashFor(d.resource().schema.find("parameter")->second));
  for (const cty::Value& el : flattenParameters(parameters, configured)) set.Add(el);
  return d.Set("parameter", set);
}

std::vector<cty::Value> flattenParameters(const std::vector<sdk::rdb::Parameters>& parameters,
                                          const std::vector<cty::Value>& configured) {
  std::vector<cty::Value> out;
  for (const auto& p : parameters) {
    if (!p.ParameterName) continue;
    const std::string& listed_name = *p.ParameterName;
    const std::string listed_value = p.ParameterValue.value_or("");
    std::string name = sdk::ToLower(listed_name);
    std::string value = sdk::ToLower(listed_value);
    std::string method = p.ApplyMethod.value_or("immediate");
    const auto same = std::find_if(configured.begin(), configured.end(), [&](const auto& el) {
      return sdk::EqualFold(schema::ElementString(el, "name"), listed_name);
    });
    if (same != configured.end()) {
      // The service's apply method is what it holds (one changed outside Terraform shows); an
      // answer without one keeps the configured method.
      if (!p.ApplyMethod) method = schema::ElementString(*same, "apply_method");
      // The service takes names and values without regard to case: what it reports the same
      // keeps the configured spelling, so that a configuration with capitals converges.
      name = schema::ElementString(*same, "name");
      if (const std::string v = schema::ElementString(*same, "value");
          sdk::EqualFold(v, listed_value)) {
        value = v;
      }
    }
    out.push_back(cty::ObjectVal({{"apply_method", cty::StringVal(sdk::ToLower(method))},
                                  {"name", cty::StringVal(name)},
                                  {"value", cty::StringVal(value)}}));
  }
  return out;
}

}  // namespace skelvane::provider::dbparametergroup
