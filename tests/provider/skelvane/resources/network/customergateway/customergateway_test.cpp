// The customer gateway's create request, the calls a create makes, the type its read infers and
// the answers that lack what the read or the create needs.
#include "provider/skelvane/resources/network/customergateway/customergateway.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sdk/service/computing/types/customergateways.h"
#include "tests/provider/skelvane/scripted_cloud.h"
#include "tests/provider/skelvane/validation.h"

namespace skelvane::provider::customergateway {
namespace {

using testing::Answer;
using testing::ErrorAnswer;
using testing::ScriptedHttp;
using Attrs = std::vector<std::pair<std::string, std::string>>;

class CustomerGateway : public ::testing::Test {
 protected:
  const schema::Resource r = New();

  cty::Value Object(const std::string& id, const Attrs& attrs) {
    schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
    EXPECT_TRUE(d.Set("ip_address", "198.51.100.7").has_value());
    for (const auto& [k, v] : attrs) EXPECT_TRUE(d.Set(k, v).has_value()) << k;
    d.SetId(id);
    return d.State();
  }
  // The data of a create: no prior state, the planned attributes.
  schema::ResourceData Creating(const Attrs& attrs) {
    schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()), Object("new", attrs));
    d.SetId("");
    d.MarkNewResource();
    return d;
  }
  schema::ResourceData Stored(const std::string& id, const Attrs& attrs = {}) {
    schema::ResourceData d(r, Object(id, attrs));
    return d;
  }
};

// A deadline for the waits, which each decide in their first poll here.
Context Soon() {
  return Context::Background().WithDeadline(Context::Clock::now() + std::chrono::minutes(1));
}

std::string Described(const std::string& id, const std::string& cidr) {
  return Answer("DescribeCustomerGateways",
                "<customerGatewaySet><item><customerGatewayId>" + id +
                    "</customerGatewayId><ipAddress>198.51.100.7</ipAddress>"
                    "<ulmixCustomerGatewayName>home</ulmixCustomerGatewayName>"
                    "<ulmixLanSideCidrBlock>" +
                    cidr + "</ulmixLanSideCidrBlock></item></customerGatewaySet>");
}

// Unset texts go as empty values; Type only when configured.
TEST_F(CustomerGateway, CreateRequest) {
  struct Case {
    Attrs attrs;
    std::string body;
  };
  for (const Case& c : std::vector<Case>{
           {{},
            "IpAddress=198.51.100.7&UlmixCustomerGatewayDescription=&UlmixCustomerGatewayName=&"
            "UlmixLanSideCidrBlock=&UlmixLanSideIpAddress="},
           {{{"type", "L2TPv3 / IPsec"}, {"name", "home"}, {"lan_side_cidr_block", "10.0.0.0/24"}},
            "IpAddress=198.51.100.7&Type=L2TPv3+%2F+IPsec&UlmixCustomerGatewayDescription=&"
            "UlmixCustomerGatewayName=home&"
            "UlmixLanSideCidrBlock=10.0.0.0%2F24&UlmixLanSideIpAddress="},
       }) {
    EXPECT_EQ(testing::FormBody(expandCreateCustomerGatewayInput(Creating(c.attrs))), c.body);
  }
}

