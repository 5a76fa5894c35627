// The texts a step's errors say of where its object is and what came of it.
#include "framework/schema/outcome_texts.h"

#include <string>
#include <string_view>
#include <vector>

namespace skelvane::schema::internal {

// Entries come out in the order `moved` iterates, and an empty `moved` gives an empty text, which
// the callers below would show as "()".
std::string Shown(const ResourceInfo& info, const Moved& moved) {
  std::string out;
  for (const auto& [key, text] : moved) {
    if (!out.empty()) out += ", ";
    const auto it = info.schema.find(key);
    // Only a key that the top level of the schema holds as a string is quoted. A key the schema
    // lacks is printed bare, as a number is, instead of failing the message.
    const bool quoted = it != info.schema.end() && it->second.type == ValueType::kString;
    out += key + " = " + (quoted ? "\"" + text + "\"" : text);
  }
  return out;
}

void AddDetail(Diagnostics& diags, const std::string& note) {
  Diagnostics out;
  // Each diagnostic is copied, so its detail can be changed and then moved into `out`. `diags` is
  // replaced only after the loop, because the loop is still reading it. Warnings pass through
  // unchanged and the order stays.
  for (Diagnostic diag : diags) {
    // An error without detail takes the note alone. Otherwise a blank line sets the two apart, so
    // "A" with note "B" reads "A", an empty line, "B".
    if (diag.IsError()) diag.detail = diag.detail.empty() ? note : diag.detail + "\n\n" + note;
    out.Add(std::move(diag));
  }
  diags = std::move(out);
}

std::string Quoted(const cty::Value& v) {
  // The known and null tests come before `AsString`, so a null value also gives a bare pair of
  // quotes.
  return "\"" + (v.IsKnown() && !v.IsNull() ? std::string(v.AsString()) : std::string()) + "\"";
}

void TellWhereItIs(Diagnostics& diags, Step step, const Context& ctx,
                   const std::vector<std::string>& notes, const cty::Value& state, bool told) {
  // Only a cancel counts as a stop here. A context that ended for another reason, such as its
  // deadline, adds text only when there are notes.
  const bool stopped = ctx.status() == Context::Status::kCanceled;
  if (!diags.HasError() || (!stopped && notes.empty())) return;
  std::string said;
  for (const std::string& note : notes) said += (said.empty() ? "" : " ") + note;
  // With no notes, this point is reached only after a cancel, since the return above took every
  // other such case. The sentence can therefore speak of a stop.
  if (said.empty()) {
    said = std::string("The stop came while this ") +
           (step == Step::kCreate   ? "create"
            : step == Step::kUpdate ? "update"
                                    : "delete") +
           " had no write on the wire (it was waiting, pausing or reading), and ended it there.";
  }
  if (!told) {
    // A null state has no attributes to read, so a null string stands in for its ID. Null and
    // unknown IDs both reach `WhereItIs` as an empty text.
    const cty::Value id =
        state.IsNull() ? cty::NullVal(cty::Type::String()) : state.GetAttr(kIdName);
    said += " " + WhereItIs(step, id.IsKnown() && !id.IsNull() ? id.AsString() : "");
  }
  AddDetail(diags, said);
}

Diagnostics DeletedAfterAll(const Diagnostics& failed, const cty::Value& target) {
  Diagnostics told;
  for (const Diagnostic& diag : failed) {
    if (!diag.IsError()) {
      told.Add(diag);
      continue;
    }
    // The summary and attribute path carry over, so the warning still points where the error did.
    // As every error is turned this way, the result has no errors left.
    told.AddWarning(diag.summary,
                    (diag.detail.empty() ? "" : diag.detail + "\n\n") + "The read after it finds " +
                        Quoted(target.GetAttr(kIdName)) +
                        " gone: the object is deleted, and the state forgets it.",
                    diag.attribute_path);
  }
  return told;
}

// Summaries of the errors are joined into one: "A" and "B" give "The update failed (A; B)". Their
// details and attribute paths are not carried over. The warnings are added first, so the single
// error comes last.
Diagnostics GoneAtUpdate(const Diagnostics& failed, const cty::Value& base) {
  std::string said;
  for (const Diagnostic& diag : failed) {
    if (diag.IsError()) said += (said.empty() ? "" : "; ") + diag.summary;
  }
  Diagnostics gone;
  for (const Diagnostic& diag : failed) {
    if (!diag.IsError()) gone.Add(diag);
  }
  gone.AddError(Quoted(base.GetAttr(kIdName)) + " is gone",
                "The update failed (" + said +
                    "), and the read after it finds no such object in the cloud: it was "
                    "deleted after the plan was made. Nothing was changed. The next plan "
                    "reads it, finds it gone and makes it anew.");
  return gone;
}

std::string GoneBothWays(const ResourceInfo& info, const cty::Value& prior, const Moved& noted) {
  return Quoted(prior.GetAttr(kIdName)) +
         " is gone: the cloud holds it neither as the state has it nor as an "
         "update whose answer was lost may have left it (" +
         Shown(info, noted) + ")";
}

namespace {
// Both texts below open with this sentence. They copy it into a `std::string` first, because the
// `+` that follows needs a string on its left.
constexpr std::string_view kMayHaveLanded =
    "The request may have reached the cloud before its answer was lost.";
}  // namespace

std::string FollowedLostRename(const ResourceInfo& info, const Moved& planned_as) {
  return std::string(kMayHaveLanded) + " The object now stands as the update planned it (" +
         Shown(info, planned_as) + "): the state follows it.";
}

std::string KeptAfterLostRename(const ResourceInfo& info, const Moved& planned_as) {
  return std::string(kMayHaveLanded) + " The object is not found as the update planned it (" +
         Shown(info, planned_as) +
         ") yet: the state keeps it as it was, and the next read looks "
         "for it both ways.";
}

// `now`, the last status seen, goes into the summary, while `leaving`, the one that made the
// delete send nothing, goes into the detail. The two may differ.
Diagnostic StillLeaving(const cty::Value& state, std::string_view leaving, std::string_view now) {
  return Diagnostic::Error(
      Quoted(state.GetAttr(kIdName)) + " is still on its way out (\"" + std::string(now) + "\")",
      "The cloud was already removing it (a read found it \"" + std::string(leaving) +
          "\"), so the delete sent nothing and waited for its end, which had not come when the "
          "wait ended. The object stays in the state: the next destroy waits for it again.");
}

Diagnostic NotShownYet(const cty::Value& state) {
  return Diagnostic::Error(
      "The cloud does not show " + Quoted(state.GetAttr(kIdName)) + " yet",
      "A create that a stop cut short made it, and the cloud may show a new object only a "
      "while after its create: the read was stopped before the cloud showed it, so the state "
      "keeps it. Run the command again.");
}

// Unlike `GoneAtUpdate`, this has no failed call to quote, as the read came before the update.
Diagnostic GoneBeforeUpdate(const cty::Value& stored) {
  return Diagnostic::Error(Quoted(stored.GetAttr(kIdName)) + " is gone",
                           "The read before the update found no such object in the cloud: plan "
                           "again, and the plan makes it anew.");
}

// `key` becomes a single attribute step of the path, so it has to be a top-level attribute name,
// not "block.field". `UnheldNeighbours` reports only names at that level.
Diagnostic UnheldAtDeleteError(const std::string& key, const std::string& name) {
  return Diagnostic::Error(
      "Cannot tell where \"" + key + "\" is: no object holds the name \"" + name + "\"",
      "The cloud holds no object under \"" + name +
          "\", and no rename of it is known to this run: it may have been renamed by an earlier "
          "apply that this run has not read (an apply of a saved plan, or one without a refresh, "
          "reads nothing), or be gone. Nothing was deleted. Run the command the plan was made for "
          "again, without a saved plan and with its refresh, which learns where it went: "
          "`terraform destroy` for a destroy plan (`terraform plan -destroy`), `terraform apply` "
          "for any other.",
      cty::Path().Attr(key));
}

}  // namespace skelvane::schema::internal
