// The calls that make a list of server names in the cloud (a balancer's or a rule's members)
// what the configuration says, against what the cloud holds when they are made.
//
// The prior state's list is no guide. A server replaced under the same name comes back outside
// every list (its termination took it out), and its name in the state has not changed. A server
// renamed in the same apply goes first; the cloud may carry the rename into the list (it then
// holds the new name) or take the server out of it (it holds neither name), and a server renamed
// and left out of the list in the same apply is held under a name the state never had. An earlier
// call whose answer was lost may have been made. So a name the cloud holds and the configuration
// leaves out is deregistered, and a name the configuration gives and the cloud lacks is
// registered; nothing else is sent.
// Header-only: the resource types that use it are compiled in one batch or apart.
#pragma once

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace skelvane::provider::members {

struct Calls {
  std::vector<std::string> deregister;
  std::vector<std::string> register_;
};

// What `held` (the cloud's list, in its order) has and `wanted` lacks, and what `wanted` (in its
// order) has and `held` lacks.
inline Calls Reconcile(const std::vector<std::string>& wanted,
                       const std::vector<std::string>& held) {
  const auto in = [](const std::vector<std::string>& list) {
    return [&list](const std::string& name) { return std::ranges::find(list, name) != list.end(); };
  };
  Calls out;
  std::ranges::remove_copy_if(held, std::back_inserter(out.deregister), in(wanted));
  std::ranges::remove_copy_if(wanted, std::back_inserter(out.register_), in(held));
  return out;
}

// Whether `held` and `wanted` name other servers, whatever their order.
inline bool Differ(const std::vector<std::string>& wanted, const std::vector<std::string>& held) {
  const Calls calls = Reconcile(wanted, held);
  return !calls.deregister.empty() || !calls.register_.empty();
}

}  // namespace skelvane::provider::members
