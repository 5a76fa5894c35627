// Creates whose cloud chooses the object's ID, and whose answer may be lost.
//
// The account may hold other configurations' objects, so a create takes an object for its own
// only on proof: a name that the cloud keeps unique, which the create sent, which an object holds
// after the request and which no object held before it. Likeness (the same block, the same
// settings, the one new object of its kind) is no proof. Such a create lists the objects it could
// have made before it sends. When the outcome is unknown (the answer lost, or one without the new
// ID) it lists them again: the object its name proves its own is kept in the state under its ID
// (Terraform records it as tainted, and the next apply replaces it); without proof the state
// keeps nothing, and the error names the objects that are new since the first listing, each with
// the `terraform import` command that adopts it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "framework/schema/create_outcome.h"
#include "framework/schema/diagnostics.h"
#include "framework/schema/resource_data.h"
#include "provider/skelvane/client/client.h"
#include "sdk/runtime/errors.h"

namespace skelvane::provider {

// An object that a create could have made, as a listing shows it.
struct Candidate {
  std::string id = {};
  std::string name = {};  // its name, where the cloud keeps names unique
};

// The objects that a create of the resource could have made, listed now.
using CandidateListing = std::function<sdk::Result<std::vector<Candidate>>()>;

struct ListedCreate {
  CandidateListing alike = {};
  // The name the create sends, where the cloud keeps names unique; empty: no proof by name.
  std::string name = {};
  // The resource type, for the import command ("skelvane_router").
  std::string type = {};
  // What the create was to make, in its errors ("a router named \"r1\"").
  std::string described = {};
  // The import ID of a candidate; unset: its ID.
  std::function<std::string(const Candidate&)> import_id = {};

  // Ends a create that failed with `diags` (which hold an error) and `outcome`; `before` is what
  // `alike` listed before the request.
  schema::Diagnostics Fail(schema::ResourceData& d, const std::vector<Candidate>& before,
                           schema::CreateOutcome outcome, schema::Diagnostics diags) const;

  // Ends a create whose request the cloud took, where its answer does not say which object it
  // made and no later listing tells (for a kind whose create answers no ID): the state keeps
  // nothing, and `diags` (which hold an error) name the objects new since `before`.
  schema::Diagnostics Unclaimed(schema::ResourceData& d, const std::vector<Candidate>& before,
                                schema::Diagnostics diags) const;

  // In a read or a delete: a state written by an earlier version may hold an ID that stands for
  // an unconfirmed create. Nothing proves which object that create made, so the resource is
  // forgotten with a warning that names the candidates. True when the callback ends here with
  // `diags`.
  bool Forget(schema::ResourceData& d, schema::Diagnostics& diags) const;
};

// The candidates in `out`'s listing `list` (an answer without its `element` is an error): `pick`
// gives the candidate of a record, or nullopt for a record that the create could not have made.
template <class Out, class Record, class Pick>
sdk::Result<std::vector<Candidate>> CandidatesIn(
    const sdk::Result<Out>& out, const std::optional<std::vector<Record>> Out::*list,
    std::string_view element, Pick pick) {
  if (!out) return std::unexpected(out.error());
  if (!((*out).*list)) {
    return std::unexpected(
        sdk::errors::New("the answer holds no " + std::string(element) + " element"));
  }
  std::vector<Candidate> found;
  for (const Record& r : *((*out).*list)) {
    if (std::optional<Candidate> c = pick(r)) found.push_back(std::move(*c));
  }
  return found;
}

// The candidate listing of a kind whose objects carry their ID in `id` and their name in `named`
// (null: none): `describe()` lists every object of the kind, never by name, so that no not-found
// code of a name has to be guessed. With `name` set, only the objects of that name are
// candidates.
template <class Describe, class Out, class Record>
CandidateListing EveryObject(Describe describe, std::string name,
                             std::optional<std::vector<Record>> Out::*list,
                             std::optional<std::string> Record::*id,
                             std::type_identity_t<std::optional<std::string> Record::*> named,
                             std::string_view element) {
  return [=]() -> sdk::Result<std::vector<Candidate>> {
    return CandidatesIn(describe(), list, element,
                        [&](const Record& r) -> std::optional<Candidate> {
                          Candidate c{.id = (r.*id).value_or(""),
                                      .name = named == nullptr ? "" : (r.*named).value_or("")};
                          if (!name.empty() && c.name != name) return std::nullopt;
                          return c;
                        });
  };
}

}  // namespace skelvane::provider
