// Request side of the load-balancer operations through the real client pipeline: exact form
// bodies of the member lists (absent, present and empty, filled), the hand-written name list of
// DescribeLoadBalancers, the one key that differs from its member (ListenerUpdate.Listener), and
// the texts of missing members, nested ones included.
#include <string>
#include <vector>

#include "sdk/service/computing/types/loadbalancers.h"
#include "tests/sdk/service/computing/family_fixture_test.h"

namespace skelvane::sdk::computing::family_test {
namespace loadbalancers_request_test {

// Two case tables drive the checks: one pairs a client call with the exact form body it must send,
// the other pairs a call with the full validation text it must fail with. Each row's lambda
// captures nothing, builds its own input, calls one operation and hands back the status, so rows
// share no state and need no order. The small builders ahead of the tables fill the members that
// many rows have in common. Two parameterized suites consume the tables, so a new case is a new
// row.
RequestLoadBalancerNames Name(std::optional<std::string> name, std::optional<int> port = {},
                              std::optional<int> instance_port = {}) {
  RequestLoadBalancerNames n;
  n.LoadBalancerName = std::move(name);
  n.LoadBalancerPort = port;
  n.InstancePort = instance_port;
  return n;
}

// Both levels of the list are optional. A null names leaves LoadBalancerNames itself unset, while
// an empty vector creates the wrapper with an empty Member; the rows using these two forms both
// expect a body without a LoadBalancerNames key.
Status Describe(const Client& c, std::optional<std::vector<RequestLoadBalancerNames>> names,
                const char* owner = "") {
  DescribeLoadBalancersInput in;
  // emplace creates the wrapper and returns a reference to it, so Member is filled in the same
  // statement. The vector was taken by value, so moving it out does not touch the row's own data.
  if (names) in.LoadBalancerNames.emplace().Member = std::move(*names);
  // Assigned even for the default argument, so a row that names no owner still passes an empty
  // text; the expected bodies show that it yields no Owner key.
  in.Owner = owner;
  return Drop(c.DescribeLoadBalancers(kCtx, &in));
}

// Fills the balancer name and the two ports that many operations share. Input cannot be deduced
// from the arguments and has to be named at the call, and it must have all three members. Inside
// this namespace the name hides the Listener type that the response tests use.
template <class Input>
Input Listener(const char* name = "web", int lb_port = 80, int instance_port = 8080) {
  Input in;
  in.LoadBalancerName = name;
  in.LoadBalancerPort = lb_port;
  in.InstancePort = instance_port;
  return in;
}

CreateLoadBalancerInput WithZones(std::optional<std::vector<std::string>> zones) {
  CreateLoadBalancerInput in;
  in.LoadBalancerName = "web";
  // The wrapper is created whatever zones holds, and only the inner Member varies. That lets the
  // rows tell a wrapper without a list from a list without entries.
  in.AvailabilityZones.emplace().Member = std::move(zones);
  return in;
}

// A row holds a case name, the call and the whole expected body. Keys stand in byte order with
// Action and Version sorted in among the members: AccountingType precedes Action because c sorts
// before t, and LoadBalancerNames.LoadBalancerPort.1 precedes LoadBalancerNames.member.1 because
// uppercase sorts before lowercase. Place a new key by that rule, not by the order in which the
// lambda assigns the members.
const CallCase kLoadBalancerBodies[] = {
    {"CreateEveryMemberSortedAndEscaped",
     [](const Client& c) {
       CreateLoadBalancerInput in;
       // The blank is expected as +, the & and = as %26 and %3D, and the two UTF-8 bytes of the
       // accented letter as %C3%A9. A C++ hex escape takes in every hex digit after it, so text
       // added behind it that starts with 0-9 or a-f needs a literal of its own.
       in.LoadBalancerName = "web lb&=\xC3\xA9";
       in.AccountingType = "2";
       in.IpVersion = "v4";
       in.PolicyType = "ats";
       in.NetworkVolume = 10;
       in.AvailabilityZones.emplace().Member = std::vector<std::string>{"zone-a"};
       RequestListeners l;
       l.Protocol = "HTTP";
       l.LoadBalancerPort = 80;
       l.InstancePort = 8080;
       l.BalancingType = 1;
       // The record is copied into the list here, so its members have to be set before this line.
       in.Listeners.emplace().Member = std::vector<RequestListeners>{l};
       return Drop(c.CreateLoadBalancer(kCtx, &in));
     },
     "AccountingType=2&Action=CreateLoadBalancer&AvailabilityZones.member.1=zone-a&IpVersion=v4&"
     "Listeners.member.1.BalancingType=1&Listeners.member.1.InstancePort=8080&"
     "Listeners.member.1.LoadBalancerPort=80&Listeners.member.1.Protocol=HTTP&"
     "LoadBalancerName=web+lb%26%3D%C3%A9&NetworkVolume=10&PolicyType=ats&Version=3.0"},
    // The three states of a member list: absent writes nothing, present and empty the bare
    // K.member key, filled its entries without that key.
    {"ZonesWrapperWithoutMember",
     [](const Client& c) {
       auto in = WithZones(std::nullopt);
       return Drop(c.CreateLoadBalancer(kCtx, &in));
     },
     "Action=CreateLoadBalancer&LoadBalancerName=web&Version=3.0"},
    {"ZonesPresentAndEmpty",
     [](const Client& c) {
       auto in = WithZones(std::vector<std::string>{});
       return Drop(c.CreateLoadBalancer(kCtx, &in));
     },
     "Action=CreateLoadBalancer&AvailabilityZones.member=&LoadBalancerName=web&Version=3.0"},
    {"ZonesFilled",
     [](const Client& c) {
       // The second zone is an empty text, yet it keeps its place: the body carries
       // AvailabilityZones.member.2 with nothing after the equals sign.
       auto in = WithZones(std::vector<std::string>{"zone-a", ""});
       return Drop(c.CreateLoadBalancer(kCtx, &in));
     },
     "Action=CreateLoadBalancer&AvailabilityZones.member.1=zone-a&AvailabilityZones.member.2=&"
     "LoadBalancerName=web&Version=3.0"},
    {"TwelveListenersSortByBytes",
     [](const Client& c) {
       CreateLoadBalancerInput in;
       in.LoadBalancerName = "w";
       auto& list = in.Listeners.emplace().Member.emplace();
       // Twelve entries are needed to see byte order differ from number order. After member.1
       // comes a dot in one key and a digit in the others, and the dot sorts first, so the
       // sequence is 1, 10, 11, 12, 2 and so on up to 9.
       for (int i = 1; i <= 12; ++i) list.emplace_back().LoadBalancerPort = i;
       return Drop(c.CreateLoadBalancer(kCtx, &in));
     },
     "Action=CreateLoadBalancer&Listeners.member.1.LoadBalancerPort=1&"
     "Listeners.member.10.LoadBalancerPort=10&Listeners.member.11.LoadBalancerPort=11&"
     "Listeners.member.12.LoadBalancerPort=12&Listeners.member.2.LoadBalancerPort=2&"
     "Listeners.member.3.LoadBalancerPort=3&Listeners.member.4.LoadBalancerPort=4&"
     "Listeners.member.5.LoadBalancerPort=5&Listeners.member.6.LoadBalancerPort=6&"
     "Listeners.member.7.LoadBalancerPort=7&Listeners.member.8.LoadBalancerPort=8&"
     "Listeners.member.9.LoadBalancerPort=9&LoadBalancerName=w&Version=3.0"},
    // The name list: the name at member.N, the ports beside the list, nothing for an empty one.
    {"NamesOneListener",
     [](const Client& c) {
       return Describe(c, std::vector<RequestLoadBalancerNames>{Name("web", 80, 8080)});
     },
     "Action=DescribeLoadBalancers&LoadBalancerNames.InstancePort.1=8080&"
     "LoadBalancerNames.LoadBalancerPort.1=80&LoadBalancerNames.member.1=web&Version=3.0"},
    {"NamesGapsFollowPositions",
     [](const Client& c) {
       // The number in a key is the entry's position, not a count of the values written. Entry 2
       // has ports but no name, so member.2 is missing while the ports carry .2, and entries
       // without ports leave no port keys. The repeated name is sent twice, port 0 and -1 count as
       // set, and the empty name in entry 4 still writes its key.
       return Describe(c, std::vector<RequestLoadBalancerNames>{
                              Name("web"), Name(std::nullopt, 0, -1), Name("web"), Name("")});
     },
     "Action=DescribeLoadBalancers&LoadBalancerNames.InstancePort.2=-1&"
     "LoadBalancerNames.LoadBalancerPort.2=0&LoadBalancerNames.member.1=web&"
     "LoadBalancerNames.member.3=web&LoadBalancerNames.member.4=&Version=3.0"},
    {"NamesEmptyAndOwnerEmptyWriteNothing",
     [](const Client& c) { return Describe(c, std::vector<RequestLoadBalancerNames>{}); },
     "Action=DescribeLoadBalancers&Version=3.0"},
    {"NamesWithoutMemberList", [](const Client& c) { return Describe(c, std::nullopt, "all"); },
     "Action=DescribeLoadBalancers&Owner=all&Version=3.0"},
    {"DescribeWithoutInput", [](const Client& c) { return Drop(c.DescribeLoadBalancers(kCtx)); },
     "Action=DescribeLoadBalancers&Version=3.0"},
    {"UpdateListenerKeyIsListener",
     [](const Client& c) {
       UpdateLoadBalancerInput in;
       in.LoadBalancerName = "web";
       in.AccountingTypeUpdate = 2;
       // An empty new name that is set goes out as a bare LoadBalancerNameUpdate key, unlike the
       // empty Owner of DescribeLoadBalancers, which writes nothing.
       in.LoadBalancerNameUpdate = "";
       auto& u = in.ListenerUpdate.emplace();
       u.InstancePort = 80;
       u.LoadBalancerPort = 80;
       // The nested record must be created before the next line reaches through it with the arrow.
       // Its port 8080 differs from the outer 80, so swapped levels would show up in the body.
       u.RequestListener.emplace().LoadBalancerPort = 8080;
       u.RequestListener->Protocol = "custom";
       return Drop(c.UpdateLoadBalancer(kCtx, &in));
     },
     "AccountingTypeUpdate=2&Action=UpdateLoadBalancer&ListenerUpdate.InstancePort=80&"
     "ListenerUpdate.Listener.LoadBalancerPort=8080&ListenerUpdate.Listener.Protocol=custom&"
     "ListenerUpdate.LoadBalancerPort=80&LoadBalancerName=web&LoadBalancerNameUpdate=&"
     "Version=3.0"},
    {"OptionFalseAndEmptyRecords",
     [](const Client& c) {
       // Port 0 and instance port -1 pass the required-member check and are written as they are:
       // the check looks at presence, not at range.
       auto in = Listener<UpdateLoadBalancerOptionInput>("web", 0, -1);
       // A false that was set is sent as the word false. If it were dropped as a default value,
       // the request could not turn stickiness off.
       in.SessionStickinessPolicyUpdate.emplace().Enable = false;
       in.SorryPageUpdate.emplace();  // present, nothing set: no key at all
       return Drop(c.UpdateLoadBalancerOption(kCtx, &in));
     },
     "Action=UpdateLoadBalancerOption&InstancePort=-1&LoadBalancerName=web&LoadBalancerPort=0&"
     "SessionStickinessPolicyUpdate.Enable=false&Version=3.0"},
    {"FilterAddressRemovedAndInstancesWithGap",
     [](const Client& c) {
       // With the builder's defaults the expected ports are 80 and 8080. IPAddresses sorts before
       // InstancePort because the uppercase P comes before the lowercase n.
       auto in = Listener<SetFilterForLoadBalancerInput>();
       in.FilterType = "1";
       auto& a = in.IPAddresses.emplace().Member.emplace().emplace_back();
       a.IPAddress = "10.0.0.1";
       a.AddOnFilter = false;
       return Drop(c.SetFilterForLoadBalancer(kCtx, &in));
     },
     "Action=SetFilterForLoadBalancer&FilterType=1&IPAddresses.member.1.AddOnFilter=false&"
     "IPAddresses.member.1.IPAddress=10.0.0.1&InstancePort=8080&LoadBalancerName=web&"
     "LoadBalancerPort=80&Version=3.0"},
    {"HealthInstancesNotValidatedAndNumberedWithGaps",
     [](const Client& c) {
       auto in = Listener<DescribeInstanceHealthInput>();
       auto& list = in.Instances.emplace().Member.emplace();
       // This entry has no InstanceId and writes no key, but it uses up number 1, so the next one
       // goes out as member.2. The call does not fail here, whereas
       // RegisterInstancesWithLoadBalancer rejects the same kind of entry in the table of missing
       // members.
       list.emplace_back();
       list.emplace_back().InstanceId = "web2";
       return Drop(c.DescribeInstanceHealth(kCtx, &in));
     },
     "Action=DescribeInstanceHealth&InstancePort=8080&Instances.member.2.InstanceId=web2&"
     "LoadBalancerName=web&LoadBalancerPort=80&Version=3.0"},
    {"HealthCheckEveryMember",
     [](const Client& c) {
       auto in = Listener<ConfigureHealthCheckInput>();
       auto& h = in.HealthCheck.emplace();
       // The colon is escaped in form values, so HTTP:8080 is expected as HTTP%3A8080.
       h.Target = "HTTP:8080";
       h.Interval = 30;
       h.UnhealthyThreshold = 2;
       h.HealthyThreshold = 10;
       h.Timeout = 5;
       return Drop(c.ConfigureHealthCheck(kCtx, &in));
     },
     "Action=ConfigureHealthCheck&HealthCheck.HealthyThreshold=10&HealthCheck.Interval=30&"
     "HealthCheck.Target=HTTP%3A8080&HealthCheck.Timeout=5&HealthCheck.UnhealthyThreshold=2&"
     "InstancePort=8080&LoadBalancerName=web&LoadBalancerPort=80&Version=3.0"},
    {"SslPolicyWithoutIdIsSent",
     [](const Client& c) {
       auto in = Listener<UlmixSetLoadBalancerSSLPoliciesOfListenerInput>();
       // Only the policy name is set. The body is sent without any SSLPolicyId key, so the client
       // does not demand the id.
       in.SSLPolicyName = "Standard";
       return Drop(c.UlmixSetLoadBalancerSSLPoliciesOfListener(kCtx, &in));
     },
     "Action=UlmixSetLoadBalancerSSLPoliciesOfListener&InstancePort=8080&LoadBalancerName=web&"
     "LoadBalancerPort=80&SSLPolicyName=Standard&Version=3.0"},
    {"RegisterPortProtocolOutsideItsValues",
     [](const Client& c) {
       RegisterPortWithLoadBalancerInput in;
       in.LoadBalancerName = "web";
       auto& l = in.Listeners.emplace().Member.emplace().emplace_back();
       // A protocol name of no special meaning to the client goes out unchanged, so the client
       // does not compare Protocol with a list of known values. InstancePort is left unset in this
       // entry and causes no error either.
       l.Protocol = "GOPHER";
       l.LoadBalancerPort = 70;
       return Drop(c.RegisterPortWithLoadBalancer(kCtx, &in));
     },
     "Action=RegisterPortWithLoadBalancer&Listeners.member.1.LoadBalancerPort=70&"
     "Listeners.member.1.Protocol=GOPHER&LoadBalancerName=web&Version=3.0"},
};
// The first argument prefixes the test names and has to be unique among the instantiations of one
// suite. Googletest accepts the names CaseName yields only if they are unique and consist of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(LoadBalancers, StorageRequestBody,
                         ::testing::ValuesIn(kLoadBalancerBodies), CaseName<CallCase>);

// The expected text is the whole message: the operation, the number of entries, then a line per
// missing member, sorted by name and ended by a line break. The count in the first line has to
// change together with the list. Calls without an input report the same members as an input with
// nothing set.
const CallCase kLoadBalancerMissing[] = {
    {"ClearWithoutInput", [](const Client& c) { return Drop(c.ClearLoadBalancerSession(kCtx)); },
     "operation error computing: ClearLoadBalancerSession, 3 validation error(s) found.\n"
     "- missing required field, ClearLoadBalancerSessionInput.InstancePort.\n"
     "- missing required field, ClearLoadBalancerSessionInput.LoadBalancerName.\n"
     "- missing required field, ClearLoadBalancerSessionInput.LoadBalancerPort.\n"},
    {"DeleteWithNameOnly",
     [](const Client& c) {
       DeleteLoadBalancerInput in;
       in.LoadBalancerName = "web";
       return Drop(c.DeleteLoadBalancer(kCtx, &in));
     },
     "operation error computing: DeleteLoadBalancer, 2 validation error(s) found.\n"
     "- missing required field, DeleteLoadBalancerInput.InstancePort.\n"
     "- missing required field, DeleteLoadBalancerInput.LoadBalancerPort.\n"},
    {"HealthCheckNestedBeforeInstancePort",
     [](const Client& c) {
       ConfigureHealthCheckInput in;
       // An empty name and port 0 are present values, so neither is reported. What remains is
       // InstancePort plus three members inside HealthCheck, which makes four entries; the nested
       // ones come first because HealthCheck sorts before InstancePort.
       in.LoadBalancerName = "";
       in.LoadBalancerPort = 0;
       auto& h = in.HealthCheck.emplace();
       h.HealthyThreshold = 10;
       h.Timeout = 5;
       return Drop(c.ConfigureHealthCheck(kCtx, &in));
     },
     "operation error computing: ConfigureHealthCheck, 4 validation error(s) found.\n"
     "- missing required field, ConfigureHealthCheckInput.HealthCheck.Interval.\n"
     "- missing required field, ConfigureHealthCheckInput.HealthCheck.Target.\n"
     "- missing required field, ConfigureHealthCheckInput.HealthCheck.UnhealthyThreshold.\n"
     "- missing required field, ConfigureHealthCheckInput.InstancePort.\n"},
    {"HealthCheckAbsentIsOneEntry",
     [](const Client& c) {
       // With the whole record absent only HealthCheck is named. Its own required members are
       // reported once the record exists, as in the row before.
       auto in = Listener<ConfigureHealthCheckInput>();
       return Drop(c.ConfigureHealthCheck(kCtx, &in));
     },
     "operation error computing: ConfigureHealthCheck, 1 validation error(s) found.\n"
     "- missing required field, ConfigureHealthCheckInput.HealthCheck.\n"},
    {"RegisterInstancesEntriesCountFromZero",
     [](const Client& c) {
       auto in = Listener<RegisterInstancesWithLoadBalancerInput>();
       // Messages count entries from 0 while form keys count from 1. Of the three entries only the
       // middle one has an id, so Member[0] and Member[2] are reported, where the same entries
       // would be member.1 and member.3 in a body.
       auto& list = in.Instances.emplace().Member.emplace();
       list.emplace_back();
       list.emplace_back().InstanceId = "web2";
       list.emplace_back();
       return Drop(c.RegisterInstancesWithLoadBalancer(kCtx, &in));
     },
     "operation error computing: RegisterInstancesWithLoadBalancer, 2 validation error(s) "
     "found.\n"
     "- missing required field, "
     "RegisterInstancesWithLoadBalancerInput.Instances.Member[0].InstanceId.\n"
     "- missing required field, "
     "RegisterInstancesWithLoadBalancerInput.Instances.Member[2].InstanceId.\n"},
    {"DeregisterWithoutInstances",
     [](const Client& c) {
       // Name and ports come from the builder, so the absent Instances list is the only entry left
       // to report.
       auto in = Listener<DeregisterInstancesFromLoadBalancerInput>();
       return Drop(c.DeregisterInstancesFromLoadBalancer(kCtx, &in));
     },
     "operation error computing: DeregisterInstancesFromLoadBalancer, 1 validation error(s) "
     "found.\n"
     "- missing required field, DeregisterInstancesFromLoadBalancerInput.Instances.\n"},
    {"CertificateRequired",
     [](const Client& c) {
       auto in = Listener<SetLoadBalancerListenerSSLCertificateInput>();
       return Drop(c.SetLoadBalancerListenerSSLCertificate(kCtx, &in));
     },
     "operation error computing: SetLoadBalancerListenerSSLCertificate, 1 validation error(s) "
     "found.\n"
     "- missing required field, SetLoadBalancerListenerSSLCertificateInput.SSLCertificateId.\n"},
    {"CreateWithoutInput", [](const Client& c) { return Drop(c.CreateLoadBalancer(kCtx)); },
     "operation error computing: CreateLoadBalancer, 1 validation error(s) found.\n"
     "- missing required field, CreateLoadBalancerInput.LoadBalancerName.\n"},
    {"SslPoliciesWithoutInput",
     [](const Client& c) { return Drop(c.UlmixDescribeLoadBalancerSSLPolicies(kCtx)); },
     "operation error computing: UlmixDescribeLoadBalancerSSLPolicies, 1 validation error(s) "
     "found.\n"
     "- missing required field, UlmixDescribeLoadBalancerSSLPoliciesInput.LoadBalancerName.\n"},
    {"UpdateOptionWithoutInput",
     [](const Client& c) { return Drop(c.UpdateLoadBalancerOption(kCtx)); },
     "operation error computing: UpdateLoadBalancerOption, 3 validation error(s) found.\n"
     "- missing required field, UpdateLoadBalancerOptionInput.InstancePort.\n"
     "- missing required field, UpdateLoadBalancerOptionInput.LoadBalancerName.\n"
     "- missing required field, UpdateLoadBalancerOptionInput.LoadBalancerPort.\n"},
};
// The prefix is the same as for the body table, which is allowed because the suite is a different
// one.
INSTANTIATE_TEST_SUITE_P(LoadBalancers, StorageMissingMembers,
                         ::testing::ValuesIn(kLoadBalancerMissing), CaseName<CallCase>);

}  // namespace loadbalancers_request_test
}  // namespace skelvane::sdk::computing::family_test
