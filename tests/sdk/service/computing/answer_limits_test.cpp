// Answers whose lists would take far more memory than the answer itself.
#include <gtest/gtest.h>

#include <string>

#include "sdk/service/computing/api_op_instances.h"
#include "sdk/service/computing/types/instances.h"
#include "tests/sdk/service/computing/family_fixture_test.h"

namespace skelvane::sdk::computing::family_test {
namespace answer_limits_test {

// 300,000 empty instance entries are 2 MB of text but would be about a gigabyte of records: the
// call fails with a clear error before making them. The same list with content decodes whole.
TEST(AnswerLimits, EmptyEntriesBeyondTheAnswersBudgetFail) {
  const auto answer = [](std::size_t n, const char* entry) {
    std::string body = "<DescribeInstancesResponse><reservationSet><item><instancesSet>";
    for (std::size_t i = 0; i < n; ++i) body += entry;
    return body + "</instancesSet></item></reservationSet></DescribeInstancesResponse>";
  };
  auto out = ClientAnswering(answer(300'000, "<item/>")).DescribeInstances(kCtx);
  ASSERT_FALSE(out.has_value());
  EXPECT_NE(out.error().message().find("failed to decode response body, the answer's lists hold "
                                       "more entries than its size can account for"),
            std::string::npos)
      << out.error().message();

  auto fine = ClientAnswering(answer(2'000, "<item><instanceId>i</instanceId></item>"))
                  .DescribeInstances(kCtx);
  ASSERT_TRUE(fine.has_value()) << fine.error().message();
  EXPECT_EQ((*fine->ReservationSet)[0].InstancesSet->size(), 2'000u);
}

}  // namespace answer_limits_test
}  // namespace skelvane::sdk::computing::family_test
