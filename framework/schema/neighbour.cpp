// Where a declared neighbour (`Schema::neighbour`) is now: the names its renames gave it, as the
// run's ledger and the lasting notes of earlier runs tell them, and which of them the cloud holds.
// Written with the standard library's file system alone: a port to another system needs nothing
// here.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "framework/schema/plan.h"
#include "framework/schema/resource_data.h"

namespace skelvane::schema::internal {
namespace neighbour_detail {

// How many renames of one neighbour are followed at most: more is a loop of notes, not renames.
constexpr size_t kMaxRenames = 8;

bool Known(const cty::Value& v) {
  return v.IsKnown() && !v.IsNull();
}

// Each text of `v` (a text, or a list or set of texts) taken through `fn`.
template <class Fn>
cty::Value EachText(const cty::Value& v, Fn&& fn) {
  if (!Known(v)) return v;
  if (v.type() == cty::Type::String()) return cty::StringVal(fn(std::string(v.AsString())));
  if (!v.type().IsList() && !v.type().IsSet()) return v;
  std::vector<cty::Value> out;
  bool changed = false;
  for (const cty::Value& e : v.Elements()) {
    cty::Value now = EachText(e, fn);
    changed = changed || !now.RawEquals(e);
    out.push_back(std::move(now));
  }
  if (!changed) return v;
  const cty::Type& element = v.type().ElementType();
  return v.type().IsList() ? cty::ListVal(element, std::move(out))
                           : cty::SetVal(element, std::move(out));
}

}  // namespace neighbour_detail

const std::optional<std::string>& NameLedger::Lasting() const {
  std::call_once(lasting_once_, [this] {
    if (lasting_fn_) lasting_ = lasting_fn_();
  });
  return lasting_;
}

void NameLedger::Last(const Key& key, const std::string& to) {
  if (!Lasting()) {
    std::lock_guard lock(mu_);
    last_[key] = to;
    return;
  }
  // Written whole under another name, then moved into place: a reader sees all of it or none,
  // and the later rename of the same name wins.
  const std::string path = PathIn(*Lasting(), key);
  const std::string part = path + ".part" + std::to_string(std::random_device{}());
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out << "=" << to;
    if (!out.flush()) return;
  }
  std::error_code ec;
  std::filesystem::rename(part, path, ec);
  if (ec) std::filesystem::remove(part, ec);
}

std::optional<std::string> NameLedger::LastTo(const Key& key) const {
  if (!Lasting()) {
    std::lock_guard lock(mu_);
    const auto it = last_.find(key);
    if (it == last_.end()) return std::nullopt;
    return it->second;
  }
  std::ifstream in(PathIn(*Lasting(), key), std::ios::binary);
  std::string text;
  if (!in || !std::getline(in, text) || text.size() < 2 || text[0] != '=') return std::nullopt;
  return text.substr(1);
}

std::vector<std::string> NeighbourNames(const NameLedger* names, const Neighbour& n,
                                        const std::string& name) {
  std::vector<std::string> out{name};
  if (names == nullptr || !n.Declared() || !n.renamable) return out;
  while (out.size() <= neighbour_detail::kMaxRenames) {
    auto next = names->RenamedTo(n.type, out.back());
    if (!next || next->empty() || std::find(out.begin(), out.end(), *next) != out.end()) break;
    out.push_back(std::move(*next));
  }
  return out;
}

std::expected<std::string, std::string> NeighbourNow(const Context& ctx, const Meta& meta,
                                                     const NameLedger* names, const Neighbour& n,
                                                     const std::string& name) {
  const std::vector<std::string> all = NeighbourNames(names, n, name);
  if (all.size() == 1 || !n.held_by) return name;
  // The newest name the cloud holds: until a rename lands the neighbour keeps the one before.
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    auto held = n.held_by(ctx, *it, meta);
    if (!held) {
      return std::unexpected("cannot tell where the " + n.type + " \"" + name +
                             "\" is now: " + held.error());
    }
    if (*held) return *it;
  }
  return name;
}

const Schema* NeighbourAt(const SchemaMap& m, std::string_view key) {
  const size_t dot = key.find('.');
  const auto top = m.find(key.substr(0, dot));
  if (top == m.end()) return nullptr;
  if (dot == std::string_view::npos) return &top->second;
  if (!top->second.elem_resource) return nullptr;
  return NeighbourAt(top->second.elem_resource->schema, key.substr(dot + 1));
}

