#include "provider/skelvane/resources/network/webproxy/webproxy.h"

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/schema/validators.h"
#include "provider/skelvane/client/client.h"
#include "provider/skelvane/client/holders.h"
#include "provider/skelvane/client/kinds.h"
#include "provider/skelvane/client/shared.h"
#include "provider/skelvane/client/steps.h"
#include "provider/skelvane/internal/mutexkv/private_lan.h"
#include "provider/skelvane/validator/validator.h"
#include "sdk/runtime/shape/source_notation.h"
#include "sdk/runtime/waiter.h"
#include "sdk/service/computing/api_client.h"
#include "sdk/service/computing/api_op_routers.h"
#include "sdk/service/computing/api_op_webproxies.h"
#include "sdk/service/computing/types/routers.h"
#include "sdk/service/computing/types/webproxies.h"

namespace skelvane::provider::webproxy {
namespace {

using schema::ValueType;

// The code the cloud answers with when the router is gone.
constexpr std::string_view kNotFound = "Client.InvalidParameterNotFound.RouterId";

struct Modify {
  const char* key;        // the attribute
  const char* attribute;  // the service's name for it
};
// Applied in this order, one request each, each followed by the router wait.
constexpr Modify kModifies[] = {
    {"listen_interface_network_name", "listenInterface.NetworkName"},
    {"listen_interface_network_id", "listenInterface.NetworkId"},
    {"bypass_interface_network_name", "bypassInterface.NetworkName"},
    {"bypass_interface_network_id", "bypassInterface.NetworkId"},
    {"name_server", "option-nameServer"},
    {"description", "description"},
    {"listen_port", "listenPort"},
};

// An interface network by its LAN's ID; `other` names it by the LAN's name.
schema::Schema Interface(const char* description, const char* other) {
  return {
      .type = ValueType::kString,
      .optional = true,
      .computed = true,
      .description = description,
      .conflicts_with = {other},
      .neighbour = neighbours::kPrivateLanId.Named(),
  };
}
// The LAN name of an interface network, which the LAN can change: `id` names it by ID.
schema::Schema InterfaceLanName(const char* description, const char* id) {
  schema::Schema s = Interface(description, id);
  s.neighbour = neighbours::kPrivateLan.Beside(id);
  return s;
}

// Until the router that carries the proxy is available, for the time left until the deadline. A
// router that is gone ends the wait: nothing is left to wait for, and the read that follows
// finds the proxy gone.
schema::Diagnostics WaitForRouter(const Context& ctx, const std::string& id,
                                  const Computing& client) {
  sdk::computing::UlmixDescribeRoutersInput input;
  input.RouterId = std::vector<std::string>{id};
  const sdk::computing::RouterAvailableWaiter waiter(client, {mutexkv::RouterGoneEndsWait});
  const auto left = ctx.Remaining().value_or(Context::Clock::duration::zero());
  if (auto s = waiter.Wait(ctx, input, left); !s) {
    return ApiErrorDiag(s.error(), "failed waiting for router to become ready: {}");
  }
  return {};
}

}  // namespace

schema::SchemaMap newSchema() {
  return {
      {"router_name",
       {
           .type = ValueType::kString,
           .optional = true,
           .computed = true,
           .force_new = true,
           .description = "The name for the router. route_id and either is required.",
           .conflicts_with = {"router_id"},
           .neighbour = neighbours::kRouter.Beside("router_id"),
       }},
      {"router_id",
       {
           .type = ValueType::kString,
           .optional = true,
           .computed = true,
           .force_new = true,
           .description = "The id for the router. router_name and either is required.",
           .conflicts_with = {"router_name"},
           .neighbour = neighbours::kRouterId.Named(),
       }},
      {"listen_interface_network_name",
       InterfaceLanName(
           "The name for the listen network. listen_interface_network_id and either is "
           "required.",
           "listen_interface_network_id")},
      {"listen_interface_network_id",
       Interface("The id for the listen network. listen_interface_network_name and either is "
                 "required.",
                 "listen_interface_network_name")},
      {"description",
       {
           .type = ValueType::kString,
           .optional = true,
           .description = "The web proxy description.",
           .validate_diag_func = validator::StringRuneCountBetween(0, 40),
       }},
      {"listen_port",
       {
           .type = ValueType::kString,
           .required = true,
           .description = "The port of web proxy.",
       }},
      {"bypass_interface_network_name",
       InterfaceLanName("The name for the by pass network", "bypass_interface_network_id")},
      {"bypass_interface_network_id",
       Interface("The id for the by pass network.", "bypass_interface_network_name")},
      {"name_server",
       {
           .type = ValueType::kString,
           .optional = true,
           .computed = true,
           .description = "The ip address for dns server.",
       }},
  };
}

schema::Resource New() {
  return {
      .schema = newSchema(),
      .description = "Provides a web proxy resource.",
      .create = WithClient(create),
      .read = WithClient(read),
      .update = WithClient(update),
      .del = WithClient(del),
      .importer = schema::ImportPassthrough(),
      .timeouts =
          schema::ResourceTimeouts{
              .del = std::chrono::minutes(10),
              .default_ = std::chrono::minutes(5),
          },
  };
}

// The proxy's ID is its router's, known before the request: configured, or the ID of the router
// that holds the configured name (the cloud keeps router names unique). A lost answer keeps it,
// so that Terraform taints the proxy instead of losing it (the next apply would be refused: the
// router holds a proxy already). A proxy's change is a change of its router: the router's key is
// held from before the request to the read, once the router takes a change.
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  const auto input = expandUlmixCreateWebProxyInput(d);
  std::string known = d.GetString("router_id");
  if (const std::string router = d.GetString("router_name"); known.empty() && !router.empty()) {
    const Holder holder =
        HolderOf(neighbours::kRouter, ListedUnder(ctx, kinds::kRouters, client, router), router);
    if (!holder) return schema::ErrorDiag("failed creating web proxy: " + holder.error());
    known = holder->value_or("");
  }
  shared::Held router;
  if (!known.empty()) {
    router = shared::Take(ctx, shared::kRouters, client, {known});
    if (!router.ok()) return router.diags;
  }
  auto out = client.UlmixCreateWebProxy(ctx, &input);
  if (!out) return CreateErrorDiag(d, known, out.error(), "failed creating web proxy: {}");
  const std::string id = out->WebProxy ? out->WebProxy->RouterId.value_or("") : "";
  if (id.empty()) {
    return schema::FailCreate(d, schema::CreateOutcome::kMayExist, known,
                              schema::ErrorDiag("failed creating web proxy: the answer holds no "
                                                "routerId element"));
  }
  d.SetId(id);
  return read(ctx, d, client);
}

schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  sdk::computing::UlmixDescribeWebProxiesInput input;
  input.RouterId = std::vector<std::string>{d.Id()};
  // Only the read that ends a create waits: refreshes and imports do not change the proxy.
  if (d.IsNewResource()) {
    if (auto diags = WaitForRouter(ctx, d.Id(), client); !diags.empty()) return diags;
  }
  auto out = client.UlmixDescribeWebProxies(ctx, &input);
  if (!out) {
    if (HasApiCode(out.error(), kNotFound)) {
      d.SetId("");
      return {};
    }
    return ApiErrorDiag(out.error(), "failed reading: {}");
  }
  if (auto r = flatten(d, &*out); !r) return schema::ErrorDiag(r.error());
  return {};
}

schema::Diagnostics update(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  shared::Held router;
  for (const Modify& m : kModifies) {
    if (!d.HasChange(m.key)) continue;
    // The proxy's router still changing (after a change of its own, or one whose answer was
    // lost) refuses the first modify; every later one waits after the one before it.
    if (router.keys.keys().empty()) {
      router = shared::Take(ctx, shared::kRouters, client, {d.Id()});
      if (!router.ok()) return router.diags;
    }
    const auto input = expandUlmixModifyWebProxyAttributeInput(d, m.attribute, m.key);
    if (auto out = client.UlmixModifyWebProxyAttribute(ctx, &input); !out) {
      return CallErrorDiag(out.error(), fmt::format("failed updating web proxy {}: {}", m.key,
                                                    out.error().message()));
    }
    d.MarkSent(m.key);
    if (auto diags = WaitForRouter(ctx, d.Id(), client); !diags.empty()) return diags;
  }
  return read(ctx, d, client);
}

