/*
 * Defines the network_interface block of a server and moves its value both ways: from
 * configuration into requests, and from the cloud's answer back into a set of elements. FromAnswer
 * consults the configured elements, because the answer does not show how an interface was asked
 * for, and Check refuses blocks that could not be read back. Update takes the locks of the routers
 * on the server's LANs, then detaches, attaches and finally sends the whole list of networks.
 * After each of these changes it lets the server settle and waits for the routers before going on.
 * The locks end up with the caller, so they outlast the call.
 */
#include "provider/skelvane/client/nics/nics.h"

#include <fmt/format.h>

#include <algorithm>
#include <span>
#include <utility>

#include "provider/skelvane/client/client.h"
#include "provider/skelvane/client/neighbours.h"
#include "provider/skelvane/internal/mutexkv/private_lan.h"
#include "sdk/runtime/waiter.h"
#include "sdk/service/computing/api_client.h"
#include "sdk/service/computing/api_op_instances.h"
#include "sdk/service/computing/api_op_privatelans.h"
#include "sdk/service/computing/api_op_routers.h"
#include "sdk/service/computing/types/instances.h"
#include "sdk/service/computing/types/networkinterfaces.h"
#include "sdk/service/computing/types/privatelans.h"
#include "sdk/service/computing/types/routers.h"

