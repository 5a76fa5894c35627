// The default HTTPS client over libcurl.
//
// One connection pool per process: handles are pooled, and a share handle lets all of them reuse
// connections, DNS answers and TLS sessions across calls and threads; clients derived with other
// timeouts use the same pool. The call's context bounds each exchange, its cancellation waking
// the transfer; a write that went out whole is carried on to its answer past the context's end,
// on a short budget of its own (Exchange::EndsNow). TLS peers are always verified;
// SSL_CERT_FILE / SSL_CERT_DIR name the trust store when set, and proxies come from the usual
// environment variables, chosen by libcurl's rule (ProxyOf). What a failed exchange
// means for its caller (its error, where it failed, whether it may have reached the server) is
// http_failure.cpp's: this file holds the exchange.
//
// libcurl is opened on the first exchange, not linked: with the libraries it needs in turn
// (TLS, Kerberos, LDAP, SSH, ...) it would be loaded and relocated at every start of the
// process, and most starts (schema, validation, plan) never send a request.
#include <curl/curl.h>
#include <fmt/format.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#if !defined(_WIN32)
#include <arpa/inet.h>
#include <linux/tcp.h>  // tcp_info with its byte counts (glibc's copy lacks them)
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/shared_library.h"
#include "base/stdlog.h"
#include "sdk/runtime/http.h"
#include "sdk/runtime/http_failure.h"
#include "sdk/runtime/log_mask.h"
#include "sdk/runtime/strings.h"

namespace skelvane::sdk {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::size_t kMaxPooledHandles = 16;
// Connections kept open between calls, in all. Every call's connection goes back to the cache
// when the call ends, so a host keeps as many as there were calls under way to it at once (a
// connection is made only when none is idle): the next burst of calls reuses them instead of
// paying a TLS handshake each, on our side and the cloud's. The oldest idle one closes when
// this many are open.
constexpr long kMaxIdleConnections = 100;
constexpr long kIdleConnectionSeconds = 90;
constexpr long kKeepAliveSeconds = 30;
constexpr int kMaxRedirects = 10;

// The libcurl functions this client calls, by name.
// clang-format off
#define SKELVANE_CURL_FUNCTIONS(X)                                                           \
  X(global_init)                                                                            \
  X(share_init) X(share_setopt)                                                             \
  X(easy_init) X(easy_reset) X(easy_cleanup) X(easy_setopt) X(easy_getinfo) X(easy_strerror) \
  X(multi_init) X(multi_setopt) X(multi_cleanup) X(multi_add_handle) X(multi_remove_handle) \
  X(multi_perform) X(multi_poll) X(multi_wakeup) X(multi_info_read)                         \
  X(slist_append) X(slist_free_all)                                                         \
  X(url) X(url_set) X(url_get) X(url_cleanup) X(free) X(version_info)
// clang-format on

// libcurl's entry points, found in the library opened at run time.
struct CurlLibrary {
#define SKELVANE_CURL_MEMBER(name) decltype(&::curl_##name) name = nullptr;
  SKELVANE_CURL_FUNCTIONS(SKELVANE_CURL_MEMBER)
#undef SKELVANE_CURL_MEMBER

  static std::expected<CurlLibrary, std::string> Load() {
    auto lib = SharedLibrary::Open(SKELVANE_CURL_LIBRARY);
    if (!lib) return std::unexpected(lib.error());
    CurlLibrary curl;
#define SKELVANE_CURL_FIND(name)                                    \
  if (auto f = lib->Function<decltype(curl.name)>("curl_" #name)) { \
    curl.name = *f;                                                 \
  } else {                                                          \
    return std::unexpected(f.error());                              \
  }
    SKELVANE_CURL_FUNCTIONS(SKELVANE_CURL_FIND)
#undef SKELVANE_CURL_FIND
    return curl;
  }
};
#undef SKELVANE_CURL_FUNCTIONS

// The few OpenSSL functions that tell which certificate failed the check, found in the copy of
// OpenSSL that libcurl itself loaded (the process may hold another, linked into it: an object of
// one copy must never reach the other's functions). Only where libcurl's TLS is OpenSSL 3.
// clang-format off
#define SKELVANE_TLS_FUNCTIONS(X)                                                   \
  X(ssl, SSL_CTX_set_cert_verify_callback)                                          \
  X(crypto, X509_verify_cert) X(crypto, X509_STORE_CTX_get_error)                   \
  X(crypto, X509_STORE_CTX_get0_cert) X(crypto, X509_get_subject_name)              \
  X(crypto, X509_get_issuer_name) X(crypto, X509_NAME_oneline)                      \
  X(crypto, X509_verify_cert_error_string)
// clang-format on
struct TlsLibrary {
#define SKELVANE_TLS_MEMBER(lib, name) decltype(&::name) name = nullptr;
  SKELVANE_TLS_FUNCTIONS(SKELVANE_TLS_MEMBER)
#undef SKELVANE_TLS_MEMBER

