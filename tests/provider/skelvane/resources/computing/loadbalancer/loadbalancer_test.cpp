// The load balancer's import string, request building, the order of the settings requests of
// create and update against a scripted cloud, and the read-back of its describe answer.
#include "provider/skelvane/resources/computing/loadbalancer/loadbalancer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/schema/internal.h"
#include "provider/skelvane/client/listeners/load_balancer.h"
#include "sdk/runtime/form.h"
#include "sdk/service/computing/types/loadbalancers.h"
#include "tests/provider/skelvane/resources/computing/loadbalancer/load_balancer_data.h"
#include "tests/provider/skelvane/scripted_cloud.h"

namespace skelvane::provider::loadbalancer {
namespace {

using listeners::lb::expandDescribeLoadBalancersInput;
using listeners::lb::flatten;
using listeners::lb::getLBID;
using listeners::lb::ImportParts;
using listeners::lb::populateLBFromImport;
using listeners::lb::validateLBImportString;

using Strings = std::vector<std::string>;
using testing::Attrs;
using ::testing::HasSubstr;
using testing::LbAnswer;
using testing::ScriptedHttp;

cty::Value S(const char* s) {
  return cty::StringVal(s);
}
cty::Value I(int64_t v) {
  return cty::NumberIntVal(v);
}
cty::Value Set(const Strings& items) {
  if (items.empty()) return cty::SetValEmpty(cty::Type::String());
  std::vector<cty::Value> v;
  for (const auto& s : items) v.push_back(cty::StringVal(s));
  return cty::SetVal(v);
}

// The attributes of a balancer with every default; `over` replaces some.
Attrs Defaults(const Attrs& over = {}) {
  Attrs a = {{"load_balancer_name", S("lb01")},
             {"accounting_type", S("2")},
             {"healthy_threshold", I(1)},
             {"unhealthy_threshold", I(1)},
             {"health_check_target", S("ICMP")},
             {"health_check_interval", I(5)},
             {"instance_port", I(80)},
             {"load_balancer_port", I(80)},
             {"balancing_type", I(1)},
             {"session_stickiness_policy_enable", cty::BoolVal(false)},
             {"sorry_page_enable", cty::BoolVal(false)},
             {"ip_version", S("v4")},
             {"network_volume", I(10)},
             {"policy_type", S("standard")}};
  for (const auto& [k, v] : over) a[k] = v;
  return a;
}

schema::ResourceData Data(const std::string& id, const Attrs& prior, const Attrs& planned) {
  static const schema::Resource r = New();
  return testing::LbData(r, id, prior, planned);
}
std::string Done(const std::string& action) {
  return LbAnswer(action, "");
}

// A describe answer of balancer `name`; `extra` goes inside its description.
std::string Described(const std::string& name, const std::string& extra = "",
                      const std::string& listener =
                          "<LoadBalancerPort>80</LoadBalancerPort>"
                          "<InstancePort>80</InstancePort>") {
  return LbAnswer(
      "DescribeLoadBalancers",
      "<LoadBalancerDescriptions><member><LoadBalancerName>" + name +
          "</LoadBalancerName><DNSName>" + name +
          ".lb.example</DNSName>"
          "<ListenerDescriptions><member><Listener><BalancingType>1</BalancingType>" +
          listener +
          "</Listener></member></ListenerDescriptions>"
          "<HealthCheck><Target>ICMP</Target><Interval>5</Interval><UnhealthyThreshold>1"
          "</UnhealthyThreshold><HealthyThreshold>1</HealthyThreshold></HealthCheck>"
          "<NextMonthAccountingType>2</NextMonthAccountingType><NetworkVolume>10</NetworkVolume>"
          "<PolicyType>standard</PolicyType>" +
          extra + "</member></LoadBalancerDescriptions>");
}

// The <Instances> of a description.
std::string Servers(const Strings& names) {
  std::string out = "<Instances>";
  for (const auto& n : names) out += "<member><InstanceId>" + n + "</InstanceId></member>";
  return out + "</Instances>";
}

// Each request sent: its action and members, without the protocol's own.
Strings Calls(ScriptedHttp& http) {
  Strings out;
  for (const std::string& body : http.Bodies()) {
    auto form = sdk::form::Parse(body);
    if (!form) {
      out.push_back("?");
      continue;
    }
    std::string line(form->First("Action"));
    for (const auto& [k, values] : form->Sorted()) {
      if (k == "Action" || k == "Version" || k.starts_with("Signature") ||
          k.ends_with("AccessKeyId") || k == "Timestamp" || k == "LoadBalancerName" ||
          k == "LoadBalancerPort" || k == "InstancePort" || k.starts_with("LoadBalancerNames.")) {
        continue;
      }
      for (const auto& v : *values) line += " " + std::string(k) + "=" + v;
    }
    out.push_back(line);
  }
  return out;
}

Context Within() {
  return Context::Background().WithTimeout(std::chrono::seconds(30));
}

TEST(LoadBalancerImport, ImportStrings) {
  struct Case {
    std::string id;
    std::string reason;  // empty: accepted
    ImportParts parts{};
  };
  const std::vector<Case> cases = {
      {"lb01_80_8080", "", {"lb01", 80, 8080}},
      {"web01_+80_8080", "", {"web01", 80, 8080}},
      {"lb01_-1_70000", "", {"lb01", -1, 70000}},  // the import checks no range
      {"lb01_80", "invalid parts"},
      {"lb01_80_8080_1", "invalid parts"},
      {"_80_8080", "elb id must be required"},
      {"lb01_x_8080", "invalid lb port"},
      {"lb01_+-80_8080", "invalid lb port"},  // one sign at most
      {"lb01_++80_8080", "invalid lb port"},
      {"lb01_--80_8080", "invalid lb port"},
      {"lb01_80_+-8080", "invalid instance port"},
      {"lb01_80_", "invalid instance port"},
      {"lb01_99999999999999999999_80", "invalid lb port"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const auto r = validateLBImportString(c.id);
    if (c.reason.empty()) {
      ASSERT_TRUE(r.has_value()) << r.error();
      EXPECT_EQ(r->name, c.parts.name);
      EXPECT_EQ(r->lb_port, c.parts.lb_port);
      EXPECT_EQ(r->instance_port, c.parts.instance_port);
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), "unexpected format of import string (\"" + c.id +
                               "\"), expected LBNAME_LBPORT_INSTANCEPORT: " + c.reason);
    }
  }
  // The ID is the name; the ports come from the import string.
  const schema::Resource res = New();
  schema::ResourceData d(res, cty::NullVal(cty::Type::Dynamic()));
  d.SetId("lb01_80_8080");
  ASSERT_TRUE(populateLBFromImport(d, *validateLBImportString(d.Id())).has_value());
  EXPECT_EQ(getLBID(d), "lb01");
  EXPECT_EQ((std::tuple{d.GetString("load_balancer_name"), d.GetInt("load_balancer_port"),
                        d.GetInt("instance_port")}),
            (std::tuple{std::string("lb01"), int64_t{80}, int64_t{8080}}));
}

TEST(LoadBalancerExpanders, CreateDescribeAndTheBalancerUpdate) {
  EXPECT_EQ(testing::FormBody(expandCreateLoadBalancerInput(Data("", {}, Defaults()))),
            "AccountingType=2&IpVersion=v4&Listeners.member.1.BalancingType=1"
            "&Listeners.member.1.InstancePort=80&Listeners.member.1.LoadBalancerPort=80"
            "&LoadBalancerName=lb01&NetworkVolume=10&PolicyType=standard");
  EXPECT_EQ(
      testing::FormBody(expandDescribeLoadBalancersInput(Data("lb01", Defaults(), Defaults()))),
      "LoadBalancerNames.InstancePort.1=80&LoadBalancerNames.LoadBalancerPort.1=80"
      "&LoadBalancerNames.member.1=lb01");

  struct Case {
    const char* what;
    Attrs planned;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"rename",
       {{"load_balancer_name", S("lb02")}},
       "LoadBalancerName=lb01&LoadBalancerNameUpdate=lb02"},
      {"accounting type alone",
       {{"accounting_type", S("1")}},
       "AccountingTypeUpdate=1&LoadBalancerName=lb01"},
      {"network volume",
       {{"network_volume", I(100)}},
       "LoadBalancerName=lb01&NetworkVolumeUpdate=100"},
      {"balancing type: the current ports name the listener",
       {{"balancing_type", I(2)}},
       "ListenerUpdate.InstancePort=80&ListenerUpdate.Listener.BalancingType=2"
       "&ListenerUpdate.LoadBalancerPort=80&LoadBalancerName=lb01"},
      {"load-balancer port: the prior one names the listener",
       {{"load_balancer_port", I(8080)}},
       "ListenerUpdate.InstancePort=80&ListenerUpdate.Listener.LoadBalancerPort=8080"
       "&ListenerUpdate.LoadBalancerPort=80&LoadBalancerName=lb01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(
        testing::FormBody(expandUpdateLoadBalancer(Data("lb01", Defaults(), Defaults(c.planned)))),
        c.body);
  }
}

