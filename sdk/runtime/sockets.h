// What the HTTPS transport asks the operating system: of the socket of a connection libcurl made
// (its ports, whether its other side is closing it, what its TCP layer counted; closing it), and
// of an IP literal (its address).
//
// Apart from the exchange so that sockets.cpp is the transport's one file that includes the
// system's headers: a port of the transport to another system is a port of that file. Where the
// system does not tell, each answers as if there were nothing to see.
#pragma once

#include <curl/curl.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace skelvane::sdk::transport {

// The address of an IP literal `host` (without brackets), as 16 bytes (an IPv4 address mapped);
// nullopt for a name.
std::optional<std::array<unsigned char, 16>> AddressOf(const std::string& host);

// The local port of the socket, and the port of its peer; -1 where the system does not tell.
int LocalPortOf(curl_socket_t sock);
int PeerPortOf(curl_socket_t sock);

// Whether the connection has anything to read, or its other side shut it: an idle HTTP/1.1
// server sends nothing unasked but to close (a TLS closing alert, the end of the stream, a
// reset). An HTTP/2 peer may send frames of its own; that costs a connection. First the
// acknowledgement that TCP may still owe the other side for its last answer goes out: a peer
// whose TCP holds small segments back until what it sent before is acknowledged (Nagle's rule)
// sends the closing alert it wrote after its answer only then, and it would otherwise cross
// the request.
bool Closing(curl_socket_t sock);

// What the connection's TCP layer counts: the bytes that came in, and the bytes of ours that
// the other side acknowledged.
struct TcpCounts {
  std::uint64_t received = 0;
  std::uint64_t acknowledged = 0;
};
// Nullopt where the system does not tell.
std::optional<TcpCounts> CountsOf(curl_socket_t sock);

// Closes the socket: 0, or the system's failure.
int CloseSocket(curl_socket_t sock);

}  // namespace skelvane::sdk::transport
