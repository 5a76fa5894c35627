// Private LANs, NAT tables and web proxies against the fake cloud over real HTTPS: the LAN waiter
// reached after the LAN's delay and running out of time, the not-found codes the resources read
// as "gone", NAT rules with their ports and addresses, and a web proxy on a router.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "sdk/service/computing/api_op_privatelans.h"
#include "sdk/service/computing/types/nattables.h"
#include "sdk/service/computing/types/privatelans.h"
#include "sdk/service/computing/types/webproxies.h"
#include "tests/sdk/service/computing/fake_cloud_call_test.h"

namespace skelvane::sdk::computing {
namespace lans_nat_proxies_call_test {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(PrivateLanCall, CreateWaitModifyDelete) {
  ASSERT_TRUE(ConfigureFake(R"({"delays": {"private_lan_create": 2, "private_lan_delete": 0.3}})"));
  const Client client = FakeClient();
  const Context ctx = Context::Background().WithTimeout(seconds(60));

  UlmixCreatePrivateLanInput create;
  create.CidrBlock = "10.20.0.0/16";
  create.PrivateLanName = "lancall01";
  create.Description = "";
  auto created = client.UlmixCreatePrivateLan(ctx, &create);
  ASSERT_TRUE(created) << created.error().message();
  const std::string id = created->PrivateLan->NetworkId.value_or("");
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(created->PrivateLan->State, "pending");

  UlmixDescribePrivateLansInput one;
  one.NetworkId = std::vector<std::string>{id};
  // Less time than the delay: the waiter's own time-out, not the describe's answer.
  auto early = PrivateLanAvailableWaiter(client, {RunOut<PrivateLanAvailableWaiterOptions>})
                   .Wait(ctx, one, kRunOutWait);
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().message(), "exceeded max wait time for PrivateLanAvailable waiter");

  auto available = PrivateLanAvailableWaiter(client, {Quick<PrivateLanAvailableWaiterOptions>})
                       .WaitForOutput(ctx, one, seconds(20));
  ASSERT_TRUE(available) << available.error().message();
  const PrivateLanSet& lan = (*(*available)->PrivateLanSet)[0];
  EXPECT_EQ(lan.State, "available");
  EXPECT_EQ(lan.CidrBlock, "10.20.0.0/16");
  EXPECT_EQ(lan.Description, "");
  EXPECT_TRUE(lan.CreatedTime.has_value());

  UlmixDescribePrivateLansInput by_name;
  by_name.PrivateLanName = std::vector<std::string>{"lancall01"};
  auto named = client.UlmixDescribePrivateLans(ctx, &by_name);
  ASSERT_TRUE(named) << named.error().message();
  ASSERT_EQ(named->PrivateLanSet->size(), 1u);
  EXPECT_EQ((*named->PrivateLanSet)[0].NetworkId, id);

  UlmixModifyPrivateLanAttributeInput mod;
  mod.NetworkId = id;
  mod.Attribute = "description";
  mod.Value = "office & lab";
  auto modified = client.UlmixModifyPrivateLanAttribute(ctx, &mod);
  ASSERT_TRUE(modified) << modified.error().message();
  EXPECT_EQ(modified->Return, true);

  UlmixDeletePrivateLanInput del;
  del.NetworkId = id;
  ASSERT_TRUE(client.UlmixDeletePrivateLan(ctx, &del)) << "delete";
  // Deleting: the waiter keeps polling and runs out of time; then the LAN is gone.
  auto deleting = PrivateLanAvailableWaiter(client, {Quick<PrivateLanAvailableWaiterOptions>})
                      .Wait(ctx, one, milliseconds(150));
  EXPECT_FALSE(deleting);
  std::this_thread::sleep_for(milliseconds(400));
  auto gone = client.UlmixDescribePrivateLans(ctx, &one);
  ASSERT_FALSE(gone);
  EXPECT_EQ(CodeOf(gone.error()), "Client.InvalidParameterNotFound.NetworkId");
  auto named_gone = client.UlmixDescribePrivateLans(ctx, &by_name);
  ASSERT_TRUE(named_gone) << named_gone.error().message();
  EXPECT_TRUE(named_gone->PrivateLanSet->empty());  // a name that picks nothing: no LAN

