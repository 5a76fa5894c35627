// What every default HTTPS client of the process shares: libcurl's handles and the connection
// cache (a share handle, through which every transfer reuses connections, DNS answers and TLS
// sessions across calls and threads), the sockets of the connections libcurl opened, and what
// the process knows of each route (whether it answered, how its connections failed).
//
// Apart from the exchange (http_curl.cpp), which borrows from it for one transfer: the pool
// outlives every exchange and holds all that one exchange leaves to the next.
#pragma once

#include <curl/curl.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sdk/runtime/curl_library.h"
#include "sdk/runtime/errors.h"
#include "sdk/runtime/route_record.h"

namespace skelvane::sdk::transport {

// Connections kept open between calls, in all. Every call's connection goes back to the cache
// when the call ends, so a host keeps as many as there were calls under way to it at once (a
// connection is made only when none is idle): the next burst of calls reuses them instead of
// paying a TLS handshake each, on our side and the cloud's. The oldest idle one closes when
// this many are open.
inline constexpr long kMaxIdleConnections = 100;
// How long a connection may sit idle in the cache, and how often TCP asks an idle one whether
// its other side is still there.
inline constexpr long kIdleConnectionSeconds = 90;
inline constexpr long kKeepAliveSeconds = 30;

class CurlPool {
 public:
  using Clock = std::chrono::steady_clock;

  explicit CurlPool(const CurlLibrary& lib);

  // An easy handle with its own multi handle: the multi lets a cancellation wake the exchange
  // at once instead of at the next progress tick.
  struct Handles {
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
  };

  Handles Acquire();
  void Release(Handles h, bool reuse);

  // What the run knows of a route (an endpoint, through the proxy in use): whether it ever
  // answered, how its connections have failed while it has not, and whether it is silent now.
  struct Route {
    bool answered = false;
    bool given_up = false;
    int failures = 0;
    Clock::time_point failing_since{};  // the start of the first attempt that failed
    // The last failure, for the calls that are not tried again once the route is given up or
    // silent for too long.
    TransportFault fault = TransportFault::kOther;
    TransportPhase phase = TransportPhase::kConnect;
    std::string said{};
    // Since when it has answered none of the calls tried on it: the start of the oldest attempt
    // since its last answer that could not reach it, or the oldest read that went out and waits
    // or waited in vain (none: it is not silent); and what the last of them met, for the calls
    // not sent for it.
    std::optional<Clock::time_point> silent_since{};
    TransportFault silent_fault = TransportFault::kOther;
    TransportPhase silent_phase = TransportPhase::kReceive;
    std::string silent_said{};
  };

  // The route `key` as the run knows it now (`record`, which may be null: the run's other
  // processes): given up once its failures, without an answer, have lasted `budget`.
  Route Look(const std::string& key, Clock::duration budget, RouteRecord* record);
  // An answer of the route came (`waited`: to a request counted by Sent): it answers, and the
  // requests still waiting on it are silent from now on only.
  void Answered(const std::string& key, RouteRecord* record, bool waited);
  // Counts an attempt that began at `start` and could not reach the route (against the budget of
  // a route that never answered; in the silence of any route); the route as it stands
  // afterwards: given up once its failures have lasted `budget` without an answer.
  Route Failed(const std::string& key, Clock::time_point start, Clock::duration budget,
               TransportFault fault, TransportPhase phase, std::string said, RouteRecord* record);
  // A read whose attempt began at `at` went out whole on the route and waits for its answer (until
  // Answered, or Unanswered when it ends without one): the route is silent from then on, unless it
  // already was. The silence the route is in afterwards. (A write's wait says nothing of the route:
  // the server may be at its work.)
  Clock::time_point Sent(const std::string& key, Clock::time_point at, RouteRecord* record);
  // A request counted by Sent ended without an answer: the silence stays, as no answer ended it.
  void Unanswered(const std::string& key, RouteRecord* record);
  // A write whose attempt began at `at` went out whole and waited in vain to its own deadline and
  // the time it is carried on after it: the route has been silent since then (or since its last
  // answer, if that came later), as for a read that waited so, and the calls after it learn it.
  // (While it waits, a write's wait says nothing: the server may be at its work.)
  void WriteUnanswered(const std::string& key, Clock::time_point at, RouteRecord* record);
  // Since when the route has been silent as a request waiting on it sees it now (none once an
  // answer came); the run learns of a silence that has lasted a while.
  std::optional<Clock::time_point> SilentSince(const std::string& key, RouteRecord* record);

  // The sockets of the connections libcurl opened and has not closed yet.
  void AddSocket(curl_socket_t sock);
  // libcurl's callback to close a socket (`self`: the pool).
  static int CloseSocket(void* self, curl_socket_t sock);
  // The socket of the connection from `local_port` to `peer_port`, or CURL_SOCKET_BAD. libcurl
  // names the connection of a transfer only by its addresses, hence the search (a local port may
  // serve connections to several peers).
  curl_socket_t SocketOf(int local_port, int peer_port);

  const CurlLibrary& lib() const { return lib_; }
  const std::optional<TlsLibrary>& tls() const { return tls_; }
  CURLSH* share() const { return share_; }
  const std::string& ca_file() const { return ca_file_; }
  const std::string& ca_dir() const { return ca_dir_; }

 private:
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self);
  static void Unlock(CURL*, curl_lock_data data, void* self);

  static constexpr std::size_t kLocks = 8;
  const CurlLibrary lib_;
  const std::optional<TlsLibrary> tls_;
  CURLSH* share_ = nullptr;
  std::array<std::mutex, kLocks> locks_;
  std::mutex pool_mu_;
  std::vector<Handles> pool_;
  std::string ca_file_;
  std::string ca_dir_;
  std::mutex sockets_mu_;
  std::set<curl_socket_t> sockets_;
  // A route with what the process keeps to judge it and to tell the run of it.
  struct Kept {
    Route route;
    std::string digest;  // what names it in the run's record
    int waiting = 0;     // requests on the wire with no answer yet
    // When the last request that waited in vain ended: a silence with nothing waiting lapses
    // (Lapsed).
    Clock::time_point quiet_at{};
    Clock::time_point last_answer{};
    bool told_answered = false;  // the record holds this process's answer
    bool told_trouble = false;   // ... a failure or a silence that a later answer must end
    Clock::time_point told_silence{};
  };
  Kept& KeptOf(const std::string& key);
  // Whether the silence of `k` says nothing of now: no request has waited on the route for a
  // while, so that no one knows whether it would answer.
  static bool Lapsed(const Kept& k, Clock::time_point now);
  // Takes in what the run's record holds of `k`'s route (routes_mu_ held).
  void Learn(Kept& k, RouteRecord& record, Clock::time_point now);
  void Tell(Kept& k, RouteRecord* record, char what, Clock::time_point at,
            std::optional<Clock::time_point> seen = std::nullopt);
  // The silence of `k` begins at `at` unless it is in one; the run hears of one that has lasted
  // a while.
  void Silent(Kept& k, RouteRecord* record, Clock::time_point at, Clock::time_point now);

  std::mutex routes_mu_;
  std::map<std::string, Kept> routes_;
};

// The pool, made on first use with the library it loads, or why libcurl could not be loaded.
// It lives as long as the process: an exchange on another thread may outlast main.
const std::expected<CurlPool*, std::string>& SharedPool();

}  // namespace skelvane::sdk::transport
