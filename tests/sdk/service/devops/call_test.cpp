// The DevOps and runner clients against the fake cloud over real HTTPS: every request signed
// with Signature Version 4 for "devops" and checked there; a firewall group and its rules
// settle, an instance runs and changes, a parameter group's settings travel as strictly typed
// texts, backup rules and backups come and go, a runner registers and unregisters, and the
// passwords and tokens stay out of the client's log.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "sdk/runtime/errors.h"
#include "sdk/runtime/logging.h"
#include "sdk/runtime/retry.h"
#include "sdk/runtime/shape/shape.h"
#include "sdk/service/devops/api_client.h"
#include "sdk/service/devops/types/backups.h"
#include "sdk/service/devops/types/firewallgroups.h"
#include "sdk/service/devops/types/instances.h"
#include "sdk/service/devops/types/parametergroups.h"
#include "sdk/service/devopsrunner/api_client.h"
#include "sdk/service/devopsrunner/types/runners.h"
#include "sdk/skelvane/config.h"
#include "tests/sdk/capture_logger_test.h"
#include "tests/sdk/fake_cloud_env_test.h"

namespace skelvane::sdk {
namespace {

// Registered during static initialisation, because GoogleTest must know its environments before
// the tests run. It owns the object from then on, so nothing here may delete it. Its SetUp runs
// later, before the first test, so code that needs the fake belongs inside a test and not at
// namespace scope.
const auto* const kEnv =
    ::testing::AddGlobalTestEnvironment(new testing::FakeCloudEnvironment("devops-call"));

// Without an argument the secret comes from the environment variable. A given one replaces only
// the secret and leaves the access key ID valid, which is how a bad signature is produced.
sdk::Config FakeConfig(const char* secret = nullptr) {
  sdk::Config cfg =
      NewConfig(std::getenv("SKELVANE_ACCESS_KEY_ID"),
                secret ? secret : std::getenv("SKELVANE_SECRET_ACCESS_KEY"), "jp-east-1");
  // Swaps in the no-op retryer, so that a refusal a test expects is seen as it was first answered.
  cfg.Retryer = [] { return NopRetryer(); };
  return cfg;
}

// An error without an API code gives its message behind a fixed prefix. It can then never equal an
// expected code, and the failed comparison prints what really went wrong.
std::string CodeOf(const Error& err) {
  const ApiError* api = errors::as<ApiError>(err);
  return api ? api->Code : "not an API error: " + err.message();
}

const Context kCtx = Context::Background();

// Follows one group from creation through its rules to its deletion; revoking and deleting are
// answered before they have settled.
TEST(DevOpsCall, FirewallGroupSettlesAndGoes) {
  const devops::Client client = devops::Client::NewFromConfig(FakeConfig());
  devops::CreateFirewallGroupInput create{.FirewallGroupName = "fw1", .Description = "d"};
  auto made = client.CreateFirewallGroup(kCtx, &create);
  ASSERT_TRUE(made) << made.error().message();
  EXPECT_EQ(made->FirewallGroup->FirewallGroupName, "fw1");
  // The two rules differ in form: a network range with a protocol and a port, and a single address
  // with ICMP and no port.
  devops::AuthorizeFirewallRulesInput auth{
      .FirewallGroupName = "fw1",
      .Rules = std::vector<devops::RequestRules>{
          {.CidrIp = "10.0.0.0/16", .Protocol = "TCP", .Port = 22},
          {.CidrIp = "192.0.2.1", .Protocol = "ICMP"}}};
  auto authorized = client.AuthorizeFirewallRules(kCtx, &auth);
  ASSERT_TRUE(authorized) << authorized.error().message();
  // A reference into the answer, valid only as long as authorized is in scope; the revocation
  // below takes the rule IDs from it.
  const auto& rules = *authorized->FirewallGroup->Rules;
  // Asserted, not merely expected, because both entries are indexed next.
  ASSERT_EQ(rules.size(), 2u);
  // The IDs travel as one text joined by a comma, not as a list.
  devops::RevokeFirewallRulesInput revoke{.FirewallGroupName = "fw1",
                                          .Ids = *rules[0].Id + "," + *rules[1].Id};
  auto revoked = client.RevokeFirewallRules(kCtx, &revoke);
  ASSERT_TRUE(revoked) << revoked.error().message();
  // The answer to a revocation still lists the rule, marked as on its way out.
  EXPECT_EQ((*revoked->FirewallGroup->Rules)[0].State, "REVOKING");
  devops::GetFirewallGroupInput get{.FirewallGroupName = "fw1"};
  auto read = client.GetFirewallGroup(kCtx, &get);
  ASSERT_TRUE(read) << read.error().message();
  devops::DeleteFirewallGroupInput del{.FirewallGroupName = "fw1"};
  ASSERT_TRUE(client.DeleteFirewallGroup(kCtx, &del));
  // Deletion settles after its answer, so the group is read until a read fails, for at most 100
  // tries 50 milliseconds apart, about 5 seconds. Any failure leaves the loop, so the code checked
  // afterwards is what tells "gone" from another error.
  for (int i = 0; i < 100; ++i) {
    read = client.GetFirewallGroup(kCtx, &get);
    if (!read) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_FALSE(read);
  EXPECT_EQ(CodeOf(read.error()), "Client.InvalidParameterNotFound.FirewallGroup");

  // A wrong secret is refused by the fake's signature check.
  auto refused =
      devops::Client::NewFromConfig(FakeConfig("WRONG")).ListFirewallGroups(kCtx, nullptr);
  // The call carries no input, so the wrong secret is the only thing that can be refused.
  ASSERT_FALSE(refused);
  EXPECT_EQ(CodeOf(refused.error()), "Client.SignatureDoesNotMatch");
}

// The newline after each entry keeps a search from matching across two of them. The result is a
// copy, so call this after the last request whose logging is to be checked.
std::string Joined(const testing::CaptureLogger& logger) {
  std::string log;
  for (const auto& e : logger.entries) log += e + "\n";
  return log;
}

// A call's outcome, its answer left aside.
template <class Out>
Status Sent(const Result<Out>& r) {
  // Each call has its own output type, but the steps of the lifecycle test share one function
  // type. Keeping only the error lets them all return a Status.
  if (!r) return std::unexpected(r.error());
  return {};
}

// Polls GetInstance until the instance reads `state` (the fake's delays are zero here, so the
// first or second answer settles it).
std::optional<devops::Instance> WaitForState(const devops::Client& client, const std::string& id,
                                             const std::string& state) {
  devops::GetInstanceInput get{.InstanceId = id};
  // At most 100 reads 20 milliseconds apart, about 2 seconds. A failed read counts as "not yet",
  // so an instance that never appears ends in nullopt just as one stuck in another state does.
  for (int i = 0; i < 100; ++i) {
    auto out = client.GetInstance(kCtx, &get);
    // The order of the tests matters: the result, then the instance inside it, must be known to
    // exist before the state is read.
    if (out && out->Instance && out->Instance->State == state) return out->Instance;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

// Returns void because ASSERT_TRUE needs that. A failed assertion leaves this helper, not the test
// that called it. The groups live on in the fake, so each test passes names of its own.
void MakeGroups(const devops::Client& client, const std::string& firewall,
                const std::string& parameters) {
  devops::CreateFirewallGroupInput fw{.FirewallGroupName = firewall};
  ASSERT_TRUE(client.CreateFirewallGroup(kCtx, &fw));
  devops::CreateParameterGroupInput pg{.ParameterGroupName = parameters};
  ASSERT_TRUE(client.CreateParameterGroup(kCtx, &pg));
}

// An instance from creation to deletion: each change answered and read back as the service
// holds it, the metrics' floating values decoded, the root password never in the client's log.
TEST(DevOpsCall, InstanceLifecycle) {
  // The test keeps its own share of the logger, so the entries can still be read after the calls.
  auto logger = std::make_shared<testing::CaptureLogger>();
  sdk::Config cfg = FakeConfig();
  cfg.Logger = logger;
  // Bodies are logged in both directions, so a password would show up here if it were not masked.
  // The logger and the mode are set before the client is made from the config.
  cfg.ClientLogMode = LogRequestWithBody | LogResponseWithBody;
  const devops::Client client = devops::Client::NewFromConfig(cfg);
  // The instance names both groups, so they are made before it.
  MakeGroups(client, "fw-inst", "pg-inst");
  // The instance's network is a LAN the cloud holds.
  testing::SeedObjects("private_lans", "network_id", {"net-1"});
  // Designated initialisers must follow the order in which the struct declares its members, so a
  // new field goes in its declared place. Only the Lfs bucket is named, to show below what becomes
  // of the others.
  devops::CreateInstanceInput create{
      .DiskSize = 100,
      .FirewallGroupName = "fw-inst",
      .InitialRootPassword = "Root-Call-Secret",
      .InstanceId = "gl-call",
      .InstanceType = "c-large",
      .ParameterGroupName = "pg-inst",
      .Description = "",
      .NetworkConfig =
          devops::RequestNetworkConfig{.NetworkId = "net-1", .PrivateAddress = "10.0.0.5/24"},
      .ObjectStorageConfig = devops::RequestObjectStorageConfig{
          .Account = "acct",
          .Region = "jp-east-1",
          .RequestBucketUseObjects = devops::RequestBucketUseObjects{.Lfs = "lfs-bucket"}}};
  auto made = client.CreateInstance(kCtx, &create);
  ASSERT_TRUE(made) << made.error().message();
  EXPECT_EQ(made->Instance->InstanceId, "gl-call");
  // The creation is answered before the instance is up, so its fields are checked only once it
  // reads RUNNING.
  auto inst = WaitForState(client, "gl-call", "RUNNING");
  ASSERT_TRUE(inst);
  EXPECT_EQ(inst->Status->Name, "RUNNING");
  EXPECT_EQ(inst->NetworkConfig->PrivateAddress, "10.0.0.5/24");
  EXPECT_EQ(inst->ObjectStorageConfig->BucketUseObjects->Lfs, "lfs-bucket");
  // A bucket left out of the request reads back as the account name with a suffix: "acct" gives
  // "acct-packages". The Lfs bucket keeps the name it was given.
  EXPECT_EQ(inst->ObjectStorageConfig->BucketUseObjects->Packages, "acct-packages");
  ASSERT_TRUE(inst->UpgradableGitlabVersions);
  EXPECT_FALSE(inst->UpgradableGitlabVersions->empty());

  // One change after the other, each waited for; what each leaves is read back.
  const std::vector<std::pair<std::string, std::function<Status()>>> steps = {
      {"update",
       [&] {
         devops::UpdateInstanceInput in{.InstanceId = "gl-call", .Description = "team"};
         in.InstanceType = "e-large";
         auto r = client.UpdateInstance(kCtx, &in);
         return Sent(r);
       }},
      {"extend",
       [&] {
         // No size is passed: the service picks the new one, and the disk made with 100 reads 200
         // after the steps.
         devops::ExtendDiskInput in{.InstanceId = "gl-call"};
         auto r = client.ExtendDisk(kCtx, &in);
         return Sent(r);
       }},
      {"network",
       [&] {
         devops::UpdateNetworkInterfaceInput in{.InstanceId = "gl-call"};
         auto r = client.UpdateNetworkInterface(kCtx, &in);
         return Sent(r);
       }},
      {"alert",
       [&] {
         devops::SetupAlertInput in{.InstanceId = "gl-call", .To = "ops@example.com"};
         auto r = client.SetupAlert(kCtx, &in);
         return Sent(r);
       }},
  };
  for (const auto& [name, step] : steps) {
    auto done = step();
    ASSERT_TRUE(done) << name << ": " << done.error().message();
    // The wait between steps is needed because a busy instance may refuse the next change. It also
    // refreshes inst, which after the loop holds the state left by the last step.
    inst = WaitForState(client, "gl-call", "RUNNING");
    ASSERT_TRUE(inst) << name;
  }
  // Checked after the last step and not after each, so a later change that undid an earlier one
  // would be noticed.
  EXPECT_EQ(inst->InstanceType, "e-large");
  EXPECT_EQ(inst->Description, "team");
  EXPECT_EQ(inst->DiskSize, 200);
  EXPECT_FALSE(inst->NetworkConfig);  // an empty network document detaches
  EXPECT_EQ(inst->To, "ops@example.com");

  devops::GetInstanceMetricsInput metrics{.EndTime = "2026-12-17T10:00:00+09:00",
                                          .InstanceId = "gl-call",
                                          .MetricsName = "cpu",
                                          .StartTime = "2026-12-17T09:00:00+09:00"};
  auto samples = client.GetInstanceMetrics(kCtx, &metrics);
  ASSERT_TRUE(samples) << samples.error().message();
  ASSERT_EQ(samples->Metrics->size(), 2u);
  EXPECT_EQ((*samples->Metrics)[0].Timestamp, "2026-12-17T09:00:00+09:00");
  // The difference is half a unit, so values cut to whole numbers while decoding would fail here.
  EXPECT_DOUBLE_EQ(*(*samples->Metrics)[1].Value - *(*samples->Metrics)[0].Value, 0.5);

  auto listed = client.ListInstances(kCtx, nullptr);
  ASSERT_TRUE(listed) << listed.error().message();
  // The listing has no filter, so an instance left in the same fake by a test that ran earlier
  // would break this count.
  ASSERT_EQ(listed->Instances->size(), 1u);
  EXPECT_EQ((*listed->Instances)[0].InstanceId, "gl-call");

  // A busy instance refuses a change with the service's own code.
  devops::RebootInstanceInput reboot{.InstanceId = "gl-call"};
  ASSERT_TRUE(client.RebootInstance(kCtx, &reboot));
  devops::UpgradeInstanceInput upgrade{.InstanceId = "gl-call", .GitlabVersion = "16.10.3"};
  auto busy = client.UpgradeInstance(kCtx, &upgrade);
  // The reboot may already have settled when the upgrade arrives, and then the upgrade is
  // accepted. The code is therefore checked only if there was a refusal.
  if (!busy) {
    EXPECT_EQ(CodeOf(busy.error()), "Client.Inoperable.Instance");
  }
  // Whichever way the upgrade went, the instance must be settled again before it is deleted.
  ASSERT_TRUE(WaitForState(client, "gl-call", "RUNNING"));

  devops::DeleteInstanceInput del{.InstanceId = "gl-call"};
  ASSERT_TRUE(client.DeleteInstance(kCtx, &del));
  devops::GetInstanceInput get{.InstanceId = "gl-call"};
  // The type is written out because the loop assigns to the same variable. It runs while the
  // instance is still found, for up to 100 further reads.
  Result<devops::GetInstanceOutput> gone = client.GetInstance(kCtx, &get);
  for (int i = 0; i < 100 && gone; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    gone = client.GetInstance(kCtx, &get);
  }
  ASSERT_FALSE(gone);
  EXPECT_EQ(CodeOf(gone.error()), "Client.InvalidParameterNotFound.Instance");

  const std::string log = Joined(*logger);
  EXPECT_EQ(log.find("Root-Call-Secret"), std::string::npos) << log;
  // The masked field must be in the log; without this check, a log that recorded nothing would
  // pass the line above.
  EXPECT_NE(log.find(R"("initialRootPassword":"****")"), std::string::npos) << log;
}

// The settings document both ways: booleans and numbers travel as texts (the fake refuses any
// other JSON type), the answer's flags are JSON booleans, an allowed-values list with a null
// entry keeps its place as an empty text, and the secrets come back masked and never reach the
// log.
TEST(DevOpsCall, ParameterSettings) {
  auto logger = std::make_shared<testing::CaptureLogger>();
  sdk::Config cfg = FakeConfig();
  cfg.Logger = logger;
  cfg.ClientLogMode = LogRequestWithBody | LogResponseWithBody;
  const devops::Client client = devops::Client::NewFromConfig(cfg);
  devops::CreateParameterGroupInput create{.ParameterGroupName = "pg-set",
                                           .Description = "settings"};
  auto made = client.CreateParameterGroup(kCtx, &create);
  ASSERT_TRUE(made) << made.error().message();
  ASSERT_TRUE(made->ParameterGroup->Parameters);
  // A group made without settings still answers with the full list of them.
  EXPECT_EQ(made->ParameterGroup->Parameters->size(), 174u);

  devops::RequestParameters settings;
  // The record's shape lets the loop set members by name at run time, each from a text, including
  // the flag and the port number.
  const shape::RecordInfo& info = devops::RequestParameters::kShape;
  for (const auto& [name, value] :
       std::map<std::string, std::string>{{"LdapEnabled", "true"},
                                          {"LdapServersPort", "636"},
                                          {"LdapServersEncryption2", "start_tls"},
                                          {"LdapServersPassword", "Ldap-Call-Secret"},
                                          {"SmtpPassword", "Smtp-Call-Secret"},
                                          {"SmtpUserName", "mailer"}}) {
    ASSERT_TRUE(shape::SetText(info, &settings, name, value)) << name;
  }
  // Renames the group and changes its settings in one request, so the later reads must use the new
  // name.
  devops::UpdateParameterGroupInput update{.ParameterGroupName = "pg-set",
                                           .ChangedParameterGroupName = "pg-set2",
                                           .Parameters = settings};
  auto updated = client.UpdateParameterGroup(kCtx, &update);
  ASSERT_TRUE(updated) << updated.error().message();
  EXPECT_EQ(updated->ParameterGroup->ParameterGroupName, "pg-set2");

  devops::GetParameterGroupInput get{.ParameterGroupName = "pg-set2"};
  auto read = client.GetParameterGroup(kCtx, &get);
  ASSERT_TRUE(read) << read.error().message();
  // Indexed by the service's spelling, which differs from the member names used above:
  // LdapServersEncryption2 is read back as ldap_servers_encryption_2.
  std::map<std::string, devops::Parameters> by_name;
  for (const auto& p : *read->ParameterGroup->Parameters) by_name[p.Name.value_or("")] = p;
  struct Case {
    std::string name, value, data_type;
    bool secret;
  };
  for (const Case& c :
       std::vector<Case>{{"ldap_enabled", "true", "boolean", false},
                         {"ldap_servers_port", "636", "integer", false},
                         {"ldap_servers_encryption_2", "start_tls", "string", false},
                         {"ldap_servers_password", "********", "string", true},
                         {"smtp_password", "********", "string", true},
                         {"smtp_user_name", "mailer", "string", false},
                         {"gitlab_email_from", "", "string", false}}) {
    // Checked before the lookup, because operator[] would insert an empty entry for a missing name
    // and hide the cause of the failure.
    ASSERT_TRUE(by_name.contains(c.name)) << c.name;
    const auto& p = by_name[c.name];
    // The last row was never set, and its value must be a present, empty text. Secrets read as
    // eight asterisks whatever their length.
    EXPECT_EQ(p.Value, c.value) << c.name;
    EXPECT_EQ(p.DataType, c.data_type) << c.name;
    EXPECT_EQ(p.IsSecret, c.secret) << c.name;
    EXPECT_EQ(p.IsModifiable, true) << c.name;
  }
  EXPECT_EQ(by_name["ldap_enabled"].AllowedValues, (std::vector<std::string>{"true", "false"}));
  EXPECT_EQ(by_name["ldap_servers_encryption_2"].AllowedValues,
            (std::vector<std::string>{"plain", "start_tls", "simple_tls", ""}));
  // A setting without a fixed choice has no list at all, which is not the same as an empty one.
  EXPECT_FALSE(by_name["smtp_user_name"].AllowedValues);

  // A value outside the allowed ones is the service's refusal, naming the setting.
  devops::RequestParameters wrong;
  // The member holds text, so the client can send a word that is no boolean and leave the refusal
  // to the service.
  wrong.LdapEnabled = "yes";
  devops::UpdateParameterGroupInput refused{.ParameterGroupName = "pg-set2", .Parameters = wrong};
  auto no = client.UpdateParameterGroup(kCtx, &refused);
  ASSERT_FALSE(no);
  EXPECT_EQ(CodeOf(no.error()), "Client.InvalidParameter");
  // The code is a general one; only the message tells which setting was refused, in the service's
  // spelling.
  EXPECT_NE(no.error().message().find("ldap_enabled"), std::string::npos);

  auto groups = client.ListParameterGroups(kCtx, nullptr);
  ASSERT_TRUE(groups) << groups.error().message();
  // Groups made by other tests may be listed too, so this one is looked for by name and not by
  // position.
  bool listed = false;
  for (const auto& g : *groups->ParameterGroups) {
    if (g.ParameterGroupName == "pg-set2") {
      listed = true;
      // The update gave no description, so the one from the creation must have survived it.
      EXPECT_EQ(g.Description, "settings");
      EXPECT_EQ(g.Parameters->size(), 174u);
    }
  }
  EXPECT_TRUE(listed);

  devops::DeleteParameterGroupInput del{.ParameterGroupName = "pg-set2"};
  ASSERT_TRUE(client.DeleteParameterGroup(kCtx, &del));
  // Read once, with no polling: unlike a firewall group, a parameter group is gone as soon as its
  // deletion is answered.
  auto gone = client.GetParameterGroup(kCtx, &get);
  ASSERT_FALSE(gone);
  EXPECT_EQ(CodeOf(gone.error()), "Client.InvalidParameterNotFound.ParameterGroup");

  const std::string log = Joined(*logger);
  for (const char* secret : {"Ldap-Call-Secret", "Smtp-Call-Secret"}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in\n" << log;
  }
  // An ordinary setting stays readable, which shows that only the secrets are masked and that the
  // body was logged at all.
  EXPECT_NE(log.find(R"("smtp_user_name":"mailer")"), std::string::npos) << log;
}

// Backup rules keyed by name (a rename moves them), backups that the service made, with a file
// size past 2^31.
TEST(DevOpsCall, BackupRulesAndBackups) {
  const devops::Client client = devops::Client::NewFromConfig(FakeConfig());
  // The groups come first because the instance placed straight into the fake below refers to them
  // by name.
  MakeGroups(client, "fw-bak", "pg-bak");
  ASSERT_TRUE(testing::FakeControl(
      "/_fake/objects/devops_instances",
      R"({"instanceId": "gl-bak", "firewallGroupName": "fw-bak", "parameterGroupName": "pg-bak"})"));
  devops::CreateBackupRuleInput create{.BackupRuleName = "br-1", .InstanceId = "gl-bak"};
  auto made = client.CreateBackupRule(kCtx, &create);
  ASSERT_TRUE(made) << made.error().message();
  // Neither the time nor the number of generations was sent, so both values are the service's
  // defaults.
  EXPECT_EQ(made->BackupRule->BackupTime, "0 3 * * *");
  EXPECT_EQ(made->BackupRule->Generation, 7);
  devops::UpdateBackupRuleInput rename{
      .BackupRuleName = "br-1", .ChangedBackupRuleName = "br-2", .Description = "nightly"};
  ASSERT_TRUE(client.UpdateBackupRule(kCtx, &rename));
  devops::GetBackupRuleInput old_name{.BackupRuleName = "br-1"};
  auto missing = client.GetBackupRule(kCtx, &old_name);
  ASSERT_FALSE(missing);
  EXPECT_EQ(CodeOf(missing.error()), "Client.InvalidParameterNotFound.BackupRule");
  auto rules = client.ListBackupRules(kCtx, nullptr);
  ASSERT_TRUE(rules) << rules.error().message();
  // One rule, not two: the rename moved it and left no copy under the old name.
  ASSERT_EQ(rules->BackupRules->size(), 1u);
  EXPECT_EQ((*rules->BackupRules)[0].Description, "nightly");
  devops::DeleteBackupRuleInput del_rule{.BackupRuleName = "br-2"};
  ASSERT_TRUE(client.DeleteBackupRule(kCtx, &del_rule));

  ASSERT_TRUE(testing::FakeControl("/_fake/objects/devops_backups",
                                   R"({"backupId": "bk-1", "instanceId": "gl-bak"})"));
  devops::GetBackupInput get{.BackupId = "bk-1"};
  auto backup = client.GetBackup(kCtx, &get);
  ASSERT_TRUE(backup) << backup.error().message();
  // 3 GiB is 3221225472, more than a signed 32-bit number can hold. The first factor is 64 bits
  // wide so that the product is computed at that width; with plain int it would overflow.
  EXPECT_EQ(backup->Backup->FileSize, std::int64_t{3} * 1024 * 1024 * 1024);
  EXPECT_EQ(backup->Backup->InstanceId, "gl-bak");

  // An instance made from the backup, with groups of its own.
  MakeGroups(client, "fw-rst", "pg-rst");
  devops::RestoreInstanceInput restore{.BackupId = "bk-1",
                                       .DiskSize = 200,
                                       .FirewallGroupName = "fw-rst",
                                       .InstanceId = "gl-rst",
                                       .InstanceType = "c-large8",
                                       .ParameterGroupName = "pg-rst"};
  auto restored = client.RestoreInstance(kCtx, &restore);
  ASSERT_TRUE(restored) << restored.error().message();
  EXPECT_EQ(restored->Instance->InstanceId, "gl-rst");
  auto running = WaitForState(client, "gl-rst", "RUNNING");
  ASSERT_TRUE(running);
  // The size is the one asked for in the restore request.
  EXPECT_EQ(running->DiskSize, 200);
  // The same input is used again with a backup that does not exist. The instance ID changes as
  // well, so the refusal cannot be blamed on an ID already in use.
  restore.BackupId = "bk-none";
  restore.InstanceId = "gl-rst2";
  auto no_backup = client.RestoreInstance(kCtx, &restore);
  ASSERT_FALSE(no_backup);
  EXPECT_EQ(CodeOf(no_backup.error()), "Client.InvalidParameterNotFound.Backup");

  devops::DeleteBackupInput del{.BackupId = "bk-1"};
  ASSERT_TRUE(client.DeleteBackup(kCtx, &del));
  auto listed = client.ListBackups(kCtx, nullptr);
  ASSERT_TRUE(listed) << listed.error().message();
  ASSERT_TRUE(listed->Backups);  // present and empty: none left
  EXPECT_TRUE(listed->Backups->empty());
  auto gone = client.GetBackup(kCtx, &get);
  ASSERT_FALSE(gone);
  EXPECT_EQ(CodeOf(gone.error()), "Client.InvalidParameterNotFound.Backup");
}

TEST(DevOpsCall, RunnerRegistrationsWithoutTokensInTheLog) {
  auto logger = std::make_shared<testing::CaptureLogger>();
  sdk::Config cfg = FakeConfig();
  cfg.Logger = logger;
  cfg.ClientLogMode = LogRequestWithBody | LogResponseWithBody;
  const devopsrunner::Client client = devopsrunner::Client::NewFromConfig(cfg);
  // The runner must exist before a registration can name it.
  devopsrunner::CreateRunnerInput create{
      .InstanceType = "c-small", .RunnerName = "r1", .Concurrent = 2};
  auto made = client.CreateRunner(kCtx, &create);
  ASSERT_TRUE(made) << made.error().message();
  devopsrunner::RegisterRunnerInput reg{.AuthenticationToken = "glrt-Call-Secret",
                                        .GitlabUrl = "https://gl.example",
                                        .RunnerName = "r1"};
  auto registered = client.RegisterRunner(kCtx, &reg);
  ASSERT_TRUE(registered) << registered.error().message();
  devopsrunner::ListRunnerRegistrationsInput list{.RunnerName = "r1"};
  auto regs = client.ListRunnerRegistrations(kCtx, &list);
  ASSERT_TRUE(regs) << regs.error().message();
  ASSERT_EQ(regs->Registrations->size(), 1u);
  // Copied out of the answer for the search at the end, so the log is checked for whatever token
  // the service really returned.
  const std::string token = *(*regs->Registrations)[0].Token;
  // Searching for an empty text finds it at position 0, so an empty token would make the log check
  // below fail for a misleading reason.
  EXPECT_FALSE(token.empty());
  devopsrunner::UnregisterRunnerInput unreg{
      .RegistrationId = (*regs->Registrations)[0].RegistrationId,
      .RunnerName = "r1",
      .DisableTokenRevocation = true};
  auto gone = client.UnregisterRunner(kCtx, &unreg);
  ASSERT_TRUE(gone) << gone.error().message();
  devopsrunner::GetRunnerInput missing{.RunnerName = "nope"};
  auto none = client.GetRunner(kCtx, &missing);
  ASSERT_FALSE(none);
  EXPECT_EQ(CodeOf(none.error()), "Client.InvalidParameterNotFound.Runner");
  const std::string log = Joined(*logger);
  EXPECT_EQ(log.find("glrt-Call-Secret"), std::string::npos) << log;
  EXPECT_EQ(log.find(token), std::string::npos) << log;
  // The flag shows up as name=value, not as a JSON member, and proves that the unregister request
  // was logged while the tokens were not.
  EXPECT_NE(log.find("disableTokenRevocation=true"), std::string::npos) << log;
}

}  // namespace
}  // namespace skelvane::sdk
