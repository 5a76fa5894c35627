// A pull reader over the bytes of one XML document, for decoders that fill their records while
// they read, without a document tree.
//
// It reads what Document::Parse reads, the same way: elements (attributes passed over), text with
// the five predefined entities and numeric character references replaced (any other "&" stays as
// written), CDATA sections, comments and processing instructions; the XML declaration and one
// document type declaration before the root are passed over; line ends read as "\n". After the
// root element only blanks, comments and instructions may follow. Elements nested deeper than
// kMaxDepth fail, so that a hostile document cannot make its reader's stack or memory grow.
//
// What is well-formed is this reader's to say, for both readers (Document::Parse asks it about
// what its parser lets pass): a NUL byte anywhere, a character reference to no XML character (in
// a text or an attribute value), a processing instruction whose target is not a name followed by
// a blank or "?>", and markup in a document type declaration other than declarations, comments
// and instructions are syntax errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace skelvane::sdk::xml {
namespace reader_detail {

// Whether `size` bytes may be read from `p` on, up to `end`: one comparison in a loop over one
// body, where the last address to start from is computed once. `end` ends a buffer in memory,
// so that the address less `size` (at most 32) does not wrap.
inline bool Room(const char* p, const char* end, std::size_t size) {
  return reinterpret_cast<std::uintptr_t>(p) <= reinterpret_cast<std::uintptr_t>(end) - size;
}

// The first byte from `p` on that may end a run of plain text, or `end`: "<", "&", a carriage
// return, a NUL (which no document may hold), and, at no cost to the scan, a few other control
// bytes (a tab among them) that end no text: a caller that finds one of those reads on past it.
// Sixteen bytes at a time where the machine can.
inline const char* TextEnd(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i lt = _mm_set1_epi8('<');
  const __m128i amp = _mm_set1_epi8('&');
  // The bytes whose bits all lie within those of a carriage return (0x0D): NUL, the carriage
  // return, and 0x01, 0x04, 0x05, 0x08, a tab and 0x0C.
  const __m128i not_cr = _mm_set1_epi8(static_cast<char>(~0x0D));
  const __m128i zero = _mm_setzero_si128();
  for (; Room(p, end, 16); p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i m = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lt), _mm_cmpeq_epi8(v, amp)),
                                   _mm_cmpeq_epi8(_mm_and_si128(v, not_cr), zero));
    if (const unsigned stop = static_cast<unsigned>(_mm_movemask_epi8(m)); stop != 0) {
      return p + __builtin_ctz(stop);
    }
  }
#endif
  for (; p < end; ++p) {
    if (*p == '<' || *p == '&' || (*p & ~0x0D) == 0) return p;
  }
  return p;
}
// Whether a byte where TextEnd() stopped ends the text: else the text reads on past it.
inline bool EndsText(char c) {
  return c == '<' || c == '&' || c == '\r' || c == '\0';
}
// The same as an offset: the first stop from `p` on in the `size` bytes at `b`, or `size`.
inline std::size_t TextEnd(const char* b, std::size_t p, std::size_t size) {
  return static_cast<std::size_t>(TextEnd(b + p, b + size) - b);
}

// Whether the n bytes at a and b are the same: names are short, a call to memcmp costs more.
inline bool SameBytes(const char* a, const char* b, std::size_t n) {
  const auto load8 = [](const char* p) {
    std::uint64_t x;
    std::memcpy(&x, p, 8);
    return x;
  };
  const auto load4 = [](const char* p) {
    std::uint32_t x;
    std::memcpy(&x, p, 4);
    return x;
  };
  if (n >= 8) {
    for (; n > 8; a += 8, b += 8, n -= 8) {
      if (load8(a) != load8(b)) return false;
    }
    // The last eight bytes, overlapping those compared already.
    return load8(a + n - 8) == load8(b + n - 8);
  }
  if (n >= 4) return load4(a) == load4(b) && load4(a + n - 4) == load4(b + n - 4);
  for (; n != 0; ++a, ++b, --n) {
    if (*a != *b) return false;
  }
  return true;
}

#if defined(__SSE2__)
// One bit per byte of the sixteen at a and b: whether they are the same.
inline unsigned SameBits(const char* a, const char* b) {
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)))));
}
#endif

// The bits of the first n bytes of a block of 32, or 0 when n is more than 32.
constexpr std::uint32_t BlockMask(std::size_t n) {
  return n > 32 ? 0 : n == 32 ? UINT32_MAX : (std::uint32_t{1} << n) - 1;
}

