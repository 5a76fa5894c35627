// Request side of the volume operations through the real client pipeline (the exact form body,
// the texts of missing members), and the two request suites that the key-pair and image tables
// instantiate as well.
#include <memory>
#include <optional>
#include <string>

#include "sdk/service/computing/types/volumes.h"
#include "tests/sdk/service/computing/family_fixture_test.h"

namespace skelvane::sdk::computing::family_test {
namespace volumes_request_test {

namespace mw = middleware;

// Never reached: every call here stops at the end of the serialize phase.
class NoNetwork final : public HttpClient {
 public:
  // Fails instead of sending, so a call that got past the capturing step would still end in an
  // error without touching the network.
  Result<HttpResponse> Do(const Context&, const HttpRequest&) override {
    return std::unexpected(errors::New("unexpected send"));
  }
};

// A client whose calls stop right after the operation's encoder and keep the form body it wrote
// (before the signer adds its keys); `body` stays empty when the call never got that far.
struct Capture {
  // Has to stay declared before `client`, whose initializer passes it to Make: members are
  // initialized in the order of declaration. It is shared because the step stored in the client's
  // options writes to it later, after Make has returned.
  std::shared_ptr<std::optional<std::string>> body = std::make_shared<std::optional<std::string>>();
  Client client = Client::New(Make(body));

