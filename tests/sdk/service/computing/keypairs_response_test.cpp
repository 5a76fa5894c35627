// Response side of the key-pair and separate-instance-rule operations: whole describe answers
// (repeated containers, mis-cased and prefixed names, unknown elements), the small answers, the
// secret key material kept out of the log, and the answers that must fail.
#include <memory>
#include <string>

#include "sdk/service/computing/types/keypairs.h"
#include "sdk/service/computing/types/separateinstancerules.h"
#include "tests/sdk/service/computing/family_fixture_test.h"

namespace skelvane::sdk::computing::family_test {
namespace keypairs_response_test {

TEST(KeyPairsResponse, DescribeKeyPairsWholeAnswer) {
  const auto out = ClientAnswering(R"(<DescribeKeyPairsResponse xmlns:k="urn:k">
  <requestId>r-1</requestId>
  <keySet>
    <item>
      <k:KEYNAME>first</k:KEYNAME>
      <keyname>deploy</keyname>
      <description/>
      <keyFingerprint>aa:bb</keyFingerprint>
      <unknown><keyName>ignored</keyName></unknown>
      <instancesSet>
        <item><instanceId>web01</instanceId><regionName>jp-east-1</regionName></item>
        <item/>
      </instancesSet>
    </item>
    <other><keyName>skipped</keyName></other>
    <ITEM><other/></ITEM>
  </keySet>
  <keySet><item><KeyName>second</KeyName><instancesSet/></item></keySet>
</DescribeKeyPairsResponse>)")
                       .DescribeKeyPairs(kCtx);
  ASSERT_TRUE(out.has_value()) << out.error().message();
  EXPECT_EQ(out->RequestId, "r-1");
  ASSERT_EQ(out->KeySet->size(), 3u);

  const KeySet& first = (*out->KeySet)[0];
  EXPECT_EQ(first.KeyName, "deploy");  // the last of repeated elements
  EXPECT_EQ(first.Description, "");
  EXPECT_EQ(first.KeyFingerprint, "aa:bb");
  ASSERT_EQ(first.InstancesSet->size(), 2u);
  EXPECT_EQ((*first.InstancesSet)[0].InstanceId, "web01");
  EXPECT_EQ((*first.InstancesSet)[0].RegionName, "jp-east-1");
  EXPECT_FALSE((*first.InstancesSet)[1].InstanceId.has_value());

  const KeySet& bare = (*out->KeySet)[1];
  EXPECT_FALSE(bare.KeyName.has_value());
  EXPECT_FALSE(bare.InstancesSet.has_value());

  const KeySet& second = (*out->KeySet)[2];
  EXPECT_EQ(second.KeyName, "second");
  ASSERT_TRUE(second.InstancesSet.has_value());
  EXPECT_TRUE(second.InstancesSet->empty());
}

TEST(KeyPairsResponse, KeySetPresence) {
  const auto empty = ClientAnswering("<R><keySet/></R>").DescribeKeyPairs(kCtx);
  ASSERT_TRUE(empty.has_value()) << empty.error().message();
  ASSERT_TRUE(empty->KeySet.has_value());
  EXPECT_TRUE(empty->KeySet->empty());

  const auto absent = ClientAnswering("<R><requestId>r</requestId></R>").DescribeKeyPairs(kCtx);
  ASSERT_TRUE(absent.has_value()) << absent.error().message();
  EXPECT_FALSE(absent->KeySet.has_value());
}

TEST(KeyPairsResponse, SmallAnswers) {
  ImportKeyPairInput imp;
  imp.KeyName = "k";
  imp.PublicKeyMaterial = "x";
  const auto imported =
      ClientAnswering("<R><keyName>k</keyName><keyFingerprint>f</keyFingerprint></R>")
          .ImportKeyPair(kCtx, &imp);
  ASSERT_TRUE(imported.has_value()) << imported.error().message();
  EXPECT_EQ(imported->KeyName, "k");
  EXPECT_EQ(imported->KeyFingerprint, "f");
  EXPECT_FALSE(imported->RequestId.has_value());

  UlmixModifyKeyPairAttributeInput mod;
  mod.Attribute = "description";
  mod.KeyName = "k";
  mod.Value = "v";
  const auto modified = ClientAnswering(
                            "<R><attribute>anything</attribute><value>v</value>"
                            "<return>True</return></R>")
                            .UlmixModifyKeyPairAttribute(kCtx, &mod);
  ASSERT_TRUE(modified.has_value()) << modified.error().message();
  EXPECT_EQ(modified->Attribute, "anything");
  EXPECT_EQ(modified->Value, "v");
  EXPECT_EQ(modified->Return, true);

  DeleteKeyPairInput del;
  del.KeyName = "k";
  const auto deleted = ClientAnswering("<R><return>0</return></R>").DeleteKeyPair(kCtx, &del);
  ASSERT_TRUE(deleted.has_value()) << deleted.error().message();
  EXPECT_EQ(deleted->Return, false);
}

TEST(KeyPairsResponse, NotFoundCodeReachesTheCaller) {
  DescribeKeyPairsInput in;
  in.KeyName = Strings({"gone"});
  const auto out =
      ClientAnswering(
          "<Response><Errors><Error><Code>Client.InvalidParameterNotFound.KeyPair</Code>"
          "<Message>no such key</Message></Error></Errors><RequestID>r</RequestID></Response>",
          400)
          .DescribeKeyPairs(kCtx, &in);
  ASSERT_FALSE(out.has_value());
  const ApiError* api = errors::as<ApiError>(out.error());
  ASSERT_NE(api, nullptr) << out.error().message();
  EXPECT_EQ(api->Code, "Client.InvalidParameterNotFound.KeyPair");
}

TEST(KeyPairsResponse, SecretsMaskedInTheLogOnly) {
  auto http = std::make_shared<Canned>(
      200,
      "<CreateKeyPairResponse><keyName>k</keyName><keyMaterial>-----BEGIN PRIVATE KEY-----"
      "MIIEvQ</keyMaterial></CreateKeyPairResponse>");
  auto log = std::make_shared<Lines>();
  CreateKeyPairInput in;
  in.KeyName = "k";
  in.Password = "hunter2";
  const auto out =
      LoggingClient(http, log, LogRequestWithBody | LogResponseWithBody).CreateKeyPair(kCtx, &in);
  ASSERT_TRUE(out.has_value()) << out.error().message();
  EXPECT_EQ(out->KeyMaterial, "-----BEGIN PRIVATE KEY-----MIIEvQ");
  EXPECT_NE(http->sent.find("Password=hunter2"), std::string::npos) << http->sent;
  EXPECT_EQ(log->text.find("hunter2"), std::string::npos) << log->text;
  EXPECT_EQ(log->text.find("MIIEvQ"), std::string::npos) << log->text;
  EXPECT_NE(log->text.find("<keyName>k</keyName>"), std::string::npos) << log->text;
}

TEST(SeparateInstanceRulesResponse, DescribeWholeAnswer) {
  const auto out = ClientAnswering(R"(<R>
  <RequestID>r-1</RequestID>
  <separateInstanceRulesInfo>
    <item>
      <separateInstanceRuleName> spaced </separateInstanceRuleName>
      <availabilityZone>east-11</availabilityZone>
      <separateInstanceRuleStatus>available</separateInstanceRuleStatus>
      <deep><x><separateInstanceRuleName>no</separateInstanceRuleName></x></deep>
      <instancesSet>
        <item><instanceId>web01</instanceId><instanceUniqueId>u1</instanceUniqueId></item>
        <item><unknown/></item>
      </instancesSet>
    </item>
  </separateInstanceRulesInfo>
  <requestId>r-2</requestId>
  <separateInstanceRulesInfo><item><separateInstanceRuleDescription/></item></separateInstanceRulesInfo>
</R>)")
                       .UlmixDescribeSeparateInstanceRules(kCtx);
  ASSERT_TRUE(out.has_value()) << out.error().message();
  EXPECT_EQ(out->RequestId, "r-2");
  ASSERT_EQ(out->SeparateInstanceRulesInfo->size(), 2u);
  const SeparateInstanceRulesInfo& rule = (*out->SeparateInstanceRulesInfo)[0];
  EXPECT_EQ(rule.SeparateInstanceRuleName, " spaced ");  // blanks are part of the value
  EXPECT_EQ(rule.AvailabilityZone, "east-11");
  EXPECT_EQ(rule.SeparateInstanceRuleStatus, "available");
  EXPECT_FALSE(rule.SeparateInstanceRuleDescription.has_value());
  ASSERT_EQ(rule.InstancesSet->size(), 2u);
  EXPECT_EQ((*rule.InstancesSet)[0].InstanceUniqueId, "u1");
  EXPECT_FALSE((*rule.InstancesSet)[1].InstanceId.has_value());
  EXPECT_EQ((*out->SeparateInstanceRulesInfo)[1].SeparateInstanceRuleDescription, "");
}

TEST(SeparateInstanceRulesResponse, SmallAnswersAreText) {
  UlmixDeleteSeparateInstanceRuleInput del;
  del.SeparateInstanceRuleName = "r";
  const auto deleted =
      ClientAnswering("<R><return>true</return></R>").UlmixDeleteSeparateInstanceRule(kCtx, &del);
  ASSERT_TRUE(deleted.has_value()) << deleted.error().message();
  EXPECT_EQ(deleted->Return, "true");

  UlmixUpdateSeparateInstanceRuleInput upd;
  upd.SeparateInstanceRuleName = "r";
  const auto updated =
      ClientAnswering("<R><return/></R>").UlmixUpdateSeparateInstanceRule(kCtx, &upd);
  ASSERT_TRUE(updated.has_value()) << updated.error().message();
  EXPECT_EQ(updated->Return, "");

  UlmixRegisterInstancesWithSeparateInstanceRuleInput reg;
  reg.SeparateInstanceRuleName = "r";
  const auto registered =
      ClientAnswering(
          "<R><instancesSet><item><instanceId>w1</instanceId></item></instancesSet></R>")
          .UlmixRegisterInstancesWithSeparateInstanceRule(kCtx, &reg);
  ASSERT_TRUE(registered.has_value()) << registered.error().message();
  EXPECT_EQ((*registered->InstancesSet)[0].InstanceId, "w1");

  UlmixDeregisterInstancesFromSeparateInstanceRuleInput dereg;
  dereg.SeparateInstanceRuleName = "r";
  const auto deregistered =
      ClientAnswering(
          "<R><instancesSet><item><instanceUniqueId>u1</instanceUniqueId></item></instancesSet>"
          "</R>")
          .UlmixDeregisterInstancesFromSeparateInstanceRule(kCtx, &dereg);
  ASSERT_TRUE(deregistered.has_value()) << deregistered.error().message();
  EXPECT_EQ((*deregistered->InstancesSet)[0].InstanceUniqueId, "u1");
}

Status DeleteKey(const Client& c) {
  DeleteKeyPairInput in;
  in.KeyName = "k";
  return Drop(c.DeleteKeyPair(kCtx, &in));
}

Status DescribeKeys(const Client& c) {
  return Drop(c.DescribeKeyPairs(kCtx));
}

Status DescribeRules(const Client& c) {
  return Drop(c.UlmixDescribeSeparateInstanceRules(kCtx));
}

constexpr const char* kNotBool = "expected Boolean to be of type *bool";

const BadAnswerCase kBadAnswers[] = {
    {"ReturnYes", DeleteKey, "<R><return>yes</return></R>", kNotBool},
    {"ReturnWithBlanks", DeleteKey, "<R><return> true </return></R>", kNotBool},
    {"ReturnWithLineBreak", DeleteKey, "<R><return>true\n</return></R>", kNotBool},
    {"ReturnEmpty", DeleteKey, "<R><return/></R>", kNotBool},
    {"RuleNameHoldsAnElement", DescribeRules,
     "<R><separateInstanceRulesInfo><item><separateInstanceRuleName><b>x</b>"
     "</separateInstanceRuleName></item></separateInstanceRulesInfo></R>",
     ""},
};

INSTANTIATE_TEST_SUITE_P(KeyPairsAndRules, StorageBadAnswer, ::testing::ValuesIn(kBadAnswers),
                         CaseName<BadAnswerCase>);

// A text value cut by a comment fails with the end-element message instead of joining the pieces.
const BadAnswerCase kCommentInsideValue[] = {
    {"KeyNameCutByComment", DescribeKeys,
     "<R><keySet><item><keyName>de<!-- x -->ploy</keyName></item></keySet></R>",
     "expected end element"},
    {"RuleNameCutByComment", DescribeRules,
     "<R><separateInstanceRulesInfo><item><separateInstanceRuleName>r<!--c-->1"
     "</separateInstanceRuleName></item></separateInstanceRulesInfo></R>",
     "expected end element"},
};

INSTANTIATE_TEST_SUITE_P(CommentInsideValue, StorageBadAnswer,
                         ::testing::ValuesIn(kCommentInsideValue), CaseName<BadAnswerCase>);

}  // namespace keypairs_response_test
}  // namespace skelvane::sdk::computing::family_test
