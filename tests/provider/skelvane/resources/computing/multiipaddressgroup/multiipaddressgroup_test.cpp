// The multi-IP address group's request building, its update order and address releases, its
// answer flattening and create failures: what the end-to-end runs cannot see.
#include "provider/skelvane/resources/computing/multiipaddressgroup/multiipaddressgroup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sdk/service/computing/types/multiipaddressgroups.h"
#include "tests/provider/skelvane/scripted_cloud.h"

namespace skelvane::provider::multiipaddressgroup {
namespace {

using testing::Answer;
using testing::ErrorAnswer;
using testing::ScriptedHttp;

const std::vector<std::string> kFive = {"100.64.1.10", "100.64.1.11", "100.64.1.12", "100.64.1.13",
                                        "100.64.1.14"};

// A stored group "mipag-1" with `count` addresses (the first of kFive) and `name`.
cty::Value Stored(const schema::Resource& r, int64_t count, const std::string& name = "grp1",
                  const std::string& description = "", const std::string& id = "mipag-1") {
  schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
  EXPECT_TRUE(d.Set("name", name).has_value());
  EXPECT_TRUE(d.Set("availability_zone", "jp-east-11").has_value());
  // An empty description is left unset instead of being stored as "". A plan built this way
  // against a state that has a description therefore stands for removing it, which
  // NameThenDescription relies on.
  if (!description.empty()) {
    EXPECT_TRUE(d.Set("description", description).has_value());
  }
  EXPECT_TRUE(d.Set("ip_address_count", count).has_value());
  EXPECT_TRUE(d.Set("ip_addresses", std::vector<std::string>(kFive.begin(), kFive.begin() + count))
                  .has_value());
  // The ID is what makes this a stored group instead of a new one; the requests built from it name
  // the group by this value.
  d.SetId(id);
  return d.State();
}

// A describe answer listing the group as available with `count` addresses.
std::string Available(int count, const std::string& name = "grp1") {
  std::string addresses;
  for (int i = 0; i < count; ++i) {
    addresses += "<item><ipAddress>" + kFive[i] + "</ipAddress></item>";
  }
  // The ID is fixed to mipag-1, the default ID of Stored, because a read that finds another group
  // first reports an error. The available status lets a single answer end a wait, so the tests can
  // script one answer for each wait.
  return Answer("DescribeMultiIpAddressGroups",
                "<multiIpAddressGroupsSet><item><multiIpAddressGroupId>mipag-1"
                "</multiIpAddressGroupId><multiIpAddressGroupName>" +
                    name +
                    "</multiIpAddressGroupName><availabilityZone>jp-east-11</availabilityZone>"
                    "<status>available</status><multiIpAddressNetwork><defaultGateway>100.64.1.1"
                    "</defaultGateway><subnetMask>255.255.255.0</subnetMask><ipAddressesSet>" +
                    addresses +
                    "</ipAddressesSet></multiIpAddressNetwork></item>"
                    "</multiIpAddressGroupsSet>");
}

TEST(MultiIpGroupExpanders, CreateSendsEveryMember) {
  const schema::Resource r = New();
  schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
  ASSERT_TRUE(d.Set("name", "grp1").has_value());
  ASSERT_TRUE(d.Set("availability_zone", "jp-east-11").has_value());
  ASSERT_TRUE(d.Set("ip_address_count", int64_t{3}).has_value());
  // The description is never set above, yet it is expected as an empty member instead of being
  // left out. The expected members stand in alphabetical order, not in the order of the Set calls.
  EXPECT_EQ(testing::FormBody(expandCreateMultiIPAddressGroupInput(d)),
            "Description=&IpAddressCount=3&MultiIpAddressGroupName=grp1&"
            "Placement.AvailabilityZone=jp-east-11");
}

// Lowering the count releases the last addresses, the last one first, in one request; raising it
// sends the difference. Each update passes three availability waits, then reads.
TEST(MultiIpGroupUpdate, CountChangesReleaseFromTheEndOrIncrease) {
  const schema::Resource r = New();
  struct Case {
    int64_t before, after;
    std::string request;
  };
  // From 5 to 3, two addresses go: entry 5 (.14) becomes IpAddress.1 and entry 4 (.13) becomes
  // IpAddress.2. From 3 to 5 the request carries 5 - 3 = 2, the number to add and not the new
  // total.
  for (const Case& c : std::vector<Case>{
           {5, 3,
            "Action=ReleaseMultiIpAddresses&IpAddress.1=100.64.1.14&IpAddress.2=100.64.1.13&"
            "MultiIpAddressGroupId=mipag-1"},
           {3, 5,
            "Action=IncreaseMultiIpAddressCount&IpAddressCount=2&"
            "MultiIpAddressGroupId=mipag-1"},
       }) {
    SCOPED_TRACE(c.request);
    auto http = std::make_shared<ScriptedHttp>();
    // The answers are used in the order they are queued: two waits that still see the old count,
    // the change itself, the wait after it, and the closing read. The change is thus the third
    // request, Bodies()[2].
    http->Then(200, Available(static_cast<int>(c.before)));
    http->Then(200, Available(static_cast<int>(c.before)));
    // One script serves both the release and the increase, so the answer carries a neutral action
    // name; the update succeeds with it in either case.
    http->Then(200, Answer("X", "<return>true</return>"));
    http->Then(200, Available(static_cast<int>(c.after)));
    http->Then(200, Available(static_cast<int>(c.after)));
    // The plan changes the count only; the address list is the prior read's.
    schema::ResourceData planned(r, Stored(r, c.before));
    // Starting from the stored group keeps its address list in the plan. From 5 to 3 the plan
    // holds count 3 beside five addresses, and the update has to work out from these which ones to
    // release.
    ASSERT_TRUE(planned.Set("ip_address_count", c.after).has_value());
    schema::ResourceData d(r, Stored(r, c.before), planned.State());
    ASSERT_TRUE(update(Context::Background(), d, testing::ScriptedClient(http)).empty());
    ASSERT_EQ(http->Bodies().size(), 5u);
    // The ampersands at both ends make this match whole form members, so a count of 2 cannot match
    // 20. As the group ID must follow IpAddress.2 directly, a third released address would fail
    // the match as well.
    EXPECT_THAT(http->Bodies()[2], ::testing::HasSubstr("&" + c.request + "&"));
    EXPECT_EQ(d.GetInt("ip_address_count"), c.after);
    // The planned list still has the old length, so this size can only come from the closing read.
    // The count above would equal the planned value even without that read.
    EXPECT_EQ(d.GetStringList("ip_addresses").size(), static_cast<size_t>(c.after));
  }

  // A state that lists fewer addresses than are to go sends nothing.
  auto http = std::make_shared<ScriptedHttp>();
  http->Then(200, Available(2));
  http->Then(200, Available(2));
  schema::ResourceData prior(r, Stored(r, 2));
  // This makes the state disagree with itself: the count says 5 while the list holds two
  // addresses.
  ASSERT_TRUE(prior.Set("ip_address_count", int64_t{5}).has_value());
  // The plan asks for 1, so 5 - 1 = 4 addresses would have to go, more than the two that are
  // listed. The message reports this 4 as the release count.
  schema::ResourceData d(r, prior.State(), Stored(r, 1));
  const auto diags = update(Context::Background(), d, testing::ScriptedClient(http));
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_THAT(diags[0].summary,
              ::testing::StartsWith("failed updating multi IP address count (release count: 4)"));
  // Both requests are the waits ahead of the count step. Neither a release nor a closing read
  // follows the error.
  EXPECT_EQ(http->Bodies().size(), 2u);
}

// A new name and description go out in their own requests, name first, each followed by a wait;
// the rename waits first for a group that a run before left changing.
TEST(MultiIpGroupUpdate, NameThenDescription) {
  const schema::Resource r = New();
  auto http = std::make_shared<ScriptedHttp>();
  http->Then(200, Available(2, "grp1"));
  http->Then(200, Answer("ModifyMultiIpAddressGroupAttribute", "<return>true</return>"));
  http->Then(200, Available(2, "grp2"));
  http->Then(200, Answer("ModifyMultiIpAddressGroupAttribute", "<return>true</return>"));
  http->Then(200, Available(2, "grp2"));
  http->Then(200, Available(2, "grp2"));
  http->Then(200, Available(2, "grp2"));
  // The two sides differ in the name and in the description, which is "old" before and unset in
  // the plan. The count is 2 on both sides, so no release or increase is expected.
  schema::ResourceData d(r, Stored(r, 2, "grp1", "old"), Stored(r, 2, "grp2"));
  ASSERT_TRUE(update(Context::Background(), d, testing::ScriptedClient(http)).empty());
  // Seven requests are the first wait, two changes each followed by its wait, and two more
  // describes at the end, which come even though the count stays the same.
  ASSERT_EQ(http->Bodies().size(), 7u);
  EXPECT_THAT(http->Bodies()[0], ::testing::HasSubstr("&Action=DescribeMultiIpAddressGroups&"));
  EXPECT_THAT(http->Bodies()[1],
              ::testing::HasSubstr("&Action=ModifyMultiIpAddressGroupAttribute&"
                                   "MultiIpAddressGroupId=mipag-1&MultiIpAddressGroupName=grp2&"));
  // The empty Description clears the old text. Signature directly after the group ID shows that
  // the name is not sent a second time, since MultiIpAddressGroupName would sort between them.
  EXPECT_THAT(http->Bodies()[3],
              ::testing::HasSubstr("&Action=ModifyMultiIpAddressGroupAttribute&Description=&"
                                   "MultiIpAddressGroupId=mipag-1&Signature="));
  EXPECT_EQ(d.GetString("name"), "grp2");
}

TEST(MultiIpGroupRead, OnlyAPresentEmptyListMeansGone) {
  struct Case {
    const char* what;
    int status;
    std::string body;
    std::string id_after;
    std::string error;  // "" = no diagnostic
  };
  // An empty list element is a clear statement that the group is gone, while an answer without the
  // element says nothing about it. The not-found code is an error here as well and keeps the ID,
  // unlike in the network interface's read.
  const std::vector<Case> cases = {
      {"empty list", 200, Answer("DescribeMultiIpAddressGroups", "<multiIpAddressGroupsSet/>"), "",
       ""},
      {"no list element", 200, Answer("DescribeMultiIpAddressGroups", ""), "mipag-1",
       "failed reading multi IP address group: the answer holds no multiIpAddressGroupsSet"},
      {"not-found code", 400, ErrorAnswer("Client.InvalidParameterNotFound.MultiIpAddressGroupId"),
       "mipag-1", "failed reading multi IP address group: "},
      {"another group", 200,
       Answer("DescribeMultiIpAddressGroups",
              "<multiIpAddressGroupsSet><item><multiIpAddressGroupId>mipag-2"
              "</multiIpAddressGroupId></item></multiIpAddressGroupsSet>"),
       "mipag-1", "unable to find multi IP address group within: []types.MultiIpAddressGroupsSet{"},
  };
  const schema::Resource r = New();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(c.status, c.body);
    schema::ResourceData d(r, Stored(r, 2));
    const auto diags = read(Context::Background(), d, testing::ScriptedClient(http));
    // An empty ID tells Terraform that the object no longer exists, and it would then plan a new
    // one. Each case that ends in an error must therefore still hold mipag-1.
    EXPECT_EQ(d.Id(), c.id_after);
    if (c.error.empty()) {
      EXPECT_TRUE(diags.empty());
    } else {
      ASSERT_EQ(diags.size(), 1u);
      EXPECT_THAT(diags[0].summary, ::testing::StartsWith(c.error));
    }
  }

