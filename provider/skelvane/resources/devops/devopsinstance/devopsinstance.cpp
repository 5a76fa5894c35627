/*
 * Manages a DevOps instance as a Terraform-style resource whose changes go out one request at a
 * time, with a wait for the RUNNING state after each. A create sends the full request, waits, and
 * then runs the update for what the create request cannot carry. An update of an existing instance
 * first waits out whatever an earlier run left in progress, sends only the requests whose
 * attributes changed, and ends with a read that also checks the parameter group. A delete waits
 * the same way before sending its request. The resource ID is the instance ID, and every request
 * after the create is addressed by it.
 */
#include "provider/skelvane/resources/devops/devopsinstance/devopsinstance.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/schema/validators.h"
#include "provider/skelvane/client/client.h"
#include "provider/skelvane/client/neighbours.h"
#include "provider/skelvane/client/steps.h"
#include "provider/skelvane/resources/devops/devops_common.h"
#include "provider/skelvane/validator/validator.h"
#include "sdk/runtime/shape/source_notation.h"
#include "sdk/service/devops/api_client.h"
#include "sdk/service/devops/types/instances.h"

namespace skelvane::provider::devopsinstance {
namespace {

using schema::ValueType;

// The one error code read as "the instance does not exist". The read, the waits and WaitOut all
// test for it, and other errors count as failed calls.
constexpr std::string_view kNotFound = "Client.InvalidParameterNotFound.Instance";
// A plain prefix: the wait's error is appended to it, so it ends in a colon and a space and has no
// placeholder.
constexpr std::string_view kWaitReady = "failed to wait for the DevOps instance to become ready: ";

// A disk only grows: the plan refuses a smaller size.
std::optional<std::string> DiskGrowsOnly(const cty::Value& old_value, const cty::Value& new_value,
                                         const schema::Meta&) {
  // Null, or a value that is no integer, counts as 0, so the first size of a new instance always
  // passes. Going from 200 to 100 is refused, while 200 to 200 and 100 to 300 are accepted. The
  // stepwise disk extension in updateInstance can only grow a disk, so it relies on this check.
  const auto before = old_value.IsNull() ? 0 : old_value.AsInt64().value_or(0);
  const auto after = new_value.IsNull() ? 0 : new_value.AsInt64().value_or(0);
  if (after >= before) return std::nullopt;
  return fmt::format("new disk size value must be greater than or equal to old value {}", before);
}

// Shorthand for a plain text attribute. By default it is optional and may change in place; passing
// true as the last argument makes a change replace the instance.
schema::Schema Text(std::string description, bool optional = true, bool force_new = false) {
  return {
      .type = ValueType::kString,
      .optional = optional,
      .force_new = force_new,
      .description = std::move(description),
  };
}

// One request of the update followed by the running-wait; the diagnostic names what failed.
schema::Diagnostics Step(const Context& ctx, const schema::ResourceData& d, const DevOps& client,
                         const sdk::Status& sent, std::string_view failed) {
  // The request has already been made when this function starts, because its status is an
  // argument. A failed request returns without waiting, and its own message follows the given
  // prefix. A failed wait gets the readiness text instead, so the two cases can be told apart.
  if (!sent)
    return CallErrorDiag(sent.error(), fmt::format("{}{}", failed, sent.error().message()));
  if (auto r = waitUntilInstanceRunning(ctx, d, client); !r) {
    return schema::ErrorDiag(std::string(kWaitReady) + r.error());
  }
  return {};
}

// A run cut short may have left the instance changing or on its way out: a change waits until
// it runs again; a delete waits for that too, and for an instance being deleted until it is gone.
std::expected<Passed, schema::Diagnostics> WaitOut(const Context& ctx,
                                                   const schema::ResourceData& d,
                                                   const DevOps& client, bool deleting) {
  // A single read decides what to do. The not-found code is reported as gone and not as an error,
  // since the callers differ on it: an update fails, while a delete has reached its goal.
  sdk::devops::GetInstanceInput input;
  input.InstanceId = d.Id();
  const auto out = client.GetInstance(ctx, &input);
  if (!out) {
    if (HasApiCode(out.error(), kNotFound)) return Passed::kGone;
    return std::unexpected(ApiErrorDiag(out.error(), "failed to read a DevOps instance: {}"));
  }
  // Both waits are passed as closures, so nothing has been polled yet when this call is made. An
  // answer without an instance, or without a state, goes in as an empty state.
  return devops::WaitOutState(
      out->Instance ? out->Instance->State.value_or("") : "", passing::kDevopsInstances, deleting,
      {.running = [&] { return waitUntilInstanceRunning(ctx, d, client); },
       .running_failed = kWaitReady,
       .gone = [&] { return waitUntilInstanceDeleted(ctx, d, client); },
       .gone_failed = "failed to wait until the DevOps instance is deleted: "});
}

}  // namespace

// The two disk checks together leave 100, 200, 300 and 400 as valid sizes, and updateInstance
// counts on the multiples of 100 when it works out how many extensions to send. The root password
// is write-only and flatten never sets it, so it cannot be refreshed from the service. Attributes
// without force_new each need a request in updateInstance, or a check there, as the parameter
// group has.
schema::SchemaMap newSchema() {
  return {
      {"instance_id",
       {
           .type = ValueType::kString,
           .required = true,
           .force_new = true,
           .description = "The name of the DevOps instance.",
           .validate_func = devops::NameCheck(30),
       }},
      {"instance_type",
       {
           .type = ValueType::kString,
           .required = true,
           .description = "The instance type of the DevOps instance.",
       }},
      {"firewall_group_name",
       {
           .type = ValueType::kString,
           .required = true,
           .description = "The name of the DevOps firewall group to associate.",
           .validate_func = devops::NameCheck(63),
           .neighbour = neighbours::kDevOpsFirewallGroup.Named(),
       }},
      // No update request carries the parameter group: a group renames in place, and the
      // update checks that the read finds the planned name on the instance.
      {"parameter_group_name",
       {
           .type = ValueType::kString,
           .required = true,
           .description = "The name of the DevOps parameter group to associate.",
           .validate_func = devops::NameCheck(63),
           .neighbour = neighbours::kDevOpsParameterGroup.Named(),
       }},
      {"disk_size",
       {
           .type = ValueType::kInt,
           .required = true,
           .description = "The allocated storage in gigabytes.",
           .validate_func =
               schema::All({schema::IntBetween(100, 400), schema::IntDivisibleBy(100)}),
           .api_int_bits = 32,
       }},
      {"availability_zone",
       {
           .type = ValueType::kString,
           .optional = true,
           .computed = true,
           .force_new = true,
           .description = "The availability zone for the DevOps instance.",
       }},
      {"description",
       {
           .type = ValueType::kString,
           .optional = true,
           .description = "Description of the DevOps instance.",
           .validate_diag_func = validator::StringRuneCountBetween(0, 255),
       }},
      {"initial_root_password",
       {
           .type = ValueType::kString,
           .required = true,
           .force_new = true,
           .sensitive = true,
           .description = "Initial password for the root user.",
           .write_only = true,
       }},
      {"network_id", neighbours::kPrivateLanId.On(Text("The ID of private lan."))},
      {"private_address",
       {
           .type = ValueType::kString,
           .optional = true,
           .description = "Private IP address for the DevOps instance.",
           .validate_func = schema::IsCIDR(),
       }},
      {"object_storage_account",
       Text("The account name of the object storage service.", true, true)},
      {"object_storage_region", Text("The region where the bucket exists.", true, true)},
      {"lfs_bucket_name",
       {
           .type = ValueType::kString,
           .optional = true,
           .computed = true,
           .force_new = true,
           .description = "The name of the bucket to put LFS objects.",
       }},
      {"packages_bucket_name",
       {
           .type = ValueType::kString,
           .optional = true,
           .computed = true,
           .force_new = true,
           .description = "The name of the bucket to put packages.",
       }},
      {"container_registry_bucket_name",
       {
           .type = ValueType::kString,
           .optional = true,
           .computed = true,
           .force_new = true,
           .description = "The name of the bucket to put container registry objects.",
       }},
      {"to", Text("Mail address where alerts are sent.")},
      {"gitlab_url",
       {
           .type = ValueType::kString,
           .computed = true,
           .description = "URL for GitLab.",
       }},
      {"registry_url",
       {
           .type = ValueType::kString,
           .computed = true,
           .description = "URL for GitLab container registry.",
       }},
      {"public_ip_address",
       {
           .type = ValueType::kString,
           .computed = true,
           .description = "Public IP address for the DevOps instance.",
       }},
  };
}

// Create and update get the long limits because one run may hold several requests, each with its
// own wait: growing a disk from 100 to 400 alone takes three. The disk rule is attached to the
// plan, so a smaller size is refused before any request is sent.
schema::Resource New() {
  return {
      .schema = newSchema(),
      .description = "Provides a DevOps instance resource.",
      .create = WithClient(createInstance),
      .read = WithClient(readInstance),
      .update = WithClient(updateInstance),
      .del = WithClient(deleteInstance),
      .importer = schema::ImportPassthrough(),
      .customize_diff = schema::ValidateChange("disk_size", DiskGrowsOnly),
      .timeouts = schema::ResourceTimeouts{.create = std::chrono::minutes(80),
                                           .update = std::chrono::minutes(80),
                                           .del = std::chrono::minutes(30),
                                           .default_ = std::chrono::minutes(5)},
      .leaving_states = passing::kDevopsInstances.Leaving(),
  };
}

// The instance ID is chosen before the call: when the answer is lost the instance may exist, so
// the ID is kept and Terraform taints the resource instead of losing the instance.
schema::Diagnostics createInstance(const Context& ctx, schema::ResourceData& d,
                                   const DevOps& client) {
  // The expand function always fills in the instance ID, so dereferencing it below needs no test.
  const auto input = expandCreateInstanceInput(d);
  const auto out = client.CreateInstance(ctx, &input);
  // Points at the ID inside the answer, or is null when the call failed or the answer carries no
  // instance.
  const auto* key = out && out->Instance ? &out->Instance->InstanceId : nullptr;
  if (auto diags =
          devops::TakeCreated(d, *input.InstanceId, out, key, "a DevOps instance", "instance");
      !diags.empty()) {
    return diags;
  }
  // The instance has to be running before the update goes on, because for a new resource the
  // update skips its own opening wait.
  if (auto r = waitUntilInstanceRunning(ctx, d, client); !r) {
    return schema::ErrorDiag(std::string(kWaitReady) + r.error());
  }
  // For a new instance this comes down to the alert address, if one is set, the final read and the
  // parameter group check.
  return updateInstance(ctx, d, client);
}

// When the answer holds no instance, flatten clears the ID and reports no error. A caller that
// goes on after the read therefore has to look at the ID as well as at the diagnostics, as
// updateInstance does.
schema::Diagnostics readInstance(const Context& ctx, schema::ResourceData& d,
                                 const DevOps& client) {
  sdk::devops::GetInstanceInput input;
  input.InstanceId = d.Id();
  return devops::ReadInto(d, client.GetInstance(ctx, &input), kNotFound,
                          "failed to read a DevOps instance: ", flatten);
}

// Settings, disk, network, alert address, in this order, each request followed by the
// running-wait. A new instance got the first three with its create request; the alert address
// has no place there.
schema::Diagnostics updateInstance(const Context& ctx, schema::ResourceData& d,
                                   const DevOps& client) {
  const bool is_new = d.IsNewResource();
  if (!is_new) {
    // Runs before the first request, so that no change is sent to an instance still busy with an
    // earlier one.
    auto passed = WaitOut(ctx, d, client, false);
    if (!passed) return passed.error();
    // An update cannot bring back a missing instance, so this is an error and not a quiet success.
    if (*passed == Passed::kGone) {
      return schema::ErrorDiag(
          fmt::format("failed to update a DevOps instance: the instance {} is gone", d.Id()));
    }
  }
  // The test for a new resource matters here and in the next two blocks: on a create these
  // attributes count as changed too, and would be sent again right after the create request.
  if (!is_new && d.HasChanges("instance_type", "firewall_group_name", "description")) {
    const auto input = expandUpdateInstanceInput(d);
    if (auto diags = Step(ctx, d, client, StatusOf(client.UpdateInstance(ctx, &input)),
                          "failed to update a DevOps instance: ");
        !diags.empty()) {
      return diags;
    }
  }
  if (!is_new && d.HasChange("disk_size")) {
    const auto [before, after] = d.GetChange("disk_size");
    // The extend request names no size, so the growth is expressed as a number of requests, one
    // for each 100 gigabytes. From 100 to 300 that is (300 - 100) / 100 = 2 requests. A missing
    // old size counts as 0.
    const int64_t steps =
        (after.AsInt64().value_or(0) - (before.IsNull() ? 0 : before.AsInt64().value_or(0))) / 100;
    // Each extension is followed by the running-wait before the next one is sent, and the first
    // failure ends the update.
    for (int64_t i = 0; i < steps; ++i) {
      sdk::devops::ExtendDiskInput input;
      input.InstanceId = d.Id();
      if (auto diags = Step(ctx, d, client, StatusOf(client.ExtendDisk(ctx, &input)),
                            "failed to extend a disk of the DevOps instance: ");
          !diags.empty()) {
        return diags;
      }
    }
  }
  // Either attribute alone triggers the request, but it always carries both, so the unchanged one
  // is sent along with its current value.
  if (!is_new && d.HasChanges("network_id", "private_address")) {
    const auto input = expandUpdateNetworkInterfaceInput(d);
    if (auto diags = Step(ctx, d, client, StatusOf(client.UpdateNetworkInterface(ctx, &input)),
                          "failed to update a network interface of the DevOps instance: ");
        !diags.empty()) {
      return diags;
    }
  }
  // The one request here without a test for a new resource, because the create request has no
  // field for the address.
  if (d.HasChange("to")) {
    const auto input = expandSetupAlertInput(d);
    // On a create the instance exists: the setup sets the address (Step::SetsValue) and goes
    // again through what may pass; after a lost answer, once the instance runs again (the first
    // sending may have set it changing).
    const auto send = [&] { return StatusOf(client.SetupAlert(ctx, &input)); };
    // Adapts the running-wait to the status type of the sending step by wrapping its text in an
    // SDK error.
    const auto running = [&]() -> sdk::Status {
      if (auto r = waitUntilInstanceRunning(ctx, d, client); !r) {
        return std::unexpected(sdk::errors::New(r.error()));
      }
      return {};
    };
    // The name Step is used in two ways here. The outer call is the function of this file, while
    // the Step before the double colon is a class, since C++ ignores functions when it looks up a
    // name in that position. The inner call finishes first, with any repeats it makes, and the
    // outer one then waits for the instance to run.
    if (auto diags = Step(ctx, d, client,
                          SendStepOnCreate(ctx, is_new, Step::SetsValue(send).AfterWait(running)),
                          "failed to setup alert for the DevOps instance: ");
        !diags.empty()) {
      return diags;
    }
  }
  // A rename of the group the instance uses lands first (the reference orders it), and the read
  // says which name the instance's group has now. Any other name than the planned one is a
  // switch no request can make: say so rather than leave it pending or replace an instance that
  // holds data.
  const std::string group = d.GetString("parameter_group_name");
  // The planned group name had to be copied before this call, because flatten overwrites the
  // attribute with the name the service reports. An empty ID after the read means the instance is
  // gone, and then there is no group left to compare.
  if (auto diags = readInstance(ctx, d, client); !diags.empty() || d.Id().empty()) return diags;
  // If the plan says "b" and the instance still reports "a", the update fails with both names in
  // the message. If the group itself was renamed from "a" to "b", the read already finds "b" and
  // the check passes.
  if (const std::string found = d.GetString("parameter_group_name"); found != group) {
    return schema::ErrorDiag(
        fmt::format("failed to update a DevOps instance: the instance {} uses the parameter group "
                    "{}, not {}",
                    d.Id(), schema::Quote(found), schema::Quote(group)),
        "No request moves an instance to another parameter group. Rename the group the "
        "instance uses (with parameter_group_name referring to the group's name, so that the "
        "rename comes first), or replace the instance (terraform apply -replace).");
  }
  return {};
}

// An instance that is already being deleted is waited out first and then reported as gone, so no
// second delete request is sent for it.
schema::Diagnostics deleteInstance(const Context& ctx, schema::ResourceData& d,
                                   const DevOps& client) {
  auto passed = WaitOut(ctx, d, client, true);
  if (!passed) return passed.error();
  // Already gone is what a delete is after, so the ID is cleared and the call succeeds.
  if (*passed == Passed::kGone) {
    d.SetId("");
    return {};
  }
  sdk::devops::DeleteInstanceInput input;
  input.InstanceId = d.Id();
  if (auto out = client.DeleteInstance(ctx, &input); !out) {
    return ApiErrorDiag(out.error(), "failed to delete a DevOps instance: {}");
  }
  // The ID is cleared only after this wait succeeds. If it runs out of time, the resource stays
  // tracked and a later delete can pick up from the instance's state.
  if (auto r = waitUntilInstanceDeleted(ctx, d, client); !r) {
    return schema::ErrorDiag("failed to wait until the DevOps instance is deleted: " + r.error());
  }
  d.SetId("");
  return {};
}

// Collects everything the service accepts at creation. The root password is sent here and in no
// other request. The disk size fits 32 bits because the schema caps it at 400. The network and
// storage parts stay absent when their own functions return nothing.
sdk::devops::CreateInstanceInput expandCreateInstanceInput(const schema::ResourceData& d) {
  sdk::devops::CreateInstanceInput in;
  in.InstanceId = d.GetString("instance_id");
  in.InstanceType = d.GetString("instance_type");
  in.FirewallGroupName = d.GetString("firewall_group_name");
  in.ParameterGroupName = d.GetString("parameter_group_name");
  in.DiskSize = static_cast<std::int32_t>(d.GetInt("disk_size"));
  in.AvailabilityZone = d.GetString("availability_zone");
  in.Description = d.GetString("description");
  in.InitialRootPassword = d.GetString("initial_root_password");
  in.NetworkConfig = expandNetworkConfig(d);
  in.ObjectStorageConfig = expandObjectStorageConfig(d);
  return in;
}

// Shared by the create and the network update. One of the two attributes is enough to produce a
// config, with the other going in as an empty string: an address without a network gives an empty
// network ID. Only when both are empty is there no config at all.
std::optional<sdk::devops::RequestNetworkConfig> expandNetworkConfig(
    const schema::ResourceData& d) {
  std::string network = d.GetString("network_id");
  std::string address = d.GetString("private_address");
  if (network.empty() && address.empty()) return std::nullopt;
  sdk::devops::RequestNetworkConfig c;
  c.NetworkId = std::move(network);
  c.PrivateAddress = std::move(address);
  return c;
}

// Unlike the network config, this one needs both account and region. With either missing, nothing
// about object storage is sent, and that includes the bucket names.
std::optional<sdk::devops::RequestObjectStorageConfig> expandObjectStorageConfig(
    const schema::ResourceData& d) {
  std::string account = d.GetString("object_storage_account");
  std::string region = d.GetString("object_storage_region");
  if (account.empty() || region.empty()) return std::nullopt;
  sdk::devops::RequestObjectStorageConfig c;
  c.Account = std::move(account);
  c.Region = std::move(region);
  // The bucket object is created even when no bucket name is set, in which case its three fields
  // hold empty strings.
  auto& buckets = c.RequestBucketUseObjects.emplace();
  buckets.Lfs = d.GetString("lfs_bucket_name");
  buckets.Packages = d.GetString("packages_bucket_name");
  buckets.ContainerRegistry = d.GetString("container_registry_bucket_name");
  return c;
}

// All three settings go out, whichever of them changed.
sdk::devops::UpdateInstanceInput expandUpdateInstanceInput(const schema::ResourceData& d) {
  sdk::devops::UpdateInstanceInput in;
  in.InstanceId = d.Id();
  in.InstanceType = d.GetString("instance_type");
  in.FirewallGroupName = d.GetString("firewall_group_name");
  in.Description = d.GetString("description");
  return in;
}

// When both network attributes have been removed from the configuration, the config is absent and
// the request carries only the instance ID.
sdk::devops::UpdateNetworkInterfaceInput expandUpdateNetworkInterfaceInput(
    const schema::ResourceData& d) {
  sdk::devops::UpdateNetworkInterfaceInput in;
  in.InstanceId = d.Id();
  in.NetworkConfig = expandNetworkConfig(d);
  return in;
}

// An address removed from the configuration goes out as an empty string, so the removal is sent as
// a change like any other.
sdk::devops::SetupAlertInput expandSetupAlertInput(const schema::ResourceData& d) {
  sdk::devops::SetupAlertInput in;
  in.InstanceId = d.Id();
  in.To = d.GetString("to");
  return in;
}

// Copies the answer into the attributes and stops at the first one that cannot be set; those set
// before it keep their new values. A missing text reads as empty and a missing disk size as 0. An
// answer without an instance clears the ID, which marks the resource as gone.
std::expected<void, std::string> flatten(schema::ResourceData& d,
                                         const sdk::devops::GetInstanceOutput* out) {
  if (out == nullptr || !out->Instance) {
    d.SetId("");
    return {};
  }
  const auto& inst = *out->Instance;
  // An answer about another instance is an error and must not overwrite the state. Since the two
  // are known to be equal after this test, instance_id can be set from the answer without drifting
  // from the resource ID.
  if (inst.InstanceId.value_or("") != d.Id()) {
    return std::unexpected(
        "unable to find the DevOps instance within: " +
        sdk::shape::SourceNotation(sdk::devops::Instance::kShape, &inst, schema::Quote));
  }
  d.SetCloudState(inst.State.value_or(""));
  if (auto r = d.Set("instance_id", inst.InstanceId.value_or("")); !r) return r;
  if (auto r = d.Set("instance_type", inst.InstanceType.value_or("")); !r) return r;
  if (auto r = d.Set("firewall_group_name", inst.FirewallGroupName.value_or("")); !r) return r;
  if (auto r = d.Set("parameter_group_name", inst.ParameterGroupName.value_or("")); !r) return r;
  if (auto r = d.Set("disk_size", inst.DiskSize.value_or(0)); !r) return r;
  if (auto r = d.Set("availability_zone", inst.AvailabilityZone.value_or("")); !r) return r;
  if (auto r = d.Set("description", inst.Description.value_or("")); !r) return r;
  // An instance detached from its network answers without one: both attributes read empty, so
  // the plan shows the drift.
  const auto net = inst.NetworkConfig.value_or(sdk::devops::NetworkConfig{});
  if (auto r = d.Set("network_id", net.NetworkId.value_or("")); !r) return r;
  if (auto r = d.Set("private_address", net.PrivateAddress.value_or("")); !r) return r;
  // Object storage never changes in place (a new one replaces the instance): an answer without
  // it leaves the attributes as they are.
  if (const auto& storage = inst.ObjectStorageConfig) {
    if (auto r = d.Set("object_storage_account", storage->Account.value_or("")); !r) return r;
    if (auto r = d.Set("object_storage_region", storage->Region.value_or("")); !r) return r;
    // The bucket names have a test of their own: storage that comes back without them still
    // updates account and region, and the three names keep their values.
    if (const auto& buckets = storage->BucketUseObjects) {
      if (auto r = d.Set("lfs_bucket_name", buckets->Lfs.value_or("")); !r) return r;
      if (auto r = d.Set("packages_bucket_name", buckets->Packages.value_or("")); !r) return r;
      if (auto r = d.Set("container_registry_bucket_name", buckets->ContainerRegistry.value_or(""));
          !r) {
        return r;
      }
    }
  }
  if (auto r = d.Set("to", inst.To.value_or("")); !r) return r;
  if (auto r = d.Set("gitlab_url", inst.GitlabUrl.value_or("")); !r) return r;
  if (auto r = d.Set("registry_url", inst.RegistryUrl.value_or("")); !r) return r;
  return d.Set("public_ip_address", inst.PublicIpAddress.value_or(""));
}

// A failed read is final: the instance should be there.
std::expected<void, std::string> waitUntilInstanceRunning(const Context& ctx,
                                                          const schema::ResourceData& d,
                                                          const DevOps& client) {
  sdk::devops::GetInstanceInput input;
  input.InstanceId = d.Id();
  // An answer without an instance, or in any state but RUNNING, is polled again until the running
  // limit. Because creation, each update request and the recovery in WaitOut all use this wait, a
  // change to its test affects every one of them.
  return devops::WaitUntil(
      ctx, devops::kRunningLimit, kNotFound, [&] { return client.GetInstance(ctx, &input); },
      [](const sdk::devops::GetInstanceOutput& out) -> std::optional<std::string> {
        if (out.Instance && out.Instance->State.value_or("") == "RUNNING") return std::nullopt;
        return "expected the DevOps instance was in state RUNNING";
      });
}

// Every failed read but the not-found code polls again, until the limit.
std::expected<void, std::string> waitUntilInstanceDeleted(const Context& ctx,
                                                          const schema::ResourceData& d,
                                                          const DevOps& client) {
  sdk::devops::GetInstanceInput input;
  input.InstanceId = d.Id();
  // Success here is the not-found code itself; an instance that can still be read means the
  // deletion is not finished, whatever state it reports.
  return devops::WaitUntilGone(
      ctx, [&] { return client.GetInstance(ctx, &input); }, kNotFound,
      "expected the DevOps instance was deleted", "failed to read a DevOps instance: ");
}

}  // namespace skelvane::provider::devopsinstance
