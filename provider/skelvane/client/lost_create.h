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
// settings, noun, import ID); the create path, the plan's holders of names (holders.h) and the
// reads of one object (listing.h) all read that description.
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
#include "provider/skelvane/client/proof_listings.h"
#include "sdk/runtime/errors.h"

namespace skelvane::provider {

// An object that a create could have made, as a listing shows it.
struct Candidate {
  std::string id = {};
  std::string name = {};  // its name ("" for a kind without one)
  // What it shows of each agreed setting of its kind (ListedKind::agreed), in that order.
  std::vector<std::string> shown = {};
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

// One listed kind of object. `Client` is the service client, `Out` the listing's answer and
// `Record` one object in it.
template <class Client, class Out, class Record>
struct ListedKind {
  std::string_view type;  // the resource type ("skelvane_router")
  std::string_view noun;  // the object in texts ("router")
  // The listing: every object of the kind, or (`by_name`) those of `name` where one is given.
  // `name` is the name that the caller looks for ("" for none).
  sdk::Result<Out> (*list)(const Context& ctx, const Client& client, std::string_view name);
  // Where `list` sends the name it is given, so that the cloud answers only its holders: the kind
  // that the cloud's answer "none holds it" names in its code ("Router": NotFoundOf). Empty:
  // `list` lists every object whatever the name.
  std::string_view by_name = {};
  // The answer's listing, its member ("RouterSet", for the reads' texts) and element
  // ("routerSet").
  const std::optional<std::vector<Record>>* (*records)(const Out&);
  std::string_view member;
  std::string_view element;
  std::string (*id)(const Record&);
  std::string (*name)(const Record&) = nullptr;  // null: the kind has no name
  // The attribute the create sends the name in ("" for none), and whether the cloud keeps the
  // names unique (only then is a name proof).
  std::string_view name_key = {};
  bool unique_name = false;
  // The settings that an object must agree with to be this create's.
  std::span<const Agreed<Record>> agreed = {};
  // The import ID of a candidate; null: its ID.
  std::string (*import_id)(const Candidate&, const schema::ResourceData&) = nullptr;
  // The create's failure text ("failed creating router") and the member of its answer that holds
  // the new ID ("routerId"; empty: the answer never holds it, and the object is found by its name).
  std::string_view failed = {};
  std::string_view answer_id = {};

  // The candidates that `list` answers for `name` ("" for every object): none where the cloud
  // answers that no object holds the name.
  sdk::Result<std::vector<Candidate>> Listed(const Context& ctx, const Client& client,
                                             std::string_view name) const {
    auto out = list(ctx, client, name);
    if (!out && !name.empty() && !by_name.empty() && NotFoundOf(out.error(), by_name)) {
      return std::vector<Candidate>{};
    }
    return Candidates(out);
  }

  // The candidates in a listing answer.
  sdk::Result<std::vector<Candidate>> Candidates(const sdk::Result<Out>& out) const {
    if (!out) return std::unexpected(out.error());
    const std::optional<std::vector<Record>>* list = records(*out);
    if (list == nullptr || !*list) return std::unexpected(sdk::errors::New(NoElement(element)));
    std::vector<Candidate> found;
    for (const Record& r : **list) {
      Candidate c{.id = id(r), .name = name == nullptr ? "" : name(r)};
      for (const Agreed<Record>& a : agreed) c.shown.push_back(a.shown(r));
      found.push_back(std::move(c));
    }
    return found;
  }
};

// The objects of a kind listed now, on `ctx`.
using CandidateListing = std::function<sdk::Result<std::vector<Candidate>>(const Context& ctx)>;

// The answer to a create request: the new object's ID ("" when the answer holds none).
using CreateAnswer = sdk::Result<std::string>;

// The new ID in a create's answer `out`: the member `id` of its record `record` ("" when absent).
template <class Out, class Inner>
CreateAnswer AnsweredId(const sdk::Result<Out>& out, const std::optional<Inner> Out::*record,
                        const std::optional<std::string> Inner::*id) {
  if (!out) return std::unexpected(out.error());
  return ((*out).*record) ? (*((*out).*record).*id).value_or("") : "";
}

// A create of one object of a listed kind (Listing), and the rule that ends it.
struct ListedCreate {
  // The objects of the kind as they stand (by the name where the cloud lists by name).
  CandidateListing list = {};
  // The run's creates of the kind (RunListings, under `run_key`): the IDs of their answers, which
  // are no lost create's candidates, and where no name proves the create's object, the one
  // listing they share before their requests. Null: `list` runs before each request.
  std::shared_ptr<RunListings> run = {};
  std::string run_key = {};
  // The name the create sends, where the cloud keeps names unique; empty: no proof by name.
  std::string name = {};
  // The name that narrows the candidates (sent, but not kept unique by the cloud): empty: none.
  std::string filter = {};
  // What the create sends of each agreed setting; nullopt: any value agrees.
  std::vector<std::optional<std::string>> sent = {};
  // The resource type, for the import command ("skelvane_router"), and its object's noun.
  std::string type = {};
  std::string noun = {};
  // What the create was to make, in its errors ("a router named \"r1\"").
  std::string described = {};
  // The create's failure text and the answer member of the new ID (ListedKind).
  std::string failed = {};
  std::string answer_id = {};
  // The import ID of a candidate; unset: its ID.
  std::function<std::string(const Candidate&)> import_id = {};

