// The VPN connection's create request (the tunnel and MTU by type, mode and encapsulation; the
// gateways by ID or name; an unset key sent empty), what its read records (the key the cloud
// chose, the gateways as named, a connection without tunnel or IPsec settings), when it waits,
// and that no answer it shows in an error carries the key.
#include "provider/skelvane/resources/network/vpnconnection/vpnconnection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sdk/service/computing/types/vpnconnections.h"
#include "tests/provider/skelvane/scripted_cloud.h"
#include "tests/provider/skelvane/validation.h"

namespace skelvane::provider::vpnconnection {
namespace {

using testing::Answer;
using testing::ErrorAnswer;
using testing::FormValue;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::ScriptedHttp;
using Attrs = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kKey = "Sup3rSecretKey";

class VpnConnection : public ::testing::Test {
 protected:
  const schema::Resource r = New();
  const Context ctx =
      Context::Background().WithDeadline(Context::Clock::now() + std::chrono::minutes(1));

  // A resource object with the schema's defaults and `attrs`.
  cty::Value Object(const std::string& id, const Attrs& attrs) {
    schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
    for (const auto& [k, s] : r.schema) {
      if (s.default_value) {
        EXPECT_TRUE(d.Set(k, *s.default_value).has_value()) << k;
      }
    }
    EXPECT_TRUE(d.Set("type", "IPsec").has_value());
    for (const auto& [k, v] : attrs) EXPECT_TRUE(d.Set(k, v).has_value()) << k;
    d.SetId(id);
    return d.State();
  }
  schema::ResourceData Creating(const Attrs& attrs) {
    schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()), Object("new", attrs));
    d.SetId("");
    d.MarkNewResource();
    return d;
  }
  schema::ResourceData Stored(const Attrs& attrs) { return {r, Object("vpn-1", attrs)}; }
};

// The tunnel and MTU members of a request, in the form's order.
std::string TunnelPart(const std::string& body) {
  std::string out;
  for (size_t at = 0; at < body.size();) {
    const size_t end = std::min(body.find('&', at), body.size());
    const std::string pair = body.substr(at, end - at);
    if (pair.starts_with("UlmixTunnel.") || pair.starts_with("UlmixVpnConnectionMtu=")) {
      out += (out.empty() ? "" : "&") + pair;
    }
    at = end + 1;
  }
  return out;
}

std::string Connection(const std::string& id, const std::string& inner) {
  return "<item><vpnConnectionId>" + id +
         "</vpnConnectionId><state>available</state><type>IPsec</type>"
         "<vpnGatewayId>vgw-1</vpnGatewayId><ulmixVpnGatewayName>vgw</ulmixVpnGatewayName>"
         "<customerGatewayId>cgw-1</customerGatewayId>"
         "<ulmixCustomerGatewayName>office</ulmixCustomerGatewayName>"
         "<customerGatewayConfiguration>crypto isakmp key " +
         std::string(kKey) + "</customerGatewayConfiguration>" + inner + "</item>";
}
const std::string kIpsec =
    std::string(
        "<ulmixIpsecConfiguration><encryptionAlgorithm>AES256</encryptionAlgorithm>"
        "<hashingAlgorithm>SHA256</hashingAlgorithm><preSharedKey>") +
    kKey +
    "</preSharedKey><internetKeyExchange>IKEv2</internetKeyExchange>"
    "<internetKeyExchangeLifetime>600</internetKeyExchangeLifetime>"
    "<encapsulatingSecurityPayloadLifetime>300</encapsulatingSecurityPayloadLifetime>"
    "<diffieHellmanGroup>14</diffieHellmanGroup><mtu>1400</mtu></ulmixIpsecConfiguration>";
std::string Described(const std::string& items) {
  return Answer("DescribeVpnConnections", "<vpnConnectionSet>" + items + "</vpnConnectionSet>");
}