  static std::optional<TlsLibrary> Load(const CurlLibrary& curl) {
    const curl_version_info_data* v = curl.version_info(CURLVERSION_NOW);
    if (v == nullptr || v->ssl_version == nullptr ||
        !std::string_view(v->ssl_version).starts_with("OpenSSL/3.")) {
      return std::nullopt;
    }
    auto ssl = SharedLibrary::Open("libssl.so.3");
    auto crypto = SharedLibrary::Open("libcrypto.so.3");
    if (!ssl || !crypto) return std::nullopt;
    TlsLibrary tls;
#define SKELVANE_TLS_FIND(lib, name)                       \
  if (auto f = lib->Function<decltype(tls.name)>(#name)) { \
    tls.name = *f;                                         \
  } else {                                                 \
    return std::nullopt;                                   \
  }
    SKELVANE_TLS_FUNCTIONS(SKELVANE_TLS_FIND)
#undef SKELVANE_TLS_FIND
    return tls;
  }
};
#undef SKELVANE_TLS_FUNCTIONS

// What every default client shares: the connection cache, the reusable handles, and what the
// process knows of each route (whether it answered).
class CurlPool {
 public:
  explicit CurlPool(const CurlLibrary& lib) : lib_(lib), tls_(TlsLibrary::Load(lib_)) {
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

  // An easy handle with its own multi handle: the multi lets a cancellation wake the exchange
  // at once instead of at the next progress tick.
  struct Handles {
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
  };

  Handles Acquire() {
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

  void Release(Handles h, bool reuse) {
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

  // What the process knows of a route (an endpoint, through the proxy in use): whether it ever
  // answered, and how its connections have failed while it has not.
  struct Route {
    bool answered = false;
    bool given_up = false;
    int failures = 0;
    Clock::time_point failing_since{};  // the start of the first attempt that failed
    // The last failure, for the calls that are not tried again once the route is given up.
    TransportFault fault = TransportFault::kOther;
    TransportPhase phase = TransportPhase::kConnect;
    std::string said{};
  };

  // The route `key` as the process knows it now: given up once its failures, without an
  // answer, have lasted `budget`.
  Route Look(const std::string& key, Clock::duration budget) {
    std::lock_guard lock(routes_mu_);
    Route& r = routes_[key];
    if (!r.answered && r.failures > 0 && Clock::now() >= r.failing_since + budget) {
      r.given_up = true;
    }
    return r;
  }
  void Answered(const std::string& key) {
    std::lock_guard lock(routes_mu_);
    routes_[key] = Route{.answered = true};
  }
  // Counts an attempt that began at `start` and could not reach the route; the route as it
  // stands afterwards: given up once its failures have lasted `budget` without an answer.
  Route Failed(const std::string& key, Clock::time_point start, Clock::duration budget,
               TransportFault fault, TransportPhase phase, std::string said) {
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

  // The sockets of the connections libcurl opened and has not closed yet.
  void AddSocket(curl_socket_t sock) {
    std::lock_guard lock(sockets_mu_);
    sockets_.insert(sock);
  }
  static int CloseSocket(void* self, curl_socket_t sock) {
    auto* pool = static_cast<CurlPool*>(self);
    {
      std::lock_guard lock(pool->sockets_mu_);
      pool->sockets_.erase(sock);
    }
#if defined(_WIN32)
    return closesocket(sock);
#else
    return ::close(sock);
#endif
  }

  // The socket of the connection from `local_port` to `peer_port`, or CURL_SOCKET_BAD. libcurl
  // names the connection of a transfer only by its addresses, hence the search (a local port may
  // serve connections to several peers).
  curl_socket_t SocketOf(int local_port, int peer_port) {
#if defined(_WIN32)
    return CURL_SOCKET_BAD;  // libcurl's own look at the connection stands alone there
#else
    const auto port_of = [](int (*name)(int, sockaddr*, socklen_t*), curl_socket_t sock) {
      sockaddr_storage addr{};
      socklen_t len = sizeof addr;
      if (name(sock, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return -1;
      return addr.ss_family == AF_INET6
                 ? static_cast<int>(ntohs(reinterpret_cast<const sockaddr_in6&>(addr).sin6_port))
             : addr.ss_family == AF_INET
                 ? static_cast<int>(ntohs(reinterpret_cast<const sockaddr_in&>(addr).sin_port))
                 : -1;
    };
    std::lock_guard lock(sockets_mu_);
    for (curl_socket_t sock : sockets_) {
      if (port_of(getsockname, sock) == local_port && port_of(getpeername, sock) == peer_port) {
        return sock;
      }
    }
    return CURL_SOCKET_BAD;
#endif
  }

  // Whether the connection has anything to read, or its other side shut it: an idle HTTP/1.1
  // server sends nothing unasked but to close (a TLS closing alert, the end of the stream, a
  // reset). An HTTP/2 peer may send frames of its own; that costs a connection. First the
  // acknowledgement that TCP may still owe the other side for its last answer goes out: a peer
  // whose TCP holds small segments back until what it sent before is acknowledged (Nagle's rule)
  // sends the closing alert it wrote after its answer only then, and it would otherwise cross
  // the request.
  static bool Closing(curl_socket_t sock) {
#if defined(_WIN32)
    return false;
#else
    if (sock == CURL_SOCKET_BAD) return false;
    const int on = 1;
    setsockopt(sock, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
    pollfd p{.fd = sock, .events = POLLIN | POLLRDHUP, .revents = 0};
    return ::poll(&p, 1, 0) > 0 && p.revents != 0;
#endif
  }

  // What the connection's TCP layer counts: the bytes that came in, and the bytes of ours that
  // the other side acknowledged. Nullopt where the system does not tell.
  struct Counts {
    std::uint64_t received = 0;
    std::uint64_t acknowledged = 0;
  };
  static std::optional<Counts> CountsOf(curl_socket_t sock) {
#if defined(_WIN32)
    return std::nullopt;
#else
    tcp_info info{};
    socklen_t len = sizeof info;
    if (sock == CURL_SOCKET_BAD || getsockopt(sock, IPPROTO_TCP, TCP_INFO, &info, &len) != 0 ||
        len < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received) {
      return std::nullopt;
    }
    return Counts{info.tcpi_bytes_received, info.tcpi_bytes_acked};
#endif
  }

  const CurlLibrary& lib() const {
    return lib_;
  }
  const std::optional<TlsLibrary>& tls() const {
    return tls_;
  }
  CURLSH* share() const {
    return share_;
  }
  const std::string& ca_file() const {
    return ca_file_;
  }
  const std::string& ca_dir() const {
    return ca_dir_;
  }

 private:
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<CurlPool*>(self)->locks_[static_cast<std::size_t>(data) % kLocks].lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<CurlPool*>(self)->locks_[static_cast<std::size_t>(data) % kLocks].unlock();
  }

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
  std::mutex routes_mu_;
  std::map<std::string, Route> routes_;
};

// The pool, made on first use with the library it loads, or why libcurl could not be loaded.
// It lives as long as the process: an exchange on another thread may outlast main.
const std::expected<CurlPool*, std::string>& SharedPool() {
  static const auto pool = []() -> std::expected<CurlPool*, std::string> {
    auto lib = CurlLibrary::Load();
    if (!lib) return std::unexpected(lib.error());
    lib->global_init(CURL_GLOBAL_DEFAULT);
    return new CurlPool(*lib);
  }();
  return pool;
}

std::string Hostname(std::string_view host) {
  if (host.starts_with('[')) return std::string(host.substr(0, host.find(']') + 1));
  return ToLower(host.substr(0, host.rfind(':')));
}

using transport::ProxyChoice;

// The first of `names` that is set, with its value; nullopt when none is (an empty value is
// none).
std::optional<ProxyChoice> FirstSet(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') return ProxyChoice{name, v};
  }
  return std::nullopt;
}

// The address of an IP literal `host` (without brackets), as 16 bytes (an IPv4 address mapped);
// nullopt for a name.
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

// Whether the no_proxy entry `entry` names `host` (lower case, without brackets), as libcurl
// reads it: a host name is the entry's name or in its domain (a leading "." of the entry, and a
// trailing one of either, aside); an IP address is the entry's address, or in its block
// ("10.0.0.0/8", "fd00::/8").
bool NoProxyNames(std::string_view entry, const std::string& host) {
  const auto address = AddressOf(host);
  if (address) {
    const std::size_t slash = entry.find('/');
    const auto block = AddressOf(std::string(entry.substr(0, slash)));
    if (!block) return false;
    const bool v4 = std::string(entry.substr(0, slash)).find(':') == std::string::npos;
    int bits = 128;
    if (slash != std::string_view::npos) {
      const std::string_view b = entry.substr(slash + 1);
      if (std::from_chars(b.data(), b.data() + b.size(), bits).ec != std::errc() || bits < 0 ||
          bits > (v4 ? 32 : 128)) {
        return false;
      }
      if (v4) bits += 96;
    }
    for (int i = 0; i < bits; ++i) {
      const unsigned mask = 0x80u >> (i % 8);
      if (((*address)[i / 8] & mask) != ((*block)[i / 8] & mask)) return false;
    }
    return true;
  }
  if (entry.starts_with('.')) entry.remove_prefix(1);
  if (entry.ends_with('.')) entry.remove_suffix(1);
  std::string_view name = host;
  if (name.ends_with('.')) name.remove_suffix(1);
  if (entry.empty()) return false;
  const std::string e = ToLower(entry);
  return name == e ||
         (name.size() > e.size() && name.ends_with(e) && name[name.size() - e.size() - 1] == '.');
}

// The proxy that a request to `scheme`://`host` goes through: for https the environment variable
// https_proxy, else HTTPS_PROXY, else all_proxy, else ALL_PROXY (for http: http_proxy, then the
// same two), unless no_proxy (else NO_PROXY) lists the host ("*", or entries apart by commas or
// blanks, as NoProxyNames reads each). libcurl's rule; the transport applies it itself, so that
// what a failure says about the proxy is what was used.
std::optional<ProxyChoice> ProxyOf(std::string_view scheme, std::string_view host_and_port) {
  std::string host = Hostname(host_and_port);
  if (host.starts_with('[')) host = host.substr(1, host.size() - 2);
  if (const auto no_proxy = FirstSet({"no_proxy", "NO_PROXY"})) {
    std::string_view list = no_proxy->setting;
    const auto blank = [](char c) { return c == ',' || c == ' ' || c == '\t'; };
    while (!list.empty()) {
      while (!list.empty() && blank(list.front())) list.remove_prefix(1);
      std::size_t n = 0;
      while (n < list.size() && !blank(list[n])) ++n;
      const std::string_view entry = list.substr(0, n);
      list.remove_prefix(n);
      if (entry == "*" || (!entry.empty() && NoProxyNames(entry, host))) return std::nullopt;
    }
  }
  return EqualFold(scheme, "https")
             ? FirstSet({"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
             : FirstSet({"http_proxy", "all_proxy", "ALL_PROXY"});
}

// How libcurl reads the setting of `proxy`: as a URL whose scheme may be left out (then guessed,
// mostly as http), with one of the schemes it knows for a proxy, or not at all (libcurl itself then
// fails, naming the setting whole); where it reads it, which host and port it goes to and whether
// it gives a user name.
void ReadProxy(const CurlLibrary& curl, ProxyChoice& proxy) {
  static constexpr std::string_view kSchemes[] = {"http",    "https",  "socks",  "socks4",
                                                  "socks4a", "socks5", "socks5h"};
  CURLU* u = curl.url();
  if (u == nullptr) return;  // nothing to judge with: libcurl's own failure says what
  const auto part = [&](CURLUPart which) -> std::optional<std::string> {
    char* got = nullptr;
    if (curl.url_get(u, which, &got, 0) != CURLUE_OK || got == nullptr) return std::nullopt;
    std::string out(got);
    curl.free(got);
    return out;
  };
  proxy.readable = curl.url_set(u, CURLUPART_URL, proxy.setting.c_str(),
                                CURLU_NON_SUPPORT_SCHEME | CURLU_GUESS_SCHEME) == CURLUE_OK;
  const std::optional<std::string> scheme = proxy.readable ? part(CURLUPART_SCHEME) : std::nullopt;
  if (proxy.readable && scheme) {
    proxy.readable =
        std::ranges::any_of(kSchemes, [&](std::string_view s) { return EqualFold(s, *scheme); });
  }
  const std::optional<std::string> host = proxy.readable ? part(CURLUPART_HOST) : std::nullopt;
  if (scheme && host) {
    // Without a port in the setting libcurl goes to 1080 (443 for an https proxy).
    const std::string port =
        part(CURLUPART_PORT).value_or(EqualFold(*scheme, "https") ? "443" : "1080");
    proxy.read_as = ToLower(*scheme) + "://" + *host + ":" + port;
    proxy.credentials = part(CURLUPART_USER).has_value();
  }
  curl.url_cleanup(u);
}

// Where a redirect's Location leads from `from`, as a request with the same method, headers
// and body. Credentials go only to the same host or one below it.
Result<HttpRequest> Redirected(const HttpRequest& from, std::string_view location) {
  std::string url;
  if (location.find("://") != std::string_view::npos &&
      location.find("://") < location.find_first_of("/?#")) {
    url = location;
  } else if (location.starts_with("//")) {
    url = from.Scheme + ":" + std::string(location);
  } else if (location.starts_with('/')) {
    url = from.Scheme + "://" + from.Host + std::string(location);
  } else {
    const std::string path = from.EscapedPath();
    url = from.Scheme + "://" + from.Host + path.substr(0, path.rfind('/') + 1) +
          std::string(location);
  }
  HttpRequest to = from;
  if (auto st = to.SetURL(url); !st) return std::unexpected(st.error());
  // The body (signature, passwords) would cross the network in the clear.
  if (EqualFold(from.Scheme, "https") && !EqualFold(to.Scheme, "https")) {
    return std::unexpected(errors::New("refusing a redirect from https to " + to.Scheme));
  }
  const std::string old_host = Hostname(from.Host), new_host = Hostname(to.Host);
  if (new_host != old_host && !new_host.ends_with("." + old_host)) {
    for (const char* h :
         {"Authorization", "Www-Authenticate", "Cookie", "Cookie2", "X-Ulmix-Authorization"}) {
      to.Header.Del(h);
    }
  }
  return to;
}

class CurlClient final : public HttpClient {
 public:
  explicit CurlClient(HttpClientOptions options) : options_(options) {}

  const HttpClientOptions& options() const { return options_; }

  // Follows redirects of status 307 and 308 only (they keep method and body); any other
  // redirect comes back as it came.
  Result<HttpResponse> Do(const Context& ctx, const HttpRequest& req) override {
    const HttpRequest* current = &req;
    HttpRequest redirected;
    for (int redirects = 0;; ++redirects) {
      auto resp = DoOnce(ctx, *current);
      if (!resp || (resp->StatusCode != 307 && resp->StatusCode != 308)) return resp;
      auto location = resp->Header.Get("Location");
      if (!location || location->empty()) return resp;
      if (redirects == kMaxRedirects) {
        return std::unexpected(transport::RequestFailure(*current, "stopped after 10 redirects"));
      }
      auto next = Redirected(*current, *location);
      if (!next) {
        return std::unexpected(transport::RequestFailure(*current, next.error().message()));
      }
      redirected = std::move(*next);
      current = &redirected;
    }
  }

 private:
  // What of the request went out on the connection of the attempt under way, as libcurl
  // reports it written (its debug callback).
  struct Written {
    std::uint64_t bytes = 0;     // any of the request
    std::uint64_t body = 0;      // of its body
    bool header_block = false;   // the header block, to its closing empty line
    std::array<char, 4> tail{};  // the last bytes of the header block written so far
  };

  struct Exchange {
    const Context* ctx = nullptr;
    // A request that may change state (HttpRequest::MayChangeState): once it went out whole, the
    // end of `ctx` does not end it (EndsNow).
    bool write = false;
    milliseconds answer_time{0};  // what a write on the wire gets once `ctx` ended
    // The context the exchange goes on under once `ctx` ended with a write on the wire, and
    // since when.
    std::optional<Context> carried;
    Clock::time_point carried_since{};
    const HttpRequest* req = nullptr;
    HttpResponse response;
    std::string body;
    bool connected = false;  // connection made or reused: the request is on its way
    // A read (HttpRequest::MayChangeState is false: a GET, HEAD or a describe by POST): libcurl
    // may send it again on a fresh connection when a reused one closes before any answer comes.
    // Anything else goes again only when none of it, or not all of it, went out (see
    // MayHaveReached).
    bool replayable = false;
    bool resend_refused = false;  // a request that may change state was not sent a second time
    bool answered = false;        // a status line came
    bool tunnel_asked = false;    // a proxy's tunnel request went out, its answer not yet come
    bool new_socket = false;      // the attempt under way opened a connection
    bool found_closed = false;    // the pooled connection was closing: nothing was written
    // The connection of the attempt under way, and what its TCP layer had counted right before
    // the request went out.
    curl_socket_t sock = CURL_SOCKET_BAD;
    std::optional<CurlPool::Counts> before;
    // The peer's closing alert came, and proves that it ended the connection before any of the
    // request could reach it (PeerClosedFirst).
    bool closed_first = false;
    std::optional<ProxyChoice> proxy;  // the proxy the request goes through
    CurlPool* pool = nullptr;
    std::optional<Clock::time_point> tls_start;  // the TCP connection is there, TLS begins
    // The end of the budget of an endpoint that has not answered: the connection is made by
    // then, or the attempt fails (CurlPool::Route).
    std::optional<Clock::time_point> reach_until;
    // The TLS contexts of the connection being made (an HTTPS proxy's, then the server's) while
    // our check of their peers is on them.
    std::vector<void*> checking;
    // The server's certificate (its subject), its issuer, and what the check found wrong.
    std::string certificate, issuer, certificate_problem;
    std::size_t max_body = kMaxAnswerBytes;
    bool head = false;  // a HEAD request: the answer's Content-Length is that of a body not sent
    bool body_too_large = false;
    int status = 0;                     // of the answer whose headers are being read
    std::uint64_t body_size = 0;        // of the request
    Written written;                    // on the current connection
    BodyReader* upload = nullptr;       // the request's streamed body
    BodyWriter* sink = nullptr;         // where a success answer's body goes
    std::optional<Error> stream_error;  // why the upload or the sink failed
    std::array<char, CURL_ERROR_SIZE> errbuf{};

    // Whether the server may have the whole request, and so may have acted on it: an answer
    // began, or every byte of the request was written. A request cut short (the connection
    // closed under it while it went out) cannot have been acted on: a server acts on a request
    // once it has all of it. A peer's closing alert in place of an answer proves nothing by
    // itself: a server or balancer may read a request and then end the connection unanswered (a
    // back end that failed, a graceful shutdown). Only an alert that the peer sent before any of
    // the request reached it says that nothing was read (PeerClosedFirst).
    bool MayHaveReached() const {
      return answered || (!closed_first && written.header_block && written.body >= body_size);
    }

    // Whether the peer's closing alert, read now, left the peer before any of the request reached
    // it, by what the connection's TCP layer counted right before the request went out and counts
    // now. Either no byte has come in since (the alert was there before the first byte went out,
    // held by the TLS layer where a look at the socket does not see it), or the other side has
    // acknowledged none of the request (TCP acknowledges, with every segment it sends, all that
    // has reached it: the segment that carried the alert acknowledged nothing of the request, so
    // the alert was sent before the request came, through any relay in between). The alert is
    // the last thing a TLS peer sends.
    bool PeerClosedFirst() const {
      if (!before) return false;
      const auto now = CurlPool::CountsOf(sock);
      return now &&
             (now->received == before->received || now->acknowledged == before->acknowledged);
    }

    // Whether the exchange ends now for its call's context. A read ends with it, and so does a
    // write that the server cannot have whole yet (nothing it could act on went out). A write
    // that may have reached the server is carried on to its answer, on a cleanup context of its
    // own from the moment the call's context ended: cutting it would make the unknown outcome
    // that its answer is about to settle. It ends when that budget runs out.
    bool EndsNow() {
      if (carried) return carried->Done();
      if (!ctx->Done()) return false;
      if (!write || !MayHaveReached()) return true;
      carried = ctx->ForCleanup(answer_time);
      carried_since = Clock::now();
      stdlog::Print(
          fmt::format("[INFO] {} came while {} was on the wire: waiting up to {} for its "
                      "answer",
                      Ender(*ctx), What(*req), Seconds(answer_time)));
      return false;
    }

    // Once a carried write ended: the log says so and what came of it, and the call's context
    // keeps a note of it for the call's error (Context::NoteAfterEnd). `status`: the answer's,
    // 0 for none.
    void EndCarried(int status) const {
      if (!carried) return;
      const std::string waited = Seconds(Clock::now() - carried_since);
      const std::string what = What(*req);
      std::string came;
      if (status != 0) {
        came = fmt::format("the answer came (HTTP {})", status);
      } else if (carried->Done()) {
        came = fmt::format("none came within {}, so whether the request took effect is unknown",
                           Seconds(answer_time));
      } else {
        came = "the connection ended without one, so whether the request took effect is unknown";
      }
      stdlog::Print(fmt::format("[INFO] the wait for the answer to {} ended after {}: {}", what,
                                waited, came));
      std::string ender = Ender(*ctx);
      ender[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(ender[0])));
      ctx->NoteAfterEnd(
          fmt::format("{} came while {} was on the wire; the provider waited {} for "
                      "its answer: {}.",
                      ender, what, waited, came));
    }

    // What ended the call: Terraform's stop (a cancellation) or the call's own deadline.
    static std::string Ender(const Context& c) {
      return c.status() == Context::Status::kCanceled ? "the stop" : "the call's deadline";
    }
    static std::string What(const HttpRequest& r) {
      if (!r.Operation.empty()) return r.Operation;
      return MaskProxyCredentials(
          fmt::format("{} \"{}://{}{}\"", r.Method, r.Scheme, r.Host, r.EscapedPath()));
    }
    static std::string Seconds(Clock::duration d) { return transport::Seconds(d); }
  };

  // One exchange; once more on a fresh connection when a reused one failed before the request
  // could reach the server (the other side closed it while it sat idle, and libcurl only found
  // out as it wrote). A failure before the request could reach the server is marked NotSent.
  Result<HttpResponse> DoOnce(const Context& ctx, const HttpRequest& req) {
    bool again = false;
    auto resp = Attempt(ctx, req, /*fresh=*/false, &again);
    if (again) resp = Attempt(ctx, req, /*fresh=*/true, &again);
    return resp;
  }

  // Sets `again` when the exchange failed on a reused connection before any of the request
  // could reach the server, so that it may go once more on a fresh connection.
  Result<HttpResponse> Attempt(const Context& ctx, const HttpRequest& req, bool fresh,
                               bool* again) {
    *again = false;
    if (ctx.Done()) return std::unexpected(errors::NotSent(errors::FromContext(ctx)));
    const auto& shared = SharedPool();
    if (!shared) {
      return std::unexpected(errors::NotSent(transport::RequestFailure(req, shared.error())));
    }
    CurlPool& pool = **shared;
    const CurlLibrary& curl = pool.lib();
    // The proxy is the transport's choice (ProxyOf), not libcurl's own look at the environment.
    std::optional<ProxyChoice> proxy = ProxyOf(req.Scheme, req.Host);
    if (proxy) ReadProxy(curl, *proxy);
    const std::string route = RouteOf(req, proxy);
    const Clock::time_point started = Clock::now();
    const CurlPool::Route known =
        pool.Look(route, std::chrono::duration_cast<Clock::duration>(options_.UnansweredBudget));
    if (known.given_up) {
      return std::unexpected(
          transport::NotTried(req, proxy, Unanswered(known), known.fault, known.phase, known.said));
    }
    CurlPool::Handles hs = pool.Acquire();
    if (!hs.easy || !hs.multi) {
      pool.Release(hs, false);
      return std::unexpected(errors::NotSent(errors::New("failed to create an HTTP handle")));
    }
    CURL* h = hs.easy;
    Exchange x;
    x.ctx = &ctx;
    x.pool = &pool;
    x.proxy = std::move(proxy);
    // The connection to an endpoint that has not answered is held to the end of its budget.
    if (!known.answered) {
      x.reach_until = (known.failures > 0 ? known.failing_since : started) +
                      std::chrono::duration_cast<Clock::duration>(options_.UnansweredBudget);
    }
    x.max_body = options_.MaxAnswerBytes;
    x.head = req.Method == "HEAD";
    x.write = req.MayChangeState();
    x.replayable = !x.write;
    x.answer_time = options_.WriteAnswerTime;
    x.req = &req;
    x.upload = req.BodyStream.get();
    x.sink = req.AnswerSink;
    x.body_size =
        x.head ? 0 : static_cast<std::uint64_t>(std::max<std::int64_t>(0, req.BodySize()));
    if (x.upload) {
      // Every exchange sends the body from its start (a redirect follows a first one).
      if (auto st = x.upload->Rewind(); !st) {
        pool.Release(hs, true);
        return std::unexpected(
            errors::NotSent(transport::RequestFailure(req, st.error().message())));
      }
    }
    curl_slist* headers = nullptr;
    CURLcode rc = Prepare(pool, h, req, x, &headers);
    if (fresh) curl.easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    const char* timed_out = nullptr;
    if (rc == CURLE_OK) rc = Perform(curl, ctx, hs, x, &timed_out);
    if (x.carried) {
      long answered = 0;
      if (rc == CURLE_OK) curl.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &answered);
      x.EndCarried(static_cast<int>(answered));
    }
    curl.slist_free_all(headers);
    // Any status line of the server's: the route answers.
    if (rc == CURLE_OK || x.answered) pool.Answered(route);
    if (rc != CURLE_OK) {
      long connects = 0;
      curl.easy_getinfo(h, CURLINFO_NUM_CONNECTS, &connects);
      const bool reached = x.MayHaveReached();
      // A reused connection that failed under a request not wholly written: the other side
      // closed it while it was idle. Not for a failure of our own making (a body that could not
      // be read, a sink, a limit), which a new connection would meet again.
      *again = !fresh && !reached && x.connected && connects == 0 && !timed_out &&
               !x.stream_error && !x.body_too_large &&
               (rc != CURLE_ABORTED_BY_CALLBACK || x.found_closed) && !ctx.Done();
      transport::FailedExchange failed{
          .code = rc,
          .said = timed_out     ? timed_out
                  : x.errbuf[0] ? x.errbuf.data()
                                : curl.easy_strerror(rc),
          .too_large = x.body_too_large ? std::optional(x.max_body) : std::nullopt,
          .stream_error = x.stream_error ? &*x.stream_error : nullptr,
          .resend_refused = x.resend_refused,
          .proxy = x.proxy,
          .tls_started = x.tls_start.has_value(),
          .connected = x.connected,
          .tunnel_asked = x.tunnel_asked,
          .answered = x.answered,
          .may_have_reached = reached,
          .last_headers = &x.response.Header,
          .certificate = x.certificate,
          .issuer = x.issuer,
          .certificate_problem = x.certificate_problem,
      };
      curl.easy_getinfo(h, CURLINFO_HTTP_CONNECTCODE, &failed.tunnel_status);
      pool.Release(
          hs,
          /*reuse=*/(rc != CURLE_ABORTED_BY_CALLBACK || x.resend_refused || x.found_closed) &&
              !timed_out);
      TransportError where = transport::Where(req, failed);
      // A request that could not reach a route that has not answered counts against the route's
      // budget; not one cut by the call's end, nor a failure of our own making, nor a pooled
      // connection that was closing (the route answered on it before).
      std::optional<transport::UnansweredRoute> unanswered;
      if (!reached && !x.answered && !ctx.Done() && !x.stream_error && !x.body_too_large &&
          !x.found_closed && !x.resend_refused && !*again) {
        const CurlPool::Route now =
            pool.Failed(route, started, options_.UnansweredBudget, where.Fault, where.Phase,
                        transport::Detail(failed));
        if (!now.answered) unanswered = Unanswered(now);
      }
      return std::unexpected(
          transport::ExchangeError(ctx, req, failed, std::move(where), unanswered));
    }
    long code = 0;
    curl.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
    pool.Release(hs, true);
    x.response.StatusCode = static_cast<int>(code);
    if (x.response.Status.find(' ') == std::string::npos) {
      const std::string_view reason = ReasonPhrase(static_cast<int>(code));
      x.response.Status =
          reason.empty() ? std::to_string(code) : fmt::format("{} {}", code, reason);
    }
    x.response.Body = std::move(x.body);
    return std::move(x.response);
  }

  // What a route that has not answered amounts to, for its errors.
  transport::UnansweredRoute Unanswered(const CurlPool::Route& r) const {
    return {.attempts = r.failures,
            .since = r.failing_since,
            .give_up_at = r.failing_since +
                          std::chrono::duration_cast<Clock::duration>(options_.UnansweredBudget),
            .given_up = r.given_up};
  }

  // The route of a request: its endpoint, through the proxy it goes by (its setting).
  static std::string RouteOf(const HttpRequest& req, const std::optional<ProxyChoice>& proxy) {
    std::string out = req.Scheme + "://" + ToLower(req.Host);
    if (proxy) out += " via " + proxy->setting;
    return out;
  }

  // The connection's own limits, which libcurl does not split: the name lookup and TCP connect
  // within ConnectTimeout, then the TLS handshake within TLSHandshakeTimeout, and both within
  // the budget of an endpoint that has not answered (Exchange::reach_until). Null while they
  // hold, or once the connection is there; else what ran out. Lowers `wait` to the time left.
  const char* ConnectionTimedOut(const Exchange& x, Clock::time_point start,
                                 milliseconds* wait) const {
    if (x.connected) return nullptr;
    const auto now = Clock::now();
    const bool tls = x.tls_start.has_value();
    auto left = std::chrono::duration_cast<milliseconds>(
        tls ? *x.tls_start + options_.TLSHandshakeTimeout - now
            : start + options_.ConnectTimeout - now);
    if (x.reach_until) {
      left = std::min(left, std::chrono::duration_cast<milliseconds>(*x.reach_until - now));
    }
    if (left <= milliseconds::zero()) {
      return tls ? "TLS handshake timeout" : "connection timed out";
    }
    *wait = std::min(*wait, left);
    return nullptr;
  }

  // Runs the exchange until it is done, it ends for its context (Exchange::EndsNow: the call's
  // context, or the cleanup one of a write carried on) or a connection limit passes. libcurl is
  // given no deadline of its own: a write on the wire outlives the call's.
  CURLcode Perform(const CurlLibrary& curl, const Context& ctx, const CurlPool::Handles& hs,
                   Exchange& x, const char** timed_out) const {
    if (CURLMcode mc = curl.multi_add_handle(hs.multi, hs.easy); mc != CURLM_OK) {
      return CURLE_FAILED_INIT;
    }
    const auto start = Clock::now();
    CURLcode rc = CURLE_OK;
    {
      auto wake = ctx.OnDone([&curl, m = hs.multi] { curl.multi_wakeup(m); });
      int running = 1;
      for (;;) {
        if (curl.multi_perform(hs.multi, &running) != CURLM_OK) {
          rc = CURLE_FAILED_INIT;
          break;
        }
        if (!running) {
          int left = 0;
          while (CURLMsg* msg = curl.multi_info_read(hs.multi, &left)) {
            if (msg->msg == CURLMSG_DONE) rc = msg->data.result;
          }
          break;
        }
        if (x.EndsNow()) {
          rc = CURLE_ABORTED_BY_CALLBACK;
          break;
        }
        milliseconds wait(1000);
        if ((*timed_out = ConnectionTimedOut(x, start, &wait))) {
          rc = CURLE_OPERATION_TIMEDOUT;
          break;
        }
        // A cancellation wakes the wait; a deadline (the call's, or the carried write's) ends it.
        if (auto left = (x.carried ? *x.carried : ctx).Remaining()) {
          wait = std::min(wait, std::chrono::ceil<milliseconds>(*left));
        }
        const int wait_ms = static_cast<int>(std::max<long>(1, wait.count()));
        if (curl.multi_poll(hs.multi, nullptr, 0, wait_ms, nullptr) != CURLM_OK) {
          rc = CURLE_FAILED_INIT;
          break;
        }
      }
    }
    curl.multi_remove_handle(hs.multi, hs.easy);
    return rc;
  }

  static size_t OnBody(char* p, size_t size, size_t n, void* ud) {
    auto* x = static_cast<Exchange*>(ud);
    if (Streamed(*x)) {
      if (auto st = x->sink->Write(std::string_view(p, size * n)); !st) {
        x->stream_error = st.error();
        return 0;
      }
      return size * n;
    }
    // A body is held whole in memory: past the limit the exchange ends (a write error).
    if (size * n > x->max_body - x->body.size()) {
      x->body_too_large = true;
      return 0;
    }
    x->body.append(p, size * n);
    return size * n;
  }

  static size_t OnHeader(char* p, size_t size, size_t n, void* ud) {
    auto* x = static_cast<Exchange*>(ud);
    std::string_view line(p, size * n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) {
      line.remove_suffix(1);
    }
    if (line.starts_with("HTTP/")) {
      // A new status line (after 100 Continue or a proxy's CONNECT) starts the headers afresh.
      // The proxy's answer to its tunnel request is not the server's: the server has not seen
      // the request.
      x->response = HttpResponse{};
      x->status = 0;
      if (!x->tunnel_asked) x->answered = true;
      x->tunnel_asked = false;
      auto sp = line.find(' ');
      x->response.Proto = std::string(line.substr(0, sp));
      if (sp != std::string_view::npos) {
        x->response.Status = std::string(line.substr(sp + 1));
        const std::string_view code = std::string_view(x->response.Status).substr(0, 3);
        std::from_chars(code.data(), code.data() + code.size(), x->status);
      }
      return size * n;
    }
    auto colon = line.find(':');
    if (colon != std::string_view::npos) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
      }
      const std::string_view name = line.substr(0, colon);
      if (EqualFold(name, "Content-Length") && !Streamed(*x)) {
        if (AnnouncesTooMuch(*x, value)) {
          x->body_too_large = true;
          return 0;  // refused on the header, before any of the body is read
        }
        ReserveBody(*x, value);
      }
      x->response.Header.Add(name, std::string(value));
    }
    return size * n;
  }

  // Whether the body of the answer under way goes to the request's sink.
  static bool Streamed(const Exchange& x) {
    return x.sink != nullptr && x.status >= 200 && x.status < 300;
  }

  // Room for the whole body that the Content-Length `value` (within the limit) announces, so
  // that a large body is not moved while it grows.
  static void ReserveBody(Exchange& x, std::string_view value) {
    if (x.head) return;
    std::size_t length = 0;
    const auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (ec == std::errc() && length > x.body.capacity()) x.body.reserve(length);
  }

  // The request body, read as libcurl sends it.
  static size_t OnRead(char* p, size_t size, size_t n, void* ud) {
    auto* x = static_cast<Exchange*>(ud);
    auto got = x->upload->Read(std::span<char>(p, size * n));
    if (!got) {
      x->stream_error = got.error();
      return CURL_READFUNC_ABORT;
    }
    return *got;
  }

  // libcurl sends the body again from its start (a read whose reused connection was closed under
  // it; see OnConnected).
  static int OnSeek(void* ud, curl_off_t offset, int origin) {
    auto* x = static_cast<Exchange*>(ud);
    if (origin != SEEK_SET || offset != 0) return CURL_SEEKFUNC_CANTSEEK;
    return x->upload->Rewind() ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
  }

  // Whether the Content-Length `value` announces a body beyond the limit, for an answer that
  // carries one (not to a HEAD request, not a 204 or 304 answer).
  static bool AnnouncesTooMuch(const Exchange& x, std::string_view value) {
    const std::string_view status = x.response.Status;
    if (x.head || status.starts_with("204") || status.starts_with("304")) return false;
    std::uint64_t length = 0;
    const auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (ec == std::errc::result_out_of_range) return true;
    return ec == std::errc() && length > x.max_body;
  }

  // Ends the exchange when it ends for its context (Exchange::EndsNow).
  static int OnProgress(void* ud, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Exchange*>(ud)->EndsNow() ? 1 : 0;
  }

  // Called as the TLS handshake of a new connection begins, its TCP connection made, with the
  // connection's own TLS context: where libcurl's TLS is OpenSSL, our check of the peer goes on
  // it for the handshake, so that a certificate that fails is named.
  static CURLcode OnTlsStart(CURL*, void* tls_context, void* ud) {
    auto* x = static_cast<Exchange*>(ud);
    if (!x->tls_start) x->tls_start = Clock::now();
    if (const auto& tls = x->pool->tls()) {
      tls->SSL_CTX_set_cert_verify_callback(static_cast<SSL_CTX*>(tls_context),
                                            &CurlClient::CheckPeer, x);
      x->checking.push_back(tls_context);
    }
    return CURLE_OK;
  }

  // OpenSSL's own check of the peer's certificate chain, noting the server's certificate, its
  // issuer and, when the check fails, what it found.
  static int CheckPeer(X509_STORE_CTX* store, void* ud) {
    auto* x = static_cast<Exchange*>(ud);
    const TlsLibrary& tls = *x->pool->tls();
    const int ok = tls.X509_verify_cert(store);
    if (X509* own = tls.X509_STORE_CTX_get0_cert(store)) {
      x->certificate = NameOf(tls, tls.X509_get_subject_name(own));
      x->issuer = NameOf(tls, tls.X509_get_issuer_name(own));
    }
    if (ok <= 0) {
      const char* problem = tls.X509_verify_cert_error_string(tls.X509_STORE_CTX_get_error(store));
      x->certificate_problem = problem != nullptr ? problem : "";
    }
    return ok;
  }

  // A certificate's name as a line: "C=JP, O=Example, CN=api.example" (OpenSSL's one-line form
  // with its "/" separators written as ", ").
  static std::string NameOf(const TlsLibrary& tls, const X509_NAME* name) {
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

  // Called once the connection is made (or reused), right before the request goes out; again
  // when libcurl would send it once more on a fresh connection because the reused one closed
  // with no answer. A read goes out again. Anything else goes again only when the server cannot
  // have it whole (the other side closed the connection before the request was all written, or
  // its closing alert left before any of the request reached it); otherwise the server may have
  // read it and acted on it before it closed, a closing alert after the request included: the
  // exchange ends here, its outcome unknown, and the caller (whose retryer decides retries)
  // learns that instead of a second create or change.
  static int OnConnected(void* ud, char*, char*, int peer_port, int local_port) {
    auto* x = static_cast<Exchange*>(ud);
    if (x->connected && !x->replayable && x->MayHaveReached()) {
      x->resend_refused = true;
      return CURL_PREREQFUNC_ABORT;
    }
    const bool reused = !x->new_socket;
    x->new_socket = false;
    x->connected = true;
    // The handshake is over: the connection outlives the exchange, the check's note does not.
    for (void* checked : std::exchange(x->checking, {})) {
      x->pool->tls()->SSL_CTX_set_cert_verify_callback(static_cast<SSL_CTX*>(checked), nullptr,
                                                       nullptr);
    }
    x->written = Written{};
    x->closed_first = false;
    x->before.reset();
    x->sock = x->pool->SocketOf(local_port, peer_port);
    // libcurl looked at a pooled connection when it took it, but a TLS peer's closing alert
    // passes its check, and the close may have come since: no request is written to a
    // connection whose other side has begun to close it. It goes on a new one.
    if (reused && CurlPool::Closing(x->sock)) {
      x->found_closed = true;
      return CURL_PREREQFUNC_ABORT;
    }
    x->before = CurlPool::CountsOf(x->sock);
    return CURL_PREREQFUNC_OK;
  }

  // A new socket for the exchange (not one from the pool).
  static int OnSocket(void* ud, curl_socket_t sock, curlsocktype) {
    auto* x = static_cast<Exchange*>(ud);
    x->new_socket = true;
    x->pool->AddSocket(sock);
    return CURL_SOCKOPT_OK;
  }

  // The body of a TLS alert as libcurl passes it on (its level, then its description), and the
  // description of the closing alert.
  static constexpr size_t kTlsAlertSize = 2;
  static constexpr char kTlsCloseNotify = 0;

  // Counts what of the request libcurl wrote to the connection, and judges the peer's closing
  // alert among what TLS read (libcurl passes on each TLS message; an alert is the only one of
  // two bytes) when it comes before any answer.
  static int OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* ud) {
    auto* x = static_cast<Exchange*>(ud);
    if (type == CURLINFO_SSL_DATA_IN && size == kTlsAlertSize && data[1] == kTlsCloseNotify) {
      if (!x->answered && !x->tunnel_asked) x->closed_first = x->PeerClosedFirst();
      return 0;
    }
    Written& w = x->written;
    // A proxy's tunnel request (written whole) is not the request.
    if (type == CURLINFO_HEADER_OUT && std::string_view(data, size).starts_with("CONNECT ")) {
      x->tunnel_asked = true;
      return 0;
    }
    if (type == CURLINFO_HEADER_OUT && size > 0) {
      w.bytes += size;
      // The block ends with an empty line; keep its last four bytes across pieces.
      const std::string_view piece(data, size);
      std::string tail(w.tail.data(), w.tail.size());
      tail.append(piece.substr(piece.size() > 4 ? piece.size() - 4 : 0));
      tail = tail.substr(tail.size() - 4);
      std::copy(tail.begin(), tail.end(), w.tail.begin());
      w.header_block = tail == "\r\n\r\n";
    } else if (type == CURLINFO_DATA_OUT) {
      w.bytes += size;
      w.body += size;
    }
    return 0;
  }

  CURLcode Prepare(const CurlPool& pool, CURL* h, const HttpRequest& req, Exchange& x,
                   curl_slist** headers) const {
    const CurlLibrary& curl = pool.lib();
    const std::string url = req.URL();
    curl.easy_setopt(h, CURLOPT_URL, url.c_str());  // libcurl copies the string
    curl.easy_setopt(h, CURLOPT_SHARE, pool.share());
    curl.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl.easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl.easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl.easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl.easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!pool.ca_file().empty()) curl.easy_setopt(h, CURLOPT_CAINFO, pool.ca_file().c_str());
    if (!pool.ca_dir().empty()) curl.easy_setopt(h, CURLOPT_CAPATH, pool.ca_dir().c_str());
    curl.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl.easy_setopt(h, CURLOPT_PROXY, x.proxy ? x.proxy->setting.c_str() : "");
    curl.easy_setopt(h, CURLOPT_NOPROXY, "");
    // Redirects are followed in Do, for 307 and 308 only.
    curl.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // A backstop only: ConnectionTimedOut holds the two phases to their own limits.
    const auto connect_limit = options_.ConnectTimeout + options_.TLSHandshakeTimeout;
    curl.easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_limit.count()));
    curl.easy_setopt(h, CURLOPT_MAXAGE_CONN, kIdleConnectionSeconds);
    curl.easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
    curl.easy_setopt(h, CURLOPT_TCP_KEEPIDLE, kKeepAliveSeconds);
    curl.easy_setopt(h, CURLOPT_TCP_KEEPINTVL, kKeepAliveSeconds);
    curl.easy_setopt(h, CURLOPT_ERRORBUFFER, x.errbuf.data());
    curl.easy_setopt(h, CURLOPT_WRITEFUNCTION, &CurlClient::OnBody);
    curl.easy_setopt(h, CURLOPT_WRITEDATA, &x);
    curl.easy_setopt(h, CURLOPT_HEADERFUNCTION, &CurlClient::OnHeader);
    curl.easy_setopt(h, CURLOPT_HEADERDATA, &x);
    curl.easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl.easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &CurlClient::OnProgress);
    curl.easy_setopt(h, CURLOPT_XFERINFODATA, &x);
    curl.easy_setopt(h, CURLOPT_PREREQFUNCTION, &CurlClient::OnConnected);
    curl.easy_setopt(h, CURLOPT_PREREQDATA, &x);
    curl.easy_setopt(h, CURLOPT_SOCKOPTFUNCTION, &CurlClient::OnSocket);
    curl.easy_setopt(h, CURLOPT_SOCKOPTDATA, &x);
    // The connection outlives the exchange: its socket is closed through the pool.
    curl.easy_setopt(h, CURLOPT_CLOSESOCKETFUNCTION, &CurlPool::CloseSocket);
    curl.easy_setopt(h, CURLOPT_CLOSESOCKETDATA, const_cast<CurlPool*>(&pool));
    // The debug callback is how libcurl tells what it wrote; nothing is printed.
    curl.easy_setopt(h, CURLOPT_DEBUGFUNCTION, &CurlClient::OnDebug);
    curl.easy_setopt(h, CURLOPT_DEBUGDATA, &x);
    curl.easy_setopt(h, CURLOPT_VERBOSE, 1L);
    curl.easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &CurlClient::OnTlsStart);
    curl.easy_setopt(h, CURLOPT_SSL_CTX_DATA, &x);

