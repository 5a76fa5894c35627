#include "sdk/runtime/shape/rest.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "sdk/runtime/form.h"
#include "sdk/runtime/json.h"
#include "sdk/runtime/rest.h"
#include "sdk/runtime/shape/error_document.h"
#include "sdk/runtime/shape/json.h"
#include "sdk/runtime/shape/mask.h"
#include "sdk/runtime/shape/xml.h"
#include "sdk/runtime/steps.h"
#include "sdk/runtime/strings.h"
#include "sdk/runtime/timefmt.h"
#include "sdk/runtime/xml.h"

namespace skelvane::sdk::shape {
namespace {

using middleware::Call;
using middleware::Next;
using middleware::Step;

Error Deserialization(std::string prefix, Error cause, std::string snapshot = {}) {
  return Error(DeserializationError{std::move(snapshot)},
               errors::Wrap(std::move(prefix), std::move(cause)));
}

// The members of `info` in ascending byte order of their names: the order bodies and bindings
// are written in, whatever order the record declares.
std::vector<MemberInfo> ByName(const RecordInfo& info) {
  std::vector<MemberInfo> out;
  out.reserve(info.size());
  for (const MemberInfo m : info.members()) out.push_back(m);
  std::sort(out.begin(), out.end(), [](const MemberInfo& a, const MemberInfo& b) {
    return std::strcmp(a.name(), b.name()) < 0;
  });
  return out;
}

std::string_view TrimSpace(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

const void* FieldOf(const void* record, const MemberInfo& m) {
  return static_cast<const char*>(record) + m.offset();
}
void* FieldOf(void* record, const MemberInfo& m) {
  return static_cast<char*>(record) + m.offset();
}

// The value of a scalar field (the enumeration's text itself), or null when absent.
const void* ValueOf(const MemberInfo& m, Kind kind, const void* field) {
  return kind == Kind::kEnum ? field : ScalarPtr(kind, field);
}

// Text of a scalar in a path label, query value or header (timestamps there as HTTP dates).
std::string BoundText(Kind kind, const void* v, bool header) {
  if (kind == Kind::kTimestamp && header) {
    return timefmt::HTTPDate(static_cast<const Timestamp*>(v)->Instant);
  }
  return ScalarText(kind, v);
}

// ---- UTF-8 ----

// The code point at s[i] and its length; invalid sequences give (-1, 1).
std::pair<std::int32_t, std::size_t> DecodeRune(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char c = b(0);
  if (c < 0x80) return {c, 1};
  std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
  if (n == 0 || c > 0xF4 || i + n > s.size()) return {-1, 1};
  std::int32_t r = c & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(k) & 0xC0) != 0x80) return {-1, 1};
    r = (r << 6) | (b(k) & 0x3F);
  }
  const bool overlong = (n == 3 && r < 0x800) || (n == 4 && r < 0x10000);
  if (overlong || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return {-1, 1};
  return {r, n};
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// XML text and attribute values: markup characters, quotes and line ends as references; what
// XML cannot hold, and bytes that are no UTF-8, as U+FFFD.
void AppendXmlText(std::string& out, std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto [r, n] = DecodeRune(s, i);
    const std::string_view raw = s.substr(i, n);
    i += n;
    switch (r) {
      case '&':
        out += "&amp;";
        continue;
      case '<':
        out += "&lt;";
        continue;
      case '>':
        out += "&gt;";
        continue;
      case '"':
        out += "&#34;";
        continue;
      case '\'':
        out += "&#39;";
        continue;
      case '\t':
        out += "&#x9;";
        continue;
      case '\n':
        out += "&#xA;";
        continue;
      case '\r':
        out += "&#xD;";
        continue;
      case 0x85:
        out += "&#x85;";
        continue;
      case 0x2028:
        out += "&#x2028;";
        continue;
      default:
        break;
    }
    const bool in_range = (r >= 0x20 && r <= 0xD7FF) || (r >= 0xE000 && r <= 0xFFFD) ||
                          (r >= 0x10000 && r <= 0x10FFFF);
    out += in_range ? raw : kReplacement;
  }
}

// A JSON string: quote and backslash escaped, \t \n \r, other control bytes as \u00xx, U+2028
// and U+2029 escaped, bytes that are no UTF-8 as \ufffd; everything else as it is.
void AppendJsonString(std::string& out, std::string_view s) {
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    const auto [r, n] = DecodeRune(s, i);
    const std::string_view raw = s.substr(i, n);
    i += n;
    switch (r) {
      case -1:
        out += "\\ufffd";
        continue;
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case 0x2028:
        out += "\\u2028";
        continue;
      case 0x2029:
        out += "\\u2029";
        continue;
      default:
        break;
    }
    if (r < 0x20) {
      out += fmt::format("\\u{:04x}", r);
    } else {
      out += raw;
    }
  }
  out += '"';
}

