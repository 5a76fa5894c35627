// What the RDB client tests share: a client whose HTTP client answers with one canned response
// and keeps the request it was sent, and the pieces of the invalid-parameters texts.
#pragma once

#include <memory>
#include <string>

#include "base/context.h"
#include "sdk/runtime/errors.h"
#include "sdk/service/rdb/api_client.h"
#include "tests/sdk/query_canned_test.h"

namespace skelvane::sdk::rdb::rdb_test {

inline const Context kCtx = Context::Background();

using testing::Canned;

inline Options CannedOptions(std::shared_ptr<HttpClient> http) {
  return testing::CannedOptions<Options>(std::move(http));
}

// An RDB answer wrapped as the service writes it.
inline std::string Answer(const std::string& action, const std::string& result) {
  return testing::QueryAnswer(action, result, "https://rdb.api/doc/");
}

}  // namespace skelvane::sdk::rdb::rdb_test
