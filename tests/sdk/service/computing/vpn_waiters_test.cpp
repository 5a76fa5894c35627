// The VPN gateway, customer gateway and VPN connection waiters: their acceptors on every kind of
// poll, and their
// loop over a stand-in client (the deciding answer, the not-found end, failures without an API
// error that are polled through and named by the time-out, the limits checked before a poll).
#include <chrono>
#include <initializer_list>
#include <string>
#include <vector>

#include "sdk/service/computing/api_op_customergateways.h"
#include "sdk/service/computing/api_op_vpnconnections.h"
#include "sdk/service/computing/api_op_vpngateways.h"
#include "sdk/service/computing/types/customergateways.h"
#include "sdk/service/computing/types/vpnconnections.h"
#include "sdk/service/computing/types/vpngateways.h"
#include "tests/sdk/service/computing/family_fixture_test.h"

namespace skelvane::sdk::computing::family_test {
namespace vpn_waiters_test {

using std::chrono::seconds;

// One gateway or connection per state (nullptr: one without a state).
DescribeVpnGatewaysOutput Gateways(std::initializer_list<const char*> states) {
  // The set is emplaced before the loop, so Gateways({}) gives a present, empty list. That differs
  // from the default-made output in the AvailableNoSet row, where the set itself is absent.
  DescribeVpnGatewaysOutput out;
  out.VpnGatewaySet.emplace();
  for (const char* s : states) {
    VpnGatewaySetOfDescribeVpnGateways g;
    // A null pointer must not reach the string, so for nullptr the state is left unset. This is
    // how a gateway without a state gets into a listing.
    if (s) g.State = s;
    out.VpnGatewaySet->push_back(g);
  }
  return out;
}

// Works as Gateways does: one connection per entry, in the order given, and a present, empty set
// for no entries.
DescribeVpnConnectionsOutput Connections(std::initializer_list<const char*> states) {
  DescribeVpnConnectionsOutput out;
  out.VpnConnectionSet.emplace();
  for (const char* s : states) {
    VpnConnectionSet c;
    if (s) c.State = s;
    out.VpnConnectionSet->push_back(c);
  }
  return out;
}

// The difference between a present, empty set and an absent one counts here, because an empty
// listing is what ends the customer gateway's deleted wait.
DescribeCustomerGatewaysOutput CustomerGateways(std::initializer_list<const char*> states) {
  DescribeCustomerGatewaysOutput out;
  out.CustomerGatewaySet.emplace();
  for (const char* s : states) {
    CustomerGatewaySet g;
    if (s) g.State = s;
    out.CustomerGatewaySet->push_back(g);
  }
  return out;
}

// These errors must stay above the case tables that copy them: objects at namespace scope in one
// source file are initialised in the order of their definitions. This one is an API error whose
// code is not a not-found code, so neither kind of wait may end on it.
const Error kOtherApi = errors::MakeApiError("Server.Busy", "later");
// A request that never reached the service, and an answer that could not be read.
const Error kNotSent = errors::WithKind(RequestSendError{}, errors::New("connection refused"));
// Made by errors::New alone, with no API code and no request-send kind, so the acceptors have
// nothing but a plain message to judge by.
const Error kUnreadable = errors::New("failed to decode response body, unexpected EOF");

using GatewayCase = AcceptorCaseOf<DescribeVpnGatewaysInput, DescribeVpnGatewaysOutput>;
using ConnectionCase = AcceptorCaseOf<DescribeVpnConnectionsInput, DescribeVpnConnectionsOutput>;
using CustomerGatewayCase =
    AcceptorCaseOf<DescribeCustomerGatewaysInput, DescribeCustomerGatewaysOutput>;

// The fixtures are empty but separate, because the type of the case differs with each operation's
// input and output, and each table is bound to its own suite.
class VpnGatewayAcceptors : public ::testing::TestWithParam<GatewayCase> {};
class VpnConnectionAcceptors : public ::testing::TestWithParam<ConnectionCase> {};
class CustomerGatewayAcceptors : public ::testing::TestWithParam<CustomerGatewayCase> {};

// Runs once for each row of kCustomerGatewayCases; the row carries both the acceptor to call and
// the decision wanted from it.
TEST_P(CustomerGatewayAcceptors, Decide) {
  ExpectDecision(GetParam());
}

TEST_P(VpnGatewayAcceptors, Decide) {
  ExpectDecision(GetParam());
}

TEST_P(VpnConnectionAcceptors, Decide) {
  ExpectDecision(GetParam());
}

// A row holds the test's name, the acceptor, the answer, the error and the wanted decision; {}
// stands for a default answer or for no error. Available needs a listing with at least one gateway
// and the exact word "available" on each: "available" beside "pending" is polled again, and so is
// an empty list, which must not pass as "none is unavailable". The same VpnGatewayId error appears
// under both acceptors: it ends the deleted wait and leaves the available one polling.
const GatewayCase kGatewayCases[] = {
    {"AvailableAll",
     vpnGatewayAvailableStateRetryable,
     Gateways({"available", "available"}),
     {},
     Want::kSuccess},
    {"AvailableOneOther",
     vpnGatewayAvailableStateRetryable,
     Gateways({"available", "pending"}),
     {},
     Want::kRetry},
    {"AvailableCapitalA",
     vpnGatewayAvailableStateRetryable,
     Gateways({"Available"}),
     {},
     Want::kRetry},
    {"AvailableEmptyList", vpnGatewayAvailableStateRetryable, Gateways({}), {}, Want::kRetry},
    {"AvailableNoSet",
     vpnGatewayAvailableStateRetryable,
     DescribeVpnGatewaysOutput{},
     {},
     Want::kRetry},
    // A gateway whose state is unknown is not yet known to be available.
    {"AvailableBesideNoState",
     vpnGatewayAvailableStateRetryable,
     Gateways({"available", nullptr}),
     {},
     Want::kRetry},
    {"AvailableApiError",
     vpnGatewayAvailableStateRetryable,
     {},
     errors::MakeApiError("Client.InvalidParameterNotFound.VpnGatewayId", "gone"),
     Want::kRetry},
    {"AvailableRequestNotSent", vpnGatewayAvailableStateRetryable, {}, kNotSent, Want::kRetry},
    {"DeletedById",
     vpnGatewayDeletedStateRetryable,
     {},
     errors::MakeApiError("Client.InvalidParameterNotFound.VpnGatewayId", "gone"),
     Want::kSuccess},
    {"DeletedByName",
     vpnGatewayDeletedStateRetryable,
     {},
     errors::MakeApiError("Client.InvalidParameterNotFound.VpnGatewayName", "gone"),
     Want::kSuccess},
    {"DeletedCodeInOtherCase",
     vpnGatewayDeletedStateRetryable,
     {},
     errors::MakeApiError("Client.InvalidParameterNotFound.VPNGatewayId", "gone"),
     Want::kRetry},
    {"DeletedOtherApiError", vpnGatewayDeletedStateRetryable, {}, kOtherApi, Want::kRetry},
    // Polled through: the time-out names it (see the loop below).
    {"DeletedRequestNotSent", vpnGatewayDeletedStateRetryable, {}, kNotSent, Want::kRetry},
    // An unreadable answer says nothing about the gateway either: polled again.
    {"DeletedUnreadableAnswer", vpnGatewayDeletedStateRetryable, {}, kUnreadable, Want::kRetry},
    {"DeletedStillListed",
     vpnGatewayDeletedStateRetryable,
     Gateways({"deleting"}),
     {},
     Want::kRetry},
    // Only the not-found code ends the wait; a listing never does, an empty one neither.
    {"DeletedEmptyList", vpnGatewayDeletedStateRetryable, Gateways({}), {}, Want::kRetry},
};

// GoogleTest accepts only unique parameter names made of letters, digits and underscores, so keep
// the first field of a new row in that form.
INSTANTIATE_TEST_SUITE_P(VpnGateways, VpnGatewayAcceptors, ::testing::ValuesIn(kGatewayCases),
                         CaseName<GatewayCase>);

// The rules match those for VPN gateways, but the not-found code is the connection's own:
// DeletedGatewayCode shows that a missing gateway does not count as a missing connection. The
// connection without a state comes first in its row, so an acceptor that looked only at the last
// entry would be caught.
const ConnectionCase kConnectionCases[] = {
    {"AvailableAll",
     vpnConnectionAvailableStateRetryable,
     Connections({"available", "available"}),
     {},
     Want::kSuccess},
    {"AvailableOnePending",
     vpnConnectionAvailableStateRetryable,
     Connections({"available", "pending"}),
     {},
     Want::kRetry},
    {"AvailableCapitalA",
     vpnConnectionAvailableStateRetryable,
     Connections({"Available"}),
     {},
     Want::kRetry},
    {"AvailableEmptyList", vpnConnectionAvailableStateRetryable, Connections({}), {}, Want::kRetry},
    {"AvailableBesideNoState",
     vpnConnectionAvailableStateRetryable,
     Connections({nullptr, "available"}),
     {},
     Want::kRetry},
    {"AvailableApiError", vpnConnectionAvailableStateRetryable, {}, kOtherApi, Want::kRetry},
    {"AvailableRequestNotSent", vpnConnectionAvailableStateRetryable, {}, kNotSent, Want::kRetry},
    {"DeletedNotFound",
     vpnConnectionDeletedStateRetryable,
     {},
     errors::MakeApiError("Client.InvalidParameterNotFound.VpnConnectionId", "gone"),
     Want::kSuccess},
    {"DeletedGatewayCode",
     vpnConnectionDeletedStateRetryable,
     {},
     errors::MakeApiError("Client.InvalidParameterNotFound.VpnGatewayId", "gone"),
     Want::kRetry},
    {"DeletedRequestNotSent", vpnConnectionDeletedStateRetryable, {}, kNotSent, Want::kRetry},
    {"DeletedUnreadableAnswer", vpnConnectionDeletedStateRetryable, {}, kUnreadable, Want::kRetry},
    {"DeletedStillListed",
     vpnConnectionDeletedStateRetryable,
     Connections({"deleting"}),
     {},
     Want::kRetry},
    {"DeletedEmptyList", vpnConnectionDeletedStateRetryable, Connections({}), {}, Want::kRetry},
};

INSTANTIATE_TEST_SUITE_P(VpnConnections, VpnConnectionAcceptors,
                         ::testing::ValuesIn(kConnectionCases), CaseName<ConnectionCase>);

// Only "pending" is "not yet": any other word the service uses, and a gateway without a state,
// is settled. Gone is the not-found code (by ID or by name) or a present, empty listing.
const CustomerGatewayCase kCustomerGatewayCases[] = {
    {"AvailableAll",
     customerGatewayAvailableStateRetryable,
     CustomerGateways({"available", "available"}),
     {},
     Want::kSuccess},
    {"AvailableOnePending",
     customerGatewayAvailableStateRetryable,
     CustomerGateways({"available", "pending"}),
     {},
     Want::kRetry},
    {"AvailableOtherWords",
     customerGatewayAvailableStateRetryable,
     CustomerGateways({"deleting", "Available", nullptr}),
     {},
     Want::kSuccess},
    {"AvailableEmptyList",
     customerGatewayAvailableStateRetryable,
     CustomerGateways({}),
     {},
     Want::kRetry},
    {"AvailableNoSet",
     customerGatewayAvailableStateRetryable,
     DescribeCustomerGatewaysOutput{},
     {},
     Want::kRetry},
    {"AvailableApiError", customerGatewayAvailableStateRetryable, {}, kOtherApi, Want::kRetry},
    {"AvailableRequestNotSent", customerGatewayAvailableStateRetryable, {}, kNotSent, Want::kRetry},
    {"DeletedById",
     customerGatewayDeletedStateRetryable,
     {},
     errors::MakeApiError("Client.InvalidParameterNotFound.CustomerGatewayId", "gone"),
     Want::kSuccess},
    {"DeletedByName",
     customerGatewayDeletedStateRetryable,
     {},
     errors::MakeApiError("Client.InvalidParameterNotFound.UlmixCustomerGatewayName", "gone"),
     Want::kSuccess},
    {"DeletedEmptyList",
     customerGatewayDeletedStateRetryable,
     CustomerGateways({}),
     {},
     Want::kSuccess},
    {"DeletedStillListed",
     customerGatewayDeletedStateRetryable,
     CustomerGateways({"deleting"}),
     {},
     Want::kRetry},
    {"DeletedOtherApiError", customerGatewayDeletedStateRetryable, {}, kOtherApi, Want::kRetry},
    {"DeletedUnreadableAnswer",
     customerGatewayDeletedStateRetryable,
     {},
     kUnreadable,
     Want::kRetry},
};

// One listing gets opposite decisions in this table: CustomerGateways({}) keeps the available wait
// polling but ends the deleted one. "Available" with a capital succeeds here, while the VPN
// gateway table retries on it.
INSTANTIATE_TEST_SUITE_P(CustomerGateways, CustomerGatewayAcceptors,
                         ::testing::ValuesIn(kCustomerGatewayCases), CaseName<CustomerGatewayCase>);

// Every poll must carry the caller's input: the one ID.
struct GatewayScript : ScriptedPolls<DescribeVpnGatewaysInput, DescribeVpnGatewaysOutput> {
  // The answers are taken by value and moved into the base, next to the check on the input. A test
  // lists them in the order in which the polls should receive them.
  GatewayScript(std::vector<Result<DescribeVpnGatewaysOutput>> a)
      : ScriptedPolls{std::move(a), [](const DescribeVpnGatewaysInput* in) {
                        // The null test comes first, so a poll without an input yields false and
                        // nothing is dereferenced. The whole list is compared, so a second ID
                        // would fail the check as well as a wrong one.
                        return in && in->VpnGatewayId == Strings({"vpngw-1"});
                      }} {}
};

struct ConnectionScript : ScriptedPolls<DescribeVpnConnectionsInput, DescribeVpnConnectionsOutput> {
  ConnectionScript(std::vector<Result<DescribeVpnConnectionsOutput>> a)
      : ScriptedPolls{std::move(a), [](const DescribeVpnConnectionsInput* in) {
                        // Must agree with the ID that OneConnection sets; change the two together.
                        return in && in->VpnConnectionId == Strings({"vpn-1"});
                      }} {}
};

// The input that GatewayScript's check expects; another ID here would make each scripted poll fail
// that check.
DescribeVpnGatewaysInput OneGateway() {
  DescribeVpnGatewaysInput in;
  in.VpnGatewayId = Strings({"vpngw-1"});
  return in;
}

DescribeVpnConnectionsInput OneConnection() {
  DescribeVpnConnectionsInput in;
  in.VpnConnectionId = Strings({"vpn-1"});
  return in;
}

// The code from the DeletedNotFound row, used here to end a whole wait instead of a single
// decision.
const Error kConnectionGone =
    errors::MakeApiError("Client.InvalidParameterNotFound.VpnConnectionId", "gone");

// Runs both kinds of wait to success, through answers that must not decide anything: an available
// wait ends on a listing, a deleted wait on an error.
TEST(VpnWaiters, DefaultsAndDecidingAnswers) {
  // Three answers to poll through, then the deciding one, which makes the four polls counted
  // below. The unsent request comes first, so a waiter that gave up on a failure would stop at
  // one.
  GatewayScript g{
      {std::unexpected(kNotSent), Gateways({"pending"}), Gateways({}), Gateways({"available"})}};
  // The delays are shortened because the three pauses between four polls, at the default minimum
  // of 20 seconds, would not fit into the 30 seconds allowed below.
  const VpnGatewayAvailableWaiter available(g.Api(),
                                            {ShortDelays<VpnGatewayAvailableWaiterOptions>});
  // The defaults are read from waiters made without option functions. Making them polls nothing,
  // as the final count of four on the same script confirms.
  EXPECT_EQ(VpnGatewayAvailableWaiter(g.Api()).options().MinDelay, seconds(20));
  EXPECT_EQ(VpnGatewayAvailableWaiter(g.Api()).options().MaxDelay, seconds(120));
  // No poll is made here, so the script needs no answers, and the temporary lives until the
  // statement ends, which is long enough to read the options.
  EXPECT_EQ(VpnConnectionDeletedWaiter(ConnectionScript{{}}.Api()).options().MinDelay, seconds(20));
  const auto up = available.WaitForOutput(kCtx, OneGateway(), seconds(30));
  ASSERT_TRUE(up.has_value()) << up.error().message();
  // The result has two layers: the outer one tells whether the wait succeeded, the inner one holds
  // the deciding poll's output if that poll had one.
  ASSERT_TRUE(up->has_value());
  EXPECT_EQ((*(*up)->VpnGatewaySet)[0].State, "available");
  EXPECT_EQ(g.polls, 4);

  // A listing, an unsent request and an unrelated API error are each polled through; only the
  // fourth answer, the connection's not-found code, ends the wait.
  ConnectionScript c{{Connections({"deleting"}), std::unexpected(kNotSent),
                      std::unexpected(kOtherApi), std::unexpected(kConnectionGone)}};
  const auto gone =
      VpnConnectionDeletedWaiter(c.Api(), {ShortDelays<VpnConnectionDeletedWaiterOptions>})
          .WaitForOutput(kCtx, OneConnection(), seconds(30));
  ASSERT_TRUE(gone.has_value()) << gone.error().message();
  EXPECT_FALSE(gone->has_value());  // success through a failed poll: no output
  EXPECT_EQ(c.polls, 4);
}

TEST(VpnWaiters, TimeOutsNameTheLastFailedPoll) {
  // A maximum wait shorter than MinDelay leaves room for one poll only.
  GatewayScript refused{{std::unexpected(kNotSent)}};
  const auto gw =
      VpnGatewayDeletedWaiter(refused.Api()).WaitForOutput(kCtx, OneGateway(), seconds(1));
  ASSERT_FALSE(gw.has_value());
  // The text after "last poll error:" is that of kNotSent: the request-send kind supplies the
  // first part and the wrapped error supplies "connection refused".
  EXPECT_EQ(gw.error().message(),
            "exceeded max wait time for VpnGatewayDeleted waiter, last poll error: request send "
            "failed, connection refused");
  EXPECT_EQ(refused.polls, 1);

  // This poll succeeded and merely found the connection pending, so the time-out has no error to
  // add and its message stops after the waiter's name.
  ConnectionScript listed{{Connections({"pending"})}};
  const auto conn =
      VpnConnectionAvailableWaiter(listed.Api()).WaitForOutput(kCtx, OneConnection(), seconds(1));
  ASSERT_FALSE(conn.has_value());
  EXPECT_EQ(conn.error().message(), "exceeded max wait time for VpnConnectionAvailable waiter");
}

TEST(VpnWaiters, LimitsBeforeAnyPoll) {
  // The scripted answer would succeed at once, so a limit checked only after polling would show up
  // as a success.
  ConnectionScript none{{Connections({"available"})}};
  const auto zero =
      VpnConnectionAvailableWaiter(none.Api()).WaitForOutput(kCtx, OneConnection(), seconds(0));
  ASSERT_FALSE(zero.has_value());
  EXPECT_EQ(zero.error().message(), "maximum wait time for waiter must be greater than zero");
  const VpnConnectionDeletedWaiter waiter(none.Api());
  // The maximum wait of 300 seconds is valid, so the delays decide. The option function raises
  // MinDelay to 150 seconds, above the default MaxDelay of 120, which the message prints as 2m30s
  // and 2m0s.
  const auto inverted = waiter.WaitForOutput(
      kCtx, OneConnection(), seconds(300),
      {[](VpnConnectionDeletedWaiterOptions& o) { o.MinDelay = seconds(150); }});
  ASSERT_FALSE(inverted.has_value());
  EXPECT_EQ(inverted.error().message(),
            "minimum waiter delay 2m30s must be lesser than or equal to maximum waiter delay of "
            "2m0s.");
  EXPECT_EQ(waiter.options().MinDelay, seconds(20));  // the call's options are its own
  // Both waiters share this script, so a count of zero covers both refused calls.
  EXPECT_EQ(none.polls, 0);
}

}  // namespace vpn_waiters_test
}  // namespace skelvane::sdk::computing::family_test
