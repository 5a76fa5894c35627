// What a log, an error or a message shows of the secrets that a signed request carries in its
// headers, query and form: signatures, access keys, session tokens and the encryption keys a
// caller hands the storage service. Every log the runtime writes of a request or an answer (its
// dump, a signer's canonical request and signed URL) and every error text of a call masks them
// here, whatever the operation and the body masking of the client: an answer may quote the
// request it answers.
#pragma once

#include <string>
#include <string_view>

namespace skelvane::sdk {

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

}  // namespace skelvane::sdk
