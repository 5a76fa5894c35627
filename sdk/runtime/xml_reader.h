// A pull reader over the bytes of one XML document, for decoders that fill their records while
// they read, without a document tree.
//
// It reads what Document::Parse reads, the same way: elements (attributes passed over), text with
// the five predefined entities and numeric character references replaced (any other "&" stays as
// written), CDATA sections, comments and processing instructions; the XML declaration and a
// document type declaration before the root are passed over; line ends read as "\n". After the
// root element only blanks, comments and instructions may follow. Elements nested deeper than
// kMaxDepth fail, so that a hostile document cannot make its reader's stack or memory grow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace skelvane::sdk::xml {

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
  std::size_t Depth() const { return open_.size(); }
  // Where the current token starts, and how far the reader has read.
  std::size_t TokenStart() const { return token_start_; }
  std::size_t Offset() const { return pos_; }

  // After kStart: reads on through the element's end tag, all it holds passed over. False on a
  // syntax error.
  bool SkipElement();

  const std::string& Error() const { return error_; }
  std::size_t ErrorOffset() const { return error_offset_; }

 private:
  std::string_view LocalNameOfName() const;
  Token Fail(std::string_view what, std::size_t at);
  bool Refuse(std::string_view what, std::size_t at);  // Fail() for a helper that answers bool
  Token EndTag();
  Token StartTag();
  bool Attributes(std::size_t& p, bool& empty);
  Token Markup();
  Token Instruction();

  std::string_view body_;
  std::size_t pos_ = 0;
  std::size_t token_start_ = 0;
  Token token_ = Token::kDone;
  std::string_view name_;
  std::string_view local_;  // of the current start tag
  std::string_view raw_;
  bool plain_ = false;  // of the current text
  std::vector<std::string_view> open_;
  bool pending_end_ = false;  // an empty element's kEnd is next
  bool rooted_ = false;       // the root element has ended
  bool failed_ = false;
  std::string error_;
  std::size_t error_offset_ = 0;
};

}  // namespace skelvane::sdk::xml
