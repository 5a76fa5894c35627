/*
 * Converts typed values to MessagePack bytes and back, steered both ways by a type the caller
 * supplies. For decoding, a cursor turns bytes into one header at a time, and a recursive decoder
 * picks the branch from header and type, so each header read must be followed by reading exactly
 * what it announces. Text and binary bodies are views into the input, which must therefore outlive
 * the decoding. For encoding, a generic walk over the value calls a sink that appends to one
 * buffer. Unknown values travel as extensions, and those with refinements carry a small
 * MessagePack map that a second decoder reads.
 */
#include "framework/cty/msgpack.h"

#include <bit>
#include <cstring>

#include "framework/cty/encode_walk.h"
#include "framework/cty/json.h"
#include "framework/cty/value_internal.h"

namespace skelvane::cty {

namespace {

constexpr uint8_t kRefinedUnknownExt = 0x0c;
// Counts are checked against the bytes left, but a byte of input can still become a whole
// value; vectors grow past this as elements actually arrive.
constexpr uint64_t kReserveLimit = 4096;

// --- reading ---

struct Header {
  enum class K : uint8_t { kNil, kBool, kInt, kUint, kFloat, kStr, kBin, kArray, kMap, kExt };
  K kind = K::kNil;
  bool b = false;
  // Holds the value only for kInt, which covers the one-byte forms and the signed sized forms. The
  // unsigned sized forms fill u instead, even for small numbers: cc 05 arrives as kUint 5, while
  // 05 arrives as kInt 5. Code that accepts integers has to handle both kinds.
  int64_t i = 0;
  uint64_t u = 0;
  double f = 0;
  std::string_view body;  // str, bin, ext
  // For a map this counts pairs, so twice as many values follow in the input.
  uint64_t count = 0;     // array elements, map entries
  int8_t ext_type = 0;
};

const char* KindName(Header::K k) {
  switch (k) {
    case Header::K::kNil:
      return "nil";
    case Header::K::kBool:
      return "bool";
    case Header::K::kInt:
    case Header::K::kUint:
      return "integer";
    case Header::K::kFloat:
      return "float";
    case Header::K::kStr:
      return "string";
    case Header::K::kBin:
      return "binary";
    case Header::K::kArray:
      return "array";
    case Header::K::kMap:
      return "map";
    case Header::K::kExt:
      return "extension";
  }
  // Reached only by a value outside the enumerators; with no default case above, a compiler can
  // still warn when a new kind is not handled.
  return "?";
}

class Reader {
 public:
  explicit Reader(std::string_view in)
      : p_(reinterpret_cast<const uint8_t*>(in.data())), end_(p_ + in.size()) {}

  // Cannot wrap below zero, because p_ moves only after a length check and so never passes end_.
  size_t remaining() const { return static_cast<size_t>(end_ - p_); }

