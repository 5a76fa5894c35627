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

// Operations on a std::optional<std::vector<T>> (lists), std::optional<std::map<std::string, T>>
// (maps) or std::optional<T> (records) whose T only the generated code knows. Each table holds
// one function of its type, which does the operation it is asked for: one word for the loader to
// relocate per table, where a function per operation took five or six.
class ListOps {
 public:
  enum class Op : std::uint8_t { kHas, kEmplace, kSize, kAt, kPush, kReserve };
  // The operation comes last, so that the function can hand its other arguments on as they are.
  using Fn = std::uintptr_t (*)(void* opt, std::size_t n, Op op);
  constexpr ListOps(Fn fn, std::size_t entry_size) : entry_size(entry_size), fn_(fn) {}

  bool has(const void* opt) const { return Do(Op::kHas, opt) != 0; }
  // Makes the list present (keeps entries) and returns the vector.
  void* emplace(void* opt) const { return Ptr(Do(Op::kEmplace, opt)); }
  std::size_t size(const void* opt) const { return Do(Op::kSize, opt); }
  const void* at(const void* opt, std::size_t i) const { return Ptr(Do(Op::kAt, opt, i)); }
  void* push(void* opt) const { return Ptr(Do(Op::kPush, opt)); }  // appends a default entry
  // Room for n entries in all (list made present).
  void reserve(void* opt, std::size_t n) const { Do(Op::kReserve, opt, n); }

  std::size_t entry_size;  // bytes of one entry, for decoding budgets

 private:
  std::uintptr_t Do(Op op, const void* opt, std::size_t n = 0) const {
    return fn_(const_cast<void*>(opt), n, op);
  }
  static void* Ptr(std::uintptr_t p) { return reinterpret_cast<void*>(p); }

  Fn fn_;
};

class OptOps {
 public:
  enum class Op : std::uint8_t { kHas, kGet, kEmplace };
  using Fn = std::uintptr_t (*)(void* opt, Op op);
  constexpr explicit OptOps(Fn fn) : fn_(fn) {}

  bool has(const void* opt) const { return fn_(const_cast<void*>(opt), Op::kHas) != 0; }
  const void* get(const void* opt) const {  // the value; only when has()
    return reinterpret_cast<const void*>(fn_(const_cast<void*>(opt), Op::kGet));
  }
  // Makes it present (keeps a present value), returns it.
  void* emplace(void* opt) const { return reinterpret_cast<void*>(fn_(opt, Op::kEmplace)); }

 private:
  Fn fn_;
};

class MapOps {
 public:
  enum class Op : std::uint8_t { kHas, kEmplace, kSize, kEach, kSlot };
  using Visit = void (*)(void* ctx, const std::string& key, const void* value);
  struct Each {
    void* ctx;
    Visit fn;
  };
  // `arg`: the Each of kEach, the key (a std::string) of kSlot.
  using Fn = std::uintptr_t (*)(void* opt, const void* arg, Op op);
  constexpr MapOps(Fn fn, std::size_t entry_size) : entry_size(entry_size), fn_(fn) {}

  bool has(const void* opt) const { return Do(Op::kHas, opt) != 0; }
  void* emplace(void* opt) const { return reinterpret_cast<void*>(Do(Op::kEmplace, opt)); }
  std::size_t size(const void* opt) const { return Do(Op::kSize, opt); }
  // Visits the entries in key order.
  void each(const void* opt, void* ctx, Visit fn) const {
    const Each e{ctx, fn};
    Do(Op::kEach, opt, &e);
  }
  // The entry of `key`, made when missing.
  void* slot(void* opt, const std::string& key) const {
    return reinterpret_cast<void*>(Do(Op::kSlot, opt, &key));
  }

  std::size_t entry_size;  // bytes of one entry with its tree node

 private:
  std::uintptr_t Do(Op op, const void* opt, const void* arg = nullptr) const {
    return fn_(const_cast<void*>(opt), arg, op);
  }

  Fn fn_;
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

struct MemberRow;

// What the tables of one generated unit (a family's records and operations) refer to by number:
// names as offsets into one block of texts, rows, records and operations on lists, maps and
// optionals as indices into arrays. The rows, records and operations hold no pointer but the one
// to these tables, so the loader has little to relocate and their pages stay read-only data,
// read only when used; the pointers left are these arrays, one set per unit.
struct ShapeTables {
  const char* texts;      // the names, each ending in '\0'
  const MemberRow* rows;  // the member rows of the unit's records, record by record
  // The records of record members and of list/map entries: index i < own is the unit's own
  // record i (RecordUnit::records), the others are records[i - own].
  std::uint32_t own;
  const RecordInfo* const* records;
  const ListOps* lists;
  const MapOps* maps;
  const OptOps* opts;  // of the records that some member holds
  const CustomEncoder* encoders;
  const CustomDecoder* decoders;

