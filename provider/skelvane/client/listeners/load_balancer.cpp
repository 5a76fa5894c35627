/*
 * Ties a load balancer listener to the computing API: it declares the attributes, reads the
 * listener into the resource data and sends changed settings back. Requests for one listener name
 * it by the balancer's name from getLBID and its two ports, so these must be in the resource data
 * first. A read runs from readListener through listeners::Read to flatten. A write runs through
 * applyListenerSettings, which sends its steps in a fixed order and stops at the first failure.
 * The shared listener module reaches this API through the kApi table, whose functions list
 * listeners and servers and sort errors.
 */
#include "provider/skelvane/client/listeners/load_balancer.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/schema/validators.h"
#include "provider/skelvane/client/client.h"
#include "provider/skelvane/client/neighbours.h"
#include "provider/skelvane/client/steps.h"
#include "provider/skelvane/validator/validator.h"
#include "sdk/service/computing/api_client.h"
#include "sdk/service/computing/api_op_loadbalancers.h"
#include "sdk/service/computing/types/loadbalancers.h"

namespace skelvane::provider::listeners::lb {
namespace {

using schema::ValueType;

// The codes of a describe of one listener whose balancer, or whose port pair, is not there: a
// listener deleted outside Terraform is gone, not an error that blocks every plan.
constexpr std::string_view kNotFound[] = {"Client.InvalidParameterNotFound.LoadBalancerName",
                                          "Client.InvalidParameterNotFound.LoadBalancerPort"};
// The balancer is there, but no listener holds the port pair asked for.
constexpr std::string_view kPortNotFound = kNotFound[1];
// A filter that lets every address through lists this one entry.
constexpr std::string_view kAnyAddress = "*.*.*.*";

// The members of the set `key` that the plan adds and those it removes.
std::pair<std::vector<std::string>, std::vector<std::string>> SetChange(
    const schema::ResourceData& d, std::string_view key) {
  // Additions come first in the pair and removals second. A change from {a, b} to {b, c} gives {c}
  // and {a}; b is in neither, so nothing is sent for it.
  const auto [o, n] = d.GetChange(key);
  const auto before = Texts(o), after = Texts(n);
  std::pair<std::vector<std::string>, std::vector<std::string>> out;
  for (const auto& s : after) {
    if (std::ranges::find(before, s) == before.end()) out.first.push_back(s);
  }
  for (const auto& s : before) {
    if (std::ranges::find(after, s) == after.end()) out.second.push_back(s);
  }
  return out;
}

// The servers the cloud lists on the listener now.
// The servers the cloud lists on the listener now.
sdk::Result<std::vector<std::string>> Servers(const Context& ctx, const schema::ResourceData& d,
                                              const Computing& client, const std::string&) {
  // The request names the listener by the name and both ports taken from `d`, which is why the
  // name parameter goes unused.
  const auto input = expandDescribeLoadBalancersInput(d);
  auto out = client.DescribeLoadBalancers(ctx, &input);
  if (!out) return std::unexpected(out.error());
  // The members sent next are worked out from this answer: one that lists no balancer is no
  // proof of an empty list.
  const auto& result = out->DescribeLoadBalancersResult;
  if (!result || !result->LoadBalancerDescriptions || result->LoadBalancerDescriptions->empty()) {
    return std::unexpected(
        sdk::errors::New("the answer lists no load balancer " + schema::Quote(getLBID(d))));
  }
  std::vector<std::string> held;
  // A balancer that is listed without an Instances element counts as holding no servers. Only a
  // missing balancer is an error, since the check above has already ruled that case out here.
  for (const auto& i : result->LoadBalancerDescriptions->front().Instances.value_or(
           std::vector<sdk::computing::Instances>{})) {
    held.push_back(i.InstanceId.value_or(""));
  }
  return held;
}

// A change of an attribute that the cloud fills when the configuration leaves it out: a create
// plans it unknown, which reads as empty and asks for nothing.
bool Changed(const schema::ResourceData& d, std::string_view key) {
  const auto [before, after] = d.GetChange(key);
  // HasChange alone is not enough: the second test drops a change whose two values read the same,
  // such as an empty prior value against one planned unknown.
  return d.HasChange(key) && !before.Equals(after);
}

// The request fields are 32 bits wide and the cast checks nothing, so a value has to fit before it
// gets here. The schema takes care of that for load_balancer_port, which it holds to 1 through
// 65535.
int32_t Int(const schema::ResourceData& d, std::string_view key) {
  return static_cast<int32_t>(d.GetInt(key));
}

// Fills the three members that name the listener: the balancer's name from the ID, the ports.
template <class Record>
Record Addressed(const schema::ResourceData& d) {
  // Works for any request type that has these three members. The ports are the current ones, not
  // the prior ones that expandListenerUpdate addresses by, so a request built here expects a port
  // change to have reached the cloud already.
  Record in;
  in.LoadBalancerName = getLBID(d);
  in.LoadBalancerPort = Int(d, "load_balancer_port");
  in.InstancePort = Int(d, "instance_port");
  return in;
}

// "v4" for an IPv4 address (also written as an IPv4-mapped IPv6 address), "v6" for another IPv6
// address, nothing for a host name.
std::optional<std::string> IpVersionOf(std::string_view dns_name) {
  const auto ip = schema::ParseIp(dns_name);
  // A text that does not parse as an address, an empty one included, gives no version, and flatten
  // then leaves ip_version as it was.
  if (!ip) return std::nullopt;
  if (ip->is_v4) return "v4";
  // The mapped form has ten zero bytes followed by two 0xff bytes, with the IPv4 address in the
  // last four. Both parts are tested, since 0xff in bytes 10 and 11 can also occur in an ordinary
  // IPv6 address.
  bool mapped = ip->bytes[10] == 0xff && ip->bytes[11] == 0xff;
  for (int i = 0; i < 10; ++i) mapped = mapped && ip->bytes[i] == 0;
  return mapped ? "v4" : "v6";
}

// Both keys of the SSL policy written as empty texts: the update takes the policy off.
bool PolicyTakenOff(const cty::Value& config) {
  // Looks at the configuration, not at the planned values, because only there does a key written
  // as "" differ from one left out, which is null. The known and null tests must stay ahead of
  // AsString, which needs an actual text.
  const auto empty = [&](const char* key) {
    const cty::Value v = config.GetAttr(key);
    return v.IsKnown() && !v.IsNull() && v.AsString().empty();
  };
  return empty("ssl_policy_id") && empty("ssl_policy_name");
}

// The name's two checks, both reported.
schema::ValidateFunc NameCheck() {
  // A name such as "my-lb" passes the length check and fails the pattern. The pattern also keeps
  // underscores out of names, and getLBID relies on this when it cuts an ID at the first
  // underscore.
  return schema::All({
      schema::StringLenBetween(1, 15),
      schema::StringMatch("^[0-9a-zA-Z]+$",
                          "Enter the load_balancer_name within 1-15 characters [0-9a-zA-Z]."),
  });
}

// The one error diagnostic of a failed request: `format` with the error's message.
template <class Result>
schema::Diagnostics Failed(const Result& out, std::string_view format) {
  // An empty result means success, and the callers go on only when they get one. The format
  // arrives as a parameter, so fmt cannot check it at compile time: it must hold no more than the
  // one placeholder filled here.
  if (!out) {
    return CallErrorDiag(out.error(), fmt::format(fmt::runtime(format), out.error().message()));
  }
  return {};
}

// The API's part of the listener module.
sdk::Result<std::vector<Listener>> Listeners(const Context& ctx, const schema::ResourceData& d,
                                             const Computing& client, const std::string& name) {
  sdk::computing::DescribeLoadBalancersInput whole;
  // Only the name is given, without ports, so the question covers the whole balancer and not one
  // port pair as in expandDescribeLoadBalancersInput.
  whole.LoadBalancerNames.emplace().Member.emplace().emplace_back().LoadBalancerName = name;
  auto out = client.DescribeLoadBalancers(ctx, &whole);
  if (!out) return std::unexpected(out.error());
  std::vector<Listener> listeners;
  const auto& result = out->DescribeLoadBalancersResult;
  // A missing list is an error, while a present but empty one passes and yields no listeners. The
  // caller can thus tell an incomplete answer from a balancer without listeners.
  if (!result || !result->LoadBalancerDescriptions) {
    return std::unexpected(
        sdk::errors::New("the answer holds no LoadBalancerDescriptions element"));
  }
  for (const auto& lb : *result->LoadBalancerDescriptions) {
    // Entries under another name are passed over, so their listeners are never taken for those of
    // this balancer.
    if (lb.LoadBalancerName.value_or("") != name) continue;
    if (!lb.ListenerDescriptions) {
      return std::unexpected(sdk::errors::New("the description of load balancer " +
                                              schema::Quote(name) +
                                              " holds no ListenerDescriptions element"));
    }
    for (const auto& entry : *lb.ListenerDescriptions) {
      if (!entry.Listener) continue;
      // The protocol stays empty to match kApi, whose protocol_attribute is empty too: the
      // load-balancer port alone is the key here. A port missing from the answer is recorded as 0.
      listeners.push_back({.protocol = "",
                           .lb_port = entry.Listener->LoadBalancerPort.value_or(0),
                           .instance_port = entry.Listener->InstancePort.value_or(0)});
    }
  }
  return listeners;
}

// Fits the public gone() to the signature that kApi expects. The error code alone decides, so the
// other arguments are ignored.
bool Gone(const Context&, const schema::ResourceData&, const std::string&, const sdk::Error& err) {
  return gone(err);
}

// Narrower than Gone: it matches just the second code of kNotFound, where the balancer still
// exists. kPortNotFound is taken from that array by index, so reordering the array would change
// what this matches.
bool PortNotFound(const sdk::Error& err) {
  return HasApiCode(err, kPortNotFound);
}

// A listener on ports 80 and 8080 of balancer "web" gives "web_80_8080", the form that
// validateLBImportString takes apart again.
std::string ListenerImportId(const std::string& name, const Listener& l) {
  return importId(name, l.lb_port, l.instance_port);
}

// The listener is keyed by its balancer's name and its load-balancer port.
constexpr Api kApi{
    .protocol_attribute = "",
    .port_attribute = "load_balancer_port",
    .listeners = Listeners,
    .servers = Servers,
    .gone = Gone,
    .port_not_found = PortNotFound,
    .import_id = ListenerImportId,
    .noun = "load balancer",
    .listener_words = "load-balancer port {1} and instance port {2}",
    .import_words = "ports",
    .import_format = "NAME_LBPORT_INSTANCEPORT",
};

}  // namespace

schema::SchemaMap listenerSchema() {
  // The attributes below are added to the shared ones. Those marked computed (filter_type,
  // ssl_policy_id, ssl_policy_name) can be unknown in a plan, which is why applyListenerSettings
  // tests them with Changed and not with HasChange.
  schema::SchemaMap s = listeners::SharedAttributes();
  s.merge(schema::SchemaMap{
      {"load_balancer_name",
       {
           .type = ValueType::kString,
           .required = true,
           .description = "The name for the load_balancer.",
           .validate_func = NameCheck(),
       }},
      {"filter",
       {
           .type = ValueType::kSet,
           .optional = true,
           .description = "A list of IP address filter for load balancer",
           .elem = std::make_shared<const schema::Schema>(schema::String()),
       }},
      {"filter_type",
       {
           .type = ValueType::kString,
           .optional = true,
           .computed = true,
           .description = "The filter_type of filter (1: Allow, 2: Deny).",
           .validate_func = schema::StringInSlice({"1", "2"}),
       }},
      {"healthy_threshold",
       {
           .type = ValueType::kInt,
           .optional = true,
           .description = "The number of checks before the instance is declared healthy.",
           .default_value = cty::NumberIntVal(1),
           .api_int_bits = 32,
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
      {"instances",
       {
           .type = ValueType::kSet,
           .optional = true,
           .description = "A list of instance names to place in the load balancer pool.",
           .elem = std::make_shared<const schema::Schema>(schema::String()),
           // The cloud may carry a server's rename into the list or take the server out of
           // it: once a rename is known, a call starts from a read of what the cloud holds.
           .neighbour = neighbours::kServer.Kept(),
       }},
      {"load_balancer_port",
       {
           .type = ValueType::kInt,
           .required = true,
           .description = "The port to listen on for the load balancer.",
           .validate_func = schema::IntBetween(1, 65535),
           .api_int_bits = 32,
       }},
      // Both written as "" take the policy off the listener (the update's unset step); one alone
      // keeps the policy, which names it both ways.
      {"ssl_policy_id",
       {
           .type = ValueType::kString,
           .optional = true,
           .computed = true,
           .description = "The id of the SSL policy.",
           .empty_text_acts = PolicyTakenOff,
       }},
      {"ssl_policy_name",
       {
           .type = ValueType::kString,
           .optional = true,
           .computed = true,
           .description = "The name of the SSL policy.",
           .empty_text_acts = PolicyTakenOff,
       }},
      {"session_stickiness_policy_expiration_period",
       {
           .type = ValueType::kInt,
           .optional = true,
           .description = "The session stickiness policy expiration period.",
           .validate_func = schema::IntBetween(3, 60),
           .api_int_bits = 32,
       }},
      {"sorry_page_status_code",
       {
           .type = ValueType::kInt,
           .optional = true,
           .description = "The HTTP status code for sorry page.",
           .api_int_bits = 32,
       }},
  });
  return s;
}

bool gone(const sdk::Error& err) {
  // Either code is enough, whether the balancer itself or only its port pair was not found. Any
  // other error is not a sign that the listener is gone.
  return std::ranges::any_of(kNotFound,
                             [&](std::string_view code) { return HasApiCode(err, code); });
}

std::string importId(const std::string& name, int64_t lb_port, int64_t instance_port) {
  // The load-balancer port comes before the instance port, and validateLBImportString depends on
  // this order when it reads the parts back.
  return fmt::format("{}_{}_{}", name, lb_port, instance_port);
}

std::string getLBID(const schema::ResourceData& d) {
  const std::string& id = d.Id();
  // An ID without an underscore is the balancer's name and is returned whole, whatever
  // load_balancer_name holds. For an ID such as "web_80_8080" the attribute wins if it is set;
  // otherwise the text before the first underscore, "web", is used.
  const size_t at = id.find('_');
  if (at == std::string::npos) return id;
  std::string name = d.GetString("load_balancer_name");
  return name.empty() ? id.substr(0, at) : name;
}

schema::Diagnostics PolicyNamedTwoWays(const Context& ctx, schema::ResourceDiff& diff,
                                       const schema::Meta& meta) {
  // When one key changes, the other is planned as computed, since its old value would describe the
  // old policy. An unknown key reads as empty in applyListenerSettings, so a new ssl_policy_id
  // sends a request by ID and none by name. The function object is built once, on the first call.
  static const schema::CustomizeDiffFunc pair = schema::ComputedWhenChanged(
      {{"ssl_policy_name", "ssl_policy_id"}, {"ssl_policy_id", "ssl_policy_name"}});
  return pair(ctx, diff, meta);
}

std::expected<ImportParts, std::string> validateLBImportString(std::string_view id) {
  const auto fail = [id](std::string_view reason) {
    return std::unexpected(fmt::format(
        "unexpected format of import string ({}), expected LBNAME_LBPORT_INSTANCEPORT: {}",
        schema::Quote(id), reason));
  };
  // Exactly three parts are accepted: "web_80_8080" passes, "web_80" fails with "invalid parts"
  // and "web_x_8080" with "invalid lb port". The checks run from left to right and only the first
  // failure is reported.
  const std::vector<std::string_view> parts = validator::ImportStringParts(id);
  if (parts.size() != 3) return fail("invalid parts");
  if (parts[0].empty()) return fail("elb id must be required");
  const auto lb_port = validator::ParseSignedDecimal(parts[1]);
  if (!lb_port) return fail("invalid lb port");
  const auto instance_port = validator::ParseSignedDecimal(parts[2]);
  if (!instance_port) return fail("invalid instance port");
  // The parts are views into the caller's text, so the name is copied into a string of its own
  // that can outlive it.
  return ImportParts{std::string(parts[0]), *lb_port, *instance_port};
}

std::expected<void, std::string> populateLBFromImport(schema::ResourceData& d,
                                                      const ImportParts& parts) {
  // These three values are what expandDescribeLoadBalancersInput needs to address the listener,
  // and flatten compares the name with the answer. They therefore have to be set before the first
  // read of an imported listener.
  if (auto r = d.Set("load_balancer_port", parts.lb_port); !r) return r;
  if (auto r = d.Set("instance_port", parts.instance_port); !r) return r;
  return d.Set("load_balancer_name", parts.name);
}

schema::Diagnostics readListener(const Context& ctx, schema::ResourceData& d,
                                 const Computing& client, const BalancerAttributes& balancer) {
  // Shared by the two callbacks given to Read: `describe` fills it and the second one dereferences
  // it. The second may therefore run only after `describe` has succeeded.
  std::optional<sdk::computing::DescribeLoadBalancersOutput> out;
  const auto describe = [&]() -> sdk::Status {
    const auto input = expandDescribeLoadBalancersInput(d);
    auto got = client.DescribeLoadBalancers(ctx, &input);
    if (!got) return std::unexpected(got.error());
    out = std::move(*got);
    return {};
  };
  // The flag tells the shared code whether the caller also wants the balancer's own attributes,
  // which flatten leaves to `balancer`.
  return listeners::Read(ctx, d, kApi, client, getLBID(d), balancer != nullptr, describe,
                         [&] { return flatten(d, &*out, balancer); });
}

std::expected<bool, std::string> instancesDiffer(const Context& ctx, const schema::ResourceData& d,
                                                 const Computing& client) {
  // The comparison is made by the shared module, which reaches the cloud through the functions in
  // kApi. A lookup that fails comes back as an error text and not as "no difference".
  return listeners::InstancesDiffer(ctx, d, kApi, client, getLBID(d));
}

sdk::Result<bool> goneAfterRefusal(const Context& ctx, const schema::ResourceData& d,
                                   const Computing& client) {
  return listeners::GoneAfterRefusal(ctx, d, kApi, client, getLBID(d));
}

schema::Diagnostics applyListenerSettings(const Context& ctx, schema::ResourceData& d,
                                          const Computing& client) {
  using namespace sdk::computing;
  // A step that sets a value (Step::SetsValue), failing with `message`.
  const auto sets = [&](std::function<sdk::Status()> send, std::string_view message) {
    // `send` captures the caller's request by reference, so it has to run before this call returns
    // and must not be kept for later.
    return Failed(SendStepOnCreate(ctx, d.IsNewResource(), Step::SetsValue(std::move(send))),
                  message);
  };

  if (d.HasChanges("session_stickiness_policy_enable",
                   "session_stickiness_policy_expiration_period", "sorry_page_enable",
                   "sorry_page_status_code")) {
    // One request carries both options, and only the one whose keys changed is filled in. If just
    // the sticky period goes from 5 to 10 while stickiness is on, SessionStickinessPolicyUpdate
    // holds true and 10, and SorryPageUpdate stays unset.
    auto in = Addressed<UpdateLoadBalancerOptionInput>(d);
    if (d.HasChanges("session_stickiness_policy_enable",
                     "session_stickiness_policy_expiration_period")) {
      auto& p = in.SessionStickinessPolicyUpdate.emplace();
      // The switch is sent even when only the period changed, because the update always states
      // whether the policy is on. With the policy off the period is left out altogether.
      p.Enable = d.GetBool("session_stickiness_policy_enable");
      // A period or code left unset is left out (the cloud keeps its own), never sent as 0.
      if (*p.Enable && d.GetOk("session_stickiness_policy_expiration_period").second) {
        p.ExpirationPeriod = Int(d, "session_stickiness_policy_expiration_period");
      }
    }
    if (d.HasChanges("sorry_page_enable", "sorry_page_status_code")) {
      auto& p = in.SorryPageUpdate.emplace();
      p.Enable = d.GetBool("sorry_page_enable");
      if (*p.Enable && d.GetOk("sorry_page_status_code").second) {
        p.StatusCode = Int(d, "sorry_page_status_code");
      }
    }
    if (auto diags = sets([&] { return StatusOf(client.UpdateLoadBalancerOption(ctx, &in)); },
                          "failed updating load balancer {}");
        !diags.empty()) {
      return diags;
    }
  }

  // The members are compared with what the listener holds, whether or not the configured names
  // changed; a new balancer holds nothing yet.
  const auto servers = [&](bool add, const std::vector<std::string>& names,
                           ReadBack took) -> schema::Diagnostics {
    // Sends one batch of names, as a registration or a deregistration according to `add`. Unlike
    // the steps that set a value, these are checked by `took`, a read-back supplied by the caller.
    ListOfRequestInstances list;
    auto& members = list.Member.emplace();
    for (const auto& id : names) members.emplace_back().InstanceId = id;
    if (add) {
      auto in = Addressed<RegisterInstancesWithLoadBalancerInput>(d);
      in.Instances = std::move(list);
      return Failed(
          SendStepOnCreate(
              ctx, d.IsNewResource(),
              Step::CheckedBy(
                  [&] { return StatusOf(client.RegisterInstancesWithLoadBalancer(ctx, &in)); },
                  std::move(took))),
          "failed registering instances with load balancer: {}");
    }
    auto in = Addressed<DeregisterInstancesFromLoadBalancerInput>(d);
    in.Instances = std::move(list);
    return Failed(
        SendStepOnCreate(
            ctx, d.IsNewResource(),
            Step::CheckedBy(
                [&] { return StatusOf(client.DeregisterInstancesFromLoadBalancer(ctx, &in)); },
                std::move(took))),
        "failed deregistering instances with elb: {}");
  };
  // ApplyServers chooses the names and calls `servers` with them; this function only supplies the
  // requests. A failure here keeps the health check, filter, certificate and policy steps from
  // being sent.
  if (auto diags = listeners::ApplyServers(ctx, d, kApi, client, getLBID(d), servers);
      !diags.empty()) {
    return diags;
  }

  // The healthy threshold goes out with the rest: the read fills it from the cloud, so a
  // configured value the cloud never heard of would show as a change on every plan.
  if (d.HasChanges("healthy_threshold", "unhealthy_threshold", "health_check_target",
                   "health_check_interval")) {
    // All four values go out whichever of them changed: a new interval alone still resends the
    // target and both thresholds, so the request always describes the complete check.
    auto in = Addressed<ConfigureHealthCheckInput>(d);
    auto& hc = in.HealthCheck.emplace();
    hc.Interval = Int(d, "health_check_interval");
    hc.Target = d.GetString("health_check_target");
    hc.UnhealthyThreshold = Int(d, "unhealthy_threshold");
    hc.HealthyThreshold = Int(d, "healthy_threshold");
    if (auto diags = sets([&] { return StatusOf(client.ConfigureHealthCheck(ctx, &in)); },
                          "failed updating load balancer {}");
        !diags.empty()) {
      return diags;
    }
  }

  // The type is sent on its own, before any change of addresses. An empty type, as on a create
  // that leaves it to the cloud, sends nothing.
  if (Changed(d, "filter_type") && !d.GetString("filter_type").empty()) {
    auto in = Addressed<SetFilterForLoadBalancerInput>(d);
    in.FilterType = d.GetString("filter_type");
    if (auto diags = sets([&] { return StatusOf(client.SetFilterForLoadBalancer(ctx, &in)); },
                          "failed setting load balancer filters {}");
        !diags.empty()) {
      return diags;
    }
  }

  if (d.HasChange("filter")) {
    const auto [added, removed] = SetChange(d, "filter");
    // Additions and removals go out as separate requests, additions first. Going from {a, b} to
    // {b, c} sends c with AddOnFilter true, then a with false; an empty side sends no request. If
    // the second request fails, the first has already taken effect.
    for (const auto& [addresses, add] : {std::pair{added, true}, std::pair{removed, false}}) {
      if (addresses.empty()) continue;
      auto in = Addressed<SetFilterForLoadBalancerInput>(d);
      in.FilterType = d.GetString("filter_type");
      auto& members = in.IPAddresses.emplace().Member.emplace();
      for (const auto& a : addresses) {
        auto& m = members.emplace_back();
        m.IPAddress = a;
        m.AddOnFilter = add;
      }
      if (auto diags = sets([&] { return StatusOf(client.SetFilterForLoadBalancer(ctx, &in)); },
                            "failed setting load balancer filters {}");
          !diags.empty()) {
        return diags;
      }
    }
  }

  if (d.HasChange("ssl_certificate_id")) {
    const std::string certificate = d.GetString("ssl_certificate_id");
    schema::Diagnostics diags;
    // An emptied certificate cannot be sent as an empty ID through the set request; it has a
    // request of its own that takes the certificate off the listener.
    if (!certificate.empty()) {
      auto in = Addressed<SetLoadBalancerListenerSSLCertificateInput>(d);
      in.SSLCertificateId = certificate;
      diags = sets([&] { return StatusOf(client.SetLoadBalancerListenerSSLCertificate(ctx, &in)); },
                   "failed setting SSLCertificate with load balancer: {}");
    } else {
      const auto in = Addressed<UnsetLoadBalancerListenerSSLCertificateInput>(d);
      diags =
          sets([&] { return StatusOf(client.UnsetLoadBalancerListenerSSLCertificate(ctx, &in)); },
               "failed un setting SSLCertificate with load balancer: {}");
    }
    if (!diags.empty()) return diags;
  }

  const std::string policy_id = d.GetString("ssl_policy_id");
  const std::string policy_name = d.GetString("ssl_policy_name");
  // The policy is taken off only if a key changed and both now read empty. One empty key is not
  // enough, because the other may still name the policy to keep or to set.
  if ((Changed(d, "ssl_policy_name") || Changed(d, "ssl_policy_id")) && policy_id.empty() &&
      policy_name.empty()) {
    const auto in = Addressed<UlmixUnsetLoadBalancerSSLPoliciesOfListenerInput>(d);
    if (auto diags = sets(
            [&] { return StatusOf(client.UlmixUnsetLoadBalancerSSLPoliciesOfListener(ctx, &in)); },
            "failed updating load balancer unset {}");
        !diags.empty()) {
      return diags;
    }
  }
  // A policy can be set by either key, and each request carries just one of them. If both changed
  // and both hold text, two requests go out, the one by ID first and the one by name last.
  if (Changed(d, "ssl_policy_id") && !policy_id.empty()) {
    auto in = Addressed<UlmixSetLoadBalancerSSLPoliciesOfListenerInput>(d);
    in.SSLPolicyId = policy_id;
    if (auto diags = sets(
            [&] { return StatusOf(client.UlmixSetLoadBalancerSSLPoliciesOfListener(ctx, &in)); },
            "failed updating load balancer set ssl_policy_id {}");
        !diags.empty()) {
      return diags;
    }
  }
  if (Changed(d, "ssl_policy_name") && !policy_name.empty()) {
    auto in = Addressed<UlmixSetLoadBalancerSSLPoliciesOfListenerInput>(d);
    in.SSLPolicyName = policy_name;
    if (auto diags = sets(
            [&] { return StatusOf(client.UlmixSetLoadBalancerSSLPoliciesOfListener(ctx, &in)); },
            "failed updating load balancer set ssl_policy_name {}");
        !diags.empty()) {
      return diags;
    }
  }
  return {};
}

sdk::computing::DescribeLoadBalancersInput expandDescribeLoadBalancersInput(
    const schema::ResourceData& d) {
  sdk::computing::DescribeLoadBalancersInput in;
  // A single entry gives the name and both ports, which narrows the answer to one listener.
  // Servers and flatten count on this when they take the first description.
  auto& name = in.LoadBalancerNames.emplace().Member.emplace().emplace_back();
  name.LoadBalancerName = getLBID(d);
  name.LoadBalancerPort = Int(d, "load_balancer_port");
  name.InstancePort = Int(d, "instance_port");
  return in;
}

sdk::computing::RequestListenerUpdate expandListenerUpdate(const schema::ResourceData& d) {
  // The cloud still knows the listener by its old ports, so these address the update. A prior
  // value that is null or unknown falls back to the current one.
  const auto prior = [&](std::string_view key) {
    const cty::Value v = d.GetChange(key).first;
    if (v.IsKnown() && !v.IsNull()) {
      if (auto n = v.AsInt64()) return static_cast<int32_t>(*n);
    }
    return Int(d, key);
  };
  sdk::computing::RequestListenerUpdate update;
  update.LoadBalancerPort = prior("load_balancer_port");
  update.InstancePort = prior("instance_port");
  // Holds only what changes. Moving the load-balancer port from 80 to 8080 gives 80 in the outer
  // LoadBalancerPort and 8080 in this one, while the instance port and balancing type stay unset.
  auto& next = update.RequestListener.emplace();
  if (d.HasChange("balancing_type")) next.BalancingType = Int(d, "balancing_type");
  if (d.HasChange("load_balancer_port")) next.LoadBalancerPort = Int(d, "load_balancer_port");
  if (d.HasChange("instance_port")) next.InstancePort = Int(d, "instance_port");
  return update;
}

// The balancer by its prior name, with the changes of its name, charging, network volume and

std::expected<void, std::string> flatten(schema::ResourceData& d,
                                         const sdk::computing::DescribeLoadBalancersOutput* out,
                                         const BalancerAttributes& balancer) {
  // A null answer means the listener is gone. Clearing the ID is how a Terraform resource is
  // dropped from the state, and no attribute is written after that.
  if (out == nullptr) {
    d.SetId("");
    return {};
  }
  // Only a present, empty list means gone; an answer without one says nothing about the
  // balancer.
  const auto& result = out->DescribeLoadBalancersResult;
  if (!result || !result->LoadBalancerDescriptions) {
    return std::unexpected("failed reading: the answer holds no LoadBalancerDescriptions element");
  }
  if (result->LoadBalancerDescriptions->empty()) {
    d.SetId("");
    return {};
  }
  const auto& lb = result->LoadBalancerDescriptions->front();
  const std::string name = lb.LoadBalancerName.value_or("");
  // An answer about another balancer is an error and leaves the ID alone, since it does not show
  // that this one is gone. The comparison uses the attribute and not the ID, so load_balancer_name
  // must already be set.
  if (name != d.GetString("load_balancer_name")) {
    return std::unexpected("unable to find load balancer within: " + schema::Quote(name));
  }
  if (!lb.ListenerDescriptions || lb.ListenerDescriptions->empty() ||
      !lb.ListenerDescriptions->front().Listener) {
    return std::unexpected("failed reading: the description of load balancer " +
                           schema::Quote(name) + " holds no listener");
  }
  // Both `lb` and `listener` refer into the caller's answer, which must stay alive until the last
  // attribute is written. The check above has to come first, as it covers each step of this
  // dereference.
  const auto& listener = *lb.ListenerDescriptions->front().Listener;

  std::vector<std::string> instances;
  for (const auto& i : lb.Instances.value_or(std::vector<sdk::computing::Instances>{})) {
    instances.push_back(i.InstanceId.value_or(""));
  }
  std::vector<std::string> filter;
  std::string filter_type;
  if (lb.Filter) {
    for (const auto& a :
         lb.Filter->IPAddresses.value_or(std::vector<sdk::computing::IPAddresses>{})) {
      // The catch-all entry stands for having no filter. Leaving it out stores an empty set, which
      // agrees with a configuration that lists no addresses; storing it would show up as a
      // difference in every plan.
      if (a.IPAddress.value_or("") != kAnyAddress) filter.push_back(a.IPAddress.value_or(""));
    }
    filter_type = lb.Filter->FilterType.value_or("");
  }
  // Without a health check in the answer, an empty one stands in, and the four attributes below
  // are stored as 0 or an empty text.
  const sdk::computing::HealthCheckOfDescribeLoadBalancers hc =
      lb.HealthCheck.value_or(sdk::computing::HealthCheckOfDescribeLoadBalancers{});

  // Each write can fail, and the first failure ends the function with the earlier attributes
  // already written. Nothing is rolled back.
  if (auto r = d.Set("load_balancer_name", name); !r) return r;
  if (auto r = d.Set("instances", instances); !r) return r;
  if (auto r = d.Set("filter", filter); !r) return r;
  if (auto r = d.Set("filter_type", filter_type); !r) return r;
  if (auto r = d.Set("healthy_threshold", hc.HealthyThreshold.value_or(0)); !r) return r;
  if (auto r = d.Set("unhealthy_threshold", hc.UnhealthyThreshold.value_or(0)); !r) return r;
  if (auto r = d.Set("health_check_target", hc.Target.value_or("")); !r) return r;
  if (auto r = d.Set("health_check_interval", hc.Interval.value_or(0)); !r) return r;
  if (const auto v = IpVersionOf(lb.DNSName.value_or(""))) {
    if (auto r = d.Set("ip_version", *v); !r) return r;
  }
  if (auto r = d.Set("instance_port", listener.InstancePort.value_or(0)); !r) return r;
  if (auto r = d.Set("load_balancer_port", listener.LoadBalancerPort.value_or(0)); !r) return r;
  if (auto r = d.Set("balancing_type", listener.BalancingType.value_or(0)); !r) return r;
  if (auto r = d.Set("ssl_certificate_id", listener.SSLCertificateId.value_or("")); !r) return r;
  if (auto r = d.Set("policy_type", lb.PolicyType.value_or("")); !r) return r;
  if (listener.SSLPolicy) {
    if (auto r = d.Set("ssl_policy_id", listener.SSLPolicy->SSLPolicyId.value_or("")); !r) {
      return r;
    }
    if (auto r = d.Set("ssl_policy_name", listener.SSLPolicy->SSLPolicyName.value_or("")); !r) {
      return r;
    }
  }
  // A switched-off feature has no period or status code of its own (the cloud sends none, or
  // its fixed placeholder): those keep their values, so an unset one stays unset.
  if (lb.Option && lb.Option->SessionStickinessPolicy) {
    const auto& p = *lb.Option->SessionStickinessPolicy;
    const bool on = p.Enabled.value_or(false);
    if (auto r = d.Set("session_stickiness_policy_enable", on); !r) return r;
    if (on) {
      if (auto r =
              d.Set("session_stickiness_policy_expiration_period", p.ExpirationPeriod.value_or(0));
          !r) {
        return r;
      }
    }
  }
  if (lb.Option && lb.Option->SorryPage) {
    const auto& p = *lb.Option->SorryPage;
    const bool on = p.Enabled.value_or(false);
    if (auto r = d.Set("sorry_page_enable", on); !r) return r;
    if (on) {
      if (auto r = d.Set("sorry_page_status_code", p.StatusCode.value_or(0)); !r) return r;
    }
  }
  // The balancer's own attributes come last, after those of the listener, and the callback's
  // result becomes the result of the read. Callers that want only the listener pass none.
  if (balancer) return balancer(d, lb);
  return {};
}

}  // namespace skelvane::provider::listeners::lb