// A create with only the required attributes: the create, the health check (its attributes have
// defaults), the read; nothing else differs from empty.
TEST(LoadBalancerCreate, SendsTheHealthCheckAndReads) {
  auto http = std::make_shared<ScriptedHttp>();
  http->Then(200, LbAnswer("CreateLoadBalancer", "<DNSName>lb01.lb.example</DNSName>"));
  http->Then(200, Done("ConfigureHealthCheck"));
  http->Then(200, Described("lb01"));
  auto d = Data("", {}, Defaults());
  const auto diags = create(Within(), d, testing::ScriptedClient(http));
  ASSERT_TRUE(diags.empty()) << diags[0].summary;
  EXPECT_EQ(d.Id(), "lb01");
  EXPECT_EQ(d.GetString("dns_name"), "lb01.lb.example");
  const Strings calls = Calls(*http);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1],
            "ConfigureHealthCheck HealthCheck.HealthyThreshold=1 HealthCheck.Interval=5 "
            "HealthCheck.Target=ICMP HealthCheck.UnhealthyThreshold=1");
  EXPECT_EQ(calls[2].substr(0, 21), "DescribeLoadBalancers");

  // A refused create keeps nothing (a name someone else holds is never adopted); a lost answer
  // keeps the name, so Terraform taints it.
  for (const bool lost : {false, true}) {
    auto h = std::make_shared<ScriptedHttp>();
    if (lost) {
      h->ThenConnectionBreaks();
    } else {
      h->Then(400, testing::ErrorAnswer("Client.InvalidParameterDuplicate.LoadBalancerName"));
    }
    auto f = Data("", {}, Defaults());
    const auto failed = create(Within(), f, testing::ScriptedClient(h));
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_THAT(failed[0].summary, ::testing::StartsWith("failed creating load_balancer: "));
    EXPECT_EQ(f.Id(), lost ? "lb01" : "");
  }
}

