// The DevOps client on the way back: documents with repeated, missing, null and mixed-case
// keys, strictly typed members, 64-bit sizes, integers out of range, error documents and the
// texts of decoding failures.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "sdk/runtime/errors.h"
#include "sdk/service/devops/api_client.h"
#include "sdk/service/devops/types/backups.h"
#include "sdk/service/devops/types/firewallgroups.h"
#include "sdk/service/devops/types/instances.h"
#include "sdk/service/devops/types/parametergroups.h"
#include "tests/sdk/service/devops/devops_test.h"

namespace skelvane::sdk::devops {
namespace {

using test::Answer;
using test::BaseOptions;
using test::CannedHttp;
using test::kCtx;

// A client whose every call gets `answer`.
Client Answering(HttpResponse answer) {
  auto http = std::make_shared<CannedHttp>();
  http->answer = std::move(answer);
  return Client::New(BaseOptions(http));
}

Result<GetInstanceOutput> GetInstance(std::string body) {
  GetInstanceInput in{.InstanceId = "gl1"};
  return Answering(Answer(200, std::move(body))).GetInstance(kCtx, &in);
}

// One document carries several oddities at once: a second key that differs only in case, nulls,
// unknown members at two levels and words after the closing brace. Decoding has to succeed despite
// all of them, so the first assertion already covers what the later lines do not name.
TEST(DevOpsAnswers, Instance) {
  auto out = GetInstance(R"({"instance":{
      "instanceId":"gl1","InstanceId":"other","diskSize":40,"state":"RUNNING",
      "networkConfig":{"networkId":"n-1","privateAddress":"10.0.0.5"},
      "objectStorageConfig":{"account":"a","region":"jp-east-1",
                             "bucketUseObjects":{"lfs":"l","packages":null}},
      "status":{"code":7,"name":"RUNNING"},
      "upgradableGitlabVersions":["16.2",null,"16.3"],
      "createTime":"not a time","unknown":{"x":1}},
    "instance2":1} trailing text)");
  ASSERT_TRUE(out) << out.error().message();
  const Instance& i = *out->Instance;
  EXPECT_EQ(i.InstanceId, "gl1");  // only the exact key counts
  EXPECT_EQ(i.DiskSize, 40);
  EXPECT_EQ(i.NetworkConfig->PrivateAddress, "10.0.0.5");
  EXPECT_EQ(i.ObjectStorageConfig->BucketUseObjects->Lfs, "l");
  EXPECT_FALSE(i.ObjectStorageConfig->BucketUseObjects->Packages);
  EXPECT_EQ(i.Status->Code, 7);
  // Times are kept as the text received; this value would fail the decode if it were parsed.
  EXPECT_EQ(i.CreateTime, "not a time");
  // List elements are plain strings with no unset state, so the null becomes "" and the list keeps
  // three entries, with "16.3" still at index 2.
  EXPECT_EQ(i.UpgradableGitlabVersions, (std::vector<std::string>{"16.2", "", "16.3"}));
  EXPECT_FALSE(i.Description);

  // Absent, null and empty answers give an output without an instance.
  for (const char* body : {"", "  ", "null", "{}", R"({"instance":null})", R"({"Instance":{}})"}) {
    // The last body has its key in the wrong case, which makes it an unknown member, so it ends
    // like {}. Success is asserted before the output is read, because an empty body is a valid
    // answer and not an error.
    auto empty = GetInstance(body);
    ASSERT_TRUE(empty) << body << ": " << empty.error().message();
    EXPECT_FALSE(empty->Instance) << body;
  }
  auto status = GetInstance(R"({"instance":{"status":{"code":null}}})");
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->Instance->Status);
  EXPECT_FALSE(status->Instance->Status->Code);
}

