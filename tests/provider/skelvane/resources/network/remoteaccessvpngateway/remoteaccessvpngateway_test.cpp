// The remote-access VPN gateway's requests (create, the order of an update's steps, users applied
// by difference), what its read makes of the cloud's answers (passwords kept by user name, the
// outside interface left out), the answers that lack what the read needs, and its private-LAN key.
#include "provider/skelvane/resources/network/remoteaccessvpngateway/remoteaccessvpngateway.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/schema/set.h"
#include "sdk/service/computing/types/remoteaccessvpngateways.h"
#include "tests/provider/skelvane/scripted_cloud.h"
#include "tests/provider/skelvane/validation.h"

namespace skelvane::provider::remoteaccessvpngateway {
namespace {

using testing::Answer;
using testing::ErrorAnswer;
using testing::FormValue;
using testing::ScriptedHttp;
using Attrs = std::vector<std::pair<std::string, std::string>>;

// One user as the tests write it. An empty password or description stands for an attribute that is
// not set, because Object passes each field through Text.
struct User {
  std::string name, password, description;
};

// Builds the states and diffs that the tests hand to create, read and update. GoogleTest
// constructs a new fixture for each test, so the schema and the deadline are never shared between
// tests, but the cases of a table loop do share them.
class RemoteAccessVpnGateway : public ::testing::Test {
 protected:
  // modifyPause lives outside the fixture and outlasts a test, hence the pair: zero here keeps the
  // updates from sleeping between steps, and TearDown sets three seconds again for whatever runs
  // next in the process.
  void SetUp() override { modifyPause = std::chrono::nanoseconds::zero(); }
  void TearDown() override { modifyPause = std::chrono::seconds(3); }

  const schema::Resource r = New();
  // The minute starts when the fixture is constructed and covers the whole test, so all cases of a
  // table loop draw on the same one.
  const Context ctx =
      Context::Background().WithDeadline(Context::Clock::now() + std::chrono::minutes(1));

