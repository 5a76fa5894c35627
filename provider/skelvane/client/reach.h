// What the user can do about a call that never reached the cloud: the endpoint it tried, the
// settings that choose that endpoint, and the proxy the transport went through, as the
// transport's failure records them (sdk::TransportError).
#pragma once

#include <string>
#include <string_view>

#include "sdk/runtime/errors.h"

namespace skelvane::provider {

// The advice for a call whose endpoint refused the connection or whose name does not resolve,
// whose proxy refused the tunnel or asked for credentials, or whose proxy setting the transport
// could not read; empty for any other error. It never shows a proxy's user information.
// `region_setting` and `region_env` name the region setting of the service that made the call.
std::string ReachAdvice(const sdk::Error& err, std::string_view region_setting,
                        std::string_view region_env);

// Where a call to the endpoint of `t` goes, and the settings that choose it: the region's and the
// API domain's, and the proxy in use.
std::string WhereItGoes(const sdk::TransportError& t, std::string_view region_setting,
                        std::string_view region_env);

// The advice for a call to an endpoint that has answered none of the calls tried on it for as
// long as the call could wait (EndpointReach::Silenced): `sent`, its request went out and got no
// answer (the transport ended the wait, or the call's deadline came); else it was not sent.
std::string SilenceAdvice(const sdk::TransportError& t, bool sent, std::string_view region_setting,
                          std::string_view region_env);

// The advice for a call whose server's certificate failed the check (TransportFault::
// kUntrustedPeer): the certificate, its issuer, what the check found, and the trust store in use
// (SSL_CERT_FILE, SSL_CERT_DIR or the system's).
std::string CertificateAdvice(const sdk::TransportError& t);

}  // namespace skelvane::provider
