// The volume's request building, its growth loop, the waits it chooses and the answers the fake
// cloud does not give (a vanished volume mid-update, an overshooting or stalled extension, a
// create answer without the name): what the end-to-end runs cannot see.
#include "provider/skelvane/resources/computing/volume/volume.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sdk/runtime/shape/form.h"
#include "sdk/service/computing/types/volumes.h"
#include "tests/provider/skelvane/scripted_cloud.h"

namespace skelvane::provider::volume {
namespace {

using testing::Answer;
using testing::ErrorAnswer;
using ::testing::HasSubstr;
using testing::ScriptedHttp;
using ::testing::StartsWith;
using Attrs = std::vector<std::pair<std::string, std::string>>;

const schema::Resource r = New();

// A resource object of `size` with `id` and the given attributes.
cty::Value Object(const std::string& id, int64_t size, const Attrs& attrs = {}) {
  schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
  EXPECT_TRUE(d.Set("size", size).has_value());
  EXPECT_TRUE(d.Set("reboot", "true").has_value());
  for (const auto& [k, v] : attrs) EXPECT_TRUE(d.Set(k, v).has_value()) << k;
  d.SetId(id);
  return d.State();
}
// The planned object of a create (the ID is the framework's placeholder until create sets it).
cty::Value Planned(int64_t size, const Attrs& attrs = {}) {
  return Object("new", size, attrs);
}

template <class Record>
std::string Body(const Record& in) {
  sdk::form::Values form;
  sdk::shape::EncodeForm(Record::kShape, &in, form, "", sdk::shape::FormStyle::kEc2Query);
  return form.Encode();
}

// A describe answer listing volume `name` of `size` in `status`, attached to `holder` in
// `attachment` unless that is empty.
std::string Volume(const std::string& size, const std::string& status = "in-use",
                   const std::string& attachment = "attached", const std::string& name = "vol1",
                   const std::string& holder = "web1") {
  std::string att;
  if (!attachment.empty()) {
    att = "<attachmentSet><item><instanceId>" + holder + "</instanceId><instanceUniqueId>u-" +
          holder + "</instanceUniqueId><status>" + attachment + "</status></item></attachmentSet>";
  }
  return Answer("DescribeVolumes",
                "<volumeSet><item><volumeId>" + name + "</volumeId><size>" + size +
                    "</size><diskType>High-Speed Storage A</diskType><status>" + status +
                    "</status><accountingType>2</accountingType><nextMonthAccountingType>1"
                    "</nextMonthAccountingType><description>d</description>" +
                    att + "</item></volumeSet>");
}
const std::string kOk = Answer("X", "<return>true</return>");

// The actions asked for, in order.
std::vector<std::string> Actions(ScriptedHttp& http) {
  std::vector<std::string> out;
  for (const std::string& body : http.Bodies()) {
    const auto at = body.find("Action=");
    out.push_back(body.substr(at + 7, body.find('&', at) - at - 7));
  }
  return out;
}

// Long enough for every first poll, too short for a second one (the volume waiters' least
// delay is 20 s): a wait that is not satisfied at once fails quickly.
Context Soon() {
  return Context::Background().WithTimeout(std::chrono::seconds(2));
}

TEST(VolumeSchema, SizeVolumeIdAndInstanceChecksReportEveryFailure) {
  const auto check = [](const char* key, const cty::Value& v) {
    std::vector<std::string> out;
    for (const auto& e : r.schema.at(key).validate_func(v, key).errors) {
      out.push_back(schema::ShowValuePlaces(e, false));
    }
    return out;
  };
  EXPECT_TRUE(check("size", cty::NumberIntVal(100)).empty());
  EXPECT_TRUE(check("size", cty::NumberIntVal(8000)).empty());
  const auto one = check("size", cty::NumberIntVal(150));
  ASSERT_EQ(one.size(), 1u);
  EXPECT_THAT(one[0], StartsWith("expected size to be one of [100 200 300 "));
  EXPECT_THAT(one[0], HasSubstr(" 7900 8000], got 150"));
  for (int64_t bad : {0, 8100}) {
    const auto two = check("size", cty::NumberIntVal(bad));
    ASSERT_EQ(two.size(), 2u) << bad;
    EXPECT_EQ(two[0], "expected size to be in the range (1 - 8000), got " + std::to_string(bad));
  }
  EXPECT_THAT(check("volume_id", cty::StringVal("a-b")),
              ::testing::ElementsAre(
                  "invalid value for volume_id (Enter the volume_id within 1-32 characters "
                  "[0-9a-zA-Z].)"));
  EXPECT_EQ(check("instance_id", cty::StringVal("")).size(), 2u);
  EXPECT_THAT(check("reboot", cty::StringVal("TRUE")),
              ::testing::ElementsAre("expected reboot to be one of [force true false], got TRUE"));
  // A disk type the table does not name would go out as none: refused, with the names.
  EXPECT_TRUE(check("disk_type", cty::StringVal("Flash Storage")).empty());
  EXPECT_THAT(check("disk_type", cty::StringVal("Tape")),
              ::testing::ElementsAre(
                  "expected disk_type to be one of [Standard Storage High-Speed Storage A "
                  "High-Speed Storage B Flash Storage Standard Flash Storage A Standard Flash "
                  "Storage B High-Speed Flash Storage A High-Speed Flash Storage B], got Tape"));
  EXPECT_EQ(r.timeouts->update, std::chrono::minutes(20));
  EXPECT_EQ(r.timeouts->default_, std::chrono::minutes(5));
}

TEST(VolumeExpanders, CreateSendsNameAndDescriptionAlwaysAndTheInstanceOnlyWhenNamed) {
  schema::ResourceData plain(
      r, cty::NullVal(cty::Type::Dynamic()),
      Planned(200, {{"disk_type", "Standard Storage"}, {"accounting_type", "2"}}));
  EXPECT_EQ(Body(expandCreateVolumeInput(plain)),
            "AccountingType=2&Description=&DiskType=2&Size=200&VolumeId=");
  schema::ResourceData named(r, cty::NullVal(cty::Type::Dynamic()),
                             Planned(100, {{"disk_type", "Tape"},
                                           {"volume_id", "data1"},
                                           {"instance_unique_id", "u-web1"},
                                           {"description", "x"}}));
  EXPECT_EQ(Body(expandCreateVolumeInput(named)),
            "Description=x&InstanceUniqueId=u-web1&Size=100&VolumeId=data1");

  // The rename names the prior volume; the detach always names an instance, if only empty.
  schema::ResourceData renamed(r, Object("data1", 100, {{"volume_id", "data1"}}),
                               Object("data1", 100, {{"volume_id", "data2"}}));
  EXPECT_EQ(Body(expandModifyVolumeAttributeInputForVolumeName(renamed)),
            "Attribute=volumeName&Value=data2&VolumeId=data1");
  EXPECT_EQ(Body(expandDetachVolumeInput(renamed)), "Agreement=true&InstanceId=&VolumeId=data1");
  EXPECT_EQ(Body(expandExtendVolumeSizeInput(renamed)), "UlmixReboot=true&VolumeId=data1");
}

// A volume made for an instance is waited for until in use; one attached nowhere until
// available, which it reaches without ever being in use.
TEST(VolumeCreate, WaitsForInUseOnlyWithAnInstance) {
  struct Case {
    Attrs attrs;
    std::string status, attachment;
  };
  for (const Case& c :
       std::vector<Case>{{{}, "available", ""},
                         {{{"instance_id", "web1"}}, "in-use", "attached"},
                         {{{"instance_unique_id", "u-web1"}}, "in-use", "attached"}}) {
    SCOPED_TRACE(c.status);
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(200, Answer("DescribeVolumes", "<volumeSet/>"));  // the run's listing
    http->Then(200, Answer("CreateVolume", "<volumeId>vol1</volumeId>"));
    http->Then(200, Volume("100", c.status, c.attachment));
    http->Then(200, Volume("100", c.status, c.attachment));
    schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()), Planned(100, c.attrs));
    d.MarkNewResource();
    const auto diags = create(Soon(), d, testing::ScriptedClient(http), testing::NewRun());
    EXPECT_TRUE(diags.empty()) << diags[0].summary;
    EXPECT_EQ(d.Id(), "vol1");
    EXPECT_EQ(Actions(*http), (std::vector<std::string>{"DescribeVolumes", "CreateVolume",
                                                        "DescribeVolumes", "DescribeVolumes"}));
  }

