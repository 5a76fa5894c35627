// Both load-balancer families against the fake cloud over real HTTPS, signed: a load balancer
// with two listeners, its health check, servers, filter and options read back through the name
// list; an elastic load balancer that becomes available after a delay, changes with a wait after
// each, and is deleted listener by listener, with the deleted waiter polling the describe by ID
// that the resources send. Runs in the fake-cloud test executable, whose environment starts the
// server and points the client at it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "sdk/service/computing/api_op_elasticloadbalancers.h"
#include "sdk/service/computing/types/elasticloadbalancers.h"
#include "sdk/service/computing/types/loadbalancers.h"
#include "tests/sdk/service/computing/fake_cloud_call_test.h"

namespace skelvane::sdk::computing {
namespace loadbalancers_call_test {

using std::chrono::seconds;

TEST(LoadBalancerCall, ListenersAndTheirSettings) {
  const Client client = FakeClient();
  const Context ctx = Context::Background().WithTimeout(seconds(60));
  ASSERT_TRUE(RunMini(client, ctx, "lbhost01"));

  CreateLoadBalancerInput create;
  create.LoadBalancerName = "lbcall01";
  auto& listeners = create.Listeners.emplace().Member.emplace(2);
  listeners[0].Protocol = "HTTP";
  listeners[0].LoadBalancerPort = 80;
  listeners[0].InstancePort = 8080;
  listeners[1].Protocol = "HTTPS";
  listeners[1].LoadBalancerPort = 443;
  listeners[1].InstancePort = 8443;
  create.NetworkVolume = 20;
  auto created = client.CreateLoadBalancer(ctx, &create);
  ASSERT_TRUE(created) << created.error().message();
  EXPECT_FALSE(created->CreateLoadBalancerResult->DNSName->empty());
  EXPECT_FALSE(created->ResponseMetadata->RequestId->empty());

  auto address = [](auto& in) {
    in.LoadBalancerName = "lbcall01";
    in.LoadBalancerPort = 80;
    in.InstancePort = 8080;
  };
  ConfigureHealthCheckInput health;
  address(health);
  auto& hc = health.HealthCheck.emplace();
  hc.Target = "HTTP:8080";
  hc.Interval = 10;
  hc.UnhealthyThreshold = 3;
  auto configured = client.ConfigureHealthCheck(ctx, &health);
  ASSERT_TRUE(configured) << configured.error().message();
  EXPECT_EQ(configured->ConfigureHealthCheckResult->HealthCheck->Interval, 10);
  RegisterInstancesWithLoadBalancerInput reg;
  address(reg);
  reg.Instances.emplace().Member.emplace(1).front().InstanceId = "lbhost01";
  auto registered = client.RegisterInstancesWithLoadBalancer(ctx, &reg);
  ASSERT_TRUE(registered) << registered.error().message();
  EXPECT_EQ((*registered->RegisterInstancesWithLoadBalancerResult->Instances)[0].InstanceId,
            "lbhost01");
  UpdateLoadBalancerOptionInput option;
  address(option);
  option.SorryPageUpdate.emplace().Enable = true;
  option.SorryPageUpdate->StatusCode = 503;
  option.SessionStickinessPolicyUpdate.emplace().Enable = true;
  ASSERT_TRUE(client.UpdateLoadBalancerOption(ctx, &option));

  // The name list picks one listener; its stickiness is on without a period, which the service
  // sends as an empty element.
  DescribeLoadBalancersInput describe;
  auto& name = describe.LoadBalancerNames.emplace().Member.emplace(1).front();
  name.LoadBalancerName = "lbcall01";
  name.LoadBalancerPort = 80;
  name.InstancePort = 8080;
  auto described = client.DescribeLoadBalancers(ctx, &describe);
  ASSERT_TRUE(described) << described.error().message();
  const auto& list = *described->DescribeLoadBalancersResult->LoadBalancerDescriptions;
  ASSERT_EQ(list.size(), 1u);
  const LoadBalancerDescriptions& d = list[0];
  EXPECT_EQ(d.NetworkVolume, 20);
  EXPECT_TRUE(d.CreatedTime.has_value());
  EXPECT_EQ(d.HealthCheck->Target, "HTTP:8080");
  EXPECT_EQ((*d.Instances)[0].InstanceId, "lbhost01");
  EXPECT_EQ(d.Option->SessionStickinessPolicy->Enabled, true);
  EXPECT_FALSE(d.Option->SessionStickinessPolicy->ExpirationPeriod.has_value());
  EXPECT_EQ(d.Option->SorryPage->StatusCode, 503);
  ASSERT_EQ(d.ListenerDescriptions->size(), 1u);
  EXPECT_EQ((*d.ListenerDescriptions)[0].Listener->LoadBalancerPort, 80);

  DeleteLoadBalancerInput del;
  address(del);
  ASSERT_TRUE(client.DeleteLoadBalancer(ctx, &del));
  auto again = client.DeleteLoadBalancer(ctx, &del);
  ASSERT_FALSE(again);
  EXPECT_EQ(CodeOf(again.error()), "Client.InvalidParameterNotFound.LoadBalancerPort");
  del.LoadBalancerPort = 443;
  del.InstancePort = 8443;
  ASSERT_TRUE(client.DeleteLoadBalancer(ctx, &del));
  auto gone = client.DescribeLoadBalancers(ctx, &describe);
  ASSERT_FALSE(gone);
  EXPECT_EQ(CodeOf(gone.error()), "Client.InvalidParameterNotFound.LoadBalancerName");
}

UlmixDescribeElasticLoadBalancersInput ById(const std::string& id, int port, const char* protocol,
                                            int instance_port) {
  UlmixDescribeElasticLoadBalancersInput in;
  auto& e = in.ElasticLoadBalancers.emplace();
  e.ListOfRequestElasticLoadBalancerId = std::vector<std::string>{id};
  e.ListOfRequestElasticLoadBalancerPort = std::vector<std::int32_t>{port};
  e.ListOfRequestInstancePort = std::vector<std::int32_t>{instance_port};
  e.ListOfRequestProtocol = std::vector<std::string>{protocol};
  return in;
}

template <class Input>
Input Listener(const std::string& id, int port, const char* protocol, int instance_port) {
  Input in;
  in.ElasticLoadBalancerId = id;
  in.ElasticLoadBalancerPort = port;
  in.Protocol = protocol;
  in.InstancePort = instance_port;
  return in;
}

TEST(ElasticLoadBalancerCall, WaitersFollowTheDelays) {
  ASSERT_TRUE(ConfigureFake(R"({"delays": {"elb_create": 0.5, "elb_modify": 0.3,)"
                            R"( "elb_delete": 0.5}})"));
  const Client client = FakeClient();
  const Context ctx = Context::Background().WithTimeout(seconds(90));

  UlmixCreateElasticLoadBalancerInput create;
  create.ElasticLoadBalancerName = "elbcall01";
  create.AvailabilityZones.emplace().Member = std::vector<std::string>{"jp-east-11a"};
  auto& l = create.Listeners.emplace().Member.emplace(1).front();
  l.ElasticLoadBalancerPort = 80;
  l.InstancePort = 80;
  l.Protocol = "HTTP";
  auto& nic = create.NetworkInterface.emplace(1).front();
  nic.NetworkId = "net-COMMON_GLOBAL";
  nic.IsVipNetwork = true;
  auto created = client.UlmixCreateElasticLoadBalancer(ctx, &create);
  ASSERT_TRUE(created) << created.error().message();

  // By name, to learn the ID, as a create does; the balancer is still pending.
  UlmixDescribeElasticLoadBalancersInput by_name;
  by_name.ElasticLoadBalancers.emplace().ListOfRequestElasticLoadBalancerName =
      std::vector<std::string>{"elbcall01"};
  auto named = client.UlmixDescribeElasticLoadBalancers(ctx, &by_name);
  ASSERT_TRUE(named) << named.error().message();
  const auto& first =
      (*named->UlmixDescribeElasticLoadBalancersResult->ElasticLoadBalancerDescriptions)[0];
  EXPECT_EQ(first.State, "pending");
  const std::string id = *first.ElasticLoadBalancerId;

  const ElasticLoadBalancerAvailableWaiter available(
      client, {Quick<ElasticLoadBalancerAvailableWaiterOptions>});
  auto ready = available.WaitForOutput(ctx, ById(id, 80, "HTTP", 80), seconds(20));
  ASSERT_TRUE(ready) << ready.error().message();
  ASSERT_TRUE(*ready);
  const auto& d =
      (*(*ready)->UlmixDescribeElasticLoadBalancersResult->ElasticLoadBalancerDescriptions)[0];
  EXPECT_EQ(d.State, "available");
  EXPECT_EQ((*d.NetworkInterfaces)[0].IsVipNetwork, true);

  // A second listener, then a change of it, each followed by the wait.
  UlmixRegisterPortWithElasticLoadBalancerInput port;
  port.ElasticLoadBalancerId = id;
  auto& https = port.Listeners.emplace().Member.emplace(1).front();
  https.ElasticLoadBalancerPort = 443;
  https.InstancePort = 80;
  https.Protocol = "HTTPS";
  auto added = client.UlmixRegisterPortWithElasticLoadBalancer(ctx, &port);
  ASSERT_TRUE(added) << added.error().message();
  EXPECT_EQ((*added->UlmixRegisterPortWithElasticLoadBalancerResult->Listeners)[0].Protocol,
            "HTTPS");
  ASSERT_TRUE(available.WaitForOutput(ctx, ById(id, 443, "HTTPS", 80), seconds(20)));
  auto modify = Listener<UlmixModifyElasticLoadBalancerAttributesInput>(id, 443, "HTTPS", 80);
  modify.LoadBalancerAttributes.emplace().RequestSorryPage.emplace().Enable = true;
  modify.LoadBalancerAttributes->RequestSorryPage->RedirectUrl = "https://sorry.test/";
  ASSERT_TRUE(client.UlmixModifyElasticLoadBalancerAttributes(ctx, &modify));
  auto changed = available.WaitForOutput(ctx, ById(id, 443, "HTTPS", 80), seconds(20));
  ASSERT_TRUE(changed) << changed.error().message();
  const auto& listener =
      *(*(*(*changed)->UlmixDescribeElasticLoadBalancersResult->ElasticLoadBalancerDescriptions)[0]
             .ElasticLoadBalancerListenerDescriptions)[0]
           .Listener;
  EXPECT_EQ(listener.SorryPage->RedirectUrl, "https://sorry.test/");

  // One listener goes: the describe of it answers its not-found code while the balancer stays.
  const ElasticLoadBalancerDeletedWaiter deleted(client,
                                                 {Quick<ElasticLoadBalancerDeletedWaiterOptions>});
  auto del = Listener<UlmixDeleteElasticLoadBalancerInput>(id, 443, "HTTPS", 80);
  ASSERT_TRUE(client.UlmixDeleteElasticLoadBalancer(ctx, &del));
  auto listener_gone = deleted.WaitForOutput(ctx, ById(id, 443, "HTTPS", 80), seconds(20));
  ASSERT_TRUE(listener_gone) << listener_gone.error().message();
  EXPECT_FALSE(*listener_gone);
  ASSERT_TRUE(available.WaitForOutput(ctx, ById(id, 80, "HTTP", 80), seconds(20)));

  // The last one takes the balancer: it is listed as deleting for the delay, then a describe by
  // ID answers that the ID is not known, which ends the wait as gone.
  del = Listener<UlmixDeleteElasticLoadBalancerInput>(id, 80, "HTTP", 80);
  ASSERT_TRUE(client.UlmixDeleteElasticLoadBalancer(ctx, &del));
  const auto last = ById(id, 80, "HTTP", 80);
  auto deleting = client.UlmixDescribeElasticLoadBalancers(ctx, &last);
  ASSERT_TRUE(deleting) << deleting.error().message();
  EXPECT_EQ((*deleting->UlmixDescribeElasticLoadBalancersResult->ElasticLoadBalancerDescriptions)[0]
                .State,
            "deleting");
  auto gone = deleted.WaitForOutput(ctx, last, seconds(20));
  ASSERT_TRUE(gone) << gone.error().message();
  EXPECT_FALSE(*gone);
  auto unknown = client.UlmixDescribeElasticLoadBalancers(ctx, &last);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(CodeOf(unknown.error()), "Client.InvalidParameterNotFound.ElasticLoadBalancerId");

  // Waiting for a balancer that is gone ends at once: it is gone, the refusal its cause.
  auto never = ElasticLoadBalancerAvailableWaiter(
                   client, {RunOut<ElasticLoadBalancerAvailableWaiterOptions>})
                   .WaitForOutput(ctx, last, kRunOutWait);
  ASSERT_FALSE(never);
  EXPECT_EQ(never.error().message().rfind(
                "the object is gone (the cloud no longer lists it), which ends the "
                "ElasticLoadBalancerAvailable wait: operation error computing: "
                "UlmixDescribeElasticLoadBalancers",
                0),
            0u)
      << never.error().message();
  EXPECT_EQ(CodeOf(never.error()), "Client.InvalidParameterNotFound.ElasticLoadBalancerId");
}

}  // namespace loadbalancers_call_test
}  // namespace skelvane::sdk::computing
