// Every listed type's create through the one create path, each with a script in which the lost
// request did make something: the listing after it shows a new object. A kind whose name the cloud
// keeps unique keeps the new object of its name that agrees with every setting sent (Terraform
// taints it); a new object of the name that contradicts a setting is another configuration's,
// so the state keeps nothing and the error names its holder; a kind without such a name keeps
// nothing and names the new object with the import command that adopts it. The object listed
// before the request is never named nor kept. A new listed type adds its row.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "provider/skelvane/resources/computing/elasticip/elasticip.h"
#include "provider/skelvane/resources/computing/multiipaddressgroup/multiipaddressgroup.h"
#include "provider/skelvane/resources/computing/networkinterface/networkinterface.h"
#include "provider/skelvane/resources/dns/record/record.h"
#include "provider/skelvane/resources/network/customergateway/customergateway.h"
#include "provider/skelvane/resources/network/dhcpconfig/dhcpconfig.h"
#include "provider/skelvane/resources/network/dhcpoption/dhcpoption.h"
#include "provider/skelvane/resources/network/elb/elb.h"
#include "provider/skelvane/resources/network/nattable/nattable.h"
#include "provider/skelvane/resources/network/privatelan/privatelan.h"
#include "provider/skelvane/resources/network/remoteaccessvpngateway/remoteaccessvpngateway.h"
#include "provider/skelvane/resources/network/router/router.h"
#include "provider/skelvane/resources/network/routetable/routetable.h"
#include "provider/skelvane/resources/network/vpnconnection/vpnconnection.h"
#include "provider/skelvane/resources/network/vpngateway/vpngateway.h"
#include "sdk/service/dns/api_client.h"
#include "tests/provider/skelvane/scripted_cloud.h"

