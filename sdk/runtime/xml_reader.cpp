#include "sdk/runtime/xml_reader.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace skelvane::sdk::xml {
namespace {

using reader_detail::SameBytes;
using reader_detail::TextEnd;

// Characters of names: a name starts with a letter, "_", ":" or any byte of a multi-byte
// character, and goes on with those, digits, "-" and ".".
constexpr std::uint8_t kNameStart = 1;
constexpr std::uint8_t kNameChar = 2;
constexpr std::uint8_t kBlank = 4;
constexpr std::uint8_t kTextStop = 8;  // what ends a run of plain text: "<", "&", a carriage return
constexpr std::array<std::uint8_t, 256> kClass = [] {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    const bool start =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
    const bool name = start || (c >= '0' && c <= '9') || c == '-' || c == '.';
    t[c] = (start ? kNameStart : 0) | (name ? kNameChar : 0) |
           (c == ' ' || c == '\t' || c == '\r' || c == '\n' ? kBlank : 0) |
           (c == '<' || c == '&' || c == '\r' ? kTextStop : 0);
  }
  return t;
}();

bool Is(char c, std::uint8_t cls) {
  return kClass[static_cast<unsigned char>(c)] & cls;
}

#if defined(__SSE2__)
// One bit per byte of the 16 at `p`: whether it is a name character (see kClass).
unsigned NameBits(const char* p, unsigned& colons) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i folded = _mm_or_si128(v, _mm_set1_epi8(0x20));
  const auto within = [](__m128i x, char lo, char hi) {  // ASCII ranges: signed compares hold
    return _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8(static_cast<char>(lo - 1))),
                         _mm_cmplt_epi8(x, _mm_set1_epi8(static_cast<char>(hi + 1))));
  };
  const __m128i colon = _mm_cmpeq_epi8(v, _mm_set1_epi8(':'));
  __m128i m = _mm_or_si128(within(folded, 'a', 'z'), within(v, '0', '9'));
  m = _mm_or_si128(m, _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('-')),
                                   _mm_cmpeq_epi8(v, _mm_set1_epi8('.'))));
  m = _mm_or_si128(m, _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('_')), colon));
  m = _mm_or_si128(m, _mm_cmplt_epi8(v, _mm_setzero_si128()));  // bytes from 0x80 on
  colons = static_cast<unsigned>(_mm_movemask_epi8(colon));
  return static_cast<unsigned>(_mm_movemask_epi8(m));
}
#endif

// Where the name starting at `p` ends (its first byte that is no name character, or `size`);
// `colon` tells whether it holds a ":". Sixteen bytes at a time where the machine can.
std::size_t NameEnd(const char* b, std::size_t p, std::size_t size, bool& colon) {
#if defined(__SSE2__)
  for (; p + 16 <= size; p += 16) {
    unsigned colons = 0;
    const unsigned stop = ~NameBits(b + p, colons) & 0xFFFF;
    if (stop != 0) {
      const unsigned at = static_cast<unsigned>(__builtin_ctz(stop));
      colon = colon || (colons & ((1u << at) - 1)) != 0;
      return p + at;
    }
    colon = colon || colons != 0;
  }
#endif
  for (; p < size && Is(b[p], kNameChar); ++p) colon = colon || b[p] == ':';
  return p;
}

bool AllBlank(std::string_view s) {
  for (char c : s) {
    if (!Is(c, kBlank)) return false;
  }
  return true;
}

// The reference at the start of `s` ("&amp;", "&#38;", "&#x26;"): appended to `out`, and its
// length returned; 0 when `s` starts with no reference this reader knows (it then stays as
// written). A character reference to no XML character never gets here: the text holding it is
// refused before it is read.
std::size_t Reference(std::string_view s, std::string& out) {
  static constexpr struct {
    std::string_view ref;
    char c;
  } kNamed[] = {{"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&apos;", '\''}, {"&quot;", '"'}};
  if (s.size() > 1 && s[1] != '#') {
    for (const auto& n : kNamed) {
      if (s.starts_with(n.ref)) {
        out += n.c;
        return n.ref.size();
      }
    }
    return 0;
  }
  std::uint32_t cp = 0;
  const std::size_t n = reader_detail::CharRef(s, cp);
  if (n == 0 || !reader_detail::IsXmlChar(cp)) return 0;
  reader_detail::AppendUtf8(out, cp);
  return n;
}

