// The usage and resources reports: request bodies, every one of the usage report's 58 rate
// records reached through its own element path with charges and values beyond 32 bits decoded
// exactly (sections that come twice fill one record, lists append), every count of the resources
// report, and the numbers that must fail the whole call.
#include <cstdint>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "sdk/service/computing/types/resources.h"
#include "sdk/service/computing/types/usage.h"
#include "tests/sdk/service/computing/family_fixture_test.h"

namespace skelvane::sdk::computing::family_test {
namespace reports_test {

// Each case gives a name, the call to make and the exact form body expected from it. The
// parameters stand in alphabetical order in the expected text, wherever the input declares them:
// IsCharge comes between Action and Version, YearMonth after Version. A call without an input must
// still send Action and Version.
const CallCase kBodies[] = {
    {"UsageWithoutInput", [](const Client& c) { return Drop(c.DescribeUsage(kCtx)); },
     "Action=DescribeUsage&Version=3.0"},
    {"UsageEveryMember",
     [](const Client& c) {
       DescribeUsageInput in;
       // An explicit false has to reach the body as IsCharge=false; it must not be treated like a
       // member that was never set.
       in.IsCharge = false;
       in.Region = "jp-west-1";  // a form member only: the endpoint stays the client's
       // A member set to an empty string is still sent, as "YearMonth=" with nothing after the
       // sign.
       in.YearMonth = "";
       return Drop(c.DescribeUsage(kCtx, &in));
     },
     "Action=DescribeUsage&IsCharge=false&Region=jp-west-1&Version=3.0&YearMonth="},
    {"ResourcesWithoutInput", [](const Client& c) { return Drop(c.DescribeResources(kCtx)); },
     "Action=DescribeResources&Version=3.0"},
};

// ValuesIn copies the array, and googletest needs the generated names to be unique within one
// instantiation, so a new case must not reuse a name. The prefix Reports has to be unique only
// among the instantiations of this one suite, which is why the bad answers below can use it again.
INSTANTIATE_TEST_SUITE_P(Reports, StorageRequestBody, ::testing::ValuesIn(kBodies),
                         CaseName<CallCase>);

using Figures = std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>>;

// Works for any record type that has Charge and Value members, so the differing rate types of the
// report can be compared through one pair. A figure that was not in the answer stays empty in the
// pair.
template <class R>
Figures Of(const R& r) {
  return {r.Charge, r.Value};
}

// Reads only the first record, which is enough because each path in kLeaves is wrapped once and so
// puts one item in its list.
template <class R>
Figures First(const std::optional<std::vector<R>>& list) {
  // A missing or empty list gives two empty figures, which equal no expected number. The test then
  // reports the path that failed instead of reading the front of an empty vector.
  if (!list || list->empty()) return {};
  return Of(list->front());
}

// The counterpart of First for a record that stands alone; a missing record likewise turns into
// two empty figures.
template <class R>
Figures One(const std::optional<R>& r) {
  return r ? Of(*r) : Figures{};
}

// One rate record of the usage report: its element path from the root ("item" where a list
// holds it) and how to reach it in the output.
struct Leaf {
  // Names are separated by slashes, with none at the start. Wrapped turns each name into an
  // element as it is spelled here, so the text must match the wire names.
  const char* path;
  // Only the last step is guarded, by One or First. The section, and the option entry where there
  // is one, is dereferenced directly, so call this only on output decoded from an answer that
  // holds the path.
  std::function<Figures(const DescribeUsageOutput&)> get;
};

using O = DescribeUsageOutput;
// The index of an entry is its identity: the test builds the figures from index k when it writes
// the answer and again when it checks the output, so entries may be reordered freely. Because the
// figures differ for each index, a getter paired with the wrong path, or a decoder filling a
// neighbouring member, shows up as a mismatch. OptionCommonInfo and OptionInfo are lists
// themselves, hence the extra "item" in their paths and the front() in their getters.
const Leaf kLeaves[] = {
    {"chargeDetailInfo/chargeDetail",
     [](const O& o) { return One(o.ChargeDetailInfo->ChargeDetail); }},
    {"extraChargeInfo/extraChargeMonthlyRateSet/item",
     [](const O& o) { return First(o.ExtraChargeInfo->ExtraChargeMonthlyRateSet); }},
    {"multiAccountInfo/multiAccount",
     [](const O& o) { return One(o.MultiAccountInfo->MultiAccount); }},
    {"patternAuthInfo/patternAuthSet/item",
     [](const O& o) { return First(o.PatternAuthInfo->PatternAuthSet); }},
    {"premiumSupportInfo/premiumSupportSet/item",
     [](const O& o) { return First(o.PremiumSupportInfo->PremiumSupportSet); }},
    {"instanceInfo/dynamicIpMeasuredRate",
     [](const O& o) { return One(o.InstanceInfo->DynamicIpMeasuredRate); }},
    {"instanceInfo/dynamicIpMonthlyRate",
     [](const O& o) { return One(o.InstanceInfo->DynamicIpMonthlyRate); }},
    {"instanceInfo/instanceMonthlyRateSet/item",
     [](const O& o) { return First(o.InstanceInfo->InstanceMonthlyRateSet); }},
    {"instanceInfo/multiIpMonthlyRate",
     [](const O& o) { return One(o.InstanceInfo->MultiIpMonthlyRate); }},
    {"instanceInfo/osMeasuredRate/item",
     [](const O& o) { return First(o.InstanceInfo->OsMeasuredRate); }},
    {"instanceInfo/osMonthlyRate/item",
     [](const O& o) { return First(o.InstanceInfo->OsMonthlyRate); }},
    {"instanceInfo/runningInstanceMeasuredRateSet/item",
     [](const O& o) { return First(o.InstanceInfo->RunningInstanceMeasuredRateSet); }},
    {"instanceInfo/stoppedInstanceMeasuredRateSet/item",
     [](const O& o) { return First(o.InstanceInfo->StoppedInstanceMeasuredRateSet); }},
    {"copyInfo/instanceCopy", [](const O& o) { return One(o.CopyInfo->InstanceCopy); }},
    {"licenseInfo/licenseMonthlyRateSet/item",
     [](const O& o) { return First(o.LicenseInfo->LicenseMonthlyRateSet); }},
    {"osOptionChargeInfo/osOptionChargeMonthlyRateSet/item",
     [](const O& o) { return First(o.OsOptionChargeInfo->OsOptionChargeMonthlyRateSet); }},
    {"autoScaleInfo/autoScaleCount",
     [](const O& o) { return One(o.AutoScaleInfo->AutoScaleCount); }},
    {"autoScaleInfo/runningScaleOutInstanceSet/item",
     [](const O& o) { return First(o.AutoScaleInfo->RunningScaleOutInstanceSet); }},
    {"autoScaleInfo/runningScaleOutOsSet/item",
     [](const O& o) { return First(o.AutoScaleInfo->RunningScaleOutOsSet); }},
    {"autoScaleInfo/stoppedScaleOutInstanceSet/item",
     [](const O& o) { return First(o.AutoScaleInfo->StoppedScaleOutInstanceSet); }},
    {"autoScaleInfo/stoppedScaleOutOsSet/item",
     [](const O& o) { return First(o.AutoScaleInfo->StoppedScaleOutOsSet); }},
    {"liveMigrationInfo/liveMigrationHubMonthlyRateSet/item",
     [](const O& o) { return First(o.LiveMigrationInfo->LiveMigrationHubMonthlyRateSet); }},
    {"liveMigrationInfo/liveMigrationOperationMonthlyRateSet/item",
     [](const O& o) { return First(o.LiveMigrationInfo->LiveMigrationOperationMonthlyRateSet); }},
    {"elasticIpInfo/elasticIpSet/item",
     [](const O& o) { return First(o.ElasticIpInfo->ElasticIpSet); }},
    {"multiIpAddressInfo/multiIpAddressMonthlyRateSet/item",
     [](const O& o) { return First(o.MultiIpAddressInfo->MultiIpAddressMonthlyRateSet); }},
    {"networkInfo/networkFlowSet/item",
     [](const O& o) { return First(o.NetworkInfo->NetworkFlowSet); }},
    {"networkInterfaceInfo/networkInterfaceMonthlyRateSet/item",
     [](const O& o) { return First(o.NetworkInterfaceInfo->NetworkInterfaceMonthlyRateSet); }},
    {"privateLanInfo/privateLan", [](const O& o) { return One(o.PrivateLanInfo->PrivateLan); }},
    {"privateNetworkInfo/privateNetworkMeasuredRate",
     [](const O& o) { return One(o.PrivateNetworkInfo->PrivateNetworkMeasuredRate); }},
    {"privateNetworkInfo/privateNetworkMonthlyRate",
     [](const O& o) { return One(o.PrivateNetworkInfo->PrivateNetworkMonthlyRate); }},
    {"routerInfo/routerMeasuredRateSet/item",
     [](const O& o) { return First(o.RouterInfo->RouterMeasuredRateSet); }},
    {"routerInfo/routerMonthlyRateSet/item",
     [](const O& o) { return First(o.RouterInfo->RouterMonthlyRateSet); }},
    {"vpnGatewayInfo/vpnGatewayMeasuredRateSet/item",
     [](const O& o) { return First(o.VpnGatewayInfo->VpnGatewayMeasuredRateSet); }},
    {"vpnGatewayInfo/vpnGatewayMonthlyRateSet/item",
     [](const O& o) { return First(o.VpnGatewayInfo->VpnGatewayMonthlyRateSet); }},
    {"remoteAccessVpnGatewayInfo/remoteAccessVpnGatewayMeasuredRateSet/item",
     [](const O& o) {
       return First(o.RemoteAccessVpnGatewayInfo->RemoteAccessVpnGatewayMeasuredRateSet);
     }},
    {"remoteAccessVpnGatewayInfo/remoteAccessVpnGatewayMonthlyRateSet/item",
     [](const O& o) {
       return First(o.RemoteAccessVpnGatewayInfo->RemoteAccessVpnGatewayMonthlyRateSet);
     }},
    {"internetVpnInfo/internetVpnInitial",
     [](const O& o) { return One(o.InternetVpnInfo->InternetVpnInitial); }},
    {"internetVpnInfo/internetVpnMonthlyRateSet/item",
     [](const O& o) { return First(o.InternetVpnInfo->InternetVpnMonthlyRateSet); }},
    {"loadBalancerInfo/optionSet/item",
     [](const O& o) { return First(o.LoadBalancerInfo->OptionSet); }},
    {"loadBalancerInfo/vipMeasuredRateSet/item",
     [](const O& o) { return First(o.LoadBalancerInfo->VipMeasuredRateSet); }},
    {"loadBalancerInfo/vipSet/item", [](const O& o) { return First(o.LoadBalancerInfo->VipSet); }},
    {"elasticLoadBalancerInfo/vip/item",
     [](const O& o) { return First(o.ElasticLoadBalancerInfo->Vip); }},
    {"elasticLoadBalancerInfo/vipMeasuredRate/item",
     [](const O& o) { return First(o.ElasticLoadBalancerInfo->VipMeasuredRate); }},
    {"securityGroupInfo/optionSet/item",
     [](const O& o) { return First(o.SecurityGroupInfo->OptionSet); }},
    {"securityGroupInfo/securityGroupApplyTime",
     [](const O& o) { return One(o.SecurityGroupInfo->SecurityGroupApplyTime); }},
    {"sslCertInfo/createSslCertSet/item",
     [](const O& o) { return First(o.SslCertInfo->CreateSslCertSet); }},
    {"optionCommonInfo/item/optionSet/item",
     [](const O& o) { return First(o.OptionCommonInfo->front().OptionSet); }},
    {"optionInfo/item/optionSet/item",
     [](const O& o) { return First(o.OptionInfo->front().OptionSet); }},
    {"volumeInfo/importInstanceDiskMeasuredRate",
     [](const O& o) { return One(o.VolumeInfo->ImportInstanceDiskMeasuredRate); }},
    {"volumeInfo/importInstanceDiskMonthlyRate",
     [](const O& o) { return One(o.VolumeInfo->ImportInstanceDiskMonthlyRate); }},
    {"volumeInfo/volumeMeasuredRateSet/item",
     [](const O& o) { return First(o.VolumeInfo->VolumeMeasuredRateSet); }},
    {"volumeInfo/volumeSet/item", [](const O& o) { return First(o.VolumeInfo->VolumeSet); }},
    {"snapshotInfo/snapShot", [](const O& o) { return One(o.SnapshotInfo->SnapShot); }},
    {"imageInfo/createImage", [](const O& o) { return One(o.ImageInfo->CreateImage); }},
    {"imageInfo/keepImageSet/item", [](const O& o) { return First(o.ImageInfo->KeepImageSet); }},
    {"instanceBackupInfo/instanceBackupBaseSet/item",
     [](const O& o) { return First(o.InstanceBackupInfo->InstanceBackupBaseSet); }},
    {"instanceBackupInfo/instanceBackupImportInstanceDiskSet",
     [](const O& o) { return One(o.InstanceBackupInfo->InstanceBackupImportInstanceDiskSet); }},
    {"instanceBackupInfo/instanceBackupVolumeSet",
     [](const O& o) { return One(o.InstanceBackupInfo->InstanceBackupVolumeSet); }},
};

// Charges of several billion and values near the top of 64 bits, different for every leaf.
std::int64_t ChargeOf(std::size_t k) {
  // The step is 2 to the power 32, so index 0 gives 5000000000 and index 1 gives 9294967296. Cut
  // to 32 bits, each of them would become the same 705032704, so a narrowed charge cannot pass.
  // The cast comes before the multiplication to keep the sum in signed 64-bit arithmetic.
  return 5'000'000'000LL + static_cast<std::int64_t>(k) * 4'294'967'296LL;
}
std::int64_t ValueOf(std::size_t k) {
  // Index 0 gives 9223372036854775807 and index 1 gives 9223372036854775806. A double cannot tell
  // such neighbours apart, so a decoder that went through floating point would fail here.
  return INT64_MAX - static_cast<std::int64_t>(k);
}

// Wraps the leaf's figures in the elements of its path: one section element per leaf, so that
// the sections of one name come several times and must fill one record.
std::string Wrapped(const std::string& path, std::size_t k) {
  // The innermost content, the same four children for each record; only the two numbers depend on
  // k.
  std::string body = "<charge>" + std::to_string(ChargeOf(k)) + "</charge><type>t</type>" +
                     "<unit>JPY</unit><value>" + std::to_string(ValueOf(k)) + "</value>";
  std::vector<std::string> names;
  std::stringstream in(path);
  // Splits the path at the slashes: "imageInfo/keepImageSet/item" gives imageInfo, keepImageSet
  // and item.
  for (std::string n; std::getline(in, n, '/');) names.push_back(n);
  // Goes from the last name to the first, because each round puts one more element around what is
  // there already. For "imageInfo/createImage" the figures are first enclosed in createImage, then
  // in imageInfo.
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    // In reverse order the next name is the parent. In "optionInfo/item/optionSet/item" the inner
    // item has the parent optionSet and is left alone, while the outer one has optionInfo and is
    // the option entry that carries a name. The test against rend comes first so that a path
    // beginning with "item" does not read past the end.
    if (*it == "item" && std::next(it) != names.rend() &&
        (*std::next(it) == "optionCommonInfo" || *std::next(it) == "optionInfo")) {
      // Added before the item tag is put around the body, so the name becomes a child of the item,
      // beside its optionSet.
      body = "<optionName>opt</optionName>" + body;
    }
    body = "<" + *it + ">" + body + "</" + *it + ">";
  }
  return body;
}

// Sends all leaves in one answer and reads each back through its getter. The upper-case YEARMONTH
// must still fill YearMonth, so element names are matched without regard to case.
TEST(UsageResponse, EverySectionWithLargeChargesDecodedExactly) {
  std::string xml =
      "<DescribeUsageResponse><requestId>r-1</requestId><YEARMONTH>2024-05</YEARMONTH>";
  // A section with several leaves appears once for each of them: instanceInfo comes eight times.
  // If a later section replaced the record instead of adding to it, only the last figures would
  // survive and the earlier getters would find nothing.
  for (std::size_t k = 0; k < std::size(kLeaves); ++k) xml += Wrapped(kLeaves[k].path, k);
  // The charge "x" is no number. The call can succeed only if an unknown section is passed over
  // without decoding what is inside it.
  xml += "<unknownInfo><item><charge>x</charge></item></unknownInfo></DescribeUsageResponse>";
  const auto out = ClientAnswering(xml).DescribeUsage(kCtx);
  // Has to be an ASSERT, since the lines below dereference the result.
  ASSERT_TRUE(out.has_value()) << out.error().message();
  EXPECT_EQ(out->RequestId, "r-1");
  EXPECT_EQ(out->YearMonth, "2024-05");
  for (std::size_t k = 0; k < std::size(kLeaves); ++k) {
    const Figures got = kLeaves[k].get(*out);
    // An optional without a value never equals a number, so a missing figure fails here as well as
    // a wrong one. The path in the message tells which leaf it was.
    EXPECT_EQ(got.first, ChargeOf(k)) << kLeaves[k].path;
    EXPECT_EQ(got.second, ValueOf(k)) << kLeaves[k].path;
  }
  EXPECT_EQ(out->OptionInfo->front().OptionName, "opt");
  EXPECT_EQ(out->InstanceInfo->InstanceMonthlyRateSet->front().Type, "t");
  EXPECT_EQ(out->PrivateNetworkInfo->PrivateNetworkMeasuredRate->Unit, "JPY");
}

// Covers repeated, empty and misplaced elements. Those marked "skipped", and the item directly
// under chargeDetailInfo, stand where no value is expected to be taken, and they must not make the
// call fail. The "+7" must be accepted as a number even though a later value replaces it.
TEST(UsageResponse, SectionsRefillAndListsAppend) {
  const auto out = ClientAnswering(R"(<R>
    <chargeDetailInfo><chargeDetail><charge>-5</charge><value>+7</value><type>skipped</type>
    </chargeDetail></chargeDetailInfo>
    <chargeDetailInfo><chargeDetail><value>8</value></chargeDetail><item><charge>1</charge></item>
    </chargeDetailInfo>
    <optionInfo><item><optionName>a</optionName><optionSet/></item><optionName>skipped</optionName>
    </optionInfo>
    <OPTIONINFO><ITEM><optionSet><item/></optionSet></ITEM></OPTIONINFO>
    <instanceInfo/>
    <volumeInfo><volumeSet> </volumeSet></volumeInfo>
    <internetVpnInfo><internetVpnMonthlyRateSet><item><unit>skipped</unit><type/></item>
    </internetVpnMonthlyRateSet><internetVpnInitial><unit>u</unit></internetVpnInitial>
    </internetVpnInfo></R>)")
                       .DescribeUsage(kCtx);
  ASSERT_TRUE(out.has_value()) << out.error().message();
  // The second chargeDetail keeps the charge of the first and replaces its value.
  EXPECT_EQ(out->ChargeDetailInfo->ChargeDetail->Charge, -5);
  EXPECT_EQ(out->ChargeDetailInfo->ChargeDetail->Value, 8);
  // One entry comes from optionInfo and one from the upper-case OPTIONINFO, so a repeated list
  // appends. The optionName placed directly under optionInfo adds no entry.
  ASSERT_EQ(out->OptionInfo->size(), 2u);
  EXPECT_EQ((*out->OptionInfo)[0].OptionName, "a");
  // An empty optionSet element gives a list that is present with no entries, which differs from a
  // list that was never sent.
  EXPECT_TRUE((*out->OptionInfo)[0].OptionSet->empty());
  // An empty item still makes a record, whose figures are all left unset.
  EXPECT_FALSE((*out->OptionInfo)[1].OptionSet->front().Charge.has_value());
  // The empty instanceInfo creates the section but none of the lists inside it.
  EXPECT_FALSE(out->InstanceInfo->InstanceMonthlyRateSet.has_value());
  // Blanks between the tags count as no content, so the list is present and empty.
  EXPECT_TRUE(out->VolumeInfo->VolumeSet->empty());
  // An empty text element decodes to an empty string, not to an unset member. Numbers behave
  // differently: an empty charge fails the call, as the ChargeEmpty case shows.
  EXPECT_EQ(out->InternetVpnInfo->InternetVpnMonthlyRateSet->front().Type, "");
  EXPECT_EQ(out->InternetVpnInfo->InternetVpnInitial->Unit, "u");
  EXPECT_FALSE(out->ElasticIpInfo.has_value());
  EXPECT_FALSE(out->OptionCommonInfo.has_value());
}

// Several numbers are picked to expose narrowing. 8589934592 is 2 to the power 33 and would become
// 0 in 32 bits, 4294967297 would become a believable 1, and 2147483648 is one more than a signed
// 32-bit integer can hold.
TEST(ResourcesResponse, EveryCountBeyond32Bits) {
  const auto out = ClientAnswering(R"(<R><requestId>r</requestId><RESOURCEINFO>
    <addDiskCount>1</addDiskCount><addDiskTotalSize>8589934592</addDiskTotalSize>
    <autoScaleCount>3</autoScaleCount><customizeImageCount>4</customizeImageCount>
    <dynamicIpCount>5</dynamicIpCount><elasticLoadBalancerCount>7</elasticLoadBalancerCount>
    <instanceBackupRuleCount>8</instanceBackupRuleCount><loadBalancerCount>10</loadBalancerCount>
    <monitoringRuleCount>12</monitoringRuleCount>
    <networkFlowAmount>9223372036854775807</networkFlowAmount>
    <ulmixMultiAccountCount>16</ulmixMultiAccountCount>
    <privateLanClassicCount>18</privateLanClassicCount><privateLanCount>-19</privateLanCount>
    <securityGroupCount>22</securityGroupCount><sslCertCount>4294967297</sslCertCount>
    <elasticIpItemSet><item><type>elastic</type><count>6</count></item></elasticIpItemSet>
    <instanceItemSet><item><type>mini</type><count>2147483648</count></item><item><type>x</type>
      </item></instanceItemSet>
    <migrationHubItemSet><item><count>11</count></item></migrationHubItemSet>
    <multiIpAddressItemSet><item><count>13</count></item></multiIpAddressItemSet>
    <networkInterfaceItemSet><item><count>15</count></item></networkInterfaceItemSet>
    <premiumSupportSet><item><supportName>gold</supportName><count>1</count></item>
      </premiumSupportSet>
    <remoteAccessVpnGatewaySet><item><count>20</count></item></remoteAccessVpnGatewaySet>
    <routerItemSet><item><count>21</count></item></routerItemSet>
    <routerItemSet><item><count>210</count></item></routerItemSet>
    <vpnGatewayItemSet/>
  </RESOURCEINFO></R>)")
                       .DescribeResources(kCtx);
  ASSERT_TRUE(out.has_value()) << out.error().message();
  // Refers into out, which therefore has to stay alive for as long as r is used.
  const ResourceInfo& r = *out->ResourceInfo;
  EXPECT_EQ(r.AddDiskCount, 1);
  EXPECT_EQ(r.AddDiskTotalSize, 8'589'934'592LL);
  EXPECT_EQ(r.AutoScaleCount, 3);
  EXPECT_EQ(r.CustomizeImageCount, 4);
  EXPECT_EQ(r.DynamicIpCount, 5);
  EXPECT_EQ(r.ElasticLoadBalancerCount, 7);
  EXPECT_EQ(r.InstanceBackupRuleCount, 8);
  EXPECT_EQ(r.LoadBalancerCount, 10);
  EXPECT_EQ(r.MonitoringRuleCount, 12);
  // The largest number a count can take; larger ones must fail the call, as in
  // NetworkFlowBeyond64Bits.
  EXPECT_EQ(r.NetworkFlowAmount, INT64_MAX);
  EXPECT_EQ(r.UlmixMultiAccountCount, 16);
  EXPECT_EQ(r.PrivateLanClassicCount, 18);
  // A negative count is passed on as it came; the decoder is not expected to check the sign.
  EXPECT_EQ(r.PrivateLanCount, -19);
  EXPECT_EQ(r.SecurityGroupCount, 22);
  EXPECT_EQ(r.SslCertCount, 4'294'967'297LL);
  EXPECT_EQ(r.ElasticIpItemSet->front().Count, 6);
  EXPECT_EQ(r.ElasticIpItemSet->front().Type, "elastic");
  ASSERT_EQ(r.InstanceItemSet->size(), 2u);
  EXPECT_EQ((*r.InstanceItemSet)[0].Count, 2'147'483'648LL);
  // The second item has a type but no count, and the count stays unset rather than becoming 0.
  EXPECT_FALSE((*r.InstanceItemSet)[1].Count.has_value());
  EXPECT_EQ(r.MigrationHubItemSet->front().Count, 11);
  EXPECT_EQ(r.MultiIpAddressItemSet->front().Count, 13);
  EXPECT_EQ(r.NetworkInterfaceItemSet->front().Count, 15);
  EXPECT_EQ(r.PremiumSupportSet->front().SupportName, "gold");
  EXPECT_EQ(r.RemoteAccessVpnGatewaySet->front().Count, 20);
  // Two routerItemSet elements with one item each must end up in one list, in document order: 21,
  // then 210.
  ASSERT_EQ(r.RouterItemSet->size(), 2u);
  EXPECT_EQ((*r.RouterItemSet)[1].Count, 210);
  // Presence is asserted first because the next line dereferences the list. An empty element means
  // a list with no entries, not an unset one.
  ASSERT_TRUE(r.VpnGatewayItemSet.has_value());
  EXPECT_TRUE(r.VpnGatewayItemSet->empty());

  // An empty resourceInfo must give a record with its members unset, so a caller can tell "nothing
  // reported" from a count of zero.
  const auto empty = ClientAnswering("<R><resourceInfo/></R>").DescribeResources(kCtx);
  ASSERT_TRUE(empty.has_value()) << empty.error().message();
  ASSERT_TRUE(empty->ResourceInfo.has_value());
  EXPECT_FALSE(empty->ResourceInfo->AddDiskCount.has_value());
  EXPECT_FALSE(empty->ResourceInfo->RouterItemSet.has_value());
}

// Gives the call the plain function form that the cases in kBadAnswers take, reducing the result
// to its status because a failed call has no output to compare.
Status Usage(const Client& c) {
  return Drop(c.DescribeUsage(kCtx));
}

Status Resources(const Client& c) {
  return Drop(c.DescribeResources(kCtx));
}

// Each case gives a name, the call, the answer and the error text expected. One bad number,
// however deep in lists, must fail the whole call instead of leaving a gap: 12.5 is not cut to 12,
// blanks around 7 are not trimmed, and an empty number is an error although a missing one is fine.
// 9223372036854775808 is one above the signed 64-bit maximum, and 18446744073709551616 is 2 to the
// power 64, which would wrap to 0 if overflow went unnoticed. An element inside a text member is
// refused too.
const BadAnswerCase kBadAnswers[] = {
    {"ChargeWithFraction", Usage,
     "<R><chargeDetailInfo><chargeDetail><charge>12.5</charge></chargeDetail></chargeDetailInfo></"
     "R>",
     "invalid syntax"},
    {"ValueWithBlanks", Usage,
     "<R><volumeInfo><volumeSet><item><value> 7 </value></item></volumeSet></volumeInfo></R>",
     "invalid syntax"},
    {"ChargeEmpty", Usage, "<R><snapshotInfo><snapShot><charge/></snapShot></snapshotInfo></R>",
     "invalid syntax"},
    {"ValueBeyond64Bits", Usage,
     "<R><networkInfo><networkFlowSet><item><value>9223372036854775808</value></item>"
     "</networkFlowSet></networkInfo></R>",
     "value out of range"},
    {"TypeHoldsElement", Usage,
     "<R><optionInfo><item><optionName><b/></optionName></item></optionInfo></R>",
     "expected value for optionName element"},
    {"NetworkFlowBeyond64Bits", Resources,
     "<R><resourceInfo><networkFlowAmount>18446744073709551616</networkFlowAmount>"
     "</resourceInfo></R>",
     "value out of range"},
    {"ItemCountEmpty", Resources,
     "<R><resourceInfo><routerItemSet><item><count/></item></routerItemSet></resourceInfo></R>",
     "invalid syntax"},
};

INSTANTIATE_TEST_SUITE_P(Reports, StorageBadAnswer, ::testing::ValuesIn(kBadAnswers),
                         CaseName<BadAnswerCase>);

}  // namespace reports_test
}  // namespace skelvane::sdk::computing::family_test
