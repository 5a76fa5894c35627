// The mail-sending client against the fake cloud over real HTTPS: every request signed with
// Signature Version 4 for "email" in "east-1" and checked there; identities verified and listed
// in pages, the DKIM and verification attributes of several identities, mail sent and counted.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "sdk/runtime/errors.h"
#include "sdk/runtime/retry.h"
#include "sdk/service/mevra/api_client.h"
#include "sdk/service/mevra/types/identities.h"
#include "sdk/service/mevra/types/sending.h"
#include "sdk/skelvane/config.h"
#include "tests/sdk/fake_cloud_env_test.h"

namespace skelvane::sdk::mevra {
namespace {

// Runs chains of calls in which later answers depend on earlier ones: identities are verified,
// listed, switched and deleted, and a mail is refused until its sender's domain is verified. The
// environment is registered during static initialization, since gtest wants it before
// RUN_ALL_TESTS, and gtest then owns the object. FakeClient builds a client from the key pair in
// environment variables, and CodeOf turns a failed result into a code to compare. The fake keeps
// identities between calls, so the order of steps within a test matters.
const auto* const kEnv =
    ::testing::AddGlobalTestEnvironment(new testing::FakeCloudEnvironment("mevra-call"));

// A null secret takes the one from the environment. A given one replaces the secret but not the
// key id, so the request still names the same key and fails on its signature.
Client FakeClient(const char* secret = nullptr) {
  Config cfg = NewConfig(std::getenv("SKELVANE_ACCESS_KEY_ID"),
                         secret ? secret : std::getenv("SKELVANE_SECRET_ACCESS_KEY"), "jp-west-1");
  // With no retries, a refusal comes back after the first attempt.
  cfg.Retryer = [] { return NopRetryer(); };
  return Client::NewFromConfig(cfg);
}

// An error of another kind yields a text that matches no expected code, so the failed comparison
// prints the real message.
std::string CodeOf(const Error& err) {
  const ApiError* api = errors::as<ApiError>(err);
  return api ? api->Code : "not an API error: " + err.message();
}

TEST(MevraCall, IdentitiesInPagesWithTheirAttributes) {
  const Client client = FakeClient();
  const Context ctx = Context::Background().WithTimeout(std::chrono::seconds(60));
  const std::vector<std::string> domains = {"one.example", "two.example"};
  std::vector<std::vector<std::string>> tokens;
  for (const auto& d : domains) {
    VerifyDomainIdentityInput in{.Domain = d};
    auto out = client.VerifyDomainIdentity(ctx, &in);
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_FALSE(out->VerificationToken.value_or("").empty());
    VerifyDomainDkimInput dkim{.Domain = d};
    auto dk = client.VerifyDomainDkim(ctx, &dkim);
    ASSERT_TRUE(dk) << dk.error().message();
    ASSERT_TRUE(dk->DkimTokens);
    EXPECT_EQ(dk->DkimTokens->size(), 3u);
    // Kept in the order of `domains`, so tokens[0] belongs to one.example when the attributes are
    // compared below.
    tokens.push_back(*dk->DkimTokens);
  }
  VerifyEmailIdentityInput address{.EmailAddress = "me@three.example"};
  ASSERT_TRUE(client.VerifyEmailIdentity(ctx, &address));

  std::vector<std::string> listed;
  // Three identities at two a page need a second call, which exercises NextToken. The bound of ten
  // rounds ends the loop even if the token never runs out.
  ListIdentitiesInput page{.MaxItems = 2};
  for (int i = 0; i < 10; ++i) {
    auto out = client.ListIdentities(ctx, &page);
    ASSERT_TRUE(out) << out.error().message();
    for (const auto& id : out->Identities.value_or(std::vector<std::string>{})) {
      listed.push_back(id);
    }
    if (!out->NextToken) break;
    page.NextToken = out->NextToken;
  }
  // Compared in full and in order of verification, so the account may hold no other identity at
  // this point.
  EXPECT_EQ(listed, (std::vector<std::string>{"one.example", "two.example", "me@three.example"}));

  // Switched on for two.example alone, so that one.example can show the flag is kept per identity.
  SetIdentityDkimEnabledInput on{.DkimEnabled = "true", .Identity = "two.example"};
  ASSERT_TRUE(client.SetIdentityDkimEnabled(ctx, &on));
  // The unknown name sits in the middle on purpose: two.example moves from index 2 of the request
  // to index 1 of the answer, and the address from 3 to 2.
  GetIdentityDkimAttributesInput several{
      .Identities = std::vector<std::string>{"one.example", "gone.example", "two.example",
                                             "me@three.example"}};
  auto dkim = client.GetIdentityDkimAttributes(ctx, &several);
  ASSERT_TRUE(dkim) << dkim.error().message();
  ASSERT_TRUE(dkim->DkimAttributes);
  ASSERT_EQ(dkim->DkimAttributes->size(), 3u);  // the unknown identity has no entry
  const auto& one = (*dkim->DkimAttributes)[0];
  EXPECT_EQ(one.Key, "one.example");
  EXPECT_EQ(one.Value->DkimTokens, tokens[0]);
  EXPECT_EQ(one.Value->DkimVerificationStatus, "Success");
  EXPECT_EQ(one.Value->DkimEnabled, false);
  EXPECT_EQ((*dkim->DkimAttributes)[1].Value->DkimEnabled, true);
  // The address never went through VerifyDomainDkim, unlike the two domains.
  EXPECT_EQ((*dkim->DkimAttributes)[2].Value->DkimVerificationStatus, "NotStarted");

  GetIdentityVerificationAttributesInput verification{.Identities = several.Identities};
  auto verified = client.GetIdentityVerificationAttributes(ctx, &verification);
  ASSERT_TRUE(verified) << verified.error().message();
  ASSERT_EQ(verified->VerificationAttributes->size(), 3u);
  EXPECT_EQ((*verified->VerificationAttributes)[2].Key, "me@three.example");
  EXPECT_EQ((*verified->VerificationAttributes)[2].Value->VerificationStatus, "Success");

  // A deleted identity has no entry any more: the list is present and empty.
  for (const char* id : {"one.example", "two.example", "me@three.example"}) {
    DeleteIdentityInput del{.Identity = id};
    ASSERT_TRUE(client.DeleteIdentity(ctx, &del));
  }
  // The same four names as before, none of them known now.
  auto gone = client.GetIdentityDkimAttributes(ctx, &several);
  ASSERT_TRUE(gone) << gone.error().message();
  ASSERT_TRUE(gone->DkimAttributes);
  EXPECT_TRUE(gone->DkimAttributes->empty());
}

TEST(MevraCall, MailFromAVerifiedDomainIsSentAndCounted) {
  const Client client = FakeClient();
  const Context ctx = Context::Background().WithTimeout(std::chrono::seconds(60));
  SendEmailInput mail{
      .Source = "me@send.example",
      .Destination = RequestDestination{.ListOfRequestToAddresses =
                                            std::vector<std::string>{"you@else.example"}},
      .Message = RequestMessage{
          .RequestBody = RequestBody{.RequestText = RequestText{.Data = "a + b & c"}},
          .RequestSubject = RequestSubject{.Charset = "UTF-8", .Data = "héllo"}}};
  // The same input is sent twice, with only the domain verification in between, so that step alone
  // explains the change from refusal to success.
  auto refused = client.SendEmail(ctx, &mail);
  ASSERT_FALSE(refused);
  EXPECT_EQ(CodeOf(refused.error()), "MessageRejected");
  VerifyDomainIdentityInput domain{.Domain = "send.example"};
  ASSERT_TRUE(client.VerifyDomainIdentity(ctx, &domain));
  auto sent = client.SendEmail(ctx, &mail);
  ASSERT_TRUE(sent) << sent.error().message();
  EXPECT_FALSE(sent->MessageId.value_or("").empty());
  auto quota = client.GetSendQuota(ctx);
  ASSERT_TRUE(quota) << quota.error().message();
  // A lower bound, because other mails may have been counted too.
  EXPECT_GE(quota->SentLast24Hours.value_or(0), 1.0);
  EXPECT_EQ(quota->Max24HourSend, 200.0);
  auto stats = client.GetSendStatistics(ctx);
  ASSERT_TRUE(stats) << stats.error().message();
  ASSERT_TRUE(stats->SendDataPoints && !stats->SendDataPoints->empty());
  EXPECT_TRUE((*stats->SendDataPoints)[0].Timestamp);
  GetDeliveryLogInput log{.EndDate = shape::Timestamp{}, .StartDate = shape::Timestamp{}};
  // The range runs from 1970 to the year 3000, so the mail falls inside it whatever the clock
  // says.
  log.StartDate->Instant.Seconds = 0;
  log.EndDate->Instant.Seconds = 32503680000;  // the year 3000
  auto delivered = client.GetDeliveryLog(ctx, &log);
  ASSERT_TRUE(delivered) << delivered.error().message();
  EXPECT_NE(delivered->Log.value_or("").find(*sent->MessageId), std::string::npos);
}

TEST(MevraCall, AWrongSecretIsRefused) {
  auto out = FakeClient("not-the-secret").GetSendQuota(Context::Background());
  ASSERT_FALSE(out);
  EXPECT_EQ(CodeOf(out.error()), "Client.SignatureDoesNotMatch");
  // The secret must not leak into the error text.
  EXPECT_EQ(out.error().message().find("not-the-secret"), std::string::npos);
}

}  // namespace
}  // namespace skelvane::sdk::mevra
