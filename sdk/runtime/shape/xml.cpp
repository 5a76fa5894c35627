#include "sdk/runtime/shape/xml.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "sdk/runtime/form.h"
#include "sdk/runtime/strings.h"
#include "sdk/runtime/timefmt.h"
#include "sdk/runtime/xml_reader.h"

namespace skelvane::sdk::shape {
namespace {

Error NumberError(std::string_view text, const char* why) {
  return errors::New(fmt::format("parsing \"{}\": {}", Quoted(text), why));
}

Status DecodeRecord(const RecordInfo& info, void* record, const xml::Node& node,
                    EntryBudget& budget);
Status DecodeValue(const MemberInfo& m, Kind kind, void* value, const xml::Node& node,
                   EntryBudget& budget);

// A leaf's text into a scalar of `kind`.
Status DecodeText(Kind kind, void* value, std::string_view text) {
  switch (kind) {
    case Kind::kString:
    case Kind::kBlob:
    case Kind::kEnum:
      // Straight from the document into the field, without a temporary.
      static_cast<std::string*>(value)->assign(text);
      return {};
    case Kind::kBool: {
      auto b = ParseBool(text);
      if (!b) return std::unexpected(b.error());
      *static_cast<bool*>(value) = *b;
      return {};
    }
    case Kind::kInt32:
    case Kind::kInt64: {
      auto n = ParseInt(text, kind);
      if (!n) return std::unexpected(n.error());
      if (kind == Kind::kInt32) {
        *static_cast<std::int32_t*>(value) = static_cast<std::int32_t>(*n);
      } else {
        *static_cast<std::int64_t*>(value) = *n;
      }
      return {};
    }
    case Kind::kFloat:
    case Kind::kDouble: {
      auto d = ParseDouble(text);
      if (!d) return std::unexpected(d.error());
      if (kind == Kind::kFloat) {
        auto f = NarrowToFloat(*d, text);
        if (!f) return std::unexpected(f.error());
        *static_cast<float*>(value) = *f;
      } else {
        *static_cast<double*>(value) = *d;
      }
      return {};
    }
    case Kind::kTimestamp: {
      auto t = timefmt::ParseDateTime(text);
      if (!t) return std::unexpected(t.error());
      *static_cast<Timestamp*>(value) = *t;
      return {};
    }
    default:
      return {};
  }
}

Status DecodeScalar(Kind kind, void* value, const xml::Node& node) {
  std::string scratch;
  auto text = node.ValueView(scratch);
  if (!text) return std::unexpected(text.error());
  return DecodeText(kind, value, *text);
}

// A list or map element without entries is a present, empty one only when it holds nothing
// else: other content (elements of other names, text) means the answer is not what the model
// says, and reading it as empty would take a live object for gone. A member marked textAsEmpty
// (an informational list that the service also sends as plain text) reads text alone as empty.
Status NoEntries(const MemberInfo& m, std::string_view element, bool content, bool elements) {
  if (!content) return {};
  if (m.text_as_empty() && !elements) return {};
  return std::unexpected(errors::New(
      fmt::format("the {} element holds content but no {} entries", element, m.entry())));
}
Status NoEntries(const MemberInfo& m, const xml::Node& node) {
  return NoEntries(m, node.LocalName(), node.HasContent(), bool(node.FirstElement()));
}

// One entry of a list (or one list element for flattened lists) from `node`.
Status DecodeEntry(const MemberInfo& m, void* entry, const xml::Node& node, EntryBudget& budget) {
  if (m.elem() == Kind::kRecord) return DecodeRecord(*m.record(), entry, node, budget);
  return DecodeScalar(m.elem(), entry, node);
}

Status DecodeList(const MemberInfo& m, void* field, const xml::Node& node, EntryBudget& budget) {
  if (m.flattened()) {
    if (auto s = budget.Take(1, m.list()->entry_size); !s) return s;
    return DecodeEntry(m, m.list()->push(field), node, budget);
  }
  // Counted first, so the list takes exactly the room of its entries (no spare capacity, no
  // copy of every entry on growth) and a list beyond the budget fails before it is made.
  std::size_t n = 0;
  for (xml::Node c : node.Elements()) n += EqualFold(c.LocalName(), m.entry()) ? 1 : 0;
  if (n == 0 && m.text_as_entry() && node.HasContent() && !node.FirstElement()) {
    if (auto s = budget.Take(1, m.list()->entry_size); !s) return s;
    return DecodeScalar(m.elem(), m.list()->push(field), node);
  }
  if (n == 0) {
    if (auto s = NoEntries(m, node); !s) return s;
  }
  if (auto s = budget.Take(n, m.list()->entry_size); !s) return s;
  // A present container without entries is a present, empty list. The exact room only for the
  // first container: a repeated one leaves growth to the list, which doubles, so that many
  // repeated containers do not each move all the entries so far.
  if (m.list()->size(field) == 0) m.list()->reserve(field, n);
  for (xml::Node c : node.Elements()) {
    if (!EqualFold(c.LocalName(), m.entry())) continue;
    if (auto s = DecodeEntry(m, m.list()->push(field), c, budget); !s) return s;
  }
  return {};
}

Status DecodeMap(const MemberInfo& m, void* field, const xml::Node& node, EntryBudget& budget) {
  m.map()->emplace(field);
  auto one = [&](const xml::Node& e) -> Status {
    if (auto s = budget.Take(1, m.map()->entry_size); !s) return s;
    std::string key;
    xml::Node value;
    for (xml::Node c : e.Elements()) {
      if (EqualFold(c.LocalName(), "key")) {
        auto t = c.Value();
        if (!t) return std::unexpected(t.error());
        key = std::move(*t);
      } else if (EqualFold(c.LocalName(), "value")) {
        value = c;
      }
    }
    if (!value) return {};
    return DecodeValue(m, m.elem(), m.map()->slot(field, key), value, budget);
  };
  if (m.flattened()) return one(node);
  bool entries = false;
  for (xml::Node c : node.Elements()) {
    if (!EqualFold(c.LocalName(), m.entry())) continue;
    entries = true;
    if (auto s = one(c); !s) return s;
  }
  return entries ? Status{} : NoEntries(m, node);
}

// `value` is the bare value (not an optional) for scalars and records.
Status DecodeValue(const MemberInfo& m, Kind kind, void* value, const xml::Node& node,
                   EntryBudget& budget) {
  if (kind == Kind::kRecord) return DecodeRecord(*m.record(), value, node, budget);
  return DecodeScalar(kind, value, node);
}

void EncodeEntry(const MemberInfo& m, Kind kind, const void* v, std::string_view name,
                 xml::Writer& out) {
  if (kind == Kind::kRecord) {
    out.Start(name);
    EncodeXml(*m.record(), v, out);
    out.End();
  } else {
    out.Leaf(name, ScalarText(kind, v));
  }
}

// A record's response element names in a small open-addressed hash table: an element is found
// in about one probe instead of a case-insensitive walk of the whole member list (an instance
// record has some sixty members). Built once per record, on first use.
//
// It also remembers, for each member, the member whose element came after it the last time the
// record was read (or that the record's end tag came): services write a record's elements in
// one order of their own, so the single-pass decoder tries that element's exact tag first and
// seldom needs the table. The guesses are shared by every thread that decodes (relaxed atomics:
// a stale guess only costs the look-up it would have saved).
class ElementIndex {
 public:
  static constexpr std::uint16_t kNoGuess = UINT16_MAX;
  static constexpr std::uint16_t kEndGuess = UINT16_MAX - 1;  // the record's end tag