// ---- bodies ----

void XmlElement(std::string& out, std::string_view name, std::string_view attrs = {}) {
  out += '<';
  out += name;
  out += attrs;
  out += '>';
}
void XmlEnd(std::string& out, std::string_view name) {
  out += "</";
  out += name;
  out += '>';
}

void WriteXmlMembers(const RecordInfo& info, const void* record, std::string& out);

void WriteXmlValue(const MemberInfo& m, Kind kind, const void* v, std::string_view name,
                   std::string& out) {
  XmlElement(out, name);
  if (kind == Kind::kRecord) {
    WriteXmlMembers(*m.record(), v, out);
  } else {
    AppendXmlText(out, BoundText(kind, v, false));
  }
  XmlEnd(out, name);
}

void WriteXmlMembers(const RecordInfo& info, const void* record, std::string& out) {
  for (const MemberInfo& m : ByName(info)) {
    if (m.location() != Location::kBody || !Present(m, record)) continue;
    const void* field = FieldOf(record, m);
    switch (m.kind()) {
      case Kind::kRecord:
        WriteXmlValue(m, Kind::kRecord, m.record()->opt()->get(field), m.key(), out);
        break;
      case Kind::kList: {
        if (!m.flattened()) XmlElement(out, m.key());
        for (std::size_t k = 0, n = m.list()->size(field); k < n; ++k) {
          WriteXmlValue(m, m.elem(), m.list()->at(field, k), m.flattened() ? m.key() : m.entry(),
                        out);
        }
        if (!m.flattened()) XmlEnd(out, m.key());
        break;
      }
      case Kind::kMap:
        break;  // refused by the generator: no XML body of the system holds a map
      default:
        WriteXmlValue(m, m.kind(), ValueOf(m, m.kind(), field), m.key(), out);
    }
  }
}

// One XML document: `root` with the namespace declaration, the record's body members inside.
std::string XmlDocument(std::string_view root, std::string_view ns, const RecordInfo& info,
                        const void* record) {
  std::string out;
  std::string attrs;
  if (!ns.empty()) {
    attrs = " xmlns=\"";
    AppendXmlText(attrs, ns);
    attrs += '"';
  }
  XmlElement(out, root, attrs);
  WriteXmlMembers(info, record, out);
  XmlEnd(out, root);
  return out;
}

void WriteJsonObject(const RecordInfo& info, const void* record, std::string& out);

void WriteJsonValue(const MemberInfo& m, Kind kind, const void* v, std::string& out) {
  switch (kind) {
    case Kind::kRecord:
      WriteJsonObject(*m.record(), v, out);
      return;
    case Kind::kInt32:
    case Kind::kInt64:
    case Kind::kBool:
      out += BoundText(kind, v, false);
      return;
    case Kind::kFloat:
    case Kind::kDouble: {
      const double d =
          kind == Kind::kFloat ? *static_cast<const float*>(v) : *static_cast<const double*>(v);
      if (std::isfinite(d)) {
        out += fmt::format("{}", d);
      } else {
        AppendJsonString(out, form::FormatFloat(d));  // "NaN", "Infinity", "-Infinity"
      }
      return;
    }
    default:
      AppendJsonString(out, BoundText(kind, v, false));
  }
}

