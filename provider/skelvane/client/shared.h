// Calls that change a shared neighbour: an object that the calls of several resources change (a
// balancer its listeners', a security group its rules' and its servers', a multi-IP address group
// its servers', a router its web proxy's and the waits of what joins its LANs).
//
// The cloud takes one change of such an object at a time: after each it is busy for a while
// ("configuring", "applying", "modifying") and refuses the next. Terraform makes the resources
// that stand on one neighbour at once, so a call that changes the neighbour takes the neighbour's
// key in its kind's one lock table before its first request, then waits, holding the key, until
// the neighbour takes a change again. The provider's own changes of one neighbour are so made one
// after the other, each once the last is through, whichever types make them; keys of one kind are
// taken together (sorted, each once), so two calls naming the same objects never wait for each
// other. A change that the cloud still refuses as busy (another configuration's, or one made
// outside Terraform) is waited out and sent again by the steps of a create (`Busy`).
//
// Each kind is described once below: its table, its wait and the cloud's codes for "busy". The
// private LANs have their lock helpers in internal/mutexkv/private_lan.h, which do the same.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "framework/schema/diagnostics.h"
#include "provider/skelvane/client/steps.h"
#include "provider/skelvane/internal/mutexkv/mutexkv.h"
#include "sdk/runtime/errors.h"

namespace skelvane::sdk::computing {
class Client;
}

namespace skelvane::provider::shared {

using Computing = sdk::computing::Client;

// One kind of shared object.
struct Kind {
  std::string_view noun;  // in texts ("elastic load balancer")
  // The kind's one lock table, keyed as its requests name an object (an ID, a group's name).
  mutexkv::MutexKV& (*table)();
  // Waits until the object `key` takes a change, for the time left until `ctx`'s deadline. An
  // object known by an ID that is gone (the kind's deleted waiter's notion) ends the wait:
  // nothing is left to wait for, and the call meets the cloud's own answer.
  sdk::Status (*ready)(const Context& ctx, const Computing& client, const std::string& key);
  // The cloud's codes for a change refused while the object is busy with another.
  std::span<const std::string_view> busy;
  // The diagnostic of a failed wait, its cause's message at "{}".
  std::string_view wait_failed;
};

extern const Kind kElasticLoadBalancers;  // by ID
extern const Kind kMultiIpAddressGroups;  // by ID
extern const Kind kRouters;               // by ID
extern const Kind kSecurityGroups;        // by name

// Keys of one kind held by a call, with the outcome of the wait made under them. The keys stay
// held when the wait failed: they go when this is destroyed, on every way out of the caller.
struct Held {
  mutexkv::KeyLocks keys;
  schema::Diagnostics diags;  // the failed wait's; empty when every object takes a change

  bool ok() const { return diags.empty(); }
};

// Takes `keys` (sorted, each once) in the kind's table before any request, without waiting: for a
// call that waits for each object on a task of its own (`Ready`).
[[nodiscard]] mutexkv::KeyLocks Lock(const Kind& kind, std::vector<std::string> keys);

// Waits until the object `key` takes a change; a failed wait is the kind's diagnostic.
schema::Diagnostics Ready(const Context& ctx, const Kind& kind, const Computing& client,
                          const std::string& key);

// Takes `keys` as Lock does, then waits until each object takes a change, each once, in the order
// given; the first failed wait ends the waits.
Held Take(const Context& ctx, const Kind& kind, const Computing& client,
          std::vector<std::string> keys);

// `step`, a change of the object `key` (held): after a lost answer, and after the cloud refused it
// with one of the kind's busy codes, it waits until the object takes a change before it goes
// again (Step::AfterWait).
Step Busy(Step step, const Context& ctx, const Kind& kind, const Computing& client,
          std::string key);

}  // namespace skelvane::provider::shared