  // Member `i` as the learnt path reads it: its tag for the reader's shortcuts (empty when they
  // may not look for it), where its field lies and its kind, side by side.
  struct Step {
    xml::Reader::TagName tag;
    std::uint32_t offset;
    Kind kind;
  };

  explicit ElementIndex(const RecordInfo& info)
      : names_(info.size()),
        steps_(info.size()),
        entries_(info.size()),
        nests_(info.size()),
        nested_(new std::atomic<const ElementIndex*>[info.size()]),
        next_(new std::atomic<std::uint16_t>[info.size() + 1]),
        counts_(new std::atomic<std::uint32_t>[info.size()]) {
    std::size_t size = 4;
    while (size < 2 * info.size()) size *= 2;
    slots_.assign(size, kEmpty);
    // The names that the reader's shortcuts may look for, each as "name></name>", in one text
    // padded so that thirty-two bytes can be read from the start of any tag: (offset, size)
    // first.
    std::vector<std::pair<std::size_t, std::size_t>> tags(info.size()), entries(info.size());
    const auto add = [&](std::string_view name, std::pair<std::size_t, std::size_t>& at) {
      if (!ShortcutName(name)) return;
      at = {arena_.size(), name.size()};
      ((((arena_ += name) += "></") += name) += '>');
    };
    for (std::size_t i = 0; i < info.size(); ++i) {
      const MemberInfo m = info.member(i);
      names_[i] = m.element() ? m.element() : "";
      // The first member of a name wins, as in a walk of the list in order.
      std::size_t s = Hash(names_[i]) & (size - 1);
      bool taken = false;
      for (; slots_[s] != kEmpty; s = (s + 1) & (size - 1)) {
        if (EqualFold(names_[slots_[s]], names_[i])) taken = true;
      }
      if (!taken) slots_[s] = static_cast<std::uint32_t>(i);
      add(names_[i], tags[i]);
      if (m.entry()) add(m.entry(), entries[i]);
    }
    arena_.append(32, '\0');
    for (std::size_t i = 0; i < info.size(); ++i) {
      const MemberInfo m = info.member(i);
      const auto tag = [&](std::pair<std::size_t, std::size_t> at) {
        return xml::Reader::Tag(std::string_view(arena_).substr(at.first, at.second));
      };
      steps_[i] = {tag(tags[i]), m.offset(), m.kind()};
      entries_[i] = tag(entries[i]);
      // What the walk needs of a record or list member, so that it reads no member table.
      Nest& nest = nests_[i];
      nest.record = m.record();
      if (m.kind() == Kind::kRecord) {
        nest.opt = nest.record->opt();
        nest.walk = !nest.record->decoder();
      } else if (m.kind() == Kind::kList) {
        nest.list = m.list();
        nest.elem = m.elem();
        if (nest.elem != Kind::kRecord) nest.record = nullptr;
        nest.walk = !m.flattened() && !entries_[i].name.empty() &&
                    (!nest.record || !nest.record->decoder());
      }
      nest.walk = nest.walk && !steps_[i].tag.name.empty();
      nested_[i].store(nullptr, std::memory_order_relaxed);
    }
    for (std::size_t i = 0; i <= info.size(); ++i) {
      next_[i].store(kNoGuess, std::memory_order_relaxed);
      if (i < info.size()) counts_[i].store(0, std::memory_order_relaxed);
    }
  }

  // The member whose element name equals `name` ignoring ASCII case, or nullopt.
  std::optional<MemberInfo> Find(const RecordInfo& info, std::string_view name) const {
    const std::size_t at = At(name);
    if (at == kNone) return std::nullopt;
    return info.member(at);
  }
  // The same member by its place in the record, or kNone.
  static constexpr std::size_t kNone = SIZE_MAX;
  std::size_t At(std::string_view name) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t s = Hash(name) & mask; slots_[s] != kEmpty; s = (s + 1) & mask) {
      const std::string_view candidate = names_[slots_[s]];
      // Answers nearly always spell an element as the model does: an exact comparison first.
      if (candidate.size() == name.size() && (candidate == name || EqualFold(candidate, name))) {
        return slots_[s];
      }
    }
    return kNone;
  }

  // Member `i`'s element name as the model spells it, for the reader's shortcuts; empty when
  // they may not look for it.
  xml::Reader::TagName Tag(std::size_t i) const { return steps_[i].tag; }
  const Step& StepOf(std::size_t i) const { return steps_[i]; }
  // The same of member `i`'s entry element.
  xml::Reader::TagName Entry(std::size_t i) const { return entries_[i]; }

