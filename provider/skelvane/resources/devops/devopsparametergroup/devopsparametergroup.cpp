/*
 * Manages a DevOps parameter group by sending only the settings that differ between the prior and
 * the planned entries. Create makes the group from its name and description and then runs the
 * update. The update reads the group, picks the settings to send with getParametersToUpdate, maps
 * their names to request members with PascalCase and ends in a read. The read goes through
 * flatten, which refreshes the plain settings already held in the resource data and leaves secret
 * ones alone, so import has to fill `parameter` first. The ID is the group's name and addresses it
 * in each request, so a rename switches the ID after the update request and before the read.
 */
#include "provider/skelvane/resources/devops/devopsparametergroup/devopsparametergroup.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "provider/skelvane/client/client.h"
#include "provider/skelvane/client/steps.h"
#include "provider/skelvane/resources/devops/devops_common.h"
#include "provider/skelvane/validator/validator.h"
#include "sdk/runtime/shape/shape.h"
#include "sdk/runtime/shape/source_notation.h"
#include "sdk/service/devops/api_client.h"
#include "sdk/service/devops/types/parametergroups.h"

namespace skelvane::provider::devopsparametergroup {
namespace {

using schema::ValueType;

// Import treats this code as no error and leaves the outcome to the read, which hands the same
// code to devops::ReadInto.
constexpr std::string_view kNotFound = "Client.InvalidParameterNotFound.ParameterGroup";
// The settings whose values are secrets: they belong in sensitive_parameter. The LDAP bind
// passwords are secrets as much as the SMTP one: kept as plain entries they would show in every
// plan, and the read, which never writes what the service marks secret, would plan them again
// and again.
const std::vector<std::string> kSecretNames = {"ldap_servers_password",   "ldap_servers_password_2",
                                               "ldap_servers_password_3", "ldap_servers_password_4",
                                               "ldap_servers_password_5", "smtp_password"};

// The match is exact and case-sensitive. CheckPlainName and CheckSecretName both rest on it, so a
// name is accepted by exactly one of the two blocks and cannot be configured in both.
bool IsSecretName(const std::string& name) {
  return std::find(kSecretNames.begin(), kSecretNames.end(), name) != kSecretNames.end();
}

schema::Diagnostics CheckPlainName(const cty::Value& v, const cty::Path&) {
  const std::string name(v.AsString());
  if (!IsSecretName(name)) return {};
  return devops::WrongValue(
      fmt::format("{} has a sensitive value. use \"sensitive_parameter\" "
                  "instead.",
                  schema::ValuePlace(name, schema::Quote(name))));
}

schema::Diagnostics CheckSecretName(const cty::Value& v, const cty::Path&) {
  const std::string name(v.AsString());
  if (IsSecretName(name)) return {};
  return devops::WrongValue(
      fmt::format("found misuse of \"sensitive_parameter\" for {}. use \"parameter\" instead.",
                  schema::ValuePlace(name, schema::Quote(name))));
}

// Builds the element schema of both sets, so plain and secret entries keep the same two attributes
// and Entries can read either. The `sensitive` flag decides two things together: whether the value
// is hidden and whether it is write-only.
schema::Resource ParameterBlock(std::string name_description, schema::ValidateDiagFunc check,
                                bool sensitive) {
  return {
      .schema =
          {
              {"name",
               {
                   .type = ValueType::kString,
                   .required = true,
                   .description = std::move(name_description),
                   .validate_diag_func = std::move(check),
               }},
              {"value",
               {
                   .type = ValueType::kString,
                   .required = true,
                   .sensitive = sensitive,
                   .description = "The value of the parameter.",
                   // A secret is never read back: a failed update keeps the prior value, so the
                   // change stays planned.
                   .write_only = sensitive,
               }},
          },
  };
}

// The (name, value) entries of a set of parameter blocks, in the set's order.
std::vector<Pair> Entries(const cty::Value& set) {
  std::vector<Pair> out;
  // A null or unknown set counts as holding no entries, so a block that was never configured
  // compares as empty instead of failing.
  if (set.IsNull() || !set.IsKnown()) return out;
  for (const cty::Value& e : set.Elements()) {
    if (e.IsNull() || !e.IsKnown()) continue;
    out.emplace_back(schema::ElementString(e, "name"), schema::ElementString(e, "value"));
  }
  return out;
}

// The prior or planned entries of both sets together.
std::vector<Pair> AllEntries(const schema::ResourceData& d, bool planned) {
  // Joins both sets so that the comparison in getParametersToUpdate sees one list. GetChange
  // yields the prior value first and the planned one second.
  std::vector<Pair> out;
  for (const char* key : {"parameter", "sensitive_parameter"}) {
    const auto change = d.GetChange(key);
    const auto entries = Entries(planned ? change.second : change.first);
    out.insert(out.end(), entries.begin(), entries.end());
  }
  return out;
}

// The character tests cast to unsigned char because the <cctype> functions are undefined for
// negative values other than EOF, which a plain char holding a non-ASCII byte can be.
bool IsUpper(char c) {
  return std::isupper(static_cast<unsigned char>(c)) != 0;
}
bool IsLower(char c) {
  return std::islower(static_cast<unsigned char>(c)) != 0;
}
bool IsDigit(char c) {
  return std::isdigit(static_cast<unsigned char>(c)) != 0;
}
bool IsSpace(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

// Both blocks are sets, so the order of entries carries no meaning and a changed value appears as
// one entry gone and another added. That is why getParametersToUpdate has to compare names to tell
// a change from a removal.
schema::SchemaMap newSchema() {
  return {
      {"name",
       {
           .type = ValueType::kString,
           .required = true,
           .description = "The name of the DevOps parameter group.",
           .validate_func = devops::NameCheck(63),
       }},
      {"description",
       {
           .type = ValueType::kString,
           .optional = true,
           .description = "Description of the DevOps parameter group.",
           .validate_diag_func = validator::StringRuneCountBetween(0, 255),
       }},
      {"parameter",
       {
           .type = ValueType::kSet,
           .optional = true,
           .elem_resource = std::make_shared<const schema::Resource>(
               ParameterBlock("The name of the parameter.", CheckPlainName, false)),
       }},
      {"sensitive_parameter",
       {
           .type = ValueType::kSet,
           .optional = true,
           .elem_resource = std::make_shared<const schema::Resource>(
               ParameterBlock("The name of the parameter. Valid values are `smtp_password` and "
                              "`ldap_servers_password` to `ldap_servers_password_5`.",
                              CheckSecretName, true)),
       }},
  };
}

schema::Resource New() {
  return {
      .schema = newSchema(),
      .description = "Provides a DevOps parameter group resource.",
      .create = WithClient(createParameterGroup),
      .read = WithClient(readParameterGroup),
      .update = WithClient(updateParameterGroup),
      .del = WithClient(deleteParameterGroup),
      .importer = schema::Importer{.state = WithClient(importParameterGroup)},
      .timeouts = schema::ResourceTimeouts{.default_ = std::chrono::minutes(5)},
      .id_attribute = "name",
  };
}

// An import knows no configuration: it takes every plain setting that holds a value (the read
// that follows keeps the settings the state names), so that the configuration that made the group
// plans nothing. Secrets are never read back.
schema::Diagnostics importParameterGroup(const Context& ctx, schema::ResourceData& d,
                                         const DevOps& client) {
  sdk::devops::GetParameterGroupInput input;
  input.ParameterGroupName = d.Id();
  auto out = client.GetParameterGroup(ctx, &input);
  if (!out) {
    // A group that is not there: the read says so.
    if (HasApiCode(out.error(), kNotFound)) return {};
    return ApiErrorDiag(out.error(), "failed to read a DevOps parameter group: {}");
  }
  // An answer without a group is left to the read as well, where flatten clears the ID.
  if (!out->ParameterGroup) return {};
  // The hash comes from the schema of `parameter` itself, so elements added here are keyed like
  // those the schema defines. flatten builds its set the same way.
  schema::Set held(schema::SetHashFor(d.resource().schema.at("parameter")));
  for (const auto& p :
       out->ParameterGroup->Parameters.value_or(std::vector<sdk::devops::Parameters>{})) {
    // IsSecret is optional, and an empty optional compares unequal to false, so a setting without
    // the flag is passed over just like a secret. The text "false" is dropped only for the boolean
    // type; a setting of another type holding "false" is imported.
    const std::string value = p.Value.value_or("");
    // Not set: empty, or "false" for a switch.
    if (!p.Name || p.IsSecret != false || value.empty() ||
        (p.DataType.value_or("") == "boolean" && value == "false")) {
      continue;
    }
    held.Add(cty::ObjectVal({{"name", cty::StringVal(*p.Name)}, {"value", cty::StringVal(value)}}));
  }
  if (auto r = d.Set("parameter", held); !r) return schema::ErrorDiag(r.error());
  return {};
}

// The settings are not part of the create request: the update sends them.
schema::Diagnostics createParameterGroup(const Context& ctx, schema::ResourceData& d,
                                         const DevOps& client) {
  const auto input = expandCreateParameterGroupInput(d);
  const auto out = client.CreateParameterGroup(ctx, &input);
  // Points into `out`, so `out` must outlive its use in TakeCreated. It is null when the request
  // failed or the answer holds no group.
  const auto* key = out && out->ParameterGroup ? &out->ParameterGroup->ParameterGroupName : nullptr;
  if (auto diags = devops::TakeCreated(d, *input.ParameterGroupName, out, key,
                                       "a DevOps parameter group", "parameter group");
      !diags.empty()) {
    return diags;
  }
  // The update addresses the group by d.Id(), so it may run only once TakeCreated has reported no
  // problem.
  return updateParameterGroup(ctx, d, client);
}

schema::Diagnostics readParameterGroup(const Context& ctx, schema::ResourceData& d,
                                       const DevOps& client) {
  sdk::devops::GetParameterGroupInput input;
  input.ParameterGroupName = d.Id();
  return devops::ReadInto(d, client.GetParameterGroup(ctx, &input), kNotFound,
                          "failed to read a DevOps parameter group: ", flatten);
}

// Also runs for a new group (its name counts as changed): the configured settings go out then.
schema::Diagnostics updateParameterGroup(const Context& ctx, schema::ResourceData& d,
                                         const DevOps& client) {
  // Without a change in these attributes no update request goes out and the method only reads.
  if (d.HasChanges("name", "description", "parameter", "sensitive_parameter")) {
    sdk::devops::GetParameterGroupInput get;
    // This is still the old name during a rename, since the ID changes only after the request has
    // succeeded.
    get.ParameterGroupName = d.Id();
    auto group = client.GetParameterGroup(ctx, &get);
    if (!group) return ApiErrorDiag(group.error(), "failed to read a DevOps parameter group: {}");
    if (!group->ParameterGroup) {
      return schema::ErrorDiag(
          "failed to read a DevOps parameter group: the answer holds no parameter group");
    }
    // Secrets stay in this list, unlike in flatten: getParametersToUpdate rejects a changed
    // setting that is not listed here. It uses only the names, so a value the service leaves out
    // does no harm as empty text.
    std::vector<Pair> current;
    for (const auto& p :
         group->ParameterGroup->Parameters.value_or(std::vector<sdk::devops::Parameters>{})) {
      if (p.Name && !p.Name->empty()) current.emplace_back(*p.Name, p.Value.value_or(""));
    }
    auto pairs = getParametersToUpdate(current, AllEntries(d, false), AllEntries(d, true));
    if (!pairs)
      return schema::ErrorDiag("failed to update a DevOps parameter group: " + pairs.error());
    // Stays absent when no setting needs sending, so a change of only the name or description
    // carries no settings document.
    std::optional<sdk::devops::RequestParameters> parameters;
    if (!pairs->empty()) {
      auto document = expandUpdateParameterGroupParameters(*pairs);
      if (!document) {
        return schema::ErrorDiag("failed to update a DevOps parameter group: " + document.error());
      }
      parameters = std::move(*document);
    }
    const auto input = expandUpdateParameterGroupInput(d, std::move(parameters));
    // The request sets values (Step::SetsValue): on a create, whose object exists, it goes again
    // through what may pass, a lost answer too; an update's goes once.
    const auto send = [&] { return StatusOf(client.UpdateParameterGroup(ctx, &input)); };
    if (auto out = SendStepOnCreate(ctx, d.IsNewResource(), Step::SetsValue(send)); !out) {
      return RenameErrorDiag(d, out.error(), "failed to update a DevOps parameter group: {}");
    }
  }
  // Must come before the read below, which looks the group up by ID and, in flatten, rejects an
  // answer whose name differs from it. Setting it only after a successful request keeps the old
  // name when the rename fails.
  if (d.HasChange("name")) d.SetId(d.GetString("name"));
  return readParameterGroup(ctx, d, client);
}

schema::Diagnostics deleteParameterGroup(const Context& ctx, schema::ResourceData& d,
                                         const DevOps& client) {
  sdk::devops::DeleteParameterGroupInput input;
  input.ParameterGroupName = d.Id();
  if (auto out = client.DeleteParameterGroup(ctx, &input); !out) {
    return ApiErrorDiag(out.error(), "failed to delete a DevOps parameter group: {}");
  }
  // Cleared only after the service accepted the deletion; on an error the ID stays and the group
  // remains tracked.
  d.SetId("");
  return {};
}

sdk::devops::CreateParameterGroupInput expandCreateParameterGroupInput(
    const schema::ResourceData& d) {
  sdk::devops::CreateParameterGroupInput in;
  in.ParameterGroupName = d.GetString("name");
  in.Description = d.GetString("description");
  return in;
}

// Name and description are filled in on each call, changed or not. Renaming "a" to "b" sends "a"
// as ParameterGroupName and "b" as ChangedParameterGroupName; without a rename both hold the same
// name.
sdk::devops::UpdateParameterGroupInput expandUpdateParameterGroupInput(
    const schema::ResourceData& d, std::optional<sdk::devops::RequestParameters> parameters) {
  sdk::devops::UpdateParameterGroupInput in;
  in.ParameterGroupName = d.Id();
  in.ChangedParameterGroupName = d.GetString("name");
  in.Description = d.GetString("description");
  in.Parameters = std::move(parameters);
  return in;
}

// Splits the name into words at separators, case changes and digits, then capitalizes each word
// and lowers the rest. "HTTPProxy2Url" splits into "HTTP", "Proxy2" and "Url" and becomes
// HttpProxy2Url. The result has to match a member of RequestParameters exactly, so a change to
// these rules can make settings impossible to send.
std::string PascalCase(std::string_view name) {
  while (!name.empty() && IsSpace(name.front())) name.remove_prefix(1);
  while (!name.empty() && IsSpace(name.back())) name.remove_suffix(1);
  std::vector<std::string> words;
  std::string word;
  // Skips empty words, so "a__b" gives AB just as "a_b" does. The clear is needed because a
  // moved-from string has no specified content.
  const auto end_word = [&] {
    if (!word.empty()) words.push_back(std::move(word));
    word.clear();
  };
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    // At either end of the name the missing neighbour is '\0', which is neither letter, digit nor
    // space, so no boundary rule fires on it.
    const char prev = i > 0 ? name[i - 1] : '\0';
    const char next = i + 1 < name.size() ? name[i + 1] : '\0';
    // The order of the branches matters. Lower-case letters come first and never start a word, so
    // "a2b" stays one word and gives A2b, while the capital in "a2B" reaches the digit rule below
    // and starts a new one.
    if (IsLower(c)) {
      word += c;
    } else if (c == '_' || c == '-' || IsSpace(c)) {
      // A capital starts a word after a lower-case letter, or as the last of a run of capitals
      // when a lower-case letter follows: in "HTTPProxy" the second P begins "Proxy".
      end_word();
    } else if (IsUpper(c) && (IsLower(prev) || (IsUpper(prev) && IsLower(next)))) {
      end_word();
      // A point or comma between two digits belongs to the number, so "v1.5" gives V1.5. This test
      // has to precede the one for a lone point, which would split the number.
      word += c;
    } else if (IsDigit(prev) && (c == '.' || c == ',') && IsDigit(next)) {
      word += c;
    } else if (IsDigit(prev) && !IsDigit(c) && c != '.') {
      end_word();
      word += c;
    } else if (c == '.') {
      end_word();
    } else {
      word += c;
    }
  }
  end_word();
  std::string out;
  for (const std::string& w : words) {
    for (std::size_t k = 0; k < w.size(); ++k) {
      const auto ch = static_cast<unsigned char>(w[k]);
      out += static_cast<char>(k == 0 ? std::toupper(ch) : std::tolower(ch));
    }
  }
  return out;
}

std::expected<sdk::devops::RequestParameters, std::string> expandUpdateParameterGroupParameters(
    const std::vector<Pair>& pairs) {
  sdk::devops::RequestParameters out;
  for (const auto& [name, value] : pairs) {
    // Only the name is tested. An empty value is still set, because that is how
    // getParametersToUpdate has a removed setting emptied.
    if (name.empty()) continue;
    if (!sdk::shape::SetText(sdk::devops::RequestParameters::kShape, &out, PascalCase(name),
                             value)) {
      return std::unexpected(fmt::format("the parameter {} cannot be set", schema::Quote(name)));
    }
  }
  return out;
}

// For example, with a, b and c reported, old entries a=1 and b=2 and the new entry a=5, the result
// is a=5 and b with an empty value. c is left out because neither list names it.
std::expected<std::vector<Pair>, std::string> getParametersToUpdate(
    const std::vector<Pair>& current, const std::vector<Pair>& old_entries,
    const std::vector<Pair>& new_entries) {
  std::set<std::string> new_names;
  for (const auto& e : new_entries) new_names.insert(e.first);
  std::set<std::string> removed;
  for (const auto& e : old_entries) {
    // Compared by name alone: an entry with a new value no longer matches as a pair, yet it must
    // not count as removed.
    if (!new_names.contains(e.first)) removed.insert(e.first);
  }
  // Added or changed entries; the first entry of a name counts.
  std::map<std::string, std::string> changed;
  for (const auto& e : new_entries) {
    // Compares name and value together with the prior entries, not with what the service reports,
    // so an unchanged entry is not sent again.
    if (std::find(old_entries.begin(), old_entries.end(), e) == old_entries.end()) {
      changed.emplace(e.first, e.second);
    }
  }
  std::vector<Pair> out;
  std::set<std::string> reported;
  for (const auto& [name, value] : current) {
    reported.insert(name);
    if (auto it = changed.find(name); it != changed.end()) {
      out.emplace_back(name, it->second);
    } else if (removed.contains(name)) {
      // A removed setting that the service no longer reports never gets here and is dropped
      // without an error; only added or changed ones are checked below.
      out.emplace_back(name, "");
    }
  }
  // The map is sorted, so with several unknown names the error gives the alphabetically first one.
  for (const auto& [name, value] : changed) {
    if (!reported.contains(name)) {
      return std::unexpected(fmt::format("the service knows no parameter {}", schema::Quote(name)));
    }
  }
  return out;
}

std::expected<void, std::string> flatten(schema::ResourceData& d,
                                         const sdk::devops::GetParameterGroupOutput* out) {
  if (out == nullptr || !out->ParameterGroup) {
    d.SetId("");
    return {};
  }
  const auto& group = *out->ParameterGroup;
  // A missing name counts as empty text and so fails against an ID that is set. The check stops
  // another group's settings from being written under this ID.
  if (group.ParameterGroupName.value_or("") != d.Id()) {
    return std::unexpected(
        "unable to find the DevOps parameter group within: " +
        sdk::shape::SourceNotation(sdk::devops::ParameterGroup::kShape, &group, schema::Quote));
  }
  if (auto r = d.Set("name", group.ParameterGroupName.value_or("")); !r) return r;
  if (auto r = d.Set("description", group.Description.value_or("")); !r) return r;
  // Only the plain settings the configuration names, with the service's values; secrets and
  // settings without the secret flag are never written.
  std::set<std::string> named;
  // The names must be collected before `parameter` is overwritten at the end. After an import they
  // are the ones importParameterGroup stored.
  for (const auto& [name, value] : Entries(d.Get("parameter"))) {
    if (!name.empty()) named.insert(name);
  }
  schema::Set parameters(schema::SetHashFor(d.resource().schema.at("parameter")));
  for (const auto& p : group.Parameters.value_or(std::vector<sdk::devops::Parameters>{})) {
    // As in the import, a setting without the secret flag is skipped. A named setting that the
    // service no longer reports drops out of the attribute too, so the difference shows in the
    // next plan.
    if (!p.Name || !named.contains(*p.Name) || p.IsSecret != false) continue;
    parameters.Add(cty::ObjectVal(
        {{"name", cty::StringVal(*p.Name)}, {"value", cty::StringVal(p.Value.value_or(""))}}));
  }
  // `sensitive_parameter` is not touched here, so its entries stay as the resource data holds
  // them.
  return d.Set("parameter", parameters);
}

}  // namespace skelvane::provider::devopsparametergroup
