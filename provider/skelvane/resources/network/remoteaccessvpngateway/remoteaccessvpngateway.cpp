/*
 * Creates, reads, changes and deletes a remote access VPN gateway through the computing client, as
 * a Terraform resource. Create sends one request and hands over to update, which applies the
 * settings step by step and ends in read, so create and update both finish with data taken from
 * the cloud. The gateway refuses changes while it is configuring, so steps are separated by waits
 * for the available state. The resource data is the shared state: its ID addresses the requests,
 * and its user set is the source of passwords, which the cloud does not answer.
 */
#include "provider/skelvane/resources/network/remoteaccessvpngateway/remoteaccessvpngateway.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/schema/set.h"
#include "framework/schema/validators.h"
#include "provider/skelvane/client/client.h"
#include "provider/skelvane/client/kinds.h"
#include "provider/skelvane/client/listing.h"
#include "provider/skelvane/client/lost_create.h"
#include "provider/skelvane/client/neighbours.h"
#include "provider/skelvane/client/steps.h"
#include "provider/skelvane/internal/mutexkv/private_lan.h"
#include "provider/skelvane/internal/settlepause/settlepause.h"
#include "provider/skelvane/validator/validator.h"
#include "sdk/runtime/waiter.h"
#include "sdk/service/computing/api_client.h"
#include "sdk/service/computing/api_op_remoteaccessvpngateways.h"
#include "sdk/service/computing/types/remoteaccessvpngateways.h"

