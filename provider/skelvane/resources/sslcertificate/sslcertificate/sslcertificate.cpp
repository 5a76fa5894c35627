#include "provider/skelvane/resources/sslcertificate/sslcertificate/sslcertificate.h"

#include <fmt/format.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "framework/schema/taskgroup.h"
#include "framework/schema/validators.h"
#include "provider/skelvane/client/client.h"
#include "provider/skelvane/client/kinds.h"
#include "provider/skelvane/client/lost_create.h"
#include "provider/skelvane/client/steps.h"
#include "provider/skelvane/validator/validator.h"
#include "sdk/runtime/shape/source_notation.h"
#include "sdk/service/computing/api_client.h"

namespace skelvane::provider::sslcertificate {
namespace {

using schema::ValueType;
using sdk::computing::DownloadSslCertificateOutput;

// The code the cloud answers with for an FQDN ID (or a file of it) that it does not know.
constexpr std::string_view kNotFound = "Client.InvalidParameterNotFound.SslCertificate";

// The download file types.
constexpr const char* kFileKey = "1";
constexpr const char* kFileCA = "2";
constexpr const char* kFileCert = "3";

// Downloads one file of the certificate `id`. Nothing for a file the cloud does not know.
std::expected<std::optional<DownloadSslCertificateOutput>, std::string> Download(
    const Context& ctx, const Computing& client, const std::string& id, const char* file_type) {
  sdk::computing::DownloadSslCertificateInput input;
  input.FqdnId = id;
  input.FileType = file_type;
  auto out = client.DownloadSslCertificate(ctx, &input);
  if (out) return std::optional<DownloadSslCertificateOutput>(std::move(*out));
  if (auto err = checkNotFoundError(out.error())) return std::unexpected(std::move(*err));
  return std::optional<DownloadSslCertificateOutput>();
}

}  // namespace

schema::SchemaMap newSchema() {
  return {
      {"certificate",
       {
           .type = ValueType::kString,
           .required = true,
           .force_new = true,
           .description = "The certificate material.",
       }},
      {"key",
       {
           .type = ValueType::kString,
           .required = true,
           .force_new = true,
           .sensitive = true,
           .description = "The private key material.",
       }},
      {"ca",
       {
           .type = ValueType::kString,
           .optional = true,
           .force_new = true,
           .description = "The certificate authority material.",
       }},
      {"description",
       {
           .type = ValueType::kString,
           .optional = true,
           .description = "The SSL certificate description.",
           .validate_diag_func = validator::StringRuneCountBetween(0, 40),
       }},
      {"fqdn_id",
       {
           .type = ValueType::kString,
           .computed = true,
           .description = "The unique identifier for the certificate.",
       }},
      {"fqdn",
       {
           .type = ValueType::kString,
           .computed = true,
           .description = "The name for the certificate.",
       }},
  };
}

schema::Resource New() {
  return {
      .schema = newSchema(),
      .description = "Provides a ssl certificate resource.",
      .create = WithClient(create),
      .read = WithClient(read),
      .update = WithClient(update),
      .del = WithClient(del),
      .importer = schema::ImportPassthrough(),
      .timeouts = schema::ResourceTimeouts{.default_ = std::chrono::minutes(5)},
  };
}

// The FQDN ID is chosen by the cloud, and nothing the upload sends proves which certificate it
// made: a lost answer (or one without the ID) keeps nothing in the state, and the error names the
// uploads new since the run's listing before it that agree with it, with how to compare and
// import them (ListedCreate). The private key is in no text of it.
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const Computing& client,
                           RunListings& run) {
  const auto input = expandUploadSSLCertificateInput(d);
  if (auto diags = Listing(kinds::kSslCertificates, d, client, run)
                       .Create(ctx, d, [&] { return client.UploadSslCertificate(ctx, &input); });
      diags.HasError()) {
    return diags;
  }
  // The description is always sent, an empty one too. When it fails the certificate exists:
  // the ID stays, and Terraform keeps the certificate as tainted.
  const auto modify = expandModifySSLCertificateAttributeInput(d);
  // The certificate exists: the modify sets a value (Step::SetsValue) and goes again through what
  // may pass, a lost answer too.
  if (auto r = SendStep(ctx, Step::SetsValue([&] {
                          return StatusOf(client.ModifySslCertificateAttribute(ctx, &modify));
                        }));
      !r) {
    return ApiErrorDiag(r.error(), "failed updating SSLCertificate: {}");
  }
  return read(ctx, d, client);
}

