#include "provider/skelvane/resources/computing/instance/instance.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "framework/schema/set.h"
#include "framework/schema/validators.h"
#include "provider/skelvane/client/client.h"
#include "provider/skelvane/client/kinds.h"
#include "provider/skelvane/client/lost_create.h"
#include "provider/skelvane/client/neighbours.h"
#include "provider/skelvane/client/nics/nics.h"
#include "provider/skelvane/client/shared.h"
#include "provider/skelvane/client/steps.h"
#include "provider/skelvane/validator/validator.h"
#include "sdk/runtime/shape/source_notation.h"
#include "sdk/runtime/strings.h"
#include "sdk/runtime/waiter.h"
#include "sdk/service/computing/api_client.h"
#include "sdk/service/computing/api_op_instances.h"
#include "sdk/service/computing/api_op_securitygroups.h"
#include "sdk/service/computing/types/instances.h"
#include "sdk/service/computing/types/multiipaddressgroups.h"
#include "sdk/service/computing/types/securitygroups.h"

namespace skelvane::provider::instance {
namespace {

using schema::ValueType;

// The code the cloud answers a describe with when the instance is gone.
constexpr std::string_view kNotFound = "Client.InvalidParameterNotFound.Instance";
constexpr std::string_view kStopped = "stopped";

// The prior state's text of `key` ("" when unset).
std::string Prior(const schema::ResourceData& d, std::string_view key) {
  const cty::Value v = d.GetChange(key).first;
  return v.IsNull() || !v.IsKnown() ? "" : std::string(v.AsString());
}

std::string StateName(const sdk::computing::InstancesSet& inst) {
  return inst.InstanceState ? inst.InstanceState->Name.value_or("") : "";
}

sdk::computing::RequestUserData UserData(const std::string& text) {
  sdk::computing::RequestUserData u;
  u.Content = sdk::Base64Encode(text);
  u.Encoding = "base64";
  return u;
}

sdk::computing::ModifyInstanceAttributeInput Modify(const std::string& id, const char* attribute,
                                                    std::string value) {
  sdk::computing::ModifyInstanceAttributeInput in;
  in.InstanceId = id;
  in.Attribute = attribute;
  in.Value = std::move(value);
  return in;
}

// A change of the interfaces may give the instance other addresses (not a rename of its LANs
// alone). The ID is the instance's name (`id_attribute`): the framework plans it on a rename.
schema::Diagnostics PlanComputedChanges(const Context&, schema::ResourceDiff& diff,
                                        const schema::Meta&) {
  // With the values not known yet as they are: a block that names its LAN by the ID of a LAN
  // made in the same apply names a network.
  if (auto diags = nics::Check(diff.GetPlanned("network_interface"),
                               diff.GetChange("network_interface").first);
      diags.HasError()) {
    return diags;
  }
  if (diff.Id().empty()) return {};
  // A rename of a LAN the instance is on keeps it on that LAN, with its addresses.
  if (diff.HasChange("network_interface") && !diff.Renamed("network_interface")) {
    for (const char* key : {"public_ip", "private_ip"}) {
      if (auto r = diff.SetNewComputed(key); !r) return schema::ErrorDiag(r.error());
    }
  }
  return {};
}

// Whether the cloud holds what the attribute modify `in` sets: how a create settles a modify whose
// answer was lost. The accounting type that a modify sets is the next month's.
sdk::Result<bool> Holds(const Context& ctx, const Computing& client,
                        const sdk::computing::ModifyInstanceAttributeInput& in) {
  sdk::computing::DescribeInstanceAttributeInput attribute;
  attribute.InstanceId = in.InstanceId;
  attribute.Attribute = in.Attribute == "accountingType" ? "nextMonthAccountingType" : in.Attribute;
  auto out = client.DescribeInstanceAttribute(ctx, &attribute);
  if (!out) return std::unexpected(out.error());
  const auto text = [](const auto& field) -> std::optional<std::string> {
    if (!field) return std::nullopt;
    if constexpr (std::is_same_v<std::decay_t<decltype(*field->Value)>, bool>) {
      if (field->Value) return *field->Value ? "true" : "false";
      return std::nullopt;
    } else {
      return field->Value;
    }
  };
  std::optional<std::string> held;
  if (in.Attribute == "accountingType") held = text(out->NextMonthAccountingType);
  if (in.Attribute == "description") held = text(out->Description);
  if (in.Attribute == "disableApiTermination") held = text(out->DisableApiTermination);
  if (in.Attribute == "instanceType") held = text(out->InstanceType);
  return held.has_value() && held == in.Value;
}

// The cloud's refusal of a change to a server in a passing state.
constexpr std::string_view kInstanceInoperable = "Client.Inoperable.Instance";

// A write of the server's steps (SendStepOnCreate): `wait`, the wait for the state the server
// takes the step in, runs before it goes again after a lost answer and where the cloud refused it
// while the server was changing.
sdk::Status Send(const Context& ctx, const schema::ResourceData& d, Step step,
                 std::function<sdk::Status()> wait) {
  return SendStepOnCreate(ctx, d.IsNewResource(),
                          std::move(step).AfterWait(std::move(wait), {kInstanceInoperable}));
}

// The running wait on the instance `id`, for the time left until the callback's deadline.
sdk::Status WaitRunning(const Context& ctx, const Computing& client, const std::string& id) {
  const sdk::computing::InstanceRunningWaiter waiter(client);
  return waiter.Wait(ctx, nics::DescribeInput(id), TimeLeft(ctx));
}

sdk::Status WaitStopped(const Context& ctx, const Computing& client, const std::string& id) {
  const sdk::computing::InstanceStoppedWaiter waiter(client);
  return waiter.Wait(ctx, nics::DescribeInput(id), TimeLeft(ctx));
}

schema::Diagnostics RunningDiag(const Context& ctx, const Computing& client,
                                const std::string& id) {
  if (auto s = WaitRunning(ctx, client, id); !s) {
    return ApiErrorDiag(s.error(), "failed wait until instance running: {}");
  }
  return {};
}

// The server's power as an update finds it. A change sent to a stopped server starts nothing,
// so the wait after it is for "stopped" (one for "running" would only end at the deadline); a
// multi-IP group change starts the server as part of the change, after which it runs.
struct Power {
  bool stopped = false;
};

// The wait after one call of an update, for the state the server was in before the call.
sdk::Status Settled(const Context& ctx, const Computing& client, const std::string& id,
                    const Power& power) {
  return power.stopped ? WaitStopped(ctx, client, id) : WaitRunning(ctx, client, id);
}
schema::Diagnostics SettledDiag(const Context& ctx, const Computing& client, const std::string& id,
                                const Power& power) {
  if (!power.stopped) return RunningDiag(ctx, client, id);
  if (auto s = WaitStopped(ctx, client, id); !s) {
    return ApiErrorDiag(s.error(), "failed wait until instance stopped: {}");
  }
  return {};
}

// Where the server is before the update's first call: a stop or start still in progress is
// waited for, so that the calls meet a server that has settled.
std::expected<Power, schema::Diagnostics> PowerBeforeUpdate(const Context& ctx,
                                                            const Computing& client,
                                                            const std::string& id) {
  const auto input = nics::DescribeInput(id);
  auto out = client.DescribeInstances(ctx, &input);
  if (!out) return std::unexpected(ApiErrorDiag(out.error(), "failed describing instance: {}"));
  const auto* inst = nics::FirstInstance(*out);
  if (inst == nullptr) {
    return std::unexpected(schema::ErrorDiag("failed describing instance: " + id + " not found"));
  }
  const std::string state = StateName(*inst);
  // A server starting or stopping is waited for until it runs or stops; one on its way out gets
  // the cloud's refusal of the change.
  const passing::State* passing_state = passing::kInstances.Find(state);
  const std::string_view settles = passing_state ? passing_state->leads_to : state;
  Power power{.stopped = settles == kStopped};
  if (passing_state != nullptr && passing_state->leads_to != passing::kEnd) {
    if (auto diags = SettledDiag(ctx, client, id, power); !diags.empty()) {
      return std::unexpected(std::move(diags));
    }
  }
  return power;
}

// A refused change on a stopped server says so: the update does not start it.
schema::Diagnostics NoteStopped(schema::Diagnostics diags, const Power& power,
                                const std::string& id) {
  if (!power.stopped) return diags;
  schema::Diagnostics out;
  for (schema::Diagnostic diag : diags) {
    if (diag.severity == schema::Severity::kError) {
      if (!diag.detail.empty()) diag.detail += "\n\n";
      diag.detail += fmt::format(
          "The server {} is stopped, and an update leaves a stopped server stopped. If this "
          "change needs the server running, start it, then apply again.",
          id);
    }
    out.Add(std::move(diag));
  }
  return out;
}

// The instance as the describe of the group functions sees it; absent when the answer holds none.
std::expected<sdk::computing::InstancesSet, std::string> DescribeForGroup(
    const Context& ctx, const schema::ResourceData& d, const Computing& client) {
  const auto input = nics::DescribeInput(d.Id());
  auto out = client.DescribeInstances(ctx, &input);
  if (!out) return std::unexpected("failed describing instance info: " + out.error().message());
  const auto* inst = nics::FirstInstance(*out);
  if (inst == nullptr) return std::unexpected("instance " + d.Id() + " not found");
  return *inst;
}

// A group change that went through starts the server (a stopped one too) and waits until it
// runs; one that had nothing to do left it as it was. Which of the two, the cloud says.
schema::Diagnostics PowerAfterGroupChange(const Context& ctx, const schema::ResourceData& d,
                                          const Computing& client, Power& power) {
  if (!power.stopped) return {};
  auto inst = DescribeForGroup(ctx, d, client);
  if (!inst) return schema::ErrorDiag(inst.error());
  power.stopped = StateName(*inst) == kStopped;
  return {};
}

// The security group change: joins the planned group, or leaves the prior one when none is
// planned, under that group's key, after the group has applied its last change. The prior group
// is where the cloud holds it now (`security_group`'s neighbour: the framework follows its
// renames, also one that lands while this runs).
schema::Diagnostics UpdateSecurityGroup(const Context& ctx, schema::ResourceData& d,
                                        const Computing& client, mutexkv::KeyLocks& held,
                                        const Power& power) {
  const std::string planned = d.GetString("security_group");
  const std::string key = planned.empty() ? Prior(d, "security_group") : planned;
  shared::Held group = shared::Take(ctx, shared::kSecurityGroups, client, {key});
  held = std::move(group.keys);
  if (!group.ok()) return group.diags;
  if (!planned.empty()) {
    const auto input = expandModifyInstanceAttributeInputForSecurityGroup(d);
    // The request sets the server's group.
    if (auto out = Send(ctx, d, Step::SetsValue([&] {
                          return StatusOf(client.ModifyInstanceAttribute(ctx, &input));
                        }),
                        [&] { return Settled(ctx, client, d.Id(), power); });
        !out) {
      return ApiErrorDiag(out.error(), "failed updating instance security_group: {}");
    }
  } else {
    auto input = expandDeregisterInstancesFromSecurityGroupInput(d);
    input.GroupName = key;
    // Read back: the server is in no group.
    const auto leave = Step::CheckedBy(
        [&] { return StatusOf(client.DeregisterInstancesFromSecurityGroup(ctx, &input)); },
        nics::ServerHolds(client, d.Id(), [](const auto& reservation, const auto&) {
          return reservation.GroupSet && reservation.GroupSet->empty();
        }));
    if (auto out = Send(ctx, d, leave, [&] { return Settled(ctx, client, d.Id(), power); }); !out) {
      return ApiErrorDiag(out.error(), "failed updating instance security_group: {}");
    }
  }
  return SettledDiag(ctx, client, d.Id(), power);
}

}  // namespace

schema::SchemaMap newSchema() {
  return {
      {"accounting_type",
       {
           .type = ValueType::kString,
           .optional = true,
           .description = "Accounting type. (1: monthly, 2: pay per use).",
           .default_value = cty::StringVal("2"),
           .validate_func = schema::StringInSlice({"1", "2"}, false),
       }},
      {"admin",
       {
           .type = ValueType::kString,
           .optional = true,
           .force_new = true,
           .description = "Admin user for windows os.",
           .validate_func = schema::All({
               schema::StringLenBetween(6, 20),
               schema::StringMatch("^[0-9a-zA-Z]+$",
                                   "Enter the admin within 6-20 characters [0-9a-zA-Z]."),
           }),
           .write_only = true,
       }},
      {"availability_zone",
       {
           .type = ValueType::kString,
           .optional = true,
           .computed = true,
           .force_new = true,
           .description = "The availability zone.",
       }},
      {"description",
       {
           .type = ValueType::kString,
           .optional = true,
           .description = "The instance description.",
           .validate_diag_func = validator::StringRuneCountBetween(0, 40),
       }},
      {"disable_api_termination",
       {
           .type = ValueType::kBool,
           .optional = true,
           .description = "If true, enables instance termination protection.",
           .default_value = cty::BoolVal(false),
       }},
      {"image_id",
       {
           .type = ValueType::kString,
           .required = true,
           .force_new = true,
           .description = "The os image identifier to use for the instance.",
       }},
      {"instance_id",
       {
           .type = ValueType::kString,
           .optional = true,
           .computed = true,
           .description = "The instance name.",
           .validate_func = schema::All({
               schema::StringLenBetween(1, 15),
               schema::StringMatch("^[0-9a-zA-Z]+$",
                                   "Enter the instance_id within 1-15 characters [0-9a-zA-Z]."),
           }),
       }},
      {"instance_type",
       {
           .type = ValueType::kString,
           .optional = true,
           .description = "The type of instance to start. Updates to this field will trigger a "
                          "stop/start of the instance.",
           .default_value = cty::StringVal("mini"),
       }},
      {"key_name",
       {
           .type = ValueType::kString,
           .optional = true,
           .force_new = true,
           .description = "The key name of the Key Pair to use for the instance; which can be "
                          "managed using the skelvane_key_pair resource.",
           .conflicts_with = {"admin", "password"},
           .neighbour = neighbours::kKeyPair.Named(),
       }},
      {"license_name",
       {
           .type = ValueType::kString,
           .optional = true,
           .force_new = true,
           .description = "The license name.",
           .validate_func =
               schema::StringInSlice({"RDS", "Office(Std)", "Office(Pro Plus)"}, false),
           .write_only = true,
       }},
      {"license_num",
       {
           .type = ValueType::kInt,
           .optional = true,
           .force_new = true,
           .description = "The license count.",
           .validate_func = schema::IntBetween(1, 200),
           .write_only = true,
       }},
      {"network_interface",
       {
           .type = ValueType::kSet,
           .required = true,
           .elem_resource = std::make_shared<const schema::Resource>(nics::Block()),
       }},
      {"password",
       {
           .type = ValueType::kString,
           .optional = true,
           .force_new = true,
           .sensitive = true,
           .description = "Admin password for windows os.",
           .validate_func = schema::All({
               schema::StringLenBetween(6, 32),
               schema::StringMatch("^[0-9a-zA-Z]+$",
                                   "Enter the password within 6-32 characters [0-9a-zA-Z]."),
           }),
           .write_only = true,
       }},
      {"security_group",
       {
           .type = ValueType::kString,
           .optional = true,
           .description = "The security group name to associate with; which can be managed "
                          "using the skelvane_security_group resource.",
           // A renamed group is the same group: the cloud carries the rename over.
           .neighbour = neighbours::kSecurityGroup.Named(),
       }},
      {"user_data",
       {
           .type = ValueType::kString,
           .optional = true,
           .force_new = true,
           .description = "The user data to provide when launching the instance.",
           .write_only = true,
       }},
      {"multi_ip_address_configuration_user_data",
       {
           .type = ValueType::kString,
           .optional = true,
           .description = "The user data to provide when launching the instance after "
                          "associating or disassociating the multi IP address group.",
           .write_only = true,
       }},
      {"instance_state",
       {
           .type = ValueType::kString,
           .computed = true,
           .description = "The state of the instance.",
       }},
      {"public_ip",
       {
           .type = ValueType::kString,
           .computed = true,
           .description = "The public ip address of instance.",
       }},
      {"private_ip",
       {
           .type = ValueType::kString,
           .computed = true,
           .description = "The private ip address of instance.",
       }},
      {"unique_id",
       {
           .type = ValueType::kString,
           .computed = true,
           .description = "The unique ID of instance.",
       }},
  };
}

schema::Resource New() {
  return {
      .schema = newSchema(),
      .description = "Provides a instance resource.",
      .create = WithClient(create),
      .read = WithClient(read),
      .update = WithClient(update),
      .del = WithClient(del),
      .importer = schema::ImportPassthrough(),
      .customize_diff = PlanComputedChanges,
      .timeouts =
          schema::ResourceTimeouts{
              .create = std::chrono::minutes(60),
              .update = std::chrono::minutes(60),
              .del = std::chrono::minutes(20),
              .default_ = std::chrono::minutes(5),
          },
      .id_attribute = "instance_id",
      .leaving_states = passing::kInstances.Leaving(),
  };
}

// A configured instance_id is the name known before the call: when the answer is lost (or comes
// without the instance) the server may exist under it, so the name is kept and Terraform taints
// the resource instead of losing the server. Without one the cloud names the server and nothing
// proves which one a lost answer made: nothing is kept, and the error names the servers new since
// the run's listing before it that agree with every setting sent (ListedCreate).
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const Computing& client,
                           RunListings& run) {
  const auto input = expandRunInstancesInput(d);
  const std::string known = input.InstanceId.value_or("");
  if (known.empty()) {
    if (auto diags = Listing(kinds::kInstances, d, client, run)
                         .Create(ctx, d, [&] { return client.RunInstances(ctx, &input); });
        diags.HasError()) {
      return diags;
    }
    return update(ctx, d, client);
  }
  auto out = client.RunInstances(ctx, &input);
  if (!out) return CreateErrorDiag(d, known, out.error(), "failed creating Instance: {}");
  if (!out->InstancesSet || out->InstancesSet->empty()) {
    return schema::FailCreate(
        d, schema::CreateOutcome::kMayExist, known,
        schema::ErrorDiag("launching source instance: no instances returned in response"));
  }
  const std::string id = out->InstancesSet->front().InstanceId.value_or("");
  if (id.empty()) {
    return schema::FailCreate(
        d, schema::CreateOutcome::kMayExist, known,
        schema::ErrorDiag("failed creating Instance: the answer holds no instanceId element"));
  }
  d.SetId(id);
  return update(ctx, d, client);
}

schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  const auto describe = nics::DescribeInput(d.Id());
  sdk::computing::DescribeInstanceAttributeInput attribute;
  attribute.InstanceId = d.Id();
  attribute.Attribute = "disableApiTermination";

  auto out = client.DescribeInstances(ctx, &describe);
  if (!out) {
    if (HasApiCode(out.error(), kNotFound)) {
      d.SetId("");
      return {};
    }
    return ApiErrorDiag(out.error(), "failed reading: {}");
  }
  auto attr = client.DescribeInstanceAttribute(ctx, &attribute);
  if (!attr) return ApiErrorDiag(attr.error(), "failed reading: {}");
  if (auto r = flatten(d, &*out); !r) return schema::ErrorDiag(r.error());
  if (d.Id().empty()) return {};
  // Without the element nothing says whether the protection is on: guessing "off" would plan a
  // change that nobody asked for.
  if (!attr->DisableApiTermination || !attr->DisableApiTermination->Value) {
    return schema::ErrorDiag(
        "failed reading: the answer holds no disableApiTermination value element");
  }
  if (auto r = d.Set("disable_api_termination", *attr->DisableApiTermination->Value); !r) {
    return schema::ErrorDiag(r.error());
  }
  return {};
}

namespace {

// The steps of an update, each call followed by the wait for the state the server was in.
schema::Diagnostics UpdateSteps(const Context& ctx, schema::ResourceData& d,
                                const Computing& client, Power& power, nics::RouterLocks& routers,
                                mutexkv::KeyLocks& security_group) {
  const bool is_new = d.IsNewResource();
  struct Modify {
    const char* attribute;
    sdk::computing::ModifyInstanceAttributeInput (*expand)(const schema::ResourceData&);
    const char* message;
  };
  static constexpr Modify kBefore[] = {
      {"accounting_type", expandModifyInstanceAttributeInputForAccountingType,
       "failed updating instance accounting_type: {}"},
      {"description", expandModifyInstanceAttributeInputForDescription,
       "failed updating instance description: {}"},
      {"disable_api_termination", expandModifyInstanceAttributeInputForDisableAPITermination,
       "failed updating instance disable_api_termination: {}"},
  };
  // On a create the server exists: a modify goes again through what may pass, and one whose
  // answer was lost counts as done when the cloud holds its value (Step::CheckedBy).
  const auto modify = [&](const Modify& step) -> schema::Diagnostics {
    const auto input = step.expand(d);
    const auto sent = SendStepOnCreate(
        ctx, is_new,
        Step::CheckedBy([&] { return StatusOf(client.ModifyInstanceAttribute(ctx, &input)); },
                        [&](const Context& back) { return Holds(back, client, input); })
            .AfterWait([&] { return Settled(ctx, client, d.Id(), power); }, {kInstanceInoperable}));
    if (!sent) {
      return CallErrorDiag(sent.error(),
                           fmt::format(fmt::runtime(step.message), sent.error().message()));
    }
    return SettledDiag(ctx, client, d.Id(), power);
  };
  for (const Modify& step : kBefore) {
    if (!d.HasChange(step.attribute)) continue;
    if (auto diags = modify(step); !diags.empty()) return diags;
  }
  if (!is_new && d.HasChange("instance_id")) {
    const auto input = expandModifyInstanceAttributeInputForInstanceID(d);
    if (auto out = client.ModifyInstanceAttribute(ctx, &input); !out) {
      return RenameErrorDiag(d, out.error(), "failed updating instance instance_id {}");
    }
    d.SetId(d.GetString("instance_id"));
    if (auto diags = SettledDiag(ctx, client, d.Id(), power); !diags.empty()) return diags;
  }
  if (d.HasChange("instance_type")) {
    if (auto diags = modify({"instance_type", expandModifyInstanceAttributeInputForInstanceType,
                             "failed updating instance instance_type: {}"});
        !diags.empty()) {
      return diags;
    }
  }
  if (d.HasChange("network_interface")) {
    const nics::Server server{
        .send =
            [&](Step step) {
              return Send(ctx, d, std::move(step),
                          [&] { return Settled(ctx, client, d.Id(), power); });
            },
        .settled = [&] { return SettledDiag(ctx, client, d.Id(), power); },
        .leave_group = [&]() -> schema::Diagnostics {
          if (auto r = disassociateMultiIPAddressGroup(ctx, d, client, true); !r) {
            return r.error();
          }
          return PowerAfterGroupChange(ctx, d, client, power);
        },
        .join_group = [&](const cty::Value& element) -> schema::Diagnostics {
          if (auto r = associateMultiIPAddressGroup(ctx, d, client, element); !r) {
            return r.error();
          }
          return PowerAfterGroupChange(ctx, d, client, power);
        },
    };
    if (auto diags = nics::Update(ctx, d, client, shared::kRouters.table(), routers, server);
        !diags.empty()) {
      return diags;
    }
  }
  if (d.HasChange("security_group")) {
    if (auto diags = UpdateSecurityGroup(ctx, d, client, security_group, power); !diags.empty()) {
      return diags;
    }
  }
  return {};
}

}  // namespace

