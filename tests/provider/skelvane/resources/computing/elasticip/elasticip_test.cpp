// The elastic IP's address classing, request building, answer flattening and create failures:
// what the end-to-end runs cannot see (exact request members, rare answers, boundaries).
#include "provider/skelvane/resources/computing/elasticip/elasticip.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sdk/runtime/shape/form.h"
#include "sdk/service/computing/types/addresses.h"
#include "tests/provider/skelvane/scripted_cloud.h"

namespace skelvane::provider::elasticip {
namespace {

using testing::Answer;
using testing::ErrorAnswer;
using testing::ScriptedHttp;

cty::Value Object(const schema::Resource& r, const std::string& id, bool ip_type,
                  const std::string& description = "") {
  schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
  EXPECT_TRUE(d.Set("ip_type", ip_type).has_value());
  EXPECT_TRUE(d.Set("availability_zone", "jp-east-11").has_value());
  if (!description.empty()) {
    EXPECT_TRUE(d.Set("description", description).has_value());
  }
  d.SetId(id);
  return d.State();
}

std::string Pair(const std::string& key, const std::string& value) {
  sdk::form::Values v;
  v.Set(key, value);
  return v.Encode();
}

// A resource about to be created (no state, no ID) with the given settings.
schema::ResourceData Fresh(const schema::Resource& r, bool ip_type,
                           const std::string& description = "") {
  schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
  EXPECT_TRUE(d.Set("ip_type", ip_type).has_value());
  EXPECT_TRUE(d.Set("availability_zone", "jp-east-11").has_value());
  if (!description.empty()) {
    EXPECT_TRUE(d.Set("description", description).has_value());
  }
  return d;
}

// The range of the address decides the member, not ip_type; the text goes out canonical.
TEST(ElasticIpExpanders, TheAddressRangeChoosesTheMember) {
  struct Case {
    std::string id;
    std::string member;  // the key the address travels under
    std::string text;
  };
  const std::vector<Case> cases = {
      {"10.1.2.3", "PrivateIpAddress", "10.1.2.3"},
      {"172.16.0.1", "PrivateIpAddress", "172.16.0.1"},
      {"172.31.255.255", "PrivateIpAddress", "172.31.255.255"},
      {"172.32.0.1", "PublicIp", "172.32.0.1"},
      {"192.168.10.1", "PrivateIpAddress", "192.168.10.1"},
      {"100.64.0.1", "PublicIp", "100.64.0.1"},  // allocated as private, outside the ranges
      {"198.51.100.7", "PublicIp", "198.51.100.7"},
      {"::ffff:10.0.0.9", "PrivateIpAddress", "10.0.0.9"},
      {"FD00:0::1", "PrivateIpAddress", "fd00::1"},
      {"2001:db8::1", "PublicIp", "2001:db8::1"},
      {"not-an-address", "PublicIp", "not-an-address"},
  };
  const schema::Resource r = New();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    schema::ResourceData d(r, Object(r, c.id, true));
    const std::string key = Pair(c.member, c.text);
    EXPECT_EQ(testing::FormBody(expandReleaseAddressInput(d)), key);
    EXPECT_EQ(testing::FormBody(expandDescribeAddressesInput(d)), Pair(c.member + ".1", c.text));
    EXPECT_EQ(testing::FormBody(expandUlmixModifyAddressAttributeInput(d)),
              "Attribute=description&" + key + "&Value=");
  }
  EXPECT_EQ(testing::FormBody(expandAllocateAddressInput(Fresh(r, false))),
            "Placement.AvailabilityZone=jp-east-11&UlmixPrivateIp=false");
}

sdk::computing::AddressesSet Entry(std::optional<std::string> priv,
                                   std::optional<std::string> pub) {
  sdk::computing::AddressesSet a;
  a.PrivateIpAddress = std::move(priv);
  a.PublicIp = std::move(pub);
  a.AvailabilityZone = "jp-east-12";
  return a;
}

TEST(ElasticIpFlatten, TheMatchingMemberSetsTheKindOthersAreListed) {
  const schema::Resource r = New();

  // An import of a private address: ip_type and private_ip from the answer.
  sdk::computing::DescribeAddressesOutput priv;
  priv.AddressesSet = {Entry("10.0.0.5", std::nullopt)};
  priv.AddressesSet->front().Description = "db";
  schema::ResourceData d(r, Object(r, "10.0.0.5", false));
  ASSERT_TRUE(flatten(d, &priv).has_value());
  EXPECT_TRUE(d.GetBool("ip_type"));
  EXPECT_EQ(d.GetString("private_ip"), "10.0.0.5");
  EXPECT_EQ(d.GetString("public_ip"), "");
  EXPECT_EQ(d.GetString("availability_zone"), "jp-east-12");
  EXPECT_EQ(d.GetString("description"), "db");

  sdk::computing::DescribeAddressesOutput pub;
  pub.AddressesSet = {Entry(std::nullopt, "198.51.100.1")};
  schema::ResourceData p(r, Object(r, "198.51.100.1", true, "old"));
  ASSERT_TRUE(flatten(p, &pub).has_value());
  EXPECT_FALSE(p.GetBool("ip_type"));
  EXPECT_EQ(p.GetString("public_ip"), "198.51.100.1");
  EXPECT_EQ(p.GetString("description"), "");

  sdk::computing::DescribeAddressesOutput other;
  other.AddressesSet = {Entry(std::nullopt, "198.51.100.2")};
  schema::ResourceData o(r, Object(r, "198.51.100.1", false));
  auto err = flatten(o, &other);
  ASSERT_FALSE(err.has_value());
  EXPECT_THAT(err.error(), ::testing::StartsWith("unable to find elastic ip within: "
                                                 "[]types.AddressesSet{types.AddressesSet{"));
  EXPECT_EQ(o.Id(), "198.51.100.1");
}

// Only a present, empty list means the address is gone; an answer without the list, or a failed
// describe, keeps it.
TEST(ElasticIpRead, OnlyAPresentEmptyListMeansGone) {
  struct Case {
    const char* what;
    int status;
    std::string body;
    std::string id_after;
    std::string error;  // "" = no diagnostic
  };
  const std::vector<Case> cases = {
      {"empty list", 200, Answer("DescribeAddresses", "<addressesSet/>"), "", ""},
      {"no list element", 200, Answer("DescribeAddresses", ""), "198.51.100.1",
       "failed reading: the answer holds no addressesSet element"},
      {"not-found code", 400, ErrorAnswer("Client.InvalidParameterNotFound.IpAddress"),
       "198.51.100.1", "failed reading: "},
  };
  const schema::Resource r = New();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(c.status, c.body);
    schema::ResourceData d(r, Object(r, "198.51.100.1", false));
    const schema::Diagnostics diags = read(Context::Background(), d, testing::ScriptedClient(http));
    EXPECT_EQ(d.Id(), c.id_after);
    if (c.error.empty()) {
      EXPECT_TRUE(diags.empty());
    } else {
      ASSERT_EQ(diags.size(), 1u);
      EXPECT_THAT(diags[0].summary, ::testing::StartsWith(c.error));
    }
  }
}

