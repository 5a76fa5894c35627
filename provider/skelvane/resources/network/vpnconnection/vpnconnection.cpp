/*
 * Creates, reads and deletes a VPN connection and translates between its resource data and the
 * computing service's requests and answers. Create sends the request built by
 * expandCreateVpnConnectionInput, with one more try when the customer gateway was not ready, and
 * then ends in read. Read waits for availability only while the resource is new, describes the
 * connection and lets flatten write the answer into the data. Nothing is changed in place: each
 * settable attribute forces a replacement, so a changed value means another connection and not an
 * update call. The waits in create, read and delete draw on the context they are handed.
 */
#include "provider/skelvane/resources/network/vpnconnection/vpnconnection.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/schema/validators.h"
#include "provider/skelvane/client/client.h"
#include "provider/skelvane/client/kinds.h"
#include "provider/skelvane/client/listing.h"
#include "provider/skelvane/client/lost_create.h"
#include "provider/skelvane/client/neighbours.h"
#include "provider/skelvane/client/steps.h"
#include "provider/skelvane/client/vpn.h"
#include "provider/skelvane/validator/validator.h"
#include "sdk/runtime/waiter.h"
#include "sdk/service/computing/api_client.h"
#include "sdk/service/computing/api_op_vpnconnections.h"
#include "sdk/service/computing/types/customergateways.h"
#include "sdk/service/computing/types/vpnconnections.h"

