// Creates whose cloud chooses the object's ID, and whose answer may be lost.
//
// The account may hold other configurations' objects, so a create takes an object for its own
// only on proof: a name that the cloud keeps unique, which the create sent, which no object held
// before the request, and whose holder after it agrees with every setting the create sent (an
// object that shows another description, block, type or zone is another's, made while our answer
// was lost). Likeness (the same block, the same settings, the one new object of its kind) is no
// proof, nor is a success answer while the name was already held. Such a create lists the objects
// of its kind before it sends. When the outcome is unknown (the answer lost, or one without the
// new ID) it lists them again, as cleanup (on a context of its own, which Terraform's stop does not
// end): the object proven its own is kept in the state under its ID (Terraform records it as
// tainted, and the next apply replaces it); without proof the state keeps nothing, and the error
// names the objects new since the first listing that agree with the create, each with the
// `terraform import` command that adopts it.
//
// Each kind of object is described once (ListedKind: its listing, members, unique name, agreed
// settings, noun, import ID, the member of the create's answer that holds the new ID); the create
// path, the plan's holders of names (holders.h) and the reads of one object (listing.h) read that
// description, and so do the read and delete of a type whose kind keeps `unconfirmed` (WithKind). A
// create gets its service client and the run's listings from the adapter that calls it (WithClient
// of a ListedFunc), never from global state.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/schema/create_outcome.h"
#include "framework/schema/diagnostics.h"
#include "framework/schema/resource_data.h"
#include "framework/schema/validators.h"
#include "provider/skelvane/client/client.h"
#include "provider/skelvane/client/passing.h"
#include "provider/skelvane/client/proof_listings.h"
#include "provider/skelvane/client/record_path.h"
#include "sdk/runtime/errors.h"

namespace skelvane::provider {

// An object that a create could have made, as a listing shows it.
struct Candidate {
  std::string id = {};
  std::string name = {};  // its name ("" for a kind without one)
  // What it shows of each agreed setting of its kind (ListedKind::agreed), in that order.
  std::vector<std::string> shown = {};
  // Its own import ID, from what it shows (ListedKind::import_id); "": its ID.
  std::string import_id = {};
  // What it shows that a person can compare by hand (ListedKind::about); "": nothing.
  std::string about = {};
  // The state the cloud reports it in (ListedKind::state); "" for a kind without one.
  std::string state = {};
};

// The text of an answer without its listing element `element`: one text for every listing.
std::string NoElement(std::string_view element);

// The class of a member pointer (only in declarations).
template <class Record, class Value>
Record ClassOf(Value Record::*);

// The text of a record's optional member `Member`, "" when absent: `&Text<&Record::Member>`.
template <auto Member>
std::string Text(const decltype(ClassOf(Member))& r) {
  return (r.*Member).value_or("");
}

// "a router", "an elastic IP": the noun with its article.
std::string ANoun(std::string_view noun);

// What an agreed setting compares of a secret (a pre-shared key, a token): its digest ("" for
// none), so that neither a candidate nor a create's mark on the wire holds the secret itself.
std::string SecretDigest(std::string_view secret);

// One setting that a create sends and that the object it made shows.
template <class Record>
struct Agreed {
  std::string_view key;                 // the attribute whose value the create sends
  std::string (*shown)(const Record&);  // what a listed object shows of it
  // Where the create sends none (an empty text), the cloud chooses it (a zone), so that any value
  // agrees; otherwise the cloud makes the object without it, and only an empty value agrees.
  bool cloud_chooses = false;
  // What the create sends of it; null: the attribute's text.
  std::string (*sent)(const schema::ResourceData&) = nullptr;
};

struct ListedCreate;

// One listed kind of object. `Client` is the service client, `Out` the listing's answer, `Record`
// one object in it and `Made` the create's answer.
template <class Client, class Out, class Record, class Made>
struct ListedKind {
  std::string_view type;  // the resource type ("skelvane_router")
  std::string_view noun;  // the object in texts ("router")
  // The listing: every object of the kind, or (`by_name`) those of `name` where one is given.
  // `name` is the name that the caller looks for ("" for none); `create` is the data of the create
  // that lists (null for a look-up of a name alone), which only a kind with a `scope` reads.
  sdk::Result<Out> (*list)(const Context& ctx, const Client& client, std::string_view name,
                           const schema::ResourceData* create);
  // Where `list` sends the name it is given, so that the cloud answers only its holders: the kind
  // that the cloud's answer "none holds it" names in its code ("Router": NotFoundOf). Empty:
  // `list` lists every object whatever the name.
  std::string_view by_name = {};
  // The answer's listing of records (its member names the listing in the texts of errors).
  MemberPath<Out, std::vector<Record>> records;
  std::string (*id)(const Record&);
  std::string (*name)(const Record&) = nullptr;  // null: the kind has no name
  // The attribute the create sends the name in ("" for none), and whether the cloud keeps the
  // names unique (only then is a name proof).
  std::string_view name_key = {};
  bool unique_name = false;
  // The settings that an object must agree with to be this create's.
  std::span<const Agreed<Record>> agreed = {};
  // The import ID of a listed object, from its record (a balancer's names its own listener's
  // protocol and ports, never what a create sends), and from the create that listed it only where
  // that create's data scopes the listing (a record set's zone and name; `create` is null for a
  // look-up of a name alone). Null: its ID.
  std::string (*import_id)(const Record& r, const schema::ResourceData* create) = nullptr;
  // The create's failure text ("failed creating router").
  std::string_view failed = {};
  // The new ID in the create's answer; empty: the answer never holds it, and the object is found
  // by its name.
  MemberPath<Made, std::string> answered = {};
  // Earlier versions kept in the state, for a create whose object was not known, an ID that
  // stands for it (schema::UnconfirmedId): the type's read and delete (WithKind) forget such a
  // state, naming the candidates.
  bool unconfirmed = false;
  // The state a record shows, for a kind that passes through states (client/passing.h): a holder
  // of the name that the cloud is removing keeps it until its end, which the create waits for.
  // Null: the kind shows none.
  std::string (*state)(const Record&) = nullptr;

