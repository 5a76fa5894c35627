// The protocol side of the framework: decodes requests by the schema's implied types, runs the
// plan engine and the callbacks, and encodes answers and diagnostics.
#include "framework/schema/grpc_provider.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

#include "framework/cty/json.h"
#include "framework/cty/msgpack.h"
#include "framework/plugin/os.h"
#include "framework/schema/apply.h"
#include "framework/schema/names.h"
#include "framework/schema/neighbour.h"
#include "framework/schema/plan.h"
#include "framework/schema/read.h"
#include "framework/schema/resource_data.h"
#include "framework/schema/validate.h"

namespace skelvane::schema {

using internal::ResourceInfo;

namespace {

using RepeatedDiags = google::protobuf::RepeatedPtrField<tfplugin5::Diagnostic>;

void ToProto(const Diagnostics& diags, RepeatedDiags* out) {
  for (const Diagnostic& d : diags) {
    auto* pd = out->Add();
    pd->set_severity(d.IsError() ? tfplugin5::Diagnostic::ERROR : tfplugin5::Diagnostic::WARNING);
    pd->set_summary(d.summary);
    pd->set_detail(d.detail);
    if (!d.attribute_path.empty()) {
      auto* path = pd->mutable_attribute();
      for (const auto& st : d.attribute_path.steps()) {
        auto* s = path->add_steps();
        switch (st.kind) {
          case cty::PathStep::Kind::kAttr:
            s->set_attribute_name(st.name);
            break;
          case cty::PathStep::Kind::kKey:
            s->set_element_key_string(st.name);
            break;
          case cty::PathStep::Kind::kIndex:
            s->set_element_key_int(st.index);
            break;
        }
      }
    }
  }
}

void ToProto(const cty::Path& p, tfplugin5::AttributePath* out) {
  Diagnostics one(Diagnostic::Error("", "", p));
  RepeatedDiags tmp;
  ToProto(one, &tmp);
  *out = tmp.Get(0).attribute();
}

void AddError(RepeatedDiags* out, std::string summary, std::string detail = {}) {
  ToProto(ErrorDiag(std::move(summary), std::move(detail)), out);
}

std::expected<cty::Value, std::string> Decode(const tfplugin5::DynamicValue& dv,
                                              const cty::Type& t) {
  if (!dv.msgpack().empty()) {
    auto v = cty::DecodeMsgpack(dv.msgpack(), t);
    if (!v) return std::unexpected(v.error().String());
    return *v;
  }
  if (!dv.json().empty()) {
    auto v = cty::DecodeJson(dv.json(), t);
    if (!v) return std::unexpected(v.error().String());
    return *v;
  }
  return cty::NullVal(t);
}

bool Encode(const cty::Value& v, const cty::Type& t, tfplugin5::DynamicValue* out,
            RepeatedDiags* diags) {
  auto bytes = cty::EncodeMsgpack(v, t);
  if (!bytes) {
    AddError(diags, "Provider produced a value it cannot encode", bytes.error().String());
    return false;
  }
  out->set_msgpack(std::move(*bytes));
  return true;
}

// --- schema in protocol form ---

void FillBlock(const SchemaMap& m, bool resource, tfplugin5::Schema::Block* b);

void FillAttr(const std::string& name, const Schema& s, bool resource,
              tfplugin5::Schema::Block* b) {
  // An optional+computed list or set of blocks keeps what the read found where the
  // configuration has none: Terraform takes that only from a computed attribute, so it is told
  // of one (a list or set of objects, which the configuration still writes as blocks).
  if (resource && s.IsBlock() && s.optional && s.computed && s.type != ValueType::kObject) {
    auto* a = b->add_attributes();
    a->set_name(name);
    a->set_type(cty::TypeJson(internal::AttrType(s)));
    a->set_description(s.description);
    a->set_optional(true);
    a->set_computed(true);
    a->set_sensitive(s.sensitive);
    a->set_deprecated(!s.deprecated.empty());
    return;
  }
  if (s.IsBlock()) {
    auto* nb = b->add_block_types();
    nb->set_type_name(name);
    if (s.type == ValueType::kObject) {
      // A single block: present or absent, so both limits are 1 when it is required, else 0.
      nb->set_nesting(tfplugin5::Schema::NestedBlock::SINGLE);
      nb->set_min_items(s.required ? 1 : 0);
      nb->set_max_items(s.required ? 1 : 0);
    } else {
      nb->set_nesting(s.type == ValueType::kList ? tfplugin5::Schema::NestedBlock::LIST
                                                 : tfplugin5::Schema::NestedBlock::SET);
      // Absent optional blocks are fine whatever the minimum; a required one needs one.
      nb->set_min_items(s.required ? std::max(1, s.min_items) : 0);
      nb->set_max_items(s.max_items);
    }
    FillBlock(s.elem_resource->schema, resource, nb->mutable_block());
    if (!s.description.empty()) nb->mutable_block()->set_description(s.description);
    nb->mutable_block()->set_deprecated(!s.deprecated.empty());
    return;
  }
  auto* a = b->add_attributes();
  a->set_name(name);
  a->set_type(cty::TypeJson(internal::AttrType(s)));
  a->set_description(s.description);
  const bool has_default = s.default_value.has_value() || static_cast<bool>(s.default_func);
  bool required = s.required && !has_default;
  bool optional = s.optional || (s.required && has_default);
  bool computed = s.computed;
  // A default is planned where the configuration leaves the attribute out: Terraform accepts
  // that only from a computed attribute.
  if (resource && optional && has_default) computed = true;
  a->set_required(required);
  a->set_optional(optional);
  a->set_computed(computed);
  a->set_sensitive(s.sensitive);
  a->set_deprecated(!s.deprecated.empty());
}

void FillBlock(const SchemaMap& m, bool resource, tfplugin5::Schema::Block* b) {
  for (const auto& [name, s] : m) FillAttr(name, s, resource, b);
}

// A type's schema in protocol form, made from its definition alone: the answer needs none of
// the tables a call builds (BuildInfo), only `id` where the type lacks one, in its sorted place,
// and the `timeouts` block.
tfplugin5::Schema ResourceSchema(const Resource& r) {
  tfplugin5::Schema out;
  out.set_version(r.schema_version);
  auto* b = out.mutable_block();
  const std::string_view id = internal::kIdName;
  bool id_placed = r.schema.contains(id);
  for (const auto& [name, s] : r.schema) {
    if (!id_placed && name > id) {
      FillAttr(std::string(id), internal::IdSchema(), true, b);
      id_placed = true;
    }
    FillAttr(name, s, true, b);
  }
  if (!id_placed) FillAttr(std::string(id), internal::IdSchema(), true, b);
  b->set_description(r.description);
  b->set_deprecated(!r.deprecation_message.empty());
  if (r.timeouts) {
    auto* nb = b->add_block_types();
    nb->set_type_name(std::string(internal::kTimeoutsName));
    nb->set_nesting(tfplugin5::Schema::NestedBlock::SINGLE);
    FillBlock(internal::TimeoutsSchema(*r.timeouts), true, nb->mutable_block());
  }
  return out;
}

// The tables of a provider's types (schema with `id`, value type), each built on the first call
// that names its type, and the lazy types' definitions with them: the process starts in the
// same time whatever the number of types, and pays for the types it is asked about (Terraform
// starts a process per phase of a command and asks for the whole schema in one of them only).
class TypeTables {
 public:
  TypeTables(const std::map<std::string, Resource, std::less<>>& types,
             const std::map<std::string, ResourceFactory, std::less<>>& lazy,
             Context::Clock::duration shown_within)
      : types_(types), lazy_(lazy), shown_within_(shown_within) {}

