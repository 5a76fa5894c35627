// Request side of the remote-access VPN gateway operations: exact form bodies (the two forms of
// the accounting type, flat lists with record entries, empty lists, empty texts and empty
// enumerations) and the texts of missing members, nested list entries included.
#include <string>
#include <vector>

#include "sdk/service/computing/types/remoteaccessvpngateways.h"
#include "tests/sdk/service/computing/family_fixture_test.h"

namespace skelvane::sdk::computing::family_test {
namespace remoteaccessvpngateways_request_test {

// Each case builds an input, makes one client call and pins the result as text: two tables hold
// exact form bodies, and the third holds exact error texts for calls that lack required members.
// An entry is a name, a lambda without captures and the expected text, and the tables feed
// parameterized suites whose test bodies come from elsewhere. Expected bodies list parameters in
// byte order of their names, not in order of assignment, so the text for a new member goes where
// its name sorts. Inputs tell an unset member from one set to empty, so this helper always sets
// both members: an empty password still counts as present.
RequestRemoteUser User(const char* name, const char* password) {
  RequestRemoteUser u;
  u.UserName = name;
  u.Password = password;
  return u;
}

// Expected bodies are compared as whole strings, so an extra, missing or reordered parameter shows
// up as a failure. Action and Version appear in each body although no case sets them: the client
// adds them from the operation called. Across the cases, a member that was never set leaves no
// trace, an empty text leaves a bare name with an equals sign, and an empty enumeration is
// dropped.
const CallCase kGatewayBodies[] = {
    {"CreateEveryMember",
     [](const Client& c) {
       // Assignment order differs from the body on purpose or not at all: the cipher suites are
       // set first here, yet AccountingType leads the expected text because its name sorts first.
       CreateRemoteAccessVpnGatewayInput in;
       // A list of plain texts becomes numbered parameters that count from 1, so the element at
       // index 0 goes out as CipherSuite.1 and the element at index 1 as CipherSuite.2.
       in.CipherSuite = Strings({"AES256-GCM-SHA384", "AES128-SHA"});
       // The list has to be created with its entry before the two indexed assignments below,
       // because dereferencing an unset optional is undefined. Entry 0 then goes out under the
       // prefix NetworkInterface.1, and its empty IpAddress is still written as a bare name.
       in.NetworkInterface.emplace(1);
       (*in.NetworkInterface)[0].NetworkId = "net-COMMON_GLOBAL";
       (*in.NetworkInterface)[0].IpAddress = "";
       // The value is form-encoded on the way out, so the slash before 24 becomes %2F in the
       // expected body while the dots stay as they are.
       in.PoolNetworkCidr = "192.168.0.0/24";
       in.SSLCertificateId = "ssl-1";
       // The creation input takes the accounting type as a number. The modify input further down
       // takes it as text, which is why the cases assign 2 here and a quoted 2 there.
       in.AccountingType = 2;
       in.CACertificateId = "ca-1";
       in.Description = "";
       // Creating the placement returns a reference to the new record, so its zone can be set in
       // the same statement. The nested member is flattened with a dot into
       // Placement.AvailabilityZone, without an index since it is a single record and not a list.
       in.Placement.emplace().AvailabilityZone = "jp-east-11";
       // The space checks the form rule for blanks: "ra 1" must leave as ra+1, not with %20.
       in.RemoteAccessVpnGatewayName = "ra 1";
       in.RemoteAccessVpnGatewayType = "extra-large";  // unknown values go out unchanged
       return Drop(c.CreateRemoteAccessVpnGateway(kCtx, &in));
     },
     "AccountingType=2&Action=CreateRemoteAccessVpnGateway&CACertificateId=ca-1&"
     "CipherSuite.1=AES256-GCM-SHA384&CipherSuite.2=AES128-SHA&Description=&"
     "NetworkInterface.1.IpAddress=&NetworkInterface.1.NetworkId=net-COMMON_GLOBAL&"
     "Placement.AvailabilityZone=jp-east-11&PoolNetworkCidr=192.168.0.0%2F24&"
     "RemoteAccessVpnGatewayName=ra+1&RemoteAccessVpnGatewayType=extra-large&"
     "SSLCertificateId=ssl-1&Version=3.0"},
    {"CreateEmptyListsNegativeAccountingZonelessPlacement",
     [](const Client& c) {
       CreateRemoteAccessVpnGatewayInput in;
       // Both lists exist but hold nothing. That meets the requirement for the member, and each
       // goes out once as a bare name with no index, as in "CipherSuite=".
       in.CipherSuite.emplace();
       in.NetworkInterface.emplace();
       // Required texts are checked for presence, not for content, so this empty range and the
       // empty certificate ID below pass validation and are sent as empty values.
       in.PoolNetworkCidr = "";
       in.SSLCertificateId = "";
       // The sign passes through as it is. The client applies no range check, so -1 reaches the
       // body as AccountingType=-1.
       in.AccountingType = -1;
       // A placement whose zone was never set adds nothing to the body, not even a bare Placement
       // name. An empty list differs from it, since that does leave its name behind.
       in.Placement.emplace();
       // An empty enumeration value counts as not given and its parameter vanishes, while the
       // empty texts above are kept. The expected body therefore has no
       // RemoteAccessVpnGatewayType.
       in.RemoteAccessVpnGatewayType = "";
       return Drop(c.CreateRemoteAccessVpnGateway(kCtx, &in));
     },
     "AccountingType=-1&Action=CreateRemoteAccessVpnGateway&CipherSuite=&NetworkInterface=&"
     "PoolNetworkCidr=&SSLCertificateId=&Version=3.0"},
    {"CreateAccountingZeroIsSent",
     [](const Client& c) {
       CreateRemoteAccessVpnGatewayInput in;
       in.CipherSuite = Strings({"x"});
       // Two entries with identical content check that the index moves on per entry and that
       // repeats are not merged: the body carries NetworkInterface.1 and NetworkInterface.2 with
       // the same values. Inside an entry the address precedes the network ID, again by name.
       in.NetworkInterface.emplace(2);
       for (auto& nic : *in.NetworkInterface) {
         nic.NetworkId = "n";
         nic.IpAddress = "10.0.0.1";
       }
       in.PoolNetworkCidr = "p";
       in.SSLCertificateId = "s";
       // Zero is a value like any other here. Whether the parameter is sent depends on the member
       // being set, so a test for a non-zero number in the serializer would break this case.
       in.AccountingType = 0;
       return Drop(c.CreateRemoteAccessVpnGateway(kCtx, &in));
     },
     "AccountingType=0&Action=CreateRemoteAccessVpnGateway&CipherSuite.1=x&"
     "NetworkInterface.1.IpAddress=10.0.0.1&NetworkInterface.1.NetworkId=n&"
     "NetworkInterface.2.IpAddress=10.0.0.1&NetworkInterface.2.NetworkId=n&PoolNetworkCidr=p&"
     "SSLCertificateId=s&Version=3.0"},
    {"ModifyOnlyTheId",
     [](const Client& c) {
       // Three enumerations are set to empty and all three disappear, which leaves the gateway ID
       // beside Action and Version. The accounting type is among them because this input holds it
       // as text.
       ModifyRemoteAccessVpnGatewayAttributeInput in;
       in.RemoteAccessVpnGatewayId = "ra-1";
       in.AccountingType = "";
       in.ClientTunnelMode = "";
       in.RemoteAccessVpnGatewayType = "";
       return Drop(c.ModifyRemoteAccessVpnGatewayAttribute(kCtx, &in));
     },
     "Action=ModifyRemoteAccessVpnGatewayAttribute&RemoteAccessVpnGatewayId=ra-1&Version=3.0"},
    {"ModifyEveryMemberAndEmptyDescription",
     [](const Client& c) {
       ModifyRemoteAccessVpnGatewayAttributeInput in;
       // An empty gateway ID is present as far as validation goes, so the call is sent with a bare
       // RemoteAccessVpnGatewayId instead of failing for a missing field.
       in.RemoteAccessVpnGatewayId = "";
       in.AccountingType = "2";
       in.ClientTunnelMode = "split";
       // Description is free text, so its empty value is sent. Together with the case before,
       // where it was never set and does not appear, this fixes the difference between an empty
       // description and no description.
       in.Description = "";
       in.RemoteAccessVpnGatewayName = "n";
       in.RemoteAccessVpnGatewayType = "large";
       return Drop(c.ModifyRemoteAccessVpnGatewayAttribute(kCtx, &in));
     },
     "AccountingType=2&Action=ModifyRemoteAccessVpnGatewayAttribute&ClientTunnelMode=split&"
     "Description=&RemoteAccessVpnGatewayId=&RemoteAccessVpnGatewayName=n&"
     "RemoteAccessVpnGatewayType=large&Version=3.0"},
    {"DescribeWithoutInput",
     [](const Client& c) { return Drop(c.DescribeRemoteAccessVpnGateways(kCtx)); },
     "Action=DescribeRemoteAccessVpnGateways&Version=3.0"},
    {"DescribeEmptyList",
     [](const Client& c) {
       DescribeRemoteAccessVpnGatewaysInput in;
       // A list that is set but empty sends its bare name. The case above passes no input at all
       // and gets a body without the parameter, so the two calls are distinguishable on the wire.
       in.RemoteAccessVpnGatewayId.emplace();
       return Drop(c.DescribeRemoteAccessVpnGateways(kCtx, &in));
     },
     "Action=DescribeRemoteAccessVpnGateways&RemoteAccessVpnGatewayId=&Version=3.0"},
    {"DescribeTwoIdsOneEmpty",
     [](const Client& c) {
       DescribeRemoteAccessVpnGatewaysInput in;
       // An empty text inside a list keeps its place: it is sent as RemoteAccessVpnGatewayId.2
       // with no value. Dropping it would shift the numbers of any entries after it.
       in.RemoteAccessVpnGatewayId = Strings({"ra-2", ""});
       return Drop(c.DescribeRemoteAccessVpnGateways(kCtx, &in));
     },
     "Action=DescribeRemoteAccessVpnGateways&RemoteAccessVpnGatewayId.1=ra-2&"
     "RemoteAccessVpnGatewayId.2=&Version=3.0"},
    {"DeleteEmptyId",
     [](const Client& c) {
       DeleteRemoteAccessVpnGatewayInput in;
       // Even for a deletion the client does not reject an empty ID. The request goes out and
       // judging the value is left to the service.
       in.RemoteAccessVpnGatewayId = "";
       return Drop(c.DeleteRemoteAccessVpnGateway(kCtx, &in));
     },
     "Action=DeleteRemoteAccessVpnGateway&RemoteAccessVpnGatewayId=&Version=3.0"},
    {"RebootEmptyValueLeftOut",
     [](const Client& c) {
       RebootRemoteAccessVpnGatewayInput in;
       in.RemoteAccessVpnGatewayId = "ra-1";
       // The reboot value follows the enumeration rule, so the empty text is left out and the body
       // equals that of a reboot without the member.
       in.UlmixReboot = "";
       return Drop(c.RebootRemoteAccessVpnGateway(kCtx, &in));
     },
     "Action=RebootRemoteAccessVpnGateway&RemoteAccessVpnGatewayId=ra-1&Version=3.0"},
    {"RebootUnknownValueSentUnchanged",
     [](const Client& c) {
       RebootRemoteAccessVpnGatewayInput in;
       in.RemoteAccessVpnGatewayId = "ra-1";
       // The member is text and not a flag. The word false is therefore sent as written, neither
       // turned into a Boolean nor checked against a list of known values.
       in.UlmixReboot = "false";
       return Drop(c.RebootRemoteAccessVpnGateway(kCtx, &in));
     },
     "Action=RebootRemoteAccessVpnGateway&RemoteAccessVpnGatewayId=ra-1&UlmixReboot=false&"
     "Version=3.0"},
    {"LatestVersion",
     [](const Client& c) {
       ReplaceRemoteAccessVpnGatewayLatestVersionInput in;
       in.RemoteAccessVpnGatewayId = "ra-1";
       return Drop(c.ReplaceRemoteAccessVpnGatewayLatestVersion(kCtx, &in));
     },
     "Action=ReplaceRemoteAccessVpnGatewayLatestVersion&RemoteAccessVpnGatewayId=ra-1&"
     "Version=3.0"},
    {"SetCaCertificateEmptyId",
     [](const Client& c) {
       SetRemoteAccessVpnGatewayCACertificateInput in;
       // Presence is enough for the certificate ID too: an empty one is sent and raises no
       // validation error. The missing-member table covers the call with the ID unset.
       in.CACertificateId = "";
       in.RemoteAccessVpnGatewayId = "ra-1";
       return Drop(c.SetRemoteAccessVpnGatewayCACertificate(kCtx, &in));
     },
     "Action=SetRemoteAccessVpnGatewayCACertificate&CACertificateId=&"
     "RemoteAccessVpnGatewayId=ra-1&Version=3.0"},
    {"SetSslCertificate",
     [](const Client& c) {
       SetRemoteAccessVpnGatewaySSLCertificateInput in;
       in.RemoteAccessVpnGatewayId = "ra-1";
       in.SSLCertificateId = "ssl-2";
       return Drop(c.SetRemoteAccessVpnGatewaySSLCertificate(kCtx, &in));
     },
     "Action=SetRemoteAccessVpnGatewaySSLCertificate&RemoteAccessVpnGatewayId=ra-1&"
     "SSLCertificateId=ssl-2&Version=3.0"},
    {"UnsetCaCertificate",
     [](const Client& c) {
       // Taking a certificate away needs the gateway alone, so neither of the two unset operations
       // carries a certificate ID in its body.
       UnsetRemoteAccessVpnGatewayCACertificateInput in;
       in.RemoteAccessVpnGatewayId = "ra-1";
       return Drop(c.UnsetRemoteAccessVpnGatewayCACertificate(kCtx, &in));
     },
     "Action=UnsetRemoteAccessVpnGatewayCACertificate&RemoteAccessVpnGatewayId=ra-1&Version=3.0"},
    {"UnsetSslCertificate",
     [](const Client& c) {
       UnsetRemoteAccessVpnGatewaySSLCertificateInput in;
       in.RemoteAccessVpnGatewayId = "ra-1";
       return Drop(c.UnsetRemoteAccessVpnGatewaySSLCertificate(kCtx, &in));
     },
     "Action=UnsetRemoteAccessVpnGatewaySSLCertificate&RemoteAccessVpnGatewayId=ra-1&Version=3.0"},
    {"ClientConfig",
     [](const Client& c) {
       DescribeRemoteAccessVpnGatewayClientConfigInput in;
       in.RemoteAccessVpnGatewayId = "ra-1";
       return Drop(c.DescribeRemoteAccessVpnGatewayClientConfig(kCtx, &in));
     },
     "Action=DescribeRemoteAccessVpnGatewayClientConfig&RemoteAccessVpnGatewayId=ra-1&"
     "Version=3.0"},
    {"ActivitiesEmptyId",
     [](const Client& c) {
       DescribeRemoteAccessVpnGatewayActivitiesInput in;
       in.RemoteAccessVpnGatewayId = "";
       return Drop(c.DescribeRemoteAccessVpnGatewayActivities(kCtx, &in));
     },
     "Action=DescribeRemoteAccessVpnGatewayActivities&RemoteAccessVpnGatewayId=&Version=3.0"},
};

// The suite runs its test once per table entry, and CaseName supplies the last part of the test
// name. GoogleTest needs those parts to be unique within one instantiation and to consist of
// letters, digits and underscores, which a new entry's name should respect.
INSTANTIATE_TEST_SUITE_P(RemoteAccessVpnGateways, StorageRequestBody,
                         ::testing::ValuesIn(kGatewayBodies), CaseName<CallCase>);

// These cases concentrate on lists of records, where each entry's members are flattened under a
// numbered prefix. The expectations follow the same rules as the gateway table and run through the
// same suite.
const CallCase kUserAndConnectionBodies[] = {
    {"CreateTwoUsersSecondWithDescription",
     [](const Client& c) {
       CreateRemoteAccessVpnGatewayUsersInput in;
       in.RemoteAccessVpnGatewayId = "ra-1";
       // Assigning a braced list both sets the optional and creates its two entries, so index 1
       // exists for the next statement. The first password tests escaping: the blank in "pa ss&1"
       // becomes a plus and the ampersand %26, giving pa+ss%261, where the last 1 is the original
       // digit. A raw ampersand would start a new parameter. The second user's empty password is
       // still sent.
       in.RemoteUser = {User("alice", "pa ss&1"), User("bob", "")};
       (*in.RemoteUser)[1].Description = "";
       return Drop(c.CreateRemoteAccessVpnGatewayUsers(kCtx, &in));
     },
     "Action=CreateRemoteAccessVpnGatewayUsers&RemoteAccessVpnGatewayId=ra-1&"
     "RemoteUser.1.Password=pa+ss%261&RemoteUser.1.UserName=alice&RemoteUser.2.Description=&"
     "RemoteUser.2.Password=&RemoteUser.2.UserName=bob&Version=3.0"},
    {"CreateUsersEmptyList",
     [](const Client& c) {
       CreateRemoteAccessVpnGatewayUsersInput in;
       in.RemoteAccessVpnGatewayId = "ra-1";
       // The required user list is present though empty, so validation passes and the body holds a
       // bare RemoteUser.
       in.RemoteUser.emplace();
       return Drop(c.CreateRemoteAccessVpnGatewayUsers(kCtx, &in));
     },
     "Action=CreateRemoteAccessVpnGatewayUsers&RemoteAccessVpnGatewayId=ra-1&RemoteUser=&"
     "Version=3.0"},
    {"DeleteTwoUsersSameNameTwice",
     [](const Client& c) {
       DeleteRemoteAccessVpnGatewayUsersInput in;
       in.RemoteAccessVpnGatewayId = "ra-1";
       // Each entry is sent in its place even when the names repeat. The client does not remove
       // duplicates, so the same user appears under RemoteUser.1 and RemoteUser.2.
       in.RemoteUser.emplace(2);
       (*in.RemoteUser)[0].UserName = "alice";
       (*in.RemoteUser)[1].UserName = "alice";
       return Drop(c.DeleteRemoteAccessVpnGatewayUsers(kCtx, &in));
     },
     "Action=DeleteRemoteAccessVpnGatewayUsers&RemoteAccessVpnGatewayId=ra-1&"
     "RemoteUser.1.UserName=alice&RemoteUser.2.UserName=alice&Version=3.0"},
    {"DeleteUsersEmptyList",
     [](const Client& c) {
       DeleteRemoteAccessVpnGatewayUsersInput in;
       in.RemoteAccessVpnGatewayId = "ra-1";
       in.RemoteUser.emplace();
       return Drop(c.DeleteRemoteAccessVpnGatewayUsers(kCtx, &in));
     },
     "Action=DeleteRemoteAccessVpnGatewayUsers&RemoteAccessVpnGatewayId=ra-1&RemoteUser=&"
     "Version=3.0"},
    {"ModifyUserNameOnly",
     [](const Client& c) {
       // Description and password stay unset and must not appear. Sending them as empty values
       // would make this request the same as one that asks for empty ones.
       ModifyRemoteAccessVpnGatewayUserAttributeInput in;
       in.RemoteAccessVpnGatewayId = "ra-1";
       in.UserName = "alice";
       return Drop(c.ModifyRemoteAccessVpnGatewayUserAttribute(kCtx, &in));
     },
     "Action=ModifyRemoteAccessVpnGatewayUserAttribute&RemoteAccessVpnGatewayId=ra-1&"
     "UserName=alice&Version=3.0"},
    {"ModifyUserPasswordAndEmptyDescription",
     [](const Client& c) {
       ModifyRemoteAccessVpnGatewayUserAttributeInput in;
       in.RemoteAccessVpnGatewayId = "ra-1";
       in.UserName = "alice";
       // The empty description is sent beside a real password, so the two optional members act
       // independently of each other.
       in.Description = "";
       in.Password = "n3w";
       return Drop(c.ModifyRemoteAccessVpnGatewayUserAttribute(kCtx, &in));
     },
     "Action=ModifyRemoteAccessVpnGatewayUserAttribute&Description=&Password=n3w&"
     "RemoteAccessVpnGatewayId=ra-1&UserName=alice&Version=3.0"},
    {"DescribeConnections",
     [](const Client& c) {
       DescribeRemoteAccessVpnGatewayConnectionsInput in;
       in.RemoteAccessVpnGatewayId = "ra-1";
       return Drop(c.DescribeRemoteAccessVpnGatewayConnections(kCtx, &in));
     },
     "Action=DescribeRemoteAccessVpnGatewayConnections&RemoteAccessVpnGatewayId=ra-1&Version=3.0"},
    {"DeleteTwoConnections",
     [](const Client& c) {
       DeleteRemoteAccessVpnGatewayConnectionsInput in;
       in.RemoteAccessVpnGatewayId = "ra-1";
       // Numbers follow the position in the list, not the IDs: c-9 stays ahead of c-10, although a
       // sort of the values as text would put c-10 first.
       in.Connection.emplace(2);
       (*in.Connection)[0].ConnectionId = "c-9";
       (*in.Connection)[1].ConnectionId = "c-10";
       return Drop(c.DeleteRemoteAccessVpnGatewayConnections(kCtx, &in));
     },
     "Action=DeleteRemoteAccessVpnGatewayConnections&Connection.1.ConnectionId=c-9&"
     "Connection.2.ConnectionId=c-10&RemoteAccessVpnGatewayId=ra-1&Version=3.0"},
    {"DeleteConnectionsEmptyList",
     [](const Client& c) {
       DeleteRemoteAccessVpnGatewayConnectionsInput in;
       in.RemoteAccessVpnGatewayId = "ra-1";
       // The bare Connection parameter comes before the gateway ID in the body, although it is set
       // after it here, because the parameters are sorted by name.
       in.Connection.emplace();
       return Drop(c.DeleteRemoteAccessVpnGatewayConnections(kCtx, &in));
     },
     "Action=DeleteRemoteAccessVpnGatewayConnections&Connection=&RemoteAccessVpnGatewayId=ra-1&"
     "Version=3.0"},
};

// This is a second instantiation of the suite used for the gateway table, so it needs a prefix of
// its own: GoogleTest tells instantiations of one suite apart by that prefix.
INSTANTIATE_TEST_SUITE_P(RemoteAccessVpnGatewayUsersAndConnections, StorageRequestBody,
                         ::testing::ValuesIn(kUserAndConnectionBodies), CaseName<CallCase>);

// Each operation whose only required member is the gateway's ID, with no input at all.
#define ONLY_ID(Op)                                                          \
  {                                                                          \
    "Only" #Op, [](const Client& c) { return Drop(c.Op(kCtx)); },            \
        "operation error computing: " #Op                                    \
        ", 1 validation error(s) found.\n"                                   \
        "- missing required field, " #Op "Input.RemoteAccessVpnGatewayId.\n" \
  }

// Validation gathers all missing members before it reports, so the texts carry a count and then
// one line per member, sorted by path, each ending in a newline. A call without an input behaves
// like one with an empty input: creating nothing lists the four required members and none of the
// optional ones. When a case changes, the count in the first line must match the lines below it.
const CallCase kMissing[] = {
    {"CreateNothing", [](const Client& c) { return Drop(c.CreateRemoteAccessVpnGateway(kCtx)); },
     "operation error computing: CreateRemoteAccessVpnGateway, 4 validation error(s) found.\n"
     "- missing required field, CreateRemoteAccessVpnGatewayInput.CipherSuite.\n"
     "- missing required field, CreateRemoteAccessVpnGatewayInput.NetworkInterface.\n"
     "- missing required field, CreateRemoteAccessVpnGatewayInput.PoolNetworkCidr.\n"
     "- missing required field, CreateRemoteAccessVpnGatewayInput.SSLCertificateId.\n"},
    {"CreateEmptyInterfaceEntry",
     [](const Client& c) {
       CreateRemoteAccessVpnGatewayInput in;
       // Entry 0 is filled in and entry 1 is left blank, so the two nested lines name
       // NetworkInterface[1]. Indexes in error paths count from 0, whereas the same entry would be
       // NetworkInterface.2 in a form body. With the unset cipher suites and SSL certificate the
       // total is 1 + 2 + 1 = 4.
       in.NetworkInterface.emplace(2);
       (*in.NetworkInterface)[0].IpAddress = "10.0.0.1";
       (*in.NetworkInterface)[0].NetworkId = "n";
       in.PoolNetworkCidr = "p";
       return Drop(c.CreateRemoteAccessVpnGateway(kCtx, &in));
     },
     "operation error computing: CreateRemoteAccessVpnGateway, 4 validation error(s) found.\n"
     "- missing required field, CreateRemoteAccessVpnGatewayInput.CipherSuite.\n"
     "- missing required field, CreateRemoteAccessVpnGatewayInput.NetworkInterface[1].IpAddress.\n"
     "- missing required field, CreateRemoteAccessVpnGatewayInput.NetworkInterface[1].NetworkId.\n"
     "- missing required field, CreateRemoteAccessVpnGatewayInput.SSLCertificateId.\n"},
    ONLY_ID(ModifyRemoteAccessVpnGatewayAttribute),
    ONLY_ID(DeleteRemoteAccessVpnGateway),
    ONLY_ID(RebootRemoteAccessVpnGateway),
    ONLY_ID(ReplaceRemoteAccessVpnGatewayLatestVersion),
    ONLY_ID(UnsetRemoteAccessVpnGatewayCACertificate),
    ONLY_ID(UnsetRemoteAccessVpnGatewaySSLCertificate),
    ONLY_ID(DescribeRemoteAccessVpnGatewayConnections),
    ONLY_ID(DescribeRemoteAccessVpnGatewayClientConfig),
    ONLY_ID(DescribeRemoteAccessVpnGatewayActivities),
    {"RebootWithOnlyTheRebootValue",
     [](const Client& c) {
       RebootRemoteAccessVpnGatewayInput in;
       // Setting an optional member does not make up for the missing gateway ID, and the optional
       // one is not mentioned in the error.
       in.UlmixReboot = "force";
       return Drop(c.RebootRemoteAccessVpnGateway(kCtx, &in));
     },
     "operation error computing: RebootRemoteAccessVpnGateway, 1 validation error(s) found.\n"
     "- missing required field, RebootRemoteAccessVpnGatewayInput.RemoteAccessVpnGatewayId.\n"},
    {"SetCaNothing",
     [](const Client& c) { return Drop(c.SetRemoteAccessVpnGatewayCACertificate(kCtx)); },
     "operation error computing: SetRemoteAccessVpnGatewayCACertificate, 2 validation error(s) "
     "found.\n"
     "- missing required field, SetRemoteAccessVpnGatewayCACertificateInput.CACertificateId.\n"
     "- missing required field, "
     "SetRemoteAccessVpnGatewayCACertificateInput.RemoteAccessVpnGatewayId.\n"},
    {"SetSslOnlyTheGateway",
     [](const Client& c) {
       SetRemoteAccessVpnGatewaySSLCertificateInput in;
       // With the gateway given, the report shrinks to the certificate alone. Its counterpart
       // above, called without input, lists both members.
       in.RemoteAccessVpnGatewayId = "ra-1";
       return Drop(c.SetRemoteAccessVpnGatewaySSLCertificate(kCtx, &in));
     },
     "operation error computing: SetRemoteAccessVpnGatewaySSLCertificate, 1 validation error(s) "
     "found.\n"
     "- missing required field, SetRemoteAccessVpnGatewaySSLCertificateInput.SSLCertificateId.\n"},
    {"CreateUsersNothing",
     [](const Client& c) { return Drop(c.CreateRemoteAccessVpnGatewayUsers(kCtx)); },
     "operation error computing: CreateRemoteAccessVpnGatewayUsers, 2 validation error(s) found.\n"
     "- missing required field, CreateRemoteAccessVpnGatewayUsersInput.RemoteAccessVpnGatewayId.\n"
     "- missing required field, CreateRemoteAccessVpnGatewayUsersInput.RemoteUser.\n"},
    {"CreateUsersSecondUserEmpty",
     [](const Client& c) {
       CreateRemoteAccessVpnGatewayUsersInput in;
       // The first user is complete, while the second is a default record with neither name nor
       // password set. Using the helper with empty texts would not do here, since it sets both
       // members and they would count as present. Two nested lines plus the unset gateway ID give
       // the count of 3.
       in.RemoteUser = {User("alice", "secret-pw"), RequestRemoteUser{}};
       (*in.RemoteUser)[1].Description = "d";
       return Drop(c.CreateRemoteAccessVpnGatewayUsers(kCtx, &in));
     },
     "operation error computing: CreateRemoteAccessVpnGatewayUsers, 3 validation error(s) found.\n"
     "- missing required field, CreateRemoteAccessVpnGatewayUsersInput.RemoteAccessVpnGatewayId.\n"
     "- missing required field, CreateRemoteAccessVpnGatewayUsersInput.RemoteUser[1].Password.\n"
     "- missing required field, CreateRemoteAccessVpnGatewayUsersInput.RemoteUser[1].UserName.\n"},
    {"DeleteUsersNothing",
     [](const Client& c) { return Drop(c.DeleteRemoteAccessVpnGatewayUsers(kCtx)); },
     "operation error computing: DeleteRemoteAccessVpnGatewayUsers, 2 validation error(s) found.\n"
     "- missing required field, DeleteRemoteAccessVpnGatewayUsersInput.RemoteAccessVpnGatewayId.\n"
     "- missing required field, DeleteRemoteAccessVpnGatewayUsersInput.RemoteUser.\n"},
    {"DeleteUsersFirstWithoutName",
     [](const Client& c) {
       DeleteRemoteAccessVpnGatewayUsersInput in;
       in.RemoteAccessVpnGatewayId = "ra-1";
       // Here it is the first entry that lacks its name, so the path shows index 0 and the
       // complete second entry is not mentioned.
       in.RemoteUser.emplace(2);
       (*in.RemoteUser)[1].UserName = "bob";
       return Drop(c.DeleteRemoteAccessVpnGatewayUsers(kCtx, &in));
     },
     "operation error computing: DeleteRemoteAccessVpnGatewayUsers, 1 validation error(s) found.\n"
     "- missing required field, DeleteRemoteAccessVpnGatewayUsersInput.RemoteUser[0].UserName.\n"},
    {"ModifyUserNothing",
     [](const Client& c) { return Drop(c.ModifyRemoteAccessVpnGatewayUserAttribute(kCtx)); },
     "operation error computing: ModifyRemoteAccessVpnGatewayUserAttribute, 2 validation error(s) "
     "found.\n"
     "- missing required field, "
     "ModifyRemoteAccessVpnGatewayUserAttributeInput.RemoteAccessVpnGatewayId.\n"
     "- missing required field, ModifyRemoteAccessVpnGatewayUserAttributeInput.UserName.\n"},
    {"DeleteConnectionsNothing",
     [](const Client& c) { return Drop(c.DeleteRemoteAccessVpnGatewayConnections(kCtx)); },
     "operation error computing: DeleteRemoteAccessVpnGatewayConnections, 2 validation error(s) "
     "found.\n"
     "- missing required field, DeleteRemoteAccessVpnGatewayConnectionsInput.Connection.\n"
     "- missing required field, "
     "DeleteRemoteAccessVpnGatewayConnectionsInput.RemoteAccessVpnGatewayId.\n"},
    {"DeleteConnectionsSecondWithoutId",
     [](const Client& c) {
       DeleteRemoteAccessVpnGatewayConnectionsInput in;
       // The second entry has no ID and the gateway is missing as well. The nested Connection[1]
       // line comes first because paths are sorted by name, with Connection ahead of
       // RemoteAccessVpnGatewayId.
       in.Connection.emplace(2);
       (*in.Connection)[0].ConnectionId = "c-1";
       return Drop(c.DeleteRemoteAccessVpnGatewayConnections(kCtx, &in));
     },
     "operation error computing: DeleteRemoteAccessVpnGatewayConnections, 2 validation error(s) "
     "found.\n"
     "- missing required field, "
     "DeleteRemoteAccessVpnGatewayConnectionsInput.Connection[1].ConnectionId.\n"
     "- missing required field, "
     "DeleteRemoteAccessVpnGatewayConnectionsInput.RemoteAccessVpnGatewayId.\n"},
};

#undef ONLY_ID

// The prefix may repeat the one used for the gateway bodies because this is a different suite, and
// the full test name contains both.
INSTANTIATE_TEST_SUITE_P(RemoteAccessVpnGateways, StorageMissingMembers,
                         ::testing::ValuesIn(kMissing), CaseName<CallCase>);

}  // namespace remoteaccessvpngateways_request_test
}  // namespace skelvane::sdk::computing::family_test
