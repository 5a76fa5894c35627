// What a log, an error or a message shows of the secrets that a signed request carries in its
// headers, query and form: signatures, access keys, session tokens and the encryption keys a
// caller hands the storage service. Every log the runtime writes of a request or an answer (its
// dump, a signer's canonical request and signed URL) and every error text of a call masks them
// here, whatever the operation and the body masking of the client: an answer may quote the
// request it answers. Here too: where a value stands in a text (wrapped by a page or not), which
// the masks of every body build on, and the user information of the proxy settings, which every
// text of the transport hides.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace skelvane::sdk {

// What every mask writes in place of a secret.
inline constexpr std::string_view kMask = "****";

// The value of the header `name` as a log shows it: a session token or a customer key whole, the
// signature and access key inside an authorization header.
std::string MaskHeaderValue(std::string_view name, std::string_view value);

// `text` with the value of every signing field it holds masked, wherever it stands: in a header
// ("Authorization: ... Credential=AKID/20240101/..., Signature=..."), a query or a form
// ("AccessKeyId=...&Signature=...", "X-Amz-Credential=AKID%2F...", "X-Amz-Signature=..."), a
// canonical request, or an answer or error text that quotes any of these (escaped as XML or
// JSON too) or writes one as a JSON key ("Signature":"..."). A field is found by its name's end,
// in any case ("X-Amz-Signature" and "UlmixAccessKeyId" are found as "Signature" and
// "AccessKeyId"), followed by "="; a secret header's also by ":" ("X-Amz-Security-Token: ...").
// Its value runs to the next "&", ",", ";", blank, quote, "<", ">" or "\"; a credential's to its
// scope's first "/" (the access key goes, the scope stays).
std::string MaskSigningFields(std::string_view text);

// Elements (and JSON members) of an answer that hold a request's signing values whatever their
// value, masked by name in every answer of every service: a signature check's document quotes the
// signature and the access key it was given, and its canonical request as bytes (the session
// token among them, spelt as no other mask reads it).
inline constexpr const char* kSigningElements[] = {"Signature", "SignatureProvided", "AccessKeyId",
                                                   "AWSAccessKeyId", "CanonicalRequestBytes"};

// The values of the signing fields that `text` holds (as MaskSigningFields finds them), as
// written: what a signer put on a request, read back from it for the masks.
std::vector<std::string> SigningFieldValues(std::string_view text);

// ---- values a text may quote: found where they stand, blanks as a page wraps them

// Where each of `values` stands in `text`, sorted by start ([begin, end) of each place): as
// written, and, for a value that holds blanks (a password of several words), with any run of
// blanks in the text (a line end and the next line's indentation, where a page or a log wraps
// it) in place of each of its runs; a blank is any byte up to the space, and DEL. Linear in the
// text for each value, however often it is echoed.
std::vector<std::pair<std::size_t, std::size_t>> ValuePlaces(std::string_view text,
                                                             std::span<const std::string> values);
// Whether `text` holds one of `values`, as ValuePlaces finds them.
bool HoldsValue(std::string_view text, std::span<const std::string> values);
// `text` with each of the sorted `places` replaced by the mask, overlapping ones by one mask.
std::string WriteMasked(std::string_view text,
                        std::span<const std::pair<std::size_t, std::size_t>> places);
// `text` with every one of `values` masked where ValuePlaces finds it.
std::string MaskValuesWritten(std::string_view text, std::span<const std::string> values);
// Where a text cut at an edge may hold a part of `value`, blanks as ValuePlaces takes them:
// EndBegins is how many bytes at the end of `text` are a beginning of `value` (not all of it),
// StartEnds how many bytes at its start are an end of it; 0 when none.
std::size_t EndBegins(std::string_view text, std::string_view value);
std::size_t StartEnds(std::string_view text, std::string_view value);

// `value` %-encoded as a query or a form carries it, its hex digits in upper and in lower case;
// nothing when it holds no byte to encode. An answer may quote a request's credentials so.
std::vector<std::string> PercentSpellings(std::string_view value);
// Adds `value` and its PercentSpellings to `values`, each once, when it has at least
// kMinCredentialBytes bytes (a shorter one would hide the common texts around it).
inline constexpr std::size_t kMinCredentialBytes = 4;
void AddCredential(std::vector<std::string>& values, std::string_view value);

// ---- the proxy's user information

// The proxy settings of the environment that a transport reads: libcurl's (https_proxy,
// HTTPS_PROXY, all_proxy, ALL_PROXY, http_proxy) and the upper-case HTTP_PROXY that others read.
inline constexpr const char* kProxyVariables[] = {"https_proxy", "HTTPS_PROXY", "all_proxy",
                                                  "ALL_PROXY",   "http_proxy",  "HTTP_PROXY"};

// The user information of a proxy setting as the masks take it: "user:password" of
// "http://user:password@host:port", or of "user:password@host:port" without a scheme; empty when
// it has none. It runs from the authority's start (after the "://" that ends a scheme's name at the
// setting's start; else the setting's start: "//user:password@host/http://x" has no scheme, and
// is masked from its first byte) to the setting's last "@": where an "@" stands after the authority
// (which ends at the first "/", "?" or "#"), an "@",
// "/", "?" or "#" was left unescaped in a user name or password ("jane@corp.example:Kq7/Zw9@host",
// whose authority a URL reader ends at the "/"), and everything to that "@" is masked, whichever
// way a transport reads the setting.
std::string_view ProxyUserInfo(std::string_view setting);
// What the masks hide by value of every proxy setting of the environment, longest first: the
// user information as ProxyUserInfo takes it and the text to each earlier "@" after the
// authority's start (where another reading ends it), each whole and its password alone (after
// each of its ":"), as set and %-decoded, and their PercentSpellings, as AddCredential adds them.
std::vector<std::string> ProxyCredentials();
// `text` (a transport's failure, an advice) with every ProxyCredentials() value masked, and a
// shorter user information where it stands before the "@" of a URL.
std::string MaskProxyCredentials(std::string_view text);

}  // namespace skelvane::sdk
