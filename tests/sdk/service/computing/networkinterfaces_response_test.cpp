// Response side of the network-interface operations: the interface record in both its shapes (the
// one CreateNetworkInterface answers with and the one DescribeNetworkInterfaces lists) read from
// one body, the lists and their edge cases, and the acknowledging answers.
#include <string>

#include "sdk/service/computing/types/networkinterfaces.h"
#include "tests/sdk/service/computing/family_fixture_test.h"

namespace skelvane::sdk::computing::family_test {
namespace networkinterfaces_response_test {

// The children of one interface; it goes into <networkInterface> of a create answer and into an
// <item> of a describe answer, and both records must read it alike.
constexpr const char* kInterface = R"(
      <networkInterfaceId>nic-1</networkInterfaceId>
      <ULMIXNETWORKID>net-1</ULMIXNETWORKID>
      <ulmixNetworkName>lan one</ulmixNetworkName>
      <availabilityZone>east-11</availabilityZone>
      <description/>
      <privateIpAddress>192.168.0.10</privateIpAddress>
      <privateIpAddressV6>fd00::10</privateIpAddressV6>
      <macAddress>02:00:00:00:00:01</macAddress>
      <ownerId>100000000001</ownerId>
      <requesterManaged>false</requesterManaged>
      <sourceDestCheck>true</sourceDestCheck>
      <status>in-use</status>
      <interfaceType>interface</interfaceType>
      <attachment>
        <attachmentId>att-1</attachmentId>
        <deviceIndex>1</deviceIndex>
        <unknown><deviceIndex>9</deviceIndex><x><y/></x></unknown>
        <attachTime>Tue, 02 Jan 2024 03:04:05</attachTime>
        <deleteOnTermination>no</deleteOnTermination>
        <instanceId>web01</instanceId>
        <status>attached</status>
      </attachment>
      <association><publicIp>192.0.2.10</publicIp><ipOwnerId>o</ipOwnerId></association>
      <groupSet><item><groupId>fw1</groupId></item></groupSet>
      <privateIpAddressesSet>
        <item><privateIpAddress>192.168.0.10</privateIpAddress><primary>true</primary>
          <association><publicIpV6>2001:db8::1</publicIpV6></association></item>
        <Item><privateIpAddress>192.168.0.11</privateIpAddress><primary>maybe</primary></Item>
      </privateIpAddressesSet>
      <ipv6AddressesSet><item><ipv6Address>fd00::10</ipv6Address></item></ipv6AddressesSet>
      <tagSet><item><key>k</key><value>v</value></item></tagSet>
      <groupSet><item><groupId>fw2</groupId></item><member><groupId>no</groupId></member></groupSet>
      <return>not a member of an interface</return>
)";

// A template, because the create and describe records are different types with the same member
// names. A failed ASSERT returns from this helper only, so the calling test carries on with its
// next line.
template <class Record>
void ExpectTheInterface(const Record& nic) {
  EXPECT_EQ(nic.NetworkInterfaceId, "nic-1");
  // The body spells this element <ULMIXNETWORKID>, so the check also proves that element names
  // match without regard to case.
  EXPECT_EQ(nic.UlmixNetworkId, "net-1");
  EXPECT_EQ(nic.UlmixNetworkName, "lan one");
  EXPECT_EQ(nic.AvailabilityZone, "east-11");
  // <description/> must give a set, empty string. An unset optional does not compare equal to "",
  // so this line tells the two apart.
  EXPECT_EQ(nic.Description, "");
  EXPECT_EQ(nic.PrivateIpAddress, "192.168.0.10");
  EXPECT_EQ(nic.PrivateIpAddressV6, "fd00::10");
  EXPECT_EQ(nic.MacAddress, "02:00:00:00:00:01");
  EXPECT_EQ(nic.OwnerId, "100000000001");
  // Flags inside the record are kept as the text that arrived and are not turned into a bool. That
  // is why they are compared with strings here and why "maybe" is accepted further down.
  EXPECT_EQ(nic.RequesterManaged, "false");
  EXPECT_EQ(nic.SourceDestCheck, "true");
  EXPECT_EQ(nic.Status, "in-use");
  EXPECT_EQ(nic.InterfaceType, "interface");
  // The body has no elements for these four members. They must stay unset rather than become empty
  // strings.
  EXPECT_FALSE(nic.RequesterId.has_value());
  EXPECT_FALSE(nic.PrivateDnsName.has_value());
  EXPECT_FALSE(nic.SubnetId.has_value());
  EXPECT_FALSE(nic.VpcId.has_value());

  ASSERT_TRUE(nic.Attachment.has_value());
  EXPECT_EQ(nic.Attachment->AttachmentId, "att-1");
  EXPECT_EQ(nic.Attachment->DeviceIndex, "1");  // the unknown element's child was skipped
  EXPECT_EQ(nic.Attachment->AttachTime, "Tue, 02 Jan 2024 03:04:05");
  EXPECT_EQ(nic.Attachment->DeleteOnTermination, "no");
  EXPECT_EQ(nic.Attachment->InstanceId, "web01");
  // The attachment has its own <status>, read separately from the interface's "in-use". A reader
  // that lost track of its depth would mix the two.
  EXPECT_EQ(nic.Attachment->Status, "attached");
  EXPECT_FALSE(nic.Attachment->InstanceOwnerId.has_value());

  ASSERT_TRUE(nic.Association.has_value());
  EXPECT_EQ(nic.Association->PublicIp, "192.0.2.10");
  EXPECT_EQ(nic.Association->IpOwnerId, "o");
  // An IPv6 public address appears only in the association nested in the first private address.
  // Finding it here would mean that the nested record had leaked into the outer one.
  EXPECT_FALSE(nic.Association->PublicIpV6.has_value());

  ASSERT_TRUE(nic.GroupSet.has_value());  // two containers, one list
  // The second <groupSet> comes after the tags and also carries a <member>. Only <item> children
  // count, so one entry from each container gives 2, in document order.
  ASSERT_EQ(nic.GroupSet->size(), 2u);
  EXPECT_EQ((*nic.GroupSet)[0].GroupId, "fw1");
  EXPECT_EQ((*nic.GroupSet)[1].GroupId, "fw2");

  // The second entry is written <Item>, so a size of 2 also shows that the item name is matched
  // without regard to case.
  ASSERT_EQ(nic.PrivateIpAddressesSet->size(), 2u);
  const auto& primary = (*nic.PrivateIpAddressesSet)[0];
  EXPECT_EQ(primary.Primary, "true");
  ASSERT_TRUE(primary.Association.has_value());  // its own, apart from the interface's
  EXPECT_EQ(primary.Association->PublicIpV6, "2001:db8::1");
  EXPECT_FALSE(primary.Association->PublicIp.has_value());
  const auto& second = (*nic.PrivateIpAddressesSet)[1];
  EXPECT_EQ(second.PrivateIpAddress, "192.168.0.11");
  // A word that is no Boolean passes through unchanged because this member is plain text.
  EXPECT_EQ(second.Primary, "maybe");
  EXPECT_FALSE(second.Association.has_value());

  ASSERT_EQ(nic.Ipv6AddressesSet->size(), 1u);
  EXPECT_EQ((*nic.Ipv6AddressesSet)[0].Ipv6Address, "fd00::10");
  ASSERT_EQ(nic.TagSet->size(), 1u);
  EXPECT_EQ((*nic.TagSet)[0].Key, "k");
  EXPECT_EQ((*nic.TagSet)[0].Value, "v");
}

// The smallest input that create accepts. Without UlmixNetworkId the call would end in the
// missing-field error and the canned answer would not be what the test measures.
CreateNetworkInterfaceInput OnNet1() {
  CreateNetworkInterfaceInput in;
  in.UlmixNetworkId = "net-1";
  return in;
}

// kInterface ends with a <return> holding prose. It must be skipped inside the interface, while
// the <return> beside the interface is decoded as the answer's own Boolean.
TEST(NetworkInterfacesResponse, CreateShape) {
  const auto in = OnNet1();
  const auto out =
      ClientAnswering(std::string("<CreateNetworkInterfaceResponse><requestId>r</requestId>"
                                  "<networkInterface>") +
                      kInterface +
                      "</networkInterface><return>true</return>"
                      "</CreateNetworkInterfaceResponse>")
          .CreateNetworkInterface(kCtx, &in);
  ASSERT_TRUE(out.has_value()) << out.error().message();
  EXPECT_EQ(out->RequestId, "r");
  // Return is an optional, so comparing it with true fails both for false and for an answer in
  // which the element was not read.
  EXPECT_EQ(out->Return, true);
  ASSERT_TRUE(out->NetworkInterface.has_value());
  ExpectTheInterface(*out->NetworkInterface);
}

// The root element is called <R> here and carries the full response name in the create test; both
// decode, so the root's name does not matter.
TEST(NetworkInterfacesResponse, DescribeShape) {
  const auto out = ClientAnswering(std::string("<R><networkInterfaceSet><item>") + kInterface +
                                   "</item><member><networkInterfaceId>skipped</networkInterfaceId>"
                                   "</member><ITEM><networkInterfaceId>nic-2</networkInterfaceId>"
                                   "<privateIpAddressesSet/></ITEM></networkInterfaceSet>"
                                   "<return>ignored in a describe answer</return></R>")
                       .DescribeNetworkInterfaces(kCtx);
  ASSERT_TRUE(out.has_value()) << out.error().message();
  ASSERT_TRUE(out->NetworkInterfaceSet.has_value());
  // The set holds <item>, <member> and <ITEM>. The first becomes entry 0, <member> is passed over
  // and <ITEM> becomes entry 1, which gives 2.
  ASSERT_EQ(out->NetworkInterfaceSet->size(), 2u);
  ExpectTheInterface((*out->NetworkInterfaceSet)[0]);
  const auto& bare = (*out->NetworkInterfaceSet)[1];
  EXPECT_EQ(bare.NetworkInterfaceId, "nic-2");
  // An empty container yields a set but empty list, while the containers missing from this entry
  // leave their members unset.
  ASSERT_TRUE(bare.PrivateIpAddressesSet.has_value());
  EXPECT_TRUE(bare.PrivateIpAddressesSet->empty());
  EXPECT_FALSE(bare.GroupSet.has_value());
  EXPECT_FALSE(bare.Attachment.has_value());
}

TEST(NetworkInterfacesResponse, MissingAndEmptyParts) {
  const auto absent =
      ClientAnswering("<R><requestId>r</requestId></R>").DescribeNetworkInterfaces(kCtx);
  ASSERT_TRUE(absent.has_value()) << absent.error().message();
  // No container at all leaves the list unset, so a caller can tell this answer from the empty set
  // checked below.
  EXPECT_FALSE(absent->NetworkInterfaceSet.has_value());
  const auto empty =
      ClientAnswering("<R><networkInterfaceSet/></R>").DescribeNetworkInterfaces(kCtx);
  ASSERT_TRUE(empty.has_value()) << empty.error().message();
  ASSERT_TRUE(empty->NetworkInterfaceSet.has_value());
  EXPECT_TRUE(empty->NetworkInterfaceSet->empty());

  // A create answer without the interface decodes; the caller decides what a missing ID means.
  const auto in = OnNet1();
  const auto bare =
      ClientAnswering("<R><return>true</return></R>").CreateNetworkInterface(kCtx, &in);
  ASSERT_TRUE(bare.has_value()) << bare.error().message();
  EXPECT_FALSE(bare->NetworkInterface.has_value());
  EXPECT_EQ(bare->Return, true);
}

TEST(NetworkInterfacesResponse, Acknowledgements) {
  AttachNetworkInterfaceInput attach;
  // The interface ID is enough to pass the client's check; no server ID is needed for the call to
  // go ahead.
  attach.NetworkInterfaceId = "nic-1";
  const auto attached =
      ClientAnswering("<R><AttachmentId>att-7</AttachmentId><return>TRUE</return></R>")
          .AttachNetworkInterface(kCtx, &attach);
  ASSERT_TRUE(attached.has_value()) << attached.error().message();
  EXPECT_EQ(attached->AttachmentId, "att-7");
  // "TRUE" counts as true, and "f" counts as false in the detach answer below. Accepted spellings
  // are thus wider than true and false, but kInterfaceBadAnswers marks where they end.
  EXPECT_EQ(attached->Return, true);

  DetachNetworkInterfaceInput detach;
  detach.AttachmentId = "att-7";
  const auto detached =
      ClientAnswering("<R><attachmentId>att-7</attachmentId><return>f</return></R>")
          .DetachNetworkInterface(kCtx, &detach);
  ASSERT_TRUE(detached.has_value()) << detached.error().message();
  EXPECT_EQ(detached->Return, false);  // its attachmentId is not a member: skipped

  ModifyNetworkInterfaceAttributeInput modify;
  modify.NetworkInterfaceId = "nic-1";
  // An empty body is a successful answer with nothing set, not a decoding failure.
  const auto modified = ClientAnswering("").ModifyNetworkInterfaceAttribute(kCtx, &modify);
  ASSERT_TRUE(modified.has_value()) << modified.error().message();
  EXPECT_FALSE(modified->Return.has_value());
}

// The service reports an unknown ID as an error answer with status 400. The test checks that the
// code survives as a typed ApiError and does not turn into an output with no interfaces.
TEST(NetworkInterfacesResponse, NotFoundIsAnErrorNotAnEmptyList) {
  DescribeNetworkInterfacesInput in;
  in.NetworkInterfaceId = Strings({"nic-9"});
  const auto out = ClientAnswering(
                       "<Response><Errors><Error><Code>Client.InvalidParameterNotFound."
                       "NetworkInterfaceId</Code><Message>gone</Message></Error></Errors>"
                       "<RequestID>r</RequestID></Response>",
                       400)
                       .DescribeNetworkInterfaces(kCtx, &in);
  ASSERT_FALSE(out.has_value());
  // The API error sits inside the operation error, so it is looked up by type; a null result means
  // that no ApiError was found.
  const ApiError* api = errors::as<ApiError>(out.error());
  ASSERT_NE(api, nullptr) << out.error().message();
  EXPECT_EQ(api->Code, "Client.InvalidParameterNotFound.NetworkInterfaceId");
  // rfind with position 0 can match only at the very start, so this is a prefix test: it yields 0
  // on a match and npos otherwise.
  EXPECT_EQ(
      out.error().message().rfind("operation error computing: DescribeNetworkInterfaces, ", 0), 0u)
      << out.error().message();
}

// The input is complete, so a failure in the bad-answer rows comes from reading the answer and not
// from the required-member check.
Status DeleteOne(const Client& c) {
  DeleteNetworkInterfaceInput in;
  in.NetworkInterfaceId = "nic-1";
  return Drop(c.DeleteNetworkInterface(kCtx, &in));
}

Status CreateOne(const Client& c) {
  const auto in = OnNet1();
  return Drop(c.CreateNetworkInterface(kCtx, &in));
}

constexpr const char* kNotBool = "expected Boolean to be of type *bool";

// "yes", "2" and an empty element are all refused for a Boolean; in particular, an empty <return>
// is not treated as unset. The last row closes <networkInterface> while <attachment> is still
// open, which is malformed XML rather than a bad value.
const BadAnswerCase kInterfaceBadAnswers[] = {
    {"DeleteReturnWord", DeleteOne, "<R><return>yes</return></R>", kNotBool},
    {"DeleteReturnTwo", DeleteOne, "<R><return>2</return></R>", kNotBool},
    {"DeleteReturnEmpty", DeleteOne, "<R><return></return></R>", kNotBool},
    {"CreateInterfaceCutShort", CreateOne,
     "<R><networkInterface><attachment><status>x</status></networkInterface></R>", ""},
};

INSTANTIATE_TEST_SUITE_P(NetworkInterfaces, StorageBadAnswer,
                         ::testing::ValuesIn(kInterfaceBadAnswers), CaseName<BadAnswerCase>);

}  // namespace networkinterfaces_response_test
}  // namespace skelvane::sdk::computing::family_test
