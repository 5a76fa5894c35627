// Reads of an object as the cloud holds it: the refresh (from the neighbours where they are now,
// keeping what it cannot find for want of a neighbour), the import and its first read, and the
// data source's read.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "framework/cty/value.h"
#include "framework/schema/internal.h"
#include "framework/schema/step.h"

namespace skelvane::schema::internal {

// `names`: what this run's applies did to names, and the renames it learnt of (it learns the
// object's own); the neighbours the state names are read where they are now
// (FollowingNeighbours), and a relation the read cannot find for a neighbour that no object holds
// under its name stays in the state (Private::unheld_neighbours). An object that a create cut short
// by Terraform's stop made may not be shown by the cloud yet (the stop cut the create's wait for
// it): for as long as the cloud takes to show a new object (Provider::shown_within, never past the
// create's deadline), a read that finds it gone reads again (Private::shown_by).
ApplyResult Read(const Context& ctx, const std::shared_ptr<const ResourceInfo>& info,
                 const cty::Value& state, std::string_view private_bytes, const Meta& meta,
                 NameLedger* names = nullptr);
// The read of `stored` again, as the cloud holds the object now (its neighbours taken where they
// are now, no relation kept for want of one: `read`), where it started (`from`), and the names of
// Private::unheld_neighbours it still cannot find (UnheldNeighbours).
struct Reread {
  ApplyResult read;
  cty::Value from;
  std::vector<std::pair<std::string, std::string>> unheld;
};
Reread ReadAgain(const Context& ctx, const std::shared_ptr<const ResourceInfo>& info,
                 const cty::Value& stored, std::string_view private_bytes, const Meta& meta,
                 const NameLedger* names);

ApplyResult Import(const Context& ctx, const std::shared_ptr<const ResourceInfo>& info,
                   std::string_view id, const Meta& meta);
// What `terraform import` of `id` leaves in the state: the import, then the read of what it gave
// (as the ReadResource that Terraform sends after it). `reported`, where given, gets the top-level
// attributes the type's read wrote: what the cloud reports of the object.
ApplyResult ImportRead(const Context& ctx, const std::shared_ptr<const ResourceInfo>& info,
                       std::string_view id, const Meta& meta,
                       std::set<std::string, std::less<>>* reported = nullptr);

ApplyResult ReadDataSource(const Context& ctx, const std::shared_ptr<const ResourceInfo>& info,
                           const cty::Value& config, const Meta& meta);

// The read from `state` (the stored state with its neighbours where they are now), as the cloud
// holds the object; `p` the private data the state came with. `reported`, where given, gets the
// top-level attributes the type's read wrote: what the cloud reports of the object.
ApplyResult ReadFrom(const Context& ctx, const std::shared_ptr<const ResourceInfo>& info,
                     const cty::Value& state, Private p, const Meta& meta,
                     std::string_view private_bytes,
                     std::set<std::string, std::less<>>* reported = nullptr);

}  // namespace skelvane::schema::internal