// Whether the bytes from `at` (up to `end`) start with the n bytes at `want`, whose bits in a
// block of 32 are `mask` (BlockMask(n)): one or two comparisons of a block where there is room
// and `want` may be read thirty-two bytes at a time.
[[gnu::always_inline]] inline bool TagAt(const char* at, const char* end, const char* want,
                                         std::size_t n, std::uint32_t mask) {
#if defined(__SSE2__)
  if (mask != 0 && Room(at, end, 32)) [[likely]] {
    std::uint32_t same = SameBits(at, want);
    if (mask > 0xFFFF) same |= SameBits(at + 16, want + 16) << 16;
    return (same & mask) == mask;
  }
#endif
  return static_cast<std::size_t>(end - at) >= n && SameBytes(at, want, n);
}

// TagAt() where 32 bytes may be read from `at` on, else false; the tag is at most 32 bytes (`mask`
// is not 0), so that it is compared in one or two blocks.
[[gnu::always_inline]] inline bool TagInBlocks(const char* at, const char* end, const char* want,
                                               std::size_t n, std::uint32_t mask) {
#if defined(__SSE2__)
  if (!Room(at, end, 32)) return false;
  std::uint32_t same = SameBits(at, want);
  if (mask > 0xFFFF) same |= SameBits(at + 16, want + 16) << 16;
  return (same & mask) == mask;
#else
  return Room(at, end, 32) && SameBytes(at, want, n);
#endif
}

// The numeric character reference at the start of `s` ("&#38;", "&#x26;", any number of
// digits): its length, with its code point in `cp` (0x110000 for any number past U+10FFFF); 0 when
// `s` starts with none (no digit, or no ";" right after them): the "&" then stays as written.
std::size_t CharRef(std::string_view s, std::uint32_t& cp);
// `cp` (at most U+10FFFF) written as UTF-8.
void AppendUtf8(std::string& out, std::uint32_t cp);
// Whether a code point is one of XML's characters (tab, line ends, U+0020 to U+D7FF, U+E000 to
// U+FFFD, U+10000 to U+10FFFF).
constexpr bool IsXmlChar(std::uint32_t cp) {
  return cp >= 0x20
             ? (cp <= 0xD7FF || (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF))
             : (cp == 0x9 || cp == 0xA || cp == 0xD);
}

inline bool IsBlank(char c) {
  // One comparison for the usual byte, above the blank.
  return static_cast<unsigned char>(c) <= ' ' && (c == ' ' || c == '\n' || c == '\t' || c == '\r');
}

// Markup passed over to a terminator of its own: a comment, a CDATA section, an instruction (the
// XML declaration among them). The terminator is looked for after the whole opener, so the "-->"
// of "<!-->" ends no comment. The reader, and all that must end such markup where the reader ends
// it (the masks of logged bodies), find the end here.
struct Passage {
  std::string_view open, close;
};
inline constexpr Passage kCommentPassage{"<!--", "-->"};
inline constexpr Passage kCDataPassage{"<![CDATA[", "]]>"};
inline constexpr Passage kInstructionPassage{"<?", "?>"};
// The passage that `s` opens with, or null.
inline const Passage* PassageAt(std::string_view s) {
  if (s.size() < 2 || s[0] != '<') return nullptr;
  for (const Passage* p : {&kCommentPassage, &kCDataPassage, &kInstructionPassage}) {
    if (s.starts_with(p->open)) return p;
  }
  return nullptr;
}
// Where the terminator of the passage `p` opened at `at` in `body` starts, or npos.
inline std::size_t CloseOf(std::string_view body, std::size_t at, const Passage& p) {
  return body.find(p.close, at + p.open.size());
}

// The end of the document type declaration at the start of `s` ("<!DOCTYPE"), as the reader
// finds it: quoted strings, comments and instructions are passed over whole, "<!" opens a
// declaration that ">" closes, "<![" a section that "]]>" closes (sections nest), and any other "<"
// is an error. Returns where the declaration ends (after its ">"), or npos.
std::size_t DoctypeEnd(std::string_view s);

}  // namespace reader_detail

// The text of character data as written (`raw`) as the reader gives it: references replaced,
// line ends as "\n".
std::string DecodeText(std::string_view raw);

