// The elastic load balancer's import string, request building, how create finds the balancer it
// made (never another one with the same ports), the order of update's steps with their waits,
// and what its read makes of the cloud's answers.
#include "provider/skelvane/resources/network/elb/elb.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "provider/skelvane/client/kinds.h"
#include "provider/skelvane/client/listeners/elb.h"
#include "sdk/runtime/form.h"
#include "sdk/service/computing/types/elasticloadbalancers.h"
#include "tests/provider/skelvane/resources/computing/loadbalancer/load_balancer_data.h"
#include "tests/provider/skelvane/scripted_cloud.h"

namespace skelvane::provider::elb {
namespace {

using listeners::elb::expandUlmixModifyElasticLoadBalancerAttributesInput;
using listeners::elb::ImportParts;
using listeners::elb::validateELBImportString;

using Strings = std::vector<std::string>;
using testing::Answer;
using testing::Attrs;
using ::testing::HasSubstr;
using testing::LbAnswer;
using testing::ScriptedHttp;
using ::testing::StartsWith;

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
cty::Value Nic(const char* network_id, const char* network_name = nullptr,
               const Strings& system_ips = {}, const char* ip = nullptr) {
  const auto text = [](const char* s) {
    return s ? cty::StringVal(s) : cty::NullVal(cty::Type::String());
  };
  std::vector<std::pair<std::string, cty::Value>> attrs = {{"network_id", text(network_id)},
                                                           {"network_name", text(network_name)},
                                                           {"ip_address", text(ip)},
                                                           {"is_vip_network", cty::BoolVal(true)}};
  if (!system_ips.empty()) {
    std::vector<cty::Value> ips;
    for (const auto& s : system_ips) {
      ips.push_back(cty::ObjectVal({{"system_ip_address", cty::StringVal(s)}}));
    }
    attrs.emplace_back("system_ip_addresses", cty::SetVal(ips));
  }
  return cty::ObjectVal(std::move(attrs));
}

// The attributes of a balancer with every default; `over` replaces some.
Attrs Defaults(const Attrs& over = {}) {
  Attrs a = {{"elb_name", S("elb01")},
             {"availability_zone", S("east-11")},
             {"accounting_type", S("2")},
             {"network_volume", I(10)},
             {"balancing_type", I(1)},
             {"instance_port", I(80)},
             {"protocol", S("HTTP")},
             {"lb_port", I(80)},
             {"unhealthy_threshold", I(1)},
             {"health_check_target", S("ICMP")},
             {"health_check_interval", I(5)},
             {"network_interface", cty::SetVal({Nic("net-COMMON_GLOBAL")})},
             {"session_stickiness_policy_enable", cty::BoolVal(false)},
             {"sorry_page_enable", cty::BoolVal(false)}};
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

// One balancer description: ID, name and what `extra` adds inside it; the listener HTTP 80/80.
std::string Description(const std::string& id, const std::string& name,
                        const std::string& extra = "",
                        const std::string& listener =
                            "<Protocol>HTTP</Protocol>"
                            "<ElasticLoadBalancerPort>80"
                            "</ElasticLoadBalancerPort>"
                            "<InstancePort>80</InstancePort>") {
  return "<member><ElasticLoadBalancerId>" + id + "</ElasticLoadBalancerId>" +
         "<ElasticLoadBalancerName>" + name + "</ElasticLoadBalancerName><State>available</State>" +
         "<AvailabilityZones><member>east-11</member></AvailabilityZones>"
         "<NextMonthAccountingType>2</NextMonthAccountingType><NetworkVolume>10</NetworkVolume>"
         "<DNSName>" +
         id + ".elb.example</DNSName><VersionInformation><Version>1.1</Version>" +
         "</VersionInformation><ElasticLoadBalancerListenerDescriptions><member><Listener>" +
         listener +
         "<BalancingType>1</BalancingType><HealthCheck><Target>ICMP</Target><Interval>5</Interval>"
         "<UnhealthyThreshold>1</UnhealthyThreshold></HealthCheck></Listener></member>"
         "</ElasticLoadBalancerListenerDescriptions>" +
         extra + "</member>";
}
// A balancer as its create with Defaults() made it: what it shows of every setting the create
// sent (its interface, the listener's stickiness and sorry page), with the listener `listener`.
std::string Made(const std::string& id, const std::string& name,
                 const std::string& listener =
                     "<Protocol>HTTP</Protocol><ElasticLoadBalancerPort>80"
                     "</ElasticLoadBalancerPort><InstancePort>80"
                     "</InstancePort>") {
  return Description(
      id, name,
      "<NetworkInterfaces><member><NetworkId>net-COMMON_GLOBAL</NetworkId></member>"
      "</NetworkInterfaces>",
      listener +
          "<SessionStickinessPolicy><Enabled>false</Enabled>"
          "</SessionStickinessPolicy><SorryPage><Enabled>false</Enabled></SorryPage>");
}
std::string Replaced(std::string s, const std::string& from, const std::string& to) {
  return s.replace(s.find(from), from.size(), to);
}
std::string Described(const std::string& descriptions) {
  return LbAnswer(
      "UlmixDescribeElasticLoadBalancers",
      "<ElasticLoadBalancerDescriptions>" + descriptions + "</ElasticLoadBalancerDescriptions>");
}

// Each request sent: its action and members, without the protocol's own and the four that name
// the listener.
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
          k.ends_with("AccessKeyId") || k == "Timestamp" || k == "ElasticLoadBalancerId" ||
          k == "ElasticLoadBalancerPort" || k == "InstancePort" || k == "Protocol" ||
          k.starts_with("ElasticLoadBalancers.")) {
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

TEST(ElbImport, ImportStrings) {
  struct Case {
    std::string id;
    std::string reason;  // empty: accepted
    ImportParts parts{};
  };
  const std::vector<Case> cases = {
      {"elb-1_HTTPS_443_8443", "", {"elb-1", "HTTPS", 443, 8443}},
      {"E_TCP_+80_-1", "", {"E", "TCP", 80, -1}},  // the import checks no range
      {"E_TCP_080_80", "", {"E", "TCP", 80, 80}},
      {"E_TCP_80", "invalid parts"},
      {"E_TCP_80_8080_1", "invalid parts"},
      {"elb_1_TCP_80_80", "invalid parts"},  // an ID holding "_" cannot be imported
      {"_HTTP_80_80", "elb id must be required"},
      {"E_https_443_443", "protocol must be TCP/UDP/HTTP/HTTPS"},
      {"E_TCP_eighty_80", "invalid lb port"},
      {"E_TCP_+-80_80", "invalid lb port"},  // one sign at most
      {"E_TCP_80_+-80", "invalid instance port"},
      {"E_TCP_80_", "invalid instance port"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const auto r = validateELBImportString(c.id);
    if (c.reason.empty()) {
      ASSERT_TRUE(r.has_value()) << r.error();
      EXPECT_EQ(std::tie(r->elb_id, r->protocol, r->lb_port, r->instance_port),
                std::tie(c.parts.elb_id, c.parts.protocol, c.parts.lb_port, c.parts.instance_port));
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), "unexpected format of import string (\"" + c.id +
                               "\"), expected ELBID_PROTOCOL_LBPORT_INSTANCEPORT: " + c.reason);
    }
  }
}

// The import command that an error prints for a listed balancer is what the import reads: its ID
// with its own listener's protocol and ports, whatever the create that listed it sends.
TEST(ElbImport, TheImportIdAnErrorPrintsIsTheOneTheImportReads) {
  for (const char* protocol : {"TCP", "UDP", "HTTP", "HTTPS"}) {
    SCOPED_TRACE(protocol);
    const auto d = Data(
        "", {}, Defaults({{"protocol", S("HTTP")}, {"lb_port", I(80)}, {"instance_port", I(80)}}));
    sdk::computing::ElasticLoadBalancerDescriptions listed;
    listed.ElasticLoadBalancerId = "elb-7";
    auto& listener =
        listed.ElasticLoadBalancerListenerDescriptions.emplace().emplace_back().Listener.emplace();
    listener.Protocol = protocol;
    listener.ElasticLoadBalancerPort = 8443;
    listener.InstancePort = 443;
    const std::string printed = kinds::kElbs.import_id(listed, &d);
    const auto r = validateELBImportString(printed);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(
        std::tie(r->elb_id, r->protocol, r->lb_port, r->instance_port),
        std::make_tuple(std::string("elb-7"), std::string(protocol), int64_t{8443}, int64_t{443}));
  }
}

TEST(ElbExpanders, CreateRequest) {
  struct Case {
    const char* what;
    Attrs over;
    std::string body;
  };
  const std::string common =
      "AccountingType=2&AvailabilityZones.member.1=east-11&ElasticLoadBalancerName=elb01"
      "&Listeners.member.1.BalancingType=1&Listeners.member.1.Description="
      "&Listeners.member.1.ElasticLoadBalancerPort=80";
  const std::string tail =
      "&Listeners.member.1.InstancePort=80&Listeners.member.1.Protocol=HTTP"
      "&Listeners.member.1.SSLCertificateId=&Listeners.member.1.Session.StickinessPolicy.Enable="
      "false&Listeners.member.1.SorryPage.Enable=false&Listeners.member.1.SorryPage.RedirectUrl=";
  const std::vector<Case> cases = {
      // ICMP: neither path nor codes go out, whatever is configured; an interface without an
      // address sends none, but its ID and name even when empty.
      {"icmp target",
       {{"health_check_path", S("/x")}, {"health_check_expectation_http_code", Set({"2xx"})}},
       common +
           "&Listeners.member.1.HealthCheck.Interval=5&Listeners.member.1.HealthCheck.Target=ICMP"
           "&Listeners.member.1.HealthCheck.UnhealthyThreshold=1" +
           tail +
           "&NetworkInterface.1.IsVipNetwork=true&NetworkInterface.1.NetworkId=net-COMMON_GLOBAL"
           "&NetworkInterface.1.NetworkName=&NetworkVolume=10"},
      // HTTP: both go out (an empty code set as an empty list); a LAN by name with its two system
      // addresses; the stickiness period and method once set.
      {"http target",
       {{"health_check_target", S("HTTP:80")},
        {"health_check_expectation_http_code", Set({})},
        {"session_stickiness_policy_method", S("2")},
        {"session_stickiness_policy_expiration_period", I(10)},
        {"network_interface",
         cty::SetVal({Nic(nullptr, "lan1", {"10.0.0.2", "10.0.0.3"}, "10.0.0.1")})}},
       common +
           "&Listeners.member.1.HealthCheck.Expectation.member=&Listeners.member.1.HealthCheck."
           "Interval=5"
           "&Listeners.member.1.HealthCheck.Path=&Listeners.member.1.HealthCheck.Target=HTTP%3A80"
           "&Listeners.member.1.HealthCheck.UnhealthyThreshold=1"
           "&Listeners.member.1.InstancePort=80&Listeners.member.1.Protocol=HTTP"
           "&Listeners.member.1.SSLCertificateId=&Listeners.member.1.Session.StickinessPolicy."
           "Enable=false&Listeners.member.1.Session.StickinessPolicy.ExpirationPeriod=10"
           "&Listeners.member.1.Session.StickinessPolicy.Method=2"
           "&Listeners.member.1.SorryPage.Enable=false&Listeners.member.1.SorryPage.RedirectUrl="
           "&NetworkInterface.1.IpAddress=10.0.0.1&NetworkInterface.1.IsVipNetwork=true"
           "&NetworkInterface.1.NetworkId=&NetworkInterface.1.NetworkName=lan1"
           "&NetworkInterface.1.SystemIpAddresses.1.SystemIpAddress=10.0.0.2"
           "&NetworkInterface.1.SystemIpAddresses.2.SystemIpAddress=10.0.0.3&NetworkVolume=10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(testing::FormBody(
                  expandUlmixCreateElasticLoadBalancerInput(Data("", {}, Defaults(c.over)))),
              c.body);
  }
}

TEST(ElbExpanders, ListenerChangeNamesThePriorListener) {
  struct Case {
    const char* what;
    std::string id;  // empty: the create path
    Attrs prior, planned;
    std::string body;
  };
  const std::string settings =
      "&LoadBalancerAttributes.Session.StickinessPolicy.Enable=false"
      "&LoadBalancerAttributes.SorryPage.Enable=false&LoadBalancerAttributes.SorryPage."
      "RedirectUrl=";
  const std::vector<Case> cases = {
      {"port of an existing balancer: the old port named, the new one carried", "elb-1", Defaults(),
       Defaults({{"lb_port", I(8080)}}),
       "ElasticLoadBalancerId=elb-1&ElasticLoadBalancerPort=80&InstancePort=80"
       "&LoadBalancerAttributes.AdditionalAttributes.member.1.Key=protocol"
       "&LoadBalancerAttributes.AdditionalAttributes.member.1.Value=HTTP"
       "&LoadBalancerAttributes.AdditionalAttributes.member.2.Key=description"
       "&LoadBalancerAttributes.AdditionalAttributes.member.2.Value="
       "&LoadBalancerAttributes.AdditionalAttributes.member.3.Key=elasticLoadBalancerPort"
       "&LoadBalancerAttributes.AdditionalAttributes.member.3.Value=8080"
       "&LoadBalancerAttributes.AdditionalAttributes.member.4.Key=instancePort"
       "&LoadBalancerAttributes.AdditionalAttributes.member.4.Value=80"
       "&LoadBalancerAttributes.AdditionalAttributes.member.5.Key=balancingType"
       "&LoadBalancerAttributes.AdditionalAttributes.member.5.Value=1" +
           settings + "&Protocol=HTTP"},
      {"protocol HTTPS to HTTP: named by HTTPS, no certificate pair", "elb-1",
       Defaults({{"protocol", S("HTTPS")}, {"ssl_certificate_id", S("c1")}}),
       Defaults({{"ssl_certificate_id", S("c1")}}),
       "ElasticLoadBalancerId=elb-1&ElasticLoadBalancerPort=80&InstancePort=80"
       "&LoadBalancerAttributes.AdditionalAttributes.member.1.Key=protocol"
       "&LoadBalancerAttributes.AdditionalAttributes.member.1.Value=HTTP"
       "&LoadBalancerAttributes.AdditionalAttributes.member.2.Key=description"
       "&LoadBalancerAttributes.AdditionalAttributes.member.2.Value="
       "&LoadBalancerAttributes.AdditionalAttributes.member.3.Key=elasticLoadBalancerPort"
       "&LoadBalancerAttributes.AdditionalAttributes.member.3.Value=80"
       "&LoadBalancerAttributes.AdditionalAttributes.member.4.Key=instancePort"
       "&LoadBalancerAttributes.AdditionalAttributes.member.4.Value=80"
       "&LoadBalancerAttributes.AdditionalAttributes.member.5.Key=balancingType"
       "&LoadBalancerAttributes.AdditionalAttributes.member.5.Value=1" +
           settings + "&Protocol=HTTPS"},
      {"HTTPS on the create path: the planned port, the sixth pair",
       "",
       {},
       Defaults({{"protocol", S("HTTPS")}, {"lb_port", I(443)}, {"ssl_certificate_id", S("c1")}}),
       "ElasticLoadBalancerId=elb-1&ElasticLoadBalancerPort=443&InstancePort=80"
       "&LoadBalancerAttributes.AdditionalAttributes.member.1.Key=protocol"
       "&LoadBalancerAttributes.AdditionalAttributes.member.1.Value=HTTPS"
       "&LoadBalancerAttributes.AdditionalAttributes.member.2.Key=description"
       "&LoadBalancerAttributes.AdditionalAttributes.member.2.Value="
       "&LoadBalancerAttributes.AdditionalAttributes.member.3.Key=elasticLoadBalancerPort"
       "&LoadBalancerAttributes.AdditionalAttributes.member.3.Value=443"
       "&LoadBalancerAttributes.AdditionalAttributes.member.4.Key=instancePort"
       "&LoadBalancerAttributes.AdditionalAttributes.member.4.Value=80"
       "&LoadBalancerAttributes.AdditionalAttributes.member.5.Key=balancingType"
       "&LoadBalancerAttributes.AdditionalAttributes.member.5.Value=1"
       "&LoadBalancerAttributes.AdditionalAttributes.member.6.Key=sslCertificateId"
       "&LoadBalancerAttributes.AdditionalAttributes.member.6.Value=c1" +
           settings + "&Protocol=HTTPS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto d = Data(c.id, c.prior, c.planned);
    EXPECT_EQ(testing::FormBody(expandUlmixModifyElasticLoadBalancerAttributesInput(d, "elb-1")),
              c.body);
  }
  // The name goes out only on a rename of an existing balancer.
  EXPECT_EQ(testing::FormBody(expandUlmixUpdateElasticLoadBalancerInput(Data("", {}, Defaults()))),
            "AccountingTypeUpdate=2&ElasticLoadBalancerId=&NetworkVolumeUpdate=10");
  EXPECT_EQ(testing::FormBody(expandUlmixUpdateElasticLoadBalancerInput(
                Data("elb-1", Defaults(), Defaults({{"elb_name", S("elb02")}})))),
            "AccountingTypeUpdate=2&ElasticLoadBalancerId=elb-1"
            "&ElasticLoadBalancerNameUpdate=elb02&NetworkVolumeUpdate=10");
}

// Create learns the new balancer's ID by its name: another balancer answering the describe
// (the same ports, another name), or one of the name with another listener, is never taken; none
// or several of the name fail clearly and keep nothing; a create without a name is refused before
// anything is sent.
TEST(ElbCreate, NeverAdoptsAnotherBalancer) {
  const std::string other = Made("elb-other", "other");
  struct Case {
    const char* what;
    Attrs over;
    std::string describe;  // the answer of the describe by name; empty: no call
    std::string id;        // after create
    std::string summary;   // empty: success
  };
  const std::vector<Case> cases = {
      {"ours among another with the same ports",
       {},
       Described(other + Made("elb-1", "elb01")),
       "elb-1",
       ""},
      {"only another",
       {},
       Described(other),
       "",
       "failed creating elb: no elastic load balancer named \"elb01\" that agrees with the create "
       "is listed after it"},
      {"two of the name",
       {},
       Described(Made("elb-1", "elb01") + Made("elb-2", "elb01")),
       "",
       "failed creating elb: no elastic load balancer named \"elb01\" that agrees with the create "
       "is listed after it"},
      {"of the name with another listener: another configuration's",
       {},
       Described(Made("elb-1", "elb01",
                      "<Protocol>HTTP</Protocol><ElasticLoadBalancerPort>8080"
                      "</ElasticLoadBalancerPort><InstancePort>80</InstancePort>")),
       "",
       "failed creating elb: no elastic load balancer named \"elb01\" that agrees with the create "
       "is listed after it"},
      {"no list",
       {},
       LbAnswer("UlmixDescribeElasticLoadBalancers", ""),
       "",
       "failed creating elb: no elastic load balancer named \"elb01\" that agrees with the create "
       "is listed after it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto http = std::make_shared<ScriptedHttp>();
    if (!c.describe.empty()) {
      http->Then(200, Described(""));  // before the create: none of the name
      http->Then(200, LbAnswer("UlmixCreateElasticLoadBalancer", "<DNSName>x</DNSName>"));
      http->Then(200, c.describe);
    }
    // After a success: the waits and settings of update, then the read.
    http->Otherwise([&](const sdk::HttpRequest& req) -> sdk::Result<sdk::HttpResponse> {
      sdk::HttpResponse r;
      r.StatusCode = 200;
      r.Body = req.Body.find("Action=UlmixDescribeElasticLoadBalancers&") != std::string::npos
                   ? Described(Made("elb-1", "elb01"))
                   : Done("UlmixModifyElasticLoadBalancerAttributes");
      return r;
    });
    auto d = Data("", {}, Defaults(c.over));
    const auto diags = create(Within(), d, testing::ScriptedClient(http), testing::NewRun());
    EXPECT_EQ(d.Id(), c.id);
    if (c.summary.empty()) {
      EXPECT_TRUE(diags.empty()) << diags[0].summary;
      EXPECT_EQ(d.GetString("elb_id"), "elb-1");
    } else {
      ASSERT_EQ(diags.size(), 1u);
      EXPECT_EQ(diags[0].summary, c.summary);
    }
    if (c.describe.empty()) {
      EXPECT_TRUE(http->Bodies().empty());
    }
  }
}

// A create whose answer is lost keeps the balancer only on proof: its name, held after the
// request by a balancer of the listener it sent, and by no balancer before it (it stays in the
// state with the error, and Terraform taints it). A name held before, a holder with another
// listener (another configuration's, made while the answer was lost), or nothing listed after
// proves nothing: the state keeps nothing. A success answer while the name was held before (the
// cloud refused a duplicate, but the answer came back empty) is no proof either. A refusal of the
// taken name keeps nothing and names the holder with its import command.
TEST(ElbCreate, ALostAnswerKeepsTheBalancerItsNameProves) {
  const std::string lost = testing::ErrorAnswer("Server.InternalError");
  const std::string duplicate =
      testing::ErrorAnswer("Client.InvalidParameterDuplicate.ElasticLoadBalancer");
  const std::string theirs = Made("elb-0", "elb01");
  const std::string held =
      "The name \"elb01\" is held by the elastic load balancer \"elb-0\", which may belong to "
      "another configuration";
  const std::string import = "`terraform import <ADDRESS> elb-0_HTTP_80_80`";
  struct Case {
    const char* what;
    std::string before;
    int status;
    std::string answer;
    int after_status;  // 0: no listing after the create
    std::string after;
    const char* id;
    std::vector<std::string> named = {};  // in the error's detail
  };
  for (const Case& c : std::vector<Case>{
           {"made", Described(Made("elb-other", "other")), 503, lost, 200,
            Described(Made("elb-other", "other") + Made("elb-1", "elb01")), "elb-1"},
           {"the name held before",
            Described(theirs),
            503,
            lost,
            200,
            Described(theirs + Made("elb-1", "elb01")),
            "",
            {held, import}},
           {"another's listener under the name",
            Described(""),
            503,
            lost,
            200,
            Described(Made("elb-0", "elb01",
                           "<Protocol>TCP</Protocol><ElasticLoadBalancerPort>80"
                           "</ElasticLoadBalancerPort><InstancePort>80</InstancePort>")),
            "",
            {"is now held by the elastic load balancer \"elb-0\", which appeared after",
             "it shows protocol otherwise than this create sent it"}},
           {"not listed: the listing after refused", Described(theirs), 503, lost, 403,
            testing::ErrorAnswer("Client.UnauthorizedOperation"), ""},
           {"an empty success while the name was held",
            Described(theirs),
            200,
            LbAnswer("UlmixCreateElasticLoadBalancer", ""),
            200,
            Described(theirs),
            "",
            {"answered success, but the name \"elb01\" was held before", held, import}},
           {"refused: the name held before",
            Described(theirs),
            400,
            duplicate,
            0,
            "",
            "",
            {held, import}},
           {"refused: the name taken since",
            Described(""),
            400,
            duplicate,
            200,
            Described(theirs),
            "",
            {held, import}},
       }) {
    SCOPED_TRACE(c.what);
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(200, c.before);
    http->Then(c.status, c.answer);
    if (c.after_status != 0) http->Then(c.after_status, c.after);
    auto d = Data("", {}, Defaults());
    const auto diags = create(Within(), d, testing::ScriptedClient(http), testing::NewRun());
    ASSERT_EQ(diags.size(), 1u);
    EXPECT_THAT(diags[0].summary, StartsWith("failed creating elb: "));
    EXPECT_EQ(diags[0].detail.find("may exist") != std::string::npos, *c.id != '\0');
    EXPECT_EQ(d.Id(), c.id);
    for (const std::string& text : c.named) {
      EXPECT_THAT(diags[0].summary + "\n" + diags[0].detail, HasSubstr(text));
    }
    EXPECT_EQ(http->Bodies().size(), c.after_status != 0 ? 3u : 2u);
  }
}

// The read of an unconfirmed create (a state of an earlier version) forgets the resource and
// takes no balancer of the name, not even one that was not listed before it.
TEST(ElbRead, ForgetsAnUnconfirmedCreate) {
  auto http = std::make_shared<ScriptedHttp>();
  http->Then(200, Described(Made("elb-0", "elb01") + Made("elb-1", "elb01")));
  auto d = Data("unconfirmed-create:elb-0", Defaults(), Defaults());
  const auto diags = New().read(Within(), d, testing::ScriptedSet(http));
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_FALSE(diags[0].IsError());
  EXPECT_THAT(diags[0].detail, ::testing::HasSubstr("elb-1_"));
  EXPECT_EQ(d.Id(), "");
  EXPECT_EQ(Calls(*http).size(), 1u);
}

// A balancer left changing by an interrupted run refuses a delete: the delete waits until it is
// available; one already being deleted is waited for until it is gone, and nothing is sent.
TEST(ElbDelete, WaitsOutAPassingState) {
  const auto in = [](const char* state) {
    return Described(Replaced(Description("elb-1", "elb01"), "<State>available",
                              std::string("<State>") + state));
  };
  const std::string gone =
      testing::ErrorAnswer("Client.InvalidParameterNotFound.ElasticLoadBalancer");
  struct Case {
    const char* state;
    std::vector<std::pair<int, std::string>> answers;
    Strings actions;
  };
  for (const Case& c : std::vector<Case>{
           {"pending",
            {{200, in("pending")},
             {200, in("available")},
             {200, Done("UlmixDeleteElasticLoadBalancer")},
             {400, gone}},
            {"UlmixDescribeElasticLoadBalancers", "UlmixDescribeElasticLoadBalancers",
             "UlmixDeleteElasticLoadBalancer", "UlmixDescribeElasticLoadBalancers"}},
           {"deleting",
            {{200, in("deleting")}, {400, gone}},
            {"UlmixDescribeElasticLoadBalancers", "UlmixDescribeElasticLoadBalancers"}},
       }) {
    SCOPED_TRACE(c.state);
    auto http = std::make_shared<ScriptedHttp>();
    for (const auto& [status, body] : c.answers) http->Then(status, body);
    auto d = Data("elb-1", Defaults(), Defaults());
    const auto diags = del(Within(), d, testing::ScriptedClient(http));
    ASSERT_TRUE(diags.empty()) << diags[0].summary;
    Strings actions;
    for (const std::string& call : Calls(*http)) actions.push_back(call.substr(0, call.find(' ')));
    EXPECT_EQ(actions, c.actions);
    EXPECT_EQ(d.Id(), "");
  }
}

// Every group of settings in its order, each followed by its wait, the servers added before the
// removed ones, the route table replaced on the association the state holds.
TEST(ElbUpdate, StepsInOrderEachFollowedByItsWait) {
  auto http = std::make_shared<ScriptedHttp>();
  const std::string available = Described(Description("elb-1", "elb02"));
  http->Then(200, available);  // out of any passing state before the first step
  for (const char* action :
       {"UlmixModifyElasticLoadBalancerAttributes", "UlmixUpdateElasticLoadBalancer",
        "UlmixConfigureElasticLoadBalancerHealthCheck", "",
        "UlmixRegisterInstancesWithElasticLoadBalancer",
        "UlmixDeregisterInstancesFromElasticLoadBalancer"}) {
    if (!*action) {
      // The servers the listener holds, read before they change.
      http->Then(200, Described(Replaced(Description("elb-1", "elb02"), "</Listener>",
                                         "<Instances><member><InstanceId>a</InstanceId></member>"
                                         "<member><InstanceId>b</InstanceId></member></Instances>"
                                         "</Listener>")));
      continue;
    }
    http->Then(200, Done(action));
    http->Then(200, available);
  }
  http->Then(200, Answer("UlmixReplaceRouteTableAssociationWithElasticLoadBalancer",
                         "<return>true</return>"));
  http->Then(200, available);
  http->Then(200, available);  // the read
  const Attrs prior = Defaults({{"instances", Set({"a", "b"})},
                                {"route_table_id", S("rt-1")},
                                {"route_table_association_id", S("assoc-1")}});
  const Attrs planned = Defaults({{"elb_name", S("elb02")},
                                  {"description", S("web")},
                                  {"health_check_interval", I(30)},
                                  {"instances", Set({"b", "c"})},
                                  {"route_table_id", S("rt-2")}});
  auto d = Data("elb-1", prior, planned);
  const auto diags = update(Within(), d, testing::ScriptedClient(http));
  ASSERT_TRUE(diags.empty()) << diags[0].summary;
  const Strings calls = Calls(*http);
  ASSERT_EQ(calls.size(), 15u);
  EXPECT_EQ(calls[0], "UlmixDescribeElasticLoadBalancers");
  EXPECT_THAT(calls[1], StartsWith("UlmixModifyElasticLoadBalancerAttributes "));
  EXPECT_THAT(calls[1], ::testing::HasSubstr("member.2.Value=web"));
  EXPECT_EQ(calls[3],
            "UlmixUpdateElasticLoadBalancer AccountingTypeUpdate=2 "
            "ElasticLoadBalancerNameUpdate=elb02 NetworkVolumeUpdate=10");
  EXPECT_EQ(calls[5],
            "UlmixConfigureElasticLoadBalancerHealthCheck HealthCheck.Interval=30 "
            "HealthCheck.Target=ICMP HealthCheck.UnhealthyThreshold=1");
  EXPECT_EQ(calls[8],
            "UlmixRegisterInstancesWithElasticLoadBalancer Instances.member.1.InstanceId=c");
  EXPECT_EQ(calls[10],
            "UlmixDeregisterInstancesFromElasticLoadBalancer Instances.member.1.InstanceId=a");
  EXPECT_EQ(calls[12],
            "UlmixReplaceRouteTableAssociationWithElasticLoadBalancer AssociationId=assoc-1 "
            "RouteTableId=rt-2");
  for (size_t i : {2u, 4u, 6u, 7u, 9u, 11u, 13u, 14u}) {
    EXPECT_EQ(calls[i], "UlmixDescribeElasticLoadBalancers") << i;
  }

  // A failed step stops the update: no wait, no later step, no read.
  auto failing = std::make_shared<ScriptedHttp>();
  failing->Then(200, Described(Description("elb-1", "elb01")));
  failing->Then(400, testing::ErrorAnswer("Client.InvalidParameter.Description"));
  auto e =
      Data("elb-1", Defaults(), Defaults({{"description", S("x")}, {"network_volume", I(20)}}));
  const auto failed = update(Within(), e, testing::ScriptedClient(failing));
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_THAT(failed[0].summary, StartsWith("failed updating elb attributes: "));
  EXPECT_EQ(failing->Bodies().size(), 2u);
  EXPECT_EQ(e.Id(), "elb-1");
}

TEST(ElbRead, DescribeAnswers) {
  struct Case {
    const char* what;
    int status;
    std::string answer;
    std::string id;       // after the read
    std::string summary;  // empty: no error
    std::string then{};   // the refusal of the describe by ID alone that follows, if any
  };
  const std::string balancer_gone =
      testing::ErrorAnswer("Client.InvalidParameterNotFound.ElasticLoadBalancerId");
  const std::vector<Case> cases = {
      {"empty list", 200, Described(""), "", ""},
      {"not-found code", 400,
       testing::ErrorAnswer("Client.InvalidParameterNotFound.ElasticLoadBalancerId"), "", ""},
      {"a balancer without listeners", 200,
       Described("<member><ElasticLoadBalancerId>elb-1</ElasticLoadBalancerId>"
                 "<ElasticLoadBalancerListenerDescriptions/></member>"),
       "", ""},
      {"the port's not-found code, then the balancer's", 400,
       testing::ErrorAnswer("Client.InvalidParameterNotFound.ElasticLoadBalancerPort"), "", "",
       balancer_gone},
      {"the protocol's or port's not-found code, then the balancer's", 400,
       testing::ErrorAnswer("Client.InvalidParameterNotFound.Protocol.or.ElasticLoadBalancerPort"),
       "", "", balancer_gone},
      {"another not-found code", 400,
       testing::ErrorAnswer("Client.InvalidParameterNotFound.Instance"), "elb-1",
       "failed reading: "},
      {"no list element", 200, LbAnswer("UlmixDescribeElasticLoadBalancers", ""), "elb-1",
       "failed reading: the answer holds no ElasticLoadBalancerDescriptions element"},
      {"another balancer first", 200, Described(Description("elb-2", "elb02")), "elb-1",
       "unable to find elb within: []types.ElasticLoadBalancerDescriptions{"},
      {"a network volume that is no number", 200,
       Described(
           Replaced(Description("elb-1", "elb01"), "<NetworkVolume>10<", "<NetworkVolume>ten<")),
       "elb-1", "failed reading: the network volume \"ten\" of elb \"elb-1\" is not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(c.status, c.answer);
    if (!c.then.empty()) http->Then(400, c.then);
    auto d = Data("elb-1", Defaults(), Defaults());
    const auto diags = read(Within(), d, testing::ScriptedClient(http));
    EXPECT_EQ(d.Id(), c.id);
    if (c.summary.empty()) {
      EXPECT_TRUE(diags.empty()) << diags[0].summary;
    } else {
      ASSERT_EQ(diags.size(), 1u);
      EXPECT_THAT(diags[0].summary, StartsWith(c.summary));
    }
  }
}

// A balancer that holds no listener on the state's protocol and ports (changed outside Terraform,
// or by an update whose answer was lost) is looked up by its ID alone: the listener on the
// state's protocol and port, or the balancer's only listener, is this one, its values reported
// as drift; one holding only other listeners is an error that names them, never a deletion.
TEST(ElbRead, ABalancerWithoutTheStatesListenerIsFoundByItsId) {
  const auto listener = [](const char* protocol, int lb_port, int instance_port) {
    return std::string("<Protocol>") + protocol + "</Protocol><ElasticLoadBalancerPort>" +
           std::to_string(lb_port) + "</ElasticLoadBalancerPort><InstancePort>" +
           std::to_string(instance_port) + "</InstancePort>";
  };
  const auto balancer = [](const std::string& listeners) {
    return Described(Description("elb-1", "elb01", "", listeners));
  };
  const std::string next = "<BalancingType>1</BalancingType></Listener></member><member><Listener>";
  struct Case {
    const char* what;
    std::string whole;  // the describe by ID alone
    std::string protocol;
    int lb_port, instance_port;  // after the read
    std::string summary;         // empty: no error
  };
  const Case cases[] = {
      {"the same protocol and port, another instance port",
       balancer(listener("HTTP", 80, 81) + next + listener("TCP", 80, 80)), "HTTP", 80, 81, ""},
      {"the balancer's only listener", balancer(listener("TCP", 90, 91)), "TCP", 90, 91, ""},
      {"other listeners only",
       balancer(listener("TCP", 80, 80) + next + listener("HTTP", 8080, 80)), "HTTP", 80, 80,
       "failed reading: elb \"elb-1\" holds no listener on protocol HTTP, port 80 and instance "
       "port 80: it holds elb-1_TCP_80_80, elb-1_HTTP_8080_80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(400,
               testing::ErrorAnswer("Client.InvalidParameterNotFound.ElasticLoadBalancerPort"));
    http->Then(200, c.whole);
    http->Then(200, balancer(listener(c.protocol.c_str(), c.lb_port, c.instance_port)));
    auto d = Data("elb-1", Defaults(), Defaults());
    const auto diags = read(Within(), d, testing::ScriptedClient(http));
    EXPECT_EQ(d.Id(), "elb-1");
    if (c.summary.empty()) {
      ASSERT_TRUE(diags.empty()) << diags[0].summary;
      EXPECT_EQ(http->Bodies().size(), 3u);
      EXPECT_THAT(http->Bodies().back(),
                  ::testing::HasSubstr("ElasticLoadBalancerPort.1=" + std::to_string(c.lb_port)));
    } else {
      ASSERT_EQ(diags.size(), 1u);
      EXPECT_EQ(diags[0].summary, c.summary);
      EXPECT_THAT(diags[0].detail, ::testing::HasSubstr("terraform import"));
    }
    EXPECT_EQ(d.GetString("protocol"), c.protocol);
    EXPECT_EQ(d.GetInt("lb_port"), c.lb_port);
    EXPECT_EQ(d.GetInt("instance_port"), c.instance_port);
    // The describe by ID alone names no listener.
    EXPECT_THAT(http->Bodies()[1], ::testing::Not(::testing::HasSubstr("Port")));
  }
}

// Each interface comes back in the form the configuration gives it: a LAN by name with the
// system addresses the cloud reports, the common network by ID alone, a LAN interface nothing
// configured by ID and name. A switched-off stickiness keeps its unset method (the cloud's
// placeholder would show as a change on every plan); a switched-on one reads the method as text.
TEST(ElbRead, InterfacesAsConfiguredAndStickiness) {
  const std::string nics =
      "<NetworkInterfaces>"
      "<member><NetworkId>net-COMMON_GLOBAL</NetworkId><NetworkName>net-COMMON_GLOBAL"
      "</NetworkName><IpAddress>203.0.113.9</IpAddress><IsVipNetwork>true</IsVipNetwork>"
      "</member>"
      "<member><NetworkId>net-1</NetworkId><NetworkName>lan1</NetworkName><IpAddress>10.0.0.1"
      "</IpAddress><IsVipNetwork>false</IsVipNetwork><SystemIpAddresses><member>"
      "<SystemIpAddress>10.0.0.2</SystemIpAddress></member><member><SystemIpAddress>10.0.0.3"
      "</SystemIpAddress></member></SystemIpAddresses></member>"
      "<member><NetworkId>net-2</NetworkId><NetworkName>lan2</NetworkName>"
      "<IsVipNetwork>false</IsVipNetwork></member></NetworkInterfaces>";
  const auto listener = [](const char* stickiness) {
    return std::string(
               "<Protocol>HTTP</Protocol><ElasticLoadBalancerPort>80</ElasticLoadBalancerPort>"
               "<InstancePort>80</InstancePort><SessionStickinessPolicy>") +
           stickiness + "</SessionStickinessPolicy>";
  };
  const Attrs configured = Defaults(
      {{"network_interface",
        cty::SetVal({Nic("net-COMMON_GLOBAL"), Nic(nullptr, "lan1", {"a", "b"}, "10.0.0.1")})}});

  auto http = std::make_shared<ScriptedHttp>();
  http->Then(200, Described(Description("elb-1", "elb01", nics,
                                        listener("<Enabled>false</Enabled><Method>1</Method>"
                                                 "<ExpirationPeriod></ExpirationPeriod>"))));
  const auto rows_of = [](const schema::ResourceData& d) {
    Strings rows;
    for (const cty::Value& el : d.GetSet("network_interface").List()) {
      std::string row;
      for (const char* k : {"network_id", "network_name", "ip_address"}) {
        const cty::Value v = el.GetAttr(k);
        row += (v.IsNull() ? std::string("-") : std::string(v.AsString())) + "|";
      }
      row += el.GetAttr("is_vip_network").AsBool() ? "vip" : "-";
      const cty::Value ips = el.GetAttr("system_ip_addresses");
      if (!ips.IsNull()) {
        for (const cty::Value& ip : ips.Elements())
          row += "|" + schema::ElementString(ip, "system_ip_address");
      }
      rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  auto d = Data("elb-1", configured, configured);
  ASSERT_TRUE(read(Within(), d, testing::ScriptedClient(http)).empty());
  EXPECT_EQ(rows_of(d), (Strings{"-|lan1|10.0.0.1|-|10.0.0.2|10.0.0.3", "net-2|lan2|-|-",
                                 "net-COMMON_GLOBAL|-|-|vip"}));

  // After an import (nothing configured): a LAN by ID and name, with the addresses the answer
  // holds; the common network by ID.
  auto imported_http = std::make_shared<ScriptedHttp>();
  imported_http->Then(200, Described(Description("elb-1", "elb01", nics, listener(""))));
  auto imported = Data("elb-1", Defaults(), Defaults());
  ASSERT_TRUE(read(Within(), imported, testing::ScriptedClient(imported_http)).empty());
  EXPECT_EQ(rows_of(imported), (Strings{"net-1|lan1|10.0.0.1|-|10.0.0.2|10.0.0.3", "net-2|lan2|-|-",
                                        "net-COMMON_GLOBAL|-|-|vip"}));
  EXPECT_EQ(d.GetString("session_stickiness_policy_method"), "");
  EXPECT_EQ(std::tuple(d.GetString("dns_name"), d.GetString("version"), d.GetString("elb_id"),
                       d.GetString("availability_zone")),
            std::tuple(std::string("elb-1.elb.example"), std::string("1.1"), std::string("elb-1"),
                       std::string("east-11")));

  auto on = std::make_shared<ScriptedHttp>();
  on->Then(200, Described(Description("elb-1", "elb01", "",
                                      listener("<Enabled>true</Enabled><Method>2</Method>"
                                               "<ExpirationPeriod>30</ExpirationPeriod>"))));
  auto e = Data("elb-1", Defaults(), Defaults());
  ASSERT_TRUE(read(Within(), e, testing::ScriptedClient(on)).empty());
  EXPECT_EQ(std::tuple(e.GetBool("session_stickiness_policy_enable"),
                       e.GetString("session_stickiness_policy_method"),
                       e.GetInt("session_stickiness_policy_expiration_period")),
            std::tuple(true, std::string("2"), int64_t{30}));
}

}  // namespace
}  // namespace skelvane::provider::elb
