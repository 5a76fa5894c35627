// Request side of the multi-IP address group operations: exact form bodies (signed counts, the
// placement record, flat lists in byte order, empty lists) and the texts of missing members,
// the nested placement path among them.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "sdk/service/computing/types/multiipaddressgroups.h"
#include "tests/sdk/service/computing/family_fixture_test.h"

namespace skelvane::sdk::computing::family_test {
namespace multiipaddressgroups_request_test {

// Fills two tables of calls and hands them to the shared parameterised suites StorageRequestBody
// and StorageMissingMembers, so the file holds no test body of its own. Each row pairs a case name
// with a captureless lambda that builds an input and calls one client operation, and with the
// exact text expected from that call. Drop turns the differently typed results into the one type
// that a row's function returns. The text is a form body in the first table and a validation
// message in the second. Numbered builds lists whose values end in their own index, counted from
// 1, so a misplaced entry shows.
std::vector<std::string> Numbered(const char* prefix, int n) {
  std::vector<std::string> out;
  for (int i = 1; i <= n; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}

// The expected bodies hold the parameters in byte order of their names, whatever order the lambda
// sets them in: Description is set last in the second row, yet comes before IpAddressCount. A
// member left unset has no parameter at all, while one set to an empty string keeps its name with
// nothing after the equals sign. A new row must follow both rules.
const CallCase kGroupBodies[] = {
    {"CreateWithoutDescription",
     [](const Client& c) {
       CreateMultiIpAddressGroupInput in;
       // Zero is a given value: it must go out as IpAddressCount=0, neither dropped nor reported
       // as missing.
       in.IpAddressCount = 0;
       // The space must become a plus sign and the ampersand %26; left raw, the ampersand would
       // end the value after "group a" and start another parameter.
       in.MultiIpAddressGroupName = "group a&b";
       // Calling emplace creates the nested record and returns a reference to it, so the zone can
       // be set in the same statement. In the body the record is flattened to the dotted name
       // Placement.AvailabilityZone.
       in.Placement.emplace().AvailabilityZone = "east-11";
       return Drop(c.CreateMultiIpAddressGroup(kCtx, &in));
     },
     "Action=CreateMultiIpAddressGroup&IpAddressCount=0&MultiIpAddressGroupName=group+a%26b&"
     "Placement.AvailabilityZone=east-11&Version=3.0"},
    {"CreateSmallestCountEmptyDescription",
     [](const Client& c) {
       CreateMultiIpAddressGroupInput in;
       // The smallest 32-bit value has no positive counterpart in the same type, so number
       // formatting that first negates its argument would overflow here.
       in.IpAddressCount = std::numeric_limits<std::int32_t>::min();
       in.MultiIpAddressGroupName = "g";
       // An empty zone still counts as present. Compare CreateZonelessPlacement below, where the
       // zone is never set and the call is refused.
       in.Placement.emplace().AvailabilityZone = "";
       in.Description = "";
       return Drop(c.CreateMultiIpAddressGroup(kCtx, &in));
     },
     "Action=CreateMultiIpAddressGroup&Description=&IpAddressCount=-2147483648&"
     "MultiIpAddressGroupName=g&Placement.AvailabilityZone=&Version=3.0"},
    {"DescribeWithoutInput",
     [](const Client& c) { return Drop(c.DescribeMultiIpAddressGroups(kCtx)); },
     "Action=DescribeMultiIpAddressGroups&Version=3.0"},
    {"DescribeEmptyList",
     [](const Client& c) {
       DescribeMultiIpAddressGroupsInput in;
       // This makes a list that is present but has no entries. It goes out as the bare name
       // without an index, whereas the unset list of the row before leaves nothing in the body.
       in.MultiIpAddressGroupId.emplace();
       return Drop(c.DescribeMultiIpAddressGroups(kCtx, &in));
     },
     "Action=DescribeMultiIpAddressGroups&MultiIpAddressGroupId=&Version=3.0"},
    {"DescribeTwoIds",
     [](const Client& c) {
       DescribeMultiIpAddressGroupsInput in;
       // Entries are numbered from 1, and the index follows the member name directly after a dot.
       in.MultiIpAddressGroupId = Strings({"mipg-1", "mipg-2"});
       return Drop(c.DescribeMultiIpAddressGroups(kCtx, &in));
     },
     "Action=DescribeMultiIpAddressGroups&MultiIpAddressGroupId.1=mipg-1&"
     "MultiIpAddressGroupId.2=mipg-2&Version=3.0"},
    {"IncreaseByTwo",
     [](const Client& c) {
       IncreaseMultiIpAddressCountInput in;
       in.IpAddressCount = 2;
       in.MultiIpAddressGroupId = "mipg-1";
       return Drop(c.IncreaseMultiIpAddressCount(kCtx, &in));
     },
     "Action=IncreaseMultiIpAddressCount&IpAddressCount=2&MultiIpAddressGroupId=mipg-1&"
     "Version=3.0"},
    {"IncreaseByMinusOne",
     [](const Client& c) {
       IncreaseMultiIpAddressCountInput in;
       // The client does not check the range of the count: a negative increase passes validation
       // and keeps its sign.
       in.IpAddressCount = -1;
       in.MultiIpAddressGroupId = "mipg-1";
       return Drop(c.IncreaseMultiIpAddressCount(kCtx, &in));
     },
     "Action=IncreaseMultiIpAddressCount&IpAddressCount=-1&MultiIpAddressGroupId=mipg-1&"
     "Version=3.0"},
    {"ReleaseEmptyList",
     [](const Client& c) {
       ReleaseMultiIpAddressesInput in;
       // The list is required, but being present is enough even with no entries.
       // ReleaseWithoutAddresses below leaves it unset and gets a validation error.
       in.IpAddress.emplace();
       in.MultiIpAddressGroupId = "mipg-1";
       return Drop(c.ReleaseMultiIpAddresses(kCtx, &in));
     },
     "Action=ReleaseMultiIpAddresses&IpAddress=&MultiIpAddressGroupId=mipg-1&Version=3.0"},
    {"ReleaseElevenSortByBytes",
     [](const Client& c) {
       ReleaseMultiIpAddressesInput in;
       in.IpAddress = Numbered("10.1.0.", 11);
       in.MultiIpAddressGroupId = "mipg-1";
       return Drop(c.ReleaseMultiIpAddresses(kCtx, &in));
     },
     "Action=ReleaseMultiIpAddresses&IpAddress.1=10.1.0.1&IpAddress.10=10.1.0.10&"
     "IpAddress.11=10.1.0.11&IpAddress.2=10.1.0.2&IpAddress.3=10.1.0.3&IpAddress.4=10.1.0.4&"
     "IpAddress.5=10.1.0.5&IpAddress.6=10.1.0.6&IpAddress.7=10.1.0.7&IpAddress.8=10.1.0.8&"
     "IpAddress.9=10.1.0.9&MultiIpAddressGroupId=mipg-1&Version=3.0"},
    {"AssociateWithReboot",
     [](const Client& c) {
       AssociateMultiIpAddressGroupInput in;
       in.InstanceUniqueId = "i-uniq";
       in.MultiIpAddressGroupId = "mipg-1";
       // This member is text, not a Boolean, so the word is sent just as it is given.
       in.UlmixReboot = "false";
       return Drop(c.AssociateMultiIpAddressGroup(kCtx, &in));
     },
     "Action=AssociateMultiIpAddressGroup&InstanceUniqueId=i-uniq&MultiIpAddressGroupId=mipg-1&"
     "UlmixReboot=false&Version=3.0"},
    {"DisassociateEmptyRebootUnknownReboot",
     [](const Client& c) {
       DisassociateMultiIpAddressGroupInput in;
       // The empty value in this row is the instance ID, a required member that counts as given
       // once it is set.
       in.InstanceUniqueId = "";
       in.MultiIpAddressGroupId = "mipg-1";
       // No list of allowed words is applied on the client side; an unknown one is passed on
       // unchanged.
       in.UlmixReboot = "soon";
       return Drop(c.DisassociateMultiIpAddressGroup(kCtx, &in));
     },
     "Action=DisassociateMultiIpAddressGroup&InstanceUniqueId=&MultiIpAddressGroupId=mipg-1&"
     "UlmixReboot=soon&Version=3.0"},
    {"ModifyOnlyTheId",
     [](const Client& c) {
       ModifyMultiIpAddressGroupAttributeInput in;
       in.MultiIpAddressGroupId = "mipg-1";
       return Drop(c.ModifyMultiIpAddressGroupAttribute(kCtx, &in));
     },
     "Action=ModifyMultiIpAddressGroupAttribute&MultiIpAddressGroupId=mipg-1&Version=3.0"},
    {"ModifyNameAndClearedDescription",
     [](const Client& c) {
       ModifyMultiIpAddressGroupAttributeInput in;
       in.MultiIpAddressGroupId = "mipg-1";
       // An empty description stays in the body, which keeps it distinct from the row above, where
       // the description is unset and not sent.
       in.Description = "";
       // The name is written as UTF-8 bytes, and each byte becomes one percent pair with
       // upper-case digits, so E3 82 B0 gives %E3%82%B0. The space before the 1 also ends the last
       // hex escape, which would otherwise take the digit in.
       in.MultiIpAddressGroupName = "\xE3\x82\xB0\xE3\x83\xAB\xE3\x83\xBC\xE3\x83\x97 1";
       return Drop(c.ModifyMultiIpAddressGroupAttribute(kCtx, &in));
     },
     "Action=ModifyMultiIpAddressGroupAttribute&Description=&MultiIpAddressGroupId=mipg-1&"
     "MultiIpAddressGroupName=%E3%82%B0%E3%83%AB%E3%83%BC%E3%83%97+1&Version=3.0"},
    {"DeleteEmptyId",
     [](const Client& c) {
       DeleteMultiIpAddressGroupInput in;
       // Validation asks only whether the ID is set, so an empty one is sent.
       in.MultiIpAddressGroupId = "";
       return Drop(c.DeleteMultiIpAddressGroup(kCtx, &in));
     },
     "Action=DeleteMultiIpAddressGroup&MultiIpAddressGroupId=&Version=3.0"},
};

// GoogleTest builds the test names from CaseName, so the names within one table must be unique and
// made of letters and digits.
INSTANTIATE_TEST_SUITE_P(MultiIpAddressGroups, StorageRequestBody,
                         ::testing::ValuesIn(kGroupBodies), CaseName<CallCase>);

// The message gives the number of entries and then one line for each, every line ending in a
// newline. A call without an input is checked like one with nothing set, and still names the
// members by their input type.
const CallCase kGroupMissing[] = {
    {"CreateWithoutInput", [](const Client& c) { return Drop(c.CreateMultiIpAddressGroup(kCtx)); },
     "operation error computing: CreateMultiIpAddressGroup, 3 validation error(s) found.\n"
     "- missing required field, CreateMultiIpAddressGroupInput.IpAddressCount.\n"
     "- missing required field, CreateMultiIpAddressGroupInput.MultiIpAddressGroupName.\n"
     "- missing required field, CreateMultiIpAddressGroupInput.Placement.\n"},
    {"CreateZonelessPlacement",
     [](const Client& c) {
       CreateMultiIpAddressGroupInput in;
       in.IpAddressCount = 4;
       in.MultiIpAddressGroupName = "g";
       // The record exists but its zone does not, so the entry names the inner path instead of
       // Placement itself.
       in.Placement.emplace();
       return Drop(c.CreateMultiIpAddressGroup(kCtx, &in));
     },
     "operation error computing: CreateMultiIpAddressGroup, 1 validation error(s) found.\n"
     "- missing required field, CreateMultiIpAddressGroupInput.Placement.AvailabilityZone.\n"},
    {"CreateNestedEntryComesLast",
     [](const Client& c) {
       CreateMultiIpAddressGroupInput in;
       // Again the inner path replaces the entry for Placement, so the count stays at 3, as
       // without an input. The optional description set below adds no entry and removes none.
       in.Placement.emplace();
       in.Description = "d";
       return Drop(c.CreateMultiIpAddressGroup(kCtx, &in));
     },
     "operation error computing: CreateMultiIpAddressGroup, 3 validation error(s) found.\n"
     "- missing required field, CreateMultiIpAddressGroupInput.IpAddressCount.\n"
     "- missing required field, CreateMultiIpAddressGroupInput.MultiIpAddressGroupName.\n"
     "- missing required field, CreateMultiIpAddressGroupInput.Placement.AvailabilityZone.\n"},
    {"AssociateWithoutInput",
     [](const Client& c) { return Drop(c.AssociateMultiIpAddressGroup(kCtx)); },
     "operation error computing: AssociateMultiIpAddressGroup, 2 validation error(s) found.\n"
     "- missing required field, AssociateMultiIpAddressGroupInput.InstanceUniqueId.\n"
     "- missing required field, AssociateMultiIpAddressGroupInput.MultiIpAddressGroupId.\n"},
    {"DisassociateWithOnlyReboot",
     [](const Client& c) {
       DisassociateMultiIpAddressGroupInput in;
       // Setting an optional member does not make up for the required ones; both IDs are still
       // reported.
       in.UlmixReboot = "force";
       return Drop(c.DisassociateMultiIpAddressGroup(kCtx, &in));
     },
     "operation error computing: DisassociateMultiIpAddressGroup, 2 validation error(s) found.\n"
     "- missing required field, DisassociateMultiIpAddressGroupInput.InstanceUniqueId.\n"
     "- missing required field, DisassociateMultiIpAddressGroupInput.MultiIpAddressGroupId.\n"},
    {"IncreaseWithoutInput",
     [](const Client& c) { return Drop(c.IncreaseMultiIpAddressCount(kCtx)); },
     "operation error computing: IncreaseMultiIpAddressCount, 2 validation error(s) found.\n"
     "- missing required field, IncreaseMultiIpAddressCountInput.IpAddressCount.\n"
     "- missing required field, IncreaseMultiIpAddressCountInput.MultiIpAddressGroupId.\n"},
    {"ModifyWithOnlyName",
     [](const Client& c) {
       ModifyMultiIpAddressGroupAttributeInput in;
       in.MultiIpAddressGroupName = "g";
       return Drop(c.ModifyMultiIpAddressGroupAttribute(kCtx, &in));
     },
     "operation error computing: ModifyMultiIpAddressGroupAttribute, 1 validation error(s) "
     "found.\n"
     "- missing required field, ModifyMultiIpAddressGroupAttributeInput.MultiIpAddressGroupId.\n"},
    {"ReleaseWithoutAddresses",
     [](const Client& c) {
       ReleaseMultiIpAddressesInput in;
       // The address list is left unset here, not empty, and only that makes it missing.
       in.MultiIpAddressGroupId = "mipg-1";
       return Drop(c.ReleaseMultiIpAddresses(kCtx, &in));
     },
     "operation error computing: ReleaseMultiIpAddresses, 1 validation error(s) found.\n"
     "- missing required field, ReleaseMultiIpAddressesInput.IpAddress.\n"},
    {"DeleteWithoutInput", [](const Client& c) { return Drop(c.DeleteMultiIpAddressGroup(kCtx)); },
     "operation error computing: DeleteMultiIpAddressGroup, 1 validation error(s) found.\n"
     "- missing required field, DeleteMultiIpAddressGroupInput.MultiIpAddressGroupId.\n"},
};

// The prefix may be the same as for the first table because the suite it is joined to differs.
INSTANTIATE_TEST_SUITE_P(MultiIpAddressGroups, StorageMissingMembers,
                         ::testing::ValuesIn(kGroupMissing), CaseName<CallCase>);

}  // namespace multiipaddressgroups_request_test
}  // namespace skelvane::sdk::computing::family_test