  // Turns "" into a typed null, so a test can leave an attribute unset by passing an empty string.
  // With ip = "", for example, the interface has an ip_address that is null rather than empty.
  static cty::Value Text(const std::string& s) {
    return s.empty() ? cty::NullVal(cty::Type::String()) : cty::StringVal(s);
  }
  // Produces a complete gateway state from fixed defaults, so that a test spells out only what
  // matters to it. The same function makes prior and planned states, which therefore differ in
  // nothing but the arguments.
  cty::Value Object(const std::string& id, const Attrs& attrs, const std::vector<User>& users,
                    const std::string& network_id = "net-1", const std::string& ip = "10.0.0.5") {
    schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
    EXPECT_TRUE(d.Set("type", "small").has_value());
    EXPECT_TRUE(d.Set("accounting_type", "2").has_value());
    EXPECT_TRUE(d.Set("pool_network_cidr", "192.168.100.0/24").has_value());
    EXPECT_TRUE(d.Set("ssl_certificate_id", "ssl-1").has_value());
    EXPECT_TRUE(d.Set("cipher_suite", std::vector<std::string>{"AES256-GCM-SHA384"}).has_value());
    EXPECT_TRUE(
        d.Set("network_interface", cty::ListVal({cty::ObjectVal({{"network_id", Text(network_id)},
                                                                 {"ip_address", Text(ip)}})}))
            .has_value());
    // The set hashes its elements by the schema of the user attribute itself. Name, password and
    // description are all given for each element, null where empty, so that every element has the
    // same shape.
    schema::Set set(schema::SetHashFor(r.schema.at("user")));
    for (const User& u : users) {
      set.Add(cty::ObjectVal({{"name", Text(u.name)},
                              {"password", Text(u.password)},
                              {"description", Text(u.description)}}));
    }
    EXPECT_TRUE(d.Set("user", set).has_value());
    // The overrides must come after the defaults, since the later Set wins: {"accounting_type",
    // "1"} replaces the "2" set above. An attribute without a default, such as ca_certificate_id,
    // is present only if it is passed here.
    for (const auto& [k, v] : attrs) EXPECT_TRUE(d.Set(k, v).has_value()) << k;
    // The ID has to be set before State() is taken, or the returned object would not carry it.
    d.SetId(id);
    return d.State();
  }
  // Makes the diff of an existing gateway. The defaults are equal on both sides, so only the
  // arguments show as changes: an attribute in both with different values is a change, one only in
  // planned an addition, and one only in prior a removal.
  schema::ResourceData Updating(const Attrs& prior, const Attrs& planned,
                                const std::vector<User>& prior_users = {},
                                const std::vector<User>& planned_users = {}) {
    return {r, Object("ravgw-1", prior, prior_users), Object("ravgw-1", planned, planned_users)};
  }
};

// An answer that lists one available gateway, which also ends a wait at its first poll. Two
// details are there for the read to tell apart: the current accounting type (1) differs from next
// month's (2), and the net-COMMON_GLOBAL interface stands before the one on net-1. The users
// argument is inserted as raw item elements, so "" gives an empty user set.
std::string Described(const std::string& id, const std::string& users = "") {
  return Answer("DescribeRemoteAccessVpnGateways",
                "<remoteAccessVpnGatewaySet><item><remoteAccessVpnGatewayId>" + id +
                    "</remoteAccessVpnGatewayId><status>available</status>"
                    "<remoteAccessVpnGatewayName>ravgw</remoteAccessVpnGatewayName>"
                    "<accountingType>1</accountingType>"
                    "<nextMonthAccountingType>2</nextMonthAccountingType>"
                    "<remoteAccessVpnGatewayType>small</remoteAccessVpnGatewayType>"
                    "<poolNetworkCidr>192.168.100.0/24</poolNetworkCidr>"
                    "<sslCertificateId>ssl-1</sslCertificateId><cipherSuiteSet><item>"
                    "<cipherSuite>AES256-GCM-SHA384</cipherSuite></item></cipherSuiteSet>"
                    "<networkInterfaceSet><item><ulmixNetworkId>net-COMMON_GLOBAL</ulmixNetworkId>"
                    "<privateIpAddress>203.0.113.9</privateIpAddress></item><item>"
                    "<ulmixNetworkId>net-1</ulmixNetworkId><privateIpAddress>10.0.0.5"
                    "</privateIpAddress></item></networkInterfaceSet><remoteUserSet>" +
                    users + "</remoteUserSet></item></remoteAccessVpnGatewaySet>");
}
const std::string kConfig =
    Answer("DescribeRemoteAccessVpnGatewayClientConfig", "<fileData>Y2xpZW50</fileData>");

// A scripted cloud that answers every call: describes with `described`, the rest with success.
std::shared_ptr<ScriptedHttp> Cloud(std::string described) {
  auto http = std::make_shared<ScriptedHttp>();
  // The handler runs after this function has returned, so it holds its own copy of the answer. It
  // never runs out, which suits tests where the number of polls does not matter; those that depend
  // on the sequence queue their answers with Then.
  http->Otherwise([described](const sdk::HttpRequest& req) -> sdk::Result<sdk::HttpResponse> {
    sdk::HttpResponse out;
    out.StatusCode = 200;
    const std::string action = FormValue(req.Body, "Action");
    out.Body = action == "DescribeRemoteAccessVpnGateways" ? described
               : action == "DescribeRemoteAccessVpnGatewayClientConfig"
                   ? kConfig
                   : Answer(action, "<return>true</return>");
    return out;
  });
  return http;
}

// The calls other than describes, each as its action and the members that tell it apart.
std::vector<std::string> Changes(ScriptedHttp& http) {
  std::vector<std::string> out;
  for (const std::string& body : http.Bodies()) {
    const std::string action = FormValue(body, "Action");
    // Waits send describes between the changes; leaving them out lets a test compare the changes
    // alone.
    if (action.starts_with("Describe")) continue;
    std::string call = action;
    // Values are appended in the order of this list, not in that of the request, and without their
    // keys: a user creation reads "CreateRemoteAccessVpnGatewayUsers carol pw3 new". An empty
    // parameter is skipped, so here it looks the same as one that was not sent.
    for (const char* key :
         {"AccountingType", "Description", "RemoteAccessVpnGatewayName",
          "RemoteAccessVpnGatewayType", "SSLCertificateId", "CACertificateId",
          "RemoteUser.1.UserName", "RemoteUser.1.Password", "RemoteUser.1.Description"}) {
      if (const std::string v = FormValue(body, key); !v.empty()) call += " " + v;
    }
    out.push_back(call);
  }
  return out;
}

// Compares the whole form body, so an added, missing or renamed parameter fails the test. The
// name, description and availability zone are not set in the plan and are still expected as empty
// parameters, and the slash of the CIDR block is expected escaped as %2F.
TEST_F(RemoteAccessVpnGateway, CreateRequest) {
  schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()),
                         Object("new", {{"ca_certificate_id", "ca-1"}}, {}));
  EXPECT_EQ(testing::FormBody(expandCreateRemoteAccessVpnGatewayInput(d)),
            "AccountingType=2&CACertificateId=ca-1&CipherSuite.1=AES256-GCM-SHA384&Description=&"
            "NetworkInterface.1.IpAddress=10.0.0.5&NetworkInterface.1.NetworkId=net-1&"
            "Placement.AvailabilityZone=&PoolNetworkCidr=192.168.100.0%2F24&"
            "RemoteAccessVpnGatewayName=&RemoteAccessVpnGatewayType=small&SSLCertificateId=ssl-1");
}

