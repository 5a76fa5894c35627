// The DevOps client on the way out: pipeline, exact requests (method, escaped path, query, JSON
// body, content type), input validation with its nested paths, the settings document set by
// name, the endpoint table and the masked request log.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "sdk/internal/apidomain.h"
#include "sdk/runtime/errors.h"
#include "sdk/runtime/logging.h"
#include "sdk/runtime/shape/shape.h"
#include "sdk/runtime/steps.h"
#include "sdk/service/devops/api_client.h"
#include "sdk/service/devops/types/backups.h"
#include "sdk/service/devops/types/firewallgroups.h"
#include "sdk/service/devops/types/instances.h"
#include "sdk/service/devops/types/parametergroups.h"
#include "tests/sdk/capture_logger_test.h"
#include "tests/sdk/service/devops/devops_test.h"

namespace skelvane::sdk::devops {
namespace {

using test::Answer;
using test::BaseOptions;
using test::CannedHttp;
using test::Drop;
using test::kCtx;

using Call = std::function<Status(const Client&)>;

// Each call passes a null input and still ends in the error "stop", not in a validation error,
// even where the validation step is in the pipeline. What is compared is thus the assembled list
// of steps. Names are compared in order within each phase, so moving a step fails here as surely
// as adding or dropping one.
TEST(DevOpsClient, PipelineStepOrder) {
  auto phases = std::make_shared<std::vector<std::vector<std::string>>>();
  Options o = BaseOptions(std::make_shared<CannedHttp>());
  // The recorder goes into the options before the client is built from them.
  o.APIOptions.push_back(sdk::testing::RecordPhases(phases));
  const Client client = Client::New(o);
  using V = std::vector<std::string>;
  // Phases 2 to 5 are expected to be the same for each operation listed below; only the first
  // phase differs between them.
  const V tail[] = {{"ResolveEndpoint", "OperationSerializer"},
                    {"ClientRequestID", "ComputeContentLength", "ComputePayloadHash", "UserAgent"},
                    {"Retry", "RetryMetricsHeader", "Signing"},
                    sdk::testing::kDeserializeSteps};
  // Operations with required members carry the input validation step, last in the first phase. The
  // two list operations have nothing to check and so go without it.
  const V validated = {"RegisterServiceMetadata", "SetLogger", "OperationInputValidation"};
  const V plain = {"RegisterServiceMetadata", "SetLogger"};
  const struct {
    const char* op;
    Call call;
    V init;
  } cases[] = {
      {"CreateInstance", [](const Client& c) { return Drop(c.CreateInstance(kCtx, nullptr)); },
       validated},
      {"ListInstances", [](const Client& c) { return Drop(c.ListInstances(kCtx, nullptr)); },
       plain},
      {"ListFirewallGroups",
       [](const Client& c) { return Drop(c.ListFirewallGroups(kCtx, nullptr)); }, plain},
      {"DeleteBackup", [](const Client& c) { return Drop(c.DeleteBackup(kCtx, nullptr)); },
       validated},
  };
  for (const auto& c : cases) {
    // Starts each case with an empty record, so that the count of 5 below covers the phases of
    // this call alone.
    phases->clear();
    auto s = c.call(client);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().message(), "stop") << c.op;  // assembly errors come back unwrapped
    // Fatal on a mismatch, because the lines below index the phases 0 to 4.
    ASSERT_EQ(phases->size(), 5u);
    EXPECT_EQ((*phases)[0], c.init) << c.op;
    // tail leaves out the first phase, hence the shift by one: tail[0] is held against phase 1 and
    // tail[3] against phase 4.
    for (int i = 0; i < 4; ++i) EXPECT_EQ((*phases)[i + 1], tail[i]) << c.op;
  }
}

// The request of one call, with its body, or "-" for a request without body and content type.
struct RequestCase {
  const char* name;
  // Takes the client as an argument because CheckRequests builds a new one for each case. The
  // input struct lives inside the lambda, so it stays alive until the call has returned.
  Call call;
  const char* method;
  const char* path;  // as sent, escaped
  // Compared as text with the raw query, so key order and escaping both count. An empty string
  // stands for no query.
  const char* query;
  // The marker "-" is not the same as "{}": an operation whose input has body members sends an
  // empty object when none of them is set, while one without such members sends no body at all.
  const char* body;
};

// Runs each case against its own transport and client, so that nothing carries over between cases.
// The function returns void because the fatal ASSERT macros need that; a failed one leaves this
// function and skips the cases after it.
void CheckRequests(std::initializer_list<RequestCase> cases) {
  for (const auto& c : cases) {
    auto http = std::make_shared<CannedHttp>();
    // An empty object is enough of an answer for each listed operation to succeed, which lets the
    // checks below deal with the request alone.
    http->answer = Answer(200, "{}");
    const Client client = Client::New(BaseOptions(http));
    auto s = c.call(client);
    ASSERT_TRUE(s) << c.name << ": " << s.error().message();
    // Exactly one request: this guards the index below and also shows that the call was not sent
    // twice.
    ASSERT_EQ(http->sent.size(), 1u) << c.name;
    const HttpRequest& req = http->sent[0];
    EXPECT_EQ(req.Method, c.method) << c.name;
    EXPECT_EQ(req.EscapedPath(), c.path) << c.name;
    EXPECT_EQ(req.RawQuery, c.query) << c.name;
    // The string_view makes this a comparison of contents; two plain char pointers would be
    // compared by address.
    if (std::string_view(c.body) == "-") {
      EXPECT_TRUE(req.Body.empty()) << c.name;
      EXPECT_FALSE(req.Header.Has("Content-Type")) << c.name;
    } else {
      // The body is matched byte for byte, so the order of keys, the spacing and the escapes are
      // all part of the expectation.
      EXPECT_EQ(req.Body, c.body) << c.name;
      EXPECT_EQ(req.Header.Get("Content-Type"), "application/json") << c.name;
    }
    // The cases give no region, so BaseOptions has to supply jp-east-1 by default for this host to
    // match.
    EXPECT_EQ(req.Host, "jp-east-1.devops.api." + internal::APIDomain()) << c.name;
  }
}

TEST(DevOpsClient, InstanceRequests) {
  CheckRequests({
      {"create, every member, keys by member name",
       [](const Client& c) {
         CreateInstanceInput in{.DiskSize = 0,
                                .FirewallGroupName = "fw",
                                .InitialRootPassword = "pw\"\\\n\x01<&>é",
                                .InstanceId = "gl1",
                                .InstanceType = "c-large",
                                .ParameterGroupName = "pg",
                                .AvailabilityZone = "east-11",
                                .Description = "",
                                .NetworkConfig = RequestNetworkConfig{},
                                .ObjectStorageConfig = RequestObjectStorageConfig{
                                    .Account = "acct",
                                    .Region = "jp-east-1",
                                    .RequestBucketUseObjects = RequestBucketUseObjects{
                                        .ContainerRegistry = "", .Lfs = "", .Packages = ""}}};
         return Drop(c.CreateInstance(kCtx, &in));
       },
       "POST", "/v1/instances", "",
       R"({"availabilityZone":"east-11","description":"","diskSize":0,"firewallGroupName":"fw",)"
       R"("initialRootPassword":"pw\"\\\n\u0001<&>é","instanceId":"gl1","instanceType":"c-large",)"
       R"("networkConfig":{},"objectStorageConfig":{"account":"acct","region":"jp-east-1",)"
       R"("bucketUseObjects":{"containerRegistry":"","lfs":"","packages":""}},)"
       R"("parameterGroupName":"pg"})"},
      {"restore: backup id in the body, a negative disk size, no empty enumerations",
       [](const Client& c) {
         // The client puts no range on the disk size: -5 goes out as it is. The optional members
         // left unset leave no key behind.
         RestoreInstanceInput in{.BackupId = "b1",
                                 .DiskSize = -5,
                                 .FirewallGroupName = "fw",
                                 .InstanceId = "gl2",
                                 .InstanceType = "h2-large",
                                 .ParameterGroupName = "pg"};
         return Drop(c.RestoreInstance(kCtx, &in));
       },
       "POST", "/v1/instances:restore", "",
       R"({"backupId":"b1","diskSize":-5,"firewallGroupName":"fw","instanceId":"gl2",)"
       R"("instanceType":"h2-large","parameterGroupName":"pg"})"},
      {"list", [](const Client& c) { return Drop(c.ListInstances(kCtx, nullptr)); }, "GET",
       "/v1/instances", "", "-"},
      {"delete: a slash and a blank stay in one segment",
       [](const Client& c) {
         // The slash becomes %2F, as a bare one would split the name into two path segments. The
         // blank becomes %20 here, unlike in a query, where it becomes a plus sign.
         DeleteInstanceInput in{.InstanceId = "a/b c"};
         return Drop(c.DeleteInstance(kCtx, &in));
       },
       "DELETE", "/v1/instances/a%2Fb%20c", "", "-"},
      {"extend disk: a POST without body",
       [](const Client& c) {
         // InstanceId is used up by the path, followed by the action after a colon in the same
         // segment. With no body member in the input, neither a body nor a content type is sent,
         // although the method is POST.
         ExtendDiskInput in{.InstanceId = "gl1"};
         return Drop(c.ExtendDisk(kCtx, &in));
       },
       "POST", "/v1/instances/gl1:extendDisk", "", "-"},
      {"reboot",
       [](const Client& c) {
         RebootInstanceInput in{.InstanceId = "gl1"};
         return Drop(c.RebootInstance(kCtx, &in));
       },
       "POST", "/v1/instances/gl1:reboot", "", "-"},
      {"get",
       [](const Client& c) {
         // Escaping works on UTF-8 bytes: é is the two bytes C3 A9 and gives %C3%A9.
         GetInstanceInput in{.InstanceId = "é"};
         return Drop(c.GetInstance(kCtx, &in));
       },
       "GET", "/v1/instances/%C3%A9", "", "-"},
      {"metrics: query keys sorted, a blank as +, a colon escaped, an empty value kept",
       [](const Client& c) {
         // Two members fill path segments and the other two go to the query, none to both. The
         // time "2024-01-01 10:00" becomes 2024-01-01+10%3A00, and the end time, set but empty,
         // keeps its key as "endTime=".
         GetInstanceMetricsInput in{.EndTime = "",
                                    .InstanceId = "gl1",
                                    .MetricsName = "cpu",
                                    .StartTime = "2024-01-01 10:00"};
         return Drop(c.GetInstanceMetrics(kCtx, &in));
       },
       "GET", "/v1/instances/gl1/metrics/cpu", "endTime=&startTime=2024-01-01+10%3A00", "-"},
      {"update with the name alone sends {}",
       [](const Client& c) {
         // The name is bound to the path and not repeated in the body. Since the operation has
         // body members, an empty object is sent rather than nothing.
         UpdateInstanceInput in{.InstanceId = "gl1"};
         return Drop(c.UpdateInstance(kCtx, &in));
       },
       "PUT", "/v1/instances/gl1", "", "{}"},
      {"update: an empty description is sent, an empty type is not",
       [](const Client& c) {
         // Two kinds of empty: a plain text that is set to "" is a value and is sent, while an
         // enumeration holding "" counts as not set and gets no key.
         UpdateInstanceInput in{.InstanceId = "gl1", .Description = "", .InstanceType = ""};
         return Drop(c.UpdateInstance(kCtx, &in));
       },
       "PUT", "/v1/instances/gl1", "", R"({"description":""})"},
      {"network interface without a network sends {}",
       [](const Client& c) {
         // The same rule as for the update above: the input could carry a body member, so the body
         // is {} and the content type is present.
         UpdateNetworkInterfaceInput in{.InstanceId = "gl1"};
         return Drop(c.UpdateNetworkInterface(kCtx, &in));
       },
       "POST", "/v1/instances/gl1:updateNetworkInterface", "", "{}"},
      {"alert",
       [](const Client& c) {
         SetupAlertInput in{.InstanceId = "gl1", .To = "ops@example.com"};
         return Drop(c.SetupAlert(kCtx, &in));
       },
       "POST", "/v1/instances/gl1:setupAlert", "", R"({"to":"ops@example.com"})"},
      {"upgrade",
       [](const Client& c) {
         UpgradeInstanceInput in{.InstanceId = "gl1", .GitlabVersion = "16.1"};
         return Drop(c.UpgradeInstance(kCtx, &in));
       },
       "POST", "/v1/instances/gl1:upgrade", "", R"({"gitlabVersion":"16.1"})"},
  });
}

