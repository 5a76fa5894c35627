#include "framework/plugin/handshake.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "framework/plugin/tls_cert.h"

namespace skelvane::plugin {
namespace handshake_test {

TEST(Handshake, MagicCookieMustMatchExactly) {
  EXPECT_TRUE(MagicCookieMatches(std::string(kMagicCookieValue)));
  EXPECT_FALSE(MagicCookieMatches(std::nullopt));
  EXPECT_FALSE(MagicCookieMatches(std::string()));
  EXPECT_FALSE(MagicCookieMatches(std::string(kMagicCookieValue) + ' '));
}

TEST(Handshake, ProtocolVersionNegotiation) {
  struct Case {
    std::optional<std::string> env;
    bool offered;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {"5,6", true, {}},
      {"6,5", true, {}},  // order is not guaranteed
      {" 6 , 5 ", true, {}},
      {"6", false, {}},  // still announce 5; the host reports the mismatch
      {std::nullopt, false, {}},
      {"x,5,", true, {"server sent invalid plugin version \"x\""}},
      {"5.0,6", false, {"server sent invalid plugin version \"5.0\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env.value_or("<unset>"));
    VersionChoice v = NegotiateProtocolVersion(c.env);
    EXPECT_EQ(v.version, 5);
    EXPECT_EQ(v.offered, c.offered);
    EXPECT_EQ(v.warnings, c.warnings);
  }
}

TEST(Handshake, PortRange) {
  struct Case {
    std::optional<std::string> min, max;
    std::optional<PortRange> want;  // nullopt with empty error = any port
    std::string error;
  };
  const Case cases[] = {
      {"10000", "25000", PortRange{10000, 25000}, ""},
      {"12345", "12345", PortRange{12345, 12345}, ""},
      {std::nullopt, "25000", std::nullopt, ""},
      {"", "", std::nullopt, ""},
      {"abc", "25000", std::nullopt,
       "Couldn't get value from PLUGIN_MIN_PORT: \"abc\" is not a number"},
      {"10000", "99999", std::nullopt,
       "Couldn't get value from PLUGIN_MAX_PORT: 99999 is not a TCP port (1-65535)"},
      {"20000", "10000", std::nullopt,
       "PLUGIN_MIN_PORT value of 20000 is greater than PLUGIN_MAX_PORT value of 10000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.min.value_or("<unset>") + ".." + c.max.value_or("<unset>"));
    auto r = ParsePortRange(c.min, c.max);
    if (!c.error.empty()) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), c.error);
      continue;
    }
    ASSERT_TRUE(r.has_value()) << r.error();
    ASSERT_EQ(r->has_value(), c.want.has_value());
    if (c.want) {
      EXPECT_EQ((*r)->min, c.want->min);
      EXPECT_EQ((*r)->max, c.want->max);
    }
  }
}

// Padding exists only for some lengths, which made padded output fail only now and then.
TEST(Handshake, Base64HasNoPaddingForAnyLength) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},        {"f", "Zg"},        {"fo", "Zm8"},
      {"foo", "Zm9v"}, {"foob", "Zm9vYg"}, {std::string("\xff\xfe\x00", 3), "//4A"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(Base64NoPad(in), want);
}

// The identity's key and certificate are written by hand, not by OpenSSL's encoders: each must
// read back as what it claims, the key byte for byte as OpenSSL writes it, and the two must
// belong together. Several fresh keys, since the key's bytes differ each time.
TEST(Handshake, ServerIdentityReadsBackAsOneKeyPair) {
  for (int i = 0; i < 8; ++i) {
    auto id = GenerateServerIdentity();
    ASSERT_TRUE(id.has_value()) << id.error();
    BIO* cert_bio = BIO_new_mem_buf(id->cert_pem.data(), static_cast<int>(id->cert_pem.size()));
    BIO* key_bio = BIO_new_mem_buf(id->key_pem.data(), static_cast<int>(id->key_pem.size()));
    X509* cert = PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr);
    EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
    ASSERT_NE(cert, nullptr);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(EVP_PKEY_get_base_id(key), EVP_PKEY_EC);
    EXPECT_EQ(X509_check_private_key(cert, key), 1) << "key and certificate belong together";
    EXPECT_EQ(X509_verify(cert, key), 1) << "self-signed with that key";
    BIO* again = BIO_new(BIO_s_mem());
    ASSERT_EQ(PEM_write_bio_PrivateKey(again, key, nullptr, nullptr, 0, nullptr, nullptr), 1);
    char* data = nullptr;
    const long n = BIO_get_mem_data(again, &data);
    EXPECT_TRUE(std::string(data, static_cast<std::size_t>(n)) == id->key_pem)
        << "PKCS#8 as OpenSSL writes it";  // the key itself stays out of the output
    unsigned char* der = nullptr;
    const int der_len = i2d_X509(cert, &der);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(der), static_cast<std::size_t>(der_len)),
              id->cert_der);
    OPENSSL_free(der);
    BIO_free(again);
    EVP_PKEY_free(key);
    X509_free(cert);
    BIO_free(key_bio);
    BIO_free(cert_bio);
  }
}

TEST(Handshake, LineLayout) {
  EXPECT_EQ(FormatHandshakeLine(5, "127.0.0.1:10001", "fo"), "1|5|tcp|127.0.0.1:10001|grpc|Zm8\n");
  EXPECT_EQ(FormatHandshakeLine(5, "127.0.0.1:10001", ""), "1|5|tcp|127.0.0.1:10001|grpc|\n");
}

}  // namespace handshake_test
}  // namespace skelvane::plugin