  // The other way round fails: a volume attached nowhere is not waited for as in use.
  auto http = std::make_shared<ScriptedHttp>();
  http->Then(200, Answer("DescribeVolumes", "<volumeSet/>"));
  http->Then(200, Answer("CreateVolume", "<volumeId>vol1</volumeId>"));
  http->Then(200, Volume("100", "available", ""));
  schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()),
                         Planned(100, {{"instance_id", "web1"}}));
  d.MarkNewResource();
  const auto diags = create(Soon(), d, testing::ScriptedClient(http), testing::NewRun());
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags[0].summary,
            "failed waiting for volume to become ready: exceeded max wait time for VolumeInUse "
            "waiter");
}

// The cloud names a volume created without a name: an answer without it fails, never an empty
// ID, and keeps nothing (the volumes listed before it and after it show nothing new). A
// configured name is kept when the answer may have been lost, and dropped on a refusal.
TEST(VolumeCreate, AnswerWithoutTheNameFails) {
  struct Case {
    Attrs attrs;
    int status;
    std::string body, id_after, error;
  };
  for (const Case& c : std::vector<Case>{
           {{},
            200,
            Answer("CreateVolume", ""),
            "",
            "failed creating volume: the answer holds no volumeId element"},
           {{{"volume_id", "data1"}},
            200,
            Answer("CreateVolume", "<volumeId/>"),
            "data1",
            "failed creating volume: the answer holds no volumeId element"},
           {{{"volume_id", "data1"}}, 503, "busy", "data1", "failed creating volume: "},
           {{{"volume_id", "data1"}},
            400,
            ErrorAnswer("Client.InvalidParameterDuplicate.Volume"),
            "",
            "failed creating volume: "},
       }) {
    SCOPED_TRACE(c.body);
    auto http = std::make_shared<ScriptedHttp>();
    const bool named = !c.attrs.empty();
    const std::string none = Answer("DescribeVolumes", "<volumeSet/>");
    if (!named) http->Then(200, none);
    http->Then(c.status, c.body);
    if (!named) http->Then(200, none);
    schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()), Planned(100, c.attrs));
    d.MarkNewResource();
    const auto diags = create(Soon(), d, testing::ScriptedClient(http), testing::NewRun());
    ASSERT_EQ(diags.size(), 1u);
    EXPECT_THAT(diags[0].summary, StartsWith(c.error));
    EXPECT_EQ(d.Id(), c.id_after);
    EXPECT_EQ(http->Bodies().size(), named ? 1u : 3u);
  }
}