// A server found stopped stays stopped: its changes are sent as they are and waited for until
// it reports "stopped" again. Only a multi-IP group change starts it (the change's own start).
schema::Diagnostics update(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  // Held until this function returns, after the final read.
  nics::RouterLocks routers;
  mutexkv::KeyLocks security_group;

  Power power;
  if (d.IsNewResource()) {
    if (auto s = WaitRunning(ctx, client, d.Id()); !s) {
      return ApiErrorDiag(s.error(), "failed waiting for instance to become ready: {}");
    }
  } else {
    auto found = PowerBeforeUpdate(ctx, client, d.Id());
    if (!found) return found.error();
    power = *found;
  }
  if (auto diags = UpdateSteps(ctx, d, client, power, routers, security_group); !diags.empty()) {
    return NoteStopped(std::move(diags), power, d.Id());
  }
  return read(ctx, d, client);
}

schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  const auto describe = nics::DescribeInput(d.Id());
  auto out = client.DescribeInstances(ctx, &describe);
  if (!out) {
    if (HasApiCode(out.error(), kNotFound)) {
      d.SetId("");
      return {};
    }
    return ApiErrorDiag(out.error(), "failed deleting for describe instances error: {}");
  }
  // Only a present, empty list means gone; an answer without one says nothing about the server.
  if (!out->ReservationSet ||
      (!out->ReservationSet->empty() && !out->ReservationSet->front().InstancesSet)) {
    return schema::ErrorDiag(
        "failed deleting for describe instances error: the answer holds no reservationSet or "
        "instancesSet element");
  }
  const auto* inst = nics::FirstInstance(*out);
  if (inst == nullptr) {
    d.SetId("");
    return {};
  }
  // A server still changing (a run interrupted while it started, stopped or terminated) refuses
  // the calls below: its change ends first, and a server on its way out is only waited for.
  std::string state = StateName(*inst);
  auto passed = WaitOutPassing(state, passing::kInstances,
                               {{"running", [&] { return WaitRunning(ctx, client, d.Id()); }},
                                {kStopped, [&] { return WaitStopped(ctx, client, d.Id()); }},
                                {passing::kEnd, [&] {
                                   return sdk::computing::InstanceDeletedWaiter(client).Wait(
                                       ctx, describe, TimeLeft(ctx));
                                 }}});
  if (!passed) {
    return ApiErrorDiag(passed.error(), "failed deleting for wait until instance settled: {}");
  }
  if (*passed == Passed::kGone) {
    d.SetId("");
    return {};
  }
  if (const passing::State* was = passing::kInstances.Find(state); was) state = was->leads_to;
  // A protected server is refused before anything changes: stopped first, it would stay
  // stopped after the refusal, and the apply that lifts the protection would wait for "running".
  // The terminate that the cloud refuses gives its own reason and changes nothing.
  sdk::computing::DescribeInstanceAttributeInput attribute;
  attribute.InstanceId = d.Id();
  attribute.Attribute = "disableApiTermination";
  auto attr = client.DescribeInstanceAttribute(ctx, &attribute);
  if (!attr) return ApiErrorDiag(attr.error(), "failed deleting for describe instances error: {}");
  if (!attr->DisableApiTermination || !attr->DisableApiTermination->Value) {
    return schema::ErrorDiag(
        "failed deleting for describe instances error: the answer holds no "
        "disableApiTermination value element");
  }
  if (*attr->DisableApiTermination->Value) {
    sdk::computing::TerminateInstancesInput terminate;
    terminate.InstanceId = std::vector<std::string>{d.Id()};
    if (auto r = client.TerminateInstances(ctx, &terminate); !r) {
      return ApiErrorDiag(r.error(), "failed deleting for terminate instances error: {}");
    }
    // The protection was lifted meanwhile: the server is on its way out.
    if (auto s = sdk::computing::InstanceDeletedWaiter(client).Wait(ctx, describe, TimeLeft(ctx));
        !s) {
      return ApiErrorDiag(s.error(), "failed deleting for wait until deleted instances error: {}");
    }
    d.SetId("");
    return {};
  }
  const bool in_group = !nics::GroupIdOf(*inst).empty();
  // Looked up before the stop (a stop does not move the server's interfaces): a look-up that
  // fails leaves the server running.
  auto list = nics::Routers(ctx, d, client);
  if (!list) return ApiErrorDiag(list.error(), "failed deleting for get router list error: {}");
  if (state != kStopped) {
    sdk::computing::StopInstancesInput stop;
    stop.InstanceId = std::vector<std::string>{d.Id()};
    stop.Force = true;
    if (auto r = client.StopInstances(ctx, &stop); !r) {
      return ApiErrorDiag(r.error(), "failed deleting for stop instances error: {}");
    }
    if (auto s = WaitStopped(ctx, client, d.Id()); !s) {
      return ApiErrorDiag(s.error(), "failed deleting for wait until stopped instances error: {}");
    }
  }
  // Held until this function returns, across the termination and its wait.
  nics::RouterLocks routers =
      nics::LockAndWaitForRouters(ctx, shared::kRouters.table(), *list, client);
  if (!routers.diags.empty()) return routers.diags;
  if (in_group) {
    if (auto r = disassociateMultiIPAddressGroup(ctx, d, client, false); !r) {
      const schema::Diagnostic& first = r.error()[0];
      return schema::ErrorDiag(
          "failed disassociating multi ip address group error: " + first.summary, first.detail);
    }
  }
  sdk::computing::TerminateInstancesInput terminate;
  terminate.InstanceId = std::vector<std::string>{d.Id()};
  if (auto r = client.TerminateInstances(ctx, &terminate); !r) {
    return ApiErrorDiag(r.error(), "failed deleting for terminate instances error: {}");
  }
  const sdk::computing::InstanceDeletedWaiter waiter(client);
  if (auto s = waiter.Wait(ctx, describe, TimeLeft(ctx)); !s) {
    return ApiErrorDiag(s.error(), "failed deleting for wait until deleted instances error: {}");
  }
  d.SetId("");
  return {};
}

