// Remote-access VPN gateways against the fake cloud over real HTTPS: the available and deleted
// waiters with short state delays (every wait polls more than once), certificates, remote users
// whose passwords never reach the request and response log, connections, the client
// configuration and the log, the not-found code of a deleted gateway, and a connection count
// beyond 32 bits that fails the decode.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "sdk/service/computing/api_op_remoteaccessvpngateways.h"
#include "sdk/service/computing/types/remoteaccessvpngateways.h"
#include "tests/sdk/service/computing/fake_cloud_call_test.h"
#include "tests/sdk/service/computing/family_fixture_test.h"

namespace skelvane::sdk::computing {
namespace remoteaccessvpngateways_call_test {

using std::chrono::seconds;

// Gateway delays for one test, back to none when it ends.
class GatewayDelays {
 public:
  // One delay applies to create, modify and delete alike. to_string turns 0.3 into "0.300000",
  // which is a valid JSON number. The check is an EXPECT because GoogleTest's ASSERT macros cannot
  // be used in a constructor.
  explicit GatewayDelays(double s) {
    const std::string d = std::to_string(s);
    EXPECT_TRUE(ConfigureFake(R"({"delays": {"remote_access_vpn_gateway_create": )" + d +
                              R"(, "remote_access_vpn_gateway_modify": )" + d +
                              R"(, "remote_access_vpn_gateway_delete": )" + d + "}}"));
  }
  // Runs on every way out of the test's scope, including the early return of a failed ASSERT.
  // Without it, later tests against the same fake would inherit the delays.
  ~GatewayDelays() {
    ConfigureFake(
        R"({"delays": {"remote_access_vpn_gateway_create": 0, "remote_access_vpn_gateway_modify": 0,)"
        R"( "remote_access_vpn_gateway_delete": 0}})");
  }
};

// Writes fields straight into the fake's gateway object, for state such as open connections that
// these tests do not produce through client calls. The result must be checked, as a failed write
// would leave the old state in place.
bool SetGatewayFields(const std::string& id, const std::string& json) {
  return FakeControl("/_fake/objects/remote_access_vpn_gateways/" + id, json);
}

// Names a single ID, so entry 0 of the answer is the gateway under test even if the fake holds
// others.
DescribeRemoteAccessVpnGatewaysInput OneGateway(const std::string& id) {
  DescribeRemoteAccessVpnGatewaysInput in;
  in.RemoteAccessVpnGatewayId = std::vector<std::string>{id};
  return in;
}

// Fills in a create request without sending it. It is not a pure builder, though, because it also
// seeds the certificate in the fake.
CreateRemoteAccessVpnGatewayInput NewGateway(const std::string& name) {
  CreateRemoteAccessVpnGatewayInput in;
  in.CipherSuite = std::vector<std::string>{"AES256-GCM-SHA384", "AES128-SHA"};
  in.NetworkInterface.emplace(1);
  (*in.NetworkInterface)[0].NetworkId = "net-COMMON_GLOBAL";
  (*in.NetworkInterface)[0].IpAddress = "";
  in.PoolNetworkCidr = "192.168.77.0/24";
  // The seeded ID is the one the request names on the next line, so the two strings must be
  // changed together.
  SeedObjects("ssl_certificates", "fqdn_id", {"ssl-call-1"});
  in.SSLCertificateId = "ssl-call-1";
  // Create takes this as a number, but the describe answer gives it back as the text "2" in
  // NextMonthAccountingType, and the modify call takes text too.
  in.AccountingType = 2;
  in.RemoteAccessVpnGatewayName = name;
  in.Description = "";
  in.Placement.emplace().AvailabilityZone = "";
  in.RemoteAccessVpnGatewayType = "small";
  return in;
}

// One gateway goes through its whole life, so the steps depend on each other: later checks rely on
// users, certificates and connections put there earlier. Each change to the gateway's settings or
// users is followed by a wait for it to be available again.
TEST(RemoteAccessVpnGatewayCall, LifecycleWithUsersAndBothWaiters) {
  // The delay keeps the new gateway pending for a moment, which is what forces the first wait to
  // poll more than once.
  GatewayDelays delays(0.3);
  Config cfg = NewConfig(std::getenv("SKELVANE_ACCESS_KEY_ID"),
                         std::getenv("SKELVANE_SECRET_ACCESS_KEY"), "jp-east-1");
  cfg.Retryer = [] { return NopRetryer(); };
  // The log is shared: the config holds it for the client to write to, and the test keeps its own
  // pointer to read the text at the end.
  auto log = std::make_shared<family_test::Lines>();
  cfg.Logger = log;
  // Bodies are logged in both directions because the closing checks search them. With bodies left
  // out, the absence of a password would prove nothing.
  cfg.ClientLogMode = LogRequestWithBody | LogResponseWithBody;
  const Client client = Client::NewFromConfig(cfg);
  // This deadline covers the whole test, while each wait below has its own limit of 20 seconds
  // within it.
  const Context ctx = Context::Background().WithTimeout(seconds(60));

  const auto create = NewGateway("callra01");
  auto created = client.CreateRemoteAccessVpnGateway(ctx, &create);
  ASSERT_TRUE(created) << created.error().message();
  ASSERT_TRUE(created->RemoteAccessVpnGateway &&
              created->RemoteAccessVpnGateway->RemoteAccessVpnGatewayId);
  const std::string id = *created->RemoteAccessVpnGateway->RemoteAccessVpnGatewayId;
  EXPECT_EQ(created->RemoteAccessVpnGateway->Status, "pending");
  // In the create answer RemoteUserSet is text and comes back empty; in the describe answer it is
  // a list, checked as such below.
  EXPECT_EQ(created->RemoteAccessVpnGateway->RemoteUserSet, "");

  int polls = 0;
  // Adds a hook that counts and leaves the middleware stack as it was. It holds polls by
  // reference, so the counter must outlive the waiter that uses it.
  auto count = [&polls](RemoteAccessVpnGatewayAvailableWaiterOptions& o) {
    o.APIOptions.push_back([&polls](middleware::Stack&) -> Status {
      ++polls;
      return {};
    });
  };
  // Each call builds a fresh waiter with the quick settings added to the caller's options. The id
  // is captured by reference and needs to stay in scope while this lambda is used.
  auto wait_available = [&](RemoteAccessVpnGatewayAvailableWaiter::OptionFns fns) {
    fns.push_back(Quick<RemoteAccessVpnGatewayAvailableWaiterOptions>);
    return RemoteAccessVpnGatewayAvailableWaiter(client, std::move(fns))
        .WaitForOutput(ctx, OneGateway(id), seconds(20));
  };
  auto available = wait_available({count});
  // There are two layers to check: the outer result tells whether the wait failed, the inner one
  // whether it carries an output. The deleted waiter succeeds with the inner one empty.
  ASSERT_TRUE(available) << available.error().message();
  ASSERT_TRUE(*available);
  // A single poll would mean that the gateway was ready at once and the waiting itself had not
  // been tested.
  EXPECT_GT(polls, 1);
  {
    const auto& g = (*(*available)->RemoteAccessVpnGatewaySet)[0];
    EXPECT_EQ(g.Status, "available");
    EXPECT_EQ(g.RemoteAccessVpnGatewayName, "callra01");
    EXPECT_EQ(g.PoolNetworkCidr, "192.168.77.0/24");
    EXPECT_EQ(g.SslCertificateId, "ssl-call-1");
    EXPECT_EQ(g.NextMonthAccountingType, "2");
    ASSERT_EQ(g.CipherSuiteSet->size(), 2u);
    EXPECT_EQ((*g.CipherSuiteSet)[1].CipherSuite, "AES128-SHA");
    ASSERT_EQ(g.NetworkInterfaceSet->size(), 1u);
    EXPECT_EQ((*g.NetworkInterfaceSet)[0].UlmixNetworkId, "net-COMMON_GLOBAL");
    ASSERT_TRUE(g.RemoteUserSet.has_value());
    EXPECT_TRUE(g.RemoteUserSet->empty());
  }

  ModifyRemoteAccessVpnGatewayAttributeInput modify;
  modify.RemoteAccessVpnGatewayId = id;
  modify.Description = "office & lab";
  modify.AccountingType = "1";
  ASSERT_TRUE(client.ModifyRemoteAccessVpnGatewayAttribute(ctx, &modify)) << "modify";
  // The changes are followed by a wait so that the next call meets a settled gateway rather than
  // one still being modified.
  ASSERT_TRUE(wait_available({})) << "after modify";
  SetRemoteAccessVpnGatewayCACertificateInput ca;
  ca.RemoteAccessVpnGatewayId = id;
  SeedObjects("ssl_certificates", "fqdn_id", {"ca-call-1"});
  ca.CACertificateId = "ca-call-1";
  ASSERT_TRUE(client.SetRemoteAccessVpnGatewayCACertificate(ctx, &ca)) << "set CA";
  ASSERT_TRUE(wait_available({})) << "after CA";

  CreateRemoteAccessVpnGatewayUsersInput users;
  users.RemoteAccessVpnGatewayId = id;
  // The position decides the number in the request: alice is RemoteUser.1 and bob RemoteUser.2.
  // The masked key searched for in the log at the end depends on that order.
  users.RemoteUser.emplace(2);
  (*users.RemoteUser)[0].UserName = "alice";
  (*users.RemoteUser)[0].Password = "Alice-Call-Pw1";
  (*users.RemoteUser)[0].Description = "";
  (*users.RemoteUser)[1].UserName = "bob";
  (*users.RemoteUser)[1].Password = "Bob-Call-Pw2";
  (*users.RemoteUser)[1].Description = "ops";
  auto added = client.CreateRemoteAccessVpnGatewayUsers(ctx, &users);
  ASSERT_TRUE(added) << added.error().message();
  ASSERT_EQ(added->RemoteUserSet->size(), 2u);
  ASSERT_TRUE(wait_available({})) << "after users";
  ModifyRemoteAccessVpnGatewayUserAttributeInput repass;
  repass.RemoteAccessVpnGatewayId = id;
  repass.UserName = "alice";
  // A third password, so that the closing log check covers the modify operation as well as the
  // create one.
  repass.Password = "Alice-Call-Pw3";
  ASSERT_TRUE(client.ModifyRemoteAccessVpnGatewayUserAttribute(ctx, &repass)) << "password";
  auto settled = wait_available({});
  ASSERT_TRUE(settled) << settled.error().message();
  {
    const auto& g = (*(*settled)->RemoteAccessVpnGatewaySet)[0];
    // The ampersand has to survive both form encoding on the way out and XML escaping on the way
    // back.
    EXPECT_EQ(g.Description, "office & lab");
    EXPECT_EQ(g.NextMonthAccountingType, "1");
    EXPECT_EQ(g.CaCertificateId, "ca-call-1");
    ASSERT_EQ(g.RemoteUserSet->size(), 2u);
    EXPECT_EQ((*g.RemoteUserSet)[1].UserName, "bob");
    EXPECT_EQ((*g.RemoteUserSet)[1].Description, "ops");
  }

  // Connections are planted in the fake, one for each user: c-1 belongs to alice and c-2 to bob.
  // The count of 2 read below comes from this list.
  ASSERT_TRUE(SetGatewayFields(
      id,
      R"({"connections": [{"connection_id": "c-1", "user_name": "alice", "client_ip": "198.51.100.7",)"
      R"( "assigned_ip": "192.168.77.10", "start_time": "2024-05-01T10:20:30Z"},)"
      R"( {"connection_id": "c-2", "user_name": "bob", "client_ip": "198.51.100.8",)"
      R"( "assigned_ip": "192.168.77.11", "start_time": "2024-05-01T10:21:30Z"}]})"));
  DescribeRemoteAccessVpnGatewayConnectionsInput list;
  list.RemoteAccessVpnGatewayId = id;
  auto conns = client.DescribeRemoteAccessVpnGatewayConnections(ctx, &list);
  ASSERT_TRUE(conns) << conns.error().message();
  EXPECT_EQ(conns->RemoteAccessVpnGatewayConnection->ConnectionCount, 2);
  ASSERT_EQ(conns->RemoteAccessVpnGatewayConnection->ConnectionSet->size(), 2u);
  EXPECT_EQ((*conns->RemoteAccessVpnGatewayConnection->ConnectionSet)[0].RemoteUserName, "alice");
  DeleteRemoteAccessVpnGatewayConnectionsInput cut;
  cut.RemoteAccessVpnGatewayId = id;
  cut.Connection.emplace(1);
  (*cut.Connection)[0].ConnectionId = "c-1";
  ASSERT_TRUE(client.DeleteRemoteAccessVpnGatewayConnections(ctx, &cut)) << "cut";
  DeleteRemoteAccessVpnGatewayUsersInput drop;
  drop.RemoteAccessVpnGatewayId = id;
  drop.RemoteUser.emplace(1);
  (*drop.RemoteUser)[0].UserName = "bob";
  ASSERT_TRUE(client.DeleteRemoteAccessVpnGatewayUsers(ctx, &drop)) << "drop bob";
  ASSERT_TRUE(wait_available({})) << "after drop";
  conns = client.DescribeRemoteAccessVpnGatewayConnections(ctx, &list);
  ASSERT_TRUE(conns) << conns.error().message();
  // Two steps bring the count from 2 to 0: c-1 was cut by its ID, and c-2 went when its user bob
  // was removed.
  EXPECT_EQ(conns->RemoteAccessVpnGatewayConnection->ConnectionCount, 0);
  EXPECT_TRUE(conns->RemoteAccessVpnGatewayConnection->ConnectionSet->empty());

  DescribeRemoteAccessVpnGatewayClientConfigInput cfg_in;
  cfg_in.RemoteAccessVpnGatewayId = id;
  auto config = client.DescribeRemoteAccessVpnGatewayClientConfig(ctx, &cfg_in);
  ASSERT_TRUE(config && config->FileData) << "client config";
  EXPECT_EQ(config->Encoding, "base64");
  // The size matters for the log search below: an empty string is found in any text, and a very
  // short one could turn up by chance.
  EXPECT_GT(config->FileData->size(), 16u);
  DescribeRemoteAccessVpnGatewayActivitiesInput acts;
  acts.RemoteAccessVpnGatewayId = id;
  auto activities = client.DescribeRemoteAccessVpnGatewayActivities(ctx, &acts);
  ASSERT_TRUE(activities && activities->Log) << "activities";
  EXPECT_NE(activities->Log->find("users added: alice, bob"), std::string::npos)
      << *activities->Log;

  DeleteRemoteAccessVpnGatewayInput del;
  del.RemoteAccessVpnGatewayId = id;
  ASSERT_TRUE(client.DeleteRemoteAccessVpnGateway(ctx, &del)) << "delete";
  // The delete call only starts the removal, so a separate waiter polls until the gateway can no
  // longer be found.
  auto gone = RemoteAccessVpnGatewayDeletedWaiter(
                  client, {Quick<RemoteAccessVpnGatewayDeletedWaiterOptions>})
                  .WaitForOutput(ctx, OneGateway(id), seconds(20));
  ASSERT_TRUE(gone) << gone.error().message();
  EXPECT_FALSE(*gone);  // ended on the not-found code: no output

  // The requests went out with the passwords; the log shows none of them, nor the configuration.
  EXPECT_NE(log->text.find("RemoteUser.1.Password=****"), std::string::npos);
  // These passwords hold only letters, digits and hyphens, which form encoding leaves unchanged. A
  // leak would therefore appear in the log exactly as spelled here.
  for (const char* secret : {"Alice-Call-Pw1", "Bob-Call-Pw2", "Alice-Call-Pw3"}) {
    EXPECT_EQ(log->text.find(secret), std::string::npos) << secret;
  }
  EXPECT_EQ(log->text.find(*config->FileData), std::string::npos);
  // Finding the masked element proves that the answer's body was logged and masked, so the missing
  // file data above is not due to a missing log entry.
  EXPECT_NE(log->text.find("<fileData>****</fileData>"), std::string::npos);
}

TEST(RemoteAccessVpnGatewayCall, NotFoundTimeOutAndCountBeyondRange) {
  const Client client = FakeClient();
  const Context ctx = Context::Background().WithTimeout(seconds(60));

  const auto never = OneGateway("ravgw-never");
  auto missing = client.DescribeRemoteAccessVpnGateways(ctx, &never);
  ASSERT_FALSE(missing);
  EXPECT_EQ(CodeOf(missing.error()), "Client.InvalidParameterNotFound.RemoteAccessVpnGatewayId");
  // Two answers in a row are cut off. The HTTP client may send a request again by itself when
  // a reused connection turns out closed, but not on a fresh one, so at least one of them
  // reaches the deleted waiter, which polls on and ends on not-found.
  ASSERT_TRUE(FakeControl("/_fake/faults",
                          R"({"action": "DescribeRemoteAccessVpnGateways", "kind": "drop", )"
                          R"("count": 2})"));
  // The requests the wait sent: a poll's read goes on by itself through a cut answer.
  int polls = 0;
  // Holds polls by reference and is passed to the waiter as one of its options.
  const auto count = testing::CountRequests<RemoteAccessVpnGatewayDeletedWaiterOptions>(polls);
  auto gone = RemoteAccessVpnGatewayDeletedWaiter(
                  client, {Quick<RemoteAccessVpnGatewayDeletedWaiterOptions>, count})
                  .WaitForOutput(ctx, never, seconds(20));
  ASSERT_TRUE(gone) << gone.error().message();
  EXPECT_FALSE(*gone);
  // If both cut answers reach the waiter, it sends 3 requests: two cut and one not-found. If the
  // HTTP client quietly resends one, the waiter counts 2, so 2 is the lowest correct number.
  EXPECT_GE(polls, 2);

  // Set only now, after the not-found checks. The long delay keeps the gateway pending until the
  // wait below has run out.
  GatewayDelays delays(30);
  const auto create = NewGateway("callra02");
  auto created = client.CreateRemoteAccessVpnGateway(ctx, &create);
  ASSERT_TRUE(created) << created.error().message();
  const std::string id = *created->RemoteAccessVpnGateway->RemoteAccessVpnGatewayId;
  auto slow = RemoteAccessVpnGatewayAvailableWaiter(
                  client, {RunOut<RemoteAccessVpnGatewayAvailableWaiterOptions>})
                  .WaitForOutput(ctx, OneGateway(id), kRunOutWait);
  ASSERT_FALSE(slow);
  // The whole text is compared, so running out of time cannot be confused with a failed poll.
  EXPECT_EQ(slow.error().message(),
            "exceeded max wait time for RemoteAccessVpnGatewayAvailable waiter");

  DescribeRemoteAccessVpnGatewayConnectionsInput list;
  list.RemoteAccessVpnGatewayId = id;
  // 2147483647 is the largest signed 32-bit value and must still decode.
  ASSERT_TRUE(SetGatewayFields(id, R"({"connection_count": 2147483647})"));
  auto top = client.DescribeRemoteAccessVpnGatewayConnections(ctx, &list);
  ASSERT_TRUE(top) << top.error().message();
  EXPECT_EQ(top->RemoteAccessVpnGatewayConnection->ConnectionCount, 2147483647);
  // 4294967297 is 2^32 + 1. Cut down to 32 bits it would become 1, a believable count, so the
  // decode has to fail instead of returning a number.
  ASSERT_TRUE(SetGatewayFields(id, R"({"connection_count": 4294967297})"));
  auto beyond = client.DescribeRemoteAccessVpnGatewayConnections(ctx, &list);
  ASSERT_FALSE(beyond);
  EXPECT_NE(errors::as<DeserializationError>(beyond.error()), nullptr) << beyond.error().message();
  // The message must quote the value as it arrived, so that the cause can be seen from the error
  // alone.
  EXPECT_NE(beyond.error().message().find("4294967297"), std::string::npos)
      << beyond.error().message();
}

}  // namespace remoteaccessvpngateways_call_test
}  // namespace skelvane::sdk::computing
