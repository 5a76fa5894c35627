#include "provider/skelvane/resources/rdb/dbinstance/dbinstance.h"

#include <cctype>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/schema/validators.h"
#include "provider/skelvane/client/client.h"
#include "provider/skelvane/client/neighbours.h"
#include "provider/skelvane/client/steps.h"
#include "sdk/runtime/shape/source_notation.h"
#include "sdk/runtime/strings.h"
#include "sdk/service/rdb/api_client.h"
#include "sdk/service/rdb/api_op_dbinstances.h"
#include "sdk/service/rdb/types/dbinstances.h"
#include "sdk/service/rdb/types/snapshots.h"

namespace skelvane::provider::dbinstance {
namespace {

using schema::ValueType;

// The code the service answers with when the instance is gone.
constexpr std::string_view kNotFound = "Client.InvalidParameterNotFound.DBInstance";
constexpr std::string_view kNotReady = "failed waiting for db instance to become ready: {}";
constexpr std::string_view kRestoreTimePattern =
    "^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(\\.[0-9]+)?(Z|[+-][0-9]{2}:[0-9]{2})$";

// The settings that the modify request carries: a change of any of them sends it (a change of
// the password too, see `PasswordToSend`). A change of custom_binlog_retention_period alone is sent
// too (it would otherwise be recorded without ever reaching the service).
constexpr const char* kModified[] = {"accounting_type",
                                     "instance_class",
                                     "ca_cert_identifier",
                                     "allocated_storage",
                                     "identifier",
                                     "backup_retention_period",
                                     "binlog_retention_period",
                                     "custom_binlog_retention_period",
                                     "backup_window",
                                     "maintenance_window",
                                     "multi_az",
                                     "db_security_group_name",
                                     "parameter_group_name",
                                     "slave_private_address"};
constexpr const char* kNetwork[] = {"slave_private_address", "master_private_address",
                                    "virtual_private_address", "network_id"};

// A delete that keeps a final snapshot names it: the cloud refuses one without the name, which
// the configuration alone shows. Values: skip_final_snapshot, final_snapshot_identifier.
schema::Diagnostics FinalSnapshotNamed(std::span<const cty::Value> v) {
  if (v[0].IsNull() || v[0].AsBool() || (!v[1].IsNull() && !v[1].AsString().empty())) return {};
  return schema::ErrorDiag(
      "Missing final snapshot name: skip_final_snapshot is false, and final_snapshot_identifier "
      "is not set",
      "A destroy takes a final DB snapshot before it deletes the instance, and the cloud refuses a "
      "delete that does not name it: set final_snapshot_identifier, or leave skip_final_snapshot "
      "out (true: no final snapshot).");
}

sdk::rdb::DescribeDBInstancesInput DescribeInput(const std::string& id) {
  sdk::rdb::DescribeDBInstancesInput in;
  in.DBInstanceIdentifier = id;
  return in;
}

sdk::Status WaitAvailable(const Context& ctx, const std::string& id, const RDB& client) {
  return sdk::rdb::DBInstanceAvailableWaiter(client).Wait(ctx, DescribeInput(id), TimeLeft(ctx));
}

schema::Diagnostics ReadyDiag(const Context& ctx, const std::string& id, const RDB& client) {
  if (auto s = WaitAvailable(ctx, id, client); !s) {
    return CallErrorDiag(s.error(), fmt::format(fmt::runtime(kNotReady), s.error().message()));
  }
  return {};
}

// The states an instance passes through (passing::kDbInstances), in which the cloud refuses a
// change or a delete, waited out; with `deleting`, an instance on its way out is waited for until
// it is gone.
sdk::Result<Passed> WaitOut(const Context& ctx, const std::string& id, std::string_view status,
                            const RDB& client, bool deleting) {
  const auto available = [&] { return WaitAvailable(ctx, id, client); };
  const auto gone = [&] {
    return sdk::rdb::DBInstanceDeletedWaiter(client).Wait(ctx, DescribeInput(id), TimeLeft(ctx));
  };
  if (deleting) {
    return WaitOutPassing(status, passing::kDbInstances,
                          {{"available", available}, {passing::kEnd, gone}});
  }
  return WaitOutPassing(status, passing::kDbInstances, {{"available", available}});
}

// An interrupted run may have left the instance changing: the modify waits until it is done.
schema::Diagnostics WaitChangeable(const Context& ctx, const std::string& id, const RDB& client) {
  const auto in = DescribeInput(id);
  auto out = client.DescribeDBInstances(ctx, &in);
  if (!out) return ApiErrorDiag(out.error(), "failed reading: {}");
  if (!out->DBInstances || out->DBInstances->empty()) return {};
  if (auto w =
          WaitOut(ctx, id, out->DBInstances->front().DBInstanceStatus.value_or(""), client, false);
      !w) {
    return CallErrorDiag(w.error(), fmt::format(fmt::runtime(kNotReady), w.error().message()));
  }
  return {};
}

// The modify carries the configured password whenever there is one, changed or not: the
// password is never read back, so a change that a failed modify did not deliver goes out with
// the next one. The service takes any MasterUserPassword, an empty one too, as the new password:
// an instance without one in its configuration (restored, imported, a replica) sends none and
// keeps its own.
std::optional<std::string> PasswordToSend(const schema::ResourceData& d) {
  std::string password = d.GetString("password");
  if (password.empty()) return std::nullopt;
  return password;
}

std::int32_t Int32(const schema::ResourceData& d, std::string_view key) {
  return static_cast<std::int32_t>(d.GetInt(key));
}

// The one security group the requests name, also when unset (an empty name).
std::vector<std::string> SecurityGroups(const schema::ResourceData& d) {
  return {d.GetString("db_security_group_name")};
}

// The members the two restores share.
template <class In>
void FillRestore(const schema::ResourceData& d, In& in) {
  in.AccountingType = d.GetString("accounting_type");
  in.AvailabilityZone = d.GetString("availability_zone");
  in.DBInstanceClass = d.GetString("instance_class");
  in.UlmixDBParameterGroupName = d.GetString("parameter_group_name");
  in.UlmixDBSecurityGroups = SecurityGroups(d);
  in.MultiAZ = d.GetBool("multi_az");
  in.Port = Int32(d, "port");
  in.PubliclyAccessible = d.GetBool("publicly_accessible");
  in.UlmixStorageType = Int32(d, "storage_type");
  in.UlmixNetworkId = d.GetString("network_id");
  in.UlmixVirtualPrivateAddress = d.GetString("virtual_private_address");
  in.UlmixMasterPrivateAddress = d.GetString("master_private_address");
  in.UlmixSlavePrivateAddress = d.GetString("slave_private_address");
}

// The service names engines its own way ("MySQL"): any case is the same engine.
bool SameIgnoringCase(std::string_view, std::string_view old_value, std::string_view new_value,
                      const schema::ResourceData&) {
  return sdk::EqualFold(old_value, new_value);
}

std::string Lower(const cty::Value& v) {
  return v.IsKnown() && !v.IsNull() ? sdk::ToLower(v.AsString()) : std::string();
}

bool IsTrue(const cty::Value& v) {
  return v.IsKnown() && !v.IsNull() && v.AsBool();
}

// A read replica's accessibility is the service's unless the configuration writes it: then the
// request that makes the replica carries it and the plan keeps it as written (a change of it
// replaces the replica). Left out, its plan is what the service reported (known only after the
// create), never the default, which would replace a replica the service made private on every
// apply.
schema::Diagnostics PlanReplicaAccess(schema::ResourceDiff& diff, bool replica) {
  if (!replica || !diff.GetConfigured("publicly_accessible").IsNull()) return {};
  std::expected<void, std::string> r;
  if (diff.Id().empty() || diff.HasChange("replicate_source_db")) {
    r = diff.SetNewComputed("publicly_accessible");
  } else {
    r = diff.SetNew("publicly_accessible", diff.GetChange("publicly_accessible").first);
  }
  if (!r) return schema::ErrorDiag(r.error());
  return {};
}

// The binary-log period reaches the service only beside the flag: a new period without it would
// be recorded and never sent, so it is refused here. Clearing the flag makes the service drop
// its period, which the read then records.
schema::Diagnostics PlanBinlog(schema::ResourceDiff& diff) {
  const cty::Value flag = diff.GetPlanned("custom_binlog_retention_period");
  const cty::Value period = diff.GetPlanned("binlog_retention_period");
  if (!flag.IsKnown() || !period.IsKnown() || period.IsNull()) return {};
  if (IsTrue(flag)) return {};
  if (diff.HasChange("binlog_retention_period")) {
    return schema::ErrorDiag(
        "binlog_retention_period reaches the service only together with "
        "custom_binlog_retention_period = true: set the flag, or leave the period out",
        "", cty::Path().Attr("binlog_retention_period"));
  }
  if (IsTrue(diff.GetChange("custom_binlog_retention_period").first)) {
    if (auto r = diff.SetNewComputed("binlog_retention_period"); !r) {
      return schema::ErrorDiag(r.error());
    }
  }
  return {};
}

// The host name follows the identifier (the ID too: `id_attribute`). The read-replica address
// reaches the service only with the request that creates a replica: a change of it replaces a
// replica (but not one whose address was never read back, after an import), and is refused for
// any other instance rather than recorded without effect.
schema::Diagnostics PlanChanges(const Context&, schema::ResourceDiff& diff, const schema::Meta&) {
  const cty::Value source = diff.GetPlanned("replicate_source_db");
  const bool replica = !source.IsKnown() || (!source.IsNull() && !source.AsString().empty());
  if (auto diags = PlanReplicaAccess(diff, replica); !diags.empty()) return diags;
  if (auto diags = PlanBinlog(diff); !diags.empty()) return diags;
  if (diff.Id().empty()) return {};
  if (diff.HasChange("identifier")) {
    if (auto r = diff.SetNewComputed("address"); !r) return schema::ErrorDiag(r.error());
  }
  if (diff.HasChange("read_replica_private_address")) {
    if (!replica) {
      return schema::ErrorDiag(
          "read_replica_private_address cannot change on this instance: only the request that "
          "creates a read replica (replicate_source_db) carries it");
    }
    const cty::Value before = diff.GetChange("read_replica_private_address").first;
    if (!before.IsNull() && !before.AsString().empty()) {
      if (auto r = diff.ForceNew("read_replica_private_address"); !r) {
        return schema::ErrorDiag(r.error());
      }
    }
  }
  return {};
}

schema::Resource PointInTimeBlock() {
  return {
      .schema =
          {
              {"restore_time",
               {
                   .type = ValueType::kString,
                   .optional = true,
                   .description = "The date and time to restore from. Value must be a time in "
                                  "Universal Coordinated Time (UTC) format.",
                   .conflicts_with = {"restore_to_point_in_time.0.use_latest_restorable_time"},
                   .validate_func =
                       schema::StringMatch(kRestoreTimePattern,
                                           "Enter a date and time as RFC 3339 writes it, such as "
                                           "2024-05-01T12:30:00Z or 2024-05-01T21:30:00+09:00"),
               }},
              {"source_db_instance_identifier",
               {
                   .type = ValueType::kString,
                   .required = true,
                   .description = "The identifier of the source DB instance from which to "
                                  "restore.",
                   .neighbour = neighbours::kDbInstanceRestored.Named(),
               }},
              {"use_latest_restorable_time",
               {
                   .type = ValueType::kBool,
                   .optional = true,
                   .description = "A boolean value that indicates whether the DB instance is "
                                  "restored from the latest backup time. Defaults to `false`",
                   .default_value = cty::BoolVal(false),
                   .conflicts_with = {"restore_to_point_in_time.0.restore_time"},
               }},
          },
  };
}

schema::Schema Text(const char* description, bool computed = false, bool force_new = false) {
  return {.type = ValueType::kString,
          .optional = true,
          .computed = computed,
          .force_new = force_new,
          .description = description};
}

schema::Schema Number(const char* description, bool computed = true, bool force_new = false) {
  return {.type = ValueType::kInt,
          .optional = true,
          .computed = computed,
          .force_new = force_new,
          .description = description,
          .api_int_bits = 32};
}

}  // namespace

schema::SchemaMap newSchema() {
  schema::SchemaMap m = {
      {"accounting_type",
       {
           .type = ValueType::kString,
           .optional = true,
           .description = "Accounting type. (1: monthly, 2: pay per use).",
           .default_value = cty::StringVal("2"),
           .validate_func = schema::StringInSlice({"1", "2"}),
       }},
      {"address",
       {
           .type = ValueType::kString,
           .computed = true,
           .description = "The hostname of the DB instance.",
       }},
      {"allocated_storage", Number("The allocated storage in gibibytes.")},
      {"apply_immediately",
       {
           .type = ValueType::kBool,
           .optional = true,
           .description = "Specifies whether any database modifications are applied "
                          "immediately, or during the next maintenance window. Default is "
                          "`false`",
           .default_value = cty::BoolVal(false),
       }},
      {"availability_zone", Text("The AZ for the DB instance.", true, true)},
      {"backup_retention_period",
       Number("The days to retain backups for. If `0` automatic backup will be off")},
      {"backup_window",
       Text("The daily time range (in UTC) during which automated backups are created if they "
            "are enabled. Example: `09:46-10:16`",
            true)},
      {"binlog_retention_period", Number("The days to retain binlog for. Be sure to specify "
                                         "`custom_binlog_retention_period = true` as a set")},
      {"ca_cert_identifier",
       Text("The identifier of the CA certificate for the DB instance.", true)},
      {"custom_binlog_retention_period",
       {
           .type = ValueType::kBool,
           .optional = true,
           .description = "The flag of set binary log retention period. Only MySQL can be "
                          "specified",
       }},
      {"db_name",
       Text("The name of the database to create when the DB instance is created. If this "
            "parameter is not specified, no database is created.",
            true, true)},
      {"db_security_group_name",
       neighbours::kDbSecurityGroup.On(
           Text("The security group name to associate with; which can be managed using the "
                "skelvane_db_security_group resource.",
                true))},
      {"engine",
       {
           .type = ValueType::kString,
           .optional = true,
           .computed = true,
           .force_new = true,
           .description = "The database engine. `MySQL` or `postgres`",
           .state_func = Lower,
           .diff_suppress = SameIgnoringCase,
       }},
      {"engine_version", Text("The database engine version.", true, true)},
      {"final_snapshot_identifier",
       Text("The name of your final DB snapshot when this DB instance is deleted. Must be "
            "provided if `skip_final_snapshot` is set to false.")},
      {"identifier",
       {
           .type = ValueType::kString,
           .required = true,
           .description = "The name of the DB instance.",
       }},
      {"instance_class",
       {
           .type = ValueType::kString,
           .required = true,
           .description = "The instance type of the DB instance.",
       }},
      {"maintenance_window",
       Text("The weekly time range (in UTC) the instance maintenance window. Example: "
            "`Sun:05:00-Sun:06:00`",
            true)},
      {"master_private_address", Text("Private IP address for master DB.")},
      {"multi_az",
       {
           .type = ValueType::kBool,
           .optional = true,
           .computed = true,
           .description = "If the DB instance is multi AZ enabled.",
       }},
      {"network_id", neighbours::kPrivateLanId.On(Text("The id of private lan.", true))},
      {"parameter_group_name",
       neighbours::kDbParameterGroup.On(
           Text("Name of the DB parameter group to associate; which can be managed using the "
                "skelvane_db_parameter_group resource.",
                true))},
      {"password",
       {
           .type = ValueType::kString,
           .optional = true,
           .sensitive = true,
           .description = "Password for the master DB user.",
           // Never returned by the service: a failed modify keeps the prior value, so the change
           // stays planned; after an import the configured password goes out with a modify.
           .write_only = true,
       }},
      {"port", Number("The database port.", true, true)},
      // Computed for a read replica left without it, whose accessibility the service then
      // decides (see PlanReplicaAccess); any other instance plans the default when it is not
      // configured.
      {"publicly_accessible",
       {
           .type = ValueType::kBool,
           .optional = true,
           .computed = true,
           .force_new = true,
           .description = "Bool to control if instance is publicly accessible. Default is "
                          "`true`",
           .default_value = cty::BoolVal(true),
       }},
      {"read_replica_private_address", Text("Private IP address for read replica.", true)},
      {"replicate_source_db",
       neighbours::kDbInstance.On(
           Text("Specifies that this resource is a Replicate database, and to use this value as "
                "the source database.",
                false, true))},
      {"restore_to_point_in_time",
       {
           .type = ValueType::kList,
           .optional = true,
           .force_new = true,
           .description = "A configuration block for restoring a DB instance to an arbitrary "
                          "point in time.",
           .elem_resource = std::make_shared<const schema::Resource>(PointInTimeBlock()),
           .max_items = 1,
           .conflicts_with = {"snapshot_identifier", "replicate_source_db"},
       }},
      {"skip_final_snapshot",
       {
           .type = ValueType::kBool,
           .optional = true,
           .description = "Determines whether a final DB snapshot is created before the DB "
                          "instance is deleted. Defaults to `true` no DBSnapshot is created",
           .default_value = cty::BoolVal(true),
           .agreements = {{.with = {"final_snapshot_identifier"}, .check = FinalSnapshotNamed}},
       }},
      {"slave_private_address", Text("Private IP address for slave DB.")},
      {"snapshot_identifier",
       Text("Specifies whether or not to create this database from a snapshot.", false, true)},
      {"storage_type",
       {
           .type = ValueType::kInt,
           .optional = true,
           .force_new = true,
           .description = "One of `0` (High-Speed Storage), `1` (Flash Drive), `2` (Standard "
                          "Flash Storage), or `3` (High-Speed Flash Storage). The default is `0`",
           .default_value = cty::NumberIntVal(0),
           .api_int_bits = 32,
       }},
      {"username", Text("Username for the master DB user.", true, true)},
      {"virtual_private_address", Text("Private IP address for virtual load balancer.")},
  };
  return m;
}

schema::Resource New() {
  return {
      .schema = newSchema(),
      .description = "Provides a rdb instance resource.",
      .create = WithClient(create),
      .read = WithClient(read),
      .update = WithClient(update),
      .del = WithClient(del),
      .importer = schema::ImportPassthrough(),
      .customize_diff = PlanChanges,
      .timeouts =
          schema::ResourceTimeouts{
              .create = std::chrono::minutes(120),
              .update = std::chrono::minutes(120),
              .del = std::chrono::minutes(60),
              .default_ = std::chrono::minutes(5),
          },
      .id_attribute = "identifier",
      .leaving_states = passing::kDbInstances.Leaving(),
  };
}

// The identifier is known before the call: a lost answer keeps it, so Terraform taints the
// instance instead of losing it; a refusal keeps nothing.
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const RDB& client) {
  const std::string id = d.GetString("identifier");
  if (!d.GetString("replicate_source_db").empty()) {
    const auto in = expandCreateDBInstanceReadReplicaInput(d);
    if (auto out = client.CreateDBInstanceReadReplica(ctx, &in); !out) {
      return CreateErrorDiag(d, id, out.error(), "failed creating db instance read replica: {}");
    }
  } else if (!d.GetString("snapshot_identifier").empty()) {
    const auto in = expandRestoreDBInstanceFromDBSnapshotInput(d);
    if (auto out = client.RestoreDBInstanceFromDBSnapshot(ctx, &in); !out) {
      return CreateErrorDiag(d, id, out.error(), "failed creating db instance from snapshot: {}");
    }
  } else if (!d.GetList("restore_to_point_in_time").empty()) {
    // A restore time that does not parse is never dropped: the service would restore to another
    // point in time. (The plan refuses it; a value known only now is checked here.)
    const std::string when = d.GetString("restore_to_point_in_time.0.restore_time");
    if (!when.empty() && !ParseRestoreTime(when)) {
      return schema::ErrorDiag("failed creating db instance to point in time: restore_time " +
                               schema::Quote(when) +
                               " is no RFC 3339 date and time, such as 2024-05-01T12:30:00Z");
    }
    const auto in = expandRestoreDBInstanceToPointInTimeInput(d);
    if (auto out = client.RestoreDBInstanceToPointInTime(ctx, &in); !out) {
      return CreateErrorDiag(d, id, out.error(),
                             "failed creating db instance to point in time: {}");
    }
  } else {
    const auto in = expandCreateDBInstanceInput(d);
    if (auto out = client.CreateDBInstance(ctx, &in); !out) {
      return CreateErrorDiag(d, id, out.error(), "failed creating db instance: {}");
    }
  }
  d.SetId(id);
  if (auto diags = ReadyDiag(ctx, d.Id(), client); !diags.empty()) return diags;
  // None of the four creates carries these two settings.
  if (d.GetBool("custom_binlog_retention_period") || !d.GetString("ca_cert_identifier").empty()) {
    // The instance exists: the modify sets values (Step::SetsValue) and goes again through what
    // may pass; after a lost answer, once the instance is available again.
    const auto in = expandModifyDBInstanceInput(d);
    if (auto sent = SendStep(ctx, Step::SetsValue([&] {
                                    return StatusOf(client.ModifyDBInstance(ctx, &in));
                                  }).AfterWait([&] { return WaitAvailable(ctx, d.Id(), client); }));
        !sent) {
      return ApiErrorDiag(sent.error(), "failed updating db instance: {}");
    }
    if (auto diags = ReadyDiag(ctx, d.Id(), client); !diags.empty()) return diags;
  }
  return read(ctx, d, client);
}

schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const RDB& client) {
  if (d.IsNewResource()) {
    if (auto diags = ReadyDiag(ctx, d.Id(), client); !diags.empty()) return diags;
  }
  const auto input = DescribeInput(d.Id());
  auto out = client.DescribeDBInstances(ctx, &input);
  if (!out) {
    if (HasApiCode(out.error(), kNotFound)) {
      d.SetId("");
      return {};
    }
    return ApiErrorDiag(out.error(), "failed reading: {}");
  }
  if (auto r = flatten(d, &*out); !r) return schema::ErrorDiag(r.error());
  return {};
}

schema::Diagnostics update(const Context& ctx, schema::ResourceData& d, const RDB& client) {
  const auto changed = [&](const auto& keys) {
    for (const char* k : keys) {
      if (d.HasChange(k)) return true;
    }
    return false;
  };
  const bool modify = changed(kModified) || (d.HasChange("password") && PasswordToSend(d));
  if (modify || changed(kNetwork)) {
    if (auto diags = WaitChangeable(ctx, d.Id(), client); !diags.empty()) return diags;
  }
  if (modify) {
    const auto in = expandModifyDBInstanceInput(d);
    if (auto out = client.ModifyDBInstance(ctx, &in); !out) {
      return RenameErrorDiag(d, out.error(), "failed updating db instance: {}");
    }
    d.SetId(d.GetString("identifier"));
    if (auto diags = ReadyDiag(ctx, d.Id(), client); !diags.empty()) return diags;
  }
  if (changed(kNetwork)) {
    const auto in = expandModifyDBInstanceNetworkInput(d);
    if (auto out = client.ModifyDBInstanceNetwork(ctx, &in); !out) {
      return ApiErrorDiag(out.error(), "failed updating db instance network: {}");
    }
    if (auto diags = ReadyDiag(ctx, d.Id(), client); !diags.empty()) return diags;
  }
  return read(ctx, d, client);
}

