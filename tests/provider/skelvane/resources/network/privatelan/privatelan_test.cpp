// The private LAN's create, delete and read: a create whose answer is lost records only the LAN
// its name proves its own, the delete waits until the LAN is gone, and the read and the wait take
// "gone" alike (the not-found code of the network ID or an empty listing).
#include "provider/skelvane/resources/network/privatelan/privatelan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "sdk/service/computing/types/privatelans.h"
#include "tests/provider/skelvane/scripted_cloud.h"

namespace skelvane::provider::privatelan {
namespace {

using testing::Answer;
using testing::ErrorAnswer;
using testing::ScriptedHttp;

class PrivateLan : public ::testing::Test {
 protected:
  const schema::Resource r = New();

  schema::ResourceData Stored(const std::string& id) {
    schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
    EXPECT_TRUE(d.Set("cidr_block", "10.0.0.0/24").has_value());
    d.SetId(id);
    return schema::ResourceData(r, d.State());
  }
};

// A deadline for the waits, which each decide in their first poll here.
Context Soon() {
  return Context::Background().WithDeadline(Context::Clock::now() + std::chrono::minutes(1));
}

const std::string kEmptyListing = Answer("UlmixDescribePrivateLans", "<privateLanSet/>");
const std::string kNotFound = ErrorAnswer("Client.InvalidParameterNotFound.NetworkId");

// A listing of LANs, each as (network ID, name, CIDR block).
std::string Listing(const std::vector<std::vector<std::string>>& lans) {
  std::string items;
  for (const auto& l : lans) {
    items += "<item><networkId>" + l[0] + "</networkId><privateLanName>" + l[1] +
             "</privateLanName><cidrBlock>" + l[2] +
             "</cidrBlock><availabilityZone>east-11a</availabilityZone>"
             "<description></description></item>";
  }
  return Answer("UlmixDescribePrivateLans", "<privateLanSet>" + items + "</privateLanSet>");
}

// The cloud chooses the network ID, so a create whose outcome is unknown keeps a LAN only on
// proof: the name it sent, held after the request by a LAN and by none before it. Likeness (the
// one new LAN of the block) is no proof: the state keeps nothing, and the error names the LANs new
// since the request with their import commands. A LAN of the name that shows another block than
// the one sent is another's, made while the answer was lost. A refusal of the taken name records
// nothing and names the holder. A named LAN's listings ask for its name alone; an unnamed one's
// hold every LAN.
TEST_F(PrivateLan, ALostCreateKeepsOnlyTheLanItsNameProves) {
  const std::string k10 = "10.0.0.0/24", k20 = "10.0.20.0/24";
  struct Case {
    const char* what;
    const char* name;
    std::string before;
    int status;  // of the create
    std::string answer;
    std::string after;  // "" = no listing after the create
    int after_status;
    const char* id;
    std::vector<std::string> named;  // in the error's detail
    const char* unproven = "net-0";  // never named: listed before, or of another block
  };
  const std::string lost = ErrorAnswer("Server.InternalError");
  const std::string no_id = Answer("UlmixCreatePrivateLan", "<privateLan/>");
  const std::string import = "`terraform import <ADDRESS> ";
  for (const Case& c : std::vector<Case>{
           {"named: proof",
            "flan1",
            Listing({{"net-0", "lan0", k10}}),
            503,
            lost,
            Listing({{"net-0", "lan0", k10}, {"net-1", "flan1", k10}}),
            200,
            "net-1",
            {"may exist"}},
           {"named, held before: no proof",
            "flan1",
            Listing({{"net-0", "flan1", k10}}),
            503,
            lost,
            Listing({{"net-0", "flan1", k10}}),
            200,
            "",
            {"The name \"flan1\" is held by the private LAN \"net-0\", which may belong to "
             "another configuration",
             import + "net-0`"},
            "net-9"},
           {"named, made meanwhile of another block: another's, no proof",
            "flan1",
            Listing({}),
            503,
            lost,
            Listing({{"net-1", "flan1", k20}}),
            200,
            "",
            {"The name \"flan1\" is now held by the private LAN \"net-1\", which appeared after",
             "it shows cidr_block otherwise than this create sent it", "not offered for import"}},
           {"named, not listed: no proof",
            "flan1",
            Listing({}),
            503,
            lost,
            Listing({}),
            200,
            "",
            {"No such object is listed"}},
           {"unnamed, one new of the block: no proof",
            "",
            Listing({{"net-0", "lan0", k10}, {"net-9", "lan9", k20}}),
            503,
            lost,
            Listing({{"net-0", "lan0", k10},
                     {"net-9", "lan9", k20},
                     {"net-2", "lan2", k20},
                     {"net-1", "lan1", k10}}),
            200,
            "",
            {"\"net-1\": " + import + "net-1`"},
            "net-2"},
           {"unnamed, two new of the block",
            "",
            Listing({}),
            503,
            lost,
            Listing({{"net-1", "lan1", k10}, {"net-2", "lan2", k10}}),
            200,
            "",
            {import + "net-1`", import + "net-2`"}},
           {"an answer without the ID, unnamed",
            "",
            Listing({}),
            200,
            no_id,
            Listing({{"net-1", "lan1", k10}}),
            200,
            "",
            {import + "net-1`"}},
           {"the listing after is refused",
            "flan1",
            Listing({}),
            503,
            lost,
            ErrorAnswer("Client.UnauthorizedOperation"),
            403,
            "",
            {"Listing what it could have made"}},
           {"refused for another reason while the name is held: no holder named",
            "flan1",
            Listing({{"net-0", "flan1", k10}}),
            400,
            ErrorAnswer("Client.InvalidParameterValue.CidrBlock"),
            "",
            200,
            "",
            {}},
           {"refused",
            "flan1",
            Listing({}),
            400,
            ErrorAnswer("Client.InvalidParameterDuplicate.PrivateLanName"),
            Listing({{"net-5", "flan1", k10}}),
            200,
            "",
            {"The name \"flan1\" is held by the private LAN \"net-5\", which may belong to "
             "another configuration",
             import + "net-5`"}},
       }) {
    SCOPED_TRACE(c.what);
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(200, c.before);
    http->Then(c.status, c.answer);
    if (!c.after.empty()) http->Then(c.after_status, c.after);
    schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
    ASSERT_TRUE(d.Set("cidr_block", k10).has_value());
    if (*c.name) {
      ASSERT_TRUE(d.Set("private_lan_name", c.name).has_value());
    }
    const auto diags = create(Soon(), d, testing::ScriptedClient(http), testing::NewRun());
    ASSERT_EQ(diags.size(), 1u);
    EXPECT_THAT(diags[0].summary, ::testing::StartsWith("failed creating private_lan: "));
    EXPECT_EQ(d.Id(), c.id);
    for (const std::string& text : c.named)
      EXPECT_THAT(diags[0].detail, ::testing::HasSubstr(text));
    EXPECT_THAT(diags[0].detail, ::testing::Not(::testing::HasSubstr(c.unproven)));
    if (c.named.empty()) {
      EXPECT_EQ(diags[0].detail, "");
    }
    auto listings = http->Bodies();
    ASSERT_EQ(listings.size(), c.after.empty() ? 2u : 3u);
    listings.erase(listings.begin() + 1);
    for (const std::string& body : listings) {
      EXPECT_THAT(body, ::testing::HasSubstr("Action=UlmixDescribePrivateLans"));
      // A named LAN is listed by its name alone, an unnamed one among every LAN.
      EXPECT_EQ(testing::FormValue(body, "PrivateLanName.1"), c.name);
    }
  }
}

// A state of an earlier version may hold an ID that stands for an unconfirmed create: the read
// (and the delete) forget it with a warning that names the LANs new since the create, and take
// none of them.
TEST_F(PrivateLan, ReadForgetsAnUnconfirmedCreate) {
  const std::string k10 = "10.0.0.0/24";
  auto http = std::make_shared<ScriptedHttp>();
  http->Then(200, Listing({{"net-0", "lan0", k10}, {"net-1", "lan1", k10}}));
  auto d = Stored("unconfirmed-create:net-0");
  const auto diags = New().read(Soon(), d, testing::ScriptedSet(http));
  EXPECT_EQ(d.Id(), "");
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_FALSE(diags[0].IsError());
  EXPECT_THAT(diags[0].detail, ::testing::HasSubstr("`terraform import <ADDRESS> net-1`"));
  EXPECT_THAT(diags[0].detail, ::testing::Not(::testing::HasSubstr("net-0")));
  EXPECT_EQ(http->Bodies().size(), 1u);
}

// After the delete request, the wait polls the describe of the LAN's network ID: gone by the
// not-found code or by an empty listing ends it; a refusal ends it at once with its error and
// keeps the LAN in the state.
TEST_F(PrivateLan, DeleteWaitsUntilGone) {
  struct Case {
    const char* what;
    int status;
    std::string poll;
    std::string error;  // "" = the delete succeeds
  };
  for (const Case& c : std::vector<Case>{
           {"gone by code", 400, kNotFound, ""},
           {"gone by listing", 200, kEmptyListing, ""},
           {"refused", 403, ErrorAnswer("Client.InvalidParameter.Signature"),
            "failed waiting for private_lan deleted: "},
       }) {
    SCOPED_TRACE(c.what);
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(200, Answer("UlmixDeletePrivateLan", "<return>true</return>"));
    http->Then(c.status, c.poll);
    auto d = Stored("net-1");
    const auto diags = del(Soon(), d, testing::ScriptedClient(http));
    const auto bodies = http->Bodies();
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_THAT(bodies[0], ::testing::HasSubstr("Action=UlmixDeletePrivateLan"));
    EXPECT_THAT(bodies[1], ::testing::HasSubstr("Action=UlmixDescribePrivateLans"));
    EXPECT_THAT(bodies[1], ::testing::HasSubstr("NetworkId.1=net-1"));
    if (c.error.empty()) {
      ASSERT_TRUE(diags.empty()) << diags[0].summary;
      EXPECT_EQ(d.Id(), "");
    } else {
      ASSERT_EQ(diags.size(), 1u);
      EXPECT_THAT(diags[0].summary, ::testing::StartsWith(c.error));
      EXPECT_THAT(diags[0].summary, ::testing::HasSubstr("Client.InvalidParameter.Signature"));
      EXPECT_EQ(d.Id(), "net-1");
    }
  }
}

// A refused delete request fails without a wait.
TEST_F(PrivateLan, RefusedDeleteDoesNotWait) {
  auto http = std::make_shared<ScriptedHttp>();
  http->Then(400, ErrorAnswer("Client.Inoperable.PrivateLan.InUse"));
  auto d = Stored("net-1");
  const auto diags = del(Soon(), d, testing::ScriptedClient(http));
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_THAT(diags[0].summary, ::testing::StartsWith("failed deleting private_lan: "));
  EXPECT_EQ(http->Bodies().size(), 1u);
  EXPECT_EQ(d.Id(), "net-1");
}

// The read takes "gone" as the wait does; an answer without its listing, or another error, is a
// failed read that keeps the LAN.
TEST_F(PrivateLan, ReadGoneAsTheWait) {
  struct Case {
    const char* what;
    int status;
    std::string answer;
    bool gone;
  };
  for (const Case& c : std::vector<Case>{
           {"not found", 400, kNotFound, true},
           {"empty listing", 200, kEmptyListing, true},
           {"no listing", 200, Answer("UlmixDescribePrivateLans", ""), false},
           {"other error", 400, ErrorAnswer("Client.InvalidParameter.Signature"), false},
       }) {
    SCOPED_TRACE(c.what);
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(c.status, c.answer);
    auto d = Stored("net-1");
    const auto diags = read(Soon(), d, testing::ScriptedClient(http));
    EXPECT_EQ(diags.empty(), c.gone);
    EXPECT_EQ(d.Id(), c.gone ? "" : "net-1");
  }
}

}  // namespace
}  // namespace skelvane::provider::privatelan
