#include "sdk/runtime/xml.h"

#include <fmt/format.h>

#include <cstring>
#include <pugixml.hpp>

#include "sdk/runtime/xml_reader.h"

namespace skelvane::sdk::xml {

std::string Snapshot(std::string_view body, std::size_t upto) {
  upto = std::min(upto, body.size());
  std::size_t start = upto > kSnapshotSize ? upto - kSnapshotSize : 0;
  return std::string(body.substr(start, upto - start));
}

namespace {
pugi::xml_node Wrap(pugi::xml_node_struct* n) {
  return pugi::xml_node(n);
}

bool Blank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// Whether the body holds what the tree parser lets pass though it makes no document: a NUL byte
// (the parser takes it for the end of the body), a character reference to no XML character (it
// writes whatever the number gives, or cuts the text at a NUL), a "<" that ends the body. The
// token reader decides on such a body: it knows where a reference is one.
bool MayBreakRules(std::string_view body) {
  if (body.ends_with('<') || std::memchr(body.data(), '\0', body.size())) return true;
  const char* const end = body.data() + body.size();
  for (const char* p = body.data(); (p = static_cast<const char*>(std::memchr(p, '&', end - p)));
       ++p) {
    std::uint32_t cp = 0;
    if (end - p > 1 && p[1] == '#' &&
        reader_detail::CharRef(std::string_view(p, end - p), cp) != 0 &&
        !reader_detail::IsXmlChar(cp)) {
      return true;
    }
  }
  return false;
}
}  // namespace

std::string_view Node::Name() const {
  return n_ ? Wrap(n_).name() : "";
}

std::string_view Node::LocalName() const {
  std::string_view name = Name();
  auto colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::vector<Node> Node::Children() const {
  std::vector<Node> out;
  for (Node c : Elements()) out.push_back(c);
  return out;
}

namespace {
Node ElementFrom(pugi::xml_node c) {
  while (c && c.type() != pugi::node_element) c = c.next_sibling();
  return c ? Node(c.internal_object()) : Node();
}
}  // namespace

Node Node::FirstElement() const {
  return n_ ? ElementFrom(Wrap(n_).first_child()) : Node();
}

Node Node::NextElement() const {
  return n_ ? ElementFrom(Wrap(n_).next_sibling()) : Node();
}

Node Node::Child(std::string_view name) const {
  if (!n_) return Node();
  for (pugi::xml_node c : Wrap(n_).children()) {
    if (c.type() == pugi::node_element && Node(c.internal_object()).LocalName() == name) {
      return Node(c.internal_object());
    }
  }
  return Node();
}

namespace {
bool IsText(const pugi::xml_node& c) {
  return c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata;
}

// A token other than character data, as the decoding messages show it: "Comment type <!-- x -->".
std::string Token(const pugi::xml_node& c) {
  switch (c.type()) {
    case pugi::node_element:
      return fmt::format("StartElement type {{{}}}", Node(c.internal_object()).LocalName());
    case pugi::node_comment:
      return fmt::format("Comment type <!--{}-->", c.value());
    case pugi::node_pi:
      return fmt::format("ProcInst type <?{}{}{}?>", c.name(), *c.value() ? " " : "", c.value());
    default:
      return fmt::format("Token type {}", static_cast<int>(c.type()));
  }
}

Error ExpectedValue(std::string_view element, const pugi::xml_node& c) {
  return errors::New(
      fmt::format("expected value for {} element, got {} instead", element, Token(c)));
}
}  // namespace

Result<std::string_view> Node::ValueView(std::string& scratch) const {
  if (!n_) return std::string_view();
  pugi::xml_node c = Wrap(n_).first_child();
  if (!c) return std::string_view();
  if (!IsText(c)) return std::unexpected(ExpectedValue(LocalName(), c));
  // One run of character data (text, references and CDATA read as one text), then the end tag.
  // The usual leaf holds a single text: read it in place.
  std::string_view out = c.value();
  c = c.next_sibling();
  if (c && IsText(c)) {
    scratch.assign(out);
    for (; c && IsText(c); c = c.next_sibling()) scratch += c.value();
    out = scratch;
  }
  if (c) {
    return std::unexpected(errors::New(
        fmt::format("expected end element {{{}}}, got {} instead", LocalName(), Token(c))));
  }
  return out;
}

Result<std::string> Node::Value() const {
  std::string scratch;
  auto v = ValueView(scratch);
  if (!v) return std::unexpected(v.error());
  if (v->data() == scratch.data()) return scratch;
  return std::string(*v);
}

Result<std::string> Node::Text() const {
  std::string out;
  if (!n_) return out;
  for (pugi::xml_node c : Wrap(n_).children()) {
    if (IsText(c)) {
      out += c.value();
    } else if (c.type() == pugi::node_element) {
      return std::unexpected(ExpectedValue(LocalName(), c));
    }
  }
  return out;
}

std::string Node::OwnText() const {
  std::string out;
  if (!n_) return out;
  for (pugi::xml_node c : Wrap(n_).children()) {
    if (IsText(c)) out += c.value();
  }
  return out;
}

bool Node::HasContent() const {
  if (!n_) return false;
  for (pugi::xml_node c : Wrap(n_).children()) {
    if (c.type() == pugi::node_element || c.type() == pugi::node_cdata) return true;
    if (c.type() == pugi::node_pcdata && !Blank(c.value())) return true;
  }
  return false;
}

std::optional<std::string> Node::Attr(std::string_view name) const {
  if (!n_) return std::nullopt;
  for (pugi::xml_attribute a : Wrap(n_).attributes()) {
    if (name == a.name()) return std::string(a.value());
  }
  return std::nullopt;
}

struct Document::Impl {
  pugi::xml_document doc;
};

Document::Document(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

std::expected<Document, Document::SyntaxError> Document::Parse(std::string_view body) {
  auto impl = std::make_unique<Impl>();
  // Keep whitespace-only text, comments and instructions: a value is taken exactly as written,
  // and a leaf whose text is cut by anything but character data is refused. As a fragment, the
  // text beside the root element is kept too, so that what follows the root can be checked.
  // Document type declarations are kept as nodes only so that one after the root, or a second
  // one, can be refused.
  const unsigned flags = pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_comments |
                         pugi::parse_pi | pugi::parse_fragment | pugi::parse_doctype;
  pugi::xml_parse_result r =
      impl->doc.load_buffer(body.data(), body.size(), flags, pugi::encoding_utf8);
  if (!r && r.status != pugi::status_no_document_element) {
    return std::unexpected(SyntaxError{fmt::format("XML syntax error: {}", r.description()),
                                       static_cast<std::size_t>(std::max<ptrdiff_t>(0, r.offset))});
  }
  // The parser reads on after the root element, but what it finds there is no part of the
  // answer: anything but blanks, comments and instructions (a second document appended) fails.
  bool rooted = false;
  bool doctype = false;
  for (pugi::xml_node c : impl->doc.children()) {
    const bool content = c.type() == pugi::node_element || c.type() == pugi::node_cdata ||
                         (c.type() == pugi::node_pcdata && !Blank(c.value()));
    const std::size_t at = static_cast<std::size_t>(std::max<ptrdiff_t>(0, c.offset_debug()));
    if (content && rooted) {
      return std::unexpected(SyntaxError{"XML syntax error: content after the root element", at});
    }
    if (c.type() == pugi::node_doctype) {
      // One document type declaration, before the root.
      if (rooted || doctype) {
        return std::unexpected(
            SyntaxError{"XML syntax error: Error parsing document type declaration", at});
      }
      doctype = true;
    }
    rooted = rooted || c.type() == pugi::node_element;
  }
  if (MayBreakRules(body)) {
    SyntaxError refused;
    if (!Reader::WellFormed(body, refused.message, refused.offset)) {
      return std::unexpected(std::move(refused));
    }
  }
  return Document(std::move(impl));
}

Node Document::Root() const {
  pugi::xml_node root = impl_->doc.document_element();
  return root ? Node(root.internal_object()) : Node();
}

namespace {
Result<Document> ParseErrorBody(
    std::string_view body,
    std::string_view prefix = "error while fetching xml error response code: ") {
  auto doc = Document::Parse(body);
  if (!doc) {
    return std::unexpected(errors::Wrap(std::string(prefix), errors::New(doc.error().message)));
  }
  return std::move(*doc);
}

}  // namespace

Result<ErrorComponents> GetEc2ErrorComponents(std::string_view body) {
  auto doc = ParseErrorBody(body);
  if (!doc) return std::unexpected(doc.error());
  ErrorComponents out;
  Node root = doc->Root();
  if (!root) return out;
  for (Node child : root.Children()) {
    if (child.LocalName() == "RequestID") {
      auto v = child.Text();
      if (!v) return std::unexpected(v.error());
      out.RequestID = std::move(*v);
    } else if (child.LocalName() == "Errors") {
      for (Node err : child.Children()) {
        if (err.LocalName() != "Error") continue;
        for (Node f : err.Children()) {
          if (f.LocalName() != "Code" && f.LocalName() != "Message") continue;
          auto v = f.Text();
          if (!v) return std::unexpected(v.error());
          (f.LocalName() == "Code" ? out.Code : out.Message) = std::move(*v);
        }
      }
    }
  }
  return out;
}

Result<ErrorComponents> GetErrorResponseComponents(std::string_view body, bool no_error_wrapping) {
  auto doc = ParseErrorBody(body, "error while deserializing xml error response: ");
  if (!doc) return std::unexpected(doc.error());
  ErrorComponents out;
  Node root = doc->Root();
  if (!root) return out;
  // Wrapped: code and message inside "Error" under the root, the ids beside it under the root.
  Node err = no_error_wrapping ? root : root.Child("Error");
  out.Code = err.Child("Code").OwnText();
  out.Message = err.Child("Message").OwnText();
  out.RequestID = root.Child("RequestId").OwnText();
  out.HostID = root.Child("HostId").OwnText();
  return out;
}

Result<ErrorComponents> GetQueryErrorComponents(std::string_view body) {
  return GetErrorResponseComponents(body, false);
}

std::string Escape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      case '\n':
        out += "&#xA;";
        break;
      case '\r':
        out += "&#xD;";
        break;
      case '\t':
        out += "&#x9;";
        break;
      default:
        if (c < 0x20) {
          out += fmt::format("&#x{:X};", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

void Writer::Start(std::string_view name,
                   const std::vector<std::pair<std::string, std::string>>& attrs) {
  out_ += '<';
  out_ += name;
  for (const auto& [k, v] : attrs) out_ += fmt::format(" {}=\"{}\"", k, Escape(v));
  out_ += '>';
  open_.emplace_back(name);
}

void Writer::Text(std::string_view text) {
  out_ += Escape(text);
}

void Writer::End() {
  if (open_.empty()) return;
  out_ += "</" + open_.back() + ">";
  open_.pop_back();
}

void Writer::Leaf(std::string_view name, std::string_view text) {
  Start(name);
  Text(text);
  End();
}

}  // namespace skelvane::sdk::xml
