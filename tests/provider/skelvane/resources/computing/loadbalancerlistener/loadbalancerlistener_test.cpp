// The load-balancer listener against a scripted cloud: the port registration and its ID, the
// listener change that moves the ID before the later requests, and a policy type that is not
// the balancer's, refused before anything is registered.
#include "provider/skelvane/resources/computing/loadbalancerlistener/loadbalancerlistener.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sdk/runtime/form.h"
#include "sdk/service/computing/types/loadbalancers.h"
#include "tests/provider/skelvane/resources/computing/loadbalancer/load_balancer_data.h"
#include "tests/provider/skelvane/scripted_cloud.h"

namespace skelvane::provider::loadbalancerlistener {
namespace {

using Strings = std::vector<std::string>;
using testing::Attrs;
using ::testing::HasSubstr;
using testing::LbAnswer;
using testing::ScriptedHttp;

Attrs Defaults(const Attrs& over = {}) {
  Attrs a = {{"load_balancer_name", cty::StringVal("web01")},
             {"load_balancer_port", cty::NumberIntVal(80)},
             {"instance_port", cty::NumberIntVal(443)},
             {"balancing_type", cty::NumberIntVal(1)},
             {"healthy_threshold", cty::NumberIntVal(1)},
             {"unhealthy_threshold", cty::NumberIntVal(1)},
             {"health_check_target", cty::StringVal("ICMP")},
             {"health_check_interval", cty::NumberIntVal(5)},
             {"session_stickiness_policy_enable", cty::BoolVal(false)},
             {"sorry_page_enable", cty::BoolVal(false)}};
  for (const auto& [k, v] : over) a[k] = v;
  return a;
}

schema::ResourceData Data(const std::string& id, const Attrs& prior, const Attrs& planned) {
  static const schema::Resource r = New();
  return testing::LbData(r, id, prior, planned);
}

std::string Described(int lb_port, const char* policy = "standard", int instance_port = 443) {
  return LbAnswer(
      "DescribeLoadBalancers",
      "<LoadBalancerDescriptions><member><LoadBalancerName>web01</LoadBalancerName>"
      "<ListenerDescriptions><member><Listener><BalancingType>1</BalancingType><LoadBalancerPort>" +
          std::to_string(lb_port) + "</LoadBalancerPort><InstancePort>" +
          std::to_string(instance_port) +
          "</InstancePort></Listener></member>"
          "</ListenerDescriptions><HealthCheck><Target>ICMP</Target><Interval>5</Interval>"
          "<UnhealthyThreshold>1</UnhealthyThreshold><HealthyThreshold>1</HealthyThreshold>"
          "</HealthCheck><PolicyType>" +
          policy + "</PolicyType></member></LoadBalancerDescriptions>");
}

// The action and the listener's address of each request.
Strings Calls(ScriptedHttp& http) {
  Strings out;
  for (const std::string& body : http.Bodies()) {
    const auto form = sdk::form::Parse(body);
    if (!form) {
      out.push_back("?");
      continue;
    }
    std::string line(form->First("Action"));
    line += " " + std::string(form->First("LoadBalancerName")) +
            std::string(form->First("LoadBalancerNames.member.1"));
    const std::string_view port = form->Has("LoadBalancerPort")
                                      ? form->First("LoadBalancerPort")
                                      : form->First("LoadBalancerNames.LoadBalancerPort.1");
    if (!port.empty()) line += " " + std::string(port);
    out.push_back(line);
  }
  return out;
}

Context Within() {
  return Context::Background().WithTimeout(std::chrono::seconds(30));
}

// A listener whose balancer is gone, or whose load-balancer port (what the cloud keys a
// listener by within its balancer) is gone, is gone (deleted outside Terraform): the read clears
// the ID, so the plan creates it again instead of failing on every refresh. One found on its
// load-balancer port with another instance port is this listener, the port reported as drift.
TEST(LoadBalancerListenerRead, GoneWithItsPortOrItsBalancer) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, std::string>> answers;  // status, body
    std::string id;
  };
  const std::string port_gone =
      testing::ErrorAnswer("Client.InvalidParameterNotFound.LoadBalancerPort");
  const Case cases[] = {
      {"the balancer gone",
       {{400, testing::ErrorAnswer("Client.InvalidParameterNotFound.LoadBalancerName")}},
       ""},
      {"no listener on its load-balancer port", {{400, port_gone}, {200, Described(8080)}}, ""},
      {"its load-balancer port on another instance port",
       {{400, port_gone},
        {200, Described(80, "standard", 444)},
        {200, Described(80, "standard", 444)}},
       "web01_80_444"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto http = std::make_shared<ScriptedHttp>();
    for (const auto& [status, body] : c.answers) http->Then(status, body);
    auto d = Data("web01_80_443", Defaults(), Defaults());
    const auto diags = read(Within(), d, testing::ScriptedClient(http));
    EXPECT_TRUE(diags.empty()) << diags[0].summary;
    EXPECT_EQ(d.Id(), c.id);
    EXPECT_EQ(http->Bodies().size(), c.answers.size());
  }
}

TEST(LoadBalancerListenerCreate, RegistersThePortThenSettingsThenReads) {
  auto http = std::make_shared<ScriptedHttp>();
  http->Then(200, LbAnswer("RegisterPortWithLoadBalancer", ""));
  http->Then(200, LbAnswer("ConfigureHealthCheck", ""));
  http->Then(200, Described(80, "ats"));
  auto d = Data("", {}, Defaults());
  const auto diags = create(Within(), d, testing::ScriptedClient(http));
  ASSERT_TRUE(diags.empty()) << diags[0].summary;
  EXPECT_EQ(d.Id(), "web01_80_443");
  EXPECT_EQ(d.GetString("policy_type"), "ats");  // the balancer's, when none is configured
  EXPECT_EQ(Calls(*http),
            (Strings{"RegisterPortWithLoadBalancer web01", "ConfigureHealthCheck web01 80",
                     "DescribeLoadBalancers web01 80"}));
  EXPECT_THAT(http->Bodies()[0],
              HasSubstr("Listeners.member.1.BalancingType=1&Listeners.member.1.InstancePort=443"
                        "&Listeners.member.1.LoadBalancerPort=80&LoadBalancerName=web01"));
}

// A configured policy type is checked against the balancer before anything is registered; a
// matching one, or a balancer that cannot tell, lets the create go on.
TEST(LoadBalancerListenerCreate, APolicyTypeThatIsNotTheBalancersIsRefused) {
  auto http = std::make_shared<ScriptedHttp>();
  http->Then(200, Described(8080, "ats"));
  auto d = Data("", {}, Defaults({{"policy_type", cty::StringVal("standard")}}));
  const auto diags = create(Within(), d, testing::ScriptedClient(http));
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags[0].summary,
            "policy_type \"standard\" differs from the policy type \"ats\" of load balancer "
            "\"web01\": a listener takes the policy type of its load balancer (leave policy_type "
            "out, or set it to \"ats\")");
  EXPECT_EQ(d.Id(), "");
  EXPECT_EQ(Calls(*http), (Strings{"DescribeLoadBalancers web01"}));

