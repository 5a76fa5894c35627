#include "sdk/runtime/shape/secrets.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "sdk/runtime/shape/mask.h"
#include "sdk/runtime/strings.h"
#include "sdk/runtime/xml.h"

namespace skelvane::sdk::shape {
namespace {

bool Named(const char* name, std::span<const char* const> names) {
  return name && std::any_of(names.begin(), names.end(),
                             [&](const char* n) { return std::strcmp(n, name) == 0; });
}

void Add(std::vector<std::string>& values, const std::string* v) {
  if (v && !v->empty()) values.push_back(*v);
}

// The texts of the secret members of `record` (of the type `info` describes), at any depth.
void Collect(const RecordInfo& info, const void* record, std::span<const char* const> names,
             std::vector<std::string>& values) {
  for (const MemberInfo m : info.members()) {
    const void* field = static_cast<const char*>(record) + m.offset();
    const bool secret = m.secret() || Named(m.key(), names);
    const auto text = [&](Kind kind, const void* v) {
      if (!secret || (kind != Kind::kString && kind != Kind::kBlob)) return;
      const auto* s = static_cast<const std::string*>(v);
      Add(values, s);
      // A blob travels in JSON as Base64.
      if (kind == Kind::kBlob && s && !s->empty()) values.push_back(Base64Encode(*s));
    };
    switch (m.kind()) {
      case Kind::kRecord:
        if (m.record()->opt()->has(field))
          Collect(*m.record(), m.record()->opt()->get(field), names, values);
        break;
      case Kind::kList:
        for (std::size_t i = 0, n = m.list()->size(field); i < n; ++i) {
          const void* entry = m.list()->at(field, i);
          if (m.elem() == Kind::kRecord) {
            Collect(*m.record(), entry, names, values);
          } else {
            text(m.elem(), entry);
          }
        }
        break;
      case Kind::kMap: {
        struct Ctx {
          const MemberInfo* m;
          std::span<const char* const> names;
          std::vector<std::string>* values;
          bool secret;
        } ctx{&m, names, &values, secret};
        m.map()->each(field, &ctx, [](void* c, const std::string&, const void* v) {
          auto& x = *static_cast<Ctx*>(c);
          if (x.m->elem() == Kind::kRecord) {
            Collect(*x.m->record(), v, x.names, *x.values);
          } else if (x.secret && x.m->elem() == Kind::kString) {
            Add(*x.values, static_cast<const std::string*>(v));
          }
        });
        break;
      }
      case Kind::kString:
      case Kind::kBlob:
        text(m.kind(), ScalarPtr(m.kind(), field));
        break;
      default:
        break;
    }
  }
}

// A snapshot is a window of the body: it starts kSnapshotSize bytes before where the decode
// stopped (when the body has that many) and ends there. A value that either edge cuts stands
// in it only in part, which no whole-value masking finds: the longest such part at each edge
// (the end of a value at the start of a full window, the start of a value at the end) goes too,
// in each spelling the body's kind gives the value (a cut may fall inside "&amp;", "&#104;" or
// "\u0022"; an escape cut at the end goes whatever it stands for).
// Of an XML window cut at its start, what lies before the end tag of a secret element opened
// before the cut goes as well, though no value names it. The spellings of the request's kind
// (`sent`) count at the edges too: the window may cut a quote of the request as it was sent.
std::string MaskCutValues(std::string_view snapshot, std::span<const std::string> values,
                          std::span<const char* const> names, BodyKind kind, BodyKind sent,
                          bool cut_at_start) {
  std::size_t head = 0, tail = 0;
  for (const std::string& v : values) {
    std::vector<std::string> spellings = Spellings(v, kind);
    if (sent != kind) {
      for (std::string& s : Spellings(v, sent)) spellings.push_back(std::move(s));
    } else if (kind == BodyKind::kJson && spellings.size() > 1) {
      // A JSON request quoted in a JSON string: its escapes escaped again.
      for (std::string& s : Spellings(spellings[1], kind)) spellings.push_back(std::move(s));
    }
    for (const std::string& spelled : spellings) {
      if (cut_at_start) head = std::max(head, StartEnds(snapshot, spelled));
      tail = std::max(tail, EndBegins(snapshot, spelled));
    }
  }
  const bool sent_apart = sent != kind && sent != BodyKind::kText;
  for (const BodyKind k : {kind, sent}) {
    if (cut_at_start) head = std::max(head, CutHead(snapshot, k, values));
    tail = std::max(tail, CutTail(snapshot, k, values));
    if (!sent_apart) break;
  }
  std::string out;
  if (head + tail >= snapshot.size() && (head > 0 || tail > 0)) return std::string(kMask);
  if (head > 0) out += kMask;
  out += snapshot.substr(head, snapshot.size() - head - tail);
  if (tail > 0) out += kMask;
  if (cut_at_start && kind == BodyKind::kXml && !names.empty()) out = MaskXmlCutStart(out, names);
  return out;
}

// A JSON parse error quotes the bytes it read last ("...; last read: '"bad", hun'; expected
// ..."), which may end with the start of a value that the body goes on to hold: that start goes,
// in any spelling a JSON string gives it.
std::string MaskLastRead(std::string text, std::span<const std::string> values) {
  constexpr std::string_view kLastRead = "; last read: '";
  const std::size_t at = text.find(kLastRead);
  if (at == std::string::npos) return text;
  const std::size_t from = at + kLastRead.size();
  std::size_t to = text.rfind("'; expected ");
  if (to == std::string::npos || to < from) to = text.rfind('\'');
  if (to == std::string::npos || to < from) to = text.size();
  // Only its last bytes can spell the start of a value: eight bytes a byte at most ("<U+0001>").
  std::size_t longest = 0;
  for (const std::string& v : values) longest = std::max(longest, v.size());
  const std::size_t keep = std::min(to - from, 8 * (longest + 1));
  const std::size_t cut =
      CutTail(std::string_view(text).substr(to - keep, keep), BodyKind::kJson, values);
  if (cut > 0) text.replace(to - cut, cut, kMask);
  return text;
}

}  // namespace

// Lines of a secret shorter than this are not masked on their own: they would hide the common
// texts of every answer (a blank line, "}") and tell little of the secret.
constexpr std::size_t kMinSecretLine = 8;

Secrets::Secrets(std::vector<const char*> names, std::vector<std::string> values, BodyKind sent)
    : names_(std::move(names)), values_(std::move(values)), sent_(sent) {
  // A value of several lines as an XML reader reads it (CR LF and a lone CR as LF), and each of
  // its lines: a decoded message no longer holds it as sent, and an answer may quote one line.
  for (std::size_t i = 0, n = values_.size(); i < n; ++i) {
    const std::string v = values_[i];
    if (v.find_first_of("\r\n") == std::string::npos) continue;
    std::string read;
    for (std::size_t k = 0; k < v.size(); ++k) {
      if (v[k] != '\r') {
        read += v[k];
      } else if (k + 1 >= v.size() || v[k + 1] != '\n') {
        read += '\n';
      }
    }
    for (std::size_t from = 0; from < read.size();) {
      const std::size_t nl = std::min(read.find('\n', from), read.size());
      if (nl - from >= kMinSecretLine) values_.push_back(read.substr(from, nl - from));
      from = nl + 1;
    }
    if (read != v) values_.push_back(std::move(read));
  }
  std::sort(values_.begin(), values_.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  values_.erase(std::unique(values_.begin(), values_.end()), values_.end());
}

Secrets Secrets::Of(const OperationInfo& op, const void* input, const form::Values* form,
                    std::span<const char* const> service_keys,
                    std::span<const char* const> service_elements, BodyKind sent,
                    std::vector<std::string> credentials) {
  std::vector<const char*> names;
  const auto add = [&](const char* n) {
    if (n && !Named(n, names)) names.push_back(n);
  };
  for (const char* n : op.secret_keys()) add(n);
  for (const char* n : op.secret_elements()) add(n);
  for (const char* n : service_keys) add(n);
  for (const char* n : service_elements) add(n);
  std::vector<std::string> values = std::move(credentials);
  if (input && op.input() && !names.empty()) Collect(*op.input(), input, names, values);
  for (const char* n : kSigningElements) add(n);
  if (form) {
    for (std::string& v : SecretFormValues(*form, names)) values.push_back(std::move(v));
  }
  return Secrets(std::move(names), std::move(values), sent);
}

std::string Secrets::Body(std::string_view body, BodyKind kind) const {
  std::string out;
  switch (kind) {
    case BodyKind::kForm:
      out = names_.empty() ? std::string(body) : MaskForm(body, names_);
      break;
    case BodyKind::kXml:
      out = names_.empty() ? std::string(body) : MaskXml(body, names_);
      break;
    case BodyKind::kJson:
      out = names_.empty() ? std::string(body) : MaskJson(body, names_);
      break;
    default:
      out = std::string(body);
  }
  return MaskValues(out, kind, values_, sent_);
}

std::string Secrets::LoggedBody(std::string_view body, BodyKind kind) const {
  if (values_.empty()) return Body(body, kind);
  // Only the last bytes can spell the start of a value: twelve bytes a byte at most (a JSON
  // surrogate pair), and a reference's leading zeros.
  std::size_t longest = 0;
  for (const std::string& v : values_) longest = std::max(longest, v.size());
  const std::size_t keep = std::min(body.size(), 12 * (longest + 1) + 32);
  const std::string_view end = body.substr(body.size() - keep);
  const std::string masked_end = MaskCutValues(end, values_, {}, kind, sent_, false);
  if (masked_end == end) return Body(body, kind);
  // The masked end stands where the value's start stood; the masks then run over the whole.
  std::string cut(body.substr(0, body.size() - keep));
  cut += masked_end;
  return Body(cut, kind);
}

std::string Secrets::Text(std::string_view text) const {
  return MaskLastRead(MaskValues(text, BodyKind::kText, values_, sent_), values_);
}

Error Secrets::InError(const Error& err, BodyKind kind) const {
  if (empty()) return err;
  return errors::MapTexts(
      err, [&](std::string_view text) { return Text(text); },
      [&](std::string_view snapshot) {
        return Body(MaskCutValues(snapshot, values_, names_, kind, sent_,
                                  snapshot.size() >= xml::kSnapshotSize),
                    kind);
      });
}

}  // namespace skelvane::sdk::shape