// Here too the settled points are which members land in the path, the query or the body, and what
// an empty value turns into in each of those places.
TEST(DevOpsClient, FirewallParameterAndBackupRequests) {
  CheckRequests({
      {"create group: keys in member-name order, an unknown zone as given",
       [](const Client& c) {
         // The zone is passed on without a check against known values. The group name is given
         // first but written last, since A and D sort before F.
         CreateFirewallGroupInput in{
             .FirewallGroupName = "fw1", .AvailabilityZone = "mars-1", .Description = ""};
         return Drop(c.CreateFirewallGroup(kCtx, &in));
       },
       "POST", "/v1/firewallGroups", "",
       R"({"availabilityZone":"mars-1","description":"","firewallGroupName":"fw1"})"},
      {"create group, an empty zone left out",
       [](const Client& c) {
         // The empty zone is treated like an unset one, in contrast to the empty description in
         // the case above, which was sent.
         CreateFirewallGroupInput in{.FirewallGroupName = "fw1", .AvailabilityZone = ""};
         return Drop(c.CreateFirewallGroup(kCtx, &in));
       },
       "POST", "/v1/firewallGroups", "", R"({"firewallGroupName":"fw1"})"},
      {"update group",
       [](const Client& c) {
         // The two names have separate roles: FirewallGroupName picks the group through the path,
         // and ChangedFirewallGroupName carries the new name in the body.
         UpdateFirewallGroupInput in{
             .FirewallGroupName = "fw1", .ChangedFirewallGroupName = "fw2", .Description = "d"};
         return Drop(c.UpdateFirewallGroup(kCtx, &in));
       },
       "PUT", "/v1/firewallGroups/fw1", "",
       R"({"changedFirewallGroupName":"fw2","description":"d"})"},
      {"delete group",
       [](const Client& c) {
         DeleteFirewallGroupInput in{.FirewallGroupName = "fw1"};
         return Drop(c.DeleteFirewallGroup(kCtx, &in));
       },
       "DELETE", "/v1/firewallGroups/fw1", "", "-"},
      {"authorize: rules in list order, keys by member name, 0 and empty kept",
       [](const Client& c) {
         // Sorting applies to the keys inside a rule, not to the rules, which keep their list
         // order. Port 0 in the first rule is written, while the third rule, with no port set, has
         // no port key. The protocol's letter case is left as given.
         AuthorizeFirewallRulesInput in{
             .FirewallGroupName = "fw1",
             .Rules = std::vector<RequestRules>{
                 {.CidrIp = "10.0.0.0/16", .Protocol = "TCP", .Description = "", .Port = 0},
                 {.CidrIp = "192.0.2.1", .Protocol = "icmp", .Port = -1},
                 {.CidrIp = "198.51.100.0/24", .Protocol = "TCP"}}};
         return Drop(c.AuthorizeFirewallRules(kCtx, &in));
       },
       "POST", "/v1/firewallGroups/fw1/rules", "",
       R"({"rules":[{"cidrIp":"10.0.0.0/16","description":"","port":0,"protocol":"TCP"},)"
       R"({"cidrIp":"192.0.2.1","port":-1,"protocol":"icmp"},)"
       R"({"cidrIp":"198.51.100.0/24","protocol":"TCP"}]})"},
      {"authorize an empty list",
       [](const Client& c) {
         // A list that is present but empty counts as set: it passes validation and is written as
         // []. Leaving the list unset is an error instead, as the Validation test shows.
         AuthorizeFirewallRulesInput in{.FirewallGroupName = "fw1",
                                        .Rules = std::vector<RequestRules>{}};
         return Drop(c.AuthorizeFirewallRules(kCtx, &in));
       },
       "POST", "/v1/firewallGroups/fw1/rules", "", R"({"rules":[]})"},
      {"revoke: the IDs in one value, the comma escaped",
       [](const Client& c) {
         // Ids is a single text, not a list, so the comma belongs to the value and is escaped to
         // %2C; there is one "ids" key however many IDs it names.
         RevokeFirewallRulesInput in{.FirewallGroupName = "fw1", .Ids = "r-1,r-2"};
         return Drop(c.RevokeFirewallRules(kCtx, &in));
       },
       "DELETE", "/v1/firewallGroups/fw1/rules", "ids=r-1%2Cr-2", "-"},
      {"revoke with an empty text",
       [](const Client& c) {
         // Set but empty is enough to pass validation, and the key is still sent, with nothing
         // after the equals sign.
         RevokeFirewallRulesInput in{.FirewallGroupName = "fw1", .Ids = ""};
         return Drop(c.RevokeFirewallRules(kCtx, &in));
       },
       "DELETE", "/v1/firewallGroups/fw1/rules", "ids=", "-"},
      {"create parameter group",
       [](const Client& c) {
         // An empty group name is accepted here because it travels in the body. In operations that
         // put it in the path the encoder refuses it, as EmptyPathLabels shows.
         CreateParameterGroupInput in{.ParameterGroupName = "", .Description = "d"};
         return Drop(c.CreateParameterGroup(kCtx, &in));
       },
       "POST", "/v1/parameterGroups", "", R"({"description":"d","parameterGroupName":""})"},
      {"update parameter group: an empty settings document",
       [](const Client& c) {
         // A settings record with no setting in it is still a present member, so "parameters"
         // appears as {} rather than being dropped.
         UpdateParameterGroupInput in{.ParameterGroupName = "pg",
                                      .ChangedParameterGroupName = "pg2",
                                      .Description = "d",
                                      .Parameters = RequestParameters{}};
         return Drop(c.UpdateParameterGroup(kCtx, &in));
       },
       "PUT", "/v1/parameterGroups/pg", "",
       R"({"changedParameterGroupName":"pg2","description":"d","parameters":{}})"},
      {"list parameter groups",
       [](const Client& c) { return Drop(c.ListParameterGroups(kCtx, nullptr)); }, "GET",
       "/v1/parameterGroups", "", "-"},
      {"create backup rule",
       [](const Client& c) {
         // InstanceId is required, but required only means set: the empty text passes and is sent.
         CreateBackupRuleInput in{.BackupRuleName = "r", .InstanceId = "", .Description = "d"};
         return Drop(c.CreateBackupRule(kCtx, &in));
       },
       "POST", "/v1/backupRules", "",
       R"({"backupRuleName":"r","description":"d","instanceId":""})"},
      {"update backup rule alone",
       [](const Client& c) {
         // The rule name goes to the path, which leaves the body members unset and the body as {}.
         UpdateBackupRuleInput in{.BackupRuleName = "r"};
         return Drop(c.UpdateBackupRule(kCtx, &in));
       },
       "PUT", "/v1/backupRules/r", "", "{}"},
      {"delete backup rule",
       [](const Client& c) {
         DeleteBackupRuleInput in{.BackupRuleName = "r"};
         return Drop(c.DeleteBackupRule(kCtx, &in));
       },
       "DELETE", "/v1/backupRules/r", "", "-"},
      {"list backup rules", [](const Client& c) { return Drop(c.ListBackupRules(kCtx, nullptr)); },
       "GET", "/v1/backupRules", "", "-"},
      {"get backup",
       [](const Client& c) {
         GetBackupInput in{.BackupId = "b-1"};
         return Drop(c.GetBackup(kCtx, &in));
       },
       "GET", "/v1/backups/b-1", "", "-"},
      {"list backups", [](const Client& c) { return Drop(c.ListBackups(kCtx, nullptr)); }, "GET",
       "/v1/backups", "", "-"},
  });
}