TEST(DevOpsAnswers, ListsAndMetrics) {
  // A null element becomes a default record instead of being dropped, so positions hold: "a", null
  // and {} give three entries, the second without an id.
  const Client client = Answering(Answer(200, R"({"instances":[{"instanceId":"a"},null,{}]})"));
  auto list = client.ListInstances(kCtx, nullptr);
  ASSERT_TRUE(list) << list.error().message();
  ASSERT_EQ(list->Instances->size(), 3u);
  EXPECT_EQ((*list->Instances)[0].InstanceId, "a");
  EXPECT_FALSE((*list->Instances)[1].InstanceId);

  // An empty list and a null one must stay apart: [] gives a set Instances with no elements, null
  // gives an unset one.
  auto empty = Answering(Answer(200, R"({"instances":[]})")).ListInstances(kCtx, nullptr);
  ASSERT_TRUE(empty && empty->Instances);
  EXPECT_TRUE(empty->Instances->empty());
  auto absent = Answering(Answer(200, R"({"instances":null})")).ListInstances(kCtx, nullptr);
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->Instances);

  GetInstanceMetricsInput in{
      .EndTime = "e", .InstanceId = "gl1", .MetricsName = "cpu", .StartTime = "s"};
  // JSON has no number for NaN or infinity, so they arrive as the strings "NaN" and "-Infinity" in
  // members that otherwise hold numbers such as -1.5.
  auto m = Answering(Answer(200, R"({"metrics":[{"maxValue":"NaN","minValue":-1.5,
      "value":"-Infinity","timestamp":"t","timezone":"UTC"}]})"))
               .GetInstanceMetrics(kCtx, &in);
  ASSERT_TRUE(m) << m.error().message();
  // NaN compares unequal even to itself, so an equality check could not pass here.
  EXPECT_TRUE(std::isnan(*(*m->Metrics)[0].MaxValue));
  EXPECT_EQ((*m->Metrics)[0].MinValue, -1.5);
  EXPECT_EQ((*m->Metrics)[0].Value, -HUGE_VAL);
}

TEST(DevOpsAnswers, FirewallGroupsAndRules) {
  GetFirewallGroupInput in{.FirewallGroupName = "fw1"};
  auto out = Answering(Answer(200, R"({"firewallGroup":{"firewallGroupName":"fw1",
      "state":"APPLIED","rules":[{"id":"r-1","port":22,"protocol":"TCP","cidrIp":"0.0.0.0/0",
      "state":"REVOKING"},null]}})"))
                 .GetFirewallGroup(kCtx, &in);
  ASSERT_TRUE(out) << out.error().message();
  const FirewallGroup& g = *out->FirewallGroup;
  EXPECT_EQ(g.State, "APPLIED");
  // The null after r-1 counts as a second rule, so code that walks Rules has to expect one without
  // an id.
  ASSERT_EQ(g.Rules->size(), 2u);
  EXPECT_EQ((*g.Rules)[0].Port, 22);
  EXPECT_EQ((*g.Rules)[0].State, "REVOKING");
  EXPECT_FALSE((*g.Rules)[1].Id);

  auto list = Answering(Answer(200, R"({"firewallGroups":[]})")).ListFirewallGroups(kCtx, nullptr);
  ASSERT_TRUE(list && list->FirewallGroups);
  EXPECT_TRUE(list->FirewallGroups->empty());

  // The group a delete answers with is returned; an empty answer is no error.
  DeleteFirewallGroupInput del{.FirewallGroupName = "fw1"};
  auto gone = Answering(Answer(200, R"({"firewallGroup":{"state":"DELETING"}})"))
                  .DeleteFirewallGroup(kCtx, &del);
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->FirewallGroup->State, "DELETING");
}

