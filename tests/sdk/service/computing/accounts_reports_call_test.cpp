// The account-wide calls and the two reports against the fake cloud over real HTTPS: users
// associated and dissociated in the load-balancer style of answer, the activity log they leave,
// the service status, zones and regions, a usage report with a charge beyond 32 bits added
// out of band, and the resources report with its network flow beyond 32 bits.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "sdk/service/computing/types/accounts.h"
#include "sdk/service/computing/types/regions.h"
#include "sdk/service/computing/types/resources.h"
#include "sdk/service/computing/types/usage.h"
#include "tests/sdk/service/computing/fake_cloud_call_test.h"

namespace skelvane::sdk::computing {
namespace accounts_reports_call_test {

using std::chrono::seconds;

// The steps build on one another: two users are associated, one is dissociated, and the list and
// the log are then read for what that left behind. Reordering the calls changes the expected
// counts.
TEST(AccountCall, UsersActivitiesStatusZonesRegions) {
  const Client client = FakeClient();
  // One 60-second limit covers all the calls of the test together, not each of them.
  const Context ctx = Context::Background().WithTimeout(seconds(60));

  AssociateUsersInput assoc;
  assoc.FunctionName = "LB";
  assoc.Users.emplace().Member.emplace(2);
  (*assoc.Users->Member)[0].UserId = "user01";
  (*assoc.Users->Member)[1].UserId = "user03";
  auto associated = client.AssociateUsers(ctx, &assoc);
  ASSERT_TRUE(associated) << associated.error().message();
  ASSERT_TRUE(associated->ResponseMetadata.has_value());
  EXPECT_FALSE(associated->ResponseMetadata->RequestId.value_or("").empty());
  ASSERT_EQ(associated->AssociateUsersResult->Users->size(), 2u);

  DissociateUsersInput dissoc;
  dissoc.FunctionName = "LB";
  dissoc.Users.emplace().Member.emplace(1);
  (*dissoc.Users->Member)[0].UserId = "user01";
  ASSERT_TRUE(client.DissociateUsers(ctx, &dissoc)) << "dissociate";
  // The same request again is refused, because user01 is no longer associated. The error code
  // names the UserId parameter.
  auto again = client.DissociateUsers(ctx, &dissoc);
  ASSERT_FALSE(again);
  EXPECT_EQ(CodeOf(again.error()), "Client.InvalidParameterNotFound.UserId");

  DescribeAssociatedUsersInput describe;
  describe.FunctionName = "LB";
  auto listed = client.DescribeAssociatedUsers(ctx, &describe);
  ASSERT_TRUE(listed) << listed.error().message();
  const auto& users = *listed->DescribeAssociatedUsersResult->Users;
  // user01 was removed above, so user03 must be the one user left; an association from elsewhere
  // would break this exact count.
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0].UserId, "user03");

  auto log = client.DescribeUserActivities(ctx);
  ASSERT_TRUE(log) << log.error().message();
  // At least two entries, since associating and dissociating both leave one; earlier entries are
  // tolerated. back() is the latest, and it must show a successful DissociateUsers although a
  // refused repeat came after it.
  ASSERT_GE(log->UserActivitiesSet->size(), 2u);
  const auto& last = log->UserActivitiesSet->back();
  EXPECT_EQ(last.Operation, "DissociateUsers");
  EXPECT_EQ(last.Result, true);
  EXPECT_TRUE(last.DateTime.has_value());

  DescribeServiceStatusInput status;
  status.FromDate = "2024-05-30";
  status.ToDate = "2024-06-01";
  auto days = client.DescribeServiceStatus(ctx, &status);
  ASSERT_TRUE(days) << days.error().message();
  // Both ends of the range are included, across the end of the month: May 30, May 31 and June 1
  // make three days, so index 2 is the last date asked for.
  ASSERT_EQ(days->ServiceStatusSet->size(), 3u);
  EXPECT_EQ((*days->ServiceStatusSet)[2].Date, "2024-06-01");
  EXPECT_EQ((*days->ServiceStatusSet)[2].StorageStatus, "normal");

  auto zones = client.DescribeAvailabilityZones(ctx);
  ASSERT_TRUE(zones) << zones.error().message();
  ASSERT_EQ(zones->AvailabilityZoneInfo->size(), 2u);
  EXPECT_EQ((*zones->AvailabilityZoneInfo)[0].ZoneName, "jp-east-1a");
  EXPECT_EQ((*zones->AvailabilityZoneInfo)[0].IsDefault, true);
  // The message text must be present and empty: reading it through the arrow requires that it is
  // set.
  EXPECT_TRUE((*zones->AvailabilityZoneInfo)[0].MessageSet->empty());