// Once the balancer exists, a throttled health check goes again and a 503 to the closing read is
// polled through: the create succeeds.
TEST(LoadBalancerCreate, StepsAfterTheBalancerExistsRideOutPassingAnswers) {
  auto http = std::make_shared<ScriptedHttp>();
  http->Then(200, LbAnswer("CreateLoadBalancer", "<DNSName>lb01.lb.example</DNSName>"));
  http->Then(400, testing::ErrorAnswer("Throttling"));
  http->Then(200, Done("ConfigureHealthCheck"));
  http->Then(503, "<html>busy</html>");
  http->Then(200, Described("lb01"));
  auto d = Data("", {}, Defaults());
  d.MarkNewResource();
  const auto diags = create(Within(), d, testing::ScriptedClient(http));
  ASSERT_TRUE(diags.empty()) << diags[0].summary;
  const Strings calls = Calls(*http);
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[1], calls[2]);
  EXPECT_EQ(calls[1].substr(0, 20), "ConfigureHealthCheck");
  EXPECT_EQ(calls[3], calls[4]);
  EXPECT_EQ(calls[3].substr(0, 21), "DescribeLoadBalancers");
}

// Every group of settings in its order, each addressing the listener by its new name and ports.
TEST(LoadBalancerUpdate, GroupsInOrderAfterTheRename) {
  auto http = std::make_shared<ScriptedHttp>();
  for (const char* action :
       {"UpdateLoadBalancer", "UpdateLoadBalancerOption", "", "RegisterInstancesWithLoadBalancer",
        "DeregisterInstancesFromLoadBalancer", "SetFilterForLoadBalancer",
        "SetFilterForLoadBalancer", "SetLoadBalancerListenerSSLCertificate",
        "UlmixSetLoadBalancerSSLPoliciesOfListener", "UlmixSetLoadBalancerSSLPoliciesOfListener"}) {
    // The servers the listener holds, read before they change.
    http->Then(200, *action ? Done(action) : Described("lb02", Servers({"a", "b"})));
  }
  http->Then(200, Described("lb02"));
  const Attrs prior = Defaults(
      {{"instances", Set({"a", "b"})}, {"filter", Set({"192.0.2.1"})}, {"filter_type", S("1")}});
  const Attrs planned = Defaults({{"load_balancer_name", S("lb02")},
                                  {"instances", Set({"b", "c"})},
                                  {"filter", Set({"192.0.2.2"})},
                                  {"filter_type", S("1")},
                                  {"session_stickiness_policy_enable", cty::BoolVal(true)},
                                  {"session_stickiness_policy_expiration_period", I(10)},
                                  {"ssl_certificate_id", S("cert1")},
                                  {"ssl_policy_id", S("1")},
                                  {"ssl_policy_name", S("p1")}});
  auto d = Data("lb01", prior, planned);
  const auto diags = update(Within(), d, testing::ScriptedClient(http));
  ASSERT_TRUE(diags.empty()) << diags[0].summary;
  EXPECT_EQ(d.Id(), "lb02");
  EXPECT_EQ(Calls(*http),
            (Strings{"UpdateLoadBalancer LoadBalancerNameUpdate=lb02",
                     "UpdateLoadBalancerOption SessionStickinessPolicyUpdate.Enable=true "
                     "SessionStickinessPolicyUpdate.ExpirationPeriod=10",
                     "DescribeLoadBalancers",
                     "RegisterInstancesWithLoadBalancer Instances.member.1.InstanceId=c",
                     "DeregisterInstancesFromLoadBalancer Instances.member.1.InstanceId=a",
                     "SetFilterForLoadBalancer FilterType=1 IPAddresses.member.1.AddOnFilter=true "
                     "IPAddresses.member.1.IPAddress=192.0.2.2",
                     "SetFilterForLoadBalancer FilterType=1 IPAddresses.member.1.AddOnFilter=false "
                     "IPAddresses.member.1.IPAddress=192.0.2.1",
                     "SetLoadBalancerListenerSSLCertificate SSLCertificateId=cert1",
                     "UlmixSetLoadBalancerSSLPoliciesOfListener SSLPolicyId=1",
                     "UlmixSetLoadBalancerSSLPoliciesOfListener SSLPolicyName=p1",
                     "DescribeLoadBalancers"}));
  for (const std::string& body : http->Bodies()) {
    if (body.find("Action=UpdateLoadBalancer&") != std::string::npos) continue;
    EXPECT_THAT(body, HasSubstr("lb02")) << body;
  }

  // Switching off and emptying: the option without its period, the certificate and the policy
  // removals; a failure stops the update before the read.
  auto off = std::make_shared<ScriptedHttp>();
  off->Then(200, Done("UpdateLoadBalancerOption"));
  off->Then(200, Described("lb01"));
  off->Then(200, Done("UnsetLoadBalancerListenerSSLCertificate"));
  off->Then(400, testing::ErrorAnswer("Client.InvalidParameterNotFound.SSLPolicy"));
  auto e = Data("lb01",
                Defaults({{"sorry_page_enable", cty::BoolVal(true)},
                          {"sorry_page_status_code", I(503)},
                          {"ssl_certificate_id", S("cert1")},
                          {"ssl_policy_id", S("1")},
                          {"ssl_policy_name", S("p1")}}),
                Defaults({{"sorry_page_status_code", I(503)},
                          {"ssl_policy_id", S("")},
                          {"ssl_policy_name", S("")}}));
  const auto failed = update(Within(), e, testing::ScriptedClient(off));
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_THAT(failed[0].summary, ::testing::StartsWith("failed updating load balancer unset "));
  EXPECT_EQ(Calls(*off),
            (Strings{"UpdateLoadBalancerOption SorryPageUpdate.Enable=false",
                     "DescribeLoadBalancers", "UnsetLoadBalancerListenerSSLCertificate",
                     "UlmixUnsetLoadBalancerSSLPoliciesOfListener"}));
}

