// Every listed type's create through the one create path, each with a script in which the lost
// request did make something: the listing after it shows a new object. A kind whose name the cloud
// keeps unique keeps the new object of its name that agrees with every setting sent (Terraform
// taints it); a new object of the name that contradicts a setting is another configuration's,
// so the state keeps nothing and the error names its holder; a kind without such a name keeps
// nothing and names the new object with the import command that adopts it. The object listed
// before the request is never named nor kept. Each row also lists, from the describe's elements,
// the settings an object must agree with, and each is tried on its own. A new listed type adds its
// row.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "provider/skelvane/client/kinds.h"
#include "provider/skelvane/resources/computing/elasticip/elasticip.h"
#include "provider/skelvane/resources/computing/instance/instance.h"
#include "provider/skelvane/resources/computing/multiipaddressgroup/multiipaddressgroup.h"
#include "provider/skelvane/resources/computing/networkinterface/networkinterface.h"
#include "provider/skelvane/resources/computing/volume/volume.h"
#include "provider/skelvane/resources/dns/record/record.h"
#include "provider/skelvane/resources/network/customergateway/customergateway.h"
#include "provider/skelvane/resources/network/dhcpconfig/dhcpconfig.h"
#include "provider/skelvane/resources/network/dhcpoption/dhcpoption.h"
#include "provider/skelvane/resources/network/elb/elb.h"
#include "provider/skelvane/resources/network/nattable/nattable.h"
#include "provider/skelvane/resources/network/privatelan/privatelan.h"
#include "provider/skelvane/resources/network/remoteaccessvpngateway/remoteaccessvpngateway.h"
#include "provider/skelvane/resources/network/router/router.h"
#include "provider/skelvane/resources/network/routetable/routetable.h"
#include "provider/skelvane/resources/network/vpnconnection/vpnconnection.h"
#include "provider/skelvane/resources/network/vpngateway/vpngateway.h"
#include "provider/skelvane/resources/sslcertificate/sslcertificate/sslcertificate.h"
#include "sdk/service/dns/api_client.h"
#include "tests/provider/skelvane/scripted_cloud.h"

namespace skelvane::provider {
namespace listed_creates_test {

using testing::Answer;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::ScriptedHttp;

using Attrs = std::vector<std::pair<std::string, cty::Value>>;
using Http = std::shared_ptr<ScriptedHttp>;

cty::Value S(const char* s) {
  return cty::StringVal(s);
}
cty::Value I(int64_t n) {
  return cty::NumberIntVal(n);
}

// What an object shows in a listing: element paths below its own element ("a/b/c"; a segment
// "item[2]" is an element "item" apart from "item[1]") with their texts.
using Leaves = std::vector<std::pair<std::string, std::string>>;

// The XML of `leaves`, each path's elements nested, siblings in the order first met.
std::string Xml(const Leaves& leaves) {
  struct Node {
    std::string segment, text;
    std::vector<Node> children;
  };
  Node root;
  for (const auto& [path, text] : leaves) {
    Node* at = &root;
    for (size_t from = 0; from <= path.size();) {
      const size_t to = std::min(path.find('/', from), path.size());
      const std::string segment = path.substr(from, to - from);
      auto child = std::ranges::find(at->children, segment, &Node::segment);
      if (child == at->children.end()) {
        at->children.push_back({.segment = segment, .text = {}, .children = {}});
        child = at->children.end() - 1;
      }
      at = &*child;
      from = to + 1;
    }
    at->text = text;
  }
  std::function<std::string(const Node&)> render = [&](const Node& n) {
    const std::string tag = n.segment.substr(0, n.segment.find('['));
    std::string inner = n.text;
    for (const Node& c : n.children) inner += render(c);
    return "<" + tag + ">" + inner + "</" + tag + ">";
  };
  std::string out;
  for (const Node& c : root.children) out += render(c);
  return out;
}

// How a setting left out of the configuration agrees.
enum class Unset {
  kRequired,      // it cannot be left out
  kShows,         // the create then sends none (or its default): the object shows `unset`
  kCloudChooses,  // the cloud chooses it: any value agrees
};

// One setting that a create sends and the listing shows, as the cloud's answers have it (the
// describe's elements), tried on its own: the object the create made shows `shown`; another
// configuration's that differs in this alone shows `other` (none: no value contradicts it). A type
// may try one attribute with several values.
struct Setting {
  const char* attribute;
  cty::Value value;
  Leaves shown;
  Leaves other = {};
  Unset unset = Unset::kShows;
  Leaves unset_shown = {};
  // The create's request parameters that carry it (list indexes as "N"), in the form services.
  std::vector<std::string> params = {};
  // Attributes the configuration leaves out for this value (one that excludes it), and those it
  // sets with it (one that it needs), which `shown` and `other` show too.
  std::vector<std::string> drop = {};
  Attrs with = {};
};

// One listed type: its create, a configuration, and its listing as the cloud answers it.
struct Row {
  const char* type;
  schema::Resource (*resource)();
  // The create among the run's creates `run`.
  std::function<schema::Diagnostics(const Context&, schema::ResourceData&, const Http&,
                                    RunListings& run)>
      create;
  // The configuration besides the settings below.
  Attrs config;
  // For a kind with a unique name: a success answer without the new ID.
  std::string empty_success = {};
  // Which requests are the listing and the create.
  std::function<bool(const sdk::HttpRequest&)> is_list, is_create;
  // The listing's answer with `items`.
  std::function<std::string(const std::string& items)> listing;
  // One object in it (written from the settings below): `agreeing` shows every setting the
  // configuration sends; `contradicting` (only for a kind whose name the cloud keeps unique)
  // holds its name with another setting.
  std::function<std::string(const std::string&id)> agreeing = {}, contradicting = {};
  const char* import_suffix = "";
  // The answers of the other calls the create makes first (a LAN's state...), by action.
  std::vector<std::pair<std::string, std::string>> others = {};

  // How an object is written: its element, the paths of its ID and name (none: the kind has no
  // name; the same path: its ID is its name), and what every object of the type shows.
  std::string element = "item";
  std::string id_path = {}, name_path = {};
  Leaves fixed = {};
  // Whether the cloud keeps the name unique (the name proves the object).
  bool unique = false;
  // The settings that an object must agree with, each from the describe's elements.
  std::vector<Setting> settings = {};
  // Parameters of the create request that no setting compares: the listing shows none of them,
  // or shows what the cloud makes of them (an address it picks, a network named by name).
  std::vector<std::string> uncompared = {};

