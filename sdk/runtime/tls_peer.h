// Our check of a TLS peer's certificate, and the names it notes: the certificate the server (or
// an HTTPS proxy) showed, its issuer, and what OpenSSL's own check found wrong with it.
//
// Apart from the exchange because it runs inside the handshake, on OpenSSL's objects of the copy
// libcurl loaded (TlsLibrary), and what it notes is read by the failure (TransportError::Peer,
// http_failure.cpp) and the advice on the trust store, never by the exchange itself.
#pragma once

#include <string>
#include <vector>

#include "sdk/runtime/curl_library.h"

namespace skelvane::sdk::transport {

struct PeerCheck {
  // The functions the check calls; null where libcurl's TLS is not OpenSSL 3: then nothing is
  // checked here, and libcurl's own check stands alone.
  const TlsLibrary* tls = nullptr;
  // The TLS contexts of the connection being made (an HTTPS proxy's, then the server's) while
  // the check is on them.
  std::vector<void*> checking;
  // The server's certificate (its subject), its issuer, and what the check found wrong.
  std::string certificate, issuer, problem;

  // Puts the check on `tls_context` (an SSL_CTX of the handshake about to begin).
  void Begin(void* tls_context);
  // The handshake is over: the connection outlives the exchange, the check's note does not.
  void End();
};

}  // namespace skelvane::sdk::transport