  // Reads one header; str/bin/ext bodies are consumed too (length checked first). Array and
  // map counts are checked against the bytes left: every element needs at least one.
  CTY_OUTLINE std::expected<Header, std::string> Next() {
    Header h;
    uint8_t b;
    if (!Byte(&b)) return Eof();
    if (b <= 0x7f) return Int(h, b);
    // The cast to a signed byte gives the negative one-byte range: e0 becomes -32 and ff becomes
    // -1.
    if (b >= 0xe0) return Int(h, static_cast<int8_t>(b));
    if ((b & 0xf0) == 0x80) return Container(h, Header::K::kMap, b & 0x0f);
    if ((b & 0xf0) == 0x90) return Container(h, Header::K::kArray, b & 0x0f);
    // The low five bits are the length, so a3 announces a three-byte string.
    if ((b & 0xe0) == 0xa0) return Body(h, Header::K::kStr, b & 0x1f);
    switch (b) {
      case 0xc0:
        h.kind = Header::K::kNil;
        return h;
      case 0xc2:
      case 0xc3:
        h.kind = Header::K::kBool;
        h.b = b == 0xc3;
        return h;
      case 0xc4:
        return SizedBody<uint8_t>(h, Header::K::kBin);
      case 0xc5:
        return SizedBody<uint16_t>(h, Header::K::kBin);
      case 0xc6:
        return SizedBody<uint32_t>(h, Header::K::kBin);
      case 0xc7:
        return SizedExt<uint8_t>(h);
      case 0xc8:
        return SizedExt<uint16_t>(h);
      case 0xc9:
        return SizedExt<uint32_t>(h);
      case 0xca: {
        uint32_t bits;
        if (!BE(&bits)) return Eof();
        h.kind = Header::K::kFloat;
        // Widening a float to a double is exact, so later exact conversion sees the very number
        // that was sent.
        h.f = static_cast<double>(std::bit_cast<float>(bits));
        return h;
      }
      case 0xcb: {
        uint64_t bits;
        if (!BE(&bits)) return Eof();
        h.kind = Header::K::kFloat;
        h.f = std::bit_cast<double>(bits);
        return h;
      }
      case 0xcc:
        return SizedUint<uint8_t>(h);
      case 0xcd:
        return SizedUint<uint16_t>(h);
      case 0xce:
        return SizedUint<uint32_t>(h);
      case 0xcf:
        return SizedUint<uint64_t>(h);
      case 0xd0:
        return SizedInt<uint8_t, int8_t>(h);
      case 0xd1:
        return SizedInt<uint16_t, int16_t>(h);
      case 0xd2:
        return SizedInt<uint32_t, int32_t>(h);
      case 0xd3:
        return SizedInt<uint64_t, int64_t>(h);
      case 0xd4:
        return Ext(h, 1);
      case 0xd5:
        return Ext(h, 2);
      case 0xd6:
        return Ext(h, 4);
      case 0xd7:
        return Ext(h, 8);
      case 0xd8:
        return Ext(h, 16);
      case 0xd9:
        return SizedBody<uint8_t>(h, Header::K::kStr);
      case 0xda:
        return SizedBody<uint16_t>(h, Header::K::kStr);
      case 0xdb:
        return SizedBody<uint32_t>(h, Header::K::kStr);
      case 0xdc:
        return SizedContainer<uint16_t>(h, Header::K::kArray);
      case 0xdd:
        return SizedContainer<uint32_t>(h, Header::K::kArray);
      case 0xde:
        return SizedContainer<uint16_t>(h, Header::K::kMap);
      case 0xdf:
        return SizedContainer<uint32_t>(h, Header::K::kMap);
      default:
        return std::unexpected("invalid MessagePack byte 0x" + Hex(b));
    }
  }

 private:
  static std::string Hex(uint8_t b) {
    static const char* digits = "0123456789abcdef";
    return {digits[b >> 4], digits[b & 15]};
  }
  static std::unexpected<std::string> Eof() {
    return std::unexpected<std::string>("unexpected end of MessagePack data");
  }
  bool Byte(uint8_t* out) {
    if (p_ == end_) return false;
    *out = *p_++;
    return true;
  }
  template <typename U>
  bool BE(U* out) {
    // Checked before anything is consumed, so a short read leaves both the cursor and the output
    // untouched.
    if (remaining() < sizeof(U)) return false;
    U v = 0;
    // Most significant byte first: 01 2c gives 1, then 1 * 256 + 44 = 300. Building the number by
    // shifts makes the result independent of the host's byte order and of alignment.
    for (size_t i = 0; i < sizeof(U); ++i) v = static_cast<U>((v << 8) | p_[i]);
    p_ += sizeof(U);
    *out = v;
    return true;
  }
  std::expected<Header, std::string> Int(Header& h, int64_t v) {
    h.kind = Header::K::kInt;
    h.i = v;
    return h;
  }
  template <typename U>
  std::expected<Header, std::string> SizedUint(Header& h) {
    U v;
    if (!BE(&v)) return Eof();
    h.kind = Header::K::kUint;
    h.u = v;
    return h;
  }
  template <typename U, typename S>
  std::expected<Header, std::string> SizedInt(Header& h) {
    U v;
    if (!BE(&v)) return Eof();
    // U collects the raw bits and S gives them their sign before widening. For d0 ff, U holds 255
    // and the cast to int8_t yields -1; widening U directly would give 255.
    return Int(h, static_cast<S>(v));
  }
  std::expected<Header, std::string> Body(Header& h, Header::K k, uint64_t n) {
    // The length is compared with what is left before the pointer moves, so an oversized length is
    // never used in pointer arithmetic.
    if (n > remaining()) return Eof();
    h.kind = k;
    h.body = std::string_view(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    return h;
  }
  template <typename U>
  std::expected<Header, std::string> SizedBody(Header& h, Header::K k) {
    U n;
    if (!BE(&n)) return Eof();
    return Body(h, k, n);
  }
  std::expected<Header, std::string> Ext(Header& h, uint64_t n) {
    uint8_t t;
    // The type byte stands between the length and the body and is not counted in n: in c7 03 0c 81
    // 01 c2 the length 3 covers only 81 01 c2.
    if (!Byte(&t)) return Eof();
    h.ext_type = static_cast<int8_t>(t);
    return Body(h, Header::K::kExt, n);
  }
  template <typename U>
  std::expected<Header, std::string> SizedExt(Header& h) {
    U n;
    if (!BE(&n)) return Eof();
    return Ext(h, n);
  }
  std::expected<Header, std::string> Container(Header& h, Header::K k, uint64_t n) {
    // A map entry is a key and a value, each at least one byte, so a map of 3 needs 6 bytes. The
    // product cannot overflow, since n comes from at most 32 bits and is held in 64. This bounds
    // the loops that later run up to the count.
    uint64_t min_bytes = k == Header::K::kMap ? 2 * n : n;
    if (min_bytes > remaining()) {
      return std::unexpected<std::string>("MessagePack " + std::string(KindName(k)) + " of " +
                                          std::to_string(n) + " elements is longer than the data");
    }
    h.kind = k;
    h.count = n;
    return h;
  }
  template <typename U>
  std::expected<Header, std::string> SizedContainer(Header& h, Header::K k) {
    U n;
    if (!BE(&n)) return Eof();
    return Container(h, k, n);
  }

  const uint8_t* p_;
  const uint8_t* end_;
};

// --- decoding ---

// The recursive path (Decode and the container decoders) keeps its frames small: leaves and
// error texts are built in separate, non-inlined functions.
class Decoder {
 public:
  explicit Decoder(std::string_view in) : r_(in) {}

