#include "provider/skelvane/provider/provider.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <typeinfo>
#include <vector>

#include "base/stdlog.h"
#include "framework/schema/resource_data.h"
#include "provider/skelvane/client/client.h"
#include "provider/skelvane/provider_config/config.h"
#include "sdk/service/computing/api_client.h"
#include "sdk/service/computing/types/vpnconnections.h"
#include "sdk/service/devops/api_client.h"
#include "sdk/service/devopsrunner/api_client.h"
#include "sdk/service/dns/api_client.h"
#include "sdk/service/mevra/api_client.h"
#include "sdk/service/nas/api_client.h"
#include "sdk/service/rdb/api_client.h"
#include "sdk/service/rdb/types/dbinstances.h"
#include "sdk/service/storage/api_client.h"
#include "tests/provider/skelvane/scripted_cloud.h"
#include "tests/sdk/environment_test.h"

namespace skelvane::provider {
namespace {

struct SettingCase {
  const char* name;
  const char* variable;
  bool sensitive;
};
constexpr SettingCase kSettings[] = {
    {"access_key", "SKELVANE_ACCESS_KEY_ID", true},
    {"secret_key", "SKELVANE_SECRET_ACCESS_KEY", true},
    {"region", "SKELVANE_DEFAULT_REGION", false},
    {"storage_access_key", "SKELVANE_STORAGE_ACCESS_KEY_ID", true},
    {"storage_secret_key", "SKELVANE_STORAGE_SECRET_ACCESS_KEY", true},
    {"storage_region", "SKELVANE_STORAGE_REGION", false},
};

TEST(Provider, SixOptionalStringSettingsWithEnvironmentDefaults) {
  const schema::Provider p = Provider();
  ASSERT_EQ(p.schema.size(), std::size(kSettings));
  EXPECT_TRUE(schema::InternalValidate(p).empty());
  for (const auto& c : kSettings) {
    SCOPED_TRACE(c.name);
    const auto it = p.schema.find(c.name);
    ASSERT_NE(it, p.schema.end());
    const schema::Schema& s = it->second;
    EXPECT_EQ(s.type, schema::ValueType::kString);
    EXPECT_TRUE(s.optional);
    EXPECT_FALSE(s.required);
    EXPECT_EQ(s.sensitive, c.sensitive);
    EXPECT_NE(s.description.find(std::string("`") + c.variable + "` env var."), std::string::npos);

    // The variable is read when the framework asks, not when the provider is built; an empty
    // value gives no default. It is put back as it was: the fake cloud's environment sets the
    // credentials for the cases that run after this one.
    const sdk::testing::ScopedEnvironment unset({c.variable}, {});
    auto none = s.default_func();
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value());
    ::setenv(c.variable, "", 1);
    EXPECT_FALSE(s.default_func()->has_value());
    ::setenv(c.variable, "from-env", 1);
    auto set = s.default_func();
    ASSERT_TRUE(set.has_value() && set->has_value());
    EXPECT_EQ((*set)->AsString(), "from-env");
  }
}

TEST(Provider, ConfigureWithoutAnySettingBuildsTheClientSet) {
  const schema::Provider p = Provider();
  schema::Resource settings;
  settings.schema = p.schema;
  schema::ResourceData d(settings, cty::NullVal(cty::Type::Dynamic()));
  auto meta = configure(Context::Background(), d);
  ASSERT_TRUE(meta.has_value());
  const auto* client = schema::MetaAs<Client>(*meta);
  ASSERT_NE(client, nullptr);
  ASSERT_NE(client->Computing, nullptr);
  EXPECT_EQ(client->Computing->options().Region, "");
  // Every client of the set is built from the same record: region, logger and log modes.
  ASSERT_NE(client->DNS, nullptr);
  EXPECT_EQ(client->DNS->options().Region, "");
  EXPECT_EQ(client->DNS->options().ClientLogMode, client->Computing->options().ClientLogMode);
  EXPECT_EQ(client->DNS->options().Logger, client->Computing->options().Logger);
  ASSERT_NE(client->MEVRA, nullptr);
  EXPECT_EQ(client->MEVRA->options().ClientLogMode, client->Computing->options().ClientLogMode);
  ASSERT_NE(client->DevOps, nullptr);
  EXPECT_EQ(client->DevOps->options().ClientLogMode, client->Computing->options().ClientLogMode);
  EXPECT_EQ(client->DevOps->options().Logger, client->Computing->options().Logger);
  ASSERT_NE(client->DevOpsRunner, nullptr);
  EXPECT_EQ(client->DevOpsRunner->options().Logger, client->Computing->options().Logger);
}

// The scope of the names an apply notes for the run's other processes is the account and region
// whose general services hold the objects: each of the access key and the region on its own
// gives another scope (two keys may be two accounts, two regions keep objects apart), the
// secret and the storage settings none. The scope never holds the key.
TEST(Provider, TheNameScopeIsTheAccessKeyAndTheRegion) {
  const schema::Provider p = Provider();
  schema::Resource settings;
  settings.schema = p.schema;
  const std::vector<std::pair<std::string, std::string>> base = {
      {"access_key", "AK-one"},
      {"secret_key", "SK-one"},
      {"region", "jp-east-1"},
      {"storage_access_key", "AK-storage"},
      {"storage_secret_key", "SK-store"},
      {"storage_region", "jp-east-1"}};
  const auto scope = [&](const std::string& key, const std::string& value) {
    schema::ResourceData d(settings, cty::NullVal(cty::Type::Dynamic()));
    for (const auto& [k, v] : base) EXPECT_TRUE(d.Set(k, k == key ? value : v).has_value());
    return NameScope(d);
  };
  const std::string mine = scope("", "");
  EXPECT_EQ(scope("", ""), mine);
  EXPECT_EQ(mine.find("AK-one"), std::string::npos);
  struct Case {
    const char* setting;
    const char* value;
    bool another;
  };
  for (const Case& c : std::vector<Case>{{"access_key", "AK-two", true},
                                         {"region", "jp-west-1", true},
                                         {"secret_key", "SK-two", false},
                                         {"storage_access_key", "AK-other", false},
                                         {"storage_secret_key", "SK-other", false},
                                         {"storage_region", "jp-west-1", false}}) {
    SCOPED_TRACE(c.setting);
    EXPECT_EQ(scope(c.setting, c.value) != mine, c.another);
  }
}

// The NAS client comes from the general settings, like the computing one: the same region, log
// mode and credentials, a retryer of one attempt. Object storage alone takes the storage
// settings: its own keys and region, a logger of the same kind, one attempt per call, every
// request path-style.
TEST(Provider, ConfigureBuildsNasFromTheGeneralAndStorageFromTheStorageSettings) {
  const schema::Provider p = Provider();
  schema::Resource settings;
  settings.schema = p.schema;
  schema::ResourceData d(settings, cty::NullVal(cty::Type::Dynamic()));
  ASSERT_TRUE(d.Set("region", "jp-west-2").has_value());
  ASSERT_TRUE(d.Set("access_key", "AK-general").has_value());
  ASSERT_TRUE(d.Set("secret_key", "SK-general").has_value());
  ASSERT_TRUE(d.Set("storage_access_key", "AK-storage").has_value());
  ASSERT_TRUE(d.Set("storage_secret_key", "SK-storage").has_value());
  ASSERT_TRUE(d.Set("storage_region", "jp-east-1").has_value());
  auto meta = configure(Context::Background(), d);
  ASSERT_TRUE(meta.has_value());
  const auto* client = schema::MetaAs<Client>(*meta);
  ASSERT_NE(client, nullptr);
  ASSERT_NE(client->NAS, nullptr);
  const auto& nas = client->NAS->options();
  EXPECT_EQ(nas.Region, "jp-west-2");
  EXPECT_EQ(nas.ClientLogMode, client->Computing->options().ClientLogMode);
  ASSERT_NE(nas.Credentials, nullptr);
  auto creds = nas.Credentials->Retrieve(Context::Background());
  ASSERT_TRUE(creds.has_value());
  EXPECT_EQ(creds->AccessKeyID, "AK-general");
  ASSERT_NE(nas.Retryer, nullptr);
  EXPECT_EQ(nas.Retryer->MaxAttempts(), 1);

  ASSERT_NE(client->Storage, nullptr);
  const auto& o = client->Storage->options();
  EXPECT_EQ(o.Region, "jp-east-1");
  EXPECT_EQ(o.ClientLogMode, client->Computing->options().ClientLogMode);
  // A logger of the same kind, from the storage record.
  ASSERT_NE(o.Logger, nullptr);
  EXPECT_EQ(typeid(*o.Logger), typeid(*client->Computing->options().Logger));
  ASSERT_NE(o.Credentials, nullptr);
  auto storage_creds = o.Credentials->Retrieve(Context::Background());
  ASSERT_TRUE(storage_creds.has_value());
  EXPECT_EQ(storage_creds->AccessKeyID, "AK-storage");
  EXPECT_EQ(storage_creds->SecretAccessKey, "SK-storage");
  ASSERT_NE(o.Retryer, nullptr);
  EXPECT_EQ(o.Retryer->MaxAttempts(), 1);
  EXPECT_FALSE(o.UsePathStyle || o.UseAccelerate || o.UseDualstack || o.UseARNRegion);
  EXPECT_EQ(o.resolvedDefaultsMode, "legacy");
  EXPECT_NE(o.EndpointResolver, nullptr);
  EXPECT_NE(o.HTTPSignerV4, nullptr);
  EXPECT_NE(o.httpSignerV4a, nullptr);
}

// A region becomes part of the endpoint's host name: the plan refuses one that is no host label,
// and so does configure, for a value the plan did not see (the environment's, at apply).
TEST(Provider, ARegionMustBeAHostLabel) {
  const schema::Provider p = Provider();
  for (const char* name : {"region", "storage_region"}) {
    SCOPED_TRACE(name);
    const auto& validate = p.schema.at(name).validate_diag_func;
    ASSERT_TRUE(validate);
    EXPECT_TRUE(validate(cty::StringVal("jp-east-1"), cty::Path().Attr(name)).empty());
    EXPECT_EQ(validate(cty::StringVal("x@host:port/"), cty::Path().Attr(name)).size(), 1u);

    schema::Resource settings;
    settings.schema = p.schema;
    schema::ResourceData d(settings, cty::NullVal(cty::Type::Dynamic()));
    ASSERT_TRUE(d.Set(name, "x@host:port/").has_value());
    auto meta = configure(Context::Background(), d);
    ASSERT_FALSE(meta.has_value());
    ASSERT_EQ(meta.error().size(), 1u);
    EXPECT_EQ(meta.error()[0].summary,
              std::string("expected ") + name +
                  " to be a host label (letters, digits and hyphens), got \"x@host:port/\"");
    EXPECT_EQ(meta.error()[0].attribute_path.String(), name);
  }
}

// The RDB client of the client set logs through the provider's debug logger (what Terraform
// shows at TRACE): the master and replication passwords never appear there, not in requests
// and not in answers (a pending password change comes back in PendingModifiedValues).
TEST(Provider, TheRdbClientLogsWithoutPasswords) {
  const schema::Provider p = Provider();
  schema::Resource settings;
  settings.schema = p.schema;
  schema::ResourceData d(settings, cty::NullVal(cty::Type::Dynamic()));
  ASSERT_TRUE(d.Set("access_key", "AKIDPROVIDER").has_value());
  ASSERT_TRUE(d.Set("secret_key", "Secret-Key-1").has_value());
  ASSERT_TRUE(d.Set("region", "jp-east-1").has_value());
  auto meta = configure(Context::Background(), d);
  ASSERT_TRUE(meta.has_value());
  const Client* set = schema::MetaAs<Client>(*meta);
  ASSERT_NE(set->RDB, nullptr);
  EXPECT_EQ(set->RDB->options().Region, "jp-east-1");

  auto http = std::make_shared<testing::ScriptedHttp>();
  http->Then(200,
             "<ModifyDBInstanceResponse><ModifyDBInstanceResult><DBInstance><DBInstanceIdentifier>"
             "db1</DBInstanceIdentifier><PendingModifiedValues><MasterUserPassword>Pending-Pass-2"
             "</MasterUserPassword></PendingModifiedValues></DBInstance></ModifyDBInstanceResult>"
             "</ModifyDBInstanceResponse>");
  http->Then(400,
             "<ErrorResponse><Error><Code>Client.InvalidParameterValue</Code><Message>bad"
             "</Message></Error></ErrorResponse>");
  const auto with_http = [&](sdk::rdb::Options& o) { o.HTTPClient = http; };
  std::vector<std::string> entries;
  stdlog::SetSink([&](std::string_view e) { entries.emplace_back(e); });
  sdk::rdb::ModifyDBInstanceInput modify;
  modify.DBInstanceIdentifier = "db1";
  modify.MasterUserPassword = "Pending-Pass-2";
  auto modified = set->RDB->ModifyDBInstance(Context::Background(), &modify, {with_http});
  sdk::rdb::SetExternalMasterInput external;
  external.BinlogFileName = "mysql-bin.000001";
  external.BinlogPosition = 4;
  external.DBInstanceIdentifier = "db1";
  external.MasterHost = "10.0.0.5";
  external.ReplicationUserName = "repl";
  external.ReplicationUserPassword = "Repl-Pass-3";
  auto refused = set->RDB->SetExternalMaster(Context::Background(), &external, {with_http});
  stdlog::SetSink({});
  ASSERT_TRUE(modified.has_value()) << modified.error().message();
  ASSERT_FALSE(refused.has_value());
  std::string log;
  for (const auto& e : entries) log += e;
  ASSERT_NE(log.find("PendingModifiedValues"), std::string::npos) << log;
  ASSERT_NE(log.find("ReplicationUserPassword="), std::string::npos) << log;
  for (const char* secret : {"Pending-Pass-2", "Repl-Pass-3", "Secret-Key-1"}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in\n" << log;
  }
}

TEST(DebugLogger, OneStandardLogEntryWithTheClassificationInFront) {
  std::vector<std::string> entries;
  stdlog::SetSink([&](std::string_view e) { entries.emplace_back(e); });
  debugLogger().Logf("DEBUG", "Request\nPOST /api/ HTTP/1.1");
  debugLogger().Logf("", "plain");
  stdlog::SetSink({});
  ASSERT_EQ(entries.size(), 2u);
  // "2006/01/02 15:04:05 " is 20 characters.
  EXPECT_EQ(entries[0].substr(20), "DEBUG Request\nPOST /api/ HTTP/1.1\n");
  EXPECT_EQ(entries[1].substr(20), "plain\n");
}

// The provider's own log of a call (what TF_LOG=TRACE shows): a VPN connection's request and
// answer go there with their bodies, the pre-shared key and the customer-gateway configuration
// masked both ways.
TEST(DebugLogger, ConnectionCallWithoutItsKey) {
  class Answer final : public sdk::HttpClient {
   public:
    sdk::Result<sdk::HttpResponse> Do(const Context&, const sdk::HttpRequest&) override {
      sdk::HttpResponse r;
      r.StatusCode = 200;
      r.Body =
          "<CreateVpnConnectionResponse><vpnConnection><vpnConnectionId>vpn-1</vpnConnectionId>"
          "<customerGatewayConfiguration>crypto isakmp key "
          "Pr3SharedKey</customerGatewayConfiguration>"
          "<ulmixIpsecConfiguration><PreSharedKey>Pr3SharedKey</PreSharedKey>"
          "</ulmixIpsecConfiguration></vpnConnection></CreateVpnConnectionResponse>";
      return r;
    }
  };
  const schema::Provider p = Provider();
  schema::Resource settings;
  settings.schema = p.schema;
  schema::ResourceData d(settings, cty::NullVal(cty::Type::Dynamic()));
  ASSERT_TRUE(d.Set("region", "jp-east-1").has_value());
  ASSERT_TRUE(d.Set("access_key", "AKID").has_value());
  ASSERT_TRUE(d.Set("secret_key", "SECRET").has_value());
  auto meta = configure(Context::Background(), d);
  ASSERT_TRUE(meta.has_value());
  const auto* client = schema::MetaAs<Client>(*meta);
  ASSERT_NE(client, nullptr);

  std::string log;
  stdlog::SetSink([&](std::string_view e) { log += e; });
  sdk::computing::CreateVpnConnectionInput in;
  in.Type = "IPsec";
  in.UlmixIpsecConfiguration.emplace().PreSharedKey = "Pr3SharedKey";
  auto out = client->Computing->CreateVpnConnection(
      Context::Background(), &in,
      {[](sdk::computing::Options& o) { o.HTTPClient = std::make_shared<Answer>(); }});
  stdlog::SetSink({});
  ASSERT_TRUE(out.has_value()) << out.error().message();
  EXPECT_EQ(out->VpnConnection->UlmixIpsecConfiguration->PreSharedKey, "Pr3SharedKey");
  EXPECT_NE(log.find("UlmixIpsecConfiguration.PreSharedKey=****"), std::string::npos) << log;
  EXPECT_NE(log.find("<PreSharedKey>****</PreSharedKey>"), std::string::npos) << log;
  EXPECT_NE(log.find("<vpnConnectionId>vpn-1</vpnConnectionId>"), std::string::npos) << log;
  EXPECT_EQ(log.find("Pr3SharedKey"), std::string::npos) << log;
}

}  // namespace
}  // namespace skelvane::provider