TEST(VolumeRead, OnlyAPresentEmptyListOrTheNotFoundCodeMeansGone) {
  struct Case {
    const char* what;
    int status;
    std::string body, id_after, error;
  };
  const std::vector<Case> cases = {
      {"empty list", 200, Answer("DescribeVolumes", "<volumeSet/>"), "", ""},
      {"not-found code", 400, ErrorAnswer("Client.InvalidParameterNotFound.Volume"), "", ""},
      {"no list element", 200, Answer("DescribeVolumes", ""), "vol1",
       "failed reading: the answer holds no volumeSet element"},
      {"another code", 400, ErrorAnswer("Client.InvalidParameterNotFound.Instance"), "vol1",
       "failed reading: "},
      {"another volume", 200, Volume("100", "in-use", "attached", "vol2"), "vol1",
       "unable to find volume within: []types.VolumeSet{"},
      {"size not a number", 200, Volume("1e3"), "vol1", "failed converting volume size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(c.status, c.body);
    schema::ResourceData d(r, Object("vol1", 100));
    const auto diags = read(Context::Background(), d, testing::ScriptedClient(http));
    EXPECT_EQ(d.Id(), c.id_after);
    if (c.error.empty()) {
      EXPECT_TRUE(diags.empty());
    } else {
      ASSERT_EQ(diags.size(), 1u);
      EXPECT_THAT(diags[0].summary, StartsWith(c.error));
    }
  }
}

// The attachment fills the instance attribute the configuration uses; the accounting type is
// next month's; a size past 32 bits is read whole.
TEST(VolumeRead, FlattensAttachmentAccountingTypeAndLargeSizes) {
  for (const bool by_unique_id : {false, true}) {
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(200, Volume("3000000000"));
    schema::ResourceData d(r, Object("vol1", 100,
                                     {{by_unique_id ? "instance_unique_id" : "volume_id",
                                       by_unique_id ? "u-old" : "vol1"}}));
    ASSERT_TRUE(read(Context::Background(), d, testing::ScriptedClient(http)).empty());
    EXPECT_EQ(d.GetInt("size"), 3000000000);
    EXPECT_EQ(d.GetString("accounting_type"), "1");
    EXPECT_EQ(d.GetString("instance_id"), by_unique_id ? "" : "web1");
    EXPECT_EQ(d.GetString("instance_unique_id"), by_unique_id ? "u-web1" : "");
  }
  // Detached behind Terraform's back: the instance is emptied, so the next plan attaches again.
  // One never attached stays unset.
  for (const bool was_attached : {true, false}) {
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(200, Volume("100", "available", ""));
    schema::ResourceData d(
        r, Object("vol1", 100, was_attached ? Attrs{{"instance_id", "web1"}} : Attrs{}));
    ASSERT_TRUE(read(Context::Background(), d, testing::ScriptedClient(http)).empty());
    EXPECT_EQ(d.GetString("instance_id"), "");
    EXPECT_EQ(d.State().GetAttr("instance_id").IsNull(), !was_attached);
  }
}

// Growth: an extension is asked for only while the reported size is below the plan, and the
// next one only once the last one shows.
class VolumeGrowth : public ::testing::Test {
 protected:
  // An update of vol1 from `from` to `to` (attached to web1 unless `attached` is false).
  schema::Diagnostics Grow(int64_t from, int64_t to, bool attached = true) {
    const Attrs attrs = attached ? Attrs{{"instance_id", "web1"}, {"volume_id", "vol1"}}
                                 : Attrs{{"volume_id", "vol1"}};
    d_.emplace(r, Object("vol1", from, attrs), Object("vol1", to, attrs));
    return update(Soon(), *d_, testing::ScriptedClient(http_));
  }
  std::shared_ptr<ScriptedHttp> http_ = std::make_shared<ScriptedHttp>();
  std::optional<schema::ResourceData> d_;
};

TEST_F(VolumeGrowth, ExtendsUntilTheReportedSizeReachesThePlan) {
  http_->Then(200, Volume("100"));  // settled: the update goes on
  http_->Then(200, Volume("100"));
  for (const char* size : {"200", "300"}) {
    http_->Then(200, kOk);
    http_->Then(200, Volume("100"));  // the attached wait
    http_->Then(200, Volume(size));   // the growth wait
  }
  http_->Then(200, Volume("300"));  // where the volume is attached
  http_->Then(200, Volume("300"));  // the read
  const auto diags = Grow(100, 300);
  EXPECT_TRUE(diags.empty()) << diags[0].summary;
  EXPECT_EQ(Actions(*http_),
            (std::vector<std::string>{"DescribeVolumes", "DescribeVolumes", "ExtendVolumeSize",
                                      "DescribeVolumes", "DescribeVolumes", "ExtendVolumeSize",
                                      "DescribeVolumes", "DescribeVolumes", "DescribeVolumes",
                                      "DescribeVolumes"}));
  EXPECT_EQ(d_->GetInt("size"), 300);
}

// Grown elsewhere to the plan already: nothing is extended.
TEST_F(VolumeGrowth, NoExtensionWhenTheSizeIsReachedAlready) {
  for (int i = 0; i < 4; ++i) http_->Then(200, Volume("300"));
  EXPECT_TRUE(Grow(100, 300).empty());
  EXPECT_EQ(Actions(*http_), (std::vector<std::string>{"DescribeVolumes", "DescribeVolumes",
                                                       "DescribeVolumes", "DescribeVolumes"}));
}

// A volume attached nowhere has no attachment to wait for: the wait is for its size.
TEST_F(VolumeGrowth, AVolumeAttachedNowhereWaitsForItsSize) {
  http_->Then(200, Volume("100", "available", ""));  // settled: the update goes on
  http_->Then(200, Volume("100", "available", ""));
  http_->Then(200, kOk);
  http_->Then(200, Volume("200", "available", ""));
  http_->Then(200, Volume("200", "available", ""));
  const auto diags = Grow(100, 200, false);
  EXPECT_TRUE(diags.empty()) << diags[0].summary;
  EXPECT_EQ(Actions(*http_),
            (std::vector<std::string>{"DescribeVolumes", "DescribeVolumes", "ExtendVolumeSize",
                                      "DescribeVolumes", "DescribeVolumes"}));
}

// An extension that has not shown by the deadline is not followed by another one.
TEST_F(VolumeGrowth, AStalledExtensionIsNotRepeated) {
  http_->Then(200, Volume("100"));  // settled: the update goes on
  http_->Then(200, Volume("100"));
  http_->Then(200, kOk);
  http_->Then(200, Volume("100"));
  http_->Then(200, Volume("100"));
  const auto diags = Grow(100, 300);
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags[0].summary,
            "failed extending volume size: exceeded max wait time for VolumeGrown waiter");
  EXPECT_EQ(Actions(*http_),
            (std::vector<std::string>{"DescribeVolumes", "DescribeVolumes", "ExtendVolumeSize",
                                      "DescribeVolumes", "DescribeVolumes"}));
}