// Settings are set by their member name, which is the Pascal case of the snake-case key; the
// document is written in the order of the keys, whatever order they were set in.
TEST(DevOpsClient, SettingsDocumentByName) {
  RequestParameters p;
  // The record's static description drives both access by name here and the walk over all members
  // in the next test.
  const shape::RecordInfo& info = RequestParameters::kShape;
  // Pins the number of settings, so adding or removing a member means changing this figure too.
  EXPECT_EQ(info.size(), 174u);
  EXPECT_TRUE(shape::SetText(info, &p, "SmtpUserName", "mailer"));
  EXPECT_TRUE(shape::SetText(info, &p, "LdapServersHost2", "ldap2.example.com"));
  // Setting a text to "" still sets it: the key appears in the document below with an empty value.
  EXPECT_TRUE(shape::SetText(info, &p, "GitlabEmailFrom", ""));
  EXPECT_TRUE(shape::SetText(info, &p, "LdapEnabled", "true"));
  EXPECT_TRUE(shape::SetText(info, &p, "LdapServersPort", "636"));
  // Covers a long name with a digit at its end and a value with quotes: in the body the quotes are
  // escaped and the slashes are not.
  EXPECT_TRUE(shape::SetText(info, &p, "OmniauthProvidersSamlIdpSsoTargetUrl5", "https://x/\"q\""));
  EXPECT_TRUE(shape::SetText(info, &p, "LdapServersBindDn", "cn=admin"));
  // Letter case counts; no acronym is written in capitals.
  EXPECT_FALSE(shape::SetText(info, &p, "LdapServersBindDN", "x"));
  // The key used in the document is not accepted as a name; lookup goes by member name alone, and
  // an unknown name is reported by a false result.
  EXPECT_FALSE(shape::SetText(info, &p, "ldap_servers_host", "x"));
  EXPECT_FALSE(shape::SetText(info, &p, "Nothing", "x"));
  // Setting by name writes the ordinary struct member, so both ways of access see the same value.
  EXPECT_EQ(p.LdapServersHost2, "ldap2.example.com");

  auto http = std::make_shared<CannedHttp>();
  http->answer = Answer(200, "{}");
  const Client client = Client::New(BaseOptions(http));
  // The record is handed over after all settings are made. The group name goes to the path, which
  // leaves "parameters" as the only key in the body.
  UpdateParameterGroupInput in{.ParameterGroupName = "pg", .Parameters = p};
  ASSERT_TRUE(client.UpdateParameterGroup(kCtx, &in));
  ASSERT_EQ(http->sent.size(), 1u);
  // Switches and numbers travel as texts like every setting.
  EXPECT_EQ(http->sent[0].Body,
            R"({"parameters":{"gitlab_email_from":"","ldap_enabled":"true",)"
            R"("ldap_servers_bind_dn":"cn=admin","ldap_servers_host_2":"ldap2.example.com",)"
            R"("ldap_servers_port":"636",)"
            R"("omniauth_providers_saml_idp_sso_target_url_5":"https://x/\"q\"",)"
            R"("smtp_user_name":"mailer"}})");
}