// No not-found handling: a proxy that is already gone fails the delete with the cloud's error.
schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  sdk::computing::UlmixDeleteWebProxyInput input;
  input.RouterId = d.Id();
  // A router that is gone ends the wait: the delete meets the cloud's answer for it.
  const shared::Held router = shared::Take(ctx, shared::kRouters, client, {d.Id()});
  if (!router.ok()) return router.diags;
  if (auto out = client.UlmixDeleteWebProxy(ctx, &input); !out) {
    // The router that carried the proxy is gone, and the proxy with it: what a read takes for
    // gone.
    if (HasApiCode(out.error(), kNotFound)) {
      d.SetId("");
      return {};
    }
    return ApiErrorDiag(out.error(), "failed deleting: {}");
  }
  if (auto diags = WaitForRouter(ctx, d.Id(), client); !diags.empty()) return diags;
  d.SetId("");
  return {};
}

sdk::computing::UlmixCreateWebProxyInput expandUlmixCreateWebProxyInput(
    const schema::ResourceData& d) {
  sdk::computing::UlmixCreateWebProxyInput in;
  in.RouterName = d.GetString("router_name");
  in.RouterId = d.GetString("router_id");
  in.Description = d.GetString("description");
  in.ListenInterface.emplace();
  in.ListenInterface->NetworkId = d.GetString("listen_interface_network_id");
  in.ListenInterface->NetworkName = d.GetString("listen_interface_network_name");
  in.ListenPort = d.GetString("listen_port");
  in.BypassInterface.emplace();
  in.BypassInterface->NetworkId = d.GetString("bypass_interface_network_id");
  in.BypassInterface->NetworkName = d.GetString("bypass_interface_network_name");
  in.Option.emplace();
  in.Option->NameServer = d.GetString("name_server");
  return in;
}

sdk::computing::UlmixModifyWebProxyAttributeInput expandUlmixModifyWebProxyAttributeInput(
    const schema::ResourceData& d, const char* attribute, const char* key) {
  sdk::computing::UlmixModifyWebProxyAttributeInput in;
  in.RouterId = d.Id();
  in.Attribute = attribute;
  in.Value = d.GetString(key);
  return in;
}

std::expected<void, std::string> flatten(schema::ResourceData& d,
                                         const sdk::computing::UlmixDescribeWebProxiesOutput* out) {
  if (out == nullptr || (out->WebProxy && out->WebProxy->empty())) {
    d.SetId("");
    return {};
  }
  // Only a present, empty list means gone; an answer without one says nothing about the proxy.
  if (!out->WebProxy) {
    return std::unexpected("failed reading: the answer holds no webProxy element");
  }
  const auto& proxy = out->WebProxy->front();
  if (proxy.RouterId.value_or("") != d.Id()) {
    const auto list = sdk::computing::UlmixDescribeWebProxiesOutput::kShape.Find("WebProxy");
    return std::unexpected("unable to find web proxy within: " +
                           sdk::shape::SourceNotation(*list, out, schema::Quote));
  }
  // A network or option record the answer leaves out reads as empty texts.
  const sdk::computing::ListenInterface listen =
      proxy.ListenInterface.value_or(sdk::computing::ListenInterface{});
  const sdk::computing::BypassInterface bypass =
      proxy.BypassInterface.value_or(sdk::computing::BypassInterface{});
  const std::string name_server = proxy.Option ? proxy.Option->NameServer.value_or("") : "";
  if (auto r = d.Set("router_name", proxy.RouterName.value_or("")); !r) return r;
  if (auto r = d.Set("router_id", proxy.RouterId.value_or("")); !r) return r;
  if (auto r = d.Set("description", proxy.Description.value_or("")); !r) return r;
  if (auto r = d.Set("listen_interface_network_id", listen.NetworkId.value_or("")); !r) return r;
  if (auto r = d.Set("listen_interface_network_name", listen.NetworkName.value_or("")); !r) {
    return r;
  }
  if (auto r = d.Set("listen_port", proxy.ListenPort.value_or("")); !r) return r;
  if (auto r = d.Set("bypass_interface_network_id", bypass.NetworkId.value_or("")); !r) return r;
  if (auto r = d.Set("bypass_interface_network_name", bypass.NetworkName.value_or("")); !r) {
    return r;
  }
  return d.Set("name_server", name_server);
}

}  // namespace skelvane::provider::webproxy