sdk::computing::RunInstancesInput expandRunInstancesInput(const schema::ResourceData& d) {
  sdk::computing::RunInstancesInput in;
  in.InstanceId = d.GetString("instance_id");
  in.ImageId = d.GetString("image_id");
  in.KeyName = d.GetString("key_name");
  in.InstanceType = d.GetString("instance_type");
  in.Placement.emplace().AvailabilityZone = d.GetString("availability_zone");
  in.DisableApiTermination = d.GetBool("disable_api_termination");
  in.AccountingType = d.GetString("accounting_type");
  in.Description = d.GetString("description");
  in.Admin = d.GetString("admin");
  in.Password = d.GetString("password");
  in.Agreement = true;
  in.UserData = UserData(d.GetString("user_data"));
  in.NetworkInterface = nics::Requests(d, true);
  if (const std::string group = d.GetString("security_group"); !group.empty()) {
    in.SecurityGroup = std::vector<std::string>{group};
  }
  if (const std::string license = d.GetString("license_name"); !license.empty()) {
    auto& l = in.License.emplace().emplace_back();
    l.LicenseName = license;
    l.LicenseNum = std::to_string(d.GetInt("license_num"));
  }
  return in;
}

sdk::computing::ModifyInstanceAttributeInput expandModifyInstanceAttributeInputForAccountingType(
    const schema::ResourceData& d) {
  return Modify(d.Id(), "accountingType", d.GetString("accounting_type"));
}

