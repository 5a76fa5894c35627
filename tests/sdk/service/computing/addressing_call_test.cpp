// The address, network-interface and multi-IP address group operations against the fake cloud
// over real HTTPS, and the two group waiters there: reached after a state delay, the time-out
// text while a change is pending, and not-found answers that the waiters poll through. Runs in
// the fake-cloud test executable, whose environment starts the server and points the client at it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "sdk/runtime/errors.h"
#include "sdk/service/computing/api_client.h"
#include "sdk/service/computing/api_op_instances.h"
#include "sdk/service/computing/api_op_multiipaddressgroups.h"
#include "sdk/service/computing/types/addresses.h"
#include "sdk/service/computing/types/instances.h"
#include "sdk/service/computing/types/multiipaddressgroups.h"
#include "sdk/service/computing/types/networkinterfaces.h"
#include "sdk/skelvane/config.h"
#include "tests/sdk/service/computing/fake_cloud_call_test.h"

namespace skelvane::sdk::computing {
namespace addressing_call_test {

using std::chrono::seconds;

// Drives complete resource lifecycles through a real client, checking the result or error code
// after each step. The state lives in the fake server, so the order of calls matters: each step
// relies on what the earlier ones left there. FakeControl changes the server's behaviour from
// outside the client, by setting state delays, queueing faults or settling pending changes. Server
// and Terminate supply the instances that addresses, interfaces and groups are attached to, and
// one context per test limits the time of all its calls together.
const char kGroupNotFound[] = "Client.InvalidParameterNotFound.MultiIpAddressGroupId";

// Answers the next `count` describes of the groups with a throttle.
bool ThrottleFaults(int count) {
  // The adjacent literals join into one JSON object and the count is appended as a bare number, so
  // ThrottleFaults(2) ends in "count": 2}. Only the describe action is affected; other group
  // operations pass while faults are queued.
  return FakeControl("/_fake/faults",
                     R"({"action": "DescribeMultiIpAddressGroups", "kind": "error", "status": 400,)"
                     R"( "code": "Client.RequestLimitExceeded", "count": )" +
                         std::to_string(count) + "}");
}

// Runs an instance and waits until it runs (or, with `stopped`, until it has stopped again).
RunInstancesOutput Server(const Client& client, const Context& ctx, const char* name,
                          bool stopped = false) {
  // The name also serves as the instance ID in later calls. Checks in here use EXPECT because
  // GoogleTest's ASSERT macros return without a value and cannot stand in a function that returns
  // one.
  auto out = RunMini(client, ctx, name);
  EXPECT_TRUE(out) << out.error().message();
  if (stopped && out) {
    StopInstancesInput stop;
    stop.InstanceId = std::vector<std::string>{name};
    EXPECT_TRUE(client.StopInstances(ctx, &stop));
    DescribeInstancesInput one;
    one.InstanceId = std::vector<std::string>{name};
    // A successful stop call does not mean the instance has stopped yet, so the waiter polls until
    // it has, for at most 20 seconds.
    auto down = InstanceStoppedWaiter(client, {Quick<InstanceStoppedWaiterOptions>})
                    .WaitForOutput(ctx, one, seconds(20));
    EXPECT_TRUE(down) << down.error().message();
  }
  // This is the answer to the run call, not a fresh read, so its state fields predate any stop.
  // After a failed run it is an empty output, and callers that index InstancesSet must check it
  // first.
  return out ? *out : RunInstancesOutput{};
}

// Requests termination and returns without waiting for the instance to be gone.
void Terminate(const Client& client, const Context& ctx, const char* name) {
  TerminateInstancesInput term;
  term.InstanceId = std::vector<std::string>{name};
  EXPECT_TRUE(client.TerminateInstances(ctx, &term));
}

TEST(AddressCall, AllocateDescribeAssociateRelease) {
  const Client client = FakeClient();
  const Context ctx = Context::Background().WithTimeout(seconds(60));

  AllocateAddressInput alloc;
  // False asks for a public address, so the answer carries PublicIp and no PrivateIpAddress; the
  // allocation at the end of the test asks for the reverse.
  alloc.UlmixPrivateIp = false;
  alloc.Placement.emplace().AvailabilityZone = "jp-east-11";
  auto allocated = client.AllocateAddress(ctx, &alloc);
  ASSERT_TRUE(allocated) << allocated.error().message();
  ASSERT_TRUE(allocated->PublicIp.has_value());
  EXPECT_FALSE(allocated->PrivateIpAddress.has_value());
  EXPECT_EQ(allocated->Placement->AvailabilityZone, "jp-east-11");
  const std::string ip = *allocated->PublicIp;

  UlmixModifyAddressAttributeInput modify;
  modify.PublicIp = ip;
  modify.Attribute = "description";
  // The space, "&" and "#" all need escaping in a form body, so reading the same text back below
  // proves that it survives the round trip.
  modify.Value = "web & db #1";
  auto modified = client.UlmixModifyAddressAttribute(ctx, &modify);
  ASSERT_TRUE(modified) << modified.error().message();
  EXPECT_EQ(modified->Return, true);

  DescribeAddressesInput one;
  // Kept for a second use after the release, when the same query has to find nothing.
  one.PublicIp = std::vector<std::string>{ip};
  auto described = client.DescribeAddresses(ctx, &one);
  ASSERT_TRUE(described) << described.error().message();
  ASSERT_EQ(described->AddressesSet->size(), 1u);
  const AddressesSet& entry = (*described->AddressesSet)[0];
  EXPECT_EQ(entry.PublicIp, ip);
  EXPECT_FALSE(entry.PrivateIpAddress.has_value());
  EXPECT_EQ(entry.AvailabilityZone, "jp-east-11");
  EXPECT_EQ(entry.Description, "web & db #1");

  // The instance is needed only so that the address can be in use.
  Server(client, ctx, "eiphost01");
  AssociateAddressInput assoc;
  assoc.InstanceId = "eiphost01";
  assoc.PublicIp = ip;
  ASSERT_TRUE(client.AssociateAddress(ctx, &assoc)) << "associate";
  ReleaseAddressInput release;
  release.PublicIp = ip;
  // Release is refused while the address is associated. The same input succeeds after the
  // disassociation, which shows that the association alone was the obstacle.
  auto busy = client.ReleaseAddress(ctx, &release);
  ASSERT_FALSE(busy);
  EXPECT_EQ(CodeOf(busy.error()), "Client.Inoperable.IpAddress.InUse");
  DisassociateAddressInput disassoc;
  disassoc.PublicIp = ip;
  // UlmixReboot is a text enumeration, not a boolean, so "false" is sent as a word.
  disassoc.UlmixReboot = "false";
  ASSERT_TRUE(client.DisassociateAddress(ctx, &disassoc)) << "disassociate";
  auto released = client.ReleaseAddress(ctx, &release);
  ASSERT_TRUE(released) << released.error().message();

  // What the elastic-IP read takes as gone: a present, empty list, not an error.
  auto gone = client.DescribeAddresses(ctx, &one);
  ASSERT_TRUE(gone) << gone.error().message();
  // Presence is asserted separately because an answer without the container would leave the list
  // unset, which is a different outcome from an empty one.
  ASSERT_TRUE(gone->AddressesSet.has_value());
  EXPECT_TRUE(gone->AddressesSet->empty());

  AllocateAddressInput priv;
  priv.UlmixPrivateIp = true;
  priv.Placement.emplace().AvailabilityZone = "jp-east-12";
  auto private_ip = client.AllocateAddress(ctx, &priv);
  ASSERT_TRUE(private_ip) << private_ip.error().message();
  ASSERT_TRUE(private_ip->PrivateIpAddress.has_value());
  EXPECT_FALSE(private_ip->PublicIp.has_value());
  ReleaseAddressInput release_private;
  // A private address is released through its own member; PublicIp stays unset.
  release_private.PrivateIpAddress = *private_ip->PrivateIpAddress;
  EXPECT_TRUE(client.ReleaseAddress(ctx, &release_private));
  Terminate(client, ctx, "eiphost01");
}

TEST(NetworkInterfaceCall, CreateAttachDetachDelete) {
  // The private network has to exist on the server before an interface can be created in it.
  SeedLans({"net-lan01"});
  const Client client = FakeClient();
  const Context ctx = Context::Background().WithTimeout(seconds(60));

  // As the resource sends it: every member set, unset attributes as empty strings.
  CreateNetworkInterfaceInput create;
  create.UlmixNetworkId = "net-lan01";
  create.IpAddress = "";
  create.Description = "";
  create.Placement.emplace().AvailabilityZone = "";
  auto created = client.CreateNetworkInterface(ctx, &create);
  ASSERT_TRUE(created) << created.error().message();
  ASSERT_TRUE(created->NetworkInterface.has_value());
  ASSERT_TRUE(created->NetworkInterface->NetworkInterfaceId.has_value());
  const std::string id = *created->NetworkInterface->NetworkInterfaceId;
  EXPECT_EQ(created->NetworkInterface->UlmixNetworkId, "net-lan01");

  ModifyNetworkInterfaceAttributeInput modify;
  modify.NetworkInterfaceId = id;
  modify.Description = "backend";
  ASSERT_TRUE(client.ModifyNetworkInterfaceAttribute(ctx, &modify)) << "description";
  // The address goes in a second request that leaves Description unset. The describe below still
  // reads "backend", so an unset member leaves the stored value alone.
  ModifyNetworkInterfaceAttributeInput readdress;
  readdress.NetworkInterfaceId = id;
  readdress.IpAddress = "192.168.0.77";
  ASSERT_TRUE(client.ModifyNetworkInterfaceAttribute(ctx, &readdress)) << "address";

  Server(client, ctx, "nichost01");
  AttachNetworkInterfaceInput attach;
  attach.NetworkInterfaceId = id;
  attach.InstanceId = "nichost01";
  attach.UlmixReboot = "force";
  auto attached = client.AttachNetworkInterface(ctx, &attach);
  ASSERT_TRUE(attached) << attached.error().message();
  // Detaching takes the attachment ID, not the interface ID, so the ID from this answer is needed
  // later.
  ASSERT_TRUE(attached->AttachmentId.has_value());

  DescribeNetworkInterfacesInput one;
  one.NetworkInterfaceId = std::vector<std::string>{id};
  auto described = client.DescribeNetworkInterfaces(ctx, &one);
  ASSERT_TRUE(described) << described.error().message();
  ASSERT_EQ(described->NetworkInterfaceSet->size(), 1u);
  const auto& nic = (*described->NetworkInterfaceSet)[0];
  EXPECT_EQ(nic.NetworkInterfaceId, id);
  EXPECT_EQ(nic.Description, "backend");
  EXPECT_EQ(nic.PrivateIpAddress, "192.168.0.77");
  EXPECT_EQ(nic.UlmixNetworkId, "net-lan01");
  // Only presence is checked, because the create request sent an empty zone and the server chose
  // one.
  EXPECT_TRUE(nic.AvailabilityZone.has_value());
  ASSERT_TRUE(nic.Attachment.has_value());
  EXPECT_EQ(nic.Attachment->AttachmentId, attached->AttachmentId);
  EXPECT_EQ(nic.Attachment->InstanceId, "nichost01");

  DeleteNetworkInterfaceInput del;
  del.NetworkInterfaceId = id;
  // An attached interface cannot be deleted; the same request goes through once it is detached.
  auto busy = client.DeleteNetworkInterface(ctx, &del);
  ASSERT_FALSE(busy);
  EXPECT_EQ(CodeOf(busy.error()), "Client.Inoperable.NetworkInterface.InUse");
  DetachNetworkInterfaceInput detach;
  detach.AttachmentId = *attached->AttachmentId;
  detach.UlmixReboot = "force";
  ASSERT_TRUE(client.DetachNetworkInterface(ctx, &detach)) << "detach";
  ASSERT_TRUE(client.DeleteNetworkInterface(ctx, &del)) << "delete";

  // What the resource reads as gone, from describe and from a second delete.
  const std::string kGone = "Client.InvalidParameterNotFound.NetworkInterfaceId";
  // Describing an unknown interface ID is an error, whereas describing a released address gives an
  // empty list. Code that detects removal has to handle the two differently.
  auto missing = client.DescribeNetworkInterfaces(ctx, &one);
  ASSERT_FALSE(missing);
  EXPECT_EQ(CodeOf(missing.error()), kGone);
  auto again = client.DeleteNetworkInterface(ctx, &del);
  ASSERT_FALSE(again);
  EXPECT_EQ(CodeOf(again.error()), kGone);
  Terminate(client, ctx, "nichost01");
}

TEST(MultiIpAddressGroupCall, LifecycleWithWaiters) {
  // The delays hold the group in its interim state for a moment after each change, so that the
  // waiters have something to poll through.
  ASSERT_TRUE(FakeControl("/_fake/config", R"({"delays": {"multi_ip_address_group_create": 0.3,)"
                                           R"( "multi_ip_address_group_modify": 0.3,)"
                                           R"( "multi_ip_address_group_delete": 0.3}})"));
  const Client client = FakeClient();
  const Context ctx = Context::Background().WithTimeout(seconds(90));

  CreateMultiIpAddressGroupInput create;
  create.MultiIpAddressGroupName = "mipcall01";
  // The counts below build on this: 3 addresses now, 5 after the increase by 2, and 3 again after
  // two are released.
  create.IpAddressCount = 3;
  create.Placement.emplace().AvailabilityZone = "jp-east-11";
  create.Description = "";
  auto created = client.CreateMultiIpAddressGroup(ctx, &create);
  ASSERT_TRUE(created) << created.error().message();
  // The new group's addresses come as a list; they decode, and so does its time.
  const auto& made = *created->MultiIpAddressGroup;
  ASSERT_TRUE(made.MultiIpAddressGroupId.has_value());
  // The create delay keeps the group pending in the first answer, which is why the wait below is
  // needed.
  EXPECT_EQ(made.Status, "pending");
  EXPECT_TRUE(made.CreateTime.has_value());
  ASSERT_EQ(made.MultiIpAddressNetwork->IpAddressesSet->size(), 3u);
  const std::string id = *made.MultiIpAddressGroupId;

  DescribeMultiIpAddressGroupsInput one;
  one.MultiIpAddressGroupId = std::vector<std::string>{id};
  // Throttled polls are polled through.
  ASSERT_TRUE(ThrottleFaults(2));
  // The first two polls meet the queued throttles; the waiter retries them rather than giving up,
  // then reads the real state.
  auto available =
      MultiIpAddressGroupAvailableWaiter(client, {Quick<MultiIpAddressGroupAvailableWaiterOptions>})
          .WaitForOutput(ctx, one, seconds(20));
  ASSERT_TRUE(available) << available.error().message();
  // The wait can succeed and still hold a null output, so the inner value is checked before the
  // double dereference below.
  ASSERT_TRUE(*available);
  const auto& group = (*(*available)->MultiIpAddressGroupsSet)[0];
  EXPECT_EQ(group.Status, "available");
  EXPECT_EQ(group.MultiIpAddressGroupName, "mipcall01");
  EXPECT_EQ(group.AvailabilityZone, "jp-east-11");
  ASSERT_EQ(group.MultiIpAddressNetwork->IpAddressesSet->size(), 3u);
  EXPECT_TRUE(group.MultiIpAddressNetwork->DefaultGateway.has_value());

  // Reused after each later change: a modification makes the group pending again, and the next
  // step needs it available.
  const MultiIpAddressGroupAvailableWaiter waiter(
      client, {Quick<MultiIpAddressGroupAvailableWaiterOptions>});
  IncreaseMultiIpAddressCountInput grow;
  grow.MultiIpAddressGroupId = id;
  grow.IpAddressCount = 2;
  ASSERT_TRUE(client.IncreaseMultiIpAddressCount(ctx, &grow)) << "increase";
  auto grown = waiter.WaitForOutput(ctx, one, seconds(20));
  ASSERT_TRUE(grown) << grown.error().message();
  // The reference points into grown, which has to stay alive until the two addresses have been
  // copied into the release request.
  const auto& addresses =
      *(*(*grown)->MultiIpAddressGroupsSet)[0].MultiIpAddressNetwork->IpAddressesSet;
  ASSERT_EQ(addresses.size(), 5u);

  ReleaseMultiIpAddressesInput shrink;
  shrink.MultiIpAddressGroupId = id;
  // Takes the last two of the five entries; the size assertion above makes indexes 3 and 4 valid.
  shrink.IpAddress = std::vector<std::string>{*addresses[4].IpAddress, *addresses[3].IpAddress};
  ASSERT_TRUE(client.ReleaseMultiIpAddresses(ctx, &shrink)) << "release";

  // A change still pending when the wait runs out: the time-out text names the waiter.
  ASSERT_TRUE(FakeControl("/_fake/config", R"({"delays": {"multi_ip_address_group_modify": 60}})"));
  ModifyMultiIpAddressGroupAttributeInput rename;
  rename.MultiIpAddressGroupId = id;
  rename.MultiIpAddressGroupName = "mipcall02";
  // The release was made under the short delay, so this wait can end although the delay has since
  // been raised to 60. It has to finish before the rename, or the time-out below could not be put
  // down to the rename alone.
  auto settled = waiter.WaitForOutput(ctx, one, seconds(20));
  ASSERT_TRUE(settled) << settled.error().message();
  ASSERT_TRUE(client.ModifyMultiIpAddressGroupAttribute(ctx, &rename)) << "rename";
  // The rename now stays pending far longer than this waiter is allowed to run, so the wait ends
  // by time-out and not by a state change.
  auto late = MultiIpAddressGroupAvailableWaiter(
                  client, {RunOut<MultiIpAddressGroupAvailableWaiterOptions>})
                  .WaitForOutput(ctx, one, kRunOutWait);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message(),
            "exceeded max wait time for MultiIpAddressGroupAvailable waiter");
  // Completes the pending rename at once; otherwise the group would stay pending beyond the
  // 20-second waits that follow. Restoring the short delay afterwards does the same for later
  // changes.
  ASSERT_TRUE(FakeControl("/_fake/settle", "{}"));
  ASSERT_TRUE(
      FakeControl("/_fake/config", R"({"delays": {"multi_ip_address_group_modify": 0.3}})"));

