/*
 * Finds a balancer's listener in the cloud from what the state holds, and registers and
 * deregisters servers until the listener has the planned ones. What differs between the balancer
 * APIs is reached through the function pointers and names in `Api`. The resource data carries the
 * result between steps: when the state's ports no longer match, `Follow` writes the listener's
 * current ones into it, so that the next describe in `Read` asks for the right listener. Looking a
 * listener up in a listing compares protocol and load-balancer port, not the instance port.
 * `ApplyServers` works from a fresh list of servers and hands each of its calls a check that reads
 * the result back.
 */
#include "provider/skelvane/client/listeners/listeners.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <utility>

#include "framework/schema/validators.h"
#include "provider/skelvane/client/client.h"
#include "provider/skelvane/client/neighbours.h"
#include "provider/skelvane/internal/members/members.h"

namespace skelvane::provider::listeners {
namespace {

// The listener the state names, by its attributes.
Listener InState(const schema::ResourceData& d, const Api& api) {
  // An API without a protocol attribute gets an empty protocol here, as its listings do, so
  // comparing protocols holds for it and the port alone decides.
  return {
      .protocol = api.protocol_attribute.empty() ? "" : d.GetString(api.protocol_attribute),
      .lb_port = d.GetInt(api.port_attribute),
      .instance_port = d.GetInt("instance_port"),
  };
}

// The listener this resource manages among those balancer `id` holds, when it no longer holds
// the state's key and ports: the cloud keys a listener by its balancer and its load-balancer port
// (and protocol), so the one on the state's key is this one with its instance port changed; a
// balancer with one listener holds its own. Its values are written (the read reports them as
// drift). Found nowhere: false, with the import IDs of the listeners the balancer holds in `held`.
sdk::Result<bool> Follow(const Context& ctx, schema::ResourceData& d, const Api& api,
                         const Computing& client, const std::string& id, bool balancer,
                         std::vector<std::string>& held) {
  auto listeners = api.listeners(ctx, d, client, id);
  if (!listeners) return std::unexpected(listeners.error());
  const Listener state = InState(d, api);
  // The instance port is left out on purpose. With HTTP 80 to 8080 in the state and HTTP 80 to
  // 9090 in the cloud, this still matches, and 9090 is written below.
  const auto same_key = std::ranges::find_if(*listeners, [&](const Listener& l) {
    return l.lb_port == state.lb_port && l.protocol == state.protocol;
  });
  // A match on the key goes before the lone-listener fallback. If the state says port 80 and the
  // balancer holds only 443, the balancer type takes 443, but a further-listener type finds
  // nothing, since that listener may belong to another resource. The pointer refers into
  // `listeners`, which must stay alive until the values are copied out.
  const Listener* found = same_key != listeners->end()         ? &*same_key
                          : balancer && listeners->size() == 1 ? &listeners->front()
                                                               : nullptr;
  if (found == nullptr) {
    for (const Listener& l : *listeners) held.push_back(api.import_id(id, l));
    return false;
  }
  std::vector<std::pair<std::string_view, cty::Value>> values;
  if (!api.protocol_attribute.empty()) {
    values.emplace_back(api.protocol_attribute, cty::StringVal(found->protocol));
  }
  values.emplace_back(api.port_attribute, cty::NumberIntVal(found->lb_port));
  values.emplace_back("instance_port", cty::NumberIntVal(found->instance_port));
  for (const auto& [key, value] : values) {
    if (auto r = d.Set(key, value); !r) return std::unexpected(sdk::errors::New(r.error()));
  }
  return true;
}

// A read-back of a registration (`held`: every server of `ids` on the listener) or of a
// deregistration (none of them).
ReadBack HoldsServers(const schema::ResourceData& d, const Api& api, const Computing& client,
                      const std::string& id, const std::vector<std::string>& ids, bool held) {
  // `d`, `api` and `client` are captured by reference, so the read-back must not outlive them;
  // `id` and `ids` are copied.
  return [&d, &api, &client, id, ids, held](const Context& back) -> sdk::Result<bool> {
    auto now = api.servers(back, d, client, id);
    if (!now) return std::unexpected(now.error());
    // Partial results count as not done. For servers a and b with b and c listed, a registration
    // is unconfirmed because a is missing, and a deregistration because b is still there.
    return std::ranges::all_of(ids, [&](const std::string& i) {
      return (std::ranges::find(*now, i) != now->end()) == held;
    });
  };
}

}  // namespace

std::vector<std::string> Texts(const cty::Value& v) {
  std::vector<std::string> out;
  // A null or unknown collection has no elements to walk, so this return must come before the
  // loop.
  if (v.IsNull() || !v.IsKnown()) return out;
  for (const cty::Value& e : v.Elements()) {
    if (e.IsKnown() && !e.IsNull()) out.emplace_back(e.AsString());
  }
  return out;
}

schema::SchemaMap SharedAttributes() {
  using schema::ValueType;
  // `InState` and `Follow` use the name "instance_port" literally, so renaming that key means
  // changing them too. The protocol and load-balancer port are absent because their names come
  // from `Api`.
  return {
      {"health_check_target",
       {
           .type = ValueType::kString,
           .optional = true,
           .description =
               "The target of the health check. Valid pattern is ${PROTOCOL}:${PORT} or ICMP.",
           .default_value = cty::StringVal("ICMP"),
       }},
      {"health_check_interval",
       {
           .type = ValueType::kInt,
           .optional = true,
           .description = "The interval between health checks.",
           .default_value = cty::NumberIntVal(5),
           .validate_func = schema::IntBetween(5, 300),
           .api_int_bits = 32,
       }},
      {"instance_port",
       {
           .type = ValueType::kInt,
           .required = true,
           .description = "The port on the instance to route to.",
           .validate_func = schema::IntBetween(1, 65535),
           .api_int_bits = 32,
       }},
      {"balancing_type",
       {
           .type = ValueType::kInt,
           .optional = true,
           .description = "Balancing type. (1: Round-Robin, 2: Least-Connection).",
           .default_value = cty::NumberIntVal(1),
           .validate_func = schema::IntInSlice({1, 2}),
           .api_int_bits = 32,
       }},
      {"ssl_certificate_id",
       {
           .type = ValueType::kString,
           .optional = true,
           .description = "The id of the SSL certificate you have uploaded to SKELVANE.",
           .neighbour = neighbours::kSslCertificate.Named(),
       }},
      {"session_stickiness_policy_enable",
       {
           .type = ValueType::kBool,
           .optional = true,
           .description = "The flag of session stickiness policy.",
           .default_value = cty::BoolVal(false),
       }},
      {"sorry_page_enable",
       {
           .type = ValueType::kBool,
           .optional = true,
           .description = "The flag of sorry page.",
           .default_value = cty::BoolVal(false),
       }},
  };
}

schema::Diagnostics Read(const Context& ctx, schema::ResourceData& d, const Api& api,
                         const Computing& client, const std::string& id, bool balancer,
                         const std::function<sdk::Status()>& describe,
                         const std::function<std::expected<void, std::string>()>& flatten) {
  auto out = describe();
  // Only the port-not-found answer starts a search on the balancer; other errors go straight to
  // the gone test below.
  if (!out && api.port_not_found(out.error())) {
    std::vector<std::string> held;
    auto followed = Follow(ctx, d, api, client, id, balancer, held);
    if (!followed) {
      // The balancer can vanish between the first describe and the listing, so the listing's own
      // error is tested too.
      if (api.gone(ctx, d, id, followed.error())) {
        d.SetId("");
        return {};
      }
      return ApiErrorDiag(followed.error(), "failed reading: {}");
    }
    if (*followed) {
      // Asks again with the ports `Follow` has just written. This replaces the first error; if it
      // fails as well, the test below decides, without a second search.
      out = describe();
    } else if (balancer && !held.empty()) {
      // `Follow` writes nothing when it finds no listener, so this still gives the ports the state
      // came with. A balancer with no listeners, or a further-listener type, skips this branch and
      // keeps the first error for the gone test.
      const Listener state = InState(d, api);
      return schema::ErrorDiag(
          fmt::format("failed reading: {} {} holds no listener on {}: it holds {}", api.noun,
                      schema::Quote(id),
                      fmt::format(fmt::runtime(api.listener_words), state.protocol, state.lb_port,
                                  state.instance_port),
                      fmt::join(held, ", ")),
          fmt::format("To manage the listener this resource was created with, remove the resource "
                      "from the state (terraform state rm) and import it with that listener's {} "
                      "(terraform import <address> {}).",
                      api.import_words, api.import_format));
    }
  }
  if (!out) {
    if (api.gone(ctx, d, id, out.error())) {
      d.SetId("");
      return {};
    }
    return ApiErrorDiag(out.error(), "failed reading: {}");
  }
  // Runs only after a successful describe, whose kept answer it writes.
  if (auto r = flatten(); !r) return schema::ErrorDiag(r.error());
  return {};
}

sdk::Result<bool> GoneAfterRefusal(const Context& ctx, const schema::ResourceData& d,
                                   const Api& api, const Computing& client, const std::string& id) {
  auto held = api.listeners(ctx, d, client, id);
  if (!held) {
    if (api.gone(ctx, d, id, held.error())) return true;
    return std::unexpected(held.error());
  }
  const Listener state = InState(d, api);
  // An empty listing gives true. A listener on the same key with another instance port still
  // counts as present.
  return std::ranges::none_of(*held, [&](const Listener& l) {
    return l.lb_port == state.lb_port && l.protocol == state.protocol;
  });
}

std::expected<bool, std::string> InstancesDiffer(const Context& ctx, const schema::ResourceData& d,
                                                 const Api& api, const Computing& client,
                                                 const std::string& id) {
  auto held = api.servers(ctx, d, client, id);
  if (held) return members::Differ(Texts(d.Get("instances")), *held);
  // A listener gone is the refresh's to tell.
  if (api.gone(ctx, d, id, held.error())) return false;
  return std::unexpected("failed reading: " + held.error().message());
}

schema::Diagnostics ApplyServers(const Context& ctx, const schema::ResourceData& d, const Api& api,
                                 const Computing& client, const std::string& id,
                                 const ServersCall& call) {
  // A new resource without planned servers needs no request at all.
  if (d.IsNewResource() && !d.HasChange("instances")) return {};
  std::vector<std::string> held;
  if (!d.IsNewResource()) {
    auto got = api.servers(ctx, d, client, id);
    if (!got) return ApiErrorDiag(got.error(), "failed reading: {}");
    // For a new resource `held` stays empty, so every planned server counts as one to add.
    held = std::move(*got);
  }
  const auto calls = members::Reconcile(Texts(d.Get("instances")), held);
  // Adding comes before removing: going from server b to server a, the listener passes through
  // both rather than through none. `add` also tells the read-back whether the names should be
  // present or absent.
  for (const auto& [names, add] :
       {std::pair{&calls.register_, true}, std::pair{&calls.deregister, false}}) {
    if (names->empty()) continue;
    // The first call that returns diagnostics ends the loop, so after a failed registration the
    // old servers stay registered.
    if (auto diags = call(add, *names, HoldsServers(d, api, client, id, *names, add));
        !diags.empty()) {
      return diags;
    }
  }
  return {};
}

}  // namespace skelvane::provider::listeners