  std::expected<Value, Error> Decode(const Type& t, int depth) {
    // Bounds the recursion, and with it the stack, whatever the input holds. A depth equal to
    // kMaxNesting is still accepted.
    if (depth > kMaxNesting) return Fail("value is nested too deeply");
    auto h = r_.Next();
    if (!h) return Fail(h.error());
    // Nil and extensions skip the dispatch by type, because a value of any type, containers and
    // dynamic included, may be null or unknown. They go to DecodeLeaf together with the
    // primitives.
    if (h->kind != Header::K::kNil && h->kind != Header::K::kExt) {
      switch (t.kind()) {
        case Kind::kList:
        case Kind::kSet:
        case Kind::kTuple:
          return DecodeSequence(*h, t, depth);
        case Kind::kMap:
          return DecodeMap(*h, t, depth);
        case Kind::kObject:
          return DecodeObject(*h, t, depth);
        case Kind::kDynamic:
          return DecodeDynamic(*h, depth);
        default:
          break;
      }
    }
    return DecodeLeaf(*h, t, depth);
  }

  size_t remaining() const { return r_.remaining(); }
  // An error where the decoder stands; the enclosing containers add their steps to its path as
  // the error travels out (innermost first), so a value that decodes builds no path at all.
  CTY_OUTLINE std::unexpected<Error> Fail(std::string msg) const {
    return std::unexpected(Error(std::move(msg)));
  }
  // The path of an error, put outermost first once it has left every container.
  static Error Finished(Error e) {
    const auto& inner_first = e.path.steps();
    // An error below attribute a, index 2, attribute b collects its steps as b, 2, a, and is
    // turned into a, 2, b here. Call this once, on the outermost error only; a second call would
    // reverse the path again.
    e.path = Path(std::vector<PathStep>(inner_first.rbegin(), inner_first.rend()));
    return e;
  }

 private:
  // An error from inside the element at `step`.
  CTY_OUTLINE static std::expected<Value, Error> Within(std::expected<Value, Error> e,
                                                        PathStep step) {
    // The argument must hold an error, since error() on a result that holds a value is undefined.
    // Callers come here only after testing for failure.
    e.error().path.Push(std::move(step));
    return e;
  }

  // The attributes of an object met so far (a bit per attribute).
  class Seen {
   public:
    // Up to 64 attributes fit in the single word and need no allocation; beyond that the vector is
    // used, and whether it is empty tells Mark which of the two is active.
    explicit Seen(size_t n) : more_(n > 64 ? n : 0) {}
    // False when the attribute was met already.
    bool Mark(size_t i) {
      if (!more_.empty()) return more_[i] ? false : (more_[i] = true);
      // The shift stays below 64, as larger objects took the branch above, provided i is less than
      // the n given to the constructor.
      const uint64_t bit = uint64_t{1} << i;
      if (bits_ & bit) return false;
      bits_ |= bit;
      return true;
    }

   private:
    uint64_t bits_ = 0;
    std::vector<bool> more_;
  };

