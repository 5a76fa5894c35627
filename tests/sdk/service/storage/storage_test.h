// What the storage client tests share: the stand-in HTTP client and a storage client's test
// options.
#pragma once

#include <memory>
#include <string>

#include "sdk/service/storage/api_client.h"
#include "tests/sdk/canned_http_test.h"

namespace skelvane::sdk::storage::test {

inline const Context kCtx = Context::Background();

using sdk::testing::Answer;
using sdk::testing::CannedHttp;
using sdk::testing::Drop;

inline Options BaseOptions(std::shared_ptr<HttpClient> http, std::string region = "jp-east-1") {
  return sdk::testing::TestOptions<Options>(std::move(http), std::move(region));
}

}  // namespace skelvane::sdk::storage::test
