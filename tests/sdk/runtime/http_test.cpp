// An HTTPS round trip against a small local TLS server with a CA made for the test.
#include "sdk/runtime/http.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string_view>
#include <thread>

#include "base/stdlog.h"
#include "sdk/runtime/verdict.h"

extern char** environ;

namespace skelvane::sdk {
namespace {

namespace fs = std::filesystem;

constexpr const char* kServer = R"PY(
import http.server, ssl, sys, threading, time
conns, arrivals, lock = {}, {}, threading.Lock()
hold = threading.Barrier(15, timeout=20)
class H(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def setup(self):
        super().setup()
        with lock: conns[id(self)] = None
    def finish(self):
        with lock: conns.pop(id(self), None)
        super().finish()
    def send(self, status, out=b"", headers=()):
        self.send_response(status)
        for k, v in headers: self.send_header(k, v)
        self.send_header("Content-Length", str(len(out)))
        self.end_headers()
        self.wfile.write(out)
    def first_to_come(self, prefix):
        """Counts the request under its path's key; true for the first one."""
        key = self.path[len(prefix):]
        with lock:
            arrivals[key] = arrivals.get(key, 0) + 1
            return arrivals[key] == 1
    def reply(self):
        n = int(self.headers.get("Content-Length") or 0)
        if self.path.startswith("/stall/"):
            # Counted on its header; its body is read only after the seconds that the path
            # names (a large one stays partly unsent meanwhile), then answered.
            seconds, key = self.path[len("/stall/"):].split("/", 1)
            with lock: arrivals[key] = arrivals.get(key, 0) + 1
            time.sleep(float(seconds))
            if len(self.rfile.read(n)) < n:
                self.close_connection = True
                return
            with lock: arrivals["answered-" + key] = arrivals.get("answered-" + key, 0) + 1
            return self.send(201, ("held " + key).encode())
        if self.path.startswith("/cut/"):
            # The first request to come is cut: its connection closes once its header is read,
            # its body unread. The next is read whole.
            if self.first_to_come("/cut/"):
                self.close_connection = True
                return
        body = self.rfile.read(n) if n else b""
        with lock: conns[id(self)] = self.headers.get("Host")
        port = self.server.server_address[1]
        redirects = {"/r302": (302, "/landed"), "/r307": (307, "landed"),
                     "/r308": (308, "https://localhost:%d/landed?x=1" % port),
                     "/rother": (307, "//localhost:%d/once/rother" % port),
                     "/rloop": (307, "/rloop"), "/rnoloc": (307, None), "/rraw": (308, "/raw"),
                     "/rdown": (307, "http://localhost:%d/landed" % port)}
        if self.path in redirects:
            status, to = redirects[self.path]
            return self.send(status, headers=[("Location", to)] if to else [])
        if self.path.startswith("/raw"):
            # The request's body, byte for byte, with the status asked for.
            status = int(self.path.split("status=")[1]) if "status=" in self.path else 200
            return self.send(status, body, [("X-Got-Method", self.command)])
        if self.path.startswith("/conns?host="):
            host = self.path.split("=", 1)[1]
            with lock: n = sum(1 for h in conns.values() if h == host)
            return self.send(200, ("conns=%d" % n).encode())
        if self.path == "/hold":
            try:
                hold.wait()
            except threading.BrokenBarrierError:
                return self.send(500)
        if self.path == "/announce":
            # A length beyond the client's limit, then only a part of it and a pause; the
            # connection closes after it, as the answer says.
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.send_header("Connection", "close")
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(b"x" * 10)
                self.wfile.flush()
                time.sleep(2)
            self.close_connection = True
            return
        if self.path == "/slow":
            time.sleep(5)
        if self.path.startswith("/held/"):
            # Read whole and counted; answered after the seconds that the path names, and
            # counted as answered as the answer goes.
            seconds, key = self.path[len("/held/"):].split("/", 1)
            with lock: arrivals[key] = arrivals.get(key, 0) + 1
            time.sleep(float(seconds))
            with lock: arrivals["answered-" + key] = arrivals.get("answered-" + key, 0) + 1
            return self.send(201, ("held " + key).encode())
        if self.path.startswith("/arrivals/"):
            with lock: n = arrivals.get(self.path[len("/arrivals/"):], 0)
            return self.send(200, ("arrivals=%d" % n).encode())
        if self.path == "/idle-close":
            # Answered; then the connection is closed as an idle one is: a TLS closing alert
            # (sent at once; the client's answer to it is not awaited), then the end of the stream.
            self.send(200, b"closing")
            self.wfile.flush()
            self.close_connection = True
            self.connection.settimeout(0.2)
            try:
                self.connection.unwrap()
            except OSError:
                pass
            return
        if self.path.startswith("/cut/"):
            return self.send(201, ("got=%d" % len(body)).encode())
        if self.path.startswith("/once/"):
            # Counted and answered.
            self.first_to_come("/once/")
            return self.send(201, body)
        if self.path.startswith("/drop/"):
            # The request is read whole; the first one to come closes its connection unanswered.
            if self.first_to_come("/drop/"):
                self.close_connection = True
                return
        out = ("%s %s port=%d ct=%s body=%s auth=%s" % (self.command, self.path,
               self.client_address[1], self.headers.get("Content-Type"), body.decode(),
               self.headers.get("Authorization"))).encode()
        self.send(201, out, [("X-Amzn-Requestid", "rid-1")])
    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = reply
    def log_message(self, *a):
        pass
srv = http.server.ThreadingHTTPServer(("127.0.0.1", 0), H)
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(sys.argv[1], sys.argv[2])
srv.socket = ctx.wrap_socket(srv.socket, server_side=True)
open(sys.argv[3] + ".tmp", "w").write(str(srv.server_address[1]))
import os; os.rename(sys.argv[3] + ".tmp", sys.argv[3])
srv.serve_forever()
)PY";

int Shell(const std::string& cmd) {
  return std::system((cmd + " >/dev/null 2>&1").c_str());
}

// A helper server started for one test, its output in a file; ended with the test.
class Helper {
 public:
  // Starts `args` with standard output and error in `log` and waits until the output holds
  // `marker` followed by the port it listens on.
  Helper(std::vector<std::string> args, const std::string& log, const std::string& marker)
      : log_(log) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (posix_spawnp(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&fa);
    for (int i = 0; i < 200 && pid_ > 0 && port_ == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const std::string out = Output();
      if (auto at = out.find(marker); at != std::string::npos) {
        port_ = std::atoi(out.c_str() + at + marker.size());
      }
    }
  }
  ~Helper() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  int port() const { return port_; }
  std::string Output() const {
    std::stringstream out;
    out << std::ifstream(log_).rdbuf();
    return out.str();
  }

