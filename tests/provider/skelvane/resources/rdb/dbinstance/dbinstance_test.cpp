// The DB instance's requests (unset settings, the point-in-time restore's time, the modify that
// never renames a new instance), its read of the service's answers (the engine's spelling, the
// binary-log settings, the private addresses, answers that lack what it needs) and the order of
// a delete with replicas.
#include "provider/skelvane/resources/rdb/dbinstance/dbinstance.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/schema/internal.h"
#include "framework/schema/plan.h"
#include "sdk/service/rdb/api_client.h"
#include "sdk/service/rdb/types/dbinstances.h"
#include "sdk/service/rdb/types/snapshots.h"
#include "tests/provider/skelvane/scripted_cloud.h"

namespace skelvane::provider::dbinstance {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::QueryAnswer;
using testing::QueryErrorAnswer;
using testing::QueryFormBody;
using testing::ScriptedHttp;
using ::testing::StartsWith;
using Attrs = std::vector<std::pair<std::string, cty::Value>>;

const Context& Deadline() {
  static const Context ctx =
      Context::Background().WithDeadline(Context::Clock::now() + std::chrono::hours(1));
  return ctx;
}

class DbInstance : public ::testing::Test {
 protected:
  const schema::Resource r = New();

  cty::Value Object(const std::string& id, const Attrs& attrs) {
    schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
    for (const auto& [k, v] : attrs) EXPECT_TRUE(d.Set(k, v).has_value()) << k;
    d.SetId(id.empty() ? "pending" : id);
    return d.State();
  }
  Attrs Base() {
    return {{"identifier", cty::StringVal("db1")},
            {"instance_class", cty::StringVal("db.small")},
            {"accounting_type", cty::StringVal("2")},
            {"publicly_accessible", cty::BoolVal(true)},
            {"skip_final_snapshot", cty::BoolVal(true)}};
  }
};

std::string Described(const std::string& id, const std::string& inner = "") {
  return QueryAnswer("DescribeDBInstances",
                     "<DBInstances><DBInstance><DBInstanceIdentifier>" + id +
                         "</DBInstanceIdentifier><DBInstanceStatus>available</DBInstanceStatus>" +
                         inner + "</DBInstance></DBInstances>");
}

// A plain create sends unset texts empty (a one-name security group list too) and leaves an
// unset engine out, so the client refuses it before anything is sent.
TEST_F(DbInstance, PlainCreateRequest) {
  schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()), Object("", Base()));
  const std::string body = QueryFormBody(expandCreateDBInstanceInput(d));
  for (const char* part :
       {"AccountingType=2&", "AvailabilityZone=&", "DBSecurityGroups.member.1=&",
        "UlmixNetworkId=&", "PubliclyAccessible=true&", "DBInstanceClass=db.small&"}) {
    EXPECT_THAT(body, HasSubstr(part));
  }
  EXPECT_THAT(body, Not(HasSubstr("Engine=")));
  auto http = std::make_shared<ScriptedHttp>();
  const auto diags = create(Deadline(), d, testing::ScriptedClientOf<sdk::rdb::Client>(http));
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_THAT(diags[0].summary, StartsWith("failed creating db instance: "));
  EXPECT_EQ(d.Id(), "");
  EXPECT_TRUE(http->Bodies().empty());
}

