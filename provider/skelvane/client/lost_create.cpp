#include "provider/skelvane/client/lost_create.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "base/stdlog.h"
#include "framework/schema/validators.h"
#include "provider/skelvane/client/steps.h"
#include "sdk/runtime/strings.h"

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

// A create's mark on the wire notes what it sends (ListedCreate::Sending::Note), one line a field:
// the name, then each setting, "=" and its text, or "*" where any value agrees; "%" and line ends
// %-encoded.
std::string Escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '%') {
      out += "%25";
    } else if (c == '\n') {
      out += "%0A";
    } else {
      out += c;
    }
  }
  return out;
}
std::string Unescaped(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.substr(i, 3) == "%25") {
      out += '%';
      i += 2;
    } else if (text.substr(i, 3) == "%0A") {
      out += '\n';
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}
// What the run's other creates of the kind say of the objects a listing after a lost request
// shows: the IDs their answers named, and what those still on the wire when the wait for them
// ended sent (any object that agrees with one of those may be its).
struct Others {
  schema::Answers answered = {};
  std::vector<ListedCreate::Sending> unanswered = {};
};

// Whether an object could agree with what both `a` and `b` sent: neither holds a name or a value
// of a setting that the other contradicts.
bool Compatible(const ListedCreate::Sending& a, const ListedCreate::Sending& b) {
  if (!a.name.empty() && !b.name.empty() && a.name != b.name) return false;
  for (size_t i = 0; i < a.settings.size() && i < b.settings.size(); ++i) {
    if (a.settings[i] && b.settings[i] && *a.settings[i] != *b.settings[i]) return false;
  }
  return true;
}

// The listing after the request, which settles an unknown outcome, and what the run's creates on
// the wire meanwhile left unanswered.
struct After {
  sdk::Result<std::vector<Candidate>> listed;
  std::vector<ListedCreate::Sending> unanswered = {};
};

// The listing after the request: cleanup, so that neither a stop nor the deadline that cut the
// answer ends it, and read through what may pass (a throttle, a 5xx answer, an unreadable answer)
// until its own deadline. The other creates of the run of the same kind that were on the wire
// when the listing came back may have made what it shows: it is judged once they have their
// answers, on the same cleanup budget; what those still unanswered when it ran out sent is kept
// with it. After a stop the log says when that listing begins and ends.
After AfterRequest(const ListedCreate& c, const Context& ctx) {
  const Context cleanup = ctx.ForCleanup();
  const bool stopped = ctx.status() == Context::Status::kCanceled;
  const auto began = Context::Clock::now();
  if (stopped) {
    stdlog::Print(fmt::format(
        "[INFO] after the stop, listing what the create of {} whose answer "
        "was lost made, for up to {} s",
        ANoun(c.noun), std::chrono::ceil<std::chrono::seconds>(*cleanup.Remaining()).count()));
  }
  After out{.listed = c.list(cleanup)};
  if (c.run != nullptr) {
    // A create that sent another name, or another value of a setting both sent, made nothing this
    // create's judgement looks at: it is not waited for. A note that does not read is.
    const ListedCreate::Sending mine = c.Sends();
    const auto may_matter = [&](std::string_view note) {
      const auto theirs = ListedCreate::Sending::Of(note);
      return !theirs || Compatible(mine, *theirs);
    };
    const auto waited = c.run->AwaitFlights(cleanup, c.run_key, nullptr, may_matter);
    if (waited.count > 0) {
      stdlog::Print(fmt::format(
          "[DEBUG] the create of {} waited for {} create(s) of the run on the wire before it "
          "named what it may have made; {} had no answer when the wait ended",
          c.described, waited.count, waited.unanswered.size()));
    }
    for (const std::string& note : waited.unanswered) {
      // A note that does not read stands for a create that may have made anything alike.
      out.unanswered.push_back(ListedCreate::Sending::Of(note).value_or(ListedCreate::Sending{}));
    }
  }
  if (stopped) {
    stdlog::Print(fmt::format(
        "[INFO] the listing after the lost create of {} ended after {:.1f} s: {}", ANoun(c.noun),
        std::chrono::duration<double>(Context::Clock::now() - began).count(),
        out.listed ? fmt::format("{} listed", out.listed->size()) : "it failed"));
  }
  return out;
}