// The cloud's step took the volume past the plan: an error, and the state says the real size
// (beyond 32 bits too).
TEST_F(VolumeGrowth, AnOvershootIsAnErrorAndKeepsTheReportedSize) {
  for (const char* reported : {"400", "3000000000"}) {
    SCOPED_TRACE(reported);
    http_ = std::make_shared<ScriptedHttp>();
    http_->Then(200, Volume("100"));  // settled: the update goes on
    http_->Then(200, Volume("100"));
    http_->Then(200, kOk);
    http_->Then(200, Volume("100"));
    http_->Then(200, Volume(reported));
    const auto diags = Grow(100, 300);
    ASSERT_EQ(diags.size(), 1u);
    EXPECT_EQ(diags[0].summary, std::string("failed extending volume size: the volume has grown "
                                            "to ") +
                                    reported + ", past the planned 300");
    EXPECT_EQ(std::to_string(d_->GetInt("size")), reported);
    EXPECT_EQ(http_->Bodies().size(), 5u);
  }
}

// Refused when applied (the plan cannot tell an update from a requested replacement): nothing
// is sent, and the state keeps the size the volume has.
TEST_F(VolumeGrowth, ASmallerOrUnevenSizeSendsNothing) {
  const auto smaller = Grow(300, 200);
  ASSERT_EQ(smaller.size(), 1u);
  EXPECT_EQ(smaller[0].summary, "could not resize volume because it is smaller than current size");
  EXPECT_EQ(d_->GetInt("size"), 300);
  const auto uneven = Grow(100, 250);
  ASSERT_EQ(uneven.size(), 1u);
  EXPECT_EQ(uneven[0].summary,
            "could not resize volume because the size is outside the specifiable range");
  EXPECT_EQ(d_->GetInt("size"), 100);
  EXPECT_TRUE(http_->Bodies().empty());
}