void WriteJsonObject(const RecordInfo& info, const void* record, std::string& out) {
  out += '{';
  bool first = true;
  for (const MemberInfo& m : ByName(info)) {
    if (m.location() != Location::kBody || !Present(m, record)) continue;
    if (!first) out += ',';
    first = false;
    AppendJsonString(out, m.key());
    out += ':';
    const void* field = FieldOf(record, m);
    switch (m.kind()) {
      case Kind::kRecord:
        WriteJsonObject(*m.record(), m.record()->opt()->get(field), out);
        break;
      case Kind::kList:
        out += '[';
        for (std::size_t k = 0, n = m.list()->size(field); k < n; ++k) {
          if (k) out += ',';
          WriteJsonValue(m, m.elem(), m.list()->at(field, k), out);
        }
        out += ']';
        break;
      case Kind::kMap: {
        struct Ctx {
          const MemberInfo* m;
          std::string* out;
          bool first = true;
        } ctx{&m, &out};
        out += '{';
        m.map()->each(field, &ctx, [](void* c, const std::string& k, const void* v) {
          auto* x = static_cast<Ctx*>(c);
          if (!x->first) *x->out += ',';
          x->first = false;
          AppendJsonString(*x->out, k);
          *x->out += ':';
          WriteJsonValue(*x->m, x->m->elem(), v, *x->out);
        });
        out += '}';
        break;
      }
      default:
        WriteJsonValue(m, m.kind(), ValueOf(m, m.kind(), field), out);
    }
  }
  out += '}';
}

// ---- request ----

std::optional<MemberInfo> PayloadMember(const RecordInfo& info) {
  for (const MemberInfo m : info.members()) {
    if (m.location() == Location::kPayload) return m;
  }
  return std::nullopt;
}

bool HasBodyMembers(const RecordInfo& info) {
  for (const MemberInfo m : info.members()) {
    if (m.location() == Location::kBody) return true;
  }
  return false;
}

Status BindMembers(const RecordInfo& info, const void* input, rest::Encoder& enc) {
  for (const MemberInfo& m : ByName(info)) {
    const void* field = FieldOf(input, m);
    const bool present = Present(m, input);
    switch (m.location()) {
      case Location::kUri: {
        const std::string text =
            present ? BoundText(m.kind(), ValueOf(m, m.kind(), field), false) : std::string();
        if (text.empty()) {
          // A serialization error of its own, which the serializer wraps once more.
          return std::unexpected(errors::SerializationFailed(
              errors::New(fmt::format("input member {} must not be empty", m.name()))));
        }
        if (auto s = enc.SetURI(m.name(), text); !s) return s;
        break;
      }
      case Location::kQuery:
      case Location::kHeader: {
        if (!present) break;
        const bool header = m.location() == Location::kHeader;
        // An empty text is no header value: the header is left out.
        if (header && (m.kind() == Kind::kString || m.kind() == Kind::kEnum) &&
            static_cast<const std::string*>(ValueOf(m, m.kind(), field))->empty()) {
          break;
        }
        const std::string key(header ? TrimSpace(m.key()) : std::string_view(m.key()));
        auto put = [&](std::string text, bool add) {
          if (header) {
            add ? enc.AddHeader(key, std::move(text)) : enc.SetHeader(key, std::move(text));
          } else {
            add ? enc.AddQuery(key, std::move(text)) : enc.SetQuery(key, std::move(text));
          }
        };
        if (m.kind() == Kind::kList) {
          for (std::size_t k = 0, n = m.list()->size(field); k < n; ++k) {
            put(BoundText(m.elem(), m.list()->at(field, k), header), k > 0);
          }
        } else if (m.kind() == Kind::kMap) {
          struct Ctx {
            const MemberInfo* m;
            rest::Encoder* enc;
          } ctx{&m, &enc};
          m.map()->each(field, &ctx, [](void* c, const std::string& k, const void* v) {
            auto* x = static_cast<Ctx*>(c);
            x->enc->SetQuery(k, BoundText(x->m->elem(), v, false));
          });
        } else {
          put(BoundText(m.kind(), ValueOf(m, m.kind(), field), header), false);
        }
        break;
      }
      case Location::kHeaders:
        if (present && m.kind() == Kind::kMap) {
          struct Ctx {
            const MemberInfo* m;
            rest::Encoder* enc;
          } ctx{&m, &enc};
          m.map()->each(field, &ctx, [](void* c, const std::string& k, const void* v) {
            auto* x = static_cast<Ctx*>(c);
            x->enc->SetHeader(std::string(x->m->key()) + k, BoundText(x->m->elem(), v, true));
          });
        }
        break;
      default:
        break;
    }
  }
  return {};
}