// Every key of the settings document is the snake case of its member's name.
TEST(DevOpsClient, SettingsDocumentKeys) {
  // Derives each key again from the member name and compares it with the table, so a misspelt key
  // or name in any of the entries shows up by name.
  const shape::RecordInfo& info = RequestParameters::kShape;
  for (std::size_t i = 0; i < info.size(); ++i) {
    const std::string name = info.member(i).name();
    std::string key;
    for (std::size_t k = 0; k < name.size(); ++k) {
      const char ch = name[k];
      // True only at the first digit of a run, so a run of digits gets a single underscore before
      // it: Host2 gives host_2, and an ending 12 would give _12, not _1_2.
      const bool digit_start = std::isdigit(static_cast<unsigned char>(ch)) && k > 0 &&
                               !std::isdigit(static_cast<unsigned char>(name[k - 1]));
      // Each capital starts a new word, so LdapServersBindDn gives ldap_servers_bind_dn, whereas a
      // name ending in DN would give d_n. The test on k keeps an underscore from the front.
      if (k > 0 && (std::isupper(static_cast<unsigned char>(ch)) || digit_start)) key += '_';
      // The cast to unsigned char is needed because the character functions are undefined for
      // negative values, which a plain char can hold.
      key += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    EXPECT_EQ(info.member(i).key(), key) << name;
    // Checked in both directions: a key containing "password" must be marked secret, and no other
    // key may be. A new password setting without the mark fails here.
    EXPECT_EQ(info.member(i).secret(), key.find("password") != std::string::npos) << name;
    if (i > 0) {
      // Strictly ascending, so this rules out duplicate keys as well as entries out of order; the
      // document's key order relies on it.
      EXPECT_LT(std::string(info.member(i - 1).key()), key);
    }
  }
}

// A null input is reported like an input with nothing set. All missing members are gathered into
// one error, with their count first and then one line each in member-name order.
TEST(DevOpsClient, Validation) {
  const struct {
    const char* name;
    Call call;
    // The end of the message from the count line on. Because of that line, an extra missing member
    // cannot slip by unnoticed.
    const char* text;
  } cases[] = {
      {"create instance, nothing set",
       [](const Client& c) { return Drop(c.CreateInstance(kCtx, nullptr)); },
       "6 validation error(s) found.\n"
       "- missing required field, CreateInstanceInput.DiskSize.\n"
       "- missing required field, CreateInstanceInput.FirewallGroupName.\n"
       "- missing required field, CreateInstanceInput.InitialRootPassword.\n"
       "- missing required field, CreateInstanceInput.InstanceId.\n"
       "- missing required field, CreateInstanceInput.InstanceType.\n"
       "- missing required field, CreateInstanceInput.ParameterGroupName.\n"},
      {"create instance: 0 and the empty name pass, an empty type does not",
       [](const Client& c) {
         // Required means set, so the disk size 0 and the empty instance name count as given. An
         // empty enumeration counts as missing, which leaves exactly one error.
         CreateInstanceInput in{.DiskSize = 0,
                                .FirewallGroupName = "f",
                                .InitialRootPassword = "root-pw-1",
                                .InstanceId = "",
                                .InstanceType = "",
                                .ParameterGroupName = "g"};
         return Drop(c.CreateInstance(kCtx, &in));
       },
       "1 validation error(s) found.\n"
       "- missing required field, CreateInstanceInput.InstanceType.\n"},
      {"restore instance, nothing set",
       [](const Client& c) { return Drop(c.RestoreInstance(kCtx, nullptr)); },
       "6 validation error(s) found.\n"
       "- missing required field, RestoreInstanceInput.BackupId.\n"
       "- missing required field, RestoreInstanceInput.DiskSize.\n"
       "- missing required field, RestoreInstanceInput.FirewallGroupName.\n"
       "- missing required field, RestoreInstanceInput.InstanceId.\n"
       "- missing required field, RestoreInstanceInput.InstanceType.\n"
       "- missing required field, RestoreInstanceInput.ParameterGroupName.\n"},
      {"metrics with the instance alone",
       [](const Client& c) {
         // Members bound for the path (MetricsName) and for the query (the two times) are checked
         // in the same way and reported together.
         GetInstanceMetricsInput in{.InstanceId = "gl1"};
         return Drop(c.GetInstanceMetrics(kCtx, &in));
       },
       "3 validation error(s) found.\n"
       "- missing required field, GetInstanceMetricsInput.EndTime.\n"
       "- missing required field, GetInstanceMetricsInput.MetricsName.\n"
       "- missing required field, GetInstanceMetricsInput.StartTime.\n"},
      {"authorize: nested rules by index",
       [](const Client& c) {
         // The count is 1 for the group name plus 2 for each of the two rules, 5 in all. Inside a
         // rule an empty CidrIp is reported as missing, unlike the empty texts at the top level.
         // Port and description may be absent.
         AuthorizeFirewallRulesInput in{.Rules = std::vector<RequestRules>{{}, {.CidrIp = ""}}};
         return Drop(c.AuthorizeFirewallRules(kCtx, &in));
       },
       "5 validation error(s) found.\n"
       "- missing required field, AuthorizeFirewallRulesInput.FirewallGroupName.\n"
       "- missing required field, AuthorizeFirewallRulesInput.Rules[0].CidrIp.\n"
       "- missing required field, AuthorizeFirewallRulesInput.Rules[0].Protocol.\n"
       "- missing required field, AuthorizeFirewallRulesInput.Rules[1].CidrIp.\n"
       "- missing required field, AuthorizeFirewallRulesInput.Rules[1].Protocol.\n"},
      {"authorize without a list",
       [](const Client& c) {
         // With no list there are no elements to descend into, so the error names the list itself,
         // without an index.
         AuthorizeFirewallRulesInput in{.FirewallGroupName = "fw"};
         return Drop(c.AuthorizeFirewallRules(kCtx, &in));
       },
       "1 validation error(s) found.\n"
       "- missing required field, AuthorizeFirewallRulesInput.Rules.\n"},
      {"revoke without IDs",
       [](const Client& c) {
         // The counterpart of the revoke request with an empty text: unset is refused, empty is
         // sent.
         RevokeFirewallRulesInput in{.FirewallGroupName = "fw"};
         return Drop(c.RevokeFirewallRules(kCtx, &in));
       },
       "1 validation error(s) found.\n"
       "- missing required field, RevokeFirewallRulesInput.Ids.\n"},
      {"create backup rule, nothing set",
       [](const Client& c) { return Drop(c.CreateBackupRule(kCtx, nullptr)); },
       "2 validation error(s) found.\n"
       "- missing required field, CreateBackupRuleInput.BackupRuleName.\n"
       "- missing required field, CreateBackupRuleInput.InstanceId.\n"},
      {"get backup, nothing set", [](const Client& c) { return Drop(c.GetBackup(kCtx, nullptr)); },
       "1 validation error(s) found.\n- missing required field, GetBackupInput.BackupId.\n"},
      {"get parameter group, nothing set",
       [](const Client& c) { return Drop(c.GetParameterGroup(kCtx, nullptr)); },
       "1 validation error(s) found.\n"
       "- missing required field, GetParameterGroupInput.ParameterGroupName.\n"},
  };
  for (const auto& c : cases) {
    auto http = std::make_shared<CannedHttp>();
    const Client client = Client::New(BaseOptions(http));
    auto s = c.call(client);
    ASSERT_FALSE(s) << c.name;
    // The type can still be found beneath the operation's prefix, so callers can tell bad input
    // from other failures without reading the text.
    EXPECT_NE(errors::as<InvalidParamsError>(s.error()), nullptr) << c.name;
    // The start and the end of the message are checked separately, which leaves the wording
    // between them open.
    EXPECT_TRUE(s.error().message().ends_with(c.text)) << c.name << ": " << s.error().message();
    EXPECT_TRUE(s.error().message().starts_with("operation error devops: ")) << c.name;
    // The input is refused before anything reaches the transport, which is why no answer is set up
    // for it.
    EXPECT_TRUE(http->sent.empty()) << c.name;
  }
}

// A present but empty label passes validation and stops in the encoder; nothing is sent.
TEST(DevOpsClient, EmptyPathLabels) {
  const struct {
    Call call;
    // The member the encoder has to name in its error.
    const char* member;
  } cases[] = {
      {[](const Client& c) {
         GetInstanceInput in{.InstanceId = ""};
         return Drop(c.GetInstance(kCtx, &in));
       },
       "InstanceId"},
      {[](const Client& c) {
         // The times are filled in so that validation has nothing to report and the empty metrics
         // name is what stops the call.
         GetInstanceMetricsInput in{
             .EndTime = "e", .InstanceId = "gl1", .MetricsName = "", .StartTime = "s"};
         return Drop(c.GetInstanceMetrics(kCtx, &in));
       },
       "MetricsName"},
      {[](const Client& c) {
         // With both labels empty the error names InstanceId, the one that comes first in the
         // path.
         GetInstanceMetricsInput in{
             .EndTime = "e", .InstanceId = "", .MetricsName = "", .StartTime = "s"};
         return Drop(c.GetInstanceMetrics(kCtx, &in));
       },
       "InstanceId"},
      {[](const Client& c) {
         GetFirewallGroupInput in{.FirewallGroupName = ""};
         return Drop(c.GetFirewallGroup(kCtx, &in));
       },
       "FirewallGroupName"},
      {[](const Client& c) {
         DeleteParameterGroupInput in{.ParameterGroupName = ""};
         return Drop(c.DeleteParameterGroup(kCtx, &in));
       },
       "ParameterGroupName"},
      {[](const Client& c) {
         // The label rule holds as well for an operation that also writes a body.
         UpdateBackupRuleInput in{.BackupRuleName = ""};
         return Drop(c.UpdateBackupRule(kCtx, &in));
       },
       "BackupRuleName"},
      {[](const Client& c) {
         DeleteBackupInput in{.BackupId = ""};
         return Drop(c.DeleteBackup(kCtx, &in));
       },
       "BackupId"},
  };
  for (const auto& c : cases) {
    auto http = std::make_shared<CannedHttp>();
    const Client client = Client::New(BaseOptions(http));
    auto s = c.call(client);
    ASSERT_FALSE(s) << c.member;
    // The phrase "serialization failed" is expected twice in a row, so both layers that add it are
    // part of the checked text.
    EXPECT_TRUE(s.error().message().ends_with(
        std::string("serialization failed: serialization failed: input member ") + c.member +
        " must not be empty"))
        << s.error().message();
    EXPECT_TRUE(http->sent.empty()) << c.member;
  }
}

TEST(DevOpsClient, Endpoints) {
  // For the prefixed region the error names jp-east-1, the region without its "fips-" part. An
  // empty region fails with a message of its own.
  const struct {
    const char* region;
    const char* host;  // under the API domain; null: resolution fails with `error`
    const char* error;
  } cases[] = {
      {"jp-east-1", "jp-east-1.devops.api.", nullptr},
      {"jp-east-2", "jp-east-2.devops.api.", nullptr},
      {"eu-central-1", "eu-central-1.devops.api.", nullptr},
      {"fips-jp-east-1", nullptr, "unable to resolve endpoint for region: jp-east-1"},
      {"", nullptr, "an AWS region is required, but was not found"},
  };
  for (const auto& c : cases) {
    auto http = std::make_shared<CannedHttp>();
    http->answer = Answer(200, "{}");
    const Client client = Client::New(BaseOptions(http, c.region));
    // Listing backups needs no input, so a null one gets past the first steps and the region alone
    // decides the result.
    auto s = Drop(client.ListBackups(kCtx, nullptr));
    if (c.host) {
      ASSERT_TRUE(s) << c.region << ": " << s.error().message();
      // With at(), an empty list throws and fails the test instead of reading past the end.
      const HttpRequest& req = http->sent.at(0);
      EXPECT_EQ(req.Scheme, "https");
      EXPECT_EQ(req.Host, c.host + internal::APIDomain());
      // A missing header turns into an empty text, so the search below fails with a message
      // instead of reading an empty optional.
      const std::string auth(req.Header.Get("Authorization").value_or(""));
      // The signature's scope has to name the same region as the host, for example
      // /jp-east-2/devops/aws4_request.
      EXPECT_NE(auth.find(std::string("/") + c.region + "/devops/aws4_request"), std::string::npos)
          << auth;
      const std::string agent(req.Header.Get("User-Agent").value_or(""));
      // The version is written out here, so it must be changed together with the client's.
      EXPECT_NE(agent.find("api/devops/1.27.0"), std::string::npos) << agent;
      // The first of one attempt: the options from BaseOptions allow no retry.
      EXPECT_EQ(req.Header.Get("Amz-Sdk-Request"), "attempt=1; max=1");
    } else {
      ASSERT_FALSE(s) << c.region;
      // The whole message is compared, including the operation's name, so changed wording at any
      // level fails here.
      EXPECT_EQ(s.error().message(), std::string("operation error devops: ListBackups, failed to "
                                                 "resolve service endpoint, ") +
                                         c.error);
      EXPECT_TRUE(http->sent.empty());
    }
  }
}

// The request and response log: bodies shown, the root password, LDAP and SMTP passwords and
// the signature masked.
TEST(DevOpsClient, LogMasksSecrets) {
  auto http = std::make_shared<CannedHttp>();
  // One answer serves both calls below: the parameter group update also succeeds on it, although
  // it holds an instance.
  http->answer = Answer(200, R"({"instance":{"instanceId":"gl1"}})");
  auto logger = std::make_shared<sdk::testing::CaptureLogger>();
  Options o = BaseOptions(http);
  o.Logger = logger;
  // The modes are flags joined with a bitwise or. Both bodies are logged, as secrets can turn up
  // on either side.
  o.ClientLogMode = LogRequestWithBody | LogResponseWithBody;
  const Client client = Client::New(o);
  CreateInstanceInput in{.DiskSize = 40,
                         .FirewallGroupName = "fw",
                         .InitialRootPassword = "Root-Secret-1",
                         .InstanceId = "gl1",
                         .InstanceType = "c-large",
                         .ParameterGroupName = "pg"};
  ASSERT_TRUE(client.CreateInstance(kCtx, &in));
  // Two secrets from different groups of settings, one of them with a numbered name. The host set
  // next is no secret and has to stay readable.
  RequestParameters p{.LdapServersPassword3 = "Ldap-Secret-3", .SmtpPassword = "Smtp-Secret"};
  p.LdapServersHost = "ldap.example.com";
  UpdateParameterGroupInput up{.ParameterGroupName = "pg", .Parameters = p};
  ASSERT_TRUE(client.UpdateParameterGroup(kCtx, &up));
  // Joins the entries into one text, so the searches below cover the requests and answers of both
  // calls.
  std::string log;
  for (const auto& e : logger->entries) log += e + "\n";
  for (const char* secret : {"Root-Secret-1", "Ldap-Secret-3", "Smtp-Secret"}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in\n" << log;
  }
  // Masking replaces the value and keeps the key, so the log still shows that a password was sent.
  EXPECT_NE(log.find(R"("initialRootPassword":"****")"), std::string::npos) << log;
  // Only marked members are masked; the rest of the settings document stays legible.
  EXPECT_NE(log.find(R"("ldap_servers_host":"ldap.example.com")"), std::string::npos) << log;
  EXPECT_NE(log.find(R"("instanceId":"gl1")"), std::string::npos) << log;
  // The authorization header is still logged, with only its signature replaced.
  EXPECT_NE(log.find("Signature=****"), std::string::npos) << log;
}

// An answer that quotes the signed request (its authorization header: the access key of the
// credential and the signature) shows neither in the error, the start of the answer it keeps, or
// the log: a gateway's line of text without an error document, and an error document; for an
// operation that has no secret of its own.
TEST(DevOpsClient, QuotedSigningMasked) {
  // Each page is a status and a function that wraps the quoted text. In the second, dump() adds
  // the surrounding quotes and the escapes, which is why the literal before it ends at the colon.
  const sdk::testing::QuotingPage pages[] = {
      {502, [](const std::string& q) { return "502 Bad Gateway: " + q; }},
      {400,
       [](const std::string& q) {
         return R"({"code":"Client.Bad","message":)" + nlohmann::json(q).dump() + "}";
       }},
  };
  // The helper supplies the transport and the logger, and the lambda makes one call with them.
  // GetInstance has no secret member, so the masking cannot depend on the request's own input.
  sdk::testing::ExpectQuotedSigningMasked(pages, [](auto http, auto logger) {
    Options o = BaseOptions(http);
    o.Logger = logger;
    o.ClientLogMode = LogRequestWithBody | LogResponseWithBody;
    GetInstanceInput in{.InstanceId = "gl1"};
    return Drop(Client::New(o).GetInstance(kCtx, &in));
  });
}

// The initial root password the service quotes back in an error is masked in the error text and
// in the logged answer; "initialRootPassword", a key only requests carry, is masked in an answer.
TEST(DevOpsClient, EchoedPasswordAndRequestKeysInAnswersMasked) {
  // The two answers need different handling. In the 400 the password stands in running text, with
  // no key to go by, so it has to be found by its value. In the 200 the stored password differs
  // from the one sent, so only its key gives it away.
  for (const auto& [status, body] : std::vector<std::pair<int, std::string>>{
           {400, R"({"code":"Client.InvalidParameterValue","message":"'Root-Secret-1' is weak"})"},
           {200, R"({"instance":{"instanceId":"gl1","initialRootPassword":"Stored-Secret"}})"}}) {
    auto http = std::make_shared<CannedHttp>();
    http->answer = Answer(status, body);
    auto logger = std::make_shared<sdk::testing::CaptureLogger>();
    Options o = BaseOptions(http);
    o.Logger = logger;
    o.ClientLogMode = LogRequestWithBody | LogResponseWithBody;
    CreateInstanceInput in{.DiskSize = 40,
                           .FirewallGroupName = "fw",
                           .InitialRootPassword = "Root-Secret-1",
                           .InstanceId = "gl1",
                           .InstanceType = "c-large",
                           .ParameterGroupName = "pg"};
    // The result is kept whole rather than dropped to a status, as the error text is examined
    // further down.
    auto out = Client::New(o).CreateInstance(kCtx, &in);
    std::string log;
    for (const auto& e : logger->entries) log += e + "\n";
    // The sent password is looked for in both cases, because the logged request body carries it
    // whatever the answer is.
    for (const char* secret : {"Root-Secret-1", "Stored-Secret"}) {
      EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in\n" << log;
      if (!out) {
        EXPECT_EQ(out.error().message().find(secret), std::string::npos);
      }
    }
    if (status == 200) {
      ASSERT_TRUE(out) << out.error().message();
      // The logged request contains this same text, so the search for Stored-Secret above is what
      // covers the answer; this line shows that the key is kept.
      EXPECT_NE(log.find(R"("initialRootPassword":"****")"), std::string::npos) << log;
    } else {
      ASSERT_FALSE(out);
      // Only the value is replaced: the quotes and the words around it stay, so the service's
      // message can still be understood.
      EXPECT_NE(out.error().message().find("'****' is weak"), std::string::npos)
          << out.error().message();
    }
  }
}

// The log's bound on a body may fall inside an echo of a secret: the start of it that the entry
// keeps is masked too, as the answer's own end would be.
TEST(DevOpsClient, LogBoundInsideAnEchoMasksItsStart) {
  std::string body = R"({"code":"Client.InvalidParameterValue","message":")";
  // Fills up to 8 bytes short of the bound, the length of "Root-Sec". The opening text is 50 bytes
  // long, so the filler is the bound less 58. The sizes are unsigned, so a bound under 58 would
  // wrap round to a huge length.
  body += std::string(middleware::kMaxLoggedBodyBytes - body.size() - 8, 'x');
  body += "Root-Secret-1 is weak\"}";  // the bound falls after "Root-Sec"
  auto http = std::make_shared<CannedHttp>();
  http->answer = Answer(400, body);
  auto logger = std::make_shared<sdk::testing::CaptureLogger>();
  Options o = BaseOptions(http);
  o.Logger = logger;
  // Only answers are logged in this test, so whatever the searches find comes from the answer and
  // not from the request.
  o.ClientLogMode = LogResponseWithBody;
  CreateInstanceInput in{.DiskSize = 100,
                         .FirewallGroupName = "fw",
                         .InitialRootPassword = "Root-Secret-1",
                         .InstanceId = "gl1",
                         .InstanceType = "c-large",
                         .ParameterGroupName = "pg"};
  ASSERT_FALSE(Client::New(o).CreateInstance(kCtx, &in));
  std::string log;
  for (const auto& e : logger->entries) log += e + "\n";
  // Looks for the first 8 bytes and not the whole password, which cannot be in the entry once the
  // body is cut there.
  EXPECT_EQ(log.find("Root-Sec"), std::string::npos);
  // The mask must follow the filler directly and be followed by a line break and the bracket that
  // opens the next part of the entry. The substr call runs only on failure and relies on the log
  // being at least 200 bytes long.
  EXPECT_NE(log.find("xxx****\n["), std::string::npos) << log.substr(log.size() - 200);
}