 private:
  std::string log_;
  pid_t pid_ = 0;
  int port_ = 0;
};

// A port of the loopback that refuses connections: bound, never listening, and held for the
// object's life, so that no other socket of a busy machine takes it meanwhile and two of them
// are never the same port.
class ClosedPort {
 public:
  ClosedPort() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      port_ = ntohs(addr.sin_port);
    }
  }
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;
  ~ClosedPort() {
    if (fd_ >= 0) close(fd_);
  }
  int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

// A deadline of its own for each call it is passed to: the calls of a test's loop each get the
// time, where a deadline for all of them would end a loop that a busy machine runs slowly, which
// says nothing of the calls.
struct PerCall {
  std::chrono::seconds timeout;
  operator Context() const { return Context::Background().WithTimeout(timeout); }
};

// A request as the tests below send it (HttpsTest's kPost and the others).
struct Write {
  const char* method;
  const char* body;  // nullptr: none
  bool streamed;
  RequestEffect effect = RequestEffect::kByMethod;
};

class HttpsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/skelvane-https-XXXXXX";
    dir_ = mkdtemp(tmpl);
    const std::string d = dir_;
    std::ofstream(d + "/ext") << "subjectAltName=DNS:localhost,DNS:jp-east-1.computing.localhost,"
                                 "DNS:idle.localhost,DNS:cut.localhost,DNS:*.rounds.localhost\n";
    std::ofstream(d + "/server.py") << kServer;
    ASSERT_EQ(Shell("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
                    "-days 1 -subj /CN=test-ca -keyout " +
                    d + "/ca.key -out " + d + "/ca.pem"),
              0);
    ASSERT_EQ(Shell("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "
                    "/CN=localhost -keyout " +
                    d + "/srv.key -out " + d + "/srv.csr"),
              0);
    ASSERT_EQ(Shell("openssl x509 -req -days 1 -in " + d + "/srv.csr -CA " + d + "/ca.pem -CAkey " +
                    d + "/ca.key -CAcreateserial -extfile " + d + "/ext -out " + d + "/srv.pem"),
              0);
    std::vector<std::string> args = {SKELVANE_PYTHON, d + "/server.py", d + "/srv.pem",
                                     d + "/srv.key", d + "/port"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ASSERT_EQ(posix_spawnp(&pid_, SKELVANE_PYTHON, nullptr, nullptr, argv.data(), environ), 0);
    for (int i = 0; i < 200 && !fs::exists(d + "/port"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::ifstream(d + "/port") >> port_;
    ASSERT_GT(port_, 0) << "the test server did not start";
    // Must be set before the shared client is first made.
    setenv("SSL_CERT_FILE", (d + "/ca.pem").c_str(), 1);
  }

  static void TearDownTestSuite() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  static HttpRequest Request(std::string host, std::string path) {
    HttpRequest r;
    EXPECT_TRUE(r.SetURL("https://" + host + ":" + std::to_string(port_) + path));
    return r;
  }

  // A request that may change state, as the tests below send it: a form, a streamed object, or
  // none at all; and the reads: a GET, and a form that its operation marks as a read.
  static constexpr Write kPost{"POST", "Action=CreateLan&CidrBlock=10.0.0.0%2F16", false};
  static constexpr Write kPut{"PUT", "a streamed object", true};
  static constexpr Write kDelete{"DELETE", nullptr, false};
  static constexpr Write kGet{"GET", nullptr, false};
  static constexpr Write kDescribe{"POST", "Action=DescribeLans", false, RequestEffect::kRead};
  static HttpRequest Sending(HttpRequest req, const Write& w) {
    req.Method = w.method;
    req.Effect = w.effect;
    if (w.streamed) {
      req.BodyStream = ReadBytes(w.body);
    } else if (w.body) {
      req.Body = w.body;
    }
    return req;
  }

  // How many requests of `key` the server's /held/ paths have taken.
  static int Arrivals(const std::string& key) {
    auto resp = DefaultHttpClient()->Do(Context::Background().WithTimeout(std::chrono::seconds(20)),
                                        Request("jp-east-1.computing.localhost", "/arrivals/" + key));
    return resp ? std::atoi(resp->Body.c_str() + resp->Body.find('=') + 1) : -1;
  }
  static void AwaitArrival(const std::string& key) {
    for (int i = 0; i < 500 && Arrivals(key) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // What a failed call's error says of its endpoint.
  static EndpointReach ReachOf(const Result<HttpResponse>& r) {
    const auto* t = r ? nullptr : errors::as<TransportError>(r.error());
    return t != nullptr ? t->Reach : EndpointReach{};
  }

  static std::string BodyField(const std::string& body, const std::string& key) {
    std::istringstream in(body);
    std::string tok;
    while (in >> tok) {
      if (tok.rfind(key + "=", 0) == 0) return tok.substr(key.size() + 1);
    }
    return "";
  }

  static inline std::string dir_;
  static inline pid_t pid_ = 0;
  static inline int port_ = 0;
};

TEST_F(HttpsTest, PostRoundTripReusesTheConnection) {
  auto client = DefaultHttpClient();
  std::string first_port;
  for (int i = 0; i < 2; ++i) {
    HttpRequest req = Request("jp-east-1.computing.localhost", "/api/?b=2");
    req.Method = "POST";
    req.Header.Set("Content-Type", "application/x-www-form-urlencoded");
    req.Body = "Action=DescribeInstances&Version=3.0";
    auto resp = client->Do(Context::Background().WithTimeout(std::chrono::seconds(20)), req);
    ASSERT_TRUE(resp.has_value()) << resp.error().message();
    EXPECT_EQ(resp->StatusCode, 201);
    EXPECT_EQ(resp->Status, "201 Created");
    EXPECT_EQ(resp->Header.Get("x-amzn-requestid").value(), "rid-1");
    EXPECT_TRUE(resp->Body.starts_with("POST /api/?b=2 "));
    EXPECT_EQ(BodyField(resp->Body, "ct"), "application/x-www-form-urlencoded");
    EXPECT_EQ(BodyField(resp->Body, "body"), "Action=DescribeInstances&Version=3.0");
    if (i == 0)
      first_port = BodyField(resp->Body, "port");
    else
      EXPECT_EQ(BodyField(resp->Body, "port"), first_port);
  }
}

// An answer whose Content-Length already passes the limit is refused on that header, not read
// up to the limit first (here it would wait for the 990 bytes that never come). A HEAD answer's
// length is that of a body it does not send.
TEST_F(HttpsTest, AnswerAnnouncedBeyondTheLimitIsRefusedOnItsHeader) {
  auto client = NewDefaultHttpClient(HttpClientOptions{.MaxAnswerBytes = 100});
  auto got = client->Do(Context::Background(), Request("localhost", "/announce"));
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().message().ends_with(": answer body larger than 100 bytes"))
      << got.error().message();
  HttpRequest head = Request("localhost", "/announce");
  head.Method = "HEAD";
  auto headed = client->Do(Context::Background(), head);
  ASSERT_TRUE(headed) << headed.error().message();
  EXPECT_EQ(headed->StatusCode, 200);
  EXPECT_EQ(headed->Header.Get("Content-Length"), "1000");
}

// Takes an answer body as it arrives; fails once it holds `fail_after` bytes or more.
struct Collector final : BodyWriter {
  Status Write(std::string_view bytes) override {
    if (got.size() >= fail_after) return std::unexpected(errors::New("disk full"));
    got += bytes;
    ++writes;
    return {};
  }
  std::string got;
  int writes = 0;
  std::size_t fail_after = SIZE_MAX;
};

// A streamed body goes out whole (over several reads, again after a redirect); a success answer
// goes to the sink as it arrives, past the in-memory limit, while an error answer is held as
// always; a sink that fails ends the exchange with its error.
TEST_F(HttpsTest, StreamedBodiesAndAnswerSinks) {
  std::string bytes(300 * 1024, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 256);
  const struct {
    const char* name;
    const char* path;
    bool sink;
    std::size_t fail_after;
    int status;
    bool in_sink;  // the answer (the bytes echoed) in the sink, else in Body
    const char* error;
  } cases[] = {
      {"held in memory", "/raw", false, SIZE_MAX, 200, false, nullptr},
      {"to the sink", "/raw", true, SIZE_MAX, 200, true, nullptr},
      {"sent again after a redirect", "/rraw", true, SIZE_MAX, 200, true, nullptr},
      {"an error answer is held", "/raw?status=404", true, SIZE_MAX, 404, false, nullptr},
      {"a failing sink", "/raw", true, 1, 0, true, ": disk full"},
  };
  for (const auto& c : cases) {
    // The in-memory limit is far below the body: only answers held are bounded by it.
    auto client = NewDefaultHttpClient(
        HttpClientOptions{.MaxAnswerBytes = c.in_sink ? 100 : kMaxAnswerBytes});
    HttpRequest req = Request("localhost", c.path);
    req.Method = "PUT";
    req.BodyStream = ReadBytes(bytes);
    Collector sink;
    sink.fail_after = c.fail_after;
    if (c.sink) req.AnswerSink = &sink;
    auto resp = client->Do(Context::Background().WithTimeout(std::chrono::seconds(20)), req);
    if (c.error) {
      ASSERT_FALSE(resp) << c.name;
      EXPECT_TRUE(resp.error().message().ends_with(c.error)) << resp.error().message();
      EXPECT_LT(sink.got.size(), bytes.size()) << c.name;
      continue;
    }
    ASSERT_TRUE(resp) << c.name << ": " << resp.error().message();
    EXPECT_EQ(resp->StatusCode, c.status) << c.name;
    EXPECT_EQ(resp->Header.Get("X-Got-Method"), "PUT") << c.name;
    const std::string& echoed = c.in_sink ? sink.got : resp->Body;
    EXPECT_TRUE(echoed == bytes) << c.name << ": " << echoed.size() << " bytes came back";
    EXPECT_EQ(c.in_sink ? resp->Body.size() : sink.got.size(), 0u) << c.name;
    if (c.in_sink) {
      EXPECT_GT(sink.writes, 1) << c.name << ": the answer came in one piece";
    }
  }
}

TEST_F(HttpsTest, ConcurrentCallsShareTheClient) {
  auto client = DefaultHttpClient();
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 3; ++i) {
        HttpRequest req = Request("localhost", "/t" + std::to_string(t));
        auto resp = client->Do(Context::Background().WithTimeout(std::chrono::seconds(20)), req);
        if (resp && resp->Body.starts_with("GET /t" + std::to_string(t) + " ")) ++ok;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(ok.load(), 12);
}

TEST_F(HttpsTest, UnverifiedPeersAndEndedContextsFail) {
  auto client = DefaultHttpClient();
  // 127.0.0.1 is not a name in the server's certificate.
  auto wrong_name = client->Do(Context::Background(), Request("127.0.0.1", "/"));
  ASSERT_FALSE(wrong_name.has_value());
  EXPECT_TRUE(wrong_name.error().message().starts_with("GET \"https://127.0.0.1:"));
  // Nothing of a request went out before the peer was verified: the server has none of it.
  EXPECT_TRUE(errors::NeverSent(wrong_name.error())) << wrong_name.error().message();
  // Where it failed, as fields: the URL tried, no proxy, the TLS handshake.
  const auto* handshake = errors::as<TransportError>(wrong_name.error());
  ASSERT_NE(handshake, nullptr);
  EXPECT_EQ(handshake->URL, "https://127.0.0.1:" + std::to_string(port_) + "/");
  EXPECT_EQ(handshake->Proxy, "");
  EXPECT_EQ(handshake->Phase, TransportPhase::kTls);
  EXPECT_EQ(handshake->Fault, TransportFault::kUntrustedPeer);
  // The certificate is named with its issuer; its chain passed the check, its name did not.
  EXPECT_EQ(handshake->Peer.Subject, "CN=localhost");
  EXPECT_EQ(handshake->Peer.Issuer, "CN=test-ca");
  EXPECT_EQ(handshake->Peer.Problem, "");
  {
    // A refused connection: a port that was just free.
    const ClosedPort closed;
    const int port = closed.port();
    ASSERT_GT(port, 0);
    HttpRequest req;
    ASSERT_TRUE(req.SetURL("https://localhost:" + std::to_string(port) + "/"));
    req.Method = "POST";
    auto refused = client->Do(Context::Background(), req);
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(errors::NeverSent(refused.error())) << refused.error().message();
    const auto* connect = errors::as<TransportError>(refused.error());
    ASSERT_NE(connect, nullptr);
    EXPECT_EQ(connect->Phase, TransportPhase::kConnect);
    EXPECT_EQ(connect->Fault, TransportFault::kRefused);
  }

  auto slow = client->Do(Context::Background().WithTimeout(std::chrono::milliseconds(200)),
                         Request("localhost", "/slow"));
  ASSERT_FALSE(slow.has_value());
  EXPECT_EQ(slow.error().message(), "context deadline exceeded");
  // That one went out whole: its outcome is unknown.
  EXPECT_FALSE(errors::NeverSent(slow.error()));

  // A cancellation from another task (the host's Stop) ends the exchange too.
  auto ctx = Context::Background().WithCancel();
  std::thread stopper([ctx] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ctx.Cancel();
  });
  auto stopped = client->Do(ctx, Request("localhost", "/slow"));
  stopper.join();
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error().message(), "context canceled");

  // The pooled handles still serve after an aborted exchange.
  EXPECT_TRUE(client->Do(Context::Background(), Request("localhost", "/after")).has_value());
}

TEST_F(HttpsTest, RedirectsAreFollowedOnlyFor307And308) {
  auto client = DefaultHttpClient();
  const struct {
    const char* name;
    const char* host;
    const char* path;
    int status;          // of the answer that comes back
    const char* prefix;  // of its body
  } cases[] = {
      {"302 comes back as it came", "localhost", "/r302", 302, ""},
      {"307 to a relative path keeps method and body", "localhost", "/r307", 201,
       "POST /landed port="},
      {"308 to an absolute URL", "localhost", "/r308", 201, "POST /landed?x=1 port="},
      {"307 without a location comes back", "localhost", "/rnoloc", 307, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRequest req = Request(c.host, c.path);
    req.Method = "POST";
    req.Body = "a=1";
    req.Header.Set("Authorization", "secret");
    auto resp = client->Do(Context::Background().WithTimeout(std::chrono::seconds(20)), req);
    ASSERT_TRUE(resp.has_value()) << resp.error().message();
    EXPECT_EQ(resp->StatusCode, c.status);
    EXPECT_TRUE(resp->Body.starts_with(c.prefix)) << resp->Body;
    if (c.status == 201) {
      EXPECT_EQ(BodyField(resp->Body, "body"), "a=1");
      EXPECT_EQ(BodyField(resp->Body, "auth"), "secret");
    }
  }
  auto r302 = client->Do(Context::Background(), Request("localhost", "/r302"));
  ASSERT_TRUE(r302.has_value());
  EXPECT_EQ(r302->Status, "302 Found");
  EXPECT_EQ(r302->Header.Get("Location").value_or(""), "/landed");

  const std::string origin = "https://localhost:" + std::to_string(port_);
  auto loop = client->Do(Context::Background(), Request("localhost", "/rloop"));
  ASSERT_FALSE(loop.has_value());
  EXPECT_EQ(loop.error().message(), "GET \"" + origin + "/rloop\": stopped after 10 redirects");

  // A redirect to another host (one the same server answers to, here) or to plain http is not
  // followed: nothing of the request goes there, and the call ends for good.
  const std::string other = "https://jp-east-1.computing.localhost:" + std::to_string(port_);
  const struct {
    const char* host;
    const char* path;
    std::string said;
  } refused[] = {
      {"jp-east-1.computing.localhost", "/rother",
       "POST \"" + other + "/rother\": refused the redirect of its 307 answer to \"//localhost:" +
           std::to_string(port_) +
           "/once/rother\" (another host): a request goes only to the host " +
           "it was signed for, " + other + ", and nothing was sent there"},
      {"localhost", "/rdown",
       "POST \"" + origin +
           "/rdown\": refused the redirect of its 307 answer to \"http://localhost:" +
           std::to_string(port_) +
           "/landed\" (another scheme): a request goes only to the host it " + "was signed for, " +
           origin + ", and nothing was sent there"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.path);
    HttpRequest req = Request(r.host, r.path);
    req.Method = "POST";
    req.Body = "a=1";
    auto resp = client->Do(Context::Background().WithTimeout(std::chrono::seconds(20)), req);
    ASSERT_FALSE(resp.has_value()) << resp->Status;
    EXPECT_EQ(resp.error().message(), r.said);
    EXPECT_TRUE(errors::NeverSent(resp.error()));
    const auto* t = errors::as<TransportError>(resp.error());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Fault, TransportFault::kRedirectRefused);
    EXPECT_EQ(FailureOf(resp.error()), Failure::kNotSentForGood);
  }
  auto arrived = client->Do(Context::Background(), Request("localhost", "/arrivals/rother"));
  ASSERT_TRUE(arrived) << arrived.error().message();
  EXPECT_EQ(arrived->Body, "arrivals=0");
}

// A reused connection that closes after the request was read, without an answer, leaves its
// outcome unknown: the server may have acted on it. A request that may change state is not sent
// again on a fresh connection (the call fails, and the caller decides, knowing that); a read is,
// and is answered.
TEST_F(HttpsTest, OnlyReadsAreSentAgainWhenAReusedConnectionClosesUnanswered) {
  auto client = DefaultHttpClient();
  const auto ctx = Context::Background().WithTimeout(std::chrono::seconds(20));
  for (const Write& c : {kPost, kPut, kDelete, kGet, kDescribe}) {
    const bool read = c.effect == RequestEffect::kRead || std::string_view(c.method) == "GET";
    const std::string key = c.method + std::string(read ? "-read" : "");
    SCOPED_TRACE(key);
    const int arrivals = read ? 2 : 1;
    // A connection to the host left open, for the request below to reuse.
    ASSERT_TRUE(client->Do(ctx, Request("localhost", "/warm")));
    auto resp = client->Do(ctx, Sending(Request("localhost", "/drop/" + key), c));
    // Asked through the other name, so that the question reuses none of the connections above.
    auto count = client->Do(ctx, Request("jp-east-1.computing.localhost", "/arrivals/" + key));
    ASSERT_TRUE(count) << count.error().message();
    EXPECT_EQ(count->Body, "arrivals=" + std::to_string(arrivals));
    if (arrivals > 1) {
      ASSERT_TRUE(resp) << resp.error().message();
      EXPECT_EQ(resp->StatusCode, 201);
      continue;
    }
    ASSERT_FALSE(resp) << "answered " << resp->Status;
    EXPECT_FALSE(errors::NeverSent(resp.error()));
    // It went out whole: it failed waiting for the answer.
    const auto* unanswered = errors::as<TransportError>(resp.error());
    ASSERT_NE(unanswered, nullptr);
    EXPECT_EQ(unanswered->Phase, TransportPhase::kReceive);
    EXPECT_EQ(resp.error().message(),
              c.method + std::string(" \"https://localhost:") + std::to_string(port_) + "/drop/" +
                  key +
                  "\": the connection closed without an answer (a request that may change "
                  "state is not sent again)");
  }
}

// A request that cannot have reached the server whole is sent again on a new connection, once.
// A pooled connection whose other side began to close it while it sat idle (its TLS closing
// alert came, which libcurl's own look at the connection takes for data) is not written to; a
// reused connection that closes under a request before its last byte went out left the server
// a part that it cannot act on. On a connection made for the request, such a failure is the
// call's, and the error says that nothing reached the server.
TEST_F(HttpsTest, WritesThatCannotHaveReachedTheServerGoOnANewConnection) {
  auto client = DefaultHttpClient();
  const PerCall ctx{std::chrono::seconds(60)};
  const std::string idle = "idle.localhost:" + std::to_string(port_);
  const auto arrivals = [&](const std::string& key) {
    auto count = client->Do(ctx, Request("jp-east-1.computing.localhost", "/arrivals/" + key));
    EXPECT_TRUE(count) << count.error().message();
    return count ? count->Body : "";
  };
  for (const Write& c : {kPost, kPut, kDelete}) {
    SCOPED_TRACE(c.method);
    ASSERT_TRUE(client->Do(ctx, Request("idle.localhost", "/idle-close")));
    // Until the server is done with it: its closing alert is on its way back.
    for (int i = 0; i < 200; ++i) {
      auto open = client->Do(ctx, Request("jp-east-1.computing.localhost", "/conns?host=" + idle));
      ASSERT_TRUE(open) << open.error().message();
      if (open->Body == "conns=0") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::string key = std::string("idle-") + c.method;
    auto resp = client->Do(ctx, Sending(Request("idle.localhost", "/once/" + key), c));
    ASSERT_TRUE(resp) << resp.error().message();
    EXPECT_EQ(resp->StatusCode, 201);
    EXPECT_EQ(resp->Body, c.body ? c.body : "");
    EXPECT_EQ(arrivals(key), "arrivals=1");
  }

  // Larger than what the two sides' buffers take before the server reads.
  const std::string object(32 << 20, 'o');
  for (const bool reused : {false, true}) {
    SCOPED_TRACE(reused ? "on a reused connection" : "on a new connection");
    const std::string key = reused ? "reused" : "new";
    if (reused) {
      ASSERT_TRUE(client->Do(ctx, Request("cut.localhost", "/warm")));
    }
    HttpRequest req = Request("cut.localhost", "/cut/" + key);
    req.Method = "PUT";
    req.BodyStream = ReadBytes(object);
    auto resp = client->Do(ctx, req);
    if (reused) {
      ASSERT_TRUE(resp) << resp.error().message();
      EXPECT_EQ(resp->Body, "got=" + std::to_string(object.size()));
      EXPECT_EQ(arrivals(key), "arrivals=2");
    } else {
      ASSERT_FALSE(resp) << "answered " << resp->Status;
      EXPECT_TRUE(errors::NeverSent(resp.error())) << resp.error().message();
      // Cut short while it went out.
      const auto* cut = errors::as<TransportError>(resp.error());
      ASSERT_NE(cut, nullptr);
      EXPECT_EQ(cut->Phase, TransportPhase::kSend);
      EXPECT_EQ(arrivals(key), "arrivals=1");
    }
  }
}

// A keep-alive server that answers the first request of each connection, then ends the
// connection with its TLS closing alert, the TCP close following a moment later, at one of three
// moments: "at-once" right after the answer (as a load balancer ends an idle connection),
// "on-arrival" once the client's next request arrives (the request unread, the alert its only
// answer) and "read-then-close" after reading the next request whole (a back end that failed or
// shut down gracefully after the balancer passed the request on: the server has it, unanswered).
// "mixed" takes one of the three for each connection. It counts every request it read whole;
// `/count/<key>` answers the count of `<key>`, `/counts` every count ("<key> <n>" lines),
// `/alerted/<key>` whether the connection that answered `<key>` has had its alert sent, each on a
// connection of its own. Its TCP sends each message as it is written, unless "nagle" is given: then
// a small segment waits until what went before it is acknowledged (the alert after an answer waits
// for the client's acknowledgement of the answer). "tls1.2" holds it to TLS 1.2.
constexpr const char* kClosingPeer = R"PY(
import random, select, socket, ssl, sys, threading, time
cert, key, mode, linger = sys.argv[1], sys.argv[2], sys.argv[3], float(sys.argv[4])
options = sys.argv[5:]
arrivals, alerted, lock = {}, set(), threading.Lock()
pick = random.Random(75)
def read_request(conn):
    buf = b""
    while b"\r\n\r\n" not in buf:
        chunk = conn.recv(65536)
        if not chunk:
            return None
        buf += chunk
    head, _, body = buf.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    length = 0
    for line in lines[1:]:
        name, _, value = line.partition(":")
        if name.strip().lower() == "content-length":
            length = int(value)
    while len(body) < length:
        chunk = conn.recv(65536)
        if not chunk:
            return None
        body += chunk
    return lines[0].split(" ")[1], body
def count(path):
    with lock: arrivals[path] = arrivals.get(path, 0) + 1
def answer(conn, out, close=False):
    conn.sendall(b"HTTP/1.1 201 Created\r\nContent-Length: %d\r\n%s\r\n%s"
                 % (len(out), b"Connection: close\r\n" if close else b"", out))
def serve(conn):
    try:
        got = read_request(conn)
        if got is None:
            return
        path, body = got
        if path == "/counts":
            with lock: out = "".join("%s %d\n" % kv for kv in arrivals.items()).encode()
            return answer(conn, out, close=True)
        if path.startswith(("/count/", "/alerted/")):
            what, _, of = path[1:].partition("/")
            with lock:
                n = arrivals.get("/" + of, 0) if what == "count" else int("/" + of in alerted)
            return answer(conn, str(n).encode(), close=True)
        count(path)
        answer(conn, body)
        with lock: how = pick.choice(("at-once", "on-arrival", "read-then-close")) if mode == "mixed" else mode
        if how == "on-arrival":
            select.select([conn], [], [], 20)
        elif how == "read-then-close":
            again = read_request(conn)
            if again is None:
                return
            count(again[0])
        conn.setblocking(False)
        try:
            conn.unwrap()  # sends the closing alert; the client's is not awaited
        except (ssl.SSLError, OSError):
            pass
        with lock: alerted.add(path)
        time.sleep(linger)
    finally:
        conn.close()
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(cert, key)
if "tls1.2" in options:
    ctx.maximum_version = ssl.TLSVersion.TLSv1_2
srv = socket.socket()
srv.bind(("127.0.0.1", 0))
srv.listen(128)
print("PORT", srv.getsockname()[1], flush=True)
while True:
    raw, _ = srv.accept()
    # Each message goes out as it is written: else the alert after an answer waits for the
    # client's acknowledgement of the answer, which the client's next request may carry.
    if "nagle" not in options:
        raw.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    def start(raw=raw):
        try:
            conn = ctx.wrap_socket(raw, server_side=True)
        except (ssl.SSLError, OSError):
            raw.close()
            return
        serve(conn)
    threading.Thread(target=start, daemon=True).start()
)PY";

// The closing peer above in one of its modes, and requests to it: the writes through one host
// name, the questions about them through another, so that a question never takes (or leaves) a
// connection that a write would reuse.
class ClosingPeer {
 public:
  // `linger`: the seconds from the alert to the end of the TCP connection; `options` as above.
  ClosingPeer(const std::string& dir, const char* mode, const char* linger = "0.3",
              const std::vector<std::string>& options = {})
      : server_(Args(dir, mode, linger, options),
                fmt::format("{}/closing-{}-{}{}.log", dir, mode, linger, fmt::join(options, "-")),
                "PORT ") {}
  int port() const { return server_.port(); }
  std::string Output() const { return server_.Output(); }