// The request body and its content type: the payload member, or the body members.
// The request body of `input`: a document into `body`, or the bytes of a blob payload as a
// stream over the input's own member (the input outlives the call), never copied.
void WriteBody(const OperationInfo& op, const RestProtocol& protocol, const void* input,
               rest::Encoder& enc, std::string& body, std::shared_ptr<BodyReader>& stream) {
  const RecordInfo& info = *op.input();
  Headers& headers = enc.headers();
  if (const auto p = PayloadMember(info)) {
    const void* field = FieldOf(input, *p);
    if (p->kind() == Kind::kRecord) {
      if (!p->record()->opt()->has(field)) return;
      const void* rec = p->record()->opt()->get(field);
      if (protocol.json) {
        headers.Set("Content-Type", "application/json");
        WriteJsonObject(*p->record(), rec, body);
      } else {
        if (!headers.Has("Content-Type")) headers.Set("Content-Type", "application/xml");
        body = XmlDocument(p->key(), protocol.xml_namespace, *p->record(), rec);
      }
      return;
    }
    // A text or bytes payload is the whole body, as it is.
    if (!headers.Has("Content-Type")) {
      headers.Set("Content-Type",
                  p->kind() == Kind::kBlob ? "application/octet-stream" : "text/plain");
    }
    if (const void* v = ScalarPtr(p->kind(), field)) {
      const std::string& bytes = *static_cast<const std::string*>(v);
      if (p->kind() == Kind::kBlob) {
        stream = ReadBytes(bytes);
      } else {
        body = bytes;
      }
    }
    return;
  }
  if (!HasBodyMembers(info)) return;
  if (protocol.json) {
    headers.Set("Content-Type", "application/json");
    WriteJsonObject(info, input, body);
  } else {
    if (!headers.Has("Content-Type")) headers.Set("Content-Type", "application/xml");
    body = XmlDocument(op.payload_root() ? op.payload_root() : op.name(), protocol.xml_namespace,
                       info, input);
  }
}

// ---- response ----

// The error of an XML error document: the code and message inside an "Error" element under the
// root, or directly under a root that is itself "Error"; the request and host ids beside them.
Error XmlError(Call& call, const HttpResponse& resp, const RestProtocol& protocol) {
  auto parts = xml::GetErrorResponseComponents(resp.Body, false);
  if (protocol.bare_error_root && parts && parts->Code.empty() && parts->Message.empty()) {
    auto bare = xml::GetErrorResponseComponents(resp.Body, true);
    if (bare && (!bare->Code.empty() || !bare->Message.empty())) {
      if (bare->RequestID.empty()) bare->RequestID = parts->RequestID;
      parts = std::move(bare);
    }
  }
  if (!parts) return parts.error();
  if (protocol.error_status_text && parts->Code.empty() && parts->Message.empty()) {
    parts->Message = std::string(ReasonPhrase(resp.StatusCode));
    for (char c : parts->Message) {
      if (c != ' ') parts->Code += c;
    }
  }
  if (!parts->RequestID.empty()) call.metadata.Set(middleware::keys::kRequestID, parts->RequestID);
  if (!parts->HostID.empty()) call.metadata.Set(middleware::keys::kHostID, parts->HostID);
  return errors::MakeApiError(parts->Code, parts->Message);
}

