// What the creates of a listed kind read to prove their objects, at a cost that does not grow
// with the account nor with the other creates of the run.
//
// A create that may lose its answer lists, before its request, the objects it could have made.
// Listing every object of the kind for every create costs N * S items for N creates into an
// account of S objects. Instead:
// - a kind whose describe call takes the unique name lists by that name alone: one or no object,
//   before the request and again after a lost answer;
// - a kind without such a name lists every object once per run (`RunListings`: the first create
//   of the kind lists, the later ones of the same run, concurrent ones too, share its listing).
//   What is new since that listing was made by someone, but the objects whose IDs this run's
//   creates got in their answers were made by them: those are taken out of a lost create's
//   candidates as if listed before it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

#include "provider/skelvane/client/lost_create.h"
#include "sdk/runtime/errors.h"

namespace skelvane::provider {

// Whether `err` is the cloud's answer that no object of the kind `noun` ("CustomerGateway")
// holds what a describe asked for, in any spelling of its code: "...NotFound.CustomerGatewayName",
// "...NotFound.UlmixCustomerGatewayName", "...InvalidParameter.NotFound.customer_gateway".
bool NotFoundOf(const sdk::Error& err, std::string_view noun);

// The listings that the creates of one provider configuration share while its process runs (all
// the creates of one `terraform apply`), kind by kind, and the IDs that their answers named.
class RunListings {
 public:
  // The run's listing of `kind`: the first call makes it with `list` (a failed one is not kept,
  // so the next call lists again), calls at the same time wait for it, later ones get it as it
  // was. `list` answers the listing, or its error.
  template <class Out>
  sdk::Result<std::shared_ptr<const Out>> Listing(std::string_view kind,
                                                  const std::function<sdk::Result<Out>()>& list) {
    Kind& k = Find(kind);
    std::lock_guard lock(k.listing);
    if (k.records) {
      if (k.type != std::type_index(typeid(Out))) {
        return std::unexpected(
            sdk::errors::New("the listing of " + std::string(kind) + " is kept as another record"));
      }
      return std::static_pointer_cast<const Out>(k.records);
    }
    auto out = list();
    if (!out) return std::unexpected(out.error());
    auto kept = std::make_shared<const Out>(std::move(*out));
    k.records = kept;
    k.type = std::type_index(typeid(Out));
    return kept;
  }

  // A create of `kind` got `id` in its answer: its object is this run's own.
  void Answered(std::string_view kind, std::string id);

  // The IDs that the answers of this run's creates of `kind` named so far.
  std::vector<std::string> AnsweredIds(std::string_view kind);

  // The run's listings of the configuration whose service client is `client` (the client set
  // registers its clients), or new ones that nothing else shares (a client of no set).
  static std::shared_ptr<RunListings> Of(const void* client);
  // Makes `listings` the run's listings of the service client `client`, while they live.
  static void Register(const void* client, const std::shared_ptr<RunListings>& listings);

 private:
  struct Kind {
    std::mutex listing;  // held while the listing is made
    std::shared_ptr<const void> records;
    std::type_index type = std::type_index(typeid(void));
    std::mutex answered_mu;
    std::vector<std::string> answered;
  };
  Kind& Find(std::string_view kind);

  std::mutex mu_;
  std::map<std::string, std::unique_ptr<Kind>, std::less<>> kinds_;
};

// How a create of a listed kind lists the objects it could have made.
struct ProofListing {
  // As they stood before its request. Called again after a lost answer, so that the objects
  // whose answers arrived since count as listed before.
  CandidateListing before = {};
  // As they stand now (after a lost answer).
  CandidateListing now = {};
  // The create's answer named `id`.
  std::function<void(const std::string& id)> answered = [](const std::string&) {};
};

// The listing by name of a kind whose describe call takes the unique name: `describe()` asks
// for the objects of `name` alone; an empty answer and the kind's not-found answer (NotFoundOf
// `noun`) mean none. Only records that hold `name` exactly are candidates.
template <class Describe, class Out, class Record>
ProofListing ByName(Describe describe, std::string name, std::string_view noun,
                    std::optional<std::vector<Record>> Out::*list,
                    std::optional<std::string> Record::*id,
                    std::type_identity_t<std::optional<std::string> Record::*> named,
                    std::string_view element) {
  CandidateListing listing = [=,
                              noun = std::string(noun)]() -> sdk::Result<std::vector<Candidate>> {
    auto out = describe();
    if (!out && NotFoundOf(out.error(), noun)) return std::vector<Candidate>{};
    return CandidatesIn(out, list, element, [&](const Record& r) -> std::optional<Candidate> {
      Candidate c{.id = (r.*id).value_or(""), .name = (r.*named).value_or("")};
      if (c.name != name) return std::nullopt;
      return c;
    });
  };
  return {.before = listing, .now = listing};
}

// The shared listing of a kind that has no name to list by: `describe()` lists every object of
// the kind, once per run and `kind` for `before` (RunListings of `client`), anew for `now`.
// `pick` gives the candidate of a record, or nullopt for a record that the create could not have
// made. `before` also holds, by ID, the objects that the answers of this run's creates named.
template <class Describe, class Out, class Record, class Pick>
ProofListing OncePerRun(const void* client, std::string kind, Describe describe,
                        std::optional<std::vector<Record>> Out::*list, std::string_view element,
                        Pick pick) {
  std::shared_ptr<RunListings> run = RunListings::Of(client);
  return {
      .before = [=]() -> sdk::Result<std::vector<Candidate>> {
        const std::function<sdk::Result<Out>()> fresh = [&]() -> sdk::Result<Out> {
          auto out = describe();
          // A failed answer, or one without its listing, is an error and never kept.
          auto checked = CandidatesIn(out, list, element,
                                      [](const Record&) { return std::optional<Candidate>(); });
          if (!checked) return std::unexpected(checked.error());
          return out;
        };
        auto kept = run->Listing(kind, fresh);
        if (!kept) return std::unexpected(kept.error());
        std::vector<Candidate> found;
        for (const Record& r : *((**kept).*list)) {
          if (std::optional<Candidate> c = pick(r)) found.push_back(std::move(*c));
        }
        for (std::string& id : run->AnsweredIds(kind)) found.push_back({.id = std::move(id)});
        return found;
      },
      .now = [=] { return CandidatesIn(describe(), list, element, pick); },
      .answered = [run, kind](const std::string& id) { run->Answered(kind, id); },
  };
}

// The candidate `pick` of a kind whose records carry their ID in `id` and their name (no proof:
// the cloud does not keep it unique, or none) in `named` (null: none); with `name` set, only the
// records of that name.
template <class Record>
auto PickById(std::optional<std::string> Record::*id,
              std::type_identity_t<std::optional<std::string> Record::*> named = nullptr,
              std::string name = "") {
  return [=](const Record& r) -> std::optional<Candidate> {
    Candidate c{.id = (r.*id).value_or(""),
                .name = named == nullptr ? "" : (r.*named).value_or("")};
    if (!name.empty() && c.name != name) return std::nullopt;
    return c;
  };
}

}  // namespace skelvane::provider
