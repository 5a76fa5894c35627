#include "provider/skelvane/client/lost_create.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "base/stdlog.h"
#include "framework/schema/validators.h"
#include "provider/skelvane/client/steps.h"

namespace skelvane::provider {
namespace {

bool IsListed(const std::vector<Candidate>& list, const Candidate& c) {
  return std::ranges::any_of(list, [&](const Candidate& b) { return b.id == c.id; });
}

// The holder of `name` in `list`, or null.
const Candidate* HolderIn(const std::vector<Candidate>& list, const std::string& name) {
  if (name.empty()) return nullptr;
  const auto it = std::ranges::find_if(list, [&](const Candidate& c) { return c.name == name; });
  return it == list.end() ? nullptr : &*it;
}

// The listing after the request, which settles an unknown outcome: cleanup, so that neither a stop
// nor the deadline that cut the answer ends it, and read through what may pass (a throttle, a
// 5xx answer, an unreadable answer) until its own deadline.
// The other creates of the run of the same kind that were on the wire when the listing came back
// may have made what it shows: it is judged once they have their answers, on the same cleanup
// budget. After a stop the log says when that listing begins and ends.
sdk::Result<std::vector<Candidate>> AfterRequest(const ListedCreate& c, const Context& ctx) {
  const Context cleanup = ctx.ForCleanup();
  const bool stopped = ctx.status() == Context::Status::kCanceled;
  const auto began = Context::Clock::now();
  if (stopped) {
    stdlog::Print(fmt::format(
        "[INFO] after the stop, listing what the create of {} whose answer "
        "was lost made, for up to {} s",
        ANoun(c.noun), std::chrono::ceil<std::chrono::seconds>(*cleanup.Remaining()).count()));
  }
  auto listed = c.list(cleanup);
  if (c.run != nullptr) {
    if (const size_t waited = c.run->AwaitFlights(cleanup, c.run_key, nullptr); waited > 0) {
      stdlog::Print(fmt::format(
          "[DEBUG] the create of {} waited for {} create(s) of the run on the wire before it "
          "named what it may have made",
          c.described, waited));
    }
  }
  if (stopped) {
    stdlog::Print(fmt::format(
        "[INFO] the listing after the lost create of {} ended after {:.1f} s: {}", ANoun(c.noun),
        std::chrono::duration<double>(Context::Clock::now() - began).count(),
        listed ? fmt::format("{} listed", listed->size()) : "it failed"));
  }
  return listed;
}

// Whether the create sends anything that tells its object from another configuration's: a name,
// or a setting that agreement compares. A kind made empty (its later steps fill it) has none.
bool Narrowed(const ListedCreate& c) {
  return !c.name.empty() || !c.filter.empty() ||
         std::ranges::any_of(c.sent, [](const auto& s) { return s.has_value(); });
}

// The import ID of a candidate.
std::string ImportId(const ListedCreate& c, const Candidate& m) {
  return c.import_id ? c.import_id(m) : m.id;
}

// What the error says of the object that holds the create's name: another configuration's, or
// this resource's own from a run that was stopped.
std::string HeldNote(const ListedCreate& c, const Candidate& holder) {
  return HeldAdvice("The " + c.name_noun + " " + schema::Quote(c.name) + " is held by the " +
                        c.noun + " " + schema::Quote(holder.id),
                    ImportId(c, holder), c.type);
}

// Whether `c` is among the IDs `ids`.
bool IsAnswered(const std::vector<std::string>& ids, const Candidate& c) {
  return std::ranges::find(ids, c.id) != ids.end();
}

// What the error says of the object that holds the create's name now, where it is no candidate.
// One that held it before the request may be this resource's from a run that was stopped, or
// another configuration's (HeldNote). One that appeared since is not this create's where another
// create of the run was answered with it, or where it shows a setting otherwise than this create
// sent: the create cannot have made it, so it is not offered for import.
std::string HolderNote(const ListedCreate& c, const Candidate& holder,
                       const std::vector<Candidate>& before, const schema::Answers& answered) {
  if (IsListed(before, holder)) return HeldNote(c, holder);
  const std::string now = "The " + c.name_noun + " " + schema::Quote(c.name) +
                          " is now held by the " + c.noun + " " + schema::Quote(holder.id);
  if (IsAnswered(answered.own, holder)) {
    return now +
           ", which another create of this run was answered with: it is that create's, "
           "not this one's, and is not offered for import.";
  }
  if (const auto odds = c.AtOdds(holder)) {
    return now + ", which appeared after the listing made before this create's " + c.request_noun +
           " and is not this create's: it shows " + *odds +
           " otherwise than this create sent it (another configuration made it meanwhile), so it "
           "is not offered for import.";
  }
  return HeldNote(c, holder);
}

// What the error says of the objects new since the request and alike that another access key's
// creates of the run were answered with in this place. They are no candidates: two keys of one
// account list the same objects, so such an object is that configuration's. Nor are they ruled
// out without a word: a key of another account lists objects of its own, and one of those may
// hold the same ID and be this create's. So they are named, with no import command.
std::string OthersNote(const ListedCreate& c, const std::vector<Candidate>& theirs) {
  if (theirs.empty()) return {};
  std::string ids;
  for (const Candidate& m : theirs) ids += (ids.empty() ? "" : ", ") + schema::Quote(m.id);
  return "Also listed, new since the request and alike: " + ids +
         ", which another provider configuration of this run (another access key, in the same "
         "region) was answered with, so it is not offered for import: where both keys are of "
         "one account it is that configuration's. Only if that key is of another account may "
         "the " +
         c.noun + " be this create's; import it then by its ID.";
}

// What a create whose object nothing proves leaves, and the candidates: the objects that `now`
// lists and `before` did not, which agree with the create and which no create of the run was
// answered with (`answered`), or the error of the listing after the request.
std::string Unproven(const ListedCreate& c, const std::vector<Candidate>& before,
                     const schema::Answers& answered,
                     const sdk::Result<std::vector<Candidate>>& now) {
  std::string note =
      "Nothing proves which object it made (the account may hold objects of "
      "other configurations), so the state keeps none. ";
  if (!now) {
    return note + "Listing what it could have made failed (" + now.error().message() +
           "): list them, and import the one this resource manages with `" + ImportCommand("<ID>") +
           "` " + AddressNote(c.type);
  }
  std::vector<Candidate> made, theirs;
  for (const Candidate& m : *now) {
    if (m.id.empty() || IsListed(before, m) || IsListed(made, m) || IsListed(theirs, m) ||
        IsAnswered(answered.own, m) || !c.Agrees(m)) {
      continue;
    }
    (IsAnswered(answered.others, m) ? theirs : made).push_back(m);
  }
  const std::string others = OthersNote(c, theirs);
  // A holder of the name that is no candidate (held before, or at odds with the create) is
  // another's, most likely: said apart from the candidates.
  const Candidate* holder = HolderIn(*now, c.name);
  const std::string held =
      holder != nullptr && !IsListed(made, *holder) && !IsListed(theirs, *holder)
          ? HolderNote(c, *holder, before, answered)
          : std::string();
  const auto with = [](std::string text, const std::string& more) {
    return more.empty() ? text : text + "\n" + more;
  };
  if (made.empty() && !held.empty()) return with(note + held, others);
  if (made.empty()) {
    return with(note +
                    "No such object is listed that was not listed before the request. If one "
                    "appears, it may be this create's: import it with `" +
                    ImportCommand("<ID>") + "` " + AddressNote(c.type),
                others);
  }
  if (!Narrowed(c)) {
    note += made.size() == 1
                ? "The create sends nothing that tells its object from another configuration's: "
                  "this object, not listed before the request, may be it, or another "
                  "configuration's:"
                : "The create sends nothing that tells its object from another configuration's: "
                  "each of these objects, not listed before the request, may be it, or another "
                  "configuration's:";
  } else {
    note += made.size() == 1
                ? "This object, not listed before the request, agrees with every setting the "
                  "create sent: it may be it, or another configuration's made alike:"
                : "These objects, not listed before the request, agree with every setting the "
                  "create sent: one may be it, and each may be another configuration's made "
                  "alike:";
  }
  for (const Candidate& m : made) {
    note += "\n  " + schema::Quote(m.id) + ": `" + ImportCommand(ImportId(c, m)) + "`";
  }
  return with(
      with(note + "\n" + AddressNote(c.type) +
               " Import only the one this resource made, and only if no other configuration "
               "manages it.",
           held),
      others);
}

// What the error says of the object that a create whose answer was lost keeps (tainted) on the
// proof of its name: another configuration that sends the same name with the same settings may
// have made it while this request waited for its answer (the whole of that wait, not a moment).
std::string KeptNote(const ListedCreate& c, const Candidate& kept) {
  return "The " + c.noun + " " + schema::Quote(kept.id) + " holds the name " +
         schema::Quote(c.name) +
         " that this create sent, which no object held before the request, and agrees with "
         "every setting it sent, so it is taken for this create's. Another configuration that "
         "sends the same name with the same settings may have made it while this request waited "
         "for its answer: if one does, take it out of this state (`terraform state rm` with the "
         "resource's address) before the next apply, which would destroy it.";
}

// What a create whose request the cloud took leaves when its answer does not say which object it
// made, with the candidates in `now`.
std::string TookNote(const ListedCreate& c, const std::vector<Candidate>& before,
                     const sdk::Result<std::vector<Candidate>>& now) {
  return "The cloud took the request, so it may have made " + c.described +
         ", but its answer does not say which one. " + Unproven(c, before, c.Answered(), now);
}

}  // namespace

std::string NoElement(std::string_view element) {
  return "the answer holds no " + std::string(element) + " element";
}

std::string ANoun(std::string_view noun) {
  const bool vowel = !noun.empty() && std::string_view("aeiouAEIOU").find(noun[0]) != noun.npos;
  return (vowel ? "an " : "a ") + std::string(noun);
}

const std::vector<Candidate>& ListedCreate::Listed::Objects() const {
  static const std::vector<Candidate> kNone;
  return objects ? *objects : kNone;
}

std::optional<std::string> ListedCreate::AtOdds(const Candidate& c) const {
  // The name sent, whether the cloud keeps it unique or not: an object of another is another's.
  const std::string& sent_name = name.empty() ? filter : name;
  if (!sent_name.empty() && c.name != sent_name) return name_key.empty() ? "name" : name_key;
  for (size_t i = 0; i < sent.size(); ++i) {
    if (i >= c.shown.size() || (sent[i] && c.shown[i] != *sent[i])) {
      return i < agreed_keys.size() ? agreed_keys[i] : "its settings";
    }
  }
  if (c.shown.size() != sent.size()) return "its settings";
  return std::nullopt;
}

const Candidate* ListedCreate::Proven(const Listed& before,
                                      const std::vector<Candidate>& now) const {
  if (name.empty()) return nullptr;
  // A holder before the request makes the name no proof. Of a listing made for an earlier
  // create of the run, only a holder still listed: one that is gone since (an object that the
  // run replaced) freed the name before this request.
  for (const Candidate& c : before.Objects()) {
    if (c.name == name && (before.fresh || IsListed(now, c))) return nullptr;
  }
  // The cloud keeps the name unique: a listing with several holders proves none of them.
  const Candidate* holder = nullptr;
  for (const Candidate& c : now) {
    if (c.name != name) continue;
    if (holder != nullptr) return nullptr;
    holder = &c;
  }
  return holder != nullptr && !holder->id.empty() && Agrees(*holder) ? holder : nullptr;
}

sdk::Result<ListedCreate::Listed> ListedCreate::Before(const Context& ctx) const {
  if (run && shared) {
    bool made = false;
    auto listed = run->Listing<std::vector<Candidate>>(
        run_key, [&] { return list(ctx); }, &made);
    if (!listed) return std::unexpected(listed.error());
    return Listed{.objects = std::move(*listed), .fresh = made};
  }
  auto listed = list(ctx);
  if (!listed) return std::unexpected(listed.error());
  return Listed{.objects = std::make_shared<const std::vector<Candidate>>(std::move(*listed))};
}

schema::Answers ListedCreate::Answered() const {
  return run ? run->AnsweredIds(run_key) : schema::Answers{};
}

std::vector<Candidate> ListedCreate::WithAnswered(const std::vector<Candidate>& before) const {
  std::vector<Candidate> out = before;
  schema::Answers answered = Answered();
  for (auto* ids : {&answered.own, &answered.others}) {
    for (std::string& id : *ids) out.push_back({.id = std::move(id)});
  }
  return out;
}

void ListedCreate::Claim(const std::string& id) const {
  if (run) run->Answered(run_key, id);
}

schema::Diagnostics ListedCreate::Create(const Context& ctx, schema::ResourceData& d,
                                         const std::function<CreateAnswer()>& call) const {
  const auto listed = Before(ctx);
  if (!listed) return ApiErrorDiag(listed.error(), "{}: {}", failed);
  const std::vector<Candidate>& before = listed->Objects();
  const Candidate* held = HolderIn(before, name);
  // Another object held the name just before the request (a listing made for it).
  const bool held_before = held != nullptr && listed->fresh;
  // On the wire from the request until its answer is noted: a lost create of the run waits for it.
  schema::AnsweredIds::Flight flight;
  if (run) flight = run->Depart(run_key);
  const CreateAnswer out = call();
  const auto made = [&](const std::string& id) {
    Claim(id);
    flight.End();
    d.SetId(id);
    return schema::Diagnostics{};
  };
  // Its answer is noted with the ID that it names (made); a create that ends otherwise notes
  // none, and ends its mark before it lists again (two lost creates never wait for each other,
  // nor one for itself). A success while the name was held proves nothing: it notes none.
  if (!out || out->empty() || held_before) flight.End();
  if (!out) {
    schema::Diagnostics diags = ApiErrorDiag(out.error(), "{}: {}", failed);
    const schema::CreateOutcome outcome = OutcomeOf(out.error());
    if (outcome == schema::CreateOutcome::kMayExist) {
      return Fail(ctx, d, *listed, outcome, std::move(diags));
    }
    // A refusal because the name is taken: say which object holds it (listed before the
    // request, or since). A refusal for another reason names none, held or not: what to fix is
    // what the cloud's message says.
    if (!name.empty() && NameTaken(out.error())) {
      if (held_before) {
        diags = WithAdvice(std::move(diags), HeldNote(*this, *held));
      } else if (const auto now = AfterRequest(*this, ctx); now) {
        if (const Candidate* h = HolderIn(*now, name)) {
          diags = WithAdvice(std::move(diags), HolderNote(*this, *h, before, Answered()));
        }
      }
    }
    return schema::FailCreate(d, outcome, "", std::move(diags));
  }
  // The cloud keeps the name unique, so a success answer cannot be this create's when another
  // object held the name just before it (a listing made for this request; the run's listing of
  // an earlier create may hold a name that the run has freed since): the object is unknown, and
  // no name proves it.
  if (held_before) {
    return Unclaimed(
        ctx, d, before,
        schema::ErrorDiag(failed + ": the cloud answered success, but the " + name_noun + " " +
                          schema::Quote(name) + " was held before the " + request_noun));
  }
  if (!out->empty()) return made(*out);
  if (taken) return taken(ctx, d, *this, WithAnswered(before));
  if (!answer_id.empty()) {
    return Fail(ctx, d, *listed, schema::CreateOutcome::kMayExist,
                schema::ErrorDiag(failed + ": " + NoElement(answer_id)));
  }
  // The answer never holds the new ID: the object is found by the name that proves it.
  const auto now = AfterRequest(*this, ctx);
  if (now) {
    if (const Candidate* mine = Proven(*listed, *now)) return made(mine->id);
  }
  d.SetId("");
  return WithAdvice(schema::ErrorDiag(failed + ": no " + noun + " named " + schema::Quote(name) +
                                      " that agrees with the create is listed after it"),
                    TookNote(*this, before, now));
}

schema::Diagnostics ListedCreate::Fail(const Context& ctx, schema::ResourceData& d,
                                       const Listed& before, schema::CreateOutcome outcome,
                                       schema::Diagnostics diags) const {
  if (outcome != schema::CreateOutcome::kMayExist) {
    return schema::FailCreate(d, outcome, "", std::move(diags));
  }
  // The work that ends an unknown outcome is cleanup: a stop of the run does not end it.
  const auto now = AfterRequest(*this, ctx);
  if (now) {
    // An object that another create of the run was answered with is that create's (the cloud
    // may have refused this one's duplicate name while its answer was lost).
    if (const Candidate* mine = Proven(before, *now);
        mine != nullptr && !IsListed(WithAnswered({}), *mine)) {
      Claim(mine->id);
      return WithAdvice(schema::FailCreate(d, outcome, mine->id, std::move(diags)),
                        KeptNote(*this, *mine));
    }
  }
  d.SetId("");
  // The answers that the run's other creates got by now, read after the listing: an object that
  // the listing shows and another create's answer named is never offered.
  return WithAdvice(std::move(diags),
                    "The request may have reached the cloud before its answer was lost, "
                    "so it may have made " +
                        described + ". " + Unproven(*this, before.Objects(), Answered(), now));
}

schema::Diagnostics ListedCreate::Unclaimed(const Context& ctx, schema::ResourceData& d,
                                            const std::vector<Candidate>& before,
                                            schema::Diagnostics diags) const {
  d.SetId("");
  const auto now = AfterRequest(*this, ctx);
  return WithAdvice(std::move(diags), TookNote(*this, before, now));
}

bool ListedCreate::Forget(const Context& ctx, schema::ResourceData& d,
                          schema::Diagnostics& diags) const {
  const auto ids = schema::UnconfirmedBefore(d.Id());
  if (!ids) return false;
  std::vector<Candidate> before;
  for (const std::string& id : *ids) before.push_back({.id = id});
  d.SetId("");
  diags = schema::Diagnostic::Warning(
      "Forgetting " + described + " of an unconfirmed create",
      "The state held this resource as a create whose answer was lost. " +
          Unproven(*this, before, {}, list(ctx)));
  return true;
}

}  // namespace skelvane::provider
