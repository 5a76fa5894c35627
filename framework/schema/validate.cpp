// Validation of configurations, and state upgrades from JSON.
#include "framework/schema/validate.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "framework/cty/json.h"
#include "framework/cty/msgpack.h"

namespace skelvane::schema::internal {

namespace {

std::string JoinKeys(const std::vector<std::string>& keys) {
  std::string out;
  for (const auto& k : keys) {
    if (!out.empty()) out += ",";
    out += k;
  }
  return out;
}

// The configured value at `key` (from the root), or nullopt when the key names nothing.
std::optional<cty::Value> ConfigAt(const SchemaMap& root, const cty::Value& config,
                                   std::string_view key) {
  auto target = ResolveKey(root, key);
  if (!target) return std::nullopt;
  return config.At(target->path);
}

bool IsSetInConfig(const std::optional<cty::Value>& v) {
  if (!v) return false;
  if (!v->IsKnown()) return true;  // will be set to something
  if (v->IsNull()) return false;
  if ((v->type().IsList() || v->type().IsSet() || v->type().IsMap()) && v->Length() == 0) {
    return false;  // absent blocks arrive as empty collections
  }
  return true;
}

// The validators of one known value `v` of the attribute `s` (configured at `p`, `key` as users
// write it). `sensitive`: the value is a secret (the attribute's, or its collection's, flag); no
// message of a validator shows it.
Diagnostics ValueChecks(const Schema& s, const cty::Value& v, const cty::Path& p,
                        const std::string& key, bool sensitive) {
  Diagnostics out;
  if (!v.IsWhollyKnown() || v.IsNull()) return out;
  // A validator marks where the value stands in its message: a secret is shown there by its
  // length alone, and the rest of the message stays as written (a secret that happens to be a
  // piece of it, such as "32" of "(6 - 32)", shows nothing there).
  const auto shown = [&](std::string text) { return ShowValuePlaces(text, sensitive); };
  // An integer attribute takes whole numbers only: a fraction is refused as such, before any
  // range check could describe it as out of range.
  if (s.type == ValueType::kInt && v.type().kind() == cty::Kind::kNumber &&
      !v.AsNumber().IsInteger()) {
    const std::string text = PrimitiveText(v);
    out.Add(Diagnostic::Error(
        shown(fmt::format("expected {} to be a whole number, got {}", key, ValuePlace(text))), "",
        p));
    return out;
  }
  if (s.validate_func) {
    ValidateResult r = s.validate_func(v, key);
    for (auto& w : r.warnings) out.Add(Diagnostic::Warning(shown(std::move(w)), "", p));
    for (auto& e : r.errors) out.Add(Diagnostic::Error(shown(std::move(e)), "", p));
  }
  if (s.validate_diag_func) {
    for (Diagnostic d : s.validate_diag_func(v, p)) {
      if (d.attribute_path.empty()) d.attribute_path = p;
      d.summary = shown(std::move(d.summary));
      d.detail = shown(std::move(d.detail));
      out.Add(std::move(d));
    }
  }
  return out;
}

// The groups of arguments the attribute `s` (`key`, at `p`) belongs to in the configuration
// `config` of `root`: exactly one, or at least one, of each set (checked whether or not `s` is set
// itself).
Diagnostics ArgumentChecks(const SchemaMap& root, const cty::Value& config, const Schema& s,
                           const std::string& key, const cty::Path& p) {
  Diagnostics out;
  const auto is_set = [&](const std::string& k) {
    return IsSetInConfig(ConfigAt(root, config, k));
  };
  if (!s.exactly_one_of.empty()) {
    std::vector<std::string> which;
    for (const auto& k : s.exactly_one_of) {
      if (is_set(k)) which.push_back(k);
    }
    if (which.empty()) {
      out.AddError("Invalid combination of arguments: \"" + key + "\": one of `" +
                       JoinKeys(s.exactly_one_of) + "` must be specified",
                   "", p);
    } else if (which.size() > 1) {
      out.AddError("Invalid combination of arguments: \"" + key + "\": only one of `" +
                       JoinKeys(s.exactly_one_of) + "` can be specified, but `" + JoinKeys(which) +
                       "` were specified.",
                   "", p);
    }
  }
  if (!s.at_least_one_of.empty() && std::ranges::none_of(s.at_least_one_of, is_set)) {
    out.AddError("Invalid combination of arguments: \"" + key + "\": one of `" +
                     JoinKeys(s.at_least_one_of) + "` must be specified",
                 "", p);
  }
  return out;
}

// The rules the attribute `s` (configured as `v`, at `p`) keeps with the attributes beside it
// in `obj`, an object of `m` (`Schema::agreements`); each is asked once all its values are known.
Diagnostics AgreementChecks(const SchemaMap& m, const cty::Value& obj, const Schema& s,
                            const cty::Value& v, const cty::Path& p) {
  // The value of an attribute as the plan takes it from the configuration: an unset one is its
  // default, when it has a fixed one.
  const auto as_planned = [](const Schema& of, const cty::Value& x) {
    return x.IsNull() && of.default_value ? *of.default_value : x;
  };
  Diagnostics out;
  for (const Agreement& a : s.agreements) {
    std::vector<cty::Value> values{as_planned(s, v)};
    bool secret = s.sensitive;
    for (const std::string& name : a.with) {
      const auto other = m.find(name);
      if (other == m.end() || !obj.type().HasAttribute(name)) return out;  // refused at start-up
      values.push_back(as_planned(other->second, obj.GetAttr(name)));
      secret = secret || other->second.sensitive;
    }
    if (!std::ranges::all_of(values, [](const cty::Value& x) { return x.IsWhollyKnown(); })) {
      continue;
    }
    for (Diagnostic d : a.check(values)) {
      if (d.attribute_path.empty()) d.attribute_path = p;
      d.summary = ShowValuePlaces(d.summary, secret);
      d.detail = ShowValuePlaces(d.detail, secret);
      out.Add(std::move(d));
    }
  }
  return out;
}

// The durations of the `timeouts` block of `config`, each of which must read.
Diagnostics TimeoutChecks(const cty::Value& config) {
  Diagnostics out;
  cty::Value block = config.GetAttr(kTimeoutsName);
  if (block.IsNull() || !block.IsKnown()) return out;
  for (const auto& a : block.type().Attributes()) {
    cty::Value v = block.GetAttr(a.name);
    if (v.IsNull() || !v.IsKnown()) continue;
    if (auto d = ParseDuration(v.AsString()); !d) {
      out.AddError(d.error(), "", cty::Path().Attr(kTimeoutsName).Attr(a.name));
    }
  }
  return out;
}

// The walk of a configuration: each attribute's own rules as it is met, the checks above, and
// every diagnostic once.
struct Validator {
  const SchemaMap& root;
  const cty::Value& config;
  Diagnostics diags;
  std::set<std::string> seen;  // groups report once