// The error of a JSON error document: the code of the "X-Amzn-ErrorType" header unless the body
// gives one ("code", else "__type"), both cleaned of namespace and detail.
Error JsonError(const HttpResponse& resp, std::string snapshot) {
  std::string code = "UnknownError";
  if (auto h = resp.Header.Get("X-Amzn-ErrorType"); h && !h->empty()) {
    code = json::SanitizeErrorCode(*h);
  }
  auto doc = json::ReadErrorDocument(resp.Body);
  if (!doc) {
    return Deserialization("failed to decode response body, ", doc.error(), std::move(snapshot));
  }
  if (!doc->Code.empty()) code = json::SanitizeErrorCode(doc->Code);
  return errors::MakeApiError(std::move(code), std::move(doc->Message));
}

bool Blank(std::string_view body) {
  return body.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// A response header's text as the member's kind.
Status ReadHeaderValue(const MemberInfo& m, Kind kind, void* out, std::string_view text) {
  switch (kind) {
    case Kind::kString:
    case Kind::kBlob:
    case Kind::kEnum:
      *static_cast<std::string*>(out) = std::string(text);
      return {};
    case Kind::kBool: {
      auto v = ParseBool(text);
      if (!v) return std::unexpected(v.error());
      *static_cast<bool*>(out) = *v;
      return {};
    }
    case Kind::kInt32:
    case Kind::kInt64: {
      auto v = ParseInt(text, kind);
      if (!v) return std::unexpected(v.error());
      if (kind == Kind::kInt32) {
        *static_cast<std::int32_t*>(out) = static_cast<std::int32_t>(*v);
      } else {
        *static_cast<std::int64_t*>(out) = *v;
      }
      return {};
    }
    case Kind::kFloat:
    case Kind::kDouble: {
      auto v = ParseDouble(text);
      if (!v) return std::unexpected(v.error());
      if (kind == Kind::kFloat) {
        auto f = NarrowToFloat(*v, text);
        if (!f) return std::unexpected(f.error());
        *static_cast<float*>(out) = *f;
      } else {
        *static_cast<double*>(out) = *v;
      }
      return {};
    }
    case Kind::kTimestamp: {
      auto* t = static_cast<Timestamp*>(out);
      if (auto http = timefmt::ParseHTTPDate(text)) {
        *t = Timestamp{};
        t->Instant = WideTime(*http);
        return {};
      }
      auto iso = timefmt::ParseDateTime(text);
      if (!iso) return std::unexpected(iso.error());
      *t = *iso;
      return {};
    }
    default:
      return std::unexpected(errors::New(fmt::format("{} cannot be read from a header", m.name())));
  }
}

// Members bound to response headers and to the status code.
Status BindResponse(const RecordInfo& info, void* output, const HttpResponse& resp) {
  for (std::size_t i = 0; i < info.size(); ++i) {
    const MemberInfo m = info.member(i);
    void* field = FieldOf(output, m);
    switch (m.location()) {
      case Location::kStatusCode:
        if (m.kind() == Kind::kInt32) {
          *static_cast<std::int32_t*>(EmplaceScalar(m.kind(), field)) = resp.StatusCode;
        }
        break;
      case Location::kHeader: {
        if (m.kind() == Kind::kList) {
          const auto values = resp.Header.Values(m.key());
          if (values.empty()) break;
          m.list()->emplace(field);
          for (std::string_view v : values) {
            // One header may carry several entries separated by commas.
            for (std::size_t start = 0; start <= v.size();) {
              const std::size_t comma = std::min(v.find(',', start), v.size());
              if (auto s = ReadHeaderValue(m, m.elem(), m.list()->push(field),
                                           TrimSpace(v.substr(start, comma - start)));
                  !s) {
                return s;
              }
              start = comma + 1;
            }
          }
          break;
        }
        auto v = resp.Header.Get(m.key());
        if (!v) break;
        void* slot = m.kind() == Kind::kEnum ? field : EmplaceScalar(m.kind(), field);
        if (auto s = ReadHeaderValue(m, m.kind(), slot, TrimSpace(*v)); !s) return s;
        break;
      }
      case Location::kHeaders: {
        if (m.kind() != Kind::kMap) break;
        const std::string_view prefix = m.key();
        for (const auto& h : resp.Header.entries()) {
          // A header named exactly like the prefix names no entry.
          if (h.name.size() <= prefix.size() ||
              !EqualFold(std::string_view(h.name).substr(0, prefix.size()), prefix)) {
            continue;
          }
          void* slot = m.map()->slot(field, h.name.substr(prefix.size()));
          if (auto s = ReadHeaderValue(m, m.elem(), slot, TrimSpace(h.value)); !s) return s;
        }
        break;
      }
      default:
        break;
    }
  }
  return {};
}

// The bytes kept with a failed decode, secrets masked by name (answer elements and request keys
// alike, the operation's and the service's, and the signing elements of every answer) before the
// cut.
std::string MaskedSnapshot(const OperationInfo& op, const RestProtocol& protocol,
                           std::string_view body, std::size_t upto) {
  const std::string_view seen = body.substr(0, std::min(upto, body.size()));
  const TextList e = op.secret_elements(), k = op.secret_keys();
  std::vector<const char*> names(e.begin(), e.end());
  names.insert(names.end(), k.begin(), k.end());
  names.insert(names.end(), protocol.secret_keys.begin(), protocol.secret_keys.end());
  names.insert(names.end(), protocol.secret_elements.begin(), protocol.secret_elements.end());
  names.insert(names.end(), std::begin(kSigningElements), std::end(kSigningElements));
  const std::string masked = protocol.json ? MaskJson(seen, names) : MaskXml(seen, names);
  return xml::Snapshot(masked, masked.size());
}

// What the body fills: the payload record, or the output's body members (null: nothing).
struct BodyTarget {
  const RecordInfo* info = nullptr;
  void* record = nullptr;
};
BodyTarget TargetOf(const RecordInfo& info, void* output) {
  if (const auto p = PayloadMember(info)) {
    if (p->kind() != Kind::kRecord) return {};
    return {p->record(), p->record()->opt()->emplace(FieldOf(output, *p))};
  }
  return HasBodyMembers(info) ? BodyTarget{&info, output} : BodyTarget{};
}

Status DecodeXmlBody(Call& call, const OperationInfo& op, const RestProtocol& protocol,
                     const HttpResponse& resp, const BodyTarget& target) {
  if (Blank(resp.Body)) return {};
  const RecordInfo& frame = target.info ? *target.info : *op.output();
  const auto error_document = [&](const xml::Node& root) {
    return root && (IsErrorDocument(root, ErrorDocumentStyle::kRestXml, frame) ||
                    IsErrorDocument(root, ErrorDocumentStyle::kErrorResponse, frame));
  };
  if (!target.info) {
    // Nothing to read from it but the error document it may be; a body that is no XML at all
    // is no answer (the call may not have been done), though nothing of it would be used.
    auto doc = xml::Document::Parse(resp.Body);
    if (auto unread = UnreadableXml(doc, resp.Body)) {
      return std::unexpected(
          Deserialization("failed to decode response body, ", errors::New(unread->message),
                          MaskedSnapshot(op, protocol, resp.Body, unread->read)));
    }
    if (error_document(doc->Root())) return std::unexpected(XmlError(call, resp, protocol));
    return {};
  }
  // One pass over the bytes fills the record; only a body that failed, or that may be an error
  // document, is read again as a tree, so that a syntax error, then the error document, come
  // first as they always did.
  auto answer = DecodeXmlAnswer(*target.info, target.record, resp.Body);
  if (!answer || answer->error_frame) {
    auto doc = xml::Document::Parse(resp.Body);
    if (auto unread = UnreadableXml(doc, resp.Body)) {
      return std::unexpected(
          Deserialization("failed to decode response body, ", errors::New(unread->message),
                          MaskedSnapshot(op, protocol, resp.Body, unread->read)));
    }
    if (error_document(doc->Root())) return std::unexpected(XmlError(call, resp, protocol));
  }
  if (!answer) {
    const XmlFailure& failed = answer.error();
    const std::size_t read =
        failed.syntax ? xml::ReadUpTo(failed.offset, resp.Body.size()) : resp.Body.size();
    return std::unexpected(Deserialization("failed to decode response body, ", failed.error,
                                           MaskedSnapshot(op, protocol, resp.Body, read)));
  }
  return {};
}

// Whether a text body is the XML error document (a policy or a level is never one).
bool IsXmlErrorBody(std::string_view body, const RecordInfo& output) {
  const auto first = body.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || body[first] != '<') return false;
  auto doc = xml::Document::Parse(body);
  if (!doc) return false;
  const xml::Node root = doc->Root();
  return root && IsErrorDocument(root, ErrorDocumentStyle::kRestXml, output);
}