sdk::computing::ModifyInstanceAttributeInput expandModifyInstanceAttributeInputForDescription(
    const schema::ResourceData& d) {
  return Modify(d.Id(), "description", d.GetString("description"));
}

sdk::computing::ModifyInstanceAttributeInput
expandModifyInstanceAttributeInputForDisableAPITermination(const schema::ResourceData& d) {
  return Modify(d.Id(), "disableApiTermination",
                d.GetBool("disable_api_termination") ? "true" : "false");
}

// Names the instance by its prior name; the new one is the value.
sdk::computing::ModifyInstanceAttributeInput expandModifyInstanceAttributeInputForInstanceID(
    const schema::ResourceData& d) {
  return Modify(Prior(d, "instance_id"), "instanceName", d.GetString("instance_id"));
}

sdk::computing::ModifyInstanceAttributeInput expandModifyInstanceAttributeInputForInstanceType(
    const schema::ResourceData& d) {
  return Modify(d.Id(), "instanceType", d.GetString("instance_type"));
}

sdk::computing::ModifyInstanceAttributeInput expandModifyInstanceAttributeInputForSecurityGroup(
    const schema::ResourceData& d) {
  return Modify(d.Id(), "groupId", d.GetString("security_group"));
}

// Names the group the instance leaves: the prior one.
sdk::computing::DeregisterInstancesFromSecurityGroupInput
expandDeregisterInstancesFromSecurityGroupInput(const schema::ResourceData& d) {
  sdk::computing::DeregisterInstancesFromSecurityGroupInput in;
  in.GroupName = Prior(d, "security_group");
  in.InstanceId = std::vector<std::string>{d.Id()};
  return in;
}