  // Hooks, only for what a kind does differently:
  // What narrows the listing beside the name, from the create's data (a record set's zone, name
  // and type): each create lists before its request (never the run's listing), and the IDs that
  // answers named count within the scope alone. Null: none.
  std::string (*scope)(const schema::ResourceData& d) = nullptr;
  // Whether a listed record is of what the create makes, where the listing holds others too (a
  // zone's sets of other names and types), from the create's data. Null: every record.
  bool (*of)(const schema::ResourceData& d, const Record& r) = nullptr;
  // What the name and the create's request are called in texts.
  std::string_view name_noun = "name";
  std::string_view request_noun = "request";
  // What a create was to make, in its errors. Null: the noun with the name sent ("a router named
  // \"r1\"").
  std::string (*described)(const schema::ResourceData& d) = nullptr;
  // Where the listing shows nothing of what tells the create's object from others alike (a
  // certificate's body, its key): what a listed object shows that a person can compare with the
  // configuration by hand (its FQDN and validity), named beside each candidate, and how to compare
  // it, after them. Null and empty: nothing.
  std::string (*about)(const Record& r) = nullptr;
  std::string_view compare = {};
  // Where the answer never holds the new ID and the cloud may choose the name (a record set's set
  // identifier, chosen when none is sent, listed only a moment after the change): ends a create
  // that the cloud took (`before`: what was listed before the request, with the run's answered
  // IDs), finding the object it made. Null: the listing after the request, whose holder of the
  // name proves the object.
  schema::Diagnostics (*taken)(const Context& ctx, schema::ResourceData& d, const Client& client,
                               const ListedCreate& create,
                               const std::vector<Candidate>& before) = nullptr;

