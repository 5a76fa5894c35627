// Pieces shared by the version 2 and 3 signers.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "sdk/runtime/logging.h"

namespace skelvane::sdk::signer {

// Options the version 2 and 3 signers take.
struct SignerOptions {
  std::shared_ptr<const sdk::Logger> Logger;
  bool LogSigning = false;
};
using SignerOptionFn = std::function<void(SignerOptions&)>;

// The five-line signing log; `signature` is shown masked, so no signature reaches a log.
std::string SignatureLogMessage(std::string_view masked_value);

// The mask written in place of a signature.
inline constexpr std::string_view kSignatureMask = "****************";

}  // namespace skelvane::sdk::signer
