// What a read makes of a describe answer that lists the one object it asked for by ID.
//
// Only a present, empty listing (or no answer at all) means the object is gone; an answer without
// its listing element says nothing about it and is an error, as is a listing whose first record
// is another object. That error shows the whole listing in source notation ("%#v"), with the
// members the model marks secret masked.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/schema/resource_data.h"
#include "framework/schema/validators.h"
#include "provider/skelvane/client/lost_create.h"
#include "sdk/runtime/shape/source_notation.h"

namespace skelvane::provider {

// The record of `d`'s object in `out`'s listing of the kind `kind` (its listing member and
// element, and the ID of a record, as the kind describes them), matched by its ID; null when the
// object is gone, after clearing the resource ID. `object` names the object in "unable to find %s
// within: %#v" ("router"), `failed` is the read's failure prefix ("failed reading router").
template <class Client, class Out, class Record, class Made>
std::expected<const Record*, std::string> ListedRecord(
    schema::ResourceData& d, const Out* out, const ListedKind<Client, Out, Record, Made>& kind,
    std::string_view object, std::string_view failed) {
  const std::vector<Record>* list = out == nullptr ? nullptr : kind.records.get(*out);
  if (out == nullptr || (list != nullptr && list->empty())) {
    d.SetId("");
    return nullptr;
  }
  if (list == nullptr) {
    return std::unexpected(std::string(failed) + ": " + NoElement(kind.Element()));
  }
  const Record& first = list->front();
  if (kind.id(first) != d.Id()) {
    // The listing as the answer holds it; the whole answer where its member cannot be named.
    const auto listing = kind.records.first();
    return std::unexpected("unable to find " + std::string(object) + " within: " +
                           (listing ? sdk::shape::SourceNotation(*listing, out, schema::Quote)
                                    : sdk::shape::SourceNotation(Out::kShape, out, schema::Quote)));
  }
  return &first;
}

}  // namespace skelvane::provider
