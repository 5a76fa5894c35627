// Response side of the image, ISO-image and upload operations: the image record with its nested
// block devices, placement, distribution ids, product codes and state reason; ISO images with
// their instances; uploads with the imported instance; and the answers that must fail.
#include <chrono>
#include <string>

#include "sdk/service/computing/types/images.h"
#include "sdk/service/computing/types/isoimages.h"
#include "sdk/service/computing/types/uploads.h"
#include "tests/sdk/service/computing/family_fixture_test.h"

namespace skelvane::sdk::computing::family_test {
namespace images_response_test {

// Feeds canned XML answers to a client and checks the records that come back, or the error when a
// value cannot be read. A test hands a body to ClientAnswering, calls one operation on the
// resulting client and compares members of the outcome. The bodies mix letter case, unknown
// elements and repeated elements on purpose, so the expectations pin down how the reader matches,
// skips and merges. Answers that must fail are rows of a table, each pairing a small calling
// function with a body and the expected error text; the strings built for those rows must be
// initialized before the table.
TEST(ImagesResponse, DescribeImagesWholeAnswer) {
  const auto out = ClientAnswering(R"(<DescribeImagesResponse>
  <requestId>r-1</requestId>
  <imagesSet>
    <item>
      <imageId>101</imageId>
      <NAME>Ubuntu Server</NAME>
      <imageOwnerId>durozuzura</imageOwnerId>
      <isPublic>True</isPublic>
      <redistributable>0</redistributable>
      <ulmixIsAllowedDistribution>t</ulmixIsAllowedDistribution>
      <ulmixImageSize>40GB</ulmixImageSize>
      <launchTime>2024-01-02T03:04:05Z</launchTime>
      <ulmixContactUrl>https://example.com</ulmixContactUrl>
      <blockDeviceMapping>
        <item><deviceName>/dev/sda</deviceName>
          <ebs><volumeSize>100</volumeSize><deleteOnTermination>true</deleteOnTermination>
            <diskType>2</diskType><snapshotId/></ebs></item>
        <other><deviceName>skipped</deviceName></other>
      </blockDeviceMapping>
      <placement><availabilityZone>east-11</availabilityZone></placement>
      <Placement><regionName>jp-east-1</regionName></Placement>
      <ulmixDistributionIds><item><distributionId>d1</distributionId></item><item/></ulmixDistributionIds>
      <productCodes><item><productCode>p1</productCode></item></productCodes>
      <stateReason><code>Server.Error</code><message>broken</message></stateReason>
      <unknown><imageId>ignored</imageId></unknown>
    </item>
    <notAnItem><imageId>skipped</imageId></notAnItem>
  </imagesSet>
  <imagesSet><Item><imageId>102</imageId></Item></imagesSet>
</DescribeImagesResponse>)")
                       .DescribeImages(kCtx);
  // Stops the test here on failure, since the lines below dereference the outcome; the streamed
  // message shows why the answer was refused.
  ASSERT_TRUE(out.has_value()) << out.error().message();
  EXPECT_EQ(out->RequestId, "r-1");
  // Two imagesSet elements feed one list: the first gives one record because notAnItem is skipped,
  // the second adds one more from Item, so 1 + 1 = 2.
  ASSERT_EQ(out->ImagesSet->size(), 2u);
  const ImagesSet& img = (*out->ImagesSet)[0];
  EXPECT_EQ(img.ImageId, "101");
  // The answer spells this element NAME, so the match ignores case.
  EXPECT_EQ(img.Name, "Ubuntu Server");
  EXPECT_EQ(img.ImageOwnerId, "durozuzura");
  // Three spellings of a Boolean are covered in a row: True gives true, 0 gives false and t gives
  // true.
  EXPECT_EQ(img.IsPublic, true);
  EXPECT_EQ(img.Redistributable, false);
  EXPECT_EQ(img.UlmixIsAllowedDistribution, true);
  // The answer has no such element, and the member stays unset instead of turning into false.
  EXPECT_FALSE(img.IsGpuConfigurable.has_value());
  EXPECT_EQ(img.UlmixImageSize, "40GB");
  // The expected instant is put together from calendar parts, 2 January 2024 plus 3 h, 4 min and 5
  // s, so the check does not lean on a second time parser.
  EXPECT_EQ(img.LaunchTime->Instant, std::chrono::sys_days{std::chrono::January / 2 / 2024} +
                                         std::chrono::hours(3) + std::chrono::minutes(4) +
                                         std::chrono::seconds(5));
  EXPECT_EQ(img.UlmixContactUrl, "https://example.com");

  // The sibling named other is skipped even though it holds a deviceName; inside a list, the
  // element name decides what counts as an entry.
  ASSERT_EQ(img.BlockDeviceMapping->size(), 1u);
  const auto& bdm = (*img.BlockDeviceMapping)[0];
  EXPECT_EQ(bdm.DeviceName, "/dev/sda");
  // Compared as a number, while the next two members keep their text: true and 2 stay strings
  // here. Changing one of those types would change which answers fail to parse.
  EXPECT_EQ(bdm.Ebs->VolumeSize, 100);
  EXPECT_EQ(bdm.Ebs->DeleteOnTermination, "true");
  EXPECT_EQ(bdm.Ebs->DiskType, "2");
  // An empty element gives a present, empty string, which differs from the unset member left by an
  // absent element.
  EXPECT_EQ(bdm.Ebs->SnapshotId, "");

  // A second placement element fills the same record again.
  EXPECT_EQ(img.Placement->AvailabilityZone, "east-11");
  // The region comes from the second element, spelled Placement, and the zone above from the
  // first. Reading the second must not reset what the first stored.
  EXPECT_EQ(img.Placement->RegionName, "jp-east-1");
  // The empty item still counts as an entry, so the list has two records and the second has no id.
  // Positions in the list therefore follow the answer.
  ASSERT_EQ(img.UlmixDistributionIds->size(), 2u);
  EXPECT_EQ((*img.UlmixDistributionIds)[0].DistributionId, "d1");
  EXPECT_FALSE((*img.UlmixDistributionIds)[1].DistributionId.has_value());
  EXPECT_EQ((*img.ProductCodes)[0].ProductCode, "p1");
  EXPECT_EQ(img.StateReason->Code, "Server.Error");
  EXPECT_EQ(img.StateReason->Message, "broken");

  // This record comes from the second imagesSet, which shows that later lists are appended after
  // earlier ones and do not replace them.
  EXPECT_EQ((*out->ImagesSet)[1].ImageId, "102");
}

TEST(ImagesResponse, SmallImageAnswers) {
  // Without an imagesSet element the list itself stays unset, so a caller has to test for its
  // presence before asking for its size.
  const auto none = ClientAnswering("<R><requestId>r</requestId></R>").DescribeImages(kCtx);
  ASSERT_TRUE(none.has_value()) << none.error().message();
  EXPECT_FALSE(none->ImagesSet.has_value());

  CreateImageOperationInput create;
  create.InstanceId = "web01";
  create.Name = "img";
  const auto created = ClientAnswering(
                           "<CreateImageResponse><imageId>103</imageId>"
                           "<imageState>pending</imageState></CreateImageResponse>")
                           .CreateImageOperation(kCtx, &create);
  ASSERT_TRUE(created.has_value()) << created.error().message();
  EXPECT_EQ(created->ImageId, "103");
  EXPECT_EQ(created->ImageState, "pending");

  // DeleteImage has no Return: whatever its return element holds is skipped.
  DeleteImageInput del;
  del.ImageId = "103";
  const auto deleted = ClientAnswering("<R><requestId>r</requestId><return>maybe</return></R>")
                           .DeleteImage(kCtx, &del);
  ASSERT_TRUE(deleted.has_value()) << deleted.error().message();
  EXPECT_EQ(deleted->RequestId, "r");

  // The answer below uses RETURN and 1, so this case joins the case-blind name match with the
  // numeric spelling of true.
  UlmixAssociateImageInput assoc;
  assoc.ImageId = "103";
  assoc.IsPublic = true;
  const auto associated =
      ClientAnswering("<R><RETURN>1</RETURN></R>").UlmixAssociateImage(kCtx, &assoc);
  ASSERT_TRUE(associated.has_value()) << associated.error().message();
  EXPECT_EQ(associated->Return, true);
}

TEST(ImagesResponse, OperationErrorNamesCreateImageOperation) {
  CreateImageOperationInput in;
  in.InstanceId = "web01";
  in.Name = "img";
  const auto out = ClientAnswering(
                       "<Response><Errors><Error><Code>Client.InvalidParameterNotFound.Instance"
                       "</Code><Message>m</Message></Error></Errors></Response>",
                       400)
                       .CreateImageOperation(kCtx, &in);
  ASSERT_FALSE(out.has_value());
  // Searching backwards from position 0 can match only at the start, so a result of 0 means the
  // message begins with this prefix. The rest of the message is left unchecked. The prefix carries
  // the method name CreateImageOperation, with its suffix.
  EXPECT_EQ(out.error().message().rfind("operation error computing: CreateImageOperation, ", 0), 0u)
      << out.error().message();
}

TEST(IsoImagesResponse, DescribeIsoImages) {
  const auto out = ClientAnswering(R"(<R>
  <isoImagesSet>
    <item>
      <isoImageId>iso1</isoImageId>
      <createdTime>yesterday</createdTime>
      <expiredTime>2024/01/02</expiredTime>
      <isoImageSize>4.7GB</isoImageSize>
      <instancesSet><item><instanceId>web01</instanceId><instanceUniqueId>u1</instanceUniqueId></item>
        <other/></instancesSet>
    </item>
  </isoImagesSet>
  <ISOIMAGESSET><item><isoImageName>second</isoImageName></item></ISOIMAGESSET>
</R>)")
                       .DescribeIsoImages(kCtx);
  ASSERT_TRUE(out.has_value()) << out.error().message();
  ASSERT_EQ(out->IsoImagesSet->size(), 2u);
  const IsoImagesSet& iso = (*out->IsoImagesSet)[0];
  // Both times of this record are plain text: yesterday and 2024/01/02 come through unchanged,
  // whereas the launch time of an image has to parse.
  EXPECT_EQ(iso.IsoImageId, "iso1");
  EXPECT_EQ(iso.CreatedTime, "yesterday");
  EXPECT_EQ(iso.ExpiredTime, "2024/01/02");
  EXPECT_EQ(iso.IsoImageSize, "4.7GB");
  // The empty other element beside the item adds no instance.
  ASSERT_EQ(iso.InstancesSet->size(), 1u);
  EXPECT_EQ((*iso.InstancesSet)[0].InstanceUniqueId, "u1");
  // The second list arrives as ISOIMAGESSET and still lands in the same vector, behind iso1.
  EXPECT_EQ((*out->IsoImagesSet)[1].IsoImageName, "second");

  UploadIsoImageInput up;
  up.IsoUrl = "https://example.com/a.iso";
  const auto uploaded = ClientAnswering("<R><return>False</return></R>").UploadIsoImage(kCtx, &up);
  ASSERT_TRUE(uploaded.has_value()) << uploaded.error().message();
  // A false Return is data, not a failure: the outcome holds a value and the caller must look at
  // the member.
  EXPECT_EQ(uploaded->Return, false);
}

TEST(UploadsResponse, DescribeUploads) {
  // No RequestId member: the requestId element leaves no trace. A second importInstance and a
  // second image fill the same records again.
  const auto out = ClientAnswering(R"(<R>
  <requestId>r</requestId>
  <uploads>
    <item>
      <conversionTaskId>12</conversionTaskId>
      <expirationTime>soon</expirationTime>
      <importInstance>
        <availabilityZone>east-11</availabilityZone>
        <image><format>VMDK</format></image>
        <image><size>5368709120</size></image>
      </importInstance>
      <importInstance><instanceId>web01</instanceId></importInstance>
    </item>
    <upload><conversionTaskId>99</conversionTaskId></upload>
  </uploads>
  <uploads><item><conversionTaskId>-3</conversionTaskId></item></uploads>
</R>)")
                       .DescribeUploads(kCtx);
  ASSERT_TRUE(out.has_value()) << out.error().message();
  // One item from each uploads element makes two; the entry named upload, with task id 99, is
  // skipped.
  ASSERT_EQ(out->Uploads->size(), 2u);
  const Uploads& up = (*out->Uploads)[0];
  EXPECT_EQ(up.ConversionTaskId, 12);
  EXPECT_EQ(up.ExpirationTime, "soon");
  // The zone comes from the first importInstance and the instance id from the second, so the merge
  // keeps members that the later element does not mention.
  EXPECT_EQ(up.ImportInstance->AvailabilityZone, "east-11");
  EXPECT_EQ(up.ImportInstance->InstanceId, "web01");
  // The merge works one level deeper too: the format is from the first image element and the size
  // from the second.
  EXPECT_EQ(up.ImportInstance->Image->Format, "VMDK");
  EXPECT_EQ(up.ImportInstance->Image->Size, 5'368'709'120);  // 5 GiB: past 32 bits
  // A negative id is accepted, so the member is signed and no range check is applied while
  // reading.
  EXPECT_EQ((*out->Uploads)[1].ConversionTaskId, -3);

  CancelUploadInput cancel;
  // The request takes the task id as text, though the response above delivers it as a number.
  cancel.ConversionTaskId = "12";
  const auto cancelled =
      ClientAnswering("<R><return>true</return></R>").CancelUpload(kCtx, &cancel);
  ASSERT_TRUE(cancelled.has_value()) << cancelled.error().message();
  EXPECT_EQ(cancelled->Return, true);
}

// The calling functions share one signature, so a table row can name any of them; Drop reduces the
// typed outcome to the Status they return.
Status DescribeAllImages(const Client& c) {
  return Drop(c.DescribeImages(kCtx));
}

Status ModifyImage(const Client& c) {
  ModifyImageAttributeInput in;
  in.ImageId = "i";
  return Drop(c.ModifyImageAttribute(kCtx, &in));
}

Status AttachIso(const Client& c) {
  AttachIsoImageInput in;
  in.InstanceUniqueId = "u";
  in.IsoImageId = "i";
  return Drop(c.AttachIsoImage(kCtx, &in));
}

Status DescribeAllUploads(const Client& c) {
  return Drop(c.DescribeUploads(kCtx));
}

Status Cancel(const Client& c) {
  CancelUploadInput in;
  in.ConversionTaskId = "1";
  return Drop(c.CancelUpload(kCtx, &in));
}

// Wraps the fragment in the least XML that leads to an image record. For example, <isPublic/>
// becomes one item inside imagesSet under the root R.
std::string OneImage(const char* inner) {
  return std::string("<R><imagesSet><item>") + inner + "</item></imagesSet></R>";
}

constexpr const char* kNotBool = "expected Boolean to be of type *bool";

// These strings live at namespace scope because the table keeps their c_str() pointers. They must
// also stay above it: objects in one source file are initialized in order of definition, and a row
// must not read a string that is not yet built.
const std::string kIsPublicEmpty = OneImage("<isPublic/>");
const std::string kIsPublicYes = OneImage("<isPublic>yes</isPublic>");
const std::string kVolumeSizeUnit = OneImage(
    "<blockDeviceMapping><item><ebs><volumeSize>100GB</volumeSize></ebs></item>"
    "</blockDeviceMapping>");
// An empty element is fine for text but not for a number, as there are no digits to parse.
const std::string kVolumeSizeEmpty =
    OneImage("<blockDeviceMapping><item><ebs><volumeSize/></ebs></item></blockDeviceMapping>");
const std::string kLaunchDateOnly = OneImage("<launchTime>2024-01-02</launchTime>");

// The last column is a piece of the expected error, either a fixed phrase or the offending text
// itself, such as 100GB or ct-1.
const BadAnswerCase kBadAnswers[] = {
    {"IsPublicEmpty", DescribeAllImages, kIsPublicEmpty.c_str(), kNotBool},
    {"IsPublicYes", DescribeAllImages, kIsPublicYes.c_str(), kNotBool},
    {"VolumeSizeWithUnit", DescribeAllImages, kVolumeSizeUnit.c_str(), "100GB"},
    {"VolumeSizeEmpty", DescribeAllImages, kVolumeSizeEmpty.c_str(), "invalid syntax"},
    {"LaunchTimeDateOnly", DescribeAllImages, kLaunchDateOnly.c_str(),
     "unable to parse time string, "},
    {"ModifyImageReturnEmpty", ModifyImage, "<R><return/></R>", kNotBool},
    {"AttachIsoReturnEmpty", AttachIso, "<R><return></return></R>", kNotBool},
    {"ConversionTaskLetters", DescribeAllUploads,
     "<R><uploads><item><conversionTaskId>ct-1</conversionTaskId></item></uploads></R>", "ct-1"},
    {"ConversionTaskEmpty", DescribeAllUploads,
     "<R><uploads><item><conversionTaskId/></item></uploads></R>", "invalid syntax"},
    {"CancelReturnEmpty", Cancel, "<R><return/></R>", kNotBool},
};

// Runs the shared suite once per row. CaseName supplies the suffix of each test name, and
// GoogleTest requires those suffixes to be unique and built from letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(ImagesIsoImagesUploads, StorageBadAnswer, ::testing::ValuesIn(kBadAnswers),
                         CaseName<BadAnswerCase>);

}  // namespace images_response_test
}  // namespace skelvane::sdk::computing::family_test