  // An instance joins (stopped first, as the service asks) and leaves.
  const auto host = Server(client, ctx, "miphost01", /*stopped=*/true);
  // Server returns an empty output when the run fails, so the list is checked before its first
  // entry is read.
  ASSERT_TRUE(host.InstancesSet && !host.InstancesSet->empty());
  // The group operations identify an instance by this server-assigned ID, not by the name it was
  // started with.
  const std::string unique_id = (*host.InstancesSet)[0].InstanceUniqueId.value_or("");
  AssociateMultiIpAddressGroupInput join;
  join.MultiIpAddressGroupId = id;
  join.InstanceUniqueId = unique_id;
  join.UlmixReboot = "false";
  ASSERT_TRUE(client.AssociateMultiIpAddressGroup(ctx, &join)) << "associate";
  // Joining counts as a change to the group, so its members are read only once it is available
  // again.
  auto joined = waiter.WaitForOutput(ctx, one, seconds(20));
  ASSERT_TRUE(joined) << joined.error().message();
  const auto& member = (*(*(*joined)->MultiIpAddressGroupsSet)[0].InstancesSet)[0];
  EXPECT_EQ(member.InstanceId, "miphost01");
  EXPECT_EQ(member.InstanceUniqueId, unique_id);
  // The new name shows that the rename took effect even though the wait for it had timed out: a
  // waiter's time-out does not cancel the change.
  EXPECT_EQ((*(*joined)->MultiIpAddressGroupsSet)[0].MultiIpAddressGroupName, "mipcall02");
  DisassociateMultiIpAddressGroupInput leave;
  leave.MultiIpAddressGroupId = id;
  leave.InstanceUniqueId = unique_id;
  leave.UlmixReboot = "false";
  ASSERT_TRUE(client.DisassociateMultiIpAddressGroup(ctx, &leave)) << "disassociate";
  // The group has to settle after the instance leaves before it is deleted.
  ASSERT_TRUE(waiter.WaitForOutput(ctx, one, seconds(20))) << "after leaving";

