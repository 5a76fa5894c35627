#include "provider/skelvane/resources/network/elblistener/elblistener.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "provider/skelvane/client/client.h"
#include "provider/skelvane/client/elb_import_id.h"
#include "provider/skelvane/client/listeners/elb.h"
#include "provider/skelvane/client/neighbours.h"
#include "provider/skelvane/client/shared.h"
#include "provider/skelvane/client/steps.h"
#include "sdk/service/computing/api_client.h"
#include "sdk/service/computing/api_op_elasticloadbalancers.h"
#include "sdk/service/computing/types/elasticloadbalancers.h"

namespace skelvane::provider::elblistener {
namespace {

using schema::ValueType;

std::string ListenerId(const schema::ResourceData& d) {
  return kinds::ElbImportId{.elb_id = d.GetString("elb_id"),
                            .protocol = d.GetString("protocol"),
                            .lb_port = d.GetInt("lb_port"),
                            .instance_port = d.GetInt("instance_port")}
      .Text();
}

// The import string is the ID.
schema::Diagnostics importState(const Context&, schema::ResourceData& d, const Computing&) {
  auto parts = listeners::elb::validateELBImportString(d.Id());
  if (!parts) return schema::ErrorDiag(parts.error());
  if (auto r = listeners::elb::populateELBFromImport(d, *parts); !r)
    return schema::ErrorDiag(r.error());
  return {};
}

}  // namespace

schema::SchemaMap newSchema() {
  schema::SchemaMap s = listeners::elb::listenerSchema();
  s.emplace("elb_id", schema::Schema{
                          .type = ValueType::kString,
                          .required = true,
                          .force_new = true,
                          .description = "The id of multi load balancer.",
                          .neighbour = neighbours::kElb.Named(),
                      });
  return s;
}

namespace {

// The listener's servers, on its balancer.
std::expected<bool, std::string> InstancesDiffer(const Context& ctx, const schema::ResourceData& d,
                                                 const Computing& client) {
  return listeners::elb::instancesDiffer(ctx, d, client, getELBID(d));
}

}  // namespace

schema::Resource New() {
  return {
      .schema = newSchema(),
      .description = "Provides a multi load balancer listener resource.",
      .create = WithClient(create),
      .read = WithClient(read),
      .update = WithClient(update),
      .del = WithClient(del),
      .importer = schema::Importer{.state = WithClient(importState)},
      .timeouts = schema::ResourceTimeouts{.default_ = std::chrono::minutes(5)},
      // The read asks for the listener by its protocol and ports, which an update changes in
      // place.
      .identity_attributes = {"protocol", "lb_port", "instance_port"},
      // The ID holds them too.
      .id_parts = {{"protocol"}, {"lb_port"}, {"instance_port"}},
      .member_attributes = {"instances"},
      .members_differ = MembersWithClient(InstancesDiffer),
  };
}

std::string getELBID(const schema::ResourceData& d) {
  const std::string& id = d.Id();
  return id.substr(0, id.find('_'));
}

// The balancer's key is taken first and the balancer waited for until it takes a change: the
// cloud takes one change of a balancer at a time, and the listeners of one balancer are made at
// once. The key is held through the update and the read. The ID is known before the
// registration: a lost answer keeps it (the resource is tainted, not lost), and once the port is
// registered it is set before the wait, so a failed wait leaves the listener in the state instead
// of behind Terraform's back. A registration the cloud refuses as busy (a change not this
// provider's) is sent again once the balancer takes changes.
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  const std::string id = d.GetString("elb_id");
  const shared::Held balancer = shared::Take(ctx, shared::kElasticLoadBalancers, client, {id});
  if (!balancer.ok()) return balancer.diags;
  const auto input = expandUlmixRegisterPortWithElasticLoadBalancerInput(d);
  // A second registration of the port would be refused as a duplicate: a lost answer fails it.
  const auto registration = Step::Once(
      [&] { return StatusOf(client.UlmixRegisterPortWithElasticLoadBalancer(ctx, &input)); });
  if (auto out =
          SendStep(ctx, shared::Busy(registration, ctx, shared::kElasticLoadBalancers, client, id));
      !out) {
    return CreateErrorDiag(d, ListenerId(d), out.error(), "failed creating elb listener: {}");
  }
  d.SetId(ListenerId(d));
  sdk::computing::UlmixDescribeElasticLoadBalancersInput described;
  described.ElasticLoadBalancers.emplace().ListOfRequestElasticLoadBalancerId =
      std::vector<std::string>{id};
  if (auto diags = listeners::elb::waitAvailable(ctx, client, described); !diags.empty())
    return diags;
  return update(ctx, d, client);
}

