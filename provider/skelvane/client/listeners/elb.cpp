/*
 * Describes, changes and reads one listener of an elastic load balancer. The calls for a single
 * listener name it by the balancer's ID, both ports and the protocol. The table kApi lends this
 * API's listing, server lookup, error tests and wording to the shared listener module, which
 * drives server changes and the read. Changes to the health check and the servers go through
 * sendOnBalancer and, once accepted, through waitAvailable. Nearly all requests address the
 * listener by the planned ports and protocol; only the attribute change uses the prior ones, so it
 * has to reach the cloud before the others when a port or the protocol changes.
 */
#include "provider/skelvane/client/listeners/elb.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/schema/validators.h"
#include "provider/skelvane/client/client.h"
#include "provider/skelvane/client/elb_import_id.h"
#include "provider/skelvane/client/neighbours.h"
#include "provider/skelvane/client/shared.h"
#include "provider/skelvane/validator/validator.h"
#include "sdk/runtime/shape/source_notation.h"
#include "sdk/runtime/waiter.h"
#include "sdk/service/computing/api_client.h"
#include "sdk/service/computing/api_op_elasticloadbalancers.h"
#include "sdk/service/computing/types/elasticloadbalancers.h"

namespace skelvane::provider::listeners::elb {
namespace {

using schema::ValueType;

// Narrows to the 32 bits the request members take, without a range test of its own. A key read
// through it has to be bounded by its schema, as lb_port is by 1 to 65535.
int32_t Int(const schema::ResourceData& d, std::string_view key) {
  return static_cast<int32_t>(d.GetInt(key));
}

// The prior state's value of `key` on an existing resource whose `key` changes, else the planned
// one: the listener as the cloud knows it before this update.
cty::Value Before(const schema::ResourceData& d, std::string_view key) {
  // When lb_port goes from 80 to 8080 on an existing resource, this gives 80. On a new resource it
  // gives 8080, because there is no earlier listener to address. A prior value that is null or
  // unknown also falls through to the planned one.
  if (!d.IsNewResource() && d.HasChange(key)) {
    const cty::Value prior = d.GetChange(key).first;
    if (prior.IsKnown() && !prior.IsNull()) return prior;
  }
  return d.Get(key);
}
// Gives 0 when the value is null, unknown or not a whole number that fits 64 bits, so a caller
// can't tell those cases from a real 0.
int32_t IntBefore(const schema::ResourceData& d, std::string_view key) {
  const cty::Value v = Before(d, key);
  if (v.IsKnown() && !v.IsNull()) {
    if (auto n = v.AsInt64()) return static_cast<int32_t>(*n);
  }
  return 0;
}
// A null or unknown value becomes the empty string; the test comes first because AsString needs a
// known value.
std::string StringBefore(const schema::ResourceData& d, std::string_view key) {
  const cty::Value v = Before(d, key);
  return v.IsKnown() && !v.IsNull() ? std::string(v.AsString()) : std::string();
}

// Fills the four members that name the listener from the planned values.
template <class Record>
Record Addressed(const schema::ResourceData& d, const std::string& id) {
  // Works for each request type that has these four members under the same names. The request
  // finds its listener only once the cloud holds the planned ports and protocol, so a pending
  // change of them must have been sent already.
  Record in;
  in.ElasticLoadBalancerId = id;
  in.ElasticLoadBalancerPort = Int(d, "lb_port");
  in.InstancePort = Int(d, "instance_port");
  in.Protocol = d.GetString("protocol");
  return in;
}

// The one error diagnostic of a failed request: `format` with the error's message.
template <class Result>
schema::Diagnostics Failed(const Result& out, std::string_view format) {
  // The format is a run-time argument, so a malformed one isn't caught at compile time: it has to
  // hold a single {} for the message. Success gives empty diagnostics, which is what the callers
  // test for.
  if (!out) {
    return CallErrorDiag(out.error(), fmt::format(fmt::runtime(format), out.error().message()));
  }
  return {};
}

// The codes of a describe whose balancer is there but holds no listener on the protocol and
// ports asked for.
constexpr std::string_view kPortNotFound[] = {
    "Client.InvalidParameterNotFound.ElasticLoadBalancerPort",
    "Client.InvalidParameterNotFound.Protocol.or.ElasticLoadBalancerPort"};

// The servers the cloud lists on the listener now.
sdk::Result<std::vector<std::string>> Servers(const Context& ctx, const schema::ResourceData& d,
                                              const Computing& client, const std::string& id) {
  // The request is narrowed to one listener by ports and protocol, which is why the code below
  // looks only at the first balancer and its first listener.
  const auto input = expandUlmixDescribeElasticLoadBalancersInput(d, id);
  auto out = client.UlmixDescribeElasticLoadBalancers(ctx, &input);
  if (!out) return std::unexpected(out.error());
  // The members sent next are worked out from this answer: one that lists no such listener is
  // no proof of an empty list.
  const auto& result = out->UlmixDescribeElasticLoadBalancersResult;
  const auto* lbs = result ? &result->ElasticLoadBalancerDescriptions : nullptr;
  // The order matters: each test makes the next dereference valid, from the result down to the
  // Listener element. An answer about a different balancer is refused here too.
  if (lbs == nullptr || !*lbs || (*lbs)->empty() ||
      (*lbs)->front().ElasticLoadBalancerId.value_or("") != id ||
      !(*lbs)->front().ElasticLoadBalancerListenerDescriptions ||
      (*lbs)->front().ElasticLoadBalancerListenerDescriptions->empty() ||
      !(*lbs)->front().ElasticLoadBalancerListenerDescriptions->front().Listener) {
    return std::unexpected(
        sdk::errors::New("the answer lists no listener of elastic load balancer " + id));
  }
  std::vector<std::string> held;
  const auto& listener = *(*lbs)->front().ElasticLoadBalancerListenerDescriptions->front().Listener;
  // A listener without an Instances element holds no servers, which is a valid empty result,
  // unlike the error above. An entry without an ID is kept as an empty string, so the count still
  // matches the answer.
  for (const auto& i : listener.Instances.value_or(std::vector<sdk::computing::Instances>{})) {
    held.push_back(i.InstanceId.value_or(""));
  }
  return held;
}

// The API's part of the listener module.
sdk::Result<std::vector<Listener>> Listeners(const Context& ctx, const schema::ResourceData& d,
                                             const Computing& client, const std::string& id) {
  // Asks by the balancer's ID alone, with no ports or protocol, so the answer isn't narrowed to
  // the listener that `d` describes.
  sdk::computing::UlmixDescribeElasticLoadBalancersInput whole;
  whole.ElasticLoadBalancers.emplace().ListOfRequestElasticLoadBalancerId =
      std::vector<std::string>{id};
  auto out = client.UlmixDescribeElasticLoadBalancers(ctx, &whole);
  if (!out) return std::unexpected(out.error());
  std::vector<Listener> listeners;
  const auto& result = out->UlmixDescribeElasticLoadBalancersResult;
  if (!result || !result->ElasticLoadBalancerDescriptions) {
    return std::unexpected(
        sdk::errors::New("the answer holds no ElasticLoadBalancerDescriptions element"));
  }
  for (const auto& lb : *result->ElasticLoadBalancerDescriptions) {
    // Descriptions of other balancers are passed over. If none matches, the result is an empty
    // list and not an error.
    if (lb.ElasticLoadBalancerId.value_or("") != id) continue;
    // A matching balancer without this element is an error, because returning an empty list would
    // tell the caller that the balancer has no listeners.
    if (!lb.ElasticLoadBalancerListenerDescriptions) {
      return std::unexpected(sdk::errors::New("the description of elb " + schema::Quote(id) +
                                              " holds no ElasticLoadBalancerListenerDescriptions "
                                              "element"));
    }
    for (const auto& entry : *lb.ElasticLoadBalancerListenerDescriptions) {
      // An entry with no Listener element names nothing and is left out. A missing port is
      // recorded as 0, which lies outside the 1 to 65535 that lb_port accepts.
      if (!entry.Listener) continue;
      listeners.push_back({.protocol = entry.Listener->Protocol.value_or(""),
                           .lb_port = entry.Listener->ElasticLoadBalancerPort.value_or(0),
                           .instance_port = entry.Listener->InstancePort.value_or(0)});
    }
  }
  return listeners;
}

// Fits the public gone() to the signature kApi needs, by building the describe input from the ID
// and the listener's current values in `d`.
bool Gone(const Context& ctx, const schema::ResourceData& d, const std::string& id,
          const sdk::Error& err) {
  return gone(ctx, expandUlmixDescribeElasticLoadBalancersInput(d, id), err);
}

// Matches on the error's API code and not its message, and either of the two codes is enough.
bool PortNotFound(const sdk::Error& err) {
  return std::ranges::any_of(kPortNotFound,
                             [&](std::string_view code) { return HasApiCode(err, code); });
}

// Takes the ports and protocol from the listed listener and not from the resource, so it can give
// the import ID of a listener found by Listeners.
std::string ListenerImportId(const std::string& id, const Listener& l) {
  return kinds::ElbImportId{
      .elb_id = id, .protocol = l.protocol, .lb_port = l.lb_port, .instance_port = l.instance_port}
      .Text();
}

// The listener is keyed by its balancer's ID, its protocol and its load-balancer port.
constexpr Api kApi{
    .protocol_attribute = "protocol",
    .port_attribute = "lb_port",
    .listeners = Listeners,
    .servers = Servers,
    .gone = Gone,
    .port_not_found = PortNotFound,
    .import_id = ListenerImportId,
    .noun = "elb",
    .listener_words = "protocol {0}, port {1} and instance port {2}",
    .import_words = "protocol and ports",
    .import_format = "ELBID_PROTOCOL_LBPORT_INSTANCEPORT",
};

}  // namespace

// A prefix test, so "HTTP:80" and "HTTPS:443" both pass while "TCP:80" and an empty target don't.
// The case of the letters counts.
bool IsHttpTarget(std::string_view target) {
  return target.starts_with("HTTP");
}

// Reuses the deleted-state waiter's test as a classifier, passing the error and no output. A
// result of true means the waiter would keep polling, and an error means it would give up; only a
// plain false, where it would stop because the deletion is reached, counts as gone.
bool gone(const Context& ctx, const sdk::computing::UlmixDescribeElasticLoadBalancersInput& input,
          const sdk::Error& err) {
  const auto again =
      sdk::computing::elasticLoadBalancerDeletedStateRetryable(ctx, input, nullptr, &err);
  return again.has_value() && !*again;
}

// Adds this API's attributes to the shared ones. Keys such as instance_port, health_check_target
// and session_stickiness_policy_enable are used further down but not defined here, so they have to
// come from SharedAttributes or from the type that uses this map.
schema::SchemaMap listenerSchema() {
  schema::SchemaMap s = listeners::SharedAttributes();
  s.merge(schema::SchemaMap{
      {"description",
       {
           .type = ValueType::kString,
           .optional = true,
           .description = "The multi load balancer description.",
           .validate_diag_func = validator::StringRuneCountBetween(0, 500),
       }},
      {"health_check_expectation_http_code",
       {
           .type = ValueType::kSet,
           .optional = true,
           .description = "A list of the expected http code.",
           .elem = std::make_shared<const schema::Schema>(schema::String()),
           .max_items = 5,
       }},
      {"health_check_path",
       {
           .type = ValueType::kString,
           .optional = true,
           .description = "The path of the health check.",
           .validate_func = schema::All({
               schema::StringLenBetween(0, 255),
               schema::StringMatch("^[/][!-~]*$",
                                   "Enter the health_check_path within 0-255 ASCII characters"),
           }),
       }},
      {"instances",
       {
           .type = ValueType::kSet,
           .optional = true,
           .description = "A list of instance names to place in the multi load balancer pool.",
           .elem = std::make_shared<const schema::Schema>(schema::String()),
           // The cloud may carry a server's rename into the list or take the server out of
           // it: once a rename is known, a call starts from a read of what the cloud holds.
           .neighbour = neighbours::kServer.Kept(),
       }},
      {"lb_port",
       {
           .type = ValueType::kInt,
           .required = true,
           .description = "The port to listen on for the multi load balancer.",
           .validate_func = schema::IntBetween(1, 65535),
           .api_int_bits = 32,
       }},
      {"protocol",
       {
           .type = ValueType::kString,
           .required = true,
           .description = "The protocol to listen on. Valid values are `HTTP` `HTTPS` `TCP` `UDP`.",
           .validate_func = schema::StringInSlice({"TCP", "UDP", "HTTP", "HTTPS"}),
       }},
      {"session_stickiness_policy_expiration_period",
       {
           .type = ValueType::kInt,
           .optional = true,
           .description = "The session stickiness policy expiration period.",
           .validate_func = schema::IntBetween(3, 1440),
           .api_int_bits = 32,
       }},
      {"session_stickiness_policy_method",
       {
           .type = ValueType::kString,
           .optional = true,
           .description = "The session stickiness policy method. (1: Source ip, 2: Cookie)",
           .validate_func = schema::StringInSlice({"1", "2"}),
       }},
      {"sorry_page_redirect_url",
       {
           .type = ValueType::kString,
           .optional = true,
           .description = "The sorry page redirect url.",
           .validate_func = schema::StringMatch(R"(^(https?):\/\/.+$)",
                                                "Invalid format for a sorry_page_redirect_url"),
       }},
      {"unhealthy_threshold",
       {
           .type = ValueType::kInt,
           .optional = true,
           .description = "The number of checks before the instance is declared unhealthy.",
           .default_value = cty::NumberIntVal(1),
           .validate_func = schema::IntBetween(1, 10),
           .api_int_bits = 32,
       }},
  });
  return s;
}

schema::Diagnostics applyHealthCheck(const Context& ctx, const schema::ResourceData& d,
                                     const Computing& client, const std::string& id) {
  // The request is built from all five attributes, so a change in one resends the whole health
  // check. With none changed, both the call and its wait are skipped.
  if (!d.HasChanges("unhealthy_threshold", "health_check_target", "health_check_interval",
                    "health_check_path", "health_check_expectation_http_code")) {
    return {};
  }
  const auto in = expandUlmixConfigureElasticLoadBalancerHealthCheckInput(d, id);
  // The request carries the full planned health check and not a difference, so sending it again
  // leaves the same settings. The server calls below carry a difference and are therefore given a
  // read-back to check them by. The lambda holds `in` by reference, so `in` has to outlive the
  // send.
  if (auto diags = Failed(sendOnBalancer(ctx, d, client, id, Step::SetsValue([&] {
                                           return StatusOf(
                                               client.UlmixConfigureElasticLoadBalancerHealthCheck(
                                                   ctx, &in));
                                         })),
                          "failed updating elb health check: {}");
      !diags.empty()) {
    return diags;
  }
  // Reached only after the call was accepted. Returning before the balancer is available would let
  // the next change meet one that is still being updated.
  return waitAvailable(ctx, d, client, id);
}

// Servers added before the removed ones, each call followed by its wait.
schema::Diagnostics applyInstances(const Context& ctx, const schema::ResourceData& d,
                                   const Computing& client, const std::string& id) {
  // The shared module decides which servers to add or remove and calls this with their names, so
  // `names` is a part of the list and not the planned set. For example, going from servers a and b
  // to b and c means one call that adds c and one that removes a. `took` is the read-back that
  // tells whether a call had its effect; it can be moved because only one branch runs per call.
  const auto call = [&](bool add, const std::vector<std::string>& names,
                        ReadBack took) -> schema::Diagnostics {
    schema::Diagnostics diags;
    if (add) {
      const auto in = expandUlmixRegisterInstancesWithElasticLoadBalancerInput(d, id, names);
      diags = Failed(
          sendOnBalancer(ctx, d, client, id,
                         Step::CheckedBy(
                             [&] {
                               return StatusOf(
                                   client.UlmixRegisterInstancesWithElasticLoadBalancer(ctx, &in));
                             },
                             std::move(took))),
          "failed registering instances with elb: {}");
    } else {
      const auto in = expandUlmixDeregisterInstancesFromElasticLoadBalancerInput(d, id, names);
      diags =
          Failed(sendOnBalancer(ctx, d, client, id,
                                Step::CheckedBy(
                                    [&] {
                                      return StatusOf(
                                          client.UlmixDeregisterInstancesFromElasticLoadBalancer(
                                              ctx, &in));
                                    },
                                    std::move(took))),
                 "failed deregistering instances with elb: {}");
    }
    // A failed call returns at once, without a wait, and its diagnostics are the result of this
    // step.
    if (!diags.empty()) return diags;
    return waitAvailable(ctx, d, client, id);
  };
  return listeners::ApplyServers(ctx, d, kApi, client, id, call);
}

// This and the next function pass kApi on to the shared module, because the table is private to
// this source file and callers can't supply it themselves.
std::expected<bool, std::string> instancesDiffer(const Context& ctx, const schema::ResourceData& d,
                                                 const Computing& client, const std::string& id) {
  return listeners::InstancesDiffer(ctx, d, kApi, client, id);
}

sdk::Result<bool> goneAfterRefusal(const Context& ctx, const schema::ResourceData& d,
                                   const Computing& client, const std::string& id) {
  return listeners::GoneAfterRefusal(ctx, d, kApi, client, id);
}

// Waits on the listener at its planned ports and protocol. After a change of those it can only
// follow the request that made the change, since before it the cloud knows the listener by its old
// ones.
schema::Diagnostics waitAvailable(const Context& ctx, const schema::ResourceData& d,
                                  const Computing& client, const std::string& id) {
  return waitAvailable(ctx, client, expandUlmixDescribeElasticLoadBalancersInput(d, id));
}

// For callers that build the describe input themselves. The wait is limited to the time left in
// the context, so it shares the operation's deadline and doesn't start a fresh one.
schema::Diagnostics waitAvailable(
    const Context& ctx, const Computing& client,
    const sdk::computing::UlmixDescribeElasticLoadBalancersInput& input) {
  if (auto s = sdk::computing::ElasticLoadBalancerAvailableWaiter(client).Wait(ctx, input,
                                                                               TimeLeft(ctx));
      !s) {
    return ApiErrorDiag(s.error(), "failed wait until elb available: {}");
  }
  return {};
}

// Two wrappers around one step: the inner one handles a busy balancer, the outer one is told
// whether this is a create. The busy handling is given the balancer's ID and no ports, so it
// concerns the balancer and not a single listener. The step is moved in and can't be used again by
// the caller.
sdk::Status sendOnBalancer(const Context& ctx, const schema::ResourceData& d,
                           const Computing& client, const std::string& id, Step step) {
  return SendStepOnCreate(
      ctx, d.IsNewResource(),
      shared::Busy(std::move(step), ctx, shared::kElasticLoadBalancers, client, id));
}

// The names mirror what expandUlmixModifyElasticLoadBalancerAttributesInput puts in its request,
// so an attribute added there belongs here as well. Health check attributes and servers are absent
// because they travel in requests of their own.
void markAttributesSent(schema::ResourceData& d) {
  d.MarkSent({"description", "balancing_type", "instance_port", "protocol", "lb_port",
              "ssl_certificate_id", "session_stickiness_policy_enable",
              "session_stickiness_policy_method", "session_stickiness_policy_expiration_period",
              "sorry_page_enable", "sorry_page_redirect_url"});
}

schema::Diagnostics readListener(const Context& ctx, schema::ResourceData& d,
                                 const Computing& client, const std::string& id,
                                 const BalancerAttributes& balancer) {
  // Shared by the two callbacks: describe fills it and the flatten callback reads it. The second
  // dereferences it without a test, so it may run only after a describe has succeeded.
  std::optional<sdk::computing::UlmixDescribeElasticLoadBalancersOutput> out;
  const auto describe = [&]() -> sdk::Status {
    // Built inside the callback, so each run uses the values `d` holds at that moment and not
    // those from when readListener began.
    const auto input = expandUlmixDescribeElasticLoadBalancersInput(d, id);
    auto got = client.UlmixDescribeElasticLoadBalancers(ctx, &input);
    if (!got) return std::unexpected(got.error());
    out = std::move(*got);
    return {};
  };
  // The flag tells the shared read whether the caller also wants the balancer's own attributes,
  // that is, whether a callback for them was given.
  return listeners::Read(ctx, d, kApi, client, id, balancer != nullptr, describe,
                         [&] { return flatten(d, &*out, id, balancer); });
}

std::expected<ImportParts, std::string> validateELBImportString(std::string_view id) {
  return ImportParts::Parse(id);
}

// Stops at the first value that can't be set, and the values set before it stay in `d`. The
// resource's own ID isn't set here. Both ports and the protocol are needed because the later read
// describes the listener by them.
std::expected<void, std::string> populateELBFromImport(schema::ResourceData& d,
                                                       const ImportParts& parts) {
  if (auto r = d.Set("protocol", parts.protocol); !r) return r;
  if (auto r = d.Set("lb_port", parts.lb_port); !r) return r;
  if (auto r = d.Set("instance_port", parts.instance_port); !r) return r;
  return d.Set("elb_id", parts.elb_id);
}

// Four lists of one element each, which together select one listener. The values are those `d`
// gives now, without the fallback to prior ones that the modify request uses.
sdk::computing::UlmixDescribeElasticLoadBalancersInput expandUlmixDescribeElasticLoadBalancersInput(
    const schema::ResourceData& d, const std::string& id) {
  sdk::computing::UlmixDescribeElasticLoadBalancersInput in;
  auto& lbs = in.ElasticLoadBalancers.emplace();
  lbs.ListOfRequestElasticLoadBalancerId = std::vector<std::string>{id};
  lbs.ListOfRequestElasticLoadBalancerPort = std::vector<int32_t>{Int(d, "lb_port")};
  lbs.ListOfRequestInstancePort = std::vector<int32_t>{Int(d, "instance_port")};
  lbs.ListOfRequestProtocol = std::vector<std::string>{d.GetString("protocol")};
  return in;
}

sdk::computing::UlmixModifyElasticLoadBalancerAttributesInput
expandUlmixModifyElasticLoadBalancerAttributesInput(const schema::ResourceData& d,
                                                    const std::string& id) {
  sdk::computing::UlmixModifyElasticLoadBalancerAttributesInput in;
  in.ElasticLoadBalancerId = id;
  // The address is the listener as the cloud still knows it, while the attributes further down
  // carry the planned values. Moving lb_port from 80 to 8080 sends 80 here and "8080" as
  // elasticLoadBalancerPort below; with the planned port in both places the request would name a
  // listener that doesn't exist yet.
  in.ElasticLoadBalancerPort = IntBefore(d, "lb_port");
  in.InstancePort = IntBefore(d, "instance_port");
  in.Protocol = StringBefore(d, "protocol");
  auto& attributes = in.LoadBalancerAttributes.emplace();
  auto& policy = attributes.RequestSession.emplace().RequestStickinessPolicy.emplace();
  policy.Enable = d.GetBool("session_stickiness_policy_enable");
  policy.Method = d.GetString("session_stickiness_policy_method");
  // An unset period gives no value, so the member stays out of the request and no 0 is sent.
  policy.ExpirationPeriod = getStickinessSessionExpirationValue(d);
  auto& sorry = attributes.RequestSorryPage.emplace();
  sorry.Enable = d.GetBool("sorry_page_enable");
  sorry.RedirectUrl = d.GetString("sorry_page_redirect_url");
  // The ports, protocol, description and balancing type travel as key and value pairs, whose
  // values are strings, so the numbers are converted. The pairs are added whether or not they
  // changed.
  auto& pairs = attributes.ListOfRequestAdditionalAttributes.emplace().Member.emplace();
  const auto add = [&](const char* key, std::string value) {
    auto& p = pairs.emplace_back();
    p.Key = key;
    p.Value = std::move(value);
  };
  const std::string protocol = d.GetString("protocol");
  add("protocol", protocol);
  add("description", d.GetString("description"));
  add("elasticLoadBalancerPort", std::to_string(d.GetInt("lb_port")));
  add("instancePort", std::to_string(d.GetInt("instance_port")));
  add("balancingType", std::to_string(d.GetInt("balancing_type")));
  // Decided by the planned protocol and not the prior one: a change from HTTP to HTTPS sends the
  // certificate with it, and a change from HTTPS to TCP leaves it out.
  if (protocol == "HTTPS") add("sslCertificateId", d.GetString("ssl_certificate_id"));
  return in;
}

sdk::computing::UlmixConfigureElasticLoadBalancerHealthCheckInput
expandUlmixConfigureElasticLoadBalancerHealthCheckInput(const schema::ResourceData& d,
                                                        const std::string& id) {
  auto in = Addressed<sdk::computing::UlmixConfigureElasticLoadBalancerHealthCheckInput>(d, id);
  auto& hc = in.HealthCheck.emplace();
  hc.Target = d.GetString("health_check_target");
  hc.Interval = Int(d, "health_check_interval");
  hc.UnhealthyThreshold = Int(d, "unhealthy_threshold");
  // Path and expected codes are sent only for an HTTP or HTTPS target. With "HTTP:80" and the
  // codes 200 and 302 the list gets two members; with "TCP:80" both settings stay out even if they
  // are configured. The target was assigned just above, so the dereference holds.
  if (IsHttpTarget(*hc.Target)) {
    auto& codes = hc.ListOfRequestExpectation.emplace().Member.emplace();
    for (const auto& code : d.GetStringList("health_check_expectation_http_code")) {
      codes.emplace_back().HttpCode = code;
    }
    hc.Path = d.GetString("health_check_path");
  }
  return in;
}

sdk::computing::UlmixRegisterInstancesWithElasticLoadBalancerInput
expandUlmixRegisterInstancesWithElasticLoadBalancerInput(const schema::ResourceData& d,
                                                         const std::string& id,
                                                         const std::vector<std::string>& names) {
  // The servers come from `names` and not from the instances attribute, because the caller passes
  // only those to add. An empty `names` still produces an Instances element, with no members in
  // it.
  auto in = Addressed<sdk::computing::UlmixRegisterInstancesWithElasticLoadBalancerInput>(d, id);
  auto& members = in.Instances.emplace().Member.emplace();
  for (const auto& name : names) members.emplace_back().InstanceId = name;
  return in;
}

sdk::computing::UlmixDeregisterInstancesFromElasticLoadBalancerInput
expandUlmixDeregisterInstancesFromElasticLoadBalancerInput(const schema::ResourceData& d,
                                                           const std::string& id,
                                                           const std::vector<std::string>& names) {
  // Addressed by the planned ports like the register request, so after a port change the removed
  // servers are taken off the listener at its new ports.
  auto in = Addressed<sdk::computing::UlmixDeregisterInstancesFromElasticLoadBalancerInput>(d, id);
  auto& members = in.Instances.emplace().Member.emplace();
  for (const auto& name : names) members.emplace_back().InstanceId = name;
  return in;
}

sdk::computing::UlmixDeleteElasticLoadBalancerInput expandUlmixDeleteUlmixElasticLoadBalancerInput(
    const schema::ResourceData& d, const std::string& id) {
  // Both ports and the protocol go along with the balancer's ID, so the request names one listener
  // and not the balancer alone.
  return Addressed<sdk::computing::UlmixDeleteElasticLoadBalancerInput>(d, id);
}

// The schema allows 3 to 1440, so 0 can't be configured and stands for an unset period: 30 gives
// 30, and 0 gives no value.
std::optional<int32_t> getStickinessSessionExpirationValue(const schema::ResourceData& d) {
  const int32_t v = Int(d, "session_stickiness_policy_expiration_period");
  if (v == 0) return std::nullopt;
  return v;
}

// Copies the described listener into `d`. An empty ID marks the resource as gone, and that happens
// only for a null output, an empty balancer list or an empty listener list; an incomplete answer
// is an error and leaves the ID alone. Attributes are set one by one, so a failure midway keeps
// those already written.
std::expected<void, std::string> flatten(
    schema::ResourceData& d, const sdk::computing::UlmixDescribeElasticLoadBalancersOutput* out,
    const std::string& id, const BalancerAttributes& balancer) {
  using namespace sdk::computing;
  if (out == nullptr) {
    d.SetId("");
    return {};
  }
  // Only a present, empty list means gone; an answer without one says nothing about the
  // balancer.
  const auto& result = out->UlmixDescribeElasticLoadBalancersResult;
  if (!result || !result->ElasticLoadBalancerDescriptions) {
    return std::unexpected(
        "failed reading: the answer holds no ElasticLoadBalancerDescriptions element");
  }
  if (result->ElasticLoadBalancerDescriptions->empty()) {
    d.SetId("");
    return {};
  }
  const auto& lb = result->ElasticLoadBalancerDescriptions->front();
  // A different balancer in the answer is no sign that this one is gone, so it is reported as an
  // error and the state keeps its ID.
  if (lb.ElasticLoadBalancerId.value_or("") != id) {
    // The member is looked up by its name and the result is dereferenced without a test, so the
    // text has to match the member's name in the generated record.
    const auto list =
        UlmixDescribeElasticLoadBalancersResult::kShape.Find("ElasticLoadBalancerDescriptions");
    return std::unexpected("unable to find elb within: " +
                           sdk::shape::SourceNotation(*list, &*result, schema::Quote));
  }
  // The same distinction as for the balancers above: a missing element is an error, while a
  // present but empty list means the listener is gone.
  if (!lb.ElasticLoadBalancerListenerDescriptions) {
    return std::unexpected("failed reading: the description of elb " + schema::Quote(id) +
                           " holds no ElasticLoadBalancerListenerDescriptions element");
  }
  if (lb.ElasticLoadBalancerListenerDescriptions->empty()) {
    d.SetId("");
    return {};
  }
  const auto& first = lb.ElasticLoadBalancerListenerDescriptions->front();
  if (!first.Listener) {
    return std::unexpected("failed reading: the listener description of elb " + schema::Quote(id) +
                           " holds no Listener element");
  }
  const ListenerOfUlmixDescribeElasticLoadBalancers& listener = *first.Listener;

  // A missing number becomes null and not 0, so a value the cloud didn't send can't pass for a
  // real zero. Missing strings are written as empty ones instead.
  const auto optional_int = [](const std::optional<int32_t>& v) {
    return v ? cty::NumberIntVal(*v) : cty::NullVal(cty::Type::Number());
  };
  if (auto r = d.Set("description", listener.Description.value_or("")); !r) return r;
  if (auto r = d.Set("balancing_type", optional_int(listener.BalancingType)); !r) return r;
  if (auto r = d.Set("instance_port", optional_int(listener.InstancePort)); !r) return r;
  if (auto r = d.Set("protocol", listener.Protocol.value_or("")); !r) return r;
  if (auto r = d.Set("lb_port", optional_int(listener.ElasticLoadBalancerPort)); !r) return r;
  if (auto r = d.Set("ssl_certificate_id", listener.SSLCertificateId.value_or("")); !r) return r;
  // Without this element the five health check attributes keep their values. With it all five are
  // overwritten, and an answer without expected codes clears the list.
  if (listener.HealthCheck) {
    const auto& hc = *listener.HealthCheck;
    if (auto r = d.Set("unhealthy_threshold", optional_int(hc.UnhealthyThreshold)); !r) return r;
    if (auto r = d.Set("health_check_target", hc.Target.value_or("")); !r) return r;
    if (auto r = d.Set("health_check_interval", optional_int(hc.Interval)); !r) return r;
    if (auto r = d.Set("health_check_path", hc.Path.value_or("")); !r) return r;
    std::vector<std::string> codes;
    // value_or returns a copy of the list, which the loop keeps alive until it ends.
    for (const auto& e : hc.Expectation.value_or(std::vector<Expectation>{})) {
      codes.push_back(e.HttpCode.value_or(""));
    }
    if (auto r = d.Set("health_check_expectation_http_code", codes); !r) return r;
  }
  std::vector<std::string> instances;
  // Unlike the health check, an absent list is written as an empty one, so servers that were taken
  // off in the cloud show up as a difference from the configuration.
  for (const auto& i : listener.Instances.value_or(std::vector<Instances>{})) {
    instances.push_back(i.InstanceId.value_or(""));
  }
  if (auto r = d.Set("instances", instances); !r) return r;

  // A switched-off policy has no method or period of its own (the cloud sends a placeholder
  // method, or none): those keep their values, so unset ones stay unset instead of showing a
  // change on every plan.
  if (listener.SessionStickinessPolicy) {
    const auto& p = *listener.SessionStickinessPolicy;
    // A policy without an Enabled member counts as switched off.
    const bool on = p.Enabled.value_or(false);
    if (auto r = d.Set("session_stickiness_policy_enable", on); !r) return r;
    if (on) {
      // The answer holds the method as a number while the attribute is a string limited to "1" and
      // "2", so 2 is stored as "2" and compares equal to the configured value.
      const cty::Value method =
          p.Method ? cty::StringVal(std::to_string(*p.Method)) : cty::NullVal(cty::Type::String());
      if (auto r = d.Set("session_stickiness_policy_method", method); !r) return r;
      if (auto r = d.Set("session_stickiness_policy_expiration_period",
                         optional_int(p.ExpirationPeriod));
          !r) {
        return r;
      }
    }
  }
  // The redirect URL is written even when the page is switched off, in contrast to the stickiness
  // settings above.
  if (listener.SorryPage) {
    if (auto r = d.Set("sorry_page_enable", listener.SorryPage->Enabled.value_or(false)); !r) {
      return r;
    }
    if (auto r = d.Set("sorry_page_redirect_url", listener.SorryPage->RedirectUrl.value_or(""));
        !r) {
      return r;
    }
  }
  if (auto r = d.Set("elb_id", lb.ElasticLoadBalancerId.value_or("")); !r) return r;
  // Runs last, once the listener's attributes are all set, and gets the whole balancer
  // description. Its result becomes that of the read, so an error in it fails the read.
  if (balancer) return balancer(d, lb);
  return {};
}

}  // namespace skelvane::provider::listeners::elb
