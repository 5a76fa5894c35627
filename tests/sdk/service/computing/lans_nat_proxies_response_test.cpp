// Response side of the NAT-table, web-proxy and private-LAN operations (whole answers, twins,
// repeated and mixed-case elements, ports and addresses, failing values) and the
// private-LAN-available and private-LAN-deleted waiters: their acceptors and their loops over a
// stand-in client.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "sdk/service/computing/api_op_privatelans.h"
#include "sdk/service/computing/types/nattables.h"
#include "sdk/service/computing/types/privatelans.h"
#include "sdk/service/computing/types/webproxies.h"
#include "tests/sdk/service/computing/family_fixture_test.h"

namespace skelvane::sdk::computing::family_test {
namespace lans_nat_proxies_response_test {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(NatTablesResponse, DescribeWholeAnswer) {
  const auto out = ClientAnswering(R"(<UlmixDescribeNatTablesResponse>
  <requestId>r-1</requestId>
  <natTableSet>
    <item>
      <NATTABLEID>nat-1</NATTABLEID>
      <associationSet>
        <item><associationId>a-1</associationId><ROUTERID>rtr-1</ROUTERID>
          <routerName/><extra><routerId>skipped</routerId></extra>
          <natTableId>nat-1</natTableId><routerId>rtr-9</routerId></item>
        <member><associationId>skipped</associationId></member>
      </associationSet>
      <NatRuleSet>
        <item>
          <ruleNumber>010</ruleNumber><natType>dnat</natType><protocol>TCP_UDP</protocol>
          <description/>
          <destination><port>80</port></destination>
          <destination><other/></destination>
          <source><address>0.0.0.0/0</address><port>-1</port></source>
          <translation><Address>10.0.0.5</Address><port>8080</port></translation>
          <inboundInterface><networkId>net-in</networkId></inboundInterface>
          <OutboundInterface><networkName>wan</networkName><networkId>net-out</networkId></OutboundInterface>
        </item>
        <item/>
      </NatRuleSet>
      <tagSet><item><key>k</key><value>v</value></item><other/></tagSet>
    </item>
    <item><natTableId>nat-2</natTableId><natRuleSet/></item>
  </natTableSet>
</UlmixDescribeNatTablesResponse>)")
                       .UlmixDescribeNatTables(kCtx);
  ASSERT_TRUE(out.has_value()) << out.error().message();
  EXPECT_EQ(out->RequestId, "r-1");
  ASSERT_EQ(out->NatTableSet->size(), 2u);
  const NatTableSet& t = (*out->NatTableSet)[0];
  EXPECT_EQ(t.NatTableId, "nat-1");
  ASSERT_EQ(t.AssociationSet->size(), 1u);
  const auto& a = (*t.AssociationSet)[0];
  EXPECT_EQ(a.AssociationId, "a-1");
  EXPECT_EQ(a.RouterId, "rtr-9");  // the later of two
  EXPECT_EQ(a.RouterName, "");
  EXPECT_EQ(a.NatTableId, "nat-1");
  ASSERT_EQ(t.NatRuleSet->size(), 2u);
  const NatRuleSet& r = (*t.NatRuleSet)[0];
  EXPECT_EQ(r.RuleNumber, "010");  // text, as the service writes it
  EXPECT_EQ(r.NatType, "dnat");
  EXPECT_EQ(r.Protocol, "TCP_UDP");
  EXPECT_EQ(r.Description, "");
  EXPECT_EQ(r.Destination->Port, 80);  // the second destination adds nothing
  EXPECT_EQ(r.Source->Address, "0.0.0.0/0");
  EXPECT_EQ(r.Source->Port, -1);
  EXPECT_EQ(r.Translation->Address, "10.0.0.5");
  EXPECT_EQ(r.Translation->Port, 8080);
  EXPECT_EQ(r.InboundInterface->NetworkId, "net-in");
  EXPECT_FALSE(r.InboundInterface->NetworkName.has_value());
  EXPECT_EQ(r.OutboundInterface->NetworkId, "net-out");
  EXPECT_EQ(r.OutboundInterface->NetworkName, "wan");
  const NatRuleSet& bare = (*t.NatRuleSet)[1];
  EXPECT_FALSE(bare.RuleNumber.has_value());
  EXPECT_FALSE(bare.Destination.has_value());
  ASSERT_EQ(t.TagSet->size(), 1u);
  EXPECT_EQ((*t.TagSet)[0].Value, "v");
  const NatTableSet& second = (*out->NatTableSet)[1];
  EXPECT_TRUE(second.NatRuleSet->empty());
  EXPECT_FALSE(second.AssociationSet.has_value());
  EXPECT_FALSE(second.TagSet.has_value());