// Settings come back as name and value entries: values and names are texts only, the two
// switches booleans only, and a null among the allowed values keeps its place as "".
TEST(DevOpsAnswers, ParameterSettings) {
  GetParameterGroupInput in{.ParameterGroupName = "pg"};
  // The text is spliced into the JSON array as it stands, so an argument may hold several elements
  // separated by commas, or one that is not an object at all.
  auto get =
      [&](const std::string& parameter) {
        return Answering(Answer(200, R"({"parameterGroup":{"parameterGroupName":"pg",
        "parameters":[)" + parameter + "]}}"))
            .GetParameterGroup(kCtx, &in);
      };
  auto out = get(R"({"name":"ldap_enabled","value":null,"is_secret":false,
      "allowed_values":["true",null,"false"],"data_type":"boolean","Is_Modifiable":true},
      null,{"name":"smtp_user_name","value":"","is_modifiable":true,"allowed_values":[]})");
  ASSERT_TRUE(out) << out.error().message();
  const auto& ps = *out->ParameterGroup->Parameters;
  ASSERT_EQ(ps.size(), 3u);
  EXPECT_EQ(ps[0].Name, "ldap_enabled");
  // A null value leaves Value unset, whereas the "" of the third entry gives a set, empty text at
  // ps[2]. A caller can thus tell a setting without a value from one set to nothing.
  EXPECT_FALSE(ps[0].Value);
  // The switch is compared with false and not just tested, since an unset optional would also test
  // as false but does not equal it.
  EXPECT_EQ(ps[0].IsSecret, false);
  EXPECT_FALSE(ps[0].IsModifiable);  // "Is_Modifiable" is not the key
  EXPECT_EQ(ps[0].DataType, "boolean");
  EXPECT_EQ(ps[0].AllowedValues, (std::vector<std::string>{"true", "", "false"}));
  EXPECT_FALSE(ps[1].Name);
  EXPECT_EQ(ps[2].Value, "");
  EXPECT_EQ(ps[2].IsModifiable, true);
  ASSERT_TRUE(ps[2].AllowedValues);
  EXPECT_TRUE(ps[2].AllowedValues->empty());

  // The first five rows put a scalar of the wrong type into a member or list and must name both
  // the expected and the found type. The last two put a text where a list or a record stands, and
  // there the text itself is quoted: "a" gives "unexpected JSON type a".
  const struct {
    const char* parameter;
    const char* cause;
  } bad[] = {
      {R"({"is_secret":"false"})", "expected Boolean to be of type *bool, got string instead"},
      {R"({"is_modifiable":0})", "expected Boolean to be of type *bool, got number instead"},
      {R"({"value":636})", "expected String to be of type string, got number instead"},
      {R"({"value":true})", "expected String to be of type string, got boolean instead"},
      {R"({"allowed_values":[1]})", "expected String to be of type string, got number instead"},
      {R"({"allowed_values":"a"})", "unexpected JSON type a"},
      {R"("ldap_enabled")", "unexpected JSON type ldap_enabled"},
  };
  for (const auto& c : bad) {
    auto r = get(c.parameter);
    ASSERT_FALSE(r) << c.parameter;
    EXPECT_TRUE(r.error().message().ends_with(
        std::string("deserialization failed, failed to decode response body with invalid JSON, ") +
        c.cause))
        << r.error().message();
    EXPECT_NE(errors::as<DeserializationError>(r.error()), nullptr);
  }
}

