/*
 * Serves in-memory bytes as a rewindable body and hashes a body of any kind in chunks. The two
 * meet in the reader contract: a read of zero bytes means the end, and rewinding allows another
 * full pass.
 */
#include "sdk/runtime/body.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace skelvane::sdk {
namespace {

class BytesReader final : public BodyReader {
 public:
  // Keeps a view, not a copy: the bytes must outlive the reader.
  explicit BytesReader(std::string_view bytes) : bytes_(bytes) {}

  std::int64_t Size() const override { return static_cast<std::int64_t>(bytes_.size()); }

  Result<std::size_t> Read(std::span<char> out) override {
    // `pos_` never passes the size, so the subtraction cannot wrap; at the end it gives 0.
    const std::size_t n = std::min(out.size(), bytes_.size() - pos_);
    if (n > 0) std::memcpy(out.data(), bytes_.data() + pos_, n);
    pos_ += n;
    return n;
  }

  Status Rewind() override {
    pos_ = 0;
    return {};
  }

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
};

}  // namespace

std::shared_ptr<BodyReader> ReadBytes(std::string_view bytes) {
  return std::make_shared<BytesReader>(bytes);
}

Result<std::string> Sha256Of(BodyReader& body) {
  // Hashing starts at the first byte even if the body was partly read before.
  if (auto st = body.Rewind(); !st) return std::unexpected(st.error());
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
    return std::unexpected(errors::New("failed to start a SHA-256 digest"));
  }
  std::array<char, 64 * 1024> chunk;
  for (;;) {
    auto n = body.Read(chunk);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    EVP_DigestUpdate(ctx.get(), chunk.data(), *n);
  }
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(ctx.get(), md, &len) != 1) {
    return std::unexpected(errors::New("failed to finish a SHA-256 digest"));
  }
  // Leaves the body at its start, ready to be read again; after a failed read it is not rewound.
  if (auto st = body.Rewind(); !st) return std::unexpected(st.error());
  // The digest is 32 raw bytes, not hex text, and may contain zero bytes, hence the explicit
  // length.
  return std::string(reinterpret_cast<const char*>(md), len);
}

}  // namespace skelvane::sdk
