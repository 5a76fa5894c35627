// Response side of the address operations: the describe list (repeated, empty and missing
// containers, names in any case), the allocation's placement, the acknowledging answers and the
// answers that fail the call.
#include <string>

#include "sdk/service/computing/types/addresses.h"
#include "tests/sdk/service/computing/family_fixture_test.h"

namespace skelvane::sdk::computing::family_test {
namespace addresses_response_test {

// Feeds canned XML to the client and checks what the operations decode from it. ClientAnswering
// takes the body and, where a case needs it, an HTTP status, and the call made on it returns
// either the decoded output or an error. The checks keep three outcomes apart: a member that is
// absent, one that is present but empty, and an answer that cannot be decoded. ModifyOne and
// DescribeAll wrap two operations as plain functions so that the table of failing answers can name
// them.
TEST(AddressesResponse, DescribeAddressesWholeAnswer) {
  // Element names match in any case, so PUBLICIP and ITEM are read. Unknown elements are skipped
  // with their contents, so the publicIp inside extra does not replace the item's own. The second
  // addressesSet adds to the list instead of replacing it.
  const auto out = ClientAnswering(R"(<?xml version="1.0"?>
<DescribeAddressesResponse xmlns="urn:x">
  <RequestID>r-1</RequestID>
  <addressesSet>
    <item>
      <PUBLICIP>192.0.2.10</PUBLICIP>
      <availabilityZone>east-11</availabilityZone>
      <description/>
      <instanceId>web01</instanceId>
      <instanceUniqueId>i-uniq</instanceUniqueId>
      <extra><publicIp>ignored</publicIp></extra>
    </item>
    <member><publicIp>skipped</publicIp></member>
    <ITEM/>
  </addressesSet>
  <return>not read here</return>
  <addressesSet><item><privateIpAddress> 10.0.0.5 </privateIpAddress></item></addressesSet>
</DescribeAddressesResponse>)")
                       .DescribeAddresses(kCtx);
  ASSERT_TRUE(out.has_value()) << out.error().message();
  EXPECT_EQ(out->RequestId, "r-1");
  ASSERT_TRUE(out->AddressesSet.has_value());
  // The first container gives two entries, item and the blank ITEM, and the second gives one;
  // member is not a list element and adds none. The size is asserted because the lines below index
  // the list.
  ASSERT_EQ(out->AddressesSet->size(), 3u);
  const AddressesSet& first = (*out->AddressesSet)[0];
  EXPECT_EQ(first.PublicIp, "192.0.2.10");
  EXPECT_EQ(first.AvailabilityZone, "east-11");
  // A self-closed element decodes to an engaged empty string, whereas the missing privateIpAddress
  // below stays unset.
  EXPECT_EQ(first.Description, "");
  EXPECT_EQ(first.InstanceId, "web01");
  EXPECT_EQ(first.InstanceUniqueId, "i-uniq");
  EXPECT_FALSE(first.PrivateIpAddress.has_value());
  const AddressesSet& blank = (*out->AddressesSet)[1];
  // An empty item still takes a place in the list, with its members unset.
  EXPECT_FALSE(blank.PublicIp.has_value());
  EXPECT_FALSE(blank.Description.has_value());
  EXPECT_EQ((*out->AddressesSet)[2].PrivateIpAddress, " 10.0.0.5 ");  // kept as sent
}

TEST(AddressesResponse, DescribeListPresentEmptyOrAbsent) {
  const auto empty = ClientAnswering("<R><addressesSet/></R>").DescribeAddresses(kCtx);
  ASSERT_TRUE(empty.has_value()) << empty.error().message();
  // An empty container gives an engaged, empty list, so callers can tell "no addresses" from an
  // answer that has no list.
  ASSERT_TRUE(empty->AddressesSet.has_value());
  EXPECT_TRUE(empty->AddressesSet->empty());

  const auto absent = ClientAnswering("<R><requestId>r</requestId></R>").DescribeAddresses(kCtx);
  ASSERT_TRUE(absent.has_value()) << absent.error().message();
  EXPECT_FALSE(absent->AddressesSet.has_value());

  // A body of zero length is not an error: the call succeeds with nothing set.
  const auto body = ClientAnswering("").DescribeAddresses(kCtx);
  ASSERT_TRUE(body.has_value()) << body.error().message();
  EXPECT_FALSE(body->AddressesSet.has_value());
  EXPECT_FALSE(body->RequestId.has_value());
}

TEST(AddressesResponse, AllocateAndAcknowledgements) {
  const auto allocated = ClientAnswering(R"(<R><requestId>r</requestId>
    <placement><AvailabilityZone>east-12</AvailabilityZone><other>x</other></placement>
    <privateIpAddress>10.1.2.3</privateIpAddress></R>)")
                             .AllocateAddress(kCtx);
  ASSERT_TRUE(allocated.has_value()) << allocated.error().message();
  EXPECT_EQ(allocated->Placement->AvailabilityZone, "east-12");
  EXPECT_EQ(allocated->PrivateIpAddress, "10.1.2.3");
  EXPECT_FALSE(allocated->PublicIp.has_value());
  EXPECT_EQ(allocated->RequestId, "r");

  // An answer without the new address decodes; the caller decides what a missing ID means.
  const auto bare = ClientAnswering("<R><requestId>r</requestId></R>").AllocateAddress(kCtx);
  ASSERT_TRUE(bare.has_value()) << bare.error().message();
  EXPECT_FALSE(bare->PublicIp.has_value());
  EXPECT_FALSE(bare->Placement.has_value());

  AssociateAddressInput assoc;
  // InstanceId is required; without it the call would end in the missing-member error and no
  // answer would be decoded.
  assoc.InstanceId = "web01";
  // The two elements differ in case but fill the same member, and the later F, read as false,
  // overrides true.
  const auto associated = ClientAnswering("<R><return>true</return><RETURN>F</RETURN></R>")
                              .AssociateAddress(kCtx, &assoc);
  ASSERT_TRUE(associated.has_value()) << associated.error().message();
  EXPECT_EQ(associated->Return, false);  // the last of repeated elements

  const auto released = ClientAnswering("<R><return>1</return></R>").ReleaseAddress(kCtx);
  ASSERT_TRUE(released.has_value()) << released.error().message();
  // Booleans are accepted as 1 as well as true and F.
  EXPECT_EQ(released->Return, true);

  const auto disassociated = ClientAnswering("<R><requestId/></R>").DisassociateAddress(kCtx);
  ASSERT_TRUE(disassociated.has_value()) << disassociated.error().message();
  // An empty request ID is kept as an empty string; an empty return element, by contrast, fails
  // the call, as the table further down shows.
  EXPECT_EQ(disassociated->RequestId, "");
  EXPECT_FALSE(disassociated->Return.has_value());
}

TEST(AddressesResponse, ErrorDocumentWithoutCodeOrMessage) {
  const auto out =
      ClientAnswering("<Response><Errors><Error/></Errors><RequestID>r-9</RequestID></Response>",
                      400)
          .ReleaseAddress(kCtx);
  ASSERT_FALSE(out.has_value());
  // The returned error may wrap others, so the API error is looked up by type; the null check
  // guards the reads of Code and Message.
  const ApiError* api = errors::as<ApiError>(out.error());
  ASSERT_NE(api, nullptr) << out.error().message();
  // An Error element without children fills both fields with the same placeholder, and the request
  // ID still reaches the message text.
  EXPECT_EQ(api->Code, "UnknownError");
  EXPECT_EQ(api->Message, "UnknownError");
  EXPECT_NE(out.error().message().find("r-9"), std::string::npos) << out.error().message();
}

// Both required members are set so that validation passes and any failure comes from decoding the
// answer.
Status ModifyOne(const Client& c) {
  UlmixModifyAddressAttributeInput in;
  in.Attribute = "description";
  in.Value = "v";
  return Drop(c.UlmixModifyAddressAttribute(kCtx, &in));
}

Status DescribeAll(const Client& c) {
  return Drop(c.DescribeAddresses(kCtx));
}

constexpr const char* kNotBool = "expected Boolean to be of type *bool";

// The first three rows show how strict booleans are: an empty element, a word such as yes, and a
// leading space all fail, as the text is not trimmed. The last two break the structure instead,
// with an item closed by the wrong end tag and an element where only text may stand.
const BadAnswerCase kAddressBadAnswers[] = {
    {"ModifyReturnEmpty", ModifyOne, "<R><return/></R>", kNotBool},
    {"ModifyReturnYes", ModifyOne, "<R><return>yes</return></R>", kNotBool},
    {"ModifyReturnPadded", ModifyOne, "<R><return> true</return></R>", kNotBool},
    {"DescribeItemNotClosed", DescribeAll, "<R><addressesSet><item></addressesSet></R>", ""},
    {"DescribeElementInsideAText", DescribeAll,
     "<R><addressesSet><item><publicIp><b>1</b></publicIp></item></addressesSet></R>", ""},
};

INSTANTIATE_TEST_SUITE_P(Addresses, StorageBadAnswer, ::testing::ValuesIn(kAddressBadAnswers),
                         CaseName<BadAnswerCase>);

}  // namespace addresses_response_test
}  // namespace skelvane::sdk::computing::family_test