// Read replicas go first, without final snapshots, each followed by a wait until this instance
// is available again; then the instance itself.
schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const RDB& client) {
  const auto describe = DescribeInput(d.Id());
  auto out = client.DescribeDBInstances(ctx, &describe);
  if (!out) {
    if (HasApiCode(out.error(), kNotFound)) {
      d.SetId("");
      return {};
    }
    return ApiErrorDiag(out.error(), "failed deleting: {}");
  }
  // Only a present, empty list means gone; an answer without one says nothing of the replicas.
  if (!out->DBInstances) {
    return schema::ErrorDiag("failed deleting: the answer holds no DBInstances element");
  }
  if (out->DBInstances->empty()) {
    d.SetId("");
    return {};
  }
  // A run interrupted while the instance was made, changed or deleted: that first ends.
  auto passed =
      WaitOut(ctx, d.Id(), out->DBInstances->front().DBInstanceStatus.value_or(""), client, true);
  if (!passed) return ApiErrorDiag(passed.error(), "failed deleting: {}");
  if (*passed == Passed::kGone) {
    d.SetId("");
    return {};
  }
  for (const std::string& replica :
       out->DBInstances->front().ReadReplicaDBInstanceIdentifiers.value_or(
           std::vector<std::string>{})) {
    sdk::rdb::DeleteDBInstanceInput in;
    in.DBInstanceIdentifier = replica;
    in.SkipFinalSnapshot = true;
    if (auto gone = client.DeleteDBInstance(ctx, &in); !gone) {
      if (HasApiCode(gone.error(), kNotFound)) continue;
      return ApiErrorDiag(gone.error(), "failed deleting: {}");
    }
    if (auto s = WaitAvailable(ctx, d.Id(), client); !s) {
      return ApiErrorDiag(
          s.error(),
          "failed deleting for wait until available after read replica deleted error: {}");
    }
  }
  const auto in = expandDeleteDBInstanceInput(d);
  if (auto gone = client.DeleteDBInstance(ctx, &in); !gone) {
    if (HasApiCode(gone.error(), kNotFound)) {
      d.SetId("");
      return {};
    }
    return ApiErrorDiag(gone.error(), "failed deleting: {}");
  }
  const sdk::rdb::DBInstanceDeletedWaiter waiter(client);
  if (auto s = waiter.Wait(ctx, describe, TimeLeft(ctx)); !s) {
    return ApiErrorDiag(s.error(), "failed deleting for wait until deleted db instance error: {}");
  }
  d.SetId("");
  return {};
}

