#include "sdk/runtime/tls_peer.h"

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

namespace skelvane::sdk::transport {
namespace {

// A certificate's name as a line: "C=JP, O=Example, CN=api.example" (OpenSSL's one-line form
// with its "/" separators written as ", ").
std::string NameOf(const TlsLibrary& tls, const X509_NAME* name) {
  std::array<char, 512> buf{};
  if (name == nullptr || tls.X509_NAME_oneline(name, buf.data(), buf.size()) == nullptr) {
    return "";
  }
  std::string_view line(buf.data());
  std::string out;
  while (!line.empty()) {
    if (line.front() == '/') line.remove_prefix(1);
    // An entry ends at the next "/" that starts another entry ("/XX=").
    std::size_t end = 0;
    for (end = line.find('/'); end != std::string_view::npos; end = line.find('/', end + 1)) {
      const std::size_t eq = line.find('=', end);
      const std::size_t next = line.find('/', end + 1);
      if (eq != std::string_view::npos && (next == std::string_view::npos || eq < next)) break;
    }
    if (!out.empty()) out += ", ";
    out += line.substr(0, end);
    line = end == std::string_view::npos ? std::string_view() : line.substr(end);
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
