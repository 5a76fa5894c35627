/*
 * Manages the life cycle of a multi IP address group as a Terraform resource: schema, plan
 * adjustment, create, read, update and delete. New wires the callbacks together. Create and update
 * send their requests, wait until the group is available, and finish through read, which asks the
 * cloud for the group by its ID and lets flatten copy the answer into the resource data. The
 * resource ID is the shared thread: the describe filter, the waits and the requests after the
 * create all take it from the resource data, and clearing it means the group is gone. The address
 * list stored by flatten is also input to a later update, which picks the addresses to release
 * from it.
 */
#include "provider/skelvane/resources/computing/multiipaddressgroup/multiipaddressgroup.h"

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "framework/schema/validators.h"
#include "provider/skelvane/client/client.h"
#include "provider/skelvane/client/kinds.h"
#include "provider/skelvane/client/lost_create.h"
#include "provider/skelvane/client/passing.h"
#include "provider/skelvane/validator/validator.h"
#include "sdk/runtime/shape/source_notation.h"
#include "sdk/service/computing/api_client.h"
#include "sdk/service/computing/api_op_multiipaddressgroups.h"
#include "sdk/service/computing/types/multiipaddressgroups.h"

namespace skelvane::provider::multiipaddressgroup {
namespace {

using schema::ValueType;

constexpr std::string_view kWaitAvailable =
    "failed waiting multi IP address group to be available: {}";

// Filters by the one ID held in the resource data. The read and both waiters use this same
// request, so they look at the same group, and the ID must be set before any of them runs.
sdk::computing::DescribeMultiIpAddressGroupsInput DescribeInput(const schema::ResourceData& d) {
  sdk::computing::DescribeMultiIpAddressGroupsInput in;
  in.MultiIpAddressGroupId = std::vector<std::string>{d.Id()};
  return in;
}

// Blocks until the waiter succeeds and then returns empty diagnostics, which callers test with
// empty(). A failed wait, a time-out included, becomes a diagnostic, and the caller stops before
// its next request.
schema::Diagnostics WaitAvailable(const Context& ctx, const schema::ResourceData& d,
                                  const Computing& client) {
  const sdk::computing::MultiIpAddressGroupAvailableWaiter waiter(client);
  if (auto s = waiter.Wait(ctx, DescribeInput(d), kWaitBound); !s) {
    return ApiErrorDiag(s.error(), kWaitAvailable);
  }
  return {};
}

// The address count goes out as a 32-bit member; a count beyond it is refused, not cut.
std::expected<std::int32_t, std::string> Count32(int64_t n) {
  // The comparison is made in 64 bits, before the cast: 2147483647 passes, 2147483648 comes back
  // as an error text. Negative values within the range pass here; the lower bound of 1 is set by
  // the schema.
  if (n < std::numeric_limits<std::int32_t>::min() ||
      n > std::numeric_limits<std::int32_t>::max()) {
    return std::unexpected(std::to_string(n) + " is out of range for an address count");
  }
  return static_cast<std::int32_t>(n);
}

// A new address count changes the address list: planned as unknown, so that the answer after
// the change is the value Terraform expects.
schema::Diagnostics planAddresses(const Context&, schema::ResourceDiff& diff, const schema::Meta&) {
  // A group without an ID is still to be created, so there is no earlier address list to replace.
  // With an unchanged count the known list stays in the plan, and whatever refers to it sees no
  // change.
  if (diff.Id().empty() || !diff.HasChange("ip_address_count")) return {};
  if (auto r = diff.SetNewComputed("ip_addresses"); !r) return schema::ErrorDiag(r.error());
  return {};
}

}  // namespace

// Only availability_zone forces a new group; name, description and ip_address_count are changed in
// place by update, so a new in-place attribute needs a step there too. The computed attributes are
// filled by flatten from the network part of the describe answer.
schema::SchemaMap newSchema() {
  return {
      {"name",
       {
           .type = ValueType::kString,
           .required = true,
           .description = "The name of the multi IP address group.",
           .validate_func = schema::All({
               schema::StringLenBetween(1, 15),
               schema::StringMatch("^[0-9a-zA-Z]+$",
                                   "Enter the name within 1-15 characters [0-9a-zA-Z]."),
           }),
       }},
      {"availability_zone",
       {
           .type = ValueType::kString,
           .required = true,
           .force_new = true,
           .description = "The availability zone name.",
       }},
      {"description",
       {
           .type = ValueType::kString,
           .optional = true,
           .description = "The description of the multi IP address group.",
           .validate_diag_func = validator::StringRuneCountBetween(0, 500),
       }},
      {"ip_address_count",
       {
           .type = ValueType::kInt,
           .required = true,
           .description = "The number of IP addresses to secure.",
           .validate_func = schema::IntAtLeast(1),
           .api_int_bits = 32,
       }},
      {"default_gateway",
       {
           .type = ValueType::kString,
           .computed = true,
           .description = "The default gateway of the multi IP address network.",
       }},
      {"subnet_mask",
       {
           .type = ValueType::kString,
           .computed = true,
           .description = "The subnet mask of the multi IP address network.",
       }},
      {"ip_addresses",
       {
           .type = ValueType::kList,
           .computed = true,
           .description = "A list of the secured IP addresses for the multi IP address network.",
           .elem = std::make_shared<const schema::Schema>(schema::String()),
       }},
  };
}

// The default timeout has the same length as kWaitBound. An update can go through four waits, and
// the callback's deadline bounds them together, not one by one.
schema::Resource New() {
  return {
      .schema = newSchema(),
      .description = "Provides a multi IP address group resource.",
      .create = WithClient(create),
      .read = WithClient(read),
      .update = WithClient(update),
      .del = WithClient(del),
      .importer = schema::ImportPassthrough(),
      .customize_diff = planAddresses,
      .timeouts = schema::ResourceTimeouts{.default_ = std::chrono::minutes(5)},
      .leaving_states = passing::kMultiIpAddressGroups.Leaving(),
  };
}

// The cloud chooses the group ID: an answer without it fails the create instead of leaving the
// group in the cloud under an empty ID.
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const Computing& client,
                           RunListings& run) {
  // Checked before the input is built, because the expand function turns a count that does not fit
  // into 0 and could not report it.
  if (auto n = Count32(d.GetInt("ip_address_count")); !n) {
    return schema::ErrorDiag("failed creating multi IP address group: " + n.error());
  }
  const auto input = expandCreateMultiIPAddressGroupInput(d);
  if (auto diags =
          Listing(kinds::kMultiIpAddressGroups, d, client, run)
              .Create(ctx, d, [&] { return client.CreateMultiIpAddressGroup(ctx, &input); });
      diags.HasError()) {
    return diags;
  }
  // The wait and the read find the group by d.Id(), so they can only follow a create that has
  // stored the ID. The read then fills in the addresses, gateway and mask, which are not known
  // until the cloud has answered.
  if (auto diags = WaitAvailable(ctx, d, client); !diags.empty()) return diags;
  return read(ctx, d, client);
}

schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  const auto input = DescribeInput(d);
  auto out = client.DescribeMultiIpAddressGroups(ctx, &input);
  if (!out) return ApiErrorDiag(out.error(), "failed reading multi IP address group: {}");
  // Success does not mean that the group exists: for a group that is gone flatten clears the ID
  // and returns no error. An API error above leaves the ID in place, so a failed call does not
  // drop the group from the state.
  if (auto r = flatten(d, &*out); !r) return schema::ErrorDiag(r.error());
  return {};
}

// Name, description, then the address count, each followed by a wait until the group is
// available again (the waits run whether or not the step sent anything).
schema::Diagnostics update(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  // Each failure returns at once, so the steps before it stay applied in the cloud while the later
  // ones are not sent.
  if (d.HasChange("name")) {
    // A group still changing (a run interrupted in its wait) refuses the modify; every later step
    // waits after the one before it.
    if (auto diags = WaitAvailable(ctx, d, client); !diags.empty()) return diags;
    const auto input = expandModifyMultiIPAddressGroupAttributeForNameInput(d);
    if (auto out = client.ModifyMultiIpAddressGroupAttribute(ctx, &input); !out) {
      return ApiErrorDiag(out.error(), "failed updating multi IP address group name: {}");
    }
  }
  if (auto diags = WaitAvailable(ctx, d, client); !diags.empty()) return diags;

  if (d.HasChange("description")) {
    const auto input = expandModifyMultiIPAddressGroupAttributeForDescriptionInput(d);
    if (auto out = client.ModifyMultiIpAddressGroupAttribute(ctx, &input); !out) {
      return ApiErrorDiag(out.error(), "failed updating multi IP address group description: {}");
    }
  }
  if (auto diags = WaitAvailable(ctx, d, client); !diags.empty()) return diags;

  if (d.HasChange("ip_address_count")) {
    // The request carries the difference between the two counts, not the new total. A null or
    // unreadable count is taken as 0, and equal counts send nothing.
    const auto [before, after] = d.GetChange("ip_address_count");
    const int64_t p = before.IsNull() ? 0 : before.AsInt64().value_or(0);
    const int64_t n = after.IsNull() ? 0 : after.AsInt64().value_or(0);
    if (n < p) {
      // The last addresses of the prior read go, the last one first.
      std::vector<std::string> held;
      // The old side of the change is needed: planAddresses has marked the new side as unknown
      // because the count changes.
      if (const cty::Value prior = d.GetChange("ip_addresses").first;
          prior.IsKnown() && !prior.IsNull()) {
        for (const cty::Value& a : prior.Elements()) {
          // An unknown or null element keeps its place as an empty string, so the size and order
          // of the list still match the state.
          held.emplace_back(a.IsKnown() && !a.IsNull() ? a.AsString() : "");
        }
      }
      const int64_t count = p - n;
      // This check must come before the reverse range below, which would otherwise run past the
      // start of the list.
      if (static_cast<int64_t>(held.size()) < count) {
        return schema::ErrorDiag(fmt::format(
            "failed updating multi IP address count (release count: {}): the state lists {} "
            "addresses only; refresh and apply again",
            count, held.size()));
      }
      sdk::computing::ReleaseMultiIpAddressesInput input;
      input.MultiIpAddressGroupId = d.Id();
      // From 5 addresses to 3, count is 2: a list of a, b, c, d, e releases e and d and keeps a, b
      // and c.
      input.IpAddress.emplace(held.rbegin(), held.rbegin() + count);
      if (auto out = client.ReleaseMultiIpAddresses(ctx, &input); !out) {
        return ApiErrorDiag(out.error(),
                            "failed updating multi IP address count (release count: "
                            "{}): {}",
                            count);
      }
    } else if (n > p) {
      // Going from 3 to 5 sends 2. The difference is narrowed with the same check as the count in
      // create.
      auto more = Count32(n - p);
      if (!more) {
        return schema::ErrorDiag(
            fmt::format("failed updating multi IP address count (increase count: {}): {}", n - p,
                        more.error()));
      }
      sdk::computing::IncreaseMultiIpAddressCountInput input;
      input.MultiIpAddressGroupId = d.Id();
      input.IpAddressCount = *more;
      if (auto out = client.IncreaseMultiIpAddressCount(ctx, &input); !out) {
        return ApiErrorDiag(
            out.error(), "failed updating multi IP address count (increase count: {}): {}", n - p);
      }
    }
  }
  // The list and count may only be read back once the address change has settled; the read then
  // supplies the value for the ip_addresses planned as unknown.
  if (auto diags = WaitAvailable(ctx, d, client); !diags.empty()) return diags;
  return read(ctx, d, client);
}

schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  sdk::computing::DeleteMultiIpAddressGroupInput input;
  input.MultiIpAddressGroupId = d.Id();
  if (auto out = client.DeleteMultiIpAddressGroup(ctx, &input); !out) {
    return ApiErrorDiag(out.error(), "failed deleting multi IP address group: {}");
  }
  // An accepted delete is not yet a finished one. The ID is cleared only after this wait, so a
  // failed or timed-out wait leaves the group in the state and a later run can take it up again.
  const sdk::computing::MultiIpAddressGroupDeletedWaiter waiter(client);
  if (auto s = waiter.Wait(ctx, DescribeInput(d), kWaitBound); !s) {
    return ApiErrorDiag(s.error(), "failed waiting multi IP address group to be deleted: {}");
  }
  d.SetId("");
  return {};
}

// The description is always sent, an unset one as an empty value.
sdk::computing::CreateMultiIpAddressGroupInput expandCreateMultiIPAddressGroupInput(
    const schema::ResourceData& d) {
  sdk::computing::CreateMultiIpAddressGroupInput in;
  in.MultiIpAddressGroupName = d.GetString("name");
  in.Placement.emplace().AvailabilityZone = d.GetString("availability_zone");
  // The fallback 0 is not reached from create, which has already refused a count that does not
  // fit. Another caller has to make that check itself.
  in.IpAddressCount = Count32(d.GetInt("ip_address_count")).value_or(0);
  in.Description = d.GetString("description");
  return in;
}