namespace skelvane::provider::remoteaccessvpngateway {
namespace {

using schema::ValueType;

// The code the cloud answers with when the gateway is gone.
constexpr std::string_view kNotFound = "Client.InvalidParameterNotFound.RemoteAccessVpnGatewayId";

// Read, delete, the waits and the check for a listed user share this request. It names exactly one
// ID, which is why their callers look at the first gateway of the answer and no further.
sdk::computing::DescribeRemoteAccessVpnGatewaysInput DescribeInput(const std::string& id) {
  sdk::computing::DescribeRemoteAccessVpnGatewaysInput in;
  in.RemoteAccessVpnGatewayId = std::vector<std::string>{id};
  return in;
}

// A text field of a block element ("" when absent, null or not yet known).
std::string Field(const cty::Value& element, std::string_view name) {
  if (element.IsNull() || !element.IsKnown()) return "";
  const cty::Value v = element.GetAttr(name);
  // The element and its field are tested separately because a known block can still hold a null or
  // unknown field, for example an ID of a network that is yet to be created. AsString is reached
  // with a known text alone.
  if (v.IsNull() || !v.IsKnown()) return "";
  return std::string(v.AsString());
}

// A text of a block written back: empty is null, as the configuration has a field left unset (an
// empty text would make a set member differ from the configured one).
cty::Value Text(const std::string& s) {
  return s.empty() ? cty::NullVal(cty::Type::String()) : cty::StringVal(s);
}

// The first network_interface block (null when there is none).
cty::Value FirstInterface(const schema::ResourceData& d) {
  // The schema allows one block at most, so the first is the whole list. The null returned for an
  // empty list can go straight into Field, which turns it into empty text, so callers need no test
  // of their own.
  const auto blocks = d.GetList("network_interface");
  return blocks.empty() ? cty::NullVal(cty::Type::Dynamic()) : blocks.front();
}

// Neither field carries force_new, since the enclosing network_interface attribute does: a change
// to either one replaces the gateway. The two names and their text type must stay in step with the
// object type that flatten builds for the list.
schema::Resource NetworkInterfaceBlock() {
  return {
      .schema =
          {
              {"network_id",
               {
                   .type = ValueType::kString,
                   .optional = true,
                   .description = "The ID of the network to attach private lan network.",
                   .neighbour = neighbours::kPrivateLanId.Named(),
               }},
              {"ip_address",
               {
                   .type = ValueType::kString,
                   .optional = true,
                   .description = "The IP address of the network interface.",
                   .validate_diag_func = validator::IPAddress,
               }},
          },
  };
}

// Describes one member of the user set. The set hash is derived from this schema, and flatten
// builds its members with these same three fields, so a field added here has to be added there and
// in the request that creates a user.
schema::Resource UserBlock() {
  return {
      .schema =
          {
              {"name",
               {
                   .type = ValueType::kString,
                   .required = true,
                   .description = "The name of remote access vpn gateway user.",
               }},
              {"password",
               {
                   .type = ValueType::kString,
                   .required = true,
                   .sensitive = true,
                   .description = "The password of remote access vpn gateway user.",
                   // Never answered: the read keeps each user's from the state, and a failed
                   // update keeps the prior one, so the change stays planned.
                   .write_only = true,
               }},
              {"description",
               {
                   .type = ValueType::kString,
                   .optional = true,
                   .description = "The remote access vpn gateway user description.",
               }},
          },
  };
}

// The cloud's refusal of a change to a gateway that is not available (still configuring).
constexpr std::string_view kInoperable = "Client.Inoperable.RemoteAccessVpnGateway";

// Waits without a pause and returns the bare status, so that each caller can word its own error.
// The wait is bounded by the time left in the context, which the steps of one operation share: a
// slow early step leaves less for later ones.
sdk::Status GatewayAvailable(const Context& ctx, const schema::ResourceData& d,
                             const Computing& client) {
  return sdk::computing::RemoteAccessVpnGatewayAvailableWaiter(client).Wait(
      ctx, DescribeInput(d.Id()), TimeLeft(ctx));
}

// A step on the gateway (SendStepOnCreate): before it goes again after a lost answer, and where
// the cloud refused it while the gateway was configuring, it waits until the gateway is
// available.
sdk::Status Send(const Context& ctx, const schema::ResourceData& d, const Computing& client,
                 Step step) {
  // The wait is passed as a function, so it runs only if the step has to be repeated. It holds
  // references to the caller's data and client, which stay alive because the call finishes before
  // this function returns.
  return SendStepOnCreate(
      ctx, d.IsNewResource(),
      std::move(step).AfterWait([&] { return GatewayAvailable(ctx, d, client); }, {kInoperable}));
}

using Expander =
    sdk::computing::ModifyRemoteAccessVpnGatewayAttributeInput (*)(const schema::ResourceData&);
// One row of the table that update walks. A plain function pointer is enough because the expanders
// capture nothing, and it lets the table be constexpr. The message needs one {} placeholder, which
// update fills with the text of the error.
struct Modify {
  const char* key;  // the attribute
  Expander expand;
  const char* message;
};

// Sets the ID and nothing else. Each expander then fills in a single attribute, so one request
// changes one setting and its failure can be reported under that setting's own message.
sdk::computing::ModifyRemoteAccessVpnGatewayAttributeInput ModifyInput(
    const schema::ResourceData& d) {
  sdk::computing::ModifyRemoteAccessVpnGatewayAttributeInput in;
  in.RemoteAccessVpnGatewayId = d.Id();
  return in;
}

// The user set of `v` (prior or planned), hashed as the schema hashes it.
schema::Set Users(const schema::ResourceData& d, const cty::Value& v) {
  // Prior, planned and answered users must be hashed by the same function, or the set operations
  // would treat equal users as different. The lookup is dereferenced directly, so the schema has
  // to keep its "user" key.
  return schema::Set::FromValue(v, schema::SetHashFor(d.resource().schema.find("user")->second));
}

// Applies the user change: removals first, the kept users written, then each addition written as
// soon as it is made.
schema::Diagnostics ApplyUsers(const Context& ctx, schema::ResourceData& d,
                               const Computing& client) {
  // Both sides are taken before the first d.Set below, since the data is rewritten as the work
  // goes on. With prior {a, b} and planned {b, c}, a is deleted, {b} is written, c is created and
  // {b, c} is written. A user whose member changed under the same name is in both differences: the
  // old one is deleted first, so the name is free when the new one is made.
  const auto [prior_value, planned_value] = d.GetChange("user");
  const schema::Set prior = Users(d, prior_value);
  const schema::Set planned = Users(d, planned_value);
  for (const cty::Value& user : prior.Difference(planned).List()) {
    const auto in = expandDeleteRemoteAccessVpnGatewayUsersInput(d, user);
    if (auto out = client.DeleteRemoteAccessVpnGatewayUsers(ctx, &in); !out) {
      return ApiErrorDiag(out.error(),
                          "failed updating remote access vpn gateway to delete user: {}");
    }
    // The next request would be refused while the gateway is still configuring from this one, so
    // the loop waits after each delete. Empty diagnostics mean that it is available again.
    if (auto diags = waitForRemoteAccessVpnGatewayAvailable(ctx, d, client); !diags.empty()) {
      return diags;
    }
  }
  schema::Set written = prior.Intersection(planned);
  // Written before any addition, so that a failed create request leaves the kept users in the data
  // and not the planned ones that were never made.
  if (auto r = d.Set("user", written); !r) return schema::ErrorDiag(r.error());
  for (const cty::Value& user : planned.Difference(prior).List()) {
    const auto in = expandCreateRemoteAccessVpnGatewayUsersInput(d, user);
    // On a create, whose object exists, the request goes again through what may pass; after a
    // lost answer only when the gateway does not list the user (Step::CheckedBy). An update's goes
    // once.
    const auto send = [&] { return StatusOf(client.CreateRemoteAccessVpnGatewayUsers(ctx, &in)); };
    // Answers whether the user exists, with three outcomes. An answer that lists no gateway is an
    // error and not "false", because it proves nothing about the user and a false would let the
    // request go again. A gateway without a user list does count as false.
    const auto listed = [&](const Context& back) -> sdk::Result<bool> {
      const auto input = DescribeInput(d.Id());
      auto out = client.DescribeRemoteAccessVpnGateways(back, &input);
      if (!out) return std::unexpected(out.error());
      if (!out->RemoteAccessVpnGatewaySet || out->RemoteAccessVpnGatewaySet->empty()) {
        return std::unexpected(sdk::errors::New("the answer lists no gateway " + d.Id()));
      }
      const auto& users = out->RemoteAccessVpnGatewaySet->front().RemoteUserSet;
      return users && std::ranges::any_of(*users, [&](const auto& u) {
               return u.UserName == in.RemoteUser->front().UserName;
             });
    };
    if (auto out = Send(ctx, d, client, Step::CheckedBy(send, listed)); !out) {
      return ApiErrorDiag(out.error(),
                          "failed updatig remote access vpn gateway to create user: {}");
    }
    if (auto diags = waitForRemoteAccessVpnGatewayAvailable(ctx, d, client); !diags.empty()) {
      return diags;
    }
    // The data grows by one user for each finished addition. With b kept and c and e to add, it
    // holds {b, c} while e is being sent, so a refusal of e leaves c recorded and the next plan
    // asks for e alone.
    written.Add(user);
    if (auto r = d.Set("user", written); !r) return schema::ErrorDiag(r.error());
  }
  return {};
}

// The cloud writes the client configuration from the gateway's settings (its certificates among
// them): a change in place plans it as unknown, so that the configuration read back after the
// change is the value Terraform expects.
schema::Diagnostics planClientConfig(const Context&, schema::ResourceDiff& diff,
                                     const schema::Meta&) {
  // An empty ID means that the gateway is yet to be created, and its computed client_config is
  // then unknown without help.
  if (diff.Id().empty()) return {};
  for (const char* key : {"accounting_type", "description", "name", "type", "ssl_certificate_id",
                          "ca_certificate_id", "user"}) {
    // One changed key is enough, so the loop returns at the first. The keys are the attributes
    // changed in place; those marked force_new are left out because they replace the gateway. A
    // new attribute that update changes in place belongs in this list if it affects the
    // configuration.
    if (!diff.HasChange(key)) continue;
    if (auto r = diff.SetNewComputed("client_config"); !r) return schema::ErrorDiag(r.error());
    return {};
  }
  return {};
}

}  // namespace

// An attribute without force_new that users may set needs a matching step in update, and one with
// force_new needs none. Both kinds are read back in flatten. The name and the zone are also
// computed, so a value the cloud picks when they are unset is kept without showing as a change.
schema::SchemaMap newSchema() {
  return {
      {"accounting_type",
       {
           .type = ValueType::kString,
           .optional = true,
           .description = "Accounting type. (1: monthly, 2: pay per use).",
           .default_value = cty::StringVal("2"),
           .validate_func = schema::StringInSlice({"1", "2"}),
       }},
      {"availability_zone",
       {
           .type = ValueType::kString,
           .optional = true,
           .computed = true,
           .force_new = true,
           .description = "The availability zone.",
       }},
      {"ca_certificate_id",
       {
           .type = ValueType::kString,
           .optional = true,
           .description = "The ID of ca certificate.",
           .neighbour = neighbours::kSslCertificate.Named(),
       }},
      {"cipher_suite",
       {
           .type = ValueType::kList,
           .required = true,
           .force_new = true,
           .description = "The Cipher suite; can be specified one of `AES128-GCM-SHA256` "
                          "`AES256-GCM-SHA384` `ECDHE-RSA-AES128-GCM-SHA256` "
                          "`ECDHE-RSA-AES256-GCM-SHA384`",
           .elem = std::make_shared<const schema::Schema>(schema::Schema{
               .type = ValueType::kString,
               .validate_func = schema::StringInSlice({"AES128-GCM-SHA256", "AES256-GCM-SHA384",
                                                       "ECDHE-RSA-AES128-GCM-SHA256",
                                                       "ECDHE-RSA-AES256-GCM-SHA384"}),
           }),
       }},
      {"client_config",
       {
           .type = ValueType::kString,
           .computed = true,
           .sensitive = true,
           .description = "The base64 encoding remote access vpn gateway client config.",
       }},
      {"description",
       {
           .type = ValueType::kString,
           .optional = true,
           .description = "The remote access vpn gateway description.",
           .validate_diag_func = validator::StringRuneCountBetween(0, 500),
       }},
      {"name",
       {
           .type = ValueType::kString,
           .optional = true,
           .computed = true,
           .description = "The remote access vpn gateway name.",
           .validate_func = schema::All({
               schema::StringLenBetween(1, 15),
               schema::StringMatch("^[0-9a-zA-Z]+$",
                                   "Enter the name within 1-15 characters [0-9a-zA-Z]."),
           }),
       }},
      {"network_interface",
       {
           .type = ValueType::kList,
           .required = true,
           .force_new = true,
           .elem_resource = std::make_shared<const schema::Resource>(NetworkInterfaceBlock()),
           .max_items = 1,
       }},
      {"pool_network_cidr",
       {
           .type = ValueType::kString,
           .required = true,
           .force_new = true,
           .description = "The cidr of pool network; can be specified in the range of /16 to /27.",
           .validate_diag_func = validator::CIDRNetworkAddress,
       }},
      {"remote_access_vpn_gateway_id",
       {
           .type = ValueType::kString,
           .computed = true,
           .description = "The unique ID of the remote access vpn gateway.",
       }},
      {"ssl_certificate_id",
       {
           .type = ValueType::kString,
           .required = true,
           .description = "The ID of ssl certificate.",
           .neighbour = neighbours::kSslCertificate.Named(),
       }},
      {"type",
       {
           .type = ValueType::kString,
           .optional = true,
           .description = "The type of the remote access vpn gateway.",
           .default_value = cty::StringVal("small"),
           .validate_func = schema::StringInSlice({"small", "medium", "large"}),
       }},
      {"user",
       {
           .type = ValueType::kSet,
           .optional = true,
           .description = "List of the remote access vpn gateway user.",
           .elem_resource = std::make_shared<const schema::Resource>(UserBlock()),
       }},
  };
}

// The create runs update inside its own context, so its 30 minutes cover the create request, the
// waits and every change that follows, users included. Reading has no entry of its own and falls
// under the default of 5 minutes.
schema::Resource New() {
  return {
      .schema = newSchema(),
      .description = "Provides a remote access vpn gateway resource.",
      .create = WithClient(create),
      .read = WithKind(kinds::kRemoteAccessVpnGateways, read),
      .update = WithClient(update),
      .del = WithKind(kinds::kRemoteAccessVpnGateways, del),
      .importer = schema::ImportPassthrough(),
      .customize_diff = planClientConfig,
      .timeouts =
          schema::ResourceTimeouts{
              .create = std::chrono::minutes(30),
              .update = std::chrono::minutes(60),
              .del = std::chrono::minutes(10),
              .default_ = std::chrono::minutes(5),
          },
      .leaving_states = passing::kRemoteAccessVpnGateways.Leaving(),
  };
}

// The cloud chooses the gateway ID: an answer without it fails the create instead of leaving the
// gateway in the cloud under an empty ID. The LAN key is held until the update (with its final
// read) has returned.
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const Computing& client,
                           RunListings& run) {
  // Built once and captured by reference in the request function below, so a request that is sent
  // again carries the same values.
  const auto input = expandCreateRemoteAccessVpnGatewayInput(d);
  // Declared at function scope and filled inside the if: a lock declared in the inner block would
  // be released there, before the gateway is attached. It stays empty when the interface names no
  // network, as with an address alone.
  mutexkv::PrivateLanLock lan;
  if (std::string network_id = Field(FirstInterface(d), "network_id"); !network_id.empty()) {
    lan = mutexkv::LockPrivateLan(ctx, std::move(network_id), client);
    if (!lan.ok()) return CallErrorDiag(lan.status.error(), lan.status.error().message());
  }
  if (auto diags =
          Listing(kinds::kRemoteAccessVpnGateways, d, client, run)
              .Create(ctx, d, [&] { return client.CreateRemoteAccessVpnGateway(ctx, &input); });
      diags.HasError()) {
    return diags;
  }
  // The create request carries no users, so a gateway configured with some gets them here. The
  // steps address it by d.Id(), which has to be in place by now.
  return update(ctx, d, client);
}

schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  const auto input = DescribeInput(d.Id());
  auto out = client.DescribeRemoteAccessVpnGateways(ctx, &input);
  if (!out) {
    // This one code means that the gateway is gone, and the empty ID drops it from the state. Any
    // other error is reported with the ID kept, so that a passing failure does not make Terraform
    // plan a second gateway.
    if (HasApiCode(out.error(), kNotFound)) {
      d.SetId("");
      return {};
    }
    return ApiErrorDiag(out.error(), "failed reading remote access vpn gateway: {}");
  }
  // The client configuration comes from a request of its own. It is fetched before flatten writes
  // anything, so a failure here leaves the data as it was and not half refreshed.
  sdk::computing::DescribeRemoteAccessVpnGatewayClientConfigInput config_input;
  config_input.RemoteAccessVpnGatewayId = d.Id();
  auto config = client.DescribeRemoteAccessVpnGatewayClientConfig(ctx, &config_input);
  if (!config) {
    return ApiErrorDiag(config.error(),
                        "failed reading remote access vpn gateway client config: {}");
  }
  if (auto r = flatten(d, &*out); !r) return schema::ErrorDiag(r.error());
  if (auto r = d.Set("client_config", config->FileData.value_or("")); !r) {
    return schema::ErrorDiag(r.error());
  }
  return {};
}

