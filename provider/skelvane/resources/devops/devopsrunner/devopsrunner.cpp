/*
 * Ties a runner's life to the service's create, get, update, type-change and delete calls, and New
 * registers these functions together with the schema. The resource ID is the runner's name, and
 * each request but the create is addressed by it, so a rename moves the ID once the service has
 * accepted the new name. Create waits for the runner and then passes through the update function,
 * which sends no change for a new resource and ends in the read, where flatten fills the resource
 * data. Update of an existing runner and delete first wait out what an interrupted run may have
 * left behind.
 */
#include "provider/skelvane/resources/devops/devopsrunner/devopsrunner.h"

#include <fmt/format.h>

#include <string>
#include <string_view>

#include "framework/schema/create_outcome.h"
#include "framework/schema/retry.h"
#include "framework/schema/validators.h"
#include "provider/skelvane/client/client.h"
#include "provider/skelvane/client/devops_runner.h"
#include "provider/skelvane/client/neighbours.h"
#include "provider/skelvane/client/steps.h"
#include "provider/skelvane/resources/devops/devops_common.h"
#include "provider/skelvane/validator/validator.h"
#include "sdk/runtime/shape/source_notation.h"
#include "sdk/service/devopsrunner/api_client.h"
#include "sdk/service/devopsrunner/api_op_runners.h"
#include "sdk/service/devopsrunner/types/runners.h"