// A create never ends with an empty ID: an answer without the address of the asked kind fails,
// and so does a failed allocation; a description goes out after the allocation, none without.
TEST(ElasticIpCreate, AnAnswerWithoutTheAddressFails) {
  const schema::Resource r = New();
  struct Case {
    const char* what;
    bool ip_type;
    std::function<void(ScriptedHttp&)> script;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"private asked, public given", true,
       [](ScriptedHttp& h) {
         h.Then(200, Answer("AllocateAddress", "<publicIp>198.51.100.3</publicIp>"));
       },
       "failed creating elastic ip: the answer holds no privateIpAddress element"},
      {"empty answer", false, [](ScriptedHttp& h) { h.Then(200, Answer("AllocateAddress", "")); },
       "failed creating elastic ip: the answer holds no publicIp element"},
      {"connection breaks", false, [](ScriptedHttp& h) { h.ThenConnectionBreaks(); },
       "failed creating elastic ip: "},
      {"refused", false,
       [](ScriptedHttp& h) { h.Then(400, ErrorAnswer("Client.ResourceIncorrectState")); },
       "failed creating elastic ip: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The listings before and after the create hold only another's address: nothing is kept,
    // and nothing is named.
    const std::string listing =
        Answer("DescribeAddresses",
               "<addressesSet><item><publicIp>198.51.100.9</publicIp></item>"
               "</addressesSet>");
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(200, listing);
    c.script(*http);
    http->Then(200, listing);
    schema::ResourceData d = Fresh(r, c.ip_type);
    const schema::Diagnostics diags =
        create(Context::Background(), d, testing::ScriptedClient(http), testing::NewRun());
    ASSERT_EQ(diags.size(), 1u);
    EXPECT_THAT(diags[0].summary, ::testing::StartsWith(c.error));
    EXPECT_THAT(diags[0].detail, ::testing::Not(::testing::HasSubstr("198.51.100.9")));
    EXPECT_EQ(d.Id(), "");
  }

  // Allocation, then the modify with the description, then the describe.
  auto http = std::make_shared<ScriptedHttp>();
  http->Then(200, Answer("DescribeAddresses", "<addressesSet/>"));
  http->Then(200, Answer("AllocateAddress", "<privateIpAddress>10.0.0.8</privateIpAddress>"));
  http->Then(200, Answer("UlmixModifyAddressAttribute", "<return>true</return>"));
  http->Then(200, Answer("DescribeAddresses",
                         "<addressesSet><item><privateIpAddress>10.0.0.8</privateIpAddress>"
                         "<description>db</description></item></addressesSet>"));
  schema::ResourceData d = Fresh(r, true, "db");
  EXPECT_TRUE(
      create(Context::Background(), d, testing::ScriptedClient(http), testing::NewRun()).empty());
  EXPECT_EQ(d.Id(), "10.0.0.8");
  EXPECT_EQ(d.GetString("private_ip"), "10.0.0.8");
}

TEST(ElasticIpSchema, DescriptionOfFortyCharacters) {
  // The map is kept alive: a reference into a temporary one would dangle.
  const auto schema = newSchema();
  const auto& s = schema.at("description");
  std::string jp40;
  for (int i = 0; i < 40; ++i) jp40 += "\u3042";
  EXPECT_TRUE(s.validate_diag_func(cty::StringVal(jp40), cty::Path()).empty());
  const auto diags = s.validate_diag_func(cty::StringVal(jp40 + "a"), cty::Path());
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_THAT(diags[0].summary, ::testing::HasSubstr("to be in the range (0 - 40)"));
}

}  // namespace
}  // namespace skelvane::provider::elasticip