// The order is: wait, the attributes of the table, the SSL certificate, the CA certificate, the
// users, then the read. An early return leaves the later changes unsent, while those already made
// stay in force in the cloud.
schema::Diagnostics update(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  // A new gateway is made; an existing one may still be configuring after a change whose answer
  // was lost, or a run that was stopped: either refuses every change.
  if (d.IsNewResource()) {
    // A new gateway takes the variant that pauses before it polls; an existing one is polled at
    // once, as no request has just been sent.
    if (auto diags = waitForRemoteAccessVpnGatewayAvailable(ctx, d, client); !diags.empty()) {
      return diags;
    }
  } else if (const auto waited = GatewayAvailable(ctx, d, client); !waited) {
    return ApiErrorDiag(waited.error(),
                        "failed waiting for remote access vpn Gateway available: {}");
  }
  // Applied in this order, one request each, each followed by a wait.
  static constexpr Modify kModifies[] = {
      {"accounting_type", expandModifyRemoteAccessVpnGatewayAttributeInputForAccountingType,
       "failed updating remote access vpn Gateway accounting_type: {}"},
      {"description", expandModifyRemoteAccessVpnGatewayAttributeInputForDescription,
       "failed updating remote access vpn Gateway description: {}"},
      {"name", expandModifyRemoteAccessVpnGatewayAttributeInputForRemoteAccessVpnGatewayName,
       "failed updating remote access vpn Gateway name {}"},
      {"type", expandModifyRemoteAccessVpnGatewayAttributeInputForType,
       "failed updating remote access vpn Gateway type: {}"},
  };
  for (const Modify& m : kModifies) {
    if (!d.HasChange(m.key)) continue;
    // Lives for the whole pass of the loop, since the send function below refers to it and may be
    // called more than once.
    const auto input = m.expand(d);
    // The request sets values (Step::SetsValue): on a create, whose object exists, it goes again
    // through what may pass, a lost answer too; an update's goes once.
    const auto send = [&] {
      return StatusOf(client.ModifyRemoteAccessVpnGatewayAttribute(ctx, &input));
    };
    if (auto out = Send(ctx, d, client, Step::SetsValue(send)); !out) {
      // The format text comes from the table at run time, so fmt needs it wrapped in fmt::runtime.
      // For "type" the result is the row's message with the error's text in place of its {}.
      return CallErrorDiag(out.error(),
                           fmt::format(fmt::runtime(m.message), out.error().message()));
    }
    // Marked after the cloud accepted the request and before the wait, so the mark stands even if
    // the wait then fails or runs out of time.
    d.MarkSent(m.key);
    if (auto diags = waitForRemoteAccessVpnGatewayAvailable(ctx, d, client); !diags.empty()) {
      return diags;
    }
  }
  // The certificates have request types of their own, so they cannot be rows of the table above.
  if (d.HasChange("ssl_certificate_id")) {
    const auto input = expandSetRemoteAccessVpnGatewaySSLCertificateInput(d);
    // The request sets values (Step::SetsValue): on a create, whose object exists, it goes again
    // through what may pass, a lost answer too; an update's goes once.
    const auto send = [&] {
      return StatusOf(client.SetRemoteAccessVpnGatewaySSLCertificate(ctx, &input));
    };
    if (auto out = Send(ctx, d, client, Step::SetsValue(send)); !out) {
      return ApiErrorDiag(out.error(),
                          "failed updating remote access vpn gateway ssl certificate: {}");
    }
    if (auto diags = waitForRemoteAccessVpnGatewayAvailable(ctx, d, client); !diags.empty()) {
      return diags;
    }
  }
  if (d.HasChange("ca_certificate_id")) {
    // The prior value may be null or unknown, and AsString is called after both are ruled out. The
    // old value is needed because an empty new value alone does not tell whether there is a
    // certificate to take off.
    const cty::Value prior = d.GetChange("ca_certificate_id").first;
    const bool had = !prior.IsNull() && prior.IsKnown() && !prior.AsString().empty();
    // Going from "ca-1" to empty takes the certificate off; from empty or "ca-1" to "ca-2" sets
    // the new one, without an unset in between. From null to empty text neither branch applies,
    // and no request is sent.
    if (had && d.GetString("ca_certificate_id").empty()) {
      sdk::computing::UnsetRemoteAccessVpnGatewayCACertificateInput in;
      in.RemoteAccessVpnGatewayId = d.Id();
      // This branch needs a certificate from before, which a gateway just created does not have,
      // so it belongs to updates. The request is sent directly and once.
      if (auto out = client.UnsetRemoteAccessVpnGatewayCACertificate(ctx, &in); !out) {
        return ApiErrorDiag(out.error(), "failed unset ca certificate: {}");
      }
    } else if (!d.GetString("ca_certificate_id").empty()) {
      const auto in = expandSetRemoteAccessVpnGatewayCACertificateInput(d);
      // The request sets values (Step::SetsValue): on a create, whose object exists, it goes again
      // through what may pass, a lost answer too; an update's goes once.
      const auto send = [&] {
        return StatusOf(client.SetRemoteAccessVpnGatewayCACertificate(ctx, &in));
      };
      if (auto out = Send(ctx, d, client, Step::SetsValue(send)); !out) {
        return ApiErrorDiag(out.error(),
                            "failed updating remote access vpn gateway ca certificate: {}");
      }
    }
    if (auto diags = waitForRemoteAccessVpnGatewayAvailable(ctx, d, client); !diags.empty()) {
      return diags;
    }
  }
  if (d.HasChange("user")) {
    // Users come last, after the other settings have settled. ApplyUsers also leaves the planned
    // passwords in the data, where the read below looks them up.
    if (auto diags = ApplyUsers(ctx, d, client); !diags.empty()) return diags;
  }
  // Replaces the planned values with what the cloud reports, which also fills in the computed ones
  // such as the client configuration.
  return read(ctx, d, client);
}