  // Null when the provider has no such type.
  std::shared_ptr<const ResourceInfo> Get(std::string_view name) {
    std::lock_guard lock(mu_);
    if (auto it = built_.find(name); it != built_.end()) return it->second;
    const Resource* r = nullptr;
    if (auto type = types_.find(name); type != types_.end()) {
      r = &type->second;
    } else if (auto make = lazy_.find(name); make != lazy_.end()) {
      r = &made_.emplace(std::string(name), make->second()).first->second;
    } else {
      return nullptr;
    }
    auto info = internal::BuildInfo(*r, true, std::string(name), shown_within_);
    built_.emplace(std::string(name), info);
    return info;
  }

  // A type's definition, like Get's but without its tables: a lazy type not made yet is made
  // for the caller alone and not kept. The schema answer needs every type once, and a process
  // that answers it rarely needs them again.
  std::shared_ptr<const Resource> Peek(std::string_view name) {
    std::unique_lock lock(mu_);
    if (auto it = built_.find(name); it != built_.end())
      return std::shared_ptr<const Resource>(it->second, it->second->resource);
    if (auto type = types_.find(name); type != types_.end())
      return std::shared_ptr<const Resource>(std::shared_ptr<void>(), &type->second);
    auto make = lazy_.find(name);
    if (make == lazy_.end()) return nullptr;
    const ResourceFactory factory = make->second;
    lock.unlock();
    return std::make_shared<const Resource>(factory());
  }