namespace skelvane::provider::vpnconnection {
namespace {

using schema::ValueType;

// The code the cloud answers with when the connection is gone.
constexpr std::string_view kNotFound = "Client.InvalidParameterNotFound.VpnConnectionId";
// The refusal of a connection on a customer gateway that cannot take one (yet).
constexpr std::string_view kGatewayInoperable = "Client.Inoperable.CustomerGateway";

// The describe of the customer gateway that a create request names, by ID or by name.
sdk::computing::DescribeCustomerGatewaysInput CustomerGatewayOf(
    const sdk::computing::CreateVpnConnectionInput& in) {
  // The ID wins when both are set. The test is for presence, not for text, so it relies on
  // expandCreateVpnConnectionInput leaving the ID unset when the data holds an empty one; an ID
  // sent as "" would make this look up an empty ID and ignore the name. With neither set, the
  // lookup goes out with an empty name.
  sdk::computing::DescribeCustomerGatewaysInput out;
  if (in.CustomerGatewayId) {
    out.CustomerGatewayId = std::vector<std::string>{*in.CustomerGatewayId};
  } else {
    out.UlmixCustomerGatewayName =
        std::vector<std::string>{in.UlmixCustomerGatewayName.value_or("")};
  }
  return out;
}

// One request shape for the describe in read and for both waiters: a filter holding exactly one
// ID, so the answer concerns this connection alone.
sdk::computing::DescribeVpnConnectionsInput DescribeInput(const std::string& id) {
  sdk::computing::DescribeVpnConnectionsInput in;
  in.VpnConnectionId = std::vector<std::string>{id};
  return in;
}

// An optional text of the answer as the state records it ("" when absent).
// The MTU of a configuration that leaves it out.
constexpr std::string_view kDefaultMtu = "1500";

// Folds an absent member and an empty one into the same "", so after flatten the state no longer
// tells which of the two the answer held.
std::string Text(const std::optional<std::string>& v) {
  return v.value_or("");
}

}  // namespace

// Every attribute that can be configured is force_new, which is what lets the resource do without
// an update; an attribute added without it would have a change that nothing here can apply. The
// gateway IDs and names and the pre-shared key are also computed, because the cloud fills in what
// the configuration omits and flatten records it. The ID and the name of one gateway exclude each
// other in the configuration, though the state holds both after a read.
schema::SchemaMap newSchema() {
  // The integer ranges also protect the request: the largest accepted value is 86400, so the
  // narrowing to 32 bits in expandCreateVpnConnectionInput loses nothing. The defaults matter on
  // the way back too: flatten compares nothing itself, but whatever it writes is held against
  // these values in the next plan, and a difference there means a replacement.
  return {
      {"type",
       {
           .type = ValueType::kString,
           .required = true,
           .force_new = true,
           .description = "The type of vpn connection.",
           .validate_func = schema::StringInSlice({"IPsec", "L2TPv3 / IPsec", "IPsec VTI"}),
       }},
      {"vpn_gateway_id",
       {
           .type = ValueType::kString,
           .optional = true,
           .computed = true,
           .force_new = true,
           .description = "The id for the vpn gateway. Cannot be specified with vpn_gateway_name.",
           .conflicts_with = {"vpn_gateway_name"},
           .neighbour = neighbours::kVpnGatewayId.Named(),
       }},
      {"vpn_gateway_name",
       {
           .type = ValueType::kString,
           .optional = true,
           .computed = true,
           .force_new = true,
           .description = "The name for the vpn gateway. Cannot be specified with vpn_gateway_id.",
           .conflicts_with = {"vpn_gateway_id"},
           .neighbour = neighbours::kVpnGateway.Beside("vpn_gateway_id"),
       }},
      {"customer_gateway_id",
       {
           .type = ValueType::kString,
           .optional = true,
           .computed = true,
           .force_new = true,
           .description = "The id for the customer gateway. Cannot be specified with "
                          "customer_gateway_name.",
           .conflicts_with = {"customer_gateway_name"},
           .neighbour = neighbours::kCustomerGatewayId.Named(),
       }},
      {"customer_gateway_name",
       {
           .type = ValueType::kString,
           .optional = true,
           .computed = true,
           .force_new = true,
           .description = "The name for the customer gateway. Cannot be specified with "
                          "customer_gateway_id.",
           .conflicts_with = {"customer_gateway_id"},
           .neighbour = neighbours::kCustomerGateway.Beside("customer_gateway_id"),
       }},
      {"tunnel_type",
       {
           .type = ValueType::kString,
           .optional = true,
           .force_new = true,
           .description = "The type of vpn connection tunnel.",
           .validate_func = schema::StringInSlice({"L2TPv3"}),
       }},
      {"tunnel_mode",
       {
           .type = ValueType::kString,
           .optional = true,
           .force_new = true,
           .description = "The mode of vpn connection tunnel; Unmanaged or Managed.",
           .validate_func = schema::StringInSlice({"Unmanaged", "Managed"}),
       }},
      {"tunnel_encapsulation",
       {
           .type = ValueType::kString,
           .optional = true,
           .force_new = true,
           .description = "The encapsulation of vpn connection.",
           .validate_func = schema::StringInSlice({"IP", "UDP"}),
       }},
      {"tunnel_id",
       {
           .type = ValueType::kString,
           .optional = true,
           .force_new = true,
           .description = "The id for the vpn gateway tunnel.",
       }},
      {"tunnel_peer_id",
       {
           .type = ValueType::kString,
           .optional = true,
           .force_new = true,
           .description = "The id for the customer gateway tunnel.",
       }},
      {"tunnel_session_id",
       {
           .type = ValueType::kString,
           .optional = true,
           .force_new = true,
           .description = "The session id for the vpn gateway tunnel.",
       }},
      {"tunnel_peer_session_id",
       {
           .type = ValueType::kString,
           .optional = true,
           .force_new = true,
           .description = "The session id for the customer gateway tunnel.",
       }},
      {"tunnel_source_port",
       {
           .type = ValueType::kString,
           .optional = true,
           .force_new = true,
           .description = "The port for the vpn gateway tunnel.",
       }},
      {"tunnel_destination_port",
       {
           .type = ValueType::kString,
           .optional = true,
           .force_new = true,
           .description = "The port for the customer gateway tunnel.",
       }},
      {"ipsec_config_encryption_algorithm",
       {
           .type = ValueType::kString,
           .optional = true,
           .force_new = true,
           .description = "The encryption algorithm for IPsec config.",
           .default_value = cty::StringVal("AES128"),
           .validate_func = schema::StringInSlice({"AES128", "AES256", "3DES"}),
       }},
      {"ipsec_config_hash_algorithm",
       {
           .type = ValueType::kString,
           .optional = true,
           .force_new = true,
           .description = "The hash algorithm for IPsec config.",
           .default_value = cty::StringVal("SHA1"),
           .validate_func = schema::StringInSlice({"SHA1", "MD5", "SHA256", "SHA384", "SHA512"}),
       }},
      {"ipsec_config_pre_shared_key",
       {
           .type = ValueType::kString,
           .optional = true,
           .computed = true,
           .force_new = true,
           .sensitive = true,
           .description = "The pre shared key for IPsec config.",
           .validate_func = schema::StringLenBetween(1, 64),
       }},
      {"ipsec_config_internet_key_exchange",
       {
           .type = ValueType::kString,
           .optional = true,
           .force_new = true,
           .description = "The IKE protocol for IPsec config.",
           .default_value = cty::StringVal("IKEv1"),
           .validate_func = schema::StringInSlice({"IKEv1", "IKEv2"}),
       }},
      {"ipsec_config_internet_key_exchange_lifetime",
       {
           .type = ValueType::kInt,
           .optional = true,
           .force_new = true,
           .description = "The IKE SA expiration seconds for IPsec config.",
           .default_value = cty::NumberIntVal(28800),
           .validate_func = schema::IntBetween(30, 86400),
           .api_int_bits = 32,
       }},
      {"ipsec_config_encapsulating_security_payload_lifetime",
       {
           .type = ValueType::kInt,
           .optional = true,
           .force_new = true,
           .description = "The ESP SA expiration seconds for IPsec config.",
           .default_value = cty::NumberIntVal(3600),
           .validate_func = schema::IntBetween(30, 86400),
           .api_int_bits = 32,
       }},
      {"ipsec_config_diffie_hellman_group",
       {
           .type = ValueType::kInt,
           .optional = true,
           .force_new = true,
           .description = "The Diffie-Hellman Group for IKE and PFS.",
           .default_value = cty::NumberIntVal(2),
           .validate_func = schema::IntBetween(2, 26),
           .api_int_bits = 32,
       }},
      {"mtu",
       {
           .type = ValueType::kString,
           .optional = true,
           .force_new = true,
           .description = "The MTU size for vpn connection.",
           .default_value = cty::StringVal(std::string(kDefaultMtu)),
       }},
      {"description",
       {
           .type = ValueType::kString,
           .optional = true,
           .force_new = true,
           .description = "The vpn connection description.",
           .validate_diag_func = validator::StringRuneCountBetween(0, 500),
       }},
      {"vpn_connection_id",
       {
           .type = ValueType::kString,
           .computed = true,
           .description = "The id of the vpn connection.",
       }},
  };
}

// There is no update entry because no attribute can change in place. An import brings only the ID,
// and the read then has to supply the rest, which is why flatten also records values that a create
// would already have had in the data.
schema::Resource New() {
  return {
      .schema = newSchema(),
      .description = "Provides a vpn connection resource.",
      .create = WithClient(create),
      .read = WithClient(read),
      .del = WithClient(del),
      .importer = schema::ImportPassthrough(),
      .timeouts = schema::ResourceTimeouts{.default_ = std::chrono::minutes(5)},
      .leaving_states = passing::kVpnConnections.Leaving(),
  };
}

// The cloud chooses the connection ID: an answer without its connection record (or the record
// without the ID) fails the create instead of leaving the connection in the cloud under an empty
// ID. A customer gateway that is still being set up refuses the connection: the create waits
// until the gateway has settled and asks once more (a gateway made in the same apply has been
// waited for already; one made elsewhere may still be pending). A gateway refused for another
// reason is refused again, in the service's words.
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const Computing& client,
                           RunListings& run) {
  // Built once, outside the callback, so that the first request, the gateway lookup and the second
  // request all speak of the same values.
  const auto input = expandCreateVpnConnectionInput(d);
  if (auto diags = Listing(kinds::kVpnConnections, d, client, run)
                       .Create(ctx, d,
                               [&] {
                                 // The three conditions run in order: the wait starts only after a
                                 // failure that carries the gateway's refusal code, and any other
                                 // error is returned at once. If the wait itself fails, `out`
                                 // still holds the first refusal, and that is what the caller
                                 // sees, not the wait's error.
                                 auto out = client.CreateVpnConnection(ctx, &input);
                                 if (!out && HasApiCode(out.error(), kGatewayInoperable) &&
                                     vpn::WaitCustomerGatewaySettled(ctx, CustomerGatewayOf(input),
                                                                     client)) {
                                   // Asked again once and not in a loop: a second refusal replaces
                                   // the first in `out` and ends the create.
                                   out = client.CreateVpnConnection(ctx, &input);
                                 }
                                 return out;
                               });
      diags.HasError()) {
    return diags;
  }
  // The resource still counts as new here, so this read first waits until the connection is
  // available. It also brings in what the cloud decided, such as the key of a configuration that
  // gave none and the other half of each ID and name pair.
  return read(ctx, d, client);
}

schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  const auto input = DescribeInput(d.Id());
  // Only a create has to wait for the connection to come up. A later refresh or an import
  // describes it at once, whatever state it is in, so a connection in another state does not hold
  // up a plan.
  if (d.IsNewResource()) {
    const auto waited =
        sdk::computing::VpnConnectionAvailableWaiter(client).Wait(ctx, input, TimeLeft(ctx));
    // A failed wait returns before the not-found check below and leaves the ID alone, so the data
    // still names the connection that was created.
    if (!waited) {
      return ApiErrorDiag(waited.error(), "failed waiting for vpn connection to become ready: {}");
    }
  }
  // The waiter's own result serves only as success or failure; the record that goes into the data
  // comes from this separate describe.
  auto out = client.DescribeVpnConnections(ctx, &input);
  if (!out) {
    // A connection that is gone is not an error for a read: the emptied ID reports it as absent,
    // so that the next plan can create it again. Any other failure keeps the ID, since it proves
    // nothing about the connection.
    if (HasApiCode(out.error(), kNotFound)) {
      d.SetId("");
      return {};
    }
    return ApiErrorDiag(out.error(), "failed reading vpn connection: {}");
  }
  if (auto r = flatten(d, &*out); !r) return schema::ErrorDiag(r.error());
  return {};
}

