#include "provider/skelvane/client/shared.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "provider/skelvane/client/client.h"
#include "provider/skelvane/internal/mutexkv/private_lan.h"
#include "sdk/service/computing/api_client.h"
#include "sdk/service/computing/api_op_elasticloadbalancers.h"
#include "sdk/service/computing/api_op_multiipaddressgroups.h"
#include "sdk/service/computing/api_op_routers.h"
#include "sdk/service/computing/api_op_securitygroups.h"
#include "sdk/service/computing/types/elasticloadbalancers.h"
#include "sdk/service/computing/types/multiipaddressgroups.h"
#include "sdk/service/computing/types/routers.h"
#include "sdk/service/computing/types/securitygroups.h"

namespace skelvane::provider::shared {
namespace {

namespace c = sdk::computing;

// Whether one poll of the deleted waiter whose acceptors are `Retryable` found the object gone.
template <auto Retryable>
struct Gone {
  bool operator()(const Context& ctx, const auto& in, const auto* out,
                  const sdk::Error* err) const {
    const auto again = Retryable(ctx, in, out, err);
    return again.has_value() && !*again;
  }
};

// The available waiter `Waiter` on `in`, ended by a poll that finds the object gone.
template <class Waiter, auto DeletedRetryable, class Input>
sdk::Status WaitReady(const Context& ctx, const Computing& client, const Input& in) {
  const Waiter waiter(client,
                      {[](auto& o) { mutexkv::EndsWhenGone(o, Gone<DeletedRetryable>{}); }});
  return waiter.Wait(ctx, in, TimeLeft(ctx));
}

// The tables, made when the program starts and never emptied.
template <int>
mutexkv::MutexKV& Table() {
  static const auto table = mutexkv::NewMutexKV();
  return *table;
}
[[maybe_unused]] const auto& kTablesMadeAtStart = (Table<0>(), Table<1>(), Table<2>(), Table<3>());

// A balancer described by its ID alone: a listener's change names ports that only its own answer
// makes.
sdk::Status BalancerReady(const Context& ctx, const Computing& client, const std::string& id) {
  c::UlmixDescribeElasticLoadBalancersInput in;
  in.ElasticLoadBalancers.emplace().ListOfRequestElasticLoadBalancerId =
      std::vector<std::string>{id};
  return WaitReady<c::ElasticLoadBalancerAvailableWaiter,
                   c::elasticLoadBalancerDeletedStateRetryable>(ctx, client, in);
}

sdk::Status MultiIpGroupReady(const Context& ctx, const Computing& client, const std::string& id) {
  c::DescribeMultiIpAddressGroupsInput in;
  in.MultiIpAddressGroupId = std::vector<std::string>{id};
  return WaitReady<c::MultiIpAddressGroupAvailableWaiter,
                   c::multiIpAddressGroupDeletedStateRetryable>(ctx, client, in);
}

sdk::Status RouterReady(const Context& ctx, const Computing& client, const std::string& id) {
  c::UlmixDescribeRoutersInput in;
  in.RouterId = std::vector<std::string>{id};
  return WaitReady<c::RouterAvailableWaiter, c::routerDeletedStateRetryable>(ctx, client, in);
}

// A group goes by its name, which a rename changes: the not-found answer of a name is no proof
// that the group is gone. It ends the wait with the refusal, so that the framework finds where the
// group is now and makes the call again there.
sdk::Status GroupReady(const Context& ctx, const Computing& client, const std::string& name) {
  c::DescribeSecurityGroupsInput in;
  in.GroupName = std::vector<std::string>{name};
  return c::SecurityGroupAppliedWaiter(client).Wait(ctx, in, TimeLeft(ctx));
}

constexpr std::string_view kBalancerBusy[] = {"Client.Inoperable.ElasticLoadBalancer"};
constexpr std::string_view kMultiIpGroupBusy[] = {"Client.Inoperable.MultiIpAddressGroup"};
constexpr std::string_view kRouterBusy[] = {"Client.Inoperable.Router"};
constexpr std::string_view kGroupBusy[] = {"Client.Inoperable.SecurityGroup"};

}  // namespace

const Kind kElasticLoadBalancers{
    .noun = "elastic load balancer",
    .table = &Table<0>,
    .ready = &BalancerReady,
    .busy = kBalancerBusy,
    .wait_failed = "failed wait until elb available: {}",
};

const Kind kMultiIpAddressGroups{
    .noun = "multi IP address group",
    .table = &Table<1>,
    .ready = &MultiIpGroupReady,
    .busy = kMultiIpGroupBusy,
    .wait_failed = "failed wait until multi IP address group available: {}",
};

const Kind kRouters{
    .noun = "router",
    .table = &Table<2>,
    .ready = &RouterReady,
    .busy = kRouterBusy,
    .wait_failed = "failed waiting for router available: {}",
};

const Kind kSecurityGroups{
    .noun = "security group",
    .table = &Table<3>,
    .ready = &GroupReady,
    .busy = kGroupBusy,
    .wait_failed = "failed wait until securityGroup applied: {}",
};

mutexkv::KeyLocks Lock(const Kind& kind, std::vector<std::string> keys) {
  return kind.table().LockAll(std::move(keys));
}

schema::Diagnostics Ready(const Context& ctx, const Kind& kind, const Computing& client,
                          const std::string& key) {
  if (auto s = kind.ready(ctx, client, key); !s) {
    return CallErrorDiag(s.error(),
                         fmt::format(fmt::runtime(kind.wait_failed), s.error().message()));
  }
  return {};
}

Held Take(const Context& ctx, const Kind& kind, const Computing& client,
          std::vector<std::string> keys) {
  Held out{.keys = Lock(kind, keys), .diags = {}};
  std::vector<std::string> waited;
  for (std::string& key : keys) {
    if (std::ranges::find(waited, key) != waited.end()) continue;
    out.diags = Ready(ctx, kind, client, key);
    if (!out.ok()) break;
    waited.push_back(std::move(key));
  }
  return out;
}

Step Busy(Step step, const Context& ctx, const Kind& kind, const Computing& client,
          std::string key) {
  step.ready = [&ctx, &kind, &client, key = std::move(key)] {
    return kind.ready(ctx, client, key);
  };
  step.passing.assign(kind.busy.begin(), kind.busy.end());
  return step;
}

}  // namespace skelvane::provider::shared