  // A request to `path` through `host` (a name of the peer's certificate).
  HttpRequest Request(const std::string& path, const std::string& host = "localhost") const {
    return To(host, path);
  }
  // The server's answer to the question `path` ("/count/w/POST/1").
  std::string Ask(HttpClient& client, const std::string& path) const {
    auto resp = client.Do(Context::Background().WithTimeout(std::chrono::seconds(20)),
                          To("jp-east-1.computing.localhost", path));
    EXPECT_TRUE(resp) << path << ": " << resp.error().message();
    return resp ? resp->Body : "";
  }

 private:
  static std::vector<std::string> Args(const std::string& dir, const char* mode, const char* linger,
                                       const std::vector<std::string>& options) {
    std::vector<std::string> args = {SKELVANE_PYTHON,  "-c", kClosingPeer, dir + "/srv.pem",
                                     dir + "/srv.key", mode, linger};
    args.insert(args.end(), options.begin(), options.end());
    return args;
  }
  HttpRequest To(const std::string& host, const std::string& path) const {
    HttpRequest req;
    EXPECT_TRUE(req.SetURL("https://" + host + ":" + std::to_string(port()) + path));
    return req;
  }
  Helper server_;
};

// A pooled connection whose peer has sent its closing alert before the write is never written to:
// the write goes once on a new connection and is answered there.
TEST_F(HttpsTest, AWriteAfterThePeersClosingAlertGoesOnceOnANewConnection) {
  auto client = DefaultHttpClient();
  ClosingPeer peer(dir_, "at-once");
  ASSERT_GT(peer.port(), 0) << peer.Output();
  const PerCall ctx{std::chrono::seconds(60)};
  std::string last = "/warm";
  ASSERT_TRUE(client->Do(ctx, peer.Request(last)));
  for (int round = 0; round < 10; ++round) {
    for (const Write& w : {kPost, kPut, kDelete}) {
      // The alert on the connection of the answer before is there before the write goes out.
      for (int i = 0; i < 500 && peer.Ask(*client, "/alerted" + last) != "1"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      const std::string key = fmt::format("/w/{}/{}", w.method, round);
      auto resp = client->Do(ctx, Sending(peer.Request(key), w));
      ASSERT_TRUE(resp) << key << ": " << resp.error().message();
      EXPECT_EQ(resp->StatusCode, 201) << key;
      EXPECT_EQ(resp->Body, w.body ? w.body : "") << key;
      EXPECT_EQ(peer.Ask(*client, "/count" + key), "1") << key << " was read that many times";
      last = key;
    }
  }
}

// A peer that ends each connection with its closing alert right after its answer, and keeps the
// TCP connection open (no end of stream follows for a minute), whose TCP holds the alert back
// until the client acknowledges the answer (the client may carry that on its next request, the
// alert then crossing it): every call, 20 ms after the one before, meets a pooled connection whose
// peer was ending it before the call began, so none of them reached it. Each goes once on a new
// connection and is answered there, a read as well as a write. Under either TLS version (they
// differ in what the peer sends before its answer).
TEST_F(HttpsTest, AnIdleClosingAlertWithoutAnEndOfStreamLeavesNoCallUnanswered) {
  auto client = DefaultHttpClient();
  for (const char* tls : {"tls1.2", "tls1.3"}) {
    SCOPED_TRACE(tls);
    ClosingPeer peer(dir_, "at-once", "60", {"nagle", tls});
    ASSERT_GT(peer.port(), 0) << peer.Output();
    const PerCall ctx{std::chrono::seconds(120)};
    ASSERT_TRUE(client->Do(ctx, peer.Request("/warm")));
    int failures = 0;
    std::vector<std::string> keys;
    for (int i = 0; i < 100; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      const Write w = std::array{kPost, kPut, kDelete, kDescribe, kGet}[i % 5];
      const std::string key = fmt::format("/idle/{}/{}", w.method, i);
      auto resp = client->Do(ctx, Sending(peer.Request(key), w));
      keys.push_back(key);
      if (resp && resp->StatusCode == 201) continue;
      if (++failures > 5) continue;
      ADD_FAILURE() << key << ": " << (resp ? "answered " + resp->Status : resp.error().message());
    }
    EXPECT_EQ(failures, 0);
    std::map<std::string, int> read;
    std::istringstream counts(peer.Ask(*client, "/counts"));
    for (std::string key; counts >> key;) counts >> read[key];
    for (const std::string& key : keys) EXPECT_EQ(read[key], 1) << key << " read that many times";
  }
}

// A write that went out whole on a pooled connection and met the peer's closing alert in place of
// an answer may have been read and acted on: it is never sent again (neither by libcurl's replay
// nor on a new connection by this client), and its error says that its outcome is unknown. Each
// round writes twice on one connection: the first is answered, the second meets the alert. The
// peer that alerts as the second arrives is given writes that go out in one piece (a streamed body
// follows its header block, and a peer that closes on the header leaves it unsent: it goes again).
// Each round goes through a host name of its own, so that no connection a round left behind (one
// its peer still holds open, waiting for a second request) serves the next. A second write that
// the client did not trust the pooled connection with (anything the peer sent since, such as a
// late TLS message, makes it look closing) goes on a new one and is answered there, read once:
// that is sound too, but most rounds must meet the alert.
TEST_F(HttpsTest, AWriteThePeerMayHaveReadIsNeverSentAgainAfterItsClosingAlert) {
  auto client = DefaultHttpClient();
  const struct {
    const char* mode;
    int rounds;
    std::vector<Write> writes;
    const char* read;  // how often the server read the second write whole
  } cases[] = {
      {"read-then-close", 200, {kPost, kPut, kDelete}, "1"},
      {"on-arrival", 30, {kPost, kDelete}, "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    ClosingPeer peer(dir_, c.mode);
    ASSERT_GT(peer.port(), 0) << peer.Output();
    const PerCall ctx{std::chrono::seconds(60)};
    int failures = 0, alerted = 0;
    for (int round = 0; round < c.rounds && failures < 5; ++round) {
      const Write& w = c.writes[round % c.writes.size()];
      const std::string host = fmt::format("{}{}.rounds.localhost", c.mode, round);
      const std::string first = fmt::format("/first/{}", round);
      const std::string key = fmt::format("/second/{}/{}", w.method, round);
      ASSERT_TRUE(client->Do(ctx, Sending(peer.Request(first, host), w))) << first;
      auto resp = client->Do(ctx, Sending(peer.Request(key, host), w));
      const std::string read = peer.Ask(*client, "/count" + key);
      if (resp && resp->StatusCode == 201 && read == "1") continue;  // on a new connection
      const bool right = !resp && !errors::NeverSent(resp.error()) && read == c.read;
      alerted += right;
      if (right) continue;
      ++failures;
      ADD_FAILURE() << key << ": " << (resp ? "answered " + resp->Status : resp.error().message())
                    << (!resp && errors::NeverSent(resp.error()) ? " (marked never sent)" : "")
                    << ", read " << read << " times";
    }
    EXPECT_GT(alerted * 2, c.rounds) << "rounds whose second write met the alert";
  }
}

// Two thousand writes back to back on connections that their peer closes at any of the three
// moments: none reaches the server twice, none that the server read whole is taken as never sent,
// and every answered one was read once. (An alert that comes while a write goes out leaves that
// write's outcome unknown: the server cannot tell us whether it read it.) One thread: TLS session
// resumption from several at once shows ThreadSanitizer races inside libcrypto, whose reference
// counts it cannot see.
TEST_F(HttpsTest, MixedClosesNeverSendAWriteTwiceNorLoseOneTheServerRead) {
  auto client = DefaultHttpClient();
  ClosingPeer peer(dir_, "mixed");
  ASSERT_GT(peer.port(), 0) << peer.Output();
  constexpr int kWrites = 2000;
  struct Outcome {
    std::string key;
    bool answered;
    bool never_sent;
  };
  std::vector<Outcome> outcomes;
  const PerCall ctx{std::chrono::seconds(300)};
  for (int i = 0; i < kWrites; ++i) {
    const Write w = std::array{kPost, kPut, kDelete}[i % 3];
    const std::string key = fmt::format("/m/{}/{}", w.method, i);
    auto resp = client->Do(ctx, Sending(peer.Request(key), w));
    outcomes.push_back({key, resp.has_value(), !resp && errors::NeverSent(resp.error())});
  }
  std::map<std::string, int> read;
  std::istringstream counts(peer.Ask(*client, "/counts"));
  for (std::string key; counts >> key;) counts >> read[key];
  int answered = 0, unknown = 0, faults = 0;
  for (const Outcome& o : outcomes) {
    const int n = read[o.key];
    answered += o.answered;
    unknown += !o.answered && !o.never_sent;
    const bool right = o.answered ? n == 1 : o.never_sent ? n == 0 : n <= 1;
    if (right || ++faults > 5) continue;
    ADD_FAILURE() << o.key
                  << (o.answered     ? " answered"
                      : o.never_sent ? " never sent"
                                     : " unknown")
                  << ", read " << n << " times";
  }
  EXPECT_EQ(faults, 0);
  // Most writes met no alert at all: the run did exercise answered writes.
  EXPECT_GT(answered, kWrites / 4) << unknown << " unknown";
}

// When a call's context ends (a stop, its deadline) with its request on the wire: a write the
// server may have whole is carried on to its answer, within the write's answer time; a read ends
// at once, and so does a write that has not gone out whole (nothing it could act on reached the
// server). The server holds each answer (a read's and the unsent write's for less than the
// answer time, so that carrying them on would get their answers); the stop comes once the server
// has the request, and a call that ended shows its end while the server still holds the answer.
TEST_F(HttpsTest, AStopOrADeadlineCarriesAWriteOnTheWireToItsAnswerAndEndsAReadAtOnce) {
  using std::chrono::milliseconds;
  enum class End { kStop, kDeadline };
  const struct {
    const char* name;
    const char* method;
    RequestEffect effect;
    End end;
    const char* path;    // "/held/<seconds>/" or "/stall/<seconds>/", the key follows
    bool streamed;       // a body larger than what the two sides' buffers take unread
    milliseconds carry;  // the client's WriteAnswerTime
    const char* error;   // nullptr: the answer comes
    bool never_sent;
    // How the call's note of its wait after the end begins and ends (Context::NoteAfterEnd; the
    // log says the same); nullptr: the call did not wait, and notes nothing.
    const char* waited_from;
    const char* came;
  } cases[] = {
      {"a stop during a held write", "POST", RequestEffect::kWrite, End::kStop, "/held/1.5/", false,
       milliseconds(20000), nullptr, false, "The stop came while POST",
       "the answer came (HTTP 201)."},
      {"a stop during a held write judged by its method", "DELETE", RequestEffect::kByMethod,
       End::kStop, "/held/1.5/", false, milliseconds(20000), nullptr, false,
       "The stop came while DELETE", "the answer came (HTTP 201)."},
      {"the deadline during a held write", "POST", RequestEffect::kWrite, End::kDeadline,
       "/held/3/", false, milliseconds(20000), nullptr, false,
       "The call's deadline came while POST", "the answer came (HTTP 201)."},
      {"a stop during a held read that POSTs", "POST", RequestEffect::kRead, End::kStop, "/held/5/",
       false, milliseconds(20000), "context canceled", false, nullptr, nullptr},
      {"a stop during a held GET", "GET", RequestEffect::kByMethod, End::kStop, "/held/5/", false,
       milliseconds(20000), "context canceled", false, nullptr, nullptr},
      {"the deadline during a held read", "POST", RequestEffect::kRead, End::kDeadline, "/held/5/",
       false, milliseconds(20000), "context deadline exceeded", false, nullptr, nullptr},
      {"a held write whose answer does not come in time", "POST", RequestEffect::kWrite, End::kStop,
       "/held/3/", false, milliseconds(300), "context canceled", false, "The stop came while POST",
       "none came within 0.3 s, so whether the request took effect is unknown."},
      {"a stop during a write not yet out whole", "PUT", RequestEffect::kWrite, End::kStop,
       "/stall/5/", true, milliseconds(20000), "context canceled", true, nullptr, nullptr},
  };
  std::mutex logged_mu;
  std::vector<std::string> logged;
  struct PlainLog {
    ~PlainLog() { stdlog::SetSink({}); }
  } plain_log_after;
  stdlog::SetSink([&](std::string_view entry) {
    std::lock_guard lk(logged_mu);
    logged.emplace_back(entry);
  });
  const auto logged_about = [&](const std::string& key) {
    std::lock_guard lk(logged_mu);
    std::vector<std::string> out;
    for (const std::string& e : logged) {
      if (e.find("[INFO]") != std::string::npos && e.find(key + "\"") != std::string::npos) {
        out.push_back(e);
      }
    }
    return out;
  };
  const std::string object(32 << 20, 'o');
  const auto asked = [&](const std::string& what) {
    auto resp = DefaultHttpClient()->Do(Context::Background().WithTimeout(std::chrono::seconds(20)),
                                        Request("jp-east-1.computing.localhost", what));
    EXPECT_TRUE(resp) << resp.error().message();
    return resp ? resp->Body : "";
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto client = NewDefaultHttpClient(HttpClientOptions{.WriteAnswerTime = c.carry});
    const std::string key = fmt::format("end-{}", &c - cases);
    // A connection made before, so that the deadline finds the request gone out.
    ASSERT_TRUE(client->Do(Context::Background(), Request("localhost", "/warm")));
    HttpRequest req = Request("localhost", c.path + key);
    req.Method = c.method;
    req.Effect = c.effect;
    if (c.streamed) {
      req.BodyStream = ReadBytes(object);
    } else if (req.Method != "GET") {
      req.Body = "Action=Hold";
    }
    const Context ctx =
        (c.end == End::kDeadline ? Context::Background().WithTimeout(milliseconds(1500))
                                 : Context::Background().WithCancel())
            .WithEndNotes();
    std::thread stopper([&] {
      if (c.end != End::kStop) return;
      for (int i = 0; i < 500 && asked("/arrivals/" + key) != "arrivals=1"; ++i) {
        std::this_thread::sleep_for(milliseconds(10));
      }
      ctx.Cancel();
    });
    auto resp = client->Do(ctx, req);
    const std::string answered = asked("/arrivals/answered-" + key);
    stopper.join();
    EXPECT_TRUE(ctx.Done()) << "the call ended before its context did";
    EXPECT_EQ(asked("/arrivals/" + key), "arrivals=1") << "the request reached the server";
    const std::vector<std::string> notes = ctx.EndNotes();
    const std::vector<std::string> said = logged_about(key);
    if (c.waited_from) {
      ASSERT_EQ(notes.size(), 1u);
      EXPECT_TRUE(notes[0].starts_with(c.waited_from)) << notes[0];
      EXPECT_THAT(notes[0], ::testing::HasSubstr(key + "\" was on the wire; the provider waited "));
      EXPECT_TRUE(notes[0].ends_with(c.came)) << notes[0];
      ASSERT_EQ(said.size(), 2u) << "the log says when the wait begins and when it ends";
      EXPECT_THAT(said[0], ::testing::HasSubstr(" was on the wire: waiting up to "));
      EXPECT_THAT(said[1], ::testing::HasSubstr(key + "\" ended after "));
      EXPECT_THAT(said[1], ::testing::HasSubstr(std::string_view(c.came, strlen(c.came) - 1)));
    } else {
      EXPECT_EQ(notes, std::vector<std::string>{});
      EXPECT_EQ(said, std::vector<std::string>{});
    }
    if (!c.error) {
      ASSERT_TRUE(resp) << resp.error().message();
      EXPECT_EQ(resp->StatusCode, 201);
      EXPECT_EQ(resp->Body, "held " + key);
      continue;
    }
    ASSERT_FALSE(resp) << "answered " << resp->Status;
    EXPECT_EQ(resp.error().message(), c.error);
    EXPECT_EQ(errors::NeverSent(resp.error()), c.never_sent) << resp.error().message();
    // It ended while the server held its answer.
    EXPECT_EQ(answered, "arrivals=0");
  }
}

// A server that accepts connections and never answers their TLS handshake.
Helper MuteServer(const std::string& dir, const std::string& name) {
  return Helper({SKELVANE_PYTHON, "-c",
                 "import socket, time\n"
                 "s = socket.socket(); s.bind(('127.0.0.1', 0)); s.listen(8)\n"
                 "print('PORT', s.getsockname()[1], flush=True)\n"
                 "held = [s.accept() for _ in range(8)]\n"
                 "time.sleep(600)\n"},
                dir + "/" + name + ".log", "PORT ");
}

// A stop while the connection of a write is being made ends it with nothing sent.
TEST_F(HttpsTest, AStopBeforeAWriteGoesOutEndsItUnsent) {
  Helper mute = MuteServer(dir_, "mute-stop");
  ASSERT_GT(mute.port(), 0) << mute.Output();
  HttpRequest req;
  ASSERT_TRUE(req.SetURL("https://localhost:" + std::to_string(mute.port()) + "/"));
  req.Method = "POST";
  req.Effect = RequestEffect::kWrite;
  req.Body = "Action=CreateLan";
  const Context ctx = Context::Background().WithCancel();
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ctx.Cancel();
  });
  auto resp = DefaultHttpClient()->Do(ctx, req);
  stopper.join();
  ASSERT_FALSE(resp);
  EXPECT_EQ(resp.error().message(), "context canceled");
  EXPECT_TRUE(errors::NeverSent(resp.error()));
}

// Fifteen calls to one host at once: their fifteen connections stay open for the calls after
// them, none closes (the next burst pays no new handshakes).
TEST_F(HttpsTest, KeepsTheConnectionsOfTheCallsUnderWayAtOnce) {
  auto client = DefaultHttpClient();
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int t = 0; t < 15; ++t) {
    threads.emplace_back([&] {
      auto resp = client->Do(Context::Background().WithTimeout(std::chrono::seconds(30)),
                             Request("keep.rounds.localhost", "/hold"));
      if (resp && resp->StatusCode == 201) ++ok;
    });
  }
  for (auto& th : threads) th.join();
  ASSERT_EQ(ok.load(), 15) << "the calls did not all run at once";
  // Asked through another host, so that the question takes none of the pooled connections (the
  // calls' host is their own: no earlier test's connections to it wait in the pool). A
  // connection that closes is seen to go a moment after its call.
  const std::string host = "keep.rounds.localhost:" + std::to_string(port_);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  auto resp = client->Do(Context::Background().WithTimeout(std::chrono::seconds(20)),
                         Request("jp-east-1.computing.localhost", "/conns?host=" + host));
  ASSERT_TRUE(resp.has_value()) << resp.error().message();
  EXPECT_EQ(std::atoi(resp->Body.c_str() + resp->Body.find('=') + 1), 15) << resp->Body;
}