  void Add(Diagnostic d) {
    std::string k = d.summary + "\x1f" + d.detail + "\x1f" + d.attribute_path.String();
    if (seen.insert(std::move(k)).second) diags.Add(std::move(d));
  }
  void Add(Diagnostics ds) {
    for (Diagnostic d : ds) Add(std::move(d));
  }
  void Error(std::string summary, const cty::Path& p) {
    Add(Diagnostic::Error(std::move(summary), "", p));
  }
  void Error(std::string summary, std::string detail, const cty::Path& p) {
    Add(Diagnostic::Error(std::move(summary), std::move(detail), p));
  }

  void Attr(const Schema& s, const cty::Value& v, const cty::Path& p, const std::string& key) {
    Add(ArgumentChecks(root, config, s, key, p));
    if (s.computed && !s.optional && !s.required && IsSetInConfig(v)) {
      Error("Value for unconfigurable attribute",
            "Can't configure a value for \"" + key +
                "\": its value will be decided automatically based on the result of applying "
                "this configuration.",
            p);
      return;
    }
    if (!v.IsKnown()) return;  // checked again once known
    const bool set = IsSetInConfig(v);
    if (!set) {
      if (s.required && !s.default_value && !s.default_func && !s.IsBlock()) {
        Error("Missing required argument: \"" + key + "\": required field is not set", p);
      }
      if (s.required && s.IsBlock() && s.min_items == 0) {
        Error("Missing required argument: \"" + key + "\": required field is not set", p);
      }
      return;
    }
    if (!s.deprecated.empty()) {
      Add(Diagnostic::Warning("Argument is deprecated", s.deprecated, p));
    }
    for (const auto& k : s.conflicts_with) {
      if (IsSetInConfig(ConfigAt(root, config, k))) {
        Error("Conflicting configuration arguments: \"" + key + "\": conflicts with " + k, p);
      }
    }
    for (const auto& k : s.required_with) {
      if (!IsSetInConfig(ConfigAt(root, config, k))) {
        Error("Missing required argument: \"" + key + "\": all of `" + JoinKeys(s.required_with) +
                  "` must be specified",
              p);
        break;
      }
    }
    if (v.IsNull()) return;
    if (s.type == ValueType::kList || s.type == ValueType::kSet) {
      const int64_t n = static_cast<int64_t>(v.Length());
      if (s.max_items > 0 && n > s.max_items) {
        Error("Too many list items: \"" + key + "\": attribute supports " +
                  std::to_string(s.max_items) + " item maximum, but config has " +
                  std::to_string(n) + " declared",
              p);
      }
      if (s.min_items > 0 && n < s.min_items) {
        Error("Not enough list items: \"" + key + "\": attribute supports " +
                  std::to_string(s.min_items) + " item minimum, but config has only " +
                  std::to_string(n) + " declared",
              p);
      }
    }
    Add(ValueChecks(s, v, p, key, s.sensitive));
    Elements(s, v, p, key);
  }