// An update that finds the volume gone fails, keeping the ID, so that Terraform hears of it
// and the next refresh drops the volume.
TEST(VolumeUpdate, AVolumeGoneMidUpdateIsAnError) {
  const std::string gone = ErrorAnswer("Client.InvalidParameterNotFound.Volume");
  const std::string empty = Answer("DescribeVolumes", "<volumeSet/>");
  struct Case {
    const char* what;
    Attrs before, after;
    std::vector<std::pair<int, std::string>> answers;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"detach",
       {{"instance_id", "web1"}},
       {{"instance_id", "web2"}},
       {{200, Volume("100")}, {200, Volume("100")}, {400, gone}},
       "failed detaching volume: "},
      {"attach",
       {},
       {{"instance_id", "web2"}},
       {{200, Volume("100", "available", "")}, {200, Volume("100", "available", "")}, {400, gone}},
       "failed attaching volume: "},
      {"move",
       {},
       {{"instance_id", "web2"}},
       {{200, empty}},
       "failed reading: the volume vol1 is gone"},
      {"read after",
       {{"description", "a"}},
       {{"description", "b"}},
       {{200, Volume("100")}, {200, kOk}, {200, empty}},
       "failed reading: the volume vol1 is gone"},
      {"growth", {}, {}, {{200, empty}}, "failed reading: the volume vol1 is gone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto http = std::make_shared<ScriptedHttp>();
    for (const auto& [status, body] : c.answers) http->Then(status, body);
    schema::ResourceData d(r, Object("vol1", 100, c.before),
                           Object("vol1", std::string(c.what) == "growth" ? 200 : 100, c.after));
    const auto diags = update(Soon(), d, testing::ScriptedClient(http));
    ASSERT_EQ(diags.size(), 1u);
    EXPECT_THAT(diags[0].summary, StartsWith(c.error));
    EXPECT_EQ(d.Id(), "vol1");
    EXPECT_EQ(http->Bodies().size(), c.answers.size());
  }
}

