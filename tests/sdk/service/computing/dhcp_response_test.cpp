// Response side of the DHCP operations: option sets three lists deep, configurations with their
// pools and mappings, the router status with its lease times, the request-id-and-return answers
// of the ten changing operations, and answers that must fail the call.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "sdk/service/computing/types/dhcp.h"
#include "tests/sdk/service/computing/family_fixture_test.h"

namespace skelvane::sdk::computing::family_test {
namespace dhcp_response_test {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

// The canned answer mixes element names in several letter cases and plants unknown elements at two
// depths. Names are matched without regard to case, and an unknown element is skipped together
// with everything inside it.
TEST(DhcpResponse, OptionSetsThreeListsDeep) {
  const auto out = ClientAnswering(R"(<DescribeDhcpOptionsResponse xmlns="urn:x">
  <requestId>r-1</requestId>
  <DHCPOPTIONSSET>
    <item>
      <dhcpOptionsId>dopt-1</dhcpOptionsId>
      <dhcpConfigurationSet>
        <item><key>domain-name-servers</key>
          <valueSet><item><value>10.0.0.2</value></item><other><value>no</value></other>
            <Item><VALUE>10.0.0.3</VALUE></Item><item/></valueSet></item>
        <item><Key>lease-time</Key><valueSet/><extra><key>skipped</key></extra></item>
      </dhcpConfigurationSet>
    </item>
  </DHCPOPTIONSSET>
  <dhcpOptionsSet><item><dhcpOptionsId>dopt-2</dhcpOptionsId></item></dhcpOptionsSet>
</DescribeDhcpOptionsResponse>)")
                       .DescribeDhcpOptions(kCtx);
  ASSERT_TRUE(out.has_value()) << out.error().message();
  ASSERT_EQ(out->DhcpOptionsSet->size(), 2u);  // two list elements add up
  // A reference into the answer's own list, so out has to outlive it, as it does here to the end
  // of the test.
  const DhcpOptionsSet& set = (*out->DhcpOptionsSet)[0];
  EXPECT_EQ(set.DhcpOptionsId, "dopt-1");
  ASSERT_EQ(set.DhcpConfigurationSet->size(), 2u);
  const DhcpConfigurationSet& servers = (*set.DhcpConfigurationSet)[0];
  EXPECT_EQ(servers.Key, "domain-name-servers");
  // The valueSet has four children, but the one named other is not an item and adds nothing, which
  // leaves three entries. Item and VALUE count despite their capitals.
  ASSERT_EQ(servers.ValueSet->size(), 3u);
  EXPECT_EQ((*servers.ValueSet)[0].Value, "10.0.0.2");
  EXPECT_EQ((*servers.ValueSet)[1].Value, "10.0.0.3");
  EXPECT_FALSE((*servers.ValueSet)[2].Value.has_value());  // an item without its value
  const DhcpConfigurationSet& lease = (*set.DhcpConfigurationSet)[1];
  // The skipped extra element holds a key of its own. If the reader went down into it, that text
  // would replace lease-time here.
  EXPECT_EQ(lease.Key, "lease-time");
  // An element written as valueSet with no content gives a list that is present and empty. Absence
  // is a different state, checked on the second set below.
  ASSERT_TRUE(lease.ValueSet.has_value());
  EXPECT_TRUE(lease.ValueSet->empty());
  EXPECT_EQ((*out->DhcpOptionsSet)[1].DhcpOptionsId, "dopt-2");
  EXPECT_FALSE((*out->DhcpOptionsSet)[1].DhcpConfigurationSet.has_value());

  // The same two states at the top level: an empty dhcpOptionsSet gives an engaged optional
  // holding no entries, while an answer without the element leaves the optional unset. Neither
  // makes the call fail.
  const auto empty = ClientAnswering("<R><dhcpOptionsSet/></R>").DescribeDhcpOptions(kCtx);
  ASSERT_TRUE(empty.has_value()) << empty.error().message();
  EXPECT_TRUE(empty->DhcpOptionsSet && empty->DhcpOptionsSet->empty());
  const auto absent = ClientAnswering("<R/>").DescribeDhcpOptions(kCtx);
  ASSERT_TRUE(absent.has_value()) << absent.error().message();
  EXPECT_FALSE(absent->DhcpOptionsSet.has_value());

  CreateDhcpOptionsInput in;
  // An engaged list without entries is enough for the call to go through to its answer, which is
  // what this test is about.
  in.DhcpConfiguration.emplace();
  // A second dhcpOptions element fills the same record.
  const auto created = ClientAnswering(
                           "<R><dhcpOptions><dhcpOptionsId>dopt-9</dhcpOptionsId></dhcpOptions>"
                           "<DhcpOptions><dhcpConfigurationSet><item><key>domain-name</key>"
                           "</item></dhcpConfigurationSet></DhcpOptions></R>")
                           .CreateDhcpOptions(kCtx, &in);
  ASSERT_TRUE(created.has_value()) << created.error().message();
  // The id comes from the first element and the configuration set from the second, so reading the
  // second must add to the record and not start it afresh. A reset would lose dopt-9.
  EXPECT_EQ(created->DhcpOptions->DhcpOptionsId, "dopt-9");
  EXPECT_EQ((*created->DhcpOptions->DhcpConfigurationSet)[0].Key, "domain-name");
}

// Two lists of different record types hang side by side under one configuration. The first item
// fills both; the second has an empty pool list and no mapping list, so each state of a nested
// list can be told apart.
TEST(DhcpResponse, ConfigurationsWithPoolsAndMappings) {
  const auto out = ClientAnswering(R"(<R>
  <dhcpConfigsSet>
    <item>
      <DhcpConfigId>dhcpcfg-1</DhcpConfigId>
      <ipAddressPoolsSet><item><startIpAddress>10.0.0.10</startIpAddress>
        <stopIpAddress>10.0.0.99</stopIpAddress><description/></item></ipAddressPoolsSet>
      <STATICMAPPINGSSET><item><ipAddress>10.0.0.5</ipAddress><MacAddress>00:11:22:33:44:55</MacAddress>
        <description>printer</description></item><item><ipAddress>10.0.0.6</ipAddress></item></STATICMAPPINGSSET>
    </item>
    <item><dhcpConfigId>dhcpcfg-2</dhcpConfigId><ipAddressPoolsSet/></item>
  </dhcpConfigsSet>
</R>)")
                       .UlmixDescribeDhcpConfigs(kCtx);
  ASSERT_TRUE(out.has_value()) << out.error().message();
  ASSERT_EQ(out->DhcpConfigsSet->size(), 2u);
  const DhcpConfigsSet& cfg = (*out->DhcpConfigsSet)[0];
  EXPECT_EQ(cfg.DhcpConfigId, "dhcpcfg-1");
  ASSERT_EQ(cfg.IpAddressPoolsSet->size(), 1u);
  EXPECT_EQ((*cfg.IpAddressPoolsSet)[0].StopIpAddress, "10.0.0.99");
  // An empty description element reads as a present, empty string. Compare the second mapping
  // below, whose missing macAddress leaves the optional unset.
  EXPECT_EQ((*cfg.IpAddressPoolsSet)[0].Description, "");
  ASSERT_EQ(cfg.StaticMappingsSet->size(), 2u);
  EXPECT_EQ((*cfg.StaticMappingsSet)[0].MacAddress, "00:11:22:33:44:55");
  EXPECT_EQ((*cfg.StaticMappingsSet)[0].Description, "printer");
  EXPECT_FALSE((*cfg.StaticMappingsSet)[1].MacAddress.has_value());
  const DhcpConfigsSet& bare = (*out->DhcpConfigsSet)[1];
  // The left operand guards the right one: the list is looked into only once the optional is known
  // to be engaged.
  EXPECT_TRUE(bare.IpAddressPoolsSet && bare.IpAddressPoolsSet->empty());
  EXPECT_FALSE(bare.StaticMappingsSet.has_value());

  // Here the answer carries one record directly and not a list of items, so no item element stands
  // between DHCPCONFIG and the id.
  const auto created =
      ClientAnswering("<R><DHCPCONFIG><dhcpConfigId>dhcpcfg-3</dhcpConfigId></DHCPCONFIG></R>")
          .UlmixCreateDhcpConfig(kCtx);
  ASSERT_TRUE(created.has_value()) << created.error().message();
  EXPECT_EQ(created->DhcpConfig->DhcpConfigId, "dhcpcfg-3");
  // An answer that lacks the record still counts as a success, and the member stays unset. Callers
  // therefore have to test DhcpConfig before they read it.
  const auto without =
      ClientAnswering("<R><requestId>q</requestId></R>").UlmixCreateDhcpConfig(kCtx);
  ASSERT_TRUE(without.has_value()) << without.error().message();
  EXPECT_FALSE(without->DhcpConfig.has_value());
}

TEST(DhcpResponse, RouterStatusWithLeases) {
  const auto out = ClientAnswering(R"(<R>
  <routerId>rt1</routerId><routerName>edge</routerName>
  <dhcpstatusinformationset>
    <item>
      <networkId>lan1</networkId><privateLanName>office</privateLanName>
      <dhcpIpAddressInformation>
        <dhcpIpAddressSet>
          <item><clientName/><ipAddress>10.0.0.20</ipAddress><macAddress>m1</macAddress>
            <LEASETYPE>dynamic</LEASETYPE><leaseExpiration>2024-05-01T10:20:30</leaseExpiration></item>
          <item><leaseExpiration>2024-05-01T19:20:30.123456789+09:00</leaseExpiration></item>
        </dhcpIpAddressSet>
      </dhcpIpAddressInformation>
      <dhcpIpAddressInformation>
        <ipAddressPoolSet><item><startIpAddress>10.0.0.10</startIpAddress></item></ipAddressPoolSet>
        <dhcpIpAddressSet><item><ipAddress>10.0.0.21</ipAddress></item></dhcpIpAddressSet>
      </dhcpIpAddressInformation>
    </item>
  </dhcpstatusinformationset>
</R>)")
                       .UlmixDescribeDhcpStatus(kCtx);
  ASSERT_TRUE(out.has_value()) << out.error().message();
  EXPECT_EQ(out->RouterId, "rt1");
  EXPECT_EQ(out->RouterName, "edge");
  ASSERT_EQ(out->DhcpStatusInformationSet->size(), 1u);
  const DhcpStatusInformationSet& net = (*out->DhcpStatusInformationSet)[0];
  EXPECT_EQ(net.PrivateLanName, "office");
  // Two information elements merge into one record.
  const auto& leases = *net.DhcpIpAddressInformation->DhcpIpAddressSet;
  // The first information element holds two leases and the second holds one. Its list is appended,
  // not swapped in, so the count is 2 + 1 = 3 in document order.
  ASSERT_EQ(leases.size(), 3u);
  EXPECT_EQ(leases[0].ClientName, "");
  EXPECT_EQ(leases[0].LeaseType, "dynamic");
  // The common instant for both leases, 2024-05-01 10:20:30 UTC, is built from calendar parts so
  // that the expected value does not depend on the parser under test.
  const auto at = std::chrono::sys_days{std::chrono::year(2024) / 5 / 1} + hours(10) + minutes(20) +
                  seconds(30);
  EXPECT_EQ(leases[0].LeaseExpiration->Instant, WideTime(at));  // no zone: UTC
  // 19:20:30 at +09:00 is 10:20:30 UTC, the same second as the first lease, plus the fraction. All
  // nine digits must survive, so coarser time units would fail here.
  EXPECT_EQ(leases[1].LeaseExpiration->Instant, WideTime(at + std::chrono::nanoseconds(123456789)));
  // The offset is kept next to the instant, so the written local time can be rebuilt: 10:20:30
  // plus nine hours gives 19:20:30.
  EXPECT_EQ(leases[1].LeaseExpiration->Offset, hours(9));
  EXPECT_EQ(leases[2].IpAddress, "10.0.0.21");
  // Only the second information element has a pool list, yet it is reached through the same record
  // as the leases of the first.
  EXPECT_EQ((*net.DhcpIpAddressInformation->IpAddressPoolSet)[0].StartIpAddress, "10.0.0.10");

  const auto none =
      ClientAnswering("<R><routerId>rt1</routerId></R>").UlmixDescribeDhcpStatus(kCtx);
  ASSERT_TRUE(none.has_value()) << none.error().message();
  EXPECT_FALSE(none->DhcpStatusInformationSet.has_value());
}

// The ten changing operations answer requestId and return alone.
TEST(DhcpResponse, ReturnAnswers) {
  // Each entry fills its input with placeholder text where it needs one, makes a single call and
  // passes the result through ReturnOf. That gives ten different output types one signature, so
  // one loop can check them all.
  const ReturnCall calls[] = {
      [](const Client& c) {
        DeleteDhcpOptionsInput in;
        in.DhcpOptionsId = "do";
        return ReturnOf(c.DeleteDhcpOptions(kCtx, &in));
      },
      [](const Client& c) {
        UlmixDeleteDhcpConfigInput in;
        in.DhcpConfigId = "dc";
        return ReturnOf(c.UlmixDeleteDhcpConfig(kCtx, &in));
      },
      [](const Client& c) {
        UlmixCreateDhcpIpAddressPoolInput in;
        // The chain runs from right to left: StopIpAddress takes the text first, and the other two
        // are assigned from it in turn.
        in.DhcpConfigId = in.StartIpAddress = in.StopIpAddress = "x";
        return ReturnOf(c.UlmixCreateDhcpIpAddressPool(kCtx, &in));
      },
      [](const Client& c) {
        UlmixDeleteDhcpIpAddressPoolInput in;
        in.DhcpConfigId = in.StartIpAddress = in.StopIpAddress = "x";
        return ReturnOf(c.UlmixDeleteDhcpIpAddressPool(kCtx, &in));
      },
      [](const Client& c) {
        UlmixCreateDhcpStaticMappingInput in;
        in.DhcpConfigId = in.IpAddress = in.MacAddress = "x";
        return ReturnOf(c.UlmixCreateDhcpStaticMapping(kCtx, &in));
      },
      [](const Client& c) {
        UlmixDeleteDhcpStaticMappingInput in;
        in.DhcpConfigId = in.IpAddress = in.MacAddress = "x";
        return ReturnOf(c.UlmixDeleteDhcpStaticMapping(kCtx, &in));
      },
      [](const Client& c) { return ReturnOf(c.UlmixEnableDhcp(kCtx)); },
      [](const Client& c) { return ReturnOf(c.UlmixDisableDhcp(kCtx)); },
      [](const Client& c) {
        UlmixReplaceDhcpConfigInput in;
        in.DhcpConfigId = "dc";
        return ReturnOf(c.UlmixReplaceDhcpConfig(kCtx, &in));
      },
      [](const Client& c) {
        UlmixReplaceDhcpOptionInput in;
        in.DhcpOptionsId = "do";
        return ReturnOf(c.UlmixReplaceDhcpOption(kCtx, &in));
      },
  };
  // Every operation goes through the same expectations, so a new operation of this kind needs only
  // an entry in the table above.
  for (const auto& call : calls) ExpectReturnAnswers(call);
}

// Drop leaves only the Status of the outcome, which lets operations with different output types
// share the table of bad answers below.
Status DescribeStatus(const Client& c) {
  return Drop(c.UlmixDescribeDhcpStatus(kCtx));
}

Status DeleteConfig(const Client& c) {
  UlmixDeleteDhcpConfigInput in;
  // The id is filled in so that the call gets as far as the answer, which is the part meant to
  // fail.
  in.DhcpConfigId = "dc";
  return Drop(c.UlmixDeleteDhcpConfig(kCtx, &in));
}

Status DescribeOptions(const Client& c) {
  return Drop(c.DescribeDhcpOptions(kCtx));
}

// Shared by the two cases for the return element: the word yes and an empty element are both
// refused as a Boolean, with the same text.
constexpr const char* kNotBool = "expected Boolean to be of type *bool";

// Each entry has a case name, the call, the answer and the error text. A lease time needs its
// clock part, although a missing zone is accepted above. An empty lease time is an error, whereas
// an empty description is just an empty string. A key must hold text, so a child element inside it
// fails the call.
const BadAnswerCase kBadAnswers[] = {
    {"LeaseDateOnly", DescribeStatus,
     "<R><dhcpStatusInformationSet><item><dhcpIpAddressInformation><dhcpIpAddressSet><item>"
     "<leaseExpiration>2024-05-01</leaseExpiration></item></dhcpIpAddressSet>"
     "</dhcpIpAddressInformation></item></dhcpStatusInformationSet></R>",
     "unable to parse time string, "},
    {"LeaseEmpty", DescribeStatus,
     "<R><dhcpStatusInformationSet><item><dhcpIpAddressInformation><dhcpIpAddressSet><item>"
     "<leaseExpiration/></item></dhcpIpAddressSet></dhcpIpAddressInformation></item>"
     "</dhcpStatusInformationSet></R>",
     "unable to parse time string, "},
    {"ReturnYes", DeleteConfig, "<R><return>yes</return></R>", kNotBool},
    {"ReturnEmpty", DeleteConfig, "<R><return/></R>", kNotBool},
    {"KeyHoldsAnElement", DescribeOptions,
     "<R><dhcpOptionsSet><item><dhcpConfigurationSet><item><key><b/></key></item>"
     "</dhcpConfigurationSet></item></dhcpOptionsSet></R>",
     "expected value for key element"},
    {"CutOff", DescribeOptions, "<R><dhcpOptionsSet><item>", ""},
};

// Runs the shared suite once per table entry. GoogleTest needs the generated names to be unique
// within the suite, so a new entry needs a name of its own.
INSTANTIATE_TEST_SUITE_P(Dhcp, StorageBadAnswer, ::testing::ValuesIn(kBadAnswers),
                         CaseName<BadAnswerCase>);

}  // namespace dhcp_response_test
}  // namespace skelvane::sdk::computing::family_test
