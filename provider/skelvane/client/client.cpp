#include "provider/skelvane/client/client.h"

#include "sdk/runtime/retry.h"
#include "sdk/service/computing/api_client.h"
#include "sdk/service/devops/api_client.h"
#include "sdk/service/devopsrunner/api_client.h"
#include "sdk/service/dns/api_client.h"
#include "sdk/service/mevra/api_client.h"
#include "sdk/service/nas/api_client.h"
#include "sdk/service/rdb/api_client.h"
#include "sdk/service/storage/api_client.h"
#include "sdk/skelvane/config.h"

namespace skelvane::provider {

std::shared_ptr<const Client> New(sdk::Config general, sdk::Config storage) {
  auto c = std::make_shared<Client>();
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
  return c;
}

schema::Diagnostics NotConfigured(std::string_view service) {
  return schema::ErrorDiag(fmt::format("the provider is not configured: no {} client", service));
}

bool HasApiCode(const sdk::Error& err, std::string_view code) {
  const auto* api = sdk::errors::as<sdk::ApiError>(err);
  return api != nullptr && api->Code == code;
}

bool IsRefusal(const sdk::Error& err) {
  return sdk::errors::as<sdk::ApiError>(err) != nullptr &&
         OutcomeOf(err) == schema::CreateOutcome::kNotCreated && !sdk::IsTransient(err);
}

schema::CreateOutcome OutcomeOf(const sdk::Error& err) {
  using schema::CreateOutcome;
  if (const auto* resp = sdk::errors::as<sdk::ResponseError>(err)) {
    // A 4xx answer is the cloud's refusal. A 5xx answer may come from a front end whose back end
    // did the work; a 2xx or 3xx answer that failed to decode is a success whose answer we lost,
    // unless it carries the cloud's own error document.
    if (resp->StatusCode >= 400 && resp->StatusCode < 500) return CreateOutcome::kNotCreated;
    if (resp->StatusCode >= 500) return CreateOutcome::kMayExist;
    return sdk::errors::as<sdk::ApiError>(err) != nullptr ? CreateOutcome::kNotCreated
                                                          : CreateOutcome::kMayExist;
  }
  // No answer at all: the request either never left (invalid parameters, signing, endpoint, or
  // the transport's own word: no connection, a TLS peer refused, cut before its last byte) or
  // went out and its answer was lost.
  if (sdk::errors::NeverSent(err)) return CreateOutcome::kNotCreated;
  if (sdk::errors::as<sdk::RequestSendError>(err) != nullptr || sdk::errors::IsCanceled(err)) {
    return CreateOutcome::kMayExist;
  }
  return CreateOutcome::kNotCreated;
}

schema::RetryError PollFailure(const sdk::Error& err, std::string message) {
  return sdk::IsTransient(err) ? schema::RetryError::Retryable(std::move(message))
                               : schema::RetryError::NonRetryable(std::move(message));
}

}  // namespace skelvane::provider