// Looks at the gateway first and then takes one of three ways: already gone, on its way out, or
// still there. In the last case it waits until the gateway is available, sends the delete and
// waits again until it is gone.
schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  // An unconfirmed create of an earlier version is forgotten: nothing proves which remote access
  // vpn gateway it made.
  const auto input = DescribeInput(d.Id());
  auto described = client.DescribeRemoteAccessVpnGateways(ctx, &input);
  if (!described) {
    // A gateway that is already gone makes the delete succeed, as the wanted end is reached.
    if (HasApiCode(described.error(), kNotFound)) {
      d.SetId("");
      return {};
    }
    return ApiErrorDiag(described.error(), "failed reading remote access vpn gateways: {}");
  }
  // A gateway on its way out (a delete of an earlier run cut short) is waited for until it is
  // gone, and nothing is sent.
  if (const auto& set = described->RemoteAccessVpnGatewaySet; set && !set->empty()) {
    // Any other passing state is waited out below, before the delete.
    auto passed =
        WaitOutPassing(set->front().Status.value_or(""), passing::kRemoteAccessVpnGateways,
                       {{passing::kEnd, [&] {
                           return sdk::computing::RemoteAccessVpnGatewayDeletedWaiter(client).Wait(
                               ctx, input, TimeLeft(ctx));
                         }}});
    if (!passed) {
      return ApiErrorDiag(passed.error(),
                          "failed waiting for remote access vpn gateway deleted: {}");
    }
    // The gateway went away during the wait, so a delete request now would name an ID that no
    // longer exists.
    if (*passed == Passed::kGone) {
      d.SetId("");
      return {};
    }
  }
  // A gateway that is still configuring refuses changes, so the delete is held back until it is
  // available. This wait and the one after the delete draw on the same time limit.
  if (auto s = sdk::computing::RemoteAccessVpnGatewayAvailableWaiter(client).Wait(ctx, input,
                                                                                  TimeLeft(ctx));
      !s) {
    return ApiErrorDiag(s.error(),
                        "failed waiting for remote access vpn gateway to become ready: {}");
  }
  sdk::computing::DeleteRemoteAccessVpnGatewayInput del_input;
  del_input.RemoteAccessVpnGatewayId = d.Id();
  if (auto out = client.DeleteRemoteAccessVpnGateway(ctx, &del_input); !out) {
    return ApiErrorDiag(out.error(), "failed deleting remote access vpn gateway: {}");
  }
  // The ID is cleared after this wait and not when the request is accepted. If the wait fails, the
  // gateway stays in the state, and the next delete finds it on its way out and resumes waiting.
  if (auto s = sdk::computing::RemoteAccessVpnGatewayDeletedWaiter(client).Wait(ctx, input,
                                                                                TimeLeft(ctx));
      !s) {
    return ApiErrorDiag(s.error(), "failed waiting for remote access vpn gateway deleted: {}");
  }
  d.SetId("");
  return {};
}

