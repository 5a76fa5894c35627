/*
 * Keeps a named group of Docker settings in step with the service. The create call carries the
 * name and description alone; the Docker settings follow through the update function, which create
 * calls once the ID is set. Update sends changed settings under the stored ID, then the name and
 * description, moves the ID to the new name and ends in the read, where flatten fills the resource
 * data. The group's name serves as the ID, and requests after the create are addressed by it.
 */
#include "provider/skelvane/resources/devops/devopsrunnerparametergroup/devopsrunnerparametergroup.h"

#include <fmt/format.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/schema/set.h"
#include "framework/schema/validators.h"
#include "provider/skelvane/client/client.h"
#include "provider/skelvane/client/steps.h"
#include "provider/skelvane/resources/devops/devops_common.h"
#include "provider/skelvane/validator/validator.h"
#include "sdk/runtime/shape/source_notation.h"
#include "sdk/service/devopsrunner/api_client.h"
#include "sdk/service/devopsrunner/api_op_parametergroups.h"

namespace skelvane::provider::devopsrunnerparametergroup {
namespace {

using schema::ValueType;

// The code the service answers with when the group is gone.
constexpr std::string_view kNotFound = "Client.InvalidParameterNotFound.ParameterGroup";
constexpr char kNameMessage[] =
    "Enter a name within 1-63 alphanumeric lowercase characters and hyphens. Hyphens cannot be "
    "used at the beginning or end.";

// The nine Docker settings, which are always sent together.
constexpr std::string_view kDockerKeys[] = {
    "docker_disable_cache",    "docker_disable_entrypoint_overwrite",
    "docker_extra_host",       "docker_image",
    "docker_oom_kill_disable", "docker_privileged",
    "docker_shm_size",         "docker_tls_verify",
    "docker_volume",
};

// Describes one element of docker_extra_host. Its two keys are read by name in
// expandRequestExtraHosts and written by name in flatten, so a renamed or added key has to change
// in all three places.
schema::Resource ExtraHostBlock() {
  return {
      .schema =
          {
              {"host_name",
               {
                   .type = ValueType::kString,
                   .required = true,
                   .description = "Host name.",
               }},
              {"ip_address",
               {
                   .type = ValueType::kString,
                   .required = true,
                   .description = "IPv4 address.",
                   .validate_diag_func = validator::IPAddress,
               }},
          },
  };
}

// Shared shape of the boolean Docker settings. Being optional and computed, a flag left out of the
// configuration keeps the value the service reports and shows no difference in the plan.
schema::Schema DockerFlag(std::string description) {
  return {
      .type = ValueType::kBool,
      .optional = true,
      .computed = true,
      .description = std::move(description),
  };
}

// A Docker setting changes when the plan gives it a value other than the stored one. A setting
// the configuration leaves out is not known yet while the group is made, and reads as its zero
// value on both sides: that is no change.
bool DockerSettingsChanged(const schema::ResourceData& d) {
  // The list has to name each Docker attribute of the schema. One that is missing would still
  // travel in the request, but a change of it alone would not cause the request to be sent.
  for (const std::string_view key : kDockerKeys) {
    const auto [old_value, new_value] = d.GetChange(key);
    // HasChange by itself is not enough, since a computed setting can count as changed while its
    // value is still unknown. On a new group, an omitted docker_image gives an empty string as old
    // and new value and is passed over, while docker_privileged = true gives false and true and
    // returns true.
    if (d.HasChange(key) && !old_value.Equals(new_value)) return true;
  }
  return false;
}

}  // namespace

// No attribute has force_new, so the update function must be able to carry a change of each one
// that can be set. The name and description travel in one request, the docker_ attributes in
// another. A new Docker attribute also needs an entry in kDockerKeys, in
// expandUpdateRunnerParameterInput and in flatten.
schema::SchemaMap newSchema() {
  return {
      {"name",
       {
           .type = ValueType::kString,
           .required = true,
           .description = "The name of the DevOps Runner parameter group.",
           .validate_func = schema::All({
               schema::StringLenBetween(1, 63),
               schema::StringMatch(R"(^[0-9a-zA-Z\-]+$)", kNameMessage),
           }),
       }},
      {"description",
       {
           .type = ValueType::kString,
           .optional = true,
           .description = "Description of the DevOps Runner parameter group.",
           .validate_diag_func = validator::StringRuneCountBetween(0, 255),
       }},
      {"docker_disable_cache",
       DockerFlag("The Docker executor has two levels of caching: a global one (like any other "
                  "executor) and a local cache based on Docker volumes. This flag acts on the "
                  "local one only: it disables the use of automatically created (not mapped to "
                  "a host directory) cache volumes. It does not disable a distributed cache.")},
      {"docker_disable_entrypoint_overwrite",
       DockerFlag("Disable the image entrypoint overwriting.")},
      {"docker_extra_host",
       {
           .type = ValueType::kSet,
           .optional = true,
           .computed = true,
           .description = "Hosts that should be defined in container environment.",
           .elem_resource = std::make_shared<const schema::Resource>(ExtraHostBlock()),
       }},
      {"docker_image",
       {
           .type = ValueType::kString,
           .optional = true,
           .computed = true,
           .description = "The image to run jobs with.",
       }},
      {"docker_oom_kill_disable",
       DockerFlag("If an out-of-memory (OOM) error occurs, do not kill processes in a container.")},
      {"docker_privileged", DockerFlag("Run all containers with the privileged flag enabled.")},
      {"docker_shm_size",
       {
           .type = ValueType::kInt,
           .optional = true,
           .computed = true,
           .description = "Shared memory size for images (in bytes).",
       }},
      {"docker_tls_verify",
       DockerFlag("Enable or disable TLS verification of connections to Docker daemon. Disabled "
                  "by default.")},
      {"docker_volume",
       {
           .type = ValueType::kSet,
           .optional = true,
           .computed = true,
           .description =
               "Additional volumes that should be mounted. Same syntax as the Docker -v flag.",
           .elem = std::make_shared<const schema::Schema>(schema::String()),
       }},
  };
}

// The five-minute default covers all four operations, which make their calls without waiting for a
// state. An import takes the given string as the ID, so a group is imported by its name, and the
// read fills in the rest.
schema::Resource New() {
  return {
      .schema = newSchema(),
      .description = "Provides a DevOps Runner parameter group resource.",
      .create = WithClient(createRunnerParameterGroup),
      .read = WithClient(readRunnerParameterGroup),
      .update = WithClient(updateRunnerParameterGroup),
      .del = WithClient(deleteRunnerParameterGroup),
      .importer = schema::ImportPassthrough(),
      .timeouts = schema::ResourceTimeouts{.default_ = std::chrono::minutes(5)},
      .id_attribute = "name",
  };
}

// The name is known before the call: a create whose answer is lost keeps it, so Terraform
// records the group as tainted instead of losing it.
schema::Diagnostics createRunnerParameterGroup(const Context& ctx, schema::ResourceData& d,
                                               const Runner& client) {
  // Holds no Docker settings; those go out in a second request, once the group exists.
  const auto input = expandCreateRunnerParameterGroupInput(d);
  const std::string name = d.GetString("name");
  auto out = client.CreateRunnerParameterGroup(ctx, &input);
  if (!out) {
    return CreateErrorDiag(d, name, out.error(),
                           "failed to create a DevOps Runner parameter group: {}");
  }
  // An answer without a group and a group without a name both end as an empty string, which the
  // next check catches.
  const std::string id =
      out->ParameterGroup ? out->ParameterGroup->ParameterGroupName.value_or("") : "";
  if (id.empty()) {
    // The service reported success, so a group may well exist. kMayExist and the requested name
    // say so, where a plain error would let it drop out of sight.
    return schema::FailCreate(d, schema::CreateOutcome::kMayExist, name,
                              schema::ErrorDiag("failed to create a DevOps Runner parameter "
                                                "group: the answer holds no parameterGroupName"));
  }
  // The requests of the update below are addressed by the ID, so it has to be set first. If one of
  // them fails, the group is already recorded under its ID.
  d.SetId(id);
  return updateRunnerParameterGroup(ctx, d, client);
}

// Serves the refresh and also closes create and update, so the stored values are the ones the
// service reports. A group that is gone is a success with an empty ID, by which Terraform drops
// the resource from its state and plans a new one.
schema::Diagnostics readRunnerParameterGroup(const Context& ctx, schema::ResourceData& d,
                                             const Runner& client) {
  sdk::devopsrunner::GetRunnerParameterGroupInput input{.ParameterGroupName = d.Id()};
  auto out = client.GetRunnerParameterGroup(ctx, &input);
  if (!out) {
    if (HasApiCode(out.error(), kNotFound)) {
      d.SetId("");
      return {};
    }
    return ApiErrorDiag(out.error(), "failed to read a DevOps Runner parameter group: {}");
  }
  if (auto r = flatten(d, *out); !r) return schema::ErrorDiag(r.error());
  return {};
}

// The settings first, under the current name; then the rename and the description.
schema::Diagnostics updateRunnerParameterGroup(const Context& ctx, schema::ResourceData& d,
                                               const Runner& client) {
  // Take a group with ID "old" whose plan sets a new docker_image and the name "new". The settings
  // go to "old", the next request renames "old" to "new", the ID becomes "new", and the read asks
  // for "new". If the rename fails, the settings are already applied and the ID is still "old".
  if (DockerSettingsChanged(d)) {
    const auto input = expandUpdateRunnerParameterInput(d);
    // The request sets values (Step::SetsValue): on a create, whose object exists, it goes again
    // through what may pass, a lost answer too; an update's goes once.
    const auto send = [&] { return StatusOf(client.UpdateRunnerParameter(ctx, &input)); };
    if (auto out = SendStepOnCreate(ctx, d.IsNewResource(), Step::SetsValue(send)); !out) {
      // Returns before the rename is tried, so the group keeps its name and its ID.
      return ApiErrorDiag(out.error(),
                          "failed to update parameters of the DevOps Runner parameter group: {}");
    }
  }
  // On a create this branch runs too, because the name changes from nothing to its planned value.
  // For a group "ci" the request then names "ci" as both the current and the new name.
  if (d.HasChanges("name", "description")) {
    const auto input = expandUpdateRunnerParameterGroupInput(d);
    // The request sets values (Step::SetsValue): on a create, whose object exists, it goes again
    // through what may pass, a lost answer too; an update's goes once.
    const auto send = [&] { return StatusOf(client.UpdateRunnerParameterGroup(ctx, &input)); };
    if (auto out = SendStepOnCreate(ctx, d.IsNewResource(), Step::SetsValue(send)); !out) {
      return RenameErrorDiag(d, out.error(),
                             "failed to update a DevOps Runner parameter group: {}");
    }
  }
  // Placed after the request, so a refused rename keeps the old ID, and before the read, which
  // looks the group up by the ID and has flatten compare the names.
  if (d.HasChange("name")) d.SetId(d.GetString("name"));
  return readRunnerParameterGroup(ctx, d, client);
}

// A single call without a wait: the ID is cleared as soon as the service accepts the delete, and a
// failed call keeps it so that the delete can be run again.
schema::Diagnostics deleteRunnerParameterGroup(const Context& ctx, schema::ResourceData& d,
                                               const Runner& client) {
  sdk::devopsrunner::DeleteRunnerParameterGroupInput input{.ParameterGroupName = d.Id()};
  if (auto out = client.DeleteRunnerParameterGroup(ctx, &input); !out) {
    return ApiErrorDiag(out.error(), "failed to delete a DevOps Runner parameter group: {}");
  }
  d.SetId("");
  return {};
}

// The name comes from the plan, since there is no ID before the group exists.
sdk::devopsrunner::CreateRunnerParameterGroupInput expandCreateRunnerParameterGroupInput(
    const schema::ResourceData& d) {
  return {.ParameterGroupName = d.GetString("name"), .Description = d.GetString("description")};
}

// The ID names the group as the service knows it now, the attribute gives the wanted name. The
// description goes along with a pure rename, and the unchanged name with a new description.
sdk::devopsrunner::UpdateRunnerParameterGroupInput expandUpdateRunnerParameterGroupInput(
    const schema::ResourceData& d) {
  return {.ParameterGroupName = d.Id(),
          .ChangedParameterGroupName = d.GetString("name"),
          .Description = d.GetString("description")};
}

// The getters give planned values, and a computed setting that the configuration leaves out reads
// as the stored one. A change of docker_image alone thus sends the other eight settings again with
// the values they already had.
sdk::devopsrunner::UpdateRunnerParameterInput expandUpdateRunnerParameterInput(
    const schema::ResourceData& d) {
  return {
      .ParameterGroupName = d.Id(),
      .DockerParameters =
          sdk::devopsrunner::RequestDockerParameters{
              .DisableCache = d.GetBool("docker_disable_cache"),
              .DisableEntrypointOverwrite = d.GetBool("docker_disable_entrypoint_overwrite"),
              .Image = d.GetString("docker_image"),
              .ListOfRequestExtraHosts = expandRequestExtraHosts(d),
              .ListOfRequestVolumes = expandRequestVolumes(d),
              .OomKillDisable = d.GetBool("docker_oom_kill_disable"),
              .Privileged = d.GetBool("docker_privileged"),
              .ShmSize = d.GetInt("docker_shm_size"),
              .TlsVerify = d.GetBool("docker_tls_verify"),
          },
  };
}

std::vector<sdk::devopsrunner::RequestExtraHosts> expandRequestExtraHosts(
    const schema::ResourceData& d) {
  // Stays empty when no hosts are set, so the request then carries an empty list.
  std::vector<sdk::devopsrunner::RequestExtraHosts> out;
  for (const cty::Value& host : d.GetSet("docker_extra_host").List()) {
    // The keys are those of ExtraHostBlock, where both are required, so a configured host brings a
    // name and an address.
    out.push_back({.HostName = schema::ElementString(host, "host_name"),
                   .IpAddress = schema::ElementString(host, "ip_address")});
  }
  return out;
}

// The attribute is a set, so the order in which the configuration lists the volumes carries no
// meaning.
std::vector<std::string> expandRequestVolumes(const schema::ResourceData& d) {
  return d.GetStringList("docker_volume");
}

std::expected<void, std::string> flatten(
    schema::ResourceData& d, const sdk::devopsrunner::GetRunnerParameterGroupOutput& out) {
  // The read then succeeds with an empty ID, just as it does for the not-found code.
  if (!out.ParameterGroup) {
    d.SetId("");
    return {};
  }
  const auto& group = *out.ParameterGroup;
  // Stands before the first Set, so an answer for another group changes no attribute. A group
  // without a name compares as the empty string and is refused for a set ID. The error prints the
  // group received, to show what came instead.
  if (group.ParameterGroupName.value_or("") != d.Id()) {
    return std::unexpected("unable to find the DevOps Runner parameter group within: " +
                           sdk::shape::SourceNotation(sdk::devopsrunner::ParameterGroup::kShape,
                                                      &group, schema::Quote));
  }
  // Without Docker parameters in the answer, an empty struct takes their place, and the lines
  // below store false, 0, empty strings and empty collections.
  const sdk::devopsrunner::DockerParameters docker =
      group.DockerParameters.value_or(sdk::devopsrunner::DockerParameters{});
  // The hash function comes from the attribute's own schema, so that a host built here is matched
  // with the same host from the configuration. The key has to exist in newSchema, because the
  // result of find is used at once.
  schema::Set hosts(schema::SetHashFor(d.resource().schema.find("docker_extra_host")->second));
  for (const auto& host :
       docker.ExtraHosts.value_or(std::vector<sdk::devopsrunner::ExtraHosts>{})) {
    // Each object needs both keys under the names in ExtraHostBlock. A part missing from the
    // answer becomes an empty string, and a host listed twice ends as one element.
    hosts.Add(cty::ObjectVal({{"host_name", cty::StringVal(host.HostName.value_or(""))},
                              {"ip_address", cty::StringVal(host.IpAddress.value_or(""))}}));
  }
  // From here the attributes are written one by one and the first failure is returned; those
  // written before it keep their new values.
  if (auto r = d.Set("name", group.ParameterGroupName.value_or("")); !r) return r;
  if (auto r = d.Set("description", group.Description.value_or("")); !r) return r;
  if (auto r = d.Set("docker_disable_cache", docker.DisableCache.value_or(false)); !r) return r;
  if (auto r = d.Set("docker_disable_entrypoint_overwrite",
                     docker.DisableEntrypointOverwrite.value_or(false));
      !r) {
    return r;
  }
  if (auto r = d.Set("docker_extra_host", hosts); !r) return r;
  if (auto r = d.Set("docker_image", docker.Image.value_or("")); !r) return r;
  if (auto r = d.Set("docker_oom_kill_disable", docker.OomKillDisable.value_or(false)); !r) {
    return r;
  }
  if (auto r = d.Set("docker_privileged", docker.Privileged.value_or(false)); !r) return r;
  // A missing size is stored as 0, the same value expandUpdateRunnerParameterInput sends for an
  // unset one, so it comes through a read and a later update unchanged.
  if (auto r = d.Set("docker_shm_size", docker.ShmSize.value_or(0)); !r) return r;
  if (auto r = d.Set("docker_tls_verify", docker.TlsVerify.value_or(false)); !r) return r;
  return d.Set("docker_volume", docker.Volumes.value_or(std::vector<std::string>{}));
}

}  // namespace skelvane::provider::devopsrunnerparametergroup
