#include "sdk/runtime/tls_peer.h"

#include <fmt/format.h>
#include <openssl/objects.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>
#include <string_view>
#include <utility>

namespace skelvane::sdk::transport {
namespace {

// Whether the code point `cp` shows as itself: not a control (C0, DEL, C1), nor a mark that
// turns the direction of the text around it (which could make a name read as another).
bool Shows(char32_t cp) {
  if (cp < 0x20 || (cp >= 0x7f && cp < 0xa0)) return false;
  return !(cp == 0x061c || cp == 0x200e || cp == 0x200f || (cp >= 0x202a && cp <= 0x202e) ||
           (cp >= 0x2066 && cp <= 0x2069));
}

// The length of the UTF-8 sequence at the start of `s` and its code point, or 0 where it is none
// (a stray or overlong byte, a surrogate, beyond U+10FFFF).
std::size_t Utf8At(std::string_view s, char32_t& cp) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = b(0);
  const std::size_t n = lead < 0x80           ? 1
                        : (lead >> 5) == 0x6  ? 2
                        : (lead >> 4) == 0xe  ? 3
                        : (lead >> 3) == 0x1e ? 4
                                              : 0;
  if (n == 0 || n > s.size()) return 0;
  cp = n == 1 ? lead : lead & (0x7f >> n);
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xc0) != 0x80) return 0;
    cp = cp << 6 | (b(i) & 0x3f);
  }
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kLeast[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
  return n;
}

// A value of a name's entry as text: UTF-8 as it is; "\" and "," escaped with a "\" (so that
// a value holding ", O=..." reads as one value); what does not show (a control, a byte that is
// no UTF-8) as "\xHH" for each byte.
void AppendValue(std::string& out, std::string_view v) {
  while (!v.empty()) {
    char32_t cp = 0;
    const std::size_t n = Utf8At(v, cp);
    if (n == 0 || !Shows(cp)) {
      for (std::size_t i = 0; i < std::max<std::size_t>(n, 1); ++i) {
        fmt::format_to(std::back_inserter(out), "\\x{:02X}", static_cast<unsigned char>(v[i]));
      }
      v.remove_prefix(std::max<std::size_t>(n, 1));
      continue;
    }
    if (v[0] == '\\' || v[0] == ',') out += '\\';
    out.append(v.substr(0, n));
    v.remove_prefix(n);
  }
}

// A certificate's name as a line: "C=JP, O=Example, CN=api.example", each entry by its short
// name (or its object's dotted number) and its value as text (AppendValue), in the name's order.
std::string NameOf(const TlsLibrary& tls, const X509_NAME* name) {
  std::string out;
  const int count = name == nullptr ? 0 : tls.X509_NAME_entry_count(name);
  for (int i = 0; i < count; ++i) {
    const X509_NAME_ENTRY* entry = tls.X509_NAME_get_entry(name, i);
    if (entry == nullptr) continue;
    const ASN1_OBJECT* object = tls.X509_NAME_ENTRY_get_object(entry);
    const int nid = tls.OBJ_obj2nid(object);
    const char* short_name = nid == NID_undef ? nullptr : tls.OBJ_nid2sn(nid);
    std::array<char, 128> dotted{};
    if (short_name == nullptr) {
      if (tls.OBJ_obj2txt(dotted.data(), static_cast<int>(dotted.size()), object, 1) <= 0) {
        continue;
      }
      short_name = dotted.data();
    }
    if (!out.empty()) out += ", ";
    out.append(short_name).append("=");
    unsigned char* utf8 = nullptr;
    const int length = tls.ASN1_STRING_to_UTF8(&utf8, tls.X509_NAME_ENTRY_get_data(entry));
    if (length >= 0 && utf8 != nullptr) {
      AppendValue(out, std::string_view(reinterpret_cast<const char*>(utf8),
                                        static_cast<std::size_t>(length)));
    }
    if (utf8 != nullptr) tls.CRYPTO_free(utf8, __FILE__, __LINE__);
  }
  return out;
}

// OpenSSL's own check of the peer's certificate chain, noting the server's certificate, its
// issuer and, when the check fails, what it found.
int CheckPeer(X509_STORE_CTX* store, void* ud) {
  auto* check = static_cast<PeerCheck*>(ud);
  const TlsLibrary& tls = *check->tls;
  const int ok = tls.X509_verify_cert(store);
  if (X509* own = tls.X509_STORE_CTX_get0_cert(store)) {
    check->certificate = NameOf(tls, tls.X509_get_subject_name(own));
    check->issuer = NameOf(tls, tls.X509_get_issuer_name(own));
  }
  if (ok <= 0) {
    const char* problem = tls.X509_verify_cert_error_string(tls.X509_STORE_CTX_get_error(store));
    check->problem = problem != nullptr ? problem : "";
  }
  return ok;
}

}  // namespace

void PeerCheck::Begin(void* tls_context) {
  if (tls == nullptr) return;
  tls->SSL_CTX_set_cert_verify_callback(static_cast<SSL_CTX*>(tls_context), &CheckPeer, this);
  checking.push_back(tls_context);
}

void PeerCheck::End() {
  for (void* checked : std::exchange(checking, {})) {
    tls->SSL_CTX_set_cert_verify_callback(static_cast<SSL_CTX*>(checked), nullptr, nullptr);
  }
}

}  // namespace skelvane::sdk::transport