// Only RFC 3339 with a zone is a restore time; the request carries it in UTC. The latest
// restorable time goes out only when asked for.
TEST_F(DbInstance, PointInTimeRestore) {
  struct Case {
    std::string text;
    std::string sent;  // "" = no RestoreTime member
  };
  for (const Case& c : std::vector<Case>{
           {"2024-05-01T21:30:00+09:00", "RestoreTime=2024-05-01T12%3A30%3A00Z"},
           {"2024-05-01T12:30:00.250Z", "RestoreTime=2024-05-01T12%3A30%3A00.25Z"},
           {"2024-05-01 21:30", ""},
           {"2024-05-01T21:30:00", ""},
           {"2024-13-01T21:30:00Z", ""},
           {"", ""},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseRestoreTime(c.text).has_value(), !c.sent.empty());
    Attrs attrs = Base();
    attrs.emplace_back(
        "restore_to_point_in_time",
        cty::ListVal({cty::ObjectVal({{"restore_time", cty::StringVal(c.text)},
                                      {"source_db_instance_identifier", cty::StringVal("src")},
                                      {"use_latest_restorable_time", cty::BoolVal(false)}})}));
    schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()), Object("", attrs));
    const std::string body = QueryFormBody(expandRestoreDBInstanceToPointInTimeInput(d));
    EXPECT_THAT(body, HasSubstr("SourceDBInstanceIdentifier=src&"));
    EXPECT_THAT(body, HasSubstr("TargetDBInstanceIdentifier=db1"));
    EXPECT_THAT(body, Not(HasSubstr("UseLatestRestorableTime")));
    if (c.sent.empty()) {
      EXPECT_THAT(body, Not(HasSubstr("RestoreTime=")));
    } else {
      EXPECT_THAT(body, HasSubstr(c.sent));
    }
  }
  // A time that does not parse (known only at apply) fails the create before any request.
  Attrs attrs = Base();
  attrs.emplace_back(
      "restore_to_point_in_time",
      cty::ListVal({cty::ObjectVal({{"restore_time", cty::StringVal("yesterday")},
                                    {"source_db_instance_identifier", cty::StringVal("src")},
                                    {"use_latest_restorable_time", cty::BoolVal(false)}})}));
  schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()), Object("", attrs));
  auto http = std::make_shared<ScriptedHttp>();
  const auto diags = create(Deadline(), d, testing::ScriptedClientOf<sdk::rdb::Client>(http));
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_THAT(diags[0].summary, HasSubstr("\"yesterday\" is no RFC 3339 date and time"));
  EXPECT_TRUE(http->Bodies().empty());
}

// A rename sends the old identifier and the new one; the follow-up modify of a create never
// renames. A change of the binary-log flag alone is sent.
TEST_F(DbInstance, ModifyRequests) {
  Attrs renamed = Base();
  renamed[0].second = cty::StringVal("db2");
  schema::ResourceData changed(r, Object("db1", Base()), Object("db1", renamed));
  const std::string body = QueryFormBody(expandModifyDBInstanceInput(changed));
  EXPECT_THAT(body, HasSubstr("DBInstanceIdentifier=db1&"));
  EXPECT_THAT(body, HasSubstr("NewDBInstanceIdentifier=db2&"));

  schema::ResourceData fresh(r, cty::NullVal(cty::Type::Dynamic()), Object("", renamed));
  fresh.SetId("db2");
  fresh.MarkNewResource();
  EXPECT_THAT(QueryFormBody(expandModifyDBInstanceInput(fresh)),
              Not(HasSubstr("NewDBInstanceIdentifier")));

  Attrs flag = Base();
  flag.emplace_back("custom_binlog_retention_period", cty::BoolVal(true));
  schema::ResourceData binlog(r, Object("db1", Base()), Object("db1", flag));
  auto http = std::make_shared<ScriptedHttp>();
  http->Then(200, Described("db1"));  // the look for a change still under way
  http->Then(200, QueryAnswer("ModifyDBInstance", ""));
  http->Then(200, Described("db1"));  // the wait
  http->Then(200, Described("db1"));  // the read
  ASSERT_TRUE(
      update(Deadline(), binlog, testing::ScriptedClientOf<sdk::rdb::Client>(http)).empty());
  EXPECT_THAT(http->Bodies()[1], HasSubstr("CustomBinlogRetentionPeriod=true"));

  // An instance that a run before left "modifying" refuses a modify: the change waits first.
  const std::string modifying = Described("db1");
  http = std::make_shared<ScriptedHttp>();
  http->Then(200, std::string(modifying).replace(modifying.find(">available<"), 11, ">modifying<"));
  http->Then(200, Described("db1"));  // the wait's poll
  http->Then(200, QueryAnswer("ModifyDBInstance", ""));
  http->Then(200, Described("db1"));
  http->Then(200, Described("db1"));
  schema::ResourceData again(r, Object("db1", Base()), Object("db1", flag));
  ASSERT_TRUE(update(Deadline(), again, testing::ScriptedClientOf<sdk::rdb::Client>(http)).empty());
  ASSERT_EQ(http->Bodies().size(), 5u);
  EXPECT_THAT(http->Bodies()[1], HasSubstr("Action=DescribeDBInstances"));
  EXPECT_THAT(http->Bodies()[2], HasSubstr("Action=ModifyDBInstance"));
}