// Whether `m` may be what a create of the run still unanswered when the wait ended made: it
// agrees with what one of them sent (a note that did not read: with anything).
bool MayBeUnanswered(const ListedCreate& c, const Others& others, const Candidate& m) {
  return std::ranges::any_of(others.unanswered, [&](const ListedCreate::Sending& s) {
    return (s.name.empty() && s.settings.empty()) || !c.AtOdds(m, s);
  });
}

// Whether the create sends anything that tells its object from another configuration's: a name,
// or a setting that agreement compares. A kind made empty (its later steps fill it) has none.
bool Narrowed(const ListedCreate& c) {
  return !c.name.empty() || !c.filter.empty() ||
         std::ranges::any_of(c.sent, [](const auto& s) { return s.has_value(); });
}

// The import ID of a candidate: its own (ListedKind::import_id), or its ID.
std::string ImportId(const Candidate& m) {
  return m.import_id.empty() ? m.id : m.import_id;
}

// Whether `c` is among the IDs `ids`.
bool IsAnswered(const std::vector<std::string>& ids, const Candidate& c) {
  return std::ranges::find(ids, c.id) != ids.end();
}

// The IDs of `list`, quoted, apart by commas.
std::string Ids(const std::vector<Candidate>& list) {
  std::string ids;
  for (const Candidate& m : list) ids += (ids.empty() ? "" : ", ") + schema::Quote(m.id);
  return ids;
}

// What the error says of the object that holds the create's name, the one rule of every advice
// on a taken name (a refusal of the name, a success while it was held, a lost answer): the holder
// is judged against what the create sent as a lost create's candidates are. One that another
// create of the run was answered with is that create's; one that a create of the run still
// unanswered when the wait for it ended may have made may be that create's; one that shows a
// setting otherwise than this create sent it is another configuration's (made meanwhile, where it
// appeared since the listing before the request). None of those is offered for import. Any other
// may be this resource's own from a run that was stopped, or another configuration's made alike:
// offered, with its own import ID, and the advice to give this resource another name otherwise.
std::string HolderNote(const ListedCreate& c, const Candidate& holder,
                       const std::vector<Candidate>& before, const Others& others) {
  const bool since = !IsListed(before, holder);
  const auto by = [&](std::string_view how) {
    return "The " + c.name_noun + " " + schema::Quote(c.name) + " is " + std::string(how) +
           " by the " + c.noun + " " + schema::Quote(holder.id);
  };
  const std::string held = by(since ? "now held" : "held");
  if (IsAnswered(others.answered.own, holder)) {
    return held +
           ", which another create of this run was answered with: it is that create's, "
           "not this one's, and is not offered for import.";
  }
  if (IsAnswered(others.answered.others, holder)) {
    return held +
           ", which another provider configuration of this run (another access key, in the same "
           "region) was answered with: it is that configuration's, and is not offered for import.";
  }
  if (since && MayBeUnanswered(c, others, holder)) {
    return held + ", which appeared after the listing made before this create's " + c.request_noun +
           ": another create of this run had not been answered when the wait ended, and it may "
           "have made it, so it is not offered for import.";
  }
  if (const auto odds = c.AtOdds(holder)) {
    if (since) {
      return held + ", which appeared after the listing made before this create's " +
             c.request_noun + " and is not this create's: it shows " + *odds +
             " otherwise than this create sent it (another configuration made it meanwhile), so "
             "it is not offered for import.";
    }
    return held + ", which shows " + *odds +
           " otherwise than this create sent it: it is another configuration's, not this "
           "resource's, so it is not offered for import. Give this resource another " +
           c.name_noun + ".";
  }
  return HeldAdvice(by("held"), ImportId(holder), c.type);
}

