#include "sdk/runtime/shape/mask.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "sdk/runtime/json.h"
#include "sdk/runtime/strings.h"
#include "sdk/runtime/xml_reader.h"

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

std::vector<std::string> SecretFormValues(const form::Values& form,
                                          std::span<const char* const> names) {
  std::vector<std::string> out;
  for (const auto& [key, values] : form.Sorted()) {
    if (!Named(MemberOf(key), names)) continue;
    for (const std::string& v : *values) {
      if (!v.empty()) out.push_back(v);
    }
  }
  return out;
}

namespace {

// A text of an XML body, written back with "&", "<" and ">" escaped.
std::string EscapeXmlText(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else {
      out += c;
    }
  }
  return out;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The ">" that ends the tag whose name ends at `from`, passing over quoted attribute values (they
// may hold ">" and "/>"); npos when the body ends first, or `*stray` set to the position of a "<"
// outside quotes (this was no tag).
std::size_t TagEnd(std::string_view body, std::size_t from, std::size_t* stray) {
  *stray = std::string_view::npos;
  for (std::size_t i = from; i < body.size(); ++i) {
    const char c = body[i];
    if (c == '>') return i;
    if (c == '<') {
      *stray = i;
      return std::string_view::npos;
    }
    if (c == '"' || c == '\'') {
      i = body.find(c, i + 1);
      if (i == std::string_view::npos) return i;
    }
  }
  return std::string_view::npos;
}

// Whether `qname` stands at `at` as a whole tag name (followed by a blank, "/" or ">").
bool NameAt(std::string_view body, std::size_t at, std::string_view qname) {
  if (body.substr(at, qname.size()) != qname) return false;
  const std::size_t after = at + qname.size();
  return after < body.size() && (IsBlank(body[after]) || body[after] == '/' || body[after] == '>');
}

// Where the markup opened at a "<!" or "<?" ends, as the XML reader passes over it (the reader's
// own notion of each passage's end): a comment at its "-->", a CDATA section at its "]]>", an
// instruction or declaration at its "?>", the document type declaration after its own ">" (the
// reader takes one, before any element); npos when it is none of these or is never closed, as the
// reader fails there. Each terminator is searched for at most once past where it was last found
// or missed, so a body of many unclosed openings stays linear.
class MarkupEnds {
 public:
  explicit MarkupEnds(std::string_view body) : body_(body) {}

  std::size_t After(std::size_t lt, bool element_seen) {
    const std::string_view rest = body_.substr(lt);
    if (const xml::reader_detail::Passage* p = xml::reader_detail::PassageAt(rest)) {
      return Find(*p, lt);
    }
    if (rest.starts_with("<!DOCTYPE") && !doctype_seen_ && !element_seen) {
      doctype_seen_ = true;
      const std::size_t end = xml::reader_detail::DoctypeEnd(rest);
      return end == std::string_view::npos ? end : lt + end;
    }
    return std::string_view::npos;
  }

 private:
  std::size_t Find(const xml::reader_detail::Passage& p, std::size_t lt) {
    std::size_t& at = found_[&p == &xml::reader_detail::kCommentPassage ? 0
                             : &p == &xml::reader_detail::kCDataPassage ? 1
                                                                        : 2];
    if (at == std::string_view::npos) return at;  // missed before: no later one either
    if (at == kUnsearched || at < lt + p.open.size())
      at = xml::reader_detail::CloseOf(body_, lt, p);
    return at == std::string_view::npos ? at : at + p.close.size();
  }

  static constexpr std::size_t kUnsearched = std::string_view::npos - 1;
  std::string_view body_;
  std::size_t found_[3] = {kUnsearched, kUnsearched, kUnsearched};
  bool doctype_seen_ = false;
};

// The "<" of the end tag that closes the element `qname` whose content starts at `from`, as an
// XML reader sees it: CDATA sections, comments and instructions are content, so an end tag
// written inside one of them closes nothing; elements of the same name nest. npos when the body
// ends first.
std::size_t ContentEnd(std::string_view body, std::size_t from, std::string_view qname,
                       MarkupEnds& markup) {
  std::size_t depth = 1;
  std::size_t i = from;
  while ((i = body.find('<', i)) != std::string_view::npos) {
    const std::string_view rest = body.substr(i);
    if (xml::reader_detail::PassageAt(rest)) {
      i = markup.After(i, true);
      if (i == std::string_view::npos) return i;
    } else if (rest.starts_with("</") && NameAt(body, i + 2, qname)) {
      if (--depth == 0) return i;
      i += 2;
    } else if (i + 1 < body.size() && body[i + 1] != '/' && !IsBlank(body[i + 1])) {
      // A start tag, of this name or another: its quoted attribute values hide no end tag.
      const bool same = NameAt(body, i + 1, qname);
      std::size_t stray = 0;
      const std::size_t gt = TagEnd(body, i + 1, &stray);
      if (gt == std::string_view::npos && stray == std::string_view::npos) return gt;
      if (same && gt != std::string_view::npos && body[gt - 1] != '/') ++depth;
      i = gt != std::string_view::npos ? gt + 1 : stray;
    } else {
      ++i;
    }
  }
  return std::string_view::npos;
}

}  // namespace

std::string MaskXml(std::string_view body, std::span<const char* const> names) {
  std::string out;
  out.reserve(body.size());
  MarkupEnds markup(body);
  bool element_seen = false;
  std::size_t pos = 0;
  // Each pass starts where the last one stopped scanning, so the work is linear in the body
  // whatever stray "<" it holds.
  while (pos < body.size()) {
    const auto lt = body.find('<', pos);
    if (lt == std::string_view::npos) break;
    // A comment, CDATA section, instruction or declaration is passed over to its own end, as the
    // reader passes over it: a "<" or a quote inside opens nothing. One that never closes is read
    // on as text below, so that an element written after it is still masked.
    if (lt + 1 < body.size() && (body[lt + 1] == '!' || body[lt + 1] == '?')) {
      if (const std::size_t end = markup.After(lt, element_seen); end != std::string_view::npos) {
        out.append(body.substr(pos, end - pos));
        pos = end;
        continue;
      }
    }
    element_seen = true;
    // Start tag name: after "<", up to a blank, "/", ">" or another "<".
    std::size_t n = lt + 1;
    while (n < body.size() && body[n] != '>' && body[n] != '/' && body[n] != '<' &&
           !IsBlank(body[n])) {
      ++n;
    }
    const std::string_view qname = body.substr(lt + 1, n - lt - 1);
    const auto colon = qname.rfind(':');
    const std::string_view local =
        colon == std::string_view::npos ? qname : qname.substr(colon + 1);
    if (qname.empty() || qname[0] == '!' || qname[0] == '?' || !NamedFold(local, names)) {
      // Another element's tag ends at its first ">" outside quotes: a value may hold markup.
      // Markup the reader does not pass over (it fails there) is read on as text.
      const bool tag = !qname.empty() && qname[0] != '!' && qname[0] != '?';
      std::size_t stray = std::string_view::npos;
      const std::size_t gt = tag ? TagEnd(body, n, &stray) : std::string_view::npos;
      if (gt != std::string_view::npos || stray != std::string_view::npos) {
        const std::size_t next = gt != std::string_view::npos ? gt + 1 : stray;
        out.append(body.substr(pos, next - pos));
        pos = next;
        continue;
      }
      const auto end = body.find_first_of("<>", n);
      if (end == std::string_view::npos) break;  // no tag closes any more: the rest as it is
      // A "<" first: this one opened no tag; the next one may.
      const std::size_t next = body[end] == '<' ? end : end + 1;
      out.append(body.substr(pos, next - pos));
      pos = next;
      continue;
    }
    // A secret element: its start tag ends at the first ">" outside quotes, so an attribute
    // holding "/>" neither closes nor empties it.
    std::size_t stray = 0;
    const std::size_t gt = TagEnd(body, n, &stray);
    if (gt == std::string_view::npos) {
      if (stray != std::string_view::npos) {
        out.append(body.substr(pos, stray - pos));
        pos = stray;
        continue;
      }
      out.append(body.substr(pos, n - pos));  // cut inside the tag: mask what follows its name
      out.append(kMask);
      return out;
    }
    out.append(body.substr(pos, gt + 1 - pos));
    pos = gt + 1;
    if (body[gt - 1] == '/') continue;  // empty element
    // Mask everything up to this element's own end tag (CDATA and markup inside included).
    const std::size_t close = ContentEnd(body, gt + 1, qname, markup);
    out.append(kMask);
    if (close == std::string_view::npos) return out;  // truncated body: mask to the end
    pos = close;
  }
  out.append(body.substr(std::min(pos, body.size())));
  return out;
}

std::string MaskXmlCutStart(std::string_view window, std::span<const char* const> names) {
  // The secret elements opened inside the window and not yet closed, by their written name.
  std::vector<std::pair<std::string_view, std::size_t>> open;
  MarkupEnds markup(window);
  for (std::size_t lt = window.find('<'); lt != std::string_view::npos;
       lt = window.find('<', lt + 1)) {
    if (lt + 1 < window.size() && (window[lt + 1] == '!' || window[lt + 1] == '?')) {
      const std::size_t end = markup.After(lt, true);
      if (end != std::string_view::npos) lt = end - 1;
      continue;
    }
    const bool closing = lt + 1 < window.size() && window[lt + 1] == '/';
    std::size_t n = lt + (closing ? 2 : 1);
    const std::size_t name_at = n;
    while (n < window.size() && window[n] != '>' && window[n] != '/' && window[n] != '<' &&
           !IsBlank(window[n])) {
      ++n;
    }
    const std::string_view qname = window.substr(name_at, n - name_at);
    const auto colon = qname.rfind(':');
    if (qname.empty() ||
        !NamedFold(colon == std::string_view::npos ? qname : qname.substr(colon + 1), names)) {
      continue;
    }
    auto it =
        std::find_if(open.begin(), open.end(), [&](const auto& e) { return e.first == qname; });
    if (!closing) {
      std::size_t stray = 0;
      const std::size_t gt = TagEnd(window, n, &stray);
      if (gt == std::string_view::npos || window[gt - 1] == '/') continue;  // MaskXml's part
      if (it == open.end()) {
        open.emplace_back(qname, 1);
      } else {
        ++it->second;
      }
    } else if (it != open.end() && it->second > 0) {
      --it->second;
    } else {
      // Closes an element opened before the window: all before it was that element's content.
      return std::string(kMask) + std::string(window.substr(lt));
    }
  }
  return std::string(window);
}

std::vector<std::string> Spellings(std::string_view value, BodyKind kind) {
  std::vector<std::string> out{std::string(value)};
  const auto add = [&](std::string s) {
    if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(std::move(s));
  };
  switch (kind) {
    case BodyKind::kXml: {
      std::string text = EscapeXmlText(value), attr;
      for (const char c : text) {
        attr += c == '"'    ? std::string_view("&quot;")
                : c == '\'' ? "&apos;"
                            : std::string_view(&c, 1);
      }
      add(std::move(text));
      add(std::move(attr));
      break;
    }
    case BodyKind::kJson: {
      const std::string quoted =
          nlohmann::json(std::string(value))
              .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      add(quoted.substr(1, quoted.size() - 2));
      break;
    }
    case BodyKind::kForm:
      add(form::Escape(value));
      break;
    default:
      break;
  }
  return out;
}

namespace {

void AppendUtf8(std::uint32_t cp, std::string& out) {
  xml::reader_detail::AppendUtf8(out, std::min<std::uint32_t>(cp, 0x10FFFF));
}

// The code unit of the four hex digits at `at`, or -1.
long Hex4(std::string_view s, std::size_t at) {
  if (at + 4 > s.size()) return -1;
  long v = 0;
  for (std::size_t k = at; k < at + 4; ++k) {
    const int h = Hex(s[k]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

bool AllHex(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return Hex(c) >= 0; });
}

// Whether `s` is a beginning of `whole`.
bool BeginsOf(std::string_view s, std::string_view whole) {
  return whole.starts_with(s);
}

// The named references that a page may spell a credential's character with: XML's five, and
// HTML's for every character of ASCII and Latin-1 that has one, by name (each without its "&"
// and ";"). A page of a proxy or a front end writes HTML, whatever the answer was to be.
struct NamedRef {
  std::string_view name;
  std::uint32_t cp;
};
// clang-format off
constexpr NamedRef kNamedRefs[] = {
    {"AElig", 0xC6}, {"AMP", 0x26}, {"Aacute", 0xC1}, {"Acirc", 0xC2}, {"Agrave", 0xC0},
    {"Aring", 0xC5}, {"Atilde", 0xC3}, {"Auml", 0xC4}, {"COPY", 0xA9}, {"Ccedil", 0xC7},
    {"Cedilla", 0xB8}, {"CenterDot", 0xB7}, {"DiacriticalAcute", 0xB4}, {"DiacriticalGrave", 0x60},
    {"Dot", 0xA8}, {"DoubleDot", 0xA8}, {"ETH", 0xD0}, {"Eacute", 0xC9}, {"Ecirc", 0xCA},
    {"Egrave", 0xC8}, {"Euml", 0xCB}, {"GT", 0x3E}, {"Hat", 0x5E}, {"Iacute", 0xCD},
    {"Icirc", 0xCE}, {"Igrave", 0xCC}, {"Iuml", 0xCF}, {"LT", 0x3C}, {"NewLine", 0xA},
    {"NonBreakingSpace", 0xA0}, {"Ntilde", 0xD1}, {"Oacute", 0xD3}, {"Ocirc", 0xD4},
    {"Ograve", 0xD2}, {"Oslash", 0xD8}, {"Otilde", 0xD5}, {"Ouml", 0xD6}, {"PlusMinus", 0xB1},
    {"QUOT", 0x22}, {"REG", 0xAE}, {"THORN", 0xDE}, {"Tab", 0x9}, {"Uacute", 0xDA}, {"Ucirc", 0xDB},
    {"Ugrave", 0xD9}, {"UnderBar", 0x5F}, {"Uuml", 0xDC}, {"VerticalLine", 0x7C}, {"Yacute", 0xDD},
    {"aacute", 0xE1}, {"acirc", 0xE2}, {"acute", 0xB4}, {"aelig", 0xE6}, {"agrave", 0xE0},
    {"amp", 0x26}, {"angst", 0xC5}, {"apos", 0x27}, {"aring", 0xE5}, {"ast", 0x2A},
    {"atilde", 0xE3}, {"auml", 0xE4}, {"brvbar", 0xA6}, {"bsol", 0x5C}, {"ccedil", 0xE7},
    {"cedil", 0xB8}, {"cent", 0xA2}, {"centerdot", 0xB7}, {"circledR", 0xAE}, {"colon", 0x3A},
    {"comma", 0x2C}, {"commat", 0x40}, {"copy", 0xA9}, {"curren", 0xA4}, {"deg", 0xB0},
    {"die", 0xA8}, {"div", 0xF7}, {"divide", 0xF7}, {"dollar", 0x24}, {"eacute", 0xE9},
    {"ecirc", 0xEA}, {"egrave", 0xE8}, {"equals", 0x3D}, {"eth", 0xF0}, {"euml", 0xEB},
    {"excl", 0x21}, {"frac12", 0xBD}, {"frac14", 0xBC}, {"frac34", 0xBE}, {"grave", 0x60},
    {"gt", 0x3E}, {"half", 0xBD}, {"iacute", 0xED}, {"icirc", 0xEE}, {"iexcl", 0xA1},
    {"igrave", 0xEC}, {"iquest", 0xBF}, {"iuml", 0xEF}, {"laquo", 0xAB}, {"lbrace", 0x7B},
    {"lbrack", 0x5B}, {"lcub", 0x7B}, {"lowbar", 0x5F}, {"lpar", 0x28}, {"lsqb", 0x5B},
    {"lt", 0x3C}, {"macr", 0xAF}, {"micro", 0xB5}, {"midast", 0x2A}, {"middot", 0xB7},
    {"nbsp", 0xA0}, {"not", 0xAC}, {"ntilde", 0xF1}, {"num", 0x23}, {"oacute", 0xF3},
    {"ocirc", 0xF4}, {"ograve", 0xF2}, {"ordf", 0xAA}, {"ordm", 0xBA}, {"oslash", 0xF8},
    {"otilde", 0xF5}, {"ouml", 0xF6}, {"para", 0xB6}, {"percnt", 0x25}, {"period", 0x2E},
    {"plus", 0x2B}, {"plusmn", 0xB1}, {"pm", 0xB1}, {"pound", 0xA3}, {"quest", 0x3F},
    {"quot", 0x22}, {"raquo", 0xBB}, {"rbrace", 0x7D}, {"rbrack", 0x5D}, {"rcub", 0x7D},
    {"reg", 0xAE}, {"rpar", 0x29}, {"rsqb", 0x5D}, {"sect", 0xA7}, {"semi", 0x3B}, {"shy", 0xAD},
    {"sol", 0x2F}, {"strns", 0xAF}, {"sup1", 0xB9}, {"sup2", 0xB2}, {"sup3", 0xB3}, {"szlig", 0xDF},
    {"thorn", 0xFE}, {"times", 0xD7}, {"uacute", 0xFA}, {"ucirc", 0xFB}, {"ugrave", 0xF9},
    {"uml", 0xA8}, {"uuml", 0xFC}, {"verbar", 0x7C}, {"vert", 0x7C}, {"yacute", 0xFD},
    {"yen", 0xA5}, {"yuml", 0xFF},
};
// clang-format on
constexpr std::size_t kLongestRefName = 16;

// The named reference called `name`, or null.
const NamedRef* NamedRefCalled(std::string_view name) {
  const auto it =
      std::lower_bound(std::begin(kNamedRefs), std::end(kNamedRefs), name,
                       [](const NamedRef& r, std::string_view n) { return r.name < n; });
  return it != std::end(kNamedRefs) && it->name == name ? it : nullptr;
}

// Whether some reference's name begins with `part`.
bool BeginsARefName(std::string_view part) {
  const auto it =
      std::lower_bound(std::begin(kNamedRefs), std::end(kNamedRefs), part,
                       [](const NamedRef& r, std::string_view n) { return r.name < n; });
  return it != std::end(kNamedRefs) && it->name.starts_with(part);
}

bool IsAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
constexpr std::string_view kJsonEscapes = "\"\\/bfnrt";

// A text as its kind reads it, one written unit (a byte, a reference, an escape) at a time: what
// it reads as, and where each reading byte stands in the written text. Only the references and
// escapes are kept apart (a byte reads as itself), so that a large body costs little beyond its
// reading. An escape that the text's end cuts ends the reading (`cut_at_end`).
struct Units {
  struct Escape {
    std::size_t written, written_end, read, read_end;
  };
  std::string text;  // the reading
  std::vector<Escape> escapes;
  bool cut_at_end = false;
  std::size_t cut_begin = 0;  // where the escape cut at the end begins

  // Where the written unit that holds reading byte `at` begins.
  std::size_t BeginOf(std::size_t at) const {
    const Escape* e = Before(at);
    if (!e) return at;
    return at < e->read_end ? e->written : e->written_end + (at - e->read_end);
  }
  // Where the written text ends once `count` (> 0) bytes of the reading are read.
  std::size_t EndOf(std::size_t count) const {
    const std::size_t at = count - 1;
    const Escape* e = Before(at);
    if (!e) return count;
    return at < e->read_end ? e->written_end : e->written_end + (count - e->read_end);
  }

 private:
  // The last escape whose reading starts at or before `at`.
  const Escape* Before(std::size_t at) const {
    const auto it = std::upper_bound(escapes.begin(), escapes.end(), at,
                                     [](std::size_t a, const Escape& e) { return a < e.read; });
    return it == escapes.begin() ? nullptr : &*(it - 1);
  }
};

// The length of the character reference at the start of `s` ("&#75;", "&#x4B;", or "&#X4B;" as
// HTML writes it too) and its code point, or 0.
std::size_t NumericRef(std::string_view s, std::uint32_t& cp) {
  if (s.size() < 4 || s[1] != '#') return 0;
  const bool hex = s[2] == 'x' || s[2] == 'X';
  std::size_t i = hex ? 3 : 2;
  const std::size_t digits = i;
  std::uint64_t v = 0;
  for (; i < s.size(); ++i) {
    const int d = hex ? Hex(s[i]) : s[i] >= '0' && s[i] <= '9' ? s[i] - '0' : -1;
    if (d < 0) break;
    v = std::min<std::uint64_t>(v * (hex ? 16 : 10) + static_cast<std::uint64_t>(d), 0x110000);
  }
  if (i == digits || i >= s.size() || s[i] != ';') return 0;
  cp = static_cast<std::uint32_t>(v);
  return i + 1;
}

// The length of the reference at the start of `s` (an XML or HTML one: kNamedRefs, NumericRef)
// and its reading, or 0; `cut` when `s` is a beginning of one that it ends before its ";".
std::size_t XmlRef(std::string_view s, std::string& read, bool& cut) {
  cut = false;
  std::uint32_t cp = 0;
  std::size_t n = NumericRef(s, cp);
  if (n == 0 && s.size() > 1 && s[1] != '#') {
    std::size_t end = 1;
    while (end < s.size() && end <= kLongestRefName && IsAlnum(s[end])) ++end;
    if (end < s.size() && s[end] == ';') {
      if (const NamedRef* ref = NamedRefCalled(s.substr(1, end - 1))) {
        cp = ref->cp;
        n = end + 1;
      }
    } else if (end == s.size() && end > 1) {
      cut = BeginsARefName(s.substr(1));
    }
  }
  if (n != 0) {
    read.clear();
    AppendUtf8(cp, read);
    return n;
  }
  // "&", "&#", "&#x" (or "&#X") and digits, to the end.
  const std::string_view digits = s.substr(std::min<std::size_t>(s.size(), 2));
  if (s.size() == 1 ||
      (s.size() >= 2 && s[1] == '#' &&
       AllHex(digits.starts_with('x') || digits.starts_with('X') ? digits.substr(1) : digits))) {
    cut = true;
  }
  return 0;
}

// The length of the JSON escape (or "<U+0001>" as a parse error writes a control character) at
// the start of `s` and its reading, or 0; `cut` when `s` is a beginning of one.
std::size_t JsonEscape(std::string_view s, std::string& read, bool& cut) {
  cut = false;
  if (s[0] == '<') {
    if (s.size() >= 8 && s.starts_with("<U+") && s[7] == '>' && Hex4(s, 3) >= 0) {
      read.clear();
      AppendUtf8(static_cast<std::uint32_t>(Hex4(s, 3)), read);
      return 8;
    }
    cut = s.starts_with("<U+") && s.size() < 8 && AllHex(s.substr(3));
    return 0;
  }
  if (s.size() < 2) {
    cut = s.size() == 1;
    return 0;
  }
  if (const std::size_t at = kJsonEscapes.find(s[1]); at != std::string_view::npos) {
    read = std::string(1, "\"\\/\b\f\n\r\t"[at]);
    return 2;
  }
  if (s[1] != 'u') return 0;
  const long unit = Hex4(s, 2);
  if (unit < 0) {
    cut = s.size() < 6 && AllHex(s.substr(2));
    return 0;
  }
  read.clear();
  if (unit >= 0xD800 && unit < 0xDC00) {
    const std::string_view next = s.substr(6);
    const long low = next.starts_with("\\u") ? Hex4(next, 2) : -1;
    if (low >= 0xDC00 && low < 0xE000) {
      AppendUtf8(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), read);
      return 12;
    }
    if (next.size() < 6 &&
        (BeginsOf(next, "\\u") || (next.starts_with("\\u") && AllHex(next.substr(2))))) {
      cut = true;  // the pair's low half is cut off
      return 0;
    }
  }
  AppendUtf8(unit >= 0xD800 && unit < 0xE000 ? 0xFFFD : static_cast<std::uint32_t>(unit), read);
  return 6;
}

// The length of the form escape ("%26", or "+" for a space) at the start of `s` and its reading,
// or 0; `cut` when `s` is a beginning of one ("%" or "%2" at the end).
std::size_t FormEscape(std::string_view s, std::string& read, bool& cut) {
  cut = false;
  if (s[0] == '+') {
    read = " ";
    return 1;
  }
  if (s.size() >= 3 && Hex(s[1]) >= 0 && Hex(s[2]) >= 0) {
    read = std::string(1, static_cast<char>(Hex(s[1]) * 16 + Hex(s[2])));
    return 3;
  }
  cut = s.size() < 3 && AllHex(s.substr(1));
  return 0;
}

// Where the next reference or escape of `kind` may start at or after `from`.
std::size_t NextOpener(std::string_view s, BodyKind kind, std::size_t from) {
  switch (kind) {
    case BodyKind::kXml:
      return s.find('&', from);
    case BodyKind::kForm:
      // By hand: find_first_of tries each byte against the set, several times slower.
      for (std::size_t i = from; i < s.size(); ++i) {
        if (s[i] == '%' || s[i] == '+') return i;
      }
      return std::string_view::npos;
    default:
      return s.find('\\', from);
  }
}

Units Read(std::string_view s, BodyKind kind, bool keep_escapes = true) {
  Units out;
  out.text.reserve(s.size());
  std::string read;
  // Where the next reference or escape may start: each kind of opener is searched for again only
  // once passed, so that the reading stays linear.
  std::size_t next_opener = NextOpener(s, kind, 0);
  std::size_t next_code = kind == BodyKind::kJson ? s.find("<U+") : std::string_view::npos;
  for (std::size_t i = 0; i < s.size();) {
    if (next_opener < i) next_opener = NextOpener(s, kind, i);
    if (next_code < i) next_code = s.find("<U+", i);
    const std::size_t lead = std::min({next_opener, next_code, s.size()});
    out.text.append(s.substr(i, lead - i));
    i = lead;
    if (i == s.size()) break;
    bool cut = false;
    const std::string_view rest = s.substr(i);
    const std::size_t n = kind == BodyKind::kXml    ? XmlRef(rest, read, cut)
                          : kind == BodyKind::kForm ? FormEscape(rest, read, cut)
                                                    : JsonEscape(rest, read, cut);
    if (cut) {
      out.cut_at_end = true;
      out.cut_begin = i;
      break;
    }
    if (n == 0) {
      out.text += s[i++];
      continue;
    }
    if (keep_escapes) {
      out.escapes.push_back({i, i + n, out.text.size(), out.text.size() + read.size()});
    }
    out.text += read;
    i += n;
  }
  return out;
}

// The lengths at the start of `window` that may be the rest of a reference or escape cut before
// the window, with whether such a rest, standing alone, is telling enough to be masked though no
// more of a value follows it.
std::vector<std::pair<std::size_t, bool>> CutRests(std::string_view window, BodyKind kind) {
  std::vector<std::pair<std::size_t, bool>> out;
  if (kind == BodyKind::kXml) {
    const std::size_t semi = window.find(';');
    if (semi == std::string_view::npos || semi > 16) return out;
    std::string_view part = window.substr(0, semi);
    bool named = false;
    for (const NamedRef& ref : kNamedRefs) named = named || ref.name.ends_with(part);
    if (part.starts_with('#')) part.remove_prefix(1);
    if (part.starts_with('x') || part.starts_with('X')) part.remove_prefix(1);
    if (named || AllHex(part)) out.emplace_back(semi + 1, true);
  } else if (kind == BodyKind::kJson) {
    if (!window.empty() && kJsonEscapes.find(window[0]) != std::string_view::npos) {
      out.emplace_back(1, false);
    }
    std::size_t hex = 0;
    while (hex < 4 && hex < window.size() && Hex(window[hex]) >= 0) out.emplace_back(++hex, false);
    if (window.size() >= 5 && window[0] == 'u' && Hex4(window, 1) >= 0) out.emplace_back(5, true);
    // The low half of a pair whose high half stood before the window.
    const long low = window.starts_with("\\u") ? Hex4(window, 2) : -1;
    if (low >= 0xDC00 && low < 0xE000) out.emplace_back(6, true);
  }
  return out;
}

}  // namespace

std::size_t CutHead(std::string_view window, BodyKind kind, std::span<const std::string> values) {
  std::vector<std::pair<std::size_t, bool>> rests = CutRests(window, kind);
  rests.emplace_back(0, false);
  std::size_t head = 0;
  for (const auto& [rest, telling] : rests) {
    const Units units = Read(window.substr(rest), kind);
    for (const std::string& v : values) {
      // k bytes of the value's end read at the start of the window (after the cut rest, which
      // stands for at least one more byte): the longest k there is.
      if (v.empty()) continue;
      if (const std::size_t k = StartEnds(units.text, v); k > 0) {
        head = std::max(head, rest + units.EndOf(k));
      }
      if (telling) head = std::max(head, rest);
    }
  }
  return head;
}

std::size_t CutTail(std::string_view window, BodyKind kind, std::span<const std::string> values) {
  const Units units = Read(window, kind);
  // JSON is read twice too (a quote of a JSON request in a JSON string, as MaskSpelled reads it),
  // each reading's place mapped back to the window.
  std::optional<Units> inner;
  if (kind == BodyKind::kJson && units.text.find('\\') != std::string::npos) {
    inner = Read(units.text, kind);
  }
  // The escape cut at the end stands for at least one byte of a value.
  std::size_t cut = units.cut_at_end ? window.size() - units.cut_begin : 0;
  if (inner && inner->cut_at_end) {
    cut = std::max(cut, window.size() - units.BeginOf(inner->cut_begin));
  }
  std::size_t tail = 0;
  for (const std::string& v : values) {
    if (v.empty()) continue;
    for (const Units* reading : {&units, inner ? &*inner : static_cast<const Units*>(nullptr)}) {
      if (!reading) continue;
      const std::string_view text = reading->text;
      if (const std::size_t j = EndBegins(text, v); j > 0) {
        const std::size_t at = reading->BeginOf(text.size() - j);
        tail = std::max(tail, window.size() - (reading == &units ? at : units.BeginOf(at)));
      }
    }
    tail = std::max(tail, cut);
  }
  return tail;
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

// The text of the JSON string `quoted` (quotes included) as a parser reads it, for comparing with
// member names: "t\u006fken" is "token". Escapes that are not valid stay as they are written.
std::string JsonStringText(std::string_view quoted) {
  std::string_view s = quoted.substr(1, quoted.size() >= 2 ? quoted.size() - 2 : 0);
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 >= s.size()) {
      out += s[i];
      continue;
    }
    const char e = s[++i];
    if (e != 'u') {
      // \" \\ \/ stand for themselves; \b \f \n \r \t for characters no name holds.
      out += e == '"' || e == '\\' || e == '/' ? e : '\xFF';
      continue;
    }
    long cp = Hex4(s, i + 1);
    if (cp < 0) {
      out += "\\u";
      continue;
    }
    i += 4;
    // Member names are ASCII: any other character becomes a byte that no name holds.
    out += cp < 0x80 ? static_cast<char>(cp) : '\xFF';
  }
  return out;
}

