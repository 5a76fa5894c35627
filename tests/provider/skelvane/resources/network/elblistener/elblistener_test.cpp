// The elastic-load-balancer listener: its ID and the balancer ID taken from it, create (the port
// registered, the ID set before the wait) and an update that moves the listener to another port,
// after which every request and the ID name the new one; the balancer's key is given back on every
// way out.
#include "provider/skelvane/resources/network/elblistener/elblistener.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "sdk/runtime/form.h"
#include "sdk/service/computing/types/elasticloadbalancers.h"
#include "tests/provider/skelvane/resources/computing/loadbalancer/load_balancer_data.h"
#include "tests/provider/skelvane/scripted_cloud.h"

namespace skelvane::provider::elblistener {
namespace {

using Strings = std::vector<std::string>;
using testing::Attrs;
using testing::LbAnswer;
using testing::ScriptedHttp;
using ::testing::StartsWith;

Attrs Defaults(const Attrs& over = {}) {
  Attrs a = {{"elb_id", cty::StringVal("elb-1")},
             {"balancing_type", cty::NumberIntVal(1)},
             {"instance_port", cty::NumberIntVal(8080)},
             {"protocol", cty::StringVal("TCP")},
             {"lb_port", cty::NumberIntVal(80)},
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

std::string Described(const std::string& protocol, int lb_port, int instance_port) {
  return LbAnswer(
      "UlmixDescribeElasticLoadBalancers",
      "<ElasticLoadBalancerDescriptions><member><ElasticLoadBalancerId>elb-1"
      "</ElasticLoadBalancerId><State>available</State><ElasticLoadBalancerListenerDescriptions>"
      "<member><Listener><Protocol>" +
          protocol + "</Protocol><ElasticLoadBalancerPort>" + std::to_string(lb_port) +
          "</ElasticLoadBalancerPort><InstancePort>" + std::to_string(instance_port) +
          "</InstancePort><BalancingType>1</BalancingType><HealthCheck><Target>ICMP</Target>"
          "<Interval>5</Interval><UnhealthyThreshold>1</UnhealthyThreshold></HealthCheck>"
          "</Listener></member></ElasticLoadBalancerListenerDescriptions></member>"
          "</ElasticLoadBalancerDescriptions>");
}

// The members that name the listener in each request: action, ID, protocol, ports.
Strings Named(ScriptedHttp& http) {
  Strings out;
  for (const std::string& body : http.Bodies()) {
    auto form = sdk::form::Parse(body);
    if (!form) {
      out.push_back("?");
      continue;
    }
    const auto first = [&](const char* a, const char* b) {
      const std::string v(form->First(a));
      return v.empty() ? std::string(form->First(b)) : v;
    };
    out.push_back(
        std::string(form->First("Action")) + " " +
        first("ElasticLoadBalancerId", "ElasticLoadBalancers.ElasticLoadBalancerId.1") + " " +
        first("Protocol", "ElasticLoadBalancers.Protocol.1") + " " +
        first("ElasticLoadBalancerPort", "ElasticLoadBalancers.ElasticLoadBalancerPort.1") + " " +
        first("InstancePort", "ElasticLoadBalancers.InstancePort.1"));
  }
  return out;
}

Context Within() {
  return Context::Background().WithTimeout(std::chrono::seconds(30));
}

TEST(ElbListenerId, BalancerIdIsTheFirstPiece) {
  for (const auto& [id, balancer] : std::vector<std::pair<std::string, std::string>>{
           {"elb-1_TCP_80_8080", "elb-1"}, {"elb-1", "elb-1"}, {"", ""}}) {
    auto d = Data("", {}, Defaults());
    d.SetId(id);
    EXPECT_EQ(getELBID(d), balancer) << id;
  }
}

// A listener whose balancer is gone, or whose protocol and port (what the cloud keys it by within
// its balancer) are gone, is gone (deleted outside Terraform): the read clears the ID on each
// not-found code the deleted wait ends on. One found on its protocol and port with another
// instance port is this listener, the port reported as drift.
TEST(ElbListenerRead, GoneWithItsPortOrItsBalancer) {
  struct Case {
    std::string code;
    std::vector<std::string> then;  // the describes that follow
    std::string id;
  };
  const Case cases[] = {
      {"Client.InvalidParameterNotFound.ElasticLoadBalancerPort", {Described("TCP", 81, 8080)}, ""},
      {"Client.InvalidParameterNotFound.Protocol.or.ElasticLoadBalancerPort",
       {Described("UDP", 80, 8080)},
       ""},
      {"Client.InvalidParameterNotFound.ElasticLoadBalancerPort",
       {Described("TCP", 80, 8081), Described("TCP", 80, 8081)},
       "elb-1_TCP_80_8081"},
      {"Client.InvalidParameterNotFound.ElasticLoadBalancer", {}, ""},
      {"Client.InvalidParameterNotFound.ElasticLoadBalancerId", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code + " " + c.id);
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(400, testing::ErrorAnswer(c.code));
    for (const auto& answer : c.then) http->Then(200, answer);
    auto d = Data("elb-1_TCP_80_8080", Defaults(), Defaults());
    const auto diags = read(Within(), d, testing::ScriptedClient(http));
    EXPECT_TRUE(diags.empty()) << diags[0].summary;
    EXPECT_EQ(d.Id(), c.id);
    EXPECT_EQ(http->Bodies().size(), 1 + c.then.size());
  }
}

// Create waits for the balancer by ID alone (holding its key) before it registers the port with
// what the registration takes, waits for it again, then applies the attributes (the listener by
// its planned values), the health check, and reads; the ID is known from the registration on.
TEST(ElbListenerCreate, RegistersWaitsAppliesAndReads) {
  auto http = std::make_shared<ScriptedHttp>();
  http->Then(200, Described("TCP", 80, 8080));  // the balancer takes a change
  http->Then(200, LbAnswer("UlmixRegisterPortWithElasticLoadBalancer", ""));
  for (int i = 0; i < 2; ++i) http->Then(200, Described("TCP", 80, 8080));  // both waits
  http->Then(200, LbAnswer("UlmixModifyElasticLoadBalancerAttributes", ""));
  http->Then(200, Described("TCP", 80, 8080));
  http->Then(200, LbAnswer("UlmixConfigureElasticLoadBalancerHealthCheck", ""));
  http->Then(200, Described("TCP", 80, 8080));
  http->Then(200, Described("TCP", 80, 8080));  // the read
  auto d = Data("", {}, Defaults());
  const auto diags = create(Within(), d, testing::ScriptedClient(http));
  ASSERT_TRUE(diags.empty()) << diags[0].summary;
  EXPECT_EQ(d.Id(), "elb-1_TCP_80_8080");
  EXPECT_EQ(testing::FormBody(expandUlmixRegisterPortWithElasticLoadBalancerInput(d)),
            "ElasticLoadBalancerId=elb-1&Listeners.member.1.BalancingType=1"
            "&Listeners.member.1.Description=&Listeners.member.1.ElasticLoadBalancerPort=80"
            "&Listeners.member.1.InstancePort=8080&Listeners.member.1.Protocol=TCP"
            "&Listeners.member.1.SSLCertificateId=");
  EXPECT_EQ(Named(*http), (Strings{"UlmixDescribeElasticLoadBalancers elb-1   ",
                                   "UlmixRegisterPortWithElasticLoadBalancer elb-1   ",
                                   "UlmixDescribeElasticLoadBalancers elb-1   ",
                                   "UlmixDescribeElasticLoadBalancers elb-1 TCP 80 8080",
                                   "UlmixModifyElasticLoadBalancerAttributes elb-1 TCP 80 8080",
                                   "UlmixDescribeElasticLoadBalancers elb-1 TCP 80 8080",
                                   "UlmixConfigureElasticLoadBalancerHealthCheck elb-1 TCP 80 8080",
                                   "UlmixDescribeElasticLoadBalancers elb-1 TCP 80 8080",
                                   "UlmixDescribeElasticLoadBalancers elb-1 TCP 80 8080"}));

  // A wait that fails after the registration keeps the ID: the listener exists. (The describe
  // finds no answer, and too little time is left for another poll.)
  auto late = std::make_shared<ScriptedHttp>();
  late->Then(200, Described("TCP", 80, 8080));
  late->Then(200, LbAnswer("UlmixRegisterPortWithElasticLoadBalancer", ""));
  auto e = Data("", {}, Defaults());
  const Context over = Context::Background().WithTimeout(std::chrono::seconds(5));
  const auto failed = create(over, e, testing::ScriptedClient(late));
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_THAT(failed[0].summary, StartsWith("failed wait until elb available: "));
  EXPECT_EQ(e.Id(), "elb-1_TCP_80_8080");
}

// A move to another protocol and port: the change names the old listener, the waits and every
// later request the new one, the ID follows. A failed change leaves the ID and gives the key back,
// so the next update of the same balancer does not wait for ever.
TEST(ElbListenerUpdate, MoveNamesTheOldListenerThenTheNew) {
  auto http = std::make_shared<ScriptedHttp>();
  http->Then(200, Described("TCP", 80, 8080));  // the balancer takes a change
  http->Then(200, LbAnswer("UlmixModifyElasticLoadBalancerAttributes", ""));
  http->Then(200, Described("HTTP", 8080, 8080));
  http->Then(200, Described("HTTP", 8080, 8080));  // the servers it holds
  http->Then(200, LbAnswer("UlmixRegisterInstancesWithElasticLoadBalancer", ""));
  http->Then(200, Described("HTTP", 8080, 8080));
  http->Then(200, Described("HTTP", 8080, 8080));  // the read
  auto d = Data("elb-1_TCP_80_8080", Defaults(),
                Defaults({{"protocol", cty::StringVal("HTTP")},
                          {"lb_port", cty::NumberIntVal(8080)},
                          {"instances", cty::SetVal({cty::StringVal("web1")})}}));
  const auto diags = update(Within(), d, testing::ScriptedClient(http));
  ASSERT_TRUE(diags.empty()) << diags[0].summary;
  EXPECT_EQ(d.Id(), "elb-1_HTTP_8080_8080");
  EXPECT_EQ(Named(*http),
            (Strings{"UlmixDescribeElasticLoadBalancers elb-1   ",
                     "UlmixModifyElasticLoadBalancerAttributes elb-1 TCP 80 8080",
                     "UlmixDescribeElasticLoadBalancers elb-1 HTTP 8080 8080",
                     "UlmixDescribeElasticLoadBalancers elb-1 HTTP 8080 8080",
                     "UlmixRegisterInstancesWithElasticLoadBalancer elb-1 HTTP 8080 8080",
                     "UlmixDescribeElasticLoadBalancers elb-1 HTTP 8080 8080",
                     "UlmixDescribeElasticLoadBalancers elb-1 HTTP 8080 8080"}));

  for (int round = 0; round < 2; ++round) {
    auto failing = std::make_shared<ScriptedHttp>();
    failing->Then(200, Described("TCP", 80, 8080));
    failing->Then(400, testing::ErrorAnswer("Client.InvalidParameter.Description"));
    auto e =
        Data("elb-1_TCP_80_8080", Defaults(), Defaults({{"description", cty::StringVal("x")}}));
    const auto failed = update(Within(), e, testing::ScriptedClient(failing));
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_THAT(failed[0].summary, StartsWith("failed updating elb attributes: "));
    EXPECT_EQ(e.Id(), "elb-1_TCP_80_8080");
  }
}

}  // namespace
}  // namespace skelvane::provider::elblistener
