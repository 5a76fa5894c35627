// Plans with the classic semantics: computed values unknown until known, defaults, force-new
// paths, state functions and diff suppression. The apply is in apply.cpp, the reads in read.cpp.
#include "framework/schema/plan.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include "framework/schema/neighbour.h"
#include "framework/schema/read.h"
#include "framework/schema/rename.h"
#include "framework/schema/resource_data.h"
#include "framework/schema/set.h"

namespace skelvane::schema::internal {

namespace {

// `to` (private data) with the neighbour notes of `from` (Private::former_names, renames_from,
// the choice's moment, unheld neighbours) that `to` does not hold itself.
std::string KeepNeighbourNotes(std::string_view from, std::string to) {
  if (!HasNeighbourNotes(from)) return to;
  const Private notes = DecodePrivate(from);
  Private p = DecodePrivate(to);
  if (p.former_names.empty()) p.former_names = notes.former_names;
  if (!p.renames_from.Set()) p.renames_from = notes.renames_from;
  if (p.named_at == 0 && p.named_by == 0) p.SetNamed(notes.Named());
  if (p.unheld_neighbours.empty()) p.unheld_neighbours = notes.unheld_neighbours;
  return EncodePrivate(p);
}

bool HasForceNew(const SchemaMap& m) {
  for (const auto& [n, s] : m) {
    if (s.force_new) return true;
    if (s.elem_resource && HasForceNew(s.elem_resource->schema)) return true;
  }
  return false;
}

// A block element holds nothing the service answers: every value in it is unset (null or the
// zero value), except under write-only schemas, which the service never answers anyway.
bool HoldsNothingAnswered(const SchemaMap& m, const cty::Value& element) {
  if (element.IsNull()) return true;
  for (const auto& [name, s] : m) {
    if (s.write_only || !element.type().HasAttribute(name)) continue;
    const cty::Value v = element.GetAttr(name);
    if (v.IsNull()) continue;
    if (s.IsBlock() && s.type == ValueType::kObject) {
      if (!HoldsNothingAnswered(s.elem_resource->schema, v)) return false;
      continue;
    }
    if (!IsZeroValue(v)) return false;
  }
  return true;
}

// A value of an attribute differs from its prior in a way that forces replacement.
bool Differs(const cty::Value& prior, const cty::Value& planned) {
  if (!planned.IsWhollyKnown()) return true;
  return !prior.Equals(planned);
}

// The force-new fields of a block element, as text: two elements with the same text need no
// replacement between them.
void ForceNewText(const cty::Value& v, const SchemaMap& m, std::string& out) {
  if (v.IsNull() || !v.IsKnown()) {
    out += '~';
    return;
  }
  for (const auto& [name, s] : m) {
    cty::Value a = v.GetAttr(name);
    if (s.force_new) {
      out += name;
      out += '=';
      out += std::to_string(HashValue(a));
      out += ';';
    } else if (s.type == ValueType::kObject && s.elem_resource) {
      out += name + "=<";
      ForceNewText(a, s.elem_resource->schema, out);
      out += ">;";
    } else if (s.elem_resource && HasForceNew(s.elem_resource->schema) && a.IsKnown() &&
               !a.IsNull()) {
      std::vector<std::string> parts;
      for (const auto& e : a.Elements()) {
        std::string p;
        ForceNewText(e, s.elem_resource->schema, p);
        parts.push_back(std::move(p));
      }
      if (s.type == ValueType::kSet) std::sort(parts.begin(), parts.end());
      out += name + "=[";
      for (const auto& p : parts) out += p + ",";
      out += "];";
    }
  }
}

// The resource over (prior, proposed) that diff suppression functions read; made when one
// first asks for it (most types have none).
class SuppressData {
 public:
  SuppressData(const std::shared_ptr<const ResourceInfo>& info, const cty::Value& prior,
               const cty::Value& proposed)
      : info_(info), prior_(prior), proposed_(proposed) {}
  ResourceData& Get() {
    if (!data_) data_.emplace(info_, prior_, proposed_);
    return *data_;
  }