Status DecodeJsonBody(const OperationInfo& op, const RestProtocol& protocol,
                      const HttpResponse& resp, const BodyTarget& target) {
  if (Blank(resp.Body)) return {};
  auto snapshot = [&] { return MaskedSnapshot(op, protocol, resp.Body, resp.Body.size()); };
  auto value = json::ParseFirstValue(resp.Body);
  if (!value) {
    // Also where no member is read: a body that is no JSON is no answer.
    return std::unexpected(
        Deserialization("failed to decode response body, ", value.error(), snapshot()));
  }
  const RecordInfo& frame = target.info ? *target.info : *op.output();
  if (IsJsonErrorDocument(*value, frame)) return std::unexpected(JsonError(resp, snapshot()));
  if (!target.info || value->is_null()) return {};
  if (!value->is_object()) {
    return std::unexpected(Deserialization(
        "failed to decode response body with invalid JSON, ",
        errors::New("unexpected JSON type " + json::ValueText(*value)), snapshot()));
  }
  if (auto s = DecodeJson(*target.info, target.record, *value, resp.Body.size()); !s) {
    return std::unexpected(Deserialization("failed to decode response body with invalid JSON, ",
                                           s.error(), snapshot()));
  }
  return {};
}

}  // namespace

std::string JoinRestPath(std::string_view base, std::string_view op_path) {
  std::string out = base.empty() ? "/" : std::string(base);
  if (out.front() != '/') out.insert(out.begin(), '/');
  if (op_path.starts_with('/')) op_path.remove_prefix(1);
  if (!op_path.empty() && out.size() > 1 && out.back() != '/') out += '/';
  out += op_path;
  return out;
}

