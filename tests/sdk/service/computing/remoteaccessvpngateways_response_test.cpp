// Response side of the remote-access VPN gateway operations: the gateway record in its two
// variants (repeated, missing and mixed-case elements; text that only the listing reads as a
// list), the user, connection, configuration and log answers, the acknowledgements, values that
// must fail the decode (a connection count beyond 32 bits among them), what the logs and error
// texts show of passwords and of the client configuration, and the two gateway waiters.
#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sdk/runtime/shape/source_notation.h"
#include "sdk/service/computing/api_op_remoteaccessvpngateways.h"
#include "sdk/service/computing/types/remoteaccessvpngateways.h"
#include "tests/sdk/service/computing/family_fixture_test.h"

namespace skelvane::sdk::computing::family_test {
namespace remoteaccessvpngateways_response_test {

using std::chrono::seconds;

// Canned answers are run through the client calls to check what a caller gets back: decoded
// records, errors, log text and waiter results. Decoding is probed with whole documents, then with
// small ones that must fail, the latter from a table of bodies and thin call wrappers. The secrets
// tests attach a log to a client and look for passwords and configuration data in the request, the
// log and the error text. The waiter tests first ask the acceptors for single decisions and then
// run complete waits over scripted polls. Throughout, an absent element gives an unset member,
// while an empty one gives an empty text or list.
TEST(RemoteAccessVpnGatewaysResponse, DescribeWholeAnswer) {
  // The document mixes spellings and stray content on purpose. Element names match whatever their
  // case, a prefix such as x: is ignored, and an unknown element is skipped together with all it
  // contains.
  const auto out = ClientAnswering(R"(<?xml version="1.0"?>
<DescribeRemoteAccessVpnGatewaysResponse xmlns:x="urn:x">
  <REQUESTID>r-1</REQUESTID>
  <remoteAccessVpnGatewaySet>
    <item>
      <RemoteAccessVpnGatewayId>ra-1</RemoteAccessVpnGatewayId>
      <remoteAccessVpnGatewayName>office</remoteAccessVpnGatewayName>
      <remoteAccessVpnGatewayType>small</remoteAccessVpnGatewayType>
      <status>available</status>
      <accountingType>2</accountingType><nextMonthAccountingType>1</nextMonthAccountingType>
      <availabilityZone>jp-east-11</availabilityZone>
      <createdTime>2024-05-01T19:20:30+09:00</createdTime>
      <description/>
      <poolNetworkCidr>192.168.0.0/24</poolNetworkCidr>
      <poolNetworkGatewayIpAddress>192.168.0.1</poolNetworkGatewayIpAddress>
      <caCertificateId>ca-1</caCertificateId><sslCertificateId>ssl-1</sslCertificateId>
      <clientDownloadEndpoint>https://dl.example/ra-1</clientDownloadEndpoint>
      <clientTunnelMode>split</clientTunnelMode><isConfiguredNat>false</isConfiguredNat>
      <groupSet/>
      <routeTableId>rtb-1</routeTableId><routeTableAssociationId>rtba-1</routeTableAssociationId>
      <authTypeSet><item><authType>password</authType></item></authTypeSet>
      <cipherSuiteSet><item><cipherSuite>AES256-GCM-SHA384</cipherSuite></item>
        <other><cipherSuite>skipped</cipherSuite></other></cipherSuiteSet>
      <cipherSuiteSet><ITEM><CipherSuite>AES128-SHA</CipherSuite></ITEM></cipherSuiteSet>
      <networkInterfaceSet>
        <item>
          <ulmixNetworkId>net-COMMON_GLOBAL</ulmixNetworkId><x:privateIpAddress>203.0.113.9</x:privateIpAddress>
          <deviceIndex>ignored</deviceIndex><groupSet>sg</groupSet><tagSet/>
          <association><publicIp>203.0.113.9</publicIp><publicIpV6>::1</publicIpV6></association>
          <attachment><attachTime>2024-05-01 10:20:30</attachTime><deviceIndex>0</deviceIndex>
            <deleteOnTermination>maybe</deleteOnTermination></attachment>
          <requesterManaged>yes</requesterManaged><sourceDestCheck>1</sourceDestCheck>
        </item>
        <unknown><status>not a member here</status></unknown>
        <item/>
      </networkInterfaceSet>
      <remoteUserSet><item><userName>alice</userName><description>ops</description></item>
        <item><userName>bob</userName></item></remoteUserSet>
      <versionInformation><version>1.2</version></versionInformation>
      <versionInformation><isLatest>true</isLatest></versionInformation>
      <unknown><status>ignored</status><item/></unknown>
    </item>
    <Item><remoteAccessVpnGatewayId>ra-2</remoteAccessVpnGatewayId><remoteUserSet/></Item>
  </remoteAccessVpnGatewaySet>
  <remoteAccessVpnGatewaySet><item><remoteAccessVpnGatewayId>ra-3</remoteAccessVpnGatewayId></item></remoteAccessVpnGatewaySet>
</DescribeRemoteAccessVpnGatewaysResponse>)")
                       .DescribeRemoteAccessVpnGateways(kCtx);
  ASSERT_TRUE(out.has_value()) << out.error().message();
  EXPECT_EQ(out->RequestId, "r-1");
  // Three entries come from two set elements: the first holds an item and a capitalised Item, and
  // the repeated set adds a third instead of replacing the earlier ones.
  ASSERT_EQ(out->RemoteAccessVpnGatewaySet->size(), 3u);
  const auto& g = (*out->RemoteAccessVpnGatewaySet)[0];
  EXPECT_EQ(g.RemoteAccessVpnGatewayId, "ra-1");
  EXPECT_EQ(g.RemoteAccessVpnGatewayName, "office");
  EXPECT_EQ(g.RemoteAccessVpnGatewayType, "small");
  // A later unknown element also contains a status, with the text "ignored". Since that whole
  // subtree is skipped, it must not overwrite the gateway's own status.
  EXPECT_EQ(g.Status, "available");
  // Answers carry the accounting type as text, although the creation request sends it as a number.
  // The expectation is therefore a string.
  EXPECT_EQ(g.AccountingType, "2");
  EXPECT_EQ(g.NextMonthAccountingType, "1");
  EXPECT_EQ(g.CreatedTime, "2024-05-01T19:20:30+09:00");  // unparsed text
  // An element that is there but empty sets the member to an empty text, which is not the same as
  // leaving it unset.
  EXPECT_EQ(g.Description, "");
  EXPECT_EQ(g.PoolNetworkCidr, "192.168.0.0/24");
  EXPECT_EQ(g.PoolNetworkGatewayIpAddress, "192.168.0.1");
  EXPECT_EQ(g.CaCertificateId, "ca-1");
  EXPECT_EQ(g.SslCertificateId, "ssl-1");
  EXPECT_EQ(g.ClientDownloadEndpoint, "https://dl.example/ra-1");
  EXPECT_EQ(g.ClientTunnelMode, "split");
  // The flag is kept as the text of the element, so it compares with the word false and not with a
  // Boolean.
  EXPECT_EQ(g.IsConfiguredNat, "false");
  EXPECT_EQ(g.GroupSet, "");
  EXPECT_EQ(g.RouteTableId, "rtb-1");
  EXPECT_EQ(g.RouteTableAssociationId, "rtba-1");
  ASSERT_EQ(g.AuthTypeSet->size(), 1u);
  EXPECT_EQ((*g.AuthTypeSet)[0].AuthType, "password");
  ASSERT_EQ(g.CipherSuiteSet->size(), 2u);  // two elements, one list
  // Between the two suites the document has one wrapped in an element called other. Only item
  // children become entries, so that one is missing, and the entry from the second set, written
  // ITEM, follows directly.
  EXPECT_EQ((*g.CipherSuiteSet)[0].CipherSuite, "AES256-GCM-SHA384");
  EXPECT_EQ((*g.CipherSuiteSet)[1].CipherSuite, "AES128-SHA");
  // The set holds three children, but the unknown one is not an item, so two entries remain. The
  // empty item still counts as an entry.
  ASSERT_EQ(g.NetworkInterfaceSet->size(), 2u);
  const auto& nic = (*g.NetworkInterfaceSet)[0];
  EXPECT_EQ(nic.UlmixNetworkId, "net-COMMON_GLOBAL");
  EXPECT_EQ(nic.PrivateIpAddress, "203.0.113.9");
  EXPECT_EQ(nic.GroupSet, "sg");
  EXPECT_EQ(nic.TagSet, "");
  EXPECT_EQ(nic.RequesterManaged, "yes");
  EXPECT_EQ(nic.SourceDestCheck, "1");
  EXPECT_EQ(nic.Association->PublicIp, "203.0.113.9");
  EXPECT_EQ(nic.Association->PublicIpV6, "::1");
  EXPECT_EQ(nic.Attachment->AttachTime, "2024-05-01 10:20:30");
  // A deviceIndex also stands directly under the interface item, where it is not a member and is
  // skipped. The value checked here comes from the one inside the attachment.
  EXPECT_EQ(nic.Attachment->DeviceIndex, "0");
  // Flags of the interface and its attachment are plain text as well, so even a word such as maybe
  // is taken without an error.
  EXPECT_EQ(nic.Attachment->DeleteOnTermination, "maybe");
  // The only status in this set belongs to the unknown neighbour of the item, and it must not leak
  // into the interface.
  EXPECT_FALSE(nic.Status.has_value());
  const auto& bare = (*g.NetworkInterfaceSet)[1];
  // An empty item gives a record with nothing set, nested records included, so callers have to
  // test these members before using them.
  EXPECT_FALSE(bare.UlmixNetworkId || bare.Association || bare.Attachment);
  ASSERT_EQ(g.RemoteUserSet->size(), 2u);
  EXPECT_EQ((*g.RemoteUserSet)[0].UserName, "alice");
  EXPECT_EQ((*g.RemoteUserSet)[0].Description, "ops");
  EXPECT_EQ((*g.RemoteUserSet)[1].UserName, "bob");
  // The second user has no description element and the member stays unset. The gateway's own empty
  // description above came out as an empty text instead.
  EXPECT_FALSE((*g.RemoteUserSet)[1].Description.has_value());
  EXPECT_EQ(g.VersionInformation->Version, "1.2");  // two elements fill one record
  EXPECT_EQ(g.VersionInformation->IsLatest, "true");

  const auto& second = (*out->RemoteAccessVpnGatewaySet)[1];
  EXPECT_EQ(second.RemoteAccessVpnGatewayId, "ra-2");
  // An empty set element yields a list that exists and has no entries. The third gateway, which
  // lacks the element, has no list at all.
  ASSERT_TRUE(second.RemoteUserSet.has_value());
  EXPECT_TRUE(second.RemoteUserSet->empty());
  EXPECT_FALSE(second.Status || second.CipherSuiteSet || second.VersionInformation);
  EXPECT_EQ((*out->RemoteAccessVpnGatewaySet)[2].RemoteAccessVpnGatewayId, "ra-3");
  EXPECT_FALSE((*out->RemoteAccessVpnGatewaySet)[2].RemoteUserSet.has_value());

  // The same distinction holds for the outermost set: an empty element gives an empty list here,
  // and the next answer, without the element, leaves it unset. Both calls succeed, so code that
  // reads the set must check that it exists first.
  const auto empty =
      ClientAnswering("<R><remoteAccessVpnGatewaySet/></R>").DescribeRemoteAccessVpnGateways(kCtx);
  ASSERT_TRUE(empty.has_value()) << empty.error().message();
  ASSERT_TRUE(empty->RemoteAccessVpnGatewaySet.has_value());
  EXPECT_TRUE(empty->RemoteAccessVpnGatewaySet->empty());
  const auto absent = ClientAnswering("<R><requestId/></R>").DescribeRemoteAccessVpnGateways(kCtx);
  ASSERT_TRUE(absent.has_value()) << absent.error().message();
  EXPECT_FALSE(absent->RemoteAccessVpnGatewaySet.has_value());
  EXPECT_EQ(absent->RequestId, "");
}

// Returns the smallest creation input that passes the check for required members: two lists that
// are set but empty, and two short texts. Without it the call would fail on the missing members,
// and the tests of the answer would never reach the decoder.
CreateRemoteAccessVpnGatewayInput Minimal() {
  CreateRemoteAccessVpnGatewayInput in;
  in.CipherSuite.emplace();
  in.NetworkInterface.emplace();
  in.PoolNetworkCidr = "p";
  in.SSLCertificateId = "s";
  return in;
}

// The creation answer has a gateway record of its own, in which the user set is a text member. The
// listing reads an element of the same name as a list of users, so the two record types are not
// interchangeable. The answer also repeats the gateway element to show that both fill one record.
TEST(RemoteAccessVpnGatewaysResponse, CreationAnswerReadsUsersAndGroupsAsText) {
  const auto in = Minimal();
  const auto out = ClientAnswering(R"(<R><requestId>q</requestId><return>true</return>
  <remoteAccessVpnGateway>
    <remoteAccessVpnGatewayId>ra-9</remoteAccessVpnGatewayId><status>pending</status>
    <remoteUserSet/><groupSet>sg-text</groupSet>
    <networkInterfaceSet><item><ulmixNetworkId>n</ulmixNetworkId>
      <attachment><status>attached</status></attachment></item></networkInterfaceSet>
    <versionInformation><isLatest>1</isLatest></versionInformation>
  </remoteAccessVpnGateway>
  <remoteAccessVpnGateway><description>second element</description></remoteAccessVpnGateway>
</R>)")
                       .CreateRemoteAccessVpnGateway(kCtx, &in);
  ASSERT_TRUE(out.has_value()) << out.error().message();
  // The member is an optional Boolean. Comparing it with true fails both for false and for a
  // missing flag, so no separate check for presence is needed.
  EXPECT_EQ(out->Return, true);
  const auto& g = *out->RemoteAccessVpnGateway;
  EXPECT_EQ(g.RemoteAccessVpnGatewayId, "ra-9");  // kept by the second element
  // The second gateway element adds its description to the record that the first one began. Had it
  // started a new record, the ID checked above would be gone.
  EXPECT_EQ(g.Description, "second element");
  EXPECT_EQ(g.Status, "pending");
  // An empty remoteUserSet gives an empty text here, while the listing test gets an empty list
  // from the same markup.
  EXPECT_EQ(g.RemoteUserSet, "");
  EXPECT_EQ(g.GroupSet, "sg-text");
  EXPECT_EQ((*g.NetworkInterfaceSet)[0].Attachment->Status, "attached");
  EXPECT_EQ(g.VersionInformation->IsLatest, "1");

  // An answer without the gateway element still counts as a success, with the record unset. The
  // flag arrives as 0, which is read as false, and a false flag is not turned into an error
  // either.
  const auto bare = ClientAnswering("<R><requestId>q</requestId><return>0</return></R>")
                        .CreateRemoteAccessVpnGateway(kCtx, &in);
  ASSERT_TRUE(bare.has_value()) << bare.error().message();
  EXPECT_FALSE(bare->RemoteAccessVpnGateway.has_value());
  EXPECT_EQ(bare->RequestId, "q");
  EXPECT_EQ(bare->Return, false);
}

TEST(RemoteAccessVpnGatewaysResponse, UsersConnectionsConfigAndLog) {
  CreateRemoteAccessVpnGatewayUsersInput users_in;
  users_in.RemoteAccessVpnGatewayId = "ra-1";
  // The empty list satisfies the required member. The request does not matter for this test, since
  // the answer is canned.
  users_in.RemoteUser.emplace();
  const auto users =
      ClientAnswering(
          "<R><remoteAccessVpnGatewayId>ra-1</remoteAccessVpnGatewayId>"
          "<remoteAccessVpnGatewayName>office</remoteAccessVpnGatewayName>"
          "<remoteUserSet><item><userName>alice</userName></item></remoteUserSet>"
          "<RemoteUserSet><item><userName>bob</userName><description/></item></RemoteUserSet>"
          "<return>TRUE</return></R>")
          .CreateRemoteAccessVpnGatewayUsers(kCtx, &users_in);
  ASSERT_TRUE(users.has_value()) << users.error().message();
  EXPECT_EQ(users->RemoteAccessVpnGatewayName, "office");
  // Two set elements whose names differ in the case of one letter feed the same list, so alice and
  // bob both appear, in document order.
  ASSERT_EQ(users->RemoteUserSet->size(), 2u);
  EXPECT_EQ((*users->RemoteUserSet)[1].UserName, "bob");
  EXPECT_EQ((*users->RemoteUserSet)[1].Description, "");
  EXPECT_EQ(users->Return, true);
  // A bare root element decodes without error and leaves the user list unset, so a successful call
  // does not promise any members.
  const auto no_users = ClientAnswering("<R/>").CreateRemoteAccessVpnGatewayUsers(kCtx, &users_in);
  ASSERT_TRUE(no_users.has_value()) << no_users.error().message();
  EXPECT_FALSE(no_users->RemoteUserSet.has_value());

  DescribeRemoteAccessVpnGatewayConnectionsInput conn_in;
  conn_in.RemoteAccessVpnGatewayId = "ra-1";
  const auto conns = ClientAnswering(R"(<R>
  <remoteAccessVpnGatewayId>ra-other</remoteAccessVpnGatewayId>
  <remoteAccessVpnGatewayConnection>
    <connectionCount>3</connectionCount>
    <connectionSet>
      <item><connectionId>c-1</connectionId><remoteUserName>alice</remoteUserName>
        <clientIpAddress>198.51.100.7</clientIpAddress><assignedIpAddress>192.168.0.10</assignedIpAddress>
        <startTime>yesterday, roughly</startTime></item>
      <item/>
    </connectionSet>
  </remoteAccessVpnGatewayConnection>
  <RemoteAccessVpnGatewayConnection><ConnectionCount>-1</ConnectionCount>
    <connectionSet><item><connectionId>c-2</connectionId></item></connectionSet>
  </RemoteAccessVpnGatewayConnection>
</R>)")
                         .DescribeRemoteAccessVpnGatewayConnections(kCtx, &conn_in);
  ASSERT_TRUE(conns.has_value()) << conns.error().message();
  EXPECT_EQ(conns->RemoteAccessVpnGatewayId, "ra-other");  // not compared with the request
  const auto& c = *conns->RemoteAccessVpnGatewayConnection;
  EXPECT_EQ(c.ConnectionCount, -1);  // the later count; the entries add up
  // Two items in the first element, one of them empty, and one in the second make three. The count
  // is not reconciled with the list: it says -1 while three entries are present.
  ASSERT_EQ(c.ConnectionSet->size(), 3u);
  EXPECT_EQ((*c.ConnectionSet)[0].RemoteUserName, "alice");
  EXPECT_EQ((*c.ConnectionSet)[0].ClientIpAddress, "198.51.100.7");
  EXPECT_EQ((*c.ConnectionSet)[0].AssignedIpAddress, "192.168.0.10");
  // The start time is not parsed, so any text comes through unchanged and a caller that needs a
  // time has to interpret it.
  EXPECT_EQ((*c.ConnectionSet)[0].StartTime, "yesterday, roughly");
  // The empty item keeps its position, which is why c-2 is found at index 2 and not at index 1.
  EXPECT_FALSE((*c.ConnectionSet)[1].ConnectionId.has_value());
  EXPECT_EQ((*c.ConnectionSet)[2].ConnectionId, "c-2");
  // An empty connection element creates the record but none of its members, so the record being
  // there says nothing about the count or the list inside it.
  const auto hollow = ClientAnswering("<R><remoteAccessVpnGatewayConnection/></R>")
                          .DescribeRemoteAccessVpnGatewayConnections(kCtx, &conn_in);
  ASSERT_TRUE(hollow.has_value()) << hollow.error().message();
  ASSERT_TRUE(hollow->RemoteAccessVpnGatewayConnection.has_value());
  EXPECT_FALSE(hollow->RemoteAccessVpnGatewayConnection->ConnectionCount.has_value());
  EXPECT_FALSE(hollow->RemoteAccessVpnGatewayConnection->ConnectionSet.has_value());

  DescribeRemoteAccessVpnGatewayClientConfigInput cfg_in;
  cfg_in.RemoteAccessVpnGatewayId = "ra-1";
  // The two bodies swap spelling and form: one member is written with separate start and end tags
  // and the other as a single empty tag, then the other way round. Both forms must give an empty
  // text.
  for (const char* body :
       {"<R><FILEDATA></FILEDATA><encoding/></R>", "<R><fileData/><Encoding></Encoding></R>"}) {
    const auto cfg =
        ClientAnswering(body).DescribeRemoteAccessVpnGatewayClientConfig(kCtx, &cfg_in);
    ASSERT_TRUE(cfg.has_value()) << cfg.error().message();
    EXPECT_EQ(cfg->FileData, "") << body;
    EXPECT_EQ(cfg->Encoding, "") << body;
  }
  // The client hands over the file data as it came, without decoding it or checking it against the
  // stated encoding. XML escapes are still resolved, so &amp; arrives as a plain ampersand. The
  // return element is not read for this operation, so its text cannot cause the Boolean error that
  // the acknowledgements give.
  const auto cfg = ClientAnswering(
                       "<R><fileData>not base64 &amp; kept</fileData><encoding>odd</encoding>"
                       "<return>nonsense is skipped</return></R>")
                       .DescribeRemoteAccessVpnGatewayClientConfig(kCtx, &cfg_in);
  ASSERT_TRUE(cfg.has_value()) << cfg.error().message();
  EXPECT_EQ(cfg->FileData, "not base64 & kept");
  EXPECT_EQ(cfg->Encoding, "odd");
  // A body of no bytes at all is accepted as an answer without members, the request ID included.
  const auto no_cfg = ClientAnswering("").DescribeRemoteAccessVpnGatewayClientConfig(kCtx, &cfg_in);
  ASSERT_TRUE(no_cfg.has_value()) << no_cfg.error().message();
  EXPECT_FALSE(no_cfg->FileData || no_cfg->Encoding || no_cfg->RequestId);

  DescribeRemoteAccessVpnGatewayActivitiesInput log_in;
  log_in.RemoteAccessVpnGatewayId = "ra-1";
  const auto log = ClientAnswering(
                       "<R><log>line 1\r\nline 2\rline 3\n</log><LOG>  last  </LOG>"
                       "<remoteAccessVpnGatewayName>office</remoteAccessVpnGatewayName></R>")
                       .DescribeRemoteAccessVpnGatewayActivities(kCtx, &log_in);
  ASSERT_TRUE(log.has_value()) << log.error().message();
  // For a repeated text element the later one replaces the earlier, unlike lists, which add up.
  // The blanks around the word are kept, so the text is not trimmed.
  EXPECT_EQ(log->Log, "  last  ");
  const auto crlf = ClientAnswering("<R><log>line 1\r\nline 2\rline 3\n</log></R>")
                        .DescribeRemoteAccessVpnGatewayActivities(kCtx, &log_in);
  ASSERT_TRUE(crlf.has_value()) << crlf.error().message();
  EXPECT_EQ(crlf->Log, "line 1\nline 2\nline 3\n");
}

// The read and the deleted waiter take the not-found code for a gone gateway: it must come out as
// that API error from an error status and from a 2xx answer that carries the error document alike.
TEST(RemoteAccessVpnGatewaysResponse, NotFoundDocumentIsAnErrorWhateverTheStatus) {
  const char* doc =
      "<Response><Errors><Error><Code>Client.InvalidParameterNotFound.RemoteAccessVpnGatewayId"
      "</Code><Message>no such gateway</Message></Error></Errors><RequestID>q-9</RequestID>"
      "</Response>";
  // The second status is an ordinary success code, so the error must be found from the document
  // itself and not from the status alone.
  for (int status : {400, 200}) {
    const auto out = ClientAnswering(doc, status).DescribeRemoteAccessVpnGateways(kCtx);
    ASSERT_FALSE(out.has_value()) << status;
    // The error is looked up by type, because the call may wrap the API error in outer context. A
    // null pointer means that the failure was of another kind, for example one of decoding.
    const ApiError* api = errors::as<ApiError>(out.error());
    ASSERT_NE(api, nullptr) << out.error().message();
    EXPECT_EQ(api->Code, "Client.InvalidParameterNotFound.RemoteAccessVpnGatewayId");
    EXPECT_EQ(api->Message, "no such gateway");
  }
}

// The eleven answers that carry only the request id and the return flag.
TEST(RemoteAccessVpnGatewaysResponse, Acknowledgements) {
  using Call = std::function<Result<std::optional<bool>>(const Client&)>;
  // The operations return different output types, so this generic lambda reduces each to its flag
  // to let one loop check them all. Errors are passed on unchanged. The inner optional keeps a
  // missing flag apart from a false one.
  auto flag = [](auto out) -> Result<std::optional<bool>> {
    if (!out) return std::unexpected(out.error());
    return out->Return;
  };
  // Each call fills in just the members its operation requires, so validation lets the request
  // through and the outcome depends on the answer alone. For the two operations that take a list
  // of records, an empty list is enough.
  const Call calls[] = {
      [&](const Client& c) {
        ModifyRemoteAccessVpnGatewayAttributeInput in;
        in.RemoteAccessVpnGatewayId = "ra-1";
        return flag(c.ModifyRemoteAccessVpnGatewayAttribute(kCtx, &in));
      },
      [&](const Client& c) {
        DeleteRemoteAccessVpnGatewayInput in;
        in.RemoteAccessVpnGatewayId = "ra-1";
        return flag(c.DeleteRemoteAccessVpnGateway(kCtx, &in));
      },
      [&](const Client& c) {
        RebootRemoteAccessVpnGatewayInput in;
        in.RemoteAccessVpnGatewayId = "ra-1";
        return flag(c.RebootRemoteAccessVpnGateway(kCtx, &in));
      },
      [&](const Client& c) {
        ReplaceRemoteAccessVpnGatewayLatestVersionInput in;
        in.RemoteAccessVpnGatewayId = "ra-1";
        return flag(c.ReplaceRemoteAccessVpnGatewayLatestVersion(kCtx, &in));
      },
      [&](const Client& c) {
        SetRemoteAccessVpnGatewayCACertificateInput in;
        in.RemoteAccessVpnGatewayId = "ra-1";
        in.CACertificateId = "ca";
        return flag(c.SetRemoteAccessVpnGatewayCACertificate(kCtx, &in));
      },
      [&](const Client& c) {
        SetRemoteAccessVpnGatewaySSLCertificateInput in;
        in.RemoteAccessVpnGatewayId = "ra-1";
        in.SSLCertificateId = "ssl";
        return flag(c.SetRemoteAccessVpnGatewaySSLCertificate(kCtx, &in));
      },
      [&](const Client& c) {
        UnsetRemoteAccessVpnGatewayCACertificateInput in;
        in.RemoteAccessVpnGatewayId = "ra-1";
        return flag(c.UnsetRemoteAccessVpnGatewayCACertificate(kCtx, &in));
      },
      [&](const Client& c) {
        UnsetRemoteAccessVpnGatewaySSLCertificateInput in;
        in.RemoteAccessVpnGatewayId = "ra-1";
        return flag(c.UnsetRemoteAccessVpnGatewaySSLCertificate(kCtx, &in));
      },
      [&](const Client& c) {
        DeleteRemoteAccessVpnGatewayUsersInput in;
        in.RemoteAccessVpnGatewayId = "ra-1";
        in.RemoteUser.emplace();
        return flag(c.DeleteRemoteAccessVpnGatewayUsers(kCtx, &in));
      },
      [&](const Client& c) {
        ModifyRemoteAccessVpnGatewayUserAttributeInput in;
        in.RemoteAccessVpnGatewayId = "ra-1";
        in.UserName = "alice";
        return flag(c.ModifyRemoteAccessVpnGatewayUserAttribute(kCtx, &in));
      },
      [&](const Client& c) {
        DeleteRemoteAccessVpnGatewayConnectionsInput in;
        in.RemoteAccessVpnGatewayId = "ra-1";
        in.Connection.emplace();
        return flag(c.DeleteRemoteAccessVpnGatewayConnections(kCtx, &in));
      },
  };
  for (const auto& call : calls) {
    // One answer bundles several liberties: a root with an arbitrary name, upper-case and
    // capitalised elements, an unknown status element and the unusual success code 299. None of
    // them may get in the way of reading the flag.
    auto yes = call(ClientAnswering(
        "<Any><REQUESTID>q</REQUESTID><status>x</status><Return>True</Return></Any>", 299));
    ASSERT_TRUE(yes.has_value()) << yes.error().message();
    EXPECT_EQ(*yes, true);
    // The flag is repeated with another spelling and the last one counts, so the result is false
    // although true came first.
    auto no = call(ClientAnswering("<R><return>true</return><RETURN>false</RETURN></R>"));
    ASSERT_TRUE(no.has_value()) << no.error().message();
    EXPECT_EQ(*no, false);  // false is no error
    // This text has a declaration, a comment and white space but no root element. It is treated
    // like an empty answer: the call succeeds and the flag stays unset.
    auto absent = call(ClientAnswering("<?xml version=\"1.0\"?><!-- nothing -->\n "));
    ASSERT_TRUE(absent.has_value()) << absent.error().message();
    EXPECT_FALSE(absent->has_value());
    // The flag's text is not trimmed. With a leading blank it no longer matches an accepted word,
    // and the call fails instead of guessing.
    auto bad = call(ClientAnswering("<R><return> true</return></R>"));
    ASSERT_FALSE(bad.has_value());
    EXPECT_NE(bad.error().message().find("expected Boolean to be of type *bool"), std::string::npos)
        << bad.error().message();
  }
}

// The table of bad answers needs calls of one signature, so this wrapper and those below fill in
// the required members and reduce the result to success or error.
Status DescribeConnections(const Client& c) {
  DescribeRemoteAccessVpnGatewayConnectionsInput in;
  in.RemoteAccessVpnGatewayId = "ra-1";
  return Drop(c.DescribeRemoteAccessVpnGatewayConnections(kCtx, &in));
}

// The prepared input matters here: with a required member missing, the case would get a validation
// error and not the decode error it expects.
Status CreateGateway(const Client& c) {
  const auto in = Minimal();
  return Drop(c.CreateRemoteAccessVpnGateway(kCtx, &in));
}

Status DescribeGateways(const Client& c) {
  return Drop(c.DescribeRemoteAccessVpnGateways(kCtx));
}

Status ClientConfig(const Client& c) {
  DescribeRemoteAccessVpnGatewayClientConfigInput in;
  in.RemoteAccessVpnGatewayId = "ra-1";
  return Drop(c.DescribeRemoteAccessVpnGatewayClientConfig(kCtx, &in));
}

Status Activities(const Client& c) {
  DescribeRemoteAccessVpnGatewayActivitiesInput in;
  in.RemoteAccessVpnGatewayId = "ra-1";
  return Drop(c.DescribeRemoteAccessVpnGatewayActivities(kCtx, &in));
}

// Wraps a text in the elements that lead to the connection count. The text is inserted as it is,
// so letters, oversized numbers or nothing at all can be placed there.
std::string Count(const char* text) {
  return std::string("<R><remoteAccessVpnGatewayConnection><connectionCount>") + text +
         "</connectionCount></remoteAccessVpnGatewayConnection></R>";
}

// One more than 2147483647, the largest signed 32-bit number. These strings are defined ahead of
// the table because it takes their c_str() pointers: objects in one file are initialised from top
// to bottom, and static storage keeps the pointers valid for the whole run.
const std::string kCountOver = Count("2147483648");
// One less than -2147483648, the smallest signed 32-bit number, so the lower limit is tested as
// well as the upper one.
const std::string kCountUnder = Count("-2147483649");
// This is 2 to the power of 32, plus 1. Its low 32 bits are 1, so a decoder that narrowed the
// number without a check would report one connection and nobody would notice.
const std::string kCountWraps = Count("4294967297");
const std::string kCountLetters = Count("12a");
// An empty count is an error, neither zero nor an unset member. Text members differ, since an
// empty element gives them an empty text.
const std::string kCountEmpty = Count("");

// An entry names the call, the body and a piece of text expected of the error. Several bodies put
// child elements where a text member is read: the user set with items fails for the creation
// answer, although the listing accepts that markup. Text followed by a child element is a
// different fault with its own message, and the last body simply ends in the middle of the
// document.
const BadAnswerCase kBadAnswers[] = {
    // A count beyond 32 bits fails rather than being cut to its low bits.
    {"ConnectionCountOverInt32", DescribeConnections, kCountOver.c_str(), "2147483648"},
    {"ConnectionCountUnderInt32", DescribeConnections, kCountUnder.c_str(), "-2147483649"},
    {"ConnectionCountWouldWrapToOne", DescribeConnections, kCountWraps.c_str(), "4294967297"},
    {"ConnectionCountLetters", DescribeConnections, kCountLetters.c_str(), "12a"},
    {"ConnectionCountEmpty", DescribeConnections, kCountEmpty.c_str(), ""},
    {"CreationGroupSetWithItems", CreateGateway,
     "<R><remoteAccessVpnGateway><groupSet><item/></groupSet></remoteAccessVpnGateway></R>",
     "expected value for groupSet element"},
    {"CreationRemoteUsersWithItems", CreateGateway,
     "<R><remoteAccessVpnGateway><remoteUserSet><item><userName>a</userName></item>"
     "</remoteUserSet></remoteAccessVpnGateway></R>",
     "expected value for remoteUserSet element"},
    {"ListingInterfaceTagSetWithItems", DescribeGateways,
     "<R><remoteAccessVpnGatewaySet><item><networkInterfaceSet><item><tagSet><item/></tagSet>"
     "</item></networkInterfaceSet></item></remoteAccessVpnGatewaySet></R>",
     "expected value for tagSet element"},
    {"StatusTextThenElement", DescribeGateways,
     "<R><remoteAccessVpnGatewaySet><item><status>available<b/></status></item>"
     "</remoteAccessVpnGatewaySet></R>",
     "expected end element"},
    {"FileDataWithChild", ClientConfig, "<R><fileData><part>x</part></fileData></R>",
     "expected value for fileData element"},
    {"LogWithEntries", Activities, "<R><log><entry>one</entry></log></R>",
     "expected value for log element"},
    {"ListingCutOff", DescribeGateways, "<R><remoteAccessVpnGatewaySet><item>", ""},
};

INSTANTIATE_TEST_SUITE_P(RemoteAccessVpnGateways, StorageBadAnswer,
                         ::testing::ValuesIn(kBadAnswers), CaseName<BadAnswerCase>);

// ---- secrets in logs and error texts

struct Logged {
  // The order of these members matters. They are initialised in the order of declaration, and the
  // client is built from the transport and the log, so both must stand above it.
  std::shared_ptr<Canned> http;
  std::shared_ptr<Lines> log = std::make_shared<Lines>();
  Client client;
  // The client receives shared pointers, and the struct keeps its own copies. That lets a test
  // read what was sent and what was logged after the call.
  explicit Logged(std::string answer, int status = 200)
      : http(std::make_shared<Canned>(status, std::move(answer))), client(Make(http, log)) {}
  // Runs while the object is still being constructed, so it is static and works on its arguments
  // alone.
  static Client Make(std::shared_ptr<Canned> http, std::shared_ptr<Lines> log) {
    Options o = BaseOptions(std::move(http));
    o.Logger = std::move(log);
    // Request bodies, response bodies and signing details are all switched on, because masking can
    // only be tested on text that would otherwise reach the log.
    o.ClientLogMode = LogRequestWithBody | LogResponseWithBody | LogSigning;
    return Client::New(std::move(o));
  }
};

TEST(RemoteAccessVpnGatewaysSecrets, PasswordsMaskedInLoggedRequests) {
  Logged created("<R><remoteUserSet><item><userName>alice</userName></item></remoteUserSet></R>");
  CreateRemoteAccessVpnGatewayUsersInput users;
  users.RemoteAccessVpnGatewayId = "ra-1";
  users.RemoteUser.emplace(2);
  (*users.RemoteUser)[0].UserName = "alice";
  (*users.RemoteUser)[0].Password = "Pw-One-1";
  (*users.RemoteUser)[1].UserName = "bob";
  (*users.RemoteUser)[1].Password = "Pw-Two-2";
  // The call has to succeed first. After a validation failure nothing would be sent, and the
  // searches for absent passwords below would prove nothing.
  ASSERT_TRUE(created.client.CreateRemoteAccessVpnGatewayUsers(kCtx, &users));
  // The service gets the passwords; the log shows neither.
  EXPECT_NE(created.http->sent.find("RemoteUser.1.Password=Pw-One-1&"), std::string::npos);
  // Looks for the bare value anywhere in the log and not just behind its parameter name, so a copy
  // in the signing output would be caught too.
  EXPECT_EQ(created.log->text.find("Pw-One-1"), std::string::npos) << created.log->text;
  EXPECT_EQ(created.log->text.find("Pw-Two-2"), std::string::npos) << created.log->text;
  // The name of the parameter stays readable and its value is replaced by four asterisks.
  // Including the ampersand shows that the mask ends where the value does and leaves the rest of
  // the body alone.
  EXPECT_NE(created.log->text.find("RemoteUser.1.Password=****&"), std::string::npos)
      << created.log->text;
  // Masking is limited to secret members: the user name next to the password must still be legible
  // in the log.
  EXPECT_NE(created.log->text.find("RemoteUser.1.UserName=alice"), std::string::npos);

  // A separate client with its own log keeps the two operations apart. Here the password is a
  // top-level parameter and not part of a numbered entry, so the mask has to cover both forms of
  // the name.
  Logged modified("<R><return>true</return></R>");
  ModifyRemoteAccessVpnGatewayUserAttributeInput change;
  change.RemoteAccessVpnGatewayId = "ra-1";
  change.UserName = "alice";
  change.Password = "Pw-Three-3";
  ASSERT_TRUE(modified.client.ModifyRemoteAccessVpnGatewayUserAttribute(kCtx, &change));
  EXPECT_NE(modified.http->sent.find("Password=Pw-Three-3&"), std::string::npos);
  EXPECT_EQ(modified.log->text.find("Pw-Three-3"), std::string::npos) << modified.log->text;
  EXPECT_NE(modified.log->text.find("Password=****&"), std::string::npos) << modified.log->text;
}

TEST(RemoteAccessVpnGatewaysSecrets, ClientConfigMaskedInLogsAndDecodeErrors) {
  DescribeRemoteAccessVpnGatewayClientConfigInput in;
  in.RemoteAccessVpnGatewayId = "ra-1";
  // Decoding ignores the case of element names, so masking must do the same. Otherwise an answer
  // spelled FILEDATA would be decoded correctly and yet be logged in full.
  for (const char* element : {"fileData", "FILEDATA"}) {
    Logged ok(std::string("<R><") + element + ">Q09ORklHLVNFQ1JFVA==</" + element + "></R>");
    const auto out = ok.client.DescribeRemoteAccessVpnGatewayClientConfig(kCtx, &in);
    ASSERT_TRUE(out.has_value()) << out.error().message();
    // The mask applies to the log alone, and the caller still receives the complete value.
    EXPECT_EQ(out->FileData, "Q09ORklHLVNFQ1JFVA==");
    EXPECT_EQ(ok.log->text.find("Q09ORklHLVNFQ1JFVA=="), std::string::npos) << ok.log->text;
    // The element appears in the log with the spelling the answer used, so the mask replaces the
    // content and leaves the markup as it was.
    EXPECT_NE(ok.log->text.find(std::string("<") + element + ">****<"), std::string::npos)
        << ok.log->text;
  }
  // An answer that fails the decode after the configuration: its snapshot, which the error text
  // carries, masks the configuration too.
  Logged bad("<R><fileData>Q09ORklHLVNFQ1JFVA==</fileData><encoding>x<b/></encoding></R>");
  // The child element inside encoding makes the decode fail after the file data has been read. At
  // that point the answer holds a secret and an error is being built from it.
  const auto failed = bad.client.DescribeRemoteAccessVpnGatewayClientConfig(kCtx, &in);
  ASSERT_FALSE(failed.has_value());
  // Confirms that the failure is a decode error, which is the type that carries the snapshot,
  // before the message and the snapshot are searched separately.
  const auto* decode = errors::as<DeserializationError>(failed.error());
  ASSERT_NE(decode, nullptr) << failed.error().message();
  EXPECT_EQ(failed.error().message().find("Q09ORklHLVNFQ1JFVA=="), std::string::npos);
  EXPECT_EQ(decode->Snapshot.find("Q09ORklHLVNFQ1JFVA=="), std::string::npos) << decode->Snapshot;
}

// A record printed for a message shows a set password or configuration as the mask only.
TEST(RemoteAccessVpnGatewaysSecrets, ValueDumpsMaskPasswordsAndConfiguration) {
  // The printer leaves quoting to its caller. This version adds quotation marks and escapes
  // nothing, which is enough for the values used here.
  const shape::QuoteFn quote = [](std::string_view s) { return "\"" + std::string(s) + "\""; };
  CreateRemoteAccessVpnGatewayUsersInput users;
  users.RemoteAccessVpnGatewayId = "ra-1";
  users.RemoteUser.emplace(1);
  (*users.RemoteUser)[0].UserName = "alice";
  (*users.RemoteUser)[0].Password = "Dump-Pw-1";
  ModifyRemoteAccessVpnGatewayUserAttributeInput change;
  change.UserName = "alice";
  change.Password = "Dump-Pw-2";
  DescribeRemoteAccessVpnGatewayClientConfigOutput config;
  config.FileData = "Q09ORklHLURVTVA=";
  config.Encoding = "base64";
  // Each dump takes the record's address together with the shape of that same type. The two must
  // match, since the shape describes the members of the record behind the pointer.
  const std::string dumps[] = {
      shape::SourceNotation(CreateRemoteAccessVpnGatewayUsersInput::kShape, &users, quote),
      shape::SourceNotation(ModifyRemoteAccessVpnGatewayUserAttributeInput::kShape, &change, quote),
      shape::SourceNotation(DescribeRemoteAccessVpnGatewayClientConfigOutput::kShape, &config,
                            quote)};
  // Checks all three dumps against all three secrets, nine searches in total.
  for (const std::string& dump : dumps) {
    for (const char* secret : {"Dump-Pw-1", "Dump-Pw-2", "Q09ORklHLURVTVA="}) {
      EXPECT_EQ(dump.find(secret), std::string::npos) << dump;
    }
  }
  // The mask is printed without quotation marks while the user name has them, so it cannot be
  // mistaken for a password made of four asterisks.
  EXPECT_NE(dumps[0].find("Password:****, UserName:\"alice\""), std::string::npos) << dumps[0];
  EXPECT_NE(dumps[1].find("Password:****"), std::string::npos) << dumps[1];
  EXPECT_NE(dumps[2].find("FileData:****"), std::string::npos) << dumps[2];
}

// ---- waiters

// One gateway per status (nullptr: a gateway without a status).
DescribeRemoteAccessVpnGatewaysOutput Gateways(std::initializer_list<const char*> statuses) {
  DescribeRemoteAccessVpnGatewaysOutput out;
  // The list is created before the loop, so a call with no statuses gives a list that is present
  // and empty. A default output has no list at all, and the acceptor cases use both.
  out.RemoteAccessVpnGatewaySet.emplace();
  for (const char* s : statuses) {
    RemoteAccessVpnGatewaySetOfDescribeRemoteAccessVpnGateways g;
    // A null pointer leaves the status unset. The check is required, because a string must not be
    // assigned from a null pointer.
    if (s) g.Status = s;
    out.RemoteAccessVpnGatewaySet->push_back(g);
  }
  return out;
}

using AcceptorCase =
    AcceptorCaseOf<DescribeRemoteAccessVpnGatewaysInput, DescribeRemoteAccessVpnGatewaysOutput>;

const Error kGone =
    errors::MakeApiError("Client.InvalidParameterNotFound.RemoteAccessVpnGatewayId", "gone");
// The same code in lower case. The acceptor cases use it to show that the code is compared
// exactly, although element names in answers are matched without regard to case.
const Error kGoneOtherCase =
    errors::MakeApiError("client.invalidparameternotfound.remoteaccessvpngatewayid", "gone");
const Error kOtherApi = errors::MakeApiError("Server.Busy", "later");
const Error kNoApi = kCut;
// Stands for a poll that got no reply: the error is marked with the kind for requests that could
// not be sent, and it is not an API error.
const Error kUnsent = errors::WithKind(RequestSendError{}, errors::New("connection reset by peer"));

class RemoteAccessVpnGatewayWaiterAcceptors : public ::testing::TestWithParam<AcceptorCase> {};

TEST_P(RemoteAccessVpnGatewayWaiterAcceptors, Decide) {
  ExpectDecision(GetParam());
}

const auto kAvailable = remoteAccessVpnGatewayAvailableStateRetryable;
const auto kDeleted = remoteAccessVpnGatewayDeletedStateRetryable;

// The available acceptor succeeds when the list has entries and all have exactly the status
// available: one other status, a capital letter, a missing status or an empty list means another
// poll. The deleted acceptor succeeds on the exact not-found code, or on an answer with no
// gateways, whether the list is empty or absent. A gateway still listed means another poll,
// whatever its status. None of these cases ends the wait with a failure.
const AcceptorCase kAcceptors[] = {
    {"AvailableAll", kAvailable, Gateways({"available", "available"}), {}, Want::kSuccess},
    {"AvailableOneOther", kAvailable, Gateways({"available", "configuring"}), {}, Want::kRetry},
    {"AvailableOtherFirst", kAvailable, Gateways({"pending", "available"}), {}, Want::kRetry},
    {"AvailableCapitalA", kAvailable, Gateways({"Available"}), {}, Want::kRetry},
    {"AvailableEmptyList", kAvailable, Gateways({}), {}, Want::kRetry},
    {"AvailableNoList", kAvailable, DescribeRemoteAccessVpnGatewaysOutput{}, {}, Want::kRetry},
    {"AvailableBesideNoStatus", kAvailable, Gateways({"available", nullptr}), {}, Want::kRetry},
    {"AvailableNotFound", kAvailable, {}, kGone, Want::kRetry},
    {"AvailableOtherApiError", kAvailable, {}, kOtherApi, Want::kRetry},
    {"AvailableNotAnApiError", kAvailable, {}, kNoApi, Want::kRetry},
    {"DeletedNotFound", kDeleted, {}, kGone, Want::kSuccess},
    {"DeletedCodeInOtherCase", kDeleted, {}, kGoneOtherCase, Want::kRetry},
    {"DeletedOtherApiError", kDeleted, {}, kOtherApi, Want::kRetry},
    // A poll that got no answer, or one whose answer could not be read, says nothing about the
    // gateway: the wait polls again.
    {"DeletedNoAnswer", kDeleted, {}, kUnsent, Want::kRetry},
    {"DeletedNotAnApiError", kDeleted, {}, kNoApi, Want::kRetry},
    {"AvailableNoAnswer", kAvailable, {}, kUnsent, Want::kRetry},
    {"DeletedStillListed", kDeleted, Gateways({"deleting"}), {}, Want::kRetry},
    {"DeletedListedWithoutStatus", kDeleted, Gateways({nullptr}), {}, Want::kRetry},
    {"DeletedEmptyList", kDeleted, Gateways({}), {}, Want::kSuccess},
    {"DeletedNoList", kDeleted, DescribeRemoteAccessVpnGatewaysOutput{}, {}, Want::kSuccess},
};

INSTANTIATE_TEST_SUITE_P(RemoteAccessVpnGateways, RemoteAccessVpnGatewayWaiterAcceptors,
                         ::testing::ValuesIn(kAcceptors), CaseName<AcceptorCase>);

DescribeRemoteAccessVpnGatewaysInput One() {
  DescribeRemoteAccessVpnGatewaysInput in;
  in.RemoteAccessVpnGatewayId = Strings({"ra-1"});
  return in;
}

using Script =
    ScriptedPolls<DescribeRemoteAccessVpnGatewaysInput, DescribeRemoteAccessVpnGatewaysOutput>;

// Given to a script as its check on the input, to show that the waiter passes the caller's input
// on to its polls. The null test comes first because the argument is a pointer, and an unset list
// compares unequal to the expected one.
bool NamesRa1(const DescribeRemoteAccessVpnGatewaysInput* in) {
  return in && in->RemoteAccessVpnGatewayId == Strings({"ra-1"});
}

TEST(RemoteAccessVpnGatewayWaiters, AvailableReturnsTheDecidingAnswer) {
  // Five polls in a row: a throttling error, a pending gateway, an error that is not from the API,
  // a gateway without a status, and at last an available one. The first four must each lead to
  // another poll, so the count at the end is 5.
  Script s{{std::unexpected(kThrottled), Gateways({"pending"}), std::unexpected(kNoApi),
            Gateways({nullptr}), Gateways({"available"})},
           NamesRa1};
  // The option shortens the delays between polls, so that five of them fit easily within the limit
  // and the test does not wait in real time for long.
  const auto out = RemoteAccessVpnGatewayAvailableWaiter(
                       s.Api(), {ShortDelays<RemoteAccessVpnGatewayAvailableWaiterOptions>})
                       .WaitForOutput(kCtx, One(), seconds(30));
  ASSERT_TRUE(out.has_value()) << out.error().message();
  // There are two layers to unwrap: the result says whether the wait succeeded, and the optional
  // inside says whether the deciding poll had an output.
  ASSERT_TRUE(out->has_value());
  EXPECT_EQ((*(*out)->RemoteAccessVpnGatewaySet)[0].Status, "available");
  EXPECT_EQ(s.polls, 5);
}

TEST(RemoteAccessVpnGatewayWaiters, DeletedEndsOnNotFoundOrAnEmptyListing) {
  // The second poll fails with an unrelated API error and must not end the wait. The third brings
  // the not-found code, which counts as success, so three polls are made.
  Script by_code{{Gateways({"deleting"}), std::unexpected(kOtherApi), std::unexpected(kGone)},
                 NamesRa1};
  const auto coded = RemoteAccessVpnGatewayDeletedWaiter(
                         by_code.Api(), {ShortDelays<RemoteAccessVpnGatewayDeletedWaiterOptions>})
                         .WaitForOutput(kCtx, One(), seconds(30));
  ASSERT_TRUE(coded.has_value()) << coded.error().message();
  EXPECT_FALSE(coded->has_value());  // success through a failed poll: no output
  EXPECT_EQ(by_code.polls, 3);

  // Here the wait ends through an ordinary answer that has no list. Since that poll did succeed,
  // its output is returned, unlike the wait above that ended on an error.
  Script by_listing{{Gateways({"deleting"}), DescribeRemoteAccessVpnGatewaysOutput{}}, NamesRa1};
  const auto listed =
      RemoteAccessVpnGatewayDeletedWaiter(by_listing.Api(),
                                          {ShortDelays<RemoteAccessVpnGatewayDeletedWaiterOptions>})
          .WaitForOutput(kCtx, One(), seconds(30));
  ASSERT_TRUE(listed.has_value()) << listed.error().message();
  ASSERT_TRUE(listed->has_value());
  EXPECT_FALSE((*listed)->RemoteAccessVpnGatewaySet.has_value());
  EXPECT_EQ(by_listing.polls, 2);
}

// Both waiters poll again after a poll that failed with what may pass, so a time-out names the
// last poll's error: a throttled describe must not read as a slow gateway.
TEST(RemoteAccessVpnGatewayWaiters, TimeOutNamesTheLastPollError) {
  // The poll is throttled and the wait may last one second. The waiter uses its default options
  // here, without the shortened delays of the tests above.
  Script available{{std::unexpected(kThrottled)}};
  const auto a =
      RemoteAccessVpnGatewayAvailableWaiter(available.Api()).WaitForOutput(kCtx, One(), seconds(1));
  ASSERT_FALSE(a.has_value());
  // Searching backwards from position 0 can only match at the very start, so this checks that the
  // message begins with the given text. What follows it is the error of the last poll.
  EXPECT_EQ(a.error().message().rfind(
                "exceeded max wait time for RemoteAccessVpnGatewayAvailable waiter, last poll "
                "error: ",
                0),
            0u)
      << a.error().message();
  EXPECT_NE(a.error().message().find("Throttling"), std::string::npos);

  Script deleted{{std::unexpected(kThrottled)}};
  const auto d =
      RemoteAccessVpnGatewayDeletedWaiter(deleted.Api()).WaitForOutput(kCtx, One(), seconds(1));
  ASSERT_FALSE(d.has_value());
  EXPECT_NE(d.error().message().find("RemoteAccessVpnGatewayDeleted waiter, last poll error: "),
            std::string::npos)
      << d.error().message();

  // This poll succeeds and shows a gateway that is still being deleted, so there is no error to
  // name. The message must then end right after the waiter's name, which is why it is compared as
  // a whole.
  Script listed{{Gateways({"deleting"})}};
  const auto bare =
      RemoteAccessVpnGatewayDeletedWaiter(listed.Api()).WaitForOutput(kCtx, One(), seconds(1));
  ASSERT_FALSE(bare.has_value());
  EXPECT_EQ(bare.error().message(),
            "exceeded max wait time for RemoteAccessVpnGatewayDeleted waiter");
}

}  // namespace remoteaccessvpngateways_response_test
}  // namespace skelvane::sdk::computing::family_test
