// The volume operations and the four volume waiters against the fake cloud over real HTTPS, with
// short state delays so that every waiter polls more than once, and the not-found code of a
// volume that is gone; the key-pair and image look-up roads of the provider likewise. Runs in the
// fake-cloud test executable, whose environment starts the server and points the client at it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "sdk/runtime/errors.h"
#include "sdk/service/computing/api_client.h"
#include "sdk/service/computing/api_op_volumes.h"
#include "sdk/service/computing/types/images.h"
#include "sdk/service/computing/types/instances.h"
#include "sdk/service/computing/types/keypairs.h"
#include "sdk/service/computing/types/volumes.h"
#include "sdk/skelvane/config.h"
#include "tests/sdk/service/computing/fake_cloud_call_test.h"

namespace skelvane::sdk::computing {
namespace volumes_call_test {

using std::chrono::milliseconds;
using std::chrono::seconds;

// One volume is taken from creation to deletion beside a running instance. After each change a
// waiter polls until the fake reports the new state, because the change only takes effect after
// the configured delay. The describe input `one` serves every waiter as well as the not-found
// check near the end.
TEST(VolumeCall, LifecycleWithWaiters) {
  // These delays are held by the server, not by the client, so they would carry over to later
  // tests; the last statement of the test sets them back to 0.
  ASSERT_TRUE(ConfigureFake(R"({"delays": {"volume_create": 0.2, "volume_attach": 0.2,)"
                            R"( "volume_detach": 0.2, "volume_delete": 0.2}})"));
  const Client client = FakeClient();
  // The 60 seconds cover the test as a whole, while the 20 seconds handed to each waiter bound a
  // single wait.
  const Context ctx = Context::Background().WithTimeout(seconds(60));

  auto host = RunMini(client, ctx, "volhost01");
  ASSERT_TRUE(host) << host.error().message();

  CreateVolumeInput create;
  create.Size = 40;
  create.VolumeId = "vcall01";
  // Set but empty, which is not the same as unset: the member still goes out, as "Description=".
  create.Description = "";
  create.DiskType = "2";
  auto created = client.CreateVolume(ctx, &create);
  ASSERT_TRUE(created) << created.error().message();
  EXPECT_EQ(created->VolumeId, "vcall01");
  // The create answer carries the size as a number, the describe answer below as text, hence 40
  // here and "40" there.
  EXPECT_EQ(created->Size, 40);

  DescribeVolumesInput one;
  one.VolumeId = std::vector<std::string>{"vcall01"};
  auto available = VolumeAvailableWaiter(client, {Quick<VolumeAvailableWaiterOptions>})
                       .WaitForOutput(ctx, one, seconds(20));
  ASSERT_TRUE(available) << available.error().message();
  // There are two layers to unwrap: the result says whether the wait succeeded, the optional
  // inside it whether the last poll produced an output. Both must hold before the volume list is
  // read.
  ASSERT_TRUE(*available);
  EXPECT_EQ((*(*available)->VolumeSet)[0].Size, "40");

  AttachVolumeInput attach;
  attach.VolumeId = "vcall01";
  attach.InstanceId = "volhost01";
  auto attached = client.AttachVolume(ctx, &attach);
  ASSERT_TRUE(attached) << attached.error().message();
  // This waiter looks at the status of the volume, the next one at the status of its attachments.
  // Both are needed, since a volume can be "in-use" while an attachment is still "attaching".
  auto in_use = VolumeInUseWaiter(client, {Quick<VolumeInUseWaiterOptions>})
                    .WaitForOutput(ctx, one, seconds(20));
  ASSERT_TRUE(in_use) << in_use.error().message();
  auto linked = VolumeAttachedWaiter(client, {Quick<VolumeAttachedWaiterOptions>})
                    .WaitForOutput(ctx, one, seconds(20));
  ASSERT_TRUE(linked) << linked.error().message();
  // Read from the answer that ended the wait, without another describe. Indexing the first
  // attachment relies on the waiter not succeeding while there are no attachments.
  const auto& att = (*(*(*linked)->VolumeSet)[0].AttachmentSet)[0];
  EXPECT_EQ(att.InstanceId, "volhost01");
  EXPECT_EQ(att.Status, "attached");

  DetachVolumeInput detach;
  detach.VolumeId = "vcall01";
  detach.InstanceId = "volhost01";
  detach.Agreement = true;
  ASSERT_TRUE(client.DetachVolume(ctx, &detach)) << "detach";
  // The volume has to be back to "available" before it is deleted, so the delete below never meets
  // one that is still detaching.
  auto freed = VolumeAvailableWaiter(client, {Quick<VolumeAvailableWaiterOptions>})
                   .WaitForOutput(ctx, one, seconds(20));
  ASSERT_TRUE(freed) << freed.error().message();

  DeleteVolumeInput del;
  del.VolumeId = "vcall01";
  auto deleted = client.DeleteVolume(ctx, &del);
  ASSERT_TRUE(deleted) << deleted.error().message();
  auto gone = VolumeDeletedWaiter(client, {Quick<VolumeDeletedWaiterOptions>})
                  .WaitForOutput(ctx, one, seconds(20));
  ASSERT_TRUE(gone) << gone.error().message();
  EXPECT_FALSE(*gone);  // ended on the not-found error: no output

  // What the volume resource reads as "gone", from every call it makes on a missing volume.
  const std::string kGone = "Client.InvalidParameterNotFound.Volume";
  // The inputs of the earlier successful calls are used again unchanged, so the missing volume is
  // what makes them fail. The instance volhost01 still exists at this point, which keeps the
  // attach and detach errors about the volume and not about the instance.
  auto described = client.DescribeVolumes(ctx, &one);
  ASSERT_FALSE(described);
  EXPECT_EQ(CodeOf(described.error()), kGone);
  auto reattached = client.AttachVolume(ctx, &attach);
  ASSERT_FALSE(reattached);
  EXPECT_EQ(CodeOf(reattached.error()), kGone);
  auto redetached = client.DetachVolume(ctx, &detach);
  ASSERT_FALSE(redetached);
  EXPECT_EQ(CodeOf(redetached.error()), kGone);

  // Terminated only after the not-found checks, which name this instance. A failed EXPECT lets the
  // test go on, so the delays are reset even when the termination fails.
  TerminateInstancesInput term;
  term.InstanceId = std::vector<std::string>{"volhost01"};
  EXPECT_TRUE(client.TerminateInstances(ctx, &term));
  EXPECT_TRUE(ConfigureFake(R"({"delays": {"volume_create": 0, "volume_attach": 0,)"
                            R"( "volume_detach": 0, "volume_delete": 0}})"));
}

// A key pair is imported, changed, read back and deleted; the describe input `one` is used before
// and after the deletion, so its two results differ only through the delete.
TEST(KeyPairCall, ImportDescribeModifyDelete) {
  const Client client = FakeClient();
  const Context ctx = Context::Background().WithTimeout(seconds(30));

  ImportKeyPairInput imp;
  imp.KeyName = "kpcall01";
  imp.PublicKeyMaterial = "c3NoLWVkMjU1MTkgQUFBQUMzTnphQzFsWkRJMU5URTVBQUFBSUdHNitiL2s=";
  imp.Description = "";
  auto imported = client.ImportKeyPair(ctx, &imp);
  ASSERT_TRUE(imported) << imported.error().message();
  EXPECT_EQ(imported->KeyName, "kpcall01");

  UlmixModifyKeyPairAttributeInput mod;
  mod.KeyName = "kpcall01";
  mod.Attribute = "description";
  // The ampersand and the blanks have a meaning of their own in a form body. The text comes back
  // whole only if the client escapes it and the server reverses that.
  mod.Value = "ci & cd";
  auto modified = client.UlmixModifyKeyPairAttribute(ctx, &mod);
  ASSERT_TRUE(modified) << modified.error().message();
  EXPECT_EQ(modified->Return, true);

  DescribeKeyPairsInput one;
  one.KeyName = std::vector<std::string>{"kpcall01"};
  auto described = client.DescribeKeyPairs(ctx, &one);
  ASSERT_TRUE(described) << described.error().message();
  // An ASSERT, because the next lines index the first element.
  ASSERT_EQ(described->KeySet->size(), 1u);
  EXPECT_EQ((*described->KeySet)[0].Description, "ci & cd");
  // Changing the description must leave the fingerprint as the import reported it.
  EXPECT_EQ((*described->KeySet)[0].KeyFingerprint, imported->KeyFingerprint);

  DeleteKeyPairInput del;
  del.KeyName = "kpcall01";
  ASSERT_TRUE(client.DeleteKeyPair(ctx, &del)) << "delete";
  auto missing = client.DescribeKeyPairs(ctx, &one);
  ASSERT_FALSE(missing);
  EXPECT_EQ(CodeOf(missing.error()), "Client.InvalidParameterNotFound.KeyPair");
}

TEST(ImageCall, LookUpByNameAndOwner) {
  const Client client = FakeClient();
  const Context ctx = Context::Background().WithTimeout(seconds(30));
  // The same name finds 2 images without an owner and 1 with the owner "self", so the second row
  // shows that the owner filter narrows the result. The third row shows that an unknown name is a
  // successful call with nothing found, not an error as for volumes and key pairs.
  const struct {
    const char* name;
    const char* owner;
    std::size_t found;
  } cases[] = {{"Shared Base Image", "", 2}, {"Shared Base Image", "self", 1}, {"none", "", 0}};
  for (const auto& c : cases) {
    DescribeImagesInput in;
    in.ImageName = std::vector<std::string>{c.name};
    // For the rows without an owner this is a list holding one empty string, not an unset member,
    // and it must not filter anything out.
    in.Owner = std::vector<std::string>{c.owner};
    auto out = client.DescribeImages(ctx, &in);
    ASSERT_TRUE(out) << out.error().message();
    // The list may be absent when nothing matches; absent and empty both count as 0.
    const std::size_t n = out->ImagesSet ? out->ImagesSet->size() : 0;
    EXPECT_EQ(n, c.found) << c.name << " / " << c.owner;
    // Only the "self" row expects a single image, so the exact image is checked there.
    if (n == 1) {
      EXPECT_EQ((*out->ImagesSet)[0].ImageId, "2002");
      EXPECT_EQ((*out->ImagesSet)[0].Name, "Shared Base Image");
      EXPECT_TRUE((*out->ImagesSet)[0].ImageOwnerId.has_value());
    }
  }
}

}  // namespace volumes_call_test
}  // namespace skelvane::sdk::computing