// The members are brought from what the listener holds to the configured ones, not from the
// prior state's names. A server renamed in the same apply ("a" to "c"): whether the cloud
// carried the rename into the listener or took the server out of it, no deregistration of a name
// that no server has any more fails the update. A server replaced under its name ("a", the same
// in the state and the plan) is outside the listener; one renamed and left out is held under
// its new name.
TEST(LoadBalancerUpdate, TheMembersGoFromWhatTheListenerHoldsToTheConfiguredOnes) {
  struct Case {
    const char* what;
    Strings prior, planned, held;
    Strings sent;
  };
  for (const Case& c : {
           Case{"as the state says",
                {"a", "b"},
                {"b", "c"},
                {"a", "b"},
                {"RegisterInstancesWithLoadBalancer Instances.member.1.InstanceId=c",
                 "DeregisterInstancesFromLoadBalancer Instances.member.1.InstanceId=a"}},
           Case{"the rename carried", {"a", "b"}, {"b", "c"}, {"b", "c"}, {}},
           Case{"the server taken out",
                {"a", "b"},
                {"b", "c"},
                {"b"},
                {"RegisterInstancesWithLoadBalancer Instances.member.1.InstanceId=c"}},
           Case{"the server replaced",
                {"a", "b"},
                {"a", "b"},
                {"b"},
                {"RegisterInstancesWithLoadBalancer Instances.member.1.InstanceId=a"}},
           Case{"renamed and left out",
                {"a", "b"},
                {"b"},
                {"b", "c"},
                {"DeregisterInstancesFromLoadBalancer Instances.member.1.InstanceId=c"}},
       }) {
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(200, Described("lb01", Servers(c.held)));
    for (const auto& call : c.sent) http->Then(200, Done(call.substr(0, call.find(' '))));
    http->Then(200, Described("lb01", Servers(c.planned)));
    auto d = Data("lb01", Defaults({{"instances", Set(c.prior)}}),
                  Defaults({{"instances", Set(c.planned)}}));
    const auto diags = update(Within(), d, testing::ScriptedClient(http));
    ASSERT_TRUE(diags.empty()) << c.what << ": " << diags[0].summary;
    Strings want = {"DescribeLoadBalancers"};
    want.insert(want.end(), c.sent.begin(), c.sent.end());
    want.push_back("DescribeLoadBalancers");
    EXPECT_EQ(Calls(*http), want) << c.what;
  }
}

