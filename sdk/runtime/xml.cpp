#include "sdk/runtime/xml.h"

#include <fmt/format.h>

#include <pugixml.hpp>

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
  if (!n_) return out;
  for (pugi::xml_node c : Wrap(n_).children()) {
    if (c.type() == pugi::node_element) out.emplace_back(c.internal_object());
  }
  return out;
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

Result<std::string> Node::Value() const {
  std::string out;
  if (!n_) return out;
  for (pugi::xml_node c : Wrap(n_).children()) {
    switch (c.type()) {
      case pugi::node_pcdata:
      case pugi::node_cdata:
        out += c.value();
        break;
      case pugi::node_element:
        return std::unexpected(
            errors::New(fmt::format("expected value for {} element, got StartElement type {{{}}} "
                                    "instead",
                                    LocalName(), c.name())));
      default:
        break;  // comments and instructions carry no value
    }
  }
  return out;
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
  // Keep whitespace-only text so that values are taken exactly as written.
  const unsigned flags = pugi::parse_default | pugi::parse_ws_pcdata_single;
  pugi::xml_parse_result r =
      impl->doc.load_buffer(body.data(), body.size(), flags, pugi::encoding_utf8);
  if (!r && r.status != pugi::status_no_document_element) {
    return std::unexpected(SyntaxError{fmt::format("XML syntax error: {}", r.description()),
                                       static_cast<std::size_t>(std::max<ptrdiff_t>(0, r.offset))});
  }
  return Document(std::move(impl));
}

Node Document::Root() const {
  pugi::xml_node root = impl_->doc.document_element();
  return root ? Node(root.internal_object()) : Node();
}

namespace {
Result<Document> ParseErrorBody(std::string_view body) {
  auto doc = Document::Parse(body);
  if (!doc) {
    return std::unexpected(errors::Wrap("error while fetching xml error response code: ",
                                        errors::New(doc.error().message)));
  }
  return std::move(*doc);
}

Result<std::string> LeafText(Node n) {
  return n ? n.Value() : Result<std::string>("");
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
      auto v = child.Value();
      if (!v) return std::unexpected(v.error());
      out.RequestID = std::move(*v);
    } else if (child.LocalName() == "Errors") {
      for (Node err : child.Children()) {
        if (err.LocalName() != "Error") continue;
        for (Node f : err.Children()) {
          if (f.LocalName() != "Code" && f.LocalName() != "Message") continue;
          auto v = f.Value();
          if (!v) return std::unexpected(v.error());
          (f.LocalName() == "Code" ? out.Code : out.Message) = std::move(*v);
        }
      }
    }
  }
  return out;
}

Result<ErrorComponents> GetErrorResponseComponents(std::string_view body, bool no_error_wrapping) {
  auto doc = ParseErrorBody(body);
  if (!doc) return std::unexpected(doc.error());
  ErrorComponents out;
  Node root = doc->Root();
  if (!root) return out;
  Node err = no_error_wrapping ? root : root.Child("Error");
  for (auto [name, field] :
       {std::pair{"Code", &out.Code}, std::pair{"Message", &out.Message},
        std::pair{"RequestId", &out.RequestID}, std::pair{"HostId", &out.HostID}}) {
    auto v = LeafText(err.Child(name));
    if (!v) return std::unexpected(v.error());
    *field = std::move(*v);
  }
  if (!no_error_wrapping && out.RequestID.empty()) {
    auto v = LeafText(root.Child("RequestId"));
    if (!v) return std::unexpected(v.error());
    out.RequestID = std::move(*v);
  }
  return out;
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