// A create waits for the gateway to settle, sends a configured name and description again (name
// first), then reads back; with neither set it reads back at once.
TEST_F(CustomerGateway, CreateSendsNameAndDescriptionAgain) {
  struct Case {
    Attrs attrs;
    std::vector<std::string> modified;
  };
  for (const Case& c : std::vector<Case>{
           {{}, {}},
           {{{"name", "home"}, {"description", "office"}},
            {"cgw-1 ulmixCustomerGatewayName=home",
             "cgw-1 ulmixCustomerGatewayDescription=office"}},
       }) {
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(200,
               Answer("DescribeCustomerGateways", "<customerGatewaySet/>"));  // before the create
    http->Then(200, Answer("CreateCustomerGateway",
                           "<customerGateway><customerGatewayId>cgw-1</customerGatewayId>"
                           "</customerGateway>"));
    http->Then(200, Described("cgw-1", ""));  // the wait: settled
    for (size_t i = 0; i < c.modified.size(); ++i) {
      http->Then(200, Answer("UlmixModifyCustomerGatewayAttribute", "<return>true</return>"));
    }
    http->Then(200, Described("cgw-1", ""));
    auto d = Creating(c.attrs);
    const auto diags = create(Soon(), d, testing::ScriptedClient(http), testing::NewRun());
    ASSERT_TRUE(diags.empty()) << diags[0].summary;
    EXPECT_EQ(d.Id(), "cgw-1");
    std::vector<std::string> modified;
    for (const std::string& body : http->Bodies()) {
      if (testing::FormValue(body, "Action") != "UlmixModifyCustomerGatewayAttribute") continue;
      modified.push_back(testing::FormValue(body, "CustomerGatewayId") + " " +
                         testing::FormValue(body, "Attribute") + "=" +
                         testing::FormValue(body, "Value"));
    }
    EXPECT_EQ(modified, c.modified);
  }
}

// The answer has no type: a type held stays; a create that left it out takes a LAN-side block for
// IPsec, none for L2TPv3; after an import (nothing held, not new) the type stays null, since
// "IPsec" and "IPsec VTI" look alike: the configuration's is then recorded without a replacement.
TEST_F(CustomerGateway, ReadInfersTheTypeOnlyForACreate) {
  struct Case {
    std::string held, cidr;
    bool creating;
    std::string type;  // "": none
  };
  for (const Case& c : std::vector<Case>{{"IPsec VTI", "10.0.0.0/24", false, "IPsec VTI"},
                                         {"", "10.0.0.0/24", true, "IPsec"},
                                         {"", "", true, "L2TPv3 / IPsec"},
                                         {"", "10.0.0.0/24", false, ""}}) {
    SCOPED_TRACE(c.held + "|" + c.cidr + (c.creating ? "|create" : "|import"));
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(200, Described("cgw-1", c.cidr));
    auto d = Stored("cgw-1", c.held.empty() ? Attrs{} : Attrs{{"type", c.held}});
    if (c.creating) d.MarkNewResource();
    ASSERT_TRUE(read(Context::Background(), d, testing::ScriptedClient(http)).empty());
    EXPECT_EQ(d.GetString("type"), c.type);
    EXPECT_EQ(d.GetString("name"), "home");
  }
  EXPECT_TRUE(New().schema.at("type").write_only);
}

// Only the not-found code or a present, empty list mean gone; an answer without the list, or
// another gateway first, keep the resource with an error; a create answer without the new ID
// fails instead of recording an empty one.
TEST_F(CustomerGateway, AnswersWithoutWhatTheReadNeeds) {
  struct Case {
    const char* what;
    int status;
    std::string body;
    std::string id_after;
    std::string error;  // "" = no diagnostic
  };
  for (const Case& c : std::vector<Case>{
           {"empty list", 200, Answer("DescribeCustomerGateways", "<customerGatewaySet/>"), "", ""},
           {"not-found code", 400, ErrorAnswer("Client.InvalidParameterNotFound.CustomerGatewayId"),
            "", ""},
           {"no list element", 200, Answer("DescribeCustomerGateways", ""), "cgw-1",
            "failed reading: the answer holds no customerGatewaySet element"},
           {"another gateway", 200, Described("cgw-2", ""), "cgw-1",
            "unable to find customer gateway within: []types.CustomerGatewaySet{"},
           {"server error", 500, ErrorAnswer("Server.InternalError"), "cgw-1", "failed reading: "},
       }) {
    SCOPED_TRACE(c.what);
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(c.status, c.body);
    auto d = Stored("cgw-1");
    const auto diags = read(Context::Background(), d, testing::ScriptedClient(http));
    EXPECT_EQ(d.Id(), c.id_after);
    if (c.error.empty()) {
      EXPECT_TRUE(diags.empty());
    } else {
      ASSERT_EQ(diags.size(), 1u);
      EXPECT_THAT(diags[0].summary, ::testing::StartsWith(c.error));
    }
  }

  // An answer without the ID may come from a create that made the gateway: not listed after it,
  // nothing proves it, and the state keeps nothing.
  auto http = std::make_shared<ScriptedHttp>();
  http->Then(200, Answer("DescribeCustomerGateways", "<customerGatewaySet/>"));
  http->Then(200, Answer("CreateCustomerGateway", "<customerGateway/>"));
  http->Then(200, Answer("DescribeCustomerGateways", "<customerGatewaySet/>"));
  auto d = Creating({});
  const auto diags = create(Soon(), d, testing::ScriptedClient(http), testing::NewRun());
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags[0].summary,
            "failed creating customerGateway: the answer holds no customerGatewayId element");
  EXPECT_EQ(d.Id(), "");
  EXPECT_THAT(diags[0].detail, ::testing::HasSubstr("No such object is listed"));
}