  // Every type name, in order.
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (const auto& [name, r] : types_) out.push_back(name);
    for (const auto& [name, make] : lazy_) out.push_back(name);
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  const std::map<std::string, Resource, std::less<>>& types_;
  const std::map<std::string, ResourceFactory, std::less<>>& lazy_;
  const Context::Clock::duration shown_within_;
  std::mutex mu_;
  std::map<std::string, Resource, std::less<>> made_;  // the lazy types made so far
  std::map<std::string, std::shared_ptr<const ResourceInfo>, std::less<>> built_;
};

// A type's definition, by name.
using TypeByName = std::function<std::shared_ptr<const Resource>(const std::string& name)>;
// Checks the provider's settings and every type (see InternalValidate).
Diagnostics CheckProvider(const Provider& p, const TypeByName& resource,
                          const TypeByName& data_source);

// The provider's side of the protocol: one method per call Terraform makes, each decoding its
// request, running the step on decoded values and encoding the answer. The class is as long as
// the protocol has calls; each method is short.
class GrpcProvider final : public plugin::ProviderServer {
 public:
  explicit GrpcProvider(std::shared_ptr<const Provider> p)
      : p_(std::move(p)),
        provider_type_(internal::BlockType(p_->schema)),
        resources_(p_->resources, p_->lazy_resources, p_->shown_within),
        data_sources_(p_->data_sources, p_->lazy_data_sources, p_->shown_within) {}

  plugin::RpcStatus GetSchema(const Context&, const tfplugin5::GetProviderSchema::Request&,
                              tfplugin5::GetProviderSchema::Response* resp) override {
    // Built into the answer itself and not kept: Terraform asks once per command, and this
    // answer is the largest the provider gives. The definitions check visits every type once;
    // each is put into the answer on the way, a lazy one made for it alone (Peek) and let go.
    auto answer = [](TypeTables& types, auto* schemas) {
      return [&types, schemas](const std::string& name) {
        auto r = types.Peek(name);
        (*schemas)[name] = ResourceSchema(*r);
        return r;
      };
    };
    FillBlock(p_->schema, false, resp->mutable_provider()->mutable_block());
    resp->mutable_server_capabilities()->set_get_provider_schema_optional(true);
    ToProto(CheckProvider(*p_, answer(resources_, resp->mutable_resource_schemas()),
                          answer(data_sources_, resp->mutable_data_source_schemas())),
            resp->mutable_diagnostics());
    return plugin::RpcStatus::Ok();
  }

  plugin::RpcStatus PrepareProviderConfig(
      const Context&, const tfplugin5::PrepareProviderConfig::Request& req,
      tfplugin5::PrepareProviderConfig::Response* resp) override {
    auto config = DecodeOr(req.config(), provider_type_, resp->mutable_diagnostics());
    if (!config) return plugin::RpcStatus::Ok();
    auto filled = internal::FillDefaults(p_->schema, *config);
    if (!filled) {
      ToProto(filled.error(), resp->mutable_diagnostics());
      return plugin::RpcStatus::Ok();
    }
    ToProto(internal::Validate(p_->schema, *filled, false), resp->mutable_diagnostics());
    // Terraform takes no prepared configuration (it logs a warning where the answer's differs
    // from what it sent): the one sent goes back as it is, and the defaults (values of the
    // environment, secrets among them) stay with the configure step.
    *resp->mutable_prepared_config() = req.config();
    return plugin::RpcStatus::Ok();
  }

  plugin::RpcStatus ValidateResourceTypeConfig(
      const Context&, const tfplugin5::ValidateResourceTypeConfig::Request& req,
      tfplugin5::ValidateResourceTypeConfig::Response* resp) override {
    ValidateWith(resources_, req.type_name(), req.config(), resp->mutable_diagnostics());
    return plugin::RpcStatus::Ok();
  }

  plugin::RpcStatus ValidateDataSourceConfig(
      const Context&, const tfplugin5::ValidateDataSourceConfig::Request& req,
      tfplugin5::ValidateDataSourceConfig::Response* resp) override {
    ValidateWith(data_sources_, req.type_name(), req.config(), resp->mutable_diagnostics());
    return plugin::RpcStatus::Ok();
  }