  EXPECT_TRUE(ConfigureFake(R"({"delays": {"private_lan_create": 0, "private_lan_delete": 0}})"));
}

TEST(NatTableCall, RulesAndAssociations) {
  const Client client = FakeClient();
  const Context ctx = Context::Background().WithTimeout(seconds(30));

  auto table = client.UlmixCreateNatTable(ctx);
  ASSERT_TRUE(table) << table.error().message();
  const std::string id = table->NatTable->NatTableId.value_or("");
  ASSERT_FALSE(id.empty());

  UlmixCreateNatRuleInput rule;
  rule.NatTableId = id;
  rule.NatType = "dnat";
  rule.Protocol = "TCP";
  rule.RuleNumber = "10";
  rule.Description = "";
  rule.Destination = RequestDestination{.Port = 443};
  rule.Translation = RequestTranslation{.Address = "10.20.0.5", .Port = 8443};
  rule.InboundInterface =
      RequestInboundInterface{.NetworkId = "net-COMMON_GLOBAL", .NetworkName = {}};
  auto created = client.UlmixCreateNatRule(ctx, &rule);
  ASSERT_TRUE(created) << created.error().message();
  EXPECT_EQ(created->NatRule->Translation->Port, 8443);

  UlmixCreateNatRuleInput bad = rule;
  bad.RuleNumber = "11";
  bad.Translation->Port = 70000;  // the service refuses a port outside 1-65535
  auto refused = client.UlmixCreateNatRule(ctx, &bad);
  ASSERT_FALSE(refused);
  EXPECT_EQ(CodeOf(refused.error()), "Client.InvalidParameterValue.Translation.Port");

  UlmixAssociateNatTableInput assoc;
  assoc.NatTableId = id;
  SeedObjects("routers", "router_id", {"rtr-natcall"});
  assoc.RouterId = "rtr-natcall";
  auto associated = client.UlmixAssociateNatTable(ctx, &assoc);
  ASSERT_TRUE(associated) << associated.error().message();

  UlmixDescribeNatTablesInput one;
  one.NatTableId = std::vector<std::string>{id};
  auto described = client.UlmixDescribeNatTables(ctx, &one);
  ASSERT_TRUE(described) << described.error().message();
  const NatTableSet& t = (*described->NatTableSet)[0];
  ASSERT_EQ(t.NatRuleSet->size(), 1u);
  const NatRuleSet& r = (*t.NatRuleSet)[0];
  EXPECT_EQ(r.RuleNumber, "10");
  EXPECT_EQ(r.Destination->Port, 443);
  EXPECT_EQ(r.Translation->Address, "10.20.0.5");
  EXPECT_EQ(r.InboundInterface->NetworkId, "net-COMMON_GLOBAL");
  EXPECT_FALSE(r.Source.has_value());
  ASSERT_EQ(t.AssociationSet->size(), 1u);
  EXPECT_EQ((*t.AssociationSet)[0].AssociationId, associated->AssociationId);
  EXPECT_EQ((*t.AssociationSet)[0].RouterId, "rtr-natcall");

  UlmixDisassociateNatTableInput dis;
  dis.AssociationId = associated->AssociationId;
  ASSERT_TRUE(client.UlmixDisassociateNatTable(ctx, &dis)) << "disassociate";
  UlmixDeleteNatRuleInput del_rule;
  del_rule.NatTableId = id;
  del_rule.NatType = "dnat";
  del_rule.RuleNumber = "10";
  ASSERT_TRUE(client.UlmixDeleteNatRule(ctx, &del_rule)) << "delete rule";
  UlmixDeleteNatTableInput del;
  del.NatTableId = id;
  auto deleted = client.UlmixDeleteNatTable(ctx, &del);
  ASSERT_TRUE(deleted) << deleted.error().message();
  EXPECT_EQ(deleted->Return, true);
  auto gone = client.UlmixDescribeNatTables(ctx, &one);
  ASSERT_FALSE(gone);
  EXPECT_EQ(CodeOf(gone.error()), "Client.InvalidParameterNotFound.NatTableId");
}

TEST(WebProxyCall, CreateDescribeModifyDelete) {
  SeedLans({"net-lan", "office"});
  const Client client = FakeClient();
  const Context ctx = Context::Background().WithTimeout(seconds(30));

  UlmixCreateWebProxyInput create;
  SeedObjects("routers", "router_id", {"rtr-proxycall"});
  create.RouterId = "rtr-proxycall";
  create.ListenPort = "8080";
  create.ListenInterface = RequestListenInterface{.NetworkId = "net-lan", .NetworkName = {}};
  create.BypassInterface = RequestBypassInterface{.NetworkId = {}, .NetworkName = "office"};
  create.Option = RequestOption{.NameServer = "192.0.2.53"};
  auto created = client.UlmixCreateWebProxy(ctx, &create);
  ASSERT_TRUE(created) << created.error().message();
  EXPECT_EQ(created->WebProxy->RouterId, "rtr-proxycall");

  UlmixModifyWebProxyAttributeInput mod;
  mod.RouterId = "rtr-proxycall";
  mod.Attribute = "listenPort";
  mod.Value = "3128";
  ASSERT_TRUE(client.UlmixModifyWebProxyAttribute(ctx, &mod)) << "modify";

  UlmixDescribeWebProxiesInput one;
  one.RouterId = std::vector<std::string>{"rtr-proxycall"};
  auto described = client.UlmixDescribeWebProxies(ctx, &one);
  ASSERT_TRUE(described) << described.error().message();
  ASSERT_EQ(described->WebProxy->size(), 1u);
  const auto& p = (*described->WebProxy)[0];
  EXPECT_EQ(p.ListenPort, "3128");
  EXPECT_EQ(p.ListenInterface->NetworkId, "net-lan");
  EXPECT_EQ(p.BypassInterface->NetworkName, "office");
  EXPECT_EQ(p.Option->NameServer, "192.0.2.53");

  UlmixDeleteWebProxyInput del;
  del.RouterId = "rtr-proxycall";
  ASSERT_TRUE(client.UlmixDeleteWebProxy(ctx, &del)) << "delete";
  auto gone = client.UlmixDescribeWebProxies(ctx, &one);
  ASSERT_FALSE(gone);
  EXPECT_EQ(CodeOf(gone.error()), "Client.InvalidParameterNotFound.RouterId");
}

}  // namespace lans_nat_proxies_call_test
}  // namespace skelvane::sdk::computing