  // Static, since it runs while the Capture object is still under construction and may use nothing
  // but its argument.
  static Options Make(std::shared_ptr<std::optional<std::string>> body) {
    Options o = BaseOptions(std::make_shared<NoNetwork>());
    o.APIOptions.push_back([body](mw::Stack& stack) {
      // The step ignores its Next argument, so the chain goes no further than this point and
      // nothing after it can alter the body that was kept.
      return stack.Add(mw::Phase::kSerialize,
                       mw::Step("CaptureBody", [body](mw::Call& call, const mw::Next&) -> Status {
                         *body = call.request.Body;
                         // Even a captured call ends in an error. Both suites therefore expect a
                         // failed status and use `body` to tell a call that was encoded from one
                         // that was refused before.
                         return std::unexpected(errors::New("captured"));
                       }));
    });
    return o;
  }
};

// The body is compared as one string, so order and escaping count too. Keys come out sorted by
// name, Action and Version among them: AccountingType stands before Action, and Version before
// VolumeId.
TEST_P(StorageRequestBody, WritesExactForm) {
  Capture cap;
  const auto st = GetParam().call(cap.client);
  ASSERT_FALSE(st.has_value());
  // If nothing was captured, the message printed here tells what stopped the call, for instance a
  // missing member.
  ASSERT_TRUE(cap.body->has_value()) << st.error().message();
  EXPECT_EQ(**cap.body, GetParam().expected);
}

// Checks three things: the full text, the kind of the error inside the operation error that wraps
// it, and that the encoder never ran.
TEST_P(StorageMissingMembers, StopBeforeSending) {
  Capture cap;
  const auto st = GetParam().call(cap.client);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message(), GetParam().expected);
  EXPECT_NE(errors::as<InvalidParamsError>(st.error()), nullptr);
  EXPECT_FALSE(cap.body->has_value()) << "the request was encoded";
}

// Each row holds a name, a call and the exact body it must produce. Together they fix when a
// member is written: unset members are left out, while empty strings, zero and false are sent,
// except for the members treated as enumerations, which vanish when empty.
const CallCase kVolumeBodies[] = {
    {"CreateEmptyEnumerationsLeftOut",
     [](const Client& c) {
       CreateVolumeInput in;
       in.Size = 100;
       in.DiskType = "2";
       // An empty enumeration is dropped, while the empty Description next to it stays in the body
       // as "Description=".
       in.AccountingType = "";
       in.Description = "";
       return Drop(c.CreateVolume(kCtx, &in));
     },
     "Action=CreateVolume&Description=&DiskType=2&Size=100&Version=3.0"},
    {"CreateEveryMember",
     [](const Client& c) {
       CreateVolumeInput in;
       // Zero is a value that was set, so it passes the check for the required member and is sent
       // as "Size=0". The client applies no lower limit.
       in.Size = 0;
       in.AccountingType = "3";  // outside the known values: sent all the same
       in.InstanceId = "";
       in.InstanceUniqueId = "i-uniq";
       // The blank is written as a plus sign, giving "data+disk".
       in.VolumeId = "data disk";
       return Drop(c.CreateVolume(kCtx, &in));
     },
     "AccountingType=3&Action=CreateVolume&InstanceId=&InstanceUniqueId=i-uniq&Size=0&"
     "Version=3.0&VolumeId=data+disk"},
    {"DescribeWithoutInput", [](const Client& c) { return Drop(c.DescribeVolumes(kCtx)); },
     "Action=DescribeVolumes&Version=3.0"},
    {"DescribeEmptyList",
     [](const Client& c) {
       DescribeVolumesInput in;
       // Makes the list present but empty, which is written as a bare "VolumeId=". The row before,
       // where the list is unset, writes no such key at all.
       in.VolumeId.emplace();
       return Drop(c.DescribeVolumes(kCtx, &in));
     },
     "Action=DescribeVolumes&Version=3.0&VolumeId="},
    {"DescribeTwoNames",
     [](const Client& c) {
       DescribeVolumesInput in;
       // Elements are numbered from 1, and an empty one keeps its number: "VolumeId.1=b" is
       // followed by "VolumeId.2=".
       in.VolumeId = Strings({"b", ""});
       return Drop(c.DescribeVolumes(kCtx, &in));
     },
     "Action=DescribeVolumes&Version=3.0&VolumeId.1=b&VolumeId.2="},
    {"AttachWithEmptyDevice",
     [](const Client& c) {
       AttachVolumeInput in;
       in.InstanceId = "web01";
       in.VolumeId = "v1";
       // Device is plain text, not an enumeration, so its empty value is kept.
       in.Device = "";
       return Drop(c.AttachVolume(kCtx, &in));
     },
     "Action=AttachVolume&Device=&InstanceId=web01&Version=3.0&VolumeId=v1"},
    {"DetachAgreementFalse",
     [](const Client& c) {
       DetachVolumeInput in;
       in.VolumeId = "v1";
       // An explicit false must reach the service, so it is written out and not taken for unset.
       // InstanceId is left unset here and simply does not appear.
       in.Agreement = false;
       in.Force = true;
       return Drop(c.DetachVolume(kCtx, &in));
     },
     "Action=DetachVolume&Agreement=false&Force=true&Version=3.0&VolumeId=v1"},
    {"ExtendEmptyRebootLeftOut",
     [](const Client& c) {
       ExtendVolumeSizeInput in;
       // The check for required members asks only whether the member is set, so an empty VolumeId
       // passes and is sent. The empty UlmixReboot is dropped in the way of an enumeration.
       in.VolumeId = "";
       in.UlmixReboot = "";
       return Drop(c.ExtendVolumeSize(kCtx, &in));
     },
     "Action=ExtendVolumeSize&Version=3.0&VolumeId="},
    {"ExtendWithReboot",
     [](const Client& c) {
       ExtendVolumeSizeInput in;
       in.VolumeId = "v1";
       in.UlmixReboot = "force";
       return Drop(c.ExtendVolumeSize(kCtx, &in));
     },
     "Action=ExtendVolumeSize&UlmixReboot=force&Version=3.0&VolumeId=v1"},
    {"ModifyUnknownAttributeSentUnchanged",
     [](const Client& c) {
       ModifyVolumeAttributeInput in;
       in.VolumeId = "v1";
       // The client does not compare the attribute name with a list. The ampersand in the value
       // becomes "%26", as otherwise it would start a new form field.
       in.Attribute = "size";
       in.Value = "a&b";
       return Drop(c.ModifyVolumeAttribute(kCtx, &in));
     },
     "Action=ModifyVolumeAttribute&Attribute=size&Value=a%26b&Version=3.0&VolumeId=v1"},
    {"Delete",
     [](const Client& c) {
       DeleteVolumeInput in;
       in.VolumeId = "v1";
       return Drop(c.DeleteVolume(kCtx, &in));
     },
     "Action=DeleteVolume&Version=3.0&VolumeId=v1"},
};

// The suites are shared with other tables, and the prefix Volumes tells these instances apart in
// the test output.
INSTANTIATE_TEST_SUITE_P(Volumes, StorageRequestBody, ::testing::ValuesIn(kVolumeBodies),
                         CaseName<CallCase>);

// In each row at least one required member is unset. The expected text gives the number of such
// members and then one line for each, ending in a line break. A call without any input is treated
// like an empty input: AttachVolume then reports both InstanceId and VolumeId, in that order.
const CallCase kVolumeMissing[] = {
    {"CreateWithoutSize",
     [](const Client& c) {
       CreateVolumeInput in;
       // VolumeId is optional when creating, so setting it does not make up for the missing Size.
       in.VolumeId = "v1";
       return Drop(c.CreateVolume(kCtx, &in));
     },
     "operation error computing: CreateVolume, 1 validation error(s) found.\n"
     "- missing required field, CreateVolumeInput.Size.\n"},
    {"AttachWithoutInput", [](const Client& c) { return Drop(c.AttachVolume(kCtx)); },
     "operation error computing: AttachVolume, 2 validation error(s) found.\n"
     "- missing required field, AttachVolumeInput.InstanceId.\n"
     "- missing required field, AttachVolumeInput.VolumeId.\n"},
    {"DetachWithoutVolumeId",
     [](const Client& c) {
       DetachVolumeInput in;
       // Only VolumeId is required for a detach. InstanceId and Agreement are set here to show
       // that they do not stand in for it.
       in.InstanceId = "web01";
       in.Agreement = true;
       return Drop(c.DetachVolume(kCtx, &in));
     },
     "operation error computing: DetachVolume, 1 validation error(s) found.\n"
     "- missing required field, DetachVolumeInput.VolumeId.\n"},
    {"ExtendWithoutInput", [](const Client& c) { return Drop(c.ExtendVolumeSize(kCtx)); },
     "operation error computing: ExtendVolumeSize, 1 validation error(s) found.\n"
     "- missing required field, ExtendVolumeSizeInput.VolumeId.\n"},
    {"ModifyWithoutVolumeId",
     [](const Client& c) {
       ModifyVolumeAttributeInput in;
       // Attribute and Value are filled in, so the single error reported must be about VolumeId.
       in.Attribute = "description";
       in.Value = "x";
       return Drop(c.ModifyVolumeAttribute(kCtx, &in));
     },
     "operation error computing: ModifyVolumeAttribute, 1 validation error(s) found.\n"
     "- missing required field, ModifyVolumeAttributeInput.VolumeId.\n"},
    {"DeleteWithoutInput", [](const Client& c) { return Drop(c.DeleteVolume(kCtx)); },
     "operation error computing: DeleteVolume, 1 validation error(s) found.\n"
     "- missing required field, DeleteVolumeInput.VolumeId.\n"},
};

INSTANTIATE_TEST_SUITE_P(Volumes, StorageMissingMembers, ::testing::ValuesIn(kVolumeMissing),
                         CaseName<CallCase>);

}  // namespace volumes_request_test
}  // namespace skelvane::sdk::computing::family_test