class Reader {
 public:
  enum class Token : std::uint8_t {
    kStart,        // a start tag (an empty element gives kStart, then kEnd)
    kEnd,          // an end tag
    kText,         // character data between tags
    kCData,        // a CDATA section
    kComment,      // a comment inside the root element
    kInstruction,  // a processing instruction inside the root element
    kDone,         // the end of the document
    kError,        // a syntax error: Error(), ErrorOffset(); every later call returns it again
  };
  static constexpr std::size_t kMaxDepth = 256;

  explicit Reader(std::string_view body);

  Token Next();

  // kStart, kEnd: the element's name as written ("ns:item") and after its prefix ("item");
  // kInstruction: its target.
  std::string_view Name() const { return name_; }
  std::string_view LocalName() const {
    return token_ == Token::kStart ? local_ : LocalNameOfName();
  }
  // kText: the characters as written; kCData, kComment: what stands between the markers;
  // kInstruction: what follows the target and its blanks.
  std::string_view Raw() const { return raw_; }
  // Whether Raw() is the text itself: no reference to replace, no carriage return.
  bool Plain() const;
  // Appends the text of the current token: references replaced (kText), line ends as "\n".
  void AppendText(std::string& out) const;
  // Whether the text of the current token is blanks only (spaces, tabs, line ends).
  bool Blank() const;

  // Elements open, the current start tag's included.
  std::size_t Depth() const { return depth_; }
  // Where the current token starts, and how far the reader has read.
  std::size_t TokenStart() const { return token_start_; }
  std::size_t Offset() const { return pos_; }

  // After kStart: reads on through the element's end tag, all it holds passed over. False on a
  // syntax error.
  bool SkipElement();

  // Reads the whole of `body`: true when it is well-formed, else false with the syntax error.
  static bool WellFormed(std::string_view body, std::string& error, std::size_t& offset);

  // Shortcuts for a decoder that knows which element comes next. Each reads on only when the
  // bytes ahead are exactly the markup it names, blanks before it aside (the text token they
  // make is passed over), and leaves the reader as Next() would have; otherwise it reads nothing
  // and answers false, and Next() reads on as usual.
  //
  // The name of an element as the shortcuts look for it: a well-formed name without a prefix,
  // followed in memory by the rest of its start tag and its end tag ("name></name>"), readable
  // for at least thirty-two bytes from the start of either tag, so that a tag is compared in one
  // or two steps.
  struct TagName {
    std::string_view name;
    std::uint32_t start_mask = 0;  // reader_detail::BlockMask of "name>" and of "</name>"
    std::uint32_t end_mask = 0;
  };
  // The TagName of `name`, stored as said.
  static TagName Tag(std::string_view name) {
    return {name, reader_detail::BlockMask(name.size() + 1),
            reader_detail::BlockMask(name.size() + 3)};
  }
  // `<name>` (no attribute or blank): the start tag is the current token, as if Next() had
  // returned kStart.
  bool StartOf(TagName tag);
  // `<name>text</name>`: an element holding one run of plain text (no reference, carriage return
  // or markup; possibly none) is read through its end tag, which becomes the current token;
  // `text` is the run, a view of the body.
  bool LeafOf(TagName tag, std::string_view& text);
  // For a decoder that reads with a cursor of its own, so that the reader's state is not kept
  // up per element: LeafRun() gives the cursor, a place in the body, when an element may be read
  // here (null otherwise); LeafAt() reads a leaf as LeafOf() does from the cursor on (up to `end`,
  // the end of the body) and moves the cursor past its end tag, or answers false and leaves the
  // cursor.
  const char* LeafRun() const;
  const char* BodyEnd() const { return body_.data() + body_.size(); }
  static bool LeafAt(const char*& cursor, const char* end, TagName tag, std::string_view& text);
  // `</name>` of the innermost open element: the end tag is the current token.
  bool EndOfOpen();

  // For a decoder that reads nested elements with its cursor too (from LeafRun() on): StartAt()
  // reads `<name>` from the cursor on as StartOf() does, EndAt() `</name>`, each moving the
  // cursor past the tag or answering false and leaving it; both only where the tag is compared in
  // one or two blocks (a name of at most 29 bytes, thirty-two bytes of the body from the tag on).
  // What the decoder so enters it opens with Enter() (the name as the body holds it), which refuses
  // an element whose content would lie beyond the nesting bound, and closes with Leave(). Resume()
  // then makes the reader go on from the cursor, through a tag the decoder read; Next() or a
  // shortcut reads the next token.
  static bool StartAt(const char*& cursor, const char* end, TagName tag);
  // LeafAt() where both tags are compared in one or two blocks (names of at most 29 bytes, 32
  // bytes of the body left after each tag's start), else false: the text then ends at least
  // thirty-two bytes before the body's end.
  static bool LeafInBlocks(const char*& cursor, const char* end, TagName tag,
                           std::string_view& text);
  static bool EndAt(const char*& cursor, const char* end, TagName tag);
  bool Enter(const char* name, std::size_t size) {
    if (depth_ + 1 >= kMaxDepth) return false;
    open_[depth_++] = {name, size};
    return true;
  }
  void Leave() { --depth_; }
  void Resume(const char* cursor) {
    pos_ = token_start_ = static_cast<std::size_t>(cursor - body_.data());
    token_ = Token::kEnd;
  }