  // The candidates that `list` answers for `name` ("" for every object): none where the cloud
  // answers that no object holds the name.
  sdk::Result<std::vector<Candidate>> Listed(const Context& ctx, const Client& client,
                                             std::string_view name,
                                             const schema::ResourceData* create = nullptr) const {
    auto out = list(ctx, client, name, create);
    if (!out && !name.empty() && !by_name.empty() && NotFoundOf(out.error(), by_name)) {
      return std::vector<Candidate>{};
    }
    return Candidates(out, create);
  }

  // The candidates in a listing answer (for the create `create`, where the kind tells its own
  // records apart).
  sdk::Result<std::vector<Candidate>> Candidates(
      const sdk::Result<Out>& out, const schema::ResourceData* create = nullptr) const {
    if (!out) return std::unexpected(out.error());
    const std::vector<Record>* list = records.get(*out);
    if (list == nullptr) return std::unexpected(sdk::errors::New(NoElement(Element())));
    std::vector<Candidate> found;
    for (const Record& r : *list) {
      if (of != nullptr && create != nullptr && !of(*create, r)) continue;
      Candidate c{.id = id(r), .name = name == nullptr ? "" : name(r)};
      for (const Agreed<Record>& a : agreed) c.shown.push_back(a.shown(r));
      if (import_id != nullptr) c.import_id = import_id(r, create);
      if (about != nullptr) c.about = about(r);
      if (state != nullptr) c.state = state(r);
      found.push_back(std::move(c));
    }
    return found;
  }

  // The element of the answer's listing ("routerSet").
  std::string_view Element() const { return records.Element(); }
};

// The objects of a kind listed now, on `ctx`.
using CandidateListing = std::function<sdk::Result<std::vector<Candidate>>(const Context& ctx)>;

// The answer to a create request: the new object's ID ("" when the answer holds none).
using CreateAnswer = sdk::Result<std::string>;

// A create of one object of a listed kind (Listing), and the rule that ends it.
struct ListedCreate {
  // The objects of the kind as they stand (by the name where the cloud lists by name).
  CandidateListing list = {};
  // The run's creates (RunListings, under `run_key`): the IDs of their answers, which are no lost
  // create's candidates, and where `list` lists what every create of the kind would (`shared`),
  // the one listing they share before their requests. Null: `list` runs before each request.
  RunListings* run = nullptr;
  std::string run_key = {};
  bool shared = false;
  // The name the create sends, where the cloud keeps names unique; empty: no proof by name.
  std::string name = {};
  // The name that narrows the candidates (sent, but not kept unique by the cloud): empty: none.
  std::string filter = {};
  // The attribute that the create sends the name in.
  std::string name_key = {};
  // What the create sends of each agreed setting; nullopt: any value agrees.
  std::vector<std::optional<std::string>> sent = {};
  // The attribute of each agreed setting (ListedKind::agreed), in that order.
  std::vector<std::string> agreed_keys = {};
  // The resource type, for the import command ("skelvane_router"), and its object's noun.
  std::string type = {};
  std::string noun = {};
  // What the name and the request are called ("name", "set identifier"; "request", "change").
  std::string name_noun = "name";
  std::string request_noun = "request";
  // What the create was to make, in its errors ("a router named \"r1\"").
  std::string described = {};
  // How to tell the candidates apart by hand (ListedKind::compare); empty: nothing to add.
  std::string compare = {};
  // The create's failure text and the answer member of the new ID (ListedKind; empty: the answer
  // never holds it).
  std::string failed = {};
  std::string answer_id = {};
  // The states that lead to the end of an object of the kind (client/passing.h): a holder of the
  // name in one is waited for until it is gone, before the request. Empty: none.
  std::vector<std::string> leaving = {};
  // ListedKind::taken (with this create); unset: none.
  std::function<schema::Diagnostics(const Context& ctx, schema::ResourceData& d,
                                    const ListedCreate& create,
                                    const std::vector<Candidate>& before)>
      taken = {};

  // What was listed before a request.
  struct Listed {
    std::shared_ptr<const std::vector<Candidate>> objects = {};
    // Made for this request (not a listing of the run made before another create's).
    bool fresh = true;
    // The objects (none where nothing was listed).
    const std::vector<Candidate>& Objects() const;
  };