  plugin::RpcStatus UpgradeResourceState(const Context& ctx,
                                         const tfplugin5::UpgradeResourceState::Request& req,
                                         tfplugin5::UpgradeResourceState::Response* resp) override {
    auto* diags = resp->mutable_diagnostics();
    auto info = Find(resources_, req.type_name(), diags);
    if (!info) return plugin::RpcStatus::Ok();
    if (req.raw_state().json().empty()) {
      if (!req.raw_state().flatmap().empty()) {
        AddError(diags, "Unsupported state format",
                 "states written by Terraform 0.11 or older cannot be read by this provider");
        return plugin::RpcStatus::Ok();
      }
      Encode(cty::NullVal(info->type), info->type, resp->mutable_upgraded_state(), diags);
      return plugin::RpcStatus::Ok();
    }
    auto v = internal::UpgradeState(ctx, *info, req.version(), req.raw_state().json(), meta());
    if (!v) {
      ToProto(v.error(), diags);
      return plugin::RpcStatus::Ok();
    }
    Encode(*v, info->type, resp->mutable_upgraded_state(), diags);
    return plugin::RpcStatus::Ok();
  }

  plugin::RpcStatus Configure(const Context& ctx, const tfplugin5::Configure::Request& req,
                              tfplugin5::Configure::Response* resp) override {
    auto* diags = resp->mutable_diagnostics();
    auto config = DecodeOr(req.config(), provider_type_, diags);
    if (!config) return plugin::RpcStatus::Ok();
    auto filled = internal::FillDefaults(p_->schema, *config);
    if (!filled) {
      ToProto(filled.error(), diags);
      return plugin::RpcStatus::Ok();
    }
    if (!p_->configure) return plugin::RpcStatus::Ok();
    Resource as_resource;
    as_resource.schema = p_->schema;
    ResourceData d(as_resource, *filled);
    auto m = p_->configure(ctx, d);
    if (!m) {
      ToProto(m.error(), diags);
      return plugin::RpcStatus::Ok();
    }
    if (p_->name_scope) names_.SetScope(p_->name_scope(d));
    if (p_->shared_clock) {
      names_.SetClock(
          [p = p_, meta = *m](Context::Clock::time_point at) { return p->shared_clock(meta, at); });
    }
    std::lock_guard lock(mu_);
    meta_ = std::move(*m);
    return plugin::RpcStatus::Ok();
  }

  plugin::RpcStatus ReadResource(const Context& ctx, const tfplugin5::ReadResource::Request& req,
                                 tfplugin5::ReadResource::Response* resp) override {
    auto* diags = resp->mutable_diagnostics();
    auto info = Find(resources_, req.type_name(), diags);
    if (!info) return plugin::RpcStatus::Ok();
    auto state = DecodeOr(req.current_state(), info->type, diags);
    if (!state) return plugin::RpcStatus::Ok();
    Placed(req.private_());
    auto r = internal::Read(ctx, info, *state, req.private_(), meta(), &names_);
    ToProto(r.diags, diags);
    Encode(r.new_state, info->type, resp->mutable_new_state(), diags);
    resp->set_private_(Placing(r, *info, req.private_()));
    return plugin::RpcStatus::Ok();
  }

  plugin::RpcStatus PlanResourceChange(const Context& ctx,
                                       const tfplugin5::PlanResourceChange::Request& req,
                                       tfplugin5::PlanResourceChange::Response* resp) override {
    resp->set_legacy_type_system(true);
    auto* diags = resp->mutable_diagnostics();
    auto info = Find(resources_, req.type_name(), diags);
    if (!info) return plugin::RpcStatus::Ok();
    auto prior = DecodeOr(req.prior_state(), info->type, diags);
    auto proposed = DecodeOr(req.proposed_new_state(), info->type, diags);
    auto config = DecodeOr(req.config(), info->type, diags);
    if (!prior || !proposed || !config) return plugin::RpcStatus::Ok();
    Placed(req.prior_private());
    auto r =
        internal::Plan(ctx, info, *prior, *proposed, *config, req.prior_private(), meta(), &names_);
    ToProto(r.diags, diags);
    if (r.diags.HasError()) return plugin::RpcStatus::Ok();
    Encode(r.planned, info->type, resp->mutable_planned_state(), diags);
    for (const auto& p : r.requires_replace) ToProto(p, resp->add_requires_replace());
    // The plan finds nothing: the object is where the state had it.
    resp->set_planned_private(
        p_->place ? internal::WithPlace(r.planned_private, internal::PlaceOf(req.prior_private()))
                  : std::move(r.planned_private));
    return plugin::RpcStatus::Ok();
  }

