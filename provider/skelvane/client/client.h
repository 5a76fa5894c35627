// The client set, and what every resource callback shares on its way to the cloud.
//
// The client set holds one client per cloud service, built once by configure and handed,
// read-only, to every resource and data-source callback as the provider's meta value. A callback
// never looks at the meta value itself: `WithClient` adapts a callback that takes its typed
// service client to the framework's form. API errors become diagnostics through `ApiErrorDiag`
// (and `CreateErrorDiag` for creates), with the system's own texts.
#pragma once

#include <fmt/format.h>

#include <chrono>
#include <initializer_list>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "framework/schema/create_outcome.h"
#include "framework/schema/holder.h"
#include "framework/schema/resource_data.h"
#include "framework/schema/retry.h"
#include "framework/schema/schema.h"
#include "sdk/runtime/errors.h"

namespace skelvane::sdk {
struct Config;
namespace computing {
class Client;
}
namespace rdb {
class Client;
}
namespace dns {
class Client;
}
namespace mevra {
class Client;
}
namespace nas {
class Client;
}
namespace storage {
class Client;
}
namespace devops {
class Client;
}
namespace devopsrunner {
class Client;
}
}  // namespace skelvane::sdk

namespace skelvane::provider {

class CloudClock;
class RunListings;
class RunRoutes;

// Service clients join the set as they are built; each one is built from the general
// configuration record, except object storage, which gets the storage record.
struct Client {
  // The keys of a pair that the configuration left empty: a call that cannot be signed names them.
  struct MissingKeys {
    bool access = false;
    bool secret = false;
  };
  MissingKeys GeneralKeys, StorageKeys;
  // The configuration left the region of the pair empty: no call of its services can find its
  // endpoint, and `WithClient` says so before any is made.
  bool GeneralRegionUnset = false, StorageRegionUnset = false;