  const std::string& Error() const { return error_; }
  std::size_t ErrorOffset() const { return error_offset_; }

 private:
  // Leaves the reader as LeafOf() does after a leaf named `last` that LeafAt() read up to `cursor`.
  void EndRun(const char* cursor, TagName last);
  std::string_view LocalNameOfName() const;
  Token Fail(std::string_view what, std::size_t at);
  bool Refuse(std::string_view what, std::size_t at);  // Fail() for a helper that answers bool
  Token EndTag();
  Token StartTag();
  bool Attributes(std::size_t& p, bool& empty);
  Token Markup();
  Token Instruction();
  // Fails at the first NUL byte or reference to no character in the bytes [from, to) of a text
  // or an attribute value; true when there is none.
  bool CheckText(std::size_t from, std::size_t to);
  // Where the markup after the blanks at pos_ starts, when it is "<" (no shortcut may be taken
  // otherwise: an empty element's end or an error is next, or no element is open); npos else.
  std::size_t MarkupAhead() const;
  void Push(std::string_view name) { open_[depth_++] = {name.data(), name.size()}; }

  // The name of an open element (a view of the body, kept trivially constructible so that a
  // reader costs nothing to make).
  struct Open {
    const char* data;
    std::size_t size;
    operator std::string_view() const { return {data, size}; }
  };

  std::string_view body_;
  std::size_t pos_ = 0;
  std::size_t token_start_ = 0;
  Token token_ = Token::kDone;
  std::string_view name_;
  std::string_view local_;  // of the current start tag
  std::string_view raw_;
  bool plain_ = false;  // of the current text
  Open open_[kMaxDepth];
  std::size_t depth_ = 0;
  bool pending_end_ = false;  // an empty element's kEnd is next
  bool rooted_ = false;       // the root element has ended
  bool doctype_ = false;      // a document type declaration was read
  bool failed_ = false;
  std::string error_;
  std::size_t error_offset_ = 0;
};

inline std::size_t Reader::MarkupAhead() const {
  if (pending_end_ || failed_ || depth_ == 0) return std::string_view::npos;
  const char* const b = body_.data();
  const std::size_t size = body_.size();
  std::size_t p = pos_;
  while (p < size && reader_detail::IsBlank(b[p])) ++p;
  return p < size && b[p] == '<' ? p : std::string_view::npos;
}

[[gnu::always_inline]] inline bool Reader::StartOf(TagName tag) {
  const std::size_t p = MarkupAhead();
  const std::size_t n = tag.name.size();
  const char* const b = body_.data();
  if (p == std::string_view::npos || depth_ >= kMaxDepth ||
      !reader_detail::TagAt(b + p + 1, b + body_.size(), tag.name.data(), n + 1, tag.start_mask)) {
    return false;
  }
  token_start_ = p;
  pos_ = p + n + 2;
  name_ = local_ = {b + p + 1, n};
  Push(name_);
  return token_ = Token::kStart, true;
}

inline const char* Reader::LeafRun() const {
  // A leaf is not pushed, but the token path would refuse it at the nesting bound.
  if (pending_end_ || failed_ || depth_ == 0 || depth_ >= kMaxDepth) return nullptr;
  return body_.data() + pos_;
}

[[gnu::always_inline]] inline bool Reader::LeafAt(const char*& cursor, const char* e, TagName tag,
                                                  std::string_view& text) {
  const char* p = cursor;
  if (p >= e) return false;
  if (*p != '<') {
    while (p < e && reader_detail::IsBlank(*p)) ++p;
    if (p >= e || *p != '<') return false;
  }
  const std::size_t n = tag.name.size();
  if (!reader_detail::TagAt(p + 1, e, tag.name.data(), n + 1, tag.start_mask)) return false;
  const char* const from = p + n + 2;
  // The text ends at a "<" (or at a reference or carriage return, which the end tag then is not).
  const char* const end = reader_detail::TextEnd(from, e);
  if (!reader_detail::TagAt(end, e, tag.name.data() + n + 1, n + 3, tag.end_mask)) return false;
  text = {from, static_cast<std::size_t>(end - from)};
  cursor = end + n + 3;
  return true;
}

