// Request side of the autoscaling, alarm and performance-chart operations: exact form bodies
// (schedules whose parts nest two deep, entries that write nothing but keep their numbers,
// thresholds in the double form, parallel target lists sent as given) and the texts of missing
// members, the nested trigger and rule entries included.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "sdk/service/computing/types/alarms.h"
#include "sdk/service/computing/types/autoscaling.h"
#include "tests/sdk/service/computing/family_fixture_test.h"

namespace skelvane::sdk::computing::family_test {
namespace autoscaling_alarms_request_test {

RequestScalingTrigger Trigger(const char* resource, double threshold) {
  RequestScalingTrigger t;
  t.Resource = resource;
  t.UpperThreshold = threshold;
  return t;
}

UlmixCreateAutoScalingGroupInput Group() {
  UlmixCreateAutoScalingGroupInput in;
  in.AutoScalingGroupName = "web";
  in.ChangeInCapacity = 1;
  in.ImageId = "1001";
  in.MaxSize = 4;
  in.MinSize = 0;
  in.ScaleoutCondition = "or";
  in.ScalingTrigger.emplace();
  return in;
}

const CallCase kAutoscalingBodies[] = {
    {"CreateEveryListAndNestedSchedule",
     [](const Client& c) {
       auto in = Group();
       in.ScalingTrigger = {Trigger("Server-cpu", 75), Trigger("LoadBalancer-network", 0.1)};
       (*in.ScalingTrigger)[1].BreachDuration = 0;
       in.ScalingSchedule.emplace(2);
       (*in.ScalingSchedule)[1].RequestDay.emplace().SetSunday = "1";
       (*in.ScalingSchedule)[1].RequestDay->SetMonday = "";
       (*in.ScalingSchedule)[1].RequestDDay.emplace().StartingDDay = "2024-05-01";
       (*in.ScalingSchedule)[1].RequestMonth.emplace().EndingMonth = "";
       (*in.ScalingSchedule)[1].RequestTimeZone.emplace().StartingTimeZone = "09:00";
       in.LoadBalancers.emplace(1);
       (*in.LoadBalancers)[0].Name = "lb1";
       (*in.LoadBalancers)[0].LoadBalancerPort = 80;
       (*in.LoadBalancers)[0].InstancePort = -1;
       in.SecurityGroup = Strings({""});
       in.DefaultCooldown = 300;
       in.InstanceLifecycleLimit = 0;
       in.Scaleout = 2;
       in.InstanceType = "mini";
       in.Description = "";
       return Drop(c.UlmixCreateAutoScalingGroup(kCtx, &in));
     },
     "Action=UlmixCreateAutoScalingGroup&AutoScalingGroupName=web&ChangeInCapacity=1&"
     "DefaultCooldown=300&Description=&ImageId=1001&InstanceLifecycleLimit=0&InstanceType=mini&"
     "LoadBalancers.1.InstancePort=-1&LoadBalancers.1.LoadBalancerPort=80&LoadBalancers.1.Name=lb1&"
     "MaxSize=4&MinSize=0&Scaleout=2&ScaleoutCondition=or&"
     "ScalingSchedule.2.DDay.StartingDDay=2024-05-01&ScalingSchedule.2.Day.SetSunday=1&"
     "ScalingSchedule.2.Month.EndingMonth=&ScalingSchedule.2.TimeZone.StartingTimeZone=09%3A00&"
     "ScalingTrigger.1.Resource=Server-cpu&ScalingTrigger.1.UpperThreshold=75&"
     "ScalingTrigger.2.BreachDuration=0&ScalingTrigger.2.Resource=LoadBalancer-network&"
     "ScalingTrigger.2.UpperThreshold=0.1&SecurityGroup.1=&Version=3.0"},
    {"CreateEmptyListsAndDaysSendOnlyBareKeys",
     [](const Client& c) {
       auto in = Group();
       in.ScalingSchedule.emplace(1);
       (*in.ScalingSchedule)[0].RequestDay.emplace();  // seven empty switches: no key at all
       in.LoadBalancers.emplace();
       in.SecurityGroup.emplace();
       return Drop(c.UlmixCreateAutoScalingGroup(kCtx, &in));
     },
     "Action=UlmixCreateAutoScalingGroup&AutoScalingGroupName=web&ChangeInCapacity=1&"
     "ImageId=1001&LoadBalancers=&MaxSize=4&MinSize=0&ScaleoutCondition=or&ScalingTrigger=&"
     "SecurityGroup=&Version=3.0"},
    {"CreateThresholdsInTheDoubleForm",
     [](const Client& c) {
       auto in = Group();
       in.ScalingTrigger = {Trigger("a", std::numeric_limits<double>::quiet_NaN()),
                            Trigger("b", std::numeric_limits<double>::infinity()),
                            Trigger("c", -std::numeric_limits<double>::infinity()),
                            Trigger("d", 1e21),
                            Trigger("e", 1e-7),
                            Trigger("f", -0.5)};
       return Drop(c.UlmixCreateAutoScalingGroup(kCtx, &in));
     },
     "Action=UlmixCreateAutoScalingGroup&AutoScalingGroupName=web&ChangeInCapacity=1&"
     "ImageId=1001&MaxSize=4&MinSize=0&ScaleoutCondition=or&ScalingTrigger.1.Resource=a&"
     "ScalingTrigger.1.UpperThreshold=NaN&ScalingTrigger.2.Resource=b&"
     "ScalingTrigger.2.UpperThreshold=Infinity&ScalingTrigger.3.Resource=c&"
     "ScalingTrigger.3.UpperThreshold=-Infinity&ScalingTrigger.4.Resource=d&"
     "ScalingTrigger.4.UpperThreshold=1000000000000000000000&ScalingTrigger.5.Resource=e&"
     "ScalingTrigger.5.UpperThreshold=0.0000001&ScalingTrigger.6.Resource=f&"
     "ScalingTrigger.6.UpperThreshold=-0.5&Version=3.0"},
    {"UpdateRenameWithoutImage",
     [](const Client& c) {
       UlmixUpdateAutoScalingGroupInput in;
       in.AutoScalingGroupName = "";
       in.AutoScalingGroupNameUpdate = "web2";
       in.ChangeInCapacity = -1;
       in.MaxSize = 2;
       in.MinSize = 1;
       in.ScaleoutCondition = "and";
       in.ScalingTrigger.emplace(1);
       (*in.ScalingTrigger)[0].Resource = "Server-memory";
       (*in.ScalingTrigger)[0].UpperThreshold = 80;
       in.ScalingSchedule.emplace(1);
       (*in.ScalingSchedule)[0].RequestDay.emplace().SetSaturday = "0";
       return Drop(c.UlmixUpdateAutoScalingGroup(kCtx, &in));
     },
     "Action=UlmixUpdateAutoScalingGroup&AutoScalingGroupName=&AutoScalingGroupNameUpdate=web2&"
     "ChangeInCapacity=-1&MaxSize=2&MinSize=1&ScaleoutCondition=and&"
     "ScalingSchedule.1.Day.SetSaturday=0&ScalingTrigger.1.Resource=Server-memory&"
     "ScalingTrigger.1.UpperThreshold=80&Version=3.0"},
    {"Delete",
     [](const Client& c) {
       UlmixDeleteAutoScalingGroupInput in;
       in.AutoScalingGroupName = "web";
       return Drop(c.UlmixDeleteAutoScalingGroup(kCtx, &in));
     },
     "Action=UlmixDeleteAutoScalingGroup&AutoScalingGroupName=web&Version=3.0"},
    {"DescribeWithoutInput",
     [](const Client& c) { return Drop(c.UlmixDescribeAutoScalingGroups(kCtx)); },
     "Action=UlmixDescribeAutoScalingGroups&Version=3.0"},
    {"DescribeThreeNamesSecondEmpty",
     [](const Client& c) {
       UlmixDescribeAutoScalingGroupsInput in;
       in.AutoScalingGroupName = Strings({"a", "", "c"});
       return Drop(c.UlmixDescribeAutoScalingGroups(kCtx, &in));
     },
     "Action=UlmixDescribeAutoScalingGroups&AutoScalingGroupName.1=a&AutoScalingGroupName.2=&"
     "AutoScalingGroupName.3=c&Version=3.0"},
    {"DescribeEmptyList",
     [](const Client& c) {
       UlmixDescribeAutoScalingGroupsInput in;
       in.AutoScalingGroupName.emplace();
       return Drop(c.UlmixDescribeAutoScalingGroups(kCtx, &in));
     },
     "Action=UlmixDescribeAutoScalingGroups&AutoScalingGroupName=&Version=3.0"},
    {"ActivitiesRangeOnlyAllFalse",
     [](const Client& c) {
       UlmixDescribeScalingActivitiesInput in;
       in.AutoScalingGroupName = "";
       in.Range.emplace().All = false;
       in.ActivityDateFrom = "2024/05/01 10:00";
       return Drop(c.UlmixDescribeScalingActivities(kCtx, &in));
     },
     "Action=UlmixDescribeScalingActivities&ActivityDateFrom=2024%2F05%2F01+10%3A00&"
     "AutoScalingGroupName=&Range.All=false&Version=3.0"},
    {"ActivitiesEmptyRangeAndNumbers",
     [](const Client& c) {
       UlmixDescribeScalingActivitiesInput in;
       in.AutoScalingGroupName = "web";
       in.Range.emplace();
       in.ActivityDateTo = "";
       return Drop(c.UlmixDescribeScalingActivities(kCtx, &in));
     },
     "Action=UlmixDescribeScalingActivities&ActivityDateTo=&AutoScalingGroupName=web&Version=3.0"},
    {"ActivitiesRangeNumbers",
     [](const Client& c) {
       UlmixDescribeScalingActivitiesInput in;
       in.AutoScalingGroupName = "web";
       in.Range.emplace().StartNumber = 1;
       in.Range->EndNumber = -5;
       return Drop(c.UlmixDescribeScalingActivities(kCtx, &in));
     },
     "Action=UlmixDescribeScalingActivities&AutoScalingGroupName=web&Range.EndNumber=-5&"
     "Range.StartNumber=1&Version=3.0"},
};

INSTANTIATE_TEST_SUITE_P(Autoscaling, StorageRequestBody, ::testing::ValuesIn(kAutoscalingBodies),
                         CaseName<CallCase>);

RequestRule Rule(int breach, const char* data_type) {
  RequestRule r;
  r.BreachDuration = breach;
  r.DataType = data_type;
  return r;
}

const CallCase kAlarmBodies[] = {
    {"CreateUnequalTargetListsAndThresholds",
     [](const Client& c) {
       UlmixCreateAlarmInput in;
       in.FunctionName = "LoadBalancer";
       in.EmailAddress = Strings({"a@example.com", "b@example.com"});
       in.Rule = {Rule(0, "Request"), Rule(-3, "")};
       (*in.Rule)[0].Threshold = 0.1;
       (*in.Rule)[0].UpperLowerCondition = "upper";
       (*in.Rule)[1].Threshold = std::numeric_limits<double>::quiet_NaN();
       (*in.Rule)[1].UpperLowerCondition = "";
       in.LoadBalancerName = Strings({"lb1", "lb2"});
       in.LoadBalancerPort = std::vector<int>{80};
       in.ElasticLoadBalancerName = Strings({"elb"});
       in.ElasticLoadBalancerPort = std::vector<int>{-1, 443};
       in.ElasticLoadBalancerProtocol = Strings({"HTTPS"});
       in.AlarmCondition = "and";
       in.Zone = "";
       in.RuleName = "";
       return Drop(c.UlmixCreateAlarm(kCtx, &in));
     },
     "Action=UlmixCreateAlarm&AlarmCondition=and&ElasticLoadBalancerName.1=elb&"
     "ElasticLoadBalancerPort.1=-1&ElasticLoadBalancerPort.2=443&"
     "ElasticLoadBalancerProtocol.1=HTTPS&EmailAddress.1=a%40example.com&"
     "EmailAddress.2=b%40example.com&FunctionName=LoadBalancer&LoadBalancerName.1=lb1&"
     "LoadBalancerName.2=lb2&LoadBalancerPort.1=80&Rule.1.BreachDuration=0&"
     "Rule.1.DataType=Request&Rule.1.Threshold=0.1&Rule.1.UpperLowerCondition=upper&"
     "Rule.2.BreachDuration=-3&Rule.2.DataType=&Rule.2.Threshold=NaN&RuleName=&Version=3.0&"
     "Zone="},
    {"CreateEmptyListsAndEmptyCondition",
     [](const Client& c) {
       UlmixCreateAlarmInput in;
       in.FunctionName = "Server";
       in.EmailAddress.emplace();
       in.Rule.emplace();
       in.InstanceId.emplace();
       in.Partition = Strings({"/", ""});
       in.AlarmCondition = "";
       in.Description = "";
       return Drop(c.UlmixCreateAlarm(kCtx, &in));
     },
     "Action=UlmixCreateAlarm&Description=&EmailAddress=&FunctionName=Server&InstanceId=&"
     "Partition.1=%2F&Partition.2=&Rule=&Version=3.0"},
    {"UpdateRuleWithoutDataTypeAndRename",
     [](const Client& c) {
       UlmixUpdateAlarmInput in;
       in.FunctionName = "Server";
       in.RuleName = "";
       in.RuleNameUpdate = "cpu2";
       in.Rule.emplace(1);
       (*in.Rule)[0].BreachDuration = 10;
       (*in.Rule)[0].Threshold = std::numeric_limits<double>::infinity();
       in.InstanceId = Strings({"web1"});
       return Drop(c.UlmixUpdateAlarm(kCtx, &in));
     },
     "Action=UlmixUpdateAlarm&FunctionName=Server&InstanceId.1=web1&Rule.1.BreachDuration=10&"
     "Rule.1.Threshold=Infinity&RuleName=&RuleNameUpdate=cpu2&Version=3.0"},
    {"Delete",
     [](const Client& c) {
       UlmixDeleteAlarmInput in;
       in.FunctionName = "DiskPartition";
       in.RuleName = "disk full";
       return Drop(c.UlmixDeleteAlarm(kCtx, &in));
     },
     "Action=UlmixDeleteAlarm&FunctionName=DiskPartition&RuleName=disk+full&Version=3.0"},
    {"DescribeWithoutInput", [](const Client& c) { return Drop(c.UlmixDescribeAlarms(kCtx)); },
     "Action=UlmixDescribeAlarms&Version=3.0"},
    {"DescribeEmptyFilterList",
     [](const Client& c) {
       UlmixDescribeAlarmsInput in;
       in.Rule.emplace();
       return Drop(c.UlmixDescribeAlarms(kCtx, &in));
     },
     "Action=UlmixDescribeAlarms&Rule=&Version=3.0"},
    {"DescribeOnlyAnEmptyFilter",
     [](const Client& c) {
       UlmixDescribeAlarmsInput in;
       in.Rule.emplace(1);
       return Drop(c.UlmixDescribeAlarms(kCtx, &in));
     },
     "Action=UlmixDescribeAlarms&Version=3.0"},
    {"DescribeThreeFiltersSecondEmpty",
     [](const Client& c) {
       UlmixDescribeAlarmsInput in;
       in.Rule.emplace(3);
       (*in.Rule)[0].FunctionName = "DiskPartition";
       (*in.Rule)[2].RuleName = "";
       return Drop(c.UlmixDescribeAlarms(kCtx, &in));
     },
     "Action=UlmixDescribeAlarms&Rule.1.FunctionName=DiskPartition&Rule.3.RuleName=&Version=3.0"},
    {"PartitionsTwoIds",
     [](const Client& c) {
       UlmixDescribeAlarmsPartitionsInput in;
       in.InstanceId = Strings({"web1", "web2"});
       return Drop(c.UlmixDescribeAlarmsPartitions(kCtx, &in));
     },
     "Action=UlmixDescribeAlarmsPartitions&InstanceId.1=web1&InstanceId.2=web2&Version=3.0"},
    {"PartitionsEmptyList",
     [](const Client& c) {
       UlmixDescribeAlarmsPartitionsInput in;
       in.InstanceId.emplace();
       return Drop(c.UlmixDescribeAlarmsPartitions(kCtx, &in));
     },
     "Action=UlmixDescribeAlarmsPartitions&InstanceId=&Version=3.0"},
    {"HistorySecondRuleOnlyName",
     [](const Client& c) {
       UlmixDescribeAlarmHistoryInput in;
       in.Rule.emplace(2);
       (*in.Rule)[1].RuleName = "cpu";
       (*in.Rule)[1].FunctionName = "";
       return Drop(c.UlmixDescribeAlarmHistory(kCtx, &in));
     },
     "Action=UlmixDescribeAlarmHistory&Rule.2.RuleName=cpu&Version=3.0"},
    {"HistoryDatesAsGiven",
     [](const Client& c) {
       UlmixDescribeAlarmHistoryInput in;
       in.Rule.emplace(1);
       (*in.Rule)[0].FromDate = "2024-05-01T00:00:00+09:00";
       (*in.Rule)[0].ToDate = "";
       (*in.Rule)[0].FunctionName = "Server";
       return Drop(c.UlmixDescribeAlarmHistory(kCtx, &in));
     },
     "Action=UlmixDescribeAlarmHistory&Rule.1.FromDate=2024-05-01T00%3A00%3A00%2B09%3A00&"
     "Rule.1.FunctionName=Server&Rule.1.ToDate=&Version=3.0"},
    {"RulesActivitiesDataType",
     [](const Client& c) {
       UlmixDescribeAlarmRulesActivitiesInput in;
       in.Rule.emplace(1);
       (*in.Rule)[0].DataType = "CPU";
       (*in.Rule)[0].RuleName = "cpu";
       return Drop(c.UlmixDescribeAlarmRulesActivities(kCtx, &in));
     },
     "Action=UlmixDescribeAlarmRulesActivities&Rule.1.DataType=CPU&Rule.1.RuleName=cpu&"
     "Version=3.0"},
    {"RulesActivitiesEmptyList",
     [](const Client& c) {
       UlmixDescribeAlarmRulesActivitiesInput in;
       in.Rule.emplace();
       return Drop(c.UlmixDescribeAlarmRulesActivities(kCtx, &in));
     },
     "Action=UlmixDescribeAlarmRulesActivities&Rule=&Version=3.0"},
    {"ChartEverything",
     [](const Client& c) {
       UlmixDescribePerformanceChartInput in;
       in.FunctionName = "ELB";
       in.ResourceName = Strings({"elb1", ""});
       in.DataType = Strings({"RequestCount", "ActiveConnections"});
       in.FromDate = "";
       in.ToDate = "2024-05-02";
       in.ValueType = "2";
       return Drop(c.UlmixDescribePerformanceChart(kCtx, &in));
     },
     "Action=UlmixDescribePerformanceChart&DataType.1=RequestCount&DataType.2=ActiveConnections&"
     "FromDate=&FunctionName=ELB&ResourceName.1=elb1&ResourceName.2=&ToDate=2024-05-02&"
     "ValueType=2&Version=3.0"},
    {"ChartEmptyResourceList",
     [](const Client& c) {
       UlmixDescribePerformanceChartInput in;
       in.FunctionName = "Server";
       in.ResourceName.emplace();
       in.ValueType = "";
       return Drop(c.UlmixDescribePerformanceChart(kCtx, &in));
     },
     "Action=UlmixDescribePerformanceChart&FunctionName=Server&ResourceName=&Version=3.0"},
};

INSTANTIATE_TEST_SUITE_P(Alarms, StorageRequestBody, ::testing::ValuesIn(kAlarmBodies),
                         CaseName<CallCase>);

const CallCase kMissing[] = {
    {"CreateGroupNothing",
     [](const Client& c) { return Drop(c.UlmixCreateAutoScalingGroup(kCtx)); },
     "operation error computing: UlmixCreateAutoScalingGroup, 7 validation error(s) found.\n"
     "- missing required field, UlmixCreateAutoScalingGroupInput.AutoScalingGroupName.\n"
     "- missing required field, UlmixCreateAutoScalingGroupInput.ChangeInCapacity.\n"
     "- missing required field, UlmixCreateAutoScalingGroupInput.ImageId.\n"
     "- missing required field, UlmixCreateAutoScalingGroupInput.MaxSize.\n"
     "- missing required field, UlmixCreateAutoScalingGroupInput.MinSize.\n"
     "- missing required field, UlmixCreateAutoScalingGroupInput.ScaleoutCondition.\n"
     "- missing required field, UlmixCreateAutoScalingGroupInput.ScalingTrigger.\n"},
    {"CreateGroupIncompleteSecondTrigger",
     [](const Client& c) {
       auto in = Group();
       in.MinSize.reset();
       in.ScalingTrigger = {Trigger("Server-cpu", 1), RequestScalingTrigger{}};
       (*in.ScalingTrigger)[1].BreachDuration = 3;
       return Drop(c.UlmixCreateAutoScalingGroup(kCtx, &in));
     },
     "operation error computing: UlmixCreateAutoScalingGroup, 3 validation error(s) found.\n"
     "- missing required field, UlmixCreateAutoScalingGroupInput.MinSize.\n"
     "- missing required field, UlmixCreateAutoScalingGroupInput.ScalingTrigger[1].Resource.\n"
     "- missing required field, "
     "UlmixCreateAutoScalingGroupInput.ScalingTrigger[1].UpperThreshold.\n"},
    {"UpdateGroupNothing",
     [](const Client& c) { return Drop(c.UlmixUpdateAutoScalingGroup(kCtx)); },
     "operation error computing: UlmixUpdateAutoScalingGroup, 6 validation error(s) found.\n"
     "- missing required field, UlmixUpdateAutoScalingGroupInput.AutoScalingGroupName.\n"
     "- missing required field, UlmixUpdateAutoScalingGroupInput.ChangeInCapacity.\n"
     "- missing required field, UlmixUpdateAutoScalingGroupInput.MaxSize.\n"
     "- missing required field, UlmixUpdateAutoScalingGroupInput.MinSize.\n"
     "- missing required field, UlmixUpdateAutoScalingGroupInput.ScaleoutCondition.\n"
     "- missing required field, UlmixUpdateAutoScalingGroupInput.ScalingTrigger.\n"},
    {"UpdateGroupEmptyConditionAndTriggerResource",
     [](const Client& c) {
       UlmixUpdateAutoScalingGroupInput in;
       in.AutoScalingGroupName = "web";
       in.ChangeInCapacity = 1;
       in.MaxSize = 1;
       in.MinSize = 1;
       in.ScaleoutCondition = "";
       in.ScalingTrigger.emplace(1);
       (*in.ScalingTrigger)[0].Resource = "";
       (*in.ScalingTrigger)[0].UpperThreshold = 1;
       return Drop(c.UlmixUpdateAutoScalingGroup(kCtx, &in));
     },
     "operation error computing: UlmixUpdateAutoScalingGroup, 2 validation error(s) found.\n"
     "- missing required field, UlmixUpdateAutoScalingGroupInput.ScaleoutCondition.\n"
     "- missing required field, UlmixUpdateAutoScalingGroupInput.ScalingTrigger[0].Resource.\n"},
    {"DeleteGroupNothing",
     [](const Client& c) { return Drop(c.UlmixDeleteAutoScalingGroup(kCtx)); },
     "operation error computing: UlmixDeleteAutoScalingGroup, 1 validation error(s) found.\n"
     "- missing required field, UlmixDeleteAutoScalingGroupInput.AutoScalingGroupName.\n"},
    {"ActivitiesOnlyRange",
     [](const Client& c) {
       UlmixDescribeScalingActivitiesInput in;
       in.Range.emplace().All = true;
       return Drop(c.UlmixDescribeScalingActivities(kCtx, &in));
     },
     "operation error computing: UlmixDescribeScalingActivities, 1 validation error(s) found.\n"
     "- missing required field, UlmixDescribeScalingActivitiesInput.AutoScalingGroupName.\n"},
    {"CreateAlarmNothing", [](const Client& c) { return Drop(c.UlmixCreateAlarm(kCtx)); },
     "operation error computing: UlmixCreateAlarm, 3 validation error(s) found.\n"
     "- missing required field, UlmixCreateAlarmInput.EmailAddress.\n"
     "- missing required field, UlmixCreateAlarmInput.FunctionName.\n"
     "- missing required field, UlmixCreateAlarmInput.Rule.\n"},
    {"CreateAlarmRulesFailingAtZeroAndTwo",
     [](const Client& c) {
       UlmixCreateAlarmInput in;
       in.EmailAddress.emplace();
       in.FunctionName = "Server";
       in.Rule = {RequestRule{}, Rule(1, "CPU"), RequestRule{}};
       (*in.Rule)[2].BreachDuration = 5;
       return Drop(c.UlmixCreateAlarm(kCtx, &in));
     },
     "operation error computing: UlmixCreateAlarm, 3 validation error(s) found.\n"
     "- missing required field, UlmixCreateAlarmInput.Rule[0].BreachDuration.\n"
     "- missing required field, UlmixCreateAlarmInput.Rule[0].DataType.\n"
     "- missing required field, UlmixCreateAlarmInput.Rule[2].DataType.\n"},
    {"UpdateAlarmNothing", [](const Client& c) { return Drop(c.UlmixUpdateAlarm(kCtx)); },
     "operation error computing: UlmixUpdateAlarm, 3 validation error(s) found.\n"
     "- missing required field, UlmixUpdateAlarmInput.FunctionName.\n"
     "- missing required field, UlmixUpdateAlarmInput.Rule.\n"
     "- missing required field, UlmixUpdateAlarmInput.RuleName.\n"},
    {"UpdateAlarmRuleWithoutBreach",
     [](const Client& c) {
       UlmixUpdateAlarmInput in;
       in.FunctionName = "Server";
       in.RuleName = "";
       in.Rule.emplace(1);
       (*in.Rule)[0].DataType = "CPU";
       return Drop(c.UlmixUpdateAlarm(kCtx, &in));
     },
     "operation error computing: UlmixUpdateAlarm, 1 validation error(s) found.\n"
     "- missing required field, UlmixUpdateAlarmInput.Rule[0].BreachDuration.\n"},
    {"DeleteAlarmNothing", [](const Client& c) { return Drop(c.UlmixDeleteAlarm(kCtx)); },
     "operation error computing: UlmixDeleteAlarm, 2 validation error(s) found.\n"
     "- missing required field, UlmixDeleteAlarmInput.FunctionName.\n"
     "- missing required field, UlmixDeleteAlarmInput.RuleName.\n"},
    {"ChartNothing", [](const Client& c) { return Drop(c.UlmixDescribePerformanceChart(kCtx)); },
     "operation error computing: UlmixDescribePerformanceChart, 2 validation error(s) found.\n"
     "- missing required field, UlmixDescribePerformanceChartInput.FunctionName.\n"
     "- missing required field, UlmixDescribePerformanceChartInput.ResourceName.\n"},
};

INSTANTIATE_TEST_SUITE_P(AutoscalingAndAlarms, StorageMissingMembers, ::testing::ValuesIn(kMissing),
                         CaseName<CallCase>);

}  // namespace autoscaling_alarms_request_test
}  // namespace skelvane::sdk::computing::family_test