// A connection that is already gone is not treated specially: the refusal ends the delete.
schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  sdk::computing::DeleteVpnConnectionInput in;
  in.VpnConnectionId = d.Id();
  in.Agreement = false;
  if (auto out = client.DeleteVpnConnection(ctx, &in); !out) {
    return ApiErrorDiag(out.error(), "failed deleting vpn connection: {}");
  }
  const auto input = DescribeInput(d.Id());
  // An accepted delete request is not yet the end of the connection, so the wait runs until the
  // service reports it deleted.
  if (auto s = sdk::computing::VpnConnectionDeletedWaiter(client).Wait(ctx, input, TimeLeft(ctx));
      !s) {
    return ApiErrorDiag(s.error(), "failed waiting for vpn connection deleted: {}");
  }
  // Cleared last: when the request or the wait fails, the data keeps the ID and the delete can be
  // run again.
  d.SetId("");
  return {};
}

// The IPsec settings and the description are always sent (an unset key as an empty value, for
// the cloud to choose one); the tunnel and the MTU only for the L2TPv3 type, the tunnel's IDs
// only when it is unmanaged and its ports only over UDP. The gateways go by whichever of ID and
// name is set.
sdk::computing::CreateVpnConnectionInput expandCreateVpnConnectionInput(
    const schema::ResourceData& d) {
  sdk::computing::CreateVpnConnectionInput in;
  const std::string type = d.GetString("type");
  in.Type = type;
  // Emplaced whatever the type is, so a plain "IPsec" connection carries these settings as well.
  // The reference points into `in` and stays valid as long as the member is not replaced.
  auto& ipsec = in.UlmixIpsecConfiguration.emplace();
  ipsec.EncryptionAlgorithm = d.GetString("ipsec_config_encryption_algorithm");
  ipsec.HashAlgorithm = d.GetString("ipsec_config_hash_algorithm");
  ipsec.PreSharedKey = d.GetString("ipsec_config_pre_shared_key");
  ipsec.InternetKeyExchange = d.GetString("ipsec_config_internet_key_exchange");
  ipsec.InternetKeyExchangeLifetime =
      static_cast<int32_t>(d.GetInt("ipsec_config_internet_key_exchange_lifetime"));
  ipsec.EncapsulatingSecurityPayloadLifetime =
      static_cast<int32_t>(d.GetInt("ipsec_config_encapsulating_security_payload_lifetime"));
  ipsec.DiffieHellmanGroup = static_cast<int32_t>(d.GetInt("ipsec_config_diffie_hellman_group"));
  in.UlmixVpnConnectionDescription = d.GetString("description");
  in.Agreement = false;
  // The text must match the spelling in the schema's list of types. For "IPsec" and "IPsec VTI"
  // the tunnel attributes and the MTU are left out of the request even when configured; flatten
  // then keeps the configured values if the answer has no tunnel, so they cause no difference in
  // the plan.
  if (type == "L2TPv3 / IPsec") {
    auto& tunnel = in.UlmixTunnel.emplace();
    const std::string tunnel_type = d.GetString("tunnel_type");
    tunnel.Type = tunnel_type;
    // Without a tunnel type the tunnel goes out with an empty type and no other member, while the
    // MTU below is still sent.
    if (!tunnel_type.empty()) {
      const std::string mode = d.GetString("tunnel_mode");
      const std::string encapsulation = d.GetString("tunnel_encapsulation");
      tunnel.Mode = mode;
      tunnel.Encapsulation = encapsulation;
      // The nesting decides what is sent. "Managed" over "UDP" sends type, mode and encapsulation
      // only; "Unmanaged" over "IP" adds the four IDs; "Unmanaged" over "UDP" adds the four IDs
      // and both ports. Within a branch an attribute that is not configured goes as empty text,
      // not as an absent member.
      if (mode == "Unmanaged") {
        tunnel.TunnelId = d.GetString("tunnel_id");
        tunnel.PeerTunnelId = d.GetString("tunnel_peer_id");
        tunnel.SessionId = d.GetString("tunnel_session_id");
        tunnel.PeerSessionId = d.GetString("tunnel_peer_session_id");
        if (encapsulation == "UDP") {
          tunnel.SourcePort = d.GetString("tunnel_source_port");
          tunnel.DestinationPort = d.GetString("tunnel_destination_port");
        }
      }
    }
    in.UlmixVpnConnectionMtu = d.GetString("mtu");
  }
  // Unlike the members above, an empty gateway value is left out altogether. A configuration that
  // names the customer gateway by name thus sends no ID member, and CustomerGatewayOf depends on
  // that difference.
  const auto set_if = [&](std::optional<std::string>& member, const char* key) {
    if (std::string v = d.GetString(key); !v.empty()) member = std::move(v);
  };
  set_if(in.VpnGatewayId, "vpn_gateway_id");
  set_if(in.UlmixVpnGatewayName, "vpn_gateway_name");
  set_if(in.CustomerGatewayId, "customer_gateway_id");
  set_if(in.UlmixCustomerGatewayName, "customer_gateway_name");
  return in;
}