// The ID follows the protocol and ports the listener is found by (after an update whose answer
// was lost, the ones it planned).
schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  auto diags = listeners::elb::readListener(ctx, d, client, getELBID(d));
  if (!diags.HasError() && !d.Id().empty()) d.SetId(ListenerId(d));
  return diags;
}

// Inside create (a new resource) the balancer's key is held already: the keys are not
// re-entrant, so only the update of an existing listener takes it, and waits, holding it, until
// the balancer takes a change.
schema::Diagnostics update(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  const std::string id = getELBID(d);
  shared::Held balancer;
  if (d.IsNewResource()) {
    if (auto diags = listeners::elb::waitAvailable(ctx, d, client, id); !diags.empty())
      return diags;
  } else {
    balancer = shared::Take(ctx, shared::kElasticLoadBalancers, client, {id});
    if (!balancer.ok()) return balancer.diags;
  }
  if (d.HasChanges("description", "balancing_type", "instance_port", "protocol", "lb_port",
                   "ssl_certificate_id", "session_stickiness_policy_enable",
                   "session_stickiness_policy_method",
                   "session_stickiness_policy_expiration_period", "sorry_page_enable",
                   "sorry_page_redirect_url")) {
    const auto in = listeners::elb::expandUlmixModifyElasticLoadBalancerAttributesInput(d, id);
    // The request sets values (Step::SetsValue): on a create, whose object exists, it goes again
    // through what may pass, a lost answer too; an update's goes once.
    const auto send = [&] {
      return StatusOf(client.UlmixModifyElasticLoadBalancerAttributes(ctx, &in));
    };
    if (auto out = listeners::elb::sendOnBalancer(ctx, d, client, id, Step::SetsValue(send));
        !out) {
      return RenameErrorDiag(d, out.error(), "failed updating elb attributes: {}");
    }
    listeners::elb::markAttributesSent(d);
    d.SetId(ListenerId(d));
    if (auto diags = listeners::elb::waitAvailable(ctx, d, client, id); !diags.empty())
      return diags;
  }
  if (auto diags = listeners::elb::applyHealthCheck(ctx, d, client, id); !diags.empty())
    return diags;
  if (auto diags = listeners::elb::applyInstances(ctx, d, client, id); !diags.empty()) return diags;
  return read(ctx, d, client);
}

schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  const std::string id = getELBID(d);
  const auto input = listeners::elb::expandUlmixDeleteUlmixElasticLoadBalancerInput(d, id);
  // A balancer that is gone ends the wait: the delete then meets the cloud's answer for it.
  const shared::Held balancer = shared::Take(ctx, shared::kElasticLoadBalancers, client, {id});
  if (!balancer.ok()) return balancer.diags;
  if (auto out = client.UlmixDeleteElasticLoadBalancer(ctx, &input); !out) {
    // A balancer that went took the listener along; one deleted outside is gone too.
    if (auto gone = listeners::elb::goneAfterRefusal(ctx, d, client, id); gone && *gone) {
      d.SetId("");
      return {};
    }
    return ApiErrorDiag(out.error(), "failed deleting: {}");
  }
  const auto describe = listeners::elb::expandUlmixDescribeElasticLoadBalancersInput(d, id);
  const auto left = ctx.Remaining().value_or(Context::Clock::duration::zero());
  if (auto s = sdk::computing::ElasticLoadBalancerDeletedWaiter(client).Wait(ctx, describe, left);
      !s) {
    return ApiErrorDiag(s.error(), "failed deleting for wait until deleted elb error: {}");
  }
  d.SetId("");
  return {};
}

sdk::computing::UlmixRegisterPortWithElasticLoadBalancerInput
expandUlmixRegisterPortWithElasticLoadBalancerInput(const schema::ResourceData& d) {
  sdk::computing::UlmixRegisterPortWithElasticLoadBalancerInput in;
  in.ElasticLoadBalancerId = d.GetString("elb_id");
  auto& listener = in.Listeners.emplace().Member.emplace().emplace_back();
  listener.Protocol = d.GetString("protocol");
  listener.ElasticLoadBalancerPort = static_cast<int32_t>(d.GetInt("lb_port"));
  listener.InstancePort = static_cast<int32_t>(d.GetInt("instance_port"));
  listener.BalancingType = static_cast<int32_t>(d.GetInt("balancing_type"));
  listener.Description = d.GetString("description");
  listener.SSLCertificateId = d.GetString("ssl_certificate_id");
  return in;
}

}  // namespace skelvane::provider::elblistener
