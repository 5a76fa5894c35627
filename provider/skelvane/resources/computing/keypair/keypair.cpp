#include "provider/skelvane/resources/computing/keypair/keypair.h"

#include <chrono>
#include <string>
#include <string_view>

#include "framework/schema/validators.h"
#include "provider/skelvane/client/client.h"
#include "provider/skelvane/validator/validator.h"
#include "sdk/runtime/shape/source_notation.h"
#include "sdk/service/computing/api_client.h"
#include "sdk/service/computing/types/keypairs.h"

namespace skelvane::provider::keypair {
namespace {

using schema::ValueType;

// The code the cloud answers a describe with when the key pair is gone.
constexpr std::string_view kNotFound = "Client.InvalidParameterNotFound.KeyPair";

}  // namespace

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
      // it: after an import the configured key is recorded, not registered again.
      {"public_key",
       {
           .type = ValueType::kString,
           .required = true,
           .force_new = true,
           .description = "The public key material.",
           .state_func = validator::TrimmedString,
           .validate_func = schema::StringIsBase64(),
           .write_only = true,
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