namespace skelvane::provider::devopsrunner {
namespace {

using schema::ValueType;

// The code the service answers with when the runner is gone.
constexpr std::string_view kNotFound = "Client.InvalidParameterNotFound.Runner";
constexpr char kNameMessage[] =
    "Enter a name within 1-30 alphanumeric lowercase characters and hyphens. Hyphens cannot be "
    "used at the beginning or end.";

// A run cut short may have left the runner changing or on its way out: a change waits until it
// runs again; a delete waits for that too, and for a runner being deleted until it is gone.
std::expected<Passed, schema::Diagnostics> WaitOut(const Context& ctx,
                                                   const schema::ResourceData& d,
                                                   const Runner& client, bool deleting) {
  // Asks by the stored ID and not by the name attribute: with a rename pending, the attribute
  // already gives the new name, which the service has not been told yet.
  sdk::devopsrunner::GetRunnerInput input{.RunnerName = d.Id()};
  const auto out = client.GetRunner(ctx, &input);
  if (!out) {
    // Absence is a result here, not an error, because the callers differ: updateRunner turns kGone
    // into an error, deleteRunner into a finished delete.
    if (HasApiCode(out.error(), kNotFound)) return Passed::kGone;
    return std::unexpected(ApiErrorDiag(out.error(), "failed to read a DevOps Runner: {}"));
  }
  const auto& runner = out->Runner;
  // An answer without a runner, a status or a status name goes on as an empty state name. Both
  // lambdas capture by reference, so they have to run before this function returns.
  return devops::WaitOutState(
      runner && runner->Status ? runner->Status->Name.value_or("") : "", passing::kDevopsRunners,
      deleting,
      {.running = [&] { return waitUntilRunnerRunning(ctx, d, client); },
       .running_failed = "failed to wait for the DevOps Runner to become ready: ",
       .gone = [&] { return waitUntilRunnerDeleted(ctx, d, client); },
       .gone_failed = "failed to wait until the DevOps Runner is deleted: "});
}

}  // namespace

// An attribute without force_new that a configuration can set (name, instance type, concurrency,
// description) needs a request in updateRunner to carry its change. Zone and concurrency are
// optional and computed, so when the configuration leaves them out, the value the service chose is
// kept and shows no difference. A new settable attribute also needs its place in the expand
// functions and in flatten.
schema::SchemaMap newSchema() {
  return {
      {"name",
       {
           .type = ValueType::kString,
           .required = true,
           .description = "The name of the DevOps Runner.",
           .validate_func = schema::All({
               schema::StringLenBetween(1, 30),
               schema::StringMatch(R"(^[0-9a-zA-Z\-]+$)", kNameMessage),
           }),
       }},
      {"instance_type",
       {
           .type = ValueType::kString,
           .required = true,
           .description = "The instance type of the DevOps Runner.",
       }},
      {"availability_zone",
       {
           .type = ValueType::kString,
           .optional = true,
           .computed = true,
           .force_new = true,
           .description = "The availability zone for the DevOps Runner.",
       }},
      {"concurrent",
       {
           .type = ValueType::kInt,
           .optional = true,
           .computed = true,
           .description = "Limits how many jobs can run concurrently, across all registrations.",
           .validate_func = schema::All({schema::IntBetween(1, 50)}),
           .api_int_bits = 32,
       }},
      {"description",
       {
           .type = ValueType::kString,
           .optional = true,
           .description = "Description of the DevOps Runner.",
           .validate_diag_func = validator::StringRuneCountBetween(0, 255),
       }},
      {"network_id",
       {
           .type = ValueType::kString,
           .optional = true,
           .force_new = true,
           .description = "The ID of private lan.",
           .neighbour = neighbours::kPrivateLanId.Named(),
       }},
      {"private_address",
       {
           .type = ValueType::kString,
           .optional = true,
           .force_new = true,
           .description = "Private IP address for the DevOps Runner.",
           .validate_func = schema::IsCIDR(),
       }},
      {"public_ip_address",
       {
           .type = ValueType::kString,
           .computed = true,
           .description = "Public IP address for the DevOps Runner.",
       }},
      {"system_id",
       {
           .type = ValueType::kString,
           .computed = true,
           .description = "GitLab Runner system ID.",
       }},
  };
}

// An import takes the given string as the ID, so a runner is imported by its name and the read
// fills in the rest. The long create and update limits have to hold the waits for the running
// state as well as the calls. The wait after the delete call has its own tighter bound,
// kDeletedLimit, 200 seconds against the 30 minutes here. Read has no limit of its own and falls
// under the default.
schema::Resource New() {
  return {
      .schema = newSchema(),
      .description = "Provides a DevOps Runner resource.",
      .create = WithClient(createRunner),
      .read = WithClient(readRunner),
      .update = WithClient(updateRunner),
      .del = WithClient(deleteRunner),
      .importer = schema::ImportPassthrough(),
      .timeouts =
          schema::ResourceTimeouts{
              .create = std::chrono::minutes(80),
              .update = std::chrono::minutes(80),
              .del = std::chrono::minutes(30),
              .default_ = std::chrono::minutes(5),
          },
      .id_attribute = "name",
      .leaving_states = passing::kDevopsRunners.Leaving(),
  };
}

// The name is known before the call: a create whose answer is lost keeps it, so Terraform
// records the runner as tainted instead of losing it.
schema::Diagnostics createRunner(const Context& ctx, schema::ResourceData& d,
                                 const Runner& client) {
  // Built from the plan alone, as there is no ID yet. This request carries all the configured
  // settings, so nothing is left for updateRunner to send afterwards.
  const auto input = expandCreateRunnerInput(d);
  const std::string name = d.GetString("name");
  auto out = client.CreateRunner(ctx, &input);
  if (!out) return CreateErrorDiag(d, name, out.error(), "failed to create a DevOps Runner: {}");
  // A missing runner and a missing name both become the empty string, so the one check below
  // covers both.
  const std::string id = out->Runner ? out->Runner->RunnerName.value_or("") : "";
  if (id.empty()) {
    // A success answer without a name does not prove that nothing was made. The outcome is
    // therefore kMayExist and the requested name is handed over with the error.
    return schema::FailCreate(
        d, schema::CreateOutcome::kMayExist, name,
        schema::ErrorDiag("failed to create a DevOps Runner: the answer holds no runnerName"));
  }
  // The ID has to be set before the wait, which polls by it. A wait that fails then returns with
  // the ID in place, so the runner stays in the state and is not forgotten.
  d.SetId(id);
  if (auto w = waitUntilRunnerRunning(ctx, d, client); !w) {
    return schema::ErrorDiag("failed to wait for the DevOps Runner to become ready: " + w.error());
  }
  // For a new resource this skips the change requests and goes on to the read, which fills in
  // computed values such as the public address and the system ID.
  return updateRunner(ctx, d, client);
}

// Refreshes the data from a single Get, and is also the last step of create and update. When the
// runner is gone it succeeds with an empty ID, by which Terraform drops the resource from its
// state and plans a new one.
schema::Diagnostics readRunner(const Context& ctx, schema::ResourceData& d, const Runner& client) {
  sdk::devopsrunner::GetRunnerInput input{.RunnerName = d.Id()};
  auto out = client.GetRunner(ctx, &input);
  if (!out) {
    if (HasApiCode(out.error(), kNotFound)) {
      d.SetId("");
      return {};
    }
    return ApiErrorDiag(out.error(), "failed to read a DevOps Runner: {}");
  }
  if (auto r = flatten(d, *out); !r) return schema::ErrorDiag(r.error());
  return {};
}

// The type change first, under the current name, then the rename with the other settings.
schema::Diagnostics updateRunner(const Context& ctx, schema::ResourceData& d,
                                 const Runner& client) {
  // True when createRunner calls: it has already waited for the runner and sent its settings, so
  // the wait, the type change and the settings request below are all skipped.
  const bool is_new = d.IsNewResource();
  if (!is_new) {
    auto passed = WaitOut(ctx, d, client, false);
    if (!passed) return passed.error();
    // There is nothing left to change, so this is an error. The ID stays set; the next refresh
    // gets the not-found answer and clears it.
    if (*passed == Passed::kGone) {
      return schema::ErrorDiag(
          fmt::format("failed to update a DevOps Runner: the runner {} is gone", d.Id()));
    }
  }
  // Take a runner with ID "a" whose plan changes the type and the name to "b". The type change
  // goes to "a", the wait polls "a", the settings request renames "a" to "b", the ID becomes "b",
  // and the read asks for "b".
  if (d.HasChange("instance_type") && !is_new) {
    const auto input = expandModifyRunnerInstanceTypeInput(d);
    // The request sets values (Step::SetsValue): on a create, whose object exists, it goes again
    // through what may pass, a lost answer too; an update's goes once.
    const auto send = [&] { return StatusOf(client.ModifyRunnerInstanceType(ctx, &input)); };
    if (auto out = SendStepOnCreate(ctx, d.IsNewResource(), Step::SetsValue(send)); !out) {
      return ApiErrorDiag(out.error(), "failed to modify instance type of the DevOps Runner: {}");
    }
    // Polls the ID, still the old name at this point. Moving the ID any earlier would make this
    // wait ask for a name the service does not know.
    if (auto w = waitUntilRunnerRunning(ctx, d, client); !w) {
      return schema::ErrorDiag("failed to wait for the DevOps Runner to become ready: " +
                               w.error());
    }
  }
  // The three settings share one request, so a change of one sends the planned values of the other
  // two along.
  if (d.HasChanges("name", "concurrent", "description") && !is_new) {
    const auto input = expandUpdateRunnerInput(d);
    // The request sets values (Step::SetsValue): on a create, whose object exists, it goes again
    // through what may pass, a lost answer too; an update's goes once.
    const auto send = [&] { return StatusOf(client.UpdateRunner(ctx, &input)); };
    if (auto out = SendStepOnCreate(ctx, d.IsNewResource(), Step::SetsValue(send)); !out) {
      return RenameErrorDiag(d, out.error(), "failed to update a DevOps Runner: {}");
    }
  }
  // Comes after the request, so a refused rename has returned above with the old ID. It comes
  // before the read because that asks by the ID, and flatten compares the answer's name with it.
  if (d.HasChange("name")) d.SetId(d.GetString("name"));
  return readRunner(ctx, d, client);
}

// Clears the ID at the two points where the runner is known to be gone. A failure of the first
// wait, of the delete call or of the last wait returns with the ID kept, so the delete can be run
// again.
schema::Diagnostics deleteRunner(const Context& ctx, schema::ResourceData& d,
                                 const Runner& client) {
  auto passed = WaitOut(ctx, d, client, true);
  if (!passed) return passed.error();
  if (*passed == Passed::kGone) {
    d.SetId("");
    return {};
  }
  sdk::devopsrunner::DeleteRunnerInput input{.RunnerName = d.Id()};
  if (auto out = client.DeleteRunner(ctx, &input); !out) {
    return ApiErrorDiag(out.error(), "failed to delete a DevOps Runner: {}");
  }
  // The accepted delete call is not yet the end: the ID is kept until a Get no longer finds the
  // runner.
  if (auto w = waitUntilRunnerDeleted(ctx, d, client); !w) {
    return schema::ErrorDiag("failed to wait until the DevOps Runner is deleted: " + w.error());
  }
  d.SetId("");
  return {};
}

// An unset zone or description is put in as an empty string, while an unset concurrency or network
// configuration stays out of the request.
sdk::devopsrunner::CreateRunnerInput expandCreateRunnerInput(const schema::ResourceData& d) {
  sdk::devopsrunner::CreateRunnerInput in;
  in.RunnerName = d.GetString("name");
  in.InstanceType = d.GetString("instance_type");
  in.AvailabilityZone = d.GetString("availability_zone");
  // 0 is what an unset concurrency reads as; the validator refuses it in a configuration.
  if (const int64_t concurrent = d.GetInt("concurrent"); concurrent != 0) {
    // The schema holds the value within 1 to 50, so the narrowing to 32 bits loses nothing.
    in.Concurrent = static_cast<int32_t>(concurrent);
  }
  in.Description = d.GetString("description");
  in.NetworkConfig = expandNetworkConfig(d);
  return in;
}

// RunnerName says which runner is meant, ChangedRunnerName what it shall be called. With just a
// new description both hold the same name. Concurrency goes along too; as a computed attribute it
// reads as the stored value when the configuration leaves it out.
sdk::devopsrunner::UpdateRunnerInput expandUpdateRunnerInput(const schema::ResourceData& d) {
  return {
      .RunnerName = d.Id(),
      .ChangedRunnerName = d.GetString("name"),
      .Concurrent = static_cast<int32_t>(d.GetInt("concurrent")),
      .Description = d.GetString("description"),
  };
}

sdk::devopsrunner::ModifyRunnerInstanceTypeInput expandModifyRunnerInstanceTypeInput(
    const schema::ResourceData& d) {
  sdk::devopsrunner::ModifyRunnerInstanceTypeInput in;
  in.RunnerName = d.Id();
  in.InstanceType = d.GetString("instance_type");
  return in;
}

std::optional<sdk::devopsrunner::RequestNetworkConfig> expandNetworkConfig(
    const schema::ResourceData& d) {
  std::string network_id = d.GetString("network_id");
  std::string private_address = d.GetString("private_address");
  if (network_id.empty() && private_address.empty()) return std::nullopt;
  // The strings are moved out here, so the check for emptiness has to come first.
  return sdk::devopsrunner::RequestNetworkConfig{.NetworkId = std::move(network_id),
                                                 .PrivateAddress = std::move(private_address)};
}

std::expected<void, std::string> flatten(schema::ResourceData& d,
                                         const sdk::devopsrunner::GetRunnerOutput& out) {
  // The caller sees a success with an empty ID, the same result readRunner gives for the not-found
  // code.
  if (!out.Runner) {
    d.SetId("");
    return {};
  }
  const auto& runner = *out.Runner;
  // Both checks come before the first Set, so a refused answer leaves the attributes untouched. A
  // runner without a name compares as the empty string and is refused for a set ID. The error
  // prints the runner received, to show what came instead.
  if (runner.RunnerName.value_or("") != d.Id()) {
    return std::unexpected(
        "unable to find the DevOps Runner within: " +
        sdk::shape::SourceNotation(sdk::devopsrunner::Runner::kShape, &runner, schema::Quote));
  }
  // An absent network configuration is stored as two empty strings. If the configuration names a
  // private LAN, that shows as a difference, and force_new then replaces the runner.
  const sdk::devopsrunner::NetworkConfig network =
      runner.NetworkConfig.value_or(sdk::devopsrunner::NetworkConfig{});
  d.SetCloudState(runner.Status ? runner.Status->Name.value_or("") : "");
  if (auto r = d.Set("name", runner.RunnerName.value_or("")); !r) return r;
  if (auto r = d.Set("instance_type", runner.InstanceType.value_or("")); !r) return r;
  if (auto r = d.Set("availability_zone", runner.AvailabilityZone.value_or("")); !r) return r;
  // A missing concurrency is stored as 0, the same value expandCreateRunnerInput takes as unset.
  if (auto r = d.Set("concurrent", runner.Concurrent.value_or(0)); !r) return r;
  if (auto r = d.Set("description", runner.Description.value_or("")); !r) return r;
  if (auto r = d.Set("network_id", network.NetworkId.value_or("")); !r) return r;
  if (auto r = d.Set("private_address", network.PrivateAddress.value_or("")); !r) return r;
  if (auto r = d.Set("public_ip_address", runner.PublicIpAddress.value_or("")); !r) return r;
  return d.Set("system_id", runner.SystemId.value_or(""));
}

// Polls under the ID of the moment, so that it sees an ID set just before the wait.
std::expected<void, std::string> waitUntilRunnerRunning(const Context& ctx,
                                                        const schema::ResourceData& d,
                                                        const Runner& client) {
  return devopsrunners::WaitUntilRunning(ctx, client, d.Id());
}

// A failure but the not-found code is polled again until the limit when it may pass
// (PollFailure); a refusal for good ends the wait at once.
std::expected<void, std::string> waitUntilRunnerDeleted(const Context& ctx,
                                                        const schema::ResourceData& d,
                                                        const Runner& client) {
  // The lambda's result steers the loop: an empty success ends it, a retryable error polls again.
  auto done = schema::RetryContext(ctx, kDeletedLimit, [&]() -> schema::RetryResult {
    sdk::devopsrunner::GetRunnerInput input{.RunnerName = d.Id()};
    auto out = client.GetRunner(ctx, &input);
    if (!out) {
      // The one place where the not-found code is the result being waited for.
      if (HasApiCode(out.error(), kNotFound)) return {};
      return std::unexpected(PollFailure(
          out.error(), fmt::format("failed to read a DevOps Runner: {}", out.error().message())));
    }
    // A Get that succeeds means the runner still exists, whatever its state, so it is the
    // successful call that leads to another round.
    return std::unexpected(schema::RetryError::Retryable("expected the DevOps Runner was deleted"));
  });
  if (!done) return std::unexpected(done.error().message());
  return {};
}

}  // namespace skelvane::provider::devopsrunner
