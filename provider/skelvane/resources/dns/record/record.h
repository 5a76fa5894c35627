// skelvane_dns_record: one record set of a hosted zone (a name, a type, one value, a TTL, a
// comment, and a weighted or failover routing policy). Created and deleted by one change each;
// nothing changes in place. Its ID is the set identifier the service reports for it: the
// configured one, or the one the service chose for the set that the create's change made (the
// change's answer does not carry it).
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/schema/create_outcome.h"
#include "framework/schema/resource_data.h"
#include "framework/schema/schema.h"
#include "sdk/service/dns/types/fwd.h"

namespace skelvane::sdk::dns {
class Client;
}

namespace skelvane::provider {
class RunListings;
}

namespace skelvane::provider::record {

schema::Resource New();
schema::SchemaMap newSchema();

using DNS = sdk::dns::Client;
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const DNS& client,
                           RunListings& run);
schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const DNS& client);
schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const DNS& client);
schema::Diagnostics importState(const Context& ctx, schema::ResourceData& d, const DNS& client);

sdk::dns::ChangeResourceRecordSetsInput expandCreateChangeResourceRecordSetsInput(
    const schema::ResourceData& d);
sdk::dns::ChangeResourceRecordSetsInput expandDeleteChangeResourceRecordSetsInput(
    const schema::ResourceData& d);
sdk::dns::ListResourceRecordSetsInput expandListResourceRecordSets(const schema::ResourceData& d);
sdk::dns::RequestResourceRecordSet expandRequestResourceRecordSetInput(
    const schema::ResourceData& d);

// Listing to resource data: the last record set of the record's name and type with the ID's set
// identifier. An empty listing, or one without that set: the record is gone; an answer without
// its listing is an error. The routing policy is read back where the answer gives it.
std::expected<void, std::string> flatten(schema::ResourceData& d,
                                         const sdk::dns::ListResourceRecordSetsOutput* out);
// A record-set name as the service compares names: without a final dot, in lower case, and fully
// qualified ("@" is the zone itself; a name that does not end in the zone's name is under it).
std::string CanonicalName(std::string_view zone, std::string_view name);
// The service's record-set name in the configured form: the configured name for any spelling of
// the same name (a final dot, another case, relative or fully qualified), "@" for the zone
// itself, else the service's name.
std::string flattenName(const schema::ResourceData& d, std::string_view service_name);

// An earlier version kept a create whose set was not known under an unconfirmed create's ID
// (the framework's UnconfirmedId); a read or a delete forgets such a record, naming the sets it
// may have made.
using schema::UnconfirmedBefore;

// "SETIDENTIFIER_ZONEID_NAME": the name may hold "_", the other two may not. The errors that
// name a candidate set print it as Text() writes it.
struct ImportParts {
  std::string set_identifier, zone_id, name;
  std::string Text() const;
};
std::expected<ImportParts, std::string> validateDnsRecordImportString(std::string_view id);
std::expected<void, std::string> populateDnsRecordFromImport(schema::ResourceData& d,
                                                             const ImportParts& parts);

}  // namespace skelvane::provider::record
