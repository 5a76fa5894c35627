// What a create (or a rename) that failed leaves in the state.
//
// A create request can fail in two ways. The cloud may refuse it (an answer that says why): then
// nothing was made, and the resource must not keep an ID, or a name that someone else already
// holds would be adopted and later deleted. Or the answer may be lost after the request left (a
// time-out, a cut connection, a server error, a cancelled call): then the object may exist. A
// resource whose ID is known before the call (a name the user chose) keeps that ID with the
// error; Terraform records such a resource as tainted, and the next apply reads it (a read that
// finds it gone forgets it) and replaces it, so nothing is left behind unmanaged.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/schema/diagnostics.h"
#include "framework/schema/resource_data.h"

namespace skelvane::schema {

enum class CreateOutcome {
  kNotCreated,  // the cloud refused the request, or it never left
  kMayExist,    // the request may have reached the cloud; its answer was lost
};

// Ends a create that failed with `diags` (which hold an error). With kMayExist and a non-empty
// `known_id`, `d` keeps `known_id` and each error gets a detail saying that the object may
// exist; otherwise the ID is emptied. Returns the diagnostics for the callback to return.
// `described` names the object in that detail where the kept ID does not (an ID that stands for
// what identifies the request until a read finds the object it made); empty: the quoted ID.
Diagnostics FailCreate(ResourceData& d, CreateOutcome outcome, const std::string& known_id,
                       Diagnostics diags, std::string_view described = {});

// The ID that earlier versions kept for a create whose object was not known (its answer lost, or
// the object not listed yet), in a type whose cloud chooses the IDs: it names the IDs of the
// alike objects listed before the create. Nothing writes it now (nothing but proof makes an
// object the create's own); a state that still holds one is read with `UnconfirmedBefore`, which
// gives those IDs back, or nullopt for any other ID.
std::string UnconfirmedId(const std::vector<std::string>& before);
std::optional<std::vector<std::string>> UnconfirmedBefore(std::string_view id);

// Ends an update whose request failed with `diags` (which hold an error) where that request may
// change what identifies the object: its name in a type whose ID is its name
// (Resource::id_attribute), or another attribute the read asks by (identity_attributes). With
// kMayExist the object may already stand as planned: the framework looks for it that way before
// it writes the state, and keeps both ways until a read finds which one holds (an object gone both
// ways is gone). With kNotCreated the cloud refused the request: the object stands as it was, and
// another object may hold the new name, so it is never read.
Diagnostics FailRename(ResourceData& d, CreateOutcome outcome, Diagnostics diags);

}  // namespace skelvane::schema
