// Creates whose cloud chooses the object's ID, and whose answer may be lost.
//
// Such a create lists the objects it could make before it sends (those holding the name it asks
// for, or without one every object of its kind). When the outcome is unknown (the answer lost, or
// one without the new ID), the object it made is the one listed after it and not before: it is
// kept in the state under its ID, or, when it is not listed (yet), under the framework's
// unconfirmed-create ID naming the objects listed before. Terraform records the resource as
// tainted; the read and the delete resolve that ID (the object made, none, or an error for
// several), and the next apply replaces the object instead of leaving it unmanaged or making it
// twice.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/schema/create_outcome.h"
#include "framework/schema/diagnostics.h"
#include "framework/schema/resource_data.h"
#include "provider/skelvane/client/client.h"
#include "sdk/runtime/errors.h"

namespace skelvane::provider {

// The IDs of the objects alike listed now: those that a create of the resource could have made.
using AlikeListing = std::function<sdk::Result<std::vector<std::string>>()>;

struct ListedCreate {
  AlikeListing alike;
  // What the create was to make, in the errors of an unconfirmed create ("a router named \"r1\"").
  std::string described;

  // Ends a create that failed with `diags` (which hold an error) and `outcome`; `before` is what
  // `alike` listed before the request.
  schema::Diagnostics Fail(schema::ResourceData& d, const std::vector<std::string>& before,
                           schema::CreateOutcome outcome, schema::Diagnostics diags) const;

  // In a read or a delete: when `d`'s ID stands for an unconfirmed create, resolves it against
  // the listing now (the object made becomes the ID; none empties it; several, or a listing
  // that fails, are an error). True when the callback ends here with `diags`: an error, or no
  // object to read or delete.
  bool Resolve(schema::ResourceData& d, schema::Diagnostics& diags) const;
};

// The alike listing of a kind whose cloud keeps names unique: `describe()` lists the objects
// named `name` (the caller's input asks for that name), or every object of the kind when `name`
// is empty. A name that no object has is none, whether the cloud answers an empty list or the
// name's `not_found` code; an answer without its listing `element` is an error.
template <class Describe, class Out, class Record>
AlikeListing ListedByName(Describe describe, std::string name, std::string_view not_found,
                          std::optional<std::vector<Record>> Out::*list,
                          std::optional<std::string> Record::*id,
                          std::optional<std::string> Record::*named, std::string_view element) {
  return [=]() -> sdk::Result<std::vector<std::string>> {
    auto out = describe();
    if (!out && !name.empty() && HasApiCode(out.error(), not_found)) {
      return std::vector<std::string>{};
    }
    if (!out) return std::unexpected(out.error());
    if (!((*out).*list)) {
      return std::unexpected(
          sdk::errors::New("the answer holds no " + std::string(element) + " element"));
    }
    std::vector<std::string> ids;
    for (const Record& r : *((*out).*list)) {
      if (name.empty() || (r.*named).value_or("") == name) ids.push_back((r.*id).value_or(""));
    }
    return ids;
  };
}

// Creates of one kind whose alike listing holds every object of the kind take turns in this
// process (from the listing before the request to the answer, or the listing after a lost one),
// so that an object that appears between the two listings is that create's.
std::unique_lock<std::mutex> CreateTurn(std::string_view kind);

}  // namespace skelvane::provider