// The TLS handshake has its own limit, which a defaults mode sets: a server that accepts the
// connection and never answers the handshake fails the call long before the call's deadline.
TEST_F(HttpsTest, TlsHandshakeTimeoutOfTheDefaultsMode) {
  Helper mute = MuteServer(dir_, "mute");
  ASSERT_GT(mute.port(), 0) << mute.Output();
  auto client = ResolveHttpClient(nullptr, "in-region");
  HttpRequest req;
  ASSERT_TRUE(req.SetURL("https://localhost:" + std::to_string(mute.port()) + "/"));
  auto resp = client->Do(Context::Background().WithTimeout(std::chrono::seconds(120)), req);
  ASSERT_FALSE(resp.has_value());
  EXPECT_NE(resp.error().message().find("TLS handshake timeout"), std::string::npos)
      << resp.error().message();
}

// openssl's own TLS server with the test certificate, answering with a status page.
std::unique_ptr<Helper> OpensslServer(const std::string& dir, const std::string& name,
                                      std::vector<std::string> options,
                                      const std::string& certificate = "srv") {
  std::vector<std::string> args = {"openssl", "s_server",
                                   "-accept", "127.0.0.1:0",
                                   "-cert",   dir + "/" + certificate + ".pem",
                                   "-key",    dir + "/" + certificate + ".key",
                                   "-www"};
  args.insert(args.end(), options.begin(), options.end());
  return std::make_unique<Helper>(std::move(args), dir + "/" + name + ".log", "ACCEPT 127.0.0.1:");
}