schema::Diagnostics waitForRemoteAccessVpnGatewayAvailable(const Context& ctx,
                                                           const schema::ResourceData& d,
                                                           const Computing& client) {
  // The pause comes before the first poll: right after a request is accepted, the status may still
  // be the one from before the change, and polling at once could take that for the end of it.
  // Success is an empty list of diagnostics, which callers test with empty().
  settlepause::Sleep(ctx, modifyPause);
  if (const auto waited = GatewayAvailable(ctx, d, client); !waited) {
    return ApiErrorDiag(waited.error(),
                        "failed waiting for remote access vpn Gateway available: {}");
  }
  return {};
}

// Name, zone and description are sent even when unset, as empty text; the CA certificate only
// when set. The interface names what is set of its network and address: the client refuses an
// interface without both before anything is sent.
sdk::computing::CreateRemoteAccessVpnGatewayInput expandCreateRemoteAccessVpnGatewayInput(
    const schema::ResourceData& d) {
  sdk::computing::CreateRemoteAccessVpnGatewayInput in;
  in.RemoteAccessVpnGatewayName = d.GetString("name");
  in.RemoteAccessVpnGatewayType = d.GetString("type");
  in.Placement.emplace().AvailabilityZone = d.GetString("availability_zone");
  const std::string accounting = d.GetString("accounting_type");
  // The data holds the accounting type as text, and this request takes a number: "2" becomes 2. If
  // the text does not start with a number, as when it is empty, the field is left unset and the 0
  // is never sent.
  int32_t accounting_type = 0;
  if (std::from_chars(accounting.data(), accounting.data() + accounting.size(), accounting_type, 10)
          .ec == std::errc()) {
    in.AccountingType = accounting_type;
  }
  in.Description = d.GetString("description");
  in.PoolNetworkCidr = d.GetString("pool_network_cidr");
  const cty::Value block = FirstInterface(d);
  // One interface entry is added even if the data has no block. Field gives empty text for a
  // missing value, and the two tests below then leave the member unset instead of sending it
  // empty.
  auto& nic = in.NetworkInterface.emplace().emplace_back();
  if (std::string id = Field(block, "network_id"); !id.empty()) nic.NetworkId = std::move(id);
  if (std::string ip = Field(block, "ip_address"); !ip.empty()) nic.IpAddress = std::move(ip);
  in.SSLCertificateId = d.GetString("ssl_certificate_id");
  in.CipherSuite = d.GetStringList("cipher_suite");
  if (std::string ca = d.GetString("ca_certificate_id"); !ca.empty()) {
    in.CACertificateId = std::move(ca);
  }
  return in;
}

