// VPN gateways, customer gateways, VPN connections and DHCP against the fake cloud over real
// HTTPS: the four waiters with short state delays (every wait polls more than once), the
// not-found codes that end the deleted waits, a connection whose nested IPsec settings come back,
// logged with bodies but without its pre-shared key or customer-gateway configuration, and a
// router's DHCP from option set to lease status.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/service/computing/api_op_vpnconnections.h"
#include "sdk/service/computing/api_op_vpngateways.h"
#include "sdk/service/computing/types/customergateways.h"
#include "sdk/service/computing/types/dhcp.h"
#include "sdk/service/computing/types/routers.h"
#include "sdk/service/computing/types/routetables.h"
#include "sdk/service/computing/types/vpnconnections.h"
#include "sdk/service/computing/types/vpngateways.h"
#include "tests/sdk/service/computing/fake_cloud_call_test.h"

namespace skelvane::sdk::computing {
namespace vpn_call_test {

using std::chrono::seconds;

// VPN delays for one test, back to none when it ends.
class VpnDelays {
 public:
  // std::to_string(0.3) gives "0.300000", which is valid as a bare JSON number. A refused
  // configuration marks the test as failed but does not stop it, since EXPECT_TRUE only records
  // the failure.
  explicit VpnDelays(double s) { EXPECT_TRUE(Set(std::to_string(s))); }
  // Runs on every way out of the test body, also when an ASSERT returns early, so a test that
  // follows does not inherit these delays. The result is ignored because nothing is left to check
  // here.
  ~VpnDelays() { Set("0"); }

 private:
  // Puts the same text into all five delay keys. It must already be a JSON number, because it is
  // spliced in without quotes: "0" gives {"delays": {"vpn_gateway_create": 0, ...}}.
  static bool Set(const std::string& d) {
    return ConfigureFake(R"({"delays": {"vpn_gateway_create": )" + d +
                         R"(, "vpn_gateway_modify": )" + d + R"(, "vpn_gateway_delete": )" + d +
                         R"(, "vpn_connection_create": )" + d + R"(, "vpn_connection_delete": )" +
                         d + "}}");
  }
};

// Every log line, as the provider's logger would pass it on.
class Lines final : public Logger {
 public:
  // The override is const, so the members it changes have to be mutable. The lock keeps lines
  // whole if calls log from several threads, and lets text() read at the same time.
  void Logf(std::string_view classification, std::string_view message) const override {
    std::lock_guard lock(mu_);
    text_ += std::string(classification) + " " + std::string(message) + "\n";
  }
  // Returns a copy made under the lock, so a caller can search it while more lines arrive.
  std::string text() const {
    std::lock_guard lock(mu_);
    return text_;
  }

