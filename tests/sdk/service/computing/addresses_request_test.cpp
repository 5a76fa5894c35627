// Request side of the address operations: exact form bodies (optional booleans, the placement
// record, flat lists with filter numbering and gaps, escaping) and the texts of missing members.
#include <optional>
#include <string>
#include <vector>

#include "sdk/service/computing/types/addresses.h"
#include "tests/sdk/service/computing/family_fixture_test.h"

namespace skelvane::sdk::computing::family_test {
namespace addresses_request_test {

// Checks what each address operation sends, or which error it gives before sending. Every table
// row holds a case name, a call on the client and the expected text, and Drop reduces the
// differently typed results to the one Status the table's signature needs. The suites that run the
// rows are declared in the family fixture; here they are only given their parameters.
// AddressFilter builds one filter in which a null name or a nullopt list leaves the member unset,
// which the encoder treats differently from an empty string or an empty vector.
RequestFilterOfDescribeAddresses AddressFilter(const char* name,
                                               std::optional<std::vector<std::string>> values) {
  RequestFilterOfDescribeAddresses f;
  if (name) f.Name = name;
  f.ListOfRequestValue = std::move(values);
  return f;
}

// The bodies are compared as whole strings, with keys in byte order rather than in the order the
// lambdas set them. Action and Version are sorted in with the rest: Value comes before Version,
// and AllocationId before AllowReassociation. A new row has to list its keys in that order.
const CallCase kAddressBodies[] = {
    {"AllocateWithoutInput", [](const Client& c) { return Drop(c.AllocateAddress(kCtx)); },
     "Action=AllocateAddress&Version=3.0"},
    {"AllocatePublicWithZonelessPlacement",
     [](const Client& c) {
       AllocateAddressInput in;
       // False is a set value and is written out; only an unset boolean leaves its key off, as the
       // row above shows.
       in.UlmixPrivateIp = false;
       in.Placement.emplace();  // present without a zone: writes nothing
       return Drop(c.AllocateAddress(kCtx, &in));
     },
     "Action=AllocateAddress&UlmixPrivateIp=false&Version=3.0"},
    {"AllocateEveryMember",
     [](const Client& c) {
       AllocateAddressInput in;
       // An engaged but empty string still produces its key, here "Domain=".
       in.Domain = "";
       in.InstanceId = "web01";
       in.UlmixPrivateIp = true;
       // emplace() returns the new record, so the zone can be set in the same statement. The
       // nested member is flattened to the dotted key Placement.AvailabilityZone.
       in.Placement.emplace().AvailabilityZone = "east-11";
       return Drop(c.AllocateAddress(kCtx, &in));
     },
     "Action=AllocateAddress&Domain=&InstanceId=web01&Placement.AvailabilityZone=east-11&"
     "UlmixPrivateIp=true&Version=3.0"},
    {"AssociatePublicAddress",
     [](const Client& c) {
       AssociateAddressInput in;
       in.InstanceId = "server1";
       in.PublicIp = "192.0.2.10";
       in.AllowReassociation = true;
       // An empty UlmixReboot writes no key at all, unlike the empty Domain above, because
       // enumeration members treat empty as unset.
       in.UlmixReboot = "";
       return Drop(c.AssociateAddress(kCtx, &in));
     },
     "Action=AssociateAddress&AllowReassociation=true&InstanceId=server1&PublicIp=192.0.2.10&"
     "Version=3.0"},
    {"AssociateEmptyInstanceAndUnknownReboot",
     [](const Client& c) {
       AssociateAddressInput in;
       // InstanceId is required, yet an empty string satisfies the check: only an unset member is
       // reported as missing, so the body carries "InstanceId=".
       in.InstanceId = "";
       in.AllocationId = "eipalloc-1";
       in.AllowReassociation = false;
       in.NetworkInterfaceId = "nic1";
       in.UlmixReboot = "later";  // outside the known values: sent all the same
       in.PrivateIpAddress = "10.0.0.5";
       return Drop(c.AssociateAddress(kCtx, &in));
     },
     "Action=AssociateAddress&AllocationId=eipalloc-1&AllowReassociation=false&InstanceId=&"
     "NetworkInterfaceId=nic1&PrivateIpAddress=10.0.0.5&UlmixReboot=later&Version=3.0"},
    {"DescribeWithoutInput", [](const Client& c) { return Drop(c.DescribeAddresses(kCtx)); },
     "Action=DescribeAddresses&Version=3.0"},
    {"DescribeEmptyLists",
     [](const Client& c) {
       DescribeAddressesInput in;
       // A list that is engaged but has no entries writes its bare key with no index, while an
       // unset list writes nothing. Callers can therefore send "PublicIp=" by accident if they
       // emplace a list and never fill it.
       in.AllocationId.emplace();
       in.Filter.emplace();
       in.PrivateIpAddress.emplace();
       in.PublicIp.emplace();
       return Drop(c.DescribeAddresses(kCtx, &in));
     },
     "Action=DescribeAddresses&AllocationId=&Filter=&PrivateIpAddress=&PublicIp=&Version=3.0"},
    {"DescribeFiltersWithGap",
     [](const Client& c) {
       DescribeAddressesInput in;
       // Numbers come from the position in the vector, starting at 1. The second filter has no
       // members and writes nothing but still uses up number 2, so the third appears as Filter.3.
       // Its engaged, empty value list gives "Filter.3.Value=" with no index.
       in.Filter = std::vector{AddressFilter("public-ip", Strings({"a", "b"})),
                               AddressFilter(nullptr, std::nullopt),
                               AddressFilter("instance-id", std::vector<std::string>{})};
       in.PublicIp = Strings({"192.0.2.1"});
       return Drop(c.DescribeAddresses(kCtx, &in));
     },
     "Action=DescribeAddresses&Filter.1.Name=public-ip&Filter.1.Value.1=a&Filter.1.Value.2=b&"
     "Filter.3.Name=instance-id&Filter.3.Value=&PublicIp.1=192.0.2.1&Version=3.0"},
    {"DescribeOnlyAnEmptyFilter",
     [](const Client& c) {
       DescribeAddressesInput in;
       // A list holding one blank filter is not an empty list: it writes neither "Filter=" nor
       // "Filter.1", so the body equals that of a call without input.
       in.Filter = std::vector{AddressFilter(nullptr, std::nullopt)};
       return Drop(c.DescribeAddresses(kCtx, &in));
     },
     "Action=DescribeAddresses&Version=3.0"},
    {"DescribeTenPrivateAddressesSortByBytes",
     [](const Client& c) {
       DescribeAddressesInput in;
       in.PrivateIpAddress.emplace();
       for (int i = 1; i <= 10; ++i) in.PrivateIpAddress->push_back("10.0.0." + std::to_string(i));
       return Drop(c.DescribeAddresses(kCtx, &in));
     },
     "Action=DescribeAddresses&PrivateIpAddress.1=10.0.0.1&PrivateIpAddress.10=10.0.0.10&"
     "PrivateIpAddress.2=10.0.0.2&PrivateIpAddress.3=10.0.0.3&PrivateIpAddress.4=10.0.0.4&"
     "PrivateIpAddress.5=10.0.0.5&PrivateIpAddress.6=10.0.0.6&PrivateIpAddress.7=10.0.0.7&"
     "PrivateIpAddress.8=10.0.0.8&PrivateIpAddress.9=10.0.0.9&Version=3.0"},
    {"DisassociateWithoutMembers",
     [](const Client& c) { return Drop(c.DisassociateAddress(kCtx)); },
     "Action=DisassociateAddress&Version=3.0"},
    {"DisassociateEveryMember",
     [](const Client& c) {
       DisassociateAddressInput in;
       in.AssociationId = "eipassoc-1";
       in.UlmixReboot = "force";
       // A plain string member is written even when empty, so this appears as "PrivateIpAddress=".
       in.PrivateIpAddress = "";
       in.PublicIp = "192.0.2.10";
       return Drop(c.DisassociateAddress(kCtx, &in));
     },
     "Action=DisassociateAddress&AssociationId=eipassoc-1&PrivateIpAddress=&"
     "PublicIp=192.0.2.10&UlmixReboot=force&Version=3.0"},
    {"ReleaseWithoutMembers", [](const Client& c) { return Drop(c.ReleaseAddress(kCtx)); },
     "Action=ReleaseAddress&Version=3.0"},
    {"ReleaseByAllocationAndAddress",
     [](const Client& c) {
       ReleaseAddressInput in;
       in.AllocationId = "eipalloc-1";
       in.PublicIp = "198.51.100.7";
       return Drop(c.ReleaseAddress(kCtx, &in));
     },
     "Action=ReleaseAddress&AllocationId=eipalloc-1&PublicIp=198.51.100.7&Version=3.0"},
    {"ModifyDescriptionEscaped",
     [](const Client& c) {
       UlmixModifyAddressAttributeInput in;
       in.Attribute = "description";
       // A space becomes "+", so a literal "+" has to become %2B to stay distinct; "#", "&" and
       // "=" become %23, %26 and %3D. The last character is two UTF-8 bytes, each escaped by
       // itself as %C3%A9. A hex digit typed straight after \xA9 would be read as part of that
       // escape.
       in.Value = "web server #1 a&b=c+d \xC3\xA9";
       in.PrivateIpAddress = "10.0.0.5";
       return Drop(c.UlmixModifyAddressAttribute(kCtx, &in));
     },
     "Action=UlmixModifyAddressAttribute&Attribute=description&PrivateIpAddress=10.0.0.5&"
     "Value=web+server+%231+a%26b%3Dc%2Bd+%C3%A9&Version=3.0"},
    {"ModifyEmptyValue",
     [](const Client& c) {
       UlmixModifyAddressAttributeInput in;
       in.Attribute = "description";
       // Value is required too, and an empty string again passes the check, which lets a caller
       // send "Value=".
       in.Value = "";
       in.PublicIp = "192.0.2.10";
       return Drop(c.UlmixModifyAddressAttribute(kCtx, &in));
     },
     "Action=UlmixModifyAddressAttribute&Attribute=description&PublicIp=192.0.2.10&Value=&"
     "Version=3.0"},
};

// GoogleTest needs the generated names to be unique within one instantiation and to hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Addresses, StorageRequestBody, ::testing::ValuesIn(kAddressBodies),
                         CaseName<CallCase>);

// A call without input is validated like an input with nothing set, so the modify operation
// reports both of its required members. The text gives the count first, then one line per member,
// each ending in a newline, the last included.
const CallCase kAddressMissing[] = {
    {"AssociateWithoutInput", [](const Client& c) { return Drop(c.AssociateAddress(kCtx)); },
     "operation error computing: AssociateAddress, 1 validation error(s) found.\n"
     "- missing required field, AssociateAddressInput.InstanceId.\n"},
    {"AssociateWithEverythingButTheInstance",
     [](const Client& c) {
       AssociateAddressInput in;
       // A public address does not stand in for the instance, and the members that are present do
       // not appear in the text.
       in.PublicIp = "192.0.2.10";
       in.AllowReassociation = true;
       in.UlmixReboot = "force";
       return Drop(c.AssociateAddress(kCtx, &in));
     },
     "operation error computing: AssociateAddress, 1 validation error(s) found.\n"
     "- missing required field, AssociateAddressInput.InstanceId.\n"},
    {"ModifyWithoutInput",
     [](const Client& c) { return Drop(c.UlmixModifyAddressAttribute(kCtx)); },
     "operation error computing: UlmixModifyAddressAttribute, 2 validation error(s) found.\n"
     "- missing required field, UlmixModifyAddressAttributeInput.Attribute.\n"
     "- missing required field, UlmixModifyAddressAttributeInput.Value.\n"},
    {"ModifyEmptyAttribute",
     [](const Client& c) {
       UlmixModifyAddressAttributeInput in;
       in.Attribute = "";  // an empty enumeration counts as missing
       // With Value set, the count drops from 2 to 1 and only Attribute is named.
       in.Value = "x";
       return Drop(c.UlmixModifyAddressAttribute(kCtx, &in));
     },
     "operation error computing: UlmixModifyAddressAttribute, 1 validation error(s) found.\n"
     "- missing required field, UlmixModifyAddressAttributeInput.Attribute.\n"},
};

INSTANTIATE_TEST_SUITE_P(Addresses, StorageMissingMembers, ::testing::ValuesIn(kAddressMissing),
                         CaseName<CallCase>);

}  // namespace addresses_request_test
}  // namespace skelvane::sdk::computing::family_test
