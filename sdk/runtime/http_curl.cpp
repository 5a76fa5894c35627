// The shared HTTPS client over libcurl.
//
// One client per process: handles are pooled, and a share handle lets all of them reuse
// connections, DNS answers and TLS sessions across calls and threads. The call's context bounds
// each exchange: its deadline as the transfer timeout, its cancellation waking the transfer. TLS
// peers are always verified; SSL_CERT_FILE / SSL_CERT_DIR name the trust store when set, and
// proxies come from the usual environment variables (libcurl reads them).
#include <curl/curl.h>
#include <fmt/format.h>

#include <array>
#include <cstdlib>
#include <mutex>

#include "sdk/runtime/http.h"
#include "sdk/runtime/strings.h"

namespace skelvane::sdk {
namespace {

constexpr std::size_t kMaxPooledHandles = 16;

class CurlClient final : public HttpClient {
 public:
  CurlClient() {
    share_ = curl_share_init();
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &CurlClient::Lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &CurlClient::Unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    if (const char* f = std::getenv("SSL_CERT_FILE"); f && *f) ca_file_ = f;
    if (const char* d = std::getenv("SSL_CERT_DIR"); d && *d) ca_dir_ = d;
  }

  ~CurlClient() override {
    for (Handles h : pool_) {
      curl_multi_cleanup(h.multi);
      curl_easy_cleanup(h.easy);
    }
    curl_share_cleanup(share_);
  }

  Result<HttpResponse> Do(const Context& ctx, const HttpRequest& req) override {
    if (ctx.Done()) return std::unexpected(errors::FromContext(ctx));
    Handles hs = Acquire();
    if (!hs.easy || !hs.multi) {
      Release(hs, false);
      return std::unexpected(errors::New("failed to create an HTTP handle"));
    }
    CURL* h = hs.easy;
    Exchange x;
    x.ctx = &ctx;
    curl_slist* headers = nullptr;
    CURLcode rc = Prepare(h, req, x, &headers);
    if (rc == CURLE_OK) rc = Perform(ctx, hs);
    curl_slist_free_all(headers);
    if (rc != CURLE_OK) {
      std::string detail = x.errbuf[0] ? x.errbuf.data() : curl_easy_strerror(rc);
      Release(hs, /*reuse=*/rc != CURLE_ABORTED_BY_CALLBACK);
      if (ctx.Done()) return std::unexpected(errors::FromContext(ctx));
      std::string url = req.Scheme + "://" + req.Host + req.EscapedPath();
      return std::unexpected(errors::New(fmt::format("{} \"{}\": {}", req.Method, url, detail)));
    }
    long code = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
    Release(hs, true);
    x.response.StatusCode = static_cast<int>(code);
    x.response.Body = std::move(x.body);
    return std::move(x.response);
  }

 private:
  // An easy handle with its own multi handle: the multi lets a cancellation wake the exchange
  // at once instead of at the next progress tick.
  struct Handles {
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
  };

  static CURLcode Perform(const Context& ctx, const Handles& hs) {
    if (CURLMcode mc = curl_multi_add_handle(hs.multi, hs.easy); mc != CURLM_OK) {
      return CURLE_FAILED_INIT;
    }
    CURLcode rc = CURLE_OK;
    {
      auto wake = ctx.OnDone([m = hs.multi] { curl_multi_wakeup(m); });
      int running = 1;
      for (;;) {
        if (curl_multi_perform(hs.multi, &running) != CURLM_OK) {
          rc = CURLE_FAILED_INIT;
          break;
        }
        if (!running) {
          int left = 0;
          while (CURLMsg* msg = curl_multi_info_read(hs.multi, &left)) {
            if (msg->msg == CURLMSG_DONE) rc = msg->data.result;
          }
          break;
        }
        if (ctx.Done()) {
          rc = CURLE_ABORTED_BY_CALLBACK;
          break;
        }
        if (curl_multi_poll(hs.multi, nullptr, 0, 1000, nullptr) != CURLM_OK) {
          rc = CURLE_FAILED_INIT;
          break;
        }
      }
    }
    curl_multi_remove_handle(hs.multi, hs.easy);
    return rc;
  }

  struct Exchange {
    const Context* ctx = nullptr;
    HttpResponse response;
    std::string body;
    std::array<char, CURL_ERROR_SIZE> errbuf{};
  };

  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<CurlClient*>(self)->locks_[static_cast<std::size_t>(data) % kLocks].lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<CurlClient*>(self)->locks_[static_cast<std::size_t>(data) % kLocks].unlock();
  }