 private:
  const std::shared_ptr<const ResourceInfo>& info_;
  const cty::Value& prior_;
  const cty::Value& proposed_;
  std::optional<ResourceData> data_;
};

// Attribute `i` of an object whose type lists `name` there (the prior state and the
// configuration are of the proposed value's type), else by name.
cty::Value AttrAt(const cty::Value& obj, size_t i, const std::string& name) {
  if (obj.IsKnown() && !obj.IsNull()) {
    auto attrs = obj.type().Attributes();
    auto elems = obj.Elements();
    if (i < attrs.size() && i < elems.size() && attrs[i].name == name) return elems[i];
  }
  return obj.GetAttr(name);
}

// A write-only value planned over a prior null that may be recorded as the value the object was
// made with (while the state is an import's reading): the attribute forces new (one the update
// takes is sent instead), the value is known and nothing the service reported (`state`)
// contradicts it. An unknown value may contradict it, and is planned as a change.
bool Recordable(const Schema& s, const cty::Value& prior, const cty::Value& planned,
                const cty::Value& state) {
  if (!s.write_only || !s.force_new || !prior.IsNull() || !planned.IsWhollyKnown()) return false;
  return planned.IsNull() || !s.contradicted_by || !s.contradicted_by(planned, state);
}

// A write-only block is one the service may leave out of its answers. Over a prior without it
// while the state is an import's reading, a configured block that holds nothing the service
// answers (an empty block: the requests with it and without it are alike) is recorded in place,
// without a replacement and without a call. A block holding an answered value that the read
// did not find is a change the cloud contradicts, and is planned as one.
bool RecordsUnansweredBlock(const Schema& s, const cty::Value& pri, const cty::Value& planned) {
  if (!s.write_only || !s.IsBlock()) return false;
  if (!pri.IsKnown() || !planned.IsWhollyKnown() || planned.IsNull()) return false;
  const SchemaMap& m = s.elem_resource->schema;
  if (s.type == ValueType::kObject) return pri.IsNull() && HoldsNothingAnswered(m, planned);
  if (!pri.IsNull() && pri.Length() != 0) return false;
  for (const cty::Value& e : planned.Elements()) {
    if (!HoldsNothingAnswered(m, e)) return false;
  }
  return true;
}

// The prior element with the configured form of each field that stood for its recorded value
// ("static" for the address it gave): what is stored and sent then follows the configuration.
cty::Value CarryForms(const SchemaMap& m, const cty::Value& prior, const cty::Value& plan,
                      Diagnostics& diags) {
  cty::Value out = prior;
  for (const auto& [name, s] : m) {
    if (!s.stands_for) continue;
    const cty::Value p = plan.GetAttr(name);
    const cty::Value q = prior.GetAttr(name);
    if (!p.IsWhollyKnown() || q.Equals(p) || NullOrZeroAlike(q, p)) continue;
    out = WithAttr(out, name, p, diags);
  }
  return out;
}

// A configured element holds a value unknown at plan time in a field users set.
bool GivesUnknown(const SchemaMap& m, const cty::Value& element) {
  if (!element.IsKnown()) return true;
  if (element.IsNull()) return false;
  return std::any_of(m.begin(), m.end(), [&](const auto& entry) {
    return !(entry.second.computed && !entry.second.optional) &&
           !element.GetAttr(entry.first).IsWhollyKnown();
  });
}

bool HasUnknownForceNew(const SchemaMap& m, const cty::Value& set) {
  for (const auto& e : set.Elements()) {
    for (const auto& [name, s] : m) {
      if (s.force_new && !e.GetAttr(name).IsWhollyKnown()) return true;
    }
  }
  return false;
}

// Whether a set of blocks planned as `planned` over the known `pri` forces new. Set elements have
// no stable index: force-new inside them is judged on the whole set, by the force-new fields of
// its elements (one not known yet may differ).
bool SetForcesNew(const SchemaMap& m, const cty::Value& pri, const cty::Value& planned) {
  if (!HasForceNew(m)) return false;
  std::vector<std::string> a, b;
  for (const auto& e : pri.Elements()) ForceNewText(e, m, a.emplace_back());
  for (const auto& e : planned.Elements()) ForceNewText(e, m, b.emplace_back());
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  return a != b || (!planned.IsWhollyKnown() && HasUnknownForceNew(m, planned));
}

// Equal on every user-settable field that the plan knows (an unset primitive equals its zero
// value; one left unset while its alternate is given is the prior's to hold, and on a prior
// element an import recorded, one whose configured form may stand for the recorded value).
// `read_by_import`: the whole prior state is an import's reading.
bool SameSettable(const SchemaMap& m, const cty::Value& prior, const cty::Value& plan,
                  bool read_by_import) {
  const auto holds = [](const cty::Value& el, const std::string& name) {
    const cty::Value v = el.GetAttr(name);
    return v.IsKnown() && !v.IsNull() && !IsZeroValue(v);
  };
  const auto given = [&](const std::string& name) { return holds(plan, name); };
  // Or the prior element names its object both ways, the configured one way (only an import's
  // read records such an element; a state read before imports were marked still tells).
  const bool imported = read_by_import || std::any_of(m.begin(), m.end(), [&](const auto& entry) {
                          const std::string& other = entry.second.alternate_of;
                          return !other.empty() && holds(prior, entry.first) &&
                                 holds(prior, other) && given(entry.first) != given(other);
                        });
  for (const auto& [name, s] : m) {
    if (s.computed && !s.optional) continue;
    cty::Value p = plan.GetAttr(name);
    if (!p.IsWhollyKnown()) continue;
    if (!s.alternate_of.empty() && !given(name) && given(s.alternate_of)) continue;
    cty::Value q = prior.GetAttr(name);
    if (imported && s.stands_for && s.stands_for(p, q)) continue;
    if (!q.Equals(p) && !NullOrZeroAlike(q, p)) return false;
  }
  return true;
}

// `v` as the state function of `s` (or of its elements) stores it; a known value only.
cty::Value ApplyStateFunc(const Schema& s, const cty::Value& v, const cty::Path& path,
                          Diagnostics& diags) {
  if (!v.IsWhollyKnown() || v.IsNull()) return v;
  const bool primitive = v.type().IsPrimitive();
  if (primitive && s.state_func) {
    auto r = PrimitiveFromText(s.state_func(v), s.type);
    if (!r) {
      diags.AddError("state function of \"" + path.String() + "\": " + r.error(), "", path);
      return v;
    }
    return *r;
  }
  if (!primitive && s.elem && s.elem->state_func && !s.elem_resource) {
    std::vector<cty::Value> out;
    for (const auto& e : v.Elements()) out.push_back(ApplyStateFunc(*s.elem, e, path, diags));
    if (s.type == ValueType::kList) return cty::ListVal(v.type().ElementType(), std::move(out));
    if (s.type == ValueType::kSet) return cty::SetVal(v.type().ElementType(), std::move(out));
    std::vector<std::pair<std::string, cty::Value>> entries;
    auto keys = v.MapKeys();
    for (size_t i = 0; i < keys.size(); ++i) entries.emplace_back(keys[i], out[i]);
    return cty::MapVal(v.type().ElementType(), std::move(entries));
  }
  return v;
}

void CheckInt(int bits, const cty::Value& v, const cty::Path& path, bool sensitive,
              Diagnostics& diags) {
  if (!v.IsKnown() || v.IsNull() || v.type().kind() != cty::Kind::kNumber) return;
  if (!v.AsNumber().IsInteger() && !v.AsNumber().IsInfinity()) return;  // refused at validate
  const int64_t max = (int64_t{1} << (bits - 1)) - 1;
  const int64_t min = -max - 1;
  auto n = v.AsInt64();
  if (n && *n >= min && *n <= max) return;
  diags.AddError("Value out of range",
                 "expected " + path.String() + " to be in the range (" + std::to_string(min) +
                     " - " + std::to_string(max) + "), got " +
                     (sensitive ? std::string("(sensitive value)") : internal::PrimitiveText(v)),
                 path);
}

// An integer beyond the range of the API member it is sent in is refused, not cut down.
void CheckIntRange(const Schema& s, const cty::Value& v, const cty::Path& path,
                   Diagnostics& diags) {
  if (!v.IsKnown() || v.IsNull()) return;
  if (s.type == ValueType::kInt && s.api_int_bits < 64) {
    CheckInt(s.api_int_bits, v, path, s.sensitive, diags);
  } else if (s.elem && s.elem->type == ValueType::kInt && s.elem->api_int_bits < 64 &&
             !v.type().IsPrimitive()) {
    for (const cty::Value& e : v.Elements())
      CheckInt(s.elem->api_int_bits, e, path, s.sensitive, diags);
  }
}

// The value of an attribute the configuration leaves unset: its default, or the value the
// service chose (unknown on a create).
cty::Value PlanUnset(const Schema& s, const cty::Value& pri, const cty::Value& prop,
                     bool prior_exists, const cty::Path& path, Diagnostics& diags) {
  auto def = DefaultOf(s);
  if (!def) {
    diags.AddError("default of \"" + path.String() + "\": " + def.error(), "", path);
    return prop;
  }
  if (*def) return **def;
  if (s.computed) return prior_exists ? pri : cty::UnknownVal(AttrType(s));
  // Unset, and the read found the zero value: one value, no difference.
  if (prior_exists && NullOrZeroAlike(pri, prop)) return pri;
  return prop;
}

// The plan of a resource's attributes and blocks, walked down from the top.
struct Planner {
  const Context& ctx;
  const ResourceInfo& info;
  const Meta& meta;
  SuppressData* data = nullptr;  // for diff suppression
  std::vector<cty::Path> replace;
  Diagnostics diags;
  // The prior state is what an import's read found (no configuration shaped it).
  bool read_by_import = false;
  // A set element that a configured one stands for takes the configured form of those fields
  // (false: it stays as recorded, to tell whether that is all the plan changes).
  bool carry_forms = true;
  // Some element took a configured form.
  bool carried = false;
  // The whole configuration, for the attributes whose empty text may act.
  const cty::Value* root_config = nullptr;