  // What a create of the kind sends that tells its object from others: the name (kept unique, or
  // one that narrows) and each agreed setting (nullopt: any value agrees), in that order.
  struct Sending {
    std::string name = {};
    std::vector<std::optional<std::string>> settings = {};

    // As the mark of a create on the wire notes it (RunListings::Depart), and read back (nullopt
    // for a note that is not one).
    std::string Note() const;
    static std::optional<Sending> Of(std::string_view note);
  };
  // This create's.
  Sending Sends() const { return {.name = name.empty() ? filter : name, .settings = sent}; }

  // Whether `c` agrees with every setting the create sent (and holds its name, where one narrows).
  bool Agrees(const Candidate& c) const { return !AtOdds(c); }
  // Where `c` does not agree: the attribute of the first setting it shows otherwise than sent
  // (the name's attribute where it holds another name); nullopt where it agrees.
  std::optional<std::string> AtOdds(const Candidate& c) const { return AtOdds(c, Sends()); }
  // The same against what another create of the kind sent.
  std::optional<std::string> AtOdds(const Candidate& c, const Sending& s) const;

  // The objects listed before the request: the run's listing where it is `shared`, else `list`.
  sdk::Result<Listed> Before(const Context& ctx) const;
  // Where `before` shows the name held by an object on its way out (`leaving`, its state): the
  // listing once the name is free, or held by an object that stays, within `ctx`; the cloud frees
  // the name at the object's end. Nothing is sent to the holder. The error says in which state it
  // stays.
  std::expected<Listed, schema::Diagnostics> FreedOf(const Context& ctx, Listed before) const;
  // The IDs that the answers of the run's creates named so far in this create's place, in every
  // process of the run (none without a run).
  schema::Answers Answered() const;
  // `before` and the objects that those answers named, under any access key.
  std::vector<Candidate> WithAnswered(const std::vector<Candidate>& before) const;

  // The one create path: lists the kind, sends `call` (the request, answering the new ID or ""),
  // and ends an unknown outcome by proof. On success `d` holds the new ID and the result holds no
  // error; otherwise the result is the create's error, and `d` keeps only a proven object.
  schema::Diagnostics Create(const Context& ctx, schema::ResourceData& d,
                             const std::function<CreateAnswer()>& call) const;

  // Ends a create that failed with `diags` (which hold an error) and `outcome`; `before` is what
  // was listed before the request. The listing after runs on a cleanup context.
  schema::Diagnostics Fail(const Context& ctx, schema::ResourceData& d, const Listed& before,
                           schema::CreateOutcome outcome, schema::Diagnostics diags) const;

  // Ends a create whose request the cloud took, where its answer does not say which object it
  // made and no later listing proves it: the state keeps nothing, and `diags` (which hold an
  // error) name the candidates new since `before` (which hold the run's answered IDs).
  schema::Diagnostics Unclaimed(const Context& ctx, schema::ResourceData& d,
                                const std::vector<Candidate>& before,
                                schema::Diagnostics diags) const;

  // The object among `now` that this create proves its own (`before`: the listing before the
  // request): its unique name, held by none before (of a listing of the run's made before this
  // request, none that `now` still lists), with every setting agreed. Null: none. Where the
  // answer was lost, a holder that another create of the run was answered with is no proof
  // either (Fail); after a success answer the cloud, which keeps the name unique, made it for
  // this create.
  const Candidate* Proven(const Listed& before, const std::vector<Candidate>& now) const;

  // `id` is this create's object: the run's other creates never offer it.
  void Claim(const std::string& id) const;

  // In a read or a delete: a state written by an earlier version may hold an ID that stands for
  // an unconfirmed create. Nothing proves which object that create made, so the resource is
  // forgotten with a warning that names the candidates. True when the callback ends here with
  // `diags`.
  bool Forget(const Context& ctx, schema::ResourceData& d, schema::Diagnostics& diags) const;
};

// A create of a kind whose create answers an `Answer`: the request answers that record, whose new
// ID the kind's description reads.
template <class Answer>
struct ListedCreateOf : ListedCreate {
  MemberPath<Answer, std::string> answered = {};

