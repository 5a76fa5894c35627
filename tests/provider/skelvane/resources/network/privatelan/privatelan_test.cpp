// The private LAN's create, delete and read: a create whose answer is lost records the LAN it
// made, the delete waits until the LAN is gone, and the read and the wait take "gone" alike (the
// not-found code of the network ID or an empty listing).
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

// The cloud chooses the network ID, so a create whose outcome is unknown looks for the LAN it
// made: by its name, or without one as the one LAN of its block that the listing before the
// create did not hold. Found, it stays in the state with the error (Terraform taints it); not
// found (or not one), the state keeps an ID standing for the create that names the LANs listed
// before it, for the next read to resolve. A refusal records nothing.
TEST_F(PrivateLan, CreateWithALostAnswerRecordsTheLanItMade) {
  const std::string k10 = "10.0.0.0/24", k20 = "10.0.20.0/24";
  struct Case {
    const char* what;
    const char* name;
    std::string before;
    int status;  // of the create
    std::string answer;
    std::string after;  // "" = no listing after the create
    const char* id;
    int before_status = 200;
  };
  const std::string lost = ErrorAnswer("Server.InternalError");
  const std::string no_id = Answer("UlmixCreatePrivateLan", "<privateLan/>");
  for (const Case& c : std::vector<Case>{
           {"named", "flan1", Listing({}), 503, lost, Listing({{"net-1", "flan1", k10}}), "net-1"},
           {"named, the name unknown by its code", "flan1",
            ErrorAnswer("Client.InvalidParameterNotFound.PrivateLanName"), 503, lost,
            Listing({{"net-1", "flan1", k10}}), "net-1", 400},
           {"unnamed, one new of the block", "",
            Listing({{"net-0", "lan0", k10}, {"net-9", "lan9", k20}}), 503, lost,
            Listing({{"net-0", "lan0", k10},
                     {"net-9", "lan9", k20},
                     {"net-2", "lan2", k20},
                     {"net-1", "lan1", k10}}),
            "net-1"},
           {"unnamed, two new of the block", "", Listing({}), 503, lost,
            Listing({{"net-1", "lan1", k10}, {"net-2", "lan2", k10}}), "unconfirmed-create"},
           {"named, not listed yet", "flan1", Listing({}), 503, lost, Listing({}),
            "unconfirmed-create"},
           {"unnamed, not listed yet", "", Listing({{"net-0", "lan0", k10}}), 503, lost,
            Listing({{"net-0", "lan0", k10}}), "unconfirmed-create:net-0"},
           {"an answer without the ID", "", Listing({}), 200, no_id,
            Listing({{"net-1", "lan1", k10}}), "net-1"},
           {"refused", "flan1", Listing({}), 400,
            ErrorAnswer("Client.InvalidParameterDuplicate.PrivateLanName"), "", ""},
       }) {
    SCOPED_TRACE(c.what);
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(c.before_status, c.before);
    http->Then(c.status, c.answer);
    if (!c.after.empty()) http->Then(200, c.after);
    schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
    ASSERT_TRUE(d.Set("cidr_block", k10).has_value());
    if (*c.name) {
      ASSERT_TRUE(d.Set("private_lan_name", c.name).has_value());
    }
    const auto diags = create(Soon(), d, testing::ScriptedClient(http));
    ASSERT_EQ(diags.size(), 1u);
    EXPECT_THAT(diags[0].summary, ::testing::StartsWith("failed creating private_lan: "));
    EXPECT_EQ(d.Id(), c.id);
    EXPECT_EQ(diags[0].detail.find("may exist") != std::string::npos, *c.id != '\0');
    // The listings before and after ask for the name, or for every LAN.
    auto listings = http->Bodies();
    ASSERT_EQ(listings.size(), c.after.empty() ? 2u : 3u);
    listings.erase(listings.begin() + 1);
    for (const std::string& body : listings) {
      EXPECT_THAT(body, ::testing::HasSubstr("Action=UlmixDescribePrivateLans"));
      EXPECT_EQ(body.find("PrivateLanName.1=flan1") != std::string::npos, *c.name != '\0');
    }
  }
}

// The read of an unconfirmed create takes the one LAN alike that the listing before it did not
// hold and reads it under its network ID; none forgets the resource; several are an error that
// keeps it.
TEST_F(PrivateLan, ReadResolvesAnUnconfirmedCreate) {
  const std::string k10 = "10.0.0.0/24";
  struct Case {
    const char* what;
    std::string listing;
    const char* id;
    const char* error;  // "" = none
  };
  for (const Case& c : std::vector<Case>{
           {"made", Listing({{"net-0", "lan0", k10}, {"net-1", "lan1", k10}}), "net-1", ""},
           {"none", Listing({{"net-0", "lan0", k10}, {"net-9", "lan9", "10.0.9.0/24"}}), "", ""},
           {"several", Listing({{"net-1", "lan1", k10}, {"net-2", "lan2", k10}}),
            "unconfirmed-create:net-0",
            "failed reading: several objects may be a new private LAN of the block "
            "\"10.0.0.0/24\" (\"net-1\", \"net-2\")"},
       }) {
    SCOPED_TRACE(c.what);
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(200, c.listing);
    if (*c.id && !*c.error) http->Then(200, Listing({{c.id, "lan1", k10}}));
    auto d = Stored("unconfirmed-create:net-0");
    const auto diags = read(Soon(), d, testing::ScriptedClient(http));
    EXPECT_EQ(d.Id(), c.id);
    if (*c.error) {
      ASSERT_EQ(diags.size(), 1u);
      EXPECT_THAT(diags[0].summary, ::testing::StartsWith(c.error));
    } else {
      EXPECT_TRUE(diags.empty()) << diags[0].summary;
    }
    const auto bodies = http->Bodies();
    EXPECT_EQ(bodies[0].find("NetworkId"), std::string::npos);
    if (*c.id && !*c.error) {
      ASSERT_EQ(bodies.size(), 2u);
      EXPECT_THAT(bodies[1], ::testing::HasSubstr("NetworkId.1=" + std::string(c.id)));
      EXPECT_EQ(d.GetString("network_id"), c.id);
    }
  }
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
