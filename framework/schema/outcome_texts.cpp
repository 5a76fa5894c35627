// The texts a step's errors say of where its object is and what came of it.
#include "framework/schema/outcome_texts.h"

#include <string>
#include <vector>

namespace skelvane::schema::internal {

std::string Shown(const ResourceInfo& info, const Moved& moved) {
  std::string out;
  for (const auto& [key, text] : moved) {
    if (!out.empty()) out += ", ";
    const auto it = info.schema.find(key);
    const bool quoted = it != info.schema.end() && it->second.type == ValueType::kString;
    out += key + " = " + (quoted ? "\"" + text + "\"" : text);
  }
  return out;
}

void AddDetail(Diagnostics& diags, const std::string& note) {
  Diagnostics out;
  for (Diagnostic diag : diags) {
    if (diag.IsError()) diag.detail = diag.detail.empty() ? note : diag.detail + "\n\n" + note;
    out.Add(std::move(diag));
  }
  diags = std::move(out);
}

std::string Quoted(const cty::Value& v) {
  return "\"" + (v.IsKnown() && !v.IsNull() ? std::string(v.AsString()) : std::string()) + "\"";
}

void TellWhereItIs(Diagnostics& diags, Step step, const Context& ctx,
                   const std::vector<std::string>& notes, const cty::Value& state, bool told) {
  const bool stopped = ctx.status() == Context::Status::kCanceled;
  if (!diags.HasError() || (!stopped && notes.empty())) return;
  std::string said;
  for (const std::string& note : notes) said += (said.empty() ? "" : " ") + note;
  if (said.empty()) {
    said = std::string("The stop came while this ") +
           (step == Step::kCreate   ? "create"
            : step == Step::kUpdate ? "update"
                                    : "delete") +
           " had no write on the wire (it was waiting, pausing or reading), and ended it there.";
  }
  if (!told) {
    const cty::Value id =
        state.IsNull() ? cty::NullVal(cty::Type::String()) : state.GetAttr(kIdName);
    said += " " + WhereItIs(step, id.IsKnown() && !id.IsNull() ? id.AsString() : "");
  }
  AddDetail(diags, said);
}

}  // namespace skelvane::schema::internal
