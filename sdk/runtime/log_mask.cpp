#include "sdk/runtime/log_mask.h"

#include <algorithm>
#include <array>

#include "sdk/runtime/strings.h"

namespace skelvane::sdk {
namespace {

constexpr std::string_view kMask = "****";

// Headers whose whole value is a secret: session tokens, and the encryption keys a caller hands
// the storage service for its objects (a presigned URL carries them as query parameters).
constexpr std::array<std::string_view, 3> kSecretHeaders = {
    "X-Amz-Security-Token",
    "X-Amz-Server-Side-Encryption-Customer-Key",
    "X-Amz-Copy-Source-Server-Side-Encryption-Customer-Key",
};

bool SecretHeader(std::string_view name) {
  return std::any_of(kSecretHeaders.begin(), kSecretHeaders.end(),
                     [&](std::string_view h) { return EqualFold(name, h); });
}

}  // namespace

std::string MaskHeaderValue(std::string_view name, std::string_view value) {
  if (SecretHeader(name)) return std::string(kMask);
  if (!EqualFold(name, "Authorization") && !EqualFold(name, "X-Ulmix-Authorization")) {
    return std::string(value);
  }
  std::string out(value);
  // The value runs to the next "," (a signature version 4 credential to its scope's "/").
  for (const std::string_view field : {"Signature=", "AccessKeyId=", "Credential="}) {
    for (std::size_t pos = 0; (pos = out.find(field, pos)) != std::string::npos;) {
      pos += field.size();
      std::size_t end = std::min(out.find(',', pos), out.size());
      if (field == "Credential=") end = std::min(out.find('/', pos), end);
      out.replace(pos, end - pos, kMask);
      pos += kMask.size();
    }
  }
  return out;
}

std::string MaskQueryText(std::string_view text) {
  const std::size_t q = text.find('?');
  // A URL's query follows its "?"; a text without one is a query itself unless it holds a "/".
  std::size_t from = q != std::string_view::npos ? q + 1 : 0;
  if (q == std::string_view::npos && text.find('/') != std::string_view::npos &&
      text.find('=') == std::string_view::npos) {
    return std::string(text);
  }
  std::string out(text.substr(0, from));
  while (from <= text.size()) {
    const std::size_t amp = std::min(text.find('&', from), text.size());
    const std::string_view pair = text.substr(from, amp - from);
    const std::size_t eq = pair.find('=');
    const std::string_view name = pair.substr(0, eq);
    if (eq != std::string_view::npos &&
        (SecretHeader(name) || EqualFold(name, "X-Amz-Signature"))) {
      out.append(pair.substr(0, eq + 1)).append(kMask);
    } else if (eq != std::string_view::npos && EqualFold(name, "X-Amz-Credential")) {
      // The access key, up to the scope's first "/" (escaped or not).
      const std::string_view value = pair.substr(eq + 1);
      const std::size_t slash =
          std::min({value.find('/'), value.find("%2F"), value.find("%2f"), value.size()});
      out.append(pair.substr(0, eq + 1)).append(kMask).append(value.substr(slash));
    } else {
      out.append(pair);
    }
    if (amp >= text.size()) break;
    out += '&';
    from = amp + 1;
  }
  return out;
}

std::string MaskCanonicalRequest(std::string_view canonical) {
  std::string out;
  out.reserve(canonical.size());
  std::size_t line = 0;
  bool headers_done = false;
  for (std::size_t from = 0; from <= canonical.size(); ++line) {
    const std::size_t nl = std::min(canonical.find('\n', from), canonical.size());
    const std::string_view text = canonical.substr(from, nl - from);
    if (line == 2) {
      out += MaskQueryText(text);
    } else if (line > 2 && !headers_done) {
      // The header block ends at its empty line.
      if (text.empty()) {
        headers_done = true;
      } else {
        const std::size_t colon = text.find(':');
        const std::string_view name = text.substr(0, colon);
        out.append(text.substr(0, std::min(colon + 1, text.size())));
        if (colon != std::string_view::npos) out += MaskHeaderValue(name, text.substr(colon + 1));
      }
    } else {
      out += text;
    }
    if (nl >= canonical.size()) break;
    out += '\n';
    from = nl + 1;
  }
  return out;
}

}  // namespace skelvane::sdk
