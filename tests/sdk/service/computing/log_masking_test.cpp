// What the request and response logs of the computing client show of the credentials and of
// secret answer elements.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sdk/service/computing/api_op_keypairs.h"
#include "sdk/service/computing/types/keypairs.h"
#include "tests/sdk/service/computing/family_fixture_test.h"

namespace skelvane::sdk::computing::family_test {
namespace log_masking_test {

TEST(LogMasking, AccessKeyAndSecretElementsInEveryCase) {
  // The element names of the answer as a service may write them: the decoder reads names
  // whatever their case, so the log masks them whatever their case too.
  for (const char* element : {"keyMaterial", "KeyMaterial", "KEYMATERIAL"}) {
    auto http = std::make_shared<Canned>(
        200, fmt::format("<CreateKeyPairResponse><keyName>k</keyName><{0}>PRIVATE-KEY</{0}>"
                         "</CreateKeyPairResponse>",
                         element));
    auto log = std::make_shared<Lines>();
    Options o = BaseOptions(http);
    o.Logger = log;
    o.ClientLogMode = LogRequestWithBody | LogResponseWithBody | LogSigning;
    CreateKeyPairInput in;
    in.KeyName = "k";
    in.Password = "pw";
    const auto out = Client::New(std::move(o)).CreateKeyPair(kCtx, &in);
    ASSERT_TRUE(out.has_value()) << out.error().message();
    EXPECT_EQ(out->KeyMaterial, "PRIVATE-KEY") << element;
    // The request carries the real access key; no log line shows it.
    EXPECT_NE(http->sent.find("AccessKeyId=AKID&"), std::string::npos) << http->sent;
    EXPECT_EQ(log->text.find("AKID"), std::string::npos) << log->text;
    EXPECT_NE(log->text.find("AccessKeyId=****&"), std::string::npos) << log->text;
    EXPECT_EQ(log->text.find("PRIVATE-KEY"), std::string::npos) << log->text;
    EXPECT_NE(log->text.find(fmt::format("<{0}>****</{0}>", element)), std::string::npos)
        << log->text;
  }
}

}  // namespace log_masking_test
}  // namespace skelvane::sdk::computing::family_test