// A refused UpdateLoadBalancer changed nothing: the update marks it as a refused change of what
// the balancer is found by, so that the framework's state keeps the name and ports (the identity
// attributes). With the planned ones the next read would look for a listener that does not exist
// and forget the balancer, and the next apply would make a second one.
TEST(LoadBalancerUpdate, RefusedKeepsTheAddressTheBalancerIsFoundBy) {
  auto http = std::make_shared<ScriptedHttp>();
  http->Then(400, testing::ErrorAnswer("Client.InvalidParameterValue.LoadBalancerPort"));
  auto d = Data("lb01", Defaults(),
                Defaults({{"load_balancer_name", S("lb02")},
                          {"load_balancer_port", I(81)},
                          {"instance_port", I(8080)},
                          {"network_volume", I(20)}}));
  const auto diags = update(Within(), d, testing::ScriptedClient(http));
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_THAT(diags[0].summary, ::testing::StartsWith("failed updating load balancer "));
  EXPECT_EQ(
      Calls(*http),
      (Strings{"UpdateLoadBalancer ListenerUpdate.InstancePort=80 "
               "ListenerUpdate.Listener.InstancePort=8080 "
               "ListenerUpdate.Listener.LoadBalancerPort=81 ListenerUpdate.LoadBalancerPort=80 "
               "LoadBalancerNameUpdate=lb02 NetworkVolumeUpdate=20"}));
  EXPECT_EQ(d.Id(), "lb01");
  EXPECT_TRUE(d.core().rename_failed);
  EXPECT_FALSE(d.core().rename_unknown);
}