  // What the attribute `s` (`v`, at `p`) holds: each of its blocks walked, each value of a
  // collection of primitives checked.
  void Elements(const Schema& s, const cty::Value& v, const cty::Path& p, const std::string& key) {
    if (s.elem_resource && s.type == ValueType::kObject) {
      cty::Path at = p;
      std::string prefix = key + ".";
      Block(s.elem_resource->schema, v, at, prefix);
    } else if (s.elem_resource) {
      int64_t i = 0;
      for (const auto& e : v.Elements()) {
        cty::Path at = p.Index(i);
        std::string prefix = key + "." + std::to_string(i) + ".";
        Block(s.elem_resource->schema, e, at, prefix);
        ++i;
      }
    } else if (s.elem && v.type().IsCollection()) {
      auto keys = v.MapKeys();
      int64_t i = 0;
      for (const auto& e : v.Elements()) {
        if (v.type().IsMap()) {
          Add(ValueChecks(*s.elem, e, p.Key(keys[i]), key + "." + keys[i], s.sensitive));
        } else {
          Add(ValueChecks(*s.elem, e, p.Index(i), key + "." + std::to_string(i), s.sensitive));
        }
        ++i;
      }
    }
  }

  // A field that the request adding its element needs (`Schema::required_at_create` below the
  // top of the resource), left unset.
  void NeededByElement(const Schema& s, const std::string& name, const cty::Value& v,
                       const std::string& prefix, const cty::Path& p) {
    if (s.required_at_create.empty() || !v.IsNull()) return;
    const std::string block = prefix.substr(0, prefix.find('.'));
    Error("The argument \"" + name + "\" is required in each " + block + " block",
          "Set " + name + " in every " + block + " block: " + s.required_at_create + ".", p);
  }

  // `p` and `prefix` (the flat key of the block, with its dot) are extended for each
  // attribute and restored.
  void Block(const SchemaMap& m, const cty::Value& obj, cty::Path& p, std::string& prefix) {
    if (obj.IsNull() || !obj.IsKnown()) return;
    // The schema and the type are both sorted by name: one walk through each.
    auto attrs = obj.type().Attributes();
    auto elems = obj.Elements();
    size_t i = 0;
    const size_t prefix_size = prefix.size();
    for (const auto& [name, s] : m) {
      while (i < attrs.size() && attrs[i].name < name) ++i;
      if (i == attrs.size() || attrs[i].name != name) continue;
      p.Push(cty::PathStep::Attr(name));
      const cty::Value& v = i < elems.size() ? elems[i] : obj.GetAttr(name);
      // At the top, the plan judges it: an object that exists does without it.
      if (prefix_size > 0) NeededByElement(s, name, v, prefix, p);
      prefix += name;
      Attr(s, v, p, prefix);
      Add(AgreementChecks(m, obj, s, v, p));
      prefix.resize(prefix_size);
      p.Pop();
    }
  }
};

}  // namespace

Diagnostics Validate(const SchemaMap& m, const cty::Value& config, bool has_timeouts) {
  Validator v{m, config, {}, {}};
  if (config.IsNull() || !config.IsKnown()) return {};
  cty::Path root;
  std::string prefix;
  v.Block(m, config, root, prefix);
  if (has_timeouts && config.type().HasAttribute(kTimeoutsName)) v.Add(TimeoutChecks(config));
  return std::move(v.diags);
}

// --- state upgrade ---

namespace {

// A small scanner over JSON text that keeps values as they are written (numbers keep every
// digit) while dropping object members the schema does not know.
class JsonFilter {
 public:
  explicit JsonFilter(std::string_view s) : s_(s) {}