  CTY_OUTLINE std::unexpected<Error> Mismatch(const Type& t, const Header& h) const {
    return Fail(t.FriendlyName() + " required, found MessagePack " + KindName(h.kind));
  }

  // Null, unknown and primitives.
  CTY_OUTLINE std::expected<Value, Error> DecodeLeaf(const Header& h, const Type& t, int depth) {
    if (h.kind == Header::K::kNil) return NullVal(t);
    if (h.kind == Header::K::kExt) {
      // A body of at most one byte means a plain unknown, whatever the extension type. This test
      // comes first because such a body is too short for a refinement map with an entry, and
      // WriteUnknown emits d4 00 00 for this case.
      if (h.body.size() <= 1) return UnknownVal(t);
      if (h.ext_type == kRefinedUnknownExt) return DecodeRefined(h.body, t, depth);
      return Fail("unsupported MessagePack extension type " + std::to_string(h.ext_type));
    }
    switch (t.kind()) {
      case Kind::kString:
        // Binary is accepted as well as text, and its bytes are taken as the string.
        if (h.kind == Header::K::kStr || h.kind == Header::K::kBin) return StringVal(h.body);
        return Mismatch(t, h);
      case Kind::kNumber: {
        auto n = ToNumber(h);
        if (!n) return std::unexpected(n.error());
        return NumberVal(std::move(*n));
      }
      case Kind::kBool:
        if (h.kind == Header::K::kBool) return BoolVal(h.b);
        return Mismatch(t, h);
      default:
        return Fail("unsupported type");
    }
  }

  std::expected<Number, Error> ToNumber(const Header& h) const {
    switch (h.kind) {
      case Header::K::kInt:
        return Number::FromInt64(h.i);
      case Header::K::kUint:
        return Number::FromUint64(h.u);
      case Header::K::kFloat: {
        auto n = Number::FromDoubleExact(h.f);
        if (!n) return Fail(n.error().message);
        return n;
      }
      // Text is a regular form for numbers here: the encoder falls back to it when neither int64
      // nor a double holds the number exactly.
      case Header::K::kStr: {
        auto n = Number::Parse(h.body);
        if (!n) return Fail(n.error().message);
        return n;
      }
      default:
        return Mismatch(Type::Number(), h);
    }
  }

  CTY_OUTLINE std::expected<Value, Error> DecodeDynamic(const Header& h, int depth) {
    // The wire form is a pair of type and value: 92, then c4 08 and the eight bytes of "string"
    // with its quotes, then a1 78 for the text x. Nil and extensions never get here, so an untyped
    // null or unknown has no pair around it.
    if (h.kind != Header::K::kArray || h.count != 2) {
      return Fail("dynamic value must be a MessagePack array of type and value");
    }
    auto th = r_.Next();
    if (!th) return Fail(th.error());
    if (th->kind != Header::K::kStr && th->kind != Header::K::kBin) {
      return Fail("type of a dynamic value must be JSON text");
    }
    // The type's nesting counts against the same budget as the value around it.
    auto t = ParseTypeJsonNested(th->body, kMaxNesting - depth);
    if (!t) return Fail("invalid type of a dynamic value: " + t.error().message);
    // Reads the second half of the pair with the type just parsed. The wrapper adds no step to an
    // error's path, because it is not a place in the value, but it does cost one level of depth.
    return Decode(*t, depth + 1);
  }

  CTY_OUTLINE std::expected<Value, Error> DecodeSequence(const Header& h, const Type& t,
                                                         int depth) {
    if (h.kind != Header::K::kArray) return Mismatch(t, h);
    auto tuple = t.TupleElements();
    // The lengths must match before the loop starts, as it indexes the tuple's element types by i.
    if (t.IsTuple() && h.count != tuple.size()) return TupleLength(tuple.size(), h.count);
    std::vector<Value> elems;
    elems.reserve(std::min<uint64_t>(h.count, kReserveLimit));
    for (uint64_t i = 0; i < h.count; ++i) {
      auto e = Decode(t.IsTuple() ? tuple[i] : t.ElementType(), depth + 1);
      // Elements of a set get an index step too; it is their position in the input.
      if (!e) return Within(std::move(e), PathStep::Index(static_cast<int64_t>(i)));
      elems.push_back(std::move(*e));
    }
    if (t.IsSet()) return MakeSet(t, std::move(elems));
    return MakeSequence(t, std::move(elems));
  }

  CTY_OUTLINE std::unexpected<Error> TupleLength(size_t want, uint64_t got) const {
    return Fail("tuple with " + std::to_string(want) + " elements required, found " +
                std::to_string(got));
  }