// An interface without its address fails in the client before the create is sent (the listing of
// the gateways it could make goes first), and no key is taken without a network ID; a refused
// creation gives its key back, so the next create of a gateway on the same LAN gets it.
TEST_F(RemoteAccessVpnGateway, CreateFailuresSendNothingAndKeepNoKey) {
  const std::string lan = Answer("UlmixDescribePrivateLans",
                                 "<privateLanSet><item><networkId>net-1</networkId>"
                                 "<state>available</state></item></privateLanSet>");
  const std::string listed = "DescribeRemoteAccessVpnGateways";
  struct Case {
    const char* what;
    std::string network_id, ip;
    std::vector<std::string> actions;
  };
  // The order of the cases matters: "again" repeats "refused" unchanged, and it can reach its own
  // create request only if the refused case before it has released the key of net-1.
  for (const Case& c : std::vector<Case>{
           {"no address", "net-1", "", {"UlmixDescribePrivateLans", listed}},
           {"no network", "", "10.0.0.5", {listed}},
           {"refused",
            "net-1",
            "10.0.0.5",
            {"UlmixDescribePrivateLans", listed, "CreateRemoteAccessVpnGateway"}},
           {"again",
            "net-1",
            "10.0.0.5",
            {"UlmixDescribePrivateLans", listed, "CreateRemoteAccessVpnGateway"}},
       }) {
    SCOPED_TRACE(c.what);
    auto http = std::make_shared<ScriptedHttp>();
    // Answers are used up in order. Without a network ID the LAN is not described, so a queued LAN
    // answer would be taken by the listing of the gateways and shift all that follow.
    if (!c.network_id.empty()) http->Then(200, lan);
    http->Then(200, Answer(listed, "<remoteAccessVpnGatewaySet/>"));
    // Only the last two cases get as far as this refusal; in the first two the create fails
    // earlier and the answer stays unused.
    http->Then(400, ErrorAnswer("Client.InvalidParameterValue.PoolNetworkCidr"));
    schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()),
                           Object("new", {}, {}, c.network_id, c.ip));
    // Object needed some ID to build the plan; clearing it and marking the resource new gives
    // create the data of a gateway that does not exist yet.
    d.SetId("");
    d.MarkNewResource();
    const auto diags = create(ctx, d, testing::ScriptedClient(http), testing::NewRun());
    ASSERT_EQ(diags.size(), 1u);
    EXPECT_THAT(diags[0].summary,
                ::testing::StartsWith("failed creating remote access vpn gateway: "));
    std::vector<std::string> actions;
    for (const std::string& body : http->Bodies()) actions.push_back(FormValue(body, "Action"));
    // The full sequence is compared, so a create request sent in spite of the missing address or
    // network would show up as an extra action.
    EXPECT_EQ(actions, c.actions);
  }
}

// Each change is one request in a fixed order, each followed by a wait; a removed CA certificate
// is unset; users are removed first (a changed one under its name), then added one by one.
TEST_F(RemoteAccessVpnGateway, UpdateAppliesChangesInOrder) {
  // Of the users, bob is the same on both sides and must cause no request, alice has a new
  // password and is deleted and created again, and carol is only created. The ca_certificate_id
  // missing from the plan is the removal that leads to the unset request.
  auto http = Cloud(Described("ravgw-1"));
  auto d = Updating({{"name", "a"}, {"ca_certificate_id", "ca-1"}},
                    {{"name", "b"},
                     {"description", "d"},
                     {"accounting_type", "1"},
                     {"type", "large"},
                     {"ssl_certificate_id", "ssl-2"}},
                    {{"alice", "pw1", ""}, {"bob", "pw", ""}},
                    {{"alice", "pw2", ""}, {"bob", "pw", ""}, {"carol", "pw3", "new"}});
  ASSERT_TRUE(update(ctx, d, testing::ScriptedClient(http)).empty());
  std::vector<std::string> changes = Changes(*http);
  // The additions come in the set's own order.
  ASSERT_EQ(changes.size(), 9u);
  // Six attribute requests and one user deletion fill indexes 0 to 6 and keep the order they were
  // sent in; only the two additions from index 7 are sorted. The size check above must be fatal,
  // as begin() + 7 needs at least seven elements.
  std::sort(changes.begin() + 7, changes.end());
  EXPECT_EQ(
      changes,
      (std::vector<std::string>{
          "ModifyRemoteAccessVpnGatewayAttribute 1", "ModifyRemoteAccessVpnGatewayAttribute d",
          "ModifyRemoteAccessVpnGatewayAttribute b", "ModifyRemoteAccessVpnGatewayAttribute large",
          "SetRemoteAccessVpnGatewaySSLCertificate ssl-2",
          "UnsetRemoteAccessVpnGatewayCACertificate", "DeleteRemoteAccessVpnGatewayUsers alice",
          "CreateRemoteAccessVpnGatewayUsers alice pw2",
          "CreateRemoteAccessVpnGatewayUsers carol pw3 new"}));
}