  // Record or list member `i` as the walk reads it: whether it may (the element as a whole: not
  // flattened, without a hand-written decoder, its tags known), the record it holds or its
  // entries are (null for scalar entries), the operations on its optional or list.
  struct Nest {
    const RecordInfo* record = nullptr;
    const OptOps* opt = nullptr;
    const ListOps* list = nullptr;
    Kind elem = Kind::kString;
    bool walk = false;
  };
  const Nest& NestOf(std::size_t i) const { return nests_[i]; }
  // The element index of that record, once a decoder has noted it (IndexOf() takes a lock).
  const ElementIndex* Nested(std::size_t i) const {
    return nested_[i].load(std::memory_order_acquire);
  }
  void NoteNested(std::size_t i, const ElementIndex& index) const {
    nested_[i].store(&index, std::memory_order_release);
  }

  // How many entries list member `i` held the last time it was read; notes how many it held now.
  std::size_t Entries(std::size_t i) const { return counts_[i].load(std::memory_order_relaxed); }
  void Count(std::size_t i, std::size_t n) const {
    const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(n, UINT32_MAX));
    if (Entries(i) != count) counts_[i].store(count, std::memory_order_relaxed);
  }

  // What came after member `after` (the member count: after the start tag) the last time: a
  // member, kEndGuess or kNoGuess.
  std::uint16_t Guess(std::size_t after) const {
    return next_[after].load(std::memory_order_relaxed);
  }
  // Notes that member `next` (a member Find gave, or kEndGuess) came after member `after`.
  void Learn(std::size_t after, std::size_t next) const {
    // Find gives a member for its own name spelt exactly too, so an exact tag of that name is
    // that member's; only a well-formed name without a prefix is guessed.
    const std::uint16_t guess =
        next == kEndGuess || (next < kEndGuess && !steps_[next].tag.name.empty())
            ? static_cast<std::uint16_t>(next)
            : kNoGuess;
    if (next_[after].load(std::memory_order_relaxed) != guess) {
      next_[after].store(guess, std::memory_order_relaxed);
    }
  }

 private:
  static constexpr std::uint32_t kEmpty = UINT32_MAX;
  static unsigned Lower(char c) {
    return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  // Length and three lower-cased letters: cheap, case-blind, and spread enough for a record's
  // few dozen names (a collision costs one more probe).
  static std::size_t Hash(std::string_view s) {
    if (s.empty()) return 0;
    return s.size() * 0x9E3779B1u ^ Lower(s.front()) * 0x85EBCA77u ^
           Lower(s[s.size() / 2]) * 0xC2B2AE3Du ^ Lower(s.back()) * 0x27D4EB2Fu;
  }
  // A name that the reader's shortcuts may look for as written: a well-formed name without a
  // prefix (ASCII letters, digits, "_", "-", "."; not starting with a digit, "-" or ".").
  static bool ShortcutName(std::string_view s) {
    if (s.empty() || (!IsAsciiLetter(s[0]) && s[0] != '_')) return false;
    for (const char c : s) {
      if (!IsAsciiLetter(c) && !(c >= '0' && c <= '9') && c != '_' && c != '-' && c != '.') {
        return false;
      }
    }
    return true;
  }
  static bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

  std::vector<std::uint32_t> slots_;
  std::vector<std::string> names_;
  std::string arena_;
  std::vector<Step> steps_;                    // tags are views of arena_
  std::vector<xml::Reader::TagName> entries_;  // views of arena_
  std::vector<Nest> nests_;
  std::unique_ptr<std::atomic<const ElementIndex*>[]> nested_;
  std::unique_ptr<std::atomic<std::uint16_t>[]> next_;
  std::unique_ptr<std::atomic<std::uint32_t>[]> counts_;
};

const ElementIndex& IndexOf(const RecordInfo& info) {
  // Decoding runs on several threads at once: readers share the lock, a first use takes it alone.
  static std::shared_mutex mutex;
  static std::unordered_map<const RecordInfo*, std::unique_ptr<ElementIndex>> indexes;
  {
    std::shared_lock lock(mutex);
    if (auto it = indexes.find(&info); it != indexes.end()) return *it->second;
  }
  std::unique_lock lock(mutex);
  auto& slot = indexes[&info];
  if (!slot) slot = std::make_unique<ElementIndex>(info);
  return *slot;
}

}  // namespace

std::string ScalarText(Kind kind, const void* v) {
  switch (kind) {
    case Kind::kString:
    case Kind::kBlob:
    case Kind::kEnum:
      return *static_cast<const std::string*>(v);
    case Kind::kInt32:
      return form::FormatInt(*static_cast<const std::int32_t*>(v));
    case Kind::kInt64:
      return form::FormatInt(*static_cast<const std::int64_t*>(v));
    case Kind::kBool:
      return form::FormatBool(*static_cast<const bool*>(v));
    case Kind::kFloat:
      return form::FormatFloat(*static_cast<const float*>(v));
    case Kind::kDouble:
      return form::FormatFloat(*static_cast<const double*>(v));
    case Kind::kTimestamp:
      return timefmt::ISO8601Millis(static_cast<const Timestamp*>(v)->Instant);
    default:
      return {};
  }
}

void EncodeXml(const RecordInfo& info, const void* record, xml::Writer& out) {
  for (std::size_t i = 0; i < info.size(); ++i) {
    const MemberInfo m = info.member(i);
    if (m.location() != Location::kBody || !Present(m, record)) continue;
    const void* field = static_cast<const char*>(record) + m.offset();
    switch (m.kind()) {
      case Kind::kRecord:
        EncodeEntry(m, Kind::kRecord, m.record()->opt()->get(field), m.key(), out);
        break;
      case Kind::kEnum:
        out.Leaf(m.key(), *static_cast<const std::string*>(field));
        break;
      case Kind::kList: {
        const std::size_t n = m.list()->size(field);
        if (!m.flattened()) out.Start(m.key());
        for (std::size_t k = 0; k < n; ++k) {
          EncodeEntry(m, m.elem(), m.list()->at(field, k), m.flattened() ? m.key() : m.entry(),
                      out);
        }
        if (!m.flattened()) out.End();
        break;
      }
      case Kind::kMap:
        break;  // no XML request body of the system holds a map
      default:
        out.Leaf(m.key(), ScalarText(m.kind(), ScalarPtr(m.kind(), field)));
    }
  }
}