  CTY_OUTLINE std::expected<std::string_view, Error> Key() {
    auto k = r_.Next();
    if (!k) return Fail(k.error());
    if (k->kind != Header::K::kStr && k->kind != Header::K::kBin) {
      return Fail(std::string("map key must be a string, found MessagePack ") + KindName(k->kind));
    }
    // The view points into the input and not into the header, so it stays valid while the entry's
    // value is decoded and can still name the key in an error.
    return k->body;
  }

  CTY_OUTLINE std::unexpected<Error> FailNamed(std::string_view what, std::string_view name) const {
    return Fail(std::string(what) + " \"" + std::string(name) + "\"");
  }

  CTY_OUTLINE std::expected<Value, Error> DecodeMap(const Header& h, const Type& t, int depth) {
    if (h.kind != Header::K::kMap) return Mismatch(t, h);
    std::vector<std::pair<std::string, Value>> entries;
    entries.reserve(std::min<uint64_t>(h.count, kReserveLimit));
    for (uint64_t i = 0; i < h.count; ++i) {
      auto k = Key();
      if (!k) return std::unexpected(std::move(k.error()));
      auto e = Decode(t.ElementType(), depth + 1);
      if (!e) return Within(std::move(e), PathStep::Key(*k));
      entries.emplace_back(std::string(*k), std::move(*e));
    }
    return FinishMap(t, std::move(entries));
  }

  CTY_OUTLINE std::expected<Value, Error> FinishMap(
      const Type& t, std::vector<std::pair<std::string, Value>> entries) const {
    std::optional<std::string> dup;
    // Repeated keys are detected only here, after all entries have been decoded, so an error
    // inside an entry is reported before a duplicate. When dup is set, the map built is dropped.
    Value v = MakeMapFromEntries(t, std::move(entries), &dup);
    if (dup) return FailNamed("duplicate map key", *dup);
    return v;
  }

  CTY_OUTLINE std::expected<Value, Error> DecodeObject(const Header& h, const Type& t, int depth) {
    if (h.kind != Header::K::kMap) return Mismatch(t, h);
    auto attrs = t.Attributes();
    // The count must equal the type's. Together with the refusal of unknown and repeated names
    // below, this guarantees that every slot of values is filled exactly once when the loop ends,
    // so no missing attribute needs a check of its own.
    if (h.count != attrs.size()) return AttributeCount(attrs.size(), h.count);
    std::vector<Value> values(attrs.size());
    Seen seen(attrs.size());
    for (uint64_t i = 0; i < h.count; ++i) {
      auto k = Key();
      if (!k) return std::unexpected(std::move(k.error()));
      // Peers write the attributes in the type's (sorted) order: try the next one first.
      std::optional<size_t> idx;
      // The index is in range because both counts were found equal. Input in another order is
      // still accepted, at the cost of a lookup by name.
      if (attrs[i].name == *k) {
        idx = i;
      } else {
        idx = t.AttributeIndex(*k);
        if (!idx) return FailNamed("unsupported attribute", *k);
      }
      if (!seen.Mark(*idx)) return FailNamed("duplicate attribute", *k);
      auto e = Decode(attrs[*idx].type, depth + 1);
      if (!e) return Within(std::move(e), PathStep::Attr(*k));
      // Stored at the type's position and not the input's, so the finished sequence follows the
      // type's attribute order.
      values[*idx] = std::move(*e);
    }
    return MakeSequence(t, std::move(values));
  }

  CTY_OUTLINE std::unexpected<Error> AttributeCount(size_t want, uint64_t got) const {
    return Fail("an object with " + std::to_string(want) + " attributes is required (" +
                std::to_string(got) + " given)");
  }

  // Skips one value of any shape (unknown refinement keys).
  std::expected<void, Error> Skip(Decoder& d, int depth) {
    if (depth > kMaxNesting) return d.Fail("value is nested too deeply");
    auto h = d.r_.Next();
    if (!h) return d.Fail(h.error());
    // Next has already consumed scalars and bodies, so only containers leave anything to skip: an
    // array of 3 leaves 3 values, a map of 3 leaves 6.
    uint64_t n = h->kind == Header::K::kArray ? h->count
                 : h->kind == Header::K::kMap ? 2 * h->count
                                              : 0;
    for (uint64_t i = 0; i < n; ++i) {
      if (auto r = Skip(d, depth + 1); !r) return r;
    }
    return {};
  }