// The service takes any MasterUserPassword of a modify as the new password, an empty one too:
// the configured one goes out with every modify (it is never read back, so a change a failed
// modify lost goes with the next), and none without one. Removing it sends nothing.
TEST_F(DbInstance, PasswordGoesOutWheneverConfigured) {
  const auto with = [&](const char* password) {
    Attrs attrs = Base();
    if (password != nullptr) attrs.emplace_back("password", cty::StringVal(password));
    return attrs;
  };
  struct Case {
    const char* what;
    const char* before;  // nullptr: unset
    const char* after;
    const char* sent;  // nullptr: no MasterUserPassword member
  };
  for (const Case& c : std::vector<Case>{
           {"never set (restored, imported, a replica)", nullptr, nullptr, nullptr},
           {"unchanged", "Old-Secret-1", "Old-Secret-1", "MasterUserPassword=Old-Secret-1&"},
           {"changed", "Old-Secret-1", "New-Secret-2", "MasterUserPassword=New-Secret-2&"},
           {"set for the first time", nullptr, "New-Secret-2", "MasterUserPassword=New-Secret-2&"},
           {"removed from the configuration", "Old-Secret-1", nullptr, nullptr},
       }) {
    SCOPED_TRACE(c.what);
    Attrs after = with(c.after);
    after.emplace_back("allocated_storage", cty::NumberIntVal(40));  // some other change
    schema::ResourceData d(r, Object("db1", with(c.before)), Object("db1", after));
    const std::string body = QueryFormBody(expandModifyDBInstanceInput(d));
    if (c.sent == nullptr) {
      EXPECT_THAT(body, Not(HasSubstr("MasterUserPassword")));
    } else {
      EXPECT_THAT(body, HasSubstr(c.sent));
    }
  }
  // A password removed, nothing else changed: no request at all.
  auto http = std::make_shared<ScriptedHttp>();
  http->Then(200, Described("db1"));  // the read
  schema::ResourceData removed(r, Object("db1", with("Old-Secret-1")),
                               Object("db1", with(nullptr)));
  ASSERT_TRUE(
      update(Deadline(), removed, testing::ScriptedClientOf<sdk::rdb::Client>(http)).empty());
  ASSERT_EQ(http->Bodies().size(), 1u);
  EXPECT_THAT(http->Bodies()[0], HasSubstr("Action=DescribeDBInstances"));
}