Result<bool> ParseBool(std::string_view t) {
  if (t == "1" || t == "t" || t == "T" || t == "TRUE" || t == "true" || t == "True") return true;
  if (t == "0" || t == "f" || t == "F" || t == "FALSE" || t == "false" || t == "False") {
    return false;
  }
  return std::unexpected(errors::New("expected Boolean to be of type *bool, got string instead"));
}

Result<std::int64_t> ParseInt(std::string_view text, Kind kind) {
  std::string_view t = text;
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  if (t.empty() || t[0] == '+' || (t[0] == '-' && t.size() == 1)) {
    return std::unexpected(NumberError(text, "invalid syntax"));
  }
  std::int64_t v = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec == std::errc::result_out_of_range) {
    return std::unexpected(NumberError(text, "value out of range"));
  }
  if (ec != std::errc() || p != t.data() + t.size()) {
    return std::unexpected(NumberError(text, "invalid syntax"));
  }
  // A value that does not fit its member is an error, never silently cut to its low bits.
  if (kind == Kind::kInt32 && (v < std::numeric_limits<std::int32_t>::min() ||
                               v > std::numeric_limits<std::int32_t>::max())) {
    return std::unexpected(NumberError(text, "value out of range for a 32-bit integer"));
  }
  return v;
}

Result<double> ParseDouble(std::string_view text) {
  if (text.empty() || text.front() == ' ' || text.front() == '\t' || text.front() == '\n' ||
      text.front() == '\r') {
    return std::unexpected(NumberError(text, "invalid syntax"));
  }
  std::string s(text);
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size()) return std::unexpected(NumberError(text, "invalid syntax"));
  if (errno == ERANGE && std::isinf(v)) {
    return std::unexpected(NumberError(text, "value out of range"));
  }
  return v;
}

namespace {

Status DecodeRecord(const RecordInfo& info, void* record, const xml::Node& node,
                    EntryBudget& budget) {
  if (const CustomDecoder decode = info.decoder()) return decode(record, node);
  const ElementIndex& index = IndexOf(info);
  for (xml::Node c : node.Elements()) {
    const std::optional<MemberInfo> m = index.Find(info, c.LocalName());
    if (!m) continue;  // not ours: skipped with everything inside
    void* field = static_cast<char*>(record) + m->offset();
    Status s;
    switch (m->kind()) {
      case Kind::kRecord:
        s = DecodeRecord(*m->record(), m->record()->opt()->emplace(field), c, budget);
        break;
      case Kind::kList:
        s = DecodeList(*m, field, c, budget);
        break;
      case Kind::kMap:
        s = DecodeMap(*m, field, c, budget);
        break;
      case Kind::kEnum:
        s = DecodeScalar(Kind::kString, field, c);
        break;
      default:
        s = DecodeScalar(m->kind(), EmplaceScalar(m->kind(), field), c);
    }
    if (!s) return s;
  }
  return {};
}

}  // namespace

std::size_t DecodeBudget(std::size_t input_size) {
  const std::size_t most = std::numeric_limits<std::size_t>::max();
  if (input_size > (most - kDecodeAllowance) / kDecodeBytesPerInputByte) return most;
  return kDecodeAllowance + kDecodeBytesPerInputByte * input_size;
}

Status EntryBudget::TooMany() {
  return std::unexpected(
      errors::New("the answer's lists hold more entries than its size can account for (many empty "
                  "entries?)"));
}

Status DecodeXml(const RecordInfo& info, void* record, const xml::Node& node,
                 std::size_t input_size) {
  EntryBudget budget(input_size);
  return DecodeRecord(info, record, node, budget);
}

namespace {

using Token = xml::Reader::Token;

bool IsText(Token t) {
  return t == Token::kText || t == Token::kCData;
}

// A token other than character data as the decoding messages show it (as Node's readers do).
std::string Shown(const xml::Reader& r, Token t) {
  switch (t) {
    case Token::kStart:
      return fmt::format("StartElement type {{{}}}", r.LocalName());
    case Token::kComment: {
      std::string text;
      r.AppendText(text);
      return fmt::format("Comment type <!--{}-->", text);
    }
    case Token::kInstruction: {
      std::string text;
      r.AppendText(text);
      return fmt::format("ProcInst type <?{}{}{}?>", r.Name(), text.empty() ? "" : " ", text);
    }
    default:
      return fmt::format("Token type {}", static_cast<int>(t));
  }
}

// The text of a leaf as its tokens come: one run of character data, which the first other token
// ends with the error Node::ValueView gives. One plain text is read in place.
class LeafText {
 public:
  explicit LeafText(std::string& scratch) : scratch_(scratch) {}

  void Add(const xml::Reader& r, Token t, std::string_view element) {
    if (error_) return;
    if (!IsText(t)) {
      // Whatever is not text ends the leaf's content: before any text, in place of the value.
      error_ = errors::New(
          texts_ == 0
              ? fmt::format("expected value for {} element, got {} instead", element, Shown(r, t))
              : fmt::format("expected end element {{{}}}, got {} instead", element, Shown(r, t)));
      return;
    }
    if (texts_++ == 0 && r.Plain()) {
      view_ = r.Raw();
      return;
    }
    if (!joined_) {
      // A second run, or a first one with references: joined in the scratch text.
      scratch_.assign(view_);
      joined_ = true;
    }
    r.AppendText(scratch_);
  }

  // A first text that Reader::Plain() found plain.
  void AddPlain(std::string_view raw) {
    texts_ = 1;
    view_ = raw;
  }

  Result<std::string_view> Text() const {
    if (error_) return std::unexpected(*error_);
    return joined_ ? std::string_view(scratch_) : view_;
  }

 private:
  std::string& scratch_;
  std::string_view view_;
  int texts_ = 0;
  bool joined_ = false;
  std::optional<Error> error_;
};

// The single-pass decoder: reads tokens and fills the records through their member tables as
// DecodeRecord does over a tree.
class Streamer {
 public:
  Streamer(std::string_view body, EntryBudget& budget)
      : body_(body), reader_(body), budget_(budget) {}