TEST(DevOpsAnswers, IntegersAndSizes) {
  GetBackupInput in{.BackupId = "b-1"};
  auto backup = [&](const std::string& size) {
    return Answering(Answer(200, R"({"backup":{"backupId":"b-1","fileName":null,"fileSize":)" +
                                     size + "}}"))
        .GetBackup(kCtx, &in);
  };
  // A backup file beyond 2 GiB keeps its size.
  for (const auto& [text, want] : {std::pair{"0", 0LL}, std::pair{"4294967297", 4294967297LL},
                                   std::pair{"9007199254740993", 9007199254740993LL}}) {
    // 4294967297 is 2^32 + 1 and would come back as 1 from a 32-bit member. 9007199254740993 is
    // 2^53 + 1, which a double cannot hold, so it would come back one lower if the number passed
    // through a double on the way.
    auto out = backup(text);
    ASSERT_TRUE(out) << text << ": " << out.error().message();
    EXPECT_EQ(out->Backup->FileSize, want) << text;
    EXPECT_FALSE(out->Backup->FileName);
  }
  // Each of these breaks a different rule: 2.5 has a fraction, 1e3 is whole but written with an
  // exponent, "3" is a string, and 18446744073709551616 is 2^64, past the 64-bit range.
  for (const char* text : {"2.5", "1e3", "\"3\"", "18446744073709551616"}) {
    EXPECT_FALSE(backup(text)) << text;
  }

  // Every other integer out of its 32-bit range fails the decode; it is never cut down.
  GetBackupRuleInput rule{.BackupRuleName = "r"};
  // Both ends of the 32-bit range are accepted and the first value past the upper end is refused.
  // 4294967297 would become 1 if its high bits were dropped, a believable generation that hides
  // the loss. The last row fails on its type, a number where a text stands.
  const struct {
    const char* body;
    bool ok;
  } rules[] = {
      {R"({"backupRule":{"generation":2147483647,"backupTime":"0 3 * * *"}})", true},
      {R"({"backupRule":{"generation":-2147483648}})", true},
      {R"({"backupRule":{"generation":2147483648}})", false},
      {R"({"backupRule":{"generation":4294967297}})", false},
      {R"({"backupRule":{"backupTime":5}})", false},
  };
  for (const auto& c : rules) {
    auto out = Answering(Answer(200, c.body)).GetBackupRule(kCtx, &rule);
    EXPECT_EQ(static_cast<bool>(out), c.ok) << c.body;
  }
  GetFirewallGroupInput fw{.FirewallGroupName = "fw"};
  // 4294967318 is 2^32 + 22, so a cut to 32 bits would yield port 22 and look like a valid rule.
  auto port = Answering(Answer(200, R"({"firewallGroup":{"rules":[{"port":4294967318}]}})"))
                  .GetFirewallGroup(kCtx, &fw);
  ASSERT_FALSE(port);
  EXPECT_NE(port.error().message().find("out of range"), std::string::npos)
      << port.error().message();
}

// The deletes read nothing of their answer, but a body that is no JSON is no answer.
TEST(DevOpsAnswers, DeletesReadNothingOfAWellFormedBody) {
  for (const char* body : {"", "<html>gone</html>", R"({"backupRule":{"x":1}})"}) {
    // The string_view makes this a comparison of text; two char pointers would be compared by
    // address. The empty body and the one with a member nobody reads both count as success.
    const bool ok = body != std::string_view("<html>gone</html>");
    DeleteBackupRuleInput in{.BackupRuleName = "r"};
    EXPECT_EQ(static_cast<bool>(Answering(Answer(200, body)).DeleteBackupRule(kCtx, &in)), ok)
        << body;
    DeleteBackupInput b{.BackupId = "b"};
    EXPECT_EQ(static_cast<bool>(Answering(Answer(204, body)).DeleteBackup(kCtx, &b)), ok) << body;
    DeleteParameterGroupInput p{.ParameterGroupName = "p"};
    EXPECT_EQ(static_cast<bool>(Answering(Answer(200, body)).DeleteParameterGroup(kCtx, &p)), ok)
        << body;
  }
}

