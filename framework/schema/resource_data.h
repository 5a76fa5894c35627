// ResourceData: what a callback reads and writes.
//
// Keys are the paths users read in messages: "name", "network_interface.0.network_id",
// "tags.env". Reading an unset (null or not yet known) attribute gives the zero value of its
// type ("" / 0 / false / empty collection). During apply the reads see the planned values;
// `GetChange` compares the prior state with the plan. Writes (`Set`) are checked against the
// schema and converted to the attribute's type.
#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/cty/value.h"
#include "framework/schema/diagnostics.h"
#include "framework/schema/schema.h"
#include "framework/schema/set.h"

namespace skelvane::schema {

namespace internal {
struct DataCore;
struct ResourceInfo;
}  // namespace internal

class ResourceData {
 public:
  // Read-only/writable data over `state` (an object of the resource's type, or null) and,
  // during plan and apply, the planned values. Mostly made by the framework; public for tests
  // and for importers that build data.
  ResourceData(const Resource& r, cty::Value state, std::optional<cty::Value> planned = {});
  ResourceData(std::shared_ptr<const internal::ResourceInfo> info, cty::Value state,
               std::optional<cty::Value> planned = {});
  ~ResourceData();
  ResourceData(ResourceData&&) noexcept;
  ResourceData& operator=(ResourceData&&) noexcept;

  const std::string& Id() const;
  void SetId(std::string id);

  cty::Value Get(std::string_view key) const;
  // The value and whether it is set to something other than its zero value.
  std::pair<cty::Value, bool> GetOk(std::string_view key) const;

  std::string GetString(std::string_view key) const;
  int64_t GetInt(std::string_view key) const;
  double GetFloat(std::string_view key) const;
  bool GetBool(std::string_view key) const;
  std::vector<cty::Value> GetList(std::string_view key) const;  // list or set elements
  std::vector<std::string> GetStringList(std::string_view key) const;
  std::map<std::string, std::string> GetStringMap(std::string_view key) const;
  schema::Set GetSet(std::string_view key) const;

  bool HasChange(std::string_view key) const;
  template <typename... K>
  bool HasChanges(const K&... keys) const {
    return (HasChange(keys) || ...);
  }
  // (old, new): the prior state's value and the planned one (zero values when unset).
  std::pair<cty::Value, cty::Value> GetChange(std::string_view key) const;

  // Writes `value` (converted to the attribute's type; objects may leave attributes out).
  // An error says why the value does not fit; when TF_ACC is set it is fatal, so tests catch it.
  std::expected<void, std::string> Set(std::string_view key, const cty::Value& value);
  std::expected<void, std::string> Set(std::string_view key, std::string_view value);
  std::expected<void, std::string> Set(std::string_view key, const char* value);
  std::expected<void, std::string> Set(std::string_view key, const std::string& value);
  std::expected<void, std::string> Set(std::string_view key, bool value);
  std::expected<void, std::string> Set(std::string_view key, double value);
  template <std::integral T>
  requires(!std::same_as<T, bool>) std::expected<void, std::string> Set(std::string_view key,
                                                                        T value) {
    return Set(key, cty::NumberIntVal(static_cast<int64_t>(value)));
  }
  std::expected<void, std::string> Set(std::string_view key, const std::vector<std::string>& value);
  std::expected<void, std::string> Set(std::string_view key,
                                       const std::map<std::string, std::string>& value);
  std::expected<void, std::string> Set(std::string_view key, const schema::Set& value);

  // The change of the top-level attribute `key` reached the cloud (its modify request was
  // answered): should the update fail later, the state records the planned value. An attribute
  // the update neither marks nor writes keeps its prior value when the update fails, so that an
  // update sending one request per attribute marks each after its answer.
  void MarkSent(std::string_view key);
  // MarkSent for each of the keys one request carried.
  void MarkSent(std::initializer_list<std::string_view> keys) {
    for (std::string_view key : keys) MarkSent(key);
  }

  // The state the cloud reports the object in ("running", "shutting-down"), as a read found it:
  // one of the type's `Resource::leaving_states` tells the framework that the object is on its
  // way out.
  void SetCloudState(std::string_view state);
  // The state a read on this data reported (SetCloudState); empty when it reported none.
  const std::string& CloudState() const;
  // Data over the object as this one stands now (State()), with its timeouts and meta value and
  // nothing else: what a callback reads into when it must learn what the cloud holds before it
  // acts, without changing what it acts on (a delete that reads the object's state first).
  ResourceData ForRead() const;

  // The timeout of an action: the configuration's, else the declared one, else the declared
  // default, else 20 minutes.
  std::chrono::nanoseconds Timeout(TimeoutKey key) const;
  bool IsNewResource() const;
  void MarkNewResource();
  // False while the planned value of `key` is not known yet (a computed value the plan left to
  // the apply): Get reads it as unset, this tells it from a known zero value.
  bool NewValueKnown(std::string_view key) const;

  // The state as it stands now (id included, unknowns cleared to null); null when the ID is
  // empty.
  cty::Value State() const;

  const Resource& resource() const;
  internal::DataCore& core() { return *core_; }
  const internal::DataCore& core() const { return *core_; }

 private:
  std::unique_ptr<internal::DataCore> core_;
};

// A change of the set of blocks `key` applied one element at a time, as the cloud takes the
// members of a set (the routes of a table, the rules of a NAT table): `remove` for every prior
// element that the plan lacks, then `add` for every planned element that the prior set lacks,
// each in the set's listing order (an element changed in any field is removed and added again).
// The state records the elements that stay before the first addition and grows by each added
// element, so that when a step fails it names what exists. The first failing step's diagnostics
// (or a failed write's) end it; nothing happens when the set has no change.
using SetElementFunc = std::function<Diagnostics(const cty::Value& element)>;
Diagnostics ApplySetChange(ResourceData& d, std::string_view key, const SetElementFunc& remove,
                           const SetElementFunc& add);

// The planned change, as a custom diff sees it.
class ResourceDiff {
 public:
  explicit ResourceDiff(internal::DataCore& core) : core_(core) {}

  const std::string& Id() const;
  cty::Value Get(std::string_view key) const;  // the planned value
  std::pair<cty::Value, bool> GetOk(std::string_view key) const;
  std::pair<cty::Value, cty::Value> GetChange(std::string_view key) const;
  bool HasChange(std::string_view key) const;
  // False while the planned value is not known yet.
  bool NewValueKnown(std::string_view key) const;
  // The planned value as it stands, values not known yet included (Get reads them as unset).
  cty::Value GetPlanned(std::string_view key) const;
  // The value the configuration writes for `key`: null when it writes none (a default or a
  // computed value then stands in the plan), unknown when it is not known yet.
  cty::Value GetConfigured(std::string_view key) const;
  // True when the plan took the change of `key` (a name, or a set of blocks whose elements change
  // only how they name their objects) for a rename of the same objects: what follows from those
  // objects (an address on the network) stays as it is.
  bool Renamed(std::string_view key) const;

  // Plans a computed attribute as "known after apply".
  std::expected<void, std::string> SetNewComputed(std::string_view key);
  // Plans a computed attribute with a value.
  std::expected<void, std::string> SetNew(std::string_view key, const cty::Value& value);
  // Makes a change of `key` replace the resource.
  std::expected<void, std::string> ForceNew(std::string_view key);

 private:
  internal::DataCore& core_;
};

}  // namespace skelvane::schema
