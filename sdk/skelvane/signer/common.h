// Pieces shared by the two signing steps (internal to the signers).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "sdk/runtime/credentials.h"
#include "sdk/runtime/middleware.h"

namespace skelvane::sdk::signer {

// "failed to sign request: %v" around `cause`.
Error SigningFailure(Error cause);

// The credentials for this call ("failed to retrieve credentials: %w" as a signing failure).
Result<std::shared_ptr<const Credentials>> RetrieveForSigning(const middleware::Call& call,
                                                              const CredentialsProvider& provider);

// The five-line signing log; `signature` is shown masked, so no signature reaches a log.
std::string SignatureLogMessage(std::string_view masked_value);

// The mask written in place of a signature.
inline constexpr std::string_view kSignatureMask = "****************";

}  // namespace skelvane::sdk::signer
