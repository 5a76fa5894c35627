// Member tables of the generated records, and the helpers that build them.
//
// Every generated record carries one static RecordInfo: its name and one MemberRow per member
// (field offset, kind, wire names, flags), read as MemberInfo. The generic walkers of this folder
// (form encoding, XML decoding, validation, waiter paths) read records through these tables, so no
// codec is unrolled per record.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/runtime/errors.h"
#include "sdk/runtime/timefmt.h"

namespace skelvane::sdk::shape {

// A response date-time keeps the zone offset it was written in.
using Timestamp = sdk::Time;

// A text type of a request enumeration: plain text, the empty text meaning "not set". Each
// enumeration derives its own type from it, so the generic code reads it as a std::string.
struct EnumText : std::string {
  using std::string::operator=;
  EnumText() = default;
  EnumText(const char* s) : std::string(s) {}
  EnumText(std::string s) : std::string(std::move(s)) {}
  EnumText(std::string_view s) : std::string(s) {}
};

enum class Kind : std::uint8_t {
  kString,
  kInt32,
  kInt64,
  kBool,
  kFloat,
  kDouble,
  kTimestamp,
  kBlob,
  kEnum,
  kRecord,
  kList,
  kMap,
};

// Where a REST request member goes; the query protocols put everything in the body.
enum class Location : std::uint8_t {
  kBody,
  kUri,
  kQuery,
  kHeader,
  kHeaders,
  kPayload,
  kStatusCode,
};

enum MemberFlags : std::uint8_t {
  kRequired = 1,
  kSecret = 2,
  kFlattened = 4,
  kTextAsEmpty = 8,
  // A list element holding text and no entries is one entry of that text (a repeated element
  // that the service writes either way: <M>GET</M> or <M><member>GET</member></M>).
  kTextAsEntry = 16,
};

// Operations on a std::optional<std::vector<T>> (lists) or std::optional<T> (records) whose T
// only the generated code knows.
struct ListOps {
  bool (*has)(const void* opt);
  void* (*emplace)(void* opt);  // makes the list present (keeps entries) and returns the vector
  std::size_t (*size)(const void* opt);
  const void* (*at)(const void* opt, std::size_t i);
  void* (*push)(void* opt);                   // appends a default entry, returns it
  void (*reserve)(void* opt, std::size_t n);  // room for n entries in all (list made present)
  std::size_t entry_size;                     // bytes of one entry, for decoding budgets
};

struct OptOps {
  bool (*has)(const void* opt);
  const void* (*get)(const void* opt);  // the value; only when has()
  void* (*emplace)(void* opt);          // makes it present (keeps a present value), returns it
};

struct MapOps {
  bool (*has)(const void* opt);
  void* (*emplace)(void* opt);
  std::size_t (*size)(const void* opt);
  // Visits the entries in key order.
  void (*each)(const void* opt, void* ctx, void (*fn)(void* ctx, const std::string&, const void*));
  void* (*slot)(void* opt, const std::string& key);  // entry of `key`, made when missing
  std::size_t entry_size;                            // bytes of one entry with its tree node
};

struct RecordInfo;

}  // namespace skelvane::sdk::shape
namespace skelvane::sdk::form {
class Values;
}
namespace skelvane::sdk::xml {
class Node;
}
namespace skelvane::sdk::shape {

// A hand-written form encoder that replaces the generic one for a record (the user-data
// encoder): writes `record` under `key`.
using CustomEncoder = void (*)(const void* record, form::Values& form, const std::string& key);
// A hand-written response decoder that replaces the generic one for a record (the stickiness
// policies): fills `record` in place from the children of `node`.
using CustomDecoder = Status (*)(void* record, const xml::Node& node);

// What the member rows of one generated unit (a family's records) refer to by number: their
// names as offsets into one block of texts, the records and list/map operations as indices into
// arrays. The rows hold no pointer, so the loader has nothing to relocate in them and they stay
// in read-only data, read only when a record is used; the few pointers left are these arrays,
// one per unit, and the records' own.
struct ShapeTables {
  const char* texts;                 // the names, each ending in '\0'
  const RecordInfo* const* records;  // records of record members and of list/map entries
  const ListOps* const* lists;
  const MapOps* const* maps;
};

// One row of a record's member table, as the generated code writes it. The walkers read rows
// through MemberInfo, never directly, so the row's layout is the generator's and this folder's
// business alone.
struct MemberRow {
  static constexpr std::uint32_t kNoText = UINT32_MAX;
  static constexpr std::uint16_t kNone = UINT16_MAX;

