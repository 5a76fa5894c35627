// Request side of the network-interface operations: exact form bodies (empty strings sent, empty
// enumerations left out, the placement record, filter numbering with gaps) and the texts of
// missing members.
#include <optional>
#include <string>
#include <vector>

#include "sdk/service/computing/types/networkinterfaces.h"
#include "tests/sdk/service/computing/family_fixture_test.h"

namespace skelvane::sdk::computing::family_test {
namespace networkinterfaces_request_test {

// Two tables drive the interface calls through parameterised suites that are declared elsewhere.
// Each row pairs a test name with a lambda that fills an input, makes one call and passes the
// result through Drop, plus the exact text expected. The first table holds whole form bodies and
// the second whole error messages, so a change in key order, wording or a trailing newline fails a
// row. Inputs are locals handed over by pointer, so rows share no input state. InterfaceFilter
// only shortens the describe rows.
RequestFilterOfDescribeNetworkInterfaces InterfaceFilter(
    const char* name, std::optional<std::vector<std::string>> values) {
  RequestFilterOfDescribeNetworkInterfaces f;
  // Name is set here even when the argument is "", so the rows below can build a filter with an
  // empty name but not one with no name at all.
  f.Name = name;
  f.ListOfRequestValue = std::move(values);
  return f;
}

// Keys are expected in sorted order after Action, whatever order the members were assigned in: the
// first row sets NetworkInterfaceId before InstanceId, yet InstanceId comes first in the body.
const CallCase kInterfaceBodies[] = {
    {"AttachWithReboot",
     [](const Client& c) {
       AttachNetworkInterfaceInput in;
       in.NetworkInterfaceId = "nic1";
       in.InstanceId = "server1";
       in.UlmixReboot = "force";
       return Drop(c.AttachNetworkInterface(kCtx, &in));
     },
     "Action=AttachNetworkInterface&InstanceId=server1&NetworkInterfaceId=nic1&UlmixReboot=force&"
     "Version=3.0"},
    {"AttachBothServerIdsEmptyReboot",
     [](const Client& c) {
       AttachNetworkInterfaceInput in;
       in.NetworkInterfaceId = "nic1";
       in.InstanceId = "server1";
       // Both server identifiers are sent side by side, the empty one as "InstanceUniqueId=",
       // because the client does not choose between them. The empty UlmixReboot below leaves no
       // key, since it is an enumeration.
       in.InstanceUniqueId = "";
       in.UlmixReboot = "";
       return Drop(c.AttachNetworkInterface(kCtx, &in));
     },
     "Action=AttachNetworkInterface&InstanceId=server1&InstanceUniqueId=&NetworkInterfaceId=nic1&"
     "Version=3.0"},
    {"CreateEveryKeyEvenWhenEmpty",
     [](const Client& c) {
       CreateNetworkInterfaceInput in;
       in.UlmixNetworkId = "net-1";
       in.IpAddress = "";
       in.Description = "";
       // emplace() creates the placement record and the zone is then set to "", which is enough to
       // send "Placement.AvailabilityZone=".
       in.Placement.emplace().AvailabilityZone = "";
       return Drop(c.CreateNetworkInterface(kCtx, &in));
     },
     "Action=CreateNetworkInterface&Description=&IpAddress=&Placement.AvailabilityZone=&"
     "UlmixNetworkId=net-1&Version=3.0"},
    {"CreateZonelessPlacement",
     [](const Client& c) {
       CreateNetworkInterfaceInput in;
       in.UlmixNetworkId = "net-1";
       in.IpAddress = "192.168.0.10";
       // Here the record exists but its zone is unset. It contributes nothing, not even a bare
       // "Placement=" key.
       in.Placement.emplace();
       return Drop(c.CreateNetworkInterface(kCtx, &in));
     },
     "Action=CreateNetworkInterface&IpAddress=192.168.0.10&UlmixNetworkId=net-1&Version=3.0"},
    {"DeleteEmptyId",
     [](const Client& c) {
       DeleteNetworkInterfaceInput in;
       // The required check asks whether the member is set, not whether it has text. An empty ID
       // therefore goes out, while an unset one is refused in kInterfaceMissing.
       in.NetworkInterfaceId = "";
       return Drop(c.DeleteNetworkInterface(kCtx, &in));
     },
     "Action=DeleteNetworkInterface&NetworkInterfaceId=&Version=3.0"},
    {"DescribeWithoutInput",
     [](const Client& c) { return Drop(c.DescribeNetworkInterfaces(kCtx)); },
     "Action=DescribeNetworkInterfaces&Version=3.0"},
    {"DescribeEmptyLists",
     [](const Client& c) {
       DescribeNetworkInterfacesInput in;
       // A list that is present but empty is written as "Filter=", whereas an unset list writes
       // nothing, as the row without an input shows.
       in.Filter.emplace();
       in.NetworkInterfaceId.emplace();
       return Drop(c.DescribeNetworkInterfaces(kCtx, &in));
     },
     "Action=DescribeNetworkInterfaces&Filter=&NetworkInterfaceId=&Version=3.0"},
    {"DescribeTwoFiltersAndAnId",
     [](const Client& c) {
       DescribeNetworkInterfacesInput in;
       // Both levels count from 1, so the second value of the first filter becomes
       // Filter.1.Value.2 and the second filter restarts its values at Filter.2.Value.1.
       in.Filter = std::vector{InterfaceFilter("network-interface-id", Strings({"nic1", "nic2"})),
                               InterfaceFilter("availability-zone", Strings({"east-11"}))};
       in.NetworkInterfaceId = Strings({"nic3"});
       return Drop(c.DescribeNetworkInterfaces(kCtx, &in));
     },
     "Action=DescribeNetworkInterfaces&Filter.1.Name=network-interface-id&Filter.1.Value.1=nic1&"
     "Filter.1.Value.2=nic2&Filter.2.Name=availability-zone&Filter.2.Value.1=east-11&"
     "NetworkInterfaceId.1=nic3&Version=3.0"},
    {"DescribeFilterGapEmptyValuesUnknownName",
     [](const Client& c) {
       DescribeNetworkInterfacesInput in;
       // Numbers come from the position in the vector, not from what was written, so owner-id
       // keeps Filter.3 although filter 2 is silent. Its empty value vector still writes
       // "Filter.3.Value=", unlike the nullopt of filter 2.
       in.Filter = std::vector{InterfaceFilter("", Strings({"x"})),  // empty name left out
                               InterfaceFilter("", std::nullopt),    // writes nothing: a gap
                               InterfaceFilter("owner-id", std::vector<std::string>{})};
       return Drop(c.DescribeNetworkInterfaces(kCtx, &in));
     },
     "Action=DescribeNetworkInterfaces&Filter.1.Value.1=x&Filter.3.Name=owner-id&Filter.3.Value=&"
     "Version=3.0"},
    {"DescribeOnlyAnEmptyFilter",
     [](const Client& c) {
       DescribeNetworkInterfacesInput in;
       // One filter that writes nothing leaves no trace of the list. An empty list, by contrast,
       // sends "Filter=".
       in.Filter = std::vector{InterfaceFilter("", std::nullopt)};
       return Drop(c.DescribeNetworkInterfaces(kCtx, &in));
     },
     "Action=DescribeNetworkInterfaces&Version=3.0"},
    {"DetachWithReboot",
     [](const Client& c) {
       DetachNetworkInterfaceInput in;
       in.AttachmentId = "att-1";
       in.UlmixReboot = "force";
       return Drop(c.DetachNetworkInterface(kCtx, &in));
     },
     "Action=DetachNetworkInterface&AttachmentId=att-1&UlmixReboot=force&Version=3.0"},
    {"ModifyDescriptionClearedAndAddress",
     [](const Client& c) {
       ModifyNetworkInterfaceAttributeInput in;
       in.NetworkInterfaceId = "nic1";
       // An empty description is sent rather than dropped, so clearing the text stays distinct
       // from leaving it alone.
       in.Description = "";
       in.IpAddress = "192.168.0.20";
       return Drop(c.ModifyNetworkInterfaceAttribute(kCtx, &in));
     },
     "Action=ModifyNetworkInterfaceAttribute&Description=&IpAddress=192.168.0.20&"
     "NetworkInterfaceId=nic1&Version=3.0"},
};

// CaseName supplies the test names. GoogleTest needs them unique within the suite and made of
// letters, digits and underscores, which limits what a new row may be called.
INSTANTIATE_TEST_SUITE_P(NetworkInterfaces, StorageRequestBody,
                         ::testing::ValuesIn(kInterfaceBodies), CaseName<CallCase>);

// Each row leaves exactly one required member unset, so the count in the message is 1. A call
// without an input reports the missing member in the same way as an input that lacks it.
const CallCase kInterfaceMissing[] = {
    {"AttachWithoutInput", [](const Client& c) { return Drop(c.AttachNetworkInterface(kCtx)); },
     "operation error computing: AttachNetworkInterface, 1 validation error(s) found.\n"
     "- missing required field, AttachNetworkInterfaceInput.NetworkInterfaceId.\n"},
    {"CreateWithEverythingButTheNetwork",
     [](const Client& c) {
       CreateNetworkInterfaceInput in;
       // Every other member set by the create rows above is filled, which shows that none of them
       // can stand in for UlmixNetworkId.
       in.Description = "d";
       in.IpAddress = "192.168.0.10";
       in.Placement.emplace().AvailabilityZone = "east-11";
       return Drop(c.CreateNetworkInterface(kCtx, &in));
     },
     "operation error computing: CreateNetworkInterface, 1 validation error(s) found.\n"
     "- missing required field, CreateNetworkInterfaceInput.UlmixNetworkId.\n"},
    {"DeleteWithoutInput", [](const Client& c) { return Drop(c.DeleteNetworkInterface(kCtx)); },
     "operation error computing: DeleteNetworkInterface, 1 validation error(s) found.\n"
     "- missing required field, DeleteNetworkInterfaceInput.NetworkInterfaceId.\n"},
    {"DetachWithOnlyReboot",
     [](const Client& c) {
       DetachNetworkInterfaceInput in;
       // A reboot option alone does not say what to detach; AttachmentId is the one member
       // reported.
       in.UlmixReboot = "force";
       return Drop(c.DetachNetworkInterface(kCtx, &in));
     },
     "operation error computing: DetachNetworkInterface, 1 validation error(s) found.\n"
     "- missing required field, DetachNetworkInterfaceInput.AttachmentId.\n"},
    {"ModifyWithOnlyDescription",
     [](const Client& c) {
       ModifyNetworkInterfaceAttributeInput in;
       in.Description = "d";
       return Drop(c.ModifyNetworkInterfaceAttribute(kCtx, &in));
     },
     "operation error computing: ModifyNetworkInterfaceAttribute, 1 validation error(s) found.\n"
     "- missing required field, ModifyNetworkInterfaceAttributeInput.NetworkInterfaceId.\n"},
};

INSTANTIATE_TEST_SUITE_P(NetworkInterfaces, StorageMissingMembers,
                         ::testing::ValuesIn(kInterfaceMissing), CaseName<CallCase>);

}  // namespace networkinterfaces_request_test
}  // namespace skelvane::sdk::computing::family_test