sdk::computing::ModifyRemoteAccessVpnGatewayAttributeInput
expandModifyRemoteAccessVpnGatewayAttributeInputForAccountingType(const schema::ResourceData& d) {
  auto in = ModifyInput(d);
  // The modify request takes the accounting type as text, unlike the create request, so "2" goes
  // through without being parsed.
  in.AccountingType = d.GetString("accounting_type");
  return in;
}

sdk::computing::ModifyRemoteAccessVpnGatewayAttributeInput
expandModifyRemoteAccessVpnGatewayAttributeInputForDescription(const schema::ResourceData& d) {
  auto in = ModifyInput(d);
  // A description removed from the configuration gives empty text. It is still assigned, so the
  // request asks for an empty description instead of leaving the field out.
  in.Description = d.GetString("description");
  return in;
}

sdk::computing::ModifyRemoteAccessVpnGatewayAttributeInput
expandModifyRemoteAccessVpnGatewayAttributeInputForRemoteAccessVpnGatewayName(
    const schema::ResourceData& d) {
  auto in = ModifyInput(d);
  in.RemoteAccessVpnGatewayName = d.GetString("name");
  return in;
}

sdk::computing::ModifyRemoteAccessVpnGatewayAttributeInput
expandModifyRemoteAccessVpnGatewayAttributeInputForType(const schema::ResourceData& d) {
  auto in = ModifyInput(d);
  in.RemoteAccessVpnGatewayType = d.GetString("type");
  return in;
}

// No test for an empty ID is needed, because the schema makes ssl_certificate_id required.
sdk::computing::SetRemoteAccessVpnGatewaySSLCertificateInput
expandSetRemoteAccessVpnGatewaySSLCertificateInput(const schema::ResourceData& d) {
  sdk::computing::SetRemoteAccessVpnGatewaySSLCertificateInput in;
  in.SSLCertificateId = d.GetString("ssl_certificate_id");
  in.RemoteAccessVpnGatewayId = d.Id();
  return in;
}

// Expects a certificate ID that is not empty. Update makes sure of that before calling, and taking
// a certificate off goes through a different request.
sdk::computing::SetRemoteAccessVpnGatewayCACertificateInput
expandSetRemoteAccessVpnGatewayCACertificateInput(const schema::ResourceData& d) {
  sdk::computing::SetRemoteAccessVpnGatewayCACertificateInput in;
  in.CACertificateId = d.GetString("ca_certificate_id");
  in.RemoteAccessVpnGatewayId = d.Id();
  return in;
}

sdk::computing::CreateRemoteAccessVpnGatewayUsersInput expandCreateRemoteAccessVpnGatewayUsersInput(
    const schema::ResourceData& d, const cty::Value& user) {
  sdk::computing::CreateRemoteAccessVpnGatewayUsersInput in;
  in.RemoteAccessVpnGatewayId = d.Id();
  // Holds exactly one user. ApplyUsers relies on this when it compares the gateway's users with
  // the front entry, so the list must not be left empty or be given a second user.
  auto& entry = in.RemoteUser.emplace().emplace_back();
  entry.UserName = Field(user, "name");
  entry.Password = Field(user, "password");
  entry.Description = Field(user, "description");
  return in;
}