TEST(DevOpsAnswers, ErrorDocuments) {
  // A code is cut at ':' and loses what stands before the first '#'. A body code goes through this
  // twice, a#b#c to b#c to c, while a header code goes through it once and stops at b#c. A missing
  // code and a missing or empty message become UnknownError. The last row shows that a 200 answer
  // carrying an error document fails as well.
  const struct {
    const char* name;
    int status;
    const char* body;
    const char* header;  // X-Amzn-ErrorType, or null
    const char* code;
    const char* message;
  } cases[] = {
      {"not found", 404,
       R"({"code":"Client.InvalidParameterNotFound.FirewallGroup","message":"no group"})", nullptr,
       "Client.InvalidParameterNotFound.FirewallGroup", "no group"},
      {"header only, cleaned", 400, "", "InvalidParameter:extra", "InvalidParameter",
       "UnknownError"},
      {"nothing at all", 500, "", nullptr, "UnknownError", "UnknownError"},
      {"body code wins over the header", 400, R"({"code":"B","message":"m"})", "H", "B", "m"},
      {"__type with a namespace", 404, R"({"__type":"ns#NotFound","message":"gone"})", nullptr,
       "NotFound", "gone"},
      {"keys in any case", 400, R"({"CODE":"A","MESSAGE":"m"})", nullptr, "A", "m"},
      {"code cleaned twice", 400, R"({"code":"a#b#c"})", nullptr, "c", "UnknownError"},
      {"header cleaned once", 400, "", "a#b#c", "b#c", "UnknownError"},
      {"empty message", 400, R"({"code":"A","message":""})", nullptr, "A", "UnknownError"},
      {"status 300", 300, R"({"code":"Moved"})", nullptr, "Moved", "UnknownError"},
      {"a 2xx answer carrying the error document", 200,
       R"({"code":"Client.InvalidParameterNotFound.FirewallGroup","message":"no group"})", nullptr,
       "Client.InvalidParameterNotFound.FirewallGroup", "no group"},
  };
  for (const auto& c : cases) {
    std::vector<Headers::Entry> headers{{"X-Amzn-Requestid", "rid-9"}};
    if (c.header) headers.push_back({"X-Amzn-ErrorType", c.header});
    GetFirewallGroupInput in{.FirewallGroupName = "fw"};
    auto out = Answering(Answer(c.status, c.body, headers)).GetFirewallGroup(kCtx, &in);
    ASSERT_FALSE(out) << c.name;
    const auto* api = errors::as<ApiError>(out.error());
    ASSERT_NE(api, nullptr) << c.name << ": " << out.error().message();
    EXPECT_EQ(api->Code, c.code) << c.name;
    EXPECT_EQ(api->Message, c.message) << c.name;
    EXPECT_EQ(out.error().message(),
              fmt::format("operation error devops: GetFirewallGroup, https response error "
                          "StatusCode: {}, RequestID: rid-9, api error {}: {}",
                          c.status, c.code, c.message))
        << c.name;
  }
  // Error bodies that are no error document are decoding failures, not API errors.
  for (const char* body : {R"({"code":5})", "[1]", "\"busy\"", "<html>502</html>"}) {
    GetFirewallGroupInput in{.FirewallGroupName = "fw"};
    // Three of these bodies are valid JSON of the wrong shape, yet their text lacks the "with
    // invalid JSON" part that such bodies get on a 200 answer.
    auto out = Answering(Answer(502, body)).GetFirewallGroup(kCtx, &in);
    ASSERT_FALSE(out) << body;
    EXPECT_EQ(errors::as<ApiError>(out.error()), nullptr) << body;
    EXPECT_NE(
        out.error().message().find("deserialization failed, failed to decode response body, "),
        std::string::npos)
        << out.error().message();
  }
}

TEST(DevOpsAnswers, BrokenSuccessBodies) {
  // The text tells two failures apart. "failed to decode response body, " means that the body
  // could not be parsed, as with HTML or a document cut short; "with invalid JSON" means that it
  // parsed but a value has the wrong type, as with "20" for diskSize.
  const struct {
    const char* body;
    const char* text;
  } cases[] = {
      {"<html>oops</html>", "failed to decode response body, "},
      {R"({"instance":{"instanceId":"gl)", "failed to decode response body, "},
      {"\"busy\"", "failed to decode response body with invalid JSON, unexpected JSON type busy"},
      {"42", "failed to decode response body with invalid JSON, unexpected JSON type 42"},
      {R"({"instance":[]})",
       "failed to decode response body with invalid JSON, unexpected JSON type []"},
      {R"({"instance":{"diskSize":"20"}})",
       "failed to decode response body with invalid JSON, expected Integer to be json.Number, got "
       "string instead"},
      {R"({"instance":{"diskSize":20.5}})", "failed to decode response body with invalid JSON, "},
      {R"({"instance":{"networkConfig":[]}})",
       "failed to decode response body with invalid JSON, unexpected JSON type []"},
      {R"({"instance":{"upgradableGitlabVersions":[1]}})",
       "expected String to be of type string, got number instead"},
  };
  for (const auto& c : cases) {
    auto out = GetInstance(c.body);
    ASSERT_FALSE(out) << c.body;
    EXPECT_NE(out.error().message().find(c.text), std::string::npos)
        << c.body << ": " << out.error().message();
    const auto* de = errors::as<DeserializationError>(out.error());
    ASSERT_NE(de, nullptr) << c.body;
    EXPECT_FALSE(de->Snapshot.empty()) << c.body;
  }
  // The snapshot keeps the last 1024 bytes read.
  const std::string big =
      R"({"instance":{"description":")" + std::string(3000, 'x') + "\",\"diskSize\":\"1\"}}";
  // The mistake, a quoted diskSize, stands after 3000 characters of description, so the body is
  // larger than the snapshot and its tail is what must remain.
  auto out = GetInstance(big);
  ASSERT_FALSE(out);
  const auto* de = errors::as<DeserializationError>(out.error());
  ASSERT_NE(de, nullptr);
  EXPECT_EQ(de->Snapshot, big.substr(big.size() - 1024));
}