  // Record `i` as the rows and operations number them.
  inline const RecordInfo* record(std::size_t i) const;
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
  inline const RecordInfo* record() const;
  const ListOps* list() const {  // lists only, else null
    return row_->kind == Kind::kList ? &tables_->lists[row_->ops] : nullptr;
  }
  const MapOps* map() const {  // maps only, else null
    return row_->kind == Kind::kMap ? &tables_->maps[row_->ops] : nullptr;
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

// One record: its name and members, as offsets and indices into its unit's tables. A generated
// record lies in its unit's RecordUnit, after the tables, and finds them by its distance from
// them: it holds no pointer for the loader to relocate.
struct RecordInfo {
  static constexpr std::uint16_t kNone = UINT16_MAX;

  std::int32_t tables_at;  // bytes from the unit's tables to this record
  std::uint32_t name_at;   // in tables().texts
  std::uint32_t first;     // its first row in tables().rows
  std::uint32_t count;
  bool validates;                    // has a required member at some depth
  std::uint16_t opt_at = kNone;      // in tables().opts: for std::optional<ThisRecord>
  std::uint16_t encoder_at = kNone;  // in tables().encoders
  std::uint16_t decoder_at = kNone;  // in tables().decoders

  const ShapeTables& tables() const {
    return *reinterpret_cast<const ShapeTables*>(reinterpret_cast<const char*>(this) - tables_at);
  }
  const char* name() const { return tables().texts + name_at; }
  // Operations on std::optional<ThisRecord>; null when no member holds one.
  const OptOps* opt() const { return opt_at == kNone ? nullptr : &tables().opts[opt_at]; }
  // A hand-written encoder or decoder in place of the generic one, or null.
  CustomEncoder encoder() const {
    return encoder_at == kNone ? nullptr : tables().encoders[encoder_at];
  }
  CustomDecoder decoder() const {
    return decoder_at == kNone ? nullptr : tables().decoders[decoder_at];
  }

  // The members in declared order: size() of them, member(i) each, or a range of all.
  std::size_t size() const { return count; }
  MemberInfo member(std::size_t i) const { return {tables(), tables().rows[first + i]}; }
  class Members;
  Members members() const;

  // The member whose field name is `name` (exact), or nullopt.
  std::optional<MemberInfo> Find(std::string_view name) const;
};

// The members of one record with its rows found once: for walks and repeated look-ups by
// position, which would otherwise find them again through the record for every member.
class RecordInfo::Members {
 public:
  class iterator {
   public:
    iterator(const ShapeTables* tables, const MemberRow* row) : tables_(tables), row_(row) {}
    MemberInfo operator*() const { return {*tables_, *row_}; }
    iterator& operator++() {
      ++row_;
      return *this;
    }
    bool operator!=(const iterator& o) const { return row_ != o.row_; }

   private:
    const ShapeTables* tables_;
    const MemberRow* row_;
  };
  explicit Members(const RecordInfo& info)
      : tables_(&info.tables()), rows_(tables_->rows + info.first), count_(info.count) {}
  iterator begin() const { return {tables_, rows_}; }
  iterator end() const { return {tables_, rows_ + count_}; }
  std::size_t size() const { return count_; }
  MemberInfo operator[](std::size_t i) const { return {*tables_, rows_[i]}; }

 private:
  const ShapeTables* tables_;
  const MemberRow* rows_;
  std::size_t count_;
};

inline RecordInfo::Members RecordInfo::members() const {
  return Members(*this);
}

// A generated unit's tables with its own records after them, as one object, so that each record
// finds the tables at a fixed distance and the rows reach the unit's records by index.
template <std::size_t N>
struct RecordUnit {
  ShapeTables tables;
  RecordInfo records[N];

  // RecordInfo::tables_at of records[i].
  static constexpr std::int32_t TablesAt(std::size_t i) {
    return static_cast<std::int32_t>(kRecordsAt + i * sizeof(RecordInfo));
  }
  static constexpr std::size_t kRecordsAt = sizeof(ShapeTables);
};
static_assert(offsetof(RecordUnit<1>, records) == RecordUnit<1>::kRecordsAt &&
              offsetof(RecordUnit<3>, records) == RecordUnit<3>::kRecordsAt);

inline const RecordInfo* ShapeTables::record(std::size_t i) const {
  if (i < own) {
    const char* unit = reinterpret_cast<const char*>(this);
    return reinterpret_cast<const RecordInfo*>(unit + RecordUnit<1>::kRecordsAt) + i;
  }
  return records[i - own];
}

inline const RecordInfo* MemberInfo::record() const {
  return row_->record == MemberRow::kNone ? nullptr : tables_->record(row_->record);
}

// Table helpers, instantiated by the generated code: one function per entry or record type and
// kind of table (a plain function, not a lambda, which would add a static invoker), and only the
// table a member needs. A record's own `kOpt` is made only when some member holds that record.
template <class T>
struct Ops {
  using List = std::optional<std::vector<T>>;
  using Opt = std::optional<T>;
  using Map = std::optional<std::map<std::string, T>>;

  // Each operation is a function of its own that the dispatchers below jump to, so that the
  // cheap ones do not pay for the set-up of the costly ones (growing a vector). The generated
  // units that instantiate them are compiled for compile speed (-Og), which turns no call in
  // tail position into a jump: the dispatchers, run for every entry decoded, ask for full
  // optimisation, so that they cost a compare and a jump.
  template <class O>
  [[gnu::noinline]] static std::uintptr_t Has(void* o) {
    return static_cast<const O*>(o)->has_value();
  }
  // The value of the optional `o`, made present first when absent (a present value is kept).
  template <class O>
  static auto& Made(void* o) {
    auto& p = *static_cast<O*>(o);
    if (!p.has_value()) p.emplace();
    return *p;
  }
  template <class O>
  [[gnu::noinline]] static std::uintptr_t Emplace(void* o) {
    return reinterpret_cast<std::uintptr_t>(&Made<O>(o));
  }
  template <class O>
  [[gnu::noinline]] static std::uintptr_t Size(void* o) {
    const auto& p = *static_cast<const O*>(o);
    return p.has_value() ? p->size() : 0;
  }
  [[gnu::noinline]] static std::uintptr_t ListAt(void* o, std::size_t i) {
    return reinterpret_cast<std::uintptr_t>(&(**static_cast<const List*>(o))[i]);
  }
  [[gnu::noinline]] static std::uintptr_t ListPush(void* o) {
    return reinterpret_cast<std::uintptr_t>(&Made<List>(o).emplace_back());
  }
  [[gnu::noinline]] static std::uintptr_t ListReserve(void* o, std::size_t n) {
    Made<List>(o).reserve(n);
    return 0;
  }
  [[gnu::noinline]] static std::uintptr_t OptGet(void* o) {
    return reinterpret_cast<std::uintptr_t>(&**static_cast<const Opt*>(o));
  }
  [[gnu::noinline]] static std::uintptr_t MapEach(void* o, const void* arg) {
    const auto& p = *static_cast<const Map*>(o);
    if (!p.has_value()) return 0;
    const auto& e = *static_cast<const MapOps::Each*>(arg);
    for (const auto& [k, v] : *p) e.fn(e.ctx, k, &v);
    return 0;
  }
  [[gnu::noinline]] static std::uintptr_t MapSlot(void* o, const void* key) {
    return reinterpret_cast<std::uintptr_t>(&Made<Map>(o)[*static_cast<const std::string*>(key)]);
  }

  // The dispatchers: each case jumps on to its function with the arguments as they came, the
  // operations run for every entry decoded tested first.
  [[gnu::optimize("O2")]] static std::uintptr_t ListOp(void* opt, std::size_t n, ListOps::Op op) {
    if (op == ListOps::Op::kPush) return ListPush(opt);
    if (op == ListOps::Op::kAt) return ListAt(opt, n);
    switch (op) {
      case ListOps::Op::kHas:
        return Has<List>(opt);
      case ListOps::Op::kEmplace:
        return Emplace<List>(opt);
      case ListOps::Op::kSize:
        return Size<List>(opt);
      default:
        return ListReserve(opt, n);
    }
  }

  [[gnu::optimize("O2")]] static std::uintptr_t OptOp(void* opt, OptOps::Op op) {
    if (op == OptOps::Op::kEmplace) return Emplace<Opt>(opt);
    if (op == OptOps::Op::kGet) return OptGet(opt);
    return Has<Opt>(opt);
  }

  [[gnu::optimize("O2")]] static std::uintptr_t MapOp(void* opt, const void* arg, MapOps::Op op) {
    switch (op) {
      case MapOps::Op::kHas:
        return Has<Map>(opt);
      case MapOps::Op::kEmplace:
        return Emplace<Map>(opt);
      case MapOps::Op::kSize:
        return Size<Map>(opt);
      case MapOps::Op::kEach:
        return MapEach(opt, arg);
      default:
        return MapSlot(opt, arg);
    }
  }

  static constexpr ListOps kList{&ListOp, sizeof(T)};
  static constexpr OptOps kOpt{&OptOp};
  static constexpr MapOps kMap{&MapOp, sizeof(std::pair<const std::string, T>) + 4 * sizeof(void*)};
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