  DescribeRegionsInput regions;
  regions.Filter.emplace(1);
  (*regions.Filter)[0].Name = "region-name";
  (*regions.Filter)[0].ListOfRequestValue = std::vector<std::string>{"jp-east-1", "us-east-1"};
  auto picked = client.DescribeRegions(ctx, &regions);
  ASSERT_TRUE(picked) << picked.error().message();
  ASSERT_EQ(picked->RegionInfo->size(), 2u);
  EXPECT_EQ((*picked->RegionInfo)[0].IsDefault, true);  // the client's own region
  EXPECT_EQ((*picked->RegionInfo)[1].RegionName, "us-east-1");
  // Asking for a region by an unknown name is an error, not an empty list.
  DescribeRegionsInput unknown;
  unknown.RegionName = std::vector<std::string>{"mars-1"};
  auto none = client.DescribeRegions(ctx, &unknown);
  ASSERT_FALSE(none);
  EXPECT_EQ(CodeOf(none.error()), "Client.InvalidParameterNotFound.RegionName");
}

// Gives the current month in UTC, in the form 2024-05. The buffer holds exactly those seven
// characters and the terminating zero.
std::string ThisMonth() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char buf[8];
  std::strftime(buf, sizeof buf, "%Y-%m", &utc);
  return buf;
}

TEST(ReportCall, UsageAndResourcesBeyond32Bits) {
  const Client client = FakeClient();
  const Context ctx = Context::Background().WithTimeout(seconds(60));
  // An instance of type mini has to exist before the reports are read, because both are searched
  // for one further down.
  ASSERT_TRUE(RunMini(client, ctx, "usagesrc1")) << "run";
  const std::string month = ThisMonth();
  // Adds a charge to the same month that is queried below. 5000000000 is above 4294967295, the
  // largest unsigned 32-bit value, so a narrower field could not carry it.
  ASSERT_TRUE(FakeControl("/_fake/objects/usage_charges",
                          R"({"section": "extraCharge", "type": "support", "charge": 5000000000, )"
                          R"("value": 3, "year_month": ")" +
                              month + R"("})"));

  DescribeUsageInput in;
  in.YearMonth = month;
  auto report = client.DescribeUsage(ctx, &in);
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_EQ(report->YearMonth, month);
  const auto& extra = *report->ExtraChargeInfo->ExtraChargeMonthlyRateSet;
  ASSERT_FALSE(extra.empty());
  // The added charge is expected at the end of the set, hence back().
  EXPECT_EQ(extra.back().Charge, 5'000'000'000LL);
  EXPECT_EQ(extra.back().Type, "support");
  // Strictly greater: the total has to contain the added charge and something more besides.
  EXPECT_GT(*report->ChargeDetailInfo->ChargeDetail->Charge, 5'000'000'000LL);
  // 3LL shifted by 30 is 3221225472, which is above the signed 32-bit limit of 2147483647. The LL
  // suffix makes the shift itself run in 64 bits.
  EXPECT_EQ(report->NetworkInfo->NetworkFlowSet->front().Value, 3LL << 30);
  bool mini = false;
  for (const auto& r : *report->InstanceInfo->InstanceMonthlyRateSet) mini |= r.Type == "mini";
  EXPECT_TRUE(mini);

  // The month stays set from the first query. With IsCharge false, ChargeDetail is still there but
  // its Charge is unset, so test the field before reading it.
  in.IsCharge = false;
  auto figures = client.DescribeUsage(ctx, &in);
  ASSERT_TRUE(figures) << figures.error().message();
  EXPECT_FALSE(figures->ChargeDetailInfo->ChargeDetail->Charge.has_value());

  auto resources = client.DescribeResources(ctx);
  ASSERT_TRUE(resources) << resources.error().message();
  EXPECT_EQ(resources->ResourceInfo->NetworkFlowAmount, 3LL << 30);
  bool counted = false;
  for (const auto& i : *resources->ResourceInfo->InstanceItemSet) {
    // One matching entry anywhere in the set is enough, and an entry without a count is taken as
    // zero.
    counted |= i.Type == "mini" && i.Count.value_or(0) >= 1;
  }
  EXPECT_TRUE(counted);
}

}  // namespace accounts_reports_call_test
}  // namespace skelvane::sdk::computing