// `s` with line ends as "\n" (and references replaced when `refs`), appended to `out`.
void AppendDecoded(std::string_view s, bool refs, std::string& out) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t j = i;
    while (j < s.size() && s[j] != '\r' && !(refs && s[j] == '&')) ++j;
    out.append(s.data() + i, j - i);
    if (j == s.size()) break;
    if (s[j] == '\r') {
      out += '\n';
      j += j + 1 < s.size() && s[j + 1] == '\n' ? 2 : 1;
    } else if (std::size_t n = Reference(s.substr(j), out); n != 0) {
      j += n;
    } else {
      out += '&';
      ++j;
    }
    i = j;
  }
}

}  // namespace

namespace reader_detail {
void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::size_t DoctypeEnd(std::string_view s) {
  constexpr std::size_t npos = std::string_view::npos;
  const auto at = [&](std::size_t i) { return i < s.size() ? s[i] : '\0'; };
  std::size_t depth = 0;
  for (std::size_t i = 2; i < s.size();) {
    const char c = s[i];
    if (c == '<' && at(i + 1) == '!' && at(i + 2) == '[') {
      std::size_t sections = 0;
      for (i += 3;;) {
        if (i >= s.size()) return npos;
        if (s.substr(i, 3) == "<![") {
          ++sections;
          i += 3;
        } else if (s.substr(i, 3) == "]]>") {
          i += 3;
          if (sections-- == 0) break;
        } else {
          ++i;
        }
      }
    } else if (c == '<' && at(i + 1) == '!' && at(i + 2) != '-') {
      i += 2;
      ++depth;
    } else if (c == '"' || c == '\'') {
      const std::size_t q = s.find(c, i + 1);
      if (q == npos) return npos;
      i = q + 1;
    } else if (c == '<') {
      const Passage* p = PassageAt(s.substr(i));
      if (p != &kCommentPassage && p != &kInstructionPassage)
        return npos;  // markup no declaration holds
      const std::size_t q = CloseOf(s, i, *p);
      if (q == npos) return npos;
      i = q + p->close.size();
    } else if (c == '>') {
      if (depth == 0) return i + 1;
      --depth;
      ++i;
    } else {
      ++i;
    }
  }
  return npos;
}

std::size_t CharRef(std::string_view s, std::uint32_t& cp) {
  std::size_t i = 2;
  const bool hex = i < s.size() && s[i] == 'x';
  if (hex) ++i;
  const std::size_t digits = i;
  cp = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    std::uint32_t d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (hex && (c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
      d = (c | 0x20) - 'a' + 10;
    } else {
      break;
    }
    // Past U+10FFFF the number stays there: it names no character, however long it runs.
    cp = std::min<std::uint32_t>(cp * (hex ? 16 : 10) + d, 0x110000);
  }
  if (i == digits || i >= s.size() || s[i] != ';') return 0;
  return i + 1;
}
}  // namespace reader_detail

std::string DecodeText(std::string_view raw) {
  std::string out;
  AppendDecoded(raw, true, out);
  return out;
}

Reader::Reader(std::string_view body) : body_(body) {
  if (body_.starts_with("\xEF\xBB\xBF")) pos_ = 3;  // a byte-order mark
}

std::string_view Reader::LocalNameOfName() const {
  const void* colon = std::memchr(name_.data(), ':', name_.size());
  if (!colon) return name_;
  const std::size_t at = static_cast<const char*>(colon) - name_.data();
  return name_.substr(at + 1);
}

bool Reader::Plain() const {
  if (token_ == Token::kText) return plain_;
  return !std::memchr(raw_.data(), '\r', raw_.size());
}

void Reader::AppendText(std::string& out) const {
  AppendDecoded(raw_, token_ == Token::kText, out);
}

bool Reader::Blank() const {
  if (AllBlank(raw_)) return true;
  if (token_ != Token::kText || !std::memchr(raw_.data(), '&', raw_.size())) return false;
  std::string text;  // references may stand for blanks
  AppendText(text);
  return AllBlank(text);
}

Reader::Token Reader::Fail(std::string_view what, std::size_t at) {
  failed_ = true;
  error_ = "XML syntax error: ";
  error_ += what;
  error_offset_ = at;
  return token_ = Token::kError;
}

bool Reader::Refuse(std::string_view what, std::size_t at) {
  Fail(what, at);
  return false;
}

bool Reader::WellFormed(std::string_view body, std::string& error, std::size_t& offset) {
  Reader r(body);
  for (;;) {
    const Token t = r.Next();
    if (t == Token::kDone) return true;
    if (t == Token::kError) {
      error = r.Error();
      offset = r.ErrorOffset();
      return false;
    }
  }
}

