// Request side of the elastic-load-balancer operations through the real client pipeline: member
// lists (K.member.N) and flat lists (K.N) in one request, the wire keys that differ from their
// member names (ListOfRequestInstances at "Instances", RequestSession at "Session", ...), the
// three states of a list, and the texts of missing members.
#include <string>
#include <vector>

#include "sdk/service/computing/types/elasticloadbalancers.h"
#include "sdk/service/computing/types/loadbalancers.h"
#include "tests/sdk/service/computing/family_fixture_test.h"

namespace skelvane::sdk::computing::family_test {
namespace elasticloadbalancers_request_test {

// Fills the four members by which many of these operations address one listener, for any Input
// type that has them. Cases then reset or replace single members. Passing an empty protocol makes
// that member count as missing, which DeleteWithoutProtocol relies on.
template <class Input>
Input Addressed(const char* protocol = "HTTP") {
  Input in;
  in.ElasticLoadBalancerId = "elb-1";
  in.ElasticLoadBalancerPort = 80;
  in.InstancePort = 8080;
  in.Protocol = protocol;
  return in;
}

// Each entry holds a case name, a call and the full request body expected from it. Keys appear in
// sorted order whatever the order of assignment, with Action and Version sorted among them, so the
// text for a new member belongs at its sorted place and not at the end.
const CallCase kElasticBodies[] = {
    {"CreateMixesMemberAndFlatLists",
     [](const Client& c) {
       UlmixCreateElasticLoadBalancerInput in;
       in.ElasticLoadBalancerName = "web";
       in.AccountingType = "";  // empty enumeration: not sent
       in.NetworkVolume = 10;
       // A member list is a record around a vector, so two levels have to be engaged: the record
       // by emplace and then its Member. The key shows both, as AvailabilityZones.member.1.
       in.AvailabilityZones.emplace().Member = std::vector<std::string>{"jp-east-11a"};
       // Engages the record, its Member vector and a first listener in one go. The reference l
       // stays valid because no other listener is added to that vector afterwards.
       auto& l = in.Listeners.emplace().Member.emplace().emplace_back();
       l.ElasticLoadBalancerPort = 80;
       l.Protocol = "HTTP";
       l.InstancePort = 8080;
       // The value is form-encoded: the space becomes a plus sign and the ampersand becomes %26,
       // since a bare ampersand would start a new pair.
       l.Description = "a b&c";
       l.ListOfRequestInstances.emplace().Member.emplace().emplace_back().InstanceId = "web1";
       auto& h = l.RequestHealthCheck.emplace();
       // A negative number is written as it stands; no range is checked before sending.
       h.Interval = -1;
       // Both entries are made up front and then filled by index. Indexes count from 0 here but
       // from 1 on the wire, so entry 0 becomes Expectation.member.1.
       h.ListOfRequestExpectation.emplace().Member =
           std::vector<RequestExpectationOfUlmixCreateElasticLoadBalancer>(2);
       (*h.ListOfRequestExpectation->Member)[0].HttpCode = "2xx";
       (*h.ListOfRequestExpectation->Member)[1].HttpCode = "3xx";
       auto& st = l.RequestSession.emplace().RequestStickinessPolicy.emplace();
       st.Enable = true;
       // Zero is a set value and is sent as ExpirationPeriod=0. Only an unset optional leaves a
       // number out.
       st.ExpirationPeriod = 0;
       // Treated like the empty AccountingType above: the expected body has no Method key.
       st.Method = "";
       // A plain string behaves differently from an enumeration: set to empty, it is still sent,
       // as a key with nothing after the equals sign.
       l.RequestSorryPage.emplace().RedirectUrl = "";
       auto& nic = in.NetworkInterface.emplace().emplace_back();
       nic.NetworkId = "net-COMMON_GLOBAL";
       // False is sent too, because what counts is whether the member is set, not its value.
       nic.IsVipNetwork = false;
       // Adding a second interface may move the vector's storage, so nic must not be used after
       // this line. Finish the first entry before adding the next.
       auto& lan = in.NetworkInterface->emplace_back();
       lan.NetworkName = "lan1";
       // A flat list is a bare vector, so its index follows the name directly, as in
       // NetworkInterface.2.SystemIpAddresses.1, with no member part in between.
       lan.ListOfRequestSystemIpAddresses.emplace(2);
       (*lan.ListOfRequestSystemIpAddresses)[0].SystemIpAddress = "10.0.0.1";
       (*lan.ListOfRequestSystemIpAddresses)[1].SystemIpAddress = "10.0.0.2";
       return Drop(c.UlmixCreateElasticLoadBalancer(kCtx, &in));
     },
     "Action=UlmixCreateElasticLoadBalancer&AvailabilityZones.member.1=jp-east-11a&"
     "ElasticLoadBalancerName=web&Listeners.member.1.Description=a+b%26c&"
     "Listeners.member.1.ElasticLoadBalancerPort=80&"
     "Listeners.member.1.HealthCheck.Expectation.member.1.HttpCode=2xx&"
     "Listeners.member.1.HealthCheck.Expectation.member.2.HttpCode=3xx&"
     "Listeners.member.1.HealthCheck.Interval=-1&Listeners.member.1.InstancePort=8080&"
     "Listeners.member.1.Instances.member.1.InstanceId=web1&Listeners.member.1.Protocol=HTTP&"
     "Listeners.member.1.Session.StickinessPolicy.Enable=true&"
     "Listeners.member.1.Session.StickinessPolicy.ExpirationPeriod=0&"
     "Listeners.member.1.SorryPage.RedirectUrl=&NetworkInterface.1.IsVipNetwork=false&"
     "NetworkInterface.1.NetworkId=net-COMMON_GLOBAL&NetworkInterface.2.NetworkName=lan1&"
     "NetworkInterface.2.SystemIpAddresses.1.SystemIpAddress=10.0.0.1&"
     "NetworkInterface.2.SystemIpAddresses.2.SystemIpAddress=10.0.0.2&NetworkVolume=10&"
     "Version=3.0"},
    // Present, empty lists leave their bare key: a member list K.member, a flat list K.
    {"CreateEmptyListsLeaveTheirKeys",
     [](const Client& c) {
       UlmixCreateElasticLoadBalancerInput in;
       // Both levels are engaged, but the vector has no entries. The key stops after member and
       // carries an empty value.
       in.AvailabilityZones.emplace().Member.emplace();
       auto& l = in.Listeners.emplace().Member.emplace().emplace_back();
       l.ElasticLoadBalancerPort = 80;
       l.Protocol = "TCP";
       l.ListOfRequestInstances.emplace().Member.emplace();
       l.RequestSession.emplace();  // no policy: no key
       // Makes one interface whose only set member is an empty address list.
       // NetworkInterface.1.SystemIpAddresses= is then the sole trace of that interface in the
       // body.
       in.NetworkInterface.emplace(1).front().ListOfRequestSystemIpAddresses.emplace();
       return Drop(c.UlmixCreateElasticLoadBalancer(kCtx, &in));
     },
     "Action=UlmixCreateElasticLoadBalancer&AvailabilityZones.member=&"
     "Listeners.member.1.ElasticLoadBalancerPort=80&Listeners.member.1.Instances.member=&"
     "Listeners.member.1.Protocol=TCP&NetworkInterface.1.SystemIpAddresses=&Version=3.0"},
    {"DescribeLookupListsAndFilters",
     [](const Client& c) {
       UlmixDescribeElasticLoadBalancersInput in;
       // This is a single record holding five flat lists, not a list itself. The index therefore
       // comes only after the inner name, as in ElasticLoadBalancers.InstancePort.1=81.
       auto& e = in.ElasticLoadBalancers.emplace();
       e.ListOfRequestElasticLoadBalancerId = Strings({"elb-1"});
       // An empty list between filled ones keeps its bare key and does not disturb its neighbours.
       e.ListOfRequestElasticLoadBalancerName.emplace();
       e.ListOfRequestElasticLoadBalancerPort = std::vector<std::int32_t>{80};
       e.ListOfRequestInstancePort = std::vector<std::int32_t>{81};
       e.ListOfRequestProtocol = Strings({"HTTP"});
       // Flat lists nested in a flat list carry one index per level: the second value of the first
       // filter is sent as Filter.1.Value.2=pending. The second filter has a name and an empty
       // value list, which ends as Filter.2.Value= with no index.
       auto& f = in.Filter.emplace(2);
       f[0].Name = "state";
       f[0].ListOfRequestValue = Strings({"available", "pending"});
       f[1].Name = "version";
       f[1].ListOfRequestValue.emplace();
       return Drop(c.UlmixDescribeElasticLoadBalancers(kCtx, &in));
     },
     "Action=UlmixDescribeElasticLoadBalancers&ElasticLoadBalancers.ElasticLoadBalancerId.1=elb-1&"
     "ElasticLoadBalancers.ElasticLoadBalancerName=&"
     "ElasticLoadBalancers.ElasticLoadBalancerPort.1=80&ElasticLoadBalancers.InstancePort.1=81&"
     "ElasticLoadBalancers.Protocol.1=HTTP&Filter.1.Name=state&Filter.1.Value.1=available&"
     "Filter.1.Value.2=pending&Filter.2.Name=version&Filter.2.Value=&Version=3.0"},
    {"DescribeEmptyFilterList",
     [](const Client& c) {
       UlmixDescribeElasticLoadBalancersInput in;
       // The list is present without a single filter, so the bare key Filter is sent. The next
       // case passes no input at all, and there the key is missing altogether.
       in.Filter.emplace();
       return Drop(c.UlmixDescribeElasticLoadBalancers(kCtx, &in));
     },
     "Action=UlmixDescribeElasticLoadBalancers&Filter=&Version=3.0"},
    {"DescribeWithoutInput",
     [](const Client& c) { return Drop(c.UlmixDescribeElasticLoadBalancers(kCtx)); },
     "Action=UlmixDescribeElasticLoadBalancers&Version=3.0"},
    {"ModifyAttributesNestedKeys",
     [](const Client& c) {
       auto in = Addressed<UlmixModifyElasticLoadBalancerAttributesInput>();
       auto& a = in.LoadBalancerAttributes.emplace();
       auto& kv = a.ListOfRequestAdditionalAttributes.emplace().Member.emplace().emplace_back();
       kv.Key = "description";
       // An attribute value set to empty is still sent, so the pair keeps both its Key and its
       // Value line.
       kv.Value = "";
       auto& st = a.RequestSession.emplace().RequestStickinessPolicy.emplace();
       // A Method with text is sent, unlike the empty one in the create case. Enable and
       // ExpirationPeriod stay unset here and leave no keys.
       st.Method = "2";
       a.RequestSorryPage.emplace().Enable = false;
       return Drop(c.UlmixModifyElasticLoadBalancerAttributes(kCtx, &in));
     },
     "Action=UlmixModifyElasticLoadBalancerAttributes&ElasticLoadBalancerId=elb-1&"
     "ElasticLoadBalancerPort=80&InstancePort=8080&"
     "LoadBalancerAttributes.AdditionalAttributes.member.1.Key=description&"
     "LoadBalancerAttributes.AdditionalAttributes.member.1.Value=&"
     "LoadBalancerAttributes.Session.StickinessPolicy.Method=2&"
     "LoadBalancerAttributes.SorryPage.Enable=false&Protocol=HTTP&Version=3.0"},
    {"HealthCheckExpectationsAsText",
     [](const Client& c) {
       auto in = Addressed<UlmixConfigureElasticLoadBalancerHealthCheckInput>();
       // Swaps the id for the name. The call still goes out, so the id is not a required member of
       // this operation.
       in.ElasticLoadBalancerId.reset();
       in.ElasticLoadBalancerName = "web";
       auto& h = in.HealthCheck.emplace();
       h.Interval = 10;
       // The colon is escaped as %3A, and the slash of the path below as %2F.
       h.Target = "HTTP:8080";
       h.UnhealthyThreshold = 3;
       h.Path = "/up";
       h.ListOfRequestExpectation.emplace().Member.emplace(1).front().HttpCode = "2xx";
       return Drop(c.UlmixConfigureElasticLoadBalancerHealthCheck(kCtx, &in));
     },
     "Action=UlmixConfigureElasticLoadBalancerHealthCheck&ElasticLoadBalancerName=web&"
     "ElasticLoadBalancerPort=80&HealthCheck.Expectation.member.1.HttpCode=2xx&"
     "HealthCheck.Interval=10&HealthCheck.Path=%2Fup&HealthCheck.Target=HTTP%3A8080&"
     "HealthCheck.UnhealthyThreshold=3&InstancePort=8080&Protocol=HTTP&Version=3.0"},
    {"RegisterInstancesWithUniqueIds",
     [](const Client& c) {
       auto in = Addressed<UlmixRegisterInstancesWithElasticLoadBalancerInput>();
       // Each entry sets a different identifying member, and only the one that is set is written.
       // The two entries therefore have different keys under their own indexes.
       auto& list = in.Instances.emplace().Member.emplace(2);
       list[0].InstanceId = "web1";
       list[1].InstanceUniqueId = "i-2";
       return Drop(c.UlmixRegisterInstancesWithElasticLoadBalancer(kCtx, &in));
     },
     "Action=UlmixRegisterInstancesWithElasticLoadBalancer&ElasticLoadBalancerId=elb-1&"
     "ElasticLoadBalancerPort=80&InstancePort=8080&Instances.member.1.InstanceId=web1&"
     "Instances.member.2.InstanceUniqueId=i-2&Protocol=HTTP&Version=3.0"},
    {"RegisterPortEveryMember",
     [](const Client& c) {
       // The ports and the protocol sit inside the listener here and not at the top level, so
       // Addressed does not fit this input.
       UlmixRegisterPortWithElasticLoadBalancerInput in;
       in.ElasticLoadBalancerId = "elb-1";
       auto& l = in.Listeners.emplace().Member.emplace(1).front();
       l.ElasticLoadBalancerPort = 443;
       l.InstancePort = 80;
       l.Protocol = "HTTPS";
       // BalancingType is a number and goes out as plain digits.
       l.BalancingType = 2;
       l.SSLCertificateId = "cert1";
       return Drop(c.UlmixRegisterPortWithElasticLoadBalancer(kCtx, &in));
     },
     "Action=UlmixRegisterPortWithElasticLoadBalancer&ElasticLoadBalancerId=elb-1&"
     "Listeners.member.1.BalancingType=2&Listeners.member.1.ElasticLoadBalancerPort=443&"
     "Listeners.member.1.InstancePort=80&Listeners.member.1.Protocol=HTTPS&"
     "Listeners.member.1.SSLCertificateId=cert1&Version=3.0"},
    {"LatestVersionFlatInterfaces",
     [](const Client& c) {
       UlmixReplaceElasticLoadBalancerLatestVersionInput in;
       in.ElasticLoadBalancerName = "web";
       // The interfaces form a flat list as in the create case, with the address list nested
       // inside under its own index.
       auto& nic = in.NetworkInterface.emplace(1).front();
       nic.NetworkId = "net-1";
       nic.ListOfRequestSystemIpAddresses.emplace(1).front().SystemIpAddress = "10.0.0.3";
       return Drop(c.UlmixReplaceElasticLoadBalancerLatestVersion(kCtx, &in));
     },
     "Action=UlmixReplaceElasticLoadBalancerLatestVersion&ElasticLoadBalancerName=web&"
     "NetworkInterface.1.NetworkId=net-1&"
     "NetworkInterface.1.SystemIpAddresses.1.SystemIpAddress=10.0.0.3&Version=3.0"},
    {"UpdateAccountingIsANumber",
     [](const Client& c) {
       UlmixUpdateElasticLoadBalancerInput in;
       in.ElasticLoadBalancerId = "elb-1";
       // An integer here, while AccountingType in the create input takes text. The key sorts ahead
       // of Action, because the third letter c comes before t, so it opens the body.
       in.AccountingTypeUpdate = 2;
       in.ElasticLoadBalancerNameUpdate = "web2";
       return Drop(c.UlmixUpdateElasticLoadBalancer(kCtx, &in));
     },
     "AccountingTypeUpdate=2&Action=UlmixUpdateElasticLoadBalancer&ElasticLoadBalancerId=elb-1&"
     "ElasticLoadBalancerNameUpdate=web2&Version=3.0"},
    {"UpdateWithoutInputIsSent",
     [](const Client& c) { return Drop(c.UlmixUpdateElasticLoadBalancer(kCtx)); },
     "Action=UlmixUpdateElasticLoadBalancer&Version=3.0"},
    {"DeleteByName",
     [](const Client& c) {
       auto in = Addressed<UlmixDeleteElasticLoadBalancerInput>();
       // Without the id, the name together with the ports and protocol from Addressed still makes
       // a complete request.
       in.ElasticLoadBalancerId.reset();
       in.ElasticLoadBalancerName = "web";
       return Drop(c.UlmixDeleteElasticLoadBalancer(kCtx, &in));
     },
     "Action=UlmixDeleteElasticLoadBalancer&ElasticLoadBalancerName=web&"
     "ElasticLoadBalancerPort=80&InstancePort=8080&Protocol=HTTP&Version=3.0"},
    {"DisassociateOneKey",
     [](const Client& c) {
       UlmixDisassociateRouteTableFromElasticLoadBalancerInput in;
       in.AssociationId = "eassoc-1";
       return Drop(c.UlmixDisassociateRouteTableFromElasticLoadBalancer(kCtx, &in));
     },
     "Action=UlmixDisassociateRouteTableFromElasticLoadBalancer&AssociationId=eassoc-1&"
     "Version=3.0"},
};
// Runs the body checks once per entry. The same prefix serves the other table below without a
// clash, since it only has to be unique within one suite.
INSTANTIATE_TEST_SUITE_P(ElasticLoadBalancers, StorageRequestBody,
                         ::testing::ValuesIn(kElasticBodies), CaseName<CallCase>);

// The same case type as above, but the last member now holds the whole error text. It gives the
// operation, the number of entries and one line per missing member. A changed requirement
// therefore alters both the count and the lines.
const CallCase kElasticMissing[] = {
    {"CreateWithoutInput",
     [](const Client& c) { return Drop(c.UlmixCreateElasticLoadBalancer(kCtx)); },
     "operation error computing: UlmixCreateElasticLoadBalancer, 2 validation error(s) found.\n"
     "- missing required field, UlmixCreateElasticLoadBalancerInput.AvailabilityZones.\n"
     "- missing required field, UlmixCreateElasticLoadBalancerInput.Listeners.\n"},
    {"CreateSecondListenerEmpty",
     [](const Client& c) {
       UlmixCreateElasticLoadBalancerInput in;
       // The record is engaged while its Member stays unset. That is enough for the check on
       // AvailabilityZones, so no entry names it in the expected text.
       in.AvailabilityZones.emplace();
       auto& list = in.Listeners.emplace().Member.emplace(2);
       // Port 0 counts as present, so the first listener is complete and adds no entry. The second
       // lacks both port and protocol and accounts for the two lines. Error paths count from 0,
       // hence Member[1], while the same listener would be member.2 on the wire.
       list[0].ElasticLoadBalancerPort = 0;
       list[0].Protocol = "TCP";
       list[1].RequestHealthCheck.emplace();  // not validated inside a create's listener
       return Drop(c.UlmixCreateElasticLoadBalancer(kCtx, &in));
     },
     "operation error computing: UlmixCreateElasticLoadBalancer, 2 validation error(s) found.\n"
     "- missing required field, "
     "UlmixCreateElasticLoadBalancerInput.Listeners.Member[1].ElasticLoadBalancerPort.\n"
     "- missing required field, "
     "UlmixCreateElasticLoadBalancerInput.Listeners.Member[1].Protocol.\n"},
    {"HealthCheckEmptyRecordSixEntries",
     [](const Client& c) {
       UlmixConfigureElasticLoadBalancerHealthCheckInput in;
       // An empty record satisfies the check for HealthCheck itself but opens the checks inside
       // it. Those give three entries for Interval, Target and UnhealthyThreshold; the two ports
       // and the protocol of the outer input add three more. The nested entries stand where
       // HealthCheck sorts, between ElasticLoadBalancerPort and InstancePort.
       in.HealthCheck.emplace();
       in.Protocol = "";  // an empty enumeration is missing
       return Drop(c.UlmixConfigureElasticLoadBalancerHealthCheck(kCtx, &in));
     },
     "operation error computing: UlmixConfigureElasticLoadBalancerHealthCheck, 6 validation "
     "error(s) found.\n"
     "- missing required field, "
     "UlmixConfigureElasticLoadBalancerHealthCheckInput.ElasticLoadBalancerPort.\n"
     "- missing required field, "
     "UlmixConfigureElasticLoadBalancerHealthCheckInput.HealthCheck.Interval.\n"
     "- missing required field, "
     "UlmixConfigureElasticLoadBalancerHealthCheckInput.HealthCheck.Target.\n"
     "- missing required field, "
     "UlmixConfigureElasticLoadBalancerHealthCheckInput.HealthCheck.UnhealthyThreshold.\n"
     "- missing required field, UlmixConfigureElasticLoadBalancerHealthCheckInput.InstancePort.\n"
     "- missing required field, UlmixConfigureElasticLoadBalancerHealthCheckInput.Protocol.\n"},
    {"RegisterPortListenerNeedsInstancePort",
     [](const Client& c) {
       UlmixRegisterPortWithElasticLoadBalancerInput in;
       // InstancePort is required in this operation's listener, while the create case with empty
       // lists above goes out without one. The certificate and the balancing type are unset as
       // well but are not reported, even for HTTPS.
       auto& l = in.Listeners.emplace().Member.emplace(1).front();
       l.ElasticLoadBalancerPort = 443;
       l.Protocol = "HTTPS";
       return Drop(c.UlmixRegisterPortWithElasticLoadBalancer(kCtx, &in));
     },
     "operation error computing: UlmixRegisterPortWithElasticLoadBalancer, 1 validation error(s) "
     "found.\n"
     "- missing required field, "
     "UlmixRegisterPortWithElasticLoadBalancerInput.Listeners.Member[0].InstancePort.\n"},
    {"ReplaceCertificateWithoutIt",
     [](const Client& c) {
       // The helper fills all the address members, so the certificate id is the only entry left to
       // report.
       auto in = Addressed<UlmixReplaceElasticLoadBalancerListenerSSLCertificateInput>("HTTPS");
       return Drop(c.UlmixReplaceElasticLoadBalancerListenerSSLCertificate(kCtx, &in));
     },
     "operation error computing: UlmixReplaceElasticLoadBalancerListenerSSLCertificate, 1 "
     "validation error(s) found.\n"
     "- missing required field, "
     "UlmixReplaceElasticLoadBalancerListenerSSLCertificateInput.SSLCertificateId.\n"},
    {"DeleteWithoutProtocol",
     [](const Client& c) {
       // The empty text passed here replaces the default HTTP and counts as a missing enumeration,
       // although the optional itself is engaged.
       auto in = Addressed<UlmixDeleteElasticLoadBalancerInput>("");
       return Drop(c.UlmixDeleteElasticLoadBalancer(kCtx, &in));
     },
     "operation error computing: UlmixDeleteElasticLoadBalancer, 1 validation error(s) found.\n"
     "- missing required field, UlmixDeleteElasticLoadBalancerInput.Protocol.\n"},
    {"AssociateWithoutInput",
     [](const Client& c) { return Drop(c.UlmixAssociateRouteTableWithElasticLoadBalancer(kCtx)); },
     "operation error computing: UlmixAssociateRouteTableWithElasticLoadBalancer, 2 validation "
     "error(s) found.\n"
     "- missing required field, "
     "UlmixAssociateRouteTableWithElasticLoadBalancerInput.ElasticLoadBalancerId.\n"
     "- missing required field, "
     "UlmixAssociateRouteTableWithElasticLoadBalancerInput.RouteTableId.\n"},
    {"DisassociateWithoutInput",
     [](const Client& c) {
       // A call without input is checked as if an empty input had been passed: the missing member
       // is named by its full path, and the request is not simply refused as having no input.
       return Drop(c.UlmixDisassociateRouteTableFromElasticLoadBalancer(kCtx));
     },
     "operation error computing: UlmixDisassociateRouteTableFromElasticLoadBalancer, 1 "
     "validation error(s) found.\n"
     "- missing required field, "
     "UlmixDisassociateRouteTableFromElasticLoadBalancerInput.AssociationId.\n"},
};
// These entries go to the suite for missing members, because their last field is an error text and
// would never match a request body.
INSTANTIATE_TEST_SUITE_P(ElasticLoadBalancers, StorageMissingMembers,
                         ::testing::ValuesIn(kElasticMissing), CaseName<CallCase>);

}  // namespace elasticloadbalancers_request_test
}  // namespace skelvane::sdk::computing::family_test