  std::expected<XmlAnswer, XmlFailure> Answer(const RecordInfo& info, void* record,
                                              const char* wrapper) {
    XmlAnswer out;
    Token t;
    while ((t = reader_.Next()) != Token::kStart) {
      if (t == Token::kDone) return out;
      if (t == Token::kError) return Failed(Syntax().error());
    }
    out.rooted = true;
    const std::string_view root = reader_.LocalName();
    Status s;
    if (!wrapper) {
      s = Record(info, record);
    } else {
      while (s && (t = reader_.Next()) != Token::kEnd) {
        if (t == Token::kError || t == Token::kDone) {
          s = Syntax();
        } else if (t != Token::kStart) {
          continue;
        } else if (!out.wrapped && EqualFold(reader_.LocalName(), wrapper)) {
          out.wrapped = true;
          s = Record(info, record);
        } else {
          Unread();
          if (!reader_.SkipElement()) s = Syntax();
        }
      }
    }
    // What follows the root is read too: a syntax error there fails the answer.
    while (s && (t = reader_.Next()) != Token::kDone) {
      if (t == Token::kError) s = Syntax();
    }
    if (!s) return Failed(s.error());
    out.error_frame = error_frame_ || EqualFold(root, "Error") || EqualFold(root, "ErrorResponse");
    return out;
  }

 private:
  Status Syntax() {
    syntax_ = true;
    return std::unexpected(errors::New(reader_.Error()));
  }
  std::unexpected<XmlFailure> Failed(Error e) const {
    return std::unexpected(XmlFailure{std::move(e), syntax_, syntax_ ? reader_.ErrorOffset() : 0});
  }

  // A child of the root that no member reads: an "Errors" there may make an error document.
  void Unread() {
    if (reader_.Depth() == 2 && EqualFold(reader_.LocalName(), "Errors")) error_frame_ = true;
  }

  // The element index of a record, cached for this answer (IndexOf takes a lock).
  const ElementIndex& Index(const RecordInfo& info) {
    // The tables lie close together: their addresses are mixed so that an answer's few dozen
    // records seldom share a slot.
    const std::uint64_t mixed =
        (reinterpret_cast<std::uintptr_t>(&info) >> 3) * 0x9E3779B97F4A7C15u;
    const std::size_t at = mixed >> (64 - kIndexBits);
    if (indexes_[at].first == &info) return *indexes_[at].second;
    return IndexAfterMiss(info, at);
  }

  // Two records that share a slot take the next free ones, so that records read in turn do not
  // evict each other and take IndexOf's lock for every element (which records meet depends on
  // where the linker puts their tables). Past kIndexProbes slots the record takes its own.
  [[gnu::noinline]] const ElementIndex& IndexAfterMiss(const RecordInfo& info, std::size_t at) {
    for (std::size_t i = 0; i < kIndexProbes; ++i) {
      auto& slot = indexes_[(at + i) & (kIndexSlots - 1)];
      if (slot.first == &info) return *slot.second;
      if (slot.first == nullptr) {
        slot = {&info, &IndexOf(info)};
        return *slot.second;
      }
    }
    indexes_[at] = {&info, &IndexOf(info)};
    return *indexes_[at].second;
  }

  // After the start tag of an element: its leaf text, through its end tag.
  Result<std::string_view> Leaf() {
    const std::string_view element = reader_.LocalName();
    const std::size_t depth = reader_.Depth();
    LeafText text(scratch_);
    Token t = reader_.Next();
    if (t == Token::kText && reader_.Plain()) {
      // The usual leaf: one plain text, then the end tag.
      const std::string_view raw = reader_.Raw();
      t = reader_.Next();
      if (t == Token::kEnd) return raw;
      text.AddPlain(raw);
    }
    for (;; t = reader_.Next()) {
      if (t == Token::kError || t == Token::kDone) return std::unexpected(Syntax().error());
      if (t == Token::kEnd && reader_.Depth() < depth) break;
      text.Add(reader_, t, element);
      if (t == Token::kStart && !reader_.SkipElement()) return std::unexpected(Syntax().error());
    }
    return text.Text();
  }

  Status Scalar(Kind kind, void* value) {
    auto text = Leaf();
    if (!text) return std::unexpected(text.error());
    return DecodeText(kind, value, *text);
  }

  Status Entry(const MemberInfo& m, void* entry) {
    if (m.elem() == Kind::kRecord) return Record(*m.record(), entry);
    return Scalar(m.elem(), entry);
  }

  // After the start tag of a record's element: its children, through its end tag.
  Status Record(const RecordInfo& info, void* record) {
    if (info.decoder()) return Custom(info, record);
    return RecordFrom(info, Index(info), static_cast<char*>(record), info.size());
  }

  // The same after member `last` (the member count: after the start tag).
  Status RecordFrom(const RecordInfo& info, const ElementIndex& index, char* record,
                    std::size_t last) {
    for (;;) {
      // The elements that came next the last time, read as long as they come again.
      std::uint16_t guess = index.Guess(last);
      if (guess < ElementIndex::kEndGuess) {
        if (auto s = Walk(info, index, record, last); !s) return s;
        guess = index.Guess(last);
      }
      if (guess == ElementIndex::kEndGuess) {
        if (reader_.EndOfOpen()) return {};
      } else if (guess != ElementIndex::kNoGuess && !IsLeaf(index.StepOf(guess).kind) &&
                 reader_.StartOf(index.Tag(guess))) {
        // One that the walk does not read (a map, a flattened list, a hand-written record).
        const MemberInfo m = info.member(guess);
        if (auto s = Member(m, record + m.offset(), index, guess); !s) return s;
        last = guess;
        continue;
      }
      switch (reader_.Next()) {
        case Token::kStart:
          break;
        case Token::kEnd:
          index.Learn(last, ElementIndex::kEndGuess);
          return {};
        case Token::kError:
        case Token::kDone:
          return Syntax();
        default:
          continue;  // text, comments and instructions between children
      }
      const std::size_t at = index.At(reader_.LocalName());
      if (at == ElementIndex::kNone) {
        Unread();
        if (!reader_.SkipElement()) return Syntax();
        continue;
      }
      index.Learn(last, at);
      const MemberInfo m = info.member(at);
      if (auto s = Member(m, record + m.offset(), index, at); !s) return s;
      last = at;
    }
  }

