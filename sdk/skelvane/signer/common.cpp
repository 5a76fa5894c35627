/*
 * Builds the signing log text; the value passed in is written verbatim, so callers mask it first.
 */
#include "sdk/skelvane/signer/common.h"

namespace skelvane::sdk::signer {

std::string SignatureLogMessage(std::string_view masked_value) {
  std::string msg = "DEBUG: Request Signature:\n\t}\n---[ SIGNATURE ]";
  msg.append(37, '-');
  msg += '\n';
  msg += masked_value;
  msg += '\n';
  msg.append(53, '-');
  return msg;
}

}  // namespace skelvane::sdk::signer