// Unset texts go out as empty values; the enumerations (class, engine, accounting type) only when
// set.
sdk::rdb::CreateDBInstanceInput expandCreateDBInstanceInput(const schema::ResourceData& d) {
  sdk::rdb::CreateDBInstanceInput in;
  in.DBInstanceIdentifier = d.GetString("identifier");
  in.AccountingType = d.GetString("accounting_type");
  in.DBInstanceClass = d.GetString("instance_class");
  in.AllocatedStorage = Int32(d, "allocated_storage");
  in.AvailabilityZone = d.GetString("availability_zone");
  in.BackupRetentionPeriod = Int32(d, "backup_retention_period");
  in.DBName = d.GetString("db_name");
  in.DBParameterGroupName = d.GetString("parameter_group_name");
  in.DBSecurityGroups = SecurityGroups(d);
  in.Engine = d.GetString("engine");
  in.EngineVersion = d.GetString("engine_version");
  in.MasterUserPassword = d.GetString("password");
  in.MasterUsername = d.GetString("username");
  in.MultiAZ = d.GetBool("multi_az");
  in.Port = Int32(d, "port");
  in.PreferredBackupWindow = d.GetString("backup_window");
  in.PreferredMaintenanceWindow = d.GetString("maintenance_window");
  in.PubliclyAccessible = d.GetBool("publicly_accessible");
  in.UlmixStorageType = Int32(d, "storage_type");
  in.UlmixNetworkId = d.GetString("network_id");
  in.UlmixVirtualPrivateAddress = d.GetString("virtual_private_address");
  in.UlmixMasterPrivateAddress = d.GetString("master_private_address");
  in.UlmixSlavePrivateAddress = d.GetString("slave_private_address");
  return in;
}

