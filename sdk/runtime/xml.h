// XML reading (over pugixml) and writing for the response decoders and request encoders.
//
// Document::Parse reads a whole body; a syntax error keeps the position so that the caller can
// take a snapshot of the last bytes read before the failure (at most 1024) for its
// deserialization error.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sdk/runtime/errors.h"

namespace pugi {
struct xml_node_struct;
}

namespace skelvane::sdk::xml {

inline constexpr std::size_t kSnapshotSize = 1024;
// The last kSnapshotSize bytes of body[0, upto).
std::string Snapshot(std::string_view body, std::size_t upto);
// How much of a body of `size` bytes a reader that takes it in blocks of kReadBlock bytes has
// taken when it fails at byte `offset` (the failing byte included): the end of a failed decode's
// snapshot. A body that breaks off inside an element fails at its last byte, so its snapshot is
// its tail, not the bytes before the element that was left open.
inline constexpr std::size_t kReadBlock = 4096;
inline std::size_t ReadUpTo(std::size_t offset, std::size_t size) {
  const std::size_t blocks = offset / kReadBlock + 1;
  return blocks > size / kReadBlock ? size : blocks * kReadBlock;
}

// One element of a parsed document; valid while its Document lives.
class Node {
 public:
  Node() = default;
  explicit Node(pugi::xml_node_struct* n) : n_(n) {}
  explicit operator bool() const { return n_ != nullptr; }

  // Full name ("ns:item") and the part after any prefix ("item").
  std::string_view Name() const;
  std::string_view LocalName() const;
  // Child elements in order (text, comments and instructions between them passed over).
  std::vector<Node> Children() const;
  // The same walk in place, without a list: for (Node c : node.Elements()).
  class ElementIterator;
  struct ElementRange;
  ElementRange Elements() const;
  // First child element and the next sibling element (empty Node at the end).
  Node FirstElement() const;
  Node NextElement() const;
  // First child element whose local name equals `name` exactly.
  Node Child(std::string_view name) const;
  // Text of a leaf element (exact, no trimming; "" when empty). Its content must be one text:
  // an element, comment or instruction in place of the text fails "expected value for %v
  // element, got %T type %v instead", and one after it "expected end element %v, got %T type %v
  // instead".
  Result<std::string> Value() const;
  // Value() without a copy where it can: a view of the document's own text when the value is
  // one run of character data, else the run joined into `scratch` (valid while both live).
  Result<std::string_view> ValueView(std::string& scratch) const;
  // The looser reading of error documents: the character data of a leaf with comments and
  // instructions passed over; an element inside fails as in Value().
  Result<std::string> Text() const;
  // The loosest reading, of the query and REST-XML error documents: the element's own character
  // data, whole; nested elements, comments and instructions are passed over ("" for no element).
  std::string OwnText() const;
  // Whether the element holds a child element or character data other than blanks (comments
  // and instructions do not count).
  bool HasContent() const;
  // Attribute value or nullopt.
  std::optional<std::string> Attr(std::string_view name) const;

 private:
  pugi::xml_node_struct* n_ = nullptr;
};

class Node::ElementIterator {
 public:
  explicit ElementIterator(Node n) : n_(n) {}
  Node operator*() const { return n_; }
  ElementIterator& operator++() {
    n_ = n_.NextElement();
    return *this;
  }
  bool operator==(const ElementIterator& o) const { return n_.n_ == o.n_.n_; }

 private:
  Node n_;
};

struct Node::ElementRange {
  Node first;
  ElementIterator begin() const { return ElementIterator(first); }
  ElementIterator end() const { return ElementIterator(Node()); }
};

inline Node::ElementRange Node::Elements() const {
  return ElementRange{FirstElement()};
}

class Document {
 public:
  // A body without any element gives a document whose Root() is empty. One root element only:
  // an element or text after it (a second document appended) is a syntax error.
  struct SyntaxError {
    std::string message;
    std::size_t offset = 0;  // bytes consumed when the error was found
  };
  static std::expected<Document, SyntaxError> Parse(std::string_view body);

  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();

  Node Root() const;

 private:
  struct Impl;
  explicit Document(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Error-document fields common to the XML protocols.
struct ErrorComponents {
  std::string Code;
  std::string Message;
  std::string RequestID;
  std::string HostID;
};
// EC2 style: root / Errors / Error / Code and Message (last ones win), root / RequestID.
// A body without elements gives empty components; a syntax error fails
// "error while fetching xml error response code: %w".
Result<ErrorComponents> GetEc2ErrorComponents(std::string_view body);
// Query / REST-XML style: Code and Message inside "Error" under a root of any name, RequestId
// and HostId under the root (or all four directly inside the root when `no_error_wrapping`);
// names matched exactly. A syntax error fails "error while deserializing xml error response: %w".
Result<ErrorComponents> GetErrorResponseComponents(std::string_view body, bool no_error_wrapping);

// The query protocol's document: the wrapped form of GetErrorResponseComponents (a RequestId
// inside Error is not read; values are the elements' own text).
Result<ErrorComponents> GetQueryErrorComponents(std::string_view body);

// Builds a document; text and attribute values are escaped.
class Writer {
 public:
  // `attrs` as (name, value) pairs, e.g. {{"xmlns", "https://..."}}.
  void Start(std::string_view name,
             const std::vector<std::pair<std::string, std::string>>& attrs = {});
  void Text(std::string_view text);
  void End();
  // <name>text</name>
  void Leaf(std::string_view name, std::string_view text);
  // The document so far, with an XML declaration when `declaration` was asked for.
  std::string str() const { return out_; }
  void Declaration() { out_ += R"(<?xml version="1.0" encoding="UTF-8"?>)"; }

 private:
  std::string out_;
  std::vector<std::string> open_;
};

// XML text escaping of &, <, >, " and ', and of control characters as numeric references.
std::string Escape(std::string_view s);

}  // namespace skelvane::sdk::xml
