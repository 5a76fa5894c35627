// What the creates of a listed kind read to prove their objects, at a cost that does not grow
// with the account nor with the other creates of the run (lost_create.h).
//
// A create that may lose its answer lists, before its request, the objects it could have made.
// Listing every object of the kind for every create costs N * S items for N creates into an
// account of S objects. Instead:
// - a kind whose describe call takes the unique name lists by that name alone: one or no object,
//   before the request and again after a lost answer; the cloud's answer that no object holds
//   the name is "none" (NotFoundOf);
// - a create that no name proves, or whose kind's describe takes no name (the multi-IP address
//   group), lists every object of its kind once per run (`RunListings`: the first create of the
//   kind lists, the later ones of the same run, concurrent ones too, share its listing). What is
//   new since that listing was made by someone, but the objects whose IDs the run's creates got
//   in their answers were made by them, under whichever provider configuration (the run's
//   processes share them through the run's folder, schema::AnsweredIds): those count as listed
//   before a lost create, so that they are never its candidates. An ID counts only in the place
//   where it was handed out (the service endpoint and region): another region's "eip-1" is
//   another object. Another access key's answers in the place are no candidates either, but are
//   named apart (a key of another account lists objects of its own). A create of the run still
//   on the wire while a lost create lists may be in that listing before its answer arrives: the
//   lost create judges the listing once those creates have their answers (Depart, AwaitFlights).
//   A name is then proof only where no object held it when the run's listing was made, and none
//   that another create of the run was answered with holds it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include "framework/schema/answered_ids.h"
#include "sdk/runtime/errors.h"

namespace skelvane::provider {

// Whether `err` is the cloud's answer that no object of the kind `noun` ("CustomerGateway")
// holds what a describe asked for, in any spelling of its code: "...NotFound.CustomerGatewayName",
// "...NotFound.UlmixCustomerGatewayName", "...InvalidParameter.NotFound.customer_gateway". An
// empty `noun` takes every kind.
bool NotFoundOf(const sdk::Error& err, std::string_view noun);

// Where a configuration's general services (every listed kind's) hand out their objects' IDs:
// the API domain and `region`, and who asks there, a digest of `access_key` (never the key). The
// run's processes note under it what their applies did: the IDs their creates were answered with,
// and the names they changed (`Provider::name_scope`, ScopeText).
schema::AnswerScope GeneralScope(std::string_view region, std::string_view access_key);
// The scope as one text.
std::string ScopeText(const schema::AnswerScope& scope);

// The listings that the creates of one provider configuration share while its process runs (all
// the creates of one `terraform apply`), kind by kind, and the IDs that the answers of the run's
// creates named, in this process and the run's others. The client set holds one; the adapter that
// calls a create hands it over (WithClient).
class RunListings {
 public:
  // `folder` gives the run's folder, which the run's processes share (unset: this process alone);
  // `scope` is where this configuration's creates are answered (AnswerScopeOf).
  explicit RunListings(std::function<std::optional<std::string>()> folder = {},
                       schema::AnswerScope scope = {})
      : answered_(std::move(folder), std::move(scope)) {}

  // The run's listing of `kind`: the first call makes it with `list` (a failed one is not kept,
  // so the next call lists again), calls at the same time wait for it, later ones get it as it
  // was. `list` answers the listing, or its error. `made`, where given, says whether this call
  // made it.
  template <class Out>
  sdk::Result<std::shared_ptr<const Out>> Listing(std::string_view kind,
                                                  const std::function<sdk::Result<Out>()>& list,
                                                  bool* made = nullptr) {
    Kind& k = Find(kind);
    std::lock_guard lock(k.listing);
    if (made != nullptr) *made = !k.records;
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

  // A create of `kind` got `id` in its answer (or proved it its own): its object is the run's
  // own, in every process of the run.
  void Answered(std::string_view kind, std::string_view id) { answered_.Add(kind, id); }

  // The IDs that the answers of the run's creates of `kind` named so far in this configuration's
  // place, in every process of the run: this configuration's access key's, and the others'.
  schema::Answers AnsweredIds(std::string_view kind) const { return answered_.Of(kind); }

  // A create of `kind` on the wire until the mark is dropped (after Answered, where it has an
  // answer): a lost create of the run waits for it before it names candidates. `note` says what
  // it sent.
  schema::AnsweredIds::Flight Depart(std::string_view kind, std::string_view note = {}) {
    return answered_.Depart(kind, note);
  }
  // Waits, on `ctx`, for the creates of `kind` of the run that are on the wire now (`own` aside;
  // with `may_matter`, those whose note it holds may matter): how many, and the notes of those
  // still on the wire when `ctx` ended.
  schema::AnsweredIds::Waited AwaitFlights(
      const Context& ctx, std::string_view kind, const schema::AnsweredIds::Flight* own,
      const std::function<bool(std::string_view note)>& may_matter = {}) const {
    return answered_.AwaitFlights(ctx, kind, own, may_matter);
  }

 private:
  struct Kind {
    std::mutex listing;  // held while the listing is made
    std::shared_ptr<const void> records;
    std::type_index type = std::type_index(typeid(void));
  };
  Kind& Find(std::string_view kind);

  std::mutex mu_;
  std::map<std::string, std::unique_ptr<Kind>, std::less<>> kinds_;
  schema::AnsweredIds answered_;
};

}  // namespace skelvane::provider
