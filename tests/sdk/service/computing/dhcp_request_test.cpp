// Request side of the DHCP operations: exact form bodies (option sets with their value lists,
// filters that keep their numbers, empty lists, the bodiless configuration create, the router
// switches with a false agreement) and the texts of missing members, nested ones included.
#include <string>
#include <vector>

#include "sdk/service/computing/types/dhcp.h"
#include "tests/sdk/service/computing/family_fixture_test.h"

namespace skelvane::sdk::computing::family_test {
namespace dhcp_request_test {

// Fills two tables of calls and hands them to the parameterized suites StorageRequestBody and
// StorageMissingMembers. A row holds a name, a call on a client and the expected text: the form
// body in kBodies, the error text in kMissing. Option builds one entry of an option set for both
// tables and keeps an absent value list apart from an empty one. That difference runs through the
// rows: an unset member is left out of the body, while an empty string or an empty list is sent as
// its key with nothing after the equals sign.
RequestDhcpConfiguration Option(const char* key, std::optional<std::vector<std::string>> values) {
  RequestDhcpConfiguration o;
  o.Key = key;
  // With nullopt, validation reports ListOfRequestValue as missing; with an empty vector it
  // passes, and the body carries a bare Value= for that entry.
  o.ListOfRequestValue = std::move(values);
  return o;
}

// The expected bodies hold the unsigned form: Action first, the members in alphabetical order,
// Version last. The value lists appear under the short name Value, not under the field's name
// ListOfRequestValue.
const CallCase kBodies[] = {
    {"CreateOptionsInCallerOrder",
     [](const Client& c) {
       CreateDhcpOptionsInput in;
       in.DhcpConfiguration = std::vector{
           Option("domain-name-servers", Strings({"10.0.0.2", "", "10.0.0.3"})),
           Option("lease-time", std::vector<std::string>{}), Option("made-up", Strings({"x y"}))};
       return Drop(c.CreateDhcpOptions(kCtx, &in));
     },
     "Action=CreateDhcpOptions&DhcpConfiguration.1.Key=domain-name-servers&"
     "DhcpConfiguration.1.Value.1=10.0.0.2&DhcpConfiguration.1.Value.2=&"
     "DhcpConfiguration.1.Value.3=10.0.0.3&DhcpConfiguration.2.Key=lease-time&"
     "DhcpConfiguration.2.Value=&DhcpConfiguration.3.Key=made-up&"
     "DhcpConfiguration.3.Value.1=x+y&Version=3.0"},
    {"CreateOptionsEmptyList",
     [](const Client& c) {
       CreateDhcpOptionsInput in;
       // emplace() makes the list present but empty, which satisfies the required check. Left
       // unset, the same call fails, as CreateOptionsWithoutList shows.
       in.DhcpConfiguration.emplace();
       return Drop(c.CreateDhcpOptions(kCtx, &in));
     },
     "Action=CreateDhcpOptions&DhcpConfiguration=&Version=3.0"},
    {"DeleteOptionsEmptyId",
     [](const Client& c) {
       DeleteDhcpOptionsInput in;
       // For this id, required means set, not filled: "" passes validation and is sent.
       in.DhcpOptionsId = "";
       return Drop(c.DeleteDhcpOptions(kCtx, &in));
     },
     "Action=DeleteDhcpOptions&DhcpOptionsId=&Version=3.0"},
    {"DescribeOptionsWithoutInput",
     [](const Client& c) { return Drop(c.DescribeDhcpOptions(kCtx)); },
     "Action=DescribeDhcpOptions&Version=3.0"},
    {"DescribeOptionsEmptyIdsAndNamelessFilter",
     [](const Client& c) {
       DescribeDhcpOptionsInput in;
       in.DhcpOptionsId.emplace();
       // One filter with a value and no name. The unset name gives no Filter.1.Name= at all, and
       // the call is not refused for it.
       in.Filter.emplace(1);
       (*in.Filter)[0].ListOfRequestValue = Strings({"example.test"});
       return Drop(c.DescribeDhcpOptions(kCtx, &in));
     },
     "Action=DescribeDhcpOptions&DhcpOptionsId=&Filter.1.Value.1=example.test&Version=3.0"},
    {"CreateConfigCarriesOnlyTheAction",
     [](const Client& c) { return Drop(c.UlmixCreateDhcpConfig(kCtx)); },
     "Action=UlmixCreateDhcpConfig&Version=3.0"},
    {"DeleteConfigEmptyId",
     [](const Client& c) {
       UlmixDeleteDhcpConfigInput in;
       in.DhcpConfigId = "";
       return Drop(c.UlmixDeleteDhcpConfig(kCtx, &in));
     },
     "Action=UlmixDeleteDhcpConfig&DhcpConfigId=&Version=3.0"},
    {"DescribeConfigsFiltersKeepTheirNumbers",
     [](const Client& c) {
       UlmixDescribeDhcpConfigsInput in;
       in.DhcpConfigId = Strings({"a", "b"});
       // Three filters, of which the middle one stays untouched. It adds nothing to the body, yet
       // its number is not given away: the last filter is still Filter.3.
       in.Filter.emplace(3);
       (*in.Filter)[0].ListOfRequestValue = Strings({"x"});
       (*in.Filter)[2].Name = "static-mapping-macaddress";
       (*in.Filter)[2].ListOfRequestValue.emplace();
       return Drop(c.UlmixDescribeDhcpConfigs(kCtx, &in));
     },
     "Action=UlmixDescribeDhcpConfigs&DhcpConfigId.1=a&DhcpConfigId.2=b&Filter.1.Value.1=x&"
     "Filter.3.Name=static-mapping-macaddress&Filter.3.Value=&Version=3.0"},
    {"DescribeConfigsOnlyAnEmptyFilter",
     [](const Client& c) {
       UlmixDescribeDhcpConfigsInput in;
       // A list whose one entry has nothing set leaves no trace, not even a bare Filter=, unlike
       // the DhcpConfiguration list without entries above.
       in.Filter.emplace(1);
       return Drop(c.UlmixDescribeDhcpConfigs(kCtx, &in));
     },
     "Action=UlmixDescribeDhcpConfigs&Version=3.0"},
    {"PoolWithoutDescription",
     [](const Client& c) {
       // Description stays unset and is absent from the body; the mapping row below sets it to ""
       // and gets Description=.
       UlmixCreateDhcpIpAddressPoolInput in;
       in.DhcpConfigId = "dc";
       in.StartIpAddress = "10.0.0.10";
       in.StopIpAddress = "10.0.0.99";
       return Drop(c.UlmixCreateDhcpIpAddressPool(kCtx, &in));
     },
     "Action=UlmixCreateDhcpIpAddressPool&DhcpConfigId=dc&StartIpAddress=10.0.0.10&"
     "StopIpAddress=10.0.0.99&Version=3.0"},
    {"MappingEmptyDescriptionAndAddresses",
     [](const Client& c) {
       UlmixCreateDhcpStaticMappingInput in;
       in.DhcpConfigId = "dc";
       in.IpAddress = "";
       // The colons are percent-encoded as %3A, while the dots of the IP addresses in the other
       // rows stay as they are.
       in.MacAddress = "00:11:22:33:44:55";
       in.Description = "";
       return Drop(c.UlmixCreateDhcpStaticMapping(kCtx, &in));
     },
     "Action=UlmixCreateDhcpStaticMapping&Description=&DhcpConfigId=dc&IpAddress=&"
     "MacAddress=00%3A11%3A22%3A33%3A44%3A55&Version=3.0"},
    {"DeletePool",
     [](const Client& c) {
       UlmixDeleteDhcpIpAddressPoolInput in;
       in.DhcpConfigId = "dc";
       // Neither a nor b is an address: the client passes them on without checking their format.
       in.StartIpAddress = "a";
       in.StopIpAddress = "b";
       return Drop(c.UlmixDeleteDhcpIpAddressPool(kCtx, &in));
     },
     "Action=UlmixDeleteDhcpIpAddressPool&DhcpConfigId=dc&StartIpAddress=a&StopIpAddress=b&"
     "Version=3.0"},
    {"DeleteMapping",
     [](const Client& c) {
       UlmixDeleteDhcpStaticMappingInput in;
       in.DhcpConfigId = "dc";
       in.IpAddress = "10.0.0.5";
       in.MacAddress = "m";
       return Drop(c.UlmixDeleteDhcpStaticMapping(kCtx, &in));
     },
     "Action=UlmixDeleteDhcpStaticMapping&DhcpConfigId=dc&IpAddress=10.0.0.5&MacAddress=m&"
     "Version=3.0"},
    {"EnableEveryMemberAgreementFalse",
     [](const Client& c) {
       UlmixEnableDhcpInput in;
       // A false that was set is sent as Agreement=false and not dropped as a default. In
       // EnableWithoutInput the member is unset and does not appear.
       in.Agreement = false;
       in.DhcpConfigId = "dc";
       in.DhcpOptionsId = "do";
       in.NetworkId = "n1";
       in.NetworkName = "";
       in.RouterId = "rt1";
       in.RouterName = "edge";
       return Drop(c.UlmixEnableDhcp(kCtx, &in));
     },
     "Action=UlmixEnableDhcp&Agreement=false&DhcpConfigId=dc&DhcpOptionsId=do&NetworkId=n1&"
     "NetworkName=&RouterId=rt1&RouterName=edge&Version=3.0"},
    {"EnableWithoutInput", [](const Client& c) { return Drop(c.UlmixEnableDhcp(kCtx)); },
     "Action=UlmixEnableDhcp&Version=3.0"},
    {"DisableByNames",
     [](const Client& c) {
       // The ids are left unset, and the names alone get through the client's validation.
       UlmixDisableDhcpInput in;
       in.NetworkName = "lan1";
       in.RouterName = "edge";
       return Drop(c.UlmixDisableDhcp(kCtx, &in));
     },
     "Action=UlmixDisableDhcp&NetworkName=lan1&RouterName=edge&Version=3.0"},
    {"StatusBothRouterMembers",
     [](const Client& c) {
       UlmixDescribeDhcpStatusInput in;
       // Id and name of the router are both sent; the client does not choose between them.
       in.RouterId = "rt1";
       in.RouterName = "edge";
       return Drop(c.UlmixDescribeDhcpStatus(kCtx, &in));
     },
     "Action=UlmixDescribeDhcpStatus&RouterId=rt1&RouterName=edge&Version=3.0"},
    {"ReplaceConfigOnlyTheRequiredMember",
     [](const Client& c) {
       UlmixReplaceDhcpConfigInput in;
       // An empty id is enough to pass here too; the row ReplaceConfig in kMissing covers the case
       // where it is unset.
       in.DhcpConfigId = "";
       return Drop(c.UlmixReplaceDhcpConfig(kCtx, &in));
     },
     "Action=UlmixReplaceDhcpConfig&DhcpConfigId=&Version=3.0"},
    {"ReplaceOptionEveryMember",
     [](const Client& c) {
       UlmixReplaceDhcpOptionInput in;
       in.DhcpOptionsId = "do";
       // Set after DhcpOptionsId but sent before it: the order in the body does not follow the
       // order of the assignments.
       in.Agreement = true;
       in.NetworkId = "n1";
       in.NetworkName = "lan1";
       in.RouterId = "rt1";
       in.RouterName = "edge";
       return Drop(c.UlmixReplaceDhcpOption(kCtx, &in));
     },
     "Action=UlmixReplaceDhcpOption&Agreement=true&DhcpOptionsId=do&NetworkId=n1&"
     "NetworkName=lan1&RouterId=rt1&RouterName=edge&Version=3.0"},
};

// The row names become part of the test names, so within a table they must be unique and made of
// characters that GoogleTest accepts there: letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Dhcp, StorageRequestBody, ::testing::ValuesIn(kBodies),
                         CaseName<CallCase>);

// An expected text starts with the operation and the number of errors, followed by one line per
// missing member with its full path. The number must agree with the lines, so a newly required
// member changes both.
const CallCase kMissing[] = {
    {"CreateOptionsWithoutList", [](const Client& c) { return Drop(c.CreateDhcpOptions(kCtx)); },
     "operation error computing: CreateDhcpOptions, 1 validation error(s) found.\n"
     "- missing required field, CreateDhcpOptionsInput.DhcpConfiguration.\n"},
    {"CreateOptionsEntriesInOrder",
     [](const Client& c) {
       // Entries are counted from 0 in these paths, though the body numbers them from 1. Entry 0
       // lacks key and list, entry 1 has a list that is present though empty, and entry 2 lacks
       // its list: 2 + 0 + 1 = 3 errors, in entry order.
       CreateDhcpOptionsInput in;
       // The empty Key of the first entry is reported as missing, whereas an empty top-level id
       // such as DhcpOptionsId is accepted.
       in.DhcpConfiguration =
           std::vector{Option("", std::nullopt), Option("domain-name", std::vector<std::string>{}),
                       Option("ntp-servers", std::nullopt)};
       return Drop(c.CreateDhcpOptions(kCtx, &in));
     },
     "operation error computing: CreateDhcpOptions, 3 validation error(s) found.\n"
     "- missing required field, CreateDhcpOptionsInput.DhcpConfiguration[0].Key.\n"
     "- missing required field, CreateDhcpOptionsInput.DhcpConfiguration[0].ListOfRequestValue.\n"
     "- missing required field, CreateDhcpOptionsInput.DhcpConfiguration[2].ListOfRequestValue.\n"},
    {"DeleteOptions", [](const Client& c) { return Drop(c.DeleteDhcpOptions(kCtx)); },
     "operation error computing: DeleteDhcpOptions, 1 validation error(s) found.\n"
     "- missing required field, DeleteDhcpOptionsInput.DhcpOptionsId.\n"},
    {"DeleteConfig", [](const Client& c) { return Drop(c.UlmixDeleteDhcpConfig(kCtx)); },
     "operation error computing: UlmixDeleteDhcpConfig, 1 validation error(s) found.\n"
     "- missing required field, UlmixDeleteDhcpConfigInput.DhcpConfigId.\n"},
    {"CreatePoolNothing",
     [](const Client& c) { return Drop(c.UlmixCreateDhcpIpAddressPool(kCtx)); },
     "operation error computing: UlmixCreateDhcpIpAddressPool, 3 validation error(s) found.\n"
     "- missing required field, UlmixCreateDhcpIpAddressPoolInput.DhcpConfigId.\n"
     "- missing required field, UlmixCreateDhcpIpAddressPoolInput.StartIpAddress.\n"
     "- missing required field, UlmixCreateDhcpIpAddressPoolInput.StopIpAddress.\n"},
    {"DeletePoolOnlyTheConfig",
     [](const Client& c) {
       // With the config id set, the two address members remain and are reported in the order
       // start, stop.
       UlmixDeleteDhcpIpAddressPoolInput in;
       in.DhcpConfigId = "dc";
       return Drop(c.UlmixDeleteDhcpIpAddressPool(kCtx, &in));
     },
     "operation error computing: UlmixDeleteDhcpIpAddressPool, 2 validation error(s) found.\n"
     "- missing required field, UlmixDeleteDhcpIpAddressPoolInput.StartIpAddress.\n"
     "- missing required field, UlmixDeleteDhcpIpAddressPoolInput.StopIpAddress.\n"},
    {"CreateMappingNothing",
     [](const Client& c) { return Drop(c.UlmixCreateDhcpStaticMapping(kCtx)); },
     "operation error computing: UlmixCreateDhcpStaticMapping, 3 validation error(s) found.\n"
     "- missing required field, UlmixCreateDhcpStaticMappingInput.DhcpConfigId.\n"
     "- missing required field, UlmixCreateDhcpStaticMappingInput.IpAddress.\n"
     "- missing required field, UlmixCreateDhcpStaticMappingInput.MacAddress.\n"},
    {"DeleteMappingWithoutMac",
     [](const Client& c) {
       UlmixDeleteDhcpStaticMappingInput in;
       in.DhcpConfigId = "dc";
       // An empty address counts as present, so the unset MacAddress is the one error.
       in.IpAddress = "";
       return Drop(c.UlmixDeleteDhcpStaticMapping(kCtx, &in));
     },
     "operation error computing: UlmixDeleteDhcpStaticMapping, 1 validation error(s) found.\n"
     "- missing required field, UlmixDeleteDhcpStaticMappingInput.MacAddress.\n"},
    {"ReplaceConfig", [](const Client& c) { return Drop(c.UlmixReplaceDhcpConfig(kCtx)); },
     "operation error computing: UlmixReplaceDhcpConfig, 1 validation error(s) found.\n"
     "- missing required field, UlmixReplaceDhcpConfigInput.DhcpConfigId.\n"},
    {"ReplaceOptionNamesTheRouterOnly",
     [](const Client& c) {
       UlmixReplaceDhcpOptionInput in;
       // The router does not stand in for the options id. Agreement and the network members are
       // unset as well and are not reported, so they are optional.
       in.RouterId = "rt1";
       return Drop(c.UlmixReplaceDhcpOption(kCtx, &in));
     },
     "operation error computing: UlmixReplaceDhcpOption, 1 validation error(s) found.\n"
     "- missing required field, UlmixReplaceDhcpOptionInput.DhcpOptionsId.\n"},
};

// The prefix Dhcp can be used a second time because this instantiation belongs to a different
// suite.
INSTANTIATE_TEST_SUITE_P(Dhcp, StorageMissingMembers, ::testing::ValuesIn(kMissing),
                         CaseName<CallCase>);

}  // namespace dhcp_request_test
}  // namespace skelvane::sdk::computing::family_test
