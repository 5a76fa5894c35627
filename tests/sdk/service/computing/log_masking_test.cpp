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
    CreateKeyPairInput in;
    in.KeyName = "k";
    in.Password = "pw";
    const auto out = LoggingClient(http, log, LogRequestWithBody | LogResponseWithBody | LogSigning)
                         .CreateKeyPair(kCtx, &in);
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

// The EC2 query protocol: a service error that quotes the key pair's password back shows the mask
// in the error text and in the logged answer, whatever the answer's spelling of it.
TEST(LogMasking, EchoedPasswordInTheAnswerAndTheErrorText) {
  auto http = std::make_shared<Canned>(
      400,
      "<Response><Errors><Error><Code>Client.InvalidParameterValue.Password</Code><Message>The "
      "password 'Pw&amp;d-1&lt;2' is too short</Message></Error></Errors><RequestID>q"
      "</RequestID></Response>");
  auto log = std::make_shared<Lines>();
  CreateKeyPairInput in;
  in.KeyName = "k";
  in.Password = "Pw&d-1<2";
  const auto out =
      LoggingClient(http, log, LogRequestWithBody | LogResponseWithBody).CreateKeyPair(kCtx, &in);
  ASSERT_FALSE(out.has_value());
  const ApiError* api = errors::as<ApiError>(out.error());
  ASSERT_NE(api, nullptr) << out.error().message();
  EXPECT_EQ(api->Message, "The password '****' is too short");
  // Neither whole nor in part; the parts are ones that no header (a random invocation ID in hex
  // digits and dashes among them) can hold by chance.
  for (const char* spelling : {"Pw&d-1<2", "Pw&amp;d-1&lt;2", "Pw", "&lt;2"}) {
    EXPECT_EQ(log->text.find(spelling), std::string::npos) << spelling << " in\n" << log->text;
    EXPECT_EQ(out.error().message().find(spelling), std::string::npos) << out.error().message();
  }
  EXPECT_NE(log->text.find("<Message>The password '****' is too short</Message>"),
            std::string::npos)
      << log->text;
}

}  // namespace log_masking_test
}  // namespace skelvane::sdk::computing::family_test
