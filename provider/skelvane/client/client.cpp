/*
 * Builds the set of cloud service clients and turns the failures of their calls into what a user
 * reads and what the framework does next. New prepares two configuration records, one for storage
 * and one for the other services, and then builds the clients from them. A failed call goes
 * through CallErrorDiag, where ErrorAdvice picks the one piece of advice that fits; KeyAdvice
 * refines it later, since the empty key is known to the set and not to the error. A failed create
 * goes on to CreateFailed, which splits a taken name, judged and explained by HolderAdvice, from
 * other failures. Whether to retry, and whether an object may exist, comes from sdk::VerdictOf.
 */
#include "provider/skelvane/client/client.h"

#include <algorithm>
#include <optional>

#include "framework/schema/validators.h"
#include "provider/skelvane/client/cloud_clock.h"
#include "provider/skelvane/client/neighbours.h"
#include "provider/skelvane/client/proof_listings.h"
#include "provider/skelvane/client/reach.h"
#include "provider/skelvane/client/run_routes.h"
#include "sdk/runtime/http.h"
#include "sdk/runtime/verdict.h"
#include "sdk/service/computing/api_client.h"
#include "sdk/service/devops/api_client.h"
#include "sdk/service/devopsrunner/api_client.h"
#include "sdk/service/dns/api_client.h"
#include "sdk/service/mevra/api_client.h"
#include "sdk/service/nas/api_client.h"
#include "sdk/service/rdb/api_client.h"
#include "sdk/service/storage/api_client.h"
#include "sdk/skelvane/config.h"
#include "sdk/skelvane/credentials.h"

