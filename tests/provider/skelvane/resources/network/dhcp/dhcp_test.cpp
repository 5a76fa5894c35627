// The DHCP option set's request and what the reads of both DHCP types make of the cloud's
// answers: the options present packed in order, keys the type does not manage passed over, and
// the answers that lack what the read needs.
#include "sdk/service/computing/types/dhcp.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/schema/set.h"
#include "provider/skelvane/resources/network/dhcpconfig/dhcpconfig.h"
#include "provider/skelvane/resources/network/dhcpoption/dhcpoption.h"
#include "tests/provider/skelvane/scripted_cloud.h"

namespace skelvane::provider::dhcp_test {
namespace {

using testing::Answer;
using testing::ErrorAnswer;
using testing::ScriptedHttp;

// The context is built at the first call and shared by every later caller in the process. The five
// minutes therefore run from that first call and are not renewed for each test.
const Context& Ctx() {
  static const Context ctx =
      Context::Background().WithDeadline(Context::Clock::now() + std::chrono::minutes(5));
  return ctx;
}

// Data with a null prior and nothing but an ID, used for both DHCP types in spite of its name. The
// create tests pass an empty ID, the read tests the one their scripted answer is matched against.
schema::ResourceData OptionData(const schema::Resource& r, const std::string& id) {
  schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
  d.SetId(id);
  return d;
}

// Checks the expansion alone first, without any HTTP, and then the create that would have to send
// an empty request.
TEST(DhcpOption, RequestPacksThePresentOptionsInOrder) {
  const schema::Resource r = dhcpoption::New();
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, cty::Value>> set;
    std::string body;
  };
  // The servers are given as .2, .1 and go out as .1, .2, since a set does not keep the order it
  // was written in. In the second row `lease_time` is set first but becomes number 2, so the
  // numbering does not follow the order of setting. The empty router uses up no number, which
  // leaves the keys numbered 1 and 2 without a gap.
  for (const Case& c : std::vector<Case>{
           {"two time servers",
            {{"ntp_servers",
              cty::SetVal({cty::StringVal("10.0.0.2"), cty::StringVal("10.0.0.1")})}},
            "DhcpConfiguration.1.Key=ntp-servers&DhcpConfiguration.1.Value.1=10.0.0.1&"
            "DhcpConfiguration.1.Value.2=10.0.0.2"},
           {"lease time after domain name, an empty router left out",
            {{"lease_time", cty::StringVal("3600")},
             {"domain_name", cty::StringVal("example.test")},
             {"default_router", cty::StringVal("")}},
            "DhcpConfiguration.1.Key=domain-name&DhcpConfiguration.1.Value.1=example.test&"
            "DhcpConfiguration.2.Key=lease-time&DhcpConfiguration.2.Value.1=3600"},
           {"nothing", {}, ""},
       }) {
    SCOPED_TRACE(c.what);
    auto d = OptionData(r, "");
    for (const auto& [k, v] : c.set) ASSERT_TRUE(d.Set(k, v).has_value());
    EXPECT_EQ(testing::FormBody(dhcpoption::expandCreateDhcpOptionsInput(d)), c.body);
  }