// Every IPsec setting and the description are sent, an unset key as an empty value; Agreement as
// false; the gateways only by what is set.
TEST_F(VpnConnection, CreateRequest) {
  EXPECT_EQ(testing::FormBody(expandCreateVpnConnectionInput(
                Creating({{"vpn_gateway_name", "vgw"}, {"customer_gateway_id", "cgw-1"}}))),
            "Agreement=false&CustomerGatewayId=cgw-1&Type=IPsec&"
            "UlmixIpsecConfiguration.DiffieHellmanGroup=2&"
            "UlmixIpsecConfiguration.EncapsulatingSecurityPayloadLifetime=3600&"
            "UlmixIpsecConfiguration.EncryptionAlgorithm=AES128&"
            "UlmixIpsecConfiguration.HashAlgorithm=SHA1&"
            "UlmixIpsecConfiguration.InternetKeyExchange=IKEv1&"
            "UlmixIpsecConfiguration.InternetKeyExchangeLifetime=28800&"
            "UlmixIpsecConfiguration.PreSharedKey=&UlmixVpnConnectionDescription=&"
            "UlmixVpnGatewayName=vgw");
}

// The tunnel and the MTU go only with the L2TPv3 type; the mode and encapsulation only with a
// tunnel type, the IDs only when unmanaged, the ports only over UDP.
TEST_F(VpnConnection, CreateRequestTunnel) {
  const Attrs all = {{"tunnel_id", "1"},
                     {"tunnel_peer_id", "2"},
                     {"tunnel_session_id", "3"},
                     {"tunnel_source_port", "1701"},
                     {"tunnel_destination_port", "1702"},
                     {"mtu", "1400"}};
  struct Case {
    const char* what;
    Attrs attrs;
    std::string tunnel;
  };
  const auto with = [&](Attrs more) {
    Attrs out = all;
    out.insert(out.end(), more.begin(), more.end());
    return out;
  };
  for (const Case& c : std::vector<Case>{
           {"IPsec", with({{"tunnel_type", "L2TPv3"}, {"tunnel_mode", "Unmanaged"}}), ""},
           {"IPsec VTI", with({{"type", "IPsec VTI"}}), ""},
           {"no tunnel type", {{"type", "L2TPv3 / IPsec"}}, "UlmixVpnConnectionMtu=1500"},
           {"managed",
            with({{"type", "L2TPv3 / IPsec"},
                  {"tunnel_type", "L2TPv3"},
                  {"tunnel_mode", "Managed"},
                  {"tunnel_encapsulation", "UDP"}}),
            "UlmixTunnel.Encapsulation=UDP&UlmixTunnel.Mode=Managed&UlmixTunnel.Type=L2TPv3&"
            "UlmixVpnConnectionMtu=1400"},
           {"unmanaged over IP",
            with({{"type", "L2TPv3 / IPsec"},
                  {"tunnel_type", "L2TPv3"},
                  {"tunnel_mode", "Unmanaged"},
                  {"tunnel_encapsulation", "IP"}}),
            "UlmixTunnel.Encapsulation=IP&UlmixTunnel.Mode=Unmanaged&UlmixTunnel.PeerSessionId=&"
            "UlmixTunnel.PeerTunnelId=2&UlmixTunnel.SessionId=3&UlmixTunnel.TunnelId=1&"
            "UlmixTunnel.Type=L2TPv3&UlmixVpnConnectionMtu=1400"},
           {"unmanaged over UDP",
            with({{"type", "L2TPv3 / IPsec"},
                  {"tunnel_type", "L2TPv3"},
                  {"tunnel_mode", "Unmanaged"},
                  {"tunnel_encapsulation", "UDP"}}),
            "UlmixTunnel.DestinationPort=1702&UlmixTunnel.Encapsulation=UDP&"
            "UlmixTunnel.Mode=Unmanaged&UlmixTunnel.PeerSessionId=&UlmixTunnel.PeerTunnelId=2&"
            "UlmixTunnel.SessionId=3&UlmixTunnel.SourcePort=1701&UlmixTunnel.TunnelId=1&"
            "UlmixTunnel.Type=L2TPv3&UlmixVpnConnectionMtu=1400"},
       }) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(TunnelPart(testing::FormBody(expandCreateVpnConnectionInput(Creating(c.attrs)))),
              c.tunnel);
  }
}