// What the plan makes of a read replica's accessibility (the service's, never the default) and of
// the binary-log settings (a period only beside the flag; clearing the flag drops the period).
TEST_F(DbInstance, PlanChanges) {
  const auto plan = [&](const cty::Value& prior, const Attrs& planned,
                        schema::Diagnostics* diags = nullptr,
                        const cty::Value& config = cty::NullVal(cty::Type::Dynamic())) {
    schema::ResourceData d(r, prior, Object(prior.IsNull() ? "" : "db1", planned));
    if (prior.IsNull()) d.SetId("");
    d.core().config = config;
    schema::ResourceDiff diff(d.core());
    auto out = r.customize_diff(Deadline(), diff, nullptr);
    if (diags != nullptr) *diags = out;
    EXPECT_TRUE(diags != nullptr || out.empty()) << out[0].summary;
    return std::pair{diff.GetPlanned("publicly_accessible"),
                     diff.GetPlanned("binlog_retention_period")};
  };
  const auto with = [&](Attrs more) {
    Attrs attrs = Base();
    for (auto& kv : more) {
      std::erase_if(attrs, [&](const auto& a) { return a.first == kv.first; });
      attrs.push_back(std::move(kv));
    }
    return attrs;
  };
  const Attrs replica = with({{"replicate_source_db", cty::StringVal("src")}});
  const Attrs replica_private = with({{"replicate_source_db", cty::StringVal("src")},
                                      {"publicly_accessible", cty::BoolVal(false)}});

  // A replica: unknown until made, then what the service reported, whatever the default says.
  EXPECT_FALSE(plan(cty::NullVal(cty::Type::Dynamic()), replica).first.IsKnown());
  EXPECT_TRUE(plan(Object("db1", replica_private), replica).first.RawEquals(cty::BoolVal(false)));
  // A replica whose configuration writes its accessibility: planned as written, new or not (a
  // change of it then replaces the replica), and sent by the create; left out, not sent.
  const Attrs replica_public = with({{"replicate_source_db", cty::StringVal("src")},
                                     {"publicly_accessible", cty::BoolVal(true)}});
  const cty::Value configured_public = Object("", replica_public);
  EXPECT_TRUE(plan(cty::NullVal(cty::Type::Dynamic()), replica_public, nullptr, configured_public)
                  .first.RawEquals(cty::BoolVal(true)));
  EXPECT_TRUE(plan(Object("db1", replica_private), replica_public, nullptr, configured_public)
                  .first.RawEquals(cty::BoolVal(true)));
  const cty::Value configured_private = Object("", replica_private);
  EXPECT_TRUE(plan(cty::NullVal(cty::Type::Dynamic()), replica_private, nullptr, configured_private)
                  .first.RawEquals(cty::BoolVal(false)));
  // The create of what the plan made: the value goes out only where the configuration wrote it.
  for (const bool configured : {true, false}) {
    schema::ResourceData planning(r, cty::NullVal(cty::Type::Dynamic()),
                                  Object("", configured ? replica_public : replica));
    planning.SetId("");
    planning.core().config = configured ? configured_public : cty::NullVal(cty::Type::Dynamic());
    schema::ResourceDiff diff(planning.core());
    ASSERT_TRUE(r.customize_diff(Deadline(), diff, nullptr).empty());
    const schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()), *planning.core().planned);
    const auto in = expandCreateDBInstanceReadReplicaInput(d);
    EXPECT_EQ(in.PubliclyAccessible.has_value(), configured);
    if (configured) {
      EXPECT_TRUE(*in.PubliclyAccessible);
    }
  }
  // Any other instance plans the configured value or the default.
  EXPECT_TRUE(plan(Object("db1", with({{"publicly_accessible", cty::BoolVal(false)}})), Base())
                  .first.RawEquals(cty::BoolVal(true)));

  // A new period without the flag is refused at the period's path; beside it, it is planned.
  schema::Diagnostics diags;
  plan(Object("db1", Base()), with({{"binlog_retention_period", cty::NumberIntVal(3)}}), &diags);
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_THAT(diags[0].summary,
              HasSubstr("binlog_retention_period reaches the service only together with "
                        "custom_binlog_retention_period = true"));
  EXPECT_EQ(diags[0].attribute_path, cty::Path().Attr("binlog_retention_period"));
  const Attrs flagged = with({{"binlog_retention_period", cty::NumberIntVal(3)},
                              {"custom_binlog_retention_period", cty::BoolVal(true)}});
  EXPECT_TRUE(plan(Object("db1", Base()), flagged).second.RawEquals(cty::NumberIntVal(3)));
  // The flag cleared: the service drops the period, known after the apply.
  EXPECT_FALSE(
      plan(Object("db1", flagged), with({{"binlog_retention_period", cty::NumberIntVal(3)}}))
          .second.IsKnown());

  // A rename: the ID and the host name follow the identifier, known after the apply.
  const cty::Value renamed = Object("db1", with({{"identifier", cty::StringVal("db2")}}));
  const auto renaming =
      schema::internal::Plan(Deadline(), schema::internal::BuildInfo(r, true),
                             Object("db1", Base()), renamed, renamed, "", nullptr);
  ASSERT_FALSE(renaming.diags.HasError()) << renaming.diags[0].summary;
  EXPECT_FALSE(renaming.planned.GetAttr("id").IsKnown());
  EXPECT_FALSE(renaming.planned.GetAttr("address").IsKnown());
}