  // Without the network record the computed network attributes and the count stay.
  auto http = std::make_shared<ScriptedHttp>();
  // The name differs from the stored grp1 to show that the read did write to the state. The 2 and
  // the two addresses checked below can then only be the stored values left in place.
  http->Then(200, Answer("DescribeMultiIpAddressGroups",
                         "<multiIpAddressGroupsSet><item><multiIpAddressGroupId>mipag-1"
                         "</multiIpAddressGroupId><multiIpAddressGroupName>grp3"
                         "</multiIpAddressGroupName></item></multiIpAddressGroupsSet>"));
  schema::ResourceData d(r, Stored(r, 2));
  ASSERT_TRUE(read(Context::Background(), d, testing::ScriptedClient(http)).empty());
  EXPECT_EQ(d.GetString("name"), "grp3");
  EXPECT_EQ(d.GetInt("ip_address_count"), 2);
  EXPECT_EQ(d.GetStringList("ip_addresses").size(), 2u);
}

// The cloud chooses the ID and keeps the names unique: a create whose outcome is unknown (an
// answer without the ID, or a lost one) keeps the group its name proves its own (held after it,
// by none before, in the zone and with the description sent); a group of the name in another zone
// is another's, and the state keeps nothing. A refusal of the taken name names the holder.
TEST(MultiIpGroupCreate, AnUnknownOutcomeKeepsOnlyTheGroupItsNameProves) {
  const schema::Resource r = New();
  const auto listing = [](const std::string& items) {
    return Answer("DescribeMultiIpAddressGroups",
                  "<multiIpAddressGroupsSet>" + items + "</multiIpAddressGroupsSet>");
  };
  // Name, description and addresses match what each case asks to create, so only the ID and the
  // zone vary. A group in east-12 is thus ruled out by its zone alone.
  const auto group = [](const std::string& id, const std::string& zone) {
    return "<item><multiIpAddressGroupId>" + id +
           "</multiIpAddressGroupId><multiIpAddressGroupName>grp1</multiIpAddressGroupName>"
           "<availabilityZone>" +
           zone +
           "</availabilityZone><description>d1</description><multiIpAddressNetwork>"
           "<ipAddressesSet><item><ipAddress>100.64.0.10</ipAddress></item><item><ipAddress>"
           "100.64.0.11</ipAddress></item></ipAddressesSet></multiIpAddressNetwork></item>";
  };
  const std::string no_id = Answer("CreateMultiIpAddressGroup", "");
  const std::string pending =
      Answer("CreateMultiIpAddressGroup",
             "<multiIpAddressGroup><status>pending</status></multiIpAddressGroup>");
  // Sent with status 503 below, this leaves open whether the group was made, so the create has to
  // look at the listing again.
  const std::string lost = ErrorAnswer("Server.InternalError");
  struct Case {
    const char* what;
    std::string before;
    int status;
    std::string answer;
    std::string after;  // "": no listing after
    const char* id;
    std::string named;  // in the summary or the detail
  };
  const std::string held =
      "The name \"grp1\" is held by the multi IP address group \"mipag-9\", which may belong "
      "to another configuration";
  // A listing before the request and one after it decide. In "held before", mipag-9 matches in
  // zone and description but was already there, so it is not taken. In the refused case it appears
  // only afterwards and matches too, yet the refusal shows that this create made nothing, so the
  // listing serves only to name the holder.
  for (const Case& c : std::vector<Case>{
           {"no ID, proven", listing(""), 200, no_id, listing(group("mipag-1", "east-11")),
            "mipag-1", "the answer holds no multiIpAddressGroupId element"},
           {"no record ID, proven", listing(""), 200, pending, listing(group("mipag-1", "east-11")),
            "mipag-1", "may exist"},
           {"lost, proven", listing(""), 503, lost, listing(group("mipag-1", "east-11")), "mipag-1",
            "may exist"},
           {"lost, another zone's", listing(""), 503, lost, listing(group("mipag-9", "east-12")),
            "",
            "The name \"grp1\" is now held by the multi IP address group \"mipag-9\", which "
            "appeared after the listing made before this create's request and is not this "
            "create's: it shows availability_zone otherwise than this create sent it"},
           {"lost, held before", listing(group("mipag-9", "east-11")), 503, lost,
            listing(group("mipag-9", "east-11")), "", held},
           {"refused, taken since", listing(""), 400,
            ErrorAnswer("Client.InvalidParameterDuplicate.MultiIpAddressGroupName"),
            listing(group("mipag-9", "east-11")), "",
            held + ". Only if it is the object this resource manages (a run that was stopped may "
                   "have left it), import it with `terraform import <ADDRESS> mipag-9`"},
       }) {
    SCOPED_TRACE(c.what);
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(200, c.before);
    http->Then(c.status, c.answer);
    if (!c.after.empty()) http->Then(200, c.after);
    schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
    ASSERT_TRUE(d.Set("name", "grp1").has_value());
    ASSERT_TRUE(d.Set("availability_zone", "east-11").has_value());
    ASSERT_TRUE(d.Set("description", "d1").has_value());
    ASSERT_TRUE(d.Set("ip_address_count", int64_t{2}).has_value());
    const auto diags =
        create(Context::Background(), d, testing::ScriptedClient(http), testing::NewRun());
    // Even a proven group comes with an error: the ID is kept so that the group is not lost from
    // the state, but the create still counts as failed.
    ASSERT_EQ(diags.size(), 1u);
    EXPECT_THAT(diags[0].summary,
                ::testing::StartsWith("failed creating multi IP address group: "));
    // The expected text may stand in either part of the diagnostic, so both are searched as one
    // string.
    EXPECT_THAT(diags[0].summary + "\n" + diags[0].detail, ::testing::HasSubstr(c.named));
    EXPECT_EQ(d.Id(), c.id);
    EXPECT_EQ(http->Bodies().size(), c.after.empty() ? 2u : 3u);
  }
}

TEST(MultiIpGroupSchema, Limits) {
  const schema::SchemaMap m = newSchema();
  struct Case {
    const char* attribute;
    cty::Value value;
    std::string error;  // "" = passes
  };
  // Limits are tested on both sides: 0 and 1, 15 and 16, 500 and 501. The name "ab_c" is short
  // enough and breaks only the character rule, while sixteen letters break only the length rule,
  // so each gives exactly one error.
  for (const Case& c : std::vector<Case>{
           {"ip_address_count", cty::NumberIntVal(0),
            "expected ip_address_count to be at least (1), got 0"},
           {"ip_address_count", cty::NumberIntVal(1), ""},
           {"name", cty::StringVal(std::string(15, 'a')), ""},
           {"name", cty::StringVal(std::string(16, 'a')),
            "expected length of name to be in the range (1 - 15), got aaaaaaaaaaaaaaaa"},
           {"name", cty::StringVal("ab_c"),
            "invalid value for name (Enter the name within 1-15 characters [0-9a-zA-Z].)"},
           {"description", cty::StringVal(std::string(500, 'x')), ""},
           {"description", cty::StringVal(std::string(501, 'x')),
            "expected length of description to be in the range (0 - 500), got "},
       }) {
    SCOPED_TRACE(std::string(c.attribute));
    const schema::Schema& s = m.at(c.attribute);
    std::vector<std::string> errors;
    // An attribute carries one of two validator kinds: one takes the attribute's name and returns
    // plain strings, the other takes a path and returns diagnostics. Any attribute added to the
    // cases needs one of them, as the second is called without a check.
    if (s.validate_func) {
      for (const auto& e : s.validate_func(c.value, c.attribute).errors) {
        errors.push_back(schema::ShowValuePlaces(e, false));
      }
    } else {
      for (const auto& e : s.validate_diag_func(c.value, cty::Path().Attr(c.attribute))) {
        errors.push_back(schema::ShowValuePlaces(e.summary, false));
      }
    }
    if (c.error.empty()) {
      EXPECT_TRUE(errors.empty());
    } else {
      ASSERT_EQ(errors.size(), 1u);
      // Comparing only the start lets the description case stop after "got " instead of repeating
      // its 501 characters.
      EXPECT_THAT(errors[0], ::testing::StartsWith(c.error));
    }
  }
}

}  // namespace
}  // namespace skelvane::provider::multiipaddressgroup
