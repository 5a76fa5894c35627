/*
 * Queries a socket or parses an IP literal through direct system calls, and keeps no state between
 * them. On Windows each query gives its fixed empty answer, while closing still works. Elsewhere a
 * failed query gives that same answer, so a caller cannot tell a system error from an unsupported
 * system.
 */
#include "sdk/runtime/sockets.h"

#if !defined(_WIN32)
#include <arpa/inet.h>
#include <linux/tcp.h>  // tcp_info with its byte counts (glibc's copy lacks them)
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cstddef>
#include <cstring>

namespace skelvane::sdk::transport {
#if !defined(_WIN32)
namespace {

// The port of the address that `name` (getsockname, getpeername) gives the socket, or -1.
int SocketPort(int (*name)(int, sockaddr*, socklen_t*), curl_socket_t sock) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (name(sock, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return -1;
  // Ports come in network byte order: the bytes 01 BB give 443. A socket of another family, such
  // as a Unix one, gives -1.
  return addr.ss_family == AF_INET6
             ? static_cast<int>(ntohs(reinterpret_cast<const sockaddr_in6&>(addr).sin6_port))
         : addr.ss_family == AF_INET
             ? static_cast<int>(ntohs(reinterpret_cast<const sockaddr_in&>(addr).sin_port))
             : -1;
}

}  // namespace
#endif

std::optional<std::array<unsigned char, 16>> AddressOf(const std::string& host) {
#if defined(_WIN32)
  (void)host;
  return std::nullopt;
#else
  std::array<unsigned char, 16> out{};
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
    out[10] = out[11] = 0xff;
    std::memcpy(out.data() + 12, &v4, 4);
    return out;
  }
  if (inet_pton(AF_INET6, host.c_str(), out.data()) == 1) return out;
  return std::nullopt;
#endif
}

int LocalPortOf(curl_socket_t sock) {
#if defined(_WIN32)
  (void)sock;
  return -1;  // libcurl's own look at the connection stands alone there
#else
  return SocketPort(getsockname, sock);
#endif
}

int PeerPortOf(curl_socket_t sock) {
#if defined(_WIN32)
  (void)sock;
  return -1;
#else
  return SocketPort(getpeername, sock);
#endif
}

bool Closing(curl_socket_t sock) {
#if defined(_WIN32)
  (void)sock;
  return false;
#else
  if (sock == CURL_SOCKET_BAD) return false;
  const int on = 1;
  setsockopt(sock, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
  pollfd p{.fd = sock, .events = POLLIN | POLLRDHUP, .revents = 0};
  // poll reports POLLERR and POLLHUP unasked, so a reset counts too; the zero timeout keeps it
  // from waiting.
  return ::poll(&p, 1, 0) > 0 && p.revents != 0;
#endif
}

std::optional<TcpCounts> CountsOf(curl_socket_t sock) {
#if defined(_WIN32)
  (void)sock;
  return std::nullopt;
#else
  tcp_info info{};
  socklen_t len = sizeof info;
  // An older kernel fills in a shorter struct and says so in len; tcpi_bytes_acked lies before
  // tcpi_bytes_received, so this one bound covers both.
  if (sock == CURL_SOCKET_BAD || getsockopt(sock, IPPROTO_TCP, TCP_INFO, &info, &len) != 0 ||
      len < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received) {
    return std::nullopt;
  }
  return TcpCounts{info.tcpi_bytes_received, info.tcpi_bytes_acked};
#endif
}

int CloseSocket(curl_socket_t sock) {
#if defined(_WIN32)
  return closesocket(sock);
#else
  return ::close(sock);
#endif
}

}  // namespace skelvane::sdk::transport
