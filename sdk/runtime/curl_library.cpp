/*
 * Fills two tables of function pointers by expanding the header's name lists into one lookup per
 * name, and gives up at the first name not found. A failed libcurl load returns the error text; a
 * failed OpenSSL load returns just nullopt.
 */
#include "sdk/runtime/curl_library.h"

#include <string_view>

#include "base/shared_library.h"

namespace skelvane::sdk::transport {

std::expected<CurlLibrary, std::string> CurlLibrary::Load() {
  auto lib = SharedLibrary::Open(SKELVANE_CURL_LIBRARY);
  if (!lib) return std::unexpected(lib.error());
  CurlLibrary curl;
// The member's own type is the type looked up: easy_init is sought as "curl_easy_init".
#define SKELVANE_CURL_FIND(name)                                    \
  if (auto f = lib->Function<decltype(curl.name)>("curl_" #name)) { \
    curl.name = *f;                                                 \
  } else {                                                          \
    return std::unexpected(f.error());                              \
  }
  SKELVANE_CURL_FUNCTIONS(SKELVANE_CURL_FIND)
#undef SKELVANE_CURL_FIND
  return curl;
}

std::optional<TlsLibrary> TlsLibrary::Load(const CurlLibrary& curl) {
  const curl_version_info_data* v = curl.version_info(CURLVERSION_NOW);
  // "OpenSSL/3.0.2" passes; "OpenSSL/1.1.1" does not.
  if (v == nullptr || v->ssl_version == nullptr ||
      !std::string_view(v->ssl_version).starts_with("OpenSSL/3.")) {
    return std::nullopt;
  }
  auto ssl = SharedLibrary::Open("libssl.so.3");
  auto crypto = SharedLibrary::Open("libcrypto.so.3");
  if (!ssl || !crypto) return std::nullopt;
  TlsLibrary tls;
// Here `lib` becomes the local variable `ssl` or `crypto`, so both must keep the names used in the
// list.
#define SKELVANE_TLS_FIND(lib, name)                       \
  if (auto f = lib->Function<decltype(tls.name)>(#name)) { \
    tls.name = *f;                                         \
  } else {                                                 \
    return std::nullopt;                                   \
  }
  SKELVANE_TLS_FUNCTIONS(SKELVANE_TLS_FIND)
#undef SKELVANE_TLS_FIND
  return tls;
}

}  // namespace skelvane::sdk::transport