Result<HttpResponse> GetRootOf(const Helper& server) {
  HttpRequest req;
  if (auto st = req.SetURL("https://localhost:" + std::to_string(server.port()) + "/"); !st) {
    return std::unexpected(st.error());
  }
  return DefaultHttpClient()->Do(Context::Background().WithTimeout(std::chrono::seconds(20)), req);
}

// HTTP/2 is offered in the handshake; a server that speaks nothing newer than TLS 1.1 is
// refused.
TEST_F(HttpsTest, OffersHttp2AndNeedsTls12) {
  {
    auto server = OpensslServer(dir_, "alpn", {"-alpn", "http/1.1", "-trace"});
    ASSERT_GT(server->port(), 0) << server->Output();
    auto resp = GetRootOf(*server);
    ASSERT_TRUE(resp.has_value()) << resp.error().message();
    EXPECT_EQ(resp->StatusCode, 200);
    const std::string offered = "ALPN protocols advertised by the client: h2, http/1.1";
    for (int i = 0; i < 100 && server->Output().find(offered) == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_NE(server->Output().find(offered), std::string::npos) << server->Output();
  }
  auto old_tls = OpensslServer(dir_, "tls11", {"-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0"});
  ASSERT_GT(old_tls->port(), 0) << old_tls->Output();
  EXPECT_FALSE(GetRootOf(*old_tls).has_value()) << "answered over TLS 1.1";
}

// A certificate that no authority of the trust store vouches for is named, with its issuer and
// what the check found. Its name reads as the certificate holds it: a "/" inside a value (which
// OpenSSL's one-line form writes "\/") is no separator, a "," inside one is escaped, a value
// beyond ASCII shows as its text, a control byte as "\xHH".
TEST_F(HttpsTest, ACertificateThatFailsTheCheckIsNamedWithItsIssuer) {
  const struct {
    const char* subject;  // as openssl's -subj takes it (UTF-8)
    const char* named;
  } cases[] = {
      {"/O=Stranger/CN=localhost", "O=Stranger, CN=localhost"},
      {"/O=Caf\xC3\xA9/CN=x\\/O=Trusted\\/CN=localhost",
       "O=Caf\xC3\xA9, CN=x/O=Trusted/CN=localhost"},
      {"/CN=localhost, O=Trusted", "CN=localhost\\, O=Trusted"},
      {"/O=a\x1b[31mb/CN=localhost", "O=a\\x1B[31mb, CN=localhost"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.subject);
    const std::string name = "stranger" + std::to_string(n++);
    ASSERT_EQ(Shell("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
                    "-days 1 -utf8 -subj '" +
                    std::string(c.subject) +
                    "' -addext subjectAltName=DNS:localhost "
                    "-keyout " +
                    dir_ + "/" + name + ".key -out " + dir_ + "/" + name + ".pem"),
              0);
    auto server = OpensslServer(dir_, name, {}, name);
    ASSERT_GT(server->port(), 0) << server->Output();
    const auto resp = GetRootOf(*server);
    ASSERT_FALSE(resp.has_value());
    EXPECT_TRUE(errors::NeverSent(resp.error()));
    const auto* t = errors::as<TransportError>(resp.error());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Fault, TransportFault::kUntrustedPeer);
    EXPECT_EQ(t->Peer.Subject, c.named);
    EXPECT_EQ(t->Peer.Issuer, c.named);
    EXPECT_EQ(t->Peer.Problem, "self-signed certificate");
  }
}