namespace skelvane::provider::nics {
namespace {

using schema::ValueType;

constexpr std::string_view kStatic = "static";
// Compared with the address type the answer reports, whereas kStatic is a word the configuration
// itself may hold.
constexpr std::string_view kElastic = "elastic";

// One element of network_interface; a field left empty is null, as the configuration has it when
// the field is not set (an empty text would make the element differ from the configured one).
cty::Value Element(const std::vector<std::pair<const char*, std::string>>& fields) {
  // A field missing from `fields` would be missing from the object, not null in it, so the caller
  // passes all six attributes of the block.
  std::vector<std::pair<std::string, cty::Value>> attrs;
  for (const auto& [name, value] : fields) {
    attrs.emplace_back(name,
                       value.empty() ? cty::NullVal(cty::Type::String()) : cty::StringVal(value));
  }
  return cty::ObjectVal(std::move(attrs));
}

// Whether the server has a network interface that `match` picks.
bool HasInterface(
    const sdk::computing::InstancesSet& inst,
    const std::function<bool(const sdk::computing::NetworkInterfaceSetOfDescribeInstances&)>&
        match) {
  // An absent list counts as no interface, which makes the read-back of a detach true and that of
  // an attach false.
  const auto& nics = inst.NetworkInterfaceSet;
  return nics && std::ranges::any_of(*nics, match);
}

// The multi-IP network is joined through a group: an element that names it names its group,
// which the configuration alone shows. Values: network_id, multi_ip_address_group_id.
schema::Diagnostics GroupOfMultiIp(std::span<const cty::Value> v) {
  if (v[0].IsNull() || v[0].AsString() != kMultiIp) return {};
  // An empty text counts as unset here, as it does in Check and Element.
  if (!v[1].IsNull() && !v[1].AsString().empty()) return {};
  return schema::ErrorDiag(
      fmt::format("when specifying {}, multi_ip_address_group_id is required", kMultiIp),
      "A server joins the multi-IP network through a multi IP address group: set "
      "multi_ip_address_group_id in this network_interface block.");
}

}  // namespace

// The other functions find these fields by their names as text, so an attribute renamed here has
// to be renamed in Element's callers, Check, Requests and Update too.
schema::Resource Block() {
  return {
      .schema =
          {
              {"network_id",
               {
                   .type = ValueType::kString,
                   .optional = true,
                   .description = "The ID of the network to attach; 'net-COMMON_GLOBAL' or "
                                  "`net-COMMON_PRIVATE` or `net-MULTI_IP_ADDRESS` or private lan "
                                  "network id.",
                   .agreements = {{.with = {"multi_ip_address_group_id"}, .check = GroupOfMultiIp}},
                   .alternate_of = "network_name",
                   .neighbour = neighbours::kPrivateLanId.Named(),
               }},
              {"network_name",
               {
                   .type = ValueType::kString,
                   .optional = true,
                   .description = "The private lan name of the network to attach.",
                   .alternate_of = "network_id",
                   .neighbour = neighbours::kPrivateLan.Beside("network_id"),
               }},
              {"ip_address",
               {
                   .type = ValueType::kString,
                   .optional = true,
                   .description = "The IP address to select from `static` or `elastic IP "
                                  "address` or `static IP address`; Default(null) is DHCP.",
                   // The answer gives the address, not how it was asked for: after an import a
                   // LAN interface asked for by DHCP, as "static" or as that address is the one
                   // recorded.
                   .stands_for =
                       [](const cty::Value& configured, const cty::Value& recorded) {
                         // Unset and "static" do not say which address is wanted, so any recorded
                         // one will do. A literal address has to equal the recorded one, so a
                         // changed address still shows as a change.
                         return configured.IsNull() || configured.AsString().empty() ||
                                configured.AsString() == kStatic || configured.Equals(recorded);
                       },
               }},
              {"network_interface_id",
               {
                   .type = ValueType::kString,
                   .optional = true,
                   .description = "The ID of the additional NIC, which can be managed using the "
                                  "skelvane_network_interface resource. \n\t\t\t\t\t\tModifying "
                                  "this field instance will force reboot.",
                   .neighbour = neighbours::kNetworkInterface.Named(),
               }},
              {"network_interface_attachment_id",
               {
                   .type = ValueType::kString,
                   .computed = true,
                   .description = "The attachment ID of the additional NIC",
               }},
              {"multi_ip_address_group_id",
               {
                   .type = ValueType::kString,
                   .optional = true,
                   .description = "The ID of the multi IP address group to associate, which can "
                                  "be managed using the skelvane_multi_ip_address_group resource.",
                   .neighbour = neighbours::kMultiIpAddressGroup.Named(),
               }},
          },
  };
}

schema::SetHashFunc Hash(const schema::ResourceData& d) {
  // The resource behind `d` must declare network_interface, as the result of find is used without
  // a test. FromAnswer and Update both take their hash from here, so their sets identify elements
  // by the same rule.
  return schema::SetHashFor(d.resource().schema.find("network_interface")->second);
}

// Collects errors instead of stopping at the first. The path names the attribute as a whole, not
// the element at fault.
schema::Diagnostics Check(const cty::Value& set, const cty::Value& prior) {
  schema::Diagnostics diags;
  // Nothing can be checked in a set that is absent or not known yet.
  if (set.IsNull() || !set.IsKnown()) return diags;
  const cty::Path path = cty::Path().Attr("network_interface");
  // An element already recorded passes unchecked. After an import FromAnswer may have written both
  // network_id and network_name, which the rules below would refuse in a new element.
  const auto held = [&prior](const cty::Value& el) {
    if (prior.IsNull() || !prior.IsKnown()) return false;
    const auto elements = prior.Elements();
    return std::any_of(elements.begin(), elements.end(),
                       [&el](const cty::Value& p) { return p.RawEquals(el); });
  };
  for (const cty::Value& el : set.Elements()) {
    if (el.IsNull() || !el.IsKnown() || held(el)) continue;
    const auto given = [&el](const char* name) {
      const cty::Value v = el.GetAttr(name);
      // An unknown value counts as given, since it may turn out non-empty. An unknown network_id
      // alone is thus not refused for naming no network, but beside a set network_name it is
      // refused as the second of two.
      return !v.IsNull() && (!v.IsKnown() || !v.AsString().empty());
    };
    const auto refuse = [&](const std::string& rule) {
      diags += schema::ErrorDiag("invalid network_interface block: " + rule,
                                 "The server's interfaces are read back into the blocks; this "
                                 "one would never match them, and every apply would update the "
                                 "interfaces (restarting the server).",
                                 path);
    };
    // Naming an additional NIC is enough, and it may stand together with either network field.
    // Only the two network fields exclude each other.
    if (!given("network_id") && !given("network_name") && !given("network_interface_id")) {
      refuse("it names no network (set network_id, network_name or network_interface_id)");
    } else if (given("network_id") && given("network_name")) {
      refuse("network_id and network_name cannot both be set");
    }
    // The converse of GroupOfMultiIp, which demands a group for the multi-IP network. Separate
    // from the tests above, so a block with nothing but a group ID gets two errors: no network,
    // and a group without its network.
    if (given("multi_ip_address_group_id")) {
      const cty::Value net = el.GetAttr("network_id");
      // A network_id not known yet is let through, as it may still become the multi-IP network. A
      // null one is refused, even when network_name is set.
      if (net.IsNull() || (net.IsKnown() && net.AsString() != kMultiIp)) {
        refuse(fmt::format("multi_ip_address_group_id needs network_id = \"{}\"", kMultiIp));
      }
    }
  }
  return diags;
}

// Gives nullopt, not an empty list, when no element names a network, so the request's field stays
// unset.
std::optional<std::vector<sdk::computing::RequestNetworkInterface>> Requests(
    const schema::ResourceData& d, bool replace_multi_ip) {
  std::vector<sdk::computing::RequestNetworkInterface> out;
  for (const cty::Value& el : d.GetSet("network_interface").List()) {
    std::string network_id = schema::ElementString(el, "network_id");
    const std::string network_name = schema::ElementString(el, "network_name");
    // An element that names only an additional NIC is no part of this list; Update attaches it
    // with a call of its own.
    if (network_id.empty() && network_name.empty()) continue;
    // The swap comes before the entry is filled, so with the flag set an element on the multi-IP
    // network goes out as one on the common global network, its ip_address unchanged.
    if (replace_multi_ip && network_id == kMultiIp) network_id = kCommonGlobal;
    auto& nic = out.emplace_back();
    // An element that names its LAN both ways (kept from an import) is sent by the LAN's ID.
    nic.NetworkName = network_id.empty() ? network_name : "";
    // Moved from only now, because the line above still reads network_id to choose between ID and
    // name.
    nic.NetworkId = std::move(network_id);
    nic.IpAddress = schema::ElementString(el, "ip_address");
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// Passes false, so the multi-IP network stays in the list. Update builds this after join_group has
// run for any added multi-IP element.
sdk::computing::UlmixUpdateInstanceNetworkInterfacesInput UpdateInput(
    const schema::ResourceData& d) {
  sdk::computing::UlmixUpdateInstanceNetworkInterfacesInput in;
  in.InstanceId = d.Id();
  in.NetworkInterface = Requests(d, false);
  return in;
}

// Asks for a single ID, which is why FirstInstance may take the first entry of the answer as the
// server.
sdk::computing::DescribeInstancesInput DescribeInput(const std::string& id) {
  sdk::computing::DescribeInstancesInput in;
  in.InstanceId = std::vector<std::string>{id};
  return in;
}

// The pointer leads into `o` and is valid only while that output lives, so callers keep the output
// in a local variable. An absent or empty list at either level gives null.
const sdk::computing::InstancesSet* FirstInstance(
    const sdk::computing::DescribeInstancesOutput& o) {
  if (!o.ReservationSet || o.ReservationSet->empty()) return nullptr;
  const auto& res = o.ReservationSet->front();
  if (!res.InstancesSet || res.InstancesSet->empty()) return nullptr;
  return &res.InstancesSet->front();
}

// A missing group and a group without an ID both give an empty text, which Element turns into
// null.
std::string GroupIdOf(const sdk::computing::InstancesSet& inst) {
  return inst.MultiIpAddressGroup ? inst.MultiIpAddressGroup->MultiIpAddressGroupId.value_or("")
                                  : "";
}

// Builds the read-back that Update passes to Step::CheckedBy. The ID and the predicate are kept by
// value but the client by reference, so the client must outlive the returned function.
ReadBack ServerHolds(
    const Computing& client, const std::string& id,
    std::function<bool(const sdk::computing::ReservationSet&, const sdk::computing::InstancesSet&)>
        holds) {
  return [&client, id, holds = std::move(holds)](const Context& back) -> sdk::Result<bool> {
    const auto input = DescribeInput(id);
    auto out = client.DescribeInstances(back, &input);
    if (!out) return std::unexpected(out.error());
    const auto* inst = FirstInstance(*out);
    // An absent server is an error, not false or true: the predicate for a detach would otherwise
    // have nothing to look at, and a missing server could pass for a missing interface.
    if (inst == nullptr) return std::unexpected(sdk::errors::New("instance " + id + " not found"));
    // FirstInstance gave a non-null pointer, so there is at least one reservation for front() to
    // return.
    return holds(out->ReservationSet->front(), *inst);
  };
}

// Writes one element per reported interface, by one of four routes: common global, common private,
// multi-IP, or a LAN or additional NIC matched against the configuration. Variables left empty
// along the way become null in the element.
schema::Set FromAnswer(const schema::ResourceData& d, const sdk::computing::InstancesSet& inst) {
  // The configured elements, which tell how each private LAN was named.
  const schema::Set current = d.GetSet("network_interface");
  const std::vector<cty::Value> configured = current.List();
  schema::Set nics(Hash(d));
  // A common network's address as the element asks for it: an elastic one is the address; a
  // static one asked for as "static" stays "static" (the answer shows the address, not the word,
  // and writing nothing would plan the interface update, a restart, on every apply); any other
  // is not written.
  const auto common_address = [&](const std::string& network,
                                  const std::optional<std::string>& type,
                                  const std::optional<std::string>& address) -> std::string {
    if (type.value_or("") == kElastic) return address.value_or("");
    // Looks for "static" on this very network: a static common private interface does not make the
    // common global one read back as "static".
    const bool asks_static = std::any_of(configured.begin(), configured.end(), [&](const auto& el) {
      return schema::ElementString(el, "network_id") == network &&
             schema::ElementString(el, "ip_address") == kStatic;
    });
    return asks_static ? std::string(kStatic) : std::string();
  };
  for (const auto& entry : inst.NetworkInterfaceSet.value_or(
           std::vector<sdk::computing::NetworkInterfaceSetOfDescribeInstances>{})) {
    std::string network_id, network_name, ip_address, group_id;
    const std::string entry_network = entry.UlmixNetworkId.value_or("");
    if (entry_network == kCommonGlobal) {
      // For the global network both type and address come from the instance; for the private one
      // below, the type comes from the instance and the address from the interface's entry.
      ip_address = common_address(entry_network, inst.IpType, inst.IpAddress);
      network_id = entry_network;
    } else if (entry_network == kCommonPrivate) {
      ip_address = common_address(entry_network, inst.UlmixPrivateIpType, entry.PrivateIpAddress);
      network_id = entry_network;
    } else if (entry_network == kMultiIp) {
      network_id = entry_network;
      // The group is reported on the instance, not on the entry.
      group_id = GroupIdOf(inst);
    } else {
      // A member the entry does not carry (or carries empty) matches nothing: an element that
      // leaves the field unset would otherwise claim every such entry.
      const auto matches = [](const std::optional<std::string>& reported,
                              const std::string& wanted) {
        return reported && !reported->empty() && *reported == wanted;
      };
      // An additional NIC answers the element that names it, even where another element names
      // its LAN: taken for that element, the NIC would be written as the LAN's element and the
      // NIC's own element would look removed on every plan.
      auto found = std::find_if(configured.begin(), configured.end(), [&](const auto& el) {
        return matches(entry.NetworkInterfaceId, schema::ElementString(el, "network_interface_id"));
      });
      // Runs only when no element names the NIC. With one element for LAN "a" and a later one for
      // a NIC on that LAN, a single search over all three fields would stop at the first element.
      if (found == configured.end()) {
        found = std::find_if(configured.begin(), configured.end(), [&](const auto& el) {
          return matches(entry.UlmixNetworkId, schema::ElementString(el, "network_id")) ||
                 matches(entry.UlmixNetworkName, schema::ElementString(el, "network_name"));
        });
      }
      if (found != configured.end()) {
        // Follows what the element asked for: "static" stays the word, a literal address is
        // replaced by the reported one so that a difference shows, and an unset field stays unset.
        const std::string wanted = schema::ElementString(*found, "ip_address");
        if (wanted == kStatic) {
          ip_address = kStatic;
        } else if (!wanted.empty()) {
          ip_address = entry.PrivateIpAddress.value_or("");
        }
        // Only the fields the element used are filled. An element that names just a NIC gets
        // neither network field, though the answer reports its LAN.
        if (!schema::ElementString(*found, "network_id").empty()) network_id = entry_network;
        if (!schema::ElementString(*found, "network_name").empty()) {
          network_name = entry.UlmixNetworkName.value_or("");
        }
      } else if (entry.NetworkInterfaceId.value_or("").empty()) {
        // Nothing configured (an import, an interface added elsewhere): all the answer holds,
        // the LAN by ID and by name, so that a configuration naming it either way is this
        // element (`alternate_of`), and the address (`stands_for`).
        network_id = entry_network;
        network_name = entry.UlmixNetworkName.value_or("");
        ip_address = entry.PrivateIpAddress.value_or("");
      }
      // An additional NIC that nothing configures is recorded by its ID alone, as a
      // configuration names it.
    }
    // The NIC and attachment IDs are written whichever route was taken. Update later reads the
    // attachment ID from this recorded element to detach the NIC.
    nics.Add(Element({
        {"network_id", network_id},
        {"network_name", network_name},
        {"ip_address", ip_address},
        {"network_interface_id", entry.NetworkInterfaceId.value_or("")},
        {"network_interface_attachment_id",
         entry.Attachment ? entry.Attachment->AttachmentId.value_or("") : ""},
        {"multi_ip_address_group_id", group_id},
    }));
  }
  return nics;
}

// Goes from the server to its LANs and from those to their routers. It reflects the LANs the
// server is on at the time of the call, not those a plan would add.
sdk::Result<std::vector<std::string>> Routers(const Context& ctx, const schema::ResourceData& d,
                                              const Computing& client) {
  const auto input = DescribeInput(d.Id());
  auto out = client.DescribeInstances(ctx, &input);
  if (!out) return std::unexpected(out.error());
  const auto* inst = FirstInstance(*out);
  // Without the instance nothing tells which LANs it is on: waiting for no router would be a
  // guess.
  if (inst == nullptr) {
    return std::unexpected(sdk::errors::New("instance " + d.Id() + " not found"));
  }
  std::vector<std::string> lans;
  for (const auto& nic : inst->NetworkInterfaceSet.value_or(
           std::vector<sdk::computing::NetworkInterfaceSetOfDescribeInstances>{})) {
    std::string id = nic.UlmixNetworkId.value_or("");
    // The common and multi-IP networks are not private LANs, so they are left out of the LAN
    // look-up.
    if (id == kCommonGlobal || id == kCommonPrivate || id == kMultiIp) continue;
    lans.push_back(std::move(id));
  }
  // A LAN that is gone has no routers: the server's delete and its move to other networks go on.
  return mutexkv::RoutersOfLans(
      ctx, lans,
      [&](const Context& c, const sdk::computing::UlmixDescribePrivateLansInput* in,
          std::vector<sdk::computing::OptionFn> fns) {
        return client.UlmixDescribePrivateLans(c, in, std::move(fns));
      });
}

// The locks come back even when the wait failed, so the caller must look at diags before it goes
// on, and keeps the routers locked for as long as it keeps the result.
RouterLocks LockAndWaitForRouters(const Context& ctx, mutexkv::MutexKV& locks,
                                  const std::vector<std::string>& routers,
                                  const Computing& client) {
  RouterLocks out;
  if (routers.empty()) return out;
  // Locked before waiting: with the order reversed, another holder of the same locks could start
  // on a router between the end of the wait and the lock.
  out.held = locks.LockAll(routers);
  out.diags = WaitForRouters(ctx, routers, client);
  return out;
}

// Waits for one router after another and stops at the first failure. An empty list succeeds at
// once.
schema::Diagnostics WaitForRouters(const Context& ctx, const std::vector<std::string>& routers,
                                   const Computing& client) {
  const sdk::computing::RouterAvailableWaiter waiter(client, {mutexkv::RouterGoneEndsWait});
  for (const std::string& id : routers) {
    sdk::computing::UlmixDescribeRoutersInput input;
    input.RouterId = std::vector<std::string>{id};
    // The time left is asked for anew for each router, because the waits before it have already
    // used some.
    if (auto s = waiter.Wait(ctx, input, TimeLeft(ctx)); !s) {
      return ApiErrorDiag(s.error(), "failed waiting for router available: {}");
    }
  }
  return {};
}

// `routers` is filled for the caller, whose locks then cover the whole update and last beyond the
// return. A failure returns at once and undoes none of the steps already taken.
schema::Diagnostics Update(const Context& ctx, schema::ResourceData& d, const Computing& client,
                           mutexkv::MutexKV& locks, RouterLocks& routers, const Server& server) {
  auto list = Routers(ctx, d, client);
  if (!list) {
    return ApiErrorDiag(list.error(), "failed updating instance network for get router set: {}");
  }
  routers = LockAndWaitForRouters(ctx, locks, *list, client);
  if (!routers.diags.empty()) return routers.diags;

  // One hash for both sets, so that Difference compares their elements by the same rule.
  const schema::SetHashFunc hash = Hash(d);
  const auto [old_value, new_value] = d.GetChange("network_interface");
  const schema::Set prior = schema::Set::FromValue(old_value, hash);
  const schema::Set planned = schema::Set::FromValue(new_value, hash);

  // Elements that only the old set has. From {A, B} to {B, C} this loop sees A, the next one C,
  // and neither sees B. An element changed in place shows up in both, so its old form is removed
  // before its new form is added.
  for (const cty::Value& el : prior.Difference(planned).List()) {
    // Only an element with a recorded attachment needs a detach. A plain LAN element is dropped by
    // the final request, which no longer lists it.
    if (const std::string attachment = schema::ElementString(el, "network_interface_attachment_id");
        !attachment.empty()) {
      sdk::computing::DetachNetworkInterfaceInput in;
      in.AttachmentId = attachment;
      in.UlmixReboot = "force";
      // Read back: the attachment is gone from the server.
      const auto detach =
          Step::CheckedBy([&] { return StatusOf(client.DetachNetworkInterface(ctx, &in)); },
                          ServerHolds(client, d.Id(), [&](const auto&, const auto& inst) {
                            // True once no interface carries this attachment ID; the negation is
                            // what tells this check from that of the attach.
                            return !HasInterface(inst, [&](const auto& nic) {
                              return nic.Attachment && nic.Attachment->AttachmentId == attachment;
                            });
                          }));
      if (auto out = server.send(detach); !out) {
        return ApiErrorDiag(out.error(),
                            "failed updating instance interface to detach network interface: {}");
      }
      // The server has to settle and the routers have to be available again before the next change
      // is sent; the attach and the final request keep the same order.
      if (auto diags = server.settled(); !diags.empty()) return diags;
      if (auto diags = WaitForRouters(ctx, *list, client); !diags.empty()) return diags;
    }
    // Not an alternative to the detach above but a test of its own. When only the group ID
    // changes, the old element leaves its group here and the new one joins in the next loop.
    if (schema::ElementString(el, "network_id") == kMultiIp) {
      if (auto diags = server.leave_group(); !diags.empty()) return diags;
    }
  }
  for (const cty::Value& el : planned.Difference(prior).List()) {
    if (const std::string nic = schema::ElementString(el, "network_interface_id"); !nic.empty()) {
      sdk::computing::AttachNetworkInterfaceInput in;
      in.NetworkInterfaceId = nic;
      in.InstanceId = d.Id();
      in.UlmixReboot = "force";
      // Read back: the server has the interface.
      const auto attach = Step::CheckedBy(
          [&] { return StatusOf(client.AttachNetworkInterface(ctx, &in)); },
          ServerHolds(client, d.Id(), [&](const auto&, const auto& inst) {
            // An entry without an ID compares unequal to any text, so it cannot be mistaken for
            // the attached NIC.
            return HasInterface(inst, [&](const auto& n) { return n.NetworkInterfaceId == nic; });
          }));
      if (auto out = server.send(attach); !out) {
        return ApiErrorDiag(out.error(),
                            "failed updating instance to attach network interface: {}");
      }
      if (auto diags = server.settled(); !diags.empty()) return diags;
      if (auto diags = WaitForRouters(ctx, *list, client); !diags.empty()) return diags;
    }
    if (schema::ElementString(el, "network_id") == kMultiIp) {
      // Joining needs the element because the group's ID stands in it; leaving takes no argument.
      if (auto diags = server.join_group(el); !diags.empty()) return diags;
    }
  }

  // The request sets the server's whole list of networks.
  const auto input = UpdateInput(d);
  // Sending the same full list twice asks for the same end state, so this step goes without the
  // read-back that attach and detach carry.
  const auto update = Step::SetsValue(
      [&] { return StatusOf(client.UlmixUpdateInstanceNetworkInterfaces(ctx, &input)); });
  // Sent even when the loops above changed nothing but NICs; if no element names a network, it
  // goes out without a list.
  if (auto out = server.send(update); !out) {
    return ApiErrorDiag(out.error(), "failed updating instance network_interface: {}");
  }
  if (auto diags = server.settled(); !diags.empty()) return diags;
  return WaitForRouters(ctx, *list, client);
}

}  // namespace skelvane::provider::nics