  const auto none = ClientAnswering("<R><natTableSet/></R>").UlmixDescribeNatTables(kCtx);
  ASSERT_TRUE(none.has_value()) << none.error().message();
  ASSERT_TRUE(none->NatTableSet.has_value());
  EXPECT_TRUE(none->NatTableSet->empty());
  const auto absent =
      ClientAnswering("<R><requestId>r</requestId></R>").UlmixDescribeNatTables(kCtx);
  ASSERT_TRUE(absent.has_value()) << absent.error().message();
  EXPECT_FALSE(absent->NatTableSet.has_value());
}

UlmixCreateNatRuleInput Rule() {
  UlmixCreateNatRuleInput in;
  in.NatTableId = "nat-1";
  in.NatType = "snat";
  in.Protocol = "ALL";
  in.RuleNumber = "1";
  return in;
}

TEST(NatTablesResponse, SmallAnswers) {
  const auto table = ClientAnswering(R"(<R><natTable><natTableId>nat-3</natTableId>
    <associationSet><item><associationId>a</associationId></item></associationSet>
    <tagSet/></natTable><requestId>r</requestId></R>)")
                         .UlmixCreateNatTable(kCtx);
  ASSERT_TRUE(table.has_value()) << table.error().message();
  EXPECT_EQ(table->NatTable->NatTableId, "nat-3");
  EXPECT_TRUE(table->NatTable->TagSet->empty());

  const auto in = Rule();
  const auto rule = ClientAnswering(R"(<R><natTableId>nat-1</natTableId><natRule>
    <ruleNumber>1</ruleNumber><translation><port>2147483647</port></translation>
    <destination><port>-2147483648</port></destination></natRule></R>)")
                        .UlmixCreateNatRule(kCtx, &in);
  ASSERT_TRUE(rule.has_value()) << rule.error().message();
  EXPECT_EQ(rule->NatTableId, "nat-1");
  EXPECT_EQ(rule->NatRule->Translation->Port, 2147483647);
  EXPECT_EQ(rule->NatRule->Destination->Port, -2147483648);

  UlmixAssociateNatTableInput assoc;
  assoc.NatTableId = "nat-1";
  const auto associated = ClientAnswering("<R><associationId>a-7</associationId></R>")
                              .UlmixAssociateNatTable(kCtx, &assoc);
  ASSERT_TRUE(associated.has_value()) << associated.error().message();
  EXPECT_EQ(associated->AssociationId, "a-7");

  UlmixReplaceNatTableAssociationInput repl;
  repl.AssociationId = "a-7";
  repl.NatTableId = "nat-2";
  const auto replaced = ClientAnswering("<R><NewAssociationId>a-8</NewAssociationId></R>")
                            .UlmixReplaceNatTableAssociation(kCtx, &repl);
  ASSERT_TRUE(replaced.has_value()) << replaced.error().message();
  EXPECT_EQ(replaced->NewAssociationId, "a-8");

  UlmixDeleteNatTableInput del;
  del.NatTableId = "nat-1";
  const auto yes = ClientAnswering("<R><return>1</return></R>").UlmixDeleteNatTable(kCtx, &del);
  ASSERT_TRUE(yes.has_value()) << yes.error().message();
  EXPECT_EQ(yes->Return, true);
  const auto no = ClientAnswering("<R><return>False</return></R>").UlmixDeleteNatTable(kCtx, &del);
  ASSERT_TRUE(no.has_value()) << no.error().message();
  EXPECT_EQ(no->Return, false);
  const auto empty = ClientAnswering("").UlmixDeleteNatTable(kCtx, &del);
  ASSERT_TRUE(empty.has_value()) << empty.error().message();
  EXPECT_FALSE(empty->Return.has_value());  // absent, not false
}

TEST(WebProxiesResponse, CreateAndDescribe) {
  UlmixCreateWebProxyInput in;
  in.ListenPort = "8080";
  const auto created = ClientAnswering(R"(<R><webProxy>
    <routerId>rtr-1</routerId><listenPort>8080</listenPort>
    <BYPASSINTERFACE><NetworkName>office</NetworkName><networkId>net-b</networkId>
      <description><deep>skipped</deep></description></BYPASSINTERFACE>
    <bypassInterface><networkId>net-c</networkId></bypassInterface>
    <listenInterface><networkId/></listenInterface>
    <option><nameServer>192.0.2.53</nameServer></option></webProxy></R>)")
                           .UlmixCreateWebProxy(kCtx, &in);
  ASSERT_TRUE(created.has_value()) << created.error().message();
  const WebProxy& p = *created->WebProxy;
  EXPECT_EQ(p.RouterId, "rtr-1");
  EXPECT_EQ(p.ListenPort, "8080");
  EXPECT_EQ(p.BypassInterface->NetworkId, "net-c");     // the second element wins
  EXPECT_EQ(p.BypassInterface->NetworkName, "office");  // kept from the first
  EXPECT_EQ(p.ListenInterface->NetworkId, "");
  EXPECT_FALSE(p.ListenInterface->NetworkName.has_value());
  EXPECT_EQ(p.Option->NameServer, "192.0.2.53");
  EXPECT_FALSE(p.Description.has_value());

  const auto described = ClientAnswering(R"(<R><webProxy>
    <item><routerId>rtr-1</routerId><bypassInterface/><option/></item>
    <item><routerName>edge</routerName></item></webProxy></R>)")
                             .UlmixDescribeWebProxies(kCtx);
  ASSERT_TRUE(described.has_value()) << described.error().message();
  ASSERT_EQ(described->WebProxy->size(), 2u);
  const auto& first = (*described->WebProxy)[0];
  ASSERT_TRUE(first.BypassInterface.has_value());
  EXPECT_FALSE(first.BypassInterface->NetworkId.has_value());
  ASSERT_TRUE(first.Option.has_value());
  EXPECT_EQ((*described->WebProxy)[1].RouterName, "edge");

  const auto none = ClientAnswering("<R><webProxy/></R>").UlmixDescribeWebProxies(kCtx);
  ASSERT_TRUE(none.has_value()) << none.error().message();
  EXPECT_TRUE(none->WebProxy->empty());

  UlmixModifyWebProxyAttributeInput mod;
  mod.Value = "x";
  const auto modified =
      ClientAnswering("<R><return>1</return></R>").UlmixModifyWebProxyAttribute(kCtx, &mod);
  ASSERT_TRUE(modified.has_value()) << modified.error().message();
  EXPECT_EQ(modified->Return, true);
}

TEST(PrivateLansResponse, DescribeWholeAnswer) {
  const auto out = ClientAnswering(R"(<UlmixDescribePrivateLansResponse>
  <privateLanSet>
    <item>
      <networkId>net-1</networkId><privateLanName>office</privateLanName>
      <state>available</state><cidrBlock>10.1.0.0/16</cidrBlock>
      <availabilityZone>jp-east-11</availabilityZone><description/>
      <accountingType>2</accountingType><nextMonthAccountingType>1</nextMonthAccountingType>
      <sharingStatus>none</sharingStatus>
      <createdTime>2024-05-06T07:08:09+09:00</createdTime>
      <instancesSet><item><instanceId>web01</instanceId><deviceIndex>eth1</deviceIndex>
        <ipAddress>10.1.0.10</ipAddress><instanceUniqueId>i-1</instanceUniqueId></item></instancesSet>
      <ROUTERSET><ITEM><routerId>rtr-1</routerId><deviceIndex>1</deviceIndex></ITEM>
        <item><routerId>rtr-2</routerId><routerName>edge</routerName></item></ROUTERSET>
      <vpnGatewaySet><item><vpnGatewayId>vpn-1</vpnGatewayId>
        <ulmixVpnGatewayName>gw</ulmixVpnGatewayName></item></vpnGatewaySet>
      <remoteAccessVpnGatewaySet><item><remoteAccessVpnGatewayId>ra-1</remoteAccessVpnGatewayId>
        </item></remoteAccessVpnGatewaySet>
      <networkInterfaceSet><item><networkInterfaceId>eni-1</networkInterfaceId></item>
        </networkInterfaceSet>
      <elasticLoadBalancingSet><item><elasticLoadBalancerName>lb</elasticLoadBalancerName>
        <elasticLoadBalancerPort>80</elasticLoadBalancerPort><instancePort>8080</instancePort>
        <protocol>HTTP</protocol></item></elasticLoadBalancingSet>
      <tagSet><item><key>team</key><value>net</value></item></tagSet>
      <unknown><deeper><state>pending</state></deeper></unknown>
    </item>
  </privateLanSet>
  <privateLanSet><item/><member><state>x</state></member></privateLanSet>
</UlmixDescribePrivateLansResponse>)")
                       .UlmixDescribePrivateLans(kCtx);
  ASSERT_TRUE(out.has_value()) << out.error().message();
  ASSERT_EQ(out->PrivateLanSet->size(), 2u);  // two containers add up
  const PrivateLanSet& lan = (*out->PrivateLanSet)[0];
  EXPECT_EQ(lan.NetworkId, "net-1");
  EXPECT_EQ(lan.State, "available");
  EXPECT_EQ(lan.Description, "");
  EXPECT_EQ(lan.SharingStatus, "none");
  EXPECT_EQ(lan.CreatedTime->Instant, std::chrono::sys_days{std::chrono::year(2024) / 5 / 5} +
                                          std::chrono::hours(22) + std::chrono::minutes(8) +
                                          seconds(9));
  EXPECT_EQ((*lan.InstancesSet)[0].DeviceIndex, "eth1");  // text, whatever it holds
  ASSERT_EQ(lan.RouterSet->size(), 2u);
  EXPECT_EQ((*lan.RouterSet)[0].RouterId, "rtr-1");
  EXPECT_EQ((*lan.RouterSet)[1].RouterName, "edge");
  EXPECT_EQ((*lan.VpnGatewaySet)[0].UlmixVpnGatewayName, "gw");
  EXPECT_EQ((*lan.RemoteAccessVpnGatewaySet)[0].RemoteAccessVpnGatewayId, "ra-1");
  EXPECT_EQ((*lan.NetworkInterfaceSet)[0].NetworkInterfaceId, "eni-1");
  const auto& lb = (*lan.ElasticLoadBalancingSet)[0];
  EXPECT_EQ(lb.ElasticLoadBalancerPort, 80);
  EXPECT_EQ(lb.InstancePort, 8080);
  EXPECT_EQ(lb.Protocol, "HTTP");
  EXPECT_EQ((*lan.TagSet)[0].Key, "team");
  const PrivateLanSet& bare = (*out->PrivateLanSet)[1];
  EXPECT_FALSE(bare.State.has_value());
  EXPECT_FALSE(bare.NetworkId.has_value());
}

TEST(PrivateLansResponse, CreateTwoElementsFillOneRecord) {
  UlmixCreatePrivateLanInput in;
  in.CidrBlock = "10.1.0.0/16";
  const auto out = ClientAnswering(R"(<R><privateLan><networkId>net-1</networkId>
    <routerSet><item><routerId>rtr-1</routerId></item></routerSet></privateLan>
    <privateLan><state>pending</state><routerSet><item><routerId>rtr-2</routerId></item>
    </routerSet><createdTime>2024-05-06T07:08:09</createdTime></privateLan></R>)")
                       .UlmixCreatePrivateLan(kCtx, &in);
  ASSERT_TRUE(out.has_value()) << out.error().message();
  const auto& lan = *out->PrivateLan;
  EXPECT_EQ(lan.NetworkId, "net-1");
  EXPECT_EQ(lan.State, "pending");
  ASSERT_EQ(lan.RouterSet->size(), 2u);
  EXPECT_EQ((*lan.RouterSet)[1].RouterId, "rtr-2");
  EXPECT_EQ(lan.CreatedTime->Instant, std::chrono::sys_days{std::chrono::year(2024) / 5 / 6} +
                                          std::chrono::hours(7) + std::chrono::minutes(8) +
                                          seconds(9));

  const auto only_id =
      ClientAnswering("<R><requestId>r</requestId></R>").UlmixCreatePrivateLan(kCtx, &in);
  ASSERT_TRUE(only_id.has_value()) << only_id.error().message();
  EXPECT_EQ(only_id->RequestId, "r");
  EXPECT_FALSE(only_id->PrivateLan.has_value());
}

Status DescribeNat(const Client& c) {
  return Drop(c.UlmixDescribeNatTables(kCtx));
}
Status CreateRule(const Client& c) {
  const auto in = Rule();
  return Drop(c.UlmixCreateNatRule(kCtx, &in));
}
Status DeleteRule(const Client& c) {
  UlmixDeleteNatRuleInput in;
  in.NatTableId = "nat-1";
  in.NatType = "snat";
  in.RuleNumber = "1";
  return Drop(c.UlmixDeleteNatRule(kCtx, &in));
}
Status DescribeProxies(const Client& c) {
  return Drop(c.UlmixDescribeWebProxies(kCtx));
}
Status DescribeLans(const Client& c) {
  return Drop(c.UlmixDescribePrivateLans(kCtx));
}
Status ModifyLan(const Client& c) {
  UlmixModifyPrivateLanAttributeInput in;
  in.Attribute = "description";
  in.Value = "x";
  return Drop(c.UlmixModifyPrivateLanAttribute(kCtx, &in));
}

constexpr const char* kNotBool = "expected Boolean to be of type *bool";
constexpr const char* kNotTime = "unable to parse time string, ";
#define RULE_WITH(x) \
  "<R><natTableSet><item><natRuleSet><item>" x "</item></natRuleSet></item></natTableSet></R>"

const BadAnswerCase kBadAnswers[] = {
    {"PortEmpty", DescribeNat, RULE_WITH("<destination><port/></destination>"), "invalid syntax"},
    {"PortBlanks", DescribeNat, RULE_WITH("<source><port> 80</port></source>"), " 80"},
    {"PortLetters", CreateRule,
     "<R><natRule><translation><port>80a</port></translation></natRule></R>", "80a"},
    {"PortPast32Bits", DescribeNat, RULE_WITH("<translation><port>2147483648</port></translation>"),
     "out of range"},
    {"PortPast64Bits", CreateRule,
     "<R><natRule><source><port>99999999999999999999</port></source></natRule></R>",
     "out of range"},
    {"AddressHoldsAnElement", DescribeNat,
     RULE_WITH("<source><address><ip>10.0.0.1</ip></address></source>"), ""},
    {"DeleteRuleReturnYes", DeleteRule, "<R><return>yes</return></R>", kNotBool},
    {"ProxyNetworkIdHoldsAnElement", DescribeProxies,
     "<R><webProxy><item><bypassInterface><networkId><x/></networkId></bypassInterface></item>"
     "</webProxy></R>",
     ""},
    {"LanBalancerPortLetters", DescribeLans,
     "<R><privateLanSet><item><elasticLoadBalancingSet><item><instancePort>80a</instancePort>"
     "</item></elasticLoadBalancingSet></item></privateLanSet></R>",
     "80a"},
    {"LanBalancerPortPast32Bits", DescribeLans,
     "<R><privateLanSet><item><elasticLoadBalancingSet><item><elasticLoadBalancerPort>4294967376"
     "</elasticLoadBalancerPort></item></elasticLoadBalancingSet></item></privateLanSet></R>",
     "out of range"},
    {"LanCreatedDateOnly", DescribeLans,
     "<R><privateLanSet><item><createdTime>2024-05-06</createdTime></item></privateLanSet></R>",
     kNotTime},
    {"LanModifyReturnBlanks", ModifyLan, "<R><return> true</return></R>", kNotBool},
    {"LanMalformed", DescribeLans, "<R><privateLanSet><item></privateLanSet></R>", ""},
};

#undef RULE_WITH

INSTANTIATE_TEST_SUITE_P(NatTablesWebProxiesPrivateLans, StorageBadAnswer,
                         ::testing::ValuesIn(kBadAnswers), CaseName<BadAnswerCase>);

// ---- the private-LAN-available waiter ----

UlmixDescribePrivateLansOutput Lans(std::initializer_list<const char*> states) {
  UlmixDescribePrivateLansOutput out;
  out.PrivateLanSet.emplace();
  for (const char* s : states) {
    auto& lan = out.PrivateLanSet->emplace_back();
    if (s) lan.State = s;
  }
  return out;
}

// The available waiter: every listed LAN "available" (that exact word); anything else polls
// again. The deleted waiter: gone is the not-found code of the network ID or a present, empty
// listing; a LAN still listed (whatever its state), an answer without the listing and any other
// failure poll again.
TEST(PrivateLanWaiters, Acceptors) {
  using Retryable = decltype(&privateLanAvailableStateRetryable);
  const Retryable available = privateLanAvailableStateRetryable;
  const Retryable deleted = privateLanDeletedStateRetryable;
  const Error api = errors::MakeApiError("Client.InvalidParameterNotFound.NetworkId", "gone");
  const Error busy = errors::MakeApiError("Server.Busy", "later");
  const Error other = kCut;
  const struct {
    const char* name;
    Retryable retryable;
    std::optional<UlmixDescribePrivateLansOutput> output;
    const Error* err;
    bool retry;
  } cases[] = {
      {"AllAvailable", available, Lans({"available", "available"}), nullptr, false},
      {"OnePending", available, Lans({"available", "pending"}), nullptr, true},
      {"OtherCase", available, Lans({"Available"}), nullptr, true},
      {"EmptyList", available, Lans({}), nullptr, true},
      {"NoList", available, UlmixDescribePrivateLansOutput{}, nullptr, true},
      {"OnlyWithoutState", available, Lans({nullptr}), nullptr, true},
      {"ApiError", available, std::nullopt, &api, true},
      {"OtherError", available, std::nullopt, &other, true},
      {"DeletedNotFound", deleted, std::nullopt, &api, false},
      {"DeletedEmptyList", deleted, Lans({}), nullptr, false},
      {"DeletedStillDeleting", deleted, Lans({"deleting"}), nullptr, true},
      {"DeletedStillAvailable", deleted, Lans({"available"}), nullptr, true},
      {"DeletedNoList", deleted, UlmixDescribePrivateLansOutput{}, nullptr, true},
      {"DeletedOtherApiError", deleted, std::nullopt, &busy, true},
      {"DeletedNotSent", deleted, std::nullopt, &other, true},
  };
  for (const auto& c : cases) {
    const auto got =
        c.retryable(kCtx, UlmixDescribePrivateLansInput{}, c.output ? &*c.output : nullptr, c.err);
    ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().message();
    EXPECT_EQ(*got, c.retry) << c.name;
  }
}

using LanPolls = ScriptedPolls<UlmixDescribePrivateLansInput, UlmixDescribePrivateLansOutput>;

UlmixDescribePrivateLansInput One() {
  UlmixDescribePrivateLansInput in;
  in.NetworkId = Strings({"net-1"});
  return in;
}

TEST(PrivateLanAvailableWaiter, ReturnsTheDecidingAnswerAfterFailedPolls) {
  LanPolls s;
  s.answers = {Lans({"pending"}), std::unexpected(errors::MakeApiError("Server.Busy", "later")),
               Lans({"pending"}), Lans({"available"})};
  const PrivateLanAvailableWaiter w(s.Api());
  EXPECT_EQ(w.options().MinDelay, seconds(20));
  EXPECT_EQ(w.options().MaxDelay, seconds(120));
  const auto out =
      w.WaitForOutput(kCtx, One(), seconds(30), {ShortDelays<PrivateLanAvailableWaiterOptions>});
  ASSERT_TRUE(out.has_value()) << out.error().message();
  EXPECT_EQ((*(*out)->PrivateLanSet)[0].State, "available");
  EXPECT_EQ(s.polls, 4);
  for (const auto& in : s.inputs) EXPECT_EQ(in.NetworkId, Strings({"net-1"}));
}

// A wait for a state ends at once when a poll finds the LAN gone as the LAN's wait for its end
// tells (its not-found code, or a present, empty list), failing with a GoneError that keeps the
// poll's failure; an answer without the list says nothing and is polled through. The wait for the
// end succeeds there, and so does a wait whose options take the LAN's end for done.
TEST(PrivateLanAvailableWaiter, EndsAtOnceWhenTheLanIsGone) {
  const Error not_found = errors::MakeApiError("Client.InvalidParameterNotFound.NetworkId", "none");
  const Error other_code = errors::MakeApiError("Client.InvalidParameterNotFound.RouterId", "none");
  UlmixDescribePrivateLansOutput no_list;
  const struct {
    const char* name;
    std::vector<Result<UlmixDescribePrivateLansOutput>> answers;
    bool end_wait;          // the LAN's wait for its end, not for "available"
    bool gone_is_done;      // the options take the LAN's end for done (a lock's wait)
    const char* gone_code;  // the GoneError's cause's code; "" for none; null: no GoneError
    int polls;
  } cases[] = {
      {"NotFound",
       {std::unexpected(not_found)},
       false,
       false,
       "Client.InvalidParameterNotFound.NetworkId",
       1},
      {"EmptyList", {Lans({"pending"}), Lans({})}, false, false, "", 2},
      {"NoListPollsOn", {no_list, Lans({"available"})}, false, false, nullptr, 2},
      {"AnotherKindsCodeRefuses", {std::unexpected(other_code)}, false, false, nullptr, 1},
      {"EndWaitSucceeds", {Lans({"deleting"}), Lans({})}, true, false, nullptr, 2},
      {"GoneIsDoneForALock", {Lans({"pending"}), Lans({})}, false, true, nullptr, 2},
  };
  for (const auto& c : cases) {
    LanPolls s;
    s.answers = c.answers;
    Result<std::optional<UlmixDescribePrivateLansOutput>> out;
    if (c.end_wait) {
      out = PrivateLanDeletedWaiter(s.Api()).WaitForOutput(
          kCtx, One(), seconds(30), {ShortDelays<PrivateLanDeletedWaiterOptions>});
    } else {
      std::vector<std::function<void(PrivateLanAvailableWaiterOptions&)>> fns{
          ShortDelays<PrivateLanAvailableWaiterOptions>};
      if (c.gone_is_done) {
        fns.push_back([](PrivateLanAvailableWaiterOptions& o) {
          o.Retryable = [acceptors = o.Retryable](const Context& ctx, const auto& in,
                                                  const auto* out,
                                                  const Error* err) -> Result<bool> {
            const auto end = privateLanDeletedStateRetryable(ctx, in, out, err);
            if (end && !*end) return false;
            return acceptors(ctx, in, out, err);
          };
        });
      }
      out = PrivateLanAvailableWaiter(s.Api()).WaitForOutput(kCtx, One(), seconds(30),
                                                             std::move(fns));
    }
    EXPECT_EQ(s.polls, c.polls) << c.name;
    if (c.gone_code == nullptr) {
      if (out) continue;
      EXPECT_EQ(errors::as<GoneError>(out.error()), nullptr)
          << c.name << ": " << out.error().message();
      EXPECT_STREQ(c.name, "AnotherKindsCodeRefuses") << out.error().message();
      continue;
    }
    ASSERT_FALSE(out.has_value()) << c.name;
    const GoneError* gone = errors::as<GoneError>(out.error());
    ASSERT_NE(gone, nullptr) << c.name << ": " << out.error().message();
    EXPECT_EQ(gone->Waiter, "PrivateLanAvailable") << c.name;
    const ApiError* api = errors::as<ApiError>(out.error());
    EXPECT_EQ(api ? api->Code : "", c.gone_code) << c.name;
  }
}

TEST(PrivateLanAvailableWaiter, Failures) {
  const struct {
    const char* name;
    std::function<void(PrivateLanAvailableWaiterOptions&)> option;
    std::chrono::nanoseconds max_wait;
    int polls;
    const char* message;
  } cases[] = {
      {"ZeroMaxWait", nullptr, seconds(0), 0,
       "maximum wait time for waiter must be greater than zero"},
      {"MinAboveMax", [](auto& o) { o.MinDelay = seconds(180); }, seconds(30), 0,
       "minimum waiter delay 3m0s must be lesser than or equal to maximum waiter delay of 2m0s."},
      {"ZeroMinDelay", [](auto& o) { o.MinDelay = seconds(0); }, seconds(30), 1,
       "error computing waiter delay, minDelay must be greater than zero when computing Delay"},
      // Less left than the default 20 s between polls: one poll and no sleep.
      {"ShorterThanMinDelay", nullptr, seconds(10), 1,
       "exceeded max wait time for PrivateLanAvailable waiter, last poll error: api error "
       "Throttling: Rate exceeded."},
  };
  for (const auto& c : cases) {
    // Every poll fails with what may pass: a time-out names the last poll's error, so that a
    // throttled describe does not read as a LAN slow to become available.
    LanPolls s;
    s.answers = {std::unexpected(kThrottled)};
    std::vector<std::function<void(PrivateLanAvailableWaiterOptions&)>> fns;
    if (c.option) fns.push_back(c.option);
    const auto st = PrivateLanAvailableWaiter(s.Api(), fns).Wait(kCtx, One(), c.max_wait);
    ASSERT_FALSE(st.has_value()) << c.name;
    EXPECT_EQ(st.error().message(), c.message) << c.name;
    EXPECT_EQ(s.polls, c.polls) << c.name;
  }
}

// ---- the private-LAN-deleted waiter ----

// The loop polls through a deleting LAN, failed polls and an answer without its listing until the
// LAN is gone; run out of time, it names the last failed poll.
TEST(PrivateLanDeletedWaiter, PollsThroughFailuresUntilGone) {
  const auto failed = std::unexpected(kCut);
  for (const bool gone_in_time : {true, false}) {
    LanPolls s;
    s.answers = {Lans({"deleting"}), failed, UlmixDescribePrivateLansOutput{}};
    if (gone_in_time) s.answers.push_back(Lans({}));
    const PrivateLanDeletedWaiter w(s.Api());
    const auto st = w.Wait(kCtx, One(), gone_in_time ? seconds(30) : milliseconds(50),
                           {ShortDelays<PrivateLanDeletedWaiterOptions>});
    for (const auto& in : s.inputs) EXPECT_EQ(in.NetworkId, Strings({"net-1"}));
    if (gone_in_time) {
      ASSERT_TRUE(st.has_value()) << st.error().message();
      EXPECT_EQ(s.polls, 4);
    } else {
      ASSERT_FALSE(st.has_value());
      EXPECT_THAT(st.error().message(),
                  ::testing::StartsWith(
                      "exceeded max wait time for PrivateLanDeleted waiter, last poll error: "));
      EXPECT_THAT(st.error().message(), ::testing::HasSubstr("privateLanSet"));
    }
  }
}

}  // namespace lans_nat_proxies_response_test
}  // namespace skelvane::sdk::computing::family_test
