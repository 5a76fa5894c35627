/*
 * Waits on gateways and on the connections that hold them, each wait bounded by the time left on
 * the caller's context. The deleted waiter's predicate decides whether a gateway is gone, and the
 * settling wait puts that test ahead of the available waiter's own acceptors. After a refused
 * delete, the holding connections are listed once and judged together, then waited for one after
 * another. Nothing is kept between calls, and the refused delete is left to the caller to send
 * again.
 */
#include "provider/skelvane/client/vpn.h"

#include <vector>

#include "provider/skelvane/client/client.h"
#include "provider/skelvane/client/passing.h"
#include "provider/skelvane/client/steps.h"
#include "sdk/runtime/waiter.h"
#include "sdk/service/computing/api_client.h"
#include "sdk/service/computing/api_op_customergateways.h"
#include "sdk/service/computing/api_op_vpnconnections.h"
#include "sdk/service/computing/types/customergateways.h"
#include "sdk/service/computing/types/vpnconnections.h"

namespace skelvane::provider::vpn {
namespace {

using sdk::computing::DescribeCustomerGatewaysInput;
using sdk::computing::DescribeCustomerGatewaysOutput;

// A gateway that goes while the wait for it to settle runs leaves nothing to wait for.
void GoneEndsWait(sdk::computing::CustomerGatewayAvailableWaiterOptions& o) {
  // The capture copies the present predicate before the assignment replaces it, so the new one
  // calls the old one and not itself.
  o.Retryable = [acceptors = o.Retryable](const Context& ctx,
                                          const DescribeCustomerGatewaysInput& in,
                                          const DescribeCustomerGatewaysOutput* out,
                                          const sdk::Error* err) -> sdk::Result<bool> {
    // False without an error ends the polling as a success, so a gone gateway never reaches the
    // acceptors.
    if (CustomerGatewayGone(ctx, in, out, err)) return false;
    return acceptors(ctx, in, out, err);
  };
}

}  // namespace

bool CustomerGatewayGone(const Context& ctx, const DescribeCustomerGatewaysInput& in,
                         const DescribeCustomerGatewaysOutput* out, const sdk::Error* err) {
  const auto again = sdk::computing::customerGatewayDeletedStateRetryable(ctx, in, out, err);
  // The predicate's false means that the deletion is complete. True (still there) and an error
  // both give false here, and has_value() must come first because an error holds no value to read.
  return again.has_value() && !*again;
}

sdk::Status WaitCustomerGatewaySettled(const Context& ctx, const DescribeCustomerGatewaysInput& in,
                                       const Computing& client) {
  const sdk::computing::CustomerGatewayAvailableWaiter waiter(client, {GoneEndsWait});
  return waiter.Wait(ctx, in, TimeLeft(ctx));
}

bool WaitedOutDeletingConnections(const Context& ctx, const Computing& client,
                                  const sdk::Error& refusal, std::string_view in_use,
                                  std::string_view filter, const std::string& gateway_id) {
  if (!HasApiCode(refusal, in_use)) return false;
  sdk::computing::DescribeVpnConnectionsInput in;
  auto& by_gateway = in.Filter.emplace().emplace_back();
  by_gateway.Name = filter;
  by_gateway.ListOfRequestValue = std::vector<std::string>{gateway_id};
  auto out = client.DescribeVpnConnections(ctx, &in);
  // A listing that is present but empty goes on: both loops are skipped and the result is true, as
  // no connection is left to wait for.
  if (!out || !out->VpnConnectionSet) return false;
  // Every connection is judged before the first wait: with one on its way out and one settled,
  // this returns false without waiting for either.
  for (const auto& held : *out->VpnConnectionSet) {
    const passing::State* state = passing::kVpnConnections.Find(held.State.value_or(""));
    if (state == nullptr || state->leads_to != passing::kEnd) return false;
  }
  for (const auto& held : *out->VpnConnectionSet) {
    sdk::computing::DescribeVpnConnectionsInput one;
    one.VpnConnectionId = std::vector<std::string>{held.VpnConnectionId.value_or("")};
    // The time left is taken anew for each connection, so the waits share one deadline.
    if (!sdk::computing::VpnConnectionDeletedWaiter(client).Wait(ctx, one, TimeLeft(ctx))) {
      return false;
    }
  }
  return true;
}

}  // namespace skelvane::provider::vpn