// What the error says of the objects new since the request and alike that another access key's
// creates of the run were answered with in this place. They are no candidates: two keys of one
// account list the same objects, so such an object is that configuration's. Nor are they ruled
// out without a word: a key of another account lists objects of its own, and one of those may
// hold the same ID and be this create's. So they are named, with no import command.
std::string OthersNote(const ListedCreate& c, const std::vector<Candidate>& theirs) {
  if (theirs.empty()) return {};
  return "Also listed, new since the request and alike: " + Ids(theirs) +
         ", which another provider configuration of this run (another access key, in the same "
         "region) was answered with, so it is not offered for import: where both keys are of "
         "one account it is that configuration's. Only if that key is of another account may "
         "the " +
         c.noun + " be this create's; import it then by its ID.";
}

// What the error says of the objects new since the request and alike that a create of the run
// still on the wire when the wait for it ended may have made: which of them is this create's, if
// any, no listing can tell yet, so none is offered. Once the run is over, an object that no
// resource holds then may be this one's.
std::string UnansweredNote(const ListedCreate& c, const std::vector<Candidate>& flying) {
  if (flying.empty()) return {};
  return "Listed, new since the request and alike: " + Ids(flying) +
         ". Another create of this run had not been answered when the wait ended, and it may "
         "have made " +
         (flying.size() == 1 ? "it" : "any of them") +
         ", so none is offered for import. Once this run has ended, one that no resource holds "
         "(`terraform state list`, `terraform state show`) may be this create's: import it then "
         "with `" +
         ImportCommand("<ID>") + "` " + AddressNote(c.type);
}

// What a create whose object nothing proves leaves, and the candidates: the objects that `now`
// lists and `before` did not, which agree with the create and which no create of the run was
// answered with nor may have made (`others`), or the error of the listing after the request.
std::string Unproven(const ListedCreate& c, const std::vector<Candidate>& before,
                     const Others& others, const sdk::Result<std::vector<Candidate>>& now) {
  std::string note =
      "Nothing proves which object it made (the account may hold objects of "
      "other configurations), so the state keeps none. ";
  if (!now) {
    return note + "Listing what it could have made failed (" + now.error().message() +
           "): list them, and import the one this resource manages with `" + ImportCommand("<ID>") +
           "` " + AddressNote(c.type);
  }
  std::vector<Candidate> made, theirs, flying;
  for (const Candidate& m : *now) {
    if (m.id.empty() || IsListed(before, m) || IsListed(made, m) || IsListed(theirs, m) ||
        IsListed(flying, m) || IsAnswered(others.answered.own, m) || !c.Agrees(m)) {
      continue;
    }
    (IsAnswered(others.answered.others, m) ? theirs
     : MayBeUnanswered(c, others, m)       ? flying
                                           : made)
        .push_back(m);
  }
  const std::string apart = [&] {
    const std::string a = UnansweredNote(c, flying), b = OthersNote(c, theirs);
    return a.empty() || b.empty() ? a + b : a + "\n" + b;
  }();
  // A holder of the name that is no candidate (held before, or at odds with the create) is
  // another's, most likely: said apart from the candidates.
  const Candidate* holder = HolderIn(*now, c.name);
  const std::string held = holder != nullptr && !IsListed(made, *holder) &&
                                   !IsListed(theirs, *holder) && !IsListed(flying, *holder)
                               ? HolderNote(c, *holder, before, others)
                               : std::string();
  const auto with = [](std::string text, const std::string& more) {
    return more.empty() ? text : text + "\n" + more;
  };
  if (made.empty() && (!held.empty() || !flying.empty())) {
    return held.empty() ? note + apart : with(note + held, apart);
  }
  if (made.empty()) {
    return with(note +
                    "No such object is listed that was not listed before the request. If one "
                    "appears, it may be this create's: import it with `" +
                    ImportCommand("<ID>") + "` " + AddressNote(c.type),
                apart);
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
    note += "\n  " + schema::Quote(m.id) + (m.about.empty() ? "" : " (" + m.about + ")") + ": `" +
            ImportCommand(ImportId(m)) + "`";
  }
  return with(with(with(note + "\n" + AddressNote(c.type) +
                            " Import only the one this resource made, and only if no other "
                            "configuration manages it.",
                        c.compare),
                   held),
              apart);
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
// made, with the candidates that the listing after it shows.
std::string TookNote(const ListedCreate& c, const std::vector<Candidate>& before,
                     const After& after) {
  return "The cloud took the request, so it may have made " + c.described +
         ", but its answer does not say which one. " +
         Unproven(c, before, {.answered = c.Answered(), .unanswered = after.unanswered},
                  after.listed);
}

}  // namespace