  std::expected<Value, Error> DecodeRefined(std::string_view body, const Type& t, int depth) {
    // A separate decoder confines reading to the extension's body, so wrong counts inside it
    // cannot run into the value that follows. Its errors are reworded through the outer Fail.
    Decoder d(body);
    auto bad = [&](const std::string& why) {
      return Fail("invalid refinements of an unknown value: " + why);
    };
    auto h = d.r_.Next();
    if (!h) return bad(h.error());
    if (h->kind != Header::K::kMap) return bad("not a map");
    Refinements ref;
    for (uint64_t i = 0; i < h->count; ++i) {
      auto k = d.r_.Next();
      if (!k) return bad(k.error());
      if (k->kind != Header::K::kInt && k->kind != Header::K::kUint)
        return bad("key is not an integer");
      // Large unsigned keys collapse to 100 so that the key fits int64_t; 100 lies outside 1 to 6
      // and is skipped like other unknown keys.
      int64_t key =
          k->kind == Header::K::kInt ? k->i : (k->u > 100 ? 100 : static_cast<int64_t>(k->u));
      if (key < 1 || key > 6) {
        if (auto r = Skip(d, depth + 1); !r) return bad(r.error().message);
        continue;
      }
      auto v = d.r_.Next();
      if (!v) return bad(v.error());
      switch (key) {
        case 1:
          if (v->kind != Header::K::kBool) return bad("nullness is not a bool");
          // An unknown of unknown type takes no refinements.
          if (!v->b && !t.IsDynamic()) ref.not_null = true;
          break;
        case 2:
          if (v->kind != Header::K::kStr) return bad("string prefix is not a string");
          // A refinement that does not suit the type is still read and checked, then dropped.
          // Reading it keeps the cursor on the next key.
          if (t.kind() == Kind::kString && !v->body.empty())
            ref.string_prefix = std::string(v->body);
          break;
        case 3:
        case 4: {
          if (v->kind != Header::K::kArray || v->count != 2) return bad("bound is not a pair");
          auto nh = d.r_.Next();
          if (!nh) return bad(nh.error());
          // Goes through ToNumber, so a bound may be an integer, a float or text, just like an
          // ordinary number.
          auto num = d.ToNumber(*nh);
          if (!num) return bad(num.error().message);
          auto inc = d.r_.Next();
          if (!inc) return bad(inc.error());
          if (inc->kind != Header::K::kBool) return bad("bound inclusiveness is not a bool");
          if (t.kind() == Kind::kNumber) {
            (key == 3 ? ref.lower : ref.upper) = Refinements::Bound{std::move(*num), inc->b};
          }
          break;
        }
        default: {  // 5, 6: collection length bounds
          uint64_t n;
          if (v->kind == Header::K::kUint) {
            n = v->u;
          } else if (v->kind == Header::K::kInt && v->i >= 0) {
            // Short lengths usually arrive as signed one-byte integers: 05 03 is key 5 with kInt
            // 3. Both integer kinds are therefore taken, and negatives refused.
            n = static_cast<uint64_t>(v->i);
          } else {
            return bad("length bound is not a non-negative integer");
          }
          if (t.IsCollection()) (key == 5 ? ref.length_min : ref.length_max) = n;
          break;
        }
      }
    }
    return UnknownVal(t, std::move(ref));
  }

  Reader r_;
};

// --- encoding ---

class MsgpackSink {
 public:
  static constexpr bool kNullBeforeDynamic = true;  // a null is plain nil, even when typed

  // Room for a typical resource's object, so that the buffer is not grown step by step.
  explicit MsgpackSink(MsgpackEncodeOptions opt) : opt_(opt) { out_.reserve(256); }

  // Writing an unknown always succeeds in this format, so no error text is ever returned.
  std::optional<std::string> Unknown(const Value& v, const Type& t) {
    WriteUnknown(v.refinements(), t);
    return std::nullopt;
  }
  void Null() { Byte(0xc0); }
  void String(std::string_view s) { Str(s); }
  void Bool(bool b) { Byte(b ? 0xc3 : 0xc2); }
  std::optional<std::string> Number(const cty::Number& n) {
    Num(n);
    return std::nullopt;
  }
  // Opens the pair that DecodeDynamic expects: the type as JSON text in binary form, after which
  // the value must be written next as the second element.
  void BeginDynamic(const Type& concrete) {
    ArrayHeader(2);
    Bin(TypeJson(concrete));
  }
  // Nothing to close: MessagePack containers state their count up front. The counts given to the
  // Begin calls must therefore match what is written after them.
  void EndDynamic(const Type&) {}
  void BeginArray(size_t n) { ArrayHeader(n); }
  void Item(size_t) {}
  void EndArray() {}
  void BeginMap(size_t n) { MapHeader(n); }
  void Key(size_t, std::string_view k) { Str(k); }
  void EndMap() {}

