/*
 * Makes a self-signed P-256 certificate with its private key in memory through OpenSSL, checks PEM
 * certificates, and encodes bytes as unpadded base64. GenerateServerIdentity drives most of the
 * helpers: it reads the key's public point once and puts it both in the certificate and in the
 * PKCS#8 key, so the two agree. The certificate's fields and extensions are all set before it is
 * signed, and it is written out as PEM and DER afterwards. Failed OpenSSL calls become error texts
 * through OpenSslError, which also empties OpenSSL's error queue.
 */
#include "framework/plugin/tls_cert.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <array>
#include <memory>

namespace skelvane::plugin {
namespace {

// P-256 rather than P-521: the host accepts both, and key generation plus signing with P-256
// costs a fraction of the time on a path Terraform runs four times per apply.
constexpr int kCurveNid = NID_X9_62_prime256v1;
// Dates the certificate's start slightly back, so a peer whose clock runs a few seconds behind
// does not see it as not yet valid.
constexpr long kNotBeforeSkewSeconds = 30;
// 262980 hours is 30 * 365.25 * 24. The product, 946728000 seconds, still fits a 32-bit long.
constexpr long kLifetimeSeconds = 262980L * 3600L;  // about 30 years

// The free function is a template argument, so the deleter holds no state. unique_ptr does not
// call it on null, so a failed allocation needs no special case.
template <auto Fn>
struct Deleter {
  template <class T>
  void operator()(T* p) const {
    Fn(p);
  }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO_free>>;
using BnPtr = std::unique_ptr<BIGNUM, Deleter<BN_free>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION_free>>;

// Reports the oldest queued error, then drops the rest so that they cannot turn up in a later,
// unrelated message. With an empty queue the text is `what` alone.
std::string OpenSslError(std::string_view what) {
  std::string msg(what);
  if (unsigned long e = ERR_get_error(); e != 0) {
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    msg.append(": ").append(buf);
  }
  ERR_clear_error();
  return msg;
}

// BIO_get_mem_data lends a pointer into the BIO's own buffer, so the bytes are copied out before
// the caller frees the BIO.
std::string BioContents(BIO* bio) {
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<size_t>(n > 0 ? n : 0));
}

// `value` is in OpenSSL's configuration syntax, where a leading "critical," sets the critical
// flag. The context names `cert` as both issuer and subject, as fits a self-signed certificate.
// X509_add_ext adds a copy, so `ext` is still freed here.
bool AddExtension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  ExtPtr ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
  return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

// The key's public point, uncompressed (0x04, x, y).
constexpr std::size_t kPointBytes = 65;
// A P-256 scalar or coordinate takes 32 bytes, hence the point's 65: the 0x04 byte and two
// coordinates.
constexpr std::size_t kScalarBytes = 32;
using Point = std::array<unsigned char, kPointBytes>;

// Accepts only the 65-byte uncompressed form, because the callers place the point in fixed
// layouts. A compressed point (33 bytes, starting with 0x02 or 0x03) fails.
bool PublicPoint(EVP_PKEY* key, Point& out) {
  std::size_t len = 0;
  return EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, out.data(), out.size(),
                                         &len) == 1 &&
         len == out.size() && out[0] == 0x04;
}

// The certificate's SubjectPublicKeyInfo (id-ecPublicKey, the named curve, the point), set from
// the point itself: X509_set_pubkey makes the same bytes through OpenSSL 3's encoder set-up,
// which costs more than the rest of the certificate together, on a path every start takes.
bool SetPublicKey(X509* cert, const Point& point) {
  // The certificate takes ownership of this buffer on success, so it must come from OpenSSL's
  // allocator. On failure it still belongs to this function and is freed below.
  auto* bits = static_cast<unsigned char*>(OPENSSL_memdup(point.data(), point.size()));
  if (bits == nullptr) return false;
  if (X509_PUBKEY_set0_param(X509_get_X509_PUBKEY(cert), OBJ_nid2obj(NID_X9_62_id_ecPublicKey),
                             V_ASN1_OBJECT, OBJ_nid2obj(kCurveNid), bits,
                             static_cast<int>(point.size())) != 1) {
    OPENSSL_free(bits);
    return false;
  }
  return true;
}

// The private key as PKCS#8 PEM, laid out as OpenSSL writes a P-256 key (the curve named in the
// algorithm, the public point kept), without its encoder set-up for the same reason. The DER
// holds the secret scalar and is wiped after use.
std::expected<std::string, std::string> PrivateKeyPem(EVP_PKEY* key, const Point& point) {
  // The length bytes are fixed for P-256. The whole is 36 + 32 + 5 + 65 = 138 bytes: a 3-byte
  // header and 0x87 = 135 bytes of content. The inner 0x6b = 107 is 3 + 2 + 32 + 5 + 65. A change
  // to any part means recomputing every length around it.
  static constexpr unsigned char kHead[] = {
      0x30, 0x81, 0x87,                                                       // PrivateKeyInfo
      0x02, 0x01, 0x00,                                                       // version 0
      0x30, 0x13,                                                             // algorithm:
      0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01,                   //   id-ecPublicKey
      0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07,             //   prime256v1
      0x04, 0x6d,                                                             // privateKey:
      0x30, 0x6b,                                                             //   ECPrivateKey
      0x02, 0x01, 0x01,                                                       //   version 1
      0x04, 0x20};                                                            //   the scalar
  static constexpr unsigned char kPublic[] = {0xa1, 0x44, 0x03, 0x42, 0x00};  // [1] the point
  static_assert(kCurveNid == NID_X9_62_prime256v1, "the layout above is P-256's");
  std::array<unsigned char, sizeof kHead + kScalarBytes + sizeof kPublic + kPointBytes> der{};

  BIGNUM* scalar = nullptr;
  if (EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_PRIV_KEY, &scalar) != 1)
    return std::unexpected(OpenSslError("reading the private key"));
  unsigned char* at = std::copy(std::begin(kHead), std::end(kHead), der.data());
  // Pads on the left with zeros, so a scalar with only 31 significant bytes still fills its
  // 32-byte slot. A longer one returns -1.
  const bool fits = BN_bn2binpad(scalar, at, kScalarBytes) == static_cast<int>(kScalarBytes);
  BN_clear_free(scalar);
  if (!fits) {
    OPENSSL_cleanse(der.data(), der.size());
    return std::unexpected(std::string("encoding the private key: the scalar is too long"));
  }
  at = std::copy(std::begin(kPublic), std::end(kPublic), at + kScalarBytes);
  std::copy(point.begin(), point.end(), at);

