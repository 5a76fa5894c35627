// skelvane_db_instance: one relational database instance: a plain new instance, a read replica of
// another one, an instance restored from a DB snapshot, or one restored from another instance's
// backups to a point in time. Most settings change in place through one modify request that
// carries them all, the network settings through a request of their own; each request is followed
// by a wait until the instance is available again. Deleting an instance deletes its read replicas
// first. The resource ID is the instance's identifier and follows a rename.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "framework/schema/resource_data.h"
#include "framework/schema/schema.h"
#include "sdk/runtime/timefmt.h"
#include "sdk/service/rdb/types/fwd.h"

namespace skelvane::sdk::rdb {
class Client;
}

namespace skelvane::provider::dbinstance {

schema::Resource New();
schema::SchemaMap newSchema();

using RDB = sdk::rdb::Client;
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const RDB& client);
schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const RDB& client);
schema::Diagnostics update(const Context& ctx, schema::ResourceData& d, const RDB& client);
schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const RDB& client);

sdk::rdb::CreateDBInstanceInput expandCreateDBInstanceInput(const schema::ResourceData& d);
sdk::rdb::CreateDBInstanceReadReplicaInput expandCreateDBInstanceReadReplicaInput(
    const schema::ResourceData& d);
sdk::rdb::RestoreDBInstanceFromDBSnapshotInput expandRestoreDBInstanceFromDBSnapshotInput(
    const schema::ResourceData& d);
sdk::rdb::RestoreDBInstanceToPointInTimeInput expandRestoreDBInstanceToPointInTimeInput(
    const schema::ResourceData& d);
// Every modifiable setting, changed or not; the new identifier only on a rename of an instance
// that exists.
sdk::rdb::ModifyDBInstanceInput expandModifyDBInstanceInput(const schema::ResourceData& d);
sdk::rdb::ModifyDBInstanceNetworkInput expandModifyDBInstanceNetworkInput(
    const schema::ResourceData& d);
sdk::rdb::DeleteDBInstanceInput expandDeleteDBInstanceInput(const schema::ResourceData& d);

// A restore time as RFC 3339 writes it (seconds, an optional fraction, "Z" or an offset);
// nullopt for any other text.
std::optional<sdk::Time> ParseRestoreTime(std::string_view text);

// Writes the first described instance. `out` null (no answer) or a present, empty list: the
// instance is gone; an answer without its instance list is an error.
std::expected<void, std::string> flatten(schema::ResourceData& d,
                                         const sdk::rdb::DescribeDBInstancesOutput* out);

}  // namespace skelvane::provider::dbinstance