  using ListedCreate::Create;
  schema::Diagnostics Create(const Context& ctx, schema::ResourceData& d,
                             const std::function<sdk::Result<Answer>()>& call) const {
    return ListedCreate::Create(ctx, d, [&]() -> CreateAnswer {
      auto out = call();
      if (!out) return std::unexpected(out.error());
      const std::string* id = answered ? answered.get(*out) : nullptr;
      return id == nullptr ? "" : *id;
    });
  }
};

// A create of `d` of the kind `kind` through `client`, among the run's creates `run`.
template <class Client, class Out, class Record, class Made>
ListedCreateOf<Made> Listing(const ListedKind<Client, Out, Record, Made>& kind,
                             schema::ResourceData& d, const Client& client, RunListings& run) {
  ListedCreateOf<Made> c;
  const std::string name = kind.name_key.empty() ? "" : d.GetString(kind.name_key);
  c.list = [&kind, &client, &d, name](const Context& ctx) {
    return kind.Listed(ctx, client, name, &d);
  };
  (kind.unique_name ? c.name : c.filter) = name;
  c.run = &run;
  c.run_key = std::string(kind.type) + " " + std::string(kind.noun);
  if (kind.scope != nullptr) c.run_key += "\n" + kind.scope(d);
  // A listing of every object (the describe takes no name, or none was sent) is the same for
  // every create of the run.
  c.shared = kind.scope == nullptr && (name.empty() || kind.by_name.empty());
  c.name_key = kind.name_key;
  if (const passing::Kind* states = passing::Of(kind.type); states && kind.state) {
    c.leaving = states->Leaving();
  }
  for (const Agreed<Record>& a : kind.agreed) {
    c.agreed_keys.emplace_back(a.key);
    std::string sent = a.sent != nullptr ? a.sent(d) : d.GetString(a.key);
    if (a.cloud_chooses && sent.empty()) {
      c.sent.push_back(std::nullopt);
    } else {
      c.sent.push_back(std::move(sent));
    }
  }
  c.type = kind.type;
  c.noun = kind.noun;
  c.name_noun = kind.name_noun;
  c.request_noun = kind.request_noun;
  c.described = kind.described != nullptr ? kind.described(d)
                : name.empty()            ? "a new " + c.noun
                                          : ANoun(c.noun) + " named " + schema::Quote(name);
  c.compare = kind.compare;
  c.failed = kind.failed;
  c.answered = kind.answered;
  if (kind.answered) c.answer_id = kind.answered.Element();
  if (kind.taken != nullptr) {
    c.taken = [&kind, &client](const Context& ctx, schema::ResourceData& data,
                               const ListedCreate& create, const std::vector<Candidate>& before) {
      return kind.taken(ctx, data, client, create, before);
    };
  }
  return c;
}

// The framework callback of a read or a delete of a type of the kind `kind`: runs `fn` with its
// service client, after forgetting a state that holds an unconfirmed create's ID where the kind
// says that earlier versions kept one (ListedCreate::Forget).
template <class Client, class Out, class Record, class Made>
schema::CrudFunc WithKind(const ListedKind<Client, Out, Record, Made>& kind,
                          ClientFunc<Client> fn) {
  return WithClientSet<Client>([&kind, fn](const Context& ctx, schema::ResourceData& d,
                                           const Client& client, const provider::Client& set) {
    if (kind.unconfirmed && schema::UnconfirmedBefore(d.Id())) {
      if (!set.Listings)
        return schema::ErrorDiag("the provider is not configured: no run listings");
      schema::Diagnostics diags;
      Listing(kind, d, client, *set.Listings).Forget(ctx, d, diags);
      return diags;
    }
    return fn(ctx, d, client);
  });
}

}  // namespace skelvane::provider
