#include "sdk/runtime/curl_pool.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "sdk/runtime/log_mask.h"
#include "sdk/runtime/sockets.h"
#include "sdk/runtime/strings.h"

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

namespace {

// A silence that has lasted this long is told to the run, and again as often while it lasts, so
// that the run's other processes see it go on; a silence no process has seen for longer than
// kSilenceLapse says nothing of now.
constexpr CurlPool::Clock::duration kTellSilenceAfter = std::chrono::seconds(2);
// Longer than a read's longest pause between its attempts (ReadCourse::kMaxPause): a read that
// pauses through an outage keeps it on.
constexpr CurlPool::Clock::duration kSilenceLapse = std::chrono::seconds(15);

// A time as the run's record holds it: nanoseconds of the monotonic clock, which every process
// of the machine shares.
std::string Nanos(CurlPool::Clock::time_point t) {
  return std::to_string(
      std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count());
}

std::optional<CurlPool::Clock::time_point> TimeOf(std::string_view text) {
  long long n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || n <= 0) return std::nullopt;
  return CurlPool::Clock::time_point(
      std::chrono::duration_cast<CurlPool::Clock::duration>(std::chrono::nanoseconds(n)));
}

// What the record's lines say of the route named `digest`: "<digest> a <t>" it answered at t;
// "<digest> f <t>" an attempt that began at t could not reach it; "<digest> s <t> <seen>" it had
// been silent since t when a process saw it at `seen`. Any other line is not the route's.
struct Recorded {
  std::optional<CurlPool::Clock::time_point> last_answer;
  int failures = 0;
  CurlPool::Clock::time_point failing_since = CurlPool::Clock::time_point::max();
  struct Silence {
    CurlPool::Clock::time_point since, seen;
  };
  std::vector<Silence> silences;
};

Recorded ReadRecord(std::string_view lines, std::string_view digest) {
  Recorded out;
  while (!lines.empty()) {
    const std::size_t end = lines.find('\n');
    if (end == std::string_view::npos) break;  // a line being written
    std::string_view line = lines.substr(0, end);
    lines.remove_prefix(end + 1);
    if (!line.starts_with(digest) || line.size() < digest.size() + 4 ||
        line[digest.size()] != ' ' || line[digest.size() + 2] != ' ') {
      continue;
    }
    const char what = line[digest.size() + 1];
    line.remove_prefix(digest.size() + 3);
    const std::size_t blank = line.find(' ');
    const auto t = TimeOf(line.substr(0, blank));
    if (!t) continue;
    if (what == 'a' && blank == std::string_view::npos) {
      out.last_answer = std::max(out.last_answer.value_or(*t), *t);
    } else if (what == 'f' && blank == std::string_view::npos) {
      ++out.failures;
      out.failing_since = std::min(out.failing_since, *t);
    } else if (what == 's' && blank != std::string_view::npos) {
      if (const auto seen = TimeOf(line.substr(blank + 1))) out.silences.push_back({*t, *seen});
    }
  }
  return out;
}

}  // namespace

CurlPool::Kept& CurlPool::KeptOf(const std::string& key) {
  auto it = routes_.find(key);
  if (it != routes_.end()) return it->second;
  Kept k;
  // The route without the proxy's user information, which no file may hold.
  k.digest = HexEncode(Sha256(MaskProxyCredentials(key)).substr(0, 16));
  return routes_.emplace(key, std::move(k)).first->second;
}

bool CurlPool::Lapsed(const Kept& k, Clock::time_point now) {
  return k.waiting == 0 && now - k.quiet_at > kSilenceLapse;
}

void CurlPool::Learn(Kept& k, RouteRecord& record, Clock::time_point now) {
  const Recorded seen = ReadRecord(record.Lines(), k.digest);
  Route& r = k.route;
  if (seen.last_answer) {
    // Another process of the run has had an answer: the route answers; a silence older than that
    // answer is over.
    if (!r.answered) {
      r.answered = true;
      r.given_up = false;
      r.failures = 0;
    }
    if (*seen.last_answer > k.last_answer) {
      k.last_answer = *seen.last_answer;
      if (r.silent_since && *r.silent_since < k.last_answer) {
        r.silent_since = k.waiting > 0 ? std::optional(k.last_answer) : std::nullopt;
      }
    }
  }
  if (!r.answered && seen.failures > 0) {
    // The record holds this process's failures too.
    r.failing_since =
        r.failures == 0 ? seen.failing_since : std::min(r.failing_since, seen.failing_since);
    r.failures = std::max(r.failures, seen.failures);
  }
  for (const Recorded::Silence& s : seen.silences) {
    if (s.since <= k.last_answer || now - s.seen > kSilenceLapse) continue;
    if (!r.silent_since || Lapsed(k, now) || s.since < *r.silent_since) {
      r.silent_since = s.since;
    }
    k.quiet_at = std::max(k.quiet_at, s.seen);
  }
}