  BioPtr bio(BIO_new(BIO_s_mem()));
  const bool written =
      bio && PEM_write_bio(bio.get(), "PRIVATE KEY", "", der.data(), der.size()) > 0;
  // Wiped before the result is checked, so both outcomes pass through it. Unlike a plain memset,
  // OPENSSL_cleanse is not optimised away on a buffer that is about to die.
  OPENSSL_cleanse(der.data(), der.size());
  if (!written) return std::unexpected(OpenSslError("encoding the private key"));
  return BioContents(bio.get());
}

}  // namespace

std::expected<ServerIdentity, std::string> GenerateServerIdentity() {
  PkeyPtr key(EVP_EC_gen(OBJ_nid2sn(kCurveNid)));
  if (!key) return std::unexpected(OpenSslError("generating the ECDSA key"));

  X509Ptr cert(X509_new());
  // X.509 versions count from zero: 2 means v3, which extensions require.
  if (!cert || X509_set_version(cert.get(), 2) != 1)
    return std::unexpected(OpenSslError("creating the certificate"));

  // Random serial below 2^128.
  BnPtr serial(BN_new());
  if (!serial || BN_rand(serial.get(), 128, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1 ||
      !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())))
    return std::unexpected(OpenSslError("making the serial number"));

  // `name` belongs to the certificate and is not freed here. Copying the finished subject into the
  // issuer is what makes the certificate self-issued, so both entries must be added first.
  X509_NAME* name = X509_get_subject_name(cert.get());
  const auto add_entry = [&](const char* field, const char* value) {
    return X509_NAME_add_entry_by_txt(name, field, MBSTRING_ASC,
                                      reinterpret_cast<const unsigned char*>(value), -1, -1,
                                      0) == 1;
  };
  if (!add_entry("O", "skelvane") || !add_entry("CN", "localhost") ||
      X509_set_issuer_name(cert.get(), name) != 1)
    return std::unexpected(OpenSslError("naming the certificate"));

  Point point;
  if (!X509_gmtime_adj(X509_getm_notBefore(cert.get()), -kNotBeforeSkewSeconds) ||
      !X509_gmtime_adj(X509_getm_notAfter(cert.get()), kLifetimeSeconds) ||
      !PublicPoint(key.get(), point) || !SetPublicKey(cert.get(), point))
    return std::unexpected(OpenSslError("setting validity and key"));

  // The host insists on a DNS SAN (a CN alone is refused) and trusts this very certificate as
  // its root, hence CA:TRUE and keyCertSign.
  if (!AddExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE") ||
      !AddExtension(cert.get(), NID_key_usage,
                    "critical,digitalSignature,keyEncipherment,keyAgreement,keyCertSign") ||
      !AddExtension(cert.get(), NID_ext_key_usage, "clientAuth,serverAuth") ||
      !AddExtension(cert.get(), NID_subject_alt_name, "DNS:localhost"))
    return std::unexpected(OpenSslError("adding certificate extensions"));

  // Signs everything set above, so any later change to the certificate would break the signature.
  // Success returns the signature's length, not 1.
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0)
    return std::unexpected(OpenSslError("signing the certificate"));

  ServerIdentity id;
  BioPtr cert_bio(BIO_new(BIO_s_mem()));
  if (!cert_bio || PEM_write_bio_X509(cert_bio.get(), cert.get()) != 1)
    return std::unexpected(OpenSslError("encoding the certificate"));
  id.cert_pem = BioContents(cert_bio.get());
  auto key_pem = PrivateKeyPem(key.get(), point);
  if (!key_pem) return std::unexpected(key_pem.error());
  id.key_pem = std::move(*key_pem);

  // The first call only measures. The second writes into the sized string and moves `p` past the
  // end, which is why it gets a pointer of its own.
  int der_len = i2d_X509(cert.get(), nullptr);
  if (der_len <= 0) return std::unexpected(OpenSslError("encoding the certificate as DER"));
  id.cert_der.resize(static_cast<size_t>(der_len));
  auto* p = reinterpret_cast<unsigned char*>(id.cert_der.data());
  i2d_X509(cert.get(), &p);
  return id;
}