sdk::rdb::CreateDBInstanceReadReplicaInput expandCreateDBInstanceReadReplicaInput(
    const schema::ResourceData& d) {
  sdk::rdb::CreateDBInstanceReadReplicaInput in;
  in.DBInstanceIdentifier = d.GetString("identifier");
  in.SourceDBInstanceIdentifier = d.GetString("replicate_source_db");
  in.AccountingType = d.GetString("accounting_type");
  in.DBInstanceClass = d.GetString("instance_class");
  in.UlmixStorageType = Int32(d, "storage_type");
  in.UlmixReadReplicaPrivateAddress = d.GetString("read_replica_private_address");
  // Planned only when configured (see PlanReplicaAccess); else the service decides.
  if (d.NewValueKnown("publicly_accessible")) {
    in.PubliclyAccessible = d.GetBool("publicly_accessible");
  }
  return in;
}

sdk::rdb::RestoreDBInstanceFromDBSnapshotInput expandRestoreDBInstanceFromDBSnapshotInput(
    const schema::ResourceData& d) {
  sdk::rdb::RestoreDBInstanceFromDBSnapshotInput in;
  in.DBInstanceIdentifier = d.GetString("identifier");
  in.DBSnapshotIdentifier = d.GetString("snapshot_identifier");
  FillRestore(d, in);
  return in;
}