bool Reader::CheckText(std::size_t from, std::size_t to) {
  const char* const b = body_.data();
  if (const void* nul = std::memchr(b + from, '\0', to - from)) {
    return Refuse("a NUL byte in the document", static_cast<const char*>(nul) - b);
  }
  for (std::size_t p = from; p < to; ++p) {
    const void* amp = std::memchr(b + p, '&', to - p);
    if (!amp) break;
    p = static_cast<const char*>(amp) - b;
    std::uint32_t cp = 0;
    if (p + 1 < to && b[p + 1] == '#' && reader_detail::CharRef(body_.substr(p, to - p), cp) != 0 &&
        !reader_detail::IsXmlChar(cp)) {
      return Refuse("a character reference to no XML character", p);
    }
  }
  return true;
}

bool Reader::SkipElement() {
  const std::size_t depth = Depth();
  for (;;) {
    const Token t = Next();
    if (t == Token::kEnd && Depth() < depth) return true;
    if (t == Token::kError || t == Token::kDone) return false;
  }
}

Reader::Token Reader::Next() {
  if (failed_) return Token::kError;
  if (pending_end_) {
    pending_end_ = false;
    name_ = open_[--depth_];
    rooted_ = depth_ == 0;
    return token_ = Token::kEnd;
  }
  for (;;) {
    if (pos_ >= body_.size()) {
      if (depth_ != 0) return Fail("the document ends inside an element", body_.size());
      return token_ = Token::kDone;
    }
    token_start_ = pos_;
    if (body_[pos_] != '<') {
      // Plain text as far as it goes (the usual value is short), then the rest at once.
      const char* const b = body_.data();
      std::size_t end = TextEnd(b, pos_, body_.size());
      while (end < body_.size() && !reader_detail::EndsText(b[end])) {
        end = TextEnd(b, end + 1, body_.size());
      }
      plain_ = end == body_.size() || b[end] == '<';
      if (!plain_) {
        const void* lt = std::memchr(b + end, '<', body_.size() - end);
        end = lt ? static_cast<const char*>(lt) - b : body_.size();
        // A reference or a rare byte: the text must keep the rules.
        if (!CheckText(pos_, end)) return Token::kError;
      }
      raw_ = body_.substr(pos_, end - pos_);
      pos_ = end;
      token_ = Token::kText;
      if (depth_ != 0) return token_;
      // Beside the root: only blanks after it (before it, as the tree reader, anything).
      if (rooted_ && !Blank()) return Fail("content after the root element", token_start_);
      continue;
    }
    if (pos_ + 1 >= body_.size()) return Fail("Could not determine tag type", pos_);
    const char c = body_[pos_ + 1];
    Token t;
    if (c == '/') {
      t = EndTag();
    } else if (c == '!') {
      t = Markup();
    } else if (c == '?') {
      t = Instruction();
    } else {
      t = StartTag();
    }
    // kDone stands for a token passed over (declarations, and what stands beside the root).
    if (t != Token::kDone) return token_ = t;
  }
}

Reader::Token Reader::EndTag() {
  const std::size_t start = pos_ + 2;
  if (depth_ == 0) return Fail("Start-end tags mismatch", start);
  // The name must be the open element's, and end there.
  const std::string_view name = open_[depth_ - 1];
  std::size_t p = start + name.size();
  if (p > body_.size() || !SameBytes(body_.data() + start, name.data(), name.size()) ||
      (p < body_.size() && Is(body_[p], kNameChar))) {
    return Fail("Start-end tags mismatch", start);
  }
  while (p < body_.size() && Is(body_[p], kBlank)) ++p;
  if (p >= body_.size() || body_[p] != '>') return Fail("Start-end tags mismatch", p);
  pos_ = p + 1;
  name_ = name;
  --depth_;
  rooted_ = depth_ == 0;
  return Token::kEnd;
}

Reader::Token Reader::StartTag() {
  if (rooted_) return Fail("content after the root element", pos_);
  const char* const b = body_.data();
  const std::size_t size = body_.size();
  std::size_t p = pos_ + 1;
  if (!Is(b[p], kNameStart)) return Fail("Could not determine tag type", p);
  const std::size_t start = p;
  bool colon = false;
  p = NameEnd(b, p, size, colon);
  const std::string_view name = body_.substr(start, p - start);
  bool empty = false;
  if (p < size && b[p] == '>') {
    ++p;  // the usual tag: no attribute
  } else if (!Attributes(p, empty)) {
    return Token::kError;
  }
  if (depth_ >= kMaxDepth) return Fail("elements nested too deep", pos_);
  pos_ = p;
  name_ = name;
  local_ = colon ? name.substr(name.find(':') + 1) : name;
  Push(name);
  pending_end_ = empty;
  return Token::kStart;
}

