// The known values of the request enumerations: exact lists, and the instance-type lists built
// from series and sizes.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "sdk/service/computing/types/enums.h"

namespace skelvane::sdk::computing {
namespace instances_enums_test {

// Compares the value lists of the request enumerations with literal strings, after Texts has
// copied each list into plain strings so that lists of different enumeration types can be compared
// with each other. Short lists are checked in full, long ones by size, ends and relations between
// lists.
template <class E>
std::vector<std::string> Texts(const std::vector<E>& values) {
  return {values.begin(), values.end()};
}

TEST(InstancesEnums, ExactLists) {
  using V = std::vector<std::string>;
  // Kept as the service spells it ("dafault"): nothing checks a value against these lists.
  EXPECT_EQ(Texts(TenancyOfModifyInstanceAttributeRequest::Values()), (V{"dafault", "dedicated"}));
  EXPECT_EQ(Texts(IpTypeOfCopyInstanceForCopyInstances::Values()), (V{"static", "none"}));
  EXPECT_EQ(Texts(IpTypeOfRunInstancesRequest::Values()), (V{"static", "elastic", "none"}));
  EXPECT_EQ(Texts(LicenseNameOfLicenseForRunInstances::Values()),
            (V{"RDS", "Office(Std)", "Office(Pro Plus)"}));
  EXPECT_EQ(Texts(UlmixRebootOfUlmixUpdateInstanceNetworkInterfacesRequest::Values()),
            (V{"force", "true", "false"}));
  EXPECT_EQ(Texts(TypeOfCreateCustomerGatewayRequest::Values()),
            (V{"IPsec", "IPsec VTI", "L2TPv3 / IPsec"}));
  // Each entry can hold two spellings in one string, joined by a comma, so the size counts entries
  // and not spellings.
  const auto lans = Texts(NameOfFilterForUlmixDescribePrivateLans::Values());
  ASSERT_EQ(lans.size(), 7u);
  EXPECT_EQ(lans[0], "availabilityZone, availability-zone");
  EXPECT_EQ(Texts(TimeSlotIdOfModifyInstanceBackupRuleAttributeRequest::Values()).back(), "12");
}

TEST(InstancesEnums, InstanceTypes) {
  const auto full = Texts(InstanceTypeOfRunInstancesRequest::Values());
  const auto scaling = Texts(InstanceTypeOfUlmixUpdateAutoScalingGroupRequest::Values());
  const std::set<std::string> distinct(full.begin(), full.end());
  // Equal sizes for the vector and the set prove that no instance type is listed twice.
  EXPECT_EQ(full.size(), 183u);
  EXPECT_EQ(distinct.size(), 183u);
  EXPECT_EQ(std::vector<std::string>(full.begin(), full.begin() + 8),
            (std::vector<std::string>{"e2-mini", "e-mini", "h2-mini", "mini", "c2-small",
                                      "c2r-small", "c-small", "e2-small"}));
  EXPECT_EQ(full.back(), "octa-large512");
  EXPECT_EQ(scaling.size(), 142u);
  EXPECT_EQ(scaling.back(), "septa-large128");
  // Each scaling type must also be a full-list type; with 142 against 183 entries, 41 types are
  // missing from the scaling list.
  for (const auto& v : scaling) EXPECT_TRUE(distinct.count(v)) << v;
  // Vector equality covers order as well as content, so reordering one of these lists fails here.
  EXPECT_EQ(Texts(InstanceTypeOfImportInstanceRequest::Values()), full);
  EXPECT_EQ(Texts(InstanceTypeOfUlmixCreateAutoScalingGroupRequest::Values()), scaling);
}

TEST(InstancesEnums, ValuesIsAFreshCopy) {
  auto first = AccountingTypeOfRunInstancesRequest::Values();
  // Edits one entry and appends another, then asks again: the second call must still give 1 and 2,
  // so callers may change what they receive.
  first[0] = "changed";
  first.emplace_back("3");
  EXPECT_EQ(Texts(AccountingTypeOfRunInstancesRequest::Values()),
            (std::vector<std::string>{"1", "2"}));
}

}  // namespace instances_enums_test
}  // namespace skelvane::sdk::computing