// A secret name is secret in every answer of the client, not only in the operations whose request
// carries it: a read's answer that holds the root password or the SMTP password is logged masked,
// and so is the snapshot a failed decode of it keeps.
TEST(DevOpsClient, SecretNamesMaskedInEveryAnswer) {
  const struct {
    // The first key of the body also decides which read the loop calls.
    const char* body;
    // False for the last body, where diskSize holds a text in place of a number and the call has
    // to fail while decoding.
    bool decodes;
  } cases[] = {
      {R"({"instance":{"instanceId":"gl1","initialRootPassword":"Stored-Secret"}})", true},
      {R"({"parameterGroup":{"parameterGroupName":"pg","smtp_password":"Stored-Secret",)"
       R"("smtpPassword":"Stored-Secret"}})",
       true},
      {R"({"instance":{"initialRootPassword":"Stored-Secret","diskSize":"not a number"}})", false},
  };
  for (const auto& c : cases) {
    auto http = std::make_shared<CannedHttp>();
    http->answer = Answer(200, c.body);
    auto logger = std::make_shared<sdk::testing::CaptureLogger>();
    Options o = BaseOptions(http);
    o.Logger = logger;
    o.ClientLogMode = LogRequestWithBody | LogResponseWithBody;
    const Client client = Client::New(o);
    // The two reads return different result types, so the error is copied out to be checked in one
    // place after the result is gone.
    std::optional<Error> failed;
    if (std::string_view(c.body).starts_with(R"({"parameterGroup")")) {
      GetParameterGroupInput in{.ParameterGroupName = "pg"};
      auto out = client.GetParameterGroup(kCtx, &in);
      if (!out) failed = out.error();
    } else {
      GetInstanceInput in{.InstanceId = "gl1"};
      auto out = client.GetInstance(kCtx, &in);
      if (!out) failed = out.error();
    }
    // Makes sure that each case took the intended way; otherwise a body that decoded by surprise
    // would skip the snapshot checks below.
    EXPECT_EQ(failed.has_value(), !c.decodes) << c.body;
    std::string log;
    for (const auto& e : logger->entries) log += e + "\n";
    EXPECT_EQ(log.find("Stored-Secret"), std::string::npos) << log;
    // Matches any key with a masked value, as the keys differ between the cases. It shows that the
    // body was logged at all, so the search above did not pass on an empty log.
    EXPECT_NE(log.find(R"(":"****")"), std::string::npos) << log;
    if (failed) {
      EXPECT_EQ(failed->message().find("Stored-Secret"), std::string::npos) << failed->message();
      // The pointer refers into the copied error, which lives until the end of the loop body. It
      // is checked for null before the snapshot is read.
      const auto* decode = errors::as<DeserializationError>(*failed);
      ASSERT_NE(decode, nullptr) << failed->message();
      // The snapshot is a separate place where the answer is kept, apart from the message and the
      // log, so it needs its own search.
      EXPECT_EQ(decode->Snapshot.find("Stored-Secret"), std::string::npos) << decode->Snapshot;
    }
  }
}

}  // namespace
}  // namespace skelvane::sdk::devops