  // An object of `id` and `name` showing `leaves`.
  std::string Object(const std::string& id, const std::string& name, const Leaves& leaves) const {
    // A kind whose ID is its name (a DNS record's set identifier) shows the name alone.
    Leaves all = {{id_path, name_path == id_path ? name : id}};
    if (!name_path.empty() && name_path != id_path) all.emplace_back(name_path, name);
    all.insert(all.end(), fixed.begin(), fixed.end());
    all.insert(all.end(), leaves.begin(), leaves.end());
    return "<" + element + ">" + Xml(all) + "</" + element + ">";
  }
  // Whether `s` is what the whole configuration sends: its attribute's first value, and none that
  // leaves another attribute out or sets another with it.
  bool Base(const Setting& s) const {
    for (const Setting& t : settings) {
      if (t.drop.empty() && t.with.empty() && std::string_view(t.attribute) == s.attribute) {
        return &t == &s;
      }
    }
    return false;
  }
  // What the object that the configuration made shows, where `changed` (null: none) shows
  // `leaves` instead (and the attributes it leaves out show nothing). Its leaves come last, so that
  // they stand for what the base shows at the same paths.
  Leaves ShownWith(const Setting* changed, const Leaves& leaves) const {
    Leaves out;
    for (const Setting& s : settings) {
      if (!Base(s)) continue;
      if (changed != nullptr &&
          (std::string_view(s.attribute) == changed->attribute ||
           std::ranges::find(changed->drop, s.attribute) != changed->drop.end())) {
        continue;
      }
      out.insert(out.end(), s.shown.begin(), s.shown.end());
    }
    if (changed != nullptr) out.insert(out.end(), leaves.begin(), leaves.end());
    return out;
  }
  // The configuration (`config`, which holds every base setting) with `changed` sent instead, or
  // left out (`unset`).
  Attrs ConfigWith(const Setting& changed, bool unset) const {
    const auto replaced = [&](const std::string& key) {
      return key == changed.attribute ||
             std::ranges::find(changed.drop, key) != changed.drop.end() ||
             std::ranges::any_of(changed.with, [&](const auto& kv) { return kv.first == key; });
    };
    Attrs out;
    for (const auto& [key, value] : config) {
      if (!replaced(key)) out.emplace_back(key, value);
    }
    out.insert(out.end(), changed.with.begin(), changed.with.end());
    if (!unset) out.emplace_back(changed.attribute, changed.value);
    return out;
  }
};

std::function<bool(const sdk::HttpRequest&)> Action(std::string action) {
  return [action](const sdk::HttpRequest& req) {
    return testing::FormValue(req.Body, "Action") == action;
  };
}

template <auto Create>
auto Computing() {
  return [](const Context& ctx, schema::ResourceData& d, const Http& http, RunListings& run) {
    return Create(ctx, d, testing::ScriptedClient(http), run);
  };
}

// A computing listing: the answer of `action` whose set `element` holds `items`.
std::function<std::string(const std::string&)> Listing(std::string action, std::string element) {
  return [action, element](const std::string& items) {
    return Answer(action, "<" + element + ">" + items + "</" + element + ">");
  };
}

cty::Value Block(std::vector<std::pair<std::string, cty::Value>> attrs) {
  return cty::ObjectVal(std::move(attrs));
}
cty::Value Strings(std::vector<const char*> values) {
  std::vector<cty::Value> out;
  for (const char* v : values) out.push_back(S(v));
  return out.size() == 0 ? cty::ListValEmpty(cty::Type::String()) : cty::ListVal(out);
}
cty::Value StringSet(std::vector<const char*> values) {
  std::vector<cty::Value> out;
  for (const char* v : values) out.push_back(S(v));
  return cty::SetVal(out);
}

// An accounting type as the describes show it: the one in force and the next month's, which the
// read takes; another configuration's differs in the next month's.
Leaves Accounting(const char* next) {
  return {{"accountingType", "1"}, {"nextMonthAccountingType", next}};
}
Leaves ElbAccounting(const char* next) {
  return {{"AccountingType", "1"}, {"NextMonthAccountingType", next}};
}

// An ELB listener's element below the balancer.
std::string L(const std::string& path) {
  return "ElasticLoadBalancerListenerDescriptions/member/Listener/" + path;
}

// A VPN connection's settings: an L2TPv3 one, whose tunnel the create sends.
std::vector<Setting> VpnConnectionSettings() {
  const auto ipsec = [](const char* element) {
    return std::string("ulmixIpsecConfiguration/") + element;
  };
  const auto tunnel = [](const char* element) { return std::string("ulmixTunnel/") + element; };
  // An IPsec setting with its default, and a tunnel setting the cloud chooses when none is sent.
  const auto with_default = [&](const char* attribute, cty::Value value, const char* element,
                                const char* shown, const char* other, const char* fallback,
                                const char* param) {
    return Setting{.attribute = attribute,
                   .value = std::move(value),
                   .shown = {{ipsec(element), shown}},
                   .other = {{ipsec(element), other}},
                   .unset_shown = {{ipsec(element), fallback}},
                   .params = {param}};
  };
  const auto chosen = [&](const char* attribute, const char* value, const char* element,
                          const char* other, const char* param) {
    return Setting{.attribute = attribute,
                   .value = S(value),
                   .shown = {{tunnel(element), value}},
                   .other = {{tunnel(element), other}},
                   .unset = Unset::kCloudChooses,
                   .params = {param}};
  };
  return {
      {.attribute = "type",
       .value = S("L2TPv3 / IPsec"),
       .shown = {{"type", "L2TPv3 / IPsec"}},
       .other = {{"type", "IPsec VTI"}},
       .unset = Unset::kRequired,
       .params = {"Type"}},
      // Each gateway by its ID or by its name.
      {.attribute = "vpn_gateway_id",
       .value = S("vgw-1"),
       .shown = {{"vpnGatewayId", "vgw-1"}},
       .other = {{"vpnGatewayId", "vgw-9"}},
       .unset = Unset::kCloudChooses,
       .params = {"VpnGatewayId"}},
      {.attribute = "vpn_gateway_name",
       .value = S("vgw1"),
       .shown = {{"ulmixVpnGatewayName", "vgw1"}},
       .other = {{"ulmixVpnGatewayName", "vgw9"}},
       .unset = Unset::kCloudChooses,
       .params = {"UlmixVpnGatewayName"},
       .drop = {"vpn_gateway_id"}},
      {.attribute = "customer_gateway_id",
       .value = S("cgw-1"),
       .shown = {{"customerGatewayId", "cgw-1"}},
       .other = {{"customerGatewayId", "cgw-9"}},
       .unset = Unset::kCloudChooses,
       .params = {"CustomerGatewayId"}},
      {.attribute = "customer_gateway_name",
       .value = S("cgw1"),
       .shown = {{"ulmixCustomerGatewayName", "cgw1"}},
       .other = {{"ulmixCustomerGatewayName", "cgw9"}},
       .unset = Unset::kCloudChooses,
       .params = {"UlmixCustomerGatewayName"},
       .drop = {"customer_gateway_id"}},
      {.attribute = "description",
       .value = S("d1"),
       .shown = {{"ulmixVpnConnectionDescription", "d1"}},
       .other = {{"ulmixVpnConnectionDescription", "d9"}},
       .unset_shown = {{"ulmixVpnConnectionDescription", ""}},
       .params = {"UlmixVpnConnectionDescription"}},
      with_default("ipsec_config_encryption_algorithm", S("AES256"), "encryptionAlgorithm",
                   "AES256", "3DES", "AES128", "UlmixIpsecConfiguration.EncryptionAlgorithm"),
      with_default("ipsec_config_hash_algorithm", S("SHA256"), "hashingAlgorithm", "SHA256", "MD5",
                   "SHA1", "UlmixIpsecConfiguration.HashAlgorithm"),
      with_default("ipsec_config_internet_key_exchange", S("IKEv2"), "internetKeyExchange", "IKEv2",
                   "IKEv1", "IKEv1", "UlmixIpsecConfiguration.InternetKeyExchange"),
      with_default("ipsec_config_internet_key_exchange_lifetime", I(3600),
                   "internetKeyExchangeLifetime", "3600", "3601", "28800",
                   "UlmixIpsecConfiguration.InternetKeyExchangeLifetime"),
      with_default("ipsec_config_encapsulating_security_payload_lifetime", I(1800),
                   "encapsulatingSecurityPayloadLifetime", "1800", "1801", "3600",
                   "UlmixIpsecConfiguration.EncapsulatingSecurityPayloadLifetime"),
      with_default("ipsec_config_diffie_hellman_group", I(14), "diffieHellmanGroup", "14", "5", "2",
                   "UlmixIpsecConfiguration.DiffieHellmanGroup"),
      {.attribute = "ipsec_config_pre_shared_key",
       .value = S("k1k1k1k1"),
       .shown = {{ipsec("preSharedKey"), "k1k1k1k1"}},
       .other = {{ipsec("preSharedKey"), "k9k9k9k9"}},
       .unset = Unset::kCloudChooses,
       .params = {"UlmixIpsecConfiguration.PreSharedKey"}},
      with_default("mtu", S("1400"), "mtu", "1400", "1450", "1500", "UlmixVpnConnectionMtu"),
      chosen("tunnel_type", "L2TPv3", "type", "", "UlmixTunnel.Type"),
      chosen("tunnel_mode", "Unmanaged", "mode", "Managed", "UlmixTunnel.Mode"),
      chosen("tunnel_encapsulation", "UDP", "encapsulation", "IP", "UlmixTunnel.Encapsulation"),
      chosen("tunnel_id", "11", "tunnelId", "19", "UlmixTunnel.TunnelId"),
      chosen("tunnel_peer_id", "12", "peerTunnelId", "29", "UlmixTunnel.PeerTunnelId"),
      chosen("tunnel_session_id", "13", "sessionId", "39", "UlmixTunnel.SessionId"),
      chosen("tunnel_peer_session_id", "14", "peerSessionId", "49", "UlmixTunnel.PeerSessionId"),
      chosen("tunnel_source_port", "1701", "sourcePort", "1709", "UlmixTunnel.SourcePort"),
      chosen("tunnel_destination_port", "1702", "destinationPort", "1709",
             "UlmixTunnel.DestinationPort"),
  };
}

// A DHCP option set's settings: each option under its key.
std::vector<Setting> DhcpOptionSettings() {
  const auto option = [](const char* attribute, cty::Value value, const char* key,
                         std::vector<const char*> shown, const char* other) {
    Leaves leaves = {{"dhcpConfigurationSet/item[" + std::string(key) + "]/key", key}};
    Leaves others = leaves;
    for (size_t i = 0; i < shown.size(); ++i) {
      leaves.emplace_back("dhcpConfigurationSet/item[" + std::string(key) + "]/valueSet/item[" +
                              std::to_string(i) + "]/value",
                          shown[i]);
    }
    others.emplace_back("dhcpConfigurationSet/item[" + std::string(key) + "]/valueSet/item/value",
                        other);
    return Setting{.attribute = attribute,
                   .value = std::move(value),
                   .shown = std::move(leaves),
                   .other = std::move(others),
                   .params = {"DhcpConfiguration.N.Value.N"}};
  };
  return {
      option("default_router", S("192.168.0.1"), "default-router", {"192.168.0.1"}, "192.168.0.9"),
      option("domain_name", S("example.test"), "domain-name", {"example.test"}, "other.test"),
      // The cloud lists a set's values in an order of its own.
      option("domain_name_servers", StringSet({"192.0.2.1", "192.0.2.2"}), "domain-name-servers",
             {"192.0.2.2", "192.0.2.1"}, "192.0.2.1"),
      option("ntp_servers", StringSet({"192.0.2.3"}), "ntp-servers", {"192.0.2.3"}, "192.0.2.9"),
      option("netbios_name_servers", StringSet({"192.0.2.4"}), "netbios-name-servers",
             {"192.0.2.4"}, "192.0.2.9"),
      option("netbios_node_type", S("2"), "netbios-node-type", {"2"}, "8"),
      option("lease_time", S("3600"), "lease-time", {"3600"}, "7200"),
  };
}

std::vector<Row> Rows() {
  const std::string lan =
      Answer("UlmixDescribePrivateLans",
             "<privateLanSet><item><networkId>net-COMMON_PRIVATE</networkId><privateLanName>lan1"
             "</privateLanName><state>available</state><routerSet></routerSet></item>"
             "</privateLanSet>");
  const cty::Value global = Block({{"network_id", S("net-COMMON_GLOBAL")}});
  const Leaves router_global = {{"networkInterfaceSet/item/networkId", "net-COMMON_GLOBAL"},
                                {"networkInterfaceSet/item/dhcpOptionsId", ""},
                                {"networkInterfaceSet/item/dhcpConfigId", ""}};
  std::vector<Row>
      rows =
          {
              {.type = "skelvane_private_lan",
               .resource = privatelan::New,
               .create = Computing<privatelan::create>(),
               .config = {{"private_lan_name", S("n1")}},
               .empty_success = Answer("UlmixCreatePrivateLan", ""),
               .is_list = Action("UlmixDescribePrivateLans"),
               .is_create = Action("UlmixCreatePrivateLan"),
               .listing = Listing("UlmixDescribePrivateLans", "privateLanSet"),
               .id_path = "networkId",
               .name_path = "privateLanName",
               .unique = true,
               .settings =
                   {
                       {.attribute = "cidr_block",
                        .value = S("10.0.0.0/24"),
                        .shown = {{"cidrBlock", "10.0.0.0/24"}},
                        .other = {{"cidrBlock", "10.0.9.0/24"}},
                        .unset = Unset::kRequired,
                        .params = {"CidrBlock"}},
                       {.attribute = "availability_zone",
                        .value = S("east-12"),
                        .shown = {{"availabilityZone", "east-12"}},
                        .other = {{"availabilityZone", "east-13"}},
                        .unset = Unset::kCloudChooses,
                        .params = {"AvailabilityZone"}},
                       {.attribute = "accounting_type",
                        .value = S("1"),
                        .shown = Accounting("1"),
                        .other = Accounting("2"),
                        .unset_shown = Accounting("2"),
                        .params = {"AccountingType"}},
                       {.attribute = "description",
                        .value = S("d1"),
                        .shown = {{"description", "d1"}},
                        .other = {{"description", "d9"}},
                        .unset_shown = {{"description", ""}},
                        .params = {"Description"}},
                   },
               .uncompared = {"PrivateLanName"}},
              {.type = "skelvane_router",
               .resource = router::New,
               .create = Computing<router::create>(),
               .config = {{"name", S("n1")}},
               .empty_success = Answer("UlmixCreateRouter", ""),
               .is_list = Action("UlmixDescribeRouters"),
               .is_create = Action("UlmixCreateRouter"),
               .listing = Listing("UlmixDescribeRouters", "routerSet"),
               .others = {{"UlmixDescribePrivateLans", lan}},
               .id_path = "routerId",
               .name_path = "routerName",
               .unique = true,
               .settings =
                   {
                       {.attribute = "type",
                        .value = S("medium"),
                        .shown = {{"type", "medium"}},
                        .other = {{"type", "large"}},
                        .unset_shown = {{"type", "small"}},
                        .params = {"Type"}},
                       {.attribute = "availability_zone",
                        .value = S("east-12"),
                        .shown = {{"availabilityZone", "east-12"}},
                        .other = {{"availabilityZone", "east-13"}},
                        .unset = Unset::kCloudChooses,
                        .params = {"AvailabilityZone"}},
                       {.attribute = "accounting_type",
                        .value = S("1"),
                        .shown = Accounting("1"),
                        .other = Accounting("2"),
                        .unset_shown = Accounting("2"),
                        .params = {"AccountingType"}},
                       {.attribute = "description",
                        .value = S("d1"),
                        .shown = {{"description", "d1"}},
                        .other = {{"description", "d9"}},
                        .unset_shown = {{"description", ""}},
                        .params = {"Description"}},
                       {.attribute = "security_group",
                        .value = S("sg1"),
                        .shown = {{"groupSet/item/groupId", "sg1"}},
                        .other = {{"groupSet/item/groupId", "sg9"}},
                        .unset_shown = {{"groupSet", ""}},
                        .params = {"SecurityGroup.N"}},
                       {.attribute = "network_interface",
                        .value = cty::SetVal({Block({{"network_id", S("net-COMMON_PRIVATE")},
                                                     {"dhcp_options_id", S("dopt-1")},
                                                     {"dhcp_config_id", S("dcfg-1")}}),
                                              global}),
                        .shown = {{"networkInterfaceSet/item[1]/networkId", "net-COMMON_PRIVATE"},
                                  {"networkInterfaceSet/item[1]/dhcpOptionsId", "dopt-1"},
                                  {"networkInterfaceSet/item[1]/dhcpConfigId", "dcfg-1"},
                                  {"networkInterfaceSet/item[2]/networkId", "net-COMMON_GLOBAL"}},
                        .other = {{"networkInterfaceSet/item[1]/networkId", "net-COMMON_PRIVATE"},
                                  {"networkInterfaceSet/item[1]/dhcpOptionsId", "dopt-9"},
                                  {"networkInterfaceSet/item[1]/dhcpConfigId", "dcfg-1"},
                                  {"networkInterfaceSet/item[2]/networkId", "net-COMMON_GLOBAL"}},
                        .unset = Unset::kRequired,
                        .params = {"NetworkInterface.N.NetworkId",
                                   "NetworkInterface.N.DhcpOptionsId",
                                   "NetworkInterface.N.DhcpConfigId"}},
                       {.attribute = "network_interface",
                        .value = cty::SetVal({global}),
                        .shown = router_global,
                        .other = {{"networkInterfaceSet/item/networkId", "net-COMMON_PRIVATE"}}},
                       // A LAN named by its name: the cloud resolves it.
                       {.attribute = "network_interface",
                        .value = cty::SetVal({Block({{"network_name", S("lan1")}})}),
                        .shown = {{"networkInterfaceSet/item/networkId", "net-5"},
                                  {"networkInterfaceSet/item/networkName", "lan1"}}},
                   },
               // The addresses (the cloud picks them on a LAN) and the DHCP switch (the read keeps
               // it on the common networks alone), and the LAN's name, which the cloud resolves.
               .uncompared = {"RouterName", "NetworkInterface.N.IpAddress",
                              "NetworkInterface.N.Dhcp", "NetworkInterface.N.NetworkName"}},
              {.type = "skelvane_vpn_gateway",
               .resource = vpngateway::New,
               .create = Computing<vpngateway::create>(),
               .config = {{"name", S("n1")}},
               .empty_success = Answer("CreateVpnGateway", ""),
               .is_list = Action("DescribeVpnGateways"),
               .is_create = Action("CreateVpnGateway"),
               .listing = Listing("DescribeVpnGateways", "vpnGatewaySet"),
               .others = {{"UlmixDescribePrivateLans", lan}},
               .id_path = "vpnGatewayId",
               .name_path = "ulmixVpnGatewayName",
               .fixed = {{"networkInterfaceSet/item[1]/networkId", "net-COMMON_GLOBAL"},
                         {"networkInterfaceSet/item[1]/ipAddress", "203.0.113.7"}},
               .unique = true,
               .settings =
                   {
                       {.attribute = "type",
                        .value = S("medium"),
                        .shown = {{"ulmixVpnGatewayType", "medium"}},
                        .other = {{"ulmixVpnGatewayType", "large"}},
                        .unset_shown = {{"ulmixVpnGatewayType", "small"}},
                        .params = {"UlmixVpnGatewayType"}},
                       {.attribute = "availability_zone",
                        .value = S("east-12"),
                        .shown = {{"availabilityZone", "east-12"}},
                        .other = {{"availabilityZone", "east-13"}},
                        .unset = Unset::kCloudChooses,
                        .params = {"Placement.AvailabilityZone"}},
                       {.attribute = "accounting_type",
                        .value = S("1"),
                        .shown = Accounting("1"),
                        .other = Accounting("2"),
                        .unset_shown = Accounting("2"),
                        .params = {"AccountingType"}},
                       {.attribute = "description",
                        .value = S("d1"),
                        .shown = {{"ulmixVpnGatewayDescription", "d1"}},
                        .other = {{"ulmixVpnGatewayDescription", "d9"}},
                        .unset_shown = {{"ulmixVpnGatewayDescription", ""}},
                        .params = {"UlmixVpnGatewayDescription"}},
                       {.attribute = "security_group",
                        .value = S("sg1"),
                        .shown = {{"groupSet/item/groupId", "sg1"}},
                        .other = {{"groupSet/item/groupId", "sg9"}},
                        .unset_shown = {{"groupSet", ""}},
                        .params = {"SecurityGroup.N"}},
                       {.attribute = "network_id",
                        .value = S("net-COMMON_PRIVATE"),
                        .shown = {{"networkInterfaceSet/item[2]/networkId", "net-COMMON_PRIVATE"}},
                        .other = {{"networkInterfaceSet/item[2]/networkId", "net-9"}},
                        .unset = Unset::kCloudChooses,
                        .params = {"UlmixNetwork.NetworkId"}},
                       {.attribute = "ip_address",
                        .value = S("192.168.0.10"),
                        .shown = {{"networkInterfaceSet/item[2]/ipAddress", "192.168.0.10"}},
                        .other = {{"networkInterfaceSet/item[2]/ipAddress", "192.168.0.19"}},
                        .unset = Unset::kCloudChooses,
                        .params = {"UlmixNetwork.IpAddress"}},
                       // Named by its name alone, the LAN shows that name (and its ID).
                       {.attribute = "network_name",
                        .value = S("lan1"),
                        .shown = {{"networkInterfaceSet/item[2]/networkName", "lan1"}},
                        .other = {{"networkInterfaceSet/item[2]/networkName", "lan9"}},
                        .unset = Unset::kCloudChooses,
                        .drop = {"network_id"}},
                   },
               .uncompared = {"UlmixVpnGatewayName"}},
              {.type = "skelvane_customer_gateway",
               .resource = customergateway::New,
               .create = Computing<customergateway::create>(),
               .config = {{"name", S("n1")}},
               .empty_success = Answer("CreateCustomerGateway", ""),
               .is_list = Action("DescribeCustomerGateways"),
               .is_create = Action("CreateCustomerGateway"),
               .listing = Listing("DescribeCustomerGateways", "customerGatewaySet"),
               .id_path = "customerGatewayId",
               .name_path = "ulmixCustomerGatewayName",
               .unique = true,
               .settings =
                   {
                       {.attribute = "ip_address",
                        .value = S("203.0.113.1"),
                        .shown = {{"ipAddress", "203.0.113.1"}},
                        .other = {{"ipAddress", "203.0.113.9"}},
                        .unset = Unset::kRequired,
                        .params = {"IpAddress"}},
                       {.attribute = "lan_side_ip_address",
                        .value = S("192.168.0.1"),
                        .shown = {{"ulmixLanSideIpAddress", "192.168.0.1"}},
                        .other = {{"ulmixLanSideIpAddress", "192.168.0.9"}},
                        .unset_shown = {{"ulmixLanSideIpAddress", ""}},
                        .params = {"UlmixLanSideIpAddress"}},
                       {.attribute = "lan_side_cidr_block",
                        .value = S("192.168.0.0/24"),
                        .shown = {{"ulmixLanSideCidrBlock", "192.168.0.0/24"}},
                        .other = {{"ulmixLanSideCidrBlock", "192.168.9.0/24"}},
                        .unset_shown = {{"ulmixLanSideCidrBlock", ""}},
                        .params = {"UlmixLanSideCidrBlock"}},
                       {.attribute = "description",
                        .value = S("d1"),
                        .shown = {{"ulmixCustomerGatewayDescription", "d1"}},
                        .other = {{"ulmixCustomerGatewayDescription", "d9"}},
                        .unset_shown = {{"ulmixCustomerGatewayDescription", ""}},
                        .params = {"UlmixCustomerGatewayDescription"}},
                   },
               // The listing shows no type.
               .uncompared = {"UlmixCustomerGatewayName", "Type"}},
              {.type = "skelvane_multi_ip_address_group",
               .resource = multiipaddressgroup::New,
               .create = Computing<multiipaddressgroup::create>(),
               .config = {{"name", S("n1")}},
               .empty_success = Answer("CreateMultiIpAddressGroup", ""),
               .is_list = Action("DescribeMultiIpAddressGroups"),
               .is_create = Action("CreateMultiIpAddressGroup"),
               .listing = Listing("DescribeMultiIpAddressGroups", "multiIpAddressGroupsSet"),
               .id_path = "multiIpAddressGroupId",
               .name_path = "multiIpAddressGroupName",
               .unique = true,
               .settings =
                   {
                       {.attribute = "availability_zone",
                        .value = S("east-12"),
                        .shown = {{"availabilityZone", "east-12"}},
                        .other = {{"availabilityZone", "east-13"}},
                        .unset = Unset::kRequired,
                        .params = {"Placement.AvailabilityZone"}},
                       {.attribute = "description",
                        .value = S("d1"),
                        .shown = {{"description", "d1"}},
                        .other = {{"description", "d9"}},
                        .unset_shown = {{"description", ""}},
                        .params = {"Description"}},
                       {.attribute = "ip_address_count",
                        .value = I(2),
                        .shown = {{"multiIpAddressNetwork/ipAddressesSet/item[1]/ipAddress",
                                   "100.64.0.10"},
                                  {"multiIpAddressNetwork/ipAddressesSet/item[2]/ipAddress",
                                   "100.64.0.11"}},
                        .other = {{"multiIpAddressNetwork/ipAddressesSet/item[1]/ipAddress",
                                   "100.64.0.10"}},
                        .unset = Unset::kRequired,
                        .params = {"IpAddressCount"}},
                   },
               .uncompared = {"MultiIpAddressGroupName"}},
              {.type = "skelvane_elb",
               .resource = elb::New,
               .create = Computing<elb::create>(),
               .config = {{"elb_name", S("n1")}},
               .empty_success = testing::QueryAnswer("UlmixCreateElasticLoadBalancer", ""),
               .is_list = Action("UlmixDescribeElasticLoadBalancers"),
               .is_create = Action("UlmixCreateElasticLoadBalancer"),
               .listing =
                   [](const std::string& items) {
                     return testing::QueryAnswer("UlmixDescribeElasticLoadBalancers",
                                                 "<ElasticLoadBalancerDescriptions>" + items +
                                                     "</ElasticLoadBalancerDescriptions>");
                   },
               .import_suffix = "_HTTP_80_8080",
               .element = "member",
               .id_path = "ElasticLoadBalancerId",
               .name_path = "ElasticLoadBalancerName",
               .fixed = {{"State", "available"}},
               .unique = true,
               .settings =
                   {
                       // The ports differ, so that a port read in the other's place shows.
                       {.attribute = "protocol",
                        .value = S("HTTP"),
                        .shown = {{L("Protocol"), "HTTP"}},
                        .other = {{L("Protocol"), "TCP"}},
                        .unset = Unset::kRequired,
                        .params = {"Listeners.member.N.Protocol"}},
                       {.attribute = "lb_port",
                        .value = I(80),
                        .shown = {{L("ElasticLoadBalancerPort"), "80"}},
                        .other = {{L("ElasticLoadBalancerPort"), "81"}},
                        .unset = Unset::kRequired,
                        .params = {"Listeners.member.N.ElasticLoadBalancerPort"}},
                       {.attribute = "instance_port",
                        .value = I(8080),
                        .shown = {{L("InstancePort"), "8080"}},
                        .other = {{L("InstancePort"), "8081"}},
                        .unset = Unset::kRequired,
                        .params = {"Listeners.member.N.InstancePort"}},
                       {.attribute = "description",
                        .value = S("d1"),
                        .shown = {{L("Description"), "d1"}},
                        .other = {{L("Description"), "d9"}},
                        .unset_shown = {{L("Description"), ""}},
                        .params = {"Listeners.member.N.Description"}},
                       {.attribute = "balancing_type",
                        .value = I(2),
                        .shown = {{L("BalancingType"), "2"}},
                        .other = {{L("BalancingType"), "1"}},
                        .unset_shown = {{L("BalancingType"), "1"}},
                        .params = {"Listeners.member.N.BalancingType"}},
                       {.attribute = "ssl_certificate_id",
                        .value = S("ssl-1"),
                        .shown = {{L("SSLCertificateId"), "ssl-1"}},
                        .other = {{L("SSLCertificateId"), "ssl-9"}},
                        .unset_shown = {{L("SSLCertificateId"), ""}},
                        .params = {"Listeners.member.N.SSLCertificateId"}},
                       {.attribute = "health_check_target",
                        .value = S("TCP:8080"),
                        .shown = {{L("HealthCheck/Target"), "TCP:8080"}},
                        .other = {{L("HealthCheck/Target"), "TCP:8081"}},
                        .unset_shown = {{L("HealthCheck/Target"), "ICMP"}},
                        .params = {"Listeners.member.N.HealthCheck.Target"}},
                       {.attribute = "health_check_interval",
                        .value = I(10),
                        .shown = {{L("HealthCheck/Interval"), "10"}},
                        .other = {{L("HealthCheck/Interval"), "11"}},
                        .unset_shown = {{L("HealthCheck/Interval"), "5"}},
                        .params = {"Listeners.member.N.HealthCheck.Interval"}},
                       {.attribute = "unhealthy_threshold",
                        .value = I(3),
                        .shown = {{L("HealthCheck/UnhealthyThreshold"), "3"}},
                        .other = {{L("HealthCheck/UnhealthyThreshold"), "4"}},
                        .unset_shown = {{L("HealthCheck/UnhealthyThreshold"), "1"}},
                        .params = {"Listeners.member.N.HealthCheck.UnhealthyThreshold"}},
                       // The path and the expected codes go with an HTTP target alone; left out,
                       // the balancer has none.
                       {.attribute = "health_check_path",
                        .value = S("/up"),
                        .shown = {{L("HealthCheck/Target"), "HTTP:8080"},
                                  {L("HealthCheck/Path"), "/up"}},
                        .other = {{L("HealthCheck/Target"), "HTTP:8080"},
                                  {L("HealthCheck/Path"), "/down"}},
                        .params = {"Listeners.member.N.HealthCheck.Path"},
                        .with = {{"health_check_target", S("HTTP:8080")}}},
                       {.attribute = "health_check_path",
                        .value = cty::NullVal(cty::Type::String()),
                        .shown = {{L("HealthCheck/Target"), "HTTP:8080"},
                                  {L("HealthCheck/Path"), ""}},
                        .other = {{L("HealthCheck/Target"), "HTTP:8080"},
                                  {L("HealthCheck/Path"), "/up"}},
                        .with = {{"health_check_target", S("HTTP:8080")}}},
                       {.attribute = "health_check_expectation_http_code",
                        .value = StringSet({"2xx", "3xx"}),
                        .shown = {{L("HealthCheck/Target"), "HTTP:8080"},
                                  {L("HealthCheck/Expectation/member[1]/HttpCode"), "3xx"},
                                  {L("HealthCheck/Expectation/member[2]/HttpCode"), "2xx"}},
                        .other = {{L("HealthCheck/Target"), "HTTP:8080"},
                                  {L("HealthCheck/Expectation/member[1]/HttpCode"), "2xx"}},
                        .params = {"Listeners.member.N.HealthCheck.Expectation.member.N.HttpCode"},
                        .with = {{"health_check_target", S("HTTP:8080")}}},
                       {.attribute = "health_check_expectation_http_code",
                        .value = cty::NullVal(cty::Type::Set(cty::Type::String())),
                        .shown = {{L("HealthCheck/Target"), "HTTP:8080"}},
                        .other = {{L("HealthCheck/Target"), "HTTP:8080"},
                                  {L("HealthCheck/Expectation/member/HttpCode"), "2xx"}},
                        .with = {{"health_check_target", S("HTTP:8080")}}},
                       {.attribute = "session_stickiness_policy_enable",
                        .value = cty::BoolVal(true),
                        .shown = {{L("SessionStickinessPolicy/Enabled"), "true"}},
                        .other = {{L("SessionStickinessPolicy/Enabled"), "false"}},
                        .unset_shown = {{L("SessionStickinessPolicy/Enabled"), "false"}},
                        .params = {"Listeners.member.N.Session.StickinessPolicy.Enable"}},
                       {.attribute = "session_stickiness_policy_method",
                        .value = S("2"),
                        .shown = {{L("SessionStickinessPolicy/Method"), "2"}},
                        .other = {{L("SessionStickinessPolicy/Method"), "1"}},
                        .unset = Unset::kCloudChooses,
                        .params = {"Listeners.member.N.Session.StickinessPolicy.Method"}},
                       {.attribute = "session_stickiness_policy_expiration_period",
                        .value = I(60),
                        .shown = {{L("SessionStickinessPolicy/ExpirationPeriod"), "60"}},
                        .other = {{L("SessionStickinessPolicy/ExpirationPeriod"), "61"}},
                        .unset = Unset::kCloudChooses,
                        .params = {"Listeners.member.N.Session.StickinessPolicy.ExpirationPeriod"}},
                       {.attribute = "sorry_page_enable",
                        .value = cty::BoolVal(true),
                        .shown = {{L("SorryPage/Enabled"), "true"}},
                        .other = {{L("SorryPage/Enabled"), "false"}},
                        .unset_shown = {{L("SorryPage/Enabled"), "false"}},
                        .params = {"Listeners.member.N.SorryPage.Enable"}},
                       {.attribute = "sorry_page_redirect_url",
                        .value = S("https://sorry.example.test/"),
                        .shown = {{L("SorryPage/RedirectUrl"), "https://sorry.example.test/"}},
                        .other = {{L("SorryPage/RedirectUrl"), "https://other.example.test/"}},
                        .unset_shown = {{L("SorryPage/RedirectUrl"), ""}},
                        .params = {"Listeners.member.N.SorryPage.RedirectUrl"}},
                       {.attribute = "availability_zone",
                        .value = S("east-12"),
                        .shown = {{"AvailabilityZones/member", "east-12"}},
                        .other = {{"AvailabilityZones/member", "east-13"}},
                        .unset = Unset::kRequired,
                        .params = {"AvailabilityZones.member.N"}},
                       {.attribute = "accounting_type",
                        .value = S("1"),
                        .shown = ElbAccounting("1"),
                        .other = ElbAccounting("2"),
                        .unset_shown = ElbAccounting("2"),
                        .params = {"AccountingType"}},
                       {.attribute = "network_volume",
                        .value = I(20),
                        .shown = {{"NetworkVolume", "20"}},
                        .other = {{"NetworkVolume", "30"}},
                        .unset_shown = {{"NetworkVolume", "10"}},
                        .params = {"NetworkVolume"}},
                       {.attribute = "network_interface",
                        .value = cty::SetVal({Block({{"network_id", S("net-COMMON_GLOBAL")},
                                                     {"is_vip_network", cty::BoolVal(true)}})}),
                        .shown = {{"NetworkInterfaces/member/NetworkId", "net-COMMON_GLOBAL"}},
                        .other = {{"NetworkInterfaces/member/NetworkId", "net-COMMON_PRIVATE"}},
                        .unset = Unset::kRequired,
                        .params = {"NetworkInterface.N.NetworkId"}},
                   },
               // The interface's role and addresses (the cloud picks those of a LAN).
               .uncompared = {"ElasticLoadBalancerName", "NetworkInterface.N.IsVipNetwork",
                              "NetworkInterface.N.NetworkName"}},
              {.type = "skelvane_dns_record",
               .resource = record::New,
               .create =
                   [](const Context& ctx, schema::ResourceData& d, const Http& http,
                      RunListings& run) {
                     return record::create(ctx, d,
                                           testing::ScriptedClientOf<sdk::dns::Client>(http), run);
                   },
               .config = {{"zone_id", S("example.test")},
                          {"name", S("www")},
                          {"type", S("A")},
                          {"set_identifier", S("n1")}},
               .empty_success =
                   "<ChangeResourceRecordSetsResponse><ChangeInfo><Id>C1</Id><Status>PENDING"
                   "</Status></ChangeInfo></ChangeResourceRecordSetsResponse>",
               .is_list = [](const sdk::HttpRequest& req) { return req.Method == "GET"; },
               .is_create = [](const sdk::HttpRequest& req) { return req.Method == "POST"; },
               .listing =
                   [](const std::string& sets) {
                     return "<ListResourceRecordSetsResponse><ResourceRecordSets>" + sets +
                            "</ResourceRecordSets><IsTruncated>false</IsTruncated><MaxItems>100"
                            "</MaxItems></ListResourceRecordSetsResponse>";
                   },
               .import_suffix = "_example.test_www",
               .element = "ResourceRecordSet",
               .id_path = "SetIdentifier",
               .name_path = "SetIdentifier",
               .fixed = {{"Name", "www.example.test."}, {"Type", "A"}},
               .unique = true,
               .settings =
                   {
                       {.attribute = "record",
                        .value = S("192.0.2.5"),
                        .shown = {{"ResourceRecords/ResourceRecord/Value", "192.0.2.5"}},
                        .other = {{"ResourceRecords/ResourceRecord/Value", "192.0.2.9"}},
                        .unset = Unset::kRequired},
                       {.attribute = "ttl",
                        .value = I(300),
                        .shown = {{"TTL", "300"}},
                        .other = {{"TTL", "600"}},
                        .unset_shown = {{"TTL", "3600"}}},
                       {.attribute = "comment",
                        .value = S("c1"),
                        .shown = {{"XulmixComment", "c1"}},
                        .other = {{"XulmixComment", "c9"}},
                        .unset_shown = {}},
                       {.attribute = "weighted_routing_policy",
                        .value = cty::ListVal({Block({{"weight", I(5)}})}),
                        .shown = {{"Weight", "5"}},
                        .other = {{"Weight", "6"}},
                        .unset_shown = {}},
                       {.attribute = "failover_routing_policy",
                        .value = cty::ListVal({Block(
                            {{"type", S("PRIMARY")},
                             {"health_check", cty::ListVal({Block({{"protocol", S("HTTP")},
                                                                   {"ip_address", S("192.0.2.7")},
                                                                   {"port", I(80)},
                                                                   {"resource_path", S("/up")},
                                                                   {"resource_domain",
                                                                    S("www.example.test")}})})}})}),
                        .shown = {{"Failover", "PRIMARY"},
                                  {"XulmixHealthCheckConfig/Protocol", "HTTP"},
                                  {"XulmixHealthCheckConfig/IPAddress", "192.0.2.7"},
                                  {"XulmixHealthCheckConfig/Port", "80"},
                                  {"XulmixHealthCheckConfig/ResourcePath", "/up"},
                                  {"XulmixHealthCheckConfig/FullyQualifiedDomainName",
                                   "www.example.test"}},
                        .other = {{"Failover", "PRIMARY"},
                                  {"XulmixHealthCheckConfig/Protocol", "HTTP"},
                                  {"XulmixHealthCheckConfig/IPAddress", "192.0.2.7"},
                                  {"XulmixHealthCheckConfig/Port", "8080"},
                                  {"XulmixHealthCheckConfig/ResourcePath", "/up"},
                                  {"XulmixHealthCheckConfig/FullyQualifiedDomainName",
                                   "www.example.test"}},
                        .unset_shown = {},
                        .drop = {"weighted_routing_policy"}},
                       {.attribute = "failover_routing_policy",
                        .value = cty::ListVal({Block({{"type", S("SECONDARY")}})}),
                        .shown = {{"Failover", "SECONDARY"}},
                        .other = {{"Failover", "PRIMARY"}},
                        .drop = {"weighted_routing_policy"}},
                   }},
              {.type = "skelvane_elastic_ip",
               .resource = elasticip::New,
               .create = Computing<elasticip::create>(),
               .config = {{"ip_type", cty::BoolVal(false)}},
               .is_list = Action("DescribeAddresses"),
               .is_create = Action("AllocateAddress"),
               .listing = Listing("DescribeAddresses", "addressesSet"),
               .id_path = "publicIp",
               .settings =
                   {
                       {.attribute = "availability_zone",
                        .value = S("east-12"),
                        .shown = {{"availabilityZone", "east-12"}},
                        .other = {{"availabilityZone", "east-13"}},
                        .unset = Unset::kRequired,
                        .params = {"Placement.AvailabilityZone"}},
                   },
               // The kind of address: a private one has no public address, the ID of this listing.
               .uncompared = {"UlmixPrivateIp"}},
              // A private address: its listing's ID is the private address.
              {.type = "skelvane_elastic_ip",
               .resource = elasticip::New,
               .create = Computing<elasticip::create>(),
               .config = {{"ip_type", cty::BoolVal(true)}},
               .is_list = Action("DescribeAddresses"),
               .is_create = Action("AllocateAddress"),
               .listing = Listing("DescribeAddresses", "addressesSet"),
               .id_path = "privateIpAddress",
               .settings =
                   {
                       {.attribute = "availability_zone",
                        .value = S("east-12"),
                        .shown = {{"availabilityZone", "east-12"}},
                        .other = {{"availabilityZone", "east-13"}},
                        .unset = Unset::kRequired,
                        .params = {"Placement.AvailabilityZone"}},
                   },
               .uncompared = {"UlmixPrivateIp"}},
              {.type = "skelvane_network_interface",
               .resource = networkinterface::New,
               .create = Computing<networkinterface::create>(),
               .config = {},
               .is_list = Action("DescribeNetworkInterfaces"),
               .is_create = Action("CreateNetworkInterface"),
               .listing = Listing("DescribeNetworkInterfaces", "networkInterfaceSet"),
               .others = {{"UlmixDescribePrivateLans", lan}},
               .id_path = "networkInterfaceId",
               .settings =
                   {
                       {.attribute = "network_id",
                        .value = S("net-COMMON_PRIVATE"),
                        .shown = {{"ulmixNetworkId", "net-COMMON_PRIVATE"}},
                        .other = {{"ulmixNetworkId", "net-9"}},
                        .unset = Unset::kRequired,
                        .params = {"UlmixNetworkId"}},
                       {.attribute = "description",
                        .value = S("d1"),
                        .shown = {{"description", "d1"}},
                        .other = {{"description", "d9"}},
                        .unset_shown = {{"description", ""}},
                        .params = {"Description"}},
                       {.attribute = "availability_zone",
                        .value = S("east-12"),
                        .shown = {{"availabilityZone", "east-12"}},
                        .other = {{"availabilityZone", "east-13"}},
                        .unset = Unset::kCloudChooses,
                        .params = {"Placement.AvailabilityZone"}},
                       {.attribute = "ip_address",
                        .value = S("192.168.0.20"),
                        .shown = {{"privateIpAddress", "192.168.0.20"}},
                        .other = {{"privateIpAddress", "192.168.0.29"}},
                        .unset = Unset::kCloudChooses,
                        .params = {"IpAddress"}},
                       // "static" asks the cloud to choose an address and keep it.
                       {.attribute = "ip_address",
                        .value = S("static"),
                        .shown = {{"privateIpAddress", "192.168.0.77"}}},
                   }},
              {.type = "skelvane_remote_access_vpn_gateway",
               .resource = remoteaccessvpngateway::New,
               .create = Computing<remoteaccessvpngateway::create>(),
               .config = {{"name", S("n1")}},
               .is_list = Action("DescribeRemoteAccessVpnGateways"),
               .is_create = Action("CreateRemoteAccessVpnGateway"),
               .listing = Listing("DescribeRemoteAccessVpnGateways", "remoteAccessVpnGatewaySet"),
               .others = {{"UlmixDescribePrivateLans", lan}},
               .id_path = "remoteAccessVpnGatewayId",
               .name_path = "remoteAccessVpnGatewayName",
               .settings =
                   {
                       {.attribute = "type",
                        .value = S("medium"),
                        .shown = {{"remoteAccessVpnGatewayType", "medium"}},
                        .other = {{"remoteAccessVpnGatewayType", "large"}},
                        .unset_shown = {{"remoteAccessVpnGatewayType", "small"}},
                        .params = {"RemoteAccessVpnGatewayType"}},
                       {.attribute = "availability_zone",
                        .value = S("east-12"),
                        .shown = {{"availabilityZone", "east-12"}},
                        .other = {{"availabilityZone", "east-13"}},
                        .unset = Unset::kCloudChooses,
                        .params = {"Placement.AvailabilityZone"}},
                       {.attribute = "accounting_type",
                        .value = S("1"),
                        .shown = Accounting("1"),
                        .other = Accounting("2"),
                        .unset_shown = Accounting("2"),
                        .params = {"AccountingType"}},
                       {.attribute = "description",
                        .value = S("d1"),
                        .shown = {{"description", "d1"}},
                        .other = {{"description", "d9"}},
                        .unset_shown = {{"description", ""}},
                        .params = {"Description"}},
                       {.attribute = "pool_network_cidr",
                        .value = S("192.168.100.0/24"),
                        .shown = {{"poolNetworkCidr", "192.168.100.0/24"}},
                        .other = {{"poolNetworkCidr", "192.168.109.0/24"}},
                        .unset = Unset::kRequired,
                        .params = {"PoolNetworkCidr"}},
                       {.attribute = "ssl_certificate_id",
                        .value = S("ssl-1"),
                        .shown = {{"sslCertificateId", "ssl-1"}},
                        .other = {{"sslCertificateId", "ssl-9"}},
                        .unset = Unset::kRequired,
                        .params = {"SSLCertificateId"}},
                       {.attribute = "ca_certificate_id",
                        .value = S("ca-1"),
                        .shown = {{"caCertificateId", "ca-1"}},
                        .other = {{"caCertificateId", "ca-9"}},
                        .unset_shown = {{"caCertificateId", ""}},
                        .params = {"CACertificateId"}},
                       {.attribute = "cipher_suite",
                        .value = Strings({"AES256-GCM-SHA384", "AES128-GCM-SHA256"}),
                        .shown = {{"cipherSuiteSet/item[1]/cipherSuite", "AES256-GCM-SHA384"},
                                  {"cipherSuiteSet/item[2]/cipherSuite", "AES128-GCM-SHA256"}},
                        .other = {{"cipherSuiteSet/item[1]/cipherSuite", "AES256-GCM-SHA384"}},
                        .unset = Unset::kRequired,
                        .params = {"CipherSuite.N"}},
                       {.attribute = "network_interface",
                        .value = cty::ListVal({Block({{"network_id", S("net-COMMON_PRIVATE")},
                                                      {"ip_address", S("192.168.0.1")}})}),
                        .shown = {{"networkInterfaceSet/item/ulmixNetworkId", "net-COMMON_PRIVATE"},
                                  {"networkInterfaceSet/item/privateIpAddress", "192.168.0.1"}},
                        .other = {{"networkInterfaceSet/item/ulmixNetworkId", "net-COMMON_PRIVATE"},
                                  {"networkInterfaceSet/item/privateIpAddress", "192.168.0.9"}},
                        .unset = Unset::kRequired,
                        .params = {"NetworkInterface.N.NetworkId", "NetworkInterface.N.IpAddress"}},
                       {.attribute = "network_interface",
                        .value = cty::ListVal({Block({{"network_id", S("net-COMMON_PRIVATE")},
                                                      {"ip_address", S("192.168.0.1")}})}),
                        .shown = {{"networkInterfaceSet/item/ulmixNetworkId", "net-COMMON_PRIVATE"},
                                  {"networkInterfaceSet/item/privateIpAddress", "192.168.0.1"}},
                        .other = {{"networkInterfaceSet/item/ulmixNetworkId", "net-9"},
                                  {"networkInterfaceSet/item/privateIpAddress", "192.168.0.1"}}},
                   },
               .uncompared = {"RemoteAccessVpnGatewayName"}},
              {.type = "skelvane_vpn_connection",
               .resource = vpnconnection::New,
               .create = Computing<vpnconnection::create>(),
               .config = {},
               .is_list = Action("DescribeVpnConnections"),
               .is_create = Action("CreateVpnConnection"),
               .listing = Listing("DescribeVpnConnections", "vpnConnectionSet"),
               .id_path = "vpnConnectionId",
               .settings = VpnConnectionSettings(),
               // The request's fixed flag.
               .uncompared = {"Agreement"}},
              {.type = "skelvane_route_table",
               .resource = routetable::New,
               .create = Computing<routetable::create>(),
               .config = {},
               .is_list = Action("DescribeRouteTables"),
               .is_create = Action("CreateRouteTable"),
               .listing = Listing("DescribeRouteTables", "routeTableSet"),
               .id_path = "routeTableId"},
              {.type = "skelvane_nat_table",
               .resource = nattable::New,
               .create = Computing<nattable::create>(),
               .config = {},
               .is_list = Action("UlmixDescribeNatTables"),
               .is_create = Action("UlmixCreateNatTable"),
               .listing = Listing("UlmixDescribeNatTables", "natTableSet"),
               .id_path = "natTableId"},
              {.type = "skelvane_dhcp_config",
               .resource = dhcpconfig::New,
               .create = Computing<dhcpconfig::create>(),
               .config = {},
               .is_list = Action("UlmixDescribeDhcpConfigs"),
               .is_create = Action("UlmixCreateDhcpConfig"),
               .listing = Listing("UlmixDescribeDhcpConfigs", "dhcpConfigsSet"),
               .id_path = "dhcpConfigId"},
              {.type = "skelvane_dhcp_option",
               .resource = dhcpoption::New,
               .create = Computing<dhcpoption::create>(),
               .config = {},
               .is_list = Action("DescribeDhcpOptions"),
               .is_create = Action("CreateDhcpOptions"),
               .listing = Listing("DescribeDhcpOptions", "dhcpOptionsSet"),
               .id_path = "dhcpOptionsId",
               .settings = DhcpOptionSettings(),
               // The option keys: each option's values are compared under its key.
               .uncompared = {"DhcpConfiguration.N.Key"}},
              // A server made without instance_id: the cloud names it. Its listing lists
              // reservations, each of the one server a create makes.
              {.type = "skelvane_instance",
               .resource = instance::New,
               .create = Computing<instance::create>(),
               .config = {{"network_interface", cty::SetVal({global})}},
               .is_list = Action("DescribeInstances"),
               .is_create = Action("RunInstances"),
               .listing = Listing("DescribeInstances", "reservationSet"),
               .id_path = "instancesSet/item/instanceId",
               .settings =
                   {
                       {.attribute = "image_id",
                        .value = S("1001"),
                        .shown = {{"instancesSet/item/imageId", "1001"}},
                        .other = {{"instancesSet/item/imageId", "1002"}},
                        .unset = Unset::kRequired,
                        .params = {"ImageId"}},
                       {.attribute = "instance_type",
                        .value = S("small"),
                        .shown = {{"instancesSet/item/instanceType", "small"}},
                        .other = {{"instancesSet/item/instanceType", "medium"}},
                        .unset_shown = {{"instancesSet/item/instanceType", "mini"}},
                        .params = {"InstanceType"}},
                       {.attribute = "availability_zone",
                        .value = S("east-12"),
                        .shown = {{"instancesSet/item/placement/availabilityZone", "east-12"}},
                        .other = {{"instancesSet/item/placement/availabilityZone", "east-13"}},
                        .unset = Unset::kCloudChooses,
                        .params = {"Placement.AvailabilityZone"}},
                       {.attribute = "key_name",
                        .value = S("key1"),
                        .shown = {{"instancesSet/item/keyName", "key1"}},
                        .other = {{"instancesSet/item/keyName", "key9"}},
                        .unset_shown = {{"instancesSet/item/keyName", ""}},
                        .params = {"KeyName"}},
                       {.attribute = "accounting_type",
                        .value = S("1"),
                        .shown = {{"instancesSet/item/accountingType", "1"},
                                  {"instancesSet/item/nextMonthAccountingType", "1"}},
                        .other = {{"instancesSet/item/accountingType", "1"},
                                  {"instancesSet/item/nextMonthAccountingType", "2"}},
                        .unset_shown = {{"instancesSet/item/accountingType", "1"},
                                        {"instancesSet/item/nextMonthAccountingType", "2"}},
                        .params = {"AccountingType"}},
                       {.attribute = "description",
                        .value = S("d1"),
                        .shown = {{"instancesSet/item/description", "d1"}},
                        .other = {{"instancesSet/item/description", "d9"}},
                        .unset_shown = {{"instancesSet/item/description", ""}},
                        .params = {"Description"}},
                       {.attribute = "security_group",
                        .value = S("sg1"),
                        .shown = {{"groupSet/item/groupId", "sg1"}},
                        .other = {{"groupSet/item/groupId", "sg9"}},
                        .unset_shown = {{"groupSet", ""}},
                        .params = {"SecurityGroup.N"}},
                   },
               // What the listing shows otherwise (the interfaces' addresses, which the cloud
               // picks), or not at all (the switches, the secrets, the user data).
               .uncompared = {"InstanceId", "DisableApiTermination", "Admin", "Password",
                              "Agreement", "UserData", "UserData.Encoding",
                              "NetworkInterface.N.NetworkId"}},
              // A volume made without volume_id: the cloud names it.
              {.type = "skelvane_volume",
               .resource = volume::New,
               .create = Computing<volume::create>(),
               .config = {},
               .is_list = Action("DescribeVolumes"),
               .is_create = Action("CreateVolume"),
               .listing = Listing("DescribeVolumes", "volumeSet"),
               .id_path = "volumeId",
               .settings =
                   {
                       {.attribute = "size",
                        .value = I(200),
                        .shown = {{"size", "200"}},
                        .other = {{"size", "300"}},
                        .unset = Unset::kRequired,
                        .params = {"Size"}},
                       {.attribute = "disk_type",
                        .value = S("Standard Storage"),
                        .shown = {{"diskType", "Standard Storage"}},
                        .other = {{"diskType", "Flash Storage"}},
                        .unset_shown = {{"diskType", "High-Speed Storage A"}},
                        .params = {"DiskType"}},
                       {.attribute = "accounting_type",
                        .value = S("1"),
                        .shown = Accounting("1"),
                        .other = Accounting("2"),
                        .unset_shown = Accounting("2"),
                        .params = {"AccountingType"}},
                       {.attribute = "description",
                        .value = S("d1"),
                        .shown = {{"description", "d1"}},
                        .other = {{"description", "d9"}},
                        .unset_shown = {{"description", ""}},
                        .params = {"Description"}},
                       {.attribute = "instance_id",
                        .value = S("web1"),
                        .shown = {{"attachmentSet/item/instanceId", "web1"}},
                        .other = {{"attachmentSet/item/instanceId", "web9"}},
                        .unset = Unset::kCloudChooses,
                        .params = {"InstanceId"}},
                       {.attribute = "instance_unique_id",
                        .value = S("u-1"),
                        .shown = {{"attachmentSet/item/instanceUniqueId", "u-1"}},
                        .other = {{"attachmentSet/item/instanceUniqueId", "u-9"}},
                        .unset = Unset::kCloudChooses,
                        .params = {"InstanceUniqueId"},
                        .drop = {"instance_id"}},
                   },
               .uncompared = {"VolumeId"}},
              {.type = "skelvane_ssl_certificate",
               .resource = sslcertificate::New,
               .create = Computing<sslcertificate::create>(),
               .config = {{"certificate",
                           S("-----BEGIN CERTIFICATE-----\nc1\n-----END CERTIFICATE-----\n")},
                          {"key",
                           S("-----BEGIN PRIVATE KEY-----\nk1\n-----END PRIVATE KEY-----\n")}},
               .is_list = Action("DescribeSslCertificates"),
               .is_create = Action("UploadSslCertificate"),
               .listing = Listing("DescribeSslCertificates", "certsSet"),
               .id_path = "fqdnId",
               // An upload, of a certificate whose FQDN the cloud reads from it.
               .fixed = {{"fqdn", "www.example.jp"}, {"uploadState", "true"}},
               .settings = {{.attribute = "ca",
                             .value =
                                 S("-----BEGIN CERTIFICATE-----\nca\n-----END CERTIFICATE-----\n"),
                             .shown = {{"caState", "true"}},
                             .other = {{"caState", "false"}},
                             .unset_shown = {{"caState", "false"}},
                             .params = {"Ca"}}},
               // The listing shows neither the certificate nor its key.
               .uncompared = {"Certificate", "Key"}},
          };
  // Each row's configuration holds its base settings; its objects show them.
  for (Row& row : rows) {
    for (const Setting& s : row.settings) {
      if (row.Base(s)) row.config.emplace_back(s.attribute, s.value);
    }
    const Row copy = row;
    row.agreeing = [copy](const std::string& id) {
      return copy.Object(id, "n1", copy.ShownWith(nullptr, {}));
    };
    if (row.unique) {
      row.contradicting = [copy](const std::string& id) {
        const Setting& s = copy.settings.front();
        return copy.Object(id, "n1", copy.ShownWith(&s, s.other));
      };
    }
  }
  return rows;
}

// The create of `row` whose request gets `answer`, with `before` listed before it and `after`
// after it; the other calls get the row's answers by action.
// With `stop`, Terraform's stop arrives while the request is out: the run's context ends.
// `faults_after` (status and body) answer the first listings after the request, in order. `run`:
// the run's creates (null: a run of its own).
schema::Diagnostics CreateWith(const Row& row, schema::ResourceData& d, const std::string& before,
                               int status, const std::string& answer, const std::string& after,
                               const Http& http, bool stop = false,
                               std::vector<std::pair<int, std::string>> faults_after = {},
                               RunListings* run = nullptr) {
  const Context ctx = Context::Background()
                          .WithDeadline(Context::Clock::now() + std::chrono::seconds(5))
                          .WithCancel();
  bool sent = false;
  http->Otherwise([&](const sdk::HttpRequest& req) -> sdk::Result<sdk::HttpResponse> {
    sdk::HttpResponse r;
    r.StatusCode = 200;
    r.Status = "200";
    if (row.is_create(req)) {
      sent = true;
      if (stop) ctx.Cancel();
      r.StatusCode = status;
      r.Status = std::to_string(status);
      r.Body = answer;
    } else if (row.is_list(req) && sent && !faults_after.empty()) {
      std::tie(r.StatusCode, r.Body) = faults_after.front();
      r.Status = std::to_string(r.StatusCode);
      faults_after.erase(faults_after.begin());
    } else if (row.is_list(req)) {
      r.Body = sent ? after : before;
    } else {
      for (const auto& [action, body] : row.others) {
        if (testing::FormValue(req.Body, "Action") == action) r.Body = body;
      }
      if (r.Body.empty()) return std::unexpected(sdk::errors::New("no answer for this call"));
    }
    return r;
  });
  testing::NewRun own;
  return row.create(ctx, d, http, run != nullptr ? *run : own.run);
}

// A refusal of a create as a name taken, as the row's service words it: a code that says nothing
// of names (a batch of changes refused as a whole) and a message that says the object already
// exists.
std::string TakenRefusal(const Row& row) {
  return row.element == "ResourceRecordSet"
             ? "<ErrorResponse><Error><Type>Sender</Type><Code>InvalidChangeBatch</Code>"
               "<Message>Tried to create the record set, but it already exists.</Message>"
               "</Error><RequestId>r1</RequestId></ErrorResponse>"
             : std::regex_replace(testing::ErrorAnswer("Client.InvalidParameterValue"),
                                  std::regex("refused"), "The object already exists.");
}

// The same where Terraform's stop (Ctrl-C) ends the run while the request is out: the listing
// after it is cleanup, which the stop does not end, so the outcome is the same.
TEST(ListedCreates, ALostAnswerThatMadeAnObjectKeepsOnlyWhatItProves) {
  networkinterface::routerPause = std::chrono::nanoseconds::zero();
  for (const Row& row : Rows()) {
    for (const bool stop : {false, true}) {
      SCOPED_TRACE(std::string(row.type) + (stop ? ", stopped" : ""));
      const schema::Resource r = row.resource();
      const bool named = static_cast<bool>(row.contradicting);
      // Listed before the request: an object alike in all but the name ("n0").
      std::string old = row.agreeing("old-1");
      for (size_t at = old.find(">n1<"); at != std::string::npos; at = old.find(">n1<", at)) {
        old.replace(at, 4, ">n0<");
      }
      const std::string import = std::string("`terraform import <ADDRESS> ");
      struct Case {
        const char* what;
        std::string made;  // the object new after the request
        bool kept;         // the state keeps it (tainted)
        std::string named_text;
      };
      std::vector<Case> cases = {
          {"an agreeing object new since the request", row.agreeing("new-1"), named,
           named ? "may exist" : import + "new-1" + row.import_suffix + "`"}};
      const std::string id = std::string(row.type) == "skelvane_dns_record" ? "n1" : "new-1";
      // A holder of the name new since the request that shows the first setting otherwise
      // (another configuration's, made while the request was cut) is not this create's: never
      // offered, and the setting it differs in is named.
      if (named) {
        cases.push_back({"a contradicting holder of the name, new since the request",
                         row.contradicting("new-1"), false,
                         "\"" + id + "\", which appeared after the listing"});
      }
      for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto http = std::make_shared<ScriptedHttp>();
        schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
        for (const auto& [k, v] : row.config) ASSERT_TRUE(d.Set(k, v).has_value()) << k;
        const auto diags = CreateWith(row, d, row.listing(old), 503, "busy",
                                      row.listing(old + c.made), http, stop);
        ASSERT_EQ(diags.size(), 1u);
        EXPECT_TRUE(diags[0].IsError());
        EXPECT_EQ(d.Id(), c.kept ? id : "");
        EXPECT_THAT(diags[0].detail, HasSubstr(c.named_text)) << diags[0].summary;
        if (!c.kept && !named) {
          EXPECT_THAT(diags[0].detail, HasSubstr(import + id + row.import_suffix + "`"));
        }
        if (named && !c.kept) {
          EXPECT_THAT(diags[0].detail,
                      HasSubstr("it shows " + std::string(row.settings.front().attribute) +
                                " otherwise than this create sent it"));
          EXPECT_THAT(diags[0].detail, Not(HasSubstr("terraform import <ADDRESS> " + id)));
        }
        EXPECT_THAT(diags[0].detail, Not(HasSubstr("old-1")));
      }
      if (!named) continue;
      // A success answer while an agreeing object already held the name (the cloud refused the
      // duplicate, and the answer came back empty) cannot be this create's: nothing is kept, and
      // the holder is named.
      SCOPED_TRACE("a success answer while the name was held");
      auto http = std::make_shared<ScriptedHttp>();
      schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
      for (const auto& [k, v] : row.config) ASSERT_TRUE(d.Set(k, v).has_value()) << k;
      const std::string held = row.listing(old + row.agreeing("held-1"));
      const auto diags = CreateWith(row, d, held, 200, row.empty_success, held, http, stop);
      ASSERT_EQ(diags.size(), 1u);
      EXPECT_EQ(d.Id(), "");
      EXPECT_THAT(diags[0].summary, HasSubstr("answered success, but the "));
      const std::string holder = id == "n1" ? "n1" : "held-1";
      EXPECT_THAT(diags[0].detail, HasSubstr("is held by the "));
      EXPECT_THAT(diags[0].detail, HasSubstr(import + holder + row.import_suffix + "`"));

      // A refusal while the name was held, with a code that says nothing of names (a batch of
      // changes refused as a whole) and a message that says the object already exists: the
      // holder is named all the same.
      SCOPED_TRACE("a refusal of its own code while the name was held");
      auto refused_http = std::make_shared<ScriptedHttp>();
      schema::ResourceData refused(r, cty::NullVal(cty::Type::Dynamic()));
      for (const auto& [k, v] : row.config) ASSERT_TRUE(refused.Set(k, v).has_value()) << k;
      const auto why =
          CreateWith(row, refused, held, 400, TakenRefusal(row), held, refused_http, stop);
      ASSERT_EQ(why.size(), 1u);
      EXPECT_EQ(refused.Id(), "");
      EXPECT_THAT(why[0].detail, HasSubstr("is held by the "));
      EXPECT_THAT(why[0].detail, HasSubstr(import + holder + row.import_suffix + "`"));
    }
  }
}

// The listing after a lost create meets a throttle and then a 503 before it answers: a throttle
// did nothing and a 503 says nothing of the kind, so the listing goes again, and the object new
// since the request is proven (kept, tainted) or named with its import command, as without them.
TEST(ListedCreates, TheListingAfterALostCreateGoesOnThroughAThrottleAndA503) {
  networkinterface::routerPause = std::chrono::nanoseconds::zero();
  const std::vector<Row> rows = Rows();
  // Each row waits out the listing's pauses: the rows run side by side.
  std::vector<std::thread> runs;
  for (const Row& row : rows) {
    runs.emplace_back([&row] {
      SCOPED_TRACE(row.type);
      const schema::Resource r = row.resource();
      const bool named = static_cast<bool>(row.contradicting);
      const bool dns = std::string(row.type) == "skelvane_dns_record";
      const std::string throttle =
          dns ? "<ErrorResponse><Error><Type>Sender</Type><Code>Throttling</Code><Message>Rate "
                "exceeded</Message></Error><RequestId>r1</RequestId></ErrorResponse>"
              : testing::ErrorAnswer("Client.RequestLimitExceeded");
      auto http = std::make_shared<ScriptedHttp>();
      schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
      for (const auto& [k, v] : row.config) ASSERT_TRUE(d.Set(k, v).has_value()) << k;
      const auto diags = CreateWith(
          row, d, row.listing(""), 503, "busy", row.listing(row.agreeing("new-1")), http, false,
          {{400, throttle}, {503, "<html><body>503 Service Unavailable</body></html>"}});
      ASSERT_EQ(diags.size(), 1u);
      EXPECT_THAT(diags[0].detail, Not(HasSubstr("Listing what it could have made failed")));
      const std::string id = dns ? "n1" : "new-1";
      EXPECT_EQ(d.Id(), named ? id : "");
      if (!named) {
        EXPECT_THAT(diags[0].detail,
                    HasSubstr("`terraform import <ADDRESS> " + id + row.import_suffix + "`"));
      }
    });
  }
  for (std::thread& t : runs) t.join();
}

// A create of the run still on the wire when a lost create's wait for it ends (its cleanup budget)
// may have made what the listing after the lost request shows: an object that agrees with what
// that create sent is named apart ("another create of this run had not been answered when the
// wait ended") and never offered, nor proof of a name; one that contradicts it is judged as ever.
TEST(ListedCreates, ACreateOfTheRunStillOnTheWireWhenTheWaitEndsIsNamedApart) {
  const std::vector<Row> rows = Rows();
  const auto row_of = [&](std::string_view id_path) -> const Row& {
    return *std::ranges::find(rows, id_path, &Row::id_path);
  };
  const Row& ip = row_of("publicIp");
  const Row& lan = row_of("networkId");
  constexpr std::string_view kApart = "Another create of this run had not been answered";
  struct Case {
    const char* what;
    const Row& row;
    Attrs sibling;  // what the create on the wire sends beside the row's configuration
    bool apart;     // the new objects are named apart, none offered nor kept
    bool kept;      // the state keeps the object of the name
  };
  const Case cases[] = {
      {"addresses, the sibling alike", ip, {}, true, false},
      {"addresses, the sibling in another zone",
       ip,
       {{"availability_zone", S("east-13")}},
       false,
       false},
      {"LANs, the sibling of another name", lan, {{"private_lan_name", S("n2")}}, false, true},
      {"LANs, the sibling of the same name", lan, {}, true, false},
  };
  std::vector<std::thread> runs;
  for (const Case& c : cases) {
    // Each waits out its cleanup budget: the cases run side by side.
    runs.emplace_back([&c, kApart] {
      SCOPED_TRACE(c.what);
      const schema::Resource r = c.row.resource();
      auto http = std::make_shared<ScriptedHttp>();
      const sdk::computing::Client client = testing::ScriptedClient(http);
      RunListings run;
      schema::ResourceData sibling(r, cty::NullVal(cty::Type::Dynamic()));
      for (const auto& [k, v] : c.row.config) ASSERT_TRUE(sibling.Set(k, v).has_value()) << k;
      for (const auto& [k, v] : c.sibling) ASSERT_TRUE(sibling.Set(k, v).has_value()) << k;
      const ListedCreate on_wire = [&]() -> ListedCreate {
        if (c.row.id_path == "networkId") return Listing(kinds::kPrivateLans, sibling, client, run);
        return Listing(kinds::kElasticIps, sibling, client, run);
      }();
      const auto flight = run.Depart(on_wire.run_key, on_wire.Sends().Note());
      schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
      for (const auto& [k, v] : c.row.config) ASSERT_TRUE(d.Set(k, v).has_value()) << k;
      const std::string made = c.row.agreeing("new-1") +
                               (c.kept || c.row.unique ? std::string() : c.row.agreeing("new-2"));
      const auto diags = CreateWith(c.row, d, c.row.listing(""), 503, "busy", c.row.listing(made),
                                    http, false, {}, &run);
      ASSERT_EQ(diags.size(), 1u);
      const std::string& text = diags[0].detail;
      EXPECT_EQ(d.Id(), c.kept ? "new-1" : "") << text;
      if (c.apart) {
        EXPECT_THAT(text, HasSubstr(kApart));
        EXPECT_THAT(text, HasSubstr("\"new-1\""));
        EXPECT_THAT(text, Not(HasSubstr("terraform import <ADDRESS> new-")));
      } else {
        EXPECT_THAT(text, Not(HasSubstr(kApart)));
      }
      if (!c.apart && !c.kept) {
        EXPECT_THAT(text, HasSubstr("`terraform import <ADDRESS> new-1`"));
        EXPECT_THAT(text, HasSubstr("`terraform import <ADDRESS> new-2`"));
      }
    });
  }
  for (std::thread& t : runs) t.join();
}

// A refusal of a create that says nothing of names, as the row's service words it.
std::string PlainRefusal(const Row& row) {
  return row.element == "ResourceRecordSet"
             ? "<ErrorResponse><Error><Type>Sender</Type><Code>InvalidInput</Code><Message>bad "
               "value</Message></Error><RequestId>r1</RequestId></ErrorResponse>"
             : testing::ErrorAnswer("Client.InvalidParameterValue");
}

// Whether a listing request of `row` among those `http` was asked asks for `name`: a value of
// its form or of its query.
bool AskedFor(const Row& row, ScriptedHttp& http, const std::string& name) {
  const auto requests = http.Requests();
  const auto bodies = http.Bodies();
  for (size_t i = 0; i < requests.size() && i < bodies.size(); ++i) {
    sdk::HttpRequest req;
    req.Method = requests[i].substr(0, requests[i].find(' '));
    req.Body = bodies[i];
    if (!row.is_list(req)) continue;
    const size_t query = requests[i].find('?');
    const std::string values = "&" + bodies[i] + "&" +
                               (query == std::string::npos ? "" : requests[i].substr(query + 1)) +
                               "&";
    if (values.find("=" + name + "&") != std::string::npos) return true;
  }
  return false;
}

// A run's listing is shared only by the creates it stands for: those of one kind (the private
// elastic IP lists apart from the public one, though both are one type's) that list without a
// name, or by the same one. So whatever create of the run came first (one of each other kind,
// or one of the same kind under another name whose listing asked for that name), a lost create
// lists before its request for itself: an object listed then is never taken for its own, nor
// offered as what it may have made.
TEST(ListedCreates, ARunSharesAListingOnlyWithTheCreatesItStandsFor) {
  networkinterface::routerPause = std::chrono::nanoseconds::zero();
  const std::vector<Row> rows = Rows();
  for (const Row& lost : rows) {
    const bool named = static_cast<bool>(lost.contradicting);
    // The same kind under another name, where its configuration names it.
    Row renamed = lost;
    bool has_name = false;
    for (auto& [key, value] : renamed.config) {
      if (value.RawEquals(S("n1"))) {
        value = S("n0");
        has_name = true;
      }
    }
    std::vector<const Row*> earlier;
    for (const Row& other : rows) {
      if (&other != &lost) earlier.push_back(&other);
    }
    if (has_name) earlier.push_back(&renamed);
    // Listed before the lost request and after it: an object alike in all, its name too.
    const std::string held = lost.listing(lost.agreeing("old-1"));
    for (const Row* first : earlier) {
      SCOPED_TRACE(std::string(lost.type) + " (" + lost.id_path + ") after " + first->type + " (" +
                   first->id_path + (first == &renamed ? ", named n0)" : ")"));
      RunListings run;
      // The earlier create is refused; its listing shows nothing.
      const schema::Resource fr = first->resource();
      auto first_http = std::make_shared<ScriptedHttp>();
      schema::ResourceData fd(fr, cty::NullVal(cty::Type::Dynamic()));
      for (const auto& [k, v] : first->config) ASSERT_TRUE(fd.Set(k, v).has_value()) << k;
      const auto refused = CreateWith(*first, fd, first->listing(""), 400, PlainRefusal(*first),
                                      first->listing(""), first_http, false, {}, &run);
      ASSERT_EQ(refused.size(), 1u);
      // A listing of every object of the kind is the one the run's creates of the kind share.
      if (first == &renamed && !AskedFor(*first, *first_http, "n0")) continue;

      const schema::Resource r = lost.resource();
      auto http = std::make_shared<ScriptedHttp>();
      schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
      for (const auto& [k, v] : lost.config) ASSERT_TRUE(d.Set(k, v).has_value()) << k;
      const auto diags = CreateWith(lost, d, held, 503, "busy", held, http, false, {}, &run);
      ASSERT_EQ(diags.size(), 1u);
      EXPECT_EQ(d.Id(), "") << diags[0].detail;
      // Of a kind with a name, the error may say that the name's holder may be another's.
      if (!named) {
        EXPECT_THAT(diags[0].detail, Not(HasSubstr("old-1")));
      }
    }
  }
}

// The request parameters that a create sends, with values: list indexes as "N", the protocol's
// own (action, version, signature) left out.
std::vector<std::string> SentParams(const std::string& body) {
  static const std::vector<std::string> kProtocol = {
      "Action",           "Version",   "AccessKeyId", "SignatureMethod",
      "SignatureVersion", "Signature", "Timestamp"};
  std::vector<std::string> out;
  const auto form = sdk::form::Parse(body);
  if (!form) return out;
  for (const std::string& key : form->Keys()) {
    if (form->First(key).empty() || std::ranges::find(kProtocol, key) != kProtocol.end()) continue;
    std::string normal;
    for (size_t from = 0; from <= key.size();) {
      const size_t to = std::min(key.find('.', from), key.size());
      const std::string part = key.substr(from, to - from);
      const bool index =
          !part.empty() && std::ranges::all_of(part, [](char c) { return c >= '0' && c <= '9'; });
      normal += (normal.empty() ? "" : ".") + (index ? std::string("N") : part);
      from = to + 1;
    }
    if (std::ranges::find(out, normal) == out.end()) out.push_back(normal);
  }
  return out;
}

// Each agreed setting of each listed type tried on its own against the describe's elements (the
// table above, written from the cloud's answers, not from the kinds' descriptions): the object
// that the create made shows what it sent, and is kept (a unique name) or offered; another
// configuration's object that differs in that setting alone is neither; a setting left out
// agrees only with what the cloud then makes of it (nothing, the default the create sends in its
// place, or a value of the cloud's choice); and an object of another name is another's, whether
// the cloud keeps the name unique or the create only filters by it. The create sends nothing the
// table has not sorted: each parameter is compared by a setting or said not to be.
// The advice on a name the cloud refuses as taken judges its holder the same way, whether it held
// the name before the request (another configuration's, or one a lost create of an earlier run
// could not claim) or took it since: one that agrees is offered with its own import ID, one that
// contradicts a setting is named as another's, with that setting, and never offered.
TEST(ListedCreates, EachAgreedSettingOnItsOwn) {
  networkinterface::routerPause = std::chrono::nanoseconds::zero();
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.type);
    const schema::Resource r = row.resource();
    struct Case {
      std::string what;
      Attrs config;
      Leaves shown;
      std::string name;
      bool agrees;
      const Setting* sent = nullptr;  // the setting whose parameters the request must carry
      const char* differs = nullptr;  // the attribute it shows otherwise than sent
    };
    std::vector<Case> cases = {
        {"every setting as sent", row.config, row.ShownWith(nullptr, {}), "n1", true}};
    for (const Setting& s : row.settings) {
      const std::string what = std::string(s.attribute) + " = " + cty::DebugString(s.value);
      cases.push_back({what + ", as sent", row.ConfigWith(s, false), row.ShownWith(&s, s.shown),
                       "n1", true, &s});
      if (!s.other.empty()) {
        cases.push_back({what + ", another configuration's value", row.ConfigWith(s, false),
                         row.ShownWith(&s, s.other), "n1", false, nullptr, s.attribute});
      }
      if (!row.Base(s) || s.unset == Unset::kRequired) continue;
      const bool any = s.unset == Unset::kCloudChooses;
      cases.push_back({std::string(s.attribute) + " left out, the cloud's making of it",
                       row.ConfigWith(s, true), row.ShownWith(&s, s.unset_shown), "n1", true});
      cases.push_back({std::string(s.attribute) + " left out, showing " + cty::DebugString(s.value),
                       row.ConfigWith(s, true), row.ShownWith(&s, s.shown), "n1", any, nullptr,
                       s.attribute});
    }
    if (!row.name_path.empty()) {
      cases.push_back({"another name", row.config, row.ShownWith(nullptr, {}), "n2", false});
    }
    const std::string import = std::string("`terraform import <ADDRESS> ");
    const std::string old = row.Object("old-1", "n0", row.ShownWith(nullptr, {}));
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      auto http = std::make_shared<ScriptedHttp>();
      const auto configured = [&](schema::ResourceData& data) {
        for (const auto& [k, v] : c.config) ASSERT_TRUE(data.Set(k, v).has_value()) << k;
        // What the plan sets for an attribute left out: its default.
        for (const auto& [k, schema] : r.schema) {
          const bool set =
              std::ranges::any_of(c.config, [&](const auto& kv) { return kv.first == k; });
          if (schema.default_value && !set) {
            ASSERT_TRUE(data.Set(k, *schema.default_value).has_value()) << k;
          }
        }
      };
      schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
      configured(d);
      const std::string id = row.name_path == row.id_path ? c.name : "new-1";
      const auto diags = CreateWith(row, d, row.listing(old), 503, "busy",
                                    row.listing(old + row.Object("new-1", c.name, c.shown)), http);
      ASSERT_EQ(diags.size(), 1u);
      ASSERT_TRUE(diags[0].IsError());
      const std::string& text = diags[0].detail;
      const bool kept = row.unique && c.name == "n1" && c.agrees;
      if (row.unique && c.name == "n1") {
        const std::string holder = row.Object("new-1", c.name, c.shown);
        for (const bool since : {false, true}) {
          SCOPED_TRACE(since ? "refused as taken, held since the listing before the request"
                             : "refused as taken, held before the request");
          auto refused_http = std::make_shared<ScriptedHttp>();
          schema::ResourceData refused(r, cty::NullVal(cty::Type::Dynamic()));
          configured(refused);
          const auto why = CreateWith(row, refused, row.listing(since ? old : old + holder), 400,
                                      TakenRefusal(row), row.listing(old + holder), refused_http);
          ASSERT_EQ(why.size(), 1u);
          EXPECT_EQ(refused.Id(), "");
          const std::string& advice = why[0].detail;
          if (c.agrees) {
            EXPECT_THAT(advice, HasSubstr("\"" + id + "\", which may belong to another"));
            EXPECT_THAT(advice, HasSubstr(import + id + row.import_suffix + "`"));
          } else {
            EXPECT_THAT(advice, HasSubstr(std::string(" shows ") + c.differs +
                                          " otherwise than this create sent it"));
            EXPECT_THAT(advice, HasSubstr(since ? "(another configuration made it meanwhile)"
                                                : "it is another configuration's, not this "
                                                  "resource's"));
            EXPECT_THAT(advice, Not(HasSubstr("terraform import")));
          }
        }
      }
      EXPECT_EQ(d.Id(), kept ? id : "") << text;
      if (kept) {
        EXPECT_THAT(text, HasSubstr("may exist"));
        EXPECT_THAT(text, HasSubstr("may have made it while this request waited"));
      } else if (c.agrees) {
        EXPECT_THAT(text, HasSubstr("may be it"));
        // A kind whose create sends nothing that tells its objects apart says so.
        EXPECT_THAT(text, HasSubstr(row.settings.empty() && row.name_path.empty()
                                        ? "sends nothing that tells its object from another "
                                          "configuration's"
                                        : "agrees with every setting the create sent"));
        EXPECT_THAT(text, HasSubstr(import + id + row.import_suffix + "`"));
      } else if (row.unique && c.name == "n1") {
        // The holder of the name, new since the request, contradicts what it sent: not this
        // create's, never offered, and said in what it differs.
        EXPECT_THAT(text,
                    HasSubstr("\"" + id + "\", which appeared after the listing made before"));
        EXPECT_THAT(text, HasSubstr(std::string("it shows ") + c.differs +
                                    " otherwise than this create sent it"));
        EXPECT_THAT(text, Not(HasSubstr(import + id)));
        EXPECT_THAT(text, Not(HasSubstr("may be it")));
      } else {
        EXPECT_THAT(text, HasSubstr("No such object is listed"));
        EXPECT_THAT(text, Not(HasSubstr(id)));
      }
      if (row.element == "ResourceRecordSet") continue;  // its request is no form
      // The request carries the setting tried; at its first sending, nothing unsorted.
      std::string body;
      for (const std::string& b : http->Bodies()) {
        sdk::HttpRequest req;
        req.Body = b;
        if (row.is_create(req)) body = b;
      }
      const std::vector<std::string> params = SentParams(body);
      if (c.sent != nullptr) {
        for (const std::string& p : c.sent->params) {
          EXPECT_NE(std::ranges::find(params, p), params.end()) << p << " in " << body;
        }
      }
      if (&c != &cases.front()) continue;
      for (const std::string& p : params) {
        const bool sorted = std::ranges::find(row.uncompared, p) != row.uncompared.end() ||
                            std::ranges::any_of(row.settings, [&](const Setting& s) {
                              return std::ranges::find(s.params, p) != s.params.end();
                            });
        EXPECT_TRUE(sorted) << p << ": a parameter of the create that no setting compares";
      }
    }
  }
}

