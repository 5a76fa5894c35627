/*
 * Manages one elastic IP address as a resource whose ID is the address text itself. Every request
 * after the allocation is built from that ID: it is classified as private or public, and the
 * result picks the request member that carries it. Create allocates the address and passes on to
 * update, which sends a changed description and ends in read, so both finish with attributes taken
 * from the cloud's answer. An empty ID marks the address as gone.
 */
#include "provider/skelvane/resources/computing/elasticip/elasticip.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/schema/validators.h"
#include "provider/skelvane/client/client.h"
#include "provider/skelvane/client/kinds.h"
#include "provider/skelvane/client/lost_create.h"
#include "provider/skelvane/client/steps.h"
#include "provider/skelvane/validator/validator.h"
#include "sdk/runtime/shape/source_notation.h"
#include "sdk/service/computing/api_client.h"
#include "sdk/service/computing/types/addresses.h"

namespace skelvane::provider::elasticip {
namespace {

using schema::ValueType;

// Needs four readable bytes in network order. The mask keeps the high half of the second byte, so
// 172.16 to 172.31 match (31 & 0xf0 is 16) and 172.32 does not (32 & 0xf0 is 32).
bool PrivateV4(const uint8_t* a) {
  return a[0] == 10 || (a[0] == 172 && (a[1] & 0xf0) == 16) || (a[0] == 192 && a[1] == 168);
}

// Puts `address` into the private- or the public-address member of a request record.
template <class Record>
void Name(Record& in, const std::string& id) {
  // The class comes from the ID, not from ip_type, so this also holds where only the ID is known.
  const AddressClass a = ClassifyAddress(id);
  if (a.is_private) {
    in.PrivateIpAddress = a.text;
  } else {
    in.PublicIp = a.text;
  }
}

}  // namespace

// Text that does not parse as an IP comes back unchanged and counts as public, so the request
// still goes out and the cloud answers for it.
AddressClass ClassifyAddress(std::string_view id) {
  auto ip = schema::ParseIp(id);
  if (!ip) return {std::string(id), false};
  static constexpr std::array<uint8_t, 12> kMapped = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  // An IPv4 address written in IPv6 form is the IPv4 address.
  if (!ip->is_v4 && std::equal(kMapped.begin(), kMapped.end(), ip->bytes.begin())) {
    std::copy(ip->bytes.begin() + 12, ip->bytes.end(), ip->bytes.begin());
    ip->is_v4 = true;
  }
  // For IPv6 the mask drops the lowest bit of the first byte, so both fc and fd count as private
  // (fc00::/7).
  const bool is_private = ip->is_v4 ? PrivateV4(ip->bytes.data()) : (ip->bytes[0] & 0xfe) == 0xfc;
  return {ip->String(), is_private};
}

// Only the description can change in place; the other two arguments force a new address, which is
// why update looks at nothing else. Its limit of 40 counts characters, not bytes.
schema::SchemaMap newSchema() {
  return {
      {"ip_type",
       {
           .type = ValueType::kBool,
           .required = true,
           .force_new = true,
           .description = "Choice of the private ip address(true) or public ip address(false).",
       }},
      {"availability_zone",
       {
           .type = ValueType::kString,
           .required = true,
           .force_new = true,
           .description = "The availability zone.",
       }},
      {"description",
       {
           .type = ValueType::kString,
           .optional = true,
           .description = "The elastic ip description.",
           .validate_diag_func = validator::StringRuneCountBetween(0, 40),
       }},
      {"private_ip",
       {
           .type = ValueType::kString,
           .computed = true,
           .description = "The private ip address.",
       }},
      {"public_ip",
       {
           .type = ValueType::kString,
           .computed = true,
           .description = "The public ip address.",
       }},
  };
}

schema::Resource New() {
  return {
      .schema = newSchema(),
      .description = "Provides a elastic ip resource.",
      .create = WithClient(create),
      .read = WithClient(read),
      .update = WithClient(update),
      .del = WithClient(del),
      .importer = schema::ImportPassthrough(),
      .timeouts = schema::ResourceTimeouts{.default_ = std::chrono::minutes(5)},
  };
}

// The address is chosen by the cloud, so nothing is known before the call: a lost answer can
// only be reported. An answer without the address fails too, rather than keeping an empty ID.
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const Computing& client,
                           RunListings& run) {
  const auto input = expandAllocateAddressInput(d);
  // Private and public addresses are separate listing kinds, so the kind must follow the same
  // ip_type that the allocation request carries.
  const bool is_private = d.GetBool("ip_type");
  if (auto diags =
          Listing(is_private ? kinds::kPrivateElasticIps : kinds::kElasticIps, d, client, run)
              .Create(ctx, d, [&] { return client.AllocateAddress(ctx, &input); });
      diags.HasError()) {
    return diags;
  }
  // The description goes out with the modify request of update, after the allocation.
  return update(ctx, d, client);
}