namespace skelvane::provider {
namespace listed_creates_test {

using testing::Answer;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::ScriptedHttp;

using Attrs = std::vector<std::pair<std::string, cty::Value>>;
using Http = std::shared_ptr<ScriptedHttp>;

cty::Value S(const char* s) {
  return cty::StringVal(s);
}
cty::Value I(int64_t n) {
  return cty::NumberIntVal(n);
}

// One listed type: its create, a configuration, and its listing as the cloud answers it.
struct Row {
  const char* type;
  schema::Resource (*resource)();
  std::function<schema::Diagnostics(const Context&, schema::ResourceData&, const Http&)> create;
  Attrs config;
  // For a kind with a unique name: a success answer without the new ID.
  std::string empty_success = {};
  // Which requests are the listing and the create.
  std::function<bool(const sdk::HttpRequest&)> is_list, is_create;
  // The listing's answer with `items`, and one object in it: `agreeing` shows every setting the
  // configuration sends; `contradicting` (empty for a kind without a unique name) holds its name
  // with another setting.
  std::function<std::string(const std::string& items)> listing;
  std::function<std::string(const std::string&id)> agreeing, contradicting = {};
  const char* import_suffix = "";
  // The answers of the other calls the create makes first (a LAN's state...), by action.
  std::vector<std::pair<std::string, std::string>> others = {};
};

std::function<bool(const sdk::HttpRequest&)> Action(std::string action) {
  return [action](const sdk::HttpRequest& req) {
    return testing::FormValue(req.Body, "Action") == action;
  };
}

template <auto Create>
auto Computing() {
  return [](const Context& ctx, schema::ResourceData& d, const Http& http) {
    return Create(ctx, d, testing::ScriptedClient(http), testing::NewRun());
  };
}

// A computing listing: the answer of `action` whose set `element` holds `items`.
std::function<std::string(const std::string&)> Listing(std::string action, std::string element) {
  return [action, element](const std::string& items) {
    return Answer(action, "<" + element + ">" + items + "</" + element + ">");
  };
}

// An item of the tags `fields`, with `id_tag` holding the ID.
std::function<std::string(const std::string&)> Item(std::string id_tag, std::string fields) {
  return [id_tag, fields](const std::string& id) {
    return "<item><" + id_tag + ">" + id + "</" + id_tag + ">" + fields + "</item>";
  };
}

std::string DnsSet(const std::string& id, const std::string& extra) {
  return "<ResourceRecordSet><Name>www.example.test.</Name><Type>A</Type><SetIdentifier>" + id +
         "</SetIdentifier><TTL>300</TTL><ResourceRecords><ResourceRecord><Value>192.0.2.5"
         "</Value></ResourceRecord></ResourceRecords>" +
         extra + "</ResourceRecordSet>";
}

std::string ElbItem(const std::string& id, const std::string& protocol) {
  return "<member><ElasticLoadBalancerId>" + id +
         "</ElasticLoadBalancerId><ElasticLoadBalancerName>n1</ElasticLoadBalancerName>"
         "<State>available</State><ElasticLoadBalancerListenerDescriptions><member><Listener>"
         "<Protocol>" +
         protocol +
         "</Protocol><ElasticLoadBalancerPort>80</ElasticLoadBalancerPort><InstancePort>80"
         "</InstancePort><Description>d1</Description></Listener></member>"
         "</ElasticLoadBalancerListenerDescriptions></member>";
}

std::vector<Row> Rows() {
  const cty::Value global_nic = cty::SetVal(
      {cty::ObjectVal({{"network_id", S("net-COMMON_GLOBAL")}, {"dhcp", cty::BoolVal(true)}})});
  const std::string lan =
      Answer("UlmixDescribePrivateLans",
             "<privateLanSet><item><networkId>net-COMMON_PRIVATE</networkId><state>available"
             "</state><routerSet></routerSet></item></privateLanSet>");
  return {
      {.type = "skelvane_private_lan",
       .resource = privatelan::New,
       .create = Computing<privatelan::create>(),
       .config = {{"private_lan_name", S("n1")},
                  {"cidr_block", S("10.0.0.0/24")},
                  {"description", S("d1")}},
       .empty_success = Answer("UlmixCreatePrivateLan", ""),
       .is_list = Action("UlmixDescribePrivateLans"),
       .is_create = Action("UlmixCreatePrivateLan"),
       .listing = Listing("UlmixDescribePrivateLans", "privateLanSet"),
       .agreeing = Item("networkId",
                        "<privateLanName>n1</privateLanName><cidrBlock>10.0.0.0/24</cidrBlock>"
                        "<description>d1</description>"),
       .contradicting = Item("networkId",
                             "<privateLanName>n1</privateLanName><cidrBlock>10.0.9.0/24"
                             "</cidrBlock><description>d1</description>")},
      {.type = "skelvane_router",
       .resource = router::New,
       .create = Computing<router::create>(),
       .config = {{"name", S("n1")},
                  {"type", S("small")},
                  {"description", S("d1")},
                  {"network_interface", global_nic}},
       .empty_success = Answer("UlmixCreateRouter", ""),
       .is_list = Action("UlmixDescribeRouters"),
       .is_create = Action("UlmixCreateRouter"),
       .listing = Listing("UlmixDescribeRouters", "routerSet"),
       .agreeing = Item("routerId",
                        "<routerName>n1</routerName><type>small</type><description>d1"
                        "</description>"),
       .contradicting = Item("routerId",
                             "<routerName>n1</routerName><type>small</type><description>other"
                             "</description>")},
      {.type = "skelvane_vpn_gateway",
       .resource = vpngateway::New,
       .create = Computing<vpngateway::create>(),
       .config = {{"name", S("n1")}, {"type", S("small")}, {"description", S("d1")}},
       .empty_success = Answer("CreateVpnGateway", ""),
       .is_list = Action("DescribeVpnGateways"),
       .is_create = Action("CreateVpnGateway"),
       .listing = Listing("DescribeVpnGateways", "vpnGatewaySet"),
       .agreeing = Item("vpnGatewayId",
                        "<ulmixVpnGatewayName>n1</ulmixVpnGatewayName><ulmixVpnGatewayType>small"
                        "</ulmixVpnGatewayType><ulmixVpnGatewayDescription>d1"
                        "</ulmixVpnGatewayDescription>"),
       .contradicting = Item("vpnGatewayId",
                             "<ulmixVpnGatewayName>n1</ulmixVpnGatewayName><ulmixVpnGatewayType>"
                             "medium</ulmixVpnGatewayType><ulmixVpnGatewayDescription>d1"
                             "</ulmixVpnGatewayDescription>")},
      {.type = "skelvane_customer_gateway",
       .resource = customergateway::New,
       .create = Computing<customergateway::create>(),
       .config = {{"name", S("n1")}, {"ip_address", S("203.0.113.1")}, {"description", S("d1")}},
       .empty_success = Answer("CreateCustomerGateway", ""),
       .is_list = Action("DescribeCustomerGateways"),
       .is_create = Action("CreateCustomerGateway"),
       .listing = Listing("DescribeCustomerGateways", "customerGatewaySet"),
       .agreeing = Item("customerGatewayId",
                        "<ulmixCustomerGatewayName>n1</ulmixCustomerGatewayName><ipAddress>"
                        "203.0.113.1</ipAddress><ulmixCustomerGatewayDescription>d1"
                        "</ulmixCustomerGatewayDescription>"),
       .contradicting = Item("customerGatewayId",
                             "<ulmixCustomerGatewayName>n1</ulmixCustomerGatewayName><ipAddress>"
                             "203.0.113.9</ipAddress><ulmixCustomerGatewayDescription>d1"
                             "</ulmixCustomerGatewayDescription>")},
      {.type = "skelvane_multi_ip_address_group",
       .resource = multiipaddressgroup::New,
       .create = Computing<multiipaddressgroup::create>(),
       .config = {{"name", S("n1")},
                  {"availability_zone", S("east-11")},
                  {"description", S("d1")},
                  {"ip_address_count", I(2)}},
       .empty_success = Answer("CreateMultiIpAddressGroup", ""),
       .is_list = Action("DescribeMultiIpAddressGroups"),
       .is_create = Action("CreateMultiIpAddressGroup"),
       .listing = Listing("DescribeMultiIpAddressGroups", "multiIpAddressGroupsSet"),
       .agreeing = Item("multiIpAddressGroupId",
                        "<multiIpAddressGroupName>n1</multiIpAddressGroupName><availabilityZone>"
                        "east-11</availabilityZone><description>d1</description>"),
       .contradicting = Item("multiIpAddressGroupId",
                             "<multiIpAddressGroupName>n1</multiIpAddressGroupName>"
                             "<availabilityZone>east-12</availabilityZone><description>d1"
                             "</description>")},
      {.type = "skelvane_elb",
       .resource = elb::New,
       .create = Computing<elb::create>(),
       .config = {{"elb_name", S("n1")},
                  {"availability_zone", S("east-11")},
                  {"accounting_type", S("2")},
                  {"network_volume", I(10)},
                  {"balancing_type", I(1)},
                  {"instance_port", I(80)},
                  {"protocol", S("HTTP")},
                  {"lb_port", I(80)},
                  {"description", S("d1")},
                  {"unhealthy_threshold", I(1)},
                  {"health_check_target", S("ICMP")},
                  {"health_check_interval", I(5)},
                  {"network_interface",
                   cty::SetVal({cty::ObjectVal({{"network_id", S("net-COMMON_GLOBAL")},
                                                {"is_vip_network", cty::BoolVal(true)}})})},
                  {"session_stickiness_policy_enable", cty::BoolVal(false)},
                  {"sorry_page_enable", cty::BoolVal(false)}},
       .empty_success = testing::QueryAnswer("UlmixCreateElasticLoadBalancer", ""),
       .is_list = Action("UlmixDescribeElasticLoadBalancers"),
       .is_create = Action("UlmixCreateElasticLoadBalancer"),
       .listing =
           [](const std::string& items) {
             return testing::QueryAnswer("UlmixDescribeElasticLoadBalancers",
                                         "<ElasticLoadBalancerDescriptions>" + items +
                                             "</ElasticLoadBalancerDescriptions>");
           },
       .agreeing = [](const std::string& id) { return ElbItem(id, "HTTP"); },
       .contradicting = [](const std::string& id) { return ElbItem(id, "TCP"); },
       .import_suffix = "_HTTP_80_80"},
      {.type = "skelvane_dns_record",
       .resource = record::New,
       .create =
           [](const Context& ctx, schema::ResourceData& d, const Http& http) {
             return record::create(ctx, d, testing::ScriptedClientOf<sdk::dns::Client>(http),
                                   testing::NewRun());
           },
       .config = {{"zone_id", S("example.test")},
                  {"name", S("www")},
                  {"type", S("A")},
                  {"record", S("192.0.2.5")},
                  {"ttl", I(300)},
                  {"set_identifier", S("n1")}},
       .empty_success = "<ChangeResourceRecordSetsResponse><ChangeInfo><Id>C1</Id><Status>PENDING"
                        "</Status></ChangeInfo></ChangeResourceRecordSetsResponse>",
       .is_list = [](const sdk::HttpRequest& req) { return req.Method == "GET"; },
       .is_create = [](const sdk::HttpRequest& req) { return req.Method == "POST"; },
       .listing =
           [](const std::string& sets) {
             return "<ListResourceRecordSetsResponse><ResourceRecordSets>" + sets +
                    "</ResourceRecordSets><IsTruncated>false</IsTruncated><MaxItems>100"
                    "</MaxItems></ListResourceRecordSetsResponse>";
           },
       // The set identifier is the name: the row's objects hold "n1" (the old one another).
       .agreeing = [](const std::string& id) { return DnsSet(id == "old-1" ? id : "n1", ""); },
       .contradicting =
           [](const std::string& id) {
             return DnsSet(id == "old-1" ? id : "n1", "<Weight>5</Weight>");
           },
       .import_suffix = "_example.test_www"},
      {.type = "skelvane_elastic_ip",
       .resource = elasticip::New,
       .create = Computing<elasticip::create>(),
       .config = {{"ip_type", cty::BoolVal(false)}, {"availability_zone", S("east-11")}},
       .is_list = Action("DescribeAddresses"),
       .is_create = Action("AllocateAddress"),
       .listing = Listing("DescribeAddresses", "addressesSet"),
       .agreeing = Item("publicIp", "")},
      {.type = "skelvane_network_interface",
       .resource = networkinterface::New,
       .create = Computing<networkinterface::create>(),
       .config = {{"network_id", S("net-COMMON_PRIVATE")}},
       .is_list = Action("DescribeNetworkInterfaces"),
       .is_create = Action("CreateNetworkInterface"),
       .listing = Listing("DescribeNetworkInterfaces", "networkInterfaceSet"),
       .agreeing = Item("networkInterfaceId", ""),
       .others = {{"UlmixDescribePrivateLans", lan}}},
      {.type = "skelvane_remote_access_vpn_gateway",
       .resource = remoteaccessvpngateway::New,
       .create = Computing<remoteaccessvpngateway::create>(),
       .config = {{"name", S("n1")},
                  {"type", S("small")},
                  {"accounting_type", S("2")},
                  {"pool_network_cidr", S("192.168.100.0/24")},
                  {"ssl_certificate_id", S("ssl-1")},
                  {"cipher_suite", cty::ListVal({S("AES256-GCM-SHA384")})},
                  {"network_interface",
                   cty::ListVal({cty::ObjectVal({{"network_id", S("net-COMMON_PRIVATE")},
                                                 {"ip_address", S("192.168.0.1")}})})}},
       .is_list = Action("DescribeRemoteAccessVpnGateways"),
       .is_create = Action("CreateRemoteAccessVpnGateway"),
       .listing = Listing("DescribeRemoteAccessVpnGateways", "remoteAccessVpnGatewaySet"),
       .agreeing = Item("remoteAccessVpnGatewayId",
                        "<remoteAccessVpnGatewayName>n1</remoteAccessVpnGatewayName>"),
       .others = {{"UlmixDescribePrivateLans", lan}}},
      {.type = "skelvane_vpn_connection",
       .resource = vpnconnection::New,
       .create = Computing<vpnconnection::create>(),
       .config = {{"type", S("IPsec")},
                  {"vpn_gateway_id", S("vgw-1")},
                  {"customer_gateway_id", S("cgw-1")}},
       .is_list = Action("DescribeVpnConnections"),
       .is_create = Action("CreateVpnConnection"),
       .listing = Listing("DescribeVpnConnections", "vpnConnectionSet"),
       .agreeing = Item("vpnConnectionId", "")},
      {.type = "skelvane_route_table",
       .resource = routetable::New,
       .create = Computing<routetable::create>(),
       .config = {},
       .is_list = Action("DescribeRouteTables"),
       .is_create = Action("CreateRouteTable"),
       .listing = Listing("DescribeRouteTables", "routeTableSet"),
       .agreeing = Item("routeTableId", "")},
      {.type = "skelvane_nat_table",
       .resource = nattable::New,
       .create = Computing<nattable::create>(),
       .config = {},
       .is_list = Action("UlmixDescribeNatTables"),
       .is_create = Action("UlmixCreateNatTable"),
       .listing = Listing("UlmixDescribeNatTables", "natTableSet"),
       .agreeing = Item("natTableId", "")},
      {.type = "skelvane_dhcp_config",
       .resource = dhcpconfig::New,
       .create = Computing<dhcpconfig::create>(),
       .config = {},
       .is_list = Action("UlmixDescribeDhcpConfigs"),
       .is_create = Action("UlmixCreateDhcpConfig"),
       .listing = Listing("UlmixDescribeDhcpConfigs", "dhcpConfigsSet"),
       .agreeing = Item("dhcpConfigId", "")},
      {.type = "skelvane_dhcp_option",
       .resource = dhcpoption::New,
       .create = Computing<dhcpoption::create>(),
       .config = {{"domain_name", S("example.test")}},
       .is_list = Action("DescribeDhcpOptions"),
       .is_create = Action("CreateDhcpOptions"),
       .listing = Listing("DescribeDhcpOptions", "dhcpOptionsSet"),
       .agreeing = Item("dhcpOptionsId", "")},
  };
}

// The create of `row` whose request gets `answer`, with `before` listed before it and `after`
// after it; the other calls get the row's answers by action.
// With `stop`, Terraform's stop arrives while the request is out: the run's context ends.
// `faults_after` (status and body) answer the first listings after the request, in order.
schema::Diagnostics CreateWith(const Row& row, schema::ResourceData& d, const std::string& before,
                               int status, const std::string& answer, const std::string& after,
                               const Http& http, bool stop = false,
                               std::vector<std::pair<int, std::string>> faults_after = {}) {
  const Context ctx = Context::Background()
                          .WithDeadline(Context::Clock::now() + std::chrono::seconds(5))
                          .WithCancel();
  bool sent = false;
  http->Otherwise([&](const sdk::HttpRequest& req) -> sdk::Result<sdk::HttpResponse> {
    sdk::HttpResponse r;
    r.StatusCode = 200;
    r.Status = "200";
    if (row.is_create(req)) {
      sent = true;
      if (stop) ctx.Cancel();
      r.StatusCode = status;
      r.Status = std::to_string(status);
      r.Body = answer;
    } else if (row.is_list(req) && sent && !faults_after.empty()) {
      std::tie(r.StatusCode, r.Body) = faults_after.front();
      r.Status = std::to_string(r.StatusCode);
      faults_after.erase(faults_after.begin());
    } else if (row.is_list(req)) {
      r.Body = sent ? after : before;
    } else {
      for (const auto& [action, body] : row.others) {
        if (testing::FormValue(req.Body, "Action") == action) r.Body = body;
      }
      if (r.Body.empty()) return std::unexpected(sdk::errors::New("no answer for this call"));
    }
    return r;
  });
  return row.create(ctx, d, http);
}

// The same where Terraform's stop (Ctrl-C) ends the run while the request is out: the listing
// after it is cleanup, which the stop does not end, so the outcome is the same.
TEST(ListedCreates, ALostAnswerThatMadeAnObjectKeepsOnlyWhatItProves) {
  networkinterface::routerPause = std::chrono::nanoseconds::zero();
  for (const Row& row : Rows()) {
    for (const bool stop : {false, true}) {
      SCOPED_TRACE(std::string(row.type) + (stop ? ", stopped" : ""));
      const schema::Resource r = row.resource();
      const bool named = static_cast<bool>(row.contradicting);
      // Listed before the request: an object alike in all but the name ("n0").
      std::string old = row.agreeing("old-1");
      for (size_t at = old.find(">n1<"); at != std::string::npos; at = old.find(">n1<", at)) {
        old.replace(at, 4, ">n0<");
      }
      const std::string import = std::string("`terraform import ") + row.type + ".<NAME> ";
      struct Case {
        const char* what;
        std::string made;  // the object new after the request
        bool kept;         // the state keeps it (tainted)
        std::string named_text;
      };
      std::vector<Case> cases = {
          {"an agreeing object new since the request", row.agreeing("new-1"), named,
           named ? "may exist" : import + "new-1" + row.import_suffix + "`"}};
      const std::string id = std::string(row.type) == "skelvane_dns_record" ? "n1" : "new-1";
      if (named) {
        cases.push_back({"a contradicting holder of the name, new since the request",
                         row.contradicting("new-1"), false, "is held by the "});
      }
      for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto http = std::make_shared<ScriptedHttp>();
        schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
        for (const auto& [k, v] : row.config) ASSERT_TRUE(d.Set(k, v).has_value()) << k;
        const auto diags = CreateWith(row, d, row.listing(old), 503, "busy",
                                      row.listing(old + c.made), http, stop);
        ASSERT_EQ(diags.size(), 1u);
        EXPECT_TRUE(diags[0].IsError());
        EXPECT_EQ(d.Id(), c.kept ? id : "");
        EXPECT_THAT(diags[0].detail, HasSubstr(c.named_text)) << diags[0].summary;
        if (!c.kept) {
          EXPECT_THAT(diags[0].detail, HasSubstr(import + id + row.import_suffix + "`"));
        }
        EXPECT_THAT(diags[0].detail, Not(HasSubstr("old-1")));
      }
      if (!named) continue;
      // A success answer while an agreeing object already held the name (the cloud refused the
      // duplicate, and the answer came back empty) cannot be this create's: nothing is kept, and
      // the holder is named.
      SCOPED_TRACE("a success answer while the name was held");
      auto http = std::make_shared<ScriptedHttp>();
      schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
      for (const auto& [k, v] : row.config) ASSERT_TRUE(d.Set(k, v).has_value()) << k;
      const std::string held = row.listing(old + row.agreeing("held-1"));
      const auto diags = CreateWith(row, d, held, 200, row.empty_success, held, http, stop);
      ASSERT_EQ(diags.size(), 1u);
      EXPECT_EQ(d.Id(), "");
      EXPECT_THAT(diags[0].summary, HasSubstr("answered success, but the "));
      const std::string holder = id == "n1" ? "n1" : "held-1";
      EXPECT_THAT(diags[0].detail, HasSubstr("is held by the "));
      EXPECT_THAT(diags[0].detail, HasSubstr(import + holder + row.import_suffix + "`"));
    }
  }
}

// The listing after a lost create meets a throttle and then a 503 before it answers: a throttle
// did nothing and a 503 says nothing of the kind, so the listing goes again, and the object new
// since the request is proven (kept, tainted) or named with its import command, as without them.
TEST(ListedCreates, TheListingAfterALostCreateGoesOnThroughAThrottleAndA503) {
  networkinterface::routerPause = std::chrono::nanoseconds::zero();
  const std::vector<Row> rows = Rows();
  // Each row waits out the listing's pauses: the rows run side by side.
  std::vector<std::thread> runs;
  for (const Row& row : rows) {
    runs.emplace_back([&row] {
      SCOPED_TRACE(row.type);
      const schema::Resource r = row.resource();
      const bool named = static_cast<bool>(row.contradicting);
      const bool dns = std::string(row.type) == "skelvane_dns_record";
      const std::string throttle =
          dns ? "<ErrorResponse><Error><Type>Sender</Type><Code>Throttling</Code><Message>Rate "
                "exceeded</Message></Error><RequestId>r1</RequestId></ErrorResponse>"
              : testing::ErrorAnswer("Client.RequestLimitExceeded");
      auto http = std::make_shared<ScriptedHttp>();
      schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
      for (const auto& [k, v] : row.config) ASSERT_TRUE(d.Set(k, v).has_value()) << k;
      const auto diags = CreateWith(
          row, d, row.listing(""), 503, "busy", row.listing(row.agreeing("new-1")), http, false,
          {{400, throttle}, {503, "<html><body>503 Service Unavailable</body></html>"}});
      ASSERT_EQ(diags.size(), 1u);
      EXPECT_THAT(diags[0].detail, Not(HasSubstr("Listing what it could have made failed")));
      const std::string id = dns ? "n1" : "new-1";
      EXPECT_EQ(d.Id(), named ? id : "");
      if (!named) {
        EXPECT_THAT(diags[0].detail, HasSubstr(std::string("`terraform import ") + row.type +
                                               ".<NAME> " + id + row.import_suffix + "`"));
      }
    });
  }
  for (std::thread& t : runs) t.join();
}

}  // namespace listed_creates_test
}  // namespace skelvane::provider
