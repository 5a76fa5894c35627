// The kinds of neighbour: the objects of the provider's own types that other types' attributes
// name, one description each.
//
// A kind says which type's objects it is and by which of their attributes they are named, whether
// such an object changes that attribute in place (a rename) and whether the cloud carries the
// rename over to what names it, with which codes the cloud refuses a call that names an object it
// does not hold, and how to ask which object holds a name now. From it follow:
// - the declaration on every attribute that names such an object (`Named` and its variants,
//   schema::Neighbour), so that no type writes a kind out again;
// - the plan-time look-up (`LookUp`, schema::Neighbour::held_by), through the one rule of
//   HolderOf (holders.h);
// - the pointer of a refused write: CallErrorDiag tells the framework which type the refusal says
//   has no such object (`MissingOf`, schema::Diagnostic::missing_type), and the framework points
//   at the attribute of that type that names it;
// - what the plugin prints with "-neighbours", from which the tests take their rows.
// A new kind adds one entry here (neighbours.cpp) and, for a look-up, its listing (holders.h).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "framework/schema/schema.h"
#include "sdk/runtime/errors.h"

namespace skelvane::provider {

struct Client;

// An object a look-up's answer lists under the name asked for: its ID ("" where the answer holds
// none) and its name.
struct Listed {
  std::string id;
  std::string name;
};
using NameListing = sdk::Result<std::vector<Listed>>;

// A refusal that no object holds what a call sent: the service that answers it, and its code.
struct NotFoundCode {
  std::string_view service;  // ClientOf<...>::kName
  std::string_view code;
};

struct NeighbourKind {
  // The resource type whose objects these are, and the attribute of it that names one.
  std::string_view type;
  std::string_view attribute;
  // The object in texts ("security group").
  std::string_view noun;
  // The codes with which the services whose calls name it say that no object holds what a call
  // sent (services share codes: "...NotFound.Instance" is a server's and a DevOps instance's).
  std::span<const NotFoundCode> not_found;
  // The object changes `attribute` in place and stays the same object.
  bool renamable = false;
  // The cloud carries such a rename over to the attributes that name the object (a server's
  // group). A reference that keeps the name it was given, or takes the new one, as the cloud
  // decides, is declared `Kept`.
  bool carried = true;
  // The objects the cloud lists under a name now (only those of the name, where the call takes
  // it); null: no look-up.
  NameListing (*list)(const Context& ctx, const Client& set, std::string_view name) = nullptr;

  // Whether `err` is this kind's refusal: a call of its service that no object holds what it sent.
  bool NoneHolds(const sdk::Error& err) const;
  // The plan-time look-up of who holds a name (HolderOf); empty without a listing.
  schema::HeldByFunc LookUp() const;

  // The declaration of an attribute that names such an object: a text, a list or set of texts.
  schema::Neighbour Named() const;
  // A name with the attribute `id` beside it naming the same object by its ID.
  schema::Neighbour Beside(std::string id) const;
  // The neighbour holds the object (a group its rules): a read finds it only through the name.
  schema::Neighbour Holding() const;
  // A reference that may keep the name it was given when the object is renamed, or take the new
  // one, or be dropped, as the cloud decides (another service's entry for it, a list of members).
  schema::Neighbour Kept() const;
  // `s`, the schema of an attribute that names such an object, with its declaration (Named).
  schema::Schema On(schema::Schema s) const;
};

namespace neighbours {

extern const NeighbourKind kSecurityGroup;
extern const NeighbourKind kPrivateLan;      // by its name, always beside its ID
extern const NeighbourKind kPrivateLanId;    // by its ID
extern const NeighbourKind kServer;          // by its instance ID, which it can change
extern const NeighbourKind kServerUniqueId;  // by the unique ID the cloud gave it
extern const NeighbourKind kKeyPair;
extern const NeighbourKind kSslCertificate;
extern const NeighbourKind kMultiIpAddressGroup;
extern const NeighbourKind kNetworkInterface;
extern const NeighbourKind kLoadBalancer;
extern const NeighbourKind kElb;
extern const NeighbourKind kRouter;  // by its name, beside its ID
extern const NeighbourKind kRouterId;
extern const NeighbourKind kRouteTable;
extern const NeighbourKind kNatTable;
extern const NeighbourKind kDhcpConfig;
extern const NeighbourKind kDhcpOptions;
extern const NeighbourKind kVpnGateway;  // by its name, beside its ID
extern const NeighbourKind kVpnGatewayId;
extern const NeighbourKind kCustomerGateway;  // by its name, beside its ID
extern const NeighbourKind kCustomerGatewayId;
extern const NeighbourKind kDbInstance;          // a replica's source
extern const NeighbourKind kDbInstanceRestored;  // a restore's source, which only a create sends
extern const NeighbourKind kDbSecurityGroup;
extern const NeighbourKind kDbParameterGroup;
extern const NeighbourKind kNasSecurityGroup;
extern const NeighbourKind kDnsZone;
extern const NeighbourKind kDevOpsInstance;
extern const NeighbourKind kDevOpsFirewallGroup;
extern const NeighbourKind kDevOpsParameterGroup;
extern const NeighbourKind kDevOpsRunner;
extern const NeighbourKind kDevOpsRunnerParameterGroup;

// Every kind, once.
std::span<const NeighbourKind* const> All();

// The kind whose refusal `err` is (NoneHolds), null for none: the type a refused write names an
// object of that the cloud does not hold.
const NeighbourKind* MissingOf(const sdk::Error& err);

}  // namespace neighbours
}  // namespace skelvane::provider