sdk::computing::DeleteRemoteAccessVpnGatewayUsersInput expandDeleteRemoteAccessVpnGatewayUsersInput(
    const schema::ResourceData& d, const cty::Value& user) {
  sdk::computing::DeleteRemoteAccessVpnGatewayUsersInput in;
  in.RemoteAccessVpnGatewayId = d.Id();
  // The name alone identifies the user to delete. No password is needed, so a user whose password
  // the data does not know can be removed as well.
  in.RemoteUser.emplace().emplace_back().UserName = Field(user, "name");
  return in;
}

// Copies the first listed gateway into the data. It stops at the first value that cannot be set,
// so after an error the earlier attributes may already be new while the later ones are old.
std::expected<void, std::string> flatten(
    schema::ResourceData& d, const sdk::computing::DescribeRemoteAccessVpnGatewaysOutput* out) {
  const auto listed =
      ListedRecord(d, out, kinds::kRemoteAccessVpnGateways, "remote access vpn gateway",
                   "failed reading remote access vpn gateway");
  if (!listed) return std::unexpected(listed.error());
  // A null record is not an error: there is no gateway to copy, and the data is left as
  // ListedRecord left it.
  if (*listed == nullptr) return {};
  // The first star opens the expected, the second follows the pointer. The table below in turn
  // points into this record, so none of it may outlive the answer.
  const auto& gw = **listed;
  d.SetCloudState(gw.Status.value_or(""));
  const std::pair<const char*, const std::optional<std::string>*> texts[] = {
      {"remote_access_vpn_gateway_id", &gw.RemoteAccessVpnGatewayId},
      {"name", &gw.RemoteAccessVpnGatewayName},
      {"description", &gw.Description},
      {"availability_zone", &gw.AvailabilityZone},
      // The accounting type that applies from next month is the one a change asks for.
      {"accounting_type", &gw.NextMonthAccountingType},
      {"type", &gw.RemoteAccessVpnGatewayType},
      {"pool_network_cidr", &gw.PoolNetworkCidr},
      {"ca_certificate_id", &gw.CaCertificateId},
      {"ssl_certificate_id", &gw.SslCertificateId},
  };
  // A text the cloud leaves out is written as empty and does not keep its old value.
  for (const auto& [key, value] : texts) {
    if (auto r = d.Set(key, value->value_or("")); !r) return r;
  }
  std::vector<std::string> suites;
  for (const auto& suite :
       gw.CipherSuiteSet.value_or(std::vector<sdk::computing::CipherSuiteSet>{})) {
    // The attribute is a list, so the order counts, and the suites are kept in the order of the
    // answer.
    suites.push_back(suite.CipherSuite.value_or(""));
  }
  if (auto r = d.Set("cipher_suite", suites); !r) return r;
  std::vector<cty::Value> nics;
  for (const auto& nic : gw.NetworkInterfaceSet.value_or(
           std::vector<sdk::computing::NetworkInterfaceSetOfDescribeRemoteAccessVpnGateways>{})) {
    const std::string network_id = nic.UlmixNetworkId.value_or("");
    // The common global network is not a private LAN and has no block in the configuration. With
    // one entry for it and one for a private LAN, a single block is written, which fits the limit
    // of one; keeping both would show a difference on an attribute that replaces the gateway.
    if (network_id == mutexkv::kCommonGlobalNetwork) continue;
    nics.push_back(cty::ObjectVal({{"network_id", Text(network_id)},
                                   {"ip_address", Text(nic.PrivateIpAddress.value_or(""))}}));
  }
  // The element type is spelled out because the list can be empty, and an empty list has no
  // element to take its type from.
  const cty::Type nic_type =
      cty::Type::Object({{"network_id", cty::Type::String()}, {"ip_address", cty::Type::String()}});
  if (auto r = d.Set("network_interface", cty::ListVal(nic_type, std::move(nics))); !r) return r;
  // The cloud never answers passwords: each user keeps the one the data holds for its name.
  const std::vector<cty::Value> held = d.GetSet("user").List();
  // Uses the same hash as the sets in ApplyUsers, so that an unchanged user read back here equals
  // the configured one.
  schema::Set users(schema::SetHashFor(d.resource().schema.find("user")->second));
  for (const auto& entry :
       gw.RemoteUserSet.value_or(std::vector<sdk::computing::RemoteUserSet>{})) {
    const std::string name = entry.UserName.value_or("");
    std::string password;
    for (const cty::Value& member : held) {
      // Users are matched by name, and the first match ends the search. If the data holds a with a
      // password and the cloud lists a and b, a keeps its password and b gets none, which Text
      // writes as null.
      if (Field(member, "name") != name) continue;
      password = Field(member, "password");
      break;
    }
    users.Add(cty::ObjectVal({{"name", Text(name)},
                              {"password", Text(password)},
                              {"description", Text(entry.Description.value_or(""))}}));
  }
  // Written last, since the passwords above were looked up in the very attribute that this
  // replaces. A user that the cloud no longer lists drops out here.
  return d.Set("user", users);
}

}  // namespace skelvane::provider::remoteaccessvpngateway