std::string JoinRawQuery(std::string_view a, std::string_view b) {
  auto strip = [](std::string_view s) {
    while (s.starts_with('&')) s.remove_prefix(1);
    while (s.ends_with('&')) s.remove_suffix(1);
    return s;
  };
  a = strip(a);
  b = strip(b);
  if (a.empty()) return std::string(b);
  if (b.empty()) return std::string(a);
  return std::string(a) + "&" + std::string(b);
}

Step RestSerializer(const OperationInfo& op, const RestProtocol& protocol) {
  return {"OperationSerializer", [&op, protocol](Call& call, const Next& next) -> Status {
            const void* input = op.input_of(call.params);
            if (!input) {
              return std::unexpected(errors::SerializationFailed(
                  errors::New("unknown input parameters type " + call.params.TypeName())));
            }
            HttpRequest& req = call.request;
            const std::string_view uri = op.http_uri() ? op.http_uri() : "/";
            const std::size_t q = uri.find('?');
            const std::string_view op_path = uri.substr(0, q);
            const std::string_view op_query =
                q == std::string_view::npos ? std::string_view() : uri.substr(q + 1);
            // The template's own text stays as written in the path sent (a ":reboot" suffix);
            // only label values are escaped.
            const std::string raw_base = req.EscapedPath();
            req.Path = JoinRestPath(req.Path, op_path);
            req.RawPath = JoinRestPath(raw_base, op_path);
            req.RawQuery = JoinRawQuery(req.RawQuery, op_query);
            req.Method = op.http_method() ? op.http_method() : "POST";
            auto enc = rest::Encoder::From(req);
            if (!enc) return std::unexpected(errors::SerializationFailed(enc.error()));
            if (auto s = BindMembers(*op.input(), input, *enc); !s) {
              return std::unexpected(errors::SerializationFailed(s.error()));
            }
            std::string body;
            std::shared_ptr<BodyReader> stream;
            WriteBody(op, protocol, input, *enc, body, stream);
            if (auto s = enc->Encode(req); !s) {
              return std::unexpected(errors::SerializationFailed(s.error()));
            }
            req.Body = std::move(body);
            req.BodyStream = std::move(stream);
            return next(call);
          }};
}

