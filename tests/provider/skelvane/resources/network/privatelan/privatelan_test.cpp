// The private LAN's delete and read: the delete waits until the LAN is gone, and the read and the
// wait take "gone" alike (the not-found code of the network ID or an empty listing).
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