sdk::rdb::RestoreDBInstanceToPointInTimeInput expandRestoreDBInstanceToPointInTimeInput(
    const schema::ResourceData& d) {
  sdk::rdb::RestoreDBInstanceToPointInTimeInput in;
  in.TargetDBInstanceIdentifier = d.GetString("identifier");
  FillRestore(d, in);
  if (const auto when = ParseRestoreTime(d.GetString("restore_to_point_in_time.0.restore_time"))) {
    in.RestoreTime = *when;
  }
  if (std::string source = d.GetString("restore_to_point_in_time.0.source_db_instance_identifier");
      !source.empty()) {
    in.SourceDBInstanceIdentifier = std::move(source);
  }
  if (d.GetBool("restore_to_point_in_time.0.use_latest_restorable_time")) {
    in.UseLatestRestorableTime = true;
  }
  return in;
}

sdk::rdb::ModifyDBInstanceInput expandModifyDBInstanceInput(const schema::ResourceData& d) {
  sdk::rdb::ModifyDBInstanceInput in;
  in.DBInstanceIdentifier = d.Id();
  in.AccountingType = d.GetString("accounting_type");
  in.DBInstanceClass = d.GetString("instance_class");
  in.AllocatedStorage = Int32(d, "allocated_storage");
  in.BackupRetentionPeriod = Int32(d, "backup_retention_period");
  in.BinlogRetentionPeriod = Int32(d, "binlog_retention_period");
  in.CustomBinlogRetentionPeriod = d.GetBool("custom_binlog_retention_period");
  in.CACertificateIdentifier = d.GetString("ca_cert_identifier");
  in.ApplyImmediately = d.GetBool("apply_immediately");
  in.DBParameterGroupName = d.GetString("parameter_group_name");
  in.DBSecurityGroups = SecurityGroups(d);
  in.MasterUserPassword = PasswordToSend(d);
  in.MultiAZ = d.GetBool("multi_az");
  in.PreferredBackupWindow = d.GetString("backup_window");
  in.PreferredMaintenanceWindow = d.GetString("maintenance_window");
  in.UlmixSlavePrivateAddress = d.GetString("slave_private_address");
  if (d.HasChange("identifier") && !d.IsNewResource()) {
    in.NewDBInstanceIdentifier = d.GetString("identifier");
  }
  return in;
}