Step RestDeserializer(const OperationInfo& op, const RestProtocol& protocol) {
  return {"OperationDeserializer", [&op, protocol](Call& call, const Next& next) -> Status {
            if (auto s = next(call); !s) return s;
            if (!call.response) {
              return std::unexpected(
                  Error(DeserializationError{}, errors::New("unknown transport type <nil>")));
            }
            const HttpResponse& resp = *call.response;
            if (resp.StatusCode < 200 || resp.StatusCode >= 300) {
              if (protocol.json) {
                return std::unexpected(
                    JsonError(resp, MaskedSnapshot(op, protocol, resp.Body, resp.Body.size())));
              }
              return std::unexpected(XmlError(call, resp, protocol));
            }
            call.output = op.make_output();
            void* output = OutputRecord(call.output);
            if (auto s = BindResponse(*op.output(), output, resp); !s) {
              return std::unexpected(Deserialization(
                  "failed to decode response with invalid Http bindings, ", s.error()));
            }
            if (const auto p = PayloadMember(*op.output()); p && p->kind() != Kind::kRecord) {
              // A text or bytes payload is the whole body, unless it is the service's error
              // document; a body that went to the caller's writer leaves the member absent.
              if (call.request.StreamsAnswer(resp.StatusCode)) return {};
              if (!protocol.json && IsXmlErrorBody(resp.Body, *op.output())) {
                return std::unexpected(XmlError(call, resp, protocol));
              }
              // Moved, not copied: the body may be a whole object. The raw response in the
              // metadata keeps its status and headers.
              if (!resp.Body.empty()) {
                *static_cast<std::string*>(EmplaceScalar(p->kind(), FieldOf(output, *p))) =
                    std::move(call.response->Body);
              }
              return {};
            }
            const BodyTarget target = TargetOf(*op.output(), output);
            Status s = protocol.json ? DecodeJsonBody(op, protocol, resp, target)
                                     : DecodeXmlBody(call, op, protocol, resp, target);
            // A success answer holding the error document reports its error, no output.
            if (!s) {
              if (s.error().get<ApiError>()) call.output.reset();
            }
            return s;
          }};
}

}  // namespace skelvane::sdk::shape
