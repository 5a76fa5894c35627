// skelvane_ssl_certificate: an SSL certificate uploaded with its private key and, optionally, the
// certificate of its certificate authority. The cloud names it by an FQDN ID, the resource ID.
//
// Every read describes the certificate and downloads the certificate and the key (and the CA
// certificate where there is one) back into the state. The private key is sensitive: Terraform
// hides it, and the client masks it in every logged request and answer.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "framework/schema/resource_data.h"
#include "framework/schema/schema.h"
#include "sdk/runtime/errors.h"
#include "sdk/service/computing/types/sslcertificates.h"

namespace skelvane::sdk::computing {
class Client;
}

namespace skelvane::provider {
class RunListings;
}

namespace skelvane::provider::sslcertificate {

// The resource definition the provider's registry holds.
schema::Resource New();
schema::SchemaMap newSchema();

// The callbacks, each with the computing client of the provider's client set.
using Computing = sdk::computing::Client;
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const Computing& client,
                           RunListings& run);
schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const Computing& client);
schema::Diagnostics update(const Context& ctx, schema::ResourceData& d, const Computing& client);
schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const Computing& client);

// What one read gathered: each member holds the answer of one call, or nothing while that call
// has not answered (it failed, or the cloud did not know the file).
struct describeOutputs {
  std::optional<sdk::computing::DescribeSslCertificatesOutput> describeSSLCertificatesOutput;
  std::optional<sdk::computing::DownloadSslCertificateOutput> downloadSSLCertificateOutputForCert;
  std::optional<sdk::computing::DownloadSslCertificateOutput> downloadSSLCertificateOutputForKey;
  std::optional<sdk::computing::DownloadSslCertificateOutput> downloadSSLCertificateOutputForCA;
};

// Resource data to operation input.
sdk::computing::UploadSslCertificateInput expandUploadSSLCertificateInput(
    const schema::ResourceData& d);
sdk::computing::ModifySslCertificateAttributeInput expandModifySSLCertificateAttributeInput(
    const schema::ResourceData& d);

// The answers of one read to resource data. A present, empty certificate list means the
// certificate is gone (the ID is emptied); an answer without its list is an error.
std::expected<void, std::string> flatten(schema::ResourceData& d, const describeOutputs* outputs);

// A download's error as the read reports it: nothing for the not-found code (the file, or the
// whole certificate, is not there), else "failed downloading certificate: <cause>".
std::optional<std::string> checkNotFoundError(const sdk::Error& err);

}  // namespace skelvane::provider::sslcertificate
