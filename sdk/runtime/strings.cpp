#include "sdk/runtime/strings.h"

#include <cxxabi.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/os.h"

namespace skelvane::sdk {

std::string Quoted(std::string_view text) {
  if (text.size() <= kQuotedBytes) return std::string(text);
  std::size_t cut = kQuotedBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "...";
}
namespace {
char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
int HexVal(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
constexpr char kHex[] = "0123456789ABCDEF";
}  // namespace

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Names compared are mostly written alike ("Content-Type" against "Content-Type"): eight
  // equal bytes at a time are passed over, the case folded only where bytes differ.
  size_t i = 0;
  for (; i + 8 <= a.size(); i += 8) {
    if (std::memcmp(a.data() + i, b.data() + i, 8) == 0) continue;
    for (size_t j = i; j < i + 8; ++j) {
      if (Lower(a[j]) != Lower(b[j])) return false;
    }
  }
  for (; i < a.size(); ++i) {
    if (a[i] != b[i] && Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

std::string ToLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Lower(c);
  return out;
}

std::optional<std::string> PercentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    const std::size_t pct = s.find('%');
    out.append(s.substr(0, pct));
    if (pct == std::string_view::npos) break;
    if (pct + 2 >= s.size()) return std::nullopt;
    const int hi = HexVal(s[pct + 1]), lo = HexVal(s[pct + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    s.remove_prefix(pct + 3);
  }
  return out;
}

std::string EscapePathDefault(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (unsigned char c : path) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
        c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string Base64Encode(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

// HMAC-SHA256 on the digest's own state: EVP_MAC (and HMAC()) duplicate provider contexts and
// allocate for each of them, some dozens of allocations per signature; SHA256_CTX is a plain
// value, copied and run through the same processor-specific block code. The low-level calls are
// deprecated in OpenSSL 3 but stay in its interface.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
static_assert(sizeof(SHA256_CTX) <= 112 && alignof(SHA256_CTX) <= 8);

HmacSha256Stream::HmacSha256Stream(std::string_view key) {
  constexpr std::size_t kBlock = SHA256_CBLOCK;
  unsigned char pad[kBlock] = {};
  if (key.size() > kBlock) {
    SHA256(reinterpret_cast<const unsigned char*>(key.data()), key.size(), pad);
  } else {
    std::memcpy(pad, key.data(), key.size());
  }
  auto* inner = new (inner_) SHA256_CTX;
  auto* outer = new (outer_) SHA256_CTX;
  SHA256_Init(inner);
  SHA256_Init(outer);
  for (auto& b : pad) b ^= 0x36;
  SHA256_Update(inner, pad, kBlock);
  for (auto& b : pad) b ^= 0x36 ^ 0x5c;
  SHA256_Update(outer, pad, kBlock);
  OPENSSL_cleanse(pad, sizeof pad);
}

HmacSha256Stream::~HmacSha256Stream() {
  OPENSSL_cleanse(inner_, sizeof inner_);
  OPENSSL_cleanse(outer_, sizeof outer_);
}

void HmacSha256Stream::Update(std::string_view data) {
  SHA256_Update(reinterpret_cast<SHA256_CTX*>(inner_), data.data(), data.size());
}

std::string HmacSha256Stream::Final() {
  auto* inner = reinterpret_cast<SHA256_CTX*>(inner_);
  auto* outer = reinterpret_cast<SHA256_CTX*>(outer_);
  unsigned char md[SHA256_DIGEST_LENGTH];
  SHA256_Final(md, inner);
  SHA256_Update(outer, md, sizeof md);
  SHA256_Final(md, outer);
  return std::string(reinterpret_cast<char*>(md), sizeof md);
}

std::string HmacSha256(std::string_view key, std::string_view data) {
  HmacSha256Stream mac(key);
  mac.Update(data);
  return mac.Final();
}
#pragma GCC diagnostic pop

std::string Sha256(std::string_view data) {
  unsigned char md[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), md);
  return std::string(reinterpret_cast<char*>(md), sizeof md);
}

std::string HexEncode(std::string_view bytes) {
  static constexpr char kLowerHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += kLowerHex[c >> 4];
    out += kLowerHex[c & 15];
  }
  return out;
}

namespace {
// Bumped in the child of every fork: a batch drawn before the fork is not used after it, so
// parent and child never hand out the same bytes.
std::atomic<unsigned> g_fork_generation{0};

// Random bytes for identifiers, drawn from OpenSSL's generator a batch at a time per thread: a
// draw per identifier costs the generator's lock and a getpid call each time.
bool TakeRandom(unsigned char* out, std::size_t n) {
  static const bool watched = [] {
    return os::OnForkInChild([] { g_fork_generation.fetch_add(1, std::memory_order_relaxed); });
  }();
  struct Batch {
    unsigned char bytes[512];
    std::size_t used = sizeof bytes;
    unsigned generation = 0;
  };
  thread_local Batch batch;
  const unsigned generation = g_fork_generation.load(std::memory_order_relaxed);
  if (!watched || batch.used + n > sizeof batch.bytes || batch.generation != generation) {
    if (RAND_bytes(batch.bytes, sizeof batch.bytes) != 1) return false;
    batch.used = 0;
    batch.generation = generation;
  }
  std::memcpy(out, batch.bytes + batch.used, n);
  batch.used += n;
  return true;
}
}  // namespace

std::optional<std::string> NewUUIDv4() {
  unsigned char b[16];
  if (!TakeRandom(b, sizeof b)) return std::nullopt;
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  static constexpr char kLowerHex[] = "0123456789abcdef";
  std::string out(36, '-');
  std::size_t at = 0;
  for (std::size_t i = 0; i < sizeof b; ++i) {
    if (at == 8 || at == 13 || at == 18 || at == 23) ++at;
    out[at++] = kLowerHex[b[i] >> 4];
    out[at++] = kLowerHex[b[i] & 15];
  }
  return out;
}

std::string TypeNameOf(const std::type_info& type) {
  int status = 0;
  char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string out = (status == 0 && name) ? name : type.name();
  std::free(name);
  return "*" + out;
}

}  // namespace skelvane::sdk
