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
#include "sdk/runtime/strings.h"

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

}  // namespace skelvane::provider::mevra
