// ResourceData and ResourceDiff over the data core, and the ready-made custom diffs on them.
#include "framework/schema/resource_data.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "framework/schema/internal.h"

namespace skelvane::schema {

using internal::DataCore;

namespace internal {

// Getters have no way to return an error, so they note it in `core.misuse` and hand back a null or
// zero value; this turns each note into one error that names the step. The list is left as it is,
// so a second call reports the same notes again.
Diagnostics MisuseDiags(const DataCore& core, std::string_view what) {
  Diagnostics out;
  for (const std::string& m : core.misuse) {
    out.AddError("Provider fault in the " + std::string(what) + " step", m);
  }
  return out;
}

}  // namespace internal

ResourceData::ResourceData(const Resource& r, cty::Value state, std::optional<cty::Value> planned)
    : ResourceData(internal::BuildInfo(r, true), std::move(state), std::move(planned)) {}

// The members are filled in order: `current` falls back on `state`, and the ID is read from
// `current`. The public constructor that takes a Resource ends up here too, after building the
// info for it.
ResourceData::ResourceData(std::shared_ptr<const internal::ResourceInfo> info, cty::Value state,
                           std::optional<cty::Value> planned)
    : core_(std::make_unique<DataCore>()) {
  DataCore& c = *core_;
  c.info = std::move(info);
  // A null or unknown state is replaced by the type's empty object, so that the GetAttr calls
  // below and later reads by key have an object to work on.
  c.state = state.IsNull() || !state.IsKnown() ? c.info->empty : state;
  c.planned = std::move(planned);
  // Reads go to `current`, which starts as the plan if there is one and as the state otherwise.
  // Set replaces `current` alone and leaves `state` and `planned` as they were given.
  c.current = c.planned ? *c.planned : c.state;
  // A plan that is null or unknown as a whole also becomes the empty object here, while `planned`
  // itself keeps the value it was given.
  if (c.current.IsNull() || !c.current.IsKnown()) c.current = c.info->empty;
  cty::Value id = c.current.GetAttr(internal::kIdName);
  // A plan that leaves the ID to the apply (a rename of a resource named by its name) still
  // addresses the existing object by its stored ID until a callback sets the new one.
  if (!id.IsKnown()) id = c.state.GetAttr(internal::kIdName);
  // The empty string stands for "no ID", whether the attribute is null or still unknown in both
  // places; State() turns it into a null object.
  c.id = id.IsKnown() && !id.IsNull() ? std::string(id.AsString()) : "";
}

// The destructor and the moves are defaulted here rather than in the header, because unique_ptr
// needs the complete DataCore to delete it and the header only declares its name.
ResourceData::~ResourceData() = default;
ResourceData::ResourceData(ResourceData&&) noexcept = default;
ResourceData& ResourceData::operator=(ResourceData&&) noexcept = default;

const std::string& ResourceData::Id() const {
  return core_->id;
}
void ResourceData::SetId(std::string id) {
  // Only the separate ID field changes. The id attribute inside `current` keeps its old value, and
  // State() lays this field over it when it builds its result.
  core_->id = std::move(id);
}

cty::Value ResourceData::Get(std::string_view key) const {
  // A value in `configured` wins over `current`, but only for exactly this key: an entry for "a"
  // does not answer a read of "a.0". Set erases the entry of the key it writes.
  if (auto it = core_->configured.find(key); it != core_->configured.end()) return it->second;
  auto v = internal::ReadKey(*core_->info, core_->current, key, nullptr);
  if (v) return *std::move(v);
  // A key that cannot be read does not stop the callback: the message waits in `misuse` and the
  // caller goes on with an untyped null.
  core_->misuse.push_back(v.error());
  return cty::NullVal(cty::Type::Dynamic());
}

std::pair<cty::Value, bool> ResourceData::GetOk(std::string_view key) const {
  if (auto it = core_->configured.find(key); it != core_->configured.end()) {
    // A configured entry counts as set whatever it holds, even a zero value such as "" or false;
    // for other keys ReadKey decides.
    return {it->second, true};
  }
  bool set = false;
  auto v = internal::ReadKey(*core_->info, core_->current, key, &set);
  if (!v) {
    core_->misuse.push_back(v.error());
    return {cty::NullVal(cty::Type::Dynamic()), false};
  }
  return {*v, set};
}

std::string ResourceData::GetString(std::string_view key) const {
  return std::string(Get(key).AsString());
}
int64_t ResourceData::GetInt(std::string_view key) const {
  const cty::Value got = Get(key);
  // A null, which is also what Get returns for a bad key, reads as 0 without a second note; a
  // number that AsInt64 refuses is noted under its key and reads as 0 too.
  if (got.IsNull()) return 0;
  auto v = got.AsInt64();
  if (v) return *v;
  core_->misuse.push_back("\"" + std::string(key) + "\": " + v.error().String());
  return 0;
}
double ResourceData::GetFloat(std::string_view key) const {
  const cty::Value got = Get(key);
  if (got.IsNull()) return 0.0;
  auto v = got.AsDouble();
  if (v) return *v;
  core_->misuse.push_back("\"" + std::string(key) + "\": " + v.error().String());
  return 0.0;
}
bool ResourceData::GetBool(std::string_view key) const {
  return Get(key).AsBool();
}

std::vector<cty::Value> ResourceData::GetList(std::string_view key) const {
  cty::Value v = Get(key);
  // The elements are copied into the result, since `v` ends with this function.
  return {v.Elements().begin(), v.Elements().end()};
}

std::vector<std::string> ResourceData::GetStringList(std::string_view key) const {
  std::vector<std::string> out;
  for (const cty::Value& e : Get(key).Elements()) out.push_back(internal::PrimitiveText(e));
  return out;
}

std::map<std::string, std::string> ResourceData::GetStringMap(std::string_view key) const {
  std::map<std::string, std::string> out;
  cty::Value v = Get(key);
  auto keys = v.MapKeys();
  auto vals = v.Elements();
  // Keys and values come as two lists matched by position, so entry i of one belongs to entry i of
  // the other.
  for (size_t i = 0; i < keys.size(); ++i) out[keys[i]] = internal::PrimitiveText(vals[i]);
  return out;
}

Set ResourceData::GetSet(std::string_view key) const {
  auto target = internal::ResolveKey(core_->info->schema, key);
  // The hash follows the attribute's schema, so the set tells elements apart as the schema does. A
  // block or a key that does not resolve has no attribute schema and passes an empty function.
  SetHashFunc hash = target && target->schema ? SetHashFor(*target->schema) : SetHashFunc();
  return Set::FromValue(Get(key), std::move(hash));
}

// With a prior set {a, b} and a plan {b, c}, this calls remove(a), records {b}, calls add(c) and
// records {b, c}. Element b is in both sets and reaches neither callback.
Diagnostics ApplySetChange(ResourceData& d, std::string_view key, const SetElementFunc& remove,
                           const SetElementFunc& add) {
  if (!d.HasChange(key)) return {};
  auto target = internal::ResolveKey(d.core().info->schema, key);
  const SetHashFunc hash = target && target->schema ? SetHashFor(*target->schema) : SetHashFunc();
  // Both sides are taken before the first write, so the calls to Set below cannot change what is
  // being compared. They share one hash, as the differences and the intersection need the same
  // notion of equality.
  const auto [before, after] = d.GetChange(key);
  const Set prior = Set::FromValue(before, hash);
  const Set planned = Set::FromValue(after, hash);
  for (const cty::Value& element : prior.Difference(planned).List()) {
    if (auto diags = remove(element); diags.HasError()) return diags;
  }
  Set recorded = prior.Intersection(planned);
  // This write happens even when nothing is to be added. Set also marks the key as sent, so if the
  // first addition fails, the attribute already counts as written with the elements that stay.
  if (auto r = d.Set(key, recorded); !r) return ErrorDiag(r.error());
  for (const cty::Value& element : planned.Difference(prior).List()) {
    if (auto diags = add(element); diags.HasError()) return diags;
    // An element joins the record only after its add has succeeded; a failing one returns above
    // and is left out.
    recorded.Add(element);
    if (auto r = d.Set(key, recorded); !r) return ErrorDiag(r.error());
  }
  return {};
}

namespace {

// The value at `key` with unset and not-yet-known tops read as the zero value, so that "" and
// an absent value count as the same.
std::optional<cty::Value> Normalized(const internal::ResourceInfo& info, const cty::Value& root,
                                     std::string_view key) {
  auto target = internal::ResolveKey(info.schema, key);
  if (!target) return std::nullopt;
  auto v = root.At(target->path);
  cty::Value zero = target->schema ? internal::ZeroValue(*target->schema)
                                   : cty::NullVal(internal::BlockType(*target->block));
  // A path that leads nowhere counts as unset, just like a null. An unknown value is handed back
  // as it is, and Changed depends on that to see it.
  if (!v || v->IsNull()) return zero;
  return *v;
}

// Compares the normalized sides, so a prior 0 against a planned null is no change. A key missing
// from the schema is noted as misuse and reported as unchanged.
bool Changed(const DataCore& c, std::string_view key) {
  auto o = Normalized(*c.info, c.OldRoot(), key);
  auto n = Normalized(*c.info, c.NewRoot(), key);
  if (!o || !n) {
    c.misuse.push_back("\"" + std::string(key) + "\": no such attribute in the schema");
    return false;
  }
  // A new value that is unknown, or holds an unknown anywhere inside, counts as a change whatever
  // the old one was, because it may turn out different.
  if (!n->IsWhollyKnown()) return true;
  return !o->Equals(*n);
}

// Reads both sides through ReadKey, which shows an unknown as the zero value. For a prior "" and a
// planned unknown string the pair is therefore ("", "") although Changed says true; use
// NewValueKnown to tell the two apart.
std::pair<cty::Value, cty::Value> Change(const DataCore& c, std::string_view key) {
  auto o = internal::ReadKey(*c.info, c.OldRoot(), key, nullptr);
  auto n = internal::ReadKey(*c.info, c.NewRoot(), key, nullptr);
  cty::Value null = cty::NullVal(cty::Type::Dynamic());
  // At most one message is noted, the old side's when both fail; a side that failed is returned as
  // null.
  if (!o || !n) c.misuse.push_back(o ? n.error() : o.error());
  return {o ? *o : null, n ? *n : null};
}

// Set sends its failures through here. A TF_ACC that is present but empty counts as not set, and
// then the message goes back to the caller as an ordinary error.
std::expected<void, std::string> Fail(std::string msg) {
  // Under acceptance tests a failed write is a bug in the resource: stop loudly.
  if (const char* acc = std::getenv("TF_ACC"); acc != nullptr && *acc != '\0') {
    std::fprintf(stderr, "panic: ResourceData.Set: %s\n", msg.c_str());
    std::fflush(stderr);
    std::abort();
  }
  return std::unexpected(std::move(msg));
}

}  // namespace

bool ResourceData::HasChange(std::string_view key) const {
  return Changed(*core_, key);
}

std::pair<cty::Value, cty::Value> ResourceData::GetChange(std::string_view key) const {
  return Change(*core_, key);
}

// The new root is built aside and put in place only once the key has resolved, the value has
// conformed and the write has worked. A failed Set thus leaves `current`, the sent marks and
// `configured` untouched.
std::expected<void, std::string> ResourceData::Set(std::string_view key, const cty::Value& value) {
  auto target = internal::ResolveKey(core_->info->schema, key);
  if (!target) return Fail(target.error());
  auto conformed = target->schema ? internal::ConformAttr(value, *target->schema)
                                  : internal::ConformBlock(value, *target->block);
  if (!conformed) return Fail(std::string(key) + ": " + conformed.error());
  auto next = internal::SetAt(core_->current, target->path, *conformed);
  if (!next) return Fail(next.error());
  core_->current = std::move(*next);
  // Marks are kept per top-level attribute: writing "network_interface.0.network_id" marks
  // "network_interface". Without a dot, find gives npos and the whole key is taken.
  MarkSent(key.substr(0, key.find('.')));
  // Get and GetOk look in `configured` first, so an entry left here would hide the value just
  // written.
  if (auto it = core_->configured.find(key); it != core_->configured.end()) {
    core_->configured.erase(it);
  }
  return {};
}

std::expected<void, std::string> ResourceData::Set(std::string_view key, std::string_view value) {
  return Set(key, cty::StringVal(value));
}
// Without this overload a string literal would pick the bool one, since pointer to bool is a
// standard conversion and beats the user-defined one to string_view. A null pointer is written as
// "".
std::expected<void, std::string> ResourceData::Set(std::string_view key, const char* value) {
  return Set(key, cty::StringVal(value ? value : ""));
}
std::expected<void, std::string> ResourceData::Set(std::string_view key, const std::string& value) {
  return Set(key, cty::StringVal(value));
}
std::expected<void, std::string> ResourceData::Set(std::string_view key, bool value) {
  return Set(key, cty::BoolVal(value));
}
std::expected<void, std::string> ResourceData::Set(std::string_view key, double value) {
  return Set(key, cty::NumberFloatVal(value));
}
std::expected<void, std::string> ResourceData::Set(std::string_view key,
                                                   const std::vector<std::string>& value) {
  std::vector<cty::Value> elems;
  elems.reserve(value.size());
  for (const auto& s : value) elems.push_back(cty::StringVal(s));
  // The element type is named because an empty vector has no element to take it from.
  return Set(key, cty::ListVal(cty::Type::String(), std::move(elems)));
}
std::expected<void, std::string> ResourceData::Set(
    std::string_view key, const std::map<std::string, std::string>& value) {
  std::vector<std::pair<std::string, cty::Value>> entries;
  for (const auto& [k, v] : value) entries.emplace_back(k, cty::StringVal(v));
  return Set(key, cty::MapVal(cty::Type::String(), std::move(entries)));
}
std::expected<void, std::string> ResourceData::Set(std::string_view key, const schema::Set& value) {
  auto list = value.List();
  // The elements travel as a tuple, and the Value overload conforms that to the type the schema
  // gives the key.
  return Set(key, cty::TupleVal(std::move(list)));
}

void ResourceData::SetCloudState(std::string_view state) {
  core_->cloud_state = state;
}

const std::string& ResourceData::CloudState() const {
  return core_->cloud_state;
}

// The copy has a core of its own and no plan, so its reads start from State(), or from the empty
// object when the ID is empty. Misuse noted on the copy stays there and does not reach this
// object's list.
ResourceData ResourceData::ForRead() const {
  ResourceData out(core_->info, State());
  out.core_->timeouts = core_->timeouts;
  out.core_->meta = core_->meta;
  return out;
}

void ResourceData::MarkSent(std::string_view key) {
  core_->written.emplace(key);
}

std::chrono::nanoseconds ResourceData::Timeout(TimeoutKey key) const {
  return std::chrono::nanoseconds(core_->timeouts.Get(key));
}
bool ResourceData::IsNewResource() const {
  return core_->is_new;
}
void ResourceData::MarkNewResource() {
  core_->is_new = true;
}

cty::Value ResourceData::State() const {
  const auto& info = *core_->info;
  // No ID means no object, so clearing the ID in a callback is enough to make the state null,
  // whatever else was written.
  if (core_->id.empty()) return cty::NullVal(info.type);
  auto with_id = internal::SetAt(core_->current, cty::Path().Attr(internal::kIdName),
                                 cty::StringVal(core_->id));
  if (!with_id) {
    core_->misuse.push_back(with_id.error());
    // If the ID cannot be laid over the object, the rest is still returned and the reason is noted
    // as misuse.
    return internal::UnknownsToNull(core_->current);
  }
  return internal::UnknownsToNull(*with_id);
}

const Resource& ResourceData::resource() const {
  return *core_->info->resource;
}

// --- ResourceDiff ---

const std::string& ResourceDiff::Id() const {
  return core_.id;
}

cty::Value ResourceDiff::Get(std::string_view key) const {
  auto v = internal::ReadKey(*core_.info, core_.NewRoot(), key, nullptr);
  if (v) return *std::move(v);
  core_.misuse.push_back(v.error());
  return cty::NullVal(cty::Type::Dynamic());
}

std::pair<cty::Value, bool> ResourceDiff::GetOk(std::string_view key) const {
  bool set = false;
  auto v = internal::ReadKey(*core_.info, core_.NewRoot(), key, &set);
  if (!v) {
    core_.misuse.push_back(v.error());
    return {cty::NullVal(cty::Type::Dynamic()), false};
  }
  return {*v, set};
}

std::pair<cty::Value, cty::Value> ResourceDiff::GetChange(std::string_view key) const {
  return Change(core_, key);
}

bool ResourceDiff::HasChange(std::string_view key) const {
  return Changed(core_, key);
}

bool ResourceDiff::NewValueKnown(std::string_view key) const {
  auto target = internal::ResolveKey(core_.info->schema, key);
  if (!target) {
    core_.misuse.push_back(target.error());
    return false;
  }
  auto v = core_.NewRoot().At(target->path);
  // A path that leads nowhere counts as known, as there is no value to wait for. A collection with
  // a single unknown element counts as not known.
  return !v || v->IsWhollyKnown();
}

cty::Value ResourceDiff::GetConfigured(std::string_view key) const {
  auto target = internal::ResolveKey(core_.info->schema, key);
  if (!target) core_.misuse.push_back(target.error());
  if (!target || core_.config.IsNull() || !core_.config.IsKnown()) {
    return cty::NullVal(cty::Type::Dynamic());
  }
  // Read with At and not ReadKey, so a missing value stays null instead of becoming "" or 0.
  // ComputedWhenChanged needs that difference.
  auto v = core_.config.At(target->path);
  return v ? *v : cty::NullVal(cty::Type::Dynamic());
}

// Asking has an effect: a key answered with true is noted once in `relied_on`, which a const
// method can do because the core is held by reference. A false answer leaves no trace.
bool ResourceDiff::Renamed(std::string_view key) const {
  if (std::find(core_.renamed.begin(), core_.renamed.end(), key) == core_.renamed.end()) {
    return false;
  }
  auto& relied = core_.relied_on;
  if (std::find(relied.begin(), relied.end(), key) == relied.end()) relied.emplace_back(key);
  return true;
}

bool ResourceData::NewValueKnown(std::string_view key) const {
  auto target = internal::ResolveKey(core_->info->schema, key);
  if (!target) {
    core_->misuse.push_back(target.error());
    return false;
  }
  auto v = core_->NewRoot().At(target->path);
  return !v || v->IsWhollyKnown();
}

cty::Value ResourceDiff::GetPlanned(std::string_view key) const {
  auto target = internal::ResolveKey(core_.info->schema, key);
  if (!target) {
    core_.misuse.push_back(target.error());
    return cty::NullVal(cty::Type::Dynamic());
  }
  auto v = core_.NewRoot().At(target->path);
  return v ? *v : cty::NullVal(cty::Type::Dynamic());
}

namespace {
// The shared gate of SetNewComputed and SetNew: it lets through only computed attributes, refuses
// blocks (they have no attribute schema), and makes sure that `planned` is present before the
// callers dereference it.
std::expected<internal::KeyTarget, std::string> ComputedTarget(const DataCore& c,
                                                               std::string_view key) {
  auto target = internal::ResolveKey(c.info->schema, key);
  if (!target) return target;
  if (!target->schema || !target->schema->computed) {
    return std::unexpected("\"" + std::string(key) + "\" is not a computed attribute");
  }
  if (!c.planned) return std::unexpected("no planned change to modify");
  return target;
}
}  // namespace

std::expected<void, std::string> ResourceDiff::SetNewComputed(std::string_view key) {
  auto target = ComputedTarget(core_, key);
  if (!target) return std::unexpected(target.error());
  // The unknown carries the attribute's own type, so the planned object keeps its shape. The
  // result lands in the core this diff refers to, and on an error the plan stays as it was.
  auto next = internal::SetAt(*core_.planned, target->path,
                              cty::UnknownVal(internal::AttrType(*target->schema)));
  if (!next) return std::unexpected(next.error());
  core_.planned = std::move(*next);
  return {};
}

std::expected<void, std::string> ResourceDiff::SetNew(std::string_view key,
                                                      const cty::Value& value) {
  auto target = ComputedTarget(core_, key);
  if (!target) return std::unexpected(target.error());
  // The value is converted to the attribute's type first, and a value that does not fit is refused
  // before the plan is touched.
  auto conformed = internal::ConformAttr(value, *target->schema);
  if (!conformed) return std::unexpected(std::string(key) + ": " + conformed.error());
  auto next = internal::SetAt(*core_.planned, target->path, *conformed);
  if (!next) return std::unexpected(next.error());
  core_.planned = std::move(*next);
  return {};
}

std::expected<void, std::string> ResourceDiff::ForceNew(std::string_view key) {
  auto target = internal::ResolveKey(core_.info->schema, key);
  if (!target) return std::unexpected(target.error());
  // The change is judged at the moment of the call, so what is planned for the key afterwards is
  // not considered. An unchanged key adds nothing and is still a success; an unknown new value
  // counts as changed and forces the replacement.
  if (Changed(core_, key)) core_.forced.push_back(target->path);
  return {};
}

// The ready-made custom diffs (schema.h) on ResourceDiff.

CustomizeDiffFunc ValidateChange(
    std::string key,
    std::function<std::optional<std::string>(const cty::Value&, const cty::Value&, const Meta&)>
        fn) {
  return [key = std::move(key), fn = std::move(fn)](const Context&, ResourceDiff& d,
                                                    const Meta& meta) -> Diagnostics {
    // Nothing to compare until the new value is known (it is checked again at apply's plan).
    if (!d.NewValueKnown(key)) return {};
    auto [o, n] = d.GetChange(key);
    // `fn` runs whenever the new value is known, also when both sides are equal, so it must accept
    // an unchanged pair; unset sides arrive as zero values.
    if (auto err = fn(o, n, meta)) return ErrorDiag(*err);
    return {};
  };
}

CustomizeDiffFunc ComputedWhenChanged(std::vector<std::pair<std::string, std::string>> follows) {
  return
      [follows = std::move(follows)](const Context&, ResourceDiff& d, const Meta&) -> Diagnostics {
        // An empty ID means that there is no existing object yet, so there is no earlier computed
        // value that could have gone stale.
        if (d.Id().empty()) return {};
        for (const auto& [key, computed] : follows) {
          // For a pair (name, address), a changed name makes address unknown, unless the
          // configuration writes address itself; that value then stays in the plan.
          if (!d.HasChange(key) || !d.GetConfigured(computed).IsNull()) continue;
          if (auto r = d.SetNewComputed(computed); !r) return ErrorDiag(r.error());
        }
        return {};
      };
}

}  // namespace skelvane::schema