  // An element that the walk has entered: a record being filled, or a list taking entries.
  struct Frame {
    const ElementIndex* index;  // the record's, or that of the list's owner
    const RecordInfo* info;     // the record's, or the list's owner's
    char* base;                 // the record, or the list's field
    xml::Reader::TagName tag;   // as the element was entered: its end tag is looked for
    std::size_t last;           // the member read last, or the list's place in its owner
    const ListOps* ops;         // a list's, or null for a record
    // Lists only.
    const RecordInfo* entries;  // of record entries, else null
    const ElementIndex* entry_index;
    xml::Reader::TagName entry;
    std::size_t n;  // entries so far
    std::size_t room;
    Kind elem;
  };
  // Frame `f` as a record's.
  static void RecordFrame(Frame& f, const ElementIndex& index, const RecordInfo& info, void* base,
                          xml::Reader::TagName tag) {
    f.index = &index;
    f.info = &info;
    f.base = static_cast<char*>(base);
    f.tag = tag;
    f.last = info.size();
    f.ops = nullptr;
  }
  static constexpr std::size_t kWalkFrames = 16;

  // The element index of the record that member `at` of `index` holds (or its entries are).
  const ElementIndex& NestedIndex(const ElementIndex& index, std::size_t at) {
    if (const ElementIndex* known = index.Nested(at)) return *known;
    const ElementIndex& nested = Index(*index.NestOf(at).record);
    index.NoteNested(at, nested);
    return nested;
  }

  // The path learnt the last time, from member `last` of `record` on, read with a cursor of the
  // walk's own: leaves, and records and lists with their content, at any depth, as long as
  // elements come as they came the last time (one order, the model's spelling, no attributes,
  // references or comments). Where one does not, the reader goes on from there: the element
  // being read is read to its end by RecordFrom() or ListFrom(), and the walk goes on after it.
  // Returns when the record's end tag is next, or its next element is not the one learnt; `last`
  // is then the member read last. A function of its own, so that its state stays in registers.
  [[gnu::noinline]] Status Walk(const RecordInfo& info, const ElementIndex& index, char* record,
                                std::size_t& last) {
    const char* cursor = reader_.LeafRun();
    const std::size_t top = walk_top_;
    if (!cursor || top == kWalkFrames) return {};
    const char* const end = reader_.BodyEnd();
    Frame* const frames = &frames_[0].frame;
    Frame* const bottom = frames + top;
    Frame* f = bottom;
    RecordFrame(*f, index, info, record, {});
    f->last = last;
    for (;;) {
      if (f->ops) {
        // A list: its next entry, or its end tag.
        const char* p = cursor;
        std::string_view value;
        if (f->entries ? xml::Reader::StartAt(p, end, f->entry)
                       : xml::Reader::LeafAt(p, end, f->entry, value)) {
          if (f->entries && (f + 1 == frames + kWalkFrames ||
                             !reader_.Enter(p - f->entry.name.size() - 1, f->entry.name.size()))) {
            goto miss;
          }
          cursor = p;
          if (auto s = budget_.Take(1, f->ops->entry_size); !s) return s;
          if (++f->n == 1 && f->room > 1) f->ops->reserve(f->base, f->room);
          void* const e = f->ops->push(f->base);
          if (f->entries) {
            Frame& list = *f;
            RecordFrame(*++f, *list.entry_index, *list.entries, e, list.entry);
          } else if (auto s = DecodeText(f->elem, e, value); !s) {
            return s;
          }
          continue;
        }
        if (!xml::Reader::EndAt(p, end, f->tag)) goto miss;
        cursor = p;
        f->index->Count(f->last, f->n);
        if (f->n == 0) f->ops->emplace(f->base);  // a present, empty list
        reader_.Leave();
        --f;
        continue;
      }
      {
        // A record: the leaves that come, then a nested element or the record's end tag.
        const ElementIndex& at = *f->index;
        char* const base = f->base;
        std::size_t done = f->last;
        std::uint16_t guess = at.Guess(done);
        for (; guess < ElementIndex::kEndGuess; guess = at.Guess(done)) {
          const ElementIndex::Step& step = at.StepOf(guess);
          std::string_view text;
          if (!IsLeaf(step.kind) || !xml::Reader::LeafInBlocks(cursor, end, step.tag, text)) {
            break;
          }
          done = guess;
          void* const field = base + step.offset;
          if (step.kind == Kind::kString) {
            // LeafInBlocks() leaves thirty-two bytes of the body after the text.
            StoreTextInBlock(field, text);
          } else if (auto s = Store(step.kind, field, text); !s) {
            return s;
          }
        }
        f->last = done;
        if (guess == ElementIndex::kEndGuess) {
          if (f == bottom) break;  // RecordFrom() reads the end tag
          if (!xml::Reader::EndAt(cursor, end, f->tag)) goto miss;
          reader_.Leave();
          --f;
          continue;
        }
        if (guess == ElementIndex::kNoGuess || f + 1 == frames + kWalkFrames) goto miss;
        const ElementIndex::Step& step = at.StepOf(guess);
        const ElementIndex::Nest& nest = at.NestOf(guess);
        if (!nest.walk) goto miss;  // a leaf that did not come, a map, ...
        const std::size_t n = step.tag.name.size();
        const char* p = cursor;
        if (!xml::Reader::StartAt(p, end, step.tag) || !reader_.Enter(p - n - 1, n)) goto miss;
        cursor = p;
        f->last = guess;
        void* const field = base + step.offset;
        const ElementIndex* const inner = nest.record ? &NestedIndex(at, guess) : nullptr;
        if (step.kind == Kind::kRecord) {
          RecordFrame(*++f, *inner, *nest.record, nest.opt->emplace(field), step.tag);
          continue;
        }
        Frame& list = *++f;
        list.index = &at;
        list.info = f[-1].info;
        list.base = static_cast<char*>(field);
        list.tag = step.tag;
        list.last = guess;
        list.ops = nest.list;
        list.entries = nest.record;
        list.entry_index = inner;
        list.entry = at.Entry(guess);
        list.n = 0;
        list.room = ListRoom(at, guess, *list.ops, static_cast<std::size_t>(cursor - body_.data()));
        list.elem = nest.elem;
        continue;
      }
    miss:
      // The reader goes on from the cursor: each element entered is read to its end, after which
      // the walk goes on in the element around it.
      reader_.Resume(cursor);
      for (;;) {
        if (f == bottom) {
          last = f->last;
          return {};
        }
        walk_top_ = static_cast<std::size_t>(f - frames) + 1;
        Status s;
        if (f->ops) {
          const MemberInfo m = f->info->member(f->last);
          s = ListFrom(m, f->base, *f->index, f->last, f->tag.name, f->room, f->n);
        } else {
          s = RecordFrom(*f->info, *f->index, f->base, f->last);
        }
        walk_top_ = top;
        if (!s) return s;
        --f;
        if ((cursor = reader_.LeafRun())) break;
      }
    }
    reader_.Resume(cursor);
    last = f->last;
    return {};
  }