  // Deletion: throttled polls are polled through too; only the empty list ends the wait.
  DeleteMultiIpAddressGroupInput del;
  del.MultiIpAddressGroupId = id;
  ASSERT_TRUE(client.DeleteMultiIpAddressGroup(ctx, &del)) << "delete";
  // Queued after the delete is accepted, so the throttles fall on the waiter's first two polls.
  ASSERT_TRUE(ThrottleFaults(2));
  auto gone =
      MultiIpAddressGroupDeletedWaiter(client, {Quick<MultiIpAddressGroupDeletedWaiterOptions>})
          .WaitForOutput(ctx, one, seconds(20));
  ASSERT_TRUE(gone) << gone.error().message();
  ASSERT_TRUE(*gone);
  ASSERT_TRUE((*gone)->MultiIpAddressGroupsSet.has_value());
  EXPECT_TRUE((*gone)->MultiIpAddressGroupsSet->empty());

  // Other actions on the gone group answer its not-found code.
  auto renamed = client.ModifyMultiIpAddressGroupAttribute(ctx, &rename);
  ASSERT_FALSE(renamed);
  // The earlier rename request is sent again unchanged. Modifying a deleted group is an error,
  // while describing it gives the empty list that ended the wait.
  EXPECT_EQ(CodeOf(renamed.error()), kGroupNotFound);

  Terminate(client, ctx, "miphost01");
  // The delays belong to the server, which other tests in the same executable share, so they are
  // set back to zero.
  EXPECT_TRUE(
      FakeControl("/_fake/config",
                  R"({"delays": {"multi_ip_address_group_create": 0,)"
                  R"( "multi_ip_address_group_modify": 0, "multi_ip_address_group_delete": 0}})"));
}

}  // namespace addressing_call_test
}  // namespace skelvane::sdk::computing