// The engine keeps the planned spelling of what the service names the same; binary-log settings
// are written only when the service reports a period; only the not-found code or a present,
// empty list mean gone.
TEST_F(DbInstance, Read) {
  struct Case {
    const char* what;
    int status;
    std::string body;
    std::string id_after;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {"settings", 200,
            Described("db1",
                      "<Engine>MySQL</Engine><NextMonthAccountingType>1"
                      "</NextMonthAccountingType><AccountingType>2</AccountingType>"),
            "db1", ""},
           {"empty list", 200, QueryAnswer("DescribeDBInstances", "<DBInstances/>"), "", ""},
           {"not-found code", 404, QueryErrorAnswer("Client.InvalidParameterNotFound.DBInstance"),
            "", ""},
           {"no list element", 200, QueryAnswer("DescribeDBInstances", ""), "db1",
            "failed reading: the answer holds no DBInstances element"},
           {"another instance", 200, Described("db9"), "db1",
            "unable to find DB instance within: "},
       }) {
    SCOPED_TRACE(c.what);
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(c.status, c.body);
    Attrs attrs = Base();
    attrs.emplace_back("engine", cty::StringVal("mysql"));
    attrs.emplace_back("custom_binlog_retention_period", cty::BoolVal(false));
    schema::ResourceData d(r, Object("db1", attrs));
    const auto diags = read(Deadline(), d, testing::ScriptedClientOf<sdk::rdb::Client>(http));
    EXPECT_EQ(d.Id(), c.id_after);
    if (!c.error.empty()) {
      ASSERT_EQ(diags.size(), 1u);
      EXPECT_THAT(diags[0].summary, StartsWith(c.error));
      continue;
    }
    EXPECT_TRUE(diags.empty());
    if (d.Id().empty()) continue;
    EXPECT_EQ(d.GetString("engine"), "mysql");
    EXPECT_EQ(d.GetString("accounting_type"), "1");  // next month's
    EXPECT_FALSE(d.GetBool("custom_binlog_retention_period"));
  }

  // The binary-log settings hold what the service holds: a period removed outside Terraform
  // clears the flag and the period. A replica's private address is its endpoint's; an answer
  // without one keeps the recorded address.
  struct Binlog {
    const char* what;
    std::string inner;
    bool flag;
    cty::Value period;
    std::string replica_address;
  };
  for (const Binlog& c : std::vector<Binlog>{
           {"period reported", "<BinlogRetentionPeriod>5</BinlogRetentionPeriod>", true,
            cty::NumberIntVal(5), "10.0.0.8"},
           {"period removed", "", false, cty::NullVal(cty::Type::Number()), "10.0.0.8"},
           {"a replica",
            "<ReadReplicaSourceDBInstanceIdentifier>src"
            "</ReadReplicaSourceDBInstanceIdentifier><Endpoint><UlmixPrivateAddress>10.0.0.9"
            "</UlmixPrivateAddress></Endpoint>",
            false, cty::NullVal(cty::Type::Number()), "10.0.0.9"},
           {"a replica without its address",
            "<ReadReplicaSourceDBInstanceIdentifier>src"
            "</ReadReplicaSourceDBInstanceIdentifier>",
            false, cty::NullVal(cty::Type::Number()), "10.0.0.8"},
       }) {
    SCOPED_TRACE(c.what);
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(200, Described("db1", c.inner));
    Attrs attrs = Base();
    attrs.emplace_back("custom_binlog_retention_period", cty::BoolVal(true));
    attrs.emplace_back("binlog_retention_period", cty::NumberIntVal(3));
    attrs.emplace_back("read_replica_private_address", cty::StringVal("10.0.0.8"));
    schema::ResourceData d(r, Object("db1", attrs));
    ASSERT_TRUE(read(Deadline(), d, testing::ScriptedClientOf<sdk::rdb::Client>(http)).empty());
    EXPECT_EQ(d.GetBool("custom_binlog_retention_period"), c.flag);
    EXPECT_TRUE(d.State().GetAttr("binlog_retention_period").RawEquals(c.period));
    EXPECT_EQ(d.GetString("read_replica_private_address"), c.replica_address);
  }

  // The master and slave addresses are the service's (one told without its prefix length that
  // is the recorded one keeps the recorded text); the virtual one, never told, keeps its value.
  struct Addresses {
    const char* what;
    std::string inner;
    std::string master, slave;
  };
  for (const Addresses& c : std::vector<Addresses>{
           {"changed outside",
            "<UlmixMasterPrivateAddress>10.0.0.21/24</UlmixMasterPrivateAddress>"
            "<UlmixSlavePrivateAddress>10.0.0.22/24</UlmixSlavePrivateAddress>",
            "10.0.0.21/24", "10.0.0.22/24"},
           {"told without the prefix",
            "<UlmixMasterPrivateAddress>10.0.0.11</UlmixMasterPrivateAddress>"
            "<UlmixSlavePrivateAddress>10.0.0.23</UlmixSlavePrivateAddress>",
            "10.0.0.11/24", "10.0.0.23"},
           {"none", "", "", ""},
       }) {
    SCOPED_TRACE(c.what);
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(200, Described("db1", c.inner));
    Attrs attrs = Base();
    attrs.emplace_back("master_private_address", cty::StringVal("10.0.0.11/24"));
    attrs.emplace_back("slave_private_address", cty::StringVal("10.0.0.12/24"));
    attrs.emplace_back("virtual_private_address", cty::StringVal("10.0.0.10/24"));
    schema::ResourceData d(r, Object("db1", attrs));
    ASSERT_TRUE(read(Deadline(), d, testing::ScriptedClientOf<sdk::rdb::Client>(http)).empty());
    EXPECT_EQ(d.GetString("master_private_address"), c.master);
    EXPECT_EQ(d.GetString("slave_private_address"), c.slave);
    EXPECT_EQ(d.GetString("virtual_private_address"), "10.0.0.10/24");
  }

  // A change waiting for the maintenance window: a pending value that the state holds (what the
  // configuration asked for) is recorded; one the service dropped, or another one, is not.
  struct Pending {
    const char* what;
    std::string pending;
    std::string instance_class;
    int64_t storage;
    bool multi_az;
  };
  for (const Pending& c : std::vector<Pending>{
           {"the asked values pending",
            "<DBInstanceClass>db.large</DBInstanceClass><AllocatedStorage>50</AllocatedStorage>"
            "<MultiAZ>true</MultiAZ>",
            "db.large", 50, true},
           {"nothing pending", "", "db.small", 20, false},
           {"other values pending",
            "<DBInstanceClass>db.xlarge</DBInstanceClass><AllocatedStorage>70</AllocatedStorage>"
            "<MultiAZ>false</MultiAZ>",
            "db.small", 20, false},
       }) {
    SCOPED_TRACE(c.what);
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(200, Described("db1",
                              "<DBInstanceClass>db.small</DBInstanceClass><AllocatedStorage>20"
                              "</AllocatedStorage><MultiAZ>false</MultiAZ>"
                              "<PendingModifiedValues>" +
                                  c.pending + "</PendingModifiedValues>"));
    Attrs attrs = Base();
    attrs[1].second = cty::StringVal("db.large");
    attrs.emplace_back("allocated_storage", cty::NumberIntVal(50));
    attrs.emplace_back("multi_az", cty::BoolVal(true));
    schema::ResourceData d(r, Object("db1", attrs));
    ASSERT_TRUE(read(Deadline(), d, testing::ScriptedClientOf<sdk::rdb::Client>(http)).empty());
    EXPECT_EQ(d.GetString("instance_class"), c.instance_class);
    EXPECT_EQ(d.GetInt("allocated_storage"), c.storage);
    EXPECT_EQ(d.GetBool("multi_az"), c.multi_az);
  }
}