    if (req.Method == "HEAD") {
      curl.easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (x.upload) {
      // POST with a read function: the body goes out as it is read, its length announced.
      if (req.Method != "POST") curl.easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.Method.c_str());
      curl.easy_setopt(h, CURLOPT_POST, 1L);
      curl.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(x.upload->Size()));
      curl.easy_setopt(h, CURLOPT_READFUNCTION, &CurlClient::OnRead);
      curl.easy_setopt(h, CURLOPT_READDATA, &x);
      curl.easy_setopt(h, CURLOPT_SEEKFUNCTION, &CurlClient::OnSeek);
      curl.easy_setopt(h, CURLOPT_SEEKDATA, &x);
    } else if (req.Method != "GET" || !req.Body.empty()) {
      if (req.Method != "POST") curl.easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.Method.c_str());
      curl.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.Body.size()));
      curl.easy_setopt(h, CURLOPT_POSTFIELDS, req.Body.data());
    }

    bool has_type = false, has_accept = false;
    for (const auto& e : req.Header.entries()) {
      if (EqualFold(e.name, "Host") || EqualFold(e.name, "Content-Length")) continue;
      has_type |= EqualFold(e.name, "Content-Type");
      has_accept |= EqualFold(e.name, "Accept");
      // "Name;" is libcurl's way to send a header with an empty value.
      std::string line = e.value.empty() ? e.name + ";" : e.name + ": " + e.value;
      *headers = curl.slist_append(*headers, line.c_str());
    }
    // Send exactly the request's headers: no defaults of libcurl's own.
    if (!has_type) *headers = curl.slist_append(*headers, "Content-Type:");
    if (!has_accept) *headers = curl.slist_append(*headers, "Accept:");
    *headers = curl.slist_append(*headers, "Expect:");
    return curl.easy_setopt(h, CURLOPT_HTTPHEADER, *headers);
  }

  HttpClientOptions options_;
};

}  // namespace

// The reason phrase of a status line that comes without one (HTTP/2 sends none).
std::string_view ReasonPhrase(int code) {
  static constexpr std::pair<int, std::string_view> kPhrases[] = {
      {100, "Continue"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {204, "No Content"},
      {206, "Partial Content"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {409, "Conflict"},
      {412, "Precondition Failed"},
      {413, "Request Entity Too Large"},
      {429, "Too Many Requests"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
  };
  for (const auto& [c, phrase] : kPhrases) {
    if (c == code) return phrase;
  }
  return "";
}

std::shared_ptr<HttpClient> DefaultHttpClient() {
  static const std::shared_ptr<HttpClient> client =
      std::make_shared<CurlClient>(HttpClientOptions{});
  return client;
}

std::shared_ptr<HttpClient> NewDefaultHttpClient(const HttpClientOptions& options) {
  return std::make_shared<CurlClient>(options);
}

std::optional<HttpClientOptions> DefaultHttpClientOptions(const HttpClient& client) {
  const auto* curl = dynamic_cast<const CurlClient*>(&client);
  if (!curl) return std::nullopt;
  return curl->options();
}

}  // namespace skelvane::sdk