// A failed user creation leaves in the state the users kept and those created before it, with
// their passwords, so that the next plan adds the rest.
TEST_F(RemoteAccessVpnGateway, FailedUserCreationKeepsWhatWasApplied) {
  // A strict script: each wait takes exactly one describe, so a missing or additional poll would
  // hand the wrong answer to the next step.
  auto http = std::make_shared<ScriptedHttp>();
  http->Then(200, Described("ravgw-1"));  // the wait before the first change
  http->Then(200, Answer("DeleteRemoteAccessVpnGatewayUsers", "<return>true</return>"));
  http->Then(200, Described("ravgw-1"));  // the wait
  http->Then(200, Answer("CreateRemoteAccessVpnGatewayUsers", "<return>true</return>"));
  http->Then(200, Described("ravgw-1"));  // the wait
  http->Then(400, ErrorAnswer("Client.InvalidParameterDuplicate.UserName"));
  // No attribute changes, so the user steps are the only ones: dave is deleted, bob stays, and one
  // of x1 and x2 is created before the other is refused.
  auto d = Updating({}, {}, {{"bob", "pw", ""}, {"dave", "old", ""}},
                    {{"bob", "pw", ""}, {"x1", "p1", ""}, {"x2", "p2", ""}});
  const auto diags = update(ctx, d, testing::ScriptedClient(http));
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_THAT(diags[0].summary, ::testing::StartsWith("failed updatig remote access vpn gateway to "
                                                      "create user: "));
  std::vector<std::string> held;
  for (const cty::Value& u : d.GetSet("user").List()) {
    held.push_back(std::string(u.GetAttr("name").AsString()) + ":" +
                   std::string(u.GetAttr("password").AsString()));
  }
  std::sort(held.begin(), held.end());
  // Two entries mean that dave has left the state and the refused user never entered it. Which of
  // x1 and x2 was created depends on the order of the set, so either is accepted; after sorting,
  // bob comes first.
  ASSERT_EQ(held.size(), 2u);
  EXPECT_EQ(held[0], "bob:pw");
  EXPECT_THAT(held[1], ::testing::AnyOf("x1:p1", "x2:p2"));
}

// Users keep the password held for their name (none after an import), the outside interface is
// left out, the client configuration is recorded as sent, the accounting type is next month's.
TEST_F(RemoteAccessVpnGateway, ReadKeepsPasswordsByName) {
  auto http = Cloud(Described("ravgw-1",
                              "<item><userName>alice</userName><description>ops</description>"
                              "</item><item><userName>zoe</userName></item>"));
  // The state starts with accounting type "1", equal to the current type in the answer, so the "2"
  // expected below can come only from next month's field. For alice the state holds the password,
  // which the answer lacks.
  schema::ResourceData d(r, Object("ravgw-1", {{"accounting_type", "1"}}, {{"alice", "pw1", "x"}}));
  ASSERT_TRUE(read(ctx, d, testing::ScriptedClient(http)).empty());
  std::vector<std::string> users;
  for (const cty::Value& u : d.GetSet("user").List()) {
    const cty::Value pw = u.GetAttr("password");
    // A user without a held password has a null there, which must be tested before AsString; "-"
    // marks it in the comparison.
    users.push_back(std::string(u.GetAttr("name").AsString()) + ":" +
                    (pw.IsNull() ? "-" : std::string(pw.AsString())));
  }
  std::sort(users.begin(), users.end());
  EXPECT_EQ(users, (std::vector<std::string>{"alice:pw1", "zoe:-"}));
  const auto nics = d.GetList("network_interface");
  // The answer describes two interfaces, so a single one that is net-1 shows that the first was
  // dropped and not merely reordered.
  ASSERT_EQ(nics.size(), 1u);
  EXPECT_EQ(nics[0].GetAttr("network_id").AsString(), "net-1");
  EXPECT_EQ(d.GetString("client_config"), "Y2xpZW50");
  EXPECT_EQ(d.GetString("accounting_type"), "2");
}

