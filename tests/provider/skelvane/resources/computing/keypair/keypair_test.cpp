// The key pair's request building, its answer flattening and the checks of its schema: what
// the end-to-end runs cannot see (exact request members, rare answers, boundaries).
#include "provider/skelvane/resources/computing/keypair/keypair.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sdk/service/computing/types/keypairs.h"
#include "tests/provider/skelvane/scripted_cloud.h"

namespace skelvane::provider::keypair {
namespace {

using Attrs = std::vector<std::pair<std::string, std::string>>;

// A resource object with `id` (not empty) and the given attributes; the others are null.
cty::Value Object(const schema::Resource& r, const std::string& id, const Attrs& attrs) {
  schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
  for (const auto& [k, v] : attrs) EXPECT_TRUE(d.Set(k, v).has_value()) << k;
  d.SetId(id);
  return d.State();
}

TEST(KeyPairExpanders, SendEveryMemberAndClearARemovedDescription) {
  const schema::Resource r = New();
  const Attrs planned = {{"key_name", "abcdef1"}, {"public_key", "QUJD"}};

  // Create: the unset description goes out as an empty member.
  schema::ResourceData fresh(r, cty::NullVal(cty::Type::Dynamic()), Object(r, "abcdef1", planned));
  EXPECT_EQ(testing::FormBody(expandImportKeyPairInput(fresh)),
            "Description=&KeyName=abcdef1&PublicKeyMaterial=QUJD");

  // Update: the description removed from the configuration is cleared with an empty value.
  Attrs prior = planned;
  prior.emplace_back("description", "old text");
  schema::ResourceData changed(r, Object(r, "abcdef1", prior), Object(r, "abcdef1", planned));
  ASSERT_TRUE(changed.HasChange("description"));
  EXPECT_EQ(testing::FormBody(expandUlmixModifyKeyPairAttributeInput(changed)),
            "Attribute=description&KeyName=abcdef1&Value=");
}

sdk::computing::KeySet Key(std::optional<std::string> name, std::optional<std::string> fp,
                           std::optional<std::string> description) {
  sdk::computing::KeySet k;
  k.KeyName = std::move(name);
  k.KeyFingerprint = std::move(fp);
  k.Description = std::move(description);
  return k;
}

TEST(KeyPairFlatten, EmptyAnswersForgetTheKeyAndOthersAreListed) {
  const schema::Resource r = New();
  const cty::Value stored = Object(r, "mykey01", {{"key_name", "mykey01"}, {"public_key", "QUJD"}});

  sdk::computing::DescribeKeyPairsOutput empty;
  empty.KeySet.emplace();
  for (const auto* out :
       std::vector<const sdk::computing::DescribeKeyPairsOutput*>{nullptr, &empty}) {
    schema::ResourceData d(r, stored);
    EXPECT_TRUE(flatten(d, out).has_value());
    EXPECT_EQ(d.Id(), "");
  }

  // Another key first: the whole list in source notation, absent members as nil.
  sdk::computing::DescribeKeyPairsOutput other;
  other.KeySet = {Key("otherkey", std::nullopt, "x"), Key("mykey01", "aa:bb", std::nullopt)};
  other.KeySet->back().InstancesSet.emplace().push_back({.InstanceId = "i-1", .RegionName = {}});
  schema::ResourceData d(r, stored);
  auto err = flatten(d, &other);
  ASSERT_FALSE(err.has_value());
  EXPECT_EQ(err.error(),
            "unable to find key pair within: []types.KeySet{types.KeySet{Description:\"x\", "
            "InstancesSet:[]types.InstancesSetOfDescribeKeyPairs(nil), KeyFingerprint:nil, "
            "KeyName:\"otherkey\"}, types.KeySet{Description:nil, "
            "InstancesSet:[]types.InstancesSetOfDescribeKeyPairs{"
            "types.InstancesSetOfDescribeKeyPairs{InstanceId:\"i-1\", RegionName:nil}}, "
            "KeyFingerprint:\"aa:bb\", KeyName:\"mykey01\"}}");
  EXPECT_EQ(d.Id(), "mykey01");

  // The key itself: its attributes, an absent description as empty text.
  sdk::computing::DescribeKeyPairsOutput mine;
  mine.KeySet = {Key("mykey01", "aa:bb", std::nullopt)};
  ASSERT_TRUE(flatten(d, &mine).has_value());
  EXPECT_EQ(d.GetString("fingerprint"), "aa:bb");
  EXPECT_EQ(d.GetString("description"), "");
  EXPECT_EQ(d.GetString("public_key"), "QUJD");  // the cloud never returns it: kept
}

TEST(KeyPairSchema, LimitsAndTheStoredPublicKey) {
  const schema::SchemaMap m = newSchema();
  struct Case {
    const char* attribute;
    cty::Value value;
    size_t errors;
  };
  const std::string jp40 = [] {
    std::string s;
    for (int i = 0; i < 40; ++i) s += "\u3042";  // 40 characters, 120 bytes
    return s;
  }();
  for (const Case& c : std::vector<Case>{
           {"key_name", cty::StringVal(std::string(32, 'a')), 0},
           {"key_name", cty::StringVal(std::string(33, 'a')), 1},
           {"key_name", cty::StringVal("ab_c"), 2},
           {"description", cty::StringVal(jp40), 0},
           {"description", cty::StringVal(jp40 + "a"), 1},
           {"public_key", cty::StringVal("QUJD\nRUZH"), 0},
       }) {
    SCOPED_TRACE(std::string(c.attribute) + " = " + std::string(c.value.AsString()));
    const schema::Schema& s = m.at(c.attribute);
    const size_t n = s.validate_func ? s.validate_func(c.value, c.attribute).errors.size()
                                     : s.validate_diag_func(c.value, cty::Path()).size();
    EXPECT_EQ(n, c.errors);
  }

  const auto& stored = m.at("public_key").state_func;
  EXPECT_EQ(stored(cty::StringVal("QUJD\n")), "QUJD");
  EXPECT_EQ(stored(cty::StringVal("\r\n\t QUJD\nRUZH \u3000")), "QUJD\nRUZH");
  EXPECT_EQ(stored(cty::StringVal(" \n ")), "");
  EXPECT_EQ(stored(cty::NumberIntVal(7)), "");
}

// After an import the cloud reports the registered key's fingerprint, never the key: a configured
// key is recorded only when that fingerprint is its own (the MD5 of an OpenSSH line's key blob, or
// of the key's bytes, in whatever case and with or without colons); another key is contradicted.
TEST(KeyPairSchema, TheReportedFingerprintContradictsAnotherKey) {
  // "ssh-ed25519 AAECAw== a@b" (blob 00 01 02 03), and the raw bytes "abc", each in base64.
  const std::string line = "c3NoLWVkMjU1MTkgQUFFQ0F3PT0gYUBi";
  EXPECT_THAT(KeyFingerprints(line),
              ::testing::ElementsAre("37:b5:9a:fd:59:27:25:f9:30:5e:48:4a:5d:7f:51:68",
                                     "2b:a1:96:12:62:08:53:ea:f1:fa:ce:c5:2e:7d:8f:89"));
  EXPECT_THAT(KeyFingerprints("YWJj"),
              ::testing::ElementsAre("90:01:50:98:3c:d2:4f:b0:d6:96:3f:7d:28:e1:7f:72"));
  EXPECT_THAT(KeyFingerprints("not base64!"), ::testing::IsEmpty());

  const schema::Resource r{.schema = newSchema()};
  const auto& contradicted = r.schema.at("public_key").contradicted_by;
  ASSERT_TRUE(contradicted);
  struct Case {
    const char* key;
    const char* reported;
    bool want;
  };
  for (const Case& c : std::vector<Case>{
           {"YWJj", "90:01:50:98:3c:d2:4f:b0:d6:96:3f:7d:28:e1:7f:72", false},
           {"YWJj", "900150983CD24FB0D6963F7D28E17F72", false},
           {"YWJk", "90:01:50:98:3c:d2:4f:b0:d6:96:3f:7d:28:e1:7f:72", true},
           {line.c_str(), "37:b5:9a:fd:59:27:25:f9:30:5e:48:4a:5d:7f:51:68", false},
           {"YWJk", "", false},  // nothing reported, nothing contradicts
       }) {
    SCOPED_TRACE(std::string(c.key) + " / " + c.reported);
    const cty::Value state = Object(r, "k", {{"fingerprint", c.reported}});
    EXPECT_EQ(contradicted(cty::StringVal(c.key), state), c.want);
  }
}

using testing::Answer;
using testing::ErrorAnswer;
using testing::ScriptedHttp;

// A create whose answer is lost keeps the name it chose (Terraform taints the resource, and the
// next apply's read finds or forgets the key); one the cloud refused keeps nothing, so a name
// that someone else holds is never adopted and later deleted.
TEST(KeyPairCreate, ALostAnswerKeepsTheNameARefusalKeepsNothing) {
  struct Case {
    const char* what;
    std::function<void(ScriptedHttp&)> script;
    bool may_exist;
    const char* summary;
    bool cancelled = false;
  };
  const char* kFailed = "failed creating KeyPair: ";
  const std::vector<Case> cases = {
      {"connection breaks", [](ScriptedHttp& h) { h.ThenConnectionBreaks(); }, true, kFailed},
      {"503 page", [](ScriptedHttp& h) { h.Then(503, "<html>busy</html>"); }, true, kFailed},
      {"500 error document",
       [](ScriptedHttp& h) { h.Then(500, ErrorAnswer("Server.InternalError")); }, true, kFailed},
      {"200 with a broken body",
       [](ScriptedHttp& h) { h.Then(200, "<ImportKeyPairResponse><keyName>mykey001"); }, true,
       kFailed},
      {"200 without the key name",
       [](ScriptedHttp& h) {
         h.Then(200, Answer("ImportKeyPair", "<keyFingerprint>aa:bb</keyFingerprint>"));
       },
       true, "failed creating KeyPair: the answer holds no key name"},
      {"call cancelled", [](ScriptedHttp&) {}, true, kFailed, /*cancelled=*/true},
      {"400 name taken",
       [](ScriptedHttp& h) {
         h.Then(400, ErrorAnswer("Client.InvalidParameterDuplicate.KeyName"));
       },
       false, kFailed},
      {"403 refused",
       [](ScriptedHttp& h) { h.Then(403, ErrorAnswer("Client.SignatureDoesNotMatch")); }, false,
       kFailed},
  };
  const schema::Resource r = New();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto http = std::make_shared<ScriptedHttp>();
    c.script(*http);
    const auto client = testing::ScriptedClient(http);
    schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
    ASSERT_TRUE(d.Set("key_name", "mykey001").has_value());
    ASSERT_TRUE(d.Set("public_key", "QUJD").has_value());
    Context ctx = Context::Background().WithCancel();
    if (c.cancelled) ctx.Cancel();

    const schema::Diagnostics diags = create(ctx, d, client);
    ASSERT_EQ(diags.size(), 1u);
    EXPECT_TRUE(diags[0].IsError());
    EXPECT_THAT(diags[0].summary, ::testing::StartsWith(c.summary));
    if (c.may_exist) {
      EXPECT_EQ(d.Id(), "mykey001");
      EXPECT_THAT(diags[0].detail, ::testing::HasSubstr("\"mykey001\" may exist"));
    } else {
      EXPECT_EQ(d.Id(), "");
      EXPECT_THAT(diags[0].detail, ::testing::Not(::testing::HasSubstr("may exist")));
    }
  }
}

// Only a present, empty key list means the key is gone; an answer without the list is an error
// that keeps the resource.
TEST(KeyPairRead, OnlyAPresentEmptyListMeansGone) {
  struct Case {
    const char* what;
    int status;
    std::string body;
    std::string id_after;
    std::string error;  // "" = no diagnostic
  };
  const std::vector<Case> cases = {
      {"empty list", 200, Answer("DescribeKeyPairs", "<keySet/>"), "", ""},
      {"not-found code", 400, ErrorAnswer("Client.InvalidParameterNotFound.KeyPair"), "", ""},
      {"no list element", 200, Answer("DescribeKeyPairs", ""), "mykey01",
       "failed reading: the answer holds no keySet element"},
      {"server error", 500, ErrorAnswer("Server.InternalError"), "mykey01",
       "failed reading: operation error computing: DescribeKeyPairs"},
  };
  const schema::Resource r = New();
  const cty::Value stored = Object(r, "mykey01", {{"key_name", "mykey01"}, {"public_key", "QUJD"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(c.status, c.body);
    schema::ResourceData d(r, stored);
    const schema::Diagnostics diags = read(Context::Background(), d, testing::ScriptedClient(http));
    EXPECT_EQ(d.Id(), c.id_after);
    if (c.error.empty()) {
      EXPECT_TRUE(diags.empty());
    } else {
      ASSERT_EQ(diags.size(), 1u);
      EXPECT_THAT(diags[0].summary, ::testing::StartsWith(c.error));
    }
  }
}

}  // namespace
}  // namespace skelvane::provider::keypair