  plugin::RpcStatus ApplyResourceChange(const Context& ctx,
                                        const tfplugin5::ApplyResourceChange::Request& req,
                                        tfplugin5::ApplyResourceChange::Response* resp) override {
    resp->set_legacy_type_system(true);
    auto* diags = resp->mutable_diagnostics();
    auto info = Find(resources_, req.type_name(), diags);
    if (!info) return plugin::RpcStatus::Ok();
    auto prior = DecodeOr(req.prior_state(), info->type, diags);
    auto planned = DecodeOr(req.planned_state(), info->type, diags);
    auto config = DecodeOr(req.config(), info->type, diags);
    if (!prior || !planned || !config) return plugin::RpcStatus::Ok();
    Placed(req.planned_private());
    auto r = internal::Apply(ctx, info, *prior, *planned, *config, req.planned_private(), meta(),
                             &names_);
    ToProto(r.diags, diags);
    Encode(r.new_state, info->type, resp->mutable_new_state(), diags);
    resp->set_private_(Placing(r, *info, req.planned_private()));
    return plugin::RpcStatus::Ok();
  }

  plugin::RpcStatus ImportResourceState(const Context& ctx,
                                        const tfplugin5::ImportResourceState::Request& req,
                                        tfplugin5::ImportResourceState::Response* resp) override {
    auto* diags = resp->mutable_diagnostics();
    auto info = Find(resources_, req.type_name(), diags);
    if (!info) return plugin::RpcStatus::Ok();
    auto r = internal::Import(ctx, info, req.id(), meta());
    ToProto(r.diags, diags);
    if (r.diags.HasError()) return plugin::RpcStatus::Ok();
    auto* imported = resp->add_imported_resources();
    imported->set_type_name(req.type_name());
    Encode(r.new_state, info->type, imported->mutable_state(), diags);
    imported->set_private_(Placing(r, *info, {}));
    return plugin::RpcStatus::Ok();
  }

  plugin::RpcStatus ReadDataSource(const Context& ctx,
                                   const tfplugin5::ReadDataSource::Request& req,
                                   tfplugin5::ReadDataSource::Response* resp) override {
    auto* diags = resp->mutable_diagnostics();
    auto info = Find(data_sources_, req.type_name(), diags);
    if (!info) return plugin::RpcStatus::Ok();
    auto config = DecodeOr(req.config(), info->type, diags);
    if (!config) return plugin::RpcStatus::Ok();
    auto r = internal::ReadDataSource(ctx, info, *config, meta());
    ToProto(r.diags, diags);
    if (r.diags.HasError()) return plugin::RpcStatus::Ok();
    Encode(r.new_state, info->type, resp->mutable_state(), diags);
    return plugin::RpcStatus::Ok();
  }

 private:
  // Tells the provider where the object whose private data Terraform handed in was found last.
  void Placed(std::string_view private_bytes) const {
    if (!p_->placed) return;
    if (const std::string place = internal::PlaceOf(private_bytes); !place.empty()) {
      p_->placed(meta(), place);
    }
  }

  // The private data of `r`, with where its object was found: where the provider's calls go now
  // when the call found it, else where `before` had it.
  std::string Placing(internal::ApplyResult& r, const internal::ResourceInfo& info,
                      std::string_view before) const {
    if (!p_->place) return std::move(r.private_bytes);
    std::string place;
    if (!r.diags.HasError() && !r.new_state.IsNull()) place = p_->place(meta(), *info.resource);
    if (place.empty()) place = internal::PlaceOf(before);
    return internal::WithPlace(r.private_bytes, place);
  }

  Meta meta() const {
    std::lock_guard lock(mu_);
    return meta_;
  }

  static std::shared_ptr<const ResourceInfo> Find(TypeTables& m, const std::string& name,
                                                  RepeatedDiags* diags) {
    auto info = m.Get(name);
    if (!info) AddError(diags, "Unknown type", "this provider has no type \"" + name + "\"");
    return info;
  }

  static std::optional<cty::Value> DecodeOr(const tfplugin5::DynamicValue& dv, const cty::Type& t,
                                            RepeatedDiags* diags) {
    auto v = Decode(dv, t);
    if (!v) {
      AddError(diags, "Invalid value from Terraform", v.error());
      return std::nullopt;
    }
    return *v;
  }

  void ValidateWith(TypeTables& m, const std::string& name, const tfplugin5::DynamicValue& dv,
                    RepeatedDiags* diags) {
    auto info = Find(m, name, diags);
    if (!info) return;
    auto config = DecodeOr(dv, info->type, diags);
    if (!config) return;
    ToProto(internal::Validate(info->schema, *config, info->has_timeouts), diags);
  }

