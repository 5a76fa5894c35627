#include "provider/skelvane/resources/computing/keypair/keypair.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/schema/validators.h"
#include "provider/skelvane/client/client.h"
#include "provider/skelvane/client/steps.h"
#include "provider/skelvane/validator/validator.h"
#include "sdk/runtime/shape/source_notation.h"
#include "sdk/service/computing/api_client.h"
#include "sdk/service/computing/types/keypairs.h"

namespace skelvane::provider::keypair {
namespace {

using schema::ValueType;

// The code the cloud answers a describe with when the key pair is gone.
constexpr std::string_view kNotFound = "Client.InvalidParameterNotFound.KeyPair";

// Standard base64 with padding, white space ignored; nullopt when it is none.
std::optional<std::string> DecodeBase64(std::string_view text) {
  std::string out;
  uint32_t bits = 0;
  int count = 0, pad = 0;
  for (const char c : text) {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
    int v;
    if (c >= 'A' && c <= 'Z') {
      v = c - 'A';
    } else if (c >= 'a' && c <= 'z') {
      v = c - 'a' + 26;
    } else if (c >= '0' && c <= '9') {
      v = c - '0' + 52;
    } else if (c == '+') {
      v = 62;
    } else if (c == '/') {
      v = 63;
    } else if (c == '=') {
      ++pad;
      v = 0;
    } else {
      return std::nullopt;
    }
    if (pad > 0 && c != '=') return std::nullopt;
    bits = bits << 6 | static_cast<uint32_t>(v);
    if (++count == 4) {
      out += static_cast<char>(bits >> 16 & 0xFF);
      if (pad < 2) out += static_cast<char>(bits >> 8 & 0xFF);
      if (pad < 1) out += static_cast<char>(bits & 0xFF);
      bits = 0;
      count = 0;
    }
  }
  if (count != 0 || pad > 2) return std::nullopt;
  return out;
}

std::string Md5Hex(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int n = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &n, EVP_md5(), nullptr) != 1) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < n; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

// A reported fingerprint as bare lower-case hex ("AA:bb:.." and "aabb.." are one fingerprint).
std::string BareHex(std::string_view fingerprint) {
  std::string out;
  for (const char c : fingerprint) {
    if (c == ':') continue;
    out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  }
  return out;
}

// The registered key contradicts the configured one: the fingerprint the service reports is none
// that the configured key can have. Without a reported fingerprint nothing contradicts it.
bool KeyContradicted(const cty::Value& configured, const cty::Value& state) {
  const cty::Value reported = state.GetAttr("fingerprint");
  if (reported.IsNull() || !reported.IsKnown() || reported.AsString().empty()) return false;
  const std::vector<std::string> own = KeyFingerprints(configured.AsString());
  const std::string bare = BareHex(reported.AsString());
  return std::none_of(own.begin(), own.end(),
                      [&](const std::string& f) { return BareHex(f) == bare; });
}

}  // namespace

std::vector<std::string> KeyFingerprints(std::string_view public_key) {
  const auto raw = DecodeBase64(public_key);
  if (!raw || raw->empty()) return {};
  // The service takes the MD5 of the key blob of an OpenSSH public key line, or of the key's
  // bytes when they are no such line; a line is fingerprinted both ways, the blob first.
  std::vector<std::string> hex;
  const std::string_view text = *raw;
  const size_t space = text.find(' ');
  if (space != text.npos && (text.starts_with("ssh-") || text.starts_with("ecdsa-"))) {
    std::string_view blob = text.substr(space + 1);
    blob = blob.substr(0, blob.find_first_of(" \r\n"));
    if (auto bytes = DecodeBase64(blob); bytes && !bytes->empty()) hex.push_back(Md5Hex(*bytes));
  }
  hex.push_back(Md5Hex(*raw));
  std::vector<std::string> out;
  for (const std::string& h : hex) {
    std::string colons;
    for (size_t i = 0; i < h.size(); i += 2) {
      if (i > 0) colons += ':';
      colons += h.substr(i, 2);
    }
    out.push_back(std::move(colons));
  }
  return out;
}

schema::SchemaMap newSchema() {
  return {
      {"key_name",
       {
           .type = ValueType::kString,
           .required = true,
           .force_new = true,
           .description = "The name for the key pair.",
           .validate_func = schema::All({
               schema::StringLenBetween(6, 32),
               schema::StringMatch("^[0-9a-zA-Z]+$",
                                   "Enter the key_name within 6-32 characters [0-9a-zA-Z]."),
           }),
       }},
      // Stored without white space around it, so that a key pasted with its final line break
      // plans no change against the stored one; sent as configured. The cloud never returns
      // it: after an import the configured key is recorded, not registered again, when its
      // fingerprint is the one the cloud reports; another key replaces the key pair.
      {"public_key",
       {
           .type = ValueType::kString,
           .required = true,
           .force_new = true,
           .description = "The public key material.",
           .state_func = validator::TrimmedString,
           .validate_func = schema::StringIsBase64(),
           .write_only = true,
           .contradicted_by = KeyContradicted,
       }},
      {"description",
       {
           .type = ValueType::kString,
           .optional = true,
           .description = "The key pair description.",
           .validate_diag_func = validator::StringRuneCountBetween(0, 40),
       }},
      {"fingerprint",
       {
           .type = ValueType::kString,
           .computed = true,
           .description = "The MD5 public key fingerprint.",
       }},
  };
}

