// A resource that uses every planning feature, and small helpers to write values as text.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>

#include "framework/cty/json.h"
#include "framework/schema/internal.h"
#include "framework/schema/schema.h"

namespace skelvane::schema::testing {

// Each nested Resource gets its schema filled in before it is wrapped as a list, set or single
// block, and the finished blocks then join the top-level attributes in one map.
inline Resource FixtureResource() {
  Resource r;
  Schema name = String();
  name.required = true;
  name.force_new = true;
  Schema size = Int();
  size.optional = true;
  size.default_value = cty::NumberIntVal(10);
  Schema region = String();
  // Optional and computed together: the configuration may give a region, and one left unset may be
  // filled in by the provider.
  region.optional = region.computed = true;
  Schema arn = String();
  arn.computed = true;
  Schema lower = String();
  lower.optional = true;
  lower.state_func = [](const cty::Value& v) {
    std::string s(v.AsString());
    // The lambda takes unsigned char because std::tolower is undefined for negative char values.
    // "AbC" is stored as "abc".
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
  };
  Schema token = String();
  token.optional = true;
  token.sensitive = true;
  // Only the first three characters count: "abc-1" to "abc-2" is suppressed, "abc" to "abd" is
  // not. A shorter text is compared whole, since substr(0, 3) stops at its end.
  token.diff_suppress = [](std::string_view, std::string_view o, std::string_view n,
                           const ResourceData&) { return o.substr(0, 3) == n.substr(0, 3); };
  Schema tags = MapOf(String());
  tags.optional = true;

  Resource disk;
  Schema dsize = Int();
  dsize.required = true;
  dsize.force_new = true;
  Schema kind = String();
  kind.optional = kind.computed = true;
  Schema serial = String();
  serial.computed = true;
  disk.schema = {{"size", dsize}, {"kind", kind}, {"serial", serial}};
  Schema disks = ListOfBlocks(disk);
  disks.optional = true;
  disks.max_items = 2;

  Resource rule;
  Schema port = Int();
  port.required = true;
  port.force_new = true;
  Schema proto = String();
  proto.optional = true;
  proto.default_value = cty::StringVal("tcp");
  Schema rid = String();
  rid.computed = true;
  rule.schema = {{"port", port}, {"proto", proto}, {"rid", rid}};
  Schema rules = SetOfBlocks(rule);
  rules.optional = true;

  Resource boot;
  Schema disk_gb = Int();
  disk_gb.required = true;
  disk_gb.force_new = true;
  Schema label = String();
  label.optional = label.computed = true;
  boot.schema = {{"disk_gb", disk_gb}, {"label", label}};
  Schema boots = SingleBlock(boot);
  boots.optional = true;

  r.schema = {{"boot", boots}, {"name", name},   {"size", size},   {"region", region},
              {"arn", arn},    {"lower", lower}, {"token", token}, {"tags", tags},
              {"disk", disks}, {"rule", rules}};
  r.timeouts =
      ResourceTimeouts{.create = std::chrono::minutes(60), .default_ = std::chrono::minutes(5)};
  return r;
}

// Compact text of a value: "?" for unknown, null, strings quoted, objects {k=v ...} with null
// attributes left out, so expectations stay short.
inline void Show(const cty::Value& v, std::string& out) {
  // Unknown and null are settled first because every branch below reads the value's type or
  // contents.
  if (!v.IsKnown()) {
    out += "?";
    return;
  }
  if (v.IsNull()) {
    out += "null";
    return;
  }
  const cty::Type& t = v.type();
  if (t.IsPrimitive()) {
    // The quotes keep the text "null" apart from a null value, and "?" from an unknown one. Quotes
    // inside the text are not escaped.
    if (t.kind() == cty::Kind::kString) {
      out += "\"" + std::string(v.AsString()) + "\"";
    } else {
      out += internal::PrimitiveText(v);
    }
    return;
  }
  if (t.IsObject()) {
    out += "{";
    bool first = true;
    auto attrs = t.Attributes();
    auto vals = v.Elements();
    for (size_t i = 0; i < attrs.size(); ++i) {
      // Empty lists and sets are left out like nulls, but an empty map still prints. IsKnown comes
      // first so that an unknown attribute stays visible: a null, b empty list, c unknown, m empty
      // map gives {c=? m={}}.
      if (vals[i].IsKnown() &&
          (vals[i].IsNull() ||
           ((vals[i].type().IsList() || vals[i].type().IsSet()) && vals[i].Length() == 0)))
        continue;
      // A flag and not the index, since skipped attributes would otherwise leave a leading space.
      if (!first) out += " ";
      first = false;
      out += attrs[i].name + "=";
      Show(vals[i], out);
    }
    out += "}";
    return;
  }
  if (t.IsMap()) {
    out += "{";
    auto keys = v.MapKeys();
    auto vals = v.Elements();
    for (size_t i = 0; i < keys.size(); ++i) {
      // No map entry is skipped, so the index is enough here, and a null entry prints as k=null.
      if (i) out += " ";
      out += keys[i] + "=";
      Show(vals[i], out);
    }
    out += "}";
    return;
  }
  // Lists and sets end here, with null elements shown, in the order Elements() gives.
  out += "[";
  bool first = true;
  for (const auto& e : v.Elements()) {
    if (!first) out += " ";
    first = false;
    Show(e, out);
  }
  out += "]";
}

inline std::string Show(const cty::Value& v) {
  std::string s;
  Show(v, s);
  return s;
}

// A value of `t` from JSON; "null" gives a null object.
inline cty::Value FromJson(const std::string& json, const cty::Type& t) {
  auto v = cty::DecodeJson(json, t);
  // Text that does not decode also becomes a null of `t`, so a caller cannot tell it from "null".
  if (!v) return cty::NullVal(t);
  return *v;
}

}  // namespace skelvane::schema::testing