  // Moves the buffer out, so it is meant as the last call on the sink.
  std::string Take() { return std::move(out_); }

 private:
  void Byte(uint8_t b) { out_.push_back(static_cast<char>(b)); }
  template <typename U>
  void BE(U v) {
    // Emits the high byte first, mirroring the reader: for 16 bits the shifts are 8 and 0, so 300
    // goes out as 01 2c.
    for (int s = static_cast<int>(sizeof(U)) * 8 - 8; s >= 0; s -= 8) {
      Byte(static_cast<uint8_t>(v >> s));
    }
  }
  // Picks the shortest form that holds the number: 5 is 05, 200 is cc c8, -1 is ff and -33 is d0
  // df. Non-negative numbers beyond 127 use the unsigned forms, so they come back as kUint.
  void Int(int64_t v) {
    if (v >= 0) {
      uint64_t u = static_cast<uint64_t>(v);
      if (u <= 0x7f) return Byte(static_cast<uint8_t>(u));
      if (u <= 0xff) return Byte(0xcc), BE<uint8_t>(static_cast<uint8_t>(u));
      if (u <= 0xffff) return Byte(0xcd), BE<uint16_t>(static_cast<uint16_t>(u));
      if (u <= 0xffffffffu) return Byte(0xce), BE<uint32_t>(static_cast<uint32_t>(u));
      return Byte(0xcf), BE<uint64_t>(u);
    }
    if (v >= -32) return Byte(static_cast<uint8_t>(v));
    if (v >= INT8_MIN) return Byte(0xd0), BE<uint8_t>(static_cast<uint8_t>(v));
    if (v >= INT16_MIN) return Byte(0xd1), BE<uint16_t>(static_cast<uint16_t>(v));
    if (v >= INT32_MIN) return Byte(0xd2), BE<uint32_t>(static_cast<uint32_t>(v));
    return Byte(0xd3), BE<uint64_t>(static_cast<uint64_t>(v));
  }
  void Sized(std::string_view s, uint8_t fix_base, size_t fix_max, uint8_t c8, uint8_t c16,
             uint8_t c32) {
    size_t n = s.size();
    // A fix_max of zero switches the one-byte form off. Without that test an empty binary would
    // satisfy n <= 0 and be written as 00, which is the integer zero. For text, 31 bytes give the
    // header bf and 32 bytes give d9 20.
    if (fix_max && n <= fix_max) {
      Byte(static_cast<uint8_t>(fix_base | n));
    } else if (c8 && n <= 0xff) {
      Byte(c8), BE<uint8_t>(static_cast<uint8_t>(n));
    } else if (n <= 0xffff) {
      Byte(c16), BE<uint16_t>(static_cast<uint16_t>(n));
    } else {
      Byte(c32), BE<uint32_t>(static_cast<uint32_t>(n));
    }
    out_.append(s);
  }
  void Str(std::string_view s) { Sized(s, 0xa0, 31, 0xd9, 0xda, 0xdb); }
  void Bin(std::string_view s) { Sized(s, 0, 0, 0xc4, 0xc5, 0xc6); }
  // Unlike text, arrays and maps have no form with an 8-bit count, so 16 elements already need the
  // 16-bit one: dc 00 10.
  void Header(size_t n, uint8_t fix_base, uint8_t c16, uint8_t c32) {
    if (n <= 15) {
      Byte(static_cast<uint8_t>(fix_base | n));
    } else if (n <= 0xffff) {
      Byte(c16), BE<uint16_t>(static_cast<uint16_t>(n));
    } else {
      Byte(c32), BE<uint32_t>(static_cast<uint32_t>(n));
    }
  }
  void ArrayHeader(size_t n) { Header(n, 0x90, 0xdc, 0xdd); }
  void MapHeader(size_t n) { Header(n, 0x80, 0xde, 0xdf); }

  // Integers that fit int64 as integers, exact binary fractions as float64, the rest as text
  // (with an exponent where the plain text would be mostly zeros).
  void Num(const cty::Number& n) {
    if (n.IsInteger() || n.IsZero()) {
      // Whole numbers never become floats: 2 to the power 63 does not fit int64 and goes out as
      // text.
      if (auto i = n.ToInt64()) return Int(*i);
      return Str(n.CompactString());
    }
    double d;
    // One half is exact and becomes a float64; one tenth has no exact binary form and is written
    // as text, so no digits are lost.
    if (n.ToDoubleExact(&d)) {
      Byte(0xcb);
      return BE<uint64_t>(std::bit_cast<uint64_t>(d));
    }
    Str(n.CompactString());
  }