  cty::Value PlanAttr(const Schema& s, const cty::Value& pri, const cty::Value& prop,
                      const cty::Value& cfg, bool prior_exists, const cty::Path& path) {
    if (!cfg.IsKnown()) return prop;
    if (cfg.IsNull()) return PlanUnset(s, pri, prop, prior_exists, path, diags);
    // An empty text on an optional attribute that has a default or is computed is the attribute
    // left unset: the default is planned, or the value the service chose stays (the request
    // sends nothing for it either); unless the update gives the empty text a meaning.
    if (s.optional && s.type == ValueType::kString && IsZeroValue(cfg) &&
        (s.computed || s.default_value || s.default_func)) {
      if (!s.empty_text_acts || !root_config)
        return PlanUnset(s, pri, prop, prior_exists, path, diags);
      const bool acts = s.empty_text_acts(*root_config);
      if (root_config->IsWhollyKnown()) {
        return acts ? PlanSet(s, pri, prop, prior_exists, path)
                    : PlanUnset(s, pri, prop, prior_exists, path, diags);
      }
      // Whether the text acts may hang on a value the plan does not know yet: where the two
      // readings plan different values, the apply may take either.
      cty::Value as_set = PlanSet(s, pri, prop, prior_exists, path);
      cty::Value as_unset = PlanUnset(s, pri, prop, prior_exists, path, diags);
      return as_set.RawEquals(as_unset) ? as_set : cty::UnknownVal(AttrType(s));
    }
    return PlanSet(s, pri, prop, prior_exists, path);
  }

