// Request side of the router and route-table operations: exact form bodies (network interfaces
// with their nested security-group lists, reboot entries that keep their numbers, filters,
// empty lists and empty enumerations) and the texts of missing members.
#include <string>
#include <vector>

#include "sdk/service/computing/types/routers.h"
#include "sdk/service/computing/types/routetables.h"
#include "tests/sdk/service/computing/family_fixture_test.h"

namespace skelvane::sdk::computing::family_test {
namespace routers_request_test {

RequestFilterOfDescribeRouteTables TableFilter(const char* name,
                                               std::optional<std::vector<std::string>> values) {
  RequestFilterOfDescribeRouteTables f;
  f.Name = name;
  f.ListOfRequestValue = std::move(values);
  return f;
}

const CallCase kRouterBodies[] = {
    {"CreateWorkedExample",
     [](const Client& c) {
       UlmixCreateRouterInput in;
       in.RouterName = "r1";
       in.NetworkInterface.emplace(2);
       (*in.NetworkInterface)[0].NetworkId = "net-1";
       (*in.NetworkInterface)[0].IpAddress = "10.0.0.1";
       (*in.NetworkInterface)[1].NetworkId = "net-2";
       (*in.NetworkInterface)[1].Dhcp = true;
       (*in.NetworkInterface)[1].ListOfRequestSecurityGroupId = Strings({"sg1", "sg2"});
       in.SecurityGroup.emplace();
       in.AccountingType = "";
       in.Type = "";
       return Drop(c.UlmixCreateRouter(kCtx, &in));
     },
     "Action=UlmixCreateRouter&NetworkInterface.1.IpAddress=10.0.0.1&"
     "NetworkInterface.1.NetworkId=net-1&NetworkInterface.2.Dhcp=true&"
     "NetworkInterface.2.NetworkId=net-2&NetworkInterface.2.SecurityGroupId.1=sg1&"
     "NetworkInterface.2.SecurityGroupId.2=sg2&RouterName=r1&SecurityGroup=&Version=3.0"},
    {"CreateEnumerationsAndDescription",
     [](const Client& c) {
       UlmixCreateRouterInput in;
       in.AccountingType = "2";
       in.Type = "huge";
       in.Description = "a b/c";
       in.RouterName = "";
       in.SecurityGroup = Strings({"web"});
       return Drop(c.UlmixCreateRouter(kCtx, &in));
     },
     "AccountingType=2&Action=UlmixCreateRouter&Description=a+b%2Fc&RouterName=&"
     "SecurityGroup.1=web&Type=huge&Version=3.0"},
    {"UpdateInterfacesDeviceIndexAndEmptyGroups",
     [](const Client& c) {
       UlmixUpdateRouterNetworkInterfacesInput in;
       in.RouterId = "rt1";
       in.Agreement = false;
       in.UlmixReboot = "force";
       in.NetworkInterface.emplace(3);
       (*in.NetworkInterface)[0].DeviceIndex = 0;
       (*in.NetworkInterface)[1].DeviceIndex = -1;
       (*in.NetworkInterface)[1].ListOfRequestSecurityGroupId.emplace();
       (*in.NetworkInterface)[2].DhcpConfigId = "dc";
       (*in.NetworkInterface)[2].DhcpOptionsId = "do";
       (*in.NetworkInterface)[2].NetworkName = "";
       return Drop(c.UlmixUpdateRouterNetworkInterfaces(kCtx, &in));
     },
     "Action=UlmixUpdateRouterNetworkInterfaces&Agreement=false&NetworkInterface.1.DeviceIndex=0&"
     "NetworkInterface.2.DeviceIndex=-1&NetworkInterface.2.SecurityGroupId=&"
     "NetworkInterface.3.DhcpConfigId=dc&NetworkInterface.3.DhcpOptionsId=do&"
     "NetworkInterface.3.NetworkName=&RouterId=rt1&UlmixReboot=force&Version=3.0"},
    {"RebootWithoutList", [](const Client& c) { return Drop(c.UlmixRebootRouters(kCtx)); },
     "Action=UlmixRebootRouters&Version=3.0"},
    {"RebootEmptyList",
     [](const Client& c) {
       UlmixRebootRoutersInput in;
       in.Router.emplace();
       return Drop(c.UlmixRebootRouters(kCtx, &in));
     },
     "Action=UlmixRebootRouters&Router=&Version=3.0"},
    {"RebootEmptyEntryKeepsItsNumber",
     [](const Client& c) {
       UlmixRebootRoutersInput in;
       in.Router.emplace(2);
       (*in.Router)[1].UlmixReboot = "force";
       (*in.Router)[1].RouterName = "r";
       return Drop(c.UlmixRebootRouters(kCtx, &in));
     },
     "Action=UlmixRebootRouters&Router.2.RouterName=r&Router.2.UlmixReboot=force&Version=3.0"},
    {"RebootOnlyAnEmptyEntry",
     [](const Client& c) {
       UlmixRebootRoutersInput in;
       in.Router.emplace(1);
       return Drop(c.UlmixRebootRouters(kCtx, &in));
     },
     "Action=UlmixRebootRouters&Version=3.0"},
    {"DescribeTwelveFilters",
     [](const Client& c) {
       UlmixDescribeRoutersInput in;
       in.Filter.emplace(12);
       for (int i = 0; i < 12; ++i) (*in.Filter)[i].Name = "f" + std::to_string(i + 1);
       (*in.Filter)[0].ListOfRequestValue.emplace();
       (*in.Filter)[1].ListOfRequestValue = Strings({"a", ""});
       in.RouterId = Strings({"rt1"});
       in.RouterName.emplace();
       return Drop(c.UlmixDescribeRouters(kCtx, &in));
     },
     "Action=UlmixDescribeRouters&Filter.1.Name=f1&Filter.1.Value=&Filter.10.Name=f10&"
     "Filter.11.Name=f11&Filter.12.Name=f12&Filter.2.Name=f2&Filter.2.Value.1=a&"
     "Filter.2.Value.2=&Filter.3.Name=f3&Filter.4.Name=f4&Filter.5.Name=f5&Filter.6.Name=f6&"
     "Filter.7.Name=f7&Filter.8.Name=f8&Filter.9.Name=f9&RouterId.1=rt1&RouterName=&Version=3.0"},
    {"ModifyEmptyValue",
     [](const Client& c) {
       UlmixModifyRouterAttributeInput in;
       in.Attribute = "description";
       in.Value = "";
       in.RouterId = "rt1";
       return Drop(c.UlmixModifyRouterAttribute(kCtx, &in));
     },
     "Action=UlmixModifyRouterAttribute&Attribute=description&RouterId=rt1&Value=&Version=3.0"},
    {"DeleteByName",
     [](const Client& c) {
       UlmixDeleteRouterInput in;
       in.RouterName = "r";
       return Drop(c.UlmixDeleteRouter(kCtx, &in));
     },
     "Action=UlmixDeleteRouter&RouterName=r&Version=3.0"},
    {"ReleaseBackup",
     [](const Client& c) {
       UlmixReleaseRouterBackupStateInput in;
       in.RouterId = "rt1";
       return Drop(c.UlmixReleaseRouterBackupState(kCtx, &in));
     },
     "Action=UlmixReleaseRouterBackupState&RouterId=rt1&Version=3.0"},
    {"LatestVersionAgreed",
     [](const Client& c) {
       UlmixReplaceRouterLatestVersionInput in;
       in.RouterId = "rt1";
       in.Agreement = true;
       return Drop(c.UlmixReplaceRouterLatestVersion(kCtx, &in));
     },
     "Action=UlmixReplaceRouterLatestVersion&Agreement=true&RouterId=rt1&Version=3.0"},
    {"PreviousVersionWithoutInput",
     [](const Client& c) { return Drop(c.UlmixRestoreRouterPreviousVersion(kCtx)); },
     "Action=UlmixRestoreRouterPreviousVersion&Version=3.0"},
};

INSTANTIATE_TEST_SUITE_P(Routers, StorageRequestBody, ::testing::ValuesIn(kRouterBodies),
                         CaseName<CallCase>);

CreateRouteInput Route() {
  CreateRouteInput in;
  in.RouteTableId = "rtb-1";
  in.DestinationCidrBlock = "10.1.0.0/16";
  in.IpAddress = "";
  in.NetworkId = "";
  in.NetworkName = "";
  return in;
}

const CallCase kTableBodies[] = {
    {"CreateTableWithoutInput", [](const Client& c) { return Drop(c.CreateRouteTable(kCtx)); },
     "Action=CreateRouteTable&Version=3.0"},
    {"CreateRouteAsTheResourceDoes",
     [](const Client& c) {
       auto in = Route();
       return Drop(c.CreateRoute(kCtx, &in));
     },
     "Action=CreateRoute&DestinationCidrBlock=10.1.0.0%2F16&IpAddress=&NetworkId=&NetworkName=&"
     "RouteTableId=rtb-1&Version=3.0"},
    {"ReplaceRouteDiffersOnlyInAction",
     [](const Client& c) {
       const auto r = Route();
       ReplaceRouteInput in;
       in.RouteTableId = r.RouteTableId;
       in.DestinationCidrBlock = r.DestinationCidrBlock;
       in.IpAddress = r.IpAddress;
       in.NetworkId = r.NetworkId;
       in.NetworkName = r.NetworkName;
       return Drop(c.ReplaceRoute(kCtx, &in));
     },
     "Action=ReplaceRoute&DestinationCidrBlock=10.1.0.0%2F16&IpAddress=&NetworkId=&NetworkName=&"
     "RouteTableId=rtb-1&Version=3.0"},
    {"ReplaceRouteEveryMember",
     [](const Client& c) {
       ReplaceRouteInput in;
       in.RouteTableId = "t";
       in.DestinationCidrBlock = "d";
       in.GatewayId = "g";
       in.InstanceId = "i";
       in.NetworkInterfaceId = "n";
       in.VpcPeeringConnectionId = "v";
       return Drop(c.ReplaceRoute(kCtx, &in));
     },
     "Action=ReplaceRoute&DestinationCidrBlock=d&GatewayId=g&InstanceId=i&NetworkInterfaceId=n&"
     "RouteTableId=t&Version=3.0&VpcPeeringConnectionId=v"},
    {"AssociateAgreementFalse",
     [](const Client& c) {
       AssociateRouteTableInput in;
       in.RouteTableId = "rtb-1";
       in.RouterId = "rt1";
       in.Agreement = false;
       return Drop(c.AssociateRouteTable(kCtx, &in));
     },
     "Action=AssociateRouteTable&Agreement=false&RouteTableId=rtb-1&RouterId=rt1&Version=3.0"},
    {"DisassociateWithoutAgreement",
     [](const Client& c) {
       DisassociateRouteTableInput in;
       in.AssociationId = "a1";
       return Drop(c.DisassociateRouteTable(kCtx, &in));
     },
     "Action=DisassociateRouteTable&AssociationId=a1&Version=3.0"},
    {"ReplaceAssociation",
     [](const Client& c) {
       ReplaceRouteTableAssociationInput in;
       in.AssociationId = "a1";
       in.RouteTableId = "rtb-2";
       in.Agreement = true;
       return Drop(c.ReplaceRouteTableAssociation(kCtx, &in));
     },
     "Action=ReplaceRouteTableAssociation&Agreement=true&AssociationId=a1&RouteTableId=rtb-2&"
     "Version=3.0"},
    {"DeleteTableEmptyId",
     [](const Client& c) {
       DeleteRouteTableInput in;
       in.RouteTableId = "";
       return Drop(c.DeleteRouteTable(kCtx, &in));
     },
     "Action=DeleteRouteTable&RouteTableId=&Version=3.0"},
    {"DescribeOneIdAsTheResourceDoes",
     [](const Client& c) {
       DescribeRouteTablesInput in;
       in.RouteTableId = Strings({"rtb-1", ""});
       return Drop(c.DescribeRouteTables(kCtx, &in));
     },
     "Action=DescribeRouteTables&RouteTableId.1=rtb-1&RouteTableId.2=&Version=3.0"},
    {"DescribeEmptyFilterList",
     [](const Client& c) {
       DescribeRouteTablesInput in;
       in.Filter.emplace();
       return Drop(c.DescribeRouteTables(kCtx, &in));
     },
     "Action=DescribeRouteTables&Filter=&Version=3.0"},
    {"DescribeOnlyAnEmptyFilter",
     [](const Client& c) {
       DescribeRouteTablesInput in;
       in.Filter = {TableFilter("", std::nullopt)};
       return Drop(c.DescribeRouteTables(kCtx, &in));
     },
     "Action=DescribeRouteTables&Version=3.0"},
    {"DescribeEmptyFirstFilter",
     [](const Client& c) {
       DescribeRouteTablesInput in;
       in.Filter = {TableFilter("", std::nullopt), TableFilter("route.origin", Strings({"x"})),
                    TableFilter("not-a-known-name", std::vector<std::string>{})};
       return Drop(c.DescribeRouteTables(kCtx, &in));
     },
     "Action=DescribeRouteTables&Filter.2.Name=route.origin&Filter.2.Value.1=x&"
     "Filter.3.Name=not-a-known-name&Filter.3.Value=&Version=3.0"},
};

INSTANTIATE_TEST_SUITE_P(RouteTables, StorageRequestBody, ::testing::ValuesIn(kTableBodies),
                         CaseName<CallCase>);

const CallCase kMissing[] = {
    {"ModifyRouterNothing",
     [](const Client& c) { return Drop(c.UlmixModifyRouterAttribute(kCtx)); },
     "operation error computing: UlmixModifyRouterAttribute, 2 validation error(s) found.\n"
     "- missing required field, UlmixModifyRouterAttributeInput.Attribute.\n"
     "- missing required field, UlmixModifyRouterAttributeInput.Value.\n"},
    {"ModifyRouterWithoutValue",
     [](const Client& c) {
       UlmixModifyRouterAttributeInput in;
       in.Attribute = "routerName";
       return Drop(c.UlmixModifyRouterAttribute(kCtx, &in));
     },
     "operation error computing: UlmixModifyRouterAttribute, 1 validation error(s) found.\n"
     "- missing required field, UlmixModifyRouterAttributeInput.Value.\n"},
    {"AssociateWithoutTable",
     [](const Client& c) {
       AssociateRouteTableInput in;
       in.RouterId = "rt1";
       return Drop(c.AssociateRouteTable(kCtx, &in));
     },
     "operation error computing: AssociateRouteTable, 1 validation error(s) found.\n"
     "- missing required field, AssociateRouteTableInput.RouteTableId.\n"},
    {"CreateRouteNothing", [](const Client& c) { return Drop(c.CreateRoute(kCtx)); },
     "operation error computing: CreateRoute, 2 validation error(s) found.\n"
     "- missing required field, CreateRouteInput.DestinationCidrBlock.\n"
     "- missing required field, CreateRouteInput.RouteTableId.\n"},
    {"DeleteRouteNothing", [](const Client& c) { return Drop(c.DeleteRoute(kCtx)); },
     "operation error computing: DeleteRoute, 2 validation error(s) found.\n"
     "- missing required field, DeleteRouteInput.DestinationCidrBlock.\n"
     "- missing required field, DeleteRouteInput.RouteTableId.\n"},
    {"ReplaceRouteWithoutTable",
     [](const Client& c) {
       ReplaceRouteInput in;
       in.DestinationCidrBlock = "0.0.0.0/0";
       return Drop(c.ReplaceRoute(kCtx, &in));
     },
     "operation error computing: ReplaceRoute, 1 validation error(s) found.\n"
     "- missing required field, ReplaceRouteInput.RouteTableId.\n"},
    {"DeleteTableNothing", [](const Client& c) { return Drop(c.DeleteRouteTable(kCtx)); },
     "operation error computing: DeleteRouteTable, 1 validation error(s) found.\n"
     "- missing required field, DeleteRouteTableInput.RouteTableId.\n"},
    {"DisassociateNothing", [](const Client& c) { return Drop(c.DisassociateRouteTable(kCtx)); },
     "operation error computing: DisassociateRouteTable, 1 validation error(s) found.\n"
     "- missing required field, DisassociateRouteTableInput.AssociationId.\n"},
    {"ReplaceAssociationOnlyTable",
     [](const Client& c) {
       ReplaceRouteTableAssociationInput in;
       in.RouteTableId = "rtb-1";
       return Drop(c.ReplaceRouteTableAssociation(kCtx, &in));
     },
     "operation error computing: ReplaceRouteTableAssociation, 1 validation error(s) found.\n"
     "- missing required field, ReplaceRouteTableAssociationInput.AssociationId.\n"},
};

INSTANTIATE_TEST_SUITE_P(RoutersAndRouteTables, StorageMissingMembers,
                         ::testing::ValuesIn(kMissing), CaseName<CallCase>);

}  // namespace routers_request_test
}  // namespace skelvane::sdk::computing::family_test