  std::expected<std::string, std::string> Object(const SchemaMap& m, bool timeouts, int depth) {
    std::string out;
    if (auto e = ObjectInto(m, timeouts, depth, out); !e) return std::unexpected(e.error());
    Ws();
    return out;
  }

  bool AtEnd() {
    Ws();
    return pos_ == s_.size();
  }

 private:
  std::expected<void, std::string> ObjectInto(const SchemaMap& m, bool timeouts, int depth,
                                              std::string& out) {
    if (depth > cty::kMaxNesting) return Fail("nesting too deep");
    Ws();
    if (Peek() == 'n') {  // null object
      if (s_.substr(pos_, 4) != "null") return Fail("invalid JSON");
      pos_ += 4;
      out += "null";
      return {};
    }
    if (!Eat('{')) return Fail("expected an object");
    out += '{';
    bool first = true;
    Ws();
    if (Eat('}')) {
      out += '}';
      return {};
    }
    while (true) {
      Ws();
      size_t kstart = pos_;
      if (auto e = SkipString(); !e) return e;
      std::string_view raw_key = s_.substr(kstart, pos_ - kstart);
      std::string_view key = raw_key.substr(1, raw_key.size() - 2);
      Ws();
      if (!Eat(':')) return Fail("expected ':'");
      Ws();
      auto it = key.find('\\') == std::string_view::npos ? m.find(key) : m.end();
      const bool is_timeouts = timeouts && key == kTimeoutsName;
      if (it != m.end() || is_timeouts) {
        if (!first) out += ',';
        first = false;
        out += raw_key;
        out += ':';
        if (it != m.end() && it->second.elem_resource && Peek() == '[') {
          if (auto e = ArrayOfObjects(it->second.elem_resource->schema, depth + 1, out); !e) {
            return e;
          }
        } else if (it != m.end() && it->second.elem_resource && Peek() == '{') {
          if (auto e = ObjectInto(it->second.elem_resource->schema, false, depth + 1, out); !e) {
            return e;
          }
        } else {
          size_t vstart = pos_;
          if (auto e = SkipValue(depth + 1); !e) return e;
          out += s_.substr(vstart, pos_ - vstart);
        }
      } else if (auto e = SkipValue(depth + 1); !e) {
        return e;
      }
      Ws();
      if (Eat(',')) continue;
      if (Eat('}')) break;
      return Fail("expected ',' or '}'");
    }
    out += '}';
    return {};
  }

  std::expected<void, std::string> ArrayOfObjects(const SchemaMap& m, int depth, std::string& out) {
    Eat('[');
    out += '[';
    Ws();
    if (Eat(']')) {
      out += ']';
      return {};
    }
    bool first = true;
    while (true) {
      if (!first) out += ',';
      first = false;
      if (auto e = ObjectInto(m, false, depth + 1, out); !e) return e;
      Ws();
      if (Eat(',')) continue;
      if (Eat(']')) break;
      return Fail("expected ',' or ']'");
    }
    out += ']';
    return {};
  }

  std::expected<void, std::string> SkipString() {
    if (!Eat('"')) return Fail("expected a string");
    while (pos_ < s_.size()) {
      char c = s_[pos_++];
      if (c == '\\') {
        ++pos_;
      } else if (c == '"') {
        return {};
      }
    }
    return Fail("unterminated string");
  }