// The description change after a rename addresses the new name; the move detaches from the
// instance that holds the volume before it attaches to the next.
TEST(VolumeUpdate, RenameThenDescriptionThenMove) {
  auto http = std::make_shared<ScriptedHttp>();
  http->Then(200, Volume("100", "in-use", "attached", "vol1", "web0"));  // settled
  for (int i = 0; i < 2; ++i) http->Then(200, kOk);
  http->Then(200, Volume("100", "in-use", "attached", "vol2", "web0"));
  http->Then(200, kOk);
  http->Then(200, Volume("100", "available", "", "vol2"));
  http->Then(200, kOk);
  http->Then(200, Volume("100", "in-use", "attached", "vol2"));
  http->Then(200, Volume("100", "in-use", "attached", "vol2"));
  schema::ResourceData d(
      r, Object("vol1", 100, {{"volume_id", "vol1"}, {"instance_id", "web0"}}),
      Object("vol1", 100, {{"volume_id", "vol2"}, {"instance_id", "web1"}, {"description", "d"}}));
  const auto diags = update(Soon(), d, testing::ScriptedClient(http));
  EXPECT_TRUE(diags.empty()) << diags[0].summary;
  const auto bodies = http->Bodies();
  ASSERT_EQ(bodies.size(), 9u);
  EXPECT_THAT(bodies[0], HasSubstr("Action=DescribeVolumes&"));
  EXPECT_THAT(bodies[1], HasSubstr("&Attribute=volumeName&"));
  EXPECT_THAT(bodies[1], HasSubstr("&Value=vol2&Version=3.0&VolumeId=vol1"));
  EXPECT_THAT(bodies[2], HasSubstr("&Attribute=description&"));
  EXPECT_THAT(bodies[2], HasSubstr("&VolumeId=vol2"));
  EXPECT_THAT(bodies[3], HasSubstr("Action=DescribeVolumes&"));
  EXPECT_THAT(bodies[4], HasSubstr("&Action=DetachVolume&Agreement=true&InstanceId=web0&"));
  EXPECT_THAT(bodies[6], HasSubstr("&Action=AttachVolume&InstanceId=web1&"));
  EXPECT_EQ(d.Id(), "vol2");
}

