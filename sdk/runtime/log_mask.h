// What a log shows of secrets that travel in headers and query parameters: signatures, access
// keys, session tokens and the encryption keys a caller hands the storage service. Every log the
// runtime writes of a request (its dump, a signer's canonical request and signed URL) masks them
// here, whatever the body masking of the client.
#pragma once

#include <string>
#include <string_view>

namespace skelvane::sdk {

// The value of the header `name` as a log shows it: a session token or a customer key whole, the
// signature and access key inside an authorization header.
std::string MaskHeaderValue(std::string_view name, std::string_view value);

// A query ("a=1&X-Amz-Signature=..."), or a URL with one, as a log shows it: the values of the
// parameters that carry a secret header's value, a signature or a session token masked, and the
// access key of a credential.
std::string MaskQueryText(std::string_view text);

// A Signature Version 4 canonical request as a log shows it: its query masked as MaskQueryText
// masks it, and each line of its header block ("name:value") as MaskHeaderValue masks the header.
std::string MaskCanonicalRequest(std::string_view canonical);

}  // namespace skelvane::sdk