namespace neighbour_detail {

// `obj` with each followed neighbour that `schema`'s attributes name taken through `now`.
template <class Now>
cty::Value MovedAttrs(const SchemaMap& schema, cty::Value obj, const Now& now, Diagnostics& diags) {
  for (const auto& [key, s] : schema) {
    if (!Followed(s.neighbour) || !Known(obj)) continue;
    const cty::Value v = obj.GetAttr(key);
    const cty::Value moved = EachText(v, now(s.neighbour));
    if (!moved.RawEquals(v)) obj = WithAttr(obj, key, moved, diags);
  }
  return obj;
}

}  // namespace neighbour_detail

cty::Value WithNeighboursNow(const Context& ctx, const ResourceInfo& info, const cty::Value& state,
                             const Meta& meta, const NameLedger* names) {
  using neighbour_detail::Known;
  using neighbour_detail::MovedAttrs;
  if (names == nullptr || !Known(state) || !state.IsWhollyKnown()) return state;
  const auto now = [&](const Neighbour& n) {
    return [&](const std::string& name) {
      // A failed look-up leaves the name: the call that follows meets the cloud itself.
      return NeighbourNow(ctx, meta, names, n, name).value_or(name);
    };
  };
  Diagnostics unused;
  cty::Value out = MovedAttrs(info.schema, state, now, unused);
  // The fields of a block's elements, one level down.
  for (const auto& [key, s] : info.schema) {
    if (!s.IsBlock() || (s.type != ValueType::kSet && s.type != ValueType::kList)) continue;
    const cty::Value blocks = out.GetAttr(key);
    if (!Known(blocks)) continue;
    std::vector<cty::Value> elements;
    bool changed = false;
    for (const cty::Value& e : blocks.Elements()) {
      cty::Value element = MovedAttrs(s.elem_resource->schema, e, now, unused);
      changed = changed || !element.RawEquals(e);
      elements.push_back(std::move(element));
    }
    if (!changed) continue;
    const cty::Type& element = blocks.type().ElementType();
    cty::Value moved = s.type == ValueType::kSet ? cty::SetVal(element, std::move(elements))
                                                 : cty::ListVal(element, std::move(elements));
    out = WithAttr(out, key, moved, unused);
  }
  return unused.HasError() ? state : out;
}

}  // namespace skelvane::schema::internal

namespace skelvane::schema {

std::expected<std::string, std::string> ResourceData::NeighbourNow(const Context& ctx,
                                                                   std::string_view key,
                                                                   const std::string& name) const {
  const Schema* s = internal::NeighbourAt(core_->info->schema, key);
  if (s == nullptr || !s->neighbour.Declared()) {
    core_->misuse.push_back("\"" + std::string(key) + "\" declares no neighbour");
    return name;
  }
  return internal::NeighbourNow(ctx, core_->meta, core_->names, s->neighbour, name);
}

bool ResourceData::Follow(const Context& ctx, std::string_view key, std::string& name) const {
  auto now = NeighbourNow(ctx, key, name);
  if (!now || *now == name) return false;
  name = std::move(*now);
  return true;
}

std::vector<std::string> ResourceData::NeighbourNames(std::string_view key,
                                                      const std::string& name) const {
  const Schema* s = internal::NeighbourAt(core_->info->schema, key);
  if (s == nullptr || !s->neighbour.Declared()) {
    core_->misuse.push_back("\"" + std::string(key) + "\" declares no neighbour");
    return {name};
  }
  return internal::NeighbourNames(core_->names, s->neighbour, name);
}

namespace {

void AddDeclared(const SchemaMap& m, const std::string& prefix, nlohmann::json& out) {
  for (const auto& [name, s] : m) {
    if (s.elem_resource && prefix.empty()) AddDeclared(s.elem_resource->schema, name + ".", out);
    const Neighbour& n = s.neighbour;
    if (!n.Declared()) continue;
    out.push_back({{"path", prefix + name},
                   {"type", n.type},
                   {"attribute", n.attribute},
                   {"renamable", n.renamable},
                   {"carried", n.carried},
                   {"id", n.id},
                   {"followed", internal::Followed(n)}});
  }
}

}  // namespace

std::string NeighbourTable(const Provider& p) {
  nlohmann::json out = nlohmann::json::object();
  const auto add = [&out](const std::string& type, const Resource& r) {
    nlohmann::json declared = nlohmann::json::array();
    AddDeclared(r.schema, "", declared);
    if (!declared.empty()) out[type] = std::move(declared);
  };
  for (const auto& [type, r] : p.resources) add(type, r);
  for (const auto& [type, make] : p.lazy_resources) add(type, make());
  return out.dump(1) + "\n";
}

}  // namespace skelvane::schema
