// Response side of the router and route-table operations: the router listing and creation answer
// (the members each one reads and skips), route tables with their nested lists, the seven
// request-id-and-return answers, values that must fail, and the two router waiters: their
// acceptors and their loop over a stand-in client.
#include <chrono>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "sdk/service/computing/api_op_routers.h"
#include "sdk/service/computing/types/routers.h"
#include "sdk/service/computing/types/routetables.h"
#include "tests/sdk/service/computing/family_fixture_test.h"

namespace skelvane::sdk::computing::family_test {
namespace routers_response_test {

using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

// One document carries several reading rules at once: element names in odd case, a namespace
// prefix, an unknown element, repeated containers and empty elements. The checks below each pin
// one of them, so a change to the XML reader shows up at the member it affects.
TEST(RoutersResponse, DescribeWholeAnswer) {
  const auto out = ClientAnswering(R"(<UlmixDescribeRoutersResponse xmlns:x="urn:x">
  <requestId>r-1</requestId>
  <routerSet>
    <item>
      <ROUTERID>rt1</ROUTERID>
      <routerName>edge</routerName>
      <state>available</state>
      <createdTime>2024-05-01T19:20:30+09:00</createdTime>
      <description/>
      <backupInformation><isBackup>1</isBackup><expirationDate>2024-05-01T10:20:30</expirationDate></backupInformation>
      <versionInformation><version>1.0</version></versionInformation>
      <versionInformation><isLatest>false</isLatest></versionInformation>
      <groupSet><item><groupId>sg1</groupId></item><member><groupId>no</groupId></member></groupSet>
      <tagSet><item><key>env</key><value>ci</value></item></tagSet>
      <networkInterfaceSet>
        <item><networkId>net-1</networkId><deviceIndex>0</deviceIndex><dhcp>TRUE</dhcp>
          <cidrBlock>10.0.0.0/24</cidrBlock><x:networkName>lan</x:networkName></item>
        <Item><description>second</description></Item>
      </networkInterfaceSet>
      <routeTableId>rtb-1</routeTableId><routeTableAssociationId>a-1</routeTableAssociationId>
      <natTableId>nat-1</natTableId><natTableAssociationId>na-1</natTableAssociationId>
      <unknown><routerId>ignored</routerId></unknown>
    </item>
  </routerSet>
  <routerSet><item><routerId>rt2</routerId></item></routerSet>
</UlmixDescribeRoutersResponse>)")
                       .UlmixDescribeRouters(kCtx);
  // Later lines dereference the result, so this must stop the test on failure. The streamed
  // message is evaluated only then, so error() is not called on a result that holds a value.
  ASSERT_TRUE(out.has_value()) << out.error().message();
  EXPECT_EQ(out->RequestId, "r-1");
  // Each of the two routerSet elements holds one item, and the expected size is 2: a repeated list
  // element appends to the list and does not replace it.
  ASSERT_EQ(out->RouterSet->size(), 2u);
  const RouterSetOfUlmixDescribeRouters& r = (*out->RouterSet)[0];
  // The element is spelled ROUTERID, so names match without regard to case. The routerId inside
  // the unknown element must not overwrite this one: an unknown element is skipped with everything
  // below it.
  EXPECT_EQ(r.RouterId, "rt1");
  EXPECT_EQ(r.State, "available");
  // An empty element reads as an empty string.
  EXPECT_EQ(r.Description, "");
  // The offset is applied when the time is read: 19:20:30+09:00 minus nine hours is 10:20:30 UTC.
  EXPECT_EQ(r.CreatedTime->Instant, std::chrono::sys_days{std::chrono::year(2024) / 5 / 1} +
                                        hours(10) + minutes(20) + seconds(30));
  // The text is "1", which counts as true.
  EXPECT_EQ(r.BackupInformation->IsBackup, true);
  // This time has no offset and is taken as UTC, so 10:20:30 stays 10:20:30 and equals the created
  // time above.
  EXPECT_EQ(r.BackupInformation->ExpirationDate->Instant,
            std::chrono::sys_days{std::chrono::year(2024) / 5 / 1} + hours(10) + minutes(20) +
                seconds(30));
  EXPECT_EQ(r.VersionInformation->Version, "1.0");  // two elements fill one record
  EXPECT_EQ(r.VersionInformation->IsLatest, false);
  // Only item children are entries. The member element beside it is skipped, so its groupId "no"
  // adds nothing and the size is 1, not 2.
  ASSERT_EQ(r.GroupSet->size(), 1u);
  EXPECT_EQ((*r.GroupSet)[0].GroupId, "sg1");
  EXPECT_EQ((*r.TagSet)[0].Value, "ci");
  // The second entry is written Item with a capital, and it still counts as an item.
  ASSERT_EQ(r.NetworkInterfaceSet->size(), 2u);
  const auto& nic = (*r.NetworkInterfaceSet)[0];
  // The index is kept as text, so it is compared with "0" and not with a number.
  EXPECT_EQ(nic.DeviceIndex, "0");
  // The text is TRUE in capitals, so the case of a boolean word does not matter.
  EXPECT_EQ(nic.Dhcp, true);
  EXPECT_EQ(nic.CidrBlock, "10.0.0.0/24");
  // The element is x:networkName. Its prefix is dropped and only the local name is matched.
  EXPECT_EQ(nic.NetworkName, "lan");
  EXPECT_EQ((*r.NetworkInterfaceSet)[1].Description, "second");
  EXPECT_EQ(r.RouteTableId, "rtb-1");
  EXPECT_EQ(r.RouteTableAssociationId, "a-1");
  EXPECT_EQ(r.NatTableId, "nat-1");
  EXPECT_EQ(r.NatTableAssociationId, "na-1");
  EXPECT_EQ((*out->RouterSet)[1].RouterId, "rt2");

  // A line break between the tags is not content: the listing is still present and empty.
  const auto empty = ClientAnswering("<R><routerSet>\n</routerSet></R>").UlmixDescribeRouters(kCtx);
  ASSERT_TRUE(empty.has_value()) << empty.error().message();
  ASSERT_TRUE(empty->RouterSet.has_value());
  EXPECT_TRUE(empty->RouterSet->empty());
  // Other content without an entry is no empty listing: read as one, a live router looks gone.
  EXPECT_FALSE(
      ClientAnswering("<R><routerSet><member/></routerSet></R>").UlmixDescribeRouters(kCtx));
  // Without a routerSet element the call succeeds but the list stays unset. The deleted waiter
  // relies on this difference: an empty list means the router is gone, an unset one tells it
  // nothing.
  const auto absent = ClientAnswering("<R/>").UlmixDescribeRouters(kCtx);
  ASSERT_TRUE(absent.has_value()) << absent.error().message();
  EXPECT_FALSE(absent->RouterSet.has_value());
}

// The expirationDate "never" and the createdTime "not a time" are not valid times, and an
// expirationDate of "never" fails the listing (see ExpirationDateInListing below). That this call
// succeeds shows the creation answer skips these elements instead of parsing them.
TEST(RoutersResponse, CreationAnswerSkipsWhatOnlyTheListingHas) {
  const auto out = ClientAnswering(R"(<R><requestId>q</requestId><router>
    <routerId>rt9</routerId><state>pending</state><type>small</type>
    <backupInformation><isBackup>false</isBackup><expirationDate>never</expirationDate></backupInformation>
    <createdTime>not a time</createdTime><tagSet><item><key>k</key></item></tagSet>
    <networkInterfaceSet><item><networkId>n</networkId><cidrBlock>x</cidrBlock></item></networkInterfaceSet>
    <versionInformation><isLatest>1</isLatest></versionInformation>
  </router></R>)")
                       .UlmixCreateRouter(kCtx);
  ASSERT_TRUE(out.has_value()) << out.error().message();
  EXPECT_EQ(out->Router->RouterId, "rt9");
  EXPECT_EQ(out->Router->State, "pending");
  // Skipping expirationDate must not lose its sibling: isBackup in the same record is still read.
  EXPECT_EQ(out->Router->BackupInformation->IsBackup, false);
  EXPECT_EQ((*out->Router->NetworkInterfaceSet)[0].NetworkId, "n");
  EXPECT_EQ(out->Router->VersionInformation->IsLatest, true);
}

// Each lambda turns one operation into the same signature, a result holding the optional Return
// member, so that a single loop can run the same four answers through all of them.
TEST(RoutersResponse, ActionAnswers) {
  // The seven router actions read requestId and return only.
  const std::function<Result<std::optional<bool>>(const Client&)> calls[] = {
      [](const Client& c) -> Result<std::optional<bool>> {
        auto o = c.UlmixDeleteRouter(kCtx);
        // The output types differ between operations, so a failure is passed on by wrapping the
        // error again, not by returning the result itself.
        if (!o) return std::unexpected(o.error());
        return o->Return;
      },
      [](const Client& c) -> Result<std::optional<bool>> {
        // This is the one call of the seven that passes an input, with an attribute and its new
        // value. The other six pass only the context.
        UlmixModifyRouterAttributeInput in;
        in.Attribute = "type";
        in.Value = "medium";
        auto o = c.UlmixModifyRouterAttribute(kCtx, &in);
        if (!o) return std::unexpected(o.error());
        return o->Return;
      },
      [](const Client& c) -> Result<std::optional<bool>> {
        auto o = c.UlmixRebootRouters(kCtx);
        if (!o) return std::unexpected(o.error());
        return o->Return;
      },
      [](const Client& c) -> Result<std::optional<bool>> {
        auto o = c.UlmixReleaseRouterBackupState(kCtx);
        if (!o) return std::unexpected(o.error());
        return o->Return;
      },
      [](const Client& c) -> Result<std::optional<bool>> {
        auto o = c.UlmixReplaceRouterLatestVersion(kCtx);
        if (!o) return std::unexpected(o.error());
        return o->Return;
      },
      [](const Client& c) -> Result<std::optional<bool>> {
        auto o = c.UlmixRestoreRouterPreviousVersion(kCtx);
        if (!o) return std::unexpected(o.error());
        return o->Return;
      },
      [](const Client& c) -> Result<std::optional<bool>> {
        auto o = c.UlmixUpdateRouterNetworkInterfaces(kCtx);
        if (!o) return std::unexpected(o.error());
        return o->Return;
      },
  };
  for (const auto& call : calls) {
    // The root element is named Any, requestId is in capitals and routerId is not a member of
    // these answers. None of that disturbs the call, and "1" reads as true.
    auto yes = call(ClientAnswering(
        "<Any><REQUESTID>q</REQUESTID><routerId>x</routerId><return>1</return></Any>"));
    ASSERT_TRUE(yes.has_value()) << yes.error().message();
    EXPECT_EQ(*yes, true);
    // The return element occurs twice, true and then F. The last one wins, and F is accepted as
    // false whatever the case of its tag.
    auto no = call(ClientAnswering("<R><return>true</return><RETURN>F</RETURN></R>"));
    ASSERT_TRUE(no.has_value()) << no.error().message();
    EXPECT_EQ(*no, false);
    // An empty body is a success with Return unset, so a caller must tell "no value" from false.
    auto absent = call(ClientAnswering(""));
    ASSERT_TRUE(absent.has_value()) << absent.error().message();
    EXPECT_FALSE(absent->has_value());
    // The second value is "False " with a trailing blank. Booleans are not trimmed, so it is
    // refused, and the valid first value does not rescue the answer.
    auto bad = call(ClientAnswering("<R><return>true</return><return>False </return></R>"));
    ASSERT_FALSE(bad.has_value());
    // Only a part of the message is compared, so text added around it does not break the test.
    EXPECT_NE(bad.error().message().find("expected Boolean to be of type *bool"), std::string::npos)
        << bad.error().message();
  }
}

// Follows the lists two levels down: tables, and within each table its routes, associations, load
// balancers, gateways and tags. The second table leaves most of them out, to show that nothing
// carries over from the first.
TEST(RouteTablesResponse, DescribeNestedLists) {
  const auto out = ClientAnswering(R"(<R>
  <routeTableSet>
    <item>
      <RouteTableId> rtb-1 </RouteTableId>
      <routeSet>
        <item><destinationCidrBlock>10.1.0.0/16</destinationCidrBlock><ipAddress>10.0.0.254</ipAddress>
          <networkId>net-1</networkId><networkName>lan</networkName><origin>CreateRoute</origin>
          <priority>not a number</priority><state>active</state></item>
        <other><destinationCidrBlock>skipped</destinationCidrBlock></other>
        <item><destinationCidrBlock>0.0.0.0/0</destinationCidrBlock><origin>EnableVgwRoutePropagation</origin>
          <vpcPeeringConnectionId>p</vpcPeeringConnectionId></item>
      </routeSet>
      <associationSet>
        <item><routeTableAssociationId>a-1</routeTableAssociationId><routerId>rt1</routerId>
          <routerName>edge</routerName><main>True</main><routeTableId>rtb-1</routeTableId></item>
      </associationSet>
      <elasticLoadBalancerAssociationSet>
        <item><elasticLoadBalancerId>elb-1</elasticLoadBalancerId><elasticLoadBalancerName>lb</elasticLoadBalancerName>
          <main>0</main></item>
      </elasticLoadBalancerAssociationSet>
      <propagatingVgwSet><item><gatewayId>vgw-1</gatewayId><ulmixGatewayName>gw</ulmixGatewayName>
        <routeTableAssociationId>a-2</routeTableAssociationId></item></propagatingVgwSet>
      <tagSet/>
    </item>
    <item><routeTableId>rtb-2</routeTableId><routeSet/></item>
  </routeTableSet>
</R>)")
                       .DescribeRouteTables(kCtx);
  ASSERT_TRUE(out.has_value()) << out.error().message();
  ASSERT_EQ(out->RouteTableSet->size(), 2u);
  const RouteTableSet& t = (*out->RouteTableSet)[0];
  // Blanks around text are kept, unlike in a typed value such as a boolean, where they make the
  // answer fail.
  EXPECT_EQ(t.RouteTableId, " rtb-1 ");
  // Three children stand in routeSet, but the one named other is not an entry, so two routes
  // remain and the default route is at index 1.
  ASSERT_EQ(t.RouteSet->size(), 2u);
  const RouteSet& first = (*t.RouteSet)[0];
  EXPECT_EQ(first.DestinationCidrBlock, "10.1.0.0/16");
  EXPECT_EQ(first.IpAddress, "10.0.0.254");
  EXPECT_EQ(first.NetworkId, "net-1");
  EXPECT_EQ(first.NetworkName, "lan");
  EXPECT_EQ(first.Origin, "CreateRoute");
  // Priority is a text member, so a value that is no number passes through unchanged.
  EXPECT_EQ(first.Priority, "not a number");
  EXPECT_EQ(first.State, "active");
  EXPECT_EQ((*t.RouteSet)[1].Origin, "EnableVgwRoutePropagation");
  EXPECT_EQ((*t.RouteSet)[1].VpcPeeringConnectionId, "p");
  // The second route has no ipAddress, and the address of the first one must not leak into it.
  EXPECT_FALSE((*t.RouteSet)[1].IpAddress.has_value());
  EXPECT_EQ((*t.AssociationSet)[0].RouteTableAssociationId, "a-1");
  EXPECT_EQ((*t.AssociationSet)[0].RouterName, "edge");
  EXPECT_EQ((*t.AssociationSet)[0].Main, true);
  EXPECT_EQ((*t.ElasticLoadBalancerAssociationSet)[0].ElasticLoadBalancerName, "lb");
  // The text is "0", the counterpart of "1", and reads as false.
  EXPECT_EQ((*t.ElasticLoadBalancerAssociationSet)[0].Main, false);
  EXPECT_EQ((*t.PropagatingVgwSet)[0].UlmixGatewayName, "gw");
  // An empty tagSet element gives a list that is present and has no entries.
  ASSERT_TRUE(t.TagSet.has_value());
  EXPECT_TRUE(t.TagSet->empty());
  const RouteTableSet& second = (*out->RouteTableSet)[1];
  // In the second table routeSet is written but empty, while associationSet is not written at all.
  // The first gives an empty list, the second an unset member.
  ASSERT_TRUE(second.RouteSet.has_value());
  EXPECT_TRUE(second.RouteSet->empty());
  EXPECT_FALSE(second.AssociationSet.has_value());

  const auto empty = ClientAnswering("<R><routeTableSet/></R>").DescribeRouteTables(kCtx);
  ASSERT_TRUE(empty.has_value()) << empty.error().message();
  EXPECT_TRUE(empty->RouteTableSet && empty->RouteTableSet->empty());
  // The empty requestId element reads as an empty string, while the routeTableSet element that is
  // not there leaves its list unset.
  const auto absent = ClientAnswering("<R><requestId/></R>").DescribeRouteTables(kCtx);
  ASSERT_TRUE(absent.has_value()) << absent.error().message();
  EXPECT_FALSE(absent->RouteTableSet.has_value());
  EXPECT_EQ(absent->RequestId, "");
}

TEST(RouteTablesResponse, CreationAndAssociationAnswers) {
  // The new table's associations and routes are item lists, as in the describe answer: read as
  // text they would fail a create that succeeded.
  const auto created = ClientAnswering(R"(<R><routeTable>
    <routeTableId>rtb-9</routeTableId>
    <associationSet><item><routeTableAssociationId>a-1</routeTableAssociationId>
      <routerId>rtr-1</routerId><main>false</main></item></associationSet>
    <elasticLoadBalancerAssociationSet><item>
      <elasticLoadBalancerName>elb</elasticLoadBalancerName></item>
    </elasticLoadBalancerAssociationSet>
    <routeSet><item><destinationCidrBlock>x</destinationCidrBlock></item></routeSet>
    <propagatingVgwSet><item/></propagatingVgwSet>
    <tagSet><item><key>k</key><value>v</value></item></tagSet>
  </routeTable></R>)")
                           .CreateRouteTable(kCtx);
  ASSERT_TRUE(created.has_value()) << created.error().message();
  // The reference is taken only after the assertion above. A missing routeTable element would
  // still be a success, as the bare answer below shows, so the call's success alone does not prove
  // that there is a table.
  const auto& table = *created->RouteTable;
  EXPECT_EQ(table.RouteTableId, "rtb-9");
  ASSERT_EQ(table.AssociationSet->size(), 1u);
  EXPECT_EQ((*table.AssociationSet)[0].RouteTableAssociationId, "a-1");
  EXPECT_EQ((*table.AssociationSet)[0].RouterId, "rtr-1");
  EXPECT_EQ((*table.AssociationSet)[0].Main, false);
  ASSERT_EQ(table.ElasticLoadBalancerAssociationSet->size(), 1u);
  EXPECT_EQ((*table.ElasticLoadBalancerAssociationSet)[0].ElasticLoadBalancerName, "elb");
  ASSERT_EQ(table.RouteSet->size(), 1u);
  EXPECT_EQ((*table.RouteSet)[0].DestinationCidrBlock, "x");
  // The item is empty but still counts as an entry, so the size is 1 with nothing set in it.
  EXPECT_EQ(table.PropagatingVgwSet->size(), 1u);
  EXPECT_EQ((*table.TagSet)[0].Key, "k");

  // An answer without routeTable is no failure: the member is left unset and must be checked
  // before use.
  const auto bare = ClientAnswering("<R><requestId>q</requestId></R>").CreateRouteTable(kCtx);
  ASSERT_TRUE(bare.has_value()) << bare.error().message();
  EXPECT_FALSE(bare->RouteTable.has_value());

  AssociateRouteTableInput assoc;
  assoc.RouteTableId = "rtb-9";
  const auto associated = ClientAnswering("<R><associationId>a-7</associationId></R>")
                              .AssociateRouteTable(kCtx, &assoc);
  ASSERT_TRUE(associated.has_value()) << associated.error().message();
  EXPECT_EQ(associated->AssociationId, "a-7");

  ReplaceRouteTableAssociationInput repl;
  repl.AssociationId = "a-7";
  repl.RouteTableId = "rtb-1";
  // The answer holds both the old and the new id. Only newAssociationId may end up in
  // NewAssociationId, so "old" would show a mix-up.
  const auto replaced = ClientAnswering(
                            "<R><associationId>old</associationId>"
                            "<newAssociationId>a-8</newAssociationId></R>")
                            .ReplaceRouteTableAssociation(kCtx, &repl);
  ASSERT_TRUE(replaced.has_value()) << replaced.error().message();
  EXPECT_EQ(replaced->NewAssociationId, "a-8");

  DeleteRouteTableInput del;
  del.RouteTableId = "rtb-1";
  const auto gone =
      ClientAnswering(
          "<Response><Errors><Error><Code>Client.InvalidParameterNotFound.RouteTableId"
          "</Code><Message>no table</Message></Error></Errors></Response>",
          400)
          .DeleteRouteTable(kCtx, &del);
  ASSERT_FALSE(gone.has_value());
  // Looks for the API error inside the general one and gives a null pointer if there is none,
  // hence the assertion before its members are read.
  const ApiError* api = errors::as<ApiError>(gone.error());
  ASSERT_NE(api, nullptr) << gone.error().message();
  EXPECT_EQ(api->Code, "Client.InvalidParameterNotFound.RouteTableId");
  EXPECT_EQ(api->Message, "no table");
}

// This and the next three functions bring operations with different outputs to one signature, so
// that the table of bad answers can hold them side by side.
Status DescribeRouters(const Client& c) {
  return Drop(c.UlmixDescribeRouters(kCtx));
}

Status CreateTable(const Client& c) {
  return Drop(c.CreateRouteTable(kCtx));
}

Status DescribeTables(const Client& c) {
  return Drop(c.DescribeRouteTables(kCtx));
}

// Fills in the route table and the destination, since this call passes an input. It stands in the
// table for the answers that hold only a request id and a return value.
Status CreateRouteOne(const Client& c) {
  CreateRouteInput in;
  in.RouteTableId = "t";
  in.DestinationCidrBlock = "d";
  return Drop(c.CreateRoute(kCtx, &in));
}

constexpr const char* kNotBool = "expected Boolean to be of type *bool";

// Each row gives a test name, the call, the body to answer with and a text for the expected
// failure. The rows cover an empty boolean, a leading blank, a time with a blank in place of the
// T, an element inside a text member and a document that ends too early.
const BadAnswerCase kBadAnswers[] = {
    {"DhcpEmpty", DescribeRouters,
     "<R><routerSet><item><networkInterfaceSet><item><dhcp/></item></networkInterfaceSet></item>"
     "</routerSet></R>",
     kNotBool},
    {"DhcpBlankBeforeTrue", DescribeRouters,
     "<R><routerSet><item><networkInterfaceSet><item><dhcp> true</dhcp></item>"
     "</networkInterfaceSet></item></routerSet></R>",
     kNotBool},
    {"CreatedTimeWithBlank", DescribeRouters,
     "<R><routerSet><item><createdTime>2024-05-01 10:20:30</createdTime></item></routerSet></R>",
     "unable to parse time string, parse errors:"},
    {"ExpirationDateInListing", DescribeRouters,
     "<R><routerSet><item><backupInformation><expirationDate>never</expirationDate>"
     "</backupInformation></item></routerSet></R>",
     "unable to parse time string, "},
    {"RouterIdTextThenElement", DescribeRouters,
     "<R><routerSet><item><routerId>rt<b/></routerId></item></routerSet></R>",
     "expected end element"},
    {"MainNotBoolean", DescribeTables,
     "<R><routeTableSet><item><associationSet><item><main>yes</main></item></associationSet>"
     "</item></routeTableSet></R>",
     kNotBool},
    {"ReturnEmpty", CreateRouteOne, "<R><return/></R>", kNotBool},
    {"TableCutOff", DescribeTables, "<R><routeTableSet><item>", ""},
};

INSTANTIATE_TEST_SUITE_P(RoutersAndRouteTables, StorageBadAnswer, ::testing::ValuesIn(kBadAnswers),
                         CaseName<BadAnswerCase>);

// ---- waiters ----

// One router per state (nullptr: a router without a state).
UlmixDescribeRoutersOutput Routers(std::initializer_list<const char*> states) {
  // The list is created before the loop, so Routers({}) gives a list that is present and empty.
  // That is not the same as a default output, whose list is unset, and the acceptors below tell
  // the two apart.
  UlmixDescribeRoutersOutput out;
  out.RouterSet.emplace();
  for (const char* s : states) {
    RouterSetOfUlmixDescribeRouters r;
    // The check is needed because a string must not be assigned from a null pointer. The state
    // then simply stays unset.
    if (s) r.State = s;
    out.RouterSet->push_back(r);
  }
  return out;
}

using AcceptorCase = AcceptorCaseOf<UlmixDescribeRoutersInput, UlmixDescribeRoutersOutput>;

const Error kIdGone = errors::MakeApiError("Client.InvalidParameterNotFound.RouterId", "gone");
const Error kNameGone = errors::MakeApiError("Client.InvalidParameterNotFound.RouterName", "gone");
// Same code as kIdGone, but in lower case. The deleted acceptor compares codes exactly, so this
// one is retried.
const Error kIdGoneOtherCase =
    errors::MakeApiError("client.invalidparameternotfound.routerid", "gone");
const Error kOtherApi = errors::MakeApiError("Server.Busy", "later");
// A failure that carries no API error, and so has no code an acceptor could compare.
const Error kNoApi = kCut;

class RouterWaiterAcceptors : public ::testing::TestWithParam<AcceptorCase> {};

TEST_P(RouterWaiterAcceptors, Decide) {
  ExpectDecision(GetParam());
}

// Each row gives a name, the acceptor, one poll's output or error, and the wanted decision.
// Available needs at least one router, and every one listed must be exactly "available":
// {"available", "pending"} is retried, and so is an empty list. A not-found error is retried by
// the available acceptor but ends the deleted one with success.
const AcceptorCase kAcceptors[] = {
    {"AvailableAll",
     routerAvailableStateRetryable,
     Routers({"available", "available"}),
     {},
     Want::kSuccess},
    {"AvailableOneOther",
     routerAvailableStateRetryable,
     Routers({"available", "pending"}),
     {},
     Want::kRetry},
    {"AvailableCapitalA", routerAvailableStateRetryable, Routers({"Available"}), {}, Want::kRetry},
    {"AvailableEmptyList", routerAvailableStateRetryable, Routers({}), {}, Want::kRetry},
    {"AvailableNoRouterSet",
     routerAvailableStateRetryable,
     UlmixDescribeRoutersOutput{},
     {},
     Want::kRetry},
    // A router whose state is unknown is not yet known to be available.
    {"AvailableBesideNoState",
     routerAvailableStateRetryable,
     Routers({"available", nullptr}),
     {},
     Want::kRetry},
    {"AvailableNotFound", routerAvailableStateRetryable, {}, kIdGone, Want::kRetry},
    {"AvailableNotAnApiError", routerAvailableStateRetryable, {}, kNoApi, Want::kRetry},
    {"DeletedRouterIdGone", routerDeletedStateRetryable, {}, kIdGone, Want::kSuccess},
    {"DeletedRouterNameGone", routerDeletedStateRetryable, {}, kNameGone, Want::kSuccess},
    {"DeletedCodeInOtherCase", routerDeletedStateRetryable, {}, kIdGoneOtherCase, Want::kRetry},
    {"DeletedOtherApiError", routerDeletedStateRetryable, {}, kOtherApi, Want::kRetry},
    {"DeletedNotAnApiError", routerDeletedStateRetryable, {}, kNoApi, Want::kRetry},
    {"DeletedStillListed", routerDeletedStateRetryable, Routers({"deleting"}), {}, Want::kRetry},
    // The service answers a describe of a deleted router with an empty listing.
    {"DeletedEmptyList", routerDeletedStateRetryable, Routers({}), {}, Want::kSuccess},
    // An answer without the list says nothing about the router.
    {"DeletedNoRouterSet",
     routerDeletedStateRetryable,
     UlmixDescribeRoutersOutput{},
     {},
     Want::kRetry},
};

INSTANTIATE_TEST_SUITE_P(Routers, RouterWaiterAcceptors, ::testing::ValuesIn(kAcceptors),
                         CaseName<AcceptorCase>);

// The describe stand-in; every poll must name the router rt1.
struct Script : ScriptedPolls<UlmixDescribeRoutersInput, UlmixDescribeRoutersOutput> {
  // Takes the answers in the order in which the polls are to receive them, and hands the base a
  // check that it applies to the input of a poll.
  Script(std::vector<Result<UlmixDescribeRoutersOutput>> a)
      : ScriptedPolls{std::move(a), [](const UlmixDescribeRoutersInput* in) {
                        // The null test comes first, so a poll without input fails the check
                        // instead of being dereferenced. The id list must equal exactly one entry,
                        // rt1.
                        return in && in->RouterId == Strings({"rt1"});
                      }} {}
};

UlmixDescribeRoutersInput One() {
  UlmixDescribeRoutersInput in;
  in.RouterId = Strings({"rt1"});
  return in;
}

// Reads the options of freshly built waiters, without waiting, to fix the default delays. The
// single-poll tests below depend on the 20 s minimum.
TEST(RouterWaiters, Defaults) {
  Script s{{Routers({"available"})}};
  EXPECT_EQ(RouterAvailableWaiter(s.Api()).options().MinDelay, seconds(20));
  EXPECT_EQ(RouterAvailableWaiter(s.Api()).options().MaxDelay, seconds(120));
  EXPECT_EQ(RouterDeletedWaiter(s.Api()).options().MinDelay, seconds(20));
  EXPECT_EQ(RouterDeletedWaiter(s.Api()).options().MaxDelay, seconds(120));
}

TEST(RouterWaiters, AvailableReturnsTheDecidingAnswer) {
  // Five answers for five polls: throttled, pending, a failure without an API error, a router
  // without a state, then available. Neither a failed poll nor an undecided one ends the wait.
  Script s{{std::unexpected(kThrottled), Routers({"pending"}), std::unexpected(kNoApi),
            Routers({nullptr}), Routers({"available"})}};
  // The shortened delays are needed here: with the default minimum of 20 s, the four pauses
  // between five polls would take at least 80 s, far beyond the maximum wait of 30 s.
  const auto out = RouterAvailableWaiter(s.Api(), {ShortDelays<RouterAvailableWaiterOptions>})
                       .WaitForOutput(kCtx, One(), seconds(30));
  ASSERT_TRUE(out.has_value()) << out.error().message();
  // There are two layers to check: the wait succeeded, and it has an output to give. The next test
  // shows a success without one.
  ASSERT_TRUE(out->has_value());
  EXPECT_EQ((*(*out)->RouterSet)[0].State, "available");
  EXPECT_EQ(s.polls, 5);
}

TEST(RouterWaiters, DeletedEndsOnNotFoundOrAnEmptyListing) {
  // The busy error in the middle is retried and the not-found code at the third poll ends the
  // wait, so the count must be 3.
  Script by_code{{Routers({"deleting"}), std::unexpected(kOtherApi), std::unexpected(kNameGone)}};
  const auto coded = RouterDeletedWaiter(by_code.Api(), {ShortDelays<RouterDeletedWaiterOptions>})
                         .WaitForOutput(kCtx, One(), seconds(30));
  ASSERT_TRUE(coded.has_value()) << coded.error().message();
  EXPECT_FALSE(coded->has_value());  // success through a failed poll: no output
  EXPECT_EQ(by_code.polls, 3);

  Script by_listing{{Routers({"deleting"}), Routers({"deleting"}), Routers({})}};
  const auto listed =
      RouterDeletedWaiter(by_listing.Api(), {ShortDelays<RouterDeletedWaiterOptions>})
          .WaitForOutput(kCtx, One(), seconds(30));
  ASSERT_TRUE(listed.has_value()) << listed.error().message();
  // Here the deciding poll was an answer, not an error, so the output is present and holds the
  // empty listing.
  ASSERT_TRUE(listed->has_value());
  EXPECT_TRUE((*listed)->RouterSet->empty());
  EXPECT_EQ(by_listing.polls, 3);

  // A dropped connection after a delete that succeeded must not fail it: the wait polls on
  // (an answer without the list too), and a time-out names the last poll's failure.
  Script cut{{std::unexpected(kNoApi), UlmixDescribeRoutersOutput{}, std::unexpected(kIdGone)}};
  const auto after = RouterDeletedWaiter(cut.Api(), {ShortDelays<RouterDeletedWaiterOptions>})
                         .WaitForOutput(kCtx, One(), seconds(30));
  ASSERT_TRUE(after.has_value()) << after.error().message();
  EXPECT_EQ(cut.polls, 3);

  // Both entries are wrapped in the same result type, since a braced list in a loop needs a single
  // type. One is a failed poll, the other an answer without the list.
  for (const Result<UlmixDescribeRoutersOutput>& last :
       {Result<UlmixDescribeRoutersOutput>(std::unexpected(kNoApi)),
        Result<UlmixDescribeRoutersOutput>(UlmixDescribeRoutersOutput{})}) {
    Script refused{{last}};
    // With the default delays and a maximum wait of 1 s only one poll fits, so the given answer is
    // also the last one.
    const auto failed = RouterDeletedWaiter(refused.Api()).WaitForOutput(kCtx, One(), seconds(1));
    ASSERT_FALSE(failed.has_value());
    // The time-out text ends with the reason of that last poll. A failed poll gives its own
    // message; an answer without the list gives a fixed text about the missing element.
    EXPECT_EQ(
        failed.error().message(),
        "exceeded max wait time for RouterDeleted waiter, last poll error: " +
            (last ? std::string("the answer holds no routerSet element") : kNoApi.message()));
  }
}

TEST(RouterWaiters, LimitsAndTimeOuts) {
  // A maximum wait shorter than MinDelay (20 s by default) leaves room for one poll only.
  Script s{{Routers({"pending"})}};
  const auto once = RouterAvailableWaiter(s.Api()).WaitForOutput(kCtx, One(), seconds(1));
  ASSERT_FALSE(once.has_value());
  // The poll itself succeeded and only the state was not reached, so the text has no "last poll
  // error" part.
  EXPECT_EQ(once.error().message(), "exceeded max wait time for RouterAvailable waiter");
  EXPECT_EQ(s.polls, 1);

  Script listed{{Routers({"deleting"})}};
  // A router still listed as deleting is an ordinary retry, so here too the text stays bare,
  // unlike after a failed poll.
  const auto kept = RouterDeletedWaiter(listed.Api()).WaitForOutput(kCtx, One(), seconds(1));
  ASSERT_FALSE(kept.has_value());
  EXPECT_EQ(kept.error().message(), "exceeded max wait time for RouterDeleted waiter");

  // This script is shared by the two waits below. Both are refused on their arguments before
  // polling, so its answer is never used.
  Script none{{Routers({"available"})}};
  const auto zero = RouterAvailableWaiter(none.Api()).WaitForOutput(kCtx, One(), seconds(0));
  ASSERT_FALSE(zero.has_value());
  EXPECT_EQ(zero.error().message(), "maximum wait time for waiter must be greater than zero");
  // The option function given to this call changes the delays for it. A minimum of 30 s above a
  // maximum of 10 s is refused, and the message names both values.
  const auto inverted =
      RouterDeletedWaiter(none.Api())
          .WaitForOutput(kCtx, One(), seconds(30), {[](RouterDeletedWaiterOptions& o) {
                           o.MinDelay = seconds(30);
                           o.MaxDelay = seconds(10);
                         }});
  ASSERT_FALSE(inverted.has_value());
  EXPECT_EQ(inverted.error().message(),
            "minimum waiter delay 30s must be lesser than or equal to maximum waiter delay of "
            "10s.");
  // Proves that the limits are checked first: had either wait polled before its check, the count
  // would not be 0.
  EXPECT_EQ(none.polls, 0);
}

}  // namespace routers_response_test
}  // namespace skelvane::sdk::computing::family_test