  auto ok = std::make_shared<ScriptedHttp>();
  ok->Then(200, Described(8080, "ats"));
  ok->Then(200, LbAnswer("RegisterPortWithLoadBalancer", ""));
  ok->Then(200, LbAnswer("ConfigureHealthCheck", ""));
  ok->Then(200, Described(80, "ats"));
  auto m = Data("", {}, Defaults({{"policy_type", cty::StringVal("ats")}}));
  const auto fine = create(Within(), m, testing::ScriptedClient(ok));
  ASSERT_TRUE(fine.empty()) << fine[0].summary;
  EXPECT_EQ(m.Id(), "web01_80_443");
}

// Moving the load-balancer port: one listener change naming the old ports with the new port
// alone in the listener; the ID, the later requests and the read use the new port.
TEST(LoadBalancerListenerUpdate, APortChangeMovesTheId) {
  auto http = std::make_shared<ScriptedHttp>();
  http->Then(200, LbAnswer("UpdateLoadBalancer", ""));
  http->Then(200, Described(8080));  // the servers it holds: none, as configured
  http->Then(200, LbAnswer("ConfigureHealthCheck", ""));
  http->Then(200, Described(8080));
  auto d = Data("web01_80_443", Defaults(),
                Defaults({{"load_balancer_port", cty::NumberIntVal(8080)},
                          {"health_check_interval", cty::NumberIntVal(30)}}));
  const auto diags = update(Within(), d, testing::ScriptedClient(http));
  ASSERT_TRUE(diags.empty()) << diags[0].summary;
  EXPECT_EQ(d.Id(), "web01_8080_443");
  EXPECT_EQ(Calls(*http),
            (Strings{"UpdateLoadBalancer web01", "DescribeLoadBalancers web01 8080",
                     "ConfigureHealthCheck web01 8080", "DescribeLoadBalancers web01 8080"}));
  EXPECT_EQ(testing::FormBody(expandUpdateLoadBalancer(d)),
            "ListenerUpdate.InstancePort=443&ListenerUpdate.Listener.LoadBalancerPort=8080"
            "&ListenerUpdate.LoadBalancerPort=80&LoadBalancerName=web01");

  // A refused change keeps the ID and sends nothing more.
  auto refused = std::make_shared<ScriptedHttp>();
  refused->Then(400, testing::ErrorAnswer("Client.InvalidParameterDuplicate.LoadBalancerPort"));
  auto r =
      Data("web01_80_443", Defaults(), Defaults({{"load_balancer_port", cty::NumberIntVal(81)}}));
  const auto failed = update(Within(), r, testing::ScriptedClient(refused));
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_THAT(failed[0].summary, ::testing::StartsWith("failed updating load balancer "));
  EXPECT_EQ(r.Id(), "web01_80_443");
  EXPECT_EQ(refused->Bodies().size(), 1u);
}

}  // namespace
}  // namespace skelvane::provider::loadbalancerlistener
