// The calls a change of a set of server names (a balancer's or a rule's members) still has to
// make, against what the cloud holds when it is made.
//
// A server renamed in the same apply leaves its old name in the prior set and its new one in the
// planned set, and its rename goes first. The cloud may carry the rename into the list (it then
// holds the new name already) or take the server out of it (it holds neither name); a
// deregistration of the old name fails either way, since no server has it any more. So a name to
// take out that the cloud no longer lists is out already, and a name to add that it lists is in
// already: neither is sent. The same holds after an earlier call whose answer was lost.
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

// `removed` and `added` in their own order, less what `held` (the cloud's list) already says.
inline Calls Outstanding(const std::vector<std::string>& removed,
                         const std::vector<std::string>& added,
                         const std::vector<std::string>& held) {
  const auto holds = [&held](const std::string& name) {
    return std::ranges::find(held, name) != held.end();
  };
  Calls out;
  std::ranges::copy_if(removed, std::back_inserter(out.deregister), holds);
  std::ranges::copy_if(added, std::back_inserter(out.register_),
                       [&holds](const std::string& name) { return !holds(name); });
  return out;
}

}  // namespace skelvane::provider::members