std::string InState(const std::string& state) {
  return Answer("DescribeCustomerGateways",
                "<customerGatewaySet><item><customerGatewayId>cgw-1</customerGatewayId><state>" +
                    state + "</state></item></customerGatewaySet>");
}

// The create's wait settles on any state word but "pending"; the delete's on the not-found code
// or an empty listing. A refusal ends either wait at once with its error (the create's keeps the
// ID: the gateway exists). Each script here decides in its first poll.
TEST_F(CustomerGateway, Waits) {
  struct Case {
    const char* what;
    bool creating;
    int status;
    std::string poll;
    std::string error;  // "" = the callback succeeds
  };
  const auto refused = ErrorAnswer("Client.InvalidParameter.Signature");
  for (const Case& c : std::vector<Case>{
           {"create settles on another word", true, 200, InState("deleting"), ""},
           {"create settles without a state", true, 200, Described("cgw-1", ""), ""},
           {"create refused", true, 403, refused,
            "failed waiting for customerGateway to become ready: "},
           {"delete gone by code", false, 400,
            ErrorAnswer("Client.InvalidParameterNotFound.CustomerGatewayId"), ""},
           {"delete gone by listing", false, 200,
            Answer("DescribeCustomerGateways", "<customerGatewaySet/>"), ""},
           {"delete refused", false, 403, refused, "failed waiting for customerGateway deleted: "},
       }) {
    SCOPED_TRACE(c.what);
    auto http = std::make_shared<ScriptedHttp>();
    if (c.creating) {
      http->Then(200, Answer("DescribeCustomerGateways", "<customerGatewaySet/>"));
      http->Then(200, Answer("CreateCustomerGateway",
                             "<customerGateway><customerGatewayId>cgw-1</customerGatewayId>"
                             "</customerGateway>"));
    } else {
      http->Then(200, Answer("DeleteCustomerGateway", "<return>true</return>"));
    }
    http->Then(c.status, c.poll);
    if (c.creating) http->Then(200, Described("cgw-1", ""));
    auto d = c.creating ? Creating({}) : Stored("cgw-1");
    const auto client = testing::ScriptedClient(http);
    const auto diags =
        c.creating ? create(Soon(), d, client, testing::NewRun()) : del(Soon(), d, client);
    if (c.error.empty()) {
      ASSERT_TRUE(diags.empty()) << diags[0].summary;
      EXPECT_EQ(d.Id(), c.creating ? "cgw-1" : "");
    } else {
      ASSERT_EQ(diags.size(), 1u);
      EXPECT_THAT(diags[0].summary, ::testing::StartsWith(c.error));
      EXPECT_THAT(diags[0].summary, ::testing::HasSubstr("Client.InvalidParameter.Signature"));
      EXPECT_EQ(d.Id(), "cgw-1");
    }
  }
}