  // The value of an attribute the configuration sets (known, not null).
  cty::Value PlanSet(const Schema& s, const cty::Value& pri, const cty::Value& prop,
                     bool prior_exists, const cty::Path& path) {
    cty::Value v = ApplyStateFunc(s, prop, path, diags);
    // Set to the zero value where the read found nothing: one value, no difference. A required
    // attribute is planned as configured (the configuration cannot hold its null), and the apply
    // records that form.
    if (prior_exists && NullOrZeroAlike(pri, v) && !s.required) return pri;
    if (s.diff_suppress && prior_exists && !pri.IsNull() && pri.IsKnown() &&
        v.type().IsPrimitive() && v.IsKnown() && data != nullptr &&
        s.diff_suppress(path.String(), PrimitiveText(pri), PrimitiveText(v), data->Get())) {
      return pri;
    }
    return v;
  }

  // `path` is where the block is; it is extended and restored on the way down.
  cty::Value PlanBlock(const SchemaMap& m, const cty::Value& pri, const cty::Value& prop,
                       const cty::Value& cfg, cty::Path& path) {
    if (prop.IsNull() || !prop.IsKnown()) return prop;
    const bool prior_exists = !pri.IsNull() && pri.IsKnown();
    const cty::Type& t = prop.type();
    std::vector<cty::Value> values(prop.Elements().begin(), prop.Elements().end());
    auto attrs = t.Attributes();
    // The schema and the type are both sorted by name: one walk through each.
    auto it = m.begin();
    for (size_t i = 0; i < attrs.size(); ++i) {
      const std::string& name = attrs[i].name;
      while (it != m.end() && it->first < name) ++it;
      if (it == m.end() || it->first != name) continue;  // `timeouts`: planned as configured
      const Schema& s = it->second;
      path.Push(cty::PathStep::Attr(name));
      cty::Value pa = prior_exists ? AttrAt(pri, i, name) : cty::NullVal(attrs[i].type);
      cty::Value ca = cfg.IsKnown() && !cfg.IsNull() ? AttrAt(cfg, i, name)
                      : cfg.IsKnown()                ? cty::NullVal(attrs[i].type)
                                                     : cty::UnknownVal(attrs[i].type);
      cty::Value planned = s.IsBlock() ? PlanBlocks(s, pa, values[i], ca, prior_exists, path)
                                       : PlanAttr(s, pa, values[i], ca, prior_exists, path);
      if (!s.IsBlock()) CheckIntRange(s, planned, path, diags);
      // A write-only value over the null of an import's reading is the value the object was
      // made with, recorded now (the service never answered it): no replacement, unless what
      // the service reports says otherwise.
      const bool recorded = read_by_import && (s.IsBlock() ? RecordsUnansweredBlock(s, pa, planned)
                                                           : Recordable(s, pa, planned, pri));
      if (prior_exists && s.force_new && !recorded && Differs(pa, planned) &&
          !(!s.IsBlock() && NullOrZeroAlike(pa, planned))) {
        replace.push_back(path);
      }
      path.Pop();
      values[i] = std::move(planned);
    }
    return cty::ObjectVal(t, std::move(values));
  }

  cty::Value PlanBlocks(const Schema& s, const cty::Value& pri, const cty::Value& prop,
                        const cty::Value& cfg, bool prior_exists, cty::Path& path) {
    const SchemaMap& m = s.elem_resource->schema;
    // An optional+computed block that the configuration leaves out (or no longer has) keeps
    // what the read found: nothing is planned for it and nothing is sent.
    if (s.optional && s.computed && prior_exists && pri.IsKnown() && !pri.IsNull() &&
        cfg.IsKnown() && (cfg.IsNull() || (s.type != ValueType::kObject && cfg.Length() == 0))) {
      return pri;
    }
    // Left out of a new object's configuration, it is what the read finds after the create.
    if (s.optional && s.computed && s.type != ValueType::kObject && cfg.IsKnown() && cfg.IsNull() &&
        (!prior_exists || pri.IsNull())) {
      return cty::UnknownVal(AttrType(s));
    }
    if (s.type == ValueType::kObject) {
      const bool pri_ok = prior_exists && pri.IsKnown() && !pri.IsNull();
      cty::Value planned = PlanBlock(m, pri_ok ? pri : cty::NullVal(prop.type()), prop, cfg, path);
      // Adding or removing the block replaces when something inside forces new.
      if (prior_exists && pri.IsKnown() && pri.IsNull() != planned.IsNull() && HasForceNew(m) &&
          !(read_by_import && RecordsUnansweredBlock(s, pri, planned))) {
        replace.push_back(path);
      }
      return planned;
    }
    if (!prop.IsKnown() || prop.IsNull()) return prop;
    const bool pri_ok = prior_exists && pri.IsKnown() && !pri.IsNull();
    if (s.type == ValueType::kList) {
      const cty::Type& et = prop.type().ElementType();
      std::vector<cty::Value> out;
      out.reserve(prop.Length());
      auto cfg_elems =
          cfg.IsKnown() && !cfg.IsNull() ? cfg.Elements() : std::span<const cty::Value>();
      int64_t i = 0;
      for (const cty::Value& e : prop.Elements()) {
        cty::Value pe =
            pri_ok && static_cast<size_t>(i) < pri.Length() ? pri.Index(i) : cty::NullVal(et);
        cty::Value ce = static_cast<size_t>(i) < cfg_elems.size() ? cfg_elems[i]
                        : cfg.IsKnown()                           ? cty::NullVal(et)
                                                                  : cty::UnknownVal(et);
        path.Push(cty::PathStep::Index(i));
        out.push_back(PlanBlock(m, pe, e, ce, path));
        path.Pop();
        ++i;
      }
      cty::Value planned = cty::ListVal(et, std::move(out));
      if (pri_ok && HasForceNew(m) && planned.Length() != pri.Length() &&
          !(read_by_import && RecordsUnansweredBlock(s, pri, planned))) {
        replace.push_back(path);
      }
      return planned;
    }
    return PlanSetOfBlocks(s, pri, prop, pri_ok, path);
  }