// The describe and the certificate and key downloads run at once; the first failure cancels
// the others, and each failure is reported. The CA download follows alone, where the certificate
// has a CA.
schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  describeOutputs outputs;
  const std::string id = d.Id();
  {
    schema::TaskGroup<std::string> group(ctx);
    group.Go([&](const Context& c) -> std::expected<void, std::string> {
      sdk::computing::DescribeSslCertificatesInput input;
      input.FqdnId = std::vector<std::string>{id};
      auto out = client.DescribeSslCertificates(c, &input);
      if (!out) {
        return std::unexpected(
            fmt::format("failed reading SSLCertificate: {}", out.error().message()));
      }
      outputs.describeSSLCertificatesOutput = std::move(*out);
      return {};
    });
    group.Go([&](const Context& c) -> std::expected<void, std::string> {
      auto out = Download(c, client, id, kFileCert);
      if (!out) return std::unexpected(std::move(out.error()));
      outputs.downloadSSLCertificateOutputForCert = std::move(*out);
      return {};
    });
    group.Go([&](const Context& c) -> std::expected<void, std::string> {
      auto out = Download(c, client, id, kFileKey);
      if (!out) return std::unexpected(std::move(out.error()));
      outputs.downloadSSLCertificateOutputForKey = std::move(*out);
      return {};
    });
    // The first failure is the error; the detail names each other call's failure, so that a
    // refusal is never hidden behind another's.
    if (const auto errors = group.WaitAll(); !errors.empty()) {
      std::string others;
      for (size_t i = 1; i < errors.size(); ++i) others += "\n" + errors[i];
      return schema::ErrorDiag(errors.front(),
                               others.empty() ? "" : "The read's other calls failed too:" + others);
    }
  }

  const auto& listed = outputs.describeSSLCertificatesOutput->CertsSet;
  if (listed && listed->size() == 1 && listed->front().CaState.value_or(false)) {
    auto out = Download(ctx, client, id, kFileCA);
    if (!out) return schema::ErrorDiag(out.error());
    // The CA file is gone while the listing still names it: the read ends here, the state as
    // it was.
    if (!*out) return {};
    outputs.downloadSSLCertificateOutputForCA = std::move(*out);
  }
  if (auto r = flatten(d, &outputs); !r) return schema::ErrorDiag(r.error());
  return {};
}

// Only the description changes in place; the certificate, the key and the CA force a new one.
schema::Diagnostics update(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  if (d.HasChange("description")) {
    const auto input = expandModifySSLCertificateAttributeInput(d);
    if (auto out = client.ModifySslCertificateAttribute(ctx, &input); !out) {
      return ApiErrorDiag(out.error(), "failed updating SSLCertificate description: {}");
    }
  }
  return read(ctx, d, client);
}

// A certificate the cloud no longer knows is already deleted.
schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  sdk::computing::DeleteSslCertificateInput input;
  input.FqdnId = d.Id();
  if (auto out = client.DeleteSslCertificate(ctx, &input); !out) {
    if (!HasApiCode(out.error(), kNotFound)) {
      return ApiErrorDiag(out.error(), "failed deleting SSLCertificate: {}");
    }
  }
  d.SetId("");
  return {};
}

// Every member is sent, an unset CA as an empty value.
sdk::computing::UploadSslCertificateInput expandUploadSSLCertificateInput(
    const schema::ResourceData& d) {
  sdk::computing::UploadSslCertificateInput in;
  in.Certificate = d.GetString("certificate");
  in.Key = d.GetString("key");
  in.CertificateAuthority = d.GetString("ca");
  return in;
}

// A removed description is sent as an empty value, which clears it.
sdk::computing::ModifySslCertificateAttributeInput expandModifySSLCertificateAttributeInput(
    const schema::ResourceData& d) {
  sdk::computing::ModifySslCertificateAttributeInput in;
  in.FqdnId = d.Id();
  in.Description.emplace().Value = d.GetString("description");
  return in;
}

std::optional<std::string> checkNotFoundError(const sdk::Error& err) {
  if (HasApiCode(err, kNotFound)) return std::nullopt;
  return "failed downloading certificate: " + err.message();
}

std::expected<void, std::string> flatten(schema::ResourceData& d, const describeOutputs* outputs) {
  if (outputs == nullptr) return std::unexpected("describe ssl certificate result is empty");
  const auto& described = outputs->describeSSLCertificatesOutput;
  if (!described || (described->CertsSet && described->CertsSet->empty())) {
    d.SetId("");
    return {};
  }
  // Only a present, empty list means gone; an answer without one says nothing of the certificate.
  if (!described->CertsSet) {
    return std::unexpected("failed reading SSLCertificate: the answer holds no certsSet element");
  }
  const auto& cert = described->CertsSet->front();
  if (cert.FqdnId.value_or("") != d.Id()) {
    const auto list = sdk::computing::DescribeSslCertificatesOutput::kShape.Find("CertsSet");
    return std::unexpected("unable to find ssl certificate with in: " +
                           sdk::shape::SourceNotation(*list, &*described, schema::Quote));
  }
  if (auto r = d.Set("fqdn_id", cert.FqdnId.value_or("")); !r) return r;
  if (auto r = d.Set("fqdn", cert.Fqdn.value_or("")); !r) return r;
  if (auto r = d.Set("description", cert.Description.value_or("")); !r) return r;

  const auto& cert_file = outputs->downloadSSLCertificateOutputForCert;
  if (!cert_file) return std::unexpected("download certificate result is empty");
  if (auto r = d.Set("certificate", cert_file->FileData.value_or("")); !r) return r;
  const auto& key_file = outputs->downloadSSLCertificateOutputForKey;
  if (!key_file) return std::unexpected("download private key result is empty");
  if (auto r = d.Set("key", key_file->FileData.value_or("")); !r) return r;
  // Without a CA download the CA keeps the value it had.
  if (const auto& ca_file = outputs->downloadSSLCertificateOutputForCA) {
    return d.Set("ca", ca_file->FileData.value_or(""));
  }
  return {};
}

}  // namespace skelvane::provider::sslcertificate
