#include "provider/skelvane/resources/nas/nasinstance/nasinstance.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/schema/validators.h"
#include "provider/skelvane/client/client.h"
#include "provider/skelvane/client/neighbours.h"
#include "provider/skelvane/client/steps.h"
#include "provider/skelvane/validator/validator.h"
#include "sdk/runtime/shape/source_notation.h"
#include "sdk/runtime/strings.h"
#include "sdk/service/nas/api_client.h"
#include "sdk/service/nas/api_op_instances.h"
#include "sdk/service/nas/types/instances.h"

namespace skelvane::provider::nasinstance {
namespace {

using schema::ValueType;

// The code the service answers with when the instance is gone (describe and delete).
constexpr std::string_view kNotFound = "Client.InvalidParameter.NotFound.NASInstanceIdentifier";

sdk::nas::DescribeNASInstancesInput DescribeInput(const schema::ResourceData& d) {
  sdk::nas::DescribeNASInstancesInput in;
  in.NASInstanceIdentifier = d.Id();
  return in;
}

sdk::Status WaitAvailable(const Context& ctx, const schema::ResourceData& d, const NAS& client) {
  return sdk::nas::NASInstanceAvailableWaiter(client).Wait(ctx, DescribeInput(d), TimeLeft(ctx));
}

// The instance as the cloud holds it now, once out of the states in which it refuses a change or
// a delete (a run interrupted while it was made, changed or deleted); with `deleting`, one on its
// way out is waited for until it is gone. An instance found gone is kGone.
sdk::Result<Passed> WaitOut(const Context& ctx, const schema::ResourceData& d, const NAS& client,
                            bool deleting) {
  const auto input = DescribeInput(d);
  auto out = client.DescribeNASInstances(ctx, &input);
  if (!out) {
    if (HasApiCode(out.error(), kNotFound)) return Passed::kGone;
    return std::unexpected(out.error());
  }
  if (!out->NASInstances || out->NASInstances->empty()) return Passed::kReady;
  const std::string status = out->NASInstances->front().NASInstanceStatus.value_or("");
  const auto available = [&] { return WaitAvailable(ctx, d, client); };
  const auto gone = [&] {
    return sdk::nas::NASInstanceDeletedWaiter(client).Wait(ctx, input, TimeLeft(ctx));
  };
  if (deleting) {
    return WaitOutPassing(status, passing::kNasInstances,
                          {{"available", available}, {passing::kEnd, gone}});
  }
  return WaitOutPassing(status, passing::kNasInstances, {{"available", available}});
}

// The address with its mask appended, nothing between them.
std::string MasterPrivateAddress(const schema::ResourceData& d) {
  return d.GetString("private_ip_address") + d.GetString("private_ip_address_subnet_mask");
}

// The service spells the protocol its own way: any case is the same protocol.
bool SameIgnoringCase(std::string_view, std::string_view old_value, std::string_view new_value,
                      const schema::ResourceData&) {
  return sdk::EqualFold(old_value, new_value);
}

}  // namespace

schema::SchemaMap newSchema() {
  return {
      {"allocated_storage",
       {
           .type = ValueType::kInt,
           .required = true,
           .description = "The allocated storage in gibibytes.",
           .api_int_bits = 32,
       }},
      {"availability_zone",
       {
           .type = ValueType::kString,
           .optional = true,
           .computed = true,
           .force_new = true,
           .description = "The AZ for the NAS instance.",
       }},
      {"description",
       {
           .type = ValueType::kString,
           .optional = true,
           .description = "The NAS instance description.",
           .validate_diag_func = validator::StringRuneCountBetween(0, 255),
       }},
      {"identifier",
       {
           .type = ValueType::kString,
           .required = true,
           .description = "The name of the NAS instance.",
           .validate_diag_func = validator::StringRuneCountBetween(1, 63),
       }},
      {"master_user_password",
       {
           .type = ValueType::kString,
           .optional = true,
           .sensitive = true,
           .description = "The password for the master user. (only for cifs protocol)",
           .validate_diag_func = validator::StringRuneCountBetween(1, 128),
           // Never returned by the service: a failed modify keeps the prior value, so the change
           // stays planned; after an import the configured password goes out with a modify.
           .write_only = true,
       }},
      {"master_username",
       {
           .type = ValueType::kString,
           .optional = true,
           .force_new = true,
           .description = "The username for the master. (only for cifs protocol)",
           .validate_diag_func = validator::StringRuneCountBetween(1, 32),
       }},
      {"nas_security_group_name",
       {
           .type = ValueType::kString,
           .optional = true,
           .computed = true,
           .description = "The security group name to associate with; which can be managed "
                          "using the skelvane_nas_security_group resource.",
           .neighbour = neighbours::kNasSecurityGroup.Named(),
       }},
      {"network_id",
       {
           .type = ValueType::kString,
           .optional = true,
           .description = "The id of private lan.",
           .neighbour = neighbours::kPrivateLanId.Named(),
       }},
      {"no_root_squash",
       {
           .type = ValueType::kBool,
           .optional = true,
           .computed = true,
           .description = "Turn off root squashing.",
       }},
      {"private_ip_address",
       {
           .type = ValueType::kString,
           .optional = true,
           .computed = true,
           .description = "Private IP address for NAS.",
           .required_with = {"private_ip_address_subnet_mask"},
           .validate_diag_func = validator::IPAddress,
       }},
      {"private_ip_address_subnet_mask",
       {
           .type = ValueType::kString,
           .optional = true,
           .description = "The subnet mask of private IP address written in CIDR notation.",
           .required_with = {"private_ip_address"},
       }},
      {"protocol",
       {
           .type = ValueType::kString,
           .required = true,
           .force_new = true,
           .description = "The protocol of the NAS. nfs or cifs",
           .diff_suppress = SameIgnoringCase,
           .validate_func = schema::StringInSlice({"nfs", "cifs"}, true),
       }},
      {"public_ip_address",
       {
           .type = ValueType::kString,
           .computed = true,
           .description = "Public IP address for NAS.",
       }},
      {"type",
       {
           .type = ValueType::kInt,
           .optional = true,
           .computed = true,
           .force_new = true,
           .description = "The type of NAS. (0: standard type, 1: high-speed type)",
           .validate_func = schema::IntInSlice({0, 1}),
           .api_int_bits = 32,
       }},
  };
}

schema::Resource New() {
  return {
      .schema = newSchema(),
      .description = "Provides a NAS instance resource.",
      .create = WithClient(create),
      .read = WithClient(read),
      .update = WithClient(update),
      .del = WithClient(del),
      .importer = schema::ImportPassthrough(),
      .timeouts =
          schema::ResourceTimeouts{
              .create = std::chrono::minutes(60),
              .update = std::chrono::minutes(60),
              .del = std::chrono::minutes(20),
              .default_ = std::chrono::minutes(5),
          },
      .id_attribute = "identifier",
      .leaving_states = passing::kNasInstances.Leaving(),
  };
}

// The name is known before the call: a lost answer keeps it, so Terraform taints the instance
// instead of losing it; so does an answer without the instance's name.
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const NAS& client) {
  const auto input = expandCreateNASInstanceInput(d);
  const std::string& name = *input.NASInstanceIdentifier;
  auto out = client.CreateNASInstance(ctx, &input);
  if (!out) return CreateErrorDiag(d, name, out.error(), "failed creating NAS instance: {}");
  const std::string id =
      out->NASInstance ? out->NASInstance->NASInstanceIdentifier.value_or("") : "";
  if (id.empty()) {
    return schema::FailCreate(d, schema::CreateOutcome::kMayExist, name,
                              schema::ErrorDiag("failed creating NAS instance: the answer holds "
                                                "no NASInstanceIdentifier element"));
  }
  d.SetId(id);
  return update(ctx, d, client);
}

schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const NAS& client) {
  const auto input = DescribeInput(d);
  auto out = client.DescribeNASInstances(ctx, &input);
  if (!out) {
    if (HasApiCode(out.error(), kNotFound)) {
      d.SetId("");
      return {};
    }
    return ApiErrorDiag(out.error(), "failed reading NAS instance: {}");
  }
  if (auto r = flatten(d, &*out); !r) return schema::ErrorDiag(r.error());
  return {};
}

// Every update, and the end of every create, sends the whole modify (it is the only way
// no_root_squash reaches the service) and waits for it.
schema::Diagnostics update(const Context& ctx, schema::ResourceData& d, const NAS& client) {
  if (d.IsNewResource()) {
    if (auto s = WaitAvailable(ctx, d, client); !s) {
      return ApiErrorDiag(s.error(), "failed wait until NAS instance available: {}");
    }
  } else if (auto w = WaitOut(ctx, d, client, false); !w) {
    return ApiErrorDiag(w.error(), "failed wait until NAS instance available: {}");
  }
  // On a create the instance exists: the modify sets values (Step::SetsValue) and goes again
  // through what may pass, after a lost answer once the instance is available again; an update's
  // goes once.
  const auto input = expandModifyNASInstanceInput(d);
  const auto modify = [&] { return StatusOf(client.ModifyNASInstance(ctx, &input)); };
  if (auto sent = SendStepOnCreate(ctx, d.IsNewResource(), Step::SetsValue(modify).AfterWait([&] {
        return WaitAvailable(ctx, d, client);
      }));
      !sent) {
    return RenameErrorDiag(d, sent.error(), "failed updating NAS instance: {}");
  }
  d.SetId(d.GetString("identifier"));
  if (auto s = WaitAvailable(ctx, d, client); !s) {
    return ApiErrorDiag(s.error(), "failed waiting for NAS instance to become ready: {}");
  }
  return read(ctx, d, client);
}

schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const NAS& client) {
  auto passed = WaitOut(ctx, d, client, true);
  if (!passed) return ApiErrorDiag(passed.error(), "failed deleting NAS instance: {}");
  if (*passed == Passed::kGone) {
    d.SetId("");
    return {};
  }
  sdk::nas::DeleteNASInstanceInput input;
  input.NASInstanceIdentifier = d.Id();
  if (auto out = client.DeleteNASInstance(ctx, &input); !out) {
    if (HasApiCode(out.error(), kNotFound)) {
      d.SetId("");
      return {};
    }
    return ApiErrorDiag(out.error(), "failed deleting NAS instance: {}");
  }
  const sdk::nas::NASInstanceDeletedWaiter waiter(client);
  if (auto s = waiter.Wait(ctx, DescribeInput(d), TimeLeft(ctx)); !s) {
    return ApiErrorDiag(s.error(), "failed deleting for wait until deleted NAS instance error: {}");
  }
  d.SetId("");
  return {};
}

// Every member goes out, an unset text as an empty value and an unset type as 0.
sdk::nas::CreateNASInstanceInput expandCreateNASInstanceInput(const schema::ResourceData& d) {
  sdk::nas::CreateNASInstanceInput in;
  in.AllocatedStorage = static_cast<std::int32_t>(d.GetInt("allocated_storage"));
  in.AvailabilityZone = d.GetString("availability_zone");
  in.MasterPrivateAddress = MasterPrivateAddress(d);
  in.MasterUserPassword = d.GetString("master_user_password");
  in.MasterUsername = d.GetString("master_username");
  in.NASInstanceDescription = d.GetString("description");
  in.NASInstanceIdentifier = d.GetString("identifier");
  in.NASInstanceType = static_cast<std::int32_t>(d.GetInt("type"));
  in.NASSecurityGroups = std::vector<std::string>{d.GetString("nas_security_group_name")};
  in.NetworkId = d.GetString("network_id");
  in.Protocol = d.GetString("protocol");
  return in;
}