  // A set of blocks: an element equal to a prior one is that element; others are new and are
  // planned as such, then matched to an unused prior element with the same settable fields (so a
  // state function or default does not make a kept element look new).
  cty::Value PlanSetOfBlocks(const Schema& s, const cty::Value& pri, const cty::Value& prop,
                             bool pri_ok, cty::Path& path) {
    const SchemaMap& m = s.elem_resource->schema;
    const cty::Type& et = prop.type().ElementType();
    std::vector<cty::Value> out;
    out.reserve(prop.Length());
    std::vector<cty::Value> prior_elems;
    if (pri_ok) prior_elems.assign(pri.Elements().begin(), pri.Elements().end());
    std::vector<bool> used(prior_elems.size(), false);
    std::vector<cty::Value> fresh;
    for (const cty::Value& e : prop.Elements()) {
      bool kept = false;
      for (size_t j = 0; j < prior_elems.size(); ++j) {
        if (!used[j] && prior_elems[j].Equals(e)) {
          used[j] = kept = true;
          out.push_back(e);
          break;
        }
      }
      if (!kept) fresh.push_back(e);
    }
    for (const cty::Value& e : fresh) {
      // Set elements have no stable index: force-new inside them is judged on the whole set.
      Planner inner{ctx, info, meta, data, {}, {}, read_by_import, carry_forms, false, root_config};
      cty::Value planned = inner.PlanBlock(m, cty::NullVal(et), e, e, path);
      diags += inner.diags;
      // A value the configuration gives that is unknown yet may differ from anything recorded:
      // the element is no prior one.
      bool matched = false;
      const bool unknown = GivesUnknown(m, e);
      for (size_t j = 0; j < prior_elems.size() && !matched && !unknown; ++j) {
        if (!used[j] && SameSettable(m, prior_elems[j], planned, read_by_import)) {
          used[j] = matched = true;
          cty::Value kept =
              carry_forms ? CarryForms(m, prior_elems[j], planned, diags) : prior_elems[j];
          carried = carried || !kept.RawEquals(prior_elems[j]);
          out.push_back(std::move(kept));
        }
      }
      if (!matched) out.push_back(std::move(planned));
    }
    cty::Value planned = cty::SetVal(et, std::move(out));
    if (pri_ok && SetForcesNew(m, pri, planned)) replace.push_back(path);
    return planned;
  }
};

// The elements of a set of blocks that a plan over an import's reading took with the configured
// form of fields that stood for the recorded values, in place of the prior elements they are.
cty::Value CarriedElements(const SchemaMap& m, const cty::Value& prior, const cty::Value& planned,
                           Diagnostics& diags) {
  if (prior.IsNull() || !prior.IsKnown() || planned.IsNull() || !planned.IsKnown()) return prior;
  std::vector<cty::Value> out(prior.Elements().begin(), prior.Elements().end());
  std::vector<bool> used(out.size(), false);
  std::vector<cty::Value> fresh;
  for (const cty::Value& e : planned.Elements()) {
    auto same = std::find_if(out.begin(), out.end(), [&](const cty::Value& p) {
      return !used[&p - out.data()] && p.RawEquals(e);
    });
    if (same != out.end()) {
      used[same - out.begin()] = true;
    } else {
      fresh.push_back(e);
    }
  }
  for (const cty::Value& e : fresh) {
    for (size_t j = 0; j < out.size(); ++j) {
      if (used[j] || !SameSettable(m, out[j], e, true) ||
          !CarryForms(m, out[j], e, diags).RawEquals(e)) {
        continue;
      }
      used[j] = true;
      out[j] = e;
      break;
    }
  }
  return cty::SetVal(prior.type().ElementType(), std::move(out));
}

}  // namespace

cty::Value Recorded(const ResourceInfo& info, const cty::Value& prior, const cty::Value& planned,
                    Diagnostics& diags) {
  if (prior.IsNull() || !prior.IsKnown() || planned.IsNull() || !planned.IsKnown()) return prior;
  cty::Value out = prior;
  for (const auto& [name, s] : info.schema) {
    if (!prior.type().HasAttribute(name)) continue;
    const cty::Value before = prior.GetAttr(name);
    const cty::Value after = planned.GetAttr(name);
    if (before.RawEquals(after)) continue;
    if (s.IsBlock() ? RecordsUnansweredBlock(s, before, after)
                    : after.IsWhollyKnown() && Recordable(s, before, after, prior)) {
      out = WithAttr(out, name, after, diags);
    } else if (s.IsBlock() && s.type == ValueType::kSet) {
      const SchemaMap& m = s.elem_resource->schema;
      if (std::any_of(m.begin(), m.end(),
                      [](const auto& f) { return bool(f.second.stands_for); })) {
        out = WithAttr(out, name, CarriedElements(m, before, after, diags), diags);
      }
    }
  }
  return out;
}

std::string PrivateFor(const ResourceInfo& info, const Timeouts& t, const Private* mark,
                       Moved moved_to, std::vector<std::string> relied_on_renames) {
  if (t == info.declared_timeouts && mark == nullptr && moved_to.empty() &&
      relied_on_renames.empty()) {
    return info.declared_private;
  }
  Private p;
  if (info.has_timeouts) p.timeouts = t;
  p.schema_version = info.resource->schema_version;
  if (mark != nullptr) {
    p.read_by_import = true;
    p.import_defaults = mark->import_defaults;
  }
  p.moved_to = std::move(moved_to);
  std::sort(relied_on_renames.begin(), relied_on_renames.end());
  p.relied_on_renames = std::move(relied_on_renames);
  return EncodePrivate(p);
}

Moved Noted(std::string_view private_bytes) {
  if (private_bytes.find(".moved_to") == std::string_view::npos) return {};
  return DecodePrivate(private_bytes).moved_to;
}

Private ImportMarkOf(std::string_view private_bytes) {
  if (private_bytes.find(".read_by_import") == std::string_view::npos) return {};
  Private p = DecodePrivate(private_bytes);
  if (!p.read_by_import) return {};
  return p;
}

cty::Value ImportPrior(const ResourceInfo& info, const cty::Value& prior, const Private& mark,
                       Diagnostics& diags) {
  if (prior.IsNull() || !prior.IsKnown()) return prior;
  cty::Value out = prior;
  for (const std::string& name : mark.import_defaults) {
    auto it = info.schema.find(name);
    if (it == info.schema.end() || !it->second.write_only || !prior.type().HasAttribute(name)) {
      continue;
    }
    out = WithAttr(out, name, cty::NullVal(prior.GetAttr(name).type()), diags);
  }
  return out;
}

Diagnostics MissingForCreate(const ResourceInfo& info, const cty::Value& config) {
  Diagnostics out;
  if (config.IsNull() || !config.IsKnown()) return out;
  for (const auto& [name, s] : info.schema) {
    if (s.required_at_create.empty() || !config.GetAttr(name).IsNull()) continue;
    out.AddError("The argument \"" + name + "\" is required to create this object",
                 "Set " + name + ": " + s.required_at_create +
                     ". An object that exists already keeps the value the cloud holds.",
                 cty::Path().Attr(name));
  }
  return out;
}

namespace {

// A warning for each write-only value a plan over an import's reading records without sending
// it: nothing tells the plan that adopts the import from a later one, so the user is told.
void WarnRecorded(const ResourceInfo& info, const cty::Value& prior, const cty::Value& known,
                  const cty::Value& planned, Diagnostics& diags) {
  for (const auto& [name, s] : info.schema) {
    if (!s.write_only || s.IsBlock() || !planned.type().HasAttribute(name)) continue;
    const cty::Value after = planned.GetAttr(name);
    if (after.IsNull() || after.RawEquals(prior.GetAttr(name)) ||
        !Recordable(s, known.GetAttr(name), after, known)) {
      continue;
    }
    diags.AddWarning(
        "The value of \"" + name + "\" is recorded without reaching the cloud",
        "The cloud never reports \"" + name +
            "\", so the state an import read cannot hold it. This plan takes the configured "
            "value as the one the object was made with: it is recorded in the state, not sent, "
            "and the object is not replaced. Until an apply of this resource sends a change to "
            "the cloud, a value added later is recorded the same way; after that, a change of "
            "the value replaces the object. If the object was made with another value, replace "
            "it (terraform apply -replace=ADDRESS).",
        cty::Path().Attr(name));
  }
}

// `Resource::id_attribute` and `id_parts`: where the plan over an object that has an ID changes
// what the ID is made of, or does not know it yet, the ID is planned unknown. A list whose
// elements make the ID in any order changes it only where the elements it holds change.
Diagnostics PlanIdFollows(const std::shared_ptr<const ResourceInfo>& info, const cty::Value& prior,
                          cty::Value& planned) {
  const Resource& r = *info->resource;
  if (r.id_attribute.empty() && r.id_parts.empty()) return {};
  ResourceData data(info, prior, planned);
  ResourceDiff diff(data.core());
  if (diff.Id().empty()) return {};
  const auto texts = [](const cty::Value& v) {
    std::vector<std::string> out;
    if (v.IsNull() || !v.IsKnown()) return out;
    for (const cty::Value& e : v.Elements()) out.push_back(PrimitiveText(e));
    std::sort(out.begin(), out.end());
    return out;
  };
  const auto changed = [&](const IdPart& part) {
    if (!diff.HasChange(part.attribute)) return false;
    if (!part.any_order || !diff.NewValueKnown(part.attribute)) return true;
    const auto [before, after] = diff.GetChange(part.attribute);
    return texts(before) != texts(after);
  };
  const bool follows = (!r.id_attribute.empty() && changed({.attribute = r.id_attribute})) ||
                       std::any_of(r.id_parts.begin(), r.id_parts.end(), changed);
  if (Diagnostics misuse = MisuseDiags(data.core(), "plan"); misuse.HasError()) return misuse;
  if (!follows) return {};
  if (auto set = diff.SetNewComputed(kIdName); !set) return ErrorDiag(set.error());
  planned = *data.core().planned;
  return {};
}

// `Resource::member_attributes`: an object whose members are not known yet, or that the plan
// leaves as it is while the cloud's members differ from the planned ones, is changed in place
// (its ID unknown), so that Terraform applies it.
Diagnostics PlanMembers(const Context& ctx, const std::shared_ptr<const ResourceInfo>& info,
                        const cty::Value& prior, cty::Value& planned, const Meta& meta,
                        const NameLedger* names) {
  const Resource& r = *info->resource;
  if (r.member_attributes.empty() || !r.members_differ) return {};
  bool differ = std::ranges::any_of(r.member_attributes, [&planned](const std::string& name) {
    return !planned.GetAttr(name).IsWhollyKnown();
  });
  // A plan that changes the object anyway applies it: its update compares the members. Before
  // this process applied anything the state is as the refresh read it (or as the user, with
  // -refresh=false, asked to take it): the cloud is asked only within an apply, where what the
  // members name may have changed since.
  if (!differ && planned.RawEquals(prior) && names != nullptr && names->Applied()) {
    const ResourceData d(info, prior, planned);
    auto got = r.members_differ(ctx, d, meta);
    if (!got) return ErrorDiag(got.error());
    differ = *got;
  }
  if (!differ) return {};
  ResourceData data(info, prior, planned);
  ResourceDiff diff(data.core());
  if (auto set = diff.SetNewComputed("id"); !set) return ErrorDiag(set.error());
  planned = *data.core().planned;
  return {};
}

// A state whose read could not find the object's relation to a neighbour that no object held
// under its name (Private::unheld_neighbours): read again now that the run knows what the plans
// before this one learnt. Where it still cannot, the neighbour is taken as gone, and the plan says
// so: the object is made anew where the read found it gone too (or the type changes nothing in
// place), else updated in place from what the cloud holds (its ID unknown, so that Terraform
// applies it; the apply reads first).
Diagnostics PlanUnheld(const Context& ctx, const std::shared_ptr<const ResourceInfo>& info,
                       const cty::Value& prior, std::string_view prior_private, const Meta& meta,
                       const NameLedger* names, cty::Value& planned,
                       std::vector<cty::Path>& replace) {
  const Reread again = ReadAgain(ctx, info, prior, prior_private, meta, names);
  if (again.read.diags.HasError()) return again.read.diags;
  if (again.unheld.empty()) return {};
  const bool gone = again.read.new_state.IsNull() || !info->resource->update;
  const Moment named = DecodePrivate(prior_private).Named();
  Diagnostics out;
  for (const auto& [key, name] : again.unheld) {
    const Schema* s = NeighbourAt(info->schema, key);
    const std::string kind = s != nullptr ? s->neighbour.type : "object";
    // Where the renames the state keeps may not reach back to the choice of the name, say why.
    const std::string lost =
        s != nullptr ? LostRenames(names, s->neighbour.type, name, named) : std::string();
    out.AddWarning(
        "\"" + key + "\" names \"" + name + "\", which no " + kind + " holds now",
        "The cloud shows no relation between this resource and \"" + name +
            "\", and no object under that name, and " +
            (lost.empty() ? std::string("no rename of it is known to this run")
                          : "the renames this state keeps hold none of it") +
            ": it cannot tell a renamed " + kind +
            " from one that is gone, and takes it as gone. " +
            (gone ? "The resource is made again."
                  : "The update starts from what the cloud holds and makes the relation again.") +
            (lost.empty()
                 ? " If it was renamed outside this configuration, name it by its new name."
                 : lost),
        cty::Path().Attr(key));
  }
  Diagnostics faults;
  planned = WithAttr(planned, kIdName, cty::UnknownVal(cty::Type::String()), faults);
  if (gone) replace.push_back(cty::Path().Attr(std::string(kIdName)));
  out += faults;
  return out;
}

}  // namespace

PlanResult Plan(const Context& ctx, const std::shared_ptr<const ResourceInfo>& info,
                const cty::Value& prior, const cty::Value& proposed, const cty::Value& config,
                std::string_view prior_private, const Meta& meta, NameLedger* names) {
  PlanResult out;
  // The renames the object keeps are known to the run before the plans of what names it.
  if (names != nullptr && HasNeighbourNotes(prior_private)) {
    LearnNotes(*info, DecodePrivate(prior_private), prior, names);
  }
  // Where a rename of a name the object gives cannot be ordered against its choice, what a change
  // or a delete would act on may be another's: refused until that is settled.
  const auto untold = [&] {
    return prior.IsNull() || !HasNeighbourNotes(prior_private)
               ? Diagnostics{}
               : UntoldRenames(*info, prior, DecodePrivate(prior_private).Named(), names, true);
  };
  if (proposed.IsNull()) {  // destroy
    out.planned = proposed;
    out.planned_private = std::string(prior_private);
    out.diags = untold();
    return out;
  }
  const bool create = prior.IsNull();
  SuppressData data(info, prior, proposed);
  const Private mark = create ? Private{} : ImportMarkOf(prior_private);
  const bool read_by_import = mark.read_by_import;
  // What the plan sees of a state an import's read wrote: what the service reported.
  // Faults of the plan's own bookkeeping, reported with the plan's other errors.
  Diagnostics faults;
  const cty::Value known = read_by_import ? ImportPrior(*info, prior, mark, faults) : prior;
  HeldAnswers answers;
  // `carry_forms`: set elements that configured ones stand for take the configured forms.
  const auto plan = [&](bool carry_forms, bool& carried) {
    Planner planner{ctx, *info, meta, &data, {}, {}, read_by_import, carry_forms, false, &config};
    cty::Path root;
    PlanResult r;
    r.planned = planner.PlanBlock(info->schema, known, proposed, config, root);
    r.diags = std::move(planner.diags);
    r.requires_replace = std::move(planner.replace);
    carried = planner.carried;
    std::vector<std::string> renamed;
    if (!create) {
      RenamePlan renames = PlanRenames(ctx, *info, prior, config, r.planned, r.requires_replace,
                                       meta, names, &answers);
      r.diags += std::move(renames.diags);
      renamed = std::move(renames.renamed);
    }
    if (const auto& cd = info->resource->customize_diff; cd && !r.diags.HasError()) {
      // What the plan only records is no change to the custom diff either.
      ResourceData diff_data(
          info, read_by_import ? Recorded(*info, known, r.planned, r.diags) : prior, r.planned);
      DataCore& core = diff_data.core();
      core.config = config;
      core.renamed = std::move(renamed);
      ResourceDiff diff(core);
      // Its look-ups in the cloud read within the read timeout, as every read does.
      r.diags += cd(ctx.WithTimeout(std::chrono::duration_cast<Context::Clock::duration>(
                        diff_data.Timeout(TimeoutKey::kRead))),
                    diff, meta);
      r.diags += MisuseDiags(core, "plan");
      r.planned = *core.planned;
      r.relied_on_renames = std::move(core.relied_on);
      for (auto& p : core.forced) r.requires_replace.push_back(std::move(p));
    }
    if (!create && !r.diags.HasError()) r.diags += PlanIdFollows(info, prior, r.planned);
    return r;
  };
  // Only over an import's reading, whose apply knows what the plan only records.
  bool carried = false;
  out = plan(read_by_import, carried);
  out.diags += faults;
  cty::Value planned = std::move(out.planned);
  if (out.diags.HasError()) {
    out.planned = proposed;
    return out;
  }
  // Configured forms that stand for what an import recorded are no change on their own: they
  // are carried by the plan of the next change the cloud sees, and until then the state stays
  // as read (an apply that only records keeps the import's mark).
  if (carried && !create) {
    bool again = false;
    PlanResult kept = plan(false, again);
    Diagnostics kept_faults;
    if (!kept.diags.HasError() &&
        Recorded(*info, known, kept.planned, kept_faults).RawEquals(kept.planned) &&
        !kept_faults.HasError()) {
      planned = std::move(kept.planned);
      out.requires_replace = std::move(kept.requires_replace);
      out.relied_on_renames = std::move(kept.relied_on_renames);
    }
    if (kept_faults.HasError()) {
      out.diags += kept_faults;
      out.planned = proposed;
      return out;
    }
  }
  if (!create) {
    if (auto diags = PlanMembers(ctx, info, prior, planned, meta, names); diags.HasError()) {
      out.diags += std::move(diags);
      out.planned = proposed;
      return out;
    }
    if (prior_private.find(".unseen") != std::string_view::npos) {
      if (auto diags = PlanUnheld(ctx, info, prior, prior_private, meta, names, planned,
                                  out.requires_replace);
          diags.HasError()) {
        out.diags += std::move(diags);
        out.planned = proposed;
        return out;
      } else {
        out.diags += std::move(diags);
      }
    }
  }
  // An object the last read found on its way out is no longer the one the configuration
  // describes: the plan makes that one anew, replacing it (the new object's ID is not known yet),
  // and the mark goes with the plan to the replacement's delete, which waits for the old one's end.
  const std::string leaving = prior_private.find(".leaving") == std::string_view::npos
                                  ? std::string()
                                  : DecodePrivate(prior_private).leaving;
  if (!create && !leaving.empty()) {
    planned = WithAttr(planned, kIdName, cty::UnknownVal(cty::Type::String()), out.diags);
    out.requires_replace.push_back(cty::Path().Attr(kIdName));
  }
  if (!create && planned.RawEquals(prior)) {
    out.planned = prior;
    out.planned_private = std::string(prior_private);
    out.requires_replace.clear();
    return out;
  }
  if (Diagnostics refused = untold(); refused.HasError()) {
    out.diags += std::move(refused);
    out.planned = proposed;
    return out;
  }
  // A plan that creates the object, new or replacing it, needs what the create needs.
  if (create || !out.requires_replace.empty()) {
    if (Diagnostics missing = MissingForCreate(*info, config); missing.HasError()) {
      out.diags += std::move(missing);
      out.planned = proposed;
      return out;
    }
  }
  auto t = ResolveTimeouts(*info, config);
  if (!t) {
    out.diags.AddError(t.error(), "", cty::Path().Attr(kTimeoutsName));
    t = Timeouts{};
  }
  if (read_by_import && out.requires_replace.empty()) {
    WarnRecorded(*info, prior, known, planned, out.diags);
  }
  out.diags += WarnUnheld(ctx, *info, prior, planned, meta, names, answers);
  out.planned = std::move(planned);
  // What a lost answer may have made of the object stays noted until a read settles it.
  out.planned_private = PrivateFor(*info, *t, read_by_import ? &mark : nullptr,
                                   create ? Moved{} : Noted(prior_private), out.relied_on_renames);
  if (!create) out.planned_private = KeepNeighbourNotes(prior_private, out.planned_private);
  if (!leaving.empty()) {
    Private p = DecodePrivate(out.planned_private);
    p.leaving = leaving;
    out.planned_private = EncodePrivate(p);
  }
  if (create) out.requires_replace.clear();
  return out;
}

}  // namespace skelvane::schema::internal
