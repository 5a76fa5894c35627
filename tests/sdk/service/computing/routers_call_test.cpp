// Routers and route tables against the fake cloud over real HTTPS: the two router waiters with
// short state delays (every wait polls more than once), the empty listing that ends a delete, the
// not-found codes, and a route table whose routes and association come back as nested lists.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <tuple>
#include <vector>

#include "sdk/service/computing/api_op_routers.h"
#include "sdk/service/computing/types/routers.h"
#include "sdk/service/computing/types/routetables.h"
#include "tests/sdk/service/computing/fake_cloud_call_test.h"

namespace skelvane::sdk::computing {
namespace routers_call_test {

using std::chrono::seconds;

// Router delays for one test, back to none when it ends.
class RouterDelays {
 public:
  explicit RouterDelays(double s) {
    const std::string d = std::to_string(s);
    EXPECT_TRUE(ConfigureFake(R"({"delays": {"router_create": )" + d + R"(, "router_modify": )" +
                              d + R"(, "router_delete": )" + d + "}}"));
  }
  ~RouterDelays() {
    ConfigureFake(R"({"delays": {"router_create": 0, "router_modify": 0, "router_delete": 0}})");
  }
};

UlmixDescribeRoutersInput OneRouter(const std::string& id) {
  UlmixDescribeRoutersInput in;
  in.RouterId = std::vector<std::string>{id};
  return in;
}

TEST(RouterCall, LifecycleWithBothWaiters) {
  SeedLans({"pub", "lan01"});
  SeedObjects("security_groups", "group_name", {"sg1"});
  RouterDelays delays(0.3);
  const Client client = FakeClient();
  const Context ctx = Context::Background().WithTimeout(seconds(60));

  UlmixCreateRouterInput create;
  create.RouterName = "callrouter01";
  create.Type = "small";
  create.Description = "";
  create.NetworkInterface.emplace(2);
  (*create.NetworkInterface)[0].NetworkId = "pub";
  (*create.NetworkInterface)[1].NetworkName = "lan01";
  (*create.NetworkInterface)[1].IpAddress = "10.0.0.1";
  (*create.NetworkInterface)[1].ListOfRequestSecurityGroupId = std::vector<std::string>{"sg1"};
  auto created = client.UlmixCreateRouter(ctx, &create);
  ASSERT_TRUE(created) << created.error().message();
  ASSERT_TRUE(created->Router && created->Router->RouterId);
  const std::string id = *created->Router->RouterId;
  EXPECT_EQ(created->Router->State, "pending");

  int polls = 0;
  auto count = [&polls](RouterAvailableWaiterOptions& o) {
    o.APIOptions.push_back([&polls](middleware::Stack&) -> Status {
      ++polls;
      return {};
    });
  };
  auto available = RouterAvailableWaiter(client, {Quick<RouterAvailableWaiterOptions>, count})
                       .WaitForOutput(ctx, OneRouter(id), seconds(20));
  ASSERT_TRUE(available) << available.error().message();
  ASSERT_TRUE(*available);
  EXPECT_GT(polls, 1);
  const auto& router = (*(*available)->RouterSet)[0];
  EXPECT_EQ(router.State, "available");
  EXPECT_EQ(router.RouterName, "callrouter01");
  ASSERT_EQ(router.NetworkInterfaceSet->size(), 2u);
  EXPECT_EQ((*router.NetworkInterfaceSet)[1].IpAddress, "10.0.0.1");
  EXPECT_EQ((*router.NetworkInterfaceSet)[1].DeviceIndex, "1");
  EXPECT_TRUE(router.CreatedTime.has_value());

  UlmixModifyRouterAttributeInput modify;
  modify.RouterId = id;
  modify.Attribute = "description";
  modify.Value = "edge & core";
  auto modified = client.UlmixModifyRouterAttribute(ctx, &modify);
  ASSERT_TRUE(modified) << modified.error().message();
  EXPECT_EQ(modified->Return, true);
  auto again = RouterAvailableWaiter(client, {Quick<RouterAvailableWaiterOptions>})
                   .WaitForOutput(ctx, OneRouter(id), seconds(20));
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ((*(*again)->RouterSet)[0].Description, "edge & core");

  UlmixDeleteRouterInput del;
  del.RouterId = id;
  ASSERT_TRUE(client.UlmixDeleteRouter(ctx, &del)) << "delete";
  // The service answers a deleted router with an empty listing, which ends the wait.
  auto gone = RouterDeletedWaiter(client, {Quick<RouterDeletedWaiterOptions>})
                  .WaitForOutput(ctx, OneRouter(id), seconds(20));
  ASSERT_TRUE(gone) << gone.error().message();
  ASSERT_TRUE(*gone);
  ASSERT_TRUE((*gone)->RouterSet.has_value());
  EXPECT_TRUE((*gone)->RouterSet->empty());
}

TEST(RouterCall, NotFoundAndTimeOut) {
  const Client client = FakeClient();
  const Context ctx = Context::Background().WithTimeout(seconds(60));

  const auto never = OneRouter("rtr-never");
  auto missing = client.UlmixDescribeRouters(ctx, &never);
  ASSERT_FALSE(missing);
  EXPECT_EQ(CodeOf(missing.error()), "Client.InvalidParameterNotFound.RouterId");
  auto gone = RouterDeletedWaiter(client, {Quick<RouterDeletedWaiterOptions>})
                  .WaitForOutput(ctx, never, seconds(20));
  ASSERT_TRUE(gone) << gone.error().message();
  EXPECT_FALSE(*gone);  // ended on the not-found error: no output

  RouterDelays delays(30);
  UlmixCreateRouterInput create;
  create.RouterName = "callrouter02";
  auto created = client.UlmixCreateRouter(ctx, &create);
  ASSERT_TRUE(created) << created.error().message();
  auto slow = RouterAvailableWaiter(client, {RunOut<RouterAvailableWaiterOptions>})
                  .WaitForOutput(ctx, OneRouter(*created->Router->RouterId), kRunOutWait);
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().message(), "exceeded max wait time for RouterAvailable waiter");
}

TEST(RouteTableCall, RoutesAndAssociation) {
  SeedLans({"lan02"});
  const Client client = FakeClient();
  const Context ctx = Context::Background().WithTimeout(seconds(60));

  UlmixCreateRouterInput router_in;
  router_in.RouterName = "callrouter03";
  auto router = client.UlmixCreateRouter(ctx, &router_in);
  ASSERT_TRUE(router) << router.error().message();
  const std::string router_id = *router->Router->RouterId;

  auto table = client.CreateRouteTable(ctx);
  ASSERT_TRUE(table) << table.error().message();
  ASSERT_TRUE(table->RouteTable && table->RouteTable->RouteTableId);
  const std::string table_id = *table->RouteTable->RouteTableId;
  ASSERT_TRUE(table->RouteTable->AssociationSet.has_value());  // present, and empty
  EXPECT_TRUE(table->RouteTable->AssociationSet->empty());

  for (const auto& [cidr, ip, net] :
       {std::tuple{"10.1.0.0/16", "10.0.0.254", ""}, std::tuple{"10.2.0.0/16", "", "lan02"}}) {
    CreateRouteInput route;
    route.RouteTableId = table_id;
    route.DestinationCidrBlock = cidr;
    route.IpAddress = ip;
    route.NetworkId = net;
    route.NetworkName = "";
    auto added = client.CreateRoute(ctx, &route);
    ASSERT_TRUE(added) << added.error().message();
  }
  AssociateRouteTableInput assoc;
  assoc.RouteTableId = table_id;
  assoc.RouterId = router_id;
  auto associated = client.AssociateRouteTable(ctx, &assoc);
  ASSERT_TRUE(associated) << associated.error().message();
  ASSERT_TRUE(associated->AssociationId);

  DescribeRouteTablesInput one;
  one.RouteTableId = std::vector<std::string>{table_id};
  auto described = client.DescribeRouteTables(ctx, &one);
  ASSERT_TRUE(described) << described.error().message();
  ASSERT_EQ(described->RouteTableSet->size(), 1u);
  const RouteTableSet& t = (*described->RouteTableSet)[0];
  EXPECT_EQ(t.RouteTableId, table_id);
  ASSERT_EQ(t.RouteSet->size(), 2u);
  EXPECT_EQ((*t.RouteSet)[0].DestinationCidrBlock, "10.1.0.0/16");
  EXPECT_EQ((*t.RouteSet)[0].IpAddress, "10.0.0.254");
  EXPECT_EQ((*t.RouteSet)[1].NetworkId, "lan02");
  ASSERT_EQ(t.AssociationSet->size(), 1u);
  EXPECT_EQ((*t.AssociationSet)[0].RouterId, router_id);
  EXPECT_EQ((*t.AssociationSet)[0].RouteTableAssociationId, associated->AssociationId);
  EXPECT_TRUE(t.PropagatingVgwSet && t.PropagatingVgwSet->empty());

  DeleteRouteInput drop;
  drop.RouteTableId = table_id;
  drop.DestinationCidrBlock = "10.2.0.0/16";
  ASSERT_TRUE(client.DeleteRoute(ctx, &drop)) << "delete route";
  DisassociateRouteTableInput dis;
  dis.AssociationId = associated->AssociationId;
  ASSERT_TRUE(client.DisassociateRouteTable(ctx, &dis)) << "disassociate";
  DeleteRouteTableInput del;
  del.RouteTableId = table_id;
  ASSERT_TRUE(client.DeleteRouteTable(ctx, &del)) << "delete table";
  auto missing = client.DescribeRouteTables(ctx, &one);
  ASSERT_FALSE(missing);
  EXPECT_EQ(CodeOf(missing.error()), "Client.InvalidParameterNotFound.RouteTableId");

  UlmixDeleteRouterInput del_router;
  del_router.RouterId = router_id;
  EXPECT_TRUE(client.UlmixDeleteRouter(ctx, &del_router));
}

}  // namespace routers_call_test
}  // namespace skelvane::sdk::computing
