// An HTTPS round trip against a small local TLS server with a CA made for the test.
#include "sdk/runtime/http.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace skelvane::sdk {
namespace {

namespace fs = std::filesystem;

constexpr const char* kServer = R"PY(
import http.server, ssl, sys, time
class H(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def reply(self):
        n = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(n) if n else b""
        if self.path == "/slow":
            time.sleep(5)
        out = ("%s %s port=%d ct=%s body=%s" % (self.command, self.path, self.client_address[1],
               self.headers.get("Content-Type"), body.decode())).encode()
        self.send_response(201)
        self.send_header("X-Amzn-Requestid", "rid-1")
        self.send_header("Content-Length", str(len(out)))
        self.end_headers()
        self.wfile.write(out)
    do_GET = do_POST = do_PUT = do_DELETE = reply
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

class HttpsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/skelvane-https-XXXXXX";
    dir_ = mkdtemp(tmpl);
    const std::string d = dir_;
    std::ofstream(d + "/ext") << "subjectAltName=DNS:localhost,DNS:jp-east-1.computing.localhost\n";
    std::ofstream(d + "/server.py") << kServer;
    ASSERT_EQ(Shell("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=test-ca -keyout " +
                    d + "/ca.key -out " + d + "/ca.pem"),
              0);
    ASSERT_EQ(Shell("openssl req -newkey rsa:2048 -nodes -subj /CN=localhost -keyout " + d +
                    "/srv.key -out " + d + "/srv.csr"),
              0);
    ASSERT_EQ(Shell("openssl x509 -req -days 1 -in " + d + "/srv.csr -CA " + d + "/ca.pem -CAkey " +
                    d + "/ca.key -CAcreateserial -extfile " + d + "/ext -out " + d + "/srv.pem"),
              0);
    std::vector<std::string> args = {"python3", d + "/server.py", d + "/srv.pem", d + "/srv.key",
                                     d + "/port"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ASSERT_EQ(posix_spawnp(&pid_, "python3", nullptr, nullptr, argv.data(), environ), 0);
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

  auto slow = client->Do(Context::Background().WithTimeout(std::chrono::milliseconds(200)),
                         Request("localhost", "/slow"));
  ASSERT_FALSE(slow.has_value());
  EXPECT_EQ(slow.error().message(), "context deadline exceeded");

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

}  // namespace
}  // namespace skelvane::sdk