  std::expected<void, std::string> SkipValue(int depth) {
    if (depth > cty::kMaxNesting) return Fail("nesting too deep");
    Ws();
    char c = Peek();
    if (c == '"') return SkipString();
    if (c == '{' || c == '[') {
      const char close = c == '{' ? '}' : ']';
      ++pos_;
      Ws();
      if (Eat(close)) return {};
      while (true) {
        Ws();
        if (c == '{') {
          if (auto e = SkipString(); !e) return e;
          Ws();
          if (!Eat(':')) return Fail("expected ':'");
        }
        if (auto e = SkipValue(depth + 1); !e) return e;
        Ws();
        if (Eat(',')) continue;
        if (Eat(close)) return {};
        return Fail("unbalanced JSON");
      }
    }
    size_t start = pos_;
    while (pos_ < s_.size() && s_[pos_] != ',' && s_[pos_] != '}' && s_[pos_] != ']' &&
           !std::isspace(static_cast<unsigned char>(s_[pos_]))) {
      ++pos_;
    }
    if (pos_ == start) return Fail("expected a value");
    return {};
  }

  void Ws() {
    while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
  }
  char Peek() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }
  bool Eat(char c) {
    if (Peek() != c) return false;
    ++pos_;
    return true;
  }
  std::unexpected<std::string> Fail(const char* what) const {
    return std::unexpected(std::string(what) + " at offset " + std::to_string(pos_));
  }

  std::string_view s_;
  size_t pos_ = 0;
};

// Null list/set blocks become empty ones, at every depth.
cty::Value EmptyBlocks(const SchemaMap& m, const cty::Value& obj) {
  if (obj.IsNull() || !obj.IsKnown()) return obj;
  std::vector<cty::Value> values(obj.Elements().begin(), obj.Elements().end());
  auto attrs = obj.type().Attributes();
  for (size_t i = 0; i < attrs.size(); ++i) {
    auto it = m.find(attrs[i].name);
    if (it == m.end() || !it->second.IsBlock()) continue;
    const Schema& s = it->second;
    if (values[i].IsNull()) {
      values[i] = ZeroValue(s);
      continue;
    }
    if (!values[i].IsKnown()) continue;
    if (s.type == ValueType::kObject) {
      values[i] = EmptyBlocks(s.elem_resource->schema, values[i]);
      continue;
    }
    std::vector<cty::Value> elems;
    for (const auto& e : values[i].Elements()) {
      elems.push_back(EmptyBlocks(s.elem_resource->schema, e));
    }
    const cty::Type& et = attrs[i].type.ElementType();
    values[i] = s.type == ValueType::kList ? cty::ListVal(et, std::move(elems))
                                           : cty::SetVal(et, std::move(elems));
  }
  return cty::ObjectVal(obj.type(), std::move(values));
}

}  // namespace

std::expected<cty::Value, Diagnostics> UpgradeState(const Context& ctx, const ResourceInfo& info,
                                                    int64_t version, std::string_view json,
                                                    const Meta& meta) {
  const Resource& r = *info.resource;
  std::string text(json);
  if (version > r.schema_version) {
    return std::unexpected(ErrorDiag("Invalid resource state",
                                     "the state has schema version " + std::to_string(version) +
                                         ", newer than this provider's " +
                                         std::to_string(r.schema_version)));
  }
  for (int64_t v = version; v < r.schema_version; ++v) {
    const StateUpgrader* up = nullptr;
    for (const auto& u : r.state_upgraders) {
      if (u.version == v) up = &u;
    }
    if (up == nullptr || !up->upgrade) {
      return std::unexpected(ErrorDiag(
          "Invalid resource state", "no state upgrade from schema version " + std::to_string(v)));
    }
    auto next = up->upgrade(ctx, text, meta);
    if (!next) {
      return std::unexpected(ErrorDiag("Upgrading the resource state failed", next.error()));
    }
    text = std::move(*next);
  }
  JsonFilter filter(text);
  auto filtered = filter.Object(info.schema, info.has_timeouts, 0);
  if (!filtered || !filter.AtEnd()) {
    return std::unexpected(
        ErrorDiag("Invalid resource state",
                  "the stored state is not a JSON object: " +
                      (filtered ? std::string("trailing data") : filtered.error())));
  }
  auto v = cty::DecodeJson(*filtered, info.type);
  if (!v) {
    return std::unexpected(
        ErrorDiag("Invalid resource state",
                  "the stored state does not fit the schema: " + v.error().String()));
  }
  return EmptyBlocks(info.schema, *v);
}

}  // namespace skelvane::schema::internal
