// Autoscaling groups, alarms and performance charts against the fake cloud over real HTTPS: a
// group created, resized, renamed and read back with its nested lists and activity log; an alarm
// on an instance with its history, rule activities and partitions; a chart; the not-found codes.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "sdk/service/computing/types/alarms.h"
#include "sdk/service/computing/types/autoscaling.h"
#include "tests/sdk/service/computing/fake_cloud_call_test.h"

namespace skelvane::sdk::computing {
namespace autoscaling_alarms_call_test {

using std::chrono::seconds;

TEST(AutoscalingCall, GroupLifeCycle) {
  const Client client = FakeClient();
  const Context ctx = Context::Background().WithTimeout(seconds(60));

  UlmixCreateAutoScalingGroupInput create;
  create.AutoScalingGroupName = "callgroup1";
  create.ImageId = "1001";
  create.MinSize = 2;
  create.MaxSize = 5;
  create.ChangeInCapacity = 1;
  create.ScaleoutCondition = "or";
  create.ScalingTrigger.emplace(1);
  (*create.ScalingTrigger)[0].Resource = "Server-cpu";
  (*create.ScalingTrigger)[0].UpperThreshold = 80.5;
  (*create.ScalingTrigger)[0].BreachDuration = 3;
  create.ScalingSchedule.emplace(1);
  (*create.ScalingSchedule)[0].RequestDay.emplace().SetMonday = "1";
  (*create.ScalingSchedule)[0].RequestTimeZone.emplace().StartingTimeZone = "09:00";
  create.LoadBalancers.emplace(1);
  (*create.LoadBalancers)[0].Name = "lb1";
  (*create.LoadBalancers)[0].LoadBalancerPort = 80;
  (*create.LoadBalancers)[0].InstancePort = 8080;
  SeedObjects("security_groups", "group_name", {"sg-web"});
  create.SecurityGroup = std::vector<std::string>{"sg-web"};
  auto created = client.UlmixCreateAutoScalingGroup(ctx, &create);
  ASSERT_TRUE(created) << created.error().message();
  EXPECT_EQ(created->Return, true);

  UlmixUpdateAutoScalingGroupInput update;
  update.AutoScalingGroupName = "callgroup1";
  update.AutoScalingGroupNameUpdate = "callgroup2";
  update.MinSize = 3;
  update.MaxSize = 5;
  update.ChangeInCapacity = 1;
  update.ScaleoutCondition = "and";
  update.ScalingTrigger.emplace(1);
  (*update.ScalingTrigger)[0].Resource = "Server-memory";
  (*update.ScalingTrigger)[0].UpperThreshold = 0.1;
  ASSERT_TRUE(client.UlmixUpdateAutoScalingGroup(ctx, &update)) << "update";

  UlmixDescribeAutoScalingGroupsInput describe;
  describe.AutoScalingGroupName = std::vector<std::string>{"callgroup2"};
  auto listed = client.UlmixDescribeAutoScalingGroups(ctx, &describe);
  ASSERT_TRUE(listed) << listed.error().message();
  ASSERT_EQ(listed->AutoScalingReservationSet->size(), 1u);
  const AutoScalingReservationSet& g = (*listed->AutoScalingReservationSet)[0];
  EXPECT_EQ(g.MinSize, 3);
  EXPECT_EQ(g.ScaleoutCondition, "and");
  EXPECT_TRUE(g.CreatedTime.has_value());
  ASSERT_EQ(g.InstancesSet->size(), 3u);
  EXPECT_EQ((*g.InstancesSet)[2].InstanceState->Name, "running");
  ASSERT_EQ(g.TriggerSet->size(), 1u);
  EXPECT_EQ((*g.TriggerSet)[0].UpperThreshold, 0.1);  // 0.1 went out and came back exactly
  ASSERT_EQ(g.ScheduleSet->size(), 1u);
  EXPECT_EQ((*g.ScheduleSet)[0].Day->SetMonday, "1");
  EXPECT_EQ((*g.ScheduleSet)[0].TimeZone->StartingTimeZone, "09:00");
  ASSERT_EQ(g.LoadBalancing->size(), 1u);
  EXPECT_EQ((*g.LoadBalancing)[0].InstancePort, 8080);
  EXPECT_EQ((*g.GroupSet)[0].GroupId, "sg-web");

  UlmixDescribeScalingActivitiesInput activities;
  activities.AutoScalingGroupName = "callgroup2";
  activities.Range.emplace().All = true;
  auto log = client.UlmixDescribeScalingActivities(ctx, &activities);
  ASSERT_TRUE(log) << log.error().message();
  ASSERT_EQ(log->LogSet->size(), 2u);
  EXPECT_EQ((*log->LogSet)[0].Details->CurrentServersCount, 2);
  EXPECT_EQ((*log->LogSet)[1].Details->ChangeInCapacity, 1);
  EXPECT_TRUE((*log->LogSet)[1].Time.has_value());

  UlmixDeleteAutoScalingGroupInput del;
  del.AutoScalingGroupName = "callgroup2";
  ASSERT_TRUE(client.UlmixDeleteAutoScalingGroup(ctx, &del)) << "delete";
  auto gone = client.UlmixDescribeAutoScalingGroups(ctx, &describe);
  ASSERT_FALSE(gone);
  EXPECT_EQ(CodeOf(gone.error()), "Client.InvalidParameterNotFound.AutoScalingGroupName");
}

TEST(AlarmCall, AlarmHistoryAndChart) {
  const Client client = FakeClient();
  const Context ctx = Context::Background().WithTimeout(seconds(60));
  ASSERT_TRUE(RunMini(client, ctx, "alarmsrc1")) << "run";

  UlmixCreateAlarmInput create;
  create.FunctionName = "Server";
  create.RuleName = "callcpu";
  create.EmailAddress = std::vector<std::string>{"ops@example.com"};
  create.Rule.emplace(1);
  (*create.Rule)[0].BreachDuration = 5;
  (*create.Rule)[0].DataType = "CPU";
  (*create.Rule)[0].Threshold = 90.5;
  create.InstanceId = std::vector<std::string>{"alarmsrc1"};
  auto created = client.UlmixCreateAlarm(ctx, &create);
  ASSERT_TRUE(created) << created.error().message();
  auto twice = client.UlmixCreateAlarm(ctx, &create);
  ASSERT_FALSE(twice);
  EXPECT_EQ(CodeOf(twice.error()), "Client.InvalidParameterDuplicate.RuleName");

  UlmixUpdateAlarmInput update;
  update.FunctionName = "Server";
  update.RuleName = "callcpu";
  update.RuleNameUpdate = "callcpu2";
  update.Rule.emplace(1);
  (*update.Rule)[0].BreachDuration = 10;
  (*update.Rule)[0].Threshold = 95;
  ASSERT_TRUE(client.UlmixUpdateAlarm(ctx, &update)) << "update";

  UlmixDescribeAlarmsInput describe;
  describe.Rule.emplace(1);
  (*describe.Rule)[0].RuleName = "callcpu2";
  auto listed = client.UlmixDescribeAlarms(ctx, &describe);
  ASSERT_TRUE(listed) << listed.error().message();
  ASSERT_EQ(listed->ReservationSet->size(), 1u);
  const auto& alarm = (*listed->ReservationSet)[0];
  EXPECT_EQ(alarm.FunctionName, "Server");
  EXPECT_EQ((*alarm.AlarmTargetsSet)[0].ResourceName, "alarmsrc1");
  EXPECT_EQ((*alarm.EmailAddressSet)[0].EmailAddress, "ops@example.com");
  EXPECT_EQ((*alarm.RuleSet)[0].Threshold, 95.0);
  EXPECT_EQ((*alarm.RuleSet)[0].BreachDuration, 10);
  EXPECT_TRUE((*alarm.RuleSet)[0].AddDatetime.has_value());

  UlmixDescribeAlarmHistoryInput history;
  history.Rule.emplace(1);
  (*history.Rule)[0].RuleName = "callcpu2";
  auto events = client.UlmixDescribeAlarmHistory(ctx, &history);
  ASSERT_TRUE(events) << events.error().message();
  const auto& days = *(*events->ReservationSet)[0].AlarmDateHistorySet;
  ASSERT_FALSE(days.empty());
  EXPECT_EQ((*days.back().AlarmEventHistorySet).back().AlarmEvent, "updated");
  EXPECT_TRUE((*days.back().AlarmEventHistorySet).back().AlarmEventDatetime.has_value());

  UlmixDescribeAlarmRulesActivitiesInput rules;
  rules.Rule.emplace(1);
  (*rules.Rule)[0].RuleName = "callcpu2";
  auto acts = client.UlmixDescribeAlarmRulesActivities(ctx, &rules);
  ASSERT_TRUE(acts) << acts.error().message();
  const auto& byType = (*(*acts->ReservationSet)[0].AlarmRulesActivitiesSet)[0];
  EXPECT_EQ(byType.DataType, "CPU");
  const auto& ev = (*(*byType.AlarmRulesActivitiesDateSet)[0].AlarmRulesActivitiesEventSet)[0];
  EXPECT_EQ(ev.ResourceName, "alarmsrc1");
  EXPECT_EQ(ev.Value, "95.0");

  UlmixDescribeAlarmsPartitionsInput partitions;
  partitions.InstanceId = std::vector<std::string>{"alarmsrc1"};
  auto parts = client.UlmixDescribeAlarmsPartitions(ctx, &partitions);
  ASSERT_TRUE(parts) << parts.error().message();
  EXPECT_EQ((*(*parts->AlarmTargetSet)[0].PartitionsSet)[0].Partition, "/");

  UlmixDescribePerformanceChartInput chart;
  chart.FunctionName = "Server";
  chart.ResourceName = std::vector<std::string>{"alarmsrc1"};
  chart.DataType = std::vector<std::string>{"CPU", "NetworkIn"};
  chart.ValueType = "2";
  auto series = client.UlmixDescribePerformanceChart(ctx, &chart);
  ASSERT_TRUE(series) << series.error().message();
  EXPECT_EQ(series->ValueType, "2");
  ASSERT_EQ(series->PerformanceChartSet->size(), 2u);
  EXPECT_EQ((*series->PerformanceChartSet)[1].DataType, "NetworkIn");
  ASSERT_EQ((*series->PerformanceChartSet)[0].DataSet->size(), 3u);
  EXPECT_EQ((*(*series->PerformanceChartSet)[0].DataSet)[0].DateTime, "2024-05-01T00:00:00Z");

  UlmixDeleteAlarmInput del;
  del.FunctionName = "Server";
  del.RuleName = "callcpu2";
  ASSERT_TRUE(client.UlmixDeleteAlarm(ctx, &del)) << "delete";
  auto again = client.UlmixDeleteAlarm(ctx, &del);
  ASSERT_FALSE(again);
  EXPECT_EQ(CodeOf(again.error()), "Client.InvalidParameterNotFound.RuleName");
}

}  // namespace autoscaling_alarms_call_test
}  // namespace skelvane::sdk::computing