// Replicas first (a replica already gone is skipped without a wait), each followed by a wait for
// this instance, then the instance with its snapshot settings and the wait until it is gone.
TEST_F(DbInstance, DeleteTakesTheReplicasFirst) {
  auto http = std::make_shared<ScriptedHttp>();
  http->Then(200,
             Described("db1",
                       "<ReadReplicaDBInstanceIdentifiers><ReadReplicaDBInstanceIdentifier>"
                       "r1</ReadReplicaDBInstanceIdentifier><ReadReplicaDBInstanceIdentifier>"
                       "r2</ReadReplicaDBInstanceIdentifier></ReadReplicaDBInstanceIdentifiers>"));
  http->Then(200, QueryAnswer("DeleteDBInstance", ""));
  http->Then(200, Described("db1"));
  http->Then(404, QueryErrorAnswer("Client.InvalidParameterNotFound.DBInstance"));
  http->Then(200, QueryAnswer("DeleteDBInstance", ""));
  http->Then(404, QueryErrorAnswer("Client.InvalidParameterNotFound.DBInstance"));
  schema::ResourceData d(r, Object("db1", Base()));
  ASSERT_TRUE(del(Deadline(), d, testing::ScriptedClientOf<sdk::rdb::Client>(http)).empty());
  EXPECT_EQ(d.Id(), "");
  const auto bodies = http->Bodies();
  ASSERT_EQ(bodies.size(), 6u);
  EXPECT_THAT(bodies[1], HasSubstr("DBInstanceIdentifier=r1&SkipFinalSnapshot=true"));
  EXPECT_THAT(bodies[2], HasSubstr("Action=DescribeDBInstances&DBInstanceIdentifier=db1"));
  EXPECT_THAT(bodies[3], HasSubstr("DBInstanceIdentifier=r2&SkipFinalSnapshot=true"));
  EXPECT_THAT(bodies[4], HasSubstr("DBInstanceIdentifier=db1&FinalDBSnapshotIdentifier=&"
                                   "SkipFinalSnapshot=true"));
}

}  // namespace
}  // namespace skelvane::provider::dbinstance
