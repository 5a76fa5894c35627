// The security-group operations against the fake cloud over real HTTPS: a group whose changes
// become applied after a delay, its ingress rules with their nested range and group lists,
// registrations of instances, routers and VPN gateways, and both waiters (reached after the
// delay, the time-out texts, the not-found answer of a deleted or unknown group). Runs in the
// fake-cloud test executable, whose environment starts the server and points the client at it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "sdk/service/computing/api_op_routers.h"
#include "sdk/service/computing/api_op_securitygroups.h"
#include "sdk/service/computing/api_op_vpngateways.h"
#include "sdk/service/computing/types/instances.h"
#include "sdk/service/computing/types/routers.h"
#include "sdk/service/computing/types/securitygroups.h"
#include "sdk/service/computing/types/vpngateways.h"
#include "tests/sdk/service/computing/fake_cloud_call_test.h"

namespace skelvane::sdk::computing {
namespace securitygroups_call_test {

using std::chrono::seconds;

const char kGone[] = "Client.InvalidParameterNotFound.SecurityGroup";

Client WrongSecretClient() {
  Config cfg = NewConfig(std::getenv("SKELVANE_ACCESS_KEY_ID"), "not-the-secret", "jp-east-1");
  cfg.Retryer = [] { return NopRetryer(); };
  return Client::NewFromConfig(cfg);
}

DescribeSecurityGroupsInput Named(const char* name) {
  DescribeSecurityGroupsInput in;
  in.GroupName = std::vector<std::string>{name};
  return in;
}

RequestIpRanges Range(const char* cidr) {
  RequestIpRanges r;
  r.CidrIp = cidr;
  return r;
}

// Waits until `name` is applied and returns its description.
SecurityGroupInfo Applied(const Client& client, const Context& ctx, const char* name) {
  auto out = SecurityGroupAppliedWaiter(client, {Quick<SecurityGroupAppliedWaiterOptions>})
                 .WaitForOutput(ctx, Named(name), seconds(20));
  EXPECT_TRUE(out) << out.error().message();
  if (!out || !*out || !(*out)->SecurityGroupInfo || (*out)->SecurityGroupInfo->size() != 1) {
    ADD_FAILURE() << "no single applied group " << name;
    return {};
  }
  return (*(*out)->SecurityGroupInfo)[0];
}

TEST(SecurityGroupCall, RulesAndRegistrationsWithWaiters) {
  ASSERT_TRUE(FakeControl("/_fake/config", R"({"delays": {"security_group_apply": 0.3,)"
                                           R"( "security_group_delete": 0.3}})"));
  const Client client = FakeClient();
  const Context ctx = Context::Background().WithTimeout(seconds(90));

  CreateSecurityGroupInput create;
  create.GroupName = "sgcall01";
  create.GroupDescription = "web & ssh";
  auto created = client.CreateSecurityGroup(ctx, &create);
  ASSERT_TRUE(created) << created.error().message();
  EXPECT_EQ(created->Return, true);
  auto named = Named("sgcall01");
  auto pending = client.DescribeSecurityGroups(ctx, &named);
  ASSERT_TRUE(pending) << pending.error().message();
  EXPECT_EQ((*pending->SecurityGroupInfo)[0].GroupStatus, "applying");
  SecurityGroupInfo group = Applied(client, ctx, "sgcall01");
  EXPECT_EQ(group.GroupStatus, "applied");
  EXPECT_EQ(group.GroupDescription, "web & ssh");
  ASSERT_TRUE(group.IpPermissions.has_value());
  EXPECT_TRUE(group.IpPermissions->empty());

  // Two rules: TCP 22 from two ranges, and ICMP from the group itself.
  AuthorizeSecurityGroupIngressInput auth;
  auth.GroupName = "sgcall01";
  RequestIpPermissions ssh;
  ssh.IpProtocol = "TCP";
  ssh.InOut = "IN";
  ssh.FromPort = 22;
  ssh.ToPort = 22;
  ssh.Description = "ssh";
  ssh.ListOfRequestIpRanges =
      std::vector<RequestIpRanges>{Range("10.0.0.0/16"), Range("192.168.1.0/24")};
  RequestIpPermissions ping;
  ping.IpProtocol = "ICMP";
  ping.InOut = "IN";
  RequestGroups self;
  self.GroupName = "sgcall01";
  ping.ListOfRequestGroups = std::vector<RequestGroups>{self};
  auth.IpPermissions = std::vector<RequestIpPermissions>{ssh, ping};
  auto authorized = client.AuthorizeSecurityGroupIngress(ctx, &auth);
  ASSERT_TRUE(authorized) << authorized.error().message();
  auto again = client.AuthorizeSecurityGroupIngress(ctx, &auth);
  ASSERT_FALSE(again);
  EXPECT_EQ(CodeOf(again.error()), "Client.InvalidParameterDuplicate.IpPermissions");

  group = Applied(client, ctx, "sgcall01");
  ASSERT_EQ(group.IpPermissions->size(), 2u);
  const IpPermissions& got_ssh = (*group.IpPermissions)[0];
  EXPECT_EQ(got_ssh.IpProtocol, "TCP");
  EXPECT_EQ(got_ssh.FromPort, 22);
  EXPECT_EQ(got_ssh.ToPort, 22);
  EXPECT_EQ(got_ssh.Description, "ssh");
  EXPECT_TRUE(got_ssh.AddDatetime.has_value());
  ASSERT_EQ(got_ssh.IpRanges->size(), 2u);
  EXPECT_EQ((*got_ssh.IpRanges)[1].CidrIp, "192.168.1.0/24");
  EXPECT_TRUE(got_ssh.Groups->empty());
  const IpPermissions& got_ping = (*group.IpPermissions)[1];
  EXPECT_FALSE(got_ping.FromPort.has_value());
  ASSERT_EQ(got_ping.Groups->size(), 1u);
  EXPECT_EQ((*got_ping.Groups)[0].GroupName, "sgcall01");

  // Revoke the ssh rule with what the description gave back, as a group's delete does.
  RevokeSecurityGroupIngressInput revoke;
  revoke.GroupName = "sgcall01";
  RequestIpPermissionsOfRevokeSecurityGroupIngress back;
  back.IpProtocol = *got_ssh.IpProtocol;
  back.InOut = *got_ssh.InOut;
  back.FromPort = got_ssh.FromPort;
  back.ToPort = got_ssh.ToPort;
  back.ListOfRequestIpRanges.emplace();
  for (const auto& r : *got_ssh.IpRanges)
    back.ListOfRequestIpRanges->push_back(Range(r.CidrIp->c_str()));
  revoke.IpPermissions = std::vector<RequestIpPermissionsOfRevokeSecurityGroupIngress>{back};
  auto revoked = client.RevokeSecurityGroupIngress(ctx, &revoke);
  ASSERT_TRUE(revoked) << revoked.error().message();

  UpdateSecurityGroupInput update;
  update.GroupName = "sgcall01";
  update.GroupLogLimitUpdate = 500;
  update.GroupLogFilterNetBios = true;
  ASSERT_TRUE(client.UpdateSecurityGroup(ctx, &update));
  group = Applied(client, ctx, "sgcall01");
  EXPECT_EQ(group.IpPermissions->size(), 1u);
  EXPECT_EQ(group.GroupLogLimit, 500);
  EXPECT_EQ(group.GroupLogFilterNetBios, true);

  // Registrations: an instance, a router and a VPN gateway.
  ASSERT_TRUE(RunMini(client, ctx, "sghost01"));
  RegisterInstancesWithSecurityGroupInput reg;
  reg.GroupName = "sgcall01";
  reg.InstanceId = std::vector<std::string>{"sghost01"};
  auto registered = client.RegisterInstancesWithSecurityGroup(ctx, &reg);
  ASSERT_TRUE(registered) << registered.error().message();
  EXPECT_EQ((*registered->InstancesSet)[0].InstanceId, "sghost01");
  UlmixCreateRouterInput make_router;
  make_router.RouterName = "sgrouter01";
  auto router = client.UlmixCreateRouter(ctx, &make_router);
  ASSERT_TRUE(router) << router.error().message();
  const std::string router_id = router->Router.value().RouterId.value_or("");
  CreateVpnGatewayInput make_gateway;
  make_gateway.UlmixVpnGatewayName = "sgvgw01";
  auto gateway = client.CreateVpnGateway(ctx, &make_gateway);
  ASSERT_TRUE(gateway) << gateway.error().message();
  const std::string gateway_id = gateway->VpnGateway.value().VpnGatewayId.value_or("");
  UlmixRegisterRoutersWithSecurityGroupInput routers;
  routers.GroupName = "sgcall01";
  routers.RouterSet.emplace(1).front().RouterId = router_id;
  auto with_router = client.UlmixRegisterRoutersWithSecurityGroup(ctx, &routers);
  ASSERT_TRUE(with_router) << with_router.error().message();
  EXPECT_EQ((*with_router->RouterSet)[0].RouterId, router_id);
  UlmixRegisterVpnGatewaysWithSecurityGroupInput vpn;
  vpn.GroupName = "sgcall01";
  vpn.VpnGatewaySet.emplace(1).front().VpnGatewayId = gateway_id;
  ASSERT_TRUE(client.UlmixRegisterVpnGatewaysWithSecurityGroup(ctx, &vpn));

  group = Applied(client, ctx, "sgcall01");
  ASSERT_EQ(group.InstancesSet->size(), 1u);
  EXPECT_EQ((*group.InstancesSet)[0].InstanceId, "sghost01");
  ASSERT_EQ(group.InstanceUniqueIdsSet->size(), 1u);
  EXPECT_EQ((*group.RouterSet)[0].RouterId, router_id);
  EXPECT_EQ((*group.VpnGatewaySet)[0].VpnGatewayId, gateway_id);

  DeregisterInstancesFromSecurityGroupInput dereg;
  dereg.GroupName = "sgcall01";
  dereg.InstanceId = std::vector<std::string>{"sghost01"};
  auto left = client.DeregisterInstancesFromSecurityGroup(ctx, &dereg);
  ASSERT_TRUE(left) << left.error().message();
  EXPECT_EQ((*left->InstancesSet)[0].InstanceId, "sghost01");
  auto twice = client.DeregisterInstancesFromSecurityGroup(ctx, &dereg);
  ASSERT_FALSE(twice);
  EXPECT_EQ(CodeOf(twice.error()), kGone);
  UlmixDeregisterRoutersFromSecurityGroupInput unrouter;
  unrouter.GroupName = "sgcall01";
  unrouter.RouterSet.emplace(1).front().RouterId = router_id;
  ASSERT_TRUE(client.UlmixDeregisterRoutersFromSecurityGroup(ctx, &unrouter));
  UlmixDeregisterVpnGatewaysFromSecurityGroupInput unvpn;
  unvpn.GroupName = "sgcall01";
  unvpn.VpnGatewaySet.emplace(1).front().VpnGatewayId = gateway_id;
  ASSERT_TRUE(client.UlmixDeregisterVpnGatewaysFromSecurityGroup(ctx, &unvpn));

  DescribeSecurityActivitiesInput activities;
  activities.GroupName = "sgcall01";
  auto log = client.DescribeSecurityActivities(ctx, &activities);
  ASSERT_TRUE(log) << log.error().message();
  EXPECT_EQ(log->GroupName, "sgcall01");
  EXPECT_NE(log->Log->find("rules authorized"), std::string::npos) << *log->Log;

  // Delete: the group is listed as deleting for a while, then a describe by name answers with
  // the not-found code, which ends the deleted waiter (without output).
  DeleteSecurityGroupInput del;
  del.GroupName = "sgcall01";
  ASSERT_TRUE(client.DeleteSecurityGroup(ctx, &del));
  auto gone = SecurityGroupDeletedWaiter(client, {Quick<SecurityGroupDeletedWaiterOptions>})
                  .WaitForOutput(ctx, Named("sgcall01"), seconds(20));
  ASSERT_TRUE(gone) << gone.error().message();
  EXPECT_FALSE(*gone);
  auto missing = client.DescribeSecurityGroups(ctx, &named);
  ASSERT_FALSE(missing);
  EXPECT_EQ(CodeOf(missing.error()), kGone);

  TerminateInstancesInput term;
  term.InstanceId = std::vector<std::string>{"sghost01"};
  EXPECT_TRUE(client.TerminateInstances(ctx, &term));
}

// The applied waiter ends at once at a refusal for good, with it: an unknown group, or
// credentials that the service refuses. A group that stays applying gives the bare time-out
// text, and so does a delete that takes longer than the wait.
// (A maximum wait below the default 20 s MinDelay makes exactly one poll, and the wait ends as
// soon as that poll is answered; the 15 s leave a busy machine's poll its answer.)
TEST(SecurityGroupCall, WaitersRunOutWithTheirReason) {
  constexpr auto kOnePoll = seconds(15);
  ASSERT_TRUE(FakeControl("/_fake/config", R"({"delays": {"security_group_apply": 60,)"
                                           R"( "security_group_delete": 60}})"));
  const Client client = FakeClient();
  const Context ctx = Context::Background().WithTimeout(seconds(60));

  const auto unknown =
      SecurityGroupAppliedWaiter(client).WaitForOutput(ctx, Named("nosuch"), kOnePoll);
  ASSERT_FALSE(unknown);
  // The group is gone: the wait ends at once, the not-found answer kept as its cause.
  EXPECT_NE(errors::as<GoneError>(unknown.error()), nullptr) << unknown.error().message();
  EXPECT_NE(unknown.error().message().find("operation error computing: DescribeSecurityGroups, "),
            std::string::npos)
      << unknown.error().message();
  EXPECT_EQ(CodeOf(unknown.error()), kGone);

  const auto refused =
      SecurityGroupAppliedWaiter(WrongSecretClient()).WaitForOutput(ctx, Named("nosuch"), kOnePoll);
  ASSERT_FALSE(refused);
  EXPECT_EQ(CodeOf(refused.error()), "Client.SignatureDoesNotMatch");
  EXPECT_EQ(refused.error().message().find("not-the-secret"), std::string::npos);

  CreateSecurityGroupInput create;
  create.GroupName = "sgslow01";
  ASSERT_TRUE(client.CreateSecurityGroup(ctx, &create));
  const auto slow =
      SecurityGroupAppliedWaiter(client).WaitForOutput(ctx, Named("sgslow01"), kOnePoll);
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().message(), "exceeded max wait time for SecurityGroupApplied waiter");

  DeleteSecurityGroupInput del;
  del.GroupName = "sgslow01";
  ASSERT_TRUE(client.DeleteSecurityGroup(ctx, &del));
  const auto deleting =
      SecurityGroupDeletedWaiter(client).WaitForOutput(ctx, Named("sgslow01"), kOnePoll);
  ASSERT_FALSE(deleting);
  EXPECT_EQ(deleting.error().message(), "exceeded max wait time for SecurityGroupDeleted waiter");
  EXPECT_TRUE(FakeControl("/_fake/config", R"({"delays": {"security_group_apply": 0,)"
                                           R"( "security_group_delete": 0}})"));
}

}  // namespace securitygroups_call_test
}  // namespace skelvane::sdk::computing
