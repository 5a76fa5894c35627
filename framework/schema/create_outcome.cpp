/*
 * Settles what state and error text a failed create or rename leaves behind. FailCreate either
 * empties the ID or keeps the known one and adds to each error a note that ends with WhereItIs,
 * the sentence on where the object stands and what the next apply does. FailRename only sets flags
 * on the shared core of the ResourceData. UnconfirmedId and UnconfirmedBefore are a pair: one
 * packs a list of IDs into a single string, the other unpacks it.
 */
#include "framework/schema/create_outcome.h"

#include "framework/schema/internal.h"

namespace skelvane::schema {

Diagnostics FailCreate(ResourceData& d, CreateOutcome outcome, const std::string& known_id,
                       Diagnostics diags, std::string_view described) {
  // A lost answer with no ID to keep ends like a refusal: the ID is emptied and the diagnostics go
  // back unchanged.
  if (outcome != CreateOutcome::kMayExist || known_id.empty()) {
    d.SetId("");
    return diags;
  }
  d.SetId(known_id);
  // Set only on this path, where the note below already says where the object is.
  d.core().where_told = true;
  const std::string note =
      "The request may have reached the cloud before its answer was lost, "
      "so " +
      (described.empty() ? "\"" + known_id + "\"" : std::string(described)) + " may exist. " +
      internal::WhereItIs(internal::Step::kCreate, known_id);
  Diagnostics out;
  // Iterating gives const elements, so each is copied, edited and added to a new list; warnings
  // pass unchanged and the order stays.
  for (Diagnostic diag : diags) {
    if (diag.IsError()) diag.detail = diag.detail.empty() ? note : diag.detail + "\n\n" + note;
    out.Add(std::move(diag));
  }
  return out;
}

// An empty `id` selects the wording for a state that keeps no object.
std::string internal::WhereItIs(internal::Step step, std::string_view id) {
  const std::string quoted = "\"" + std::string(id) + "\"";
  switch (step) {
    case internal::Step::kCreate:
      // Terraform records a create that failed with an object as tainted.
      return id.empty()
                 ? "The state keeps no object for this resource: the next apply creates one (where "
                   "this error names an object that may be this create's, import that first)."
                 : "The object is kept in the state as " + quoted +
                       ", tainted: the next apply replaces it (a read that finds it gone forgets "
                       "it, and the apply creates it anew).";
    case internal::Step::kUpdate:
      // A failed update records only what reached the cloud, so the rest stays planned.
      return id.empty() ? "The object is gone: the state forgets it, and the next apply creates "
                          "it anew."
                        : "The object stays in the state as " + quoted +
                              ", not tainted, with what this update sent: the next apply reads "
                              "it and makes the changes still left.";
    case internal::Step::kDelete:
      return id.empty() ? "The object is gone: the state forgets it."
                        : "The object stays in the state as " + quoted +
                              ": the next apply or destroy that removes it reads it first, "
                              "forgets it if it is gone, and deletes it otherwise.";
  }
  return {};
}

// The ID and the diagnostics stay as they are; a lost answer sets both flags, a refusal only the
// first.
Diagnostics FailRename(ResourceData& d, CreateOutcome outcome, Diagnostics diags) {
  d.core().rename_failed = true;
  if (outcome == CreateOutcome::kMayExist) d.core().rename_unknown = true;
  return diags;
}

namespace {

// The start of an ID that stands for a create whose object is not known yet.
constexpr std::string_view kUnconfirmed = "unconfirmed-create";

}  // namespace

// Commas separate the IDs, so a comma or percent sign inside one is escaped: {"a,b", "c"} ends in
// ":a%2Cb,c".
std::string UnconfirmedId(const std::vector<std::string>& before) {
  std::string id(kUnconfirmed);
  for (std::size_t i = 0; i < before.size(); ++i) {
    id += i == 0 ? ':' : ',';
    for (char c : before[i]) {
      if (c == '%' || c == ',') {
        const auto byte = static_cast<unsigned char>(c);
        id += '%';
        id += "0123456789ABCDEF"[byte >> 4];
        id += "0123456789ABCDEF"[byte & 15];
      } else {
        id += c;
      }
    }
  }
  return id;
}

std::optional<std::vector<std::string>> UnconfirmedBefore(std::string_view id) {
  if (!id.starts_with(kUnconfirmed)) return std::nullopt;
  id.remove_prefix(kUnconfirmed.size());
  std::vector<std::string> before;
  // The bare prefix is the empty list; a colon with nothing after it is a list of one empty ID.
  if (id.empty()) return before;
  if (id.front() != ':') return std::nullopt;
  id.remove_prefix(1);
  // Takes upper-case digits only, as UnconfirmedId writes them.
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string current;
  for (std::size_t i = 0; i < id.size(); ++i) {
    if (id[i] == ',') {
      before.push_back(std::move(current));
      current.clear();
    } else if (id[i] == '%') {
      // Both digits must be there: a text ending in "%2" is refused.
      if (i + 2 >= id.size()) return std::nullopt;
      const int hi = hex(id[i + 1]), lo = hex(id[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      // "%2C" gives 2 * 16 + 12 = 44, the comma.
      current += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      current += id[i];
    }
  }
  // No comma follows the last ID, so it is added here.
  before.push_back(std::move(current));
  return before;
}

}  // namespace skelvane::schema