  // A plain unknown, or a refined one (extension 12 around a map of the refinements that apply
  // to `t`); never an empty refinement map.
  void WriteUnknown(const Refinements& r, const Type& t) {
    std::string outer;
    // The write helpers all append to out_, so the bytes written so far are set aside and must be
    // put back on both ways out of this function.
    std::swap(outer, out_);  // build the map entries in an empty buffer
    size_t entries = 0;
    if (opt_.refinements && !r.empty() && !t.IsDynamic()) {
      // Counts and writes the key in one step, so the map header written afterwards agrees with
      // the entries present.
      auto key = [&](uint8_t k) { ++entries, Byte(k); };
      if (r.not_null) key(1), Byte(0xc2);
      if (t.kind() == Kind::kString && r.string_prefix && !r.string_prefix->empty()) {
        key(2), Str(*r.string_prefix);
      }
      if (t.kind() == Kind::kNumber) {
        for (auto [k, b] : {std::pair{3, &r.lower}, std::pair{4, &r.upper}}) {
          if (!*b) continue;
          key(static_cast<uint8_t>(k)), ArrayHeader(2), Num((*b)->value);
          Byte((*b)->inclusive ? 0xc3 : 0xc2);
        }
      }
      if (t.IsCollection()) {
        // Int takes a signed number, and a larger length would turn negative in the cast and be
        // refused by DecodeRefined.
        auto clamp = [](uint64_t n) {
          return static_cast<int64_t>(std::min<uint64_t>(n, INT64_MAX));
        };
        if (r.length_min) key(5), Int(clamp(*r.length_min));
        if (r.length_max) key(6), Int(clamp(*r.length_max));
      }
    }
    std::string map_entries;
    std::swap(map_entries, out_);
    if (entries == 0) {
      out_ = std::move(outer);
      // One byte of body with type 0, which DecodeLeaf reads as a plain unknown. This also covers
      // refinements that were switched off, or of which none suited the type.
      Byte(0xd4), Byte(0), Byte(0);
      return;
    }
    // The header can be written only now that the entries are counted. For not_null alone the body
    // becomes 81 01 c2.
    MapHeader(entries);
    out_ += map_entries;
    std::string body;
    std::swap(body, out_);
    out_ = std::move(outer);
    size_t n = body.size();
    if (n == 1 || n == 2 || n == 4 || n == 8 || n == 16) {
      // The fixed-size codes run d4 to d8 for 1, 2, 4, 8 and 16 bytes, so the power of two is the
      // offset: 4 bytes give d4 + 2 = d6. A body of 3 bytes needs the form with a length, c7 03.
      Byte(static_cast<uint8_t>(0xd4 + std::countr_zero(n)));
    } else if (n <= 0xff) {
      Byte(0xc7), BE<uint8_t>(static_cast<uint8_t>(n));
    } else if (n <= 0xffff) {
      Byte(0xc8), BE<uint16_t>(static_cast<uint16_t>(n));
    } else {
      Byte(0xc9), BE<uint32_t>(static_cast<uint32_t>(n));
    }
    Byte(kRefinedUnknownExt);
    out_.append(body);
  }

  MsgpackEncodeOptions opt_;
  std::string out_;
};

}  // namespace

std::expected<Value, Error> DecodeMsgpack(std::string_view bytes, const Type& type) {
  Decoder d(bytes);
  auto v = d.Decode(type, 0);
  // The error has passed every container by now, so this is the one place where its path is
  // reversed.
  if (!v) return std::unexpected(Decoder::Finished(std::move(v.error())));
  // The input must hold exactly one value. Empty input has already failed above, when the first
  // header was read.
  if (d.remaining() != 0) return std::unexpected(Error("unexpected data after the value"));
  return v;
}

std::expected<std::string, Error> EncodeMsgpack(const Value& v, const Type& type,
                                                MsgpackEncodeOptions options) {
  MsgpackSink sink(options);
  // The walk must write into this same sink, as the result is taken from it afterwards. On failure
  // the partly filled buffer is dropped and only the error is returned.
  if (auto r = EncodeWalk(sink).Run(v, type); !r) return std::unexpected(r.error());
  return sink.Take();
}

}  // namespace skelvane::cty
