// What the NAS client tests share: a client over a canned HTTP answer, a NAS answer as the
// service wraps it, and a call's result reduced to its error.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "base/context.h"
#include "sdk/runtime/errors.h"
#include "sdk/service/nas/api_client.h"
#include "tests/sdk/query_canned_test.h"

namespace skelvane::sdk::nas::nas_test {

inline const Context kCtx = Context::Background();

using testing::Canned;

inline Options CannedOptions(std::shared_ptr<HttpClient> http) {
  return testing::CannedOptions<Options>(std::move(http));
}

inline Client Answering(std::string body, int status = 200, std::string request_id = "") {
  return Client::New(
      CannedOptions(std::make_shared<Canned>(status, std::move(body), std::move(request_id))));
}

// A NAS answer wrapped as the service writes it.
inline std::string Answer(const std::string& action, const std::string& result) {
  return testing::QueryAnswer(action, result, "https://nas.api/doc/N2016-02-24/");
}

template <class Out>
Status Drop(const Result<Out>& r) {
  if (r) return {};
  return std::unexpected(r.error());
}

}  // namespace skelvane::sdk::nas::nas_test