sdk::nas::ModifyNASInstanceInput expandModifyNASInstanceInput(const schema::ResourceData& d) {
  sdk::nas::ModifyNASInstanceInput in;
  in.AllocatedStorage = static_cast<std::int32_t>(d.GetInt("allocated_storage"));
  in.NASInstanceIdentifier = d.Id();
  in.NASInstanceDescription = d.GetString("description");
  in.NASSecurityGroups = std::vector<std::string>{d.GetString("nas_security_group_name")};
  in.NetworkId = d.GetString("network_id");
  in.MasterPrivateAddress = MasterPrivateAddress(d);
  in.NoRootSquash = d.GetBool("no_root_squash");
  // The configured password goes out with every modify (it is never read back: a change that a
  // failed modify did not deliver goes with the next one). The service takes any password of a
  // modify as the new one, an empty one too: without one configured (an imported instance) none
  // is sent and the instance keeps its own.
  if (sdk::EqualFold(d.GetString("protocol"), "cifs") &&
      !d.GetString("master_user_password").empty()) {
    in.MasterUserPassword = d.GetString("master_user_password");
  }
  if (d.HasChange("identifier") && !d.IsNewResource()) {
    in.NewNASInstanceIdentifier = d.GetString("identifier");
  }
  return in;
}

std::expected<void, std::string> flatten(schema::ResourceData& d,
                                         const sdk::nas::DescribeNASInstancesOutput* out) {
  if (out == nullptr || (out->NASInstances && out->NASInstances->empty())) {
    d.SetId("");
    return {};
  }
  // Only a present, empty list means gone; an answer without one says nothing about the
  // instance.
  if (!out->NASInstances) {
    return std::unexpected("failed reading NAS instance: the answer holds no NASInstances element");
  }
  const auto& inst = out->NASInstances->front();
  if (inst.NASInstanceIdentifier.value_or("") != d.Id()) {
    const auto list = sdk::nas::DescribeNASInstancesOutput::kShape.Find("NASInstances");
    return std::unexpected("unable to find NAS instance within: " +
                           sdk::shape::SourceNotation(*list, out, schema::Quote));
  }
  d.SetCloudState(inst.NASInstanceStatus.value_or(""));
  const std::string group = inst.NASSecurityGroups && !inst.NASSecurityGroups->empty()
                                ? inst.NASSecurityGroups->front().NASSecurityGroupName.value_or("")
                                : "";
  const sdk::nas::Endpoint endpoint = inst.Endpoint.value_or(sdk::nas::Endpoint{});
  // The protocol as configured when the service reports the same one in its own spelling.
  std::string protocol = inst.Protocol.value_or("");
  if (const std::string planned = d.GetString("protocol"); sdk::EqualFold(planned, protocol)) {
    protocol = planned;
  }
  if (auto r = d.Set("identifier", inst.NASInstanceIdentifier.value_or("")); !r) return r;
  if (auto r = d.Set("description", inst.NASInstanceDescription.value_or("")); !r) return r;
  if (auto r = d.Set("allocated_storage", inst.AllocatedStorage.value_or(0)); !r) return r;
  if (auto r = d.Set("availability_zone", inst.AvailabilityZone.value_or("")); !r) return r;
  if (auto r = d.Set("nas_security_group_name", group); !r) return r;
  // The answer names the address alone; an answer that adds its mask ("10.0.0.5/24") gives both.
  const std::string private_address = endpoint.PrivateAddress.value_or("");
  if (const auto slash = private_address.find('/'); slash != std::string::npos) {
    if (auto r = d.Set("private_ip_address", private_address.substr(0, slash)); !r) return r;
    auto r = d.Set("private_ip_address_subnet_mask", private_address.substr(slash));
    if (!r) return r;
  } else if (auto r = d.Set("private_ip_address", private_address); !r) {
    return r;
  }
  if (auto r = d.Set("public_ip_address", endpoint.Address.value_or("")); !r) return r;
  if (auto r = d.Set("protocol", protocol); !r) return r;
  if (auto r = d.Set("master_username", inst.MasterUsername.value_or("")); !r) return r;
  if (auto r = d.Set("type", inst.NASInstanceType.value_or(0)); !r) return r;
  if (auto r = d.Set("no_root_squash", inst.NoRootSquash.value_or(false)); !r) return r;
  return d.Set("network_id", inst.NetworkId.value_or(""));
}

}  // namespace skelvane::provider::nasinstance