TEST(LoadBalancerRead, DescribeAnswers) {
  struct Case {
    const char* what;
    std::string answer;
    std::string id;       // after the read
    std::string summary;  // empty: no error
  };
  const std::vector<Case> cases = {
      {"empty list: gone", LbAnswer("DescribeLoadBalancers", "<LoadBalancerDescriptions/>"), "",
       ""},
      {"no list: an error", LbAnswer("DescribeLoadBalancers", ""), "lb01",
       "failed reading: the answer holds no LoadBalancerDescriptions element"},
      {"another balancer", Described("lb09"), "lb01",
       "unable to find load balancer within: \"lb09\""},
      {"no listener",
       LbAnswer("DescribeLoadBalancers",
                "<LoadBalancerDescriptions><member><LoadBalancerName>lb01"
                "</LoadBalancerName></member></LoadBalancerDescriptions>"),
       "lb01", "failed reading: the description of load balancer \"lb01\" holds no listener"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(200, c.answer);
    auto d = Data("lb01", Defaults(), Defaults());
    const auto diags = read(Within(), d, testing::ScriptedClient(http));
    EXPECT_EQ(d.Id(), c.id);
    if (c.summary.empty()) {
      EXPECT_TRUE(diags.empty());
    } else {
      ASSERT_EQ(diags.size(), 1u);
      EXPECT_EQ(diags[0].summary, c.summary);
    }
  }
  // The balancer's not-found code: gone; another code: an error.
  for (const char* code : {"Client.InvalidParameterNotFound.LoadBalancerName",
                           "Client.InvalidParameterNotFound.Instance"}) {
    SCOPED_TRACE(code);
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(400, testing::ErrorAnswer(code));
    auto d = Data("lb01", Defaults(), Defaults());
    const auto diags = read(Within(), d, testing::ScriptedClient(http));
    const bool gone = !std::string(code).ends_with("Instance");
    EXPECT_EQ(d.Id(), gone ? "" : "lb01");
    EXPECT_EQ(diags.size(), gone ? 0u : 1u);
  }
}

// A balancer that holds no listener on the state's port pair (its ports changed outside
// Terraform, or by an update whose answer was lost) is looked up by its name, which the cloud
// keys it by: the listener on the state's load-balancer port, or the balancer's only listener,
// is this one, its ports reported as drift; a balancer gone is gone; one holding only other
// listeners is an error that names them, never a deletion.
TEST(LoadBalancerRead, ABalancerWithoutTheStatesPortsIsFoundByItsName) {
  const auto listener = [](int lb_port, int instance_port) {
    return "<LoadBalancerPort>" + std::to_string(lb_port) + "</LoadBalancerPort><InstancePort>" +
           std::to_string(instance_port) + "</InstancePort>";
  };
  const std::string next = "</Listener></member><member><Listener>";
  struct Case {
    const char* what;
    std::optional<std::string> whole;  // the describe by name alone (nullopt: not found)
    std::string id;                    // after the read
    int lb_port, instance_port;        // after the read
    std::string summary;               // empty: no error
  };
  const Case cases[] = {
      {"the same load-balancer port, another instance port",
       Described("lb01", "", listener(80, 81) + next + listener(8080, 80)), "lb01", 80, 81, ""},
      {"the balancer's only listener", Described("lb01", "", listener(90, 91)), "lb01", 90, 91, ""},
      {"other listeners only", Described("lb01", "", listener(90, 80) + next + listener(8080, 80)),
       "lb01", 80, 80,
       "failed reading: load balancer \"lb01\" holds no listener on load-balancer port 80 and "
       "instance port 80: it holds lb01_90_80, lb01_8080_80"},
      {"the balancer gone", std::nullopt, "", 80, 80, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(400, testing::ErrorAnswer("Client.InvalidParameterNotFound.LoadBalancerPort"));
    if (c.whole) {
      http->Then(200, *c.whole);
      http->Then(200, Described("lb01", "", listener(c.lb_port, c.instance_port)));
    } else {
      http->Then(400, testing::ErrorAnswer("Client.InvalidParameterNotFound.LoadBalancerName"));
    }
    auto d = Data("lb01", Defaults(), Defaults());
    const auto diags = read(Within(), d, testing::ScriptedClient(http));
    EXPECT_EQ(d.Id(), c.id);
    if (c.summary.empty()) {
      EXPECT_TRUE(diags.empty()) << diags[0].summary;
    } else {
      ASSERT_EQ(diags.size(), 1u);
      EXPECT_EQ(diags[0].summary, c.summary);
      EXPECT_THAT(diags[0].detail, HasSubstr("terraform import"));
    }
    if (!c.id.empty()) {
      EXPECT_EQ(d.GetInt("load_balancer_port"), c.lb_port);
      EXPECT_EQ(d.GetInt("instance_port"), c.instance_port);
    }
    // The describe by name alone names no port; the one after it the listener found.
    const Strings bodies = http->Bodies();
    ASSERT_GE(bodies.size(), 2u);
    EXPECT_THAT(bodies[1], HasSubstr("LoadBalancerNames.member.1=lb01"));
    EXPECT_THAT(bodies[1], ::testing::Not(HasSubstr("Port")));
    if (c.whole && c.summary.empty()) {
      EXPECT_THAT(bodies.back(),
                  HasSubstr("LoadBalancerNames.LoadBalancerPort.1=" + std::to_string(c.lb_port)));
    }
  }
}

// The balancer lives while it has a listener: a delete while other listeners hold it is refused
// before anything changes (the balancer would stay under its name, and a replacement's create
// fail); with its own listener alone it deletes that; a balancer already gone is done.
TEST(LoadBalancerDelete, RefusedWhileOtherListenersHoldTheBalancer) {
  const std::string other =
      "</Listener></member><member><Listener><LoadBalancerPort>8080</LoadBalancerPort>"
      "<InstancePort>81</InstancePort>";
  struct Case {
    const char* what;
    int status;
    std::string answer;
    Strings calls;
    std::string id;       // after the delete
    std::string summary;  // empty: no error
  };
  const std::vector<Case> cases = {
      {"its own listener alone",
       200,
       Described("lb01"),
       {"DescribeLoadBalancers", "DeleteLoadBalancer"},
       "",
       ""},
      {"another listener",
       200,
       Described("lb01", "",
                 "<LoadBalancerPort>80</LoadBalancerPort><InstancePort>80"
                 "</InstancePort>" +
                     other),
       {"DescribeLoadBalancers"},
       "lb01",
       "failed deleting load_balancer: load balancer \"lb01\" still has the listeners "
       "lb01_8080_81: delete them first"},
      {"gone",
       400,
       testing::ErrorAnswer("Client.InvalidParameterNotFound.LoadBalancerName"),
       {"DescribeLoadBalancers"},
       "",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(c.status, c.answer);
    http->Then(200, Done("DeleteLoadBalancer"));
    auto d = Data("lb01", Defaults(), Defaults());
    const auto diags = del(Within(), d, testing::ScriptedClient(http));
    EXPECT_EQ(Calls(*http), c.calls);
    EXPECT_EQ(d.Id(), c.id);
    if (c.summary.empty()) {
      EXPECT_TRUE(diags.empty()) << diags[0].summary;
    } else {
      ASSERT_EQ(diags.size(), 1u);
      EXPECT_THAT(diags[0].summary, ::testing::StartsWith(c.summary));
    }
  }
}

TEST(LoadBalancerRead, Flatten) {
  // The any-address entry is no filter address; a missing SSL policy or option keeps the values;
  // a disabled sorry page keeps its status code.
  auto http = std::make_shared<ScriptedHttp>();
  http->Then(200,
             Described("lb01",
                       "<Filter><FilterType>2</FilterType><IPAddresses>"
                       "<member><IPAddress>*.*.*.*</IPAddress></member>"
                       "<member><IPAddress>192.0.2.1</IPAddress></member></IPAddresses></Filter>"
                       "<Instances><member><InstanceId>web1</InstanceId></member></Instances>"
                       "<Option><SorryPage><Enabled>false</Enabled><StatusCode>200</StatusCode>"
                       "</SorryPage></Option>"));
  auto d = Data("lb01", Defaults(),
                Defaults({{"ssl_policy_id", S("7")},
                          {"sorry_page_status_code", I(503)},
                          {"session_stickiness_policy_expiration_period", I(9)}}));
  ASSERT_TRUE(read(Within(), d, testing::ScriptedClient(http)).empty());
  EXPECT_EQ(d.GetStringList("filter"), Strings{"192.0.2.1"});
  EXPECT_EQ(d.GetString("filter_type"), "2");
  EXPECT_EQ(d.GetStringList("instances"), Strings{"web1"});
  EXPECT_EQ(d.GetString("ssl_policy_id"), "7");
  EXPECT_EQ(d.GetInt("sorry_page_status_code"), 503);
  EXPECT_EQ(d.GetInt("session_stickiness_policy_expiration_period"), 9);
  EXPECT_EQ(d.GetString("ssl_certificate_id"), "");

  // ip_version follows a DNS name that is an address; a host name leaves it.
  struct Dns {
    const char* name;
    const char* version;
  };
  for (const Dns& c : {Dns{"192.0.2.10", "v4"}, Dns{"::ffff:192.0.2.10", "v4"},
                       Dns{"2001:db8::1", "v6"}, Dns{"lb01.example", "v6"}}) {
    SCOPED_TRACE(c.name);
    sdk::computing::DescribeLoadBalancersOutput out;
    auto& lb =
        out.DescribeLoadBalancersResult.emplace().LoadBalancerDescriptions.emplace().emplace_back();
    lb.LoadBalancerName = "lb01";
    lb.DNSName = c.name;
    lb.ListenerDescriptions.emplace().emplace_back().Listener.emplace();
    auto e = Data("lb01", Defaults(), Defaults({{"ip_version", S("v6")}}));
    ASSERT_TRUE(flatten(e, &out).has_value());
    EXPECT_EQ(e.GetString("ip_version"), c.version);
  }
}

}  // namespace
}  // namespace skelvane::provider::loadbalancer