 private:
  // Mutable because text() and Logf are both const and both have to lock it.
  mutable std::mutex mu_;
  mutable std::string text_;
};

// Asking by id matters for the deleted waits: a describe that names a missing id answers with a
// not-found error, and that error is what ends the wait.
DescribeVpnGatewaysInput OneGateway(const std::string& id) {
  DescribeVpnGatewaysInput in;
  in.VpnGatewayId = std::vector<std::string>{id};
  return in;
}

DescribeVpnConnectionsInput OneConnection(const std::string& id) {
  DescribeVpnConnectionsInput in;
  in.VpnConnectionId = std::vector<std::string>{id};
  return in;
}

// Counts the describe calls of the waits it is given to.
template <class Opts>
std::function<void(Opts&)> Counting(int& polls) {
  // Holds a reference to the caller's counter, so the int must outlive the waiter and its wait.
  // The tests declare it in their own body before building the waiter.
  return [&polls](Opts& o) {
    // The inner function gets the middleware stack of a describe call but leaves it unchanged. It
    // only adds one to the counter, so the request itself is the same as without counting.
    o.APIOptions.push_back([&polls](middleware::Stack&) -> Status {
      ++polls;
      // An empty Status reports success, so the call goes on as usual.
      return {};
    });
  };
}

// A VPN gateway named `name` on the LAN lan01, available.
std::string AvailableGateway(const Client& client, const Context& ctx, const std::string& name) {
  // The LAN has to exist before the create call below refers to it by name.
  SeedLans({"lan01"});
  CreateVpnGatewayInput create;
  create.UlmixVpnGatewayName = name;
  create.UlmixVpnGatewayType = "small";
  create.AccountingType = "2";
  // The nested record is optional, so it must be emplaced before its members can be set through
  // the arrow.
  create.UlmixNetwork.emplace();
  create.UlmixNetwork->NetworkName = "lan01";
  create.UlmixNetwork->IpAddress = "10.0.0.1";
  auto created = client.CreateVpnGateway(ctx, &create);
  EXPECT_TRUE(created) << created.error().message();
  // An empty id tells the caller that creation failed. The ASSERT macros cannot be used here
  // because they return void, and this function returns a string.
  if (!created || !created->VpnGateway || !created->VpnGateway->VpnGatewayId) return "";
  // The create answer arrives before the gateway is usable, which is why the wait below is needed.
  EXPECT_EQ(created->VpnGateway->State, "pending");
  const std::string id = *created->VpnGateway->VpnGatewayId;
  // A failed wait is recorded by the EXPECT, yet the id is still returned, so the caller's check
  // for an empty id does not catch that case.
  auto up = VpnGatewayAvailableWaiter(client, {Quick<VpnGatewayAvailableWaiterOptions>})
                .WaitForOutput(ctx, OneGateway(id), seconds(20));
  EXPECT_TRUE(up) << up.error().message();
  return id;
}

// Takes one gateway through create, associate, modify and delete, waiting after each step that
// starts a state delay. The later steps all use the id from the create answer.
TEST(VpnGatewayCall, LifecycleWithBothWaiters) {
  SeedLans({"lan01"});
  // With 0.3 seconds in each state, the first describe still sees the old state, so the waits have
  // to poll again. The poll counts checked below depend on this.
  VpnDelays delays(0.3);
  const Client client = FakeClient();
  // Limits the whole test to 60 seconds, while each wait has its own limit of 20 seconds.
  const Context ctx = Context::Background().WithTimeout(seconds(60));

  CreateVpnGatewayInput create;
  create.UlmixVpnGatewayName = "callvgw01";
  create.UlmixVpnGatewayDescription = "";
  create.Placement.emplace().AvailabilityZone = "east-12";
  create.UlmixNetwork.emplace();
  // Here the LAN is given by NetworkId, while AvailableGateway gives the same LAN by NetworkName,
  // so both ways of naming it are used.
  create.UlmixNetwork->NetworkId = "lan01";
  create.UlmixNetwork->IpAddress = "10.0.0.1";
  // The security group is seeded before the create call that names it.
  SeedObjects("security_groups", "group_name", {"sg1"});
  create.SecurityGroup = std::vector<std::string>{"sg1"};
  auto created = client.CreateVpnGateway(ctx, &create);
  ASSERT_TRUE(created) << created.error().message();
  ASSERT_TRUE(created->VpnGateway && created->VpnGateway->VpnGatewayId);
  const std::string id = *created->VpnGateway->VpnGatewayId;

  // Shared by the two counted waits of this test, so it is set back to 0 before the second one.
  int polls = 0;
  auto available =
      VpnGatewayAvailableWaiter(client, {Quick<VpnGatewayAvailableWaiterOptions>,
                                         Counting<VpnGatewayAvailableWaiterOptions>(polls)})
          .WaitForOutput(ctx, OneGateway(id), seconds(20));
  ASSERT_TRUE(available) << available.error().message();
  // Success of the wait and presence of an output are separate checks: a deleted wait can succeed
  // with no output at all. Without this line the dereference below could read an empty value.
  ASSERT_TRUE(*available);
  EXPECT_GT(polls, 1);
  // Refers into the output held by the waiter's result, so that result must stay alive while gw is
  // used.
  const auto& gw = (*(*available)->VpnGatewaySet)[0];
  EXPECT_EQ(gw.State, "available");
  EXPECT_EQ(gw.AvailabilityZone, "east-12");
  EXPECT_EQ((*gw.GroupSet)[0].GroupId, "sg1");
  // The request named one network, yet two interfaces come back: the outside one first, then the
  // LAN with device index "1". The size is asserted so that index 1 below is valid.
  ASSERT_EQ(gw.NetworkInterfaceSet->size(), 2u);
  EXPECT_EQ((*gw.NetworkInterfaceSet)[0].NetworkId, "net-COMMON_GLOBAL");
  EXPECT_EQ((*gw.NetworkInterfaceSet)[0].IsOutsideNetwork, true);
  EXPECT_EQ((*gw.NetworkInterfaceSet)[1].IpAddress, "10.0.0.1");
  EXPECT_EQ((*gw.NetworkInterfaceSet)[1].DeviceIndex, "1");
  EXPECT_TRUE(gw.CreatedTime.has_value());

  // Creating a route table needs no input. Its id goes straight into the association request.
  auto table = client.CreateRouteTable(ctx);
  ASSERT_TRUE(table) << table.error().message();
  UlmixAssociateRouteTableWithVpnGatewayInput assoc;
  assoc.RouteTableId = table->RouteTable->RouteTableId;
  assoc.VpnGatewayId = id;
  auto associated = client.UlmixAssociateRouteTableWithVpnGateway(ctx, &assoc);
  ASSERT_TRUE(associated) << associated.error().message();
  ASSERT_TRUE(associated->AssociationId);

  UlmixModifyVpnGatewayAttributeInput modify;
  modify.VpnGatewayId = id;
  modify.Attribute = "ulmixVpnGatewayDescription";
  // The ampersand tests both directions: it must be form-encoded in the request, and decoded from
  // the XML answer to compare equal below.
  modify.Value = "site & office";
  auto modified = client.UlmixModifyVpnGatewayAttribute(ctx, &modify);
  ASSERT_TRUE(modified) << modified.error().message();
  EXPECT_EQ(modified->Return, true);
  // The change has its own delay, vpn_gateway_modify, so the new description is read only once the
  // gateway is available again.
  auto again = VpnGatewayAvailableWaiter(client, {Quick<VpnGatewayAvailableWaiterOptions>})
                   .WaitForOutput(ctx, OneGateway(id), seconds(20));
  ASSERT_TRUE(again) << again.error().message();
  const auto& changed = (*(*again)->VpnGatewaySet)[0];
  EXPECT_EQ(changed.UlmixVpnGatewayDescription, "site & office");
  // The id returned by the associate call must also show up on the gateway itself, which proves
  // that the two calls reached the same record.
  EXPECT_EQ(changed.RouteTableAssociationId, associated->AssociationId);

  UlmixDescribeVpnGatewayActivitiesInput act;
  act.VpnGatewayId = id;
  auto log = client.UlmixDescribeVpnGatewayActivities(ctx, &act);
  ASSERT_TRUE(log) << log.error().message();
  // The activity text is expected to name the changed attribute. The whole text is printed on
  // failure.
  EXPECT_NE(log->Log->find("ulmixVpnGatewayDescription changed"), std::string::npos) << *log->Log;
  EXPECT_FALSE(log->AnalyzeResultSet->empty());

  DeleteVpnGatewayInput del;
  del.VpnGatewayId = id;
  ASSERT_TRUE(client.DeleteVpnGateway(ctx, &del)) << "delete";
  // Drops the count of the available wait. Otherwise the check after this wait would pass even if
  // it had polled only once.
  polls = 0;
  auto gone = VpnGatewayDeletedWaiter(client, {Quick<VpnGatewayDeletedWaiterOptions>,
                                               Counting<VpnGatewayDeletedWaiterOptions>(polls)})
                  .WaitForOutput(ctx, OneGateway(id), seconds(20));
  ASSERT_TRUE(gone) << gone.error().message();
  EXPECT_FALSE(*gone);  // ended on the not-found error: no output
  // More than one poll means that the gateway could still be described for a while after the
  // delete call, and that the wait went on until it was gone.
  EXPECT_GT(polls, 1);
}

// Checks the same secret from two sides: the caller gets it back unchanged in the answers, while
// the log lines collected along the way show only the mask.
TEST(VpnConnectionCall, NestedIpsecLoggedWithoutItsSecrets) {
  VpnDelays delays(0.3);
  const Context ctx = Context::Background().WithTimeout(seconds(60));
  // Shared between the client's options and the test, which reads the text after the last logged
  // call of interest.
  auto lines = std::make_shared<Lines>();
  // Built here instead of through FakeClient because this test sets its own logger and log mode.
  const Client client = Client::NewFromConfig(
      NewConfig(std::getenv("SKELVANE_ACCESS_KEY_ID"), std::getenv("SKELVANE_SECRET_ACCESS_KEY"),
                "jp-east-1"),
      {[lines](Options& o) {
        // Each call is tried once, so a failure reaches the test directly and the log holds no
        // repeated attempts.
        o.Retryer = NopRetryer();
        o.Logger = lines;
        // Both body flags are needed: the form field checked at the end comes from a request, the
        // XML elements from responses.
        o.ClientLogMode = LogRequest | LogRequestWithBody | LogResponse | LogResponseWithBody;
      }});
  const std::string gateway = AvailableGateway(client, ctx, "callvgw02");
  // Stops here when the helper failed, since the connection below needs a gateway id.
  ASSERT_FALSE(gateway.empty());

  CreateCustomerGatewayInput cgw;
  cgw.IpAddress = "198.51.100.7";
  cgw.UlmixCustomerGatewayName = "callcgw02";
  cgw.UlmixLanSideCidrBlock = "192.168.0.0/24";
  cgw.Type = "IPsec";
  auto customer = client.CreateCustomerGateway(ctx, &cgw);
  ASSERT_TRUE(customer) << customer.error().message();
  const std::string customer_id = *customer->CustomerGateway->CustomerGatewayId;
  EXPECT_TRUE(customer->CustomerGateway->CreatedTime.has_value());

  // A distinctive value, so finding it anywhere in the log can only mean that it got past the
  // mask.
  const std::string key = "Pr3SharedKey4Test";
  CreateVpnConnectionInput create;
  create.Type = "L2TPv3 / IPsec";
  create.Agreement = false;
  create.VpnGatewayId = gateway;
  // The customer gateway is given by name. The id checked later on the connection shows that the
  // name was resolved to the gateway created above.
  create.UlmixCustomerGatewayName = "callcgw02";
  create.UlmixVpnConnectionDescription = "";
  create.UlmixVpnConnectionMtu = "1400";
  auto& ipsec = create.UlmixIpsecConfiguration.emplace();
  ipsec.EncryptionAlgorithm = "AES256";
  ipsec.HashAlgorithm = "SHA256";
  ipsec.InternetKeyExchange = "IKEv2";
  ipsec.InternetKeyExchangeLifetime = 28800;
  ipsec.EncapsulatingSecurityPayloadLifetime = 3600;
  ipsec.DiffieHellmanGroup = 14;
  ipsec.PreSharedKey = key;
  auto& tunnel = create.UlmixTunnel.emplace();
  tunnel.Mode = "Managed";
  tunnel.SourcePort = "1701";
  tunnel.DestinationPort = "1701";
  auto created = client.CreateVpnConnection(ctx, &create);
  ASSERT_TRUE(created) << created.error().message();
  ASSERT_TRUE(created->VpnConnection && created->VpnConnection->VpnConnectionId);
  const std::string id = *created->VpnConnection->VpnConnectionId;
  // Masking is for the log only: the typed answer must still carry the real key.
  EXPECT_EQ(created->VpnConnection->UlmixIpsecConfiguration->PreSharedKey, key);

  int polls = 0;
  auto available =
      VpnConnectionAvailableWaiter(client, {Quick<VpnConnectionAvailableWaiterOptions>,
                                            Counting<VpnConnectionAvailableWaiterOptions>(polls)})
          .WaitForOutput(ctx, OneConnection(id), seconds(20));
  ASSERT_TRUE(available) << available.error().message();
  ASSERT_TRUE(*available);
  EXPECT_GT(polls, 1);
  // Despite its name, this type is a single connection. The member of the same name is the list
  // that holds such entries.
  const VpnConnectionSet& conn = (*(*available)->VpnConnectionSet)[0];
  EXPECT_EQ(conn.State, "available");
  EXPECT_EQ(conn.Type, "L2TPv3 / IPsec");
  EXPECT_EQ(conn.VpnGatewayId, gateway);
  EXPECT_EQ(conn.CustomerGatewayId, customer_id);
  EXPECT_EQ(conn.UlmixCustomerGatewayName, "callcgw02");
  const UlmixIpsecConfiguration& got = *conn.UlmixIpsecConfiguration;
  EXPECT_EQ(got.EncryptionAlgorithm, "AES256");
  // Sent as HashAlgorithm but read back as HashingAlgorithm: the request and answer types name the
  // member differently.
  EXPECT_EQ(got.HashingAlgorithm, "SHA256");
  EXPECT_EQ(got.InternetKeyExchange, "IKEv2");
  EXPECT_EQ(got.InternetKeyExchangeLifetime, 28800);
  EXPECT_EQ(got.EncapsulatingSecurityPayloadLifetime, 3600);
  EXPECT_EQ(got.DiffieHellmanGroup, 14);
  // The MTU was sent as a top-level member of the request, yet it comes back inside the IPsec
  // settings.
  EXPECT_EQ(got.Mtu, "1400");
  EXPECT_EQ(got.PreSharedKey, key);
  ASSERT_TRUE(conn.CustomerGatewayConfiguration);
  // The configuration text contains the key as well, so masking the preSharedKey element alone
  // would still let it into the log.
  EXPECT_NE(conn.CustomerGatewayConfiguration->find(key), std::string::npos);
  EXPECT_EQ(conn.UlmixTunnel->Mode, "Managed");
  EXPECT_EQ(conn.UlmixTunnel->SourcePort, "1701");
  ASSERT_FALSE(conn.VgwTelemetry->empty());
  EXPECT_EQ((*conn.VgwTelemetry)[0].Status, "UP");

  // The connection is removed before the two gateways it refers to, which are deleted at the end
  // of the test.
  DeleteVpnConnectionInput del;
  del.VpnConnectionId = id;
  del.Agreement = false;
  ASSERT_TRUE(client.DeleteVpnConnection(ctx, &del)) << "delete";
  auto gone = VpnConnectionDeletedWaiter(client, {Quick<VpnConnectionDeletedWaiterOptions>})
                  .WaitForOutput(ctx, OneConnection(id), seconds(20));
  ASSERT_TRUE(gone) << gone.error().message();
  EXPECT_FALSE(*gone);

  // The requests and answers went to the log with their bodies, the secrets masked.
  const std::string log = lines->text();
  // The key travels in two forms, as a form field in the request and as an XML element in the
  // answer, and each must be masked.
  EXPECT_NE(log.find("UlmixIpsecConfiguration.PreSharedKey=****"), std::string::npos) << log;
  EXPECT_NE(log.find("<preSharedKey>****</preSharedKey>"), std::string::npos) << log;
  EXPECT_NE(log.find("<customerGatewayConfiguration>****</customerGatewayConfiguration>"),
            std::string::npos)
      << log;
  // The control for the checks around it: an ordinary id is still readable, so the bodies really
  // were logged and not masked as a whole.
  EXPECT_NE(log.find("<vpnConnectionId>" + id + "</vpnConnectionId>"), std::string::npos) << log;
  // Searches the entire log, so it covers any place where the key could appear, not just the
  // masked fields.
  EXPECT_EQ(log.find(key), std::string::npos) << log;
  EXPECT_EQ(log.find("crypto isakmp"), std::string::npos) << log;

  DeleteVpnGatewayInput del_gw;
  del_gw.VpnGatewayId = gateway;
  // These use EXPECT, so a failure here does not keep the customer gateway from being deleted too.
  EXPECT_TRUE(client.DeleteVpnGateway(ctx, &del_gw));
  DeleteCustomerGatewayInput del_cgw;
  del_cgw.CustomerGatewayId = customer_id;
  EXPECT_TRUE(client.DeleteCustomerGateway(ctx, &del_cgw));
}

// Covers the two other ways a wait can end: at once on a not-found error, and by running out of
// time.
TEST(VpnConnectionCall, NotFoundEndsTheDeleteWaitAndSlowStatesTimeOut) {
  const Client client = FakeClient();
  const Context ctx = Context::Background().WithTimeout(seconds(60));

  const auto never = OneConnection("vpn-never");
  // Pins down the exact error first. The deleted waiter then meets the same error on the same
  // input and turns it into success without output.
  auto missing = client.DescribeVpnConnections(ctx, &never);
  ASSERT_FALSE(missing);
  EXPECT_EQ(CodeOf(missing.error()), "Client.InvalidParameterNotFound.VpnConnectionId");
  auto gone = VpnConnectionDeletedWaiter(client, {Quick<VpnConnectionDeletedWaiterOptions>})
                  .WaitForOutput(ctx, never, seconds(20));
  ASSERT_TRUE(gone) << gone.error().message();
  EXPECT_FALSE(*gone);

  // Looks the gateway up by name instead of by id, so the not-found error for names must end the
  // wait as well.
  DescribeVpnGatewaysInput by_name;
  by_name.UlmixVpnGatewayName = std::vector<std::string>{"vgw-never"};
  auto gw_gone = VpnGatewayDeletedWaiter(client, {Quick<VpnGatewayDeletedWaiterOptions>})
                     .WaitForOutput(ctx, by_name, seconds(20));
  ASSERT_TRUE(gw_gone) << gw_gone.error().message();
  EXPECT_FALSE(*gw_gone);

  // Thirty seconds keeps the new gateway pending beyond the short wait below, so that wait can
  // only end by running out.
  VpnDelays slow(30);
  CreateVpnGatewayInput create;
  // A name alone is enough for this create call. The gateway is never used beyond its pending
  // state.
  create.UlmixVpnGatewayName = "callvgw03";
  auto created = client.CreateVpnGateway(ctx, &create);
  ASSERT_TRUE(created) << created.error().message();
  auto late = VpnGatewayAvailableWaiter(client, {RunOut<VpnGatewayAvailableWaiterOptions>})
                  .WaitForOutput(ctx, OneGateway(*created->VpnGateway->VpnGatewayId), kRunOutWait);
  ASSERT_FALSE(late);
  // The text is compared in full, including the waiter's name, so a timeout of the context or
  // another error would not pass.
  EXPECT_EQ(late.error().message(), "exceeded max wait time for VpnGatewayAvailable waiter");
}

// The option set and the DHCP configuration are made separately and meet only when DHCP is enabled
// on the router's LAN. Teardown runs in the opposite direction.
TEST(DhcpCall, RouterDhcpFromOptionSetToLeases) {
  SeedLans({"pub", "lan01"});
  const Client client = FakeClient();
  const Context ctx = Context::Background().WithTimeout(seconds(60));

  CreateDhcpOptionsInput opts_in;
  // Makes two empty entries that are then filled by index. The describe answer is expected to keep
  // their order, with the name servers first.
  opts_in.DhcpConfiguration.emplace(2);
  (*opts_in.DhcpConfiguration)[0].Key = "domain-name-servers";
  (*opts_in.DhcpConfiguration)[0].ListOfRequestValue =
      std::vector<std::string>{"10.0.0.2", "10.0.0.3"};
  (*opts_in.DhcpConfiguration)[1].Key = "lease-time";
  (*opts_in.DhcpConfiguration)[1].ListOfRequestValue = std::vector<std::string>{"3600"};
  auto opts = client.CreateDhcpOptions(ctx, &opts_in);
  ASSERT_TRUE(opts) << opts.error().message();
  const std::string opts_id = *opts->DhcpOptions->DhcpOptionsId;
  DescribeDhcpOptionsInput one_set;
  // Used twice: here it must find the set, and after the deletion the same request must fail.
  one_set.DhcpOptionsId = std::vector<std::string>{opts_id};
  auto sets = client.DescribeDhcpOptions(ctx, &one_set);
  ASSERT_TRUE(sets) << sets.error().message();
  const auto& servers = (*(*sets->DhcpOptionsSet)[0].DhcpConfigurationSet)[0];
  EXPECT_EQ(servers.Key, "domain-name-servers");
  ASSERT_EQ(servers.ValueSet->size(), 2u);
  EXPECT_EQ((*servers.ValueSet)[1].Value, "10.0.0.3");

  // The configuration is created without input. The pool and the static mapping are then attached
  // to it by its id.
  auto cfg = client.UlmixCreateDhcpConfig(ctx);
  ASSERT_TRUE(cfg) << cfg.error().message();
  const std::string cfg_id = *cfg->DhcpConfig->DhcpConfigId;
  UlmixCreateDhcpIpAddressPoolInput pool;
  pool.DhcpConfigId = cfg_id;
  pool.StartIpAddress = "10.0.0.10";
  pool.StopIpAddress = "10.0.0.99";
  pool.Description = "clients";
  ASSERT_TRUE(client.UlmixCreateDhcpIpAddressPool(ctx, &pool)) << "pool";
  UlmixCreateDhcpStaticMappingInput mapping;
  mapping.DhcpConfigId = cfg_id;
  mapping.IpAddress = "10.0.0.5";
  mapping.MacAddress = "00:11:22:33:44:55";
  ASSERT_TRUE(client.UlmixCreateDhcpStaticMapping(ctx, &mapping)) << "mapping";

  UlmixCreateRouterInput router_in;
  router_in.RouterName = "calldhcp01";
  // The first interface names its network by id, the second by name and with the router's own
  // address on that LAN.
  router_in.NetworkInterface.emplace(2);
  (*router_in.NetworkInterface)[0].NetworkId = "pub";
  (*router_in.NetworkInterface)[1].NetworkName = "lan01";
  (*router_in.NetworkInterface)[1].IpAddress = "10.0.0.1";
  auto router = client.UlmixCreateRouter(ctx, &router_in);
  ASSERT_TRUE(router) << router.error().message();
  const std::string router_id = *router->Router->RouterId;

  // Ties router, LAN, configuration and option set together. From here on the configuration counts
  // as in use.
  UlmixEnableDhcpInput enable;
  enable.RouterId = router_id;
  enable.NetworkName = "lan01";
  enable.DhcpConfigId = cfg_id;
  enable.DhcpOptionsId = opts_id;
  enable.Agreement = false;
  auto enabled = client.UlmixEnableDhcp(ctx, &enable);
  ASSERT_TRUE(enabled) << enabled.error().message();
  EXPECT_EQ(enabled->Return, true);

  UlmixDescribeDhcpStatusInput status_in;
  // Asks by name, so the router id in the answer shows that the name led to the same router.
  status_in.RouterName = "calldhcp01";
  auto status = client.UlmixDescribeDhcpStatus(ctx, &status_in);
  ASSERT_TRUE(status) << status.error().message();
  EXPECT_EQ(status->RouterId, router_id);
  // The router has two interfaces, but DHCP was enabled only on lan01, so one entry is expected.
  ASSERT_EQ(status->DhcpStatusInformationSet->size(), 1u);
  const auto& info = *(*status->DhcpStatusInformationSet)[0].DhcpIpAddressInformation;
  // The only address listed is the static mapping. The pool shows up in its own set and adds no
  // entries here.
  ASSERT_EQ(info.DhcpIpAddressSet->size(), 1u);
  EXPECT_EQ((*info.DhcpIpAddressSet)[0].MacAddress, "00:11:22:33:44:55");
  EXPECT_TRUE((*info.DhcpIpAddressSet)[0].LeaseExpiration.has_value());
  EXPECT_EQ((*info.IpAddressPoolSet)[0].Description, "clients");

  UlmixDeleteDhcpConfigInput del_cfg;
  del_cfg.DhcpConfigId = cfg_id;
  // Must be refused while DHCP is still enabled. The same input succeeds below after the disable
  // call, which shows that only the use was in the way.
  auto in_use = client.UlmixDeleteDhcpConfig(ctx, &del_cfg);
  ASSERT_FALSE(in_use);
  EXPECT_EQ(CodeOf(in_use.error()), "Client.Inoperable.DhcpConfig.InUse");

  // Has to come before the two deletions: it releases the configuration that was just refused.
  UlmixDisableDhcpInput disable;
  disable.RouterId = router_id;
  disable.NetworkName = "lan01";
  ASSERT_TRUE(client.UlmixDisableDhcp(ctx, &disable)) << "disable";
  ASSERT_TRUE(client.UlmixDeleteDhcpConfig(ctx, &del_cfg)) << "delete config";
  DeleteDhcpOptionsInput del_opts;
  del_opts.DhcpOptionsId = opts_id;
  ASSERT_TRUE(client.DeleteDhcpOptions(ctx, &del_opts)) << "delete options";
  // Repeats the earlier request, now expecting the not-found error, which proves that the set is
  // really gone.
  auto missing = client.DescribeDhcpOptions(ctx, &one_set);
  ASSERT_FALSE(missing);
  EXPECT_EQ(CodeOf(missing.error()), "Client.InvalidParameterNotFound.DhcpOptionsId");

  UlmixDeleteRouterInput del_router;
  del_router.RouterId = router_id;
  EXPECT_TRUE(client.UlmixDeleteRouter(ctx, &del_router));
}

}  // namespace vpn_call_test
}  // namespace skelvane::sdk::computing