sdk::computing::StartInstancesInput
expandStartInstancesInputWithMultiIPAddressConfigurationUserData(const schema::ResourceData& d) {
  sdk::computing::StartInstancesInput in;
  // A server made without `instance_id` knows its name by its ID alone until the read ends the
  // create: the start names it by that, never by nothing.
  const std::string name = d.GetString("instance_id");
  in.InstanceId = std::vector<std::string>{name.empty() ? d.Id() : name};
  in.UserData = UserData(d.GetString("multi_ip_address_configuration_user_data"));
  return in;
}

std::expected<void, std::string> flatten(schema::ResourceData& d,
                                         const sdk::computing::DescribeInstancesOutput* out) {
  if (out == nullptr) {
    d.SetId("");
    return {};
  }
  // Only a present, empty list means gone; an answer without one says nothing about the server.
  if (!out->ReservationSet) {
    return std::unexpected("failed reading: the answer holds no reservationSet element");
  }
  if (out->ReservationSet->empty()) {
    d.SetId("");
    return {};
  }
  const auto& reservation = out->ReservationSet->front();
  if (!reservation.InstancesSet) {
    return std::unexpected("failed reading: the answer holds no instancesSet element");
  }
  if (reservation.InstancesSet->empty()) {
    d.SetId("");
    return {};
  }
  const auto& inst = reservation.InstancesSet->front();
  if (inst.InstanceId.value_or("") != d.Id()) {
    const auto list = sdk::computing::DescribeInstancesOutput::kShape.Find("ReservationSet");
    return std::unexpected("unable to find instance within: " +
                           sdk::shape::SourceNotation(*list, out, schema::Quote));
  }

  const schema::Set interfaces = nics::FromAnswer(d, inst);

  if (auto r = d.Set("accounting_type", inst.NextMonthAccountingType.value_or("")); !r) return r;
  if (auto r = d.Set("availability_zone",
                     inst.Placement ? inst.Placement->AvailabilityZone.value_or("") : "");
      !r) {
    return r;
  }
  if (auto r = d.Set("description", inst.Description.value_or("")); !r) return r;
  if (auto r = d.Set("image_id", inst.ImageId.value_or("")); !r) return r;
  if (auto r = d.Set("instance_id", inst.InstanceId.value_or("")); !r) return r;
  if (auto r = d.Set("instance_type", inst.InstanceType.value_or("")); !r) return r;
  if (auto r = d.Set("key_name", inst.KeyName.value_or("")); !r) return r;
  if (auto r = d.Set("network_interface", interfaces); !r) return r;
  // A server taken out of its group is in none: the plan puts it back. An answer without the
  // list says nothing about the group.
  if (reservation.GroupSet) {
    const std::string group =
        reservation.GroupSet->empty() ? "" : reservation.GroupSet->front().GroupId.value_or("");
    if (auto r = d.Set("security_group", group); !r) return r;
  }
  d.SetCloudState(StateName(inst));
  if (auto r = d.Set("instance_state", StateName(inst)); !r) return r;
  if (auto r = d.Set("private_ip", inst.PrivateIpAddress.value_or("")); !r) return r;
  if (auto r = d.Set("public_ip", inst.IpAddress.value_or("")); !r) return r;
  return d.Set("unique_id", inst.InstanceUniqueId.value_or(""));
}