// A delete refused as in use goes again once the connections that hold the gateway are gone,
// where each of them is being deleted (a destroy Terraform did not order first, such as an
// imported connection's); a connection that stays, or any other refusal, ends it with the
// refusal, and nothing is sent again.
TEST_F(CustomerGateway, ADeleteRefusedAsInUseWaitsOnlyForConnectionsBeingDeleted) {
  const auto in_use = ErrorAnswer("Client.Inoperable.CustomerGateway.InUse");
  const auto holders = [](const std::string& state) {
    return Answer("DescribeVpnConnections",
                  "<vpnConnectionSet><item><vpnConnectionId>vpn-1</vpnConnectionId><state>" +
                      state + "</state></item></vpnConnectionSet>");
  };
  const struct Case {
    const char* what;
    std::vector<std::pair<int, std::string>> answers;
    std::string error;  // "" = deleted
    size_t deletes;
  } cases[] = {
      {"a connection being deleted",
       {{400, in_use},
        {200, holders("deleting")},
        {400, ErrorAnswer("Client.InvalidParameterNotFound.VpnConnectionId")},
        {200, Answer("DeleteCustomerGateway", "<return>true</return>")},
        {200, Answer("DescribeCustomerGateways", "<customerGatewaySet/>")}},
       "",
       2},
      // What would follow, were the connection waited for, is never asked.
      {"a connection that stays",
       {{400, in_use},
        {200, holders("available")},
        {400, ErrorAnswer("Client.InvalidParameterNotFound.VpnConnectionId")},
        {200, Answer("DeleteCustomerGateway", "<return>true</return>")},
        {200, Answer("DescribeCustomerGateways", "<customerGatewaySet/>")}},
       "Client.Inoperable.CustomerGateway.InUse",
       1},
      {"another refusal",
       {{400, ErrorAnswer("Client.InvalidParameter.Signature")}},
       "Client.InvalidParameter.Signature",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto http = std::make_shared<ScriptedHttp>();
    for (const auto& [status, body] : c.answers) http->Then(status, body);
    auto d = Stored("cgw-1");
    const auto diags = del(Soon(), d, testing::ScriptedClient(http));
    size_t deletes = 0;
    for (const std::string& sent : http->Bodies()) {
      deletes += sent.find("Action=DeleteCustomerGateway") != std::string::npos;
    }
    EXPECT_EQ(deletes, c.deletes);
    if (c.error.empty()) {
      EXPECT_TRUE(diags.empty()) << diags[0].summary;
      EXPECT_EQ(d.Id(), "");
    } else {
      ASSERT_EQ(diags.size(), 1u);
      EXPECT_THAT(diags[0].summary, ::testing::StartsWith("failed deleting: "));
      EXPECT_THAT(diags[0].summary, ::testing::HasSubstr(c.error));
      EXPECT_EQ(d.Id(), "cgw-1");
    }
  }
}

// The attributes' validators and their messages: a description of 1 to 500 characters (not
// bytes), the type's exact case, single addresses and blocks written with their network address.
TEST_F(CustomerGateway, Validation) {
  struct Case {
    const char* attribute;
    cty::Value value;
    std::string error;  // the start of the one message; "" = passes
  };
  std::string e500;
  for (int i = 0; i < 500; ++i) e500 += "\xc3\xa9";  // 500 characters, 1000 bytes
  for (const Case& c : std::vector<Case>{
           {"description", cty::StringVal(e500), ""},
           {"description", cty::StringVal(e500 + "x"),
            "expected length of description to be in the range (1 - 500), got "},
           {"name", cty::StringVal("my-office"),
            "invalid value for name (Enter the name within 1-15 characters [0-9a-zA-Z].)"},
           {"type", cty::StringVal("ipsec"), "expected type to be one of "},
           {"ip_address", cty::StringVal("198.51.100"), "\"198.51.100\" is not a valid IPAddress"},
           {"lan_side_cidr_block", cty::StringVal("192.168.0.1/24"),
            "\"192.168.0.1/24\" is not a valid CIDR block; did you mean \"192.168.0.0/24\"?"},
       }) {
    SCOPED_TRACE(std::string(c.attribute));
    const auto errors = testing::ValidationErrors(r.schema.at(c.attribute), c.attribute, c.value);
    if (c.error.empty()) {
      EXPECT_TRUE(errors.empty()) << errors[0];
    } else {
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_THAT(errors[0], ::testing::StartsWith(c.error));
    }
  }
}

}  // namespace
}  // namespace skelvane::provider::customergateway