  static bool IsLeaf(Kind kind) {
    // The nested kinds come last.
    static_assert(Kind::kEnum < Kind::kRecord && Kind::kRecord < Kind::kList &&
                  Kind::kList < Kind::kMap);
    return kind < Kind::kRecord;
  }

  // Made with its text at once rather than made empty and assigned.
  static void StoreText(void* field, std::string_view text) {
    auto& value = *static_cast<std::optional<std::string>*>(field);
    if (value) {
      value->assign(text);
    } else {
      value.emplace(text);
    }
  }
  // The same where sixteen bytes may be read from the text's start on: a text that fits in the
  // string's own room (most of an answer's) is copied as one block of sixteen bytes, without a
  // call to memcpy.
  [[gnu::always_inline]] static void StoreTextInBlock(void* field, std::string_view text) {
#if defined(__SSE2__)
    constexpr std::size_t kBlock = 16;
    if (text.size() < kBlock) {
      auto& value = *static_cast<std::optional<std::string>*>(field);
      if (!value) value.emplace();
      // Room for kBlock - 1 characters and the terminator, which may all be written.
      value->resize_and_overwrite(kBlock - 1, [text](char* to, std::size_t) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data())));
        return text.size();
      });
      return;
    }
#endif
    StoreText(field, text);
  }

  // A leaf member's text into its field: texts, the usual leaf, straight in.
  [[gnu::always_inline]] static Status Store(Kind kind, void* field, std::string_view text) {
    switch (kind) {
      case Kind::kEnum:
        static_cast<std::string*>(field)->assign(text);
        return {};
      case Kind::kString:
      case Kind::kBlob:
        StoreText(field, text);
        return {};
      default:
        return DecodeText(kind, EmplaceScalar(kind, field), text);
    }
  }

  // After the start tag of a member's element: its value into `field`. `entry`: the entry
  // element's name when the reader may look for it as written.
  Status Member(const MemberInfo& m, void* field, const ElementIndex& index, std::size_t at) {
    switch (m.kind()) {
      case Kind::kRecord: {
        const RecordInfo& record = *m.record();
        return Record(record, record.opt()->emplace(field));
      }
      case Kind::kList:
        return List(m, field, index, at);
      case Kind::kMap:
        return Map(m, field);
      default: {
        auto text = Leaf();
        if (!text) return std::unexpected(text.error());
        return Store(m.kind(), field, *text);
      }
    }
  }

  // A record with a hand-written decoder gets a tree of its own element (such records are small).
  Status Custom(const RecordInfo& info, void* record) {
    const std::size_t start = reader_.TokenStart();
    if (!reader_.SkipElement()) return Syntax();
    auto doc = xml::Document::Parse(body_.substr(start, reader_.Offset() - start));
    if (!doc) return std::unexpected(errors::New(doc.error().message));
    return info.decoder()(record, doc->Root());
  }

  // Reads on through the end tag of the element just started, noting what it holds for
  // NoEntries.
  struct Content {
    bool any = false;       // an element, a CDATA section or text other than blanks
    bool elements = false;  // an element
  };
  void Note(Content& c, Token t) const {
    if (t == Token::kStart) {
      c.any = c.elements = true;
    } else if (t == Token::kCData || (t == Token::kText && !c.any && !reader_.Blank())) {
      c.any = true;
    }
  }

  Status List(const MemberInfo& m, void* field, const ElementIndex& index, std::size_t at) {
    const ListOps& ops = *m.list();
    if (m.flattened()) {
      if (auto s = budget_.Take(1, ops.entry_size); !s) return s;
      return Entry(m, ops.push(field));
    }
    return ListFrom(m, field, index, at, reader_.LocalName(),
                    ListRoom(index, at, ops, reader_.Offset()), 0);
  }

  // Room at the first entry for as many entries as list member `at` held the last time, when it
  // held several: most lists of an answer are alike, and a long one then grows no more (no moves
  // of its entries, no blocks freed on the way). At most what a quarter of the rest of the answer
  // (from `offset` on) would take, so that a long list learnt from one answer leaves a short
  // answer's lists small. A repeated list element finds that room made already (a list holding
  // entries is not made smaller).
  std::size_t ListRoom(const ElementIndex& index, std::size_t at, const ListOps& ops,
                       std::size_t offset) const {
    const std::size_t room = index.Entries(at);
    if (room <= 1) return room;
    return std::min(room, (body_.size() - offset) / 4 / std::max<std::size_t>(ops.entry_size, 1));
  }

  // The entries of a list element, named `element`, that holds `n` of them so far, through its end
  // tag; `room` as ListRoom() gave it.
  Status ListFrom(const MemberInfo& m, void* field, const ElementIndex& index, std::size_t at,
                  std::string_view element, std::size_t room, std::size_t n) {
    const ListOps& ops = *m.list();
    const std::size_t depth = reader_.Depth();
    const xml::Reader::TagName entry = index.Entry(at);
    // One more entry, made at the end of the list; its room taken from the budget first.
    const auto add = [&]() -> Result<void*> {
      if (auto s = budget_.Take(1, ops.entry_size); !s) return std::unexpected(s.error());
      if (++n == 1 && room > 1) ops.reserve(field, room);
      return ops.push(field);
    };
    Content content;
    // A list element that the service may write as text (kTextAsEntry) is read as a leaf too,
    // in case no entry comes.
    std::optional<LeafText> text;
    if (m.text_as_entry()) text.emplace(scratch_);
    const RecordInfo* const records = m.elem() == Kind::kRecord ? m.record() : nullptr;
    for (;;) {
      if (!entry.name.empty()) {
        // The usual entry, its tag as the model writes it, or the list's end tag.
        std::string_view value;
        if (records ? reader_.StartOf(entry) : reader_.LeafOf(entry, value)) {
          auto e = add();
          if (!e) return std::unexpected(e.error());
          if (auto s = records ? Record(*records, *e) : DecodeText(m.elem(), *e, value); !s) {
            return s;
          }
          continue;
        }
        if (reader_.EndOfOpen()) break;
      }
      const Token t = reader_.Next();
      if (t == Token::kError || t == Token::kDone) return Syntax();
      if (t == Token::kEnd && reader_.Depth() < depth) break;
      Note(content, t);
      if (text) text->Add(reader_, t, element);
      if (t != Token::kStart) continue;
      if (!EqualFold(reader_.LocalName(), m.entry())) {
        if (!reader_.SkipElement()) return Syntax();
        continue;
      }
      auto e = add();
      if (!e) return std::unexpected(e.error());
      if (auto s = Entry(m, *e); !s) return s;
    }
    index.Count(at, n);
    if (n != 0) return {};
    // Without entries: a present, empty list, unless what it holds says otherwise.
    ops.emplace(field);
    if (!content.any) return {};
    if (text && !content.elements) {
      if (auto s = budget_.Take(1, ops.entry_size); !s) return s;
      auto value = text->Text();
      if (!value) return std::unexpected(value.error());
      return DecodeText(m.elem(), ops.push(field), *value);
    }
    return NoEntries(m, element, content.any, content.elements);
  }

  Status Map(const MemberInfo& m, void* field) {
    m.map()->emplace(field);
    if (m.flattened()) return MapEntry(m, field);
    const std::string_view element = reader_.LocalName();
    const std::size_t depth = reader_.Depth();
    bool entries = false;
    Content content;
    for (;;) {
      const Token t = reader_.Next();
      if (t == Token::kError || t == Token::kDone) return Syntax();
      if (t == Token::kEnd && reader_.Depth() < depth) break;
      Note(content, t);
      if (t != Token::kStart) continue;
      if (!EqualFold(reader_.LocalName(), m.entry())) {
        if (!reader_.SkipElement()) return Syntax();
        continue;
      }
      entries = true;
      if (auto s = MapEntry(m, field); !s) return s;
    }
    return entries ? Status{} : NoEntries(m, element, content.any, content.elements);
  }

  // One entry: its key and its last value, which may come before the key; the value's element
  // is decoded when the entry has ended, from its own bytes.
  Status MapEntry(const MemberInfo& m, void* field) {
    if (auto s = budget_.Take(1, m.map()->entry_size); !s) return s;
    const std::size_t depth = reader_.Depth();
    std::string key;
    std::string_view value;
    for (;;) {
      const Token t = reader_.Next();
      if (t == Token::kError || t == Token::kDone) return Syntax();
      if (t == Token::kEnd && reader_.Depth() < depth) break;
      if (t != Token::kStart) continue;
      if (EqualFold(reader_.LocalName(), "key")) {
        auto text = Leaf();
        if (!text) return std::unexpected(text.error());
        key.assign(*text);
      } else {
        const bool is_value = EqualFold(reader_.LocalName(), "value");
        const std::size_t start = reader_.TokenStart();
        if (!reader_.SkipElement()) return Syntax();
        if (is_value) value = body_.substr(start, reader_.Offset() - start);
      }
    }
    if (!value.data()) return {};
    Streamer inner(value, budget_);
    inner.reader_.Next();  // the value's start tag
    void* slot = m.map()->slot(field, key);
    Status s =
        m.elem() == Kind::kRecord ? inner.Record(*m.record(), slot) : inner.Scalar(m.elem(), slot);
    if (!s && inner.syntax_) return Syntax();
    return s;
  }

  static constexpr unsigned kIndexBits = 6;
  static constexpr std::size_t kIndexSlots = std::size_t{1} << kIndexBits;
  static constexpr std::size_t kIndexProbes = 4;

  std::string_view body_;
  xml::Reader reader_;
  EntryBudget& budget_;
  std::string scratch_;
  // The frames of Walk(), from walk_top_ on free; left unset until a walk sets them (a decoder
  // costs nothing more to make).
  union FrameSlot {
    FrameSlot() {}
    Frame frame;
  };
  FrameSlot frames_[kWalkFrames];
  std::size_t walk_top_ = 0;
  bool syntax_ = false;
  bool error_frame_ = false;
  std::pair<const RecordInfo*, const ElementIndex*> indexes_[kIndexSlots] = {};
};

}  // namespace

std::expected<XmlAnswer, XmlFailure> DecodeXmlAnswer(const RecordInfo& info, void* record,
                                                     std::string_view body, const char* wrapper) {
  EntryBudget budget(body.size());
  return Streamer(body, budget).Answer(info, record, wrapper);
}

std::optional<UnreadableBody> UnreadableXml(
    const std::expected<xml::Document, xml::Document::SyntaxError>& parsed, std::string_view body) {
  if (!parsed) {
    return UnreadableBody{parsed.error().message,
                          xml::ReadUpTo(parsed.error().offset, body.size())};
  }
  if (parsed->Root() || body.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    return std::nullopt;
  }
  return UnreadableBody{"XML syntax error: no root element", body.size()};
}

}  // namespace skelvane::sdk::shape
