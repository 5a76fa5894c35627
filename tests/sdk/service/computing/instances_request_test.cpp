// Request side of the instance operations through the real client pipeline: the exact form body
// each operation writes, and the missing-member errors that stop a call before anything is sent.
// The suites and the capturing client are the computing families' shared fixture.
#include <string>
#include <vector>

#include "sdk/service/computing/types/instances.h"
#include "tests/sdk/service/computing/family_fixture_test.h"

namespace skelvane::sdk::computing::family_test {
namespace instances_request_test {

// Builds typed inputs, sends them through a client and compares the whole form body, or the whole
// validation message when a required member is absent. Each table row holds a name, a lambda
// making one call and the exact text expected; the shared suites run the rows. Keys in a body are
// sorted as text, and Action and Version are sorted in with the members. Interfaces supplies
// numbered list entries, n1 upwards, for the case where text order and number order part ways.
std::vector<RequestNetworkInterface> Interfaces(int n) {
  std::vector<RequestNetworkInterface> out(n);
  for (int i = 0; i < n; ++i) out[i].NetworkId = "n" + std::to_string(i + 1);
  return out;
}

// The expected bodies are compared as exact text, so key order matters: AccountingType comes
// before Action, since c sorts before t. Members that were never set leave no key.
const CallCase kInstanceBodies[] = {
    {"RunOnlyImageId",
     [](const Client& c) {
       RunInstancesInput in;
       in.ImageId = "img-1";
       return Drop(c.RunInstances(kCtx, &in));
     },
     "Action=RunInstances&ImageId=img-1&Version=3.0"},
    {"RunMixedMembers",
     [](const Client& c) {
       RunInstancesInput in;
       in.ImageId = "12";
       in.AccountingType = "2";
       in.InstanceType = "";  // an empty enumeration is not sent
       // Form encoding applies to values: the space becomes a plus sign here, and the ampersand in
       // the password becomes %26, which keeps it from splitting the body.
       in.Description = "web server";
       // A Boolean that is set to false is sent, unlike one that is unset. The negative count
       // below also goes out as it stands, without a range check.
       in.DisableApiTermination = false;
       in.MaxCount = -1;
       in.Password = "p&ss";    // masked in the log only, never in the body
       in.Placement.emplace();  // present with nothing set: writes nothing
       in.Monitoring.emplace().Enabled = true;
       // List positions in keys start at 1, so web is SecurityGroup.1 and db is SecurityGroup.2.
       in.SecurityGroup = Strings({"web", "db"});
       in.License.emplace(1).back().LicenseName = "Office(Std)";
       // The vector is created with one element and back() refers to it. The member is called
       // RequestEbs, but its key part is Ebs.
       auto& ebs = in.BlockDeviceMapping.emplace(1).back().RequestEbs.emplace();
       ebs.DeleteOnTermination = true;
       ebs.VolumeSize = 100;
       return Drop(c.RunInstances(kCtx, &in));
     },
     "AccountingType=2&Action=RunInstances&BlockDeviceMapping.1.Ebs.DeleteOnTermination=true&"
     "BlockDeviceMapping.1.Ebs.VolumeSize=100&Description=web+server&DisableApiTermination=false&"
     "ImageId=12&License.1.LicenseName=Office%28Std%29&MaxCount=-1&Monitoring.Enabled=true&"
     "Password=p%26ss&SecurityGroup.1=web&SecurityGroup.2=db&Version=3.0"},
    {"RunNetworkInterfacesWithGaps",
     [](const Client& c) {
       RunInstancesInput in;
       in.ImageId = "12";
       // Element 0 stays blank and writes nothing, yet it keeps its place: nics[1] is still
       // written as NetworkInterface.2 and the numbering does not close up.
       in.NetworkInterface.emplace(3);
       auto& nics = *in.NetworkInterface;
       nics[1].NetworkName = "lan1";
       nics[1].IpAddress = "static";
       // Zero is a set value and is written, as DeviceIndex=0.
       nics[1].DeviceIndex = 0;
       nics[1].ListOfRequestSecurityGroupId = Strings({"sg-1", "sg-2"});
       // A list that is present but empty writes its key with no value and no index, here
       // NetworkInterface.3.SecurityGroupId=.
       nics[2].ListOfRequestSecurityGroupId.emplace();
       return Drop(c.RunInstances(kCtx, &in));
     },
     "Action=RunInstances&ImageId=12&NetworkInterface.2.DeviceIndex=0&"
     "NetworkInterface.2.IpAddress=static&NetworkInterface.2.NetworkName=lan1&"
     "NetworkInterface.2.SecurityGroupId.1=sg-1&NetworkInterface.2.SecurityGroupId.2=sg-2&"
     "NetworkInterface.3.SecurityGroupId=&Version=3.0"},
    {"RunUserData",
     [](const Client& c) {
       RunInstancesInput in;
       in.ImageId = "12";
       // Content is written under the bare key UserData and the encoding under UserData.Encoding.
       // The trailing equals signs of the base64 text become %3D.
       in.UserData.emplace().Content = "IyEvYmluL3NoCg==";
       in.UserData->Encoding = "base64";
       return Drop(c.RunInstances(kCtx, &in));
     },
     "Action=RunInstances&ImageId=12&UserData=IyEvYmluL3NoCg%3D%3D&UserData.Encoding=base64&"
     "Version=3.0"},
    {"StartUserDataEncodingOnly",
     [](const Client& c) {
       StartInstancesInput in;
       in.InstanceId = Strings({"web01", "web02"});
       // InstanceType is a list in this input, so an empty one writes InstanceType=. In
       // RunInstancesInput it is a single value, and an empty one is left out.
       in.InstanceType.emplace();
       in.UlmixIsBios = false;
       // With no Content, the bare UserData key is missing and the encoding stands alone.
       in.UserData.emplace().Encoding = "base64";
       return Drop(c.StartInstances(kCtx, &in));
     },
     "Action=StartInstances&InstanceId.1=web01&InstanceId.2=web02&InstanceType=&"
     "UlmixIsBios=false&UserData.Encoding=base64&Version=3.0"},
    {"RebootEmptyUserData",
     [](const Client& c) {
       RebootInstancesInput in;
       in.InstanceId = Strings({"web01"});
       in.Force = true;
       // A record with no member set writes nothing, in contrast to an empty list.
       in.UserData.emplace();
       return Drop(c.RebootInstances(kCtx, &in));
     },
     "Action=RebootInstances&Force=true&InstanceId.1=web01&Version=3.0"},
    {"StopForceFalseWithTenancy",
     [](const Client& c) {
       StopInstancesInput in;
       in.InstanceId = Strings({"a"});
       in.Force = false;
       in.Tenancy = Strings({"dedicated"});
       return Drop(c.StopInstances(kCtx, &in));
     },
     "Action=StopInstances&Force=false&InstanceId.1=a&Tenancy.1=dedicated&Version=3.0"},
    {"TerminateEmptyListPassesValidation",
     [](const Client& c) {
       TerminateInstancesInput in;
       // The required check asks whether the list is present, not whether it has entries, so this
       // call is sent with InstanceId= and no ids.
       in.InstanceId.emplace();
       return Drop(c.TerminateInstances(kCtx, &in));
     },
     "Action=TerminateInstances&InstanceId=&Version=3.0"},
    {"DescribeWithoutInput", [](const Client& c) { return Drop(c.DescribeInstances(kCtx)); },
     "Action=DescribeInstances&Version=3.0"},
    {"DescribeAttributeEmptyAttribute",
     [](const Client& c) {
       DescribeInstanceAttributeInput in;
       // For a plain string, empty counts as set: it passes the required check and is sent as
       // InstanceId=.
       in.InstanceId = "";
       return Drop(c.DescribeInstanceAttribute(kCtx, &in));
     },
     "Action=DescribeInstanceAttribute&InstanceId=&Version=3.0"},
    {"ModifyAttributeEmptyEnumerations",
     [](const Client& c) {
       ModifyInstanceAttributeInput in;
       in.Attribute = "instanceName";
       in.InstanceId = "old";
       // The empty Value is sent as Value=, while the empty Tenancy and UlmixReboot vanish.
       // Clearing a plain text member therefore reaches the service, but clearing an enumeration
       // does not.
       in.Value = "";
       in.Tenancy = "";
       in.UlmixReboot = "";
       return Drop(c.ModifyInstanceAttribute(kCtx, &in));
     },
     "Action=ModifyInstanceAttribute&Attribute=instanceName&InstanceId=old&Value=&Version=3.0"},
    {"UpdateNetworkInterfacesTenOrMore",
     [](const Client& c) {
       UlmixUpdateInstanceNetworkInterfacesInput in;
       in.InstanceId = "web01";
       // Eleven entries expose the text order: keys 10 and 11 come right after 1 and before 2. The
       // dot after the 1 sorts before the digit 0, which puts 1 ahead of 10.
       in.NetworkInterface = Interfaces(11);
       in.UlmixReboot = "force";
       return Drop(c.UlmixUpdateInstanceNetworkInterfaces(kCtx, &in));
     },
     "Action=UlmixUpdateInstanceNetworkInterfaces&InstanceId=web01&"
     "NetworkInterface.1.NetworkId=n1&NetworkInterface.10.NetworkId=n10&"
     "NetworkInterface.11.NetworkId=n11&NetworkInterface.2.NetworkId=n2&"
     "NetworkInterface.3.NetworkId=n3&NetworkInterface.4.NetworkId=n4&"
     "NetworkInterface.5.NetworkId=n5&NetworkInterface.6.NetworkId=n6&"
     "NetworkInterface.7.NetworkId=n7&NetworkInterface.8.NetworkId=n8&"
     "NetworkInterface.9.NetworkId=n9&UlmixReboot=force&Version=3.0"},
    {"UpdateNetworkInterfacesEmptyList",
     [](const Client& c) {
       UlmixUpdateInstanceNetworkInterfacesInput in;
       in.InstanceId = "web01";
       in.NetworkInterface.emplace();
       return Drop(c.UlmixUpdateInstanceNetworkInterfaces(kCtx, &in));
     },
     "Action=UlmixUpdateInstanceNetworkInterfaces&InstanceId=web01&NetworkInterface=&"
     "Version=3.0"},
    {"ImportSendsImportInstanceWithLargeImage",
     [](const Client& c) {
       // The method is named ImportInstanceOperation, but the Action sent is ImportInstance.
       ImportInstanceOperationInput in;
       in.Ovf = "<ovf/>";
       // Enabled is text in this input, whereas RunInstancesInput takes a Boolean.
       in.Monitoring.emplace().Enabled = "enabled";
       // Here the content goes under UserData.Content, not under the bare UserData key used by
       // RunInstances, so the two records cannot share one writer unchanged.
       in.UserData.emplace().Content = "ZGF0YQ==";
       in.Placement.emplace();
       auto& disk = in.DiskImage.emplace(1).back();
       // A signed 32-bit integer ends at 2,147,483,647, so this value would not fit one.
       disk.RequestImage.emplace().Bytes = 3'000'000'000;  // past 32 bits
       disk.RequestImage->Format = "VMDK";
       disk.RequestVolume.emplace().Size = 40;
       return Drop(c.ImportInstanceOperation(kCtx, &in));
     },
     "Action=ImportInstance&DiskImage.1.Image.Bytes=3000000000&DiskImage.1.Image.Format=VMDK&"
     "DiskImage.1.Volume.Size=40&Monitoring.Enabled=enabled&Ovf=%3Covf%2F%3E&"
     "UserData.Content=ZGF0YQ%3D%3D&Version=3.0"},
    {"RetryImportWithoutInput",
     [](const Client& c) { return Drop(c.UlmixRetryImportInstance(kCtx)); },
     "Action=UlmixRetryImportInstance&Version=3.0"},
    {"CopyNestedKeys",
     [](const Client& c) {
       CopyInstancesInput in;
       in.InstanceId = "src";
       in.CopyCount = 2;
       // CopyInstance is one record and its keys have no index, as in CopyInstance.InstanceName.
       // The list inside it does number its entries, as in CopyInstance.LoadBalancers.1.
       auto& copy = in.CopyInstance.emplace();
       copy.InstanceName = "copy";
       copy.IpType = "static";
       auto& lb = copy.ListOfRequestLoadBalancers.emplace(1).back();
       lb.InstancePort = 80;
       lb.LoadBalancerName = "lb";
       lb.LoadBalancerPort = 8080;
       // The empty-list rule holds inside a record too and gives CopyInstance.SecurityGroup= in
       // the body.
       copy.ListOfRequestSecurityGroup.emplace();
       copy.RequestPlacement.emplace().RegionName = "jp-west-1";
       in.NetworkInterface.emplace(1).back().NetworkName = "lan";
       return Drop(c.CopyInstances(kCtx, &in));
     },
     "Action=CopyInstances&CopyCount=2&CopyInstance.InstanceName=copy&CopyInstance.IpType=static&"
     "CopyInstance.LoadBalancers.1.InstancePort=80&CopyInstance.LoadBalancers.1.LoadBalancerName="
     "lb&"
     "CopyInstance.LoadBalancers.1.LoadBalancerPort=8080&CopyInstance.Placement.RegionName=jp-west-"
     "1&"
     "CopyInstance.SecurityGroup=&InstanceId=src&NetworkInterface.1.NetworkName=lan&Version=3.0"},
    {"CancelCopy",
     [](const Client& c) {
       CancelCopyInstancesInput in;
       in.InstanceId = "src";
       return Drop(c.CancelCopyInstances(kCtx, &in));
     },
     "Action=CancelCopyInstances&InstanceId=src&Version=3.0"},
};

INSTANTIATE_TEST_SUITE_P(Instances, StorageRequestBody, ::testing::ValuesIn(kInstanceBodies),
                         CaseName<CallCase>);

// The expected text is the full message, with the error count first and then one line per missing
// member, each ending in a newline. The members appear in alphabetical order.
const CallCase kInstanceMissing[] = {
    {"RunWithoutInput", [](const Client& c) { return Drop(c.RunInstances(kCtx)); },
     "operation error computing: RunInstances, 1 validation error(s) found.\n"
     "- missing required field, RunInstancesInput.ImageId.\n"},
    {"StopWithoutInstanceId",
     [](const Client& c) {
       StopInstancesInput in;
       // Setting an optional member does not help: InstanceId was never created here, unlike the
       // empty list that TerminateInstances accepts.
       in.Force = true;
       return Drop(c.StopInstances(kCtx, &in));
     },
     "operation error computing: StopInstances, 1 validation error(s) found.\n"
     "- missing required field, StopInstancesInput.InstanceId.\n"},
    {"ModifyEverythingMissing",
     [](const Client& c) { return Drop(c.ModifyInstanceAttribute(kCtx)); },
     "operation error computing: ModifyInstanceAttribute, 3 validation error(s) found.\n"
     "- missing required field, ModifyInstanceAttributeInput.Attribute.\n"
     "- missing required field, ModifyInstanceAttributeInput.InstanceId.\n"
     "- missing required field, ModifyInstanceAttributeInput.Value.\n"},
    {"ModifyEmptyAttributeIsMissing",
     [](const Client& c) {
       ModifyInstanceAttributeInput in;
       // An empty enumeration counts as missing, which fits its being left out of the body; an
       // empty plain string would pass.
       in.Attribute = "";
       in.InstanceId = "a";
       in.Value = "b";
       return Drop(c.ModifyInstanceAttribute(kCtx, &in));
     },
     "operation error computing: ModifyInstanceAttribute, 1 validation error(s) found.\n"
     "- missing required field, ModifyInstanceAttributeInput.Attribute.\n"},
    {"CopyWithoutAnything", [](const Client& c) { return Drop(c.CopyInstances(kCtx)); },
     "operation error computing: CopyInstances, 2 validation error(s) found.\n"
     "- missing required field, CopyInstancesInput.CopyInstance.\n"
     "- missing required field, CopyInstancesInput.InstanceId.\n"},
    {"CopyNestedInstanceName",
     [](const Client& c) {
       CopyInstancesInput in;
       // Once the record exists, the check moves inside it: CopyInstance is no longer reported,
       // but its InstanceName is, under the full path. The outer InstanceId is still reported as
       // well, so the count is 2.
       in.CopyInstance.emplace();
       in.CopyInstance->IpType = "static";
       return Drop(c.CopyInstances(kCtx, &in));
     },
     "operation error computing: CopyInstances, 2 validation error(s) found.\n"
     "- missing required field, CopyInstancesInput.CopyInstance.InstanceName.\n"
     "- missing required field, CopyInstancesInput.InstanceId.\n"},
    {"ImportWithoutOvf", [](const Client& c) { return Drop(c.ImportInstanceOperation(kCtx)); },
     "operation error computing: ImportInstanceOperation, 1 validation error(s) found.\n"
     "- missing required field, ImportInstanceOperationInput.Ovf.\n"},
    {"UpdateNetworkInterfacesWithoutInstanceId",
     [](const Client& c) {
       UlmixUpdateInstanceNetworkInterfacesInput in;
       // The blank entry causes no error of its own, so the count stays at 1 for the absent
       // InstanceId.
       in.NetworkInterface.emplace(1);
       return Drop(c.UlmixUpdateInstanceNetworkInterfaces(kCtx, &in));
     },
     "operation error computing: UlmixUpdateInstanceNetworkInterfaces, 1 validation error(s) "
     "found.\n- missing required field, UlmixUpdateInstanceNetworkInterfacesInput.InstanceId.\n"},
};

INSTANTIATE_TEST_SUITE_P(Instances, StorageMissingMembers, ::testing::ValuesIn(kInstanceMissing),
                         CaseName<CallCase>);

}  // namespace instances_request_test
}  // namespace skelvane::sdk::computing::family_test
