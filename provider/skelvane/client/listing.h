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
#include "sdk/runtime/shape/source_notation.h"

namespace skelvane::provider {

// The texts of one object kind's listing.
struct ListingTexts {
  std::string_view member;   // the answer's listing member ("RouterSet")
  std::string_view element;  // its element ("routerSet")
  std::string_view object;   // the object in "unable to find %s within: %#v" ("router")
  std::string_view failed;   // the read's failure prefix ("failed reading router")
};

// The record of `d`'s object in `out`'s listing `list`, matched by its member `id`; null when the
// object is gone, after clearing the resource ID.
template <class Out, class Record>
std::expected<const Record*, std::string> ListedRecord(
    schema::ResourceData& d, const Out* out, const std::optional<std::vector<Record>> Out::*list,
    const std::optional<std::string> Record::*id, const ListingTexts& texts) {
  if (out == nullptr || ((out->*list) && (out->*list)->empty())) {
    d.SetId("");
    return nullptr;
  }
  if (!(out->*list)) {
    return std::unexpected(std::string(texts.failed) + ": the answer holds no " +
                           std::string(texts.element) + " element");
  }
  const Record& first = (out->*list)->front();
  if ((first.*id).value_or("") != d.Id()) {
    const auto member = Out::kShape.Find(texts.member);
    return std::unexpected("unable to find " + std::string(texts.object) +
                           " within: " + sdk::shape::SourceNotation(*member, out, schema::Quote));
  }
  return &first;
}

}  // namespace skelvane::provider