// A group change is made on a stopped instance: stops it (not forced) unless it is stopped.
std::expected<void, schema::Diagnostics> StopBeforeGroupChange(
    const Context& ctx, const schema::ResourceData& d, const Computing& client,
    const sdk::computing::InstancesSet& inst, std::string_view verb) {
  if (StateName(inst) == kStopped) return {};
  sdk::computing::StopInstancesInput stop;
  stop.InstanceId = std::vector<std::string>{d.Id()};
  stop.Force = false;
  // A stop of a stopping or stopped server changes nothing more: it goes again as it is (a wait
  // for "stopped" first would wait for a stop that may not have been made).
  if (auto r = SendStepOnCreate(ctx, d.IsNewResource(), Step::SetsValue([&] {
                                  return StatusOf(client.StopInstances(ctx, &stop));
                                }));
      !r) {
    return std::unexpected(CallErrorDiag(
        r.error(), fmt::format("failed stopping instance before {} with multi IP address "
                               "group: {}",
                               verb, r.error().message())));
  }
  if (auto s = WaitStopped(ctx, client, d.Id()); !s) {
    return std::unexpected(
        CallErrorDiag(s.error(), "failed wait until instance stopped: " + s.error().message()));
  }
  return {};
}

// The change counts as made when the instance reports "stopped" again; with `start_after` the
// instance is then started with the multi-IP user data and waited for.
std::expected<void, schema::Diagnostics> FinishGroupChange(
    const Context& ctx, const schema::ResourceData& d, const Computing& client,
    std::string_view verb, std::string_view done, bool start_after) {
  if (auto s = WaitStopped(ctx, client, d.Id()); !s) {
    return std::unexpected(CallErrorDiag(
        s.error(),
        fmt::format("failed wait until multi IP address group {}: {}", done, s.error().message())));
  }
  if (!start_after) return {};
  const auto start = expandStartInstancesInputWithMultiIPAddressConfigurationUserData(d);
  // A start of a starting or running server changes nothing more: it goes again as it is.
  if (auto r = SendStepOnCreate(ctx, d.IsNewResource(), Step::SetsValue([&] {
                                  return StatusOf(client.StartInstances(ctx, &start));
                                }));
      !r) {
    return std::unexpected(CallErrorDiag(
        r.error(), fmt::format("failed starting instance after {} with multi IP address group: {}",
                               verb, r.error().message())));
  }
  if (auto s = WaitRunning(ctx, client, d.Id()); !s) {
    return std::unexpected(
        CallErrorDiag(s.error(), "failed wait until instance running: " + s.error().message()));
  }
  return {};
}