sdk::rdb::ModifyDBInstanceNetworkInput expandModifyDBInstanceNetworkInput(
    const schema::ResourceData& d) {
  sdk::rdb::ModifyDBInstanceNetworkInput in;
  in.DBInstanceIdentifier = d.Id();
  in.UlmixNetworkId = d.GetString("network_id");
  in.UlmixVirtualPrivateAddress = d.GetString("virtual_private_address");
  in.UlmixMasterPrivateAddress = d.GetString("master_private_address");
  in.UlmixSlavePrivateAddress = d.GetString("slave_private_address");
  return in;
}

sdk::rdb::DeleteDBInstanceInput expandDeleteDBInstanceInput(const schema::ResourceData& d) {
  sdk::rdb::DeleteDBInstanceInput in;
  in.DBInstanceIdentifier = d.Id();
  in.FinalDBSnapshotIdentifier = d.GetString("final_snapshot_identifier");
  in.SkipFinalSnapshot = d.GetBool("skip_final_snapshot");
  return in;
}

std::optional<sdk::Time> ParseRestoreTime(std::string_view text) {
  // The shape first: the date-time parser also takes forms without a zone.
  const auto digits = [&](size_t at, size_t n) {
    if (at + n > text.size()) return false;
    for (size_t i = at; i < at + n; ++i) {
      if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
  };
  if (!digits(0, 4) || text.size() < 20 || text[4] != '-' || !digits(5, 2) || text[7] != '-' ||
      !digits(8, 2) || text[10] != 'T' || !digits(11, 2) || text[13] != ':' || !digits(14, 2) ||
      text[16] != ':' || !digits(17, 2)) {
    return std::nullopt;
  }
  size_t at = 19;
  if (text[at] == '.') {
    const size_t start = ++at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
    if (at == start) return std::nullopt;
  }
  const std::string_view zone = text.substr(at);
  const bool offset = zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && digits(at + 1, 2) &&
                      zone[3] == ':' && digits(at + 4, 2);
  if (zone != "Z" && !offset) return std::nullopt;
  auto parsed = sdk::timefmt::ParseDateTime(text);
  if (!parsed) return std::nullopt;
  return *parsed;
}

std::expected<void, std::string> flatten(schema::ResourceData& d,
                                         const sdk::rdb::DescribeDBInstancesOutput* out) {
  if (out == nullptr || (out->DBInstances && out->DBInstances->empty())) {
    d.SetId("");
    return {};
  }
  // Only a present, empty list means gone; an answer without one says nothing about the
  // instance, and must not drop a live database from the state.
  if (!out->DBInstances) {
    return std::unexpected("failed reading: the answer holds no DBInstances element");
  }
  const auto& db = out->DBInstances->front();
  if (db.DBInstanceIdentifier.value_or("") != d.Id()) {
    const auto list = sdk::rdb::DescribeDBInstancesOutput::kShape.Find("DBInstances");
    return std::unexpected("unable to find DB instance within: " +
                           sdk::shape::SourceNotation(*list, out, schema::Quote));
  }
  d.SetCloudState(db.DBInstanceStatus.value_or(""));
  const sdk::rdb::Endpoint endpoint = db.Endpoint.value_or(sdk::rdb::Endpoint{});
  const std::string group = db.DBSecurityGroups && !db.DBSecurityGroups->empty()
                                ? db.DBSecurityGroups->front().DBSecurityGroupName.value_or("")
                                : "";
  const std::string parameters =
      db.DBParameterGroups && !db.DBParameterGroups->empty()
          ? db.DBParameterGroups->front().DBParameterGroupName.value_or("")
          : "";
  // The engine as the state function keeps it when the service names the configured one in its
  // own spelling ("MySQL" for "mysql"); as the service names it otherwise (after an import).
  std::string engine = db.Engine.value_or("");
  if (sdk::EqualFold(d.GetString("engine"), engine)) engine = sdk::ToLower(engine);
  if (auto r = d.Set("accounting_type", db.NextMonthAccountingType.value_or("")); !r) return r;
  // A change made without apply_immediately waits for the maintenance window in
  // PendingModifiedValues: a pending value that is what the state holds (what the configuration
  // asked for) is recorded, so the plan does not ask for it again; once the service drops it
  // without taking it, the value in effect is recorded and the plan shows the change again.
  const sdk::rdb::PendingModifiedValues pending =
      db.PendingModifiedValues.value_or(sdk::rdb::PendingModifiedValues{});
  const auto text = [&](const char* key, const std::optional<std::string>& now,
                        const std::optional<std::string>& waiting) {
    return waiting && *waiting == d.GetString(key) ? *waiting : now.value_or("");
  };
  const auto number = [&](const char* key, const std::optional<int32_t>& now,
                          const std::optional<int32_t>& waiting) -> int64_t {
    return waiting && *waiting == d.GetInt(key) ? *waiting : now.value_or(0);
  };
  const bool multi_az = pending.MultiAZ && *pending.MultiAZ == d.GetBool("multi_az")
                            ? *pending.MultiAZ
                            : db.MultiAZ.value_or(false);
  if (auto r = d.Set("instance_class",
                     text("instance_class", db.DBInstanceClass, pending.DBInstanceClass));
      !r) {
    return r;
  }
  if (auto r = d.Set("db_name", db.DBName.value_or("")); !r) return r;
  if (auto r = d.Set("username", db.MasterUsername.value_or("")); !r) return r;
  if (auto r = d.Set("engine", engine); !r) return r;
  if (auto r = d.Set("engine_version", db.EngineVersion.value_or("")); !r) return r;
  if (auto r = d.Set("ca_cert_identifier", db.CACertificateIdentifier.value_or("")); !r) return r;
  if (auto r = d.Set("allocated_storage",
                     number("allocated_storage", db.AllocatedStorage, pending.AllocatedStorage));
      !r) {
    return r;
  }
  if (auto r = d.Set("storage_type", db.UlmixStorageType.value_or(0)); !r) return r;
  if (auto r = d.Set("identifier", db.DBInstanceIdentifier.value_or("")); !r) return r;
  if (auto r = d.Set("availability_zone", db.AvailabilityZone.value_or("")); !r) return r;
  if (auto r = d.Set("backup_retention_period",
                     number("backup_retention_period", db.BackupRetentionPeriod,
                            pending.BackupRetentionPeriod));
      !r) {
    return r;
  }
  // No period: none is set (also when one was, and was removed outside Terraform, or the service
  // did not take it), so a configured one shows as a change.
  if (db.BinlogRetentionPeriod) {
    if (auto r = d.Set("custom_binlog_retention_period", true); !r) return r;
    if (auto r = d.Set("binlog_retention_period", *db.BinlogRetentionPeriod); !r) return r;
  } else {
    if (d.GetBool("custom_binlog_retention_period")) {
      if (auto r = d.Set("custom_binlog_retention_period", false); !r) return r;
    }
    auto r = d.Set("binlog_retention_period", cty::NullVal(cty::Type::Number()));
    if (!r) return r;
  }
  if (auto r = d.Set("backup_window", db.PreferredBackupWindow.value_or("")); !r) return r;
  if (auto r = d.Set("maintenance_window", db.PreferredMaintenanceWindow.value_or("")); !r) {
    return r;
  }
  if (auto r = d.Set("multi_az", multi_az); !r) return r;
  if (auto r = d.Set("port", endpoint.Port.value_or(0)); !r) return r;
  if (auto r = d.Set("publicly_accessible", db.PubliclyAccessible.value_or(false)); !r) return r;
  if (auto r = d.Set("db_security_group_name", group); !r) return r;
  if (auto r = d.Set("parameter_group_name", parameters); !r) return r;
  if (auto r = d.Set("address", endpoint.Address.value_or("")); !r) return r;
  if (auto r = d.Set("network_id", db.UlmixNetworkId.value_or("")); !r) return r;
  // The answer carries the master and slave addresses (never the virtual one, which keeps its
  // configured value). An address told without its prefix length that is the configured one
  // keeps the configured text, so that it does not show as a change.
  for (const auto& [key, told] :
       {std::pair{"master_private_address", &db.UlmixMasterPrivateAddress},
        {"slave_private_address", &db.UlmixSlavePrivateAddress}}) {
    std::string value = told->value_or("");
    if (const std::string held = d.GetString(key);
        value.find('/') == std::string::npos && held.substr(0, held.find('/')) == value) {
      value = held;
    }
    if (auto r = d.Set(key, value); !r) return r;
  }
  // A replica's own private address is its endpoint's; an answer without one keeps the value.
  const std::string source = db.ReadReplicaSourceDBInstanceIdentifier.value_or("");
  if (!source.empty() && !endpoint.UlmixPrivateAddress.value_or("").empty()) {
    auto r = d.Set("read_replica_private_address", *endpoint.UlmixPrivateAddress);
    if (!r) return r;
  }
  return d.Set("replicate_source_db", source);
}

}  // namespace skelvane::provider::dbinstance