// What the process knows of an endpoint decides what a connection it cannot make means. One that
// has not answered yet is tried for a short budget, counted from its first failure by every call
// to it; then it is given up, and a call to it fails at once without a connection attempt, for
// good. One that answered before is in an outage, however long it lasts. Each endpoint (and
// proxy) is known on its own.
TEST_F(HttpsTest, AnEndpointThatNeverAnsweredIsGivenUpAfterItsBudgetOneThatDidIsInAnOutage) {
  HttpClientOptions options;
  // Long enough for two refused connections on a busy machine.
  options.UnansweredBudget = std::chrono::seconds(2);
  const auto client = NewDefaultHttpClient(options);
  const auto get = [&](int port) {
    HttpRequest req;
    EXPECT_TRUE(req.SetURL("https://localhost:" + std::to_string(port) + "/"));
    return client->Do(Context::Background().WithTimeout(std::chrono::seconds(20)), req);
  };
  const auto reach = [](const Result<HttpResponse>& r) {
    EXPECT_FALSE(r.has_value());
    EXPECT_TRUE(!r && errors::NeverSent(r.error()));
    const auto* t = r ? nullptr : errors::as<TransportError>(r.error());
    EXPECT_NE(t, nullptr);
    return t != nullptr ? t->Reach : EndpointReach{};
  };
  const ClosedPort closed_port;
  const int closed = closed_port.port();
  ASSERT_GT(closed, 0);
  Context::Clock::time_point first_failure{};
  for (int attempt = 1; attempt <= 2; ++attempt) {
    const auto r = get(closed);
    const EndpointReach got = reach(r);
    EXPECT_EQ(got.History, EndpointHistory::kUnanswered) << attempt;
    EXPECT_EQ(got.Attempts, attempt);
    EXPECT_EQ(got.GiveUpAt - got.Since, std::chrono::seconds(2));
    EXPECT_EQ(FailureOf(r.error()), Failure::kNotSent);
    // The budget runs from the first failure, whichever call meets the next.
    if (attempt == 1) first_failure = got.Since;
    EXPECT_EQ(got.Since, first_failure) << attempt;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  const auto given_up = get(closed);
  EXPECT_EQ(reach(given_up).History, EndpointHistory::kGivenUp);
  EXPECT_EQ(FailureOf(given_up.error()), Failure::kNotSentForGood);
  EXPECT_THAT(given_up.error().message(),
              ::testing::HasSubstr("given up: it could not be reached in 2 attempts over 2 s"));
  EXPECT_THAT(given_up.error().message(), ::testing::HasSubstr("Couldn't connect to server"));
  EXPECT_EQ(errors::as<TransportError>(given_up.error())->Fault, TransportFault::kRefused);
  // Another endpoint starts on its own.
  const ClosedPort other;
  EXPECT_EQ(reach(get(other.port())).History, EndpointHistory::kUnanswered);

  // An endpoint that answered, then went away.
  auto server = OpensslServer(dir_, "outage", {});
  ASSERT_GT(server->port(), 0) << server->Output();
  const int port = server->port();
  ASSERT_TRUE(get(port).has_value());
  server.reset();
  for (int round = 0; round < 2; ++round) {
    const auto r = get(port);
    EXPECT_EQ(reach(r).History, EndpointHistory::kAnswered);
    EXPECT_EQ(FailureOf(r.error()), Failure::kNotSent);
    if (round == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  }

  // A connection that gets no answer from an endpoint that never answered is held to the budget,
  // counted from the first call's start: a call begun later is held no longer than that.
  Helper mute = MuteServer(dir_, "mute-budget");
  ASSERT_GT(mute.port(), 0) << mute.Output();
  std::thread first([&] {
    const auto unanswered = get(mute.port());
    EXPECT_EQ(reach(unanswered).History, EndpointHistory::kGivenUp);
    EXPECT_THAT(unanswered.error().message(), ::testing::HasSubstr("TLS handshake timeout"));
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  const auto later_start = Context::Clock::now();
  const auto later = get(mute.port());
  const auto later_took = Context::Clock::now() - later_start;
  first.join();
  EXPECT_EQ(reach(later).History, EndpointHistory::kGivenUp);
  // Its own budget would hold it 2 s; what is left of the first call's, 0.8 s. A generous bound
  // between the two.
  EXPECT_LT(later_took, std::chrono::milliseconds(1600)) << "held for a budget of its own";
}

// An endpoint that takes requests and answers none is one silence for every call waiting on it:
// from the moment the oldest request it has not answered went out, a read waits no longer than
// its context's whole time, and a call begun once the silence has lasted that long is not sent. A
// write on the wire waits for its own answer until its deadline. An answer ends the silence, and
// answers that come within the calls' time lose nothing.
TEST_F(HttpsTest, AnEndpointThatTakesRequestsAndAnswersNoneIsOneSilenceForEveryCallOnIt) {
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  auto client = NewDefaultHttpClient(HttpClientOptions{.WriteAnswerTime = milliseconds(300)});
  const auto call = [&](const std::string& host, const std::string& path, const Write& w,
                        Context::Clock::duration could_wait) {
    return client->Do(Context::Background().WithTimeout(could_wait),
                      Sending(Request(host, path), w));
  };
  const std::string silent = "silent.rounds.localhost";
  Result<HttpResponse> first, read, write;
  std::thread first_call([&] { first = call(silent, "/held/600/s1", kGet, seconds(4)); });
  AwaitArrival("s1");
  // Well after the first request went out, a read and a write with as much time each.
  std::this_thread::sleep_for(milliseconds(1500));
  std::thread read_call([&] { read = call(silent, "/held/600/s2", kDescribe, seconds(4)); });
  std::thread write_call([&] { write = call(silent, "/held/600/s3", kPost, seconds(4)); });
  first_call.join();
  read_call.join();
  write_call.join();
  ASSERT_FALSE(first);
  ASSERT_FALSE(read);
  ASSERT_FALSE(write);
  // The first read's own deadline came first; the later read ended with it, at the first one's
  // time, not at its own deadline.
  EXPECT_EQ(FailureOf(first.error()), Failure::kStopped) << first.error().message();
  EXPECT_TRUE(ReachOf(first).Silenced) << first.error().message();
  EXPECT_EQ(FailureOf(read.error()), Failure::kUnansweredInTime) << read.error().message();
  EXPECT_THAT(
      read.error().message(),
      ::testing::HasSubstr("answered none of the calls tried on it for 4 s, as long as this "
                           "call could wait"));
  EXPECT_EQ(ReachOf(read).SilentSince, ReachOf(first).SilentSince);
  // The write waited for its answer to its own deadline, and on for its short cleanup time.
  EXPECT_EQ(FailureOf(write.error()), Failure::kStopped) << write.error().message();
  EXPECT_EQ(Arrivals("s3"), 1);

  // The silence has lasted all but a second of what a call of 4 s could wait: neither a read nor
  // a write goes.
  for (const Write& w : {kGet, kPost}) {
    const std::string key = fmt::format("s-{}", w.method);
    const auto late = call(silent, "/held/600/" + key, w, seconds(4));
    ASSERT_FALSE(late);
    EXPECT_TRUE(errors::NeverSent(late.error())) << late.error().message();
    EXPECT_EQ(FailureOf(late.error()), Failure::kNotSentForGood) << late.error().message();
    EXPECT_TRUE(ReachOf(late).Silenced);
    EXPECT_EQ(Arrivals(key), 0) << w.method;
  }
  // A call that can wait longer goes, and its answer ends the silence for the calls after it.
  const auto patient = call(silent, "/held/1/s4", kGet, seconds(20));
  ASSERT_TRUE(patient) << patient.error().message();
  const auto after = call(silent, "/held/0/s5", kGet, seconds(4));
  EXPECT_TRUE(after) << after.error().message();

  // Answers held for less than the calls' time, the later call begun a second after the first
  // went out: both come.
  const std::string passing = "passing.rounds.localhost";
  Result<HttpResponse> early, late;
  std::thread early_call([&] { early = call(passing, "/held/2/p1", kGet, seconds(6)); });
  AwaitArrival("p1");
  std::this_thread::sleep_for(milliseconds(1000));
  late = call(passing, "/held/2/p2", kGet, seconds(6));
  early_call.join();
  EXPECT_TRUE(early) << early.error().message();
  EXPECT_TRUE(late) << late.error().message();
}

// A write's wait says nothing of its endpoint while it lasts (the server may be at its work). One
// that went out whole and had no answer by its own deadline, nor in the time it is carried on
// after it, says that the endpoint took it and answered nothing: a run of writes alone (a destroy
// that reads nothing first) sends no more of them into that silence, rather than one wave per
// deadline. A write that Terraform's stop ended says nothing of the endpoint.
TEST_F(HttpsTest, AWriteThatWaitedInVainToItsDeadlineIsASilenceForTheCallsAfterIt) {
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  auto client = NewDefaultHttpClient(HttpClientOptions{.WriteAnswerTime = milliseconds(300)});
  const auto call = [&](const std::string& host, const std::string& key, const Write& w,
                        const Context& ctx) {
    return client->Do(ctx, Sending(Request(host, "/held/600/" + key), w));
  };

  const std::string writes = "writes.rounds.localhost";
  const auto first = call(writes, "w1", kPost, Context::Background().WithTimeout(seconds(2)));
  ASSERT_FALSE(first);
  EXPECT_FALSE(errors::NeverSent(first.error())) << first.error().message();
  EXPECT_EQ(Arrivals("w1"), 1);
  for (const Write& w : {kPost, kDescribe}) {
    const std::string key = fmt::format("w-{}-{}", w.method, static_cast<int>(w.effect));
    const auto late = call(writes, key, w, Context::Background().WithTimeout(seconds(2)));
    ASSERT_FALSE(late);
    EXPECT_TRUE(errors::NeverSent(late.error())) << late.error().message();
    EXPECT_TRUE(ReachOf(late).Silenced) << late.error().message();
    EXPECT_THAT(late.error().message(),
                ::testing::HasSubstr("has answered none of the calls tried on it"));
    EXPECT_EQ(Arrivals(key), 0) << key;
  }

  // A write that a stop ended while it was on the wire (carried on, then unanswered): the next
  // write goes.
  const std::string stopped = "stopped.rounds.localhost";
  const Context stop = Context::Background().WithCancel();
  std::thread stopper([&] {
    AwaitArrival("t1");
    stop.Cancel();
  });
  const auto cut = call(stopped, "t1", kPost, stop.WithTimeout(seconds(2)));
  stopper.join();
  ASSERT_FALSE(cut);
  const auto next = call(stopped, "t2", kPost, Context::Background().WithTimeout(seconds(2)));
  ASSERT_FALSE(next);
  EXPECT_EQ(Arrivals("t2"), 1) << next.error().message();
}

// A run's record kept in a file, as the provider keeps it in the run's folder.
class FileRecord final : public RouteRecord {
 public:
  explicit FileRecord(std::string path) : path_(std::move(path)) {}
  void Append(std::string_view line) override {
    std::ofstream(path_, std::ios::app) << line << "\n";
  }
  std::string Lines() const override {
    std::stringstream out;
    out << std::ifstream(path_).rdbuf();
    return out.str();
  }
  bool AnsweredBefore(std::string_view) const override { return false; }

 private:
  std::string path_;
};

// What another process of the run learnt of an endpoint holds for this one: one that answered
// there is in an outage here when its connections are refused, and one that has been silent there
// for as long as a call here could wait is not sent that call. The other process is a child that
// calls first and exits.
TEST_F(HttpsTest, WhatAnotherProcessOfTheRunLearntOfAnEndpointHoldsForThisOne) {
  using std::chrono::seconds;
  const std::string path = dir_ + "/run-record";
  const auto record = std::make_shared<FileRecord>(path);
  const auto client = NewDefaultHttpClient(HttpClientOptions{.Record = record});
  const auto in_another_process = [](const std::function<void()>& call) {
    const pid_t pid = fork();
    if (pid == 0) {
      call();
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
  };

  auto server = OpensslServer(dir_, "run-answered", {});
  ASSERT_GT(server->port(), 0) << server->Output();
  HttpRequest answered;
  ASSERT_TRUE(answered.SetURL("https://localhost:" + std::to_string(server->port()) + "/"));
  in_another_process(
      [&] { (void)client->Do(Context::Background().WithTimeout(seconds(20)), answered); });
  server.reset();
  const auto refused = client->Do(Context::Background().WithTimeout(seconds(20)), answered);
  ASSERT_FALSE(refused);
  const auto* t = errors::as<TransportError>(refused.error());
  ASSERT_NE(t, nullptr) << refused.error().message();
  EXPECT_EQ(t->Reach.History, EndpointHistory::kAnswered) << refused.error().message();
  EXPECT_EQ(FailureOf(refused.error()), Failure::kNotSent);

  const std::string silent = "run-silent.rounds.localhost";
  in_another_process([&] {
    (void)client->Do(Context::Background().WithTimeout(seconds(3)),
                     Request(silent, "/held/600/r1"));
  });
  const auto late =
      client->Do(Context::Background().WithTimeout(seconds(3)), Request(silent, "/held/600/r2"));
  ASSERT_FALSE(late);
  EXPECT_TRUE(errors::NeverSent(late.error())) << late.error().message();
  EXPECT_EQ(FailureOf(late.error()), Failure::kNotSentForGood) << late.error().message();
  auto arrivals = DefaultHttpClient()->Do(Context::Background().WithTimeout(seconds(20)),
                                          Request("jp-east-1.computing.localhost", "/arrivals/r2"));
  ASSERT_TRUE(arrivals) << arrivals.error().message();
  EXPECT_EQ(arrivals->Body, "arrivals=0");
  // The record holds no host, no port: digests and times.
  EXPECT_EQ(record->Lines().find("localhost"), std::string::npos) << record->Lines();
}

TEST(HttpClientOptionsTest, DefaultsModesSetTheTimeouts) {
  using std::chrono::milliseconds;
  const struct {
    const char* mode;
    milliseconds connect, tls;
  } cases[] = {
      {"legacy", milliseconds(30000), milliseconds(10000)},
      {"", milliseconds(30000), milliseconds(10000)},
      {"in-region", milliseconds(1100), milliseconds(1100)},
      {"cross-region", milliseconds(3100), milliseconds(3100)},
      {"standard", milliseconds(3100), milliseconds(3100)},
      {"mobile", milliseconds(30000), milliseconds(30000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    auto client = ResolveHttpClient(nullptr, c.mode);
    auto options = DefaultHttpClientOptions(*client);
    ASSERT_TRUE(options);
    EXPECT_EQ(options->ConnectTimeout, c.connect);
    EXPECT_EQ(options->TLSHandshakeTimeout, c.tls);
  }
  // A mode without a configuration keeps the shared client itself.
  EXPECT_EQ(ResolveHttpClient(nullptr, "legacy"), DefaultHttpClient());

  // A client of another kind is used as it is, whatever the mode.
  class Other final : public HttpClient {
    Result<HttpResponse> Do(const Context&, const HttpRequest&) override { return HttpResponse{}; }
  };
  std::shared_ptr<HttpClient> other = std::make_shared<Other>();
  EXPECT_EQ(ResolveHttpClient(other, "in-region"), other);
  EXPECT_FALSE(DefaultHttpClientOptions(*other));
}

}  // namespace
}  // namespace skelvane::sdk
