// Request side of the image, ISO-image and upload operations: exact form bodies (the renamed
// launch-permission lists, entries that keep their number, nested records with nothing set, the
// CreateImage action) and the texts of missing members.
#include <string>

#include "sdk/service/computing/types/images.h"
#include "sdk/service/computing/types/isoimages.h"
#include "sdk/service/computing/types/uploads.h"
#include "tests/sdk/service/computing/family_fixture_test.h"

namespace skelvane::sdk::computing::family_test {
namespace images_request_test {

// Each row fills an input, sends it through a client and states the exact form body that must
// leave it. The keys come out in alphabetical order, not in the order of assignment, so a new row
// has to list them sorted. The lambdas may capture nothing, because a row stores a plain function
// pointer. The second table does the same for ISO images and uploads, and the last one holds calls
// that must stop with an error text before a request is made.
const CallCase kImageBodies[] = {
    {"DescribeWithoutInput", [](const Client& c) { return Drop(c.DescribeImages(kCtx)); },
     "Action=DescribeImages&Version=3.0"},
    {"DescribeAsTheDataSourceDoes",
     [](const Client& c) {
       DescribeImagesInput in;
       // The blanks of the name are written as plus signs in the form body.
       in.ImageName = Strings({"Ubuntu Server 22.04"});
       // A list with one empty text is not an empty list: the entry keeps its number and gives
       // Owner.1= with no value.
       in.Owner = Strings({""});
       return Drop(c.DescribeImages(kCtx, &in));
     },
     "Action=DescribeImages&ImageName.1=Ubuntu+Server+22.04&Owner.1=&Version=3.0"},
    {"DescribeEmptyAndRepeatedEntries",
     [](const Client& c) {
       DescribeImagesInput in;
       // A list that is present but has no entries is written as the bare key ImageId= without a
       // number; a list that was never set leaves no key at all.
       in.ImageId.emplace();
       // Repeated values are neither merged nor dropped; each gets its own number.
       in.ExecutableBy = Strings({"self", "self"});
       return Drop(c.DescribeImages(kCtx, &in));
     },
     "Action=DescribeImages&ExecutableBy.1=self&ExecutableBy.2=self&ImageId=&Version=3.0"},
    {"CreateSendsCreateImage",
     [](const Client& c) {
       // The type and the method are called CreateImageOperation, but the Action sent must be
       // CreateImage.
       CreateImageOperationInput in;
       // An empty text counts as given, so the check for required members passes and InstanceId=
       // is sent. The row CreateImageWithoutInput shows the opposite case.
       in.InstanceId = "";
       in.Name = "";
       // A flag set to false is written out; only an unset flag is left out.
       in.LeftInstance = false;
       in.NoReboot = true;
       // The nested record has no key of its own; its name becomes the prefix of its member, as in
       // Placement.RegionName.
       in.Placement.emplace().RegionName = "jp-west-1";
       return Drop(c.CreateImageOperation(kCtx, &in));
     },
     "Action=CreateImage&InstanceId=&LeftInstance=false&Name=&NoReboot=true&"
     "Placement.RegionName=jp-west-1&Version=3.0"},
    {"CreateEmptyPlacementWritesNothing",
     [](const Client& c) {
       CreateImageOperationInput in;
       in.InstanceId = "web01";
       in.Name = "img";
       in.Description = "d";
       // A present record with no member set writes nothing, unlike a present list with no
       // entries, which writes its bare key.
       in.Placement.emplace();
       return Drop(c.CreateImageOperation(kCtx, &in));
     },
     "Action=CreateImage&Description=d&InstanceId=web01&Name=img&Version=3.0"},
    {"ModifyLaunchPermissionsAndProductCodes",
     [](const Client& c) {
       ModifyImageAttributeInput in;
       in.ImageId = "i1";
       // This empty Attribute leaves no key in the body, although the empty product code below
       // does. The next row shows the key once there is a value.
       in.Attribute = "";
       auto& perm = in.LaunchPermission.emplace();
       // Makes two entries and fills only the second. The first writes nothing but still uses up
       // number 1, so the group is sent as LaunchPermission.Add.2.Group. The member's
       // ListOfRequest prefix does not appear in the key.
       perm.ListOfRequestAdd.emplace(2);
       (*perm.ListOfRequestAdd)[1].Group = "all";
       // The empty list inside the record follows the same rule as one at the top level and gives
       // LaunchPermission.Remove= with the record's prefix.
       perm.ListOfRequestRemove.emplace();
       in.ProductCode = Strings({""});
       in.Value = "v";
       return Drop(c.ModifyImageAttribute(kCtx, &in));
     },
     "Action=ModifyImageAttribute&ImageId=i1&LaunchPermission.Add.2.Group=all&"
     "LaunchPermission.Remove=&ProductCode.1=&Value=v&Version=3.0"},
    {"ModifyRemoveEntryAndEmptyProductCodes",
     [](const Client& c) {
       ModifyImageAttributeInput in;
       in.ImageId = "i1";
       in.Attribute = "ulmixContactUrl";
       // Creates the list with a single entry and takes a reference to it, so the two assignments
       // below fill entry number 1.
       auto& rm = in.LaunchPermission.emplace().ListOfRequestRemove.emplace(1).back();
       // Set before Group on purpose of the row's data, yet Group comes first in the expected body
       // because the keys are sorted.
       rm.UserId = "u1";
       rm.Group = "g";
       in.ProductCode.emplace();
       return Drop(c.ModifyImageAttribute(kCtx, &in));
     },
     "Action=ModifyImageAttribute&Attribute=ulmixContactUrl&ImageId=i1&"
     "LaunchPermission.Remove.1.Group=g&LaunchPermission.Remove.1.UserId=u1&ProductCode=&"
     "Version=3.0"},
    {"AssociateFlagsAndDistributionIds",
     [](const Client& c) {
       UlmixAssociateImageInput in;
       in.ImageId = "i1";
       // IsPublic is a required member, and false satisfies that: what counts is that it is set,
       // not its value.
       in.IsPublic = false;
       in.IsRedistribute = true;
       in.DistributionId = Strings({"d1", "d2"});
       return Drop(c.UlmixAssociateImage(kCtx, &in));
     },
     "Action=UlmixAssociateImage&DistributionId.1=d1&DistributionId.2=d2&ImageId=i1&"
     "IsPublic=false&IsRedistribute=true&Version=3.0"},
    {"Delete",
     [](const Client& c) {
       DeleteImageInput in;
       in.ImageId = "i1";
       return Drop(c.DeleteImage(kCtx, &in));
     },
     "Action=DeleteImage&ImageId=i1&Version=3.0"},
};

// The suite is instantiated twice in this file, so the two prefixes must differ. The row names end
// up in the test names and must be unique within their table.
INSTANTIATE_TEST_SUITE_P(Images, StorageRequestBody, ::testing::ValuesIn(kImageBodies),
                         CaseName<CallCase>);

// The values have three states: nullopt writes no Value key, an empty vector writes the bare key
// Value=, and entries are numbered from 1. An empty name leaves out the Name key, as the rows
// below show.
RequestFilter IsoFilter(const char* name, std::optional<std::vector<std::string>> values) {
  RequestFilter f;
  f.Name = name;
  f.ListOfRequestValue = std::move(values);
  return f;
}

const CallCase kIsoAndUploadBodies[] = {
    {"DescribeIsoWithoutInput", [](const Client& c) { return Drop(c.DescribeIsoImages(kCtx)); },
     "Action=DescribeIsoImages&Version=3.0"},
    {"DescribeIsoPlainIdAndEmptyFilter",
     [](const Client& c) {
       DescribeIsoImagesInput in;
       // A single text, not a list as in DescribeImages, so its key carries no number.
       in.IsoImageId = "iso1";
       // The list has one entry, but that entry has neither a name nor values, so no Filter key is
       // written at all. This differs from the empty list further down, which gives Filter=.
       in.Filter = {IsoFilter("", std::nullopt)};
       return Drop(c.DescribeIsoImages(kCtx, &in));
     },
     "Action=DescribeIsoImages&IsoImageId=iso1&Version=3.0"},
    {"DescribeIsoFilters",
     [](const Client& c) {
       DescribeIsoImagesInput in;
       // The first filter has no name and gives only Filter.1.Value.1=x; the second gives its name
       // and a bare Filter.2.Value=. The empty vector is spelled out because a plain {} would make
       // the optional empty and drop that key.
       in.Filter = {IsoFilter("", Strings({"x"})), IsoFilter("size", std::vector<std::string>{})};
       return Drop(c.DescribeIsoImages(kCtx, &in));
     },
     "Action=DescribeIsoImages&Filter.1.Value.1=x&Filter.2.Name=size&Filter.2.Value=&Version=3.0"},
    {"DescribeIsoEmptyFilterList",
     [](const Client& c) {
       DescribeIsoImagesInput in;
       // Present without entries, so the bare key Filter= is sent.
       in.Filter.emplace();
       return Drop(c.DescribeIsoImages(kCtx, &in));
     },
     "Action=DescribeIsoImages&Filter=&Version=3.0"},
    {"AttachIsoEmptyTexts",
     [](const Client& c) {
       AttachIsoImageInput in;
       // Both required texts are empty but set, so the call goes out; leaving them unset gives the
       // error of AttachIsoWithoutInput.
       in.InstanceUniqueId = "";
       in.IsoImageId = "";
       return Drop(c.AttachIsoImage(kCtx, &in));
     },
     "Action=AttachIsoImage&InstanceUniqueId=&IsoImageId=&Version=3.0"},
    {"DetachIso",
     [](const Client& c) {
       DetachIsoImageInput in;
       in.InstanceUniqueId = "u1";
       in.IsoImageId = "iso1";
       return Drop(c.DetachIsoImage(kCtx, &in));
     },
     "Action=DetachIsoImage&InstanceUniqueId=u1&IsoImageId=iso1&Version=3.0"},
    {"UploadIso",
     [](const Client& c) {
       UploadIsoImageInput in;
       // Contains the characters that separate parts of a URL or a form, to show that they are
       // escaped within the value: the colon becomes %3A, the slash %2F, the question mark %3F and
       // the equals sign %3D.
       in.IsoUrl = "https://example.com/a.iso?x=1";
       in.AvailabilityZone = "east-11";
       // Optional and empty, but set, so Description= still appears in the body.
       in.Description = "";
       in.IsoImageName = "a";
       return Drop(c.UploadIsoImage(kCtx, &in));
     },
     "Action=UploadIsoImage&AvailabilityZone=east-11&Description=&IsoImageName=a&"
     "IsoUrl=https%3A%2F%2Fexample.com%2Fa.iso%3Fx%3D1&Version=3.0"},
    {"DeleteIso",
     [](const Client& c) {
       DeleteIsoImageInput in;
       in.IsoImageId = "iso1";
       return Drop(c.DeleteIsoImage(kCtx, &in));
     },
     "Action=DeleteIsoImage&IsoImageId=iso1&Version=3.0"},
    {"DescribeUploadsTwoTasks",
     [](const Client& c) {
       DescribeUploadsInput in;
       // Task IDs are texts, so a number and a word may stand side by side, and they keep their
       // order.
       in.ConversionTaskId = Strings({"12", "task"});
       return Drop(c.DescribeUploads(kCtx, &in));
     },
     "Action=DescribeUploads&ConversionTaskId.1=12&ConversionTaskId.2=task&Version=3.0"},
    {"DescribeUploadsEmptyList",
     [](const Client& c) {
       DescribeUploadsInput in;
       in.ConversionTaskId.emplace();
       return Drop(c.DescribeUploads(kCtx, &in));
     },
     "Action=DescribeUploads&ConversionTaskId=&Version=3.0"},
    {"CancelUploadEmptyTask",
     [](const Client& c) {
       CancelUploadInput in;
       // For CancelUpload the same member name holds one text instead of a list. The body
       // therefore has no number even when a value is given, and the empty text passes the
       // required check.
       in.ConversionTaskId = "";
       return Drop(c.CancelUpload(kCtx, &in));
     },
     "Action=CancelUpload&ConversionTaskId=&Version=3.0"},
};

INSTANTIATE_TEST_SUITE_P(IsoImagesAndUploads, StorageRequestBody,
                         ::testing::ValuesIn(kIsoAndUploadBodies), CaseName<CallCase>);

// Here the expected text is that of the whole error: the operation, the number of missing members,
// then one line for each, with a line break after the last one too. All missing members are
// reported together, not just the first. A call without an input is checked like one whose members
// are all unset.
const CallCase kMissing[] = {
    {"CreateImageWithoutInput", [](const Client& c) { return Drop(c.CreateImageOperation(kCtx)); },
     "operation error computing: CreateImageOperation, 2 validation error(s) found.\n"
     "- missing required field, CreateImageOperationInput.InstanceId.\n"
     "- missing required field, CreateImageOperationInput.Name.\n"},
    {"DeleteImageWithoutId", [](const Client& c) { return Drop(c.DeleteImage(kCtx)); },
     "operation error computing: DeleteImage, 1 validation error(s) found.\n"
     "- missing required field, DeleteImageInput.ImageId.\n"},
    {"ModifyImageWithoutId",
     [](const Client& c) {
       // Sets other members but not ImageId, so the error must name exactly that one.
       ModifyImageAttributeInput in;
       in.Attribute = "description";
       in.Value = "x";
       return Drop(c.ModifyImageAttribute(kCtx, &in));
     },
     "operation error computing: ModifyImageAttribute, 1 validation error(s) found.\n"
     "- missing required field, ModifyImageAttributeInput.ImageId.\n"},
    {"AssociateWithoutAnything", [](const Client& c) { return Drop(c.UlmixAssociateImage(kCtx)); },
     "operation error computing: UlmixAssociateImage, 2 validation error(s) found.\n"
     "- missing required field, UlmixAssociateImageInput.ImageId.\n"
     "- missing required field, UlmixAssociateImageInput.IsPublic.\n"},
    {"AssociateWithoutIsPublic",
     [](const Client& c) {
       UlmixAssociateImageInput in;
       in.ImageId = "i1";
       // The optional flag is set to false while IsPublic stays unset, so exactly one error is
       // expected and it must name IsPublic.
       in.IsRedistribute = false;
       return Drop(c.UlmixAssociateImage(kCtx, &in));
     },
     "operation error computing: UlmixAssociateImage, 1 validation error(s) found.\n"
     "- missing required field, UlmixAssociateImageInput.IsPublic.\n"},
    {"AttachIsoWithoutInput", [](const Client& c) { return Drop(c.AttachIsoImage(kCtx)); },
     "operation error computing: AttachIsoImage, 2 validation error(s) found.\n"
     "- missing required field, AttachIsoImageInput.InstanceUniqueId.\n"
     "- missing required field, AttachIsoImageInput.IsoImageId.\n"},
    {"DetachIsoWithoutImage",
     [](const Client& c) {
       DetachIsoImageInput in;
       in.InstanceUniqueId = "u1";
       return Drop(c.DetachIsoImage(kCtx, &in));
     },
     "operation error computing: DetachIsoImage, 1 validation error(s) found.\n"
     "- missing required field, DetachIsoImageInput.IsoImageId.\n"},
    {"DeleteIsoWithoutInput", [](const Client& c) { return Drop(c.DeleteIsoImage(kCtx)); },
     "operation error computing: DeleteIsoImage, 1 validation error(s) found.\n"
     "- missing required field, DeleteIsoImageInput.IsoImageId.\n"},
    {"UploadIsoWithoutUrl",
     [](const Client& c) {
       UploadIsoImageInput in;
       // Only the URL is reported, which shows that the zone and the description, also unset here,
       // are optional.
       in.IsoImageName = "a";
       return Drop(c.UploadIsoImage(kCtx, &in));
     },
     "operation error computing: UploadIsoImage, 1 validation error(s) found.\n"
     "- missing required field, UploadIsoImageInput.IsoUrl.\n"},
    {"CancelUploadWithoutInput", [](const Client& c) { return Drop(c.CancelUpload(kCtx)); },
     "operation error computing: CancelUpload, 1 validation error(s) found.\n"
     "- missing required field, CancelUploadInput.ConversionTaskId.\n"},
};

// One table serves all three families, since the row itself names its operation through the
// function it calls.
INSTANTIATE_TEST_SUITE_P(ImagesIsoImagesUploads, StorageMissingMembers,
                         ::testing::ValuesIn(kMissing), CaseName<CallCase>);

}  // namespace images_request_test
}  // namespace skelvane::sdk::computing::family_test