// Only the not-found code or a present, empty list mean gone; an answer without the list, or
// another gateway first, keep the resource with an error.
TEST_F(RemoteAccessVpnGateway, AnswersWithoutWhatTheReadNeeds) {
  struct Case {
    const char* what;
    int status;
    std::string body;
    std::string id_after;
    std::string error;  // "" = no diagnostic
  };
  // Gone shows as a cleared ID without a diagnostic; each other case keeps "ravgw-1" and reports
  // one error. In "another gateway" the list is not empty, but its entry is ravgw-2, which must
  // not be taken for the one in the state.
  for (const Case& c : std::vector<Case>{
           {"empty list", 200,
            Answer("DescribeRemoteAccessVpnGateways", "<remoteAccessVpnGatewaySet/>"), "", ""},
           {"not-found code", 400,
            ErrorAnswer("Client.InvalidParameterNotFound.RemoteAccessVpnGatewayId"), "", ""},
           {"no list element", 200, Answer("DescribeRemoteAccessVpnGateways", ""), "ravgw-1",
            "failed reading remote access vpn gateway: the answer holds no "
            "remoteAccessVpnGatewaySet element"},
           {"another gateway", 200, Described("ravgw-2"), "ravgw-1",
            "unable to find remote access vpn gateway within: "
            "[]types.RemoteAccessVpnGatewaySetOfDescribeRemoteAccessVpnGateways{"},
           {"refused", 403, ErrorAnswer("Client.UnauthorizedOperation"), "ravgw-1",
            "failed reading remote access vpn gateway: "},
       }) {
    SCOPED_TRACE(c.what);
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(c.status, c.body);
    // Queued for a read that gets past the describe and asks for the client configuration; the
    // cases do not check whether it is used.
    http->Then(200, kConfig);
    schema::ResourceData d(r, Object("ravgw-1", {}, {}));
    const auto diags = read(ctx, d, testing::ScriptedClient(http));
    EXPECT_EQ(d.Id(), c.id_after);
    if (c.error.empty()) {
      EXPECT_TRUE(diags.empty());
    } else {
      ASSERT_EQ(diags.size(), 1u);
      // Only the start is compared, as the rest varies with the answer: the "another gateway"
      // message, for one, goes on with the contents of the list after the brace.
      EXPECT_THAT(diags[0].summary, ::testing::StartsWith(c.error));
    }
  }
}

// The attributes' validators and their messages, the cipher suites checked one by one.
TEST_F(RemoteAccessVpnGateway, Validation) {
  struct Case {
    const char* attribute;
    // Points into the schema held by the fixture, which outlives the loop. For a list it is the
    // schema of one element, and for ip_address that of the nested block's attribute.
    const schema::Schema* schema;
    cty::Value value;
    std::string error;  // the start of the one message; "" = passes
  };
  const auto& m = r.schema;
  for (const Case& c : std::vector<Case>{
           {"cipher_suite", m.at("cipher_suite").elem.get(), cty::StringVal("AES256-GCM-SHA384"),
            ""},
           {"cipher_suite", m.at("cipher_suite").elem.get(), cty::StringVal("aes256-gcm-sha384"),
            "expected cipher_suite to be one of "},
           {"pool_network_cidr", &m.at("pool_network_cidr"), cty::StringVal("172.16.0.1/24"),
            "\"172.16.0.1/24\" is not a valid CIDR block; did you mean \"172.16.0.0/24\"?"},
           {"pool_network_cidr", &m.at("pool_network_cidr"), cty::StringVal("172.16.0.0/12"), ""},
           {"name", &m.at("name"), cty::StringVal("ra_1"),
            "invalid value for name (Enter the name within 1-15 characters [0-9a-zA-Z].)"},
           {"type", &m.at("type"), cty::StringVal("Large"), "expected type to be one of "},
           {"accounting_type", &m.at("accounting_type"), cty::StringVal("0"),
            "expected accounting_type to be one of "},
           {"ip_address", &m.at("network_interface").elem_resource->schema.at("ip_address"),
            cty::StringVal("192.168.20.5/24"), "\"192.168.20.5/24\" is not a valid IPAddress"},
       }) {
    SCOPED_TRACE(std::string(c.attribute));
    const auto errors = testing::ValidationErrors(*c.schema, c.attribute, c.value);
    if (c.error.empty()) {
      EXPECT_TRUE(errors.empty()) << errors[0];
    } else {
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_THAT(errors[0], ::testing::StartsWith(c.error));
    }
  }
}

}  // namespace
}  // namespace skelvane::provider::remoteaccessvpngateway