  std::shared_ptr<const Provider> p_;
  cty::Type provider_type_;
  TypeTables resources_, data_sources_;
  // What this run's applies did to names others look up, and the renames it learnt of, shared
  // with the run's other processes; no other run reads it.
  internal::NameLedger names_{[] { return plugin::os::HostRunFolder("skelvane-names"); }};
  mutable std::mutex mu_;
  Meta meta_;
};

// --- definition checks ---

// `set_element`: `m` is the object of a set of blocks (where elements are matched, not indexed).
void CheckMap(const SchemaMap& m, const std::string& where, bool resource, Diagnostics& out,
              bool set_element = false) {
  for (const auto& [name, s] : m) {
    const std::string at = where + name;
    auto bad = [&](const std::string& why) {
      out.AddError("Invalid schema", "\"" + at + "\": " + why);
    };
    if (name.empty() ||
        name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != std::string::npos)
      bad("names are lower-case letters, digits and _");
    if (s.type == ValueType::kInvalid) bad("no type");
    if (!s.optional && !s.required && !s.computed) bad("one of optional, required or computed");
    if (s.optional && s.required) bad("optional and required at once");
    if (s.required && s.computed) bad("required and computed at once");
    if (s.computed && !s.optional && (s.default_value || s.default_func)) {
      bad("a computed-only attribute cannot have a default");
    }
    if (s.computed && !s.optional && s.force_new) bad("a computed-only attribute cannot force new");
    if (s.max_items > 0 && s.min_items > s.max_items) bad("min_items above max_items");
    if (s.elem && s.elem_resource) bad("both an element schema and a nested resource");
    for (const Agreement& a : s.agreements) {
      const bool siblings = std::ranges::all_of(
          a.with, [&](const std::string& w) { return w != name && m.contains(w); });
      if (!a.check || !siblings) bad("an agreement is a check with other attributes beside it");
    }
    if (!s.alternate_of.empty()) {
      const auto other = m.find(s.alternate_of);
      if (other == m.end() || other->first == name || !other->second.optional) {
        bad("its alternate must be another optional attribute of the same block");
      }
    }
    const Neighbour& n = s.neighbour;
    if (!n.Declared() && (n.renamable || !n.id.empty() || n.held_by || !n.attribute.empty() ||
                          !n.carried || n.holding)) {
      bad("a neighbour's rules go with its type");
    }
    if (n.Declared() && n.attribute.empty()) bad("a neighbour names the attribute it is there");
    if (!n.id.empty()) {
      const auto id = m.find(n.id);
      // The resource's own attributes, or those of one of its sets of blocks.
      const auto depth = std::count(where.begin(), where.end(), '.');
      if (!resource || depth != (set_element ? 2 : 1)) {
        bad("a name for an ID is an attribute of the resource or of one of its sets of blocks");
      } else if (id == m.end() || id->first == name || !s.optional || !id->second.optional ||
                 s.type != ValueType::kString || id->second.type != ValueType::kString) {
        bad("the ID a name stands for must be another optional text of the same block");
      }
    }
    const bool texts = s.type == ValueType::kString ||
                       ((s.type == ValueType::kList || s.type == ValueType::kSet) && s.elem &&
                        s.elem->type == ValueType::kString);
    if (n.Declared() && !texts) bad("a neighbour is named by a text or a list or set of texts");
    if (n.Declared() && (!resource || std::count(where.begin(), where.end(), '.') > 2)) {
      bad("a neighbour is named by the resource or by one of its blocks");
    }
    if ((!s.alternate_of.empty() || s.stands_for) && !set_element) {
      bad("alternates and fields that stand for an imported value are matched in set blocks only");
    }
    if (!s.required_at_create.empty() &&
        (!resource || std::count(where.begin(), where.end(), '.') > 2 || !s.optional ||
         s.IsBlock())) {
      bad("only an optional attribute of the resource, or of the elements of one of its blocks, "
          "can be required at create");
    }
    if (s.contradicted_by && !s.write_only) bad("only a write-only value can be contradicted");
    // Below the top a write-only value is only kept: the values an import records (those that
    // force new, whole blocks, values a report may contradict) are the resource's own.
    if (s.write_only && std::count(where.begin(), where.end(), '.') != 1 &&
        (s.IsBlock() || s.force_new || s.contradicted_by)) {
      bad("write-only blocks, and write-only values that force new or that a report may "
          "contradict, are recorded at the top of a resource only");
    }
    if (s.empty_text_acts && (s.type != ValueType::kString || !s.optional || !s.computed ||
                              s.default_value || s.default_func)) {
      bad("an empty text that the update acts on is for an optional, computed text only");
    }
    if (s.elem_resource) {
      CheckMap(s.elem_resource->schema, at + ".", resource, out, s.type == ValueType::kSet);
    }
    if (!resource && (s.computed || s.force_new)) bad("provider settings cannot be computed");
  }
}

}  // namespace

namespace {

void CheckResource(const std::string& name, const Resource& r, Diagnostics& out) {
  CheckMap(r.schema, name + ".", true, out);
  if (!r.create || !r.read || !r.del) {
    out.AddError("Invalid schema", "\"" + name + "\": create, read and delete are required");
  }
  if (!r.name_attribute.empty()) {
    const auto it = r.schema.find(r.name_attribute);
    if (it == r.schema.end() || it->second.type != ValueType::kString || it->second.IsBlock()) {
      out.AddError("Invalid schema",
                   "\"" + name + "\": the name attribute must be a text of the resource");
    }
  }
  // What the ID is made of is an attribute the plan compares; one taken in any order, a list or
  // set of primitives.
  std::vector<IdPart> id_parts = r.id_parts;
  if (!r.id_attribute.empty()) id_parts.push_back({.attribute = r.id_attribute});
  for (const IdPart& part : id_parts) {
    const auto it = r.schema.find(part.attribute);
    const Schema* s = it == r.schema.end() || it->second.IsBlock() ? nullptr : &it->second;
    const bool of_primitives =
        s != nullptr && (s->type == ValueType::kList || s->type == ValueType::kSet) && s->elem &&
        (s->elem->type == ValueType::kString || s->elem->type == ValueType::kInt ||
         s->elem->type == ValueType::kFloat || s->elem->type == ValueType::kBool);
    if (s == nullptr) {
      out.AddError("Invalid schema", "\"" + name + "." + part.attribute +
                                         "\": what the ID is made of must be an attribute of the "
                                         "resource");
    } else if (part.any_order && !of_primitives) {
      out.AddError("Invalid schema", "\"" + name + "." + part.attribute +
                                         "\": an ID part taken in any order must be a list or set "
                                         "of texts, numbers or flags");
    }
  }
  if (r.member_attributes.empty() != !r.members_differ) {
    out.AddError("Invalid schema",
                 "\"" + name + "\": member attributes and their look-up go together");
  }
  for (const std::string& an : r.member_attributes) {
    const auto it = r.schema.find(an);
    if (it == r.schema.end() || it->second.IsBlock() || !r.update) {
      out.AddError("Invalid schema", "\"" + name + "." + an +
                                         "\": a member attribute is an attribute the update "
                                         "changes");
    }
  }
  if (!r.update) {
    for (const auto& [an, s] : r.schema) {
      if (!s.force_new && (s.optional || s.required) && !(s.computed && !s.optional)) {
        out.AddError("Invalid schema",
                     "\"" + name + "." + an + "\": without an update step it must force new");
      }
    }
  }
}

void CheckDataSource(const std::string& name, const Resource& r, Diagnostics& out) {
  CheckMap(r.schema, name + ".", true, out);
  if (!r.read) out.AddError("Invalid schema", "\"" + name + "\": a data source needs read");
}

// Checks every type of one kind, made and lazy alike, each as `type` gives it; a name in both
// maps is an error.
void CheckKind(const std::map<std::string, Resource, std::less<>>& made,
               const std::map<std::string, ResourceFactory, std::less<>>& lazy,
               const TypeByName& type,
               void (*check)(const std::string&, const Resource&, Diagnostics&), Diagnostics& out) {
  for (const auto& [name, r] : made) check(name, *type(name), out);
  for (const auto& [name, make] : lazy) {
    if (made.contains(name)) {
      out.AddError("Invalid schema", "\"" + name + "\" is declared twice");
      continue;
    }
    check(name, *type(name), out);
  }
}

// What the framework does with a declared neighbour needs of the type it names: that the provider
// has it, that it has the attribute, and, for a renamable one, that its applies note the renames
// of that attribute (its name or ID attribute); a renamable name with no ID beside it, which the
// cloud carries over, needs a look-up too, or the framework cannot tell where it is now.
void CheckNeighbour(const std::string& at, const Neighbour& n, const TypeByName& resource,
                    const std::function<bool(const std::string&)>& has_type, Diagnostics& out) {
  auto bad = [&](const std::string& why) {
    out.AddError("Invalid schema", "\"" + at + "\": " + why);
  };
  if (!has_type(n.type)) {
    bad("the neighbour " + n.type +
        " names no resource type of the provider: declare only objects of its own types");
    return;
  }
  const std::shared_ptr<const Resource> other = resource(n.type);
  if (!other->schema.contains(n.attribute) && n.attribute != internal::kIdName) {
    bad("the neighbour " + n.type + " has no attribute " + n.attribute);
    return;
  }
  if (!n.renamable) return;
  const std::string& renamed =
      other->name_attribute.empty() ? other->id_attribute : other->name_attribute;
  if (renamed.empty()) {
    bad("the neighbour " + n.type +
        " renames nothing in place (it declares no name_attribute "
        "or id_attribute): it is not renamable");
  } else if (renamed != n.attribute) {
    bad("names " + n.type + " by " + n.attribute + ", but its renames change " + renamed +
        ": the framework never learns of a rename of " + n.attribute);
  }
  if (n.id.empty() && n.carried && !n.held_by) {
    bad("a renamable name with no ID beside it needs a look-up (held_by): without one the "
        "framework cannot tell where the neighbour is now, and follows none of its renames");
  }
}

// A neighbour that holds the object (`Neighbour::holding`) is one the framework follows, named at
// the top of the resource: where a read finds neither, its look-up tells whether a name is held.
void CheckHolding(const std::string& at, const Neighbour& n, bool top, Diagnostics& out) {
  if (!n.holding) return;
  if (!top || !internal::Followed(n)) {
    out.AddError("Invalid schema",
                 "\"" + at +
                     "\": a neighbour that holds the object is a renamable name at the "
                     "top of the resource, carried over, with a look-up and no ID beside it");
  }
}

void CheckNeighbours(const Provider& p, const TypeByName& resource, Diagnostics& out) {
  const auto has_type = [&p](const std::string& type) {
    return p.resources.contains(type) || p.lazy_resources.contains(type);
  };
  const auto check = [&](const std::string& name) {
    const std::shared_ptr<const Resource> r = resource(name);
    for (const auto& [key, s] : r->schema) {
      if (s.neighbour.Declared()) {
        CheckNeighbour(name + "." + key, s.neighbour, resource, has_type, out);
        CheckHolding(name + "." + key, s.neighbour, true, out);
      }
      if (!s.elem_resource) continue;
      for (const auto& [field, f] : s.elem_resource->schema) {
        if (f.neighbour.Declared()) {
          CheckNeighbour(name + "." + key + "." + field, f.neighbour, resource, has_type, out);
          CheckHolding(name + "." + key + "." + field, f.neighbour, false, out);
        }
      }
    }
  };
  for (const auto& [name, r] : p.resources) check(name);
  for (const auto& [name, make] : p.lazy_resources) {
    if (!p.resources.contains(name)) check(name);
  }
}

Diagnostics CheckProvider(const Provider& p, const TypeByName& resource,
                          const TypeByName& data_source) {
  Diagnostics out;
  CheckMap(p.schema, "provider.", false, out);
  // Each type made once for the check: the neighbours' checks look at the types they name.
  std::map<std::string, std::shared_ptr<const Resource>, std::less<>> made;
  const TypeByName once = [&made, &resource](const std::string& name) {
    auto& r = made[name];
    if (!r) r = resource(name);
    return r;
  };
  CheckKind(p.resources, p.lazy_resources, once, CheckResource, out);
  CheckKind(p.data_sources, p.lazy_data_sources, data_source, CheckDataSource, out);
  if (!out.HasError()) CheckNeighbours(p, once, out);
  return out;
}

}  // namespace

Diagnostics InternalValidate(const Provider& p) {
  auto type = [](const std::map<std::string, Resource, std::less<>>& made,
                 const std::map<std::string, ResourceFactory, std::less<>>& lazy) {
    return [&made, &lazy](const std::string& name) -> std::shared_ptr<const Resource> {
      if (auto it = made.find(name); it != made.end())
        return std::shared_ptr<const Resource>(std::shared_ptr<void>(), &it->second);
      return std::make_shared<const Resource>(lazy.at(name)());
    };
  };
  return CheckProvider(p, type(p.resources, p.lazy_resources),
                       type(p.data_sources, p.lazy_data_sources));
}

std::unique_ptr<plugin::ProviderServer> NewProviderServer(std::shared_ptr<const Provider> p) {
  return std::make_unique<GrpcProvider>(std::move(p));
}

}  // namespace skelvane::schema
