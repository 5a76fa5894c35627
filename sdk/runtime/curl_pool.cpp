#include "sdk/runtime/curl_pool.h"

#include <cstdlib>
#include <utility>

#include "sdk/runtime/sockets.h"

namespace skelvane::sdk::transport {
namespace {

constexpr std::size_t kMaxPooledHandles = 16;

}  // namespace

CurlPool::CurlPool(const CurlLibrary& lib) : lib_(lib), tls_(TlsLibrary::Load(lib_)) {
  share_ = lib_.share_init();
  lib_.share_setopt(share_, CURLSHOPT_LOCKFUNC, &CurlPool::Lock);
  lib_.share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &CurlPool::Unlock);
  lib_.share_setopt(share_, CURLSHOPT_USERDATA, this);
  lib_.share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  lib_.share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  lib_.share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  if (const char* f = std::getenv("SSL_CERT_FILE"); f && *f) ca_file_ = f;
  if (const char* d = std::getenv("SSL_CERT_DIR"); d && *d) ca_dir_ = d;
}

CurlPool::Handles CurlPool::Acquire() {
  {
    std::lock_guard lock(pool_mu_);
    if (!pool_.empty()) {
      Handles h = pool_.back();
      pool_.pop_back();
      lib_.easy_reset(h.easy);
      return h;
    }
  }
  Handles h{lib_.easy_init(), lib_.multi_init()};
  if (h.multi) {
    // The cache is shared, so this bounds the idle connections of the whole process. One
    // transfer per multi handle: a connection in use is never lent to another thread's
    // transfer.
    lib_.multi_setopt(h.multi, CURLMOPT_MAXCONNECTS, kMaxIdleConnections);
    lib_.multi_setopt(h.multi, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_NOTHING));
  }
  return h;
}

void CurlPool::Release(Handles h, bool reuse) {
  if (reuse && h.easy && h.multi) {
    std::lock_guard lock(pool_mu_);
    if (pool_.size() < kMaxPooledHandles) {
      pool_.push_back(h);
      return;
    }
  }
  if (h.multi) lib_.multi_cleanup(h.multi);
  if (h.easy) lib_.easy_cleanup(h.easy);
}

CurlPool::Route CurlPool::Look(const std::string& key, Clock::duration budget) {
  std::lock_guard lock(routes_mu_);
  Route& r = routes_[key];
  if (!r.answered && r.failures > 0 && Clock::now() >= r.failing_since + budget) {
    r.given_up = true;
  }
  return r;
}

void CurlPool::Answered(const std::string& key) {
  std::lock_guard lock(routes_mu_);
  routes_[key] = Route{.answered = true};
}

CurlPool::Route CurlPool::Failed(const std::string& key, Clock::time_point start,
                                 Clock::duration budget, TransportFault fault, TransportPhase phase,
                                 std::string said) {
  std::lock_guard lock(routes_mu_);
  Route& r = routes_[key];
  if (r.answered) return r;
  if (r.failures++ == 0 || start < r.failing_since) r.failing_since = start;
  if (Clock::now() >= r.failing_since + budget) r.given_up = true;
  r.fault = fault;
  r.phase = phase;
  r.said = std::move(said);
  return r;
}

void CurlPool::AddSocket(curl_socket_t sock) {
  std::lock_guard lock(sockets_mu_);
  sockets_.insert(sock);
}

int CurlPool::CloseSocket(void* self, curl_socket_t sock) {
  auto* pool = static_cast<CurlPool*>(self);
  {
    std::lock_guard lock(pool->sockets_mu_);
    pool->sockets_.erase(sock);
  }
  return transport::CloseSocket(sock);
}

curl_socket_t CurlPool::SocketOf(int local_port, int peer_port) {
  std::lock_guard lock(sockets_mu_);
  for (curl_socket_t sock : sockets_) {
    if (LocalPortOf(sock) == local_port && PeerPortOf(sock) == peer_port) return sock;
  }
  return CURL_SOCKET_BAD;
}

void CurlPool::Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
  static_cast<CurlPool*>(self)->locks_[static_cast<std::size_t>(data) % kLocks].lock();
}

void CurlPool::Unlock(CURL*, curl_lock_data data, void* self) {
  static_cast<CurlPool*>(self)->locks_[static_cast<std::size_t>(data) % kLocks].unlock();
}

const std::expected<CurlPool*, std::string>& SharedPool() {
  static const auto pool = []() -> std::expected<CurlPool*, std::string> {
    auto lib = CurlLibrary::Load();
    if (!lib) return std::unexpected(lib.error());
    lib->global_init(CURL_GLOBAL_DEFAULT);
    return new CurlPool(*lib);
  }();
  return pool;
}

}  // namespace skelvane::sdk::transport