// Whether the key `quoted` names a member of `names` once decoded, as the decoder compares it.
bool SecretKey(std::string_view quoted, std::span<const char* const> names) {
  if (quoted.size() < 2) return false;
  const std::string_view raw = quoted.substr(1, quoted.size() - 2);
  if (raw.find('\\') == std::string_view::npos) return Named(raw, names);
  return Named(JsonStringText(quoted), names);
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
    if (j >= body.size() || body[j] != ':' || !SecretKey(text, names)) {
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

namespace {

// `text` with every one of `values` masked where its kind's references or escapes spell it,
// wherever they stand (in a name, a comment, between JSON strings), read as Units reads them.
std::string MaskSpelled(std::string_view text, BodyKind kind, std::span<const std::string> values) {
  if (kind == BodyKind::kText ||
      (NextOpener(text, kind, 0) == std::string_view::npos &&
       (kind != BodyKind::kJson || text.find("<U+") == std::string_view::npos))) {
    return std::string(text);
  }
  // The reading alone first: most bodies spell no value, and keep no map of their escapes.
  const std::string once = Read(text, kind, false).text;
  const bool in_once = HoldsValue(once, values);
  // JSON read twice: a JSON request quoted in a JSON string, its escapes escaped again, where
  // that string is one the reader refuses (cut by the body's end, a raw control character, bytes
  // that are no UTF-8), so that no decoding of it as a string reads the quote.
  const bool in_twice = kind == BodyKind::kJson && once.find('\\') != std::string::npos &&
                        HoldsValue(Read(once, kind, false).text, values);
  if (!in_once && !in_twice) return std::string(text);
  const Units units = Read(text, kind);
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  if (in_once) spans = ValuePlaces(units.text, values);
  for (auto& [begin, end] : spans) {
    begin = units.BeginOf(begin);
    end = units.EndOf(end);
  }
  if (in_twice) {
    const Units inner = Read(units.text, kind);
    for (const auto& [begin, end] : ValuePlaces(inner.text, values)) {
      spans.emplace_back(units.BeginOf(inner.BeginOf(begin)), units.EndOf(inner.EndOf(end)));
    }
    std::sort(spans.begin(), spans.end());
  }
  return WriteMasked(text, spans);
}

bool HoldsMarkupRef(std::string_view text);

// Whether a text already read (a decoded string, a run of character data) holds one of `values`:
// as it stands, as the request's kind `sent` spells it (an answer may quote the request as it was
// sent, escapes and all), or as the references of XML and HTML in it spell it (a JSON string from
// an encoder that makes a message safe for HTML, "\u0026lt;" for "&lt;", holds a page's
// references once its escapes are read).
bool HoldsRead(std::string_view text, std::span<const std::string> values, BodyKind sent) {
  if (HoldsValue(text, values)) return true;
  if (sent != BodyKind::kText && NextOpener(text, sent, 0) != std::string_view::npos &&
      HoldsValue(Read(text, sent, false).text, values)) {
    return true;
  }
  return sent != BodyKind::kXml && HoldsMarkupRef(text) &&
         HoldsValue(Read(text, BodyKind::kXml, false).text, values);
}

// A text already read with every one of `values` masked, as it stands, as `sent` spells it, and
// as its references of XML and HTML spell it.
std::string MaskRead(std::string_view text, std::span<const std::string> values, BodyKind sent) {
  std::string out = MaskSpelled(text, sent, values);
  if (sent != BodyKind::kXml && HoldsMarkupRef(out)) {
    out = MaskSpelled(out, BodyKind::kXml, values);
  }
  return MaskValuesWritten(out, values);
}

// An attribute value written again: "&", "<", ">" and its quote escaped.
std::string EscapeXmlAttr(std::string_view text, char quote) {
  std::string out;
  for (const char c : EscapeXmlText(text)) {
    out += c != quote ? std::string_view(&c, 1) : c == '"' ? "&quot;" : "&apos;";
  }
  return out;
}

// A tag with each attribute value that holds a value once its references are replaced written
// again with the mask in its place. What the tag holds as written is the caller's to mask. A quote
// never closed (no well-formed answer) runs to the tag's ">", which stays: what follows the tag is
// still read as text.
std::string MaskTagValues(std::string_view tag, std::span<const std::string> values,
                          BodyKind sent) {
  if (tag.find('&') == std::string_view::npos) return std::string(tag);
  const std::size_t tag_end = tag.ends_with('>') ? tag.size() - 1 : tag.size();
  std::string out;
  for (std::size_t i = 0; i < tag.size();) {
    if ((tag[i] != '"' && tag[i] != '\'') || i >= tag_end) {
      out += tag[i++];
      continue;
    }
    const std::size_t close = std::min(tag.find(tag[i], i + 1), tag_end);
    const std::string_view value = tag.substr(i + 1, close - i - 1);
    out += tag[i];
    std::string text;
    if (value.find('&') != std::string_view::npos &&
        HoldsRead(text = xml::DecodeText(value), values, sent)) {
      out += EscapeXmlAttr(MaskRead(text, values, sent), tag[i]);
    } else {
      out += value;
    }
    if (close < tag_end) out += tag[close];
    i = close < tag_end ? close + 1 : close;
  }
  return out;
}

// The end of the run of character data that starts at `i`: text, CDATA sections, comments and
// instructions up to the next tag (or the end). `plain` tells whether the run is text with no
// reference, which reads as it is written.
std::size_t RunEnd(std::string_view body, std::size_t i, bool& plain) {
  plain = true;
  while (i < body.size()) {
    const std::size_t lt = std::min(body.find('<', i), body.size());
    if (plain && body.substr(i, lt - i).find('&') != std::string_view::npos) plain = false;
    if (lt == body.size()) return lt;
    const xml::reader_detail::Passage* p = xml::reader_detail::PassageAt(body.substr(lt));
    if (!p) return lt;
    plain = false;
    const std::size_t close = xml::reader_detail::CloseOf(body, lt, *p);
    i = close == std::string_view::npos ? body.size() : close + p->close.size();
  }
  return i;
}

// The two readings of a run of character data: as the reader reads it (`read`: references
// replaced, CDATA sections joined to the text around them, comments and instructions left out),
// and as a person reads the log (`shown`: comments and instructions in, references replaced in
// every part).
// A run of text alone reads the same both ways: `shown` is then left empty (false is returned).
bool Readings(std::string_view run, std::string& read, std::string& shown) {
  const bool passages = run.find('<') != std::string_view::npos;
  for (std::size_t k = 0; k < run.size();) {
    const xml::reader_detail::Passage* p =
        run[k] == '<' ? xml::reader_detail::PassageAt(run.substr(k)) : nullptr;
    if (!p) {
      const std::size_t lt = std::min(run.find('<', k + 1), run.size());
      const std::size_t from = read.size();
      read += xml::DecodeText(run.substr(k, lt - k));
      if (passages) shown.append(read, from);
      k = lt;
      continue;
    }
    const std::size_t close = std::min(xml::reader_detail::CloseOf(run, k, *p), run.size());
    const std::size_t from = std::min(k + p->open.size(), close);
    const std::string_view inner = run.substr(from, close - from);
    if (p == &xml::reader_detail::kCDataPassage) read += inner;
    shown += xml::DecodeText(inner);
    k = std::min(close + p->close.size(), run.size());
  }
  return passages;
}

// XML: a run of character data that holds a value in either of its readings (Readings) is written
// again as one text with the mask in place of the value; so is an attribute value that holds one
// once its references are replaced. What the body holds as written is the caller's to mask.
std::string MaskXmlValues(std::string_view body, std::span<const std::string> values,
                          BodyKind sent) {
  std::string out;
  out.reserve(body.size());
  for (std::size_t i = 0; i < body.size();) {
    if (body[i] == '<' && !xml::reader_detail::PassageAt(body.substr(i))) {
      const std::size_t gt = body.find('>', i + 1);
      const std::size_t end = gt == std::string_view::npos ? body.size() : gt + 1;
      out += MaskTagValues(body.substr(i, end - i), values, sent);
      i = end;
      continue;
    }
    bool plain = true;
    const std::size_t end = RunEnd(body, i, plain);
    const std::string_view run = body.substr(i, end - i);
    i = end;
    if (plain) {
      out.append(run);
      continue;
    }
    // What the run holds as written goes first, so that a run whose every echo is written whole
    // in one of its parts keeps its markup.
    const auto places = ValuePlaces(run, values);
    const std::string rewritten = places.empty() ? std::string() : WriteMasked(run, places);
    const std::string_view masked = places.empty() ? run : rewritten;
    std::string read, shown;
    const bool two = Readings(masked, read, shown);
    const bool in_read = HoldsRead(read, values, sent);
    const bool in_shown = !in_read && two && HoldsRead(shown, values, sent);
    // An echo in the request's own escapes that the run holds as written (a page that quotes a
    // form as sent, its "&" bare) is masked where it stands, so that the run keeps its markup.
    if ((in_read || in_shown) && sent != BodyKind::kXml && sent != BodyKind::kText) {
      std::string in_place = MaskSpelled(masked, sent, values);
      std::string read_after, shown_after;
      const bool two_after = Readings(in_place, read_after, shown_after);
      if (!HoldsRead(read_after, values, sent) &&
          !(two_after && HoldsRead(shown_after, values, sent))) {
        out += in_place;
        continue;
      }
    }
    if (in_read) {
      out += EscapeXmlText(MaskRead(MaskSpelled(read, BodyKind::kXml, values), values, sent));
    } else if (in_shown) {
      out += EscapeXmlText(MaskRead(MaskSpelled(shown, BodyKind::kXml, values), values, sent));
    } else {
      out += masked;
    }
  }
  return out;
}

// JSON: each string, key or value, that holds a value once its escapes are replaced is written
// again with the mask in place of the value. What the body holds as written is the caller's.
std::string MaskJsonValues(std::string_view body, std::span<const std::string> values,
                           BodyKind sent) {
  std::string out;
  out.reserve(body.size());
  for (std::size_t i = 0; i < body.size();) {
    if (body[i] != '"') {
      const std::size_t end = std::min(body.find('"', i), body.size());
      out.append(body.substr(i, end - i));
      i = end;
      continue;
    }
    const std::size_t end = SkipString(body, i);
    const std::string_view token = body.substr(i, end - i);
    i = end;
    if (token.find('\\') != std::string_view::npos) {
      auto text = json::Parse(token);
      if (text && text->is_string() &&
          HoldsRead(text->get_ref<const std::string&>(), values, sent)) {
        out += nlohmann::json(MaskRead(text->get_ref<const std::string&>(), values, sent))
                   .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        continue;
      }
    }
    out.append(token);
  }
  return out;
}

// A form: each key and value that holds a value once its escapes are replaced is written again
// with the mask in place of the value. What the body holds as written is the caller's.
std::string MaskFormValues(std::string_view body, std::span<const std::string> values,
                           BodyKind sent) {
  std::string out;
  out.reserve(body.size());
  const auto part = [&](std::string_view raw) {
    std::string text;
    if (raw.find_first_of("%+") != std::string_view::npos &&
        HoldsRead(text = Unescape(raw), values, sent)) {
      out += form::Escape(MaskRead(text, values, sent));
    } else {
      out.append(raw);
    }
  };
  for (std::size_t pos = 0; pos <= body.size();) {
    const std::size_t amp = std::min(body.find('&', pos), body.size());
    const std::string_view pair = body.substr(pos, amp - pos);
    const std::size_t eq = pair.find('=');
    part(pair.substr(0, eq));
    if (eq != std::string_view::npos) {
      out += '=';
      part(pair.substr(eq + 1));
    }
    if (amp >= body.size()) break;
    out += '&';
    pos = amp + 1;
  }
  return out;
}

}  // namespace

namespace {

// Whether each of `values` is made only of bytes that no kind escapes and no reference needs
// (letters, digits and "+/=%-._~": signatures, access keys, tokens and their %-spellings).
bool AllPlain(std::span<const std::string> values) {
  return std::all_of(values.begin(), values.end(), [](const std::string& v) {
    return std::all_of(v.begin(), v.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
             std::string_view("+/=%-._~").find(c) != std::string_view::npos;
    });
  });
}

// Whether `text` holds a reference of XML or HTML (XmlRef) anywhere.
bool HoldsMarkupRef(std::string_view text) {
  std::string read;
  bool cut = false;
  for (std::size_t at = text.find('&'); at != std::string_view::npos; at = text.find('&', at + 1)) {
    if (XmlRef(text.substr(at), read, cut) != 0 || cut) return true;
  }
  return false;
}

// Whether `body`, read as `kind` and as the request's kind `sent`, holds nothing that spells such
// a byte otherwise than as itself: no reference of XML or HTML (any body may be a page), and no
// comment or CDATA section that a reading of XML joins a text across; no JSON "\u" or "\/" escape
// (or a parse error's "<U+"); no form "%" escape.
bool SpellsPlainAsWritten(std::string_view body, BodyKind kind, BodyKind sent) {
  const auto holds = [&](std::string_view part) {
    return body.find(part) != std::string_view::npos;
  };
  if (HoldsMarkupRef(body)) return false;
  for (const BodyKind k : {kind, sent}) {
    if (k == BodyKind::kXml && holds("<!")) return false;
    if (k == BodyKind::kJson && (holds("\\u") || holds("\\/") || holds("<U+"))) return false;
    if (k == BodyKind::kForm && holds("%")) return false;
  }
  return true;
}

}  // namespace

std::string MaskValues(std::string_view body, BodyKind kind, std::span<const std::string> values,
                       BodyKind sent) {
  if (values.empty()) return std::string(body);
  // The request's own credentials alone (a call whose input holds no secret): as written, unless
  // the body has a way of spelling them otherwise. The common case, and one plain search a value.
  if (AllPlain(values) && SpellsPlainAsWritten(body, kind, sent)) {
    return MaskValuesWritten(body, values);
  }
  // The spellings of the body's kind first, then those of the request's (an echo of the request
  // as sent, wherever it stands); then each value as written, wherever it stands: between
  // strings, in a name, in a body that is not of its kind at all.
  std::string out;
  switch (kind) {
    case BodyKind::kXml:
      out = MaskSpelled(MaskXmlValues(body, values, sent), kind, values);
      break;
    case BodyKind::kJson:
      out = MaskSpelled(MaskJsonValues(body, values, sent), kind, values);
      break;
    case BodyKind::kForm:
      out = MaskFormValues(body, values, sent);
      break;
    default:
      out = MaskSpelled(body, sent, values);
  }
  if (sent != kind && kind != BodyKind::kText &&
      NextOpener(out, sent, 0) != std::string_view::npos) {
    out = MaskSpelled(out, sent, values);
  }
  // A page of a proxy or a front end may stand in place of any answer, and a text may quote one:
  // the references of XML and HTML are read in every kind.
  if (kind != BodyKind::kXml && sent != BodyKind::kXml && HoldsMarkupRef(out)) {
    out = MaskSpelled(out, BodyKind::kXml, values);
  }
  return MaskValuesWritten(out, values);
}

}  // namespace skelvane::sdk::shape
