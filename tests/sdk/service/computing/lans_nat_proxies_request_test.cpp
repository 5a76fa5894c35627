// Request side of the NAT-table, web-proxy and private-LAN operations: exact form bodies (nested
// records, flat lists, present-but-empty lists and texts, filter numbering) and the texts of
// missing members.
#include <optional>
#include <string>
#include <vector>

#include "sdk/service/computing/types/nattables.h"
#include "sdk/service/computing/types/privatelans.h"
#include "sdk/service/computing/types/webproxies.h"
#include "tests/sdk/service/computing/family_fixture_test.h"

namespace skelvane::sdk::computing::family_test {
namespace lans_nat_proxies_request_test {

template <class Filter>
Filter MakeFilter(const char* name, std::optional<std::vector<std::string>> values) {
  Filter f;
  f.Name = name;
  f.ListOfRequestValue = std::move(values);
  return f;
}

const CallCase kNatBodies[] = {
    {"CreateTableWithoutInput", [](const Client& c) { return Drop(c.UlmixCreateNatTable(kCtx)); },
     "Action=UlmixCreateNatTable&Version=3.0"},
    {"DescribeWithoutInput", [](const Client& c) { return Drop(c.UlmixDescribeNatTables(kCtx)); },
     "Action=UlmixDescribeNatTables&Version=3.0"},
    {"DescribeEmptyFilterList",
     [](const Client& c) {
       UlmixDescribeNatTablesInput in;
       in.Filter.emplace();
       return Drop(c.UlmixDescribeNatTables(kCtx, &in));
     },
     "Action=UlmixDescribeNatTables&Filter=&Version=3.0"},
    {"DescribeTwoTablesAndTwoFilters",
     [](const Client& c) {
       using F = RequestFilterOfUlmixDescribeNatTables;
       UlmixDescribeNatTablesInput in;
       in.NatTableId = Strings({"nat-2", "nat-1"});
       in.Filter = std::vector<F>{MakeFilter<F>("nat-table-id", Strings({"nat-1", "nat-2"})),
                                  MakeFilter<F>("", Strings({"x"})),
                                  MakeFilter<F>("nat-rule.nat-type", Strings({}))};
       return Drop(c.UlmixDescribeNatTables(kCtx, &in));
     },
     "Action=UlmixDescribeNatTables&Filter.1.Name=nat-table-id&Filter.1.Value.1=nat-1&"
     "Filter.1.Value.2=nat-2&Filter.2.Value.1=x&Filter.3.Name=nat-rule.nat-type&Filter.3.Value=&"
     "NatTableId.1=nat-2&NatTableId.2=nat-1&Version=3.0"},
    {"CreateRuleNestedRecords",
     [](const Client& c) {
       UlmixCreateNatRuleInput in;
       in.NatTableId = "nat-1";
       in.NatType = "dnat";
       in.Protocol = "TCP";
       in.RuleNumber = "10";
       in.Description = "";
       in.Destination.emplace();  // no port: nothing, not even the key
       in.InboundInterface = RequestInboundInterface{.NetworkId = "net-in", .NetworkName = {}};
       in.OutboundInterface.emplace();
       in.Source = RequestSource{.Address = "10.0.0.0/24", .Port = -1};
       in.Translation = RequestTranslation{.Address = "192.0.2.1", .Port = 8080};
       return Drop(c.UlmixCreateNatRule(kCtx, &in));
     },
     "Action=UlmixCreateNatRule&Description=&InboundInterface.NetworkId=net-in&NatTableId=nat-1&"
     "NatType=dnat&Protocol=TCP&RuleNumber=10&Source.Address=10.0.0.0%2F24&Source.Port=-1&"
     "Translation.Address=192.0.2.1&Translation.Port=8080&Version=3.0"},
    {"ReplaceRuleUnknownTypeSentUnchanged",
     [](const Client& c) {
       UlmixReplaceNatRuleInput in;
       in.NatTableId = "";
       in.NatType = "bnat";
       in.Protocol = "ALL";
       in.RuleNumber = "1";
       in.Destination = RequestDestination{.Port = 0};
       in.OutboundInterface = RequestOutboundInterface{.NetworkId = {}, .NetworkName = "wan"};
       return Drop(c.UlmixReplaceNatRule(kCtx, &in));
     },
     "Action=UlmixReplaceNatRule&Destination.Port=0&NatTableId=&NatType=bnat&"
     "OutboundInterface.NetworkName=wan&Protocol=ALL&RuleNumber=1&Version=3.0"},
    {"DeleteRule",
     [](const Client& c) {
       UlmixDeleteNatRuleInput in;
       in.NatTableId = "nat-1";
       in.NatType = "snat";
       in.RuleNumber = "5";
       return Drop(c.UlmixDeleteNatRule(kCtx, &in));
     },
     "Action=UlmixDeleteNatRule&NatTableId=nat-1&NatType=snat&RuleNumber=5&Version=3.0"},
    {"AssociateAgreementFalse",
     [](const Client& c) {
       UlmixAssociateNatTableInput in;
       in.NatTableId = "nat-1";
       in.Agreement = false;
       in.RouterId = "rtr-1";
       return Drop(c.UlmixAssociateNatTable(kCtx, &in));
     },
     "Action=UlmixAssociateNatTable&Agreement=false&NatTableId=nat-1&RouterId=rtr-1&Version=3.0"},
    {"Disassociate",
     [](const Client& c) {
       UlmixDisassociateNatTableInput in;
       in.AssociationId = "nat-assoc-1";
       return Drop(c.UlmixDisassociateNatTable(kCtx, &in));
     },
     "Action=UlmixDisassociateNatTable&AssociationId=nat-assoc-1&Version=3.0"},
    {"ReplaceAssociation",
     [](const Client& c) {
       UlmixReplaceNatTableAssociationInput in;
       in.AssociationId = "nat-assoc-1";
       in.NatTableId = "nat-2";
       in.Agreement = true;
       return Drop(c.UlmixReplaceNatTableAssociation(kCtx, &in));
     },
     "Action=UlmixReplaceNatTableAssociation&Agreement=true&AssociationId=nat-assoc-1&"
     "NatTableId=nat-2&Version=3.0"},
    {"DeleteTableEmptyIdPasses",
     [](const Client& c) {
       UlmixDeleteNatTableInput in;
       in.NatTableId = "";
       return Drop(c.UlmixDeleteNatTable(kCtx, &in));
     },
     "Action=UlmixDeleteNatTable&NatTableId=&Version=3.0"},
};

INSTANTIATE_TEST_SUITE_P(NatTables, StorageRequestBody, ::testing::ValuesIn(kNatBodies),
                         CaseName<CallCase>);

const CallCase kProxyAndLanBodies[] = {
    {"CreateProxyPortOnly",
     [](const Client& c) {
       UlmixCreateWebProxyInput in;
       in.ListenPort = "80";
       return Drop(c.UlmixCreateWebProxy(kCtx, &in));
     },
     "Action=UlmixCreateWebProxy&ListenPort=80&Version=3.0"},
    {"CreateProxyEveryMember",
     [](const Client& c) {
       UlmixCreateWebProxyInput in;
       in.ListenPort = "8080";
       in.Agreement = true;
       in.BypassInterface = RequestBypassInterface{.NetworkId = "net-b", .NetworkName = "office"};
       in.Description = "a b&c";
       in.ListenInterface.emplace();  // present, nothing set: nothing written
       in.Option = RequestOption{.NameServer = "192.0.2.53"};
       in.RouterId = "rtr-1";
       in.RouterName = "";
       return Drop(c.UlmixCreateWebProxy(kCtx, &in));
     },
     "Action=UlmixCreateWebProxy&Agreement=true&BypassInterface.NetworkId=net-b&"
     "BypassInterface.NetworkName=office&Description=a+b%26c&ListenPort=8080&"
     "Option.NameServer=192.0.2.53&RouterId=rtr-1&RouterName=&Version=3.0"},
    {"DeleteProxyWithoutInput", [](const Client& c) { return Drop(c.UlmixDeleteWebProxy(kCtx)); },
     "Action=UlmixDeleteWebProxy&Version=3.0"},
    {"DescribeProxiesListsAndFilters",
     [](const Client& c) {
       using F = RequestFilterOfUlmixDescribeWebProxies;
       UlmixDescribeWebProxiesInput in;
       in.RouterId = Strings({"rtr-1", "rtr-2"});
       in.RouterName.emplace();
       in.Filter = std::vector<F>{MakeFilter<F>("", std::nullopt),
                                  MakeFilter<F>("listen-port", Strings({"80", "443"}))};
       return Drop(c.UlmixDescribeWebProxies(kCtx, &in));
     },
     "Action=UlmixDescribeWebProxies&Filter.2.Name=listen-port&Filter.2.Value.1=80&"
     "Filter.2.Value.2=443&RouterId.1=rtr-1&RouterId.2=rtr-2&RouterName=&Version=3.0"},
    {"ModifyProxyEmptyValueNoAttribute",
     [](const Client& c) {
       UlmixModifyWebProxyAttributeInput in;
       in.Value = "";
       in.Attribute = "";
       in.RouterId = "rtr-1";
       return Drop(c.UlmixModifyWebProxyAttribute(kCtx, &in));
     },
     "Action=UlmixModifyWebProxyAttribute&RouterId=rtr-1&Value=&Version=3.0"},
    {"CreateLanEmptyEnumerationLeftOut",
     [](const Client& c) {
       UlmixCreatePrivateLanInput in;
       in.CidrBlock = "";
       in.AccountingType = "";
       return Drop(c.UlmixCreatePrivateLan(kCtx, &in));
     },
     "Action=UlmixCreatePrivateLan&CidrBlock=&Version=3.0"},
    {"CreateLanEveryMember",
     [](const Client& c) {
       UlmixCreatePrivateLanInput in;
       in.CidrBlock = "10.1.0.0/16";
       in.AccountingType = "2";
       in.AvailabilityZone = "jp-east-11";
       in.Description = "";
       in.PrivateLanName = "office";
       return Drop(c.UlmixCreatePrivateLan(kCtx, &in));
     },
     "AccountingType=2&Action=UlmixCreatePrivateLan&AvailabilityZone=jp-east-11&"
     "CidrBlock=10.1.0.0%2F16&Description=&PrivateLanName=office&Version=3.0"},
    {"DeleteLanWithoutInput", [](const Client& c) { return Drop(c.UlmixDeletePrivateLan(kCtx)); },
     "Action=UlmixDeletePrivateLan&Version=3.0"},
    {"DescribeLansOneIdEmptyFilterList",
     [](const Client& c) {
       UlmixDescribePrivateLansInput in;
       in.NetworkId = Strings({"net-1"});
       in.Filter.emplace();
       return Drop(c.UlmixDescribePrivateLans(kCtx, &in));
     },
     "Action=UlmixDescribePrivateLans&Filter=&NetworkId.1=net-1&Version=3.0"},
    {"DescribeLansFiltersKeepTheirNumbers",
     [](const Client& c) {
       using F = RequestFilterOfUlmixDescribePrivateLans;
       UlmixDescribePrivateLansInput in;
       in.Filter = std::vector<F>{MakeFilter<F>("", std::nullopt),
                                  MakeFilter<F>("state", Strings({"available"})),
                                  MakeFilter<F>("cidrBlock, cidr, cidr-block", std::nullopt)};
       in.PrivateLanName = Strings({""});
       return Drop(c.UlmixDescribePrivateLans(kCtx, &in));
     },
     "Action=UlmixDescribePrivateLans&Filter.2.Name=state&Filter.2.Value.1=available&"
     "Filter.3.Name=cidrBlock%2C+cidr%2C+cidr-block&PrivateLanName.1=&Version=3.0"},
    {"ModifyLanEmptyValue",
     [](const Client& c) {
       UlmixModifyPrivateLanAttributeInput in;
       in.Attribute = "description";
       in.Value = "";
       in.NetworkId = "net-1";
       return Drop(c.UlmixModifyPrivateLanAttribute(kCtx, &in));
     },
     "Action=UlmixModifyPrivateLanAttribute&Attribute=description&NetworkId=net-1&Value=&"
     "Version=3.0"},
};

INSTANTIATE_TEST_SUITE_P(WebProxiesAndPrivateLans, StorageRequestBody,
                         ::testing::ValuesIn(kProxyAndLanBodies), CaseName<CallCase>);

const CallCase kMissing[] = {
    {"CreateRuleWithoutInput", [](const Client& c) { return Drop(c.UlmixCreateNatRule(kCtx)); },
     "operation error computing: UlmixCreateNatRule, 4 validation error(s) found.\n"
     "- missing required field, UlmixCreateNatRuleInput.NatTableId.\n"
     "- missing required field, UlmixCreateNatRuleInput.NatType.\n"
     "- missing required field, UlmixCreateNatRuleInput.Protocol.\n"
     "- missing required field, UlmixCreateNatRuleInput.RuleNumber.\n"},
    {"ReplaceRuleEmptyTypeIsMissing",
     [](const Client& c) {
       UlmixReplaceNatRuleInput in;
       in.NatTableId = "nat-1";
       in.NatType = "";
       in.Protocol = "UDP";
       in.RuleNumber = "";
       return Drop(c.UlmixReplaceNatRule(kCtx, &in));
     },
     "operation error computing: UlmixReplaceNatRule, 1 validation error(s) found.\n"
     "- missing required field, UlmixReplaceNatRuleInput.NatType.\n"},
    {"DeleteRuleWithoutInput", [](const Client& c) { return Drop(c.UlmixDeleteNatRule(kCtx)); },
     "operation error computing: UlmixDeleteNatRule, 3 validation error(s) found.\n"
     "- missing required field, UlmixDeleteNatRuleInput.NatTableId.\n"
     "- missing required field, UlmixDeleteNatRuleInput.NatType.\n"
     "- missing required field, UlmixDeleteNatRuleInput.RuleNumber.\n"},
    {"DeleteTableWithoutInput", [](const Client& c) { return Drop(c.UlmixDeleteNatTable(kCtx)); },
     "operation error computing: UlmixDeleteNatTable, 1 validation error(s) found.\n"
     "- missing required field, UlmixDeleteNatTableInput.NatTableId.\n"},
    {"AssociateWithoutTable",
     [](const Client& c) {
       UlmixAssociateNatTableInput in;
       in.RouterId = "rtr-1";
       return Drop(c.UlmixAssociateNatTable(kCtx, &in));
     },
     "operation error computing: UlmixAssociateNatTable, 1 validation error(s) found.\n"
     "- missing required field, UlmixAssociateNatTableInput.NatTableId.\n"},
    {"DisassociateWithoutInput",
     [](const Client& c) { return Drop(c.UlmixDisassociateNatTable(kCtx)); },
     "operation error computing: UlmixDisassociateNatTable, 1 validation error(s) found.\n"
     "- missing required field, UlmixDisassociateNatTableInput.AssociationId.\n"},
    {"ReplaceAssociationTableOnly",
     [](const Client& c) {
       UlmixReplaceNatTableAssociationInput in;
       in.NatTableId = "nat-2";
       return Drop(c.UlmixReplaceNatTableAssociation(kCtx, &in));
     },
     "operation error computing: UlmixReplaceNatTableAssociation, 1 validation error(s) found.\n"
     "- missing required field, UlmixReplaceNatTableAssociationInput.AssociationId.\n"},
    {"CreateProxyWithoutInput", [](const Client& c) { return Drop(c.UlmixCreateWebProxy(kCtx)); },
     "operation error computing: UlmixCreateWebProxy, 1 validation error(s) found.\n"
     "- missing required field, UlmixCreateWebProxyInput.ListenPort.\n"},
    {"ModifyProxyWithoutValue",
     [](const Client& c) {
       UlmixModifyWebProxyAttributeInput in;
       in.Attribute = "listenPort";
       in.RouterId = "rtr-1";
       return Drop(c.UlmixModifyWebProxyAttribute(kCtx, &in));
     },
     "operation error computing: UlmixModifyWebProxyAttribute, 1 validation error(s) found.\n"
     "- missing required field, UlmixModifyWebProxyAttributeInput.Value.\n"},
    {"CreateLanWithoutCidr",
     [](const Client& c) {
       UlmixCreatePrivateLanInput in;
       in.PrivateLanName = "office";
       in.AccountingType = "1";
       return Drop(c.UlmixCreatePrivateLan(kCtx, &in));
     },
     "operation error computing: UlmixCreatePrivateLan, 1 validation error(s) found.\n"
     "- missing required field, UlmixCreatePrivateLanInput.CidrBlock.\n"},
    {"ModifyLanWithoutInput",
     [](const Client& c) { return Drop(c.UlmixModifyPrivateLanAttribute(kCtx)); },
     "operation error computing: UlmixModifyPrivateLanAttribute, 2 validation error(s) found.\n"
     "- missing required field, UlmixModifyPrivateLanAttributeInput.Attribute.\n"
     "- missing required field, UlmixModifyPrivateLanAttributeInput.Value.\n"},
};

INSTANTIATE_TEST_SUITE_P(NatTablesWebProxiesPrivateLans, StorageMissingMembers,
                         ::testing::ValuesIn(kMissing), CaseName<CallCase>);

}  // namespace lans_nat_proxies_request_test
}  // namespace skelvane::sdk::computing::family_test