// A create whose unique name an object on its way out holds (the object it replaces, where the
// new one is made first): it waits, listing the name again, until the cloud has removed that
// object, sends nothing before, and then creates as ever. A holder that stays, or settles again,
// is no reason to wait: the request goes, and a success while the name was held proves nothing.
// One whose removal has not ended when the deadline comes ends the create with nothing sent,
// saying so.
TEST(ListedCreates, ANameHeldByAnObjectOnItsWayOutIsWaitedForBeforeTheRequest) {
  struct Case {
    const char* what;
    std::vector<const char*> holder;  // the holder's state at each listing ("": none listed)
    bool sent;                        // the request went
    bool made;                        // the state keeps the new object
    const char* said;                 // in the error ("": none)
  };
  const Case cases[] = {
      {"removed at the third listing", {"deleting", "deleting", ""}, true, true, ""},
      {"settled again", {"deleting", "available"}, true, false, "was held before the request"},
      {"a holder that stays", {"available"}, true, false, "was held before the request"},
      {"still removed at the deadline", {"deleting"}, false, false, "that the cloud is removing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    size_t listings = 0;
    bool sent = false;
    const ListedCreate create{
        .list = [&](const Context&) -> sdk::Result<std::vector<Candidate>> {
          const char* state = c.holder[std::min(listings++, c.holder.size() - 1)];
          if (*state == '\0') return std::vector<Candidate>{};
          return std::vector<Candidate>{{.id = "x-1", .name = "n1", .state = state}};
        },
        .name = "n1",
        .type = "skelvane_x",
        .noun = "x",
        .failed = "failed creating x",
        .leaving = {"deleting"},
    };
    const schema::Resource r;
    schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
    const Context ctx = Context::Background().WithTimeout(std::chrono::seconds(2));
    const auto diags = create.Create(ctx, d, [&]() -> CreateAnswer {
      sent = true;
      return std::string("x-2");
    });
    EXPECT_EQ(sent, c.sent);
    EXPECT_EQ(diags.HasError(), !c.made);
    if (c.made) {
      EXPECT_EQ(d.Id(), "x-2");
      EXPECT_EQ(listings, c.holder.size());
      continue;
    }
    EXPECT_TRUE(d.Id().empty());
    ASSERT_FALSE(diags.empty());
    EXPECT_THAT(diags[0].summary, HasSubstr(c.said));
    if (!c.sent) {
      EXPECT_THAT(diags[0].summary, HasSubstr("Nothing was created"));
    }
  }
}

}  // namespace listed_creates_test
}  // namespace skelvane::provider