namespace reader_detail {
// The markup from `cursor` on, blanks before it passed over: its "<", or null.
[[gnu::always_inline]] inline const char* MarkupAt(const char* p, const char* e) {
  if (p >= e) return nullptr;
  if (*p != '<') {
    while (p < e && IsBlank(*p)) ++p;
    if (p >= e || *p != '<') return nullptr;
  }
  return p;
}
}  // namespace reader_detail

[[gnu::always_inline]] inline bool Reader::StartAt(const char*& cursor, const char* e,
                                                   TagName tag) {
  const char* const p = reader_detail::MarkupAt(cursor, e);
  if (!p || tag.end_mask == 0 ||
      !reader_detail::TagInBlocks(p + 1, e, tag.name.data(), tag.name.size() + 1, tag.start_mask)) {
    return false;
  }
  cursor = p + tag.name.size() + 2;
  return true;
}

[[gnu::always_inline]] inline bool Reader::LeafInBlocks(const char*& cursor, const char* e,
                                                        TagName tag, std::string_view& text) {
  using reader_detail::TagInBlocks;
  const char* const p = reader_detail::MarkupAt(cursor, e);
  const std::size_t n = tag.name.size();
  const char* const name = tag.name.data();
  // A name whose end tag fits in two blocks has a start tag that does too.
  if (!p || tag.end_mask == 0 || !TagInBlocks(p + 1, e, name, n + 1, tag.start_mask)) return false;
  const char* const from = p + n + 2;
  // The text ends at a "<" (or at a reference or carriage return, which the end tag then is not);
  // an empty one (a good part of an answer's) is seen without a block. `from` lies within the
  // thirty-two bytes of the start tag's blocks.
  const char* const end = *from == '<' ? from : reader_detail::TextEnd(from, e);
  if (!TagInBlocks(end, e, name + n + 1, n + 3, tag.end_mask)) return false;
  text = {from, static_cast<std::size_t>(end - from)};
  cursor = end + n + 3;
  return true;
}

[[gnu::always_inline]] inline bool Reader::EndAt(const char*& cursor, const char* e, TagName tag) {
  const char* const p = reader_detail::MarkupAt(cursor, e);
  const std::size_t n = tag.name.size();
  if (!p || tag.end_mask == 0 ||
      !reader_detail::TagInBlocks(p, e, tag.name.data() + n + 1, n + 3, tag.end_mask)) {
    return false;
  }
  cursor = p + n + 3;
  return true;
}

inline void Reader::EndRun(const char* cursor, TagName last) {
  const std::size_t n = last.name.size();
  pos_ = cursor - body_.data();
  token_start_ = pos_ - n - 3;
  name_ = {cursor - n - 1, n};
  token_ = Token::kEnd;
}

[[gnu::always_inline]] inline bool Reader::LeafOf(TagName tag, std::string_view& text) {
  const char* cursor = LeafRun();
  if (!cursor || !LeafAt(cursor, BodyEnd(), tag, text)) return false;
  EndRun(cursor, tag);
  return true;
}

[[gnu::always_inline]] inline bool Reader::EndOfOpen() {
  const std::size_t p = MarkupAhead();
  if (p == std::string_view::npos) return false;
  const std::string_view name = open_[depth_ - 1];
  const std::size_t n = name.size();
  const char* const b = body_.data();
  if (p + n + 3 > body_.size() || b[p + 1] != '/' || b[p + 2 + n] != '>') return false;
#if defined(__SSE2__)
  // The open name is a view of the body before p, so sixteen bytes can be read from it too.
  if (n <= 16 && p + 18 <= body_.size()) {
    const unsigned all = (1u << n) - 1;
    if ((reader_detail::SameBits(b + p + 2, name.data()) & all) != all) return false;
  } else
#endif
      if (!reader_detail::SameBytes(b + p + 2, name.data(), n)) {
    return false;
  }
  token_start_ = p;
  pos_ = p + n + 3;
  name_ = name;
  --depth_;
  rooted_ = depth_ == 0;
  return token_ = Token::kEnd, true;
}

}  // namespace skelvane::sdk::xml
