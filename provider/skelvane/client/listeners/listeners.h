// A balancer's listener, the part that its balancer type and its further-listener type share on
// either balancer API (load_balancer.h for the load balancers, elb.h for the elastic ones): how
// the read finds the listener the resource manages, what servers the listener holds and how they
// are made the configured ones. One algorithm; what the APIs do differently (the describe calls,
// what keys a listener, its import ID, the not-found test) is one `Api` description each.
//
// A listener is keyed in the cloud by its balancer and its load-balancer port (with its protocol,
// on the elastic API); its instance port is a setting of it. The state names the listener by
// both ports, which the cloud may hold otherwise (a change outside Terraform, an update whose
// answer was lost): a describe by the state's ports that the cloud answers "no such port" is
// followed by a describe of the balancer alone, and the listener on the state's key is this one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "framework/cty/value.h"
#include "framework/schema/diagnostics.h"
#include "framework/schema/resource_data.h"
#include "framework/schema/schema.h"
#include "provider/skelvane/client/steps.h"
#include "sdk/runtime/errors.h"

namespace skelvane::sdk::computing {
class Client;
}

namespace skelvane::provider::listeners {

using Computing = sdk::computing::Client;

// One listener as a describe of its balancer lists it.
struct Listener {
  std::string protocol;  // empty on an API that keys a listener by its port alone
  int64_t lb_port = 0;
  int64_t instance_port = 0;
};

// What one balancer API does its own way. `id` is always the balancer as requests name it (its
// name, or its ID).
struct Api {
  // The attributes of the listener's protocol (empty where the API has none) and load-balancer
  // port; the instance port's is "instance_port" on both.
  std::string_view protocol_attribute;
  std::string_view port_attribute;

  // The describe of balancer `id` alone: the listeners it holds (none when the answer lists no
  // such balancer; a read, it goes on through what may pass by itself); an answer without its
  // balancer list, or without the balancer's listener list, is an error.
  sdk::Result<std::vector<Listener>> (*listeners)(const Context& ctx, const schema::ResourceData& d,
                                                  const Computing& client, const std::string& id);
  // The describe of the listener the state names: the servers it holds. An answer that lists no
  // such listener is an error, no proof of an empty list.
  sdk::Result<std::vector<std::string>> (*servers)(const Context& ctx,
                                                   const schema::ResourceData& d,
                                                   const Computing& client, const std::string& id);
  // Whether a failed describe says the balancer, or the listener the state names, is gone.
  bool (*gone)(const Context& ctx, const schema::ResourceData& d, const std::string& id,
               const sdk::Error& err);
  // Whether a failed describe of the listener the state names says the balancer is there but
  // holds no listener on the state's key and ports.
  bool (*port_not_found)(const sdk::Error& err);
  // The import ID of listener `l` of balancer `id`.
  std::string (*import_id)(const std::string& id, const Listener& l);

  // The read's error when a balancer holds other listeners only: the balancer's noun ("load
  // balancer"), the state's listener in words (a format of the protocol, the load-balancer port
  // and the instance port, in this order), and what the import ID gives ("ports") in which
  // format ("NAME_LBPORT_INSTANCEPORT").
  std::string_view noun;
  std::string_view listener_words;
  std::string_view import_words;
  std::string_view import_format;
};

// The listener's attributes that both APIs have alike (balancing type, health check interval and
// target, instance port, SSL certificate, the switches of session stickiness and the sorry page):
// each API's listener attributes merge them with its own.
schema::SchemaMap SharedAttributes();

// The known texts of a set or list of texts (a null or unknown value holds none).
std::vector<std::string> Texts(const cty::Value& v);

// The read both types of an API share. `describe` asks for the listener the state names (a
// create's steps poll it through what may pass) and keeps the answer, which `flatten` then writes
// into `d`. On the cloud's "no such port" the listener is followed on its balancer; for the
// balancer type (`balancer`) a balancer with one listener holds its own. Gone (the not-found
// test): the ID is cleared. A balancer that holds only other listeners fails the read of the
// balancer type, naming them and how to import one; for a listener type it is gone.
schema::Diagnostics Read(const Context& ctx, schema::ResourceData& d, const Api& api,
                         const Computing& client, const std::string& id, bool balancer,
                         const std::function<sdk::Status()>& describe,
                         const std::function<std::expected<void, std::string>()>& flatten);

// After a delete the cloud refused: whether the listener the state names is gone, as the read
// would find it (the balancer gone, by the API's not-found test, or a listing of it that holds no
// listener on the state's key), so that the delete ends. A balancer that went takes its listeners
// along. A listing that fails otherwise, or an answer without it, is an error.
sdk::Result<bool> GoneAfterRefusal(const Context& ctx, const schema::ResourceData& d,
                                   const Api& api, const Computing& client, const std::string& id);

// Whether the servers the cloud lists on the listener are other than the planned `instances` (a
// plan-time look-up, `Resource::members_differ`); a listener gone is no difference.
std::expected<bool, std::string> InstancesDiffer(const Context& ctx, const schema::ResourceData& d,
                                                 const Api& api, const Computing& client,
                                                 const std::string& id);

// One call that registers (`add`) or deregisters the servers `names` on the listener, with the
// read-back that tells whether the cloud holds what it sent.
using ServersCall = std::function<schema::Diagnostics(
    bool add, const std::vector<std::string>& names, ReadBack took)>;

// Makes the listener's servers the planned `instances`, against what the listener holds
// (members::Reconcile): one `call` for those to add, then one for those to remove, each only when
// there are some. A new listener holds nothing yet, and one whose `instances` the plan leaves
// alone is left alone.
schema::Diagnostics ApplyServers(const Context& ctx, const schema::ResourceData& d, const Api& api,
                                 const Computing& client, const std::string& id,
                                 const ServersCall& call);

}  // namespace skelvane::provider::listeners
