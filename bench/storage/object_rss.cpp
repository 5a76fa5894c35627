// Peak memory of an object written and read back through the storage client, over HTTP on the
// loopback to a small store started here: the client process's resident set over what the
// caller holds itself (the object's bytes, and in "body" mode the copy the output returns).
// Figures, not a test.
//
//   bench_object_rss [MiB (64)] [body|writer]
//
// "body" reads the object into GetObject's Body; "writer" hands it to a writer that keeps
// nothing (builds without writers measure "body" only).
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "sdk/runtime/retry.h"
#include "sdk/service/storage/api_client.h"
#include "sdk/service/storage/types/objects.h"
#include "sdk/skelvane/credentials.h"
#if __has_include("sdk/service/storage/customizations/object_body.h")
#include "sdk/service/storage/customizations/object_body.h"
#define SKELVANE_HAS_BODY_WRITER 1
#endif

namespace {

using namespace skelvane;
using namespace skelvane::sdk;

// Keeps each object PUT and answers GETs with it; prints its port and process id.
constexpr const char* kStore = R"PY(
import http.server, os
store = {}
class H(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def do_PUT(self):
        store[self.path.split("?")[0]] = self.rfile.read(int(self.headers["Content-Length"]))
        self.send_response(200)
        self.send_header("ETag", "e")
        self.send_header("Content-Length", "0")
        self.end_headers()
    def do_GET(self):
        body = store.get(self.path.split("?")[0], b"")
        self.send_response(200 if body else 404)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *a):
        pass
s = http.server.HTTPServer(("127.0.0.1", 0), H)
print(s.server_address[1], os.getpid(), flush=True)
s.serve_forever()
)PY";

// "VmRSS" or "VmHWM" of this process, in MiB.
double StatusMiB(std::string_view field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(field)) return std::atof(line.c_str() + field.size() + 1) / 1024.0;
  }
  return -1;
}

// Restarts the peak (VmHWM) from the resident set now.
void ResetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

class FixedEndpoint final : public client::EndpointResolver {
 public:
  explicit FixedEndpoint(std::string url) : url_(std::move(url)) {}
  Result<ResolvedEndpoint> ResolveEndpoint(std::string_view region,
                                           const client::EndpointResolverOptions&) const override {
    return ResolvedEndpoint{
        .URL = url_, .SigningRegion = std::string(region), .Source = EndpointSource::kCustom};
  }

 private:
  std::string url_;
};

#ifdef SKELVANE_HAS_BODY_WRITER
struct Discard final : BodyWriter {
  Status Write(std::string_view bytes) override {
    n += bytes.size();
    return {};
  }
  std::size_t n = 0;
};
#endif

int Fail(const char* what, const Error& err) {
  std::fprintf(stderr, "%s: %s\n", what, err.message().c_str());
  return 1;
}

int Run(std::size_t mib, const std::string& mode, int port) {
  storage::Options o;
  o.Region = "jp-east-1";
  Credentials keys;
  keys.AccessKeyID = "AKID";
  keys.SecretAccessKey = "SECRET";
  o.Credentials = std::make_shared<StaticCredentialsProvider>(keys);
  o.Retryer = NopRetryer();
  o.EndpointResolver = std::make_shared<FixedEndpoint>("http://127.0.0.1:" + std::to_string(port));
  const auto client = storage::Client::New(o);
  const Context ctx = Context::Background();

  storage::PutObjectInput put;
  put.Bucket = "rss";
  put.Object = "big";
  put.Body = std::string(mib << 20, 'x');
  const double held = StatusMiB("VmRSS:");
  ResetPeak();
  auto sent = client.PutObject(ctx, &put);
  if (!sent) return Fail("PutObject", sent.error());
  const double put_peak = StatusMiB("VmHWM:");
  put.Body.reset();

  storage::GetObjectInput get;
  get.Bucket = "rss";
  get.Object = "big";
  const double before_get = StatusMiB("VmRSS:");
  ResetPeak();
  std::size_t got = 0;
  double kept = 0;  // what the caller holds afterwards: the output's Body
#ifdef SKELVANE_HAS_BODY_WRITER
  Discard discard;
  if (mode == "writer") {
    auto read = client.GetObject(ctx, &get, {storage::WithBodyWriter(discard)});
    if (!read) return Fail("GetObject", read.error());
    got = discard.n;
  }
#endif
  if (mode == "body") {
    auto read = client.GetObject(ctx, &get);
    if (!read) return Fail("GetObject", read.error());
    got = read->Body ? read->Body->size() : 0;
    kept = static_cast<double>(got) / (1 << 20);
  }
  const double get_peak = StatusMiB("VmHWM:");
  if (got != mib << 20) {
    std::fprintf(stderr, "read %zu bytes of %zu (mode %s)\n", got, mib << 20, mode.c_str());
    return 1;
  }
  std::printf("object %zu MiB, GetObject into %s\n", mib, mode.c_str());
  std::printf("  PutObject: peak %.1f MiB over the %.1f MiB resident with the body held\n",
              put_peak - held, held);
  std::printf(
      "  GetObject: peak %.1f MiB over the %.1f MiB resident before, %.1f MiB of it the "
      "output's Body\n",
      get_peak - before_get, before_get, kept);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
  const std::string mode = argc > 2 ? argv[2] : "body";
  FILE* store = popen(("exec python3 -c '" + std::string(kStore) + "'").c_str(), "r");
  int port = 0, pid = 0;
  if (!store || std::fscanf(store, "%d %d", &port, &pid) != 2) {
    std::fprintf(stderr, "the store did not start\n");
    return 1;
  }
  const int rc = Run(mib, mode, port);
  kill(pid, SIGTERM);
  pclose(store);
  return rc;
}
