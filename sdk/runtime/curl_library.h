// The entry points of libcurl and of the OpenSSL that libcurl loaded, found by name at run time.
//
// libcurl is opened on the first exchange, not linked: with the libraries it needs in turn (TLS,
// Kerberos, LDAP, SSH, ...) it would be loaded and relocated at every start of the process, and
// most starts (schema, validation, plan) never send a request. Apart from the exchange, because
// this is the one place that knows the library's file name (SKELVANE_CURL_LIBRARY, set by the
// build on curl_library.cpp alone) and which of its functions the transport calls.
#pragma once

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <expected>
#include <optional>
#include <string>

namespace skelvane::sdk::transport {

// The libcurl functions the transport calls, by name. This list and the next stay defined:
// curl_library.cpp finds each function by them.
// clang-format off
#define SKELVANE_CURL_FUNCTIONS(X)                                                           \
  X(global_init)                                                                            \
  X(share_init) X(share_setopt)                                                             \
  X(easy_init) X(easy_reset) X(easy_cleanup) X(easy_setopt) X(easy_getinfo) X(easy_strerror) \
  X(multi_init) X(multi_setopt) X(multi_cleanup) X(multi_add_handle) X(multi_remove_handle) \
  X(multi_perform) X(multi_poll) X(multi_wakeup) X(multi_info_read)                         \
  X(slist_append) X(slist_free_all)                                                         \
  X(url) X(url_set) X(url_get) X(url_cleanup) X(free) X(version_info)
// clang-format on

// libcurl's entry points, found in the library opened at run time.
struct CurlLibrary {
#define SKELVANE_CURL_MEMBER(name) decltype(&::curl_##name) name = nullptr;
  SKELVANE_CURL_FUNCTIONS(SKELVANE_CURL_MEMBER)
#undef SKELVANE_CURL_MEMBER

  // Opens the library and finds every function, or says why it could not.
  static std::expected<CurlLibrary, std::string> Load();
};

// The few OpenSSL functions that tell which certificate failed the check, found in the copy of
// OpenSSL that libcurl itself loaded (the process may hold another, linked into it: an object of
// one copy must never reach the other's functions). Only where libcurl's TLS is OpenSSL 3.
// clang-format off
#define SKELVANE_TLS_FUNCTIONS(X)                                                   \
  X(ssl, SSL_CTX_set_cert_verify_callback)                                          \
  X(crypto, X509_verify_cert) X(crypto, X509_STORE_CTX_get_error)                   \
  X(crypto, X509_STORE_CTX_get0_cert) X(crypto, X509_get_subject_name)              \
  X(crypto, X509_get_issuer_name) X(crypto, X509_verify_cert_error_string)          \
  X(crypto, X509_NAME_entry_count) X(crypto, X509_NAME_get_entry)                   \
  X(crypto, X509_NAME_ENTRY_get_object) X(crypto, X509_NAME_ENTRY_get_data)         \
  X(crypto, OBJ_obj2nid) X(crypto, OBJ_nid2sn) X(crypto, OBJ_obj2txt)               \
  X(crypto, ASN1_STRING_to_UTF8) X(crypto, CRYPTO_free)
// clang-format on
struct TlsLibrary {
#define SKELVANE_TLS_MEMBER(lib, name) decltype(&::name) name = nullptr;
  SKELVANE_TLS_FUNCTIONS(SKELVANE_TLS_MEMBER)
#undef SKELVANE_TLS_MEMBER

  // The functions of the OpenSSL 3 that `curl` uses; nullopt where its TLS is another, or where
  // a function is missing.
  static std::optional<TlsLibrary> Load(const CurlLibrary& curl);
};

}  // namespace skelvane::sdk::transport