  // No option at all: refused before the create goes out (only the listing before it does).
  auto http = std::make_shared<ScriptedHttp>();
  // The only answer scripted: the listing made before the create. The refusal must come before any
  // second request.
  http->Then(200, Answer("DescribeDhcpOptions", "<dhcpOptionsSet/>"));
  auto d = OptionData(r, "");
  const auto diags = dhcpoption::create(Ctx(), d, testing::ScriptedClient(http), testing::NewRun());
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_THAT(diags[0].summary, ::testing::StartsWith("failed creating DhcpOptions: "));
  // The message has to name the request parameter that is missing.
  EXPECT_THAT(diags[0].summary, ::testing::HasSubstr("DhcpConfiguration"));
  // Exactly one request proves that no create was sent. It is an ASSERT because the next line
  // indexes the first body.
  ASSERT_EQ(http->Bodies().size(), 1u);
  EXPECT_THAT(http->Bodies()[0], ::testing::HasSubstr("Action=DescribeDhcpOptions"));
  EXPECT_EQ(d.Id(), "");
}

// `options` is inserted as raw XML, so a caller can leave the option list out, pass it empty or
// fill it; the read treats these three differently. The set list itself holds exactly one item.
std::string OptionSet(const std::string& id, const std::string& options) {
  return Answer("DescribeDhcpOptions", "<dhcpOptionsSet><item><dhcpOptionsId>" + id +
                                           "</dhcpOptionsId>" + options +
                                           "</item></dhcpOptionsSet>");
}

// One answer covers four shapes of a key: several values for a set, a key the type does not
// manage, a key without values, and several values for a single-valued attribute.
TEST(DhcpOption, ReadTakesTheKnownKeys) {
  const schema::Resource r = dhcpoption::New();
  auto http = std::make_shared<ScriptedHttp>();
  http->Then(200, OptionSet("dopt-1",
                            "<dhcpConfigurationSet>"
                            "<item><key>ntp-servers</key><valueSet><item><value>10.0.0.1</value>"
                            "</item><item><value>10.0.0.2</value></item></valueSet></item>"
                            "<item><key>vendor-specific</key><valueSet><item><value>x</value>"
                            "</item></valueSet></item>"
                            "<item><key>lease-time</key><valueSet/></item>"
                            "<item><key>domain-name</key><valueSet><item><value>a.test</value>"
                            "</item><item><value>b.test</value></item></valueSet></item>"
                            "</dhcpConfigurationSet>"));
  auto d = OptionData(r, "dopt-1");
  // Stored beforehand although the answer has no router key, so that a read which resets absent
  // keys would be noticed.
  ASSERT_TRUE(d.Set("default_router", "10.0.0.9").has_value());
  // No diagnostic is expected, so the unmanaged "vendor-specific" key must pass without an error.
  ASSERT_TRUE(dhcpoption::read(Ctx(), d, testing::ScriptedClient(http)).empty());
  EXPECT_EQ(d.GetStringList("ntp_servers"), (std::vector<std::string>{"10.0.0.1", "10.0.0.2"}));
  // A single-valued attribute takes the first value listed: of "a.test" and "b.test" only the
  // first is recorded.
  EXPECT_EQ(d.GetString("domain_name"), "a.test");
  // The key is present with an empty value list, which reads as an empty text and must not be
  // indexed for a first value.
  EXPECT_EQ(d.GetString("lease_time"), "");
  EXPECT_EQ(d.GetString("dhcp_option_id"), "dopt-1");
  EXPECT_EQ(d.GetString("default_router"), "10.0.0.9") << "a key the answer lacks is not written";
}

// One row for either DHCP type. `id_after` is empty when the read drops the resource and "id-1"
// when it keeps it, matching the ID that `CheckReads` stores.
struct ReadCase {
  const char* what;
  int status;
  std::string body;
  std::string id_after;
  std::string error;  // "" = no diagnostic
};

// A template over the read function, so the tests of both types share one loop. Each row gets its
// own scripted answer and fresh data with the ID "id-1"; the rows rely on that ID, both for what
// they expect and for what counts as another object.
template <class ReadFn>
void CheckReads(const schema::Resource& r, ReadFn read, const std::vector<ReadCase>& cases) {
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(c.status, c.body);
    auto d = OptionData(r, "id-1");
    const auto diags = read(Ctx(), d, testing::ScriptedClient(http));
    EXPECT_EQ(d.Id(), c.id_after);
    if (c.error.empty()) {
      EXPECT_TRUE(diags.empty()) << diags[0].summary;
    } else {
      // A failed ASSERT returns from this helper only: the remaining rows are skipped, but the
      // calling test goes on after the call.
      ASSERT_EQ(diags.size(), 1u);
      // Only the start is compared, so the rows need not spell out the details that follow the
      // colon.
      EXPECT_THAT(diags[0].summary, ::testing::StartsWith(c.error));
    }
  }
}

// Only the not-found code or a present, empty list mean gone; an answer without the list, or
// another set first, keep the resource with an error.
TEST(DhcpOption, AnswersWithoutWhatTheReadNeeds) {
  // A complete option list for the "another set" row. With an empty one, the answer would also
  // resemble the "no options left" row, and the ID would not be the only thing amiss.
  const std::string one =
      "<dhcpConfigurationSet><item><key>domain-name</key><valueSet><item>"
      "<value>a.test</value></item></valueSet></item></dhcpConfigurationSet>";
  // The rule holds at two levels. An empty `dhcpOptionsSet` and a set whose `dhcpConfigurationSet`
  // is empty both clear the ID without an error, while leaving out either element keeps "id-1" and
  // names the missing element.
  CheckReads(
      dhcpoption::New(), dhcpoption::read,
      {
          {"empty list", 200, Answer("DescribeDhcpOptions", "<dhcpOptionsSet/>"), "", ""},
          {"no options left", 200, OptionSet("id-1", "<dhcpConfigurationSet/>"), "", ""},
          {"not-found code", 400, ErrorAnswer("Client.InvalidParameterNotFound.DhcpOptionsId"), "",
           ""},
          {"no list element", 200, Answer("DescribeDhcpOptions", ""), "id-1",
           "failed reading: the answer holds no dhcpOptionsSet element"},
          {"no option list", 200, OptionSet("id-1", ""), "id-1",
           "failed reading: the answer holds no dhcpConfigurationSet element"},
          {"another set", 200, OptionSet("id-2", one), "id-1",
           "unable to find dhcp option within: "},
          {"server error", 500, ErrorAnswer("Server.InternalError"), "id-1", "failed reading: "},
      });
}