std::expected<void, schema::Diagnostics> associateMultiIPAddressGroup(const Context& ctx,
                                                                      const schema::ResourceData& d,
                                                                      const Computing& client,
                                                                      const cty::Value& element) {
  const std::string group = schema::ElementString(element, "multi_ip_address_group_id");
  if (group.empty()) {
    return std::unexpected(schema::ErrorDiag(
        "when specifying net-MULTI_IP_ADDRESS, multi_ip_address_group_id is required"));
  }
  auto inst = DescribeForGroup(ctx, d, client);
  if (!inst) return std::unexpected(schema::ErrorDiag(inst.error()));
  if (nics::GroupIdOf(*inst) == group) return {};
  if (auto r = StopBeforeGroupChange(ctx, d, client, *inst, "associating"); !r) return r;
  // The group's key covers the wait until it takes a change, the request, the waits and the
  // start; the stop runs outside it.
  const shared::Held held = shared::Take(ctx, shared::kMultiIpAddressGroups, client, {group});
  if (!held.ok()) return std::unexpected(held.diags);
  sdk::computing::AssociateMultiIpAddressGroupInput in;
  in.MultiIpAddressGroupId = group;
  in.InstanceUniqueId = inst->InstanceUniqueId.value_or("");
  in.UlmixReboot = "false";
  // Read back: the server is in the group.
  const auto associate =
      Step::CheckedBy([&] { return StatusOf(client.AssociateMultiIpAddressGroup(ctx, &in)); },
                      nics::ServerHolds(client, d.Id(), [&](const auto&, const auto& inst) {
                        return nics::GroupIdOf(inst) == group;
                      }));
  if (auto r = Send(ctx, d, associate, [&] { return WaitStopped(ctx, client, d.Id()); }); !r) {
    return std::unexpected(CallErrorDiag(
        r.error(),
        "failed associating instance with multi IP address group: " + r.error().message()));
  }
  return FinishGroupChange(ctx, d, client, "associating", "associated", true);
}

std::expected<void, schema::Diagnostics> disassociateMultiIPAddressGroup(
    const Context& ctx, const schema::ResourceData& d, const Computing& client, bool start_after) {
  auto inst = DescribeForGroup(ctx, d, client);
  if (!inst) return std::unexpected(schema::ErrorDiag(inst.error()));
  // The group to leave is the one the cloud names, whatever the removed element said.
  const std::string group = nics::GroupIdOf(*inst);
  if (group.empty()) return {};
  if (auto r = StopBeforeGroupChange(ctx, d, client, *inst, "disassociating"); !r) return r;
  const shared::Held held = shared::Take(ctx, shared::kMultiIpAddressGroups, client, {group});
  if (!held.ok()) return std::unexpected(held.diags);
  sdk::computing::DisassociateMultiIpAddressGroupInput in;
  in.MultiIpAddressGroupId = group;
  in.InstanceUniqueId = inst->InstanceUniqueId.value_or("");
  in.UlmixReboot = "false";
  // Read back: the server is in no group.
  const auto disassociate =
      Step::CheckedBy([&] { return StatusOf(client.DisassociateMultiIpAddressGroup(ctx, &in)); },
                      nics::ServerHolds(client, d.Id(), [](const auto&, const auto& inst) {
                        return nics::GroupIdOf(inst).empty();
                      }));
  if (auto r = Send(ctx, d, disassociate, [&] { return WaitStopped(ctx, client, d.Id()); }); !r) {
    return std::unexpected(CallErrorDiag(
        r.error(),
        "failed disassociating instance with multi IP address group: " + r.error().message()));
  }
  return FinishGroupChange(ctx, d, client, "disassociating", "disassociated", start_after);
}

}  // namespace skelvane::provider::instance