// A move starts from the instance the cloud reports: a server renamed in the same apply holds
// the volume under its new name already (nothing to send), one held elsewhere is detached from
// its holder, one attached nowhere is only attached. The name the state holds is no guide: a
// server replaced under the same name comes back without the volume, and gets it again.
TEST(VolumeUpdate, MoveStartsFromWhereTheCloudHoldsIt) {
  struct Case {
    const char* what;
    std::string holder;  // "" = attached nowhere
    std::vector<std::string> actions;
    std::string detached;
    std::string prior = "web1";
  };
  for (const Case& c : std::vector<Case>{
           {"renamed server",
            "web01",
            {"DescribeVolumes", "DescribeVolumes", "DescribeVolumes"},
            ""},
           {"held elsewhere",
            "web3",
            {"DescribeVolumes", "DescribeVolumes", "DetachVolume", "DescribeVolumes",
             "AttachVolume", "DescribeVolumes", "DescribeVolumes"},
            "web3"},
           {"attached nowhere",
            "",
            {"DescribeVolumes", "DescribeVolumes", "AttachVolume", "DescribeVolumes",
             "DescribeVolumes"},
            ""},
           {"server replaced",
            "",
            {"DescribeVolumes", "DescribeVolumes", "AttachVolume", "DescribeVolumes",
             "DescribeVolumes"},
            "",
            "web01"},
       }) {
    SCOPED_TRACE(c.what);
    auto http = std::make_shared<ScriptedHttp>();
    const auto at = [](const std::string& holder) {
      return holder.empty() ? Volume("100", "available", "")
                            : Volume("100", "in-use", "attached", "vol1", holder);
    };
    http->Then(200, at(c.holder));  // settled: the update goes on
    http->Then(200, at(c.holder));
    if (!c.detached.empty()) {
      http->Then(200, kOk);
      http->Then(200, at(""));
    }
    if (c.holder != "web01") {
      http->Then(200, kOk);
      http->Then(200, at("web01"));
    }
    http->Then(200, at("web01"));
    schema::ResourceData d(r, Object("vol1", 100, {{"instance_id", c.prior}}),
                           Object("vol1", 100, {{"instance_id", "web01"}}));
    const auto diags = update(Soon(), d, testing::ScriptedClient(http));
    ASSERT_TRUE(diags.empty()) << diags[0].summary;
    EXPECT_EQ(Actions(*http), c.actions);
    if (!c.detached.empty()) {
      EXPECT_EQ(testing::FormValue(http->Bodies()[2], "InstanceId"), c.detached);
    }
    EXPECT_EQ(d.GetString("instance_id"), "web01");
  }
}

// Deleting a volume that is already gone: the detach meets the not-found code and nothing more
// is sent.
TEST(VolumeDelete, AGoneVolumeIsDeleted) {
  auto http = std::make_shared<ScriptedHttp>();
  http->Then(400, ErrorAnswer("Client.InvalidParameterNotFound.Volume"));
  schema::ResourceData d(r, Object("vol1", 100));
  EXPECT_TRUE(del(Soon(), d, testing::ScriptedClient(http)).empty());
  EXPECT_EQ(d.Id(), "");
  EXPECT_EQ(http->Bodies().size(), 1u);
}

}  // namespace
}  // namespace skelvane::provider::volume