  std::uint32_t name;     // field name (validation paths, waiter paths)
  std::uint32_t key;      // request wire name
  std::uint32_t element;  // response wire name
  std::uint32_t entry;    // list/map entry element ("item", "member", "entry")
  std::uint32_t offset;
  Kind kind;
  Kind elem;  // entry kind of a list or value kind of a map
  std::uint8_t flags;
  Location location;
  std::uint16_t record;  // the record of a record member, or of a list/map's entries
  std::uint16_t ops;     // a list's or map's operations
};
// Names and indices only, packed: no padding, no pointer.
static_assert(sizeof(MemberRow) == 28 && alignof(MemberRow) == 4);

// One member of a record: a row of the record's member table, read together with the tables of
// the unit that holds the record. Small; pass it by value or const reference.
class MemberInfo {
 public:
  MemberInfo(const ShapeTables& tables, const MemberRow& row) : tables_(&tables), row_(&row) {}

  const char* name() const { return Text(row_->name); }        // field name
  const char* key() const { return Text(row_->key); }          // request wire name
  const char* element() const { return Text(row_->element); }  // response wire name
  const char* entry() const { return Text(row_->entry); }      // list/map entry element
  std::uint32_t offset() const { return row_->offset; }
  Kind kind() const { return row_->kind; }
  Kind elem() const { return row_->elem; }  // entry kind of a list or value kind of a map
  Location location() const { return row_->location; }
  // The record of a record member, or of a list/map's entries; null for other members.
  const RecordInfo* record() const {
    return row_->record == MemberRow::kNone ? nullptr : tables_->records[row_->record];
  }
  const ListOps* list() const {  // lists only, else null
    return row_->kind == Kind::kList ? tables_->lists[row_->ops] : nullptr;
  }
  const MapOps* map() const {  // maps only, else null
    return row_->kind == Kind::kMap ? tables_->maps[row_->ops] : nullptr;
  }

  bool required() const { return row_->flags & kRequired; }
  bool secret() const { return row_->flags & kSecret; }
  bool flattened() const { return row_->flags & kFlattened; }
  bool text_as_empty() const { return row_->flags & kTextAsEmpty; }
  bool text_as_entry() const { return row_->flags & kTextAsEntry; }

  // Two MemberInfo are the same member when they read the same row.
  friend bool operator==(const MemberInfo& a, const MemberInfo& b) { return a.row_ == b.row_; }

 private:
  const char* Text(std::uint32_t at) const {
    return at == MemberRow::kNoText ? nullptr : tables_->texts + at;
  }

  const ShapeTables* tables_;
  const MemberRow* row_;
};

struct RecordInfo {
  const char* name;
  const MemberRow* rows;
  std::uint32_t count;
  bool validates;             // has a required member at some depth
  const ShapeTables* tables;  // what the rows refer to; null when the record has no members
  const OptOps* opt;          // for std::optional<ThisRecord>; null when no member holds one
  CustomEncoder encoder;      // null: the generic encoder
  CustomDecoder decoder;      // null: the generic XML decoder

  // The members in declared order: size() of them, member(i) each, or a range of all.
  std::size_t size() const { return count; }
  MemberInfo member(std::size_t i) const { return {*tables, rows[i]}; }
  class Members;
  Members members() const;

  // The member whose field name is `name` (exact), or nullopt.
  std::optional<MemberInfo> Find(std::string_view name) const;
};

class RecordInfo::Members {
 public:
  class iterator {
   public:
    iterator(const RecordInfo* info, std::size_t i) : info_(info), i_(i) {}
    MemberInfo operator*() const { return info_->member(i_); }
    iterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator!=(const iterator& o) const { return i_ != o.i_; }

   private:
    const RecordInfo* info_;
    std::size_t i_;
  };
  explicit Members(const RecordInfo& info) : info_(&info) {}
  iterator begin() const { return {info_, 0}; }
  iterator end() const { return {info_, info_->size()}; }

