// Request side of the VPN gateway, customer gateway and VPN connection operations: exact form
// bodies (nested network and placement records, interface and reboot entries that keep their
// numbers, filters, empty lists and enumerations, the connection's nested IPsec and tunnel
// settings) and the texts of missing members.
#include <string>
#include <vector>

#include "sdk/service/computing/types/customergateways.h"
#include "sdk/service/computing/types/vpnconnections.h"
#include "sdk/service/computing/types/vpngateways.h"
#include "tests/sdk/service/computing/family_fixture_test.h"

namespace skelvane::sdk::computing::family_test {
namespace vpn_request_test {

// Each case holds a name, a call and the exact body expected from it. The keys are sorted as text,
// not in the order they were set, so AccountingType comes before Action and Version before
// VpnGatewayId. A new case must list its keys in that order.
const CallCase kGatewayBodies[] = {
    {"CreateAsTheResourceDoes",
     [](const Client& c) {
       CreateVpnGatewayInput in;
       in.AccountingType = "2";
       // An empty text still counts as set and is sent as "UlmixVpnGatewayDescription=". Leaving
       // the member unset would drop the key altogether.
       in.UlmixVpnGatewayDescription = "";
       in.UlmixVpnGatewayName = "vgw1";
       in.UlmixVpnGatewayType = "small";
       // emplace() returns the new record, so its one member can be set in the same statement.
       in.Placement.emplace().AvailabilityZone = "east-11";
       in.UlmixNetwork.emplace();
       // The space checks the form encoding: it is sent as a plus sign, "lan+1".
       in.UlmixNetwork->NetworkName = "lan 1";
       in.UlmixNetwork->IpAddress = "10.0.0.1";
       in.SecurityGroup = Strings({"sg1"});
       // The operations return different output types, while the table stores one kind of
       // function, so each case passes its result through Drop.
       return Drop(c.CreateVpnGateway(kCtx, &in));
     },
     "AccountingType=2&Action=CreateVpnGateway&Placement.AvailabilityZone=east-11&"
     "SecurityGroup.1=sg1&UlmixNetwork.IpAddress=10.0.0.1&UlmixNetwork.NetworkName=lan+1&"
     "UlmixVpnGatewayDescription=&UlmixVpnGatewayName=vgw1&UlmixVpnGatewayType=small&"
     "Version=3.0"},
    {"CreateEmptyRecordsListsAndEnumerations",
     [](const Client& c) {
       // Puts the kinds of empty value side by side. Empty enumerations and empty records vanish
       // from the body, while an empty list and an empty plain text are sent as a key with no
       // value.
       CreateVpnGatewayInput in;
       // This member and UlmixVpnGatewayType are left out when empty, unlike Type below, which is
       // sent as "Type=".
       in.AccountingType = "";
       in.UlmixVpnGatewayType = "";
       in.UlmixNetwork.emplace();
       in.Placement.emplace();
       in.SecurityGroup.emplace();
       // The first entry has nothing set and adds no key, but the second keeps its number: the
       // body has NetworkInterface.2 and no NetworkInterface.1.
       in.NetworkInterface.emplace(2);
       (*in.NetworkInterface)[1].IsOutsideNetwork = false;
       // Booleans are written as the words true and false. A false is sent too, as the interface
       // entry above shows; only an unset one is left out.
       in.UlmixRedundancy = true;
       in.Type = "";
       return Drop(c.CreateVpnGateway(kCtx, &in));
     },
     "Action=CreateVpnGateway&NetworkInterface.2.IsOutsideNetwork=false&SecurityGroup=&Type=&"
     "UlmixRedundancy=true&Version=3.0"},
    {"CreateWithoutInput", [](const Client& c) { return Drop(c.CreateVpnGateway(kCtx)); },
     "Action=CreateVpnGateway&Version=3.0"},
    {"DeleteByName",
     [](const Client& c) {
       // A name alone is accepted: the client does not insist on an id for deleting a gateway.
       DeleteVpnGatewayInput in;
       in.UlmixVpnGatewayName = "vgw1";
       return Drop(c.DeleteVpnGateway(kCtx, &in));
     },
     "Action=DeleteVpnGateway&UlmixVpnGatewayName=vgw1&Version=3.0"},
    {"DescribeOneAsTheResourceDoes",
     [](const Client& c) {
       DescribeVpnGatewaysInput in;
       // Even a list of one is numbered, and the numbers start at 1.
       in.VpnGatewayId = Strings({"vpn1"});
       return Drop(c.DescribeVpnGateways(kCtx, &in));
     },
     "Action=DescribeVpnGateways&Version=3.0&VpnGatewayId.1=vpn1"},
    {"DescribeTenIdsSortAsText",
     [](const Client& c) {
       DescribeVpnGatewaysInput in;
       in.VpnGatewayId.emplace();
       // With ten ids the text order shows: VpnGatewayId.10 comes right after VpnGatewayId.1 and
       // before VpnGatewayId.2. Sorting by number would put it last and fail the case.
       for (int i = 1; i <= 10; ++i) in.VpnGatewayId->push_back("v" + std::to_string(i));
       // A list that is present but empty is sent once, as its bare key without a number.
       in.UlmixVpnGatewayName.emplace();
       return Drop(c.DescribeVpnGateways(kCtx, &in));
     },
     "Action=DescribeVpnGateways&UlmixVpnGatewayName=&Version=3.0&VpnGatewayId.1=v1&"
     "VpnGatewayId.10=v10&VpnGatewayId.2=v2&VpnGatewayId.3=v3&VpnGatewayId.4=v4&"
     "VpnGatewayId.5=v5&VpnGatewayId.6=v6&VpnGatewayId.7=v7&VpnGatewayId.8=v8&VpnGatewayId.9=v9"},
    {"DescribeFilters",
     [](const Client& c) {
       DescribeVpnGatewaysInput in;
       // Only the first and third filters are filled. The untouched second one leaves a gap, so
       // the body goes from Filter.1 to Filter.3.
       in.Filter.emplace(3);
       (*in.Filter)[0].Name = "state";
       (*in.Filter)[0].ListOfRequestValue = Strings({"available", "pending"});
       (*in.Filter)[2].Name = "made-up";
       (*in.Filter)[2].ListOfRequestValue.emplace();
       return Drop(c.DescribeVpnGateways(kCtx, &in));
     },
     "Action=DescribeVpnGateways&Filter.1.Name=state&Filter.1.Value.1=available&"
     "Filter.1.Value.2=pending&Filter.3.Name=made-up&Filter.3.Value=&Version=3.0"},
    {"AssociateOnlyTheTable",
     [](const Client& c) {
       // The route table is the only required member. A request that names no gateway still passes
       // the client's own check and is sent.
       UlmixAssociateRouteTableWithVpnGatewayInput in;
       in.RouteTableId = "rtb-1";
       return Drop(c.UlmixAssociateRouteTableWithVpnGateway(kCtx, &in));
     },
     "Action=UlmixAssociateRouteTableWithVpnGateway&RouteTableId=rtb-1&Version=3.0"},
    {"AssociateBothGatewayMembers",
     [](const Client& c) {
       UlmixAssociateRouteTableWithVpnGatewayInput in;
       in.RouteTableId = "rtb-1";
       // Id and name are both sent as given; the client neither picks one nor complains about
       // having two.
       in.VpnGatewayId = "vpn1";
       in.UlmixVpnGatewayName = "vgw1";
       in.Agreement = false;
       return Drop(c.UlmixAssociateRouteTableWithVpnGateway(kCtx, &in));
     },
     "Action=UlmixAssociateRouteTableWithVpnGateway&Agreement=false&RouteTableId=rtb-1&"
     "UlmixVpnGatewayName=vgw1&Version=3.0&VpnGatewayId=vpn1"},
    {"DisassociateEmptyId",
     [](const Client& c) {
       UlmixDisassociateRouteTableFromVpnGatewayInput in;
       // Required means set, not non-empty, for a plain text: "" passes the check and is sent. The
       // call without any input fails in the table of missing members.
       in.AssociationId = "";
       return Drop(c.UlmixDisassociateRouteTableFromVpnGateway(kCtx, &in));
     },
     "Action=UlmixDisassociateRouteTableFromVpnGateway&AssociationId=&Version=3.0"},
    {"ReplaceAssociation",
     [](const Client& c) {
       // Both members are required here, and the table of missing members covers the calls that
       // lack one or both.
       UlmixReplaceRouteTableAssociationWithVpnGatewayInput in;
       in.AssociationId = "a1";
       in.RouteTableId = "r2";
       return Drop(c.UlmixReplaceRouteTableAssociationWithVpnGateway(kCtx, &in));
     },
     "Action=UlmixReplaceRouteTableAssociationWithVpnGateway&AssociationId=a1&RouteTableId=r2&"
     "Version=3.0"},
    {"ModifyGroup",
     [](const Client& c) {
       UlmixModifyVpnGatewayAttributeInput in;
       // The attribute name goes out exactly as written, with its lower-case first letter.
       in.Attribute = "groupId";
       in.Value = "sg1";
       in.VpnGatewayId = "vpn1";
       return Drop(c.UlmixModifyVpnGatewayAttribute(kCtx, &in));
     },
     "Action=UlmixModifyVpnGatewayAttribute&Attribute=groupId&Value=sg1&Version=3.0&"
     "VpnGatewayId=vpn1"},
    {"ModifyEmptyDescription",
     [](const Client& c) {
       UlmixModifyVpnGatewayAttributeInput in;
       in.Attribute = "ulmixVpnGatewayDescription";
       // Value is required, but an empty text satisfies that, so a description can be cleared. An
       // empty Attribute would be refused, as ModifyGatewayEmptyAttribute shows.
       in.Value = "";
       return Drop(c.UlmixModifyVpnGatewayAttribute(kCtx, &in));
     },
     "Action=UlmixModifyVpnGatewayAttribute&Attribute=ulmixVpnGatewayDescription&Value=&"
     "Version=3.0"},
    {"UpdateInterfacesAsTheResourceDoes",
     [](const Client& c) {
       UlmixUpdateVpnGatewayNetworkInterfacesInput in;
       in.VpnGatewayId = "vpn1";
       // An empty reboot option behaves like an unset one, so the expected body has no UlmixReboot
       // key.
       in.UlmixReboot = "";
       // Within an entry the keys are sorted as well: for the second one IpAddress comes before
       // IsOutsideNetwork, then NetworkName.
       in.NetworkInterface.emplace(2);
       (*in.NetworkInterface)[0].NetworkId = "net-COMMON_GLOBAL";
       (*in.NetworkInterface)[0].IsOutsideNetwork = true;
       (*in.NetworkInterface)[1].IpAddress = "10.0.0.1";
       (*in.NetworkInterface)[1].IsOutsideNetwork = false;
       (*in.NetworkInterface)[1].NetworkName = "lan1";
       return Drop(c.UlmixUpdateVpnGatewayNetworkInterfaces(kCtx, &in));
     },
     "Action=UlmixUpdateVpnGatewayNetworkInterfaces&NetworkInterface.1.IsOutsideNetwork=true&"
     "NetworkInterface.1.NetworkId=net-COMMON_GLOBAL&NetworkInterface.2.IpAddress=10.0.0.1&"
     "NetworkInterface.2.IsOutsideNetwork=false&NetworkInterface.2.NetworkName=lan1&"
     "Version=3.0&VpnGatewayId=vpn1"},
    {"UpdateEmptyEntryKeepsItsNumber",
     [](const Client& c) {
       UlmixUpdateVpnGatewayNetworkInterfacesInput in;
       // The first entry stays empty and the second is still sent as number 2. Renumbering it to 1
       // would make it describe a different interface position.
       in.NetworkInterface.emplace(2);
       (*in.NetworkInterface)[1].NetworkId = "net1";
       in.UlmixReboot = "force";
       in.Agreement = true;
       return Drop(c.UlmixUpdateVpnGatewayNetworkInterfaces(kCtx, &in));
     },
     "Action=UlmixUpdateVpnGatewayNetworkInterfaces&Agreement=true&"
     "NetworkInterface.2.NetworkId=net1&UlmixReboot=force&Version=3.0"},
    {"UpdateEmptyList",
     [](const Client& c) {
       UlmixUpdateVpnGatewayNetworkInterfacesInput in;
       // Differs from leaving the member unset: the empty list is sent as "NetworkInterface=",
       // while an unset one sends nothing.
       in.NetworkInterface.emplace();
       return Drop(c.UlmixUpdateVpnGatewayNetworkInterfaces(kCtx, &in));
     },
     "Action=UlmixUpdateVpnGatewayNetworkInterfaces&NetworkInterface=&Version=3.0"},
    {"Activities",
     [](const Client& c) {
       UlmixDescribeVpnGatewayActivitiesInput in;
       // The key sorts after Version because the third place of neither matters: "Ve" already
       // comes before "Vp".
       in.VpnGatewayId = "vpn1";
       return Drop(c.UlmixDescribeVpnGatewayActivities(kCtx, &in));
     },
     "Action=UlmixDescribeVpnGatewayActivities&Version=3.0&VpnGatewayId=vpn1"},
    {"RebootTwoGateways",
     [](const Client& c) {
       UlmixRebootVpnGatewaysInput in;
       // Each entry names its own gateway, one by id and one by name, and carries its own reboot
       // option. The option set on the first does not spread to the second.
       in.VpnGateway.emplace(2);
       (*in.VpnGateway)[0].VpnGatewayId = "gw1";
       (*in.VpnGateway)[0].UlmixReboot = "force";
       (*in.VpnGateway)[1].UlmixVpnGatewayName = "gw2";
       return Drop(c.UlmixRebootVpnGateways(kCtx, &in));
     },
     "Action=UlmixRebootVpnGateways&Version=3.0&VpnGateway.1.UlmixReboot=force&"
     "VpnGateway.1.VpnGatewayId=gw1&VpnGateway.2.UlmixVpnGatewayName=gw2"},
    {"RebootEmptyFirstEntry",
     [](const Client& c) {
       UlmixRebootVpnGatewaysInput in;
       // The first entry is skipped and the second has only an empty id. That empty text is still
       // a value, so the body holds "VpnGateway.2.VpnGatewayId=".
       in.VpnGateway.emplace(2);
       (*in.VpnGateway)[1].VpnGatewayId = "";
       return Drop(c.UlmixRebootVpnGateways(kCtx, &in));
     },
     "Action=UlmixRebootVpnGateways&Version=3.0&VpnGateway.2.VpnGatewayId="},
    {"RebootEmptyList",
     [](const Client& c) {
       UlmixRebootVpnGatewaysInput in;
       // Present but without entries, so the bare key is sent; the client does not reject the
       // empty list.
       in.VpnGateway.emplace();
       return Drop(c.UlmixRebootVpnGateways(kCtx, &in));
     },
     "Action=UlmixRebootVpnGateways&Version=3.0&VpnGateway="},
    {"RestoreById",
     [](const Client& c) {
       UlmixRestoreVpnGatewayPreviousVersionInput in;
       // An id is enough here, and the name of the gateway is simply absent from the body.
       in.VpnGatewayId = "gw1";
       return Drop(c.UlmixRestoreVpnGatewayPreviousVersion(kCtx, &in));
     },
     "Action=UlmixRestoreVpnGatewayPreviousVersion&Version=3.0&VpnGatewayId=gw1"},
    {"ReleaseEmptyName",
     [](const Client& c) {
       UlmixReleaseVpnGatewayBackupStateInput in;
       // The empty name is sent as it is, although it identifies no gateway. The client has no
       // check for that.
       in.UlmixVpnGatewayName = "";
       return Drop(c.UlmixReleaseVpnGatewayBackupState(kCtx, &in));
     },
     "Action=UlmixReleaseVpnGatewayBackupState&UlmixVpnGatewayName=&Version=3.0"},
    {"LatestVersionAgreementFalse",
     [](const Client& c) {
       UlmixReplaceVpnGatewayLatestVersionInput in;
       // An explicit false must reach the service as "Agreement=false" and not be mistaken for an
       // unset flag.
       in.Agreement = false;
       in.VpnGatewayId = "gw1";
       return Drop(c.UlmixReplaceVpnGatewayLatestVersion(kCtx, &in));
     },
     "Action=UlmixReplaceVpnGatewayLatestVersion&Agreement=false&Version=3.0&VpnGatewayId=gw1"},
};

// The test body lives in the shared StorageRequestBody suite; this line only feeds it the table.
// CaseName supplies the test names, which googletest requires to be unique within one
// instantiation and free of spaces and punctuation, so case names must follow that.
INSTANTIATE_TEST_SUITE_P(VpnGateways, StorageRequestBody, ::testing::ValuesIn(kGatewayBodies),
                         CaseName<CallCase>);

// Works like the gateway table, with an integer member added. IpAddress is the one required member
// of the create call, so every create case sets it.
const CallCase kCustomerGatewayBodies[] = {
    {"CreateWorkedExample",
     [](const Client& c) {
       CreateCustomerGatewayInput in;
       in.IpAddress = "203.0.113.1";
       in.BgpAsn = 65000;
       // A value with a space is encoded like any other text: "IPsec+VTI".
       in.Type = "IPsec VTI";
       return Drop(c.CreateCustomerGateway(kCtx, &in));
     },
     "Action=CreateCustomerGateway&BgpAsn=65000&IpAddress=203.0.113.1&Type=IPsec+VTI&"
     "Version=3.0"},
    {"CreateEveryTextEmptyNegativeAsn",
     [](const Client& c) {
       CreateCustomerGatewayInput in;
       // An empty address is enough for the required check, which looks only at whether the member
       // is set.
       in.IpAddress = "";
       // Negative numbers keep their sign and are not range-checked, so -1 appears as "BgpAsn=-1".
       in.BgpAsn = -1;
       // Both encodings in one value: the spaces become plus signs and the slash becomes %2F. The
       // slash in the CIDR block below is treated the same way.
       in.Type = "L2TPv3 / IPsec";
       in.UlmixCustomerGatewayDescription = "";
       in.UlmixCustomerGatewayName = "";
       in.UlmixLanSideCidrBlock = "10.0.0.0/24";
       in.UlmixLanSideIpAddress = "";
       return Drop(c.CreateCustomerGateway(kCtx, &in));
     },
     "Action=CreateCustomerGateway&BgpAsn=-1&IpAddress=&Type=L2TPv3+%2F+IPsec&"
     "UlmixCustomerGatewayDescription=&UlmixCustomerGatewayName=&"
     "UlmixLanSideCidrBlock=10.0.0.0%2F24&UlmixLanSideIpAddress=&Version=3.0"},
    {"CreateEmptyTypeZeroAsn",
     [](const Client& c) {
       CreateCustomerGatewayInput in;
       in.IpAddress = "198.51.100.1";
       // Zero is a set value and is sent as "BgpAsn=0"; only an unset number is left out. The
       // empty Type beside it is dropped because it is an enumeration.
       in.BgpAsn = 0;
       in.Type = "";
       return Drop(c.CreateCustomerGateway(kCtx, &in));
     },
     "Action=CreateCustomerGateway&BgpAsn=0&IpAddress=198.51.100.1&Version=3.0"},
    {"DescribeIdsAndFilter",
     [](const Client& c) {
       DescribeCustomerGatewaysInput in;
       in.CustomerGatewayId = Strings({"c1", "c2"});
       // The values of a filter are numbered inside the filter's own number. Although the member
       // is called ListOfRequestValue, it is sent as "Filter.1.Value.1".
       in.Filter.emplace(1);
       (*in.Filter)[0].Name = "state";
       (*in.Filter)[0].ListOfRequestValue = Strings({"s1"});
       return Drop(c.DescribeCustomerGateways(kCtx, &in));
     },
     "Action=DescribeCustomerGateways&CustomerGatewayId.1=c1&CustomerGatewayId.2=c2&"
     "Filter.1.Name=state&Filter.1.Value.1=s1&Version=3.0"},
    {"DescribeEmptyListsAndANumberedFilter",
     [](const Client& c) {
       DescribeCustomerGatewaysInput in;
       // Both empty lists are sent as bare keys, while the empty first filter below sends nothing:
       // an empty list has a form of its own, an empty entry has none.
       in.CustomerGatewayId.emplace();
       in.UlmixCustomerGatewayName.emplace();
       in.Filter.emplace(2);
       (*in.Filter)[1].Name = "ip-address";
       return Drop(c.DescribeCustomerGateways(kCtx, &in));
     },
     "Action=DescribeCustomerGateways&CustomerGatewayId=&Filter.2.Name=ip-address&"
     "UlmixCustomerGatewayName=&Version=3.0"},
    {"DeleteBothMembers",
     [](const Client& c) {
       DeleteCustomerGatewayInput in;
       // The filled id and the empty name are both sent, so an empty text is not treated as if the
       // caller had chosen the id alone.
       in.CustomerGatewayId = "cgw-1";
       in.UlmixCustomerGatewayName = "";
       return Drop(c.DeleteCustomerGateway(kCtx, &in));
     },
     "Action=DeleteCustomerGateway&CustomerGatewayId=cgw-1&UlmixCustomerGatewayName=&Version=3.0"},
    {"ModifyWithoutGateway",
     [](const Client& c) {
       // Only Attribute and Value are required, so the request goes out without saying which
       // customer gateway is meant.
       UlmixModifyCustomerGatewayAttributeInput in;
       in.Attribute = "ulmixCustomerGatewayName";
       in.Value = "";
       return Drop(c.UlmixModifyCustomerGatewayAttribute(kCtx, &in));
     },
     "Action=UlmixModifyCustomerGatewayAttribute&Attribute=ulmixCustomerGatewayName&Value=&"
     "Version=3.0"},
};

// A separate prefix keeps these cases apart from the other two tables that run through the same
// suite.
INSTANTIATE_TEST_SUITE_P(CustomerGateways, StorageRequestBody,
                         ::testing::ValuesIn(kCustomerGatewayBodies), CaseName<CallCase>);

// What the VPN connection resource sends for an L2TPv3 connection: every IPsec setting, the
// tunnel, the MTU and the agreement flag set to false.
CreateVpnConnectionInput FullConnection() {
  // Returned by value, so each case works on its own copy. CreateConnectionWithoutType changes the
  // type in its copy without touching the body case.
  CreateVpnConnectionInput in;
  in.Type = "L2TPv3 / IPsec";
  in.Agreement = false;
  in.VpnGatewayId = "vpn1";
  in.UlmixCustomerGatewayName = "office";
  in.UlmixVpnConnectionDescription = "hq link";
  // The comma is encoded as %2C in the expected body.
  in.UlmixVpnConnectionMtu = "1,400";  // text, unchecked
  auto& ipsec = in.UlmixIpsecConfiguration.emplace();
  ipsec.EncryptionAlgorithm = "AES256";
  ipsec.HashAlgorithm = "SHA256";
  ipsec.InternetKeyExchange = "IKEv2";
  // Zero is sent inside a nested record just as at the top level: an unset lifetime would be
  // missing from the body instead.
  ipsec.InternetKeyExchangeLifetime = 0;
  ipsec.EncapsulatingSecurityPayloadLifetime = 3600;
  // Sent as "-14", which shows that the client does not check the group number.
  ipsec.DiffieHellmanGroup = -14;
  // The ampersand must be sent as %26. Left as it is, it would end the value and start a new form
  // field called "value".
  ipsec.PreSharedKey = "k3y&value";
  auto& tunnel = in.UlmixTunnel.emplace();
  tunnel.Type = "L2TPv3";
  tunnel.Mode = "Managed";
  // Left out when empty, as enumerations are, while the empty DestinationPort below is plain text
  // and is sent as a bare key.
  tunnel.Encapsulation = "";
  tunnel.SourcePort = "1701";
  tunnel.DestinationPort = "";
  // The session and tunnel ids are texts, so they are sent as written, without any number
  // formatting.
  tunnel.SessionId = "1";
  tunnel.PeerSessionId = "2";
  tunnel.TunnelId = "3";
  tunnel.PeerTunnelId = "4";
  return in;
}

// Nested records become dotted keys such as UlmixTunnel.Mode, and these are sorted together with
// the top-level ones.
const CallCase kConnectionBodies[] = {
    {"CreateNestedIpsecAndTunnel",
     [](const Client& c) {
       // A named copy is needed because the call takes the address of its input.
       auto in = FullConnection();
       return Drop(c.CreateVpnConnection(kCtx, &in));
     },
     "Action=CreateVpnConnection&Agreement=false&Type=L2TPv3+%2F+IPsec&"
     "UlmixCustomerGatewayName=office&UlmixIpsecConfiguration.DiffieHellmanGroup=-14&"
     "UlmixIpsecConfiguration.EncapsulatingSecurityPayloadLifetime=3600&"
     "UlmixIpsecConfiguration.EncryptionAlgorithm=AES256&"
     "UlmixIpsecConfiguration.HashAlgorithm=SHA256&"
     "UlmixIpsecConfiguration.InternetKeyExchange=IKEv2&"
     "UlmixIpsecConfiguration.InternetKeyExchangeLifetime=0&"
     "UlmixIpsecConfiguration.PreSharedKey=k3y%26value&UlmixTunnel.DestinationPort=&"
     "UlmixTunnel.Mode=Managed&UlmixTunnel.PeerSessionId=2&UlmixTunnel.PeerTunnelId=4&"
     "UlmixTunnel.SessionId=1&UlmixTunnel.SourcePort=1701&UlmixTunnel.TunnelId=3&"
     "UlmixTunnel.Type=L2TPv3&UlmixVpnConnectionDescription=hq+link&"
     "UlmixVpnConnectionMtu=1%2C400&Version=3.0&VpnGatewayId=vpn1"},
    {"CreateOnlyTheTypeEmptyRecords",
     [](const Client& c) {
       CreateVpnConnectionInput in;
       in.Type = "IPsec";
       // The IPsec record exists but holds only an empty enumeration, and the tunnel holds
       // nothing. Neither adds a key, so the body is the same as if both were unset.
       in.UlmixIpsecConfiguration.emplace().EncryptionAlgorithm = "";
       in.UlmixTunnel.emplace();
       return Drop(c.CreateVpnConnection(kCtx, &in));
     },
     "Action=CreateVpnConnection&Type=IPsec&Version=3.0"},
    {"DeleteEmptyIdAgreementFalse",
     [](const Client& c) {
       DeleteVpnConnectionInput in;
       // The required id is set, though empty, so the client sends it. Only a missing id is
       // refused, as DeleteConnectionNothing shows.
       in.VpnConnectionId = "";
       in.Agreement = false;
       return Drop(c.DeleteVpnConnection(kCtx, &in));
     },
     "Action=DeleteVpnConnection&Agreement=false&Version=3.0&VpnConnectionId="},
    {"DescribeWithoutInput", [](const Client& c) { return Drop(c.DescribeVpnConnections(kCtx)); },
     "Action=DescribeVpnConnections&Version=3.0"},
    {"DescribeIdsAndNumberedFilters",
     [](const Client& c) {
       DescribeVpnConnectionsInput in;
       in.VpnConnectionId = Strings({"vpn-1", "vpn-2"});
       // The first filter stays empty, so the body starts at Filter.2, whose single value is still
       // numbered 1.
       in.Filter.emplace(2);
       (*in.Filter)[1].Name = "type";
       (*in.Filter)[1].ListOfRequestValue = Strings({"IPsec"});
       return Drop(c.DescribeVpnConnections(kCtx, &in));
     },
     "Action=DescribeVpnConnections&Filter.2.Name=type&Filter.2.Value.1=IPsec&Version=3.0&"
     "VpnConnectionId.1=vpn-1&VpnConnectionId.2=vpn-2"},
    {"DescribeEmptyIdsAndValues",
     [](const Client& c) {
       DescribeVpnConnectionsInput in;
       in.VpnConnectionId.emplace();
       // The name is set and the list of values is present but empty, which gives
       // "Filter.1.Value=" next to the name.
       in.Filter.emplace(1);
       (*in.Filter)[0].Name = "state";
       (*in.Filter)[0].ListOfRequestValue.emplace();
       return Drop(c.DescribeVpnConnections(kCtx, &in));
     },
     "Action=DescribeVpnConnections&Filter.1.Name=state&Filter.1.Value=&Version=3.0&"
     "VpnConnectionId="},
};

INSTANTIATE_TEST_SUITE_P(VpnConnections, StorageRequestBody, ::testing::ValuesIn(kConnectionBodies),
                         CaseName<CallCase>);

// These calls must fail before a request is sent. The text starts with the operation and the
// number of errors, then gives one line for each missing member and ends with a newline. Calling
// without input reports the same members as an input with nothing set.
const CallCase kMissing[] = {
    {"AssociateNothing",
     [](const Client& c) { return Drop(c.UlmixAssociateRouteTableWithVpnGateway(kCtx)); },
     "operation error computing: UlmixAssociateRouteTableWithVpnGateway, 1 validation error(s) "
     "found.\n- missing required field, "
     "UlmixAssociateRouteTableWithVpnGatewayInput.RouteTableId.\n"},
    {"DisassociateNothing",
     [](const Client& c) { return Drop(c.UlmixDisassociateRouteTableFromVpnGateway(kCtx)); },
     "operation error computing: UlmixDisassociateRouteTableFromVpnGateway, 1 validation error(s) "
     "found.\n- missing required field, "
     "UlmixDisassociateRouteTableFromVpnGatewayInput.AssociationId.\n"},
    {"ReplaceAssociationNothing",
     [](const Client& c) { return Drop(c.UlmixReplaceRouteTableAssociationWithVpnGateway(kCtx)); },
     "operation error computing: UlmixReplaceRouteTableAssociationWithVpnGateway, 2 validation "
     "error(s) found.\n- missing required field, "
     "UlmixReplaceRouteTableAssociationWithVpnGatewayInput.AssociationId.\n- missing required "
     "field, UlmixReplaceRouteTableAssociationWithVpnGatewayInput.RouteTableId.\n"},
    {"ReplaceAssociationWithoutTable",
     [](const Client& c) {
       // With AssociationId given, the count falls from 2 to 1 and only RouteTableId is listed, so
       // each member is checked on its own.
       UlmixReplaceRouteTableAssociationWithVpnGatewayInput in;
       in.AssociationId = "a1";
       return Drop(c.UlmixReplaceRouteTableAssociationWithVpnGateway(kCtx, &in));
     },
     "operation error computing: UlmixReplaceRouteTableAssociationWithVpnGateway, 1 validation "
     "error(s) found.\n- missing required field, "
     "UlmixReplaceRouteTableAssociationWithVpnGatewayInput.RouteTableId.\n"},
    {"ModifyGatewayNothing",
     [](const Client& c) { return Drop(c.UlmixModifyVpnGatewayAttribute(kCtx)); },
     "operation error computing: UlmixModifyVpnGatewayAttribute, 2 validation error(s) found.\n"
     "- missing required field, UlmixModifyVpnGatewayAttributeInput.Attribute.\n"
     "- missing required field, UlmixModifyVpnGatewayAttributeInput.Value.\n"},
    {"ModifyGatewayEmptyAttribute",
     [](const Client& c) {
       UlmixModifyVpnGatewayAttributeInput in;
       // An empty enumeration counts as missing, in line with its being left out of the bodies. An
       // empty Value would pass, so here only Attribute is reported.
       in.Attribute = "";
       in.Value = "v";
       return Drop(c.UlmixModifyVpnGatewayAttribute(kCtx, &in));
     },
     "operation error computing: UlmixModifyVpnGatewayAttribute, 1 validation error(s) found.\n"
     "- missing required field, UlmixModifyVpnGatewayAttributeInput.Attribute.\n"},
    {"CreateCustomerGatewayNothing",
     [](const Client& c) { return Drop(c.CreateCustomerGateway(kCtx)); },
     "operation error computing: CreateCustomerGateway, 1 validation error(s) found.\n"
     "- missing required field, CreateCustomerGatewayInput.IpAddress.\n"},
    {"ModifyCustomerGatewayNothing",
     [](const Client& c) { return Drop(c.UlmixModifyCustomerGatewayAttribute(kCtx)); },
     "operation error computing: UlmixModifyCustomerGatewayAttribute, 2 validation error(s) "
     "found.\n- missing required field, UlmixModifyCustomerGatewayAttributeInput.Attribute.\n"
     "- missing required field, UlmixModifyCustomerGatewayAttributeInput.Value.\n"},
    {"CreateConnectionWithoutType",
     [](const Client& c) {
       // Starts from a complete connection and takes away the type alone. The count of 1 then also
       // shows that nothing in the nested settings, such as the empty port or the negative group,
       // is reported.
       auto in = FullConnection();
       in.Type = "";
       return Drop(c.CreateVpnConnection(kCtx, &in));
     },
     "operation error computing: CreateVpnConnection, 1 validation error(s) found.\n"
     "- missing required field, CreateVpnConnectionInput.Type.\n"},
    {"DeleteConnectionNothing", [](const Client& c) { return Drop(c.DeleteVpnConnection(kCtx)); },
     "operation error computing: DeleteVpnConnection, 1 validation error(s) found.\n"
     "- missing required field, DeleteVpnConnectionInput.VpnConnectionId.\n"},
};

// Runs through StorageMissingMembers, which compares error texts, so these cases must not be mixed
// into the body tables above.
INSTANTIATE_TEST_SUITE_P(Vpn, StorageMissingMembers, ::testing::ValuesIn(kMissing),
                         CaseName<CallCase>);

}  // namespace vpn_request_test
}  // namespace skelvane::sdk::computing::family_test