// Answers that no decoder may take whole into an error text: a record 100,000 arrays deep
// (about 200 KB: its parse or its naming used to overflow the stack), a 5 MB array where a record
// stands, and a parameter group whose "parameters" is an object holding the SMTP password. Each
// fails as a decode failure whose text is short, names only the kind of value found and shows
// no secret; its snapshot shows none either.
TEST(DevOpsAnswers, DeepLargeAndSecretValuesFailShort) {
  // The brackets balance, so the document is well formed; it is the depth that makes it end with
  // the text of a parse failure.
  const std::string deep =
      R"({"instance":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}";
  std::string large = R"({"instance":[)";
  while (large.size() < (std::size_t{5} << 20)) large += R"("Stored-Secret",)";
  // The closing 1 follows the last comma, so the document stays valid JSON and fails for its
  // shape, an array where the instance record stands, and not for its syntax.
  large += "1]}";
  // This body is far shorter than 1024 bytes, so an unmasked snapshot would hold it whole,
  // password included.
  const std::string parameters =
      R"({"parameterGroup":{"parameterGroupName":"pg","parameters":)"
      R"({"smtp_password":"Stored-Secret","smtp_address":"smtp.example.com"}}})";
  const struct {
    std::string body;
    bool group;
    const char* text;
  } cases[] = {
      {deep, false, "failed to decode response body, "},
      {large, false,
       "failed to decode response body with invalid JSON, unexpected JSON type array"},
      {parameters, true,
       "failed to decode response body with invalid JSON, unexpected JSON type object"},
  };
  for (const auto& c : cases) {
    // The two operations return different result types, so the error is copied out of either
    // branch and checked once below.
    std::optional<Error> failed;
    if (c.group) {
      GetParameterGroupInput in{.ParameterGroupName = "pg"};
      auto out = Answering(Answer(200, c.body)).GetParameterGroup(kCtx, &in);
      ASSERT_FALSE(out) << c.text;
      failed = out.error();
    } else {
      auto out = GetInstance(c.body);
      ASSERT_FALSE(out) << c.text;
      failed = out.error();
    }
    const std::string message = failed->message();
    // Failure output is cut to 500 characters, since the text under test could run to megabytes if
    // it quoted the value.
    EXPECT_NE(message.find(c.text), std::string::npos) << message.substr(0, 500);
    EXPECT_LT(message.size(), 400u) << message.substr(0, 500);
    EXPECT_EQ(message.find("Stored-Secret"), std::string::npos) << message.substr(0, 500);
    const auto* de = errors::as<DeserializationError>(*failed);
    ASSERT_NE(de, nullptr) << message.substr(0, 500);
    EXPECT_LE(de->Snapshot.size(), 1024u);
    if (c.group) { EXPECT_EQ(de->Snapshot.find("Stored-Secret"), std::string::npos) << de->Snapshot; }
  }
}

}  // namespace
}  // namespace skelvane::sdk::devops