 private:
  const RecordInfo* info_;
};

inline RecordInfo::Members RecordInfo::members() const {
  return Members(*this);
}

// Table helpers, instantiated by the generated code: one set of plain functions per entry or
// record type (plain functions, not lambdas, which would each add a static invoker), and only
// the table a member needs. A record's own `kOpt` is made only when some member holds that record.
template <class T>
struct Ops {
  using List = std::optional<std::vector<T>>;
  using Opt = std::optional<T>;
  using Map = std::optional<std::map<std::string, T>>;

  // Shared by the three: whether the optional `O` is present, and making it present (a present
  // value is kept) with its value returned.
  template <class O>
  static bool Has(const void* o) {
    return static_cast<const O*>(o)->has_value();
  }
  template <class O>
  static void* Emplace(void* o) {
    auto* p = static_cast<O*>(o);
    if (!p->has_value()) p->emplace();
    return &**p;
  }
  template <class O>
  static std::size_t Size(const void* o) {
    auto* p = static_cast<const O*>(o);
    return p->has_value() ? (*p)->size() : 0;
  }

  static const void* ListAt(const void* o, std::size_t i) {
    return &(**static_cast<const List*>(o))[i];
  }
  static void* ListPush(void* o) {
    return &static_cast<std::vector<T>*>(Emplace<List>(o))->emplace_back();
  }
  static void ListReserve(void* o, std::size_t n) {
    static_cast<std::vector<T>*>(Emplace<List>(o))->reserve(n);
  }

  static const void* OptGet(const void* o) { return &**static_cast<const Opt*>(o); }

  static void MapEach(const void* o, void* ctx,
                      void (*fn)(void*, const std::string&, const void*)) {
    auto* p = static_cast<const Map*>(o);
    if (!p->has_value()) return;
    for (const auto& [k, v] : **p) fn(ctx, k, &v);
  }
  static void* MapSlot(void* o, const std::string& key) {
    return &(*static_cast<std::map<std::string, T>*>(Emplace<Map>(o)))[key];
  }

  static constexpr ListOps kList{&Has<List>, &Emplace<List>, &Size<List>, &ListAt,
                                 &ListPush,  &ListReserve,   sizeof(T)};
  static constexpr OptOps kOpt{&Has<Opt>, &OptGet, &Emplace<Opt>};
  static constexpr MapOps kMap{
      &Has<Map>, &Emplace<Map>, &Size<Map>,
      &MapEach,  &MapSlot,      sizeof(std::pair<const std::string, T>) + 4 * sizeof(void*)};
};

// Field access by table offset.
template <class T>
inline T& Field(void* record, const MemberInfo& m) {
  return *reinterpret_cast<T*>(static_cast<char*>(record) + m.offset());
}
template <class T>
inline const T& Field(const void* record, const MemberInfo& m) {
  return *reinterpret_cast<const T*>(static_cast<const char*>(record) + m.offset());
}

// Values() of an enumeration: a new list of the texts in `block`, each of which ends in '\0'
// ("a\0" "b\0"). One function for all enumerations, so that 144 of them do not each instantiate a
// vector type of their own; one block per enumeration, so that its table holds no pointer.
std::vector<EnumText> EnumValues(std::string_view block);

}  // namespace skelvane::sdk::shape

namespace skelvane::sdk::shape {

// The value inside an optional scalar field (std::optional<T> for `kind`), or null when absent.
const void* ScalarPtr(Kind kind, const void* field);
// Makes an optional scalar field present (value-initialised when it was absent), returns it.
void* EmplaceScalar(Kind kind, void* field);
// Whether a member is set: optional present, enumeration text not empty.
bool Present(const MemberInfo& m, const void* record);
// `value` as a float member holds it: a finite value beyond the float range fails with
// "parsing %q: value out of range" (`text` as the answer wrote it); infinities and NaN stay.
Result<float> NarrowToFloat(double value, std::string_view text);

// Sets the text member named `name` (exact, letter case counts) of `record`, as callers that
// name settings at run time need; false, and nothing set, when the record has no text member of
// that name.
bool SetText(const RecordInfo& info, void* record, std::string_view name, std::string value);

}  // namespace skelvane::sdk::shape
