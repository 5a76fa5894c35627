#include "sdk/runtime/shape/form.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

namespace skelvane::sdk::shape {
namespace {

// The key being written, in one buffer: a level appends ".Name" and cuts it off again when
// done, so no key string is built per member. Kept in line (keys are short); a longer key
// moves to the heap.
class KeyText {
 public:
  explicit KeyText(std::string_view prefix) { Push(prefix); }
  KeyText(const KeyText&) = delete;
  KeyText& operator=(const KeyText&) = delete;

  std::string_view view() const { return {data_, size_}; }
  std::size_t size() const { return size_; }
  // Appends "." and `part`, or `part` alone to an empty key.
  void Push(std::string_view part) {
    const std::size_t dot = size_ != 0 ? 1 : 0;
    if (size_ + dot + part.size() > capacity_) Grow(size_ + dot + part.size());
    if (dot != 0) data_[size_] = '.';
    if (!part.empty()) std::memcpy(data_ + size_ + dot, part.data(), part.size());
    size_ += dot + part.size();
  }
  void Cut(std::size_t size) { size_ = size; }

 private:
  void Grow(std::size_t need) {
    const std::size_t capacity = std::max(need, 2 * capacity_);
    auto bigger = std::make_unique_for_overwrite<char[]>(capacity);
    std::memcpy(bigger.get(), data_, size_);
    heap_ = std::move(bigger);
    data_ = heap_.get();
    capacity_ = capacity;
  }

  char inline_[192];
  std::unique_ptr<char[]> heap_;
  char* data_ = inline_;
  std::size_t capacity_ = sizeof inline_;
  std::size_t size_ = 0;
};

// Appends one level to the key for as long as it lives.
class KeyScope {
 public:
  KeyScope(KeyText& key, std::string_view part) : key_(key), size_(key.size()) { key.Push(part); }
  KeyScope(KeyText& key, std::size_t n) : KeyScope(key, Number(n).view()) {}
  ~KeyScope() { key_.Cut(size_); }
  KeyScope(const KeyScope&) = delete;
  KeyScope& operator=(const KeyScope&) = delete;

