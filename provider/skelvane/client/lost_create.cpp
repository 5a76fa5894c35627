#include "provider/skelvane/client/lost_create.h"

#include <algorithm>
#include <utility>

#include "framework/schema/validators.h"

namespace skelvane::provider {
namespace {

bool Listed(const std::vector<Candidate>& list, const Candidate& c) {
  return std::ranges::any_of(list, [&](const Candidate& b) { return b.id == c.id; });
}

// The objects in `now` that `before` did not list.
std::vector<Candidate> New(const std::vector<Candidate>& before,
                           const std::vector<Candidate>& now) {
  std::vector<Candidate> made;
  for (const Candidate& c : now) {
    if (!c.id.empty() && !Listed(before, c) && !Listed(made, c)) made.push_back(c);
  }
  return made;
}

// `diags` with `note` added to the detail of each error.
schema::Diagnostics WithNote(const schema::Diagnostics& diags, const std::string& note) {
  schema::Diagnostics out;
  for (schema::Diagnostic diag : diags) {
    if (diag.IsError()) diag.detail = diag.detail.empty() ? note : diag.detail + "\n\n" + note;
    out.Add(std::move(diag));
  }
  return out;
}

// What a create whose object nothing proves leaves, and the candidates: the objects that `now`
// lists and `before` did not (or the error of the listing after the request).
std::string Unproven(const ListedCreate& c, const std::vector<Candidate>& before,
                     const sdk::Result<std::vector<Candidate>>& now) {
  const std::string import = "terraform import " + c.type + ".<NAME> ";
  std::string note =
      "Nothing proves which object it made (the account may hold objects of "
      "other configurations), so the state keeps none. ";
  if (!now) {
    return note + "Listing what it could have made failed (" + now.error().message() +
           "): list them, and import the one this resource manages with `" + import +
           "<ID>` (<NAME>: the resource's name in the configuration).";
  }
  const std::vector<Candidate> made = New(before, *now);
  if (made.empty()) {
    return note +
           "No such object is listed that was not listed before the request. If one "
           "appears, it may be this create's: import it with `" +
           import + "<ID>` (<NAME>: the resource's name in the configuration).";
  }
  note += made.size() == 1 ? "This object, new since the request, may be it:"
                           : "These objects, new since the request, may be it:";
  for (const Candidate& m : made) {
    note +=
        "\n  " + schema::Quote(m.id) + ": `" + import + (c.import_id ? c.import_id(m) : m.id) + "`";
  }
  return note +
         "\n(<NAME>: the resource's name in the configuration.) Import only the one this "
         "resource made.";
}

}  // namespace

schema::Diagnostics ListedCreate::Fail(schema::ResourceData& d,
                                       const std::vector<Candidate>& before,
                                       schema::CreateOutcome outcome,
                                       schema::Diagnostics diags) const {
  if (outcome != schema::CreateOutcome::kMayExist) {
    return schema::FailCreate(d, outcome, "", std::move(diags));
  }
  const auto now = alike();
  // Proof: the name that the create sent is held now, and was held by no object before it.
  if (now && !name.empty() &&
      std::ranges::none_of(before, [&](const Candidate& b) { return b.name == name; })) {
    for (const Candidate& c : *now) {
      if (c.name == name && !c.id.empty()) {
        return schema::FailCreate(d, outcome, c.id, std::move(diags));
      }
    }
  }
  d.SetId("");
  return WithNote(diags,
                  "The request may have reached the cloud before its answer was lost, "
                  "so it may have made " +
                      described + ". " + Unproven(*this, before, now));
}

schema::Diagnostics ListedCreate::Unclaimed(schema::ResourceData& d,
                                            const std::vector<Candidate>& before,
                                            schema::Diagnostics diags) const {
  d.SetId("");
  return WithNote(diags, "The cloud took the request, so it made " + described +
                             ", but its answer does not say which one. " +
                             Unproven(*this, before, alike()));
}

bool ListedCreate::Forget(schema::ResourceData& d, schema::Diagnostics& diags) const {
  const auto ids = schema::UnconfirmedBefore(d.Id());
  if (!ids) return false;
  std::vector<Candidate> before;
  for (const std::string& id : *ids) before.push_back({.id = id});
  d.SetId("");
  diags = schema::Diagnostic::Warning(
      "Forgetting " + described + " of an unconfirmed create",
      "The state held this resource as a create whose answer was lost. " +
          Unproven(*this, before, alike()));
  return true;
}

}  // namespace skelvane::provider