// The read records the key the cloud reports and each gateway by ID and by name (the
// configuration names it either way; an import knows neither). Without a tunnel record the tunnel
// attributes and the MTU stay as they were, and an MTU the data does not hold (after an import)
// is the default, which a configuration that leaves it out holds too.
TEST_F(VpnConnection, ReadRecordsWhatTheCloudReports) {
  auto http = std::make_shared<ScriptedHttp>();
  http->Then(200, Described(Connection("vpn-1", kIpsec)));
  auto d = Stored({{"vpn_gateway_name", "old"}, {"mtu", "1300"}, {"tunnel_id", "7"}});
  ASSERT_TRUE(read(ctx, d, testing::ScriptedClient(http)).empty());
  EXPECT_EQ(d.GetString("ipsec_config_pre_shared_key"), kKey);
  EXPECT_EQ(d.GetString("vpn_gateway_name"), "vgw");
  EXPECT_EQ(d.GetString("vpn_gateway_id"), "vgw-1");
  EXPECT_EQ(d.GetString("customer_gateway_id"), "cgw-1");
  EXPECT_EQ(d.GetString("customer_gateway_name"), "office");
  EXPECT_EQ(d.GetString("ipsec_config_hash_algorithm"), "SHA256");
  EXPECT_EQ(d.GetInt("ipsec_config_diffie_hellman_group"), 14);
  EXPECT_EQ(d.GetInt("ipsec_config_encapsulating_security_payload_lifetime"), 300);
  EXPECT_EQ(d.GetString("mtu"), "1300");
  EXPECT_EQ(d.GetString("tunnel_id"), "7");

  http->Then(200, Described(Connection("vpn-1", kIpsec)));
  auto imported = Stored({{"mtu", ""}});  // none held, as after an import
  ASSERT_TRUE(read(ctx, imported, testing::ScriptedClient(http)).empty());
  EXPECT_EQ(imported.GetString("mtu"), "1500");

  http->Then(200, Described(Connection(
                      "vpn-1", kIpsec + "<ulmixTunnel><type>L2TPv3</type><mode>Managed</mode>"
                                        "</ulmixTunnel>")));
  ASSERT_TRUE(read(ctx, d, testing::ScriptedClient(http)).empty());
  EXPECT_EQ(d.GetString("mtu"), "1400");
  EXPECT_EQ(d.GetString("tunnel_mode"), "Managed");
  EXPECT_EQ(d.GetString("tunnel_id"), "");
}

// Only the not-found code or a present, empty list mean gone; an answer without the list, a
// connection without its IPsec settings, or another connection first keep the resource with an
// error that never shows the key or the customer-gateway configuration.
TEST_F(VpnConnection, AnswersWithoutWhatTheReadNeeds) {
  struct Case {
    const char* what;
    int status;
    std::string body;
    std::string id_after;
    std::string error;  // "" = no diagnostic
  };
  for (const Case& c : std::vector<Case>{
           {"empty list", 200, Described(""), "", ""},
           {"not-found code", 400, ErrorAnswer("Client.InvalidParameterNotFound.VpnConnectionId"),
            "", ""},
           {"no list element", 200, Answer("DescribeVpnConnections", ""), "vpn-1",
            "failed reading vpn connection: the answer holds no vpnConnectionSet element"},
           {"no IPsec settings", 200, Described(Connection("vpn-1", "")), "vpn-1",
            "failed reading vpn connection: the answer holds no ulmixIpsecConfiguration element"},
           {"another connection", 200, Described(Connection("vpn-2", kIpsec)), "vpn-1",
            "unable to find vpn connection within: []types.VpnConnectionSet{"},
           {"server error", 500, ErrorAnswer("Server.InternalError"), "vpn-1",
            "failed reading vpn connection: "},
       }) {
    SCOPED_TRACE(c.what);
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(c.status, c.body);
    auto d = Stored({});
    const auto diags = read(ctx, d, testing::ScriptedClient(http));
    EXPECT_EQ(d.Id(), c.id_after);
    if (c.error.empty()) {
      EXPECT_TRUE(diags.empty());
    } else {
      ASSERT_EQ(diags.size(), 1u);
      EXPECT_THAT(diags[0].summary, ::testing::StartsWith(c.error));
      EXPECT_THAT(diags[0].summary, Not(HasSubstr(kKey)));
      EXPECT_THAT(diags[0].detail, Not(HasSubstr(kKey)));
    }
  }
}