std::expected<void, std::string> CheckCertificatePem(std::string_view pem) {
  if (pem.empty()) return std::unexpected(std::string("it is empty"));
  // The BIO reads `pem` in place, without a copy, and needs no terminating zero.
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return std::unexpected(OpenSslError("reading it"));
  X509Ptr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  if (!cert) return std::unexpected(OpenSslError("it holds no PEM certificate"));
  return {};
}

std::string Base64NoPad(std::string_view in) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Rounds 4n/3 up to the exact unpadded length: 1, 2 and 3 bytes give 2, 3 and 4 characters.
  out.reserve((in.size() * 4 + 2) / 3);
  size_t i = 0;
  // Goes through uint8_t first, as a negative char would otherwise spread its sign bits over the
  // neighbouring bytes.
  const auto byte = [&](size_t k) { return static_cast<uint32_t>(static_cast<uint8_t>(in[k])); };
  for (; i + 3 <= in.size(); i += 3) {
    uint32_t v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    for (int s = 18; s >= 0; s -= 6) out.push_back(kAlphabet[(v >> s) & 63]);
  }
  // One or two bytes left over give two or three characters, the missing low bits being zero: "M"
  // becomes "TQ" and "Ma" becomes "TWE".
  if (size_t rest = in.size() - i; rest > 0) {
    uint32_t v = byte(i) << 16 | (rest == 2 ? byte(i + 1) << 8 : 0);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    if (rest == 2) out.push_back(kAlphabet[(v >> 6) & 63]);
  }
  return out;
}

}  // namespace skelvane::plugin
