// What the VPN types share about each other's objects: a customer gateway that a VPN connection's
// create waits for, and the VPN connections that hold a gateway whose delete was refused. Each
// type keeps its own life cycle; only these look-ups across them live here, so that no type
// includes another.
#pragma once

#include <string>
#include <string_view>

#include "base/context.h"
#include "sdk/runtime/errors.h"
#include "sdk/service/computing/types/fwd.h"

namespace skelvane::sdk::computing {
class Client;
}

namespace skelvane::provider::vpn {

using Computing = sdk::computing::Client;

// Whether one describe of customer gateways says the gateway is gone: the not-found code (by ID
// or by name), or a present, empty listing. The deleted waiter holds the same notion; an answer
// without its listing, or any other failure, is not "gone". `out` or `err` may be null.
bool CustomerGatewayGone(const Context& ctx,
                         const sdk::computing::DescribeCustomerGatewaysInput& in,
                         const sdk::computing::DescribeCustomerGatewaysOutput* out,
                         const sdk::Error* err);

// Until no customer gateway that `in` names is pending, for the time left on `ctx`: "pending" is
// the one word the service uses for a gateway still being set up (a VPN connection on it is
// refused until then); any other state is settled. A gateway that is gone ends the wait (a read
// then says so), a refusal ends it with its error; other failed polls are polled through.
sdk::Status WaitCustomerGatewaySettled(const Context& ctx,
                                       const sdk::computing::DescribeCustomerGatewaysInput& in,
                                       const Computing& client);

// After a gateway's delete was refused as in use (`refusal` holds the code `in_use`): the VPN
// connections that hold the gateway (the listing filter `filter`, "customer-gateway-id" or
// "vpn-gateway-id", at `gateway_id`) are waited for while every one of them is being deleted (a
// destroy of the same run that Terraform did not order first, such as an imported connection's),
// so that the delete may go again. False, and the refusal stands, where another failure refused
// it, where a connection that is not being deleted holds the gateway, or where the listing or a
// wait fails.
bool WaitedOutDeletingConnections(const Context& ctx, const Computing& client,
                                  const sdk::Error& refusal, std::string_view in_use,
                                  std::string_view filter, const std::string& gateway_id);

}  // namespace skelvane::provider::vpn