namespace skelvane::provider {

namespace {

// The static keys of a configuration record (null for other credentials).
const sdk::StaticCredentialsProvider* KeysOf(const sdk::Config& cfg) {
  // The pointer is borrowed from the record, so it holds only while `cfg` keeps these credentials.
  // A record without credentials gives null too, as a dynamic_cast of null does.
  return dynamic_cast<const sdk::StaticCredentialsProvider*>(cfg.Credentials.get());
}

// Which keys of a configuration record are empty (none known for other credentials).
Client::MissingKeys MissingIn(const sdk::Config& cfg) {
  const auto* keys = KeysOf(cfg);
  // Other kinds of credentials report both flags false, which NoKeysAdvice reads as "not known
  // which" and so names the pair.
  if (keys == nullptr) return {};
  return {keys->Value.AccessKeyID.empty(), keys->Value.SecretAccessKey.empty()};
}

// The HTTP client of `cfg` keeping what it learns of its routes in the run's record `routes`
// (a client of another kind, a test's, stays as it is).
void ShareRoutes(sdk::Config& cfg, const std::shared_ptr<RunRoutes>& routes) {
  sdk::HttpClientOptions options;
  // Three cases: without a client the default options are used; a default client has its options
  // copied, so its settings survive the rebuild; for another kind no options come back and the
  // record is left alone.
  if (cfg.HTTPClient) {
    const auto given = sdk::DefaultHttpClientOptions(*cfg.HTTPClient);
    if (!given) return;
    options = *given;
  }
  options.Record = routes;
  // The client is replaced and not altered, so this must run before a service client is built from
  // the record.
  cfg.HTTPClient = sdk::NewDefaultHttpClient(options);
}

// "https://host:port" that a service client's calls go to ("" where it cannot tell).
template <class C>
std::string EndpointOf(const C& client) {
  const auto& o = client.options();
  if (!o.EndpointResolver) return {};
  const auto e = o.EndpointResolver->ResolveEndpoint(o.Region, o.EndpointOptions);
  // A resolver that fails gives an empty text, not an error: the endpoint serves the run's
  // records, and the call itself reports the failure.
  return e ? EndpointOfUrl(e->URL) : std::string();
}

}  // namespace

// Both records are taken by value because they are changed here before use. The order matters: the
// clock's hook and the shared HTTP client have to be in a record before NewFromConfig sees it, and
// the endpoints are read from clients that already exist.
std::shared_ptr<const Client> New(sdk::Config general, sdk::Config storage) {
  auto c = std::make_shared<Client>();
  // Every answer tells the cloud's clock.
  c->Clock = std::make_shared<CloudClock>();
  general.APIOptions.push_back(c->Clock->Feeding());
  storage.APIOptions.push_back(c->Clock->Feeding());
  // Only noted here, not refused: a configuration with an empty key still yields a full set, and
  // the flags later let KeyAdvice name the key that lacks.
  c->GeneralKeys = MissingIn(general);
  c->StorageKeys = MissingIn(storage);
  // WithClientSet asks for these flags through RegionUnset before each callback, so an empty
  // region stops the callback and not the building of the set.
  c->GeneralRegionUnset = general.Region.empty();
  c->StorageRegionUnset = storage.Region.empty();
  c->Routes = std::make_shared<RunRoutes>(schema::HostRunFolder("skelvane-routes"));
  ShareRoutes(general, c->Routes);
  ShareRoutes(storage, c->Routes);
  c->Computing = std::make_shared<const sdk::computing::Client>(
      sdk::computing::Client::NewFromConfig(general));
  c->RDB = std::make_shared<const sdk::rdb::Client>(sdk::rdb::Client::NewFromConfig(general));
  c->DNS = std::make_shared<const sdk::dns::Client>(sdk::dns::Client::NewFromConfig(general));
  c->MEVRA = std::make_shared<const sdk::mevra::Client>(sdk::mevra::Client::NewFromConfig(general));
  c->NAS = std::make_shared<const sdk::nas::Client>(sdk::nas::Client::NewFromConfig(general));
  c->DevOps =
      std::make_shared<const sdk::devops::Client>(sdk::devops::Client::NewFromConfig(general));
  c->DevOpsRunner = std::make_shared<const sdk::devopsrunner::Client>(
      sdk::devopsrunner::Client::NewFromConfig(general));
  c->Storage =
      std::make_shared<const sdk::storage::Client>(sdk::storage::Client::NewFromConfig(storage));
  // The keys are views of the kName constants, which last for the whole program, so the map never
  // points at freed text. NotePlace looks services up by these same constants.
  c->Endpoints = {{ClientOf<sdk::computing::Client>::kName, EndpointOf(*c->Computing)},
                  {ClientOf<sdk::rdb::Client>::kName, EndpointOf(*c->RDB)},
                  {ClientOf<sdk::dns::Client>::kName, EndpointOf(*c->DNS)},
                  {ClientOf<sdk::mevra::Client>::kName, EndpointOf(*c->MEVRA)},
                  {ClientOf<sdk::nas::Client>::kName, EndpointOf(*c->NAS)},
                  {ClientOf<sdk::storage::Client>::kName, EndpointOf(*c->Storage)},
                  {ClientOf<sdk::devops::Client>::kName, EndpointOf(*c->DevOps)},
                  {ClientOf<sdk::devopsrunner::Client>::kName, EndpointOf(*c->DevOpsRunner)}};
  // The adapter hands a create the set's listings; the answers of the run's creates are shared
  // with the run's other processes (one per provider configuration), each in its place.
  const auto* keys = KeysOf(general);
  // `keys` still points into `general`, which lives until the end of this function. With
  // credentials of another kind the scope is made from the region and an empty access key ID.
  c->Listings = std::make_shared<RunListings>(
      schema::HostRunFolder("skelvane-answers"),
      GeneralScope(general.Region, keys == nullptr ? "" : keys->Value.AccessKeyID));
  return c;
}

std::string PlaceOf(const schema::Meta& meta, const schema::Resource& type) {
  const Client* set = schema::MetaAs<Client>(meta);
  // An unconfigured provider, or a set without routes, has no place to tell and gives an empty
  // text.
  return set != nullptr && set->Routes ? set->Routes->PlaceOf(type) : std::string();
}

void StatePlaced(const schema::Meta& meta, std::string_view place) {
  const Client* set = schema::MetaAs<Client>(meta);
  if (set != nullptr && set->Routes) set->Routes->Placed(place);
}

void NotePlace(const Client& set, const schema::Resource& type, std::string_view service) {
  if (!set.Routes) return;
  // A service that is not in the map is passed over without an error; the note is a by-product of
  // running a callback and must not make it fail.
  if (const auto it = set.Endpoints.find(service); it != set.Endpoints.end()) {
    set.Routes->NotePlace(type, it->second);
  }
}

schema::Diagnostics NotConfigured(std::string_view service) {
  return schema::ErrorDiag(fmt::format("the provider is not configured: no {} client", service));
}

bool HasApiCode(const sdk::Error& err, std::string_view code) {
  const auto* api = sdk::errors::as<sdk::ApiError>(err);
  return api != nullptr && api->Code == code;
}

bool IsRefusal(const sdk::Error& err) {
  return sdk::EndsPolling(err);
}

bool MayPass(const sdk::Error& err) {
  return sdk::VerdictOf(err).ReadAgain();
}

namespace {

// The names a refusal's message quotes ("The specified SecurityGroup 'sg1' does not exist.").
std::vector<std::string> QuotedNames(std::string_view message) {
  std::vector<std::string> out;
  // Quotes are taken in pairs: after a closing quote the search starts behind it, so the text
  // between two names is never taken for a name. "group 'sg1' in 'net2'" gives sg1 and net2. A
  // last quote without a partner ends the scan, and the names found so far are kept.
  for (size_t open = message.find('\''); open != std::string_view::npos;) {
    const size_t close = message.find('\'', open + 1);
    if (close == std::string_view::npos) break;
    out.emplace_back(message.substr(open + 1, close - open - 1));
    open = message.find('\'', close + 1);
  }
  return out;
}

}  // namespace

schema::Diagnostics CallErrorDiag(const sdk::Error& err, std::string summary) {
  schema::Diagnostic diag = schema::Diagnostic::Error(std::move(summary), ErrorAdvice(err));
  // Set from the error itself, because the diagnostic carries only texts from here on and the
  // framework could not tell a passing failure from a final one.
  diag.may_pass = MayPass(err);
  // A refusal that no object of a kind of neighbour holds what the call sent: the framework points
  // the error at the attribute that names it.
  if (const NeighbourKind* kind = neighbours::MissingOf(err)) {
    diag.missing_type = std::string(kind->type);
    diag.missing_names = QuotedNames(sdk::errors::as<sdk::ApiError>(err)->Message);
  }
  return diag;
}

schema::CreateOutcome OutcomeOf(const sdk::Error& err) {
  // Only an effect known to be none counts as not created. Every other effect counts as an object
  // that may exist, so that doubt never drops an object from the state.
  return sdk::VerdictOf(err).effect == sdk::Effect::kNone ? schema::CreateOutcome::kNotCreated
                                                          : schema::CreateOutcome::kMayExist;
}

namespace {

// The settings that hold the keys and the region of the service that made the call.
struct Settings {
  // Names of settings and environment variables for use in messages; nothing here reads their
  // values. A renamed setting must be renamed here too, or the advice sends the user to one that
  // does not exist.
  const char* access_key;
  const char* secret_key;
  const char* region;
  const char* access_env;
  const char* secret_env;
  const char* region_env;
};

constexpr Settings kGeneral{"access_key",
                            "secret_key",
                            "region",
                            "SKELVANE_ACCESS_KEY_ID",
                            "SKELVANE_SECRET_ACCESS_KEY",
                            "SKELVANE_DEFAULT_REGION"};
constexpr Settings kStorage{"storage_access_key",
                            "storage_secret_key",
                            "storage_region",
                            "SKELVANE_STORAGE_ACCESS_KEY_ID",
                            "SKELVANE_STORAGE_SECRET_ACCESS_KEY",
                            "SKELVANE_STORAGE_REGION"};

Settings SettingsOf(const sdk::Error& err) {
  const auto* op = sdk::errors::as<sdk::OperationError>(err);
  // An error that carries no operation falls back to the general settings, as does each service
  // other than storage.
  return op != nullptr && op->ServiceID == "storage" ? kStorage : kGeneral;
}

// The advice for a call that could not be signed for want of keys: the key that is missing,
// where that is known (the client set knows it), else the pair.
std::string NoKeysAdvice(const Settings& s, const Client::MissingKeys& missing) {
  // True when exactly one key is missing. With only the storage secret key empty the text is "No
  // secret key is set: give storage_secret_key in the provider block, or set the environment
  // variable SKELVANE_STORAGE_SECRET_ACCESS_KEY."
  if (missing.access != missing.secret) {
    const bool access = missing.access;
    return fmt::format(
        "No {} is set: give {} in the provider block, or set the environment variable {}.",
        access ? "access key" : "secret key", access ? s.access_key : s.secret_key,
        access ? s.access_env : s.secret_env);
  }
  // Here the flags are equal. Both true means both keys are known to be empty; both false means
  // that it is not known which one is, so the wording stays open.
  return fmt::format(
      "{}: give {} and {} in the provider block, or set the environment variables {} and {}.",
      missing.access ? "No access key and no secret key are set"
                     : "The access key or the secret key is not set",
      s.access_key, s.secret_key, s.access_env, s.secret_env);
}

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The start of an answer's body as one line of printable text, at most 200 characters.
std::string BodyLine(std::string_view body) {
  std::string out;
  bool space = false;
  for (const char c : body) {
    if (out.size() >= 200) {
      out += "...";
      break;
    }
    const auto u = static_cast<unsigned char>(c);
    // A run of blanks and control characters is only remembered, and written as one space once a
    // visible character follows. So leading and trailing blanks vanish: "  <html>\r\n  <b>"
    // becomes "<html> <b>". The comparison is on the unsigned value, so that bytes from 0x80 up
    // are kept.
    if (u <= ' ' || u == 0x7f) {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

// A call that could not be signed because a key of the pair is empty.
bool IsMissingKeys(const sdk::Error& err) {
  // Both tests are needed: signing can fail for other reasons, and those must not be told as
  // missing keys. The match is on the runtime's wording, so a change of that text has to be
  // followed here.
  return sdk::errors::as<sdk::SigningError>(err) != nullptr &&
         Contains(err.message(), "static credentials are empty");
}

constexpr AdviceCode kAdviceCodes[] = {
    {"", "The request has expired", AdviceCause::kClock},
    {"RequestExpired", "", AdviceCause::kClock},
    {"RequestTimeTooSkewed", "", AdviceCause::kClock},
    {"SignatureDoesNotMatch", "", AdviceCause::kKeys},
    {"InvalidAccessKeyId", "", AdviceCause::kKeys},
    {"InvalidClientTokenId", "", AdviceCause::kKeys},
    {"Client.AuthFailure", "access key", AdviceCause::kKeys},
};

std::optional<AdviceCause> CauseOf(const sdk::ApiError* api) {
  if (api == nullptr) return std::nullopt;
  for (const AdviceCode& row : kAdviceCodes) {
    // Equality is tested before the suffix, so when the suffix matches at least one character
    // stands in front of it and the index cannot wrap. "Client.SignatureDoesNotMatch" has 28
    // characters and the row's code 21, so index 6 is looked at, which is the dot.
    const bool code =
        row.code.empty() || api->Code == row.code ||
        (api->Code.ends_with(row.code) && api->Code[api->Code.size() - row.code.size() - 1] == '.');
    // An empty message in a row is found in every text, so such a row is decided by its code
    // alone.
    if (code && Contains(api->Message, row.message)) return row.cause;
  }
  return std::nullopt;
}

}  // namespace

schema::Diagnostics KeyAdvice(schema::Diagnostics diags, const Client& set) {
  schema::Diagnostics out;
  // Copied on purpose: the detail is edited before the diagnostic is added to the result.
  for (schema::Diagnostic diag : diags) {
    for (const auto& [s, missing] :
         {std::pair{kGeneral, set.GeneralKeys}, std::pair{kStorage, set.StorageKeys}}) {
      // Rebuilds the exact text that ErrorAdvice gave for this pair and looks for it in the
      // detail. Both come from NoKeysAdvice with no flags set, so they match as long as both keep
      // calling it that way. Text around the advice is kept, and a detail without it passes
      // unchanged.
      const std::string pair = NoKeysAdvice(s, {});
      if (const size_t at = diag.detail.find(pair); at != std::string::npos) {
        diag.detail.replace(at, pair.size(), NoKeysAdvice(s, missing));
      }
    }
    out.Add(std::move(diag));
  }
  return out;
}

schema::Diagnostics RegionUnset(const Client& set, std::string_view service) {
  const bool storage = service == ClientOf<sdk::storage::Client>::kName;
  // An empty result means that the region is set and the callback may run. A service other than
  // storage is judged by the general region.
  if (!(storage ? set.StorageRegionUnset : set.GeneralRegionUnset)) return {};
  const Settings& s = storage ? kStorage : kGeneral;
  return schema::ErrorDiag(
      fmt::format("No region is set: give {} in the provider block, or set the environment "
                  "variable {}",
                  s.region, s.region_env),
      fmt::format("Every {} call goes to an endpoint of its region, such as jp-east-1; nothing was "
                  "sent.",
                  service));
}

std::span<const AdviceCode> AdviceCodes() {
  return kAdviceCodes;
}

namespace {
constexpr std::string_view kGoneAdvice =
    "The cloud no longer holds the object, so the wait ended at once: the next plan reads it as "
    "gone and plans it anew where the configuration still has it.";
}  // namespace

std::string GoneText(const sdk::Error& poll) {
  // The message of a GoneError stands by itself; the message of a failed poll is only the cloud's
  // answer, so the sentence that explains it as the end of the wait is added.
  if (sdk::errors::as<sdk::GoneError>(poll) != nullptr) {
    return fmt::format("{}. {}", poll.message(), kGoneAdvice);
  }
  return fmt::format(
      "the object is gone (the cloud no longer lists it), which ends the wait: {}. {}",
      poll.message(), kGoneAdvice);
}

// The first case that fits gives the whole advice, so the order is part of the result: causes on
// this side (keys, region) come first, then a vanished object, what the cloud answered, and last
// the ways in which no answer came.
std::string ErrorAdvice(const sdk::Error& err) {
  const std::string text = err.message();
  const Settings s = SettingsOf(err);
  if (IsMissingKeys(err)) return NoKeysAdvice(s, {});
  if (Contains(text, "region is required, but was not found")) {
    return fmt::format(
        "This provider's region is not set (the region the message asks for): give {} in the "
        "provider block, or set the environment variable {}, to a region such as jp-east-1.",
        s.region, s.region_env);
  }
  // A wait that found its object gone: waiting longer would not bring the state it was for.
  if (sdk::errors::as<sdk::GoneError>(err) != nullptr) return std::string(kGoneAdvice);
  const auto* api = sdk::errors::as<sdk::ApiError>(err);
  const auto* resp = sdk::errors::as<sdk::ResponseError>(err);
  const std::optional<AdviceCause> cause = CauseOf(api);
  // An empty `cause` equals neither value, so an error that no row matches falls through both
  // cause tests.
  if (cause == AdviceCause::kClock) {
    return "The cloud refuses a request signed too long ago or ahead of its own time: this "
           "machine's clock may be off. Set it right (for example with NTP) and try again.";
  }
  if (api != nullptr && api->Code.ends_with("ExpiredToken")) {
    return fmt::format(
        "The cloud says that the credentials have expired: the keys in {} / {} (from the provider "
        "block, or else the environment variables {} / {}) are no longer valid. Set keys that are "
        "valid now.",
        s.access_key, s.secret_key, s.access_env, s.secret_env);
  }
  if (cause == AdviceCause::kKeys) {
    return fmt::format(
        "The cloud refused the access keys {} / {} (from the provider block, or else the "
        "environment variables {} / {}): check that the access key is known to the cloud and "
        "that the secret key is its own.",
        s.access_key, s.secret_key, s.access_env, s.secret_env);
  }
  // Applies only when the answer carried no usable error code; an API error with a code of its own
  // already says more. A 502 with the body "<html>" reads: The cloud answered HTTP 502 Bad Gateway
  // without an error document: "<html>".
  if (resp != nullptr && resp->StatusCode >= 300 &&
      (api == nullptr || api->Code == "UnknownError")) {
    const std::string line = BodyLine(resp->BodyStart);
    const std::string_view reason = sdk::ReasonPhrase(resp->StatusCode);
    return fmt::format("The cloud answered HTTP {}{}{} without an error document{}.",
                       resp->StatusCode, reason.empty() ? "" : " ", reason,
                       line.empty() ? ", with an empty body" : ": \"" + line + "\"");
  }
  // Comes before ReachAdvice, which would otherwise get the first say on a silenced endpoint.
  // Whether the request had left is passed along.
  if (const auto* t = sdk::errors::as<sdk::TransportError>(err);
      t != nullptr && t->Reach.Silenced) {
    return SilenceAdvice(*t, !sdk::errors::NeverSent(err), s.region, s.region_env);
  }
  if (std::string reach = ReachAdvice(err, s.region, s.region_env); !reach.empty()) return reach;
  if (const auto* t = sdk::errors::as<sdk::TransportError>(err);
      sdk::errors::NeverSent(err) && t != nullptr &&
      t->Fault == sdk::TransportFault::kUntrustedPeer) {
    return CertificateAdvice(*t);
  }
  // An answer that did arrive rules this out, even if the deadline passed as well. A cancelled
  // context is no deadline and gets no advice here.
  if (const auto* ended = sdk::errors::as<sdk::ContextError>(err);
      ended != nullptr && resp == nullptr && ended->Status == Context::Status::kDeadlineExceeded) {
    if (sdk::errors::NeverSent(err)) {
      return "The cloud could not be reached before the operation's deadline: nothing was sent.";
    }
    return "The cloud did not answer in time: the request went out, and no answer came before "
           "the operation's deadline (its timeout).";
  }
  // Empty is a valid result: CallErrorDiag then leaves the detail empty, and WithAdvice adds
  // nothing for it.
  return {};
}

bool NameTaken(const sdk::Error& err) {
  const auto* api = sdk::errors::as<sdk::ApiError>(err);
  // The outcome is tested before the code: where the create may have taken effect, the object
  // under the name may be the one it just made, and that must not be told as somebody else's.
  if (api == nullptr || OutcomeOf(err) != schema::CreateOutcome::kNotCreated) return false;
  const std::string_view code = api->Code;
  // The comparisons respect case. "Duplicate" may stand anywhere in the code, "AlreadyExists" only
  // at its end, and the bucket code is listed because it fits neither.
  return Contains(code, "Duplicate") || code.ends_with("AlreadyExists") ||
         code == "BucketAlreadyOwnedByYou" || Contains(api->Message, "already exists");
}

std::string ImportCommand(std::string_view import_id) {
  return fmt::format("terraform import <ADDRESS> {}", import_id);
}

std::string AddressNote(std::string_view type) {
  const std::string_view t = type.empty() ? "<TYPE>" : type;
  return fmt::format(
      "(<ADDRESS>: this resource's address, as `terraform state list` shows addresses and the "
      "error's \"with\" line names it: {}.<NAME>, or module.<MODULE>.{}.<NAME> inside a module.)",
      t, t);
}

std::string HeldAdvice(std::string_view held, std::string_view import_id, std::string_view type) {
  // `import_id` goes into the command as given; HolderAdvice hands it over already quoted.
  return fmt::format(
      "{}, which may belong to another configuration. Only if it is the object this resource "
      "manages (a run that was stopped may have left it), import it with `{}`; if another "
      "configuration manages it, give this resource another name. {}",
      held, ImportCommand(import_id), AddressNote(type));
}

namespace {

// The attributes of `findings`, as a sentence lists them ("a, b and c").
std::string HolderAttributes(const std::vector<schema::HolderFinding>& findings) {
  std::string out;
  for (size_t i = 0; i < findings.size(); ++i) {
    // The last of several gets " and ", those between get a comma. With two there is no comma at
    // all: "a and b".
    if (i > 0) out += i + 1 == findings.size() ? " and " : ", ";
    out += findings[i].attribute;
  }
  return out;
}

// What the holder shows and what this configuration gives, for each of `findings` whose values
// are texts: " (it holds "a", this configuration "b")", one clause by attribute where there are
// several; empty without any.
std::string HolderValues(const std::vector<schema::HolderFinding>& findings) {
  std::string out;
  size_t with = 0;
  for (const schema::HolderFinding& f : findings) with += !f.held.empty() && !f.given.empty();
  for (const schema::HolderFinding& f : findings) {
    if (f.held.empty() || f.given.empty()) continue;
    out += out.empty() ? " (" : "; ";
    // The label depends on the number of all findings, not of those with values. With a cidr
    // finding that has values and a tags finding that has none, the clause still starts with
    // "cidr: ", since the reader would not know which of the two it means.
    if (findings.size() > 1) out += f.attribute + ": ";
    out += "it holds " + f.held + ", this configuration " + f.given;
  }
  return with == 0 ? "" : out + ")";
}

}  // namespace

// Turns the framework's verdict into advice, and only kAgrees leads to an import command:
// importing an object that differs would let the next plan change or replace what another
// configuration manages.
std::string HolderAdvice(const schema::HolderJudgement& judged, std::string_view id) {
  using Kind = schema::HolderFinding::Kind;
  using Verdict = schema::HolderJudgement::Verdict;
  const std::string held = "The cloud already holds " + schema::Quote(id);
  // A holder on its way out is no object to import: the cloud frees the name at its end.
  if (!judged.leaving.empty() && judged.verdict != Verdict::kUnread &&
      judged.verdict != Verdict::kGone) {
    return held + ", and is removing it (" + schema::Quote(judged.leaving) +
           "): it keeps the name until its end, so nothing is offered for import. Where this "
           "resource replaces that object and makes the new one first (create_before_destroy), "
           "the new one needs another name, since the old one keeps its name, which is its ID, "
           "until it is gone; without create_before_destroy the replacement waits for the old "
           "one's end. Otherwise run the apply again once its removal has ended.";
  }
  switch (judged.verdict) {
    case Verdict::kAgrees: {
      std::string how =
          "a plan of this configuration after its import changes nothing in the cloud";
      if (const auto recorded = judged.Of(Kind::kRecorded); !recorded.empty()) {
        how += "; the cloud never reports " + HolderAttributes(recorded) +
               ", so that plan records the value this configuration gives";
      }
      for (const schema::HolderFinding& f : judged.Of(Kind::kNotHeld)) {
        how += "; it sets " + f.attribute + (f.given.empty() ? "" : " to " + f.given) +
               " in the state alone, as the cloud holds no such setting";
      }
      // The import ID that the holder's own read gave wins over the one worked out from what the
      // create sent.
      const std::string import_id =
          judged.own_import_id.empty() ? judged.import_id : judged.own_import_id;
      return HeldAdvice(held + " (" + how + ")", schema::Quote(import_id), judged.type);
    }
    case Verdict::kContradicts: {
      std::vector<schema::HolderFinding> odds = judged.Of(Kind::kChanges);
      const auto replaced = judged.Of(Kind::kReplaces);
      // Worked out before the two lists are joined, because it asks whether `odds` holds changes
      // alone. With size changing and zone replacing it is "change it, and replace it for zone";
      // with zone alone it is "replace it".
      const std::string would = replaced.empty() ? "change it"
                                : odds.empty()
                                    ? "replace it"
                                    : "change it, and replace it for " + HolderAttributes(replaced);
      odds.insert(odds.end(), replaced.begin(), replaced.end());
      return held + ", which shows " + HolderAttributes(odds) +
             " otherwise than this configuration gives " + (odds.size() > 1 ? "them" : "it") +
             HolderValues(odds) + ": a plan after its import would " + would +
             ". It is another configuration's, not this resource's, so it is not offered for "
             "import. Give this resource another name." +
             // A replacement made before the old object goes meets that object under the name.
             (replaced.empty()
                  ? ""
                  : " (Where this resource is replaced with create_before_destroy, the "
                    "holder may be its own object, which keeps the name until the "
                    "replacement deletes it: the new object needs a new name.)");
    }
    case Verdict::kUncompared: {
      std::string why;
      // Both reasons can hold at once and are then joined by a semicolon.
      if (const auto unreported = judged.Of(Kind::kNeverReported); !unreported.empty()) {
        why = "the cloud never reports " + HolderAttributes(unreported) +
              ", so a plan after its import would send the value this configuration gives";
      }
      if (const auto unknown = judged.Of(Kind::kUnknown); !unknown.empty()) {
        why += (why.empty() ? "" : "; ") + HolderAttributes(unknown) +
               (unknown.size() > 1 ? " are" : " is") + " not known yet";
      }
      return held + ", which could not be compared with this configuration (" + why +
             "), so it is not offered for import: it may belong to another configuration. Only "
             "if you know it to be the object this resource manages (a run that was stopped may "
             "have left it), import it; otherwise give this resource another name.";
    }
    case Verdict::kGone:
      return "The cloud refused the create because " + schema::Quote(id) +
             " is held, but the read that followed finds no such object (it may have gone "
             "since), so nothing is offered for import: the next apply creates it where the name "
             "is free then.";
    // Leaves the switch for the text below it, which gives the reason the read failed from
    // `judged.why`.
    case Verdict::kUnread:
      break;
  }
  return held + ", which could not be compared with this configuration (" + judged.why +
         "), so it is not offered for import: it may belong to another configuration. Run the "
         "apply again to have it compared, or give this resource another name.";
}

schema::Diagnostics CreateFailed(schema::ResourceData& d, const std::string& known_id,
                                 const ImportedAs& as, const sdk::Error& err,
                                 schema::Diagnostics diags) {
  // Without a known ID there is nothing to look the holder up by, so even a refusal for a taken
  // name goes the ordinary way.
  if (known_id.empty() || !NameTaken(err)) {
    return schema::FailCreate(d, OutcomeOf(err), known_id, std::move(diags));
  }
  schema::Held held{.import_id = as.id.empty() ? known_id : as.id};
  if (as.own != nullptr) held.own_import_id = as.own;
  // The ID is captured by copy, as the framework calls this after judging the holder and the
  // caller's string need not live that long.
  held.advise = [known_id](const schema::HolderJudgement& judged) {
    return HolderAdvice(judged, known_id);
  };
  return schema::FailCreateHeld(d, std::move(held), std::move(diags));
}

schema::Diagnostics WithAdvice(schema::Diagnostics diags, const std::string& advice) {
  if (advice.empty()) return diags;
  schema::Diagnostics out;
  for (schema::Diagnostic diag : diags) {
    // Warnings pass unchanged. An existing detail stays first, with a blank line before the
    // advice.
    if (diag.IsError()) diag.detail = diag.detail.empty() ? advice : diag.detail + "\n\n" + advice;
    out.Add(std::move(diag));
  }
  return out;
}

schema::RetryError PollFailure(const sdk::Error& err, std::string message,
                               std::initializer_list<std::string_view> passing) {
  // `named` refers to the caller's list and is used up within this call, while that list is still
  // alive; it must not be stored.
  const sdk::NamedCodes named{.passing = {passing.begin(), passing.size()}};
  return sdk::VerdictOf(err, named).ReadAgain()
             ? schema::RetryError::Retryable(std::move(message))
             : schema::RetryError::NonRetryable(std::move(message));
}

}  // namespace skelvane::provider