namespace {
// What the route's silence met last: a request taken (out whole) and not answered.
void Unheard(CurlPool::Route& r, const char* said) {
  r.silent_fault = TransportFault::kOther;
  r.silent_phase = TransportPhase::kReceive;
  r.silent_said = said;
}
}  // namespace

void CurlPool::Silent(Kept& k, RouteRecord* record, Clock::time_point at, Clock::time_point now) {
  std::optional<Clock::time_point>& since = k.route.silent_since;
  if (since && Lapsed(k, now)) since.reset();
  if (!since) since = at;
  if (record != nullptr && now - *since >= kTellSilenceAfter) {
    Learn(k, *record, now);
    if (now - k.told_silence >= kTellSilenceAfter) {
      Tell(k, record, 's', *since, now);
      k.told_silence = now;
      k.told_trouble = true;
    }
  }
}

void CurlPool::Tell(Kept& k, RouteRecord* record, char what, Clock::time_point at,
                    std::optional<Clock::time_point> seen) {
  if (record == nullptr) return;
  std::string line = k.digest + ' ' + what + ' ' + Nanos(at);
  if (seen) line += ' ' + Nanos(*seen);
  record->Append(line);
}

CurlPool::Route CurlPool::Look(const std::string& key, Clock::duration budget,
                               RouteRecord* record) {
  std::lock_guard lock(routes_mu_);
  Kept& k = KeptOf(key);
  Route& r = k.route;
  const Clock::time_point now = Clock::now();
  // The run's record is read while the route is in doubt: until it has answered, while its
  // connections fail, while it has been silent for a while.
  if (record != nullptr && (!r.answered || r.failures > 0 ||
                            (r.silent_since && now - *r.silent_since >= kTellSilenceAfter))) {
    Learn(k, *record, now);
  }
  if (r.silent_since && Lapsed(k, now)) r.silent_since.reset();
  if (!r.answered && r.failures > 0 && now >= r.failing_since + budget) {
    r.given_up = true;
  }
  return r;
}

void CurlPool::Answered(const std::string& key, RouteRecord* record, bool waited) {
  std::lock_guard lock(routes_mu_);
  Kept& k = KeptOf(key);
  const Clock::time_point now = Clock::now();
  if (waited) --k.waiting;
  // The requests still waiting have an endpoint that answers: their silence starts afresh.
  k.route =
      Route{.answered = true, .silent_since = k.waiting > 0 ? std::optional(now) : std::nullopt};
  k.last_answer = now;
  if (!k.told_answered || k.told_trouble) {
    Tell(k, record, 'a', now);
    k.told_answered = true;
    k.told_trouble = false;
  }
}

CurlPool::Route CurlPool::Failed(const std::string& key, Clock::time_point start,
                                 Clock::duration budget, TransportFault fault, TransportPhase phase,
                                 std::string said, RouteRecord* record) {
  std::lock_guard lock(routes_mu_);
  Kept& k = KeptOf(key);
  Route& r = k.route;
  const Clock::time_point now = Clock::now();
  if (record != nullptr) Learn(k, *record, now);
  r.fault = r.silent_fault = fault;
  r.phase = r.silent_phase = phase;
  r.said = r.silent_said = std::move(said);
  if (k.waiting == 0) k.quiet_at = now;
  Silent(k, record, start, now);
  if (r.answered) return r;
  if (r.failures++ == 0 || start < r.failing_since) r.failing_since = start;
  if (now >= r.failing_since + budget) r.given_up = true;
  Tell(k, record, 'f', start);
  k.told_trouble = true;
  return r;
}

CurlPool::Clock::time_point CurlPool::Sent(const std::string& key, Clock::time_point at,
                                           RouteRecord* record) {
  std::lock_guard lock(routes_mu_);
  Kept& k = KeptOf(key);
  const Clock::time_point now = Clock::now();
  Silent(k, record, at, now);
  ++k.waiting;
  Unheard(k.route, "its request went out, and no answer has come");
  return *k.route.silent_since;
}

void CurlPool::Unanswered(const std::string& key, RouteRecord* record) {
  std::lock_guard lock(routes_mu_);
  Kept& k = KeptOf(key);
  const Clock::time_point now = Clock::now();
  if (--k.waiting == 0) k.quiet_at = now;
  Unheard(k.route, "its request went out, and no answer came");
  if (k.route.silent_since) Silent(k, record, *k.route.silent_since, now);
}

void CurlPool::WriteUnanswered(const std::string& key, Clock::time_point at,
                               RouteRecord* record) {
  std::lock_guard lock(routes_mu_);
  Kept& k = KeptOf(key);
  const Clock::time_point now = Clock::now();
  k.quiet_at = std::max(k.quiet_at, now);
  Unheard(k.route, "its request went out, and no answer came");
  Silent(k, record, std::max(at, k.last_answer), now);
}

std::optional<CurlPool::Clock::time_point> CurlPool::SilentSince(const std::string& key,
                                                                 RouteRecord* record) {
  std::lock_guard lock(routes_mu_);
  Kept& k = KeptOf(key);
  if (k.route.silent_since) Silent(k, record, *k.route.silent_since, Clock::now());
  return k.route.silent_since;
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
