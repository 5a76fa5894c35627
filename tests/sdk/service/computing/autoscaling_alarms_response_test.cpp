// Response side of the autoscaling, alarm and performance-chart operations: an autoscaling
// description with every nested list (instances with their states, load balancers, schedules
// with their four parts, triggers, groups), alarms with targets, addresses and rules, the history
// and rule activities four lists deep, chart points kept as text, times that keep their offset,
// and the answers that must fail the whole call.
#include <chrono>
#include <cmath>
#include <string>

#include "sdk/service/computing/types/alarms.h"
#include "sdk/service/computing/types/autoscaling.h"
#include "tests/sdk/service/computing/family_fixture_test.h"

namespace skelvane::sdk::computing::family_test {
namespace autoscaling_alarms_response_test {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

// Element names are spelled in mixed case on purpose: AUTOSCALINGRESERVATIONSET and ITEM must be
// matched like their lower-case forms, and ITEM and item stand side by side in the same list. The
// body also plants elements that must be skipped with all their children, such as other, member
// and tagSet. The first group is full and the second nearly empty, so present, empty and absent
// members can be told apart.
TEST(AutoscalingResponse, DescriptionWithNestedLists) {
  const auto out = ClientAnswering(R"(<UlmixDescribeAutoScalingGroupsResponse>
  <requestId>r-1</requestId>
  <AUTOSCALINGRESERVATIONSET>
    <ITEM>
      <autoScalingGroupName>web</autoScalingGroupName><imageId>1001</imageId>
      <instanceType/><maxSize>+4</maxSize><minSize>2</minSize><changeInCapacity>-1</changeInCapacity>
      <defaultCooldown>300</defaultCooldown><instanceLifecycleLimit>0</instanceLifecycleLimit>
      <scaleout>2</scaleout><scaleoutCondition>or</scaleoutCondition><alarm/>
      <description>front</description>
      <createdTime>2024-05-01T10:20:30+09:00</createdTime>
      <placement><availabilityZone>jp-east-11</availabilityZone></placement>
      <placement><other/></placement>
      <groupSet><item><groupId>sg1</groupId></item><member><groupId>x</groupId></member></groupSet>
      <instancesSet>
        <item><instanceId>web-1</instanceId><instanceUniqueId>i-1</instanceUniqueId>
          <instanceState><code>16</code><name>running</name></instanceState>
          <expireTime>2024-05-02T00:00:00</expireTime><dnsName/></item>
        <item><instanceId>web-2</instanceId><instanceState/></item>
      </instancesSet>
      <loadBalancing><item><loadBalancerName>lb1</loadBalancerName>
        <loadBalancerPort>80</loadBalancerPort><instancePort>8080</instancePort></item></loadBalancing>
      <scheduleSet>
        <item>
          <day><setMonday>1</setMonday><setSunday>0</setSunday></day>
          <DDAY><startingDDay>2024-05-01</startingDDay><endingDDay/></DDAY>
          <month><startingMonth>4</startingMonth><endingMonth>9</endingMonth></month>
          <timeZone><startingTimeZone>09:00</startingTimeZone></timeZone>
          <tagSet><item><key>skipped</key></item></tagSet>
        </item>
        <item/>
      </scheduleSet>
      <triggerSet><item><resource>Server-cpu</resource><upperThreshold>80.5</upperThreshold>
        <breachDuration>5</breachDuration></item></triggerSet>
      <triggerSet><item><resource>Server-memory</resource><upperThreshold>1e2</upperThreshold></item></triggerSet>
    </ITEM>
    <item><autoScalingGroupName>empty</autoScalingGroupName><scheduleSet/><placement/></item>
  </AUTOSCALINGRESERVATIONSET>
</UlmixDescribeAutoScalingGroupsResponse>)")
                       .UlmixDescribeAutoScalingGroups(kCtx);
  // ASSERT rather than EXPECT, because the lines below dereference the result. The message after
  // it is only built when the check fails, so error() is not called on a good result.
  ASSERT_TRUE(out.has_value()) << out.error().message();
  EXPECT_EQ(out->RequestId, "r-1");
  ASSERT_EQ(out->AutoScalingReservationSet->size(), 2u);
  const AutoScalingReservationSet& g = (*out->AutoScalingReservationSet)[0];
  EXPECT_EQ(g.AutoScalingGroupName, "web");
  // An element without text still sets its member, to an empty string. That differs from an
  // element that was never sent, which leaves the member without a value.
  EXPECT_EQ(g.InstanceType, "");
  // The answer says "+4": a leading plus sign is accepted for whole numbers, just as the minus
  // sign is for ChangeInCapacity.
  EXPECT_EQ(g.MaxSize, 4);
  EXPECT_EQ(g.ChangeInCapacity, -1);
  EXPECT_EQ(g.DefaultCooldown, 300);
  EXPECT_EQ(g.InstanceLifecycleLimit, 0);
  EXPECT_EQ(g.Alarm, "");
  // Instant is in UTC and Offset keeps what the text said: 10:20:30 at +09:00 is 01:20:30 UTC with
  // an offset of nine hours. Both are checked, since the instant alone would lose the zone.
  EXPECT_EQ(g.CreatedTime->Instant, At(2024, 5, 1, hours(1), minutes(20), seconds(30)));
  EXPECT_EQ(g.CreatedTime->Offset, hours(9));
  EXPECT_EQ(g.Placement->AvailabilityZone, "jp-east-11");  // the second placement adds nothing
  // Entries are the item children only. The groupSet also holds a member element with a groupId,
  // and counting it would give 2.
  ASSERT_EQ(g.GroupSet->size(), 1u);
  ASSERT_EQ(g.InstancesSet->size(), 2u);
  const auto& first = (*g.InstancesSet)[0];
  EXPECT_EQ(first.InstanceState->Code, 16);
  EXPECT_EQ(first.InstanceState->Name, "running");
  EXPECT_EQ(first.ExpireTime->Instant, At(2024, 5, 2, hours(0), minutes(0), seconds(0)));
  EXPECT_EQ(first.ExpireTime->Offset, seconds(0));  // no zone: UTC
  EXPECT_EQ(first.DnsName, "");
  // The second instance has an empty instanceState element: the object is there, but nothing
  // inside it is set. Code must stay without a value and not become 0.
  ASSERT_TRUE((*g.InstancesSet)[1].InstanceState.has_value());
  EXPECT_FALSE((*g.InstancesSet)[1].InstanceState->Code.has_value());
  const auto& lb = (*g.LoadBalancing)[0];
  EXPECT_EQ(lb.LoadBalancerName, "lb1");
  EXPECT_EQ(lb.LoadBalancerPort, 80);
  EXPECT_EQ(lb.InstancePort, 8080);
  // The second entry is a bare item and still counts. The item inside the unknown tagSet of the
  // first entry does not, or the size would be 3.
  ASSERT_EQ(g.ScheduleSet->size(), 2u);
  const ScheduleSet& s = (*g.ScheduleSet)[0];
  // The day flags are kept as the text "1" or "0" and not turned into booleans. A day with no
  // element, like Friday here, has no value, which is not the same as "0".
  EXPECT_EQ(s.Day->SetMonday, "1");
  EXPECT_EQ(s.Day->SetSunday, "0");
  EXPECT_FALSE(s.Day->SetFriday.has_value());
  EXPECT_EQ(s.DDay->StartingDDay, "2024-05-01");
  EXPECT_EQ(s.DDay->EndingDDay, "");
  EXPECT_EQ(s.Month->EndingMonth, "9");
  EXPECT_EQ(s.TimeZone->StartingTimeZone, "09:00");
  EXPECT_FALSE(s.TimeZone->EndingTimeZone.has_value());
  EXPECT_FALSE((*g.ScheduleSet)[1].Day.has_value());
  // Two triggerSet elements give one list, in document order.
  ASSERT_EQ(g.TriggerSet->size(), 2u);
  // Exact comparison of doubles is fine here, because 80.5 and 100 have exact binary forms. A
  // threshold such as 0.1 would be a poorer choice for a new check.
  EXPECT_EQ((*g.TriggerSet)[0].UpperThreshold, 80.5);
  EXPECT_EQ((*g.TriggerSet)[0].BreachDuration, 5);
  // The answer writes this one as 1e2, so the exponent form has to be read as well: 1 times 10 to
  // the power 2 is 100.
  EXPECT_EQ((*g.TriggerSet)[1].UpperThreshold, 100.0);
  EXPECT_FALSE((*g.TriggerSet)[1].BreachDuration.has_value());
  // The second group tells empty from absent: scheduleSet was sent without entries and gives a
  // present, empty list, while triggerSet was not sent and gives no list at all.
  const AutoScalingReservationSet& empty = (*out->AutoScalingReservationSet)[1];
  ASSERT_TRUE(empty.ScheduleSet.has_value());
  EXPECT_TRUE(empty.ScheduleSet->empty());
  ASSERT_TRUE(empty.Placement.has_value());
  EXPECT_FALSE(empty.Placement->AvailabilityZone.has_value());
  EXPECT_FALSE(empty.TriggerSet.has_value());
}

// The root element is a plain R here and the full response name in the test above, so the name of
// the root must not matter to the reader.
TEST(AutoscalingResponse, ActivitiesAndReturns) {
  UlmixDescribeScalingActivitiesInput in;
  in.AutoScalingGroupName = "web";
  const auto log = ClientAnswering(R"(<R><autoScalingGroupName>web</autoScalingGroupName>
    <logSet><item><process>scale-out</process><time>2024-05-01T10:20:30.5Z</time>
      <details><changeInCapacity>1</changeInCapacity><currentServersCount>3</currentServersCount>
        <resource>Server-cpu</resource><resourceValue>-0.25</resourceValue>
        <upperThreshold>80</upperThreshold></details></item>
    <item><details/></item><item/></logSet></R>)")
                       .UlmixDescribeScalingActivities(kCtx, &in);
  ASSERT_TRUE(log.has_value()) << log.error().message();
  ASSERT_EQ(log->LogSet->size(), 3u);
  const LogSet& e = (*log->LogSet)[0];
  // The fraction of a second goes into Nanos: .5 of a second is 500,000,000 nanoseconds.
  EXPECT_EQ(e.Time->Instant.Nanos, 500'000'000);
  EXPECT_EQ(e.Details->CurrentServersCount, 3);
  EXPECT_EQ(e.Details->ResourceValue, -0.25);
  EXPECT_EQ(e.Details->UpperThreshold, 80.0);
  // Three entries show three depths: filled details, an empty details element that gives an object
  // with nothing set, and a bare item that gives no details object.
  ASSERT_TRUE((*log->LogSet)[1].Details.has_value());
  EXPECT_FALSE((*log->LogSet)[1].Details->Resource.has_value());
  EXPECT_FALSE((*log->LogSet)[2].Details.has_value());

  UlmixDeleteAutoScalingGroupInput del;
  del.AutoScalingGroupName = "web";
  // Both the element name and its value are in upper case, and TRUE must still read as true. The
  // unknown element x contains a child, so skipping it has to pass over the whole subtree before
  // requestId is reached.
  const auto deleted = ClientAnswering("<R><RETURN>TRUE</RETURN><x><y/></x><requestId/></R>")
                           .UlmixDeleteAutoScalingGroup(kCtx, &del);
  ASSERT_TRUE(deleted.has_value()) << deleted.error().message();
  EXPECT_EQ(deleted->Return, true);
  EXPECT_EQ(deleted->RequestId, "");
}

TEST(AlarmsResponse, AlarmsAndPartitions) {
  const auto out = ClientAnswering(R"(<R><requestId>r</requestId><ReservationSet>
    <Item><ruleName>cpu</ruleName><functionName>Server</functionName>
      <alarmCondition>or</alarmCondition><alarmState>ALARM</alarmState><description/>
      <createdTime>2024-05-01T10:20:30Z</createdTime><zone>jp-east-11</zone>
      <alarmTargetsSet><item><resourceName>web1</resourceName></item></alarmTargetsSet>
      <emailAddressSet><item><emailAddress>a@example.com</emailAddress></item>
        <item><emailAddress>b@example.com</emailAddress></item></emailAddressSet>
      <ruleSet><item><dataType>CPU</dataType><threshold>90.5</threshold>
        <breachDuration>+5</breachDuration><upperLowerCondition>upper</upperLowerCondition>
        <addDatetime>2024-05-01T10:20:30-05:30</addDatetime></item></ruleSet>
      <ruleSet><item/></ruleSet>
      <unknown><ruleName>skipped</ruleName></unknown>
    </Item></ReservationSet></R>)")
                       .UlmixDescribeAlarms(kCtx);
  ASSERT_TRUE(out.has_value()) << out.error().message();
  ASSERT_EQ(out->ReservationSet->size(), 1u);
  const ReservationSetOfUlmixDescribeAlarms& a = (*out->ReservationSet)[0];
  // The unknown element at the end of the alarm holds a ruleName of its own. A later ruleName in
  // the alarm itself would win, so "cpu" shows that the nested one was not taken for it.
  EXPECT_EQ(a.RuleName, "cpu");
  EXPECT_EQ(a.AlarmState, "ALARM");
  EXPECT_EQ(a.Description, "");
  EXPECT_EQ(a.CreatedTime->Offset, seconds(0));
  EXPECT_EQ((*a.AlarmTargetsSet)[0].ResourceName, "web1");
  ASSERT_EQ(a.EmailAddressSet->size(), 2u);
  EXPECT_EQ((*a.EmailAddressSet)[1].EmailAddress, "b@example.com");
  // ruleSet occurs twice with one item each, and the two are joined into one list of two. The
  // second item is empty and still gets its place.
  ASSERT_EQ(a.RuleSet->size(), 2u);
  const RuleSet& r = (*a.RuleSet)[0];
  EXPECT_EQ(r.Threshold, 90.5);
  EXPECT_EQ(r.BreachDuration, 5);
  // The minus sign covers hours and minutes alike: -05:30 is minus 330 minutes, not minus five
  // hours plus thirty minutes.
  EXPECT_EQ(r.AddDatetime->Offset, -(hours(5) + minutes(30)));
  // Going to UTC subtracts the offset, and subtracting a negative one adds it: 10:20:30 plus 5:30
  // is 15:50:30.
  EXPECT_EQ(r.AddDatetime->Instant, At(2024, 5, 1, hours(15), minutes(50), seconds(30)));
  EXPECT_FALSE((*a.RuleSet)[1].DataType.has_value());

  const auto parts = ClientAnswering(R"(<R><alarmTargetSet><item><instanceId>web1</instanceId>
    <partitionsSet><item><partition>/</partition></item><item><partition/></item></partitionsSet>
    </item><item/></alarmTargetSet></R>)")
                         .UlmixDescribeAlarmsPartitions(kCtx);
  ASSERT_TRUE(parts.has_value()) << parts.error().message();
  ASSERT_EQ(parts->AlarmTargetSet->size(), 2u);
  const AlarmTargetSet& t = (*parts->AlarmTargetSet)[0];
  // One partition is "/" and the next is an empty element. The empty one keeps its place in the
  // list, as an empty text.
  ASSERT_EQ(t.PartitionsSet->size(), 2u);
  EXPECT_EQ((*t.PartitionsSet)[1].Partition, "");
  EXPECT_FALSE((*parts->AlarmTargetSet)[1].PartitionsSet.has_value());
}

TEST(AlarmsResponse, HistoryActivitiesAndChartsFourListsDeep) {
  const auto history = ClientAnswering(R"(<R><reservationSet><item>
    <functionName>Server</functionName><ruleName>cpu</ruleName>
    <alarmDateHistorySet><item><date>2024-05-01</date><alarmEventHistorySet>
      <item><alarmEvent>ALARM</alarmEvent><alarmEventDatetime>2024-05-01T10:00:00+09:00</alarmEventDatetime></item>
      <item><alarmEvent>OK</alarmEvent></item></alarmEventHistorySet></item></alarmDateHistorySet>
    <alarmDateHistorySet><item><date/></item></alarmDateHistorySet>
    <ruleName>cpu2</ruleName></item></reservationSet></R>)")
                           .UlmixDescribeAlarmHistory(kCtx);
  ASSERT_TRUE(history.has_value()) << history.error().message();
  const auto& rule = (*history->ReservationSet)[0];
  EXPECT_EQ(rule.RuleName, "cpu2");  // the later of two
  // Repeated elements follow two rules in this one alarm: a repeated text replaces the earlier
  // one, as ruleName does, while a repeated list adds its items to those already read.
  ASSERT_EQ(rule.AlarmDateHistorySet->size(), 2u);
  const auto& day = (*rule.AlarmDateHistorySet)[0];
  EXPECT_EQ(day.Date, "2024-05-01");
  ASSERT_EQ(day.AlarmEventHistorySet->size(), 2u);
  EXPECT_EQ((*day.AlarmEventHistorySet)[0].AlarmEventDatetime->Offset, hours(9));
  // An event without a time element has no time at all. An element that is present but empty is an
  // error instead, see EventTimeEmpty below.
  EXPECT_FALSE((*day.AlarmEventHistorySet)[1].AlarmEventDatetime.has_value());
  EXPECT_EQ((*rule.AlarmDateHistorySet)[1].Date, "");

  const auto activities = ClientAnswering(R"(<R><RESERVATIONSET><item><ruleName>cpu</ruleName>
    <alarmRulesActivitiesSet><item><dataType>CPU</dataType><alarmRulesActivitiesDateSet>
      <item><date>d</date><alarmRulesActivitiesEventSet><item>
        <alarmRulesActivitiesEvent>ALARM</alarmRulesActivitiesEvent>
        <alarmRulesActivitiesEventDatetime>2024-05-01T10:00:00</alarmRulesActivitiesEventDatetime>
        <resourceName>web1</resourceName><value>007.50</value></item></alarmRulesActivitiesEventSet>
      </item></alarmRulesActivitiesDateSet></item></alarmRulesActivitiesSet>
    </item></RESERVATIONSET></R>)")
                              .UlmixDescribeAlarmRulesActivities(kCtx);
  ASSERT_TRUE(activities.has_value()) << activities.error().message();
  // Walks down the four lists, from alarm to rule to date to event, taking the first entry of
  // each.
  const auto& ev = (*(*(*(*activities->ReservationSet)[0].AlarmRulesActivitiesSet)[0]
                           .AlarmRulesActivitiesDateSet)[0]
                         .AlarmRulesActivitiesEventSet)[0];
  // Reading the value as a number would turn it into 7.5 and drop the leading zeros and the last
  // digit.
  EXPECT_EQ(ev.Value, "007.50");  // text, exactly as sent
  EXPECT_EQ(ev.ResourceName, "web1");
  // The text has no zone, so it is taken as UTC and the hour stays 10.
  EXPECT_EQ(ev.AlarmRulesActivitiesEventDatetime->Instant,
            At(2024, 5, 1, hours(10), minutes(0), seconds(0)));

  UlmixDescribePerformanceChartInput in;
  in.FunctionName = "Server";
  in.ResourceName.emplace();
  const auto chart =
      ClientAnswering(R"(<R><functionName>Server</functionName><valueType>1</valueType>
    <performanceChartSet><item><resourceName>web1</resourceName><dataType>CPU</dataType>
      <dataSet><item><dateTime>yesterday</dateTime><value>n/a</value></item><item/>
        <member><value>skipped</value></member></dataSet></item></performanceChartSet>
    <performanceChartSet><item><dataSet/></item></performanceChartSet></R>)")
          .UlmixDescribePerformanceChart(kCtx, &in);
  ASSERT_TRUE(chart.has_value()) << chart.error().message();
  EXPECT_EQ(chart->ValueType, "1");
  ASSERT_EQ(chart->PerformanceChartSet->size(), 2u);
  const auto& points = *(*chart->PerformanceChartSet)[0].DataSet;
  // dataSet has three children: a filled item, an empty item and a member. Only the two items
  // become points.
  ASSERT_EQ(points.size(), 2u);
  // DateTime of a chart point is plain text, so "yesterday" passes. The same word in a member that
  // is read as a time, such as createdTime, would fail the call.
  EXPECT_EQ(points[0].DateTime, "yesterday");
  EXPECT_EQ(points[0].Value, "n/a");
  EXPECT_FALSE(points[1].Value.has_value());
  EXPECT_TRUE((*chart->PerformanceChartSet)[1].DataSet->empty());
}

// This and the next three functions give different operations one common shape, from a client to a
// Status, so that rows of one table can name them. Drop discards the answer and keeps only whether
// the call succeeded or why it failed.
Status DescribeGroups(const Client& c) {
  return Drop(c.UlmixDescribeAutoScalingGroups(kCtx));
}

Status DescribeAlarms(const Client& c) {
  return Drop(c.UlmixDescribeAlarms(kCtx));
}

Status History(const Client& c) {
  return Drop(c.UlmixDescribeAlarmHistory(kCtx));
}

// The expected texts of the two rows that use this come from reading the answer, so the input has
// to get past the client's own checks first. A function name and two empty members are enough for
// that.
Status CreateAlarm(const Client& c) {
  UlmixCreateAlarmInput in;
  in.EmailAddress.emplace();
  in.FunctionName = "Server";
  in.Rule.emplace();
  return Drop(c.UlmixCreateAlarm(kCtx, &in));
}

constexpr const char* kNotBool = "expected Boolean to be of type *bool";
// Shared by three rows: a blank in place of the T, a date without a time of day, and an empty
// element.
constexpr const char* kNoTime = "unable to parse time string, ";

// Each row has a name, the call, the answer and the error text. One bad value fails the call,
// however deep in the lists it sits. 4294967301 is 2 to the power 32 plus 5, so cutting it to 32
// bits would give a believable 5 instead of an error. Numbers are not trimmed, and an empty number
// is neither 0 nor absent, although an empty text is fine. The same holds for an empty boolean.
const BadAnswerCase kBadAnswers[] = {
    {"MaxSizeBeyond32Bits", DescribeGroups,
     "<R><autoScalingReservationSet><item><maxSize>4294967301</maxSize></item>"
     "</autoScalingReservationSet></R>",
     "out of range"},
    {"MaxSizeWithBlanks", DescribeGroups,
     "<R><autoScalingReservationSet><item><maxSize> 4 </maxSize></item>"
     "</autoScalingReservationSet></R>",
     "invalid syntax"},
    {"UpperThresholdEmpty", DescribeGroups,
     "<R><autoScalingReservationSet><item><triggerSet><item><upperThreshold/></item></triggerSet>"
     "</item></autoScalingReservationSet></R>",
     "invalid syntax"},
    {"CreatedTimeWithBlank", DescribeGroups,
     "<R><autoScalingReservationSet><item><createdTime>2024-05-01 10:20:30</createdTime></item>"
     "</autoScalingReservationSet></R>",
     kNoTime},
    {"BreachDurationEmpty", DescribeAlarms,
     "<R><reservationSet><item><ruleSet><item><breachDuration/></item></ruleSet></item>"
     "</reservationSet></R>",
     "invalid syntax"},
    {"ThresholdNotANumber", DescribeAlarms,
     "<R><reservationSet><item><ruleSet><item><threshold>high</threshold></item></ruleSet></item>"
     "</reservationSet></R>",
     "invalid syntax"},
    {"EventTimeOnlyADate", History,
     "<R><reservationSet><item><alarmDateHistorySet><item><alarmEventHistorySet><item>"
     "<alarmEventDatetime>2024-05-01</alarmEventDatetime></item></alarmEventHistorySet></item>"
     "</alarmDateHistorySet></item></reservationSet></R>",
     kNoTime},
    {"EventTimeEmpty", History,
     "<R><reservationSet><item><alarmDateHistorySet><item><alarmEventHistorySet><item>"
     "<alarmEventDatetime/></item></alarmEventHistorySet></item></alarmDateHistorySet></item>"
     "</reservationSet></R>",
     kNoTime},
    {"ReturnYes", CreateAlarm, "<R><return>yes</return></R>", kNotBool},
    {"ReturnEmpty", CreateAlarm, "<R><return></return></R>", kNotBool},
    {"RuleNameHoldsElement", DescribeAlarms,
     "<R><reservationSet><item><ruleName><b/></ruleName></item></reservationSet></R>",
     "expected value for ruleName element"},
    {"GroupsCutOff", DescribeGroups, "<R><autoScalingReservationSet><item><instancesSet>", ""},
};

// Runs StorageBadAnswer once for each row. GoogleTest accepts only letters, digits and underscores
// in parameter names and wants them unique within an instantiation, so a new row needs a fresh
// name of that kind.
INSTANTIATE_TEST_SUITE_P(AutoscalingAndAlarms, StorageBadAnswer, ::testing::ValuesIn(kBadAnswers),
                         CaseName<BadAnswerCase>);

}  // namespace autoscaling_alarms_response_test
}  // namespace skelvane::sdk::computing::family_test