// A failed describe is an error and leaves the ID as it was; only flatten clears it.
schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  const auto input = expandDescribeAddressesInput(d);
  auto out = client.DescribeAddresses(ctx, &input);
  if (!out) return ApiErrorDiag(out.error(), "failed reading: {}");
  if (auto r = flatten(d, &*out); !r) return schema::ErrorDiag(r.error());
  return {};
}

// On a create the address exists: the modify goes again through what may pass, and one whose
// answer was lost counts as done when the cloud holds the description (Step::CheckedBy).
schema::Diagnostics update(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  // A create without a description sends no modify request and goes straight to the read.
  if (d.HasChange("description")) {
    const auto input = expandUlmixModifyAddressAttributeInput(d);
    const auto modify = [&] { return StatusOf(client.UlmixModifyAddressAttribute(ctx, &input)); };
    const auto holds = [&](const Context& back) -> sdk::Result<bool> {
      const auto describe = expandDescribeAddressesInput(d);
      auto out = client.DescribeAddresses(back, &describe);
      if (!out) return std::unexpected(out.error());
      // A missing or empty list counts as not held, and an absent description compares as an empty
      // one.
      return out->AddressesSet && !out->AddressesSet->empty() &&
             out->AddressesSet->front().Description.value_or("") == d.GetString("description");
    };
    // Only a new resource takes the repeated, checked course; for an existing one the modify is
    // called once here and its error is returned.
    if (auto sent = d.IsNewResource() ? SendStep(ctx, Step::CheckedBy(modify, holds)) : modify();
        !sent) {
      return ApiErrorDiag(sent.error(), "failed updating elastic ip: {}");
    }
  }
  // After a create, this read is what fills private_ip or public_ip.
  return read(ctx, d, client);
}

schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  const auto input = expandReleaseAddressInput(d);
  if (auto out = client.ReleaseAddress(ctx, &input); !out) {
    return ApiErrorDiag(out.error(), "failed deleting: {}");
  }
  // Reached only once the release succeeded; after a failure the ID stays, so the address is still
  // tracked.
  d.SetId("");
  return {};
}

sdk::computing::AllocateAddressInput expandAllocateAddressInput(const schema::ResourceData& d) {
  sdk::computing::AllocateAddressInput in;
  in.UlmixPrivateIp = d.GetBool("ip_type");
  in.Placement.emplace().AvailabilityZone = d.GetString("availability_zone");
  return in;
}

// Exactly one of the two filters is set, with a single address, so flatten can look at the first
// entry alone.
sdk::computing::DescribeAddressesInput expandDescribeAddressesInput(const schema::ResourceData& d) {
  sdk::computing::DescribeAddressesInput in;
  const AddressClass a = ClassifyAddress(d.Id());
  (a.is_private ? in.PrivateIpAddress : in.PublicIp) = std::vector<std::string>{a.text};
  return in;
}

// A removed description is sent as an empty value, which clears it.
sdk::computing::UlmixModifyAddressAttributeInput expandUlmixModifyAddressAttributeInput(
    const schema::ResourceData& d) {
  sdk::computing::UlmixModifyAddressAttributeInput in;
  Name(in, d.Id());
  in.Attribute = "description";
  in.Value = d.GetString("description");
  return in;
}

sdk::computing::ReleaseAddressInput expandReleaseAddressInput(const schema::ResourceData& d) {
  sdk::computing::ReleaseAddressInput in;
  Name(in, d.Id());
  return in;
}

std::expected<void, std::string> flatten(schema::ResourceData& d,
                                         const sdk::computing::DescribeAddressesOutput* out) {
  if (out == nullptr || (out->AddressesSet && out->AddressesSet->empty())) {
    d.SetId("");
    return {};
  }
  // Only a present, empty list means gone; an answer without one says nothing about the address.
  if (!out->AddressesSet) {
    return std::unexpected("failed reading: the answer holds no addressesSet element");
  }
  const auto& addr = out->AddressesSet->front();
  // The member that equals the ID decides ip_type, so an import, which starts from the ID alone,
  // gets it too. Only the matching address attribute is set.
  if (addr.PrivateIpAddress && *addr.PrivateIpAddress == d.Id()) {
    if (auto r = d.Set("ip_type", true); !r) return r;
    if (auto r = d.Set("private_ip", *addr.PrivateIpAddress); !r) return r;
  } else if (addr.PublicIp && *addr.PublicIp == d.Id()) {
    if (auto r = d.Set("ip_type", false); !r) return r;
    if (auto r = d.Set("public_ip", *addr.PublicIp); !r) return r;
  } else {
    // The result of Find is dereferenced unchecked, so the text must stay the name of a member of
    // the output's shape.
    const auto list = sdk::computing::DescribeAddressesOutput::kShape.Find("AddressesSet");
    return std::unexpected("unable to find elastic ip within: " +
                           sdk::shape::SourceNotation(*list, out, schema::Quote));
  }
  if (auto r = d.Set("availability_zone", addr.AvailabilityZone.value_or("")); !r) return r;
  return d.Set("description", addr.Description.value_or(""));
}

}  // namespace skelvane::provider::elasticip