std::string NoElement(std::string_view element) {
  return "the answer holds no " + std::string(element) + " element";
}

std::string SecretDigest(std::string_view secret) {
  return secret.empty() ? std::string() : sdk::HexEncode(sdk::Sha256(secret));
}

std::string ANoun(std::string_view noun) {
  const bool vowel = !noun.empty() && std::string_view("aeiouAEIOU").find(noun[0]) != noun.npos;
  return (vowel ? "an " : "a ") + std::string(noun);
}

std::string ListedCreate::Sending::Note() const {
  std::string out = "=" + Escaped(name) + "\n";
  for (const auto& v : settings) out += v ? "=" + Escaped(*v) + "\n" : "*\n";
  return out;
}
std::optional<ListedCreate::Sending> ListedCreate::Sending::Of(std::string_view note) {
  std::vector<std::optional<std::string>> fields;
  while (!note.empty()) {
    const size_t end = note.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view line = note.substr(0, end);
    note.remove_prefix(end + 1);
    if (line == "*") {
      fields.emplace_back(std::nullopt);
    } else if (line.starts_with('=')) {
      fields.emplace_back(Unescaped(line.substr(1)));
    } else {
      return std::nullopt;
    }
  }
  if (fields.empty() || !fields.front()) return std::nullopt;
  Sending s{.name = std::move(*fields.front())};
  s.settings.assign(std::make_move_iterator(fields.begin() + 1),
                    std::make_move_iterator(fields.end()));
  return s;
}

const std::vector<Candidate>& ListedCreate::Listed::Objects() const {
  static const std::vector<Candidate> kNone;
  return objects ? *objects : kNone;
}