// A create answer without the connection record, or the record without its ID, fails instead of
// recording an empty ID (or crashing).
TEST_F(VpnConnection, CreateAnswerWithoutTheConnection) {
  for (const std::string& inner :
       {std::string(), std::string("<vpnConnection><state>pending</state></vpnConnection>")}) {
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(200, Answer("DescribeVpnConnections", "<vpnConnectionSet/>"));
    http->Then(200, Answer("CreateVpnConnection", inner));
    http->Then(200, Answer("DescribeVpnConnections", "<vpnConnectionSet/>"));
    auto d = Creating({});
    const auto diags = create(ctx, d, testing::ScriptedClient(http), testing::NewRun());
    ASSERT_EQ(diags.size(), 1u);
    EXPECT_THAT(diags[0].summary, ::testing::StartsWith("failed creating vpn connection: the "
                                                        "answer holds no vpnConnection"));
    EXPECT_EQ(d.Id(), "");
  }
}

// A customer gateway that refuses the connection is waited for (by how the connection names it)
// until it is no longer pending, and the create asks once more; a gateway that stays refused (here
// one being deleted) fails the create with the service's second refusal.
TEST_F(VpnConnection, CreateWaitsForAPendingCustomerGateway) {
  struct Case {
    Attrs attrs;
    std::string described;  // the gateway's describe as sent
    std::string state;      // the state the wait meets
    bool created;
  };
  for (const Case& c : std::vector<Case>{
           {{{"customer_gateway_id", "cgw-1"}}, "CustomerGatewayId.1=cgw-1", "available", true},
           {{{"customer_gateway_name", "office"}},
            "UlmixCustomerGatewayName.1=office",
            "available",
            true},
           {{{"customer_gateway_id", "cgw-1"}}, "CustomerGatewayId.1=cgw-1", "deleting", false},
       }) {
    SCOPED_TRACE(c.described + " " + c.state);
    const std::string refusal = ErrorAnswer("Client.Inoperable.CustomerGateway");
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(200, Answer("DescribeVpnConnections", "<vpnConnectionSet/>"));
    http->Then(400, refusal);
    http->Then(200, Answer("DescribeCustomerGateways",
                           "<customerGatewaySet><item><customerGatewayId>cgw-1</customerGatewayId>"
                           "<state>" +
                               c.state + "</state></item></customerGatewaySet>"));
    if (c.created) {
      http->Then(200, Answer("CreateVpnConnection",
                             "<vpnConnection><vpnConnectionId>vpn-1</vpnConnectionId>"
                             "</vpnConnection>"));
      http->Then(200, Described(Connection("vpn-1", kIpsec)));  // the wait
      http->Then(200, Described(Connection("vpn-1", kIpsec)));  // the read
    } else {
      http->Then(400, refusal);
    }
    auto d = Creating(c.attrs);
    const auto diags = create(ctx, d, testing::ScriptedClient(http), testing::NewRun());
    const auto bodies = http->Bodies();
    ASSERT_GE(bodies.size(), 4u);
    EXPECT_EQ(FormValue(bodies[0], "Action"), "DescribeVpnConnections");
    EXPECT_EQ(FormValue(bodies[2], "Action"), "DescribeCustomerGateways");
    EXPECT_THAT(bodies[2], HasSubstr(c.described));
    EXPECT_EQ(FormValue(bodies[3], "Action"), "CreateVpnConnection");
    if (c.created) {
      ASSERT_TRUE(diags.empty()) << diags[0].summary;
      EXPECT_EQ(d.Id(), "vpn-1");
    } else {
      ASSERT_EQ(diags.size(), 1u);
      EXPECT_THAT(diags[0].summary, ::testing::StartsWith("failed creating vpn connection: "));
      EXPECT_EQ(bodies.size(), 4u);
      EXPECT_EQ(d.Id(), "");
    }
  }
}

