// Response side of the VPN gateway, customer gateway and VPN connection operations: the gateway
// listing and creation answer (what each reads and skips), activities, associations, customer
// gateways, connections with their nested IPsec, tunnel and telemetry records, the
// request-id-and-return answers, values that must fail, and answers whose secrets must not show
// in an error text.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "sdk/service/computing/types/customergateways.h"
#include "sdk/service/computing/types/vpnconnections.h"
#include "sdk/service/computing/types/vpngateways.h"
#include "tests/sdk/service/computing/family_fixture_test.h"

namespace skelvane::sdk::computing::family_test {
namespace vpn_response_test {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

// 2024-01-02 03:04:05 UTC, built from calendar parts so that the expected value does not pass
// through the time parsing under test. The answers below spell this instant in several ways;
// 12:04:05+09:00, for example, is nine hours ahead and comes back to 03:04:05.
const WideTime kAt{std::chrono::sys_days{std::chrono::year(2024) / 1 / 2} + hours(3) + minutes(4) +
                   seconds(5)};

// The answer mixes element names in odd case, a prefixed element, repeated elements and an unknown
// one. Names match without regard to case or prefix, and unknown content is passed over without
// failing the decode.
TEST(VpnGatewaysResponse, DescribeWholeAnswer) {
  const auto out = ClientAnswering(R"(<DescribeVpnGatewaysResponse xmlns:x="urn:x">
  <requestId>r-1</requestId>
  <vpnGatewaySet>
    <item>
      <VPNGATEWAYID>vpngw-1</VPNGATEWAYID>
      <State>available</State>
      <ulmixVpnGatewayName>vgw1</ulmixVpnGatewayName>
      <ulmixVpnGatewayType>medium</ulmixVpnGatewayType>
      <ulmixRedundancy>TRUE</ulmixRedundancy>
      <ulmixVpnGatewayDescription/>
      <attachments>text only</attachments>
      <createdTime>2024-01-02T12:04:05.5+09:00</createdTime>
      <backupInformation><isBackup>1</isBackup><expirationDate>2024-01-02T03:04:05Z</expirationDate></backupInformation>
      <versionInformation><version>1.0</version></versionInformation>
      <versionInformation><isLatest>f</isLatest></versionInformation>
      <groupSet><item><groupId>sg1</groupId></item></groupSet>
      <tagSet><item><key>env</key><value>ci</value></item><item><key>k2</key></item></tagSet>
      <networkInterfaceSet>
        <item><networkId>net-COMMON_GLOBAL</networkId><isOutsideNetwork>true</isOutsideNetwork>
          <deviceIndex>0</deviceIndex><x:ipAddress>203.0.113.9</x:ipAddress></item>
        <ITEM><networkName>lan1</networkName><cidrBlock>10.0.0.0/24</cidrBlock><description>d</description></ITEM>
      </networkInterfaceSet>
      <routeTableId>rtb-1</routeTableId><routeTableAssociationId>a-1</routeTableAssociationId>
      <unknown><vpnGatewayId>ignored</vpnGatewayId></unknown>
    </item>
  </vpnGatewaySet>
  <VpnGatewaySet><item><vpnGatewayId>vpngw-2</vpnGatewayId></item></VpnGatewaySet>
</DescribeVpnGatewaysResponse>)")
                       .DescribeVpnGateways(kCtx);
  // ASSERT ends the test here on a failed decode; the lines below dereference the result, which
  // holds no value in that case.
  ASSERT_TRUE(out.has_value()) << out.error().message();
  // The two set elements, spelled with different case and holding one item each, fill one list: 1
  // + 1 = 2, in document order, so vpngw-2 ends up at index 1.
  ASSERT_EQ(out->VpnGatewaySet->size(), 2u);
  const VpnGatewaySetOfDescribeVpnGateways& g = (*out->VpnGatewaySet)[0];
  // The item also has a vpnGatewayId inside the unknown element. It must not overwrite this one,
  // so a skipped element is skipped together with its children.
  EXPECT_EQ(g.VpnGatewayId, "vpngw-1");
  EXPECT_EQ(g.State, "available");
  EXPECT_EQ(g.UlmixVpnGatewayType, "medium");
  EXPECT_EQ(g.UlmixRedundancy, true);
  // An element that is there but empty gives an empty string, not an unset member. Comparing an
  // unset optional with "" would fail, so this line tells the two apart.
  EXPECT_EQ(g.UlmixVpnGatewayDescription, "");
  EXPECT_EQ(g.Attachments, "text only");
  // 12:04:05.5 at +09:00 is 03:04:05.5 UTC: the seconds of kAt plus half a second, given as
  // 500000000 nanoseconds.
  EXPECT_EQ(g.CreatedTime->Instant, WideTime(kAt.Seconds, 500000000));
  // Booleans come in several spellings. This answer uses TRUE and 1 for true and f for false; the
  // creation answer below adds T.
  EXPECT_EQ(g.BackupInformation->IsBackup, true);
  EXPECT_EQ(g.BackupInformation->ExpirationDate->Instant, kAt);
  EXPECT_EQ(g.VersionInformation->Version, "1.0");  // two elements fill one record
  EXPECT_EQ(g.VersionInformation->IsLatest, false);
  EXPECT_EQ((*g.GroupSet)[0].GroupId, "sg1");
  ASSERT_EQ(g.TagSet->size(), 2u);
  // The second tag has a key and no value element, so Value stays unset instead of becoming empty.
  EXPECT_FALSE((*g.TagSet)[1].Value.has_value());
  ASSERT_EQ(g.NetworkInterfaceSet->size(), 2u);
  const auto& outside = (*g.NetworkInterfaceSet)[0];
  EXPECT_EQ(outside.IsOutsideNetwork, true);
  // The index is kept as text, so it compares with "0" and not with a number.
  EXPECT_EQ(outside.DeviceIndex, "0");
  // Sent as x:ipAddress; the member is found by the local name after the prefix.
  EXPECT_EQ(outside.IpAddress, "203.0.113.9");
  EXPECT_EQ((*g.NetworkInterfaceSet)[1].CidrBlock, "10.0.0.0/24");
  // This interface does not say whether it is outside. The member stays unset, which a caller can
  // tell from an explicit false.
  EXPECT_FALSE((*g.NetworkInterfaceSet)[1].IsOutsideNetwork.has_value());
  EXPECT_EQ(g.RouteTableAssociationId, "a-1");
  EXPECT_EQ((*out->VpnGatewaySet)[1].VpnGatewayId, "vpngw-2");

  // Three answers look alike and must stay distinct: a set holding only whitespace is an empty
  // listing, a set with some other element is an error, and no set at all leaves the member unset.
  const auto empty =
      ClientAnswering("<R><vpnGatewaySet>\n</vpnGatewaySet></R>").DescribeVpnGateways(kCtx);
  ASSERT_TRUE(empty.has_value()) << empty.error().message();
  // Both halves matter: the first proves that the set was seen, the second that it has no entries.
  // The same pair of checks is used for the other empty sets below.
  EXPECT_TRUE(empty->VpnGatewaySet && empty->VpnGatewaySet->empty());
  // Other content without an entry is no empty listing: read as one, a live gateway looks gone.
  EXPECT_FALSE(
      ClientAnswering("<R><vpnGatewaySet><member/></vpnGatewaySet></R>").DescribeVpnGateways(kCtx));
  const auto absent = ClientAnswering("<R/>").DescribeVpnGateways(kCtx);
  ASSERT_TRUE(absent.has_value()) << absent.error().message();
  EXPECT_FALSE(absent->VpnGatewaySet.has_value());
}

TEST(VpnGatewaysResponse, CreationAnswerSkipsWhatOnlyTheListingHas) {
  // The createdTime and expirationDate values here are not times and would fail a decode that read
  // them. The call must still succeed, which shows that the creation answer passes over both
  // elements while reading isBackup right beside one of them.
  const auto out = ClientAnswering(R"(<R><VPNGATEWAY>
    <VpnGatewayID>x</VpnGatewayID><state>pending</state><createdTime>not a time</createdTime>
    <backupInformation><isBackup>false</isBackup><expirationDate>never</expirationDate></backupInformation>
    <networkInterfaceSet><item><networkId>n</networkId><deviceIndex>x</deviceIndex></item><item/></networkInterfaceSet>
    <tagSet><item><key>k</key></item></tagSet><routeTableId>rtb</routeTableId>
    <versionInformation><isLatest>T</isLatest></versionInformation>
  </VPNGATEWAY></R>)")
                       .CreateVpnGateway(kCtx);
  ASSERT_TRUE(out.has_value()) << out.error().message();
  EXPECT_EQ(out->VpnGateway->VpnGatewayId, "x");
  EXPECT_EQ(out->VpnGateway->State, "pending");
  EXPECT_EQ(out->VpnGateway->BackupInformation->IsBackup, false);
  // An empty item still counts as an entry, with its members unset, so the list has two interfaces
  // and not one.
  ASSERT_EQ(out->VpnGateway->NetworkInterfaceSet->size(), 2u);
  EXPECT_EQ((*out->VpnGateway->NetworkInterfaceSet)[0].NetworkId, "n");
  EXPECT_EQ(out->VpnGateway->VersionInformation->IsLatest, true);
}

TEST(VpnGatewaysResponse, ActivitiesAndAssociations) {
  const auto log = ClientAnswering(R"(<R><LOG>line one
line two</LOG><vpnGatewayId>vpngw-1</vpnGatewayId><ulmixVpnGatewayName/>
    <AnalyzeResultSet><ITEM><analyzeCode>W1</analyzeCode><line>12</line></ITEM><other/></AnalyzeResultSet>
    <analyzeResultSet><item><line>13</line></item></analyzeResultSet></R>)")
                       .UlmixDescribeVpnGatewayActivities(kCtx);
  ASSERT_TRUE(log.has_value()) << log.error().message();
  // The line break inside the log element must survive: text is taken as sent, without trimming it
  // to one line or joining the lines.
  EXPECT_EQ(log->Log, "line one\nline two");
  EXPECT_EQ(log->UlmixVpnGatewayName, "");
  // One item from each of the two sets; the other element between them adds no entry. Here too
  // both spellings of the set name feed the same list.
  ASSERT_EQ(log->AnalyzeResultSet->size(), 2u);
  EXPECT_EQ((*log->AnalyzeResultSet)[0].AnalyzeCode, "W1");
  EXPECT_EQ((*log->AnalyzeResultSet)[0].Line, "12");
  // The second item carries a line and no code. Its code must stay unset and not take over W1 from
  // the entry before it.
  EXPECT_FALSE((*log->AnalyzeResultSet)[1].AnalyzeCode.has_value());
  // An empty log is a value, while the missing result set is not, so one ends up as "" and the
  // other unset.
  const auto bare = ClientAnswering("<R><log/></R>").UlmixDescribeVpnGatewayActivities(kCtx);
  ASSERT_TRUE(bare.has_value()) << bare.error().message();
  EXPECT_EQ(bare->Log, "");
  EXPECT_FALSE(bare->AnalyzeResultSet.has_value());

  UlmixAssociateRouteTableWithVpnGatewayInput assoc;
  assoc.RouteTableId = "rtb-1";
  // The return element holds x, which is no boolean. The call succeeds all the same, so this
  // answer is read for its association id and return is not decoded.
  const auto associated =
      ClientAnswering("<R><ASSOCIATIONID>a-7</ASSOCIATIONID><return>x</return></R>")
          .UlmixAssociateRouteTableWithVpnGateway(kCtx, &assoc);
  ASSERT_TRUE(associated.has_value()) << associated.error().message();
  EXPECT_EQ(associated->AssociationId, "a-7");
  UlmixReplaceRouteTableAssociationWithVpnGatewayInput repl;
  repl.AssociationId = "a-7";
  repl.RouteTableId = "rtb-2";
  const auto replaced = ClientAnswering("<R><newAssociationId/></R>")
                            .UlmixReplaceRouteTableAssociationWithVpnGateway(kCtx, &repl);
  ASSERT_TRUE(replaced.has_value()) << replaced.error().message();
  // An empty id element is reported as an empty string, not as an error or an unset member.
  EXPECT_EQ(replaced->NewAssociationId, "");
}

TEST(CustomerGatewaysResponse, CreationAndListing) {
  CreateCustomerGatewayInput in;
  in.IpAddress = "198.51.100.7";
  const auto created = ClientAnswering(R"(<R><customerGateway>
    <CUSTOMERGATEWAYID>cgw-1</CUSTOMERGATEWAYID><CreatedTime>2024-01-02T03:04:05</CreatedTime>
    <bgpAsn>65000</bgpAsn><type>IPsec</type><state>pending</state>
    <ulmixLanSideCidrBlock>192.168.0.0/24</ulmixLanSideCidrBlock>
  </customerGateway></R>)")
                           .CreateCustomerGateway(kCtx, &in);
  ASSERT_TRUE(created.has_value()) << created.error().message();
  EXPECT_EQ(created->CustomerGateway->CustomerGatewayId, "cgw-1");
  EXPECT_EQ(created->CustomerGateway->CreatedTime->Instant, kAt);  // no zone: UTC
  EXPECT_EQ(created->CustomerGateway->UlmixLanSideCidrBlock, "192.168.0.0/24");

  const auto listed = ClientAnswering(R"(<R><customerGatewaySet>
    <item><customerGatewayId>cgw-1</customerGatewayId><ulmixCustomerGatewayName>office</ulmixCustomerGatewayName>
      <tagSet><item><key>a</key><value>1</value></item><item><key>b</key><value>2</value></item></tagSet></item>
    <other><customerGatewayId>skipped</customerGatewayId></other>
    <item><ipAddress>198.51.100.8</ipAddress><ulmixCustomerGatewayDescription/></item>
  </customerGatewaySet></R>)")
                          .DescribeCustomerGateways(kCtx);
  ASSERT_TRUE(listed.has_value()) << listed.error().message();
  // Only item elements become entries. The other element sits between two of them with an id of
  // its own, and must neither raise the count to three nor shift the second gateway away from
  // index 1.
  ASSERT_EQ(listed->CustomerGatewaySet->size(), 2u);
  EXPECT_EQ((*listed->CustomerGatewaySet)[0].UlmixCustomerGatewayName, "office");
  // Tags keep the order of the answer, so index 1 is the key b with the value 2.
  EXPECT_EQ((*(*listed->CustomerGatewaySet)[0].TagSet)[1].Value, "2");
  EXPECT_EQ((*listed->CustomerGatewaySet)[1].UlmixCustomerGatewayDescription, "");
  const auto none = ClientAnswering("<R><customerGatewaySet/></R>").DescribeCustomerGateways(kCtx);
  ASSERT_TRUE(none.has_value()) << none.error().message();
  EXPECT_TRUE(none->CustomerGatewaySet && none->CustomerGatewaySet->empty());
}

TEST(VpnConnectionsResponse, NestedIpsecTunnelAndTelemetry) {
  const auto out = ClientAnswering(R"(<R>
  <vpnConnectionSet>
    <Item>
      <vpnConnectionId>vpn-1</vpnConnectionId><state>available</state><type>L2TPv3 / IPsec</type>
      <customerGatewayConfiguration>crypto isakmp key k3y</customerGatewayConfiguration>
      <createdTime>2024-01-02T03:04:05Z</createdTime>
      <ulmixIpsecConfiguration>
        <DIFFIEHELLMANGROUP>14</DIFFIEHELLMANGROUP><encapsulatingSecurityPayloadLifetime>-1</encapsulatingSecurityPayloadLifetime>
        <hashingAlgorithm>SHA256</hashingAlgorithm><hashAlgorithm>skipped</hashAlgorithm>
        <preSharedKey>k3y</preSharedKey><mtu/>
      </ulmixIpsecConfiguration>
      <ulmixIpsecConfiguration><internetKeyExchange>IKEv2</internetKeyExchange></ulmixIpsecConfiguration>
      <ulmixTunnel><sourcePort>1701</sourcePort><type>L2TPv3</type><peerTunnelId>4</peerTunnelId></ulmixTunnel>
      <vgwTelemetry><item><acceptedRouteCount>3</acceptedRouteCount><status>UP</status></item>
        <item><lastStatusChange>2024-01-02T12:04:05+09:00</lastStatusChange><statusMessage/></item></vgwTelemetry>
      <tagSet/>
    </Item>
    <item><vpnConnectionId>vpn-2</vpnConnectionId><vgwTelemetry/></item>
  </vpnConnectionSet>
</R>)")
                       .DescribeVpnConnections(kCtx);
  ASSERT_TRUE(out.has_value()) << out.error().message();
  ASSERT_EQ(out->VpnConnectionSet->size(), 2u);
  const VpnConnectionSet& c = (*out->VpnConnectionSet)[0];
  EXPECT_EQ(c.Type, "L2TPv3 / IPsec");
  EXPECT_EQ(c.CustomerGatewayConfiguration, "crypto isakmp key k3y");
  EXPECT_EQ(c.CreatedTime->Instant, kAt);
  const UlmixIpsecConfiguration& ipsec = *c.UlmixIpsecConfiguration;
  EXPECT_EQ(ipsec.DiffieHellmanGroup, 14);
  // Lifetimes are signed: -1 is read as a number and kept, neither rejected nor turned into an
  // unset member.
  EXPECT_EQ(ipsec.EncapsulatingSecurityPayloadLifetime, -1);
  // The answer also has a hashAlgorithm element. It is a different name, not another spelling, so
  // its text must not replace SHA256.
  EXPECT_EQ(ipsec.HashingAlgorithm, "SHA256");
  EXPECT_EQ(ipsec.PreSharedKey, "k3y");
  // This member is text, so an empty element gives "". For a numeric member such as the
  // Diffie-Hellman group an empty element fails the decode instead, as the GroupEmpty case below
  // expects.
  EXPECT_EQ(ipsec.Mtu, "");
  EXPECT_EQ(ipsec.InternetKeyExchange, "IKEv2");  // the second element adds to the record
  EXPECT_FALSE(ipsec.InternetKeyExchangeLifetime.has_value());
  EXPECT_EQ(c.UlmixTunnel->SourcePort, "1701");
  EXPECT_EQ(c.UlmixTunnel->PeerTunnelId, "4");
  EXPECT_FALSE(c.UlmixTunnel->Mode.has_value());
  ASSERT_EQ(c.VgwTelemetry->size(), 2u);
  // Route counts are numbers, unlike the tunnel's ports and ids above, which stay text.
  EXPECT_EQ((*c.VgwTelemetry)[0].AcceptedRouteCount, 3);
  EXPECT_EQ((*c.VgwTelemetry)[0].Status, "UP");
  EXPECT_FALSE((*c.VgwTelemetry)[0].OutsideIpAddress.has_value());
  // 12:04:05 at +09:00 is the same instant as kAt. The instant is compared in UTC, and the nine
  // hours of the original zone are kept beside it in Offset.
  EXPECT_EQ((*c.VgwTelemetry)[1].LastStatusChange->Instant, kAt);
  EXPECT_EQ((*c.VgwTelemetry)[1].LastStatusChange->Offset, hours(9));
  EXPECT_TRUE(c.TagSet && c.TagSet->empty());
  const VpnConnectionSet& bare = (*out->VpnConnectionSet)[1];
  EXPECT_FALSE(bare.UlmixTunnel.has_value());
  // An empty telemetry element gives an empty list, while the tunnel, which has no element in this
  // item, stays unset.
  EXPECT_TRUE(bare.VgwTelemetry && bare.VgwTelemetry->empty());

  // The creation answer has no member for the configuration and skips it.
  CreateVpnConnectionInput in;
  in.Type = "IPsec";
  // The configuration element holds a child element here. A text member rejects that, as the
  // AttachmentsWithElements case shows, so success means that the whole subtree is passed over.
  const auto created = ClientAnswering(R"(<R><vpnConnection><vpnConnectionId>vpn-3</vpnConnectionId>
    <customerGatewayConfiguration><nested>k3y</nested></customerGatewayConfiguration>
    <ulmixIpsecConfiguration><preSharedKey>k3y</preSharedKey><internetKeyExchangeLifetime>28800</internetKeyExchangeLifetime></ulmixIpsecConfiguration>
    <vgwTelemetry><item><outsideIpAddress>203.0.113.9</outsideIpAddress></item></vgwTelemetry>
  </vpnConnection></R>)")
                           .CreateVpnConnection(kCtx, &in);
  ASSERT_TRUE(created.has_value()) << created.error().message();
  EXPECT_EQ(created->VpnConnection->VpnConnectionId, "vpn-3");
  EXPECT_EQ(created->VpnConnection->UlmixIpsecConfiguration->InternetKeyExchangeLifetime, 28800);
  EXPECT_EQ((*created->VpnConnection->VgwTelemetry)[0].OutsideIpAddress, "203.0.113.9");
  // An empty body is a successful answer with nothing in it, not a decode error. Callers must
  // therefore check VpnConnection before they use it.
  const auto without = ClientAnswering("").CreateVpnConnection(kCtx, &in);
  ASSERT_TRUE(without.has_value()) << without.error().message();
  EXPECT_FALSE(without->VpnConnection.has_value());
}

// The eleven changing operations that answer requestId and return alone.
TEST(VpnResponse, ReturnAnswers) {
  // The operations have different input and output types. Each lambda brings one of them down to
  // the same shape, a client in and the result of ReturnOf out, so that one set of checks can run
  // on all of them.
  const ReturnCall calls[] = {
      [](const Client& c) { return ReturnOf(c.DeleteVpnGateway(kCtx)); },
      [](const Client& c) {
        // The input is built inside the lambda, so the lambda needs no capture and each run starts
        // from a fresh input.
        UlmixDisassociateRouteTableFromVpnGatewayInput in;
        in.AssociationId = "a";
        return ReturnOf(c.UlmixDisassociateRouteTableFromVpnGateway(kCtx, &in));
      },
      [](const Client& c) {
        UlmixModifyVpnGatewayAttributeInput in;
        in.Attribute = "groupId";
        in.Value = "sg";
        return ReturnOf(c.UlmixModifyVpnGatewayAttribute(kCtx, &in));
      },
      [](const Client& c) { return ReturnOf(c.UlmixUpdateVpnGatewayNetworkInterfaces(kCtx)); },
      [](const Client& c) { return ReturnOf(c.UlmixRebootVpnGateways(kCtx)); },
      [](const Client& c) { return ReturnOf(c.UlmixReleaseVpnGatewayBackupState(kCtx)); },
      [](const Client& c) { return ReturnOf(c.UlmixReplaceVpnGatewayLatestVersion(kCtx)); },
      [](const Client& c) { return ReturnOf(c.UlmixRestoreVpnGatewayPreviousVersion(kCtx)); },
      [](const Client& c) { return ReturnOf(c.DeleteCustomerGateway(kCtx)); },
      [](const Client& c) {
        UlmixModifyCustomerGatewayAttributeInput in;
        in.Attribute = "ulmixCustomerGatewayName";
        in.Value = "n";
        return ReturnOf(c.UlmixModifyCustomerGatewayAttribute(kCtx, &in));
      },
      [](const Client& c) {
        DeleteVpnConnectionInput in;
        in.VpnConnectionId = "vpn-1";
        return ReturnOf(c.DeleteVpnConnection(kCtx, &in));
      },
  };
  // A further operation that answers in this way needs only an entry in the table above.
  for (const auto& call : calls) ExpectReturnAnswers(call);
}

// Reduces the typed result to a Status, so that rows for different operations can share one
// function type in kBadAnswers. The two functions below do the same for their operations.
Status DescribeGateways(const Client& c) {
  return Drop(c.DescribeVpnGateways(kCtx));
}

Status DescribeConnections(const Client& c) {
  return Drop(c.DescribeVpnConnections(kCtx));
}

// Fills in an address as the creation test does, so that the createdTime in the answer is what the
// case turns on.
Status CreateCustomer(const Client& c) {
  CreateCustomerGatewayInput in;
  in.IpAddress = "198.51.100.7";
  return Drop(c.CreateCustomerGateway(kCtx, &in));
}

// Wraps the given markup in the smallest connection listing that reaches the IPsec record. The
// markup goes in unescaped, so it must be well formed by itself. The leading std::string makes the
// + signs join text, since two character pointers cannot be added.
std::string Ipsec(const char* inner) {
  return std::string("<R><vpnConnectionSet><item><ulmixIpsecConfiguration>") + inner +
         "</ulmixIpsecConfiguration></item></vpnConnectionSet></R>";
}

// 4294967297 is 2^32 + 1, so cutting it to 32 bits would leave 1, a believable group number. These
// three strings must stay at namespace scope and above kBadAnswers: the table keeps pointers into
// them, and globals in one file are initialised in the order of their definition.
const std::string kGroupPastInt32 = Ipsec("<diffieHellmanGroup>4294967297</diffieHellmanGroup>");
// A parser that stops at the first non-digit would read 14 here and hide the bad tail, so the
// whole text has to be a number.
const std::string kGroupNotANumber = Ipsec("<diffieHellmanGroup>14a</diffieHellmanGroup>");
const std::string kGroupEmpty = Ipsec("<diffieHellmanGroup/>");

// Each row gives a case name, the call, the answer body and the text expected in the error. The
// values sit just outside what is accepted: yes and an empty element are no booleans, a date
// without a time is no timestamp, and 2147483648 is one more than the largest signed 32-bit
// number.
const BadAnswerCase kBadAnswers[] = {
    {"RedundancyYes", DescribeGateways,
     "<R><vpnGatewaySet><item><ulmixRedundancy>yes</ulmixRedundancy></item></vpnGatewaySet></R>",
     "expected Boolean to be of type *bool"},
    {"RedundancyEmpty", DescribeGateways,
     "<R><vpnGatewaySet><item><ulmixRedundancy/></item></vpnGatewaySet></R>",
     "expected Boolean to be of type *bool"},
    {"CreatedTimeSlashes", DescribeGateways,
     "<R><vpnGatewaySet><item><createdTime>2024/01/02</createdTime></item></vpnGatewaySet></R>",
     "unable to parse time string, "},
    {"AttachmentsWithElements", DescribeGateways,
     "<R><vpnGatewaySet><item><attachments><item/></attachments></item></vpnGatewaySet></R>",
     "expected value for attachments element"},
    {"CustomerCreatedTimeEmpty", CreateCustomer,
     "<R><customerGateway><createdTime/></customerGateway></R>", "unable to parse time string, "},
    {"ConnectionDateOnly", DescribeConnections,
     "<R><vpnConnectionSet><item><createdTime>2024-05-01</createdTime></item></vpnConnectionSet></"
     "R>",
     "unable to parse time string, "},
    // A value past 32 bits fails the decode instead of being cut to its low bits.
    {"GroupPastInt32", DescribeConnections, kGroupPastInt32.c_str(), "4294967297"},
    {"GroupNotANumber", DescribeConnections, kGroupNotANumber.c_str(), "14a"},
    {"GroupEmpty", DescribeConnections, kGroupEmpty.c_str(), ""},
    {"RouteCountPastInt32", DescribeConnections,
     "<R><vpnConnectionSet><item><vgwTelemetry><item><acceptedRouteCount>2147483648"
     "</acceptedRouteCount></item></vgwTelemetry></item></vpnConnectionSet></R>",
     "2147483648"},
};

// Runs the StorageBadAnswer suite once per row. CaseName supplies the test names, which googletest
// needs to be unique within the suite and made of letters, digits and underscores, so row names
// must keep to that.
INSTANTIATE_TEST_SUITE_P(Vpn, StorageBadAnswer, ::testing::ValuesIn(kBadAnswers),
                         CaseName<BadAnswerCase>);

// A failed decode keeps the last bytes of the answer with the error: the pre-shared key and the
// customer-gateway configuration are masked there, whether the element has a member (listing) or
// is skipped (creation), and also when the answer breaks off inside the secret.
TEST(VpnResponse, DecodeErrorTextsHideSecrets) {
  const std::string key = "Pr3Shared-Key-Value";
  // The configuration contains the key, so a single search for the start of the key covers both
  // secrets.
  const std::string config = "crypto isakmp key " + key;
  CreateVpnConnectionInput in;
  in.Type = "IPsec";
  // The first body fails on createdTime, placed after both secrets so that they lie in the bytes
  // just read; its key element is in upper case, so masking must ignore case. The second stops in
  // the middle of the key, so masking cannot wait for a closing tag.
  const std::string answers[] = {
      "<R><vpnConnectionSet><item><customerGatewayConfiguration>" + config +
          "</customerGatewayConfiguration><ulmixIpsecConfiguration><PRESHAREDKEY>" + key +
          "</PRESHAREDKEY></ulmixIpsecConfiguration><createdTime>bad</createdTime></item>"
          "</vpnConnectionSet></R>",
      "<R><vpnConnectionSet><item><ulmixIpsecConfiguration><preSharedKey>" + key,
  };
  for (const std::string& body : answers) {
    const auto described = ClientAnswering(body).DescribeVpnConnections(kCtx);
    ASSERT_FALSE(described.has_value());
    // Only the start of the key is searched for, so a mask that covers just the tail of the secret
    // fails as well.
    EXPECT_EQ(described.error().message().find("Pr3Shared"), std::string::npos)
        << described.error().message();
  }
  const auto created =
      ClientAnswering("<R><vpnConnection><customerGatewayConfiguration>" + config +
                      "</customerGatewayConfiguration><createdTime>bad</createdTime>"
                      "</vpnConnection></R>")
          .CreateVpnConnection(kCtx, &in);
  ASSERT_FALSE(created.has_value());
  // Pins the cause of the failure. Without this line the next check could pass on an unrelated
  // error whose text never had the answer in it. It also shows that createdTime is read when a
  // connection is created, unlike when a VPN gateway is.
  EXPECT_NE(created.error().message().find("unable to parse time string"), std::string::npos);
  EXPECT_EQ(created.error().message().find("Pr3Shared"), std::string::npos)
      << created.error().message();
}

// A service that echoes the key of the request in its error message does not get it into the
// error text: the API error carries the mask in its place.
TEST(VpnResponse, ErrorTextsHideAnEchoedKey) {
  CreateVpnConnectionInput in;
  in.Type = "IPsec";
  // The nested record is optional, so emplace creates it before the key is set. The answer below
  // repeats this very text.
  in.UlmixIpsecConfiguration.emplace().PreSharedKey = "Pr3Shared-Key-Value";
  // In this message the key stands in running prose with no element of its own around it, so
  // masking by element name cannot find it; the value sent in the request has to be matched. It
  // appears twice to show that masking goes on after the first hit.
  const auto out =
      ClientAnswering(
          "<Response><Errors><Error><Code>Client.InvalidParameterValue.PreSharedKey</Code>"
          "<Message>The key 'Pr3Shared-Key-Value' is weak; Pr3Shared-Key-Value again.</Message>"
          "</Error></Errors><RequestID>q</RequestID></Response>",
          400)
          .CreateVpnConnection(kCtx, &in);
  ASSERT_FALSE(out.has_value());
  // Looks for an ApiError in the returned error and gives a null pointer if there is none, so the
  // check that follows must come before the first use of api.
  const ApiError* api = errors::as<ApiError>(out.error());
  ASSERT_NE(api, nullptr) << out.error().message();
  // The code names the PreSharedKey parameter and must come through unchanged: the secret value is
  // masked, not the word for it.
  EXPECT_EQ(api->Code, "Client.InvalidParameterValue.PreSharedKey");
  // Both occurrences are replaced and the quotes and words around them stay, so the message is
  // still of use to the reader.
  EXPECT_EQ(api->Message, "The key '****' is weak; **** again.");
  // The complete error text is checked besides the Message member, since callers usually log the
  // former.
  EXPECT_EQ(out.error().message().find("Pr3Shared"), std::string::npos) << out.error().message();
}

}  // namespace vpn_response_test
}  // namespace skelvane::sdk::computing::family_test