  static size_t OnBody(char* p, size_t size, size_t n, void* ud) {
    static_cast<Exchange*>(ud)->body.append(p, size * n);
    return size * n;
  }

  static size_t OnHeader(char* p, size_t size, size_t n, void* ud) {
    auto* x = static_cast<Exchange*>(ud);
    std::string_view line(p, size * n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
      // A new status line (after 100 Continue or a proxy's CONNECT) starts the headers afresh.
      x->response = HttpResponse{};
      auto sp = line.find(' ');
      x->response.Proto = std::string(line.substr(0, sp));
      if (sp != std::string_view::npos) x->response.Status = std::string(line.substr(sp + 1));
      return size * n;
    }
    auto colon = line.find(':');
    if (colon != std::string_view::npos) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
      }
      x->response.Header.Add(line.substr(0, colon), std::string(value));
    }
    return size * n;
  }

  // Ends the exchange when the call's context ends.
  static int OnProgress(void* ud, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Exchange*>(ud)->ctx->Done() ? 1 : 0;
  }

  CURLcode Prepare(CURL* h, const HttpRequest& req, Exchange& x, curl_slist** headers) {
    const std::string url = req.URL();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());  // libcurl copies the string
    curl_easy_setopt(h, CURLOPT_SHARE, share_);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca_file_.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, ca_file_.c_str());
    if (!ca_dir_.empty()) curl_easy_setopt(h, CURLOPT_CAPATH, ca_dir_.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, 30000L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, x.errbuf.data());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &CurlClient::OnBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &x);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &CurlClient::OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &x);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &CurlClient::OnProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &x);
    if (auto rem = x.ctx->Remaining()) {
      long ms = static_cast<long>(std::chrono::ceil<std::chrono::milliseconds>(*rem).count());
      curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, ms > 0 ? ms : 1L);
    }

    if (req.Method == "HEAD") {
      curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (req.Method != "GET" || !req.Body.empty()) {
      if (req.Method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.Method.c_str());
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.Body.size()));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, req.Body.data());
    }

    bool has_type = false, has_accept = false;
    for (const auto& e : req.Header.entries()) {
      if (EqualFold(e.name, "Host") || EqualFold(e.name, "Content-Length")) continue;
      has_type |= EqualFold(e.name, "Content-Type");
      has_accept |= EqualFold(e.name, "Accept");
      // "Name;" is libcurl's way to send a header with an empty value.
      std::string line = e.value.empty() ? e.name + ";" : e.name + ": " + e.value;
      *headers = curl_slist_append(*headers, line.c_str());
    }
    // Send exactly the request's headers: no defaults of libcurl's own.
    if (!has_type) *headers = curl_slist_append(*headers, "Content-Type:");
    if (!has_accept) *headers = curl_slist_append(*headers, "Accept:");
    *headers = curl_slist_append(*headers, "Expect:");
    return curl_easy_setopt(h, CURLOPT_HTTPHEADER, *headers);
  }

  Handles Acquire() {
    {
      std::lock_guard lock(pool_mu_);
      if (!pool_.empty()) {
        Handles h = pool_.back();
        pool_.pop_back();
        curl_easy_reset(h.easy);
        return h;
      }
    }
    return Handles{curl_easy_init(), curl_multi_init()};
  }

  void Release(Handles h, bool reuse) {
    if (reuse && h.easy && h.multi) {
      std::lock_guard lock(pool_mu_);
      if (pool_.size() < kMaxPooledHandles) {
        pool_.push_back(h);
        return;
      }
    }
    if (h.multi) curl_multi_cleanup(h.multi);
    if (h.easy) curl_easy_cleanup(h.easy);
  }

  static constexpr std::size_t kLocks = 8;
  CURLSH* share_ = nullptr;
  std::array<std::mutex, kLocks> locks_;
  std::mutex pool_mu_;
  std::vector<Handles> pool_;
  std::string ca_file_;
  std::string ca_dir_;
};

}  // namespace

std::shared_ptr<HttpClient> DefaultHttpClient() {
  static const std::shared_ptr<HttpClient> client = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return std::make_shared<CurlClient>();
  }();
  return client;
}

}  // namespace skelvane::sdk