// Only the read that ends a create waits for the connection; a refresh describes it once.
TEST_F(VpnConnection, OnlyTheReadOfACreateWaits) {
  for (const bool fresh : {true, false}) {
    auto http = std::make_shared<ScriptedHttp>();
    http->Otherwise([](const sdk::HttpRequest&) -> sdk::Result<sdk::HttpResponse> {
      sdk::HttpResponse out;
      out.StatusCode = 200;
      out.Body = Described(Connection("vpn-1", kIpsec));
      return out;
    });
    auto d = Stored({});
    if (fresh) d.MarkNewResource();
    ASSERT_TRUE(read(ctx, d, testing::ScriptedClient(http)).empty());
    EXPECT_EQ(http->Bodies().size(), fresh ? 2u : 1u);
  }
}

// The attributes' validators and their messages: values in list with their exact case, integers
// and lengths with both bounds included, a description counted in characters.
TEST_F(VpnConnection, Validation) {
  struct Case {
    const char* attribute;
    cty::Value value;
    std::string error;  // the start of the one message; "" = passes
  };
  std::string e500;
  for (int i = 0; i < 500; ++i) e500 += "\xc3\xa9";  // 500 characters, 1000 bytes
  for (const Case& c : std::vector<Case>{
           {"type", cty::StringVal("ipsec"), "expected type to be one of "},
           {"type", cty::StringVal("L2TPv3 / IPsec"), ""},
           {"ipsec_config_encryption_algorithm", cty::StringVal("aes128"),
            "expected ipsec_config_encryption_algorithm to be one of "},
           {"ipsec_config_hash_algorithm", cty::StringVal("sha256"),
            "expected ipsec_config_hash_algorithm to be one of "},
           {"ipsec_config_internet_key_exchange", cty::StringVal("ikev2"),
            "expected ipsec_config_internet_key_exchange to be one of "},
           {"tunnel_mode", cty::StringVal("managed"), "expected tunnel_mode to be one of "},
           {"ipsec_config_diffie_hellman_group", cty::NumberIntVal(1),
            "expected ipsec_config_diffie_hellman_group to be in the range (2 - 26), got 1"},
           {"ipsec_config_diffie_hellman_group", cty::NumberIntVal(2), ""},
           {"ipsec_config_diffie_hellman_group", cty::NumberIntVal(26), ""},
           {"ipsec_config_diffie_hellman_group", cty::NumberIntVal(27),
            "expected ipsec_config_diffie_hellman_group to be in the range (2 - 26), got 27"},
           {"ipsec_config_internet_key_exchange_lifetime", cty::NumberIntVal(29),
            "expected ipsec_config_internet_key_exchange_lifetime to be in the range (30 - 86400), "
            "got 29"},
           {"ipsec_config_internet_key_exchange_lifetime", cty::NumberIntVal(30), ""},
           {"ipsec_config_encapsulating_security_payload_lifetime", cty::NumberIntVal(86400), ""},
           {"ipsec_config_encapsulating_security_payload_lifetime", cty::NumberIntVal(86401),
            "expected ipsec_config_encapsulating_security_payload_lifetime to be in the range (30 "
            "- "
            "86400), got 86401"},
           {"ipsec_config_pre_shared_key", cty::StringVal(std::string(64, 'k')), ""},
           {"ipsec_config_pre_shared_key", cty::StringVal(std::string(65, 'k')),
            "expected length of ipsec_config_pre_shared_key to be in the range (1 - 64), got "},
           {"description", cty::StringVal(e500), ""},
           {"description", cty::StringVal(e500 + "x"),
            "expected length of description to be in the range (0 - 500), got "},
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
}  // namespace skelvane::provider::vpnconnection