std::expected<void, std::string> flatten(schema::ResourceData& d,
                                         const sdk::computing::DescribeVpnConnectionsOutput* out) {
  const auto listed = ListedRecord(d, out, kinds::kVpnConnections, "vpn connection",
                                   "failed reading vpn connection");
  if (!listed) return std::unexpected(listed.error());
  // A null record is a success with nothing to record: the function stops before it touches any
  // attribute. It must be tested before the double dereference below, which takes the value out of
  // the result and then follows the pointer.
  if (*listed == nullptr) return {};
  const auto& conn = **listed;
  // The MTU and every IPsec setting come from this record: without it the state would lose the
  // key and the settings, so the read fails before it writes anything.
  if (!conn.UlmixIpsecConfiguration) {
    return std::unexpected(
        "failed reading vpn connection: the answer holds no "
        "ulmixIpsecConfiguration element");
  }
  const auto& ipsec = *conn.UlmixIpsecConfiguration;
  // From here on the data is written piece by piece, and the first Set that fails ends the
  // function with the earlier values already in place.
  d.SetCloudState(Text(conn.State));
  if (auto r = d.Set("vpn_connection_id", Text(conn.VpnConnectionId)); !r) return r;
  if (auto r = d.Set("type", Text(conn.Type)); !r) return r;
  // Each gateway by ID and by name, as the answer holds them: the configuration names it either
  // way (the other is computed), also after an import, which knows neither.
  const std::pair<const char*, const std::optional<std::string>*> gateways[] = {
      {"vpn_gateway_id", &conn.VpnGatewayId},
      {"vpn_gateway_name", &conn.UlmixVpnGatewayName},
      {"customer_gateway_id", &conn.CustomerGatewayId},
      {"customer_gateway_name", &conn.UlmixCustomerGatewayName},
  };
  // The table holds pointers into the answer, so no text is copied until it is set. A member that
  // the answer lacks is written as "" over whatever the data held.
  for (const auto& [key, value] : gateways) {
    if (auto r = d.Set(key, Text(*value)); !r) return r;
  }
  // Without a tunnel the connection has no MTU of its own (none is sent, none is answered): the
  // data keeps its value, and where it holds none (after an import) it takes the one a
  // configuration that leaves it out holds, so the import plans no replacement.
  if (!conn.UlmixTunnel) {
    // The order of the tests matters: the text is looked at only once the value is known and not
    // null. An import, holding nothing, gets "1500", equal to the schema's default; a connection
    // of type "IPsec" configured with "1400" keeps "1400", although that value was never sent.
    if (const cty::Value held = d.Get("mtu");
        !held.IsKnown() || held.IsNull() || held.AsString().empty()) {
      if (auto r = d.Set("mtu", std::string(kDefaultMtu)); !r) return r;
    }
  }
  // Without a tunnel record the tunnel attributes keep what the data holds.
  if (conn.UlmixTunnel) {
    const auto& tunnel = *conn.UlmixTunnel;
    // The MTU is the one row taken from the IPsec record and not from the tunnel, and it is set
    // only when a tunnel exists. A member missing from the tunnel record is written as "", so
    // here, unlike in the case without a tunnel, old values do not survive.
    const std::pair<const char*, const std::optional<std::string>*> rows[] = {
        {"tunnel_type", &tunnel.Type},
        {"tunnel_mode", &tunnel.Mode},
        {"tunnel_encapsulation", &tunnel.Encapsulation},
        {"mtu", &ipsec.Mtu},
        {"tunnel_id", &tunnel.TunnelId},
        {"tunnel_peer_id", &tunnel.PeerTunnelId},
        {"tunnel_session_id", &tunnel.SessionId},
        {"tunnel_peer_session_id", &tunnel.PeerSessionId},
        {"tunnel_source_port", &tunnel.SourcePort},
        {"tunnel_destination_port", &tunnel.DestinationPort},
    };
    for (const auto& [key, value] : rows) {
      if (auto r = d.Set(key, Text(*value)); !r) return r;
    }
  }
  if (auto r = d.Set("ipsec_config_encryption_algorithm", Text(ipsec.EncryptionAlgorithm)); !r) {
    return r;
  }
  if (auto r = d.Set("ipsec_config_hash_algorithm", Text(ipsec.HashingAlgorithm)); !r) return r;
  // This is how a key chosen by the cloud reaches the state. The attribute is computed, so a
  // configuration without a key accepts the recorded one and plans no replacement.
  if (auto r = d.Set("ipsec_config_pre_shared_key", Text(ipsec.PreSharedKey)); !r) return r;
  if (auto r = d.Set("ipsec_config_internet_key_exchange", Text(ipsec.InternetKeyExchange)); !r) {
    return r;
  }
  // An absent lifetime is recorded as 0. The schema accepts 30 to 86400, so 0 cannot be confused
  // with a configured value.
  if (auto r = d.Set("ipsec_config_internet_key_exchange_lifetime",
                     ipsec.InternetKeyExchangeLifetime.value_or(0));
      !r) {
    return r;
  }
  if (auto r = d.Set("ipsec_config_encapsulating_security_payload_lifetime",
                     ipsec.EncapsulatingSecurityPayloadLifetime.value_or(0));
      !r) {
    return r;
  }
  // The same holds for the group: 0 stands for an absent one and lies below the smallest accepted
  // value, 2.
  if (auto r = d.Set("ipsec_config_diffie_hellman_group", ipsec.DiffieHellmanGroup.value_or(0));
      !r) {
    return r;
  }
  // The outcome of this last write is the outcome of the whole function, since each earlier
  // failure has already returned.
  return d.Set("description", Text(conn.UlmixVpnConnectionDescription));
}

}  // namespace skelvane::provider::vpnconnection
