// The plugin's own TLS identity for AutoMTLS: a fresh self-signed ECDSA certificate per
// process, made the way the host expects (SAN localhost, client and server use, CA so that the
// host can trust exactly this certificate as its root).
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace skelvane::plugin {

struct ServerIdentity {
  std::string cert_pem;
  std::string key_pem;  // PKCS#8
  std::string cert_der;
};

// Errors are texts for the plugin's log; nothing here is secret but the key, which never
// appears in one.
std::expected<ServerIdentity, std::string> GenerateServerIdentity();

// Checks that `pem` holds at least one parseable X.509 certificate (the host's client
// certificate from PLUGIN_CLIENT_CERT); the error says what is wrong.
std::expected<void, std::string> CheckCertificatePem(std::string_view pem);

// Base64, standard alphabet, without '=' padding (the host's handshake parser rejects it).
std::string Base64NoPad(std::string_view bytes);

}  // namespace skelvane::plugin
