// Request side of the security-group operations through the real client pipeline: the exact form
// bodies (ingress rules with their nested group and range lists, registrations, filters) and the
// texts of missing members.
#include <string>
#include <vector>

#include "sdk/service/computing/types/securitygroups.h"
#include "tests/sdk/service/computing/family_fixture_test.h"

namespace skelvane::sdk::computing::family_test {
namespace securitygroups_request_test {

RequestIpRanges Range(const char* cidr) {
  RequestIpRanges r;
  r.CidrIp = cidr;
  return r;
}

// Both parameters are optional so that a case can leave a member unset instead of empty.
// Group("lb") writes only GroupName, and Group({}) yields an entry with neither member, which the
// case with empty entries needs.
RequestGroups Group(std::optional<std::string> name, std::optional<std::string> user = {}) {
  RequestGroups g;
  g.GroupName = std::move(name);
  g.UserId = std::move(user);
  return g;
}

// The ssh rule of the examples: TCP 22 from one range.
template <class Rule>
Rule Ssh() {
  // Works for the authorize and the revoke rule types because both have these member names.
  // Description stays unset here, so a case that wants one adds it after the call.
  Rule r;
  r.InOut = "IN";
  r.IpProtocol = "TCP";
  r.FromPort = 22;
  r.ToPort = 22;
  r.ListOfRequestIpRanges = std::vector<RequestIpRanges>{Range("10.0.0.0/16")};
  return r;
}

// Each entry holds a test name, the call to make and the complete form body it should produce.
// Keys are expected in alphabetical order, not in the order the members are assigned, which is why
// Version=3.0 ends most bodies but comes before VpnGatewaySet. List positions count from 1. A new
// case must follow that order, since the body is compared as one text.
const CallCase kSecurityGroupBodies[] = {
    {"AuthorizeNestedLists",
     [](const Client& c) {
       AuthorizeSecurityGroupIngressInput in;
       in.GroupName = "web";
       RequestIpPermissions ssh = Ssh<RequestIpPermissions>();
       ssh.Description = "ssh from the office";
       ssh.ListOfRequestIpRanges->push_back(Range("192.168.1.0/24"));
       RequestIpPermissions peers;
       // This rule leaves InOut and both ports unset, and the body has no key for them. Its range
       // list is set but empty, so it gives the bare key IpPermissions.2.IpRanges=, while the
       // first rule's unset group list gives nothing.
       peers.IpProtocol = "ANY";
       peers.ListOfRequestGroups = std::vector<RequestGroups>{Group("db", "u1"), Group("lb")};
       peers.ListOfRequestIpRanges.emplace();  // present and empty
       // The vector takes copies of ssh and peers, so both must be complete by now; a later change
       // to either would not reach the request.
       in.IpPermissions = std::vector<RequestIpPermissions>{ssh, peers};
       return Drop(c.AuthorizeSecurityGroupIngress(kCtx, &in));
     },
     "Action=AuthorizeSecurityGroupIngress&GroupName=web&"
     "IpPermissions.1.Description=ssh+from+the+office&IpPermissions.1.FromPort=22&"
     "IpPermissions.1.InOut=IN&IpPermissions.1.IpProtocol=TCP&"
     "IpPermissions.1.IpRanges.1.CidrIp=10.0.0.0%2F16&"
     "IpPermissions.1.IpRanges.2.CidrIp=192.168.1.0%2F24&IpPermissions.1.ToPort=22&"
     "IpPermissions.2.Groups.1.GroupName=db&IpPermissions.2.Groups.1.UserId=u1&"
     "IpPermissions.2.Groups.2.GroupName=lb&IpPermissions.2.IpProtocol=ANY&"
     "IpPermissions.2.IpRanges=&Version=3.0"},
    {"RevokeSameRuleLosesOnlyItsDescription",
     [](const Client& c) {
       RevokeSecurityGroupIngressInput in;
       in.GroupName = "web";
       in.IpPermissions = std::vector<RequestIpPermissionsOfRevokeSecurityGroupIngress>{
           Ssh<RequestIpPermissionsOfRevokeSecurityGroupIngress>()};
       return Drop(c.RevokeSecurityGroupIngress(kCtx, &in));
     },
     "Action=RevokeSecurityGroupIngress&GroupName=web&IpPermissions.1.FromPort=22&"
     "IpPermissions.1.InOut=IN&IpPermissions.1.IpProtocol=TCP&"
     "IpPermissions.1.IpRanges.1.CidrIp=10.0.0.0%2F16&IpPermissions.1.ToPort=22&Version=3.0"},
    {"AuthorizeWithoutRules",
     [](const Client& c) {
       // IpPermissions is left unset here, so its key is missing from the body. The next case sets
       // an empty list instead and expects the bare IpPermissions=, so the two states stay
       // distinct on the wire.
       AuthorizeSecurityGroupIngressInput in;
       in.GroupName = "web";
       in.UserId = "u1";
       return Drop(c.AuthorizeSecurityGroupIngress(kCtx, &in));
     },
     "Action=AuthorizeSecurityGroupIngress&GroupName=web&UserId=u1&Version=3.0"},
    {"AuthorizeEmptyRuleList",
     [](const Client& c) {
       AuthorizeSecurityGroupIngressInput in;
       in.GroupName = "web";
       in.IpPermissions.emplace();
       return Drop(c.AuthorizeSecurityGroupIngress(kCtx, &in));
     },
     "Action=AuthorizeSecurityGroupIngress&GroupName=web&IpPermissions=&Version=3.0"},
    {"EmptyRuleStillTakesItsNumber",
     [](const Client& c) {
       AuthorizeSecurityGroupIngressInput in;
       in.GroupName = "web";
       // Two default rules are made and only the second gets a value. Numbers follow the position
       // in the list, not the count of entries written, so the port is expected under
       // IpPermissions.2 and no IpPermissions.1 key appears.
       in.IpPermissions.emplace(2);
       (*in.IpPermissions)[1].FromPort = 80;
       return Drop(c.AuthorizeSecurityGroupIngress(kCtx, &in));
     },
     "Action=AuthorizeSecurityGroupIngress&GroupName=web&IpPermissions.2.FromPort=80&"
     "Version=3.0"},
    {"RuleListsEmptyOrWithEmptyEntries",
     [](const Client& c) {
       RevokeSecurityGroupIngressInput in;
       // An empty name still counts as present: the call passes the required-member check and
       // sends GroupName= with no value. Only an unset name gives the missing-field error tested
       // further down.
       in.GroupName = "";
       in.IpPermissions.emplace(2);
       auto& first = (*in.IpPermissions)[0];
       first.ListOfRequestGroups.emplace();  // present, empty: its key alone
       first.InOut = "";                     // empty enumeration: left out
       // Zero and -1 are both sent. Whether a port is written depends on the member being set, not
       // on its value.
       first.FromPort = 0;
       first.ToPort = -1;
       auto& second = (*in.IpPermissions)[1];
       // The list is not empty, so it does not fall back to a bare key, and its one blank entry
       // adds no key either; the body therefore has no IpPermissions.2.Groups at all.
       second.ListOfRequestGroups = std::vector<RequestGroups>{Group({})};  // nothing to write
       second.IpProtocol = "ICMPv6-all";
       second.InOut = "SIDEWAYS";  // outside the known values: sent all the same
       return Drop(c.RevokeSecurityGroupIngress(kCtx, &in));
     },
     "Action=RevokeSecurityGroupIngress&GroupName=&IpPermissions.1.FromPort=0&"
     "IpPermissions.1.Groups=&IpPermissions.1.ToPort=-1&IpPermissions.2.InOut=SIDEWAYS&"
     "IpPermissions.2.IpProtocol=ICMPv6-all&Version=3.0"},
    {"CreateWithPlacement",
     [](const Client& c) {
       CreateSecurityGroupInput in;
       in.GroupName = "web";
       in.GroupDescription = "front & back";
       // emplace returns the new placement, so its member can be set in the same statement. A
       // nested structure adds its name and a dot to the key, without a number.
       in.Placement.emplace().AvailabilityZone = "jp-east-11a";
       return Drop(c.CreateSecurityGroup(kCtx, &in));
     },
     "Action=CreateSecurityGroup&GroupDescription=front+%26+back&GroupName=web&"
     "Placement.AvailabilityZone=jp-east-11a&Version=3.0"},
    {"CreateWithEmptyPlacement",
     [](const Client& c) {
       CreateSecurityGroupInput in;
       in.GroupName = "web";
       // A structure that is set but has no members set writes nothing, not even Placement=. That
       // differs from an empty list, which does write its bare key.
       in.Placement.emplace();
       return Drop(c.CreateSecurityGroup(kCtx, &in));
     },
     "Action=CreateSecurityGroup&GroupName=web&Version=3.0"},
    {"Delete",
     [](const Client& c) {
       DeleteSecurityGroupInput in;
       in.GroupName = "web";
       return Drop(c.DeleteSecurityGroup(kCtx, &in));
     },
     "Action=DeleteSecurityGroup&GroupName=web&Version=3.0"},
    {"UpdateOnlyTheName",
     [](const Client& c) {
       UpdateSecurityGroupInput in;
       in.GroupName = "web";
       return Drop(c.UpdateSecurityGroup(kCtx, &in));
     },
     "Action=UpdateSecurityGroup&GroupName=web&Version=3.0"},
    {"UpdateEveryMember",
     [](const Client& c) {
       UpdateSecurityGroupInput in;
       in.GroupName = "web";
       // The empty text here, and the false and 0 below, are set values and have to be sent.
       // Skipping defaults in the encoder would lose GroupDescriptionUpdate, GroupLogFilterNetBios
       // and GroupRuleLimitUpdate, and this body would no longer match.
       in.GroupDescriptionUpdate = "";
       in.GroupLogFilterBroadcast = true;
       in.GroupLogFilterNetBios = false;
       in.GroupLogLimitUpdate = 1000;
       in.GroupNameUpdate = "web2";
       in.GroupRuleLimitUpdate = 0;
       return Drop(c.UpdateSecurityGroup(kCtx, &in));
     },
     "Action=UpdateSecurityGroup&GroupDescriptionUpdate=&GroupLogFilterBroadcast=true&"
     "GroupLogFilterNetBios=false&GroupLogLimitUpdate=1000&GroupName=web&GroupNameUpdate=web2&"
     "GroupRuleLimitUpdate=0&Version=3.0"},
    {"DescribeWithoutInput", [](const Client& c) { return Drop(c.DescribeSecurityGroups(kCtx)); },
     "Action=DescribeSecurityGroups&Version=3.0"},
    {"DescribeOneName",
     [](const Client& c) {
       DescribeSecurityGroupsInput in;
       // For this operation GroupName is a list, so even a single name is numbered:
       // GroupName.1=web, not the plain GroupName=web of the others.
       in.GroupName = Strings({"web"});
       return Drop(c.DescribeSecurityGroups(kCtx, &in));
     },
     "Action=DescribeSecurityGroups&GroupName.1=web&Version=3.0"},
    {"DescribeEmptyNameList",
     [](const Client& c) {
       DescribeSecurityGroupsInput in;
       in.GroupName.emplace();
       return Drop(c.DescribeSecurityGroups(kCtx, &in));
     },
     "Action=DescribeSecurityGroups&GroupName=&Version=3.0"},
    {"DescribeFiltersNumberTheirValuesAfresh",
     [](const Client& c) {
       DescribeSecurityGroupsInput in;
       in.Filter.emplace(3);
       auto& f = *in.Filter;
       // The first entry writes nothing but keeps its number.
       f[1].Name = "group-name";
       // Values are numbered within their own filter: web and db become Filter.2.Value.1 and
       // Filter.2.Value.2. The third filter has a set but empty value list and ends with the bare
       // Filter.3.Value=.
       f[1].ListOfRequestValue = Strings({"web", "db"});
       f[2].Name = "description";
       f[2].ListOfRequestValue.emplace();
       in.GroupName = Strings({"web", "db"});
       return Drop(c.DescribeSecurityGroups(kCtx, &in));
     },
     "Action=DescribeSecurityGroups&Filter.2.Name=group-name&Filter.2.Value.1=web&"
     "Filter.2.Value.2=db&Filter.3.Name=description&Filter.3.Value=&GroupName.1=web&"
     "GroupName.2=db&Version=3.0"},
    {"RegisterInstances",
     [](const Client& c) {
       RegisterInstancesWithSecurityGroupInput in;
       in.GroupName = "web";
       in.InstanceId = Strings({"web01", "web02"});
       return Drop(c.RegisterInstancesWithSecurityGroup(kCtx, &in));
     },
     "Action=RegisterInstancesWithSecurityGroup&GroupName=web&InstanceId.1=web01&"
     "InstanceId.2=web02&Version=3.0"},
    {"DeregisterInstancesEmptyList",
     [](const Client& c) {
       DeregisterInstancesFromSecurityGroupInput in;
       in.GroupName = "web";
       // InstanceId is a required member, yet a set but empty list passes the check and is sent as
       // InstanceId=. The missing-member table below covers the unset list, which is refused.
       in.InstanceId.emplace();
       return Drop(c.DeregisterInstancesFromSecurityGroup(kCtx, &in));
     },
     "Action=DeregisterInstancesFromSecurityGroup&GroupName=web&InstanceId=&Version=3.0"},
    {"RegisterRouterByNameOnly",
     [](const Client& c) {
       UlmixRegisterRoutersWithSecurityGroupInput in;
       in.GroupName = "web";
       in.RouterSet.emplace(1).front().RouterName = "edge";
       return Drop(c.UlmixRegisterRoutersWithSecurityGroup(kCtx, &in));
     },
     "Action=UlmixRegisterRoutersWithSecurityGroup&GroupName=web&RouterSet.1.RouterName=edge&"
     "Version=3.0"},
    {"DeregisterRoutersWithoutSet",
     [](const Client& c) {
       UlmixDeregisterRoutersFromSecurityGroupInput in;
       in.GroupName = "web";
       return Drop(c.UlmixDeregisterRoutersFromSecurityGroup(kCtx, &in));
     },
     "Action=UlmixDeregisterRoutersFromSecurityGroup&GroupName=web&Version=3.0"},
    {"RegisterVpnGatewaysByNameThenId",
     [](const Client& c) {
       UlmixRegisterVpnGatewaysWithSecurityGroupInput in;
       in.GroupName = "web";
       // The two gateways are identified by different members, and each writes only the one it
       // has. Here Version sorts ahead of VpnGatewaySet, since e comes before p.
       in.VpnGatewaySet.emplace(2);
       (*in.VpnGatewaySet)[0].UlmixVpnGatewayName = "vpn-a";
       (*in.VpnGatewaySet)[1].VpnGatewayId = "vgw-2";
       return Drop(c.UlmixRegisterVpnGatewaysWithSecurityGroup(kCtx, &in));
     },
     "Action=UlmixRegisterVpnGatewaysWithSecurityGroup&GroupName=web&"
     "Version=3.0&VpnGatewaySet.1.UlmixVpnGatewayName=vpn-a&VpnGatewaySet.2.VpnGatewayId=vgw-2"},
    {"DeregisterVpnGatewayBothMembers",
     [](const Client& c) {
       UlmixDeregisterVpnGatewaysFromSecurityGroupInput in;
       in.GroupName = "web";
       RequestVpnGatewaySet g;
       g.UlmixVpnGatewayName = "vpn-a";
       g.VpnGatewayId = "vgw-1";
       in.VpnGatewaySet = std::vector<RequestVpnGatewaySet>{g};
       return Drop(c.UlmixDeregisterVpnGatewaysFromSecurityGroup(kCtx, &in));
     },
     "Action=UlmixDeregisterVpnGatewaysFromSecurityGroup&GroupName=web&Version=3.0&"
     "VpnGatewaySet.1.UlmixVpnGatewayName=vpn-a&VpnGatewaySet.1.VpnGatewayId=vgw-1"},
    {"ActivitiesWithRange",
     [](const Client& c) {
       DescribeSecurityActivitiesInput in;
       in.GroupName = "web";
       in.ActivityDate = "2024/05/01";
       in.Range.emplace();
       in.Range->All = false;
       in.Range->EndNumber = -1;
       in.Range->StartNumber = 1;
       return Drop(c.DescribeSecurityActivities(kCtx, &in));
     },
     "Action=DescribeSecurityActivities&ActivityDate=2024%2F05%2F01&GroupName=web&"
     "Range.All=false&Range.EndNumber=-1&Range.StartNumber=1&Version=3.0"},
    {"ActivitiesWithEmptyRange",
     [](const Client& c) {
       DescribeSecurityActivitiesInput in;
       in.GroupName = "web";
       in.Range.emplace();
       return Drop(c.DescribeSecurityActivities(kCtx, &in));
     },
     "Action=DescribeSecurityActivities&GroupName=web&Version=3.0"},
};

// The case names become part of the gtest names, so they must be unique within the table and use
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(SecurityGroups, StorageRequestBody,
                         ::testing::ValuesIn(kSecurityGroupBodies), CaseName<CallCase>);

// The third field is the complete error text: the operation, a count of problems, then one line
// for each missing member, with a final newline. A call without an input is reported like an input
// with nothing set.
const CallCase kSecurityGroupMissing[] = {
    {"AuthorizeWithoutInput",
     [](const Client& c) { return Drop(c.AuthorizeSecurityGroupIngress(kCtx)); },
     "operation error computing: AuthorizeSecurityGroupIngress, 1 validation error(s) found.\n"
     "- missing required field, AuthorizeSecurityGroupIngressInput.GroupName.\n"},
    {"CreateWithoutName",
     [](const Client& c) {
       CreateSecurityGroupInput in;
       in.GroupDescription = "d";
       return Drop(c.CreateSecurityGroup(kCtx, &in));
     },
     "operation error computing: CreateSecurityGroup, 1 validation error(s) found.\n"
     "- missing required field, CreateSecurityGroupInput.GroupName.\n"},
    {"RevokeRulesWithoutGroupName",
     [](const Client& c) {
       RevokeSecurityGroupIngressInput in;
       // The single rule has nothing set, but the expected text still counts one error: the blank
       // rule adds none of its own.
       in.IpPermissions.emplace(1);
       return Drop(c.RevokeSecurityGroupIngress(kCtx, &in));
     },
     "operation error computing: RevokeSecurityGroupIngress, 1 validation error(s) found.\n"
     "- missing required field, RevokeSecurityGroupIngressInput.GroupName.\n"},
    {"RegisterWithoutInput",
     [](const Client& c) { return Drop(c.RegisterInstancesWithSecurityGroup(kCtx)); },
     "operation error computing: RegisterInstancesWithSecurityGroup, 2 validation error(s) "
     "found.\n- missing required field, RegisterInstancesWithSecurityGroupInput.GroupName.\n"
     "- missing required field, RegisterInstancesWithSecurityGroupInput.InstanceId.\n"},
    {"DeregisterWithoutInstances",
     [](const Client& c) {
       DeregisterInstancesFromSecurityGroupInput in;
       in.GroupName = "web";
       return Drop(c.DeregisterInstancesFromSecurityGroup(kCtx, &in));
     },
     "operation error computing: DeregisterInstancesFromSecurityGroup, 1 validation error(s) "
     "found.\n"
     "- missing required field, DeregisterInstancesFromSecurityGroupInput.InstanceId.\n"},
    {"ActivitiesWithoutName",
     [](const Client& c) {
       DescribeSecurityActivitiesInput in;
       in.ActivityDate = "2024/05/01";
       return Drop(c.DescribeSecurityActivities(kCtx, &in));
     },
     "operation error computing: DescribeSecurityActivities, 1 validation error(s) found.\n"
     "- missing required field, DescribeSecurityActivitiesInput.GroupName.\n"},
};

INSTANTIATE_TEST_SUITE_P(SecurityGroups, StorageMissingMembers,
                         ::testing::ValuesIn(kSecurityGroupMissing), CaseName<CallCase>);

// Builds the text for exactly one missing member, as the count is fixed at 1. The operation name
// is used twice, in the prefix and before Input: DeleteSecurityGroup with GroupName ends in
// DeleteSecurityGroupInput.GroupName.
std::string OneMissing(const char* op, const char* field) {
  return std::string("operation error computing: ") + op +
         ", 1 validation error(s) found.\n- missing required field, " + op + "Input." + field +
         ".\n";
}

// The remaining operations that validate: an absent input fails on GroupName alone, before
// anything is encoded.
TEST(SecurityGroupsRequest, EveryValidatedOperationNeedsItsGroupName) {
  // This answer parses as a success, as the last check of the test shows. A call that got past
  // validation would thus return a value and trip the assertion in the loop.
  const Client c = ClientAnswering("<R/>");
  const struct {
    const char* op;
    Status st;
  } cases[] = {
      {"DeleteSecurityGroup", Drop(c.DeleteSecurityGroup(kCtx))},
      {"UpdateSecurityGroup", Drop(c.UpdateSecurityGroup(kCtx))},
      {"UlmixRegisterRoutersWithSecurityGroup",
       Drop(c.UlmixRegisterRoutersWithSecurityGroup(kCtx))},
      {"UlmixDeregisterRoutersFromSecurityGroup",
       Drop(c.UlmixDeregisterRoutersFromSecurityGroup(kCtx))},
      {"UlmixRegisterVpnGatewaysWithSecurityGroup",
       Drop(c.UlmixRegisterVpnGatewaysWithSecurityGroup(kCtx))},
      {"UlmixDeregisterVpnGatewaysFromSecurityGroup",
       Drop(c.UlmixDeregisterVpnGatewaysFromSecurityGroup(kCtx))},
      {"DescribeSecurityActivities", Drop(c.DescribeSecurityActivities(kCtx))},
  };
  for (const auto& cs : cases) {
    ASSERT_FALSE(cs.st.has_value()) << cs.op;
    EXPECT_EQ(cs.st.error().message(), OneMissing(cs.op, "GroupName")) << cs.op;
  }
  EXPECT_TRUE(c.DescribeSecurityGroups(kCtx).has_value());  // no validator at all
}

}  // namespace securitygroups_request_test
}  // namespace skelvane::sdk::computing::family_test
