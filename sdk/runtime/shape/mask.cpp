#include "sdk/runtime/shape/mask.h"

#include <algorithm>

#include "sdk/runtime/strings.h"

namespace skelvane::sdk::shape {
namespace {

bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && Hex(s[i + 1]) >= 0 && Hex(s[i + 2]) >= 0) {
      out += static_cast<char>(Hex(s[i + 1]) * 16 + Hex(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

bool Named(std::string_view name, std::span<const char* const> names) {
  return std::any_of(names.begin(), names.end(), [&](const char* n) { return name == n; });
}

// Response decoders match element names ignoring case, so masking must as well: an answer that
// spells an element FileData still fills the secret member.
bool NamedFold(std::string_view name, std::span<const char* const> names) {
  return std::any_of(names.begin(), names.end(), [&](const char* n) { return EqualFold(name, n); });
}

// The member part of a form key: the last dotted part that is not a number.
std::string_view MemberOf(std::string_view key) {
  while (true) {
    auto dot = key.rfind('.');
    std::string_view last = dot == std::string_view::npos ? key : key.substr(dot + 1);
    if (!AllDigits(last) || dot == std::string_view::npos) return last;
    key = key.substr(0, dot);
  }
}

}  // namespace

std::string MaskForm(std::string_view body, std::span<const char* const> names) {
  std::string out;
  out.reserve(body.size());
  std::size_t pos = 0;
  while (pos <= body.size()) {
    auto amp = body.find('&', pos);
    std::string_view pair = body.substr(pos, amp == std::string_view::npos ? amp : amp - pos);
    auto eq = pair.find('=');
    const std::string key = Unescape(pair.substr(0, eq));
    if (eq != std::string_view::npos && Named(MemberOf(key), names)) {
      out.append(pair.substr(0, eq + 1));
      out.append(kMask);
    } else {
      out.append(pair);
    }
    if (amp == std::string_view::npos) break;
    out += '&';
    pos = amp + 1;
  }
  return out;
}

std::string MaskXml(std::string_view body, std::span<const char* const> names) {
  std::string out;
  out.reserve(body.size());
  std::size_t pos = 0;
  // Each pass starts where the last one stopped scanning, so the work is linear in the body
  // whatever stray "<" it holds.
  while (pos < body.size()) {
    const auto lt = body.find('<', pos);
    if (lt == std::string_view::npos) break;
    // Start tag name: after "<", up to a blank, "/", ">" or another "<".
    std::size_t n = lt + 1;
    while (n < body.size() && body[n] != '>' && body[n] != '/' && body[n] != '<' &&
           body[n] != ' ' && body[n] != '\t' && body[n] != '\r' && body[n] != '\n') {
      ++n;
    }
    const auto end = body.find_first_of("<>", n);
    if (end == std::string_view::npos) break;  // no tag closes any more: the rest as it is
    if (body[end] == '<') {
      // This "<" opened no tag; the next one may.
      out.append(body.substr(pos, end - pos));
      pos = end;
      continue;
    }
    const std::size_t gt = end;
    const std::string_view qname = body.substr(lt + 1, n - lt - 1);
    const auto colon = qname.rfind(':');
    const std::string_view local =
        colon == std::string_view::npos ? qname : qname.substr(colon + 1);
    if (qname.empty() || qname[0] == '!' || qname[0] == '?' || body[gt - 1] == '/' ||
        !NamedFold(local, names)) {
      out.append(body.substr(pos, gt + 1 - pos));
      pos = gt + 1;
      continue;
    }
    // Mask everything up to this element's end tag (CDATA and markup inside included).
    const std::string end_tag = "</" + std::string(qname);
    const auto close = body.find(end_tag, gt + 1);
    out.append(body.substr(pos, gt + 1 - pos));
    out.append(kMask);
    if (close == std::string_view::npos) return out;  // truncated body: mask to the end
    pos = close;
  }
  out.append(body.substr(std::min(pos, body.size())));
  return out;
}

namespace {

// End of the JSON string starting at `i` (the opening quote): the index after its closing quote.
std::size_t SkipString(std::string_view s, std::size_t i) {
  for (++i; i < s.size(); ++i) {
    if (s[i] == '\\') {
      ++i;
    } else if (s[i] == '"') {
      return i + 1;
    }
  }
  return s.size();
}

// End of the JSON value starting at `i`: strings, nested objects and arrays, or a bare literal.
std::size_t SkipValue(std::string_view s, std::size_t i) {
  if (i >= s.size()) return i;
  if (s[i] == '"') return SkipString(s, i);
  if (s[i] == '{' || s[i] == '[') {
    int depth = 0;
    for (; i < s.size(); ++i) {
      if (s[i] == '"') {
        i = SkipString(s, i) - 1;
      } else if (s[i] == '{' || s[i] == '[') {
        ++depth;
      } else if ((s[i] == '}' || s[i] == ']') && --depth == 0) {
        return i + 1;
      }
    }
    return s.size();
  }
  while (i < s.size() && s[i] != ',' && s[i] != '}' && s[i] != ']') ++i;
  return i;
}

}  // namespace

std::string MaskJson(std::string_view body, std::span<const char* const> names) {
  std::string out;
  out.reserve(body.size());
  std::size_t i = 0;
  while (i < body.size()) {
    if (body[i] != '"') {
      out += body[i++];
      continue;
    }
    const std::size_t end = SkipString(body, i);
    const std::string_view text = body.substr(i, end - i);
    out.append(text);
    i = end;
    // A key is a string followed by ":"; mask the value of a secret one.
    std::size_t j = i;
    while (j < body.size() &&
           (body[j] == ' ' || body[j] == '\t' || body[j] == '\n' || body[j] == '\r')) {
      ++j;
    }
    if (j >= body.size() || body[j] != ':' || text.size() < 2 ||
        !Named(text.substr(1, text.size() - 2), names)) {
      continue;
    }
    ++j;
    while (j < body.size() &&
           (body[j] == ' ' || body[j] == '\t' || body[j] == '\n' || body[j] == '\r')) {
      ++j;
    }
    out.append(body.substr(i, j - i));
    out += '"';
    out.append(kMask);
    out += '"';
    i = SkipValue(body, j);
  }
  return out;
}

}  // namespace skelvane::sdk::shape