std::optional<std::string> ListedCreate::AtOdds(const Candidate& c, const Sending& s) const {
  // The name sent, whether the cloud keeps it unique or not: an object of another is another's.
  if (!s.name.empty() && c.name != s.name) return name_key.empty() ? "name" : name_key;
  for (size_t i = 0; i < s.settings.size(); ++i) {
    if (i >= c.shown.size() || (s.settings[i] && c.shown[i] != *s.settings[i])) {
      return i < agreed_keys.size() ? agreed_keys[i] : "its settings";
    }
  }
  if (c.shown.size() != s.settings.size()) return "its settings";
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

std::expected<ListedCreate::Listed, schema::Diagnostics> ListedCreate::FreedOf(
    const Context& ctx, Listed before) const {
  const auto on_its_way_out = [&](const std::vector<Candidate>& objects) -> const Candidate* {
    const Candidate* holder = HolderIn(objects, name);
    return holder != nullptr && std::ranges::find(leaving, holder->state) != leaving.end()
               ? holder
               : nullptr;
  };
  const Candidate* first = leaving.empty() ? nullptr : on_its_way_out(before.Objects());
  if (first == nullptr) return before;
  const Candidate held = *first;
  Candidate still = held;
  std::optional<std::vector<Candidate>> now;
  auto done = schema::RetryContext(
      ctx, ctx.Remaining().value_or(Context::Clock::duration::zero()),
      [&]() -> schema::RetryResult {
        auto listed = list(ctx);
        if (!listed) {
          return std::unexpected(
              PollFailure(listed.error(), failed + ": " + listed.error().message()));
        }
        if (const Candidate* h = on_its_way_out(*listed)) {
          still = *h;
          return std::unexpected(schema::RetryError::Retryable("still on its way out"));
        }
        now = std::move(*listed);
        return {};
      });
  if (!done || !now) {
    return std::unexpected(schema::ErrorDiag(
        failed + ": the " + name_noun + " " + schema::Quote(name) + " is held by " + ANoun(noun) +
        " " + schema::Quote(held.id) + " that the cloud is removing (" + schema::Quote(held.state) +
        "), which keeps the " + name_noun +
        " until its end; the create waited for it, and it is still " + schema::Quote(still.state) +
        (done ? "" : " (" + done.error().message() + ")") +
        ". Nothing was created: the next apply waits for it again."));
  }
  return Listed{.objects = std::make_shared<const std::vector<Candidate>>(std::move(*now))};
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
  auto first = Before(ctx);
  if (!first) return ApiErrorDiag(first.error(), "{}: {}", failed);
  // The name held by an object on its way out (the object this one replaces, where the
  // configuration makes the new one first with create_before_destroy): the create waits for its
  // end, which frees the name.
  const auto listed = FreedOf(ctx, std::move(*first));
  if (!listed) return listed.error();
  const std::vector<Candidate>& before = listed->Objects();
  const Candidate* held = HolderIn(before, name);
  // Another object held the name just before the request (a listing made for it).
  const bool held_before = held != nullptr && listed->fresh;
  // On the wire from the request until its answer is noted: a lost create of the run waits for it.
  schema::AnsweredIds::Flight flight;
  if (run) flight = run->Depart(run_key, Sends().Note());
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
        diags = WithAdvice(std::move(diags),
                           HolderNote(*this, *held, before, {.answered = Answered()}));
      } else if (const After after = AfterRequest(*this, ctx); after.listed) {
        if (const Candidate* h = HolderIn(*after.listed, name)) {
          diags = WithAdvice(std::move(diags),
                             HolderNote(*this, *h, before,
                                        {.answered = Answered(), .unanswered = after.unanswered}));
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
  const After after = AfterRequest(*this, ctx);
  if (after.listed) {
    if (const Candidate* mine = Proven(*listed, *after.listed)) return made(mine->id);
  }
  d.SetId("");
  return WithAdvice(schema::ErrorDiag(failed + ": no " + noun + " named " + schema::Quote(name) +
                                      " that agrees with the create is listed after it"),
                    TookNote(*this, before, after));
}

schema::Diagnostics ListedCreate::Fail(const Context& ctx, schema::ResourceData& d,
                                       const Listed& before, schema::CreateOutcome outcome,
                                       schema::Diagnostics diags) const {
  if (outcome != schema::CreateOutcome::kMayExist) {
    return schema::FailCreate(d, outcome, "", std::move(diags));
  }
  // The work that ends an unknown outcome is cleanup: a stop of the run does not end it.
  const After after = AfterRequest(*this, ctx);
  // The answers that the run's other creates got by now, read after the listing: an object that
  // the listing shows and another create's answer named is never offered, nor one that a create
  // still unanswered when the wait ended may have made.
  const Others others{.answered = Answered(), .unanswered = after.unanswered};
  if (after.listed) {
    // An object that another create of the run was answered with is that create's (the cloud
    // may have refused this one's duplicate name while its answer was lost), and one that a
    // create of the run that sent the same name may have made is no proof either.
    if (const Candidate* mine = Proven(before, *after.listed);
        mine != nullptr && !IsListed(WithAnswered({}), *mine) &&
        !MayBeUnanswered(*this, others, *mine)) {
      Claim(mine->id);
      return WithAdvice(schema::FailCreate(d, outcome, mine->id, std::move(diags)),
                        KeptNote(*this, *mine));
    }
  }
  d.SetId("");
  return WithAdvice(std::move(diags),
                    "The request may have reached the cloud before its answer was lost, "
                    "so it may have made " +
                        described + ". " + Unproven(*this, before.Objects(), others, after.listed));
}

schema::Diagnostics ListedCreate::Unclaimed(const Context& ctx, schema::ResourceData& d,
                                            const std::vector<Candidate>& before,
                                            schema::Diagnostics diags) const {
  d.SetId("");
  return WithAdvice(std::move(diags), TookNote(*this, before, AfterRequest(*this, ctx)));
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