schema::Resource New() {
  return {
      .schema = newSchema(),
      .description = "Upload and register the specified SSH public key.",
      .create = WithClient(create),
      .read = WithClient(read),
      .update = WithClient(update),
      .del = WithClient(del),
      .importer = schema::ImportPassthrough(),
      .timeouts = schema::ResourceTimeouts{.default_ = std::chrono::minutes(5)},
  };
}

// The name is the ID, known before the call: when the answer is lost the key pair may exist, so
// the name is kept and Terraform taints the resource instead of losing the key.
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  const auto input = expandImportKeyPairInput(d);
  const std::string& name = *input.KeyName;
  auto out = client.ImportKeyPair(ctx, &input);
  if (!out) return CreateErrorDiag(d, name, out.error(), "failed creating KeyPair: {}");
  if (out->KeyName.value_or("").empty()) {
    return schema::FailCreate(d, schema::CreateOutcome::kMayExist, name,
                              schema::ErrorDiag("failed creating KeyPair: the answer holds no "
                                                "key name"));
  }
  d.SetId(*out->KeyName);
  return read(ctx, d, client);
}

schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  sdk::computing::DescribeKeyPairsInput input;
  input.KeyName = std::vector<std::string>{d.Id()};
  auto out = client.DescribeKeyPairs(ctx, &input);
  if (!out) {
    if (HasApiCode(out.error(), kNotFound)) {
      d.SetId("");
      return {};
    }
    return ApiErrorDiag(out.error(), "failed reading: {}");
  }
  if (auto r = flatten(d, &*out); !r) return schema::ErrorDiag(r.error());
  return {};
}

// Only the description changes in place; the name and the key force a new key pair.
schema::Diagnostics update(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  if (d.HasChange("description")) {
    const auto input = expandUlmixModifyKeyPairAttributeInput(d);
    if (auto out = client.UlmixModifyKeyPairAttribute(ctx, &input); !out) {
      return ApiErrorDiag(out.error(), "failed updating KeyPair: {}");
    }
  }
  return read(ctx, d, client);
}

// A key pair the cloud no longer has is an error here, not a success: the describe of read is
// where a vanished key is noticed.
schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  sdk::computing::DeleteKeyPairInput input;
  input.KeyName = d.Id();
  if (auto out = client.DeleteKeyPair(ctx, &input); !out) {
    return ApiErrorDiag(out.error(), "failed deleting: {}");
  }
  d.SetId("");
  return {};
}

// Every member is sent, an unset description as an empty value.
sdk::computing::ImportKeyPairInput expandImportKeyPairInput(const schema::ResourceData& d) {
  sdk::computing::ImportKeyPairInput in;
  in.KeyName = d.GetString("key_name");
  in.PublicKeyMaterial = d.GetString("public_key");
  in.Description = d.GetString("description");
  return in;
}

// A removed description is sent as an empty value, which clears it.
sdk::computing::UlmixModifyKeyPairAttributeInput expandUlmixModifyKeyPairAttributeInput(
    const schema::ResourceData& d) {
  sdk::computing::UlmixModifyKeyPairAttributeInput in;
  in.KeyName = d.Id();
  in.Attribute = "description";
  in.Value = d.GetString("description");
  return in;
}

std::expected<void, std::string> flatten(schema::ResourceData& d,
                                         const sdk::computing::DescribeKeyPairsOutput* out) {
  if (out == nullptr || (out->KeySet && out->KeySet->empty())) {
    d.SetId("");
    return {};
  }
  // Only a present, empty list means gone; an answer without one says nothing about the key.
  if (!out->KeySet) return std::unexpected("failed reading: the answer holds no keySet element");
  const auto& key = out->KeySet->front();
  if (key.KeyName.value_or("") != d.Id()) {
    const auto list = sdk::computing::DescribeKeyPairsOutput::kShape.Find("KeySet");
    return std::unexpected("unable to find key pair within: " +
                           sdk::shape::SourceNotation(*list, out, schema::Quote));
  }
  if (auto r = d.Set("key_name", key.KeyName.value_or("")); !r) return r;
  if (auto r = d.Set("fingerprint", key.KeyFingerprint.value_or("")); !r) return r;
  return d.Set("description", key.Description.value_or(""));
}

}  // namespace skelvane::provider::keypair