  std::shared_ptr<const sdk::computing::Client> Computing;
  std::shared_ptr<const sdk::rdb::Client> RDB;
  std::shared_ptr<const sdk::dns::Client> DNS;
  std::shared_ptr<const sdk::mevra::Client> MEVRA;
  std::shared_ptr<const sdk::nas::Client> NAS;
  std::shared_ptr<const sdk::storage::Client> Storage;
  std::shared_ptr<const sdk::devops::Client> DevOps;
  std::shared_ptr<const sdk::devopsrunner::Client> DevOpsRunner;
  // What the creates of this configuration share while the process runs (proof_listings.h),
  // handed to each create by the adapter that calls it (WithClient).
  std::shared_ptr<RunListings> Listings;
  // The cloud's clock as the set's answers tell it (cloud_clock.h).
  std::shared_ptr<CloudClock> Clock;
  // What the run's processes share of the endpoints their calls reach, what the state shows of
  // them, and where each type's objects are made (run_routes.h); the endpoint of each service
  // by its name (ClientOf<Service>::kName).
  std::shared_ptr<RunRoutes> Routes;
  std::map<std::string_view, std::string> Endpoints;
};

// Where the objects of `type` are made under the configuration of `meta`: the endpoint of the
// service its callbacks call ("" before one ran). The provider's Provider::place.
std::string PlaceOf(const schema::Meta& meta, const schema::Resource& type);
// The state holds an object last found at `place`. The provider's Provider::placed.
void StatePlaced(const schema::Meta& meta, std::string_view place);
// The adapter notes that the callbacks of `type` call `service`.
void NotePlace(const Client& set, const schema::Resource& type, std::string_view service);

// Builds every client of the set; cannot fail (missing keys show on the first request).
std::shared_ptr<const Client> New(sdk::Config general, sdk::Config storage);

// Where the client of each service sits in the set; one specialisation per service.
template <class Service>
struct ClientOf;
template <>
struct ClientOf<sdk::computing::Client> {
  static constexpr auto kMember = &Client::Computing;
  static constexpr std::string_view kName = "computing";
};
template <>
struct ClientOf<sdk::rdb::Client> {
  static constexpr auto kMember = &Client::RDB;
  static constexpr std::string_view kName = "rdb";
};
template <>
struct ClientOf<sdk::dns::Client> {
  static constexpr auto kMember = &Client::DNS;
  static constexpr std::string_view kName = "dns";
};
template <>
struct ClientOf<sdk::mevra::Client> {
  static constexpr auto kMember = &Client::MEVRA;
  static constexpr std::string_view kName = "mevra";
};
template <>
struct ClientOf<sdk::nas::Client> {
  static constexpr auto kMember = &Client::NAS;
  static constexpr std::string_view kName = "nas";
};
template <>
struct ClientOf<sdk::storage::Client> {
  static constexpr auto kMember = &Client::Storage;
  static constexpr std::string_view kName = "storage";
};
template <>
struct ClientOf<sdk::devops::Client> {
  static constexpr auto kMember = &Client::DevOps;
  static constexpr std::string_view kName = "devops";
};
template <>
struct ClientOf<sdk::devopsrunner::Client> {
  static constexpr auto kMember = &Client::DevOpsRunner;
  static constexpr std::string_view kName = "devopsrunner";
};

// A resource callback that works with one service client.
template <class Service>
using ClientFunc = schema::Diagnostics (*)(const Context& ctx, schema::ResourceData& d,
                                           const Service& client);

// A plan-time look-up of a type's members (`Resource::members_differ`) that works with one
// service client.
template <class Service>
using MembersFunc = std::expected<bool, std::string> (*)(const Context& ctx,
                                                         const schema::ResourceData& d,
                                                         const Service& client);

template <class Service>
auto MembersWithClient(MembersFunc<Service> fn) {
  return [fn](const Context& ctx, const schema::ResourceData& d,
              const schema::Meta& meta) -> std::expected<bool, std::string> {
    const Client* set = schema::MetaAs<Client>(meta);
    const Service* client = set ? (set->*ClientOf<Service>::kMember).get() : nullptr;
    if (client == nullptr) {
      return std::unexpected("the provider is not configured: no " +
                             std::string(ClientOf<Service>::kName) + " client");
    }
    return fn(ctx, d, *client);
  };
}

// The error of a callback that runs before the provider was configured (the host never does
// this; a test harness might).
schema::Diagnostics NotConfigured(std::string_view service);

// `diags` where the advice for a call that could not be signed for want of keys names the key of
// the pair that `set`'s configuration left empty (ErrorAdvice, which sees the error alone, names
// the pair).
schema::Diagnostics KeyAdvice(schema::Diagnostics diags, const Client& set);

// The error of a callback of `service` whose region `set`'s configuration left empty, naming this
// provider's setting and its environment variable; empty when the region is set.
schema::Diagnostics RegionUnset(const Client& set, std::string_view service);

// The framework callback that runs `fn(ctx, d, client, set)` with its service client and its
// client set from the meta value.
template <class Service, class Fn>
schema::CrudFunc WithClientSet(Fn fn) {
  return [fn](const Context& ctx, schema::ResourceData& d, const schema::Meta& meta) {
    const Client* set = schema::MetaAs<Client>(meta);
    const Service* client = set ? (set->*ClientOf<Service>::kMember).get() : nullptr;
    if (client == nullptr) return NotConfigured(ClientOf<Service>::kName);
    if (auto unset = RegionUnset(*set, ClientOf<Service>::kName); !unset.empty()) return unset;
    NotePlace(*set, d.resource(), ClientOf<Service>::kName);
    return KeyAdvice(fn(ctx, d, *client, *set), *set);
  };
}

// The framework callback that runs `fn` with its service client from the meta value.
template <class Service>
schema::CrudFunc WithClient(ClientFunc<Service> fn) {
  return WithClientSet<Service>([fn](const Context& ctx, schema::ResourceData& d,
                                     const Service& client,
                                     const Client&) { return fn(ctx, d, client); });
}

// A create callback of a listed kind (lost_create.h): it works with one service client and the
// listings that the creates of the run share (proof_listings.h), which its client set holds.
template <class Service>
using ListedFunc = schema::Diagnostics (*)(const Context& ctx, schema::ResourceData& d,
                                           const Service& client, RunListings& run);

// The framework callback that runs `fn` with its service client and its set's run listings.
template <class Service>
schema::CrudFunc WithClient(ListedFunc<Service> fn) {
  return WithClientSet<Service>(
      [fn](const Context& ctx, schema::ResourceData& d, const Service& client, const Client& set) {
        if (!set.Listings)
          return schema::ErrorDiag("the provider is not configured: no run listings");
        return fn(ctx, d, client, *set.Listings);
      });
}

// True when the error holds an API error with `code` (a read's not-found code).
bool HasApiCode(const sdk::Error& err, std::string_view code);

// The text of a wait that `poll` (a failed poll, or a GoneError) found its object gone in: the
// cloud's answer, that the wait ended for it, and what the next plan does. The waits of the
// generated clients end with a GoneError, which ErrorAdvice tells the same way; a wait of our
// own ends with this.
std::string GoneText(const sdk::Error& poll);

// What the user can do about a failed call, said beside the system's own text: the setting that
// lacks (keys, region) with its environment variable, the key pair the cloud refused or says
// expired, a clock that may be off, an answer that was no error document (its status and the
// start of its body), an endpoint that could not be reached (the settings that choose it, the
// proxy in use) or a proxy that refused the tunnel, a cloud that did not answer in time. Empty
// when there is nothing to add.
std::string ErrorAdvice(const sdk::Error& err);

// The API errors whose cause ErrorAdvice names, one row each: a clock that is off (a request
// signed too long ago or ahead of the cloud's time) or access keys the cloud refused. A row
// matches its code, also after a prefix that ends in "." ("Client."), or any code when it has
// none; a row with a message matches only an error whose message holds it. The first row that
// matches gives the cause.
enum class AdviceCause { kClock, kKeys };
struct AdviceCode {
  std::string_view code;
  std::string_view message;
  AdviceCause cause;
};
std::span<const AdviceCode> AdviceCodes();

// Whether a refused create was refused because what names the object (its name, its ID) is
// taken: a code of a duplicate, or of an object that already exists, or a message that says so
// (a batch of changes refused because one would make a set that already exists).
bool NameTaken(const sdk::Error& err);

// The command that imports the object of the import ID `import_id` into this resource:
// "terraform import <ADDRESS> ...", where AddressNote says what <ADDRESS> stands for.
std::string ImportCommand(std::string_view import_id);
// What <ADDRESS> stands for: the resource's address as `terraform state list` shows addresses
// (module path included), with an example of the type `type` ("": any type).
std::string AddressNote(std::string_view type);

// The advice for what an object of the account holds, a name or an ID that a create sent: `held`
// says so ("The cloud already holds \"k1\""). The holder may be another configuration's: import
// it (with `import_id`) only if it is the object this resource manages. Every such advice is
// written here.
std::string HeldAdvice(std::string_view held, std::string_view import_id, std::string_view type);

// The advice on the object that holds `id`, what a refused create was to give its object (its
// name, its ID), as the framework judged that holder against this configuration
// (schema::HolderJudgement), the one rule of every type whose ID is known before its create: one
// that agrees is offered for import with its own import ID (HeldAdvice); one that shows a setting
// otherwise than this configuration gives it is named as another configuration's, with the
// settings, and not offered; one that could not be compared (a value the cloud never reports,
// one not known yet) or read is not offered either, and the advice says why.
std::string HolderAdvice(const schema::HolderJudgement& judged, std::string_view id);

// How the object that a refused create names is imported where it is not by the ID the create
// was to give it: the import ID that finds it, from what the create sends (a balancer's names
// its listener), and the holder's own import ID, from what its read found (null: its ID).
struct ImportedAs {
  std::string id = {};
  std::string (*own)(const schema::ResourceData& holder) = nullptr;
};

// Whether a failed call may pass on its own, as the failure table says (sdk::VerdictOf: no
// answer, a throttle, a server error, an unreadable answer): a diagnostic of it says so
// (schema::Diagnostic::may_pass), for the framework's look that settles an unknown outcome.
bool MayPass(const sdk::Error& err);

// The error diagnostic of a failed call with `summary`: its detail is the ErrorAdvice, and it
// may pass where the call's failure may (MayPass).
schema::Diagnostics CallErrorDiag(const sdk::Error& err, std::string summary);

// The one error diagnostic of a failed call: `format` (the system's message) with the error's
// message put in for its last placeholder, after `args` (CallErrorDiag).
template <class... Args>
schema::Diagnostics ApiErrorDiag(const sdk::Error& err,
                                 fmt::format_string<Args..., std::string> format, Args&&... args) {
  return CallErrorDiag(err, fmt::format(format, std::forward<Args>(args)..., err.message()));
}

// `diags` with `advice` added to the detail of each error.
schema::Diagnostics WithAdvice(schema::Diagnostics diags, const std::string& advice);

// Whether a failed call may have changed the cloud, as the failure table says (sdk::VerdictOf,
// sdk/runtime/verdict.h): nothing was done (a refusal, a throttle at any status, a request that
// never left or that the client could not make) or the outcome is unknown (no answer, a cut
// connection, a call stopped after it went out, any 5xx answer, a 501 among them: a front end may
// give it for a request its back end took, a code that says the server failed inside at any
// status, a success answer that could not be read).
schema::CreateOutcome OutcomeOf(const sdk::Error& err);

// Whether a failed call ends a wait at once, as the failure table says (sdk::EndsPolling): a
// refusal for good (an API error in a 3xx or 4xx answer that is no throttle and no fault that
// passes), a 501, a request the client could not make, a call whose context ended, an answer cut
// after a part of its body was delivered. Every waiter ends on one that its acceptors do not
// settle; what may pass (no answer, a throttle, a 5xx answer, a server's internal fault, an
// unreadable body) is still polled through.
bool IsRefusal(const sdk::Error& err);

// A failed create request with its diagnostics `diags`, through the framework's FailCreate: when
// the outcome is unknown the resource keeps `known_id` (its ID chosen before the call), so that
// Terraform records it as tainted instead of losing it. A refusal because an object holds what
// the create sent (NameTaken) goes through FailCreateHeld, so that the framework judges that
// holder against this configuration and HolderAdvice says what to do about it.
schema::Diagnostics CreateFailed(schema::ResourceData& d, const std::string& known_id,
                                 const ImportedAs& as, const sdk::Error& err,
                                 schema::Diagnostics diags);

// ApiErrorDiag for a failed create request whose ID is known before the call (CreateFailed).
template <class... Args>
schema::Diagnostics CreateErrorDiag(schema::ResourceData& d, const std::string& known_id,
                                    const sdk::Error& err,
                                    fmt::format_string<Args..., std::string> format,
                                    Args&&... args) {
  return CreateFailed(d, known_id, {}, err, ApiErrorDiag(err, format, std::forward<Args>(args)...));
}
// The same for a type whose holder is imported otherwise than by `known_id` (ImportedAs).
template <class... Args>
schema::Diagnostics CreateErrorDiag(schema::ResourceData& d, const std::string& known_id,
                                    const ImportedAs& as, const sdk::Error& err,
                                    fmt::format_string<Args..., std::string> format,
                                    Args&&... args) {
  return CreateFailed(d, known_id, as, err, ApiErrorDiag(err, format, std::forward<Args>(args)...));
}

// ApiErrorDiag for a failed request that may change what identifies the object (a rename of an
// object whose ID is its name), through the framework's FailRename: when the outcome is unknown
// the framework looks for the object as the update planned it too, so that a request whose answer
// was lost never drops it from the state.
template <class... Args>
schema::Diagnostics RenameErrorDiag(schema::ResourceData& d, const sdk::Error& err,
                                    fmt::format_string<Args..., std::string> format,
                                    Args&&... args) {
  return schema::FailRename(d, OutcomeOf(err),
                            ApiErrorDiag(err, format, std::forward<Args>(args)...));
}

// What a wait may take: the time left until the callback's deadline (none without one).
inline std::chrono::nanoseconds TimeLeft(const Context& ctx) {
  return ctx.Remaining().value_or(Context::Clock::duration::zero());
}

// A call that failed inside a loop of RetryContext (a wait's poll, or a call sent until it goes
// through): tried again when the failure table says it may pass (sdk::VerdictOf: no answer, a
// throttle, a server error, an unreadable answer; or an API error code of `passing`, the cloud's
// word for a passing state, such as a group still in use), final otherwise, so that a refusal for
// good (a denial, a bad request) ends the loop at once with `message` instead of at its deadline.
// `message` is the call's error as the loop reports it. A write goes through such a loop only
// where a second send after a first that took effect does nothing more (a revoke or delete whose
// object is gone is answered not-found, which the loop counts as done).
schema::RetryError PollFailure(const sdk::Error& err, std::string message,
                               std::initializer_list<std::string_view> passing = {});

}  // namespace skelvane::provider
