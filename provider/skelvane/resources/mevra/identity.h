// What the three mail-sending identity types share: one configured name (a domain or an
// address) that is the resource's ID, a verify request to create, an attribute listing to read
// and, for two of them, a delete.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/schema/resource_data.h"
#include "framework/schema/schema.h"
#include "provider/skelvane/client/client.h"
#include "sdk/runtime/strings.h"
#include "sdk/service/mevra/api_client.h"
#include "sdk/service/mevra/types/identities.h"

namespace skelvane::provider::mevra {

// The entry of `id` in an attribute listing, or nullptr. Keys compare without regard to case:
// the service keeps domains (and the domain part of addresses) in any spelling.
template <class Entry>
const Entry* EntryFor(const std::vector<Entry>& entries, std::string_view id) {
  for (const Entry& e : entries) {
    if (sdk::EqualFold(e.Key.value_or(""), id)) return &e;
  }
  return nullptr;
}

// Writes the identity's entry into `attribute`: the configured spelling stays when the
// service's key names the same identity, so that a respelt answer does not replace the resource.
// An answer without its listing is an error; a listing without the identity means it is gone.
template <class Entry>
std::expected<const Entry*, std::string> Locate(schema::ResourceData& d, const char* attribute,
                                                const std::optional<std::vector<Entry>>& listing,
                                                std::string_view listing_name) {
  if (!listing) {
    return std::unexpected("failed reading " + std::string(attribute) + ": the answer holds no " +
                           std::string(listing_name) + " element");
  }
  const Entry* entry = EntryFor(*listing, d.Id());
  if (entry == nullptr) {
    d.SetId("");
    return nullptr;
  }
  // After an import the attribute is still empty: the import string is the spelling to keep.
  std::string configured = d.GetString(attribute);
  if (configured.empty()) configured = d.Id();
  const std::string key = entry->Key.value_or("");
  if (auto r = d.Set(attribute, sdk::EqualFold(configured, key) ? configured : key); !r) {
    return std::unexpected(r.error());
  }
  return entry;
}

// The attribute of the identity: required, replaces the resource.
inline schema::Schema Name(const char* description) {
  return {.type = schema::ValueType::kString,
          .required = true,
          .force_new = true,
          .description = description};
}

// The texts of a verification identity type (a domain or an address).
struct IdentityTexts {
  const char* attribute;  // "domain" or "email"
  const char* description;
  const char* attribute_description;
  const char* create_error;  // each with one placeholder for the cause
  const char* read_error;
  const char* delete_error;
};

// A type whose create sends the verify request `Verify` with the attribute in `Member` of
// `Input`, whose read asks for the verification attributes and whose delete removes the
// identity. The ID is the configured name, known before the call: a create whose outcome is
// unknown keeps it, so the identity is recorded as tainted instead of being lost.
template <const IdentityTexts& T, class Input, auto Member, auto Verify>
struct VerificationIdentity {
  using MEVRA = sdk::mevra::Client;

  static Input Expand(const schema::ResourceData& d) {
    Input in;
    in.*Member = d.GetString(T.attribute);
    return in;
  }

  static std::expected<void, std::string> Flatten(
      schema::ResourceData& d, const sdk::mevra::GetIdentityVerificationAttributesOutput& out) {
    auto entry = Locate(d, T.attribute, out.VerificationAttributes, "VerificationAttributes");
    if (!entry) return std::unexpected(entry.error());
    return {};
  }

  static schema::Diagnostics Create(const Context& ctx, schema::ResourceData& d,
                                    const MEVRA& client) {
    const Input input = Expand(d);
    if (auto out = (client.*Verify)(ctx, &input, {}); !out) {
      return CreateErrorDiag(d, d.GetString(T.attribute), out.error(),
                             fmt::runtime(T.create_error));
    }
    d.SetId(d.GetString(T.attribute));
    return Read(ctx, d, client);
  }

  static schema::Diagnostics Read(const Context& ctx, schema::ResourceData& d,
                                  const MEVRA& client) {
    sdk::mevra::GetIdentityVerificationAttributesInput input;
    input.Identities = std::vector<std::string>{d.Id()};
    auto out = client.GetIdentityVerificationAttributes(ctx, &input);
    if (!out) return ApiErrorDiag(out.error(), fmt::runtime(T.read_error));
    if (auto r = Flatten(d, *out); !r) return schema::ErrorDiag(r.error());
    return {};
  }

  static schema::Diagnostics Delete(const Context& ctx, schema::ResourceData& d,
                                    const MEVRA& client) {
    sdk::mevra::DeleteIdentityInput input;
    input.Identity = d.Id();
    if (auto out = client.DeleteIdentity(ctx, &input); !out) {
      return ApiErrorDiag(out.error(), fmt::runtime(T.delete_error));
    }
    d.SetId("");
    return {};
  }

  static schema::Resource New() {
    return {
        .schema = {{T.attribute, Name(T.attribute_description)}},
        .description = T.description,
        .create = WithClient(Create),
        .read = WithClient(Read),
        .del = WithClient(Delete),
        .importer = schema::ImportPassthrough(),
        .timeouts = schema::ResourceTimeouts{.default_ = std::chrono::minutes(5)},
    };
  }
};

}  // namespace skelvane::provider::mevra