// The counterpart of `OptionSet` for the other type: one item with the given ID, and `inner`
// inserted as raw XML after it.
std::string ConfigSet(const std::string& id, const std::string& inner) {
  return Answer("UlmixDescribeDhcpConfigs", "<dhcpConfigsSet><item><dhcpConfigId>" + id +
                                                "</dhcpConfigId>" + inner +
                                                "</item></dhcpConfigsSet>");
}

TEST(DhcpConfig, ReadRecordsMappingsAndPools) {
  const schema::Resource r = dhcpconfig::New();
  auto http = std::make_shared<ScriptedHttp>();
  // The first mapping has no description and the second has one, so an absent element is tested
  // beside a filled one.
  http->Then(200,
             ConfigSet("cfg-1",
                       "<staticMappingsSet><item><ipAddress>10.0.0.5</ipAddress>"
                       "<macAddress>00:11:22:33:44:55</macAddress></item>"
                       "<item><ipAddress>10.0.0.6</ipAddress><macAddress>00:11:22:33:44:66"
                       "</macAddress><description>printer</description></item>"
                       "</staticMappingsSet><ipAddressPoolsSet><item><startIpAddress>10.0.0.100"
                       "</startIpAddress><stopIpAddress>10.0.0.200</stopIpAddress></item>"
                       "</ipAddressPoolsSet>"));
  auto d = OptionData(r, "cfg-1");
  ASSERT_TRUE(dhcpconfig::read(Ctx(), d, testing::ScriptedClient(http)).empty());
  std::vector<std::string> rows;
  // Flattens each element to "address|mac|description", which lets whole rows be compared at once
  // and keeps the two mappings from being mixed up. An absent description leaves the row ending in
  // "|".
  for (const cty::Value& el : d.GetSet("static_mapping").List()) {
    rows.push_back(schema::ElementString(el, "static_mapping_ipaddress") + "|" +
                   schema::ElementString(el, "static_mapping_macaddress") + "|" +
                   schema::ElementString(el, "static_mapping_description"));
  }
  // The elements come from a set, whose order need not be that of the answer, so the rows are
  // sorted before they are compared with a fixed list.
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<std::string>{"10.0.0.5|00:11:22:33:44:55|",
                                            "10.0.0.6|00:11:22:33:44:66|printer"}));
  // Must hold before the first element is taken on the next line.
  ASSERT_EQ(d.GetSet("ipaddress_pool").Len(), 1u);
  const cty::Value pool = d.GetSet("ipaddress_pool").List()[0];
  EXPECT_EQ(schema::ElementString(pool, "ipaddress_pool_start"), "10.0.0.100");
  EXPECT_EQ(schema::ElementString(pool, "ipaddress_pool_stop"), "10.0.0.200");
  EXPECT_EQ(d.GetString("dhcp_config_id"), "cfg-1");
}

// The row with another configuration can pass an empty `inner`, because the foreign ID alone is
// enough for the error.
TEST(DhcpConfig, AnswersWithoutWhatTheReadNeeds) {
  CheckReads(
      dhcpconfig::New(), dhcpconfig::read,
      {
          {"empty list", 200, Answer("UlmixDescribeDhcpConfigs", "<dhcpConfigsSet/>"), "", ""},
          {"not-found code", 400, ErrorAnswer("Client.InvalidParameterNotFound.DhcpConfigId"), "",
           ""},
          {"no list element", 200, Answer("UlmixDescribeDhcpConfigs", ""), "id-1",
           "failed reading: the answer holds no dhcpConfigsSet element"},
          {"another configuration", 200, ConfigSet("id-2", ""), "id-1",
           "unable to find dhcp config within: "},
          {"server error", 500, ErrorAnswer("Server.InternalError"), "id-1", "failed reading: "},
      });

  // A create answer without the new ID fails instead of recording an empty one.
  for (const auto& [action, answer, message] :
       std::vector<std::tuple<std::string, std::string, std::string>>{
           {"UlmixCreateDhcpConfig", "<dhcpConfig/>",
            "failed creating DhcpConfig: the answer holds no dhcpConfigId element"},
       }) {
    auto http = std::make_shared<ScriptedHttp>();
    // Three answers for one create: the listing before it, the create's answer without an ID, and
    // a listing after it. Both listings are empty, so nothing shows that a configuration was made.
    http->Then(200, Answer("UlmixDescribeDhcpConfigs", "<dhcpConfigsSet/>"));
    http->Then(200, Answer(action, answer));
    http->Then(200, Answer("UlmixDescribeDhcpConfigs", "<dhcpConfigsSet/>"));
    auto d = OptionData(dhcpconfig::New(), "");
    const auto diags =
        dhcpconfig::create(Ctx(), d, testing::ScriptedClient(http), testing::NewRun());
    ASSERT_EQ(diags.size(), 1u);
    // The full text is compared here, not just its start, so the message must name the missing
    // element and end there.
    EXPECT_EQ(diags[0].summary, message);
    // With no ID in the answer and none found by the listing, the data must stay without one.
    EXPECT_EQ(d.Id(), "");
  }
}

}  // namespace
}  // namespace skelvane::provider::dhcp_test