 private:
  struct Number {
    explicit Number(std::size_t n) { end = std::to_chars(buf, buf + sizeof buf, n).ptr; }
    std::string_view view() const { return {buf, static_cast<std::size_t>(end - buf)}; }
    char buf[24];
    char* end;
  };
  KeyText& key_;
  std::size_t size_;
};

// How one form is written: the list style, and the input record whose name picks the layout of
// date-times.
struct Walk {
  FormStyle lists;
  std::string_view root;
};

// The walk writes into a caller's form (a key written again replaces its value) or into the
// serializer's builder, which appends.
void Put(form::Values& out, std::string_view key, std::string_view value) {
  out.Set(key, std::string(value));
}
void Put(form::Builder& out, std::string_view key, std::string_view value) {
  out.Set(key, value);
}

// A hand-written encoder writes into a form of its own, whose pairs then replace what the
// builder holds under their keys.
void Custom(CustomEncoder encode, const void* record, form::Values& out, const KeyText& key) {
  encode(record, out, std::string(key.view()));
}
void Custom(CustomEncoder encode, const void* record, form::Builder& out, const KeyText& key) {
  form::Values own;
  encode(record, own, std::string(key.view()));
  out.Adopt(std::move(own));
}

template <class Out>
void PutInt(Out& out, std::string_view key, std::int64_t v) {
  char buf[24];
  const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  Put(out, key, std::string_view(buf, static_cast<std::size_t>(end - buf)));
}

template <class Out>
void EncodeRecord(const RecordInfo& info, const void* record, Out& out, KeyText& key,
                  const Walk& style);

template <class Out>
void EncodeValue(const MemberInfo& m, Kind kind, const void* value, Out& out, KeyText& key,
                 const Walk& style);

template <class Out>
void EncodeList(const MemberInfo& m, const void* opt, Out& out, KeyText& key, const Walk& style) {
  const std::size_t n = m.list()->size(opt);
  const bool entry = style.lists == FormStyle::kQuery && !m.flattened();
  const std::size_t size = key.size();
  if (n == 0) {
    // A present but empty list still tells the service "empty": the bare key, without the
    // entry name of the query style.
    Put(out, key.view(), "");
    return;
  }
  if (entry) key.Push(m.entry());
  {
    for (std::size_t i = 0; i < n; ++i) {
      KeyScope at(key, i + 1);
      EncodeValue(m, m.elem(), m.list()->at(opt, i), out, key, style);
    }
  }
  key.Cut(size);
}

template <class Out>
void EncodeMap(const MemberInfo& m, const void* opt, Out& out, KeyText& key, const Walk& style) {
  struct Ctx {
    const MemberInfo* m;
    Out* out;
    KeyText* key;
    const Walk* style;
    std::size_t n = 0;
  } ctx{&m, &out, &key, &style};
  const std::size_t size = key.size();
  if (!m.flattened()) key.Push(m.entry());
  if (m.map()->size(opt) == 0) {
    Put(out, key.view(), "");
  } else {
    m.map()->each(opt, &ctx, [](void* c, const std::string& k, const void* v) {
      auto* x = static_cast<Ctx*>(c);
      KeyScope at(*x->key, ++x->n);
      {
        KeyScope name(*x->key, "key");
        Put(*x->out, x->key->view(), k);
      }
      KeyScope value(*x->key, "value");
      EncodeValue(*x->m, x->m->elem(), v, *x->out, *x->key, *x->style);
    });
  }
  key.Cut(size);
}

// `value` points at the bare value (a std::string, an int, a record...), not at an optional.
template <class Out>
void EncodeValue(const MemberInfo& m, Kind kind, const void* value, Out& out, KeyText& key,
                 const Walk& style) {
  switch (kind) {
    case Kind::kString:
    case Kind::kBlob:
    case Kind::kEnum:
      Put(out, key.view(), *static_cast<const std::string*>(value));
      break;
    case Kind::kInt32:
      PutInt(out, key.view(), *static_cast<const std::int32_t*>(value));
      break;
    case Kind::kInt64:
      PutInt(out, key.view(), *static_cast<const std::int64_t*>(value));
      break;
    case Kind::kBool:
      Put(out, key.view(), *static_cast<const bool*>(value) ? "true" : "false");
      break;
    case Kind::kFloat:
      Put(out, key.view(), form::FormatFloat(*static_cast<const float*>(value)));
      break;
    case Kind::kDouble:
      Put(out, key.view(), form::FormatFloat(*static_cast<const double*>(value)));
      break;
    case Kind::kTimestamp:
      Put(out, key.view(),
          timefmt::FormatRequestDateTime(style.root, *static_cast<const Timestamp*>(value)));
      break;
    case Kind::kRecord:
      EncodeRecord(*m.record(), value, out, key, style);
      break;
    case Kind::kList:
    case Kind::kMap:
      break;  // lists of lists do not occur in these protocols
  }
}

template <class Out>
void EncodeRecord(const RecordInfo& info, const void* record, Out& out, KeyText& key,
                  const Walk& style) {
  if (const CustomEncoder encode = info.encoder()) {
    Custom(encode, record, out, key);
    return;
  }
  for (const MemberInfo m : info.members()) {
    const void* field = static_cast<const char*>(record) + m.offset();
    switch (m.kind()) {
      case Kind::kEnum:
        if (!static_cast<const std::string*>(field)->empty()) {
          KeyScope at(key, m.key());
          EncodeValue(m, m.kind(), field, out, key, style);
        }
        break;
      case Kind::kRecord:
        if (m.record()->opt()->has(field)) {
          KeyScope at(key, m.key());
          EncodeValue(m, m.kind(), m.record()->opt()->get(field), out, key, style);
        }
        break;
      case Kind::kList:
        if (m.list()->has(field)) {
          KeyScope at(key, m.key());
          EncodeList(m, field, out, key, style);
        }
        break;
      case Kind::kMap:
        if (m.map()->has(field)) {
          KeyScope at(key, m.key());
          EncodeMap(m, field, out, key, style);
        }
        break;
      default:
        if (const void* v = ScalarPtr(m.kind(), field)) {
          KeyScope at(key, m.key());
          EncodeValue(m, m.kind(), v, out, key, style);
        }
    }
  }
}

template <class Out>
void EncodeTop(const RecordInfo& info, const void* record, Out& out, const std::string& prefix,
               FormStyle style) {
  const Walk walk{style, info.name()};
  KeyText key(prefix);
  EncodeRecord(info, record, out, key, walk);
}

}  // namespace

void EncodeForm(const RecordInfo& info, const void* record, form::Values& out,
                const std::string& prefix, FormStyle style) {
  EncodeTop(info, record, out, prefix, style);
}

void EncodeForm(const RecordInfo& info, const void* record, form::Builder& out,
                const std::string& prefix, FormStyle style) {
  EncodeTop(info, record, out, prefix, style);
}

}  // namespace skelvane::sdk::shape