  // Whether `c` agrees with every setting the create sent (and holds its name, where one narrows).
  bool Agrees(const Candidate& c) const;

  // The objects listed before the request: the run's listing where no name proves the object,
  // else `list`.
  sdk::Result<std::shared_ptr<const std::vector<Candidate>>> Before(const Context& ctx) const;
  // `before` and the objects that the answers of the run's creates named so far.
  std::vector<Candidate> WithAnswered(const std::vector<Candidate>& before) const;

  // The one create path: lists the kind, sends `call` (the request, answering the new ID or ""),
  // and ends an unknown outcome by proof. On success `d` holds the new ID and the result holds no
  // error; otherwise the result is the create's error, and `d` keeps only a proven object.
  schema::Diagnostics Create(const Context& ctx, schema::ResourceData& d,
                             const std::function<CreateAnswer()>& call) const;

  // Ends a create that failed with `diags` (which hold an error) and `outcome`; `before` is what
  // `list` answered before the request. The listing after runs on a cleanup context.
  schema::Diagnostics Fail(const Context& ctx, schema::ResourceData& d,
                           const std::vector<Candidate>& before, schema::CreateOutcome outcome,
                           schema::Diagnostics diags) const;

  // Ends a create whose request the cloud took, where its answer does not say which object it
  // made and no later listing proves it: the state keeps nothing, and `diags` (which hold an
  // error) name the candidates new since `before`.
  schema::Diagnostics Unclaimed(const Context& ctx, schema::ResourceData& d,
                                const std::vector<Candidate>& before,
                                schema::Diagnostics diags) const;

  // The object among `now` that this create proves its own (`before`: the listing before the
  // request): its unique name, held by none before, with every setting agreed. Null: none.
  const Candidate* Proven(const std::vector<Candidate>& before,
                          const std::vector<Candidate>& now) const;

  // In a read or a delete: a state written by an earlier version may hold an ID that stands for
  // an unconfirmed create. Nothing proves which object that create made, so the resource is
  // forgotten with a warning that names the candidates. True when the callback ends here with
  // `diags`.
  bool Forget(const Context& ctx, schema::ResourceData& d, schema::Diagnostics& diags) const;
};

// A create of `d` of the kind `kind` through `client`.
template <class Client, class Out, class Record>
ListedCreate Listing(const ListedKind<Client, Out, Record>& kind, const schema::ResourceData& d,
                     const Client& client) {
  ListedCreate c;
  const std::string name = kind.name_key.empty() ? "" : d.GetString(kind.name_key);
  c.list = [&kind, &client, name](const Context& ctx) { return kind.Listed(ctx, client, name); };
  (kind.unique_name ? c.name : c.filter) = name;
  c.run = RunListings::Of(&client);
  c.run_key = std::string(kind.type) + " " + std::string(kind.noun);
  for (const Agreed<Record>& a : kind.agreed) {
    std::string sent = a.sent != nullptr ? a.sent(d) : d.GetString(a.key);
    if (a.cloud_chooses && sent.empty()) {
      c.sent.push_back(std::nullopt);
    } else {
      c.sent.push_back(std::move(sent));
    }
  }
  c.type = kind.type;
  c.noun = kind.noun;
  c.described = name.empty() ? "a new " + c.noun : ANoun(c.noun) + " named " + schema::Quote(name);
  c.failed = kind.failed;
  c.answer_id = kind.answer_id;
  if (kind.import_id != nullptr) {
    c.import_id = [&kind, &d](const Candidate& m) { return kind.import_id(m, d); };
  }
  return c;
}

// ListedCreate::Forget for a read or a delete of `d`, of the kind `kind`: only a state that holds
// an unconfirmed create's ID builds the create's description, so that every other read pays
// nothing for it.
template <class Client, class Out, class Record>
bool ForgetUnconfirmed(const Context& ctx, const ListedKind<Client, Out, Record>& kind,
                       schema::ResourceData& d, const Client& client, schema::Diagnostics& diags) {
  return schema::UnconfirmedBefore(d.Id()) && Listing(kind, d, client).Forget(ctx, d, diags);
}

}  // namespace skelvane::provider