sdk::computing::ModifyMultiIpAddressGroupAttributeInput
expandModifyMultiIPAddressGroupAttributeForNameInput(const schema::ResourceData& d) {
  // Only the ID and the new name are filled in; a changed description goes out in its own request,
  // after the wait that follows this one.
  sdk::computing::ModifyMultiIpAddressGroupAttributeInput in;
  in.MultiIpAddressGroupId = d.Id();
  in.MultiIpAddressGroupName = d.GetString("name");
  return in;
}

// A removed description is sent as an empty value, which clears it.
sdk::computing::ModifyMultiIpAddressGroupAttributeInput
expandModifyMultiIPAddressGroupAttributeForDescriptionInput(const schema::ResourceData& d) {
  sdk::computing::ModifyMultiIpAddressGroupAttributeInput in;
  in.MultiIpAddressGroupId = d.Id();
  in.Description = d.GetString("description");
  return in;
}

std::expected<void, std::string> flatten(
    schema::ResourceData& d, const sdk::computing::DescribeMultiIpAddressGroupsOutput* out) {
  // The emptiness test runs only on a list that is present, so an absent one falls through to the
  // error below. Past both checks the list has at least one element, which front() requires.
  if (out == nullptr || (out->MultiIpAddressGroupsSet && out->MultiIpAddressGroupsSet->empty())) {
    d.SetId("");
    return {};
  }
  // Only a present, empty list means gone; an answer without one says nothing about the group.
  if (!out->MultiIpAddressGroupsSet) {
    return std::unexpected(
        "failed reading multi IP address group: the answer holds no "
        "multiIpAddressGroupsSet element");
  }
  const auto& group = out->MultiIpAddressGroupsSet->front();
  // A different group in the answer is an error, not a sign that this one is gone: the ID stays,
  // and the message prints the received list.
  if (group.MultiIpAddressGroupId.value_or("") != d.Id()) {
    const auto list =
        sdk::computing::DescribeMultiIpAddressGroupsOutput::kShape.Find("MultiIpAddressGroupsSet");
    return std::unexpected("unable to find multi IP address group within: " +
                           sdk::shape::SourceNotation(*list, out, schema::Quote));
  }
  d.SetCloudState(group.Status.value_or(""));
  if (auto r = d.Set("name", group.MultiIpAddressGroupName.value_or("")); !r) return r;
  if (auto r = d.Set("description", group.Description.value_or("")); !r) return r;
  if (auto r = d.Set("availability_zone", group.AvailabilityZone.value_or("")); !r) return r;
  // Without a network element the gateway, mask, addresses and count keep the values they had,
  // instead of being overwritten with empty ones.
  if (!group.MultiIpAddressNetwork) return {};
  const auto& net = *group.MultiIpAddressNetwork;
  std::vector<std::string> addresses;
  if (net.IpAddressesSet) {
    for (const auto& a : *net.IpAddressesSet) addresses.push_back(a.IpAddress.value_or(""));
  }
  if (auto r = d.Set("default_gateway", net.DefaultGateway.value_or("")); !r) return r;
  if (auto r = d.Set("subnet_mask", net.SubnetMask.value_or("")); !r) return r;
  if (auto r = d.Set("ip_addresses", addresses); !r) return r;
  // The count is taken from the list just stored, so the two agree in the state, as the release in
  // update needs. If the cloud lists 3 addresses and the configuration asks for 4, the state holds
  // 3 and the next plan shows the difference.
  return d.Set("ip_address_count", static_cast<int64_t>(addresses.size()));
}

}  // namespace skelvane::provider::multiipaddressgroup