// Passes over the attributes of a start tag and its end ("/>" for an empty element): blanks
// before each, name = "value" or 'value'.
bool Reader::Attributes(std::size_t& p, bool& empty) {
  const char* const b = body_.data();
  const std::size_t size = body_.size();
  for (;;) {
    const std::size_t blanks = p;
    while (p < size && Is(b[p], kBlank)) ++p;
    if (p >= size) return Refuse("Error parsing start element tag", p);
    if (b[p] == '>') {
      ++p;
      return true;
    }
    if (b[p] == '/') {
      if (p + 1 >= size || b[p + 1] != '>') return Refuse("Error parsing start element tag", p);
      p += 2;
      empty = true;
      return true;
    }
    if (p == blanks || !Is(b[p], kNameStart)) {
      return Refuse("Error parsing element attribute", p);
    }
    while (p < size && Is(b[p], kNameChar)) ++p;
    while (p < size && Is(b[p], kBlank)) ++p;
    if (p >= size || b[p] != '=') return Refuse("Error parsing element attribute", p);
    ++p;
    while (p < size && Is(b[p], kBlank)) ++p;
    if (p >= size || (b[p] != '"' && b[p] != '\'')) {
      return Refuse("Error parsing element attribute", p);
    }
    const void* close = std::memchr(b + p + 1, b[p], size - p - 1);
    if (!close) return Refuse("Error parsing element attribute", p);
    const std::size_t value = p + 1;
    p = static_cast<const char*>(close) - b + 1;
    if (!CheckText(value, p - 1)) return false;
  }
}

// Comments, CDATA sections and the document type declaration.
Reader::Token Reader::Markup() {
  const std::string_view rest = body_.substr(pos_);
  // A NUL byte inside makes the markup unterminated, as the tree reader sees it.
  auto until = [&](const reader_detail::Passage& p) -> bool {
    const std::size_t end = reader_detail::CloseOf(rest, 0, p);
    if (end == std::string_view::npos) return false;
    raw_ = rest.substr(p.open.size(), end - p.open.size());
    if (std::memchr(raw_.data(), '\0', raw_.size())) return false;
    pos_ += end + p.close.size();
    return true;
  };
  const reader_detail::Passage* passage = reader_detail::PassageAt(rest);
  if (passage == &reader_detail::kCommentPassage) {
    if (!until(*passage)) return Fail("Error parsing comment", pos_);
    return depth_ == 0 ? Token::kDone : Token::kComment;
  }
  if (passage == &reader_detail::kCDataPassage) {
    const std::size_t at = pos_;
    if (!until(*passage)) return Fail("Error parsing CDATA section", pos_);
    if (depth_ != 0) return Token::kCData;
    if (rooted_) return Fail("content after the root element", at);
    return Token::kDone;
  }
  if (rest.starts_with("<!DOCTYPE") && depth_ == 0 && !rooted_ && !doctype_) {
    // Passed over whole, its internal subset with it: no entity it declares is expanded.
    const std::size_t end = reader_detail::DoctypeEnd(rest);
    if (end == std::string_view::npos || std::memchr(rest.data(), '\0', end)) {
      return Fail("Error parsing document type declaration", pos_);
    }
    doctype_ = true;
    pos_ += end;
    return Token::kDone;
  }
  return Fail("Could not determine tag type", pos_);
}

Reader::Token Reader::Instruction() {
  std::size_t p = pos_ + 2;
  if (p >= body_.size() || !Is(body_[p], kNameStart))
    return Fail("Error parsing document declaration/processing instruction", p);
  const std::size_t start = p;
  while (p < body_.size() && Is(body_[p], kNameChar)) ++p;
  const std::string_view target = body_.substr(start, p - start);
  // The declaration (any letter case, as the tree reader takes it) is no instruction.
  const bool declaration = target.size() == 3 && (target[0] | 0x20) == 'x' &&
                           (target[1] | 0x20) == 'm' && (target[2] | 0x20) == 'l';
  // An instruction's target is a name: "?>" or a blank follows it.
  if (!declaration && (p >= body_.size() ||
                       (body_[p] == '?' ? body_.substr(p, 2) != "?>" : !Is(body_[p], kBlank)))) {
    return Fail("Error parsing document declaration/processing instruction", p);
  }
  const std::size_t end = body_.find("?>", p);
  if (end == std::string_view::npos || std::memchr(body_.data() + p, '\0', end - p)) {
    return Fail("Error parsing document declaration/processing instruction", pos_);
  }
  pos_ = end + 2;
  if (declaration || depth_ == 0) return Token::kDone;
  while (p < end && Is(body_[p], kBlank)) ++p;
  name_ = target;
  raw_ = body_.substr(p, end - p);
  return Token::kInstruction;
}

}  // namespace skelvane::sdk::xml
