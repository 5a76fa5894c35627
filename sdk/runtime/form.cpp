#include "sdk/runtime/form.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "sdk/runtime/strings.h"

namespace skelvane::sdk::form {
namespace {
constexpr char kHex[] = "0123456789ABCDEF";

// Letters, digits and "-_.~" pass unescaped.
constexpr auto kUnreserved = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) {
    t[c] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == '~';
  }
  return t;
}();

// Writes the escape of the reserved byte `c` at `w`; returns the end of what it wrote.
template <bool kPlus>
char* EscapeByte(char* w, unsigned char c) {
  if (kPlus && c == ' ') {
    *w = '+';
    return w + 1;
  }
  w[0] = '%';
  w[1] = kHex[c >> 4];
  w[2] = kHex[c & 15];
  return w + 3;
}

#if defined(__SSE2__)
// Bytes of `x` between `lo` and `hi` (both below 0x80), as 0xFF lanes: moved so that `lo`
// lands on -128, every byte outside the range lands above the moved `hi` (one comparison).
inline __m128i InRange(__m128i x, char lo, char hi) {
  const __m128i moved = _mm_add_epi8(x, _mm_set1_epi8(static_cast<char>(-128 - lo)));
  return _mm_cmplt_epi8(moved, _mm_set1_epi8(static_cast<char>(-128 + (hi - lo) + 1)));
}

// The unreserved bytes of 16 (letters, digits, "-_.~"), one bit each. Setting 0x20 folds the
// capitals onto the small letters and takes nothing else into them.
inline unsigned Unreserved16(__m128i x) {
  __m128i ok =
      _mm_or_si128(InRange(x, '0', '9'), InRange(_mm_or_si128(x, _mm_set1_epi8(0x20)), 'a', 'z'));
  ok = _mm_or_si128(ok, InRange(x, '-', '.'));
  ok = _mm_or_si128(ok, _mm_cmpeq_epi8(x, _mm_set1_epi8('_')));
  ok = _mm_or_si128(ok, _mm_cmpeq_epi8(x, _mm_set1_epi8('~')));
  return static_cast<unsigned>(_mm_movemask_epi8(ok));
}

// The `n` bytes at `p` (1 to 15) in the low lanes of a block, zeros above, read without a
// copy and without touching a byte outside them: two overlapping words (or the first, middle
// and last byte) put together. Most keys and values end in such a short piece.
inline __m128i LoadShort(const char* p, unsigned n) {
  std::uint64_t lo = 0;
  std::uint64_t hi = 0;
  if (n >= 8) {
    std::memcpy(&lo, p, 8);
    if (n > 8) {
      std::memcpy(&hi, p + n - 8, 8);
      hi >>= 8 * (16 - n);  // the bytes that the first word already holds drop out
    }
  } else if (n >= 4) {
    std::uint32_t a, b;
    std::memcpy(&a, p, 4);
    std::memcpy(&b, p + n - 4, 4);
    lo = a | (std::uint64_t{b} << (8 * (n - 4)));  // overlapping bytes are equal
  } else {
    lo = std::uint64_t{static_cast<unsigned char>(p[0])} |
         (std::uint64_t{static_cast<unsigned char>(p[n / 2])} << (8 * (n / 2))) |
         (std::uint64_t{static_cast<unsigned char>(p[n - 1])} << (8 * (n - 1)));
  }
  return _mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo));
}
#endif

// The wire order of keys: by unsigned bytes; below zero when `a` comes first, zero when the two
// are equal. A form's neighbouring keys share long beginnings ("NetworkInterface.1."), so they
// are compared eight bytes at a time, in line.
inline int KeyCompare(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 8 <= n; i += 8) {
      std::uint64_t x, y;
      std::memcpy(&x, a.data() + i, 8);
      std::memcpy(&y, b.data() + i, 8);
      if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y) ? -1 : 1;
    }
  }
  for (; i < n; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// Sorts `v` by `compare` (a three-way KeyCompare of two elements), equal elements in the order
// they came, quickly when `v` is as a serializer writes a form: in key order but for a few
// elements ahead of their place (the protocol's "Version" before all the members, list entries
// 2 to 9 ahead of 10 and up, a member keyed out of its field order). From the end, each element
// greater than the one after it moves forward into the sorted rest, its place looked for among
// the few elements after it first, by bisection further on. A `v` far from sorted goes to a full
// sort once the moves pass a few per element. Returns whether two equal elements may stand
// side by side now (always after a full sort); false means none do.
template <class T, class Compare>
bool SortNearlySorted(std::vector<T>& v, const Compare& compare) {
  if (v.size() < 2) return false;
  const auto less = [&compare](const T& a, const T& b) { return compare(a, b) < 0; };
  constexpr std::ptrdiff_t kNear = 4;
  std::size_t moves_left = 2 * v.size() + 64;
  bool equal = false;
  for (auto it = v.end() - 2;; --it) {
    const int order = compare(*it, *(it + 1));
    if (order == 0) {
      equal = true;
    } else if (order > 0) {
      // Past every element less than *it: one equal to it came later and stays after it.
      auto at = it + 2;
      while (at != v.end() && at - it <= kNear && less(*at, *it)) ++at;
      if (at - it > kNear && at != v.end()) at = std::lower_bound(at, v.end(), *it, less);
      const auto moves = static_cast<std::size_t>(at - it - 1);
      if (moves > moves_left) {
        std::stable_sort(v.begin(), v.end(), less);
        return true;
      }
      moves_left -= moves;
      if (at != v.end() && compare(*it, *at) == 0) equal = true;
      T moved = std::move(*it);
      std::move(it + 1, at, it);
      *(at - 1) = std::move(moved);
    }
    if (it == v.begin()) return equal;
  }
}

// Room that escaping `n` bytes may write: three per byte, and one block beyond for the last
// bytes, which go through the block code too.
constexpr std::size_t EscapeRoom(std::size_t n) {
  return 3 * n + 16;
}

// Writes `s` escaped at `w`, a blank as "+" (`kPlus`) or "%20", into EscapeRoom(s.size())
// bytes of room; returns the end of what it wrote. Unreserved bytes go sixteen at a time where
// the processor allows, the last few as one short block.
template <bool kPlus>
char* EscapeTo(char* w, std::string_view s) {
  const char* p = s.data();
  const char* const end = p + s.size();
#if defined(__SSE2__)
  // What is written never passes three bytes per byte read, so while 16 bytes are left to read
  // there are at least 48 bytes of room: a whole block may be stored before it is known how
  // much of it stays.
  while (end - p >= 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w), x);
    const unsigned reserved = ~Unreserved16(x) & 0xFFFFu;
    if (reserved == 0) {
      p += 16;
      w += 16;
      continue;
    }
    const auto run = static_cast<unsigned>(__builtin_ctz(reserved));
    p += run;
    w = EscapeByte<kPlus>(w + run, static_cast<unsigned char>(*p++));
  }
  if (p == end) return w;
  // Fewer than 16 bytes left: the room holds three per byte left plus a block, so a block may
  // be stored after every escape. Usually none of them is reserved: one block stored ends it.
  const auto left = static_cast<unsigned>(end - p);
  const __m128i last = LoadShort(p, left);
  if ((~Unreserved16(last) & ((1u << left) - 1u)) == 0) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w), last);
    return w + left;
  }
  // Otherwise from a zero-filled copy (a zero byte is reserved, so the copy's end stops the
  // run like any other reserved byte).
  alignas(16) char tail[32];
  _mm_store_si128(reinterpret_cast<__m128i*>(tail), last);
  _mm_store_si128(reinterpret_cast<__m128i*>(tail + 16), _mm_setzero_si128());
  for (unsigned at = 0;;) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tail + at));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w), x);
    const unsigned reserved = ~Unreserved16(x) & ((1u << (left - at)) - 1u);
    if (reserved == 0) return w + (left - at);
    const auto run = static_cast<unsigned>(__builtin_ctz(reserved));
    w = EscapeByte<kPlus>(w + run, static_cast<unsigned char>(tail[at + run]));
    at += run + 1;
  }
#else
  for (; p != end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (kUnreserved[c]) {
      *w++ = *p;
    } else {
      w = EscapeByte<kPlus>(w, c);
    }
  }
  return w;
#endif
}

// Appends `s` escaped to `out`: the room for the worst case is taken at once and written
// straight into, then the string is cut back to what was written.
template <bool kPlus>
void AppendEscaped(std::string& out, std::string_view s) {
  if (s.empty()) return;
  const std::size_t old = out.size();
  out.resize_and_overwrite(old + EscapeRoom(s.size()), [old, s](char* buf, std::size_t) {
    return static_cast<std::size_t>(EscapeTo<kPlus>(buf + old, s) - buf);
  });
}

// Copies `n` bytes. Most keys and values of a form are shorter than 32 bytes: those go as two
// overlapping words or blocks, without a call.
inline void CopyBytes(char* to, const char* from, std::size_t n) {
  if (n > 32) {
    std::memcpy(to, from, n);
  } else if (n > 16) {
    char x[16], y[16];
    std::memcpy(x, from, 16);
    std::memcpy(y, from + n - 16, 16);
    std::memcpy(to, x, 16);
    std::memcpy(to + n - 16, y, 16);
  } else if (n >= 8) {
    std::uint64_t x, y;
    std::memcpy(&x, from, 8);
    std::memcpy(&y, from + n - 8, 8);
    std::memcpy(to, &x, 8);
    std::memcpy(to + n - 8, &y, 8);
  } else if (n >= 4) {
    std::uint32_t x, y;
    std::memcpy(&x, from, 4);
    std::memcpy(&y, from + n - 4, 4);
    std::memcpy(to, &x, 4);
    std::memcpy(to + n - 4, &y, 4);
  } else if (n > 0) {
    const char first = from[0], middle = from[n / 2], last = from[n - 1];
    to[0] = first;
    to[n / 2] = middle;
    to[n - 1] = last;
  }
}

// Room for one escaped pair with its "&".
constexpr std::size_t PairRoom(std::size_t key, std::size_t value) {
  return EscapeRoom(key) + EscapeRoom(value) + 2;
}

// Writes the pair `key=value` escaped at `w`, after an "&" unless it is the first of the text
// starting at `buf`; returns the end of what it wrote.
char* WritePair(char* buf, char* w, std::string_view key, std::string_view value) {
  if (w != buf) *w++ = '&';
  w = EscapeTo<true>(w, key);
  *w++ = '=';
  return EscapeTo<true>(w, value);
}

// The room taken for escaping is three times the text: a large body gives back what it did not
// use.
void GiveBackRoom(std::string& out) {
  if (out.capacity() > 64 * 1024 && out.capacity() > 2 * out.size()) out.shrink_to_fit();
}

template <bool kPlus>
std::string EscapeWith(std::string_view s) {
  std::string out;
  AppendEscaped<kPlus>(out, s);
  return out;
}
}  // namespace

void AppendEscape(std::string& out, std::string_view s) {
  AppendEscaped<true>(out, s);
}
void AppendEscapePercent20(std::string& out, std::string_view s) {
  AppendEscaped<false>(out, s);
}

std::string Escape(std::string_view s) {
  return EscapeWith<true>(s);
}
std::string EscapePercent20(std::string_view s) {
  return EscapeWith<false>(s);
}

Result<std::string> Unescape(std::string_view s) {
  // Most keys and values hold neither escapes nor blanks.
  if (s.find_first_of("%+") == std::string_view::npos) return std::string(s);
  std::string plus(s);
  std::replace(plus.begin(), plus.end(), '+', ' ');
  auto out = PercentDecode(plus);
  if (!out) {
    // Only the bad escape goes into the text: the rest of the parameter may be a secret.
    std::size_t bad = 0;
    for (std::size_t pct = s.find('%'); pct != std::string_view::npos; pct = s.find('%', pct + 1)) {
      bad = pct;
      if (pct + 2 >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[pct + 1])) ||
          !std::isxdigit(static_cast<unsigned char>(s[pct + 2]))) {
        break;
      }
    }
    return std::unexpected(
        errors::New("invalid URL escape \"" + std::string(s.substr(bad, 3)) + "\""));
  }
  return std::move(*out);
}

ValueList::ValueList(ValueList&& other) noexcept
    : one_(std::move(other.one_)),
      many_(std::move(other.many_)),
      size_(std::exchange(other.size_, 0)) {}

ValueList& ValueList::operator=(ValueList&& other) noexcept {
  one_ = std::move(other.one_);
  many_ = std::move(other.many_);
  size_ = std::exchange(other.size_, 0);
  return *this;
}

void ValueList::Assign(std::string value) {
  one_ = std::move(value);
  many_.clear();
  size_ = 1;
}

void ValueList::Append(std::string value) {
  if (size_ == 0) {
    Assign(std::move(value));
    return;
  }
  if (size_ == 1) {
    many_.reserve(2);
    many_.push_back(std::move(one_));
    one_.clear();
  }
  many_.push_back(std::move(value));
  ++size_;
}

void ValueList::Clear() {
  one_.clear();
  many_.clear();
  size_ = 0;
}

ByteStore::ByteStore(ByteStore&& other) noexcept
    : blocks_(std::move(other.blocks_)),
      at_(std::exchange(other.at_, nullptr)),
      left_(std::exchange(other.left_, 0)),
      next_size_(other.next_size_) {}

ByteStore& ByteStore::operator=(ByteStore&& other) noexcept {
  blocks_ = std::move(other.blocks_);
  at_ = std::exchange(other.at_, nullptr);
  left_ = std::exchange(other.left_, 0);
  next_size_ = other.next_size_;
  return *this;
}

char* ByteStore::NewBlock(std::size_t n) {
  // Blocks grow with the form, so that a form of many keys takes few of them; bytes longer
  // than a block get one of their own size.
  const std::size_t size = std::max(next_size_, n);
  next_size_ = std::min<std::size_t>(next_size_ * 2, 64 * 1024);
  blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
  at_ = blocks_.back().get() + n;
  left_ = size - n;
  return blocks_.back().get();
}

std::string_view ByteStore::Keep(std::string_view bytes) {
  if (bytes.empty()) return {};
  char* kept = Room(bytes.size());
  std::memcpy(kept, bytes.data(), bytes.size());
  return {kept, bytes.size()};
}

std::string_view ByteStore::Keep(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() + b.size();
  if (n == 0) return {};
  char* kept = Room(n);
  CopyBytes(kept, a.data(), a.size());
  CopyBytes(kept + a.size(), b.data(), b.size());
  return {kept, n};
}

Values::Values(const Values& other) : deleted_(other.deleted_), slots_(other.slots_) {
  entries_.reserve(other.entries_.size());
  for (const Entry& e : other.entries_) {
    entries_.push_back({keys_.Keep(e.key), e.values, e.hash, e.deleted});
  }
}

Values& Values::operator=(const Values& other) {
  if (this != &other) *this = Values(other);
  return *this;
}

// Keys are short and hashed once each: eight bytes at a time, each word mixed in by a
// multiplication, the last word read as the key's last eight bytes.
std::size_t Values::Hash(std::string_view key) {
  constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
  const char* p = key.data();
  std::size_t n = key.size();
  std::uint64_t h = n * kMul;
  const auto mix = [&h](std::uint64_t w) {
    h = (h ^ w) * kMul;
    h ^= h >> 29;
  };
  if (n >= 8) {
    std::uint64_t w;
    for (; n > 8; p += 8, n -= 8) {
      std::memcpy(&w, p, 8);
      mix(w);
    }
    std::memcpy(&w, p + n - 8, 8);
    mix(w);
  } else {
    std::uint64_t w = 0;
    for (std::size_t i = 0; i < n; ++i) w = (w << 8) | static_cast<unsigned char>(p[i]);
    mix(w);
  }
  h ^= h >> 32;
  return static_cast<std::size_t>(h * kMul);
}

Values::Entry* Values::Find(std::string_view key, std::size_t hash) {
  if (slots_.empty()) {
    for (auto& e : entries_) {
      if (e.hash == hash && !e.deleted && e.key == key) return &e;
    }
    return nullptr;
  }
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask; slots_[i] != 0; i = (i + 1) & mask) {
    Entry& e = entries_[slots_[i] - 1];
    if (e.hash == hash && !e.deleted && e.key == key) return &e;
  }
  return nullptr;
}
const Values::Entry* Values::Find(std::string_view key) const {
  return const_cast<Values*>(this)->Find(key);
}

void Values::Index(std::size_t position) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = entries_[position].hash & mask;
  while (slots_[i] != 0) i = (i + 1) & mask;
  slots_[i] = static_cast<std::uint32_t>(position + 1);
}

Values::Entry& Values::Append(std::string_view key, std::size_t hash) {
  // Room for a few keys at once, not by doubling from one: the serializer builds its forms of
  // some dozens of keys elsewhere (Builder), a parsed form takes room for all its pairs first.
  if (entries_.capacity() == 0) entries_.reserve(8);
  Entry& e = entries_.emplace_back();
  e.key = keys_.Keep(key);
  e.hash = hash;
  if (slots_.empty() ? entries_.size() > kIndexFrom : 2 * entries_.size() > slots_.size()) {
    Compact();
  } else if (!slots_.empty()) {
    Index(entries_.size() - 1);
  }
  return entries_.back();
}

// Drops the entries Del left behind and indexes the rest afresh.
void Values::Compact() {
  if (deleted_ != 0) {
    std::erase_if(entries_, [](const Entry& e) { return e.deleted; });
    deleted_ = 0;
  }
  slots_.clear();
  if (entries_.size() <= kIndexFrom) return;
  std::size_t size = 64;
  while (size < 4 * entries_.size()) size *= 2;
  slots_.assign(size, 0);
  for (std::size_t i = 0; i < entries_.size(); ++i) Index(i);
}

void Values::Set(std::string_view key, std::string value) {
  const std::size_t hash = Hash(key);
  if (Entry* e = Find(key, hash)) {
    e->values.Assign(std::move(value));
    return;
  }
  Append(key, hash).values.Assign(std::move(value));
}

void Values::Add(std::string_view key, std::string value) {
  const std::size_t hash = Hash(key);
  if (Entry* e = Find(key, hash)) {
    e->values.Append(std::move(value));
    return;
  }
  Append(key, hash).values.Assign(std::move(value));
}

void Values::Del(std::string_view key) {
  Entry* e = Find(key);
  if (!e) return;
  e->deleted = true;
  e->values.Clear();
  // Gaps are dropped once they outnumber the live entries, so they never cost more than the
  // entries themselves.
  if (++deleted_ > entries_.size() / 2 && deleted_ > kIndexFrom) Compact();
}

const ValueList* Values::Get(std::string_view key) const {
  const Entry* e = Find(key);
  return e ? &e->values : nullptr;
}

std::string_view Values::First(std::string_view key) const {
  const Entry* e = Find(key);
  return e && !e->values.empty() ? std::string_view(e->values.front()) : std::string_view();
}

std::vector<std::string> Values::Keys() const {
  std::vector<std::string> keys;
  keys.reserve(entries_.size() - deleted_);
  for (const auto& e : entries_) {
    if (!e.deleted) keys.emplace_back(e.key);
  }
  return keys;
}

SortedForm Values::Sorted() const {
  SortedForm sorted;
  sorted.reserve(entries_.size() - deleted_);
  for (const auto& e : entries_) {
    if (!e.deleted) sorted.emplace_back(e.key, &e.values);
  }
  SortNearlySorted(sorted,
                   [](const auto& a, const auto& b) { return KeyCompare(a.first, b.first); });
  return sorted;
}

std::string EncodeSorted(const SortedForm& sorted, std::vector<PairSpan>* spans) {
  std::size_t room = 0;
  for (const auto& [key, values] : sorted) {
    for (const auto& v : *values) room += PairRoom(key.size(), v.size());
  }
  if (spans) {
    spans->clear();
    spans->reserve(sorted.size());
  }
  std::string out;
  out.resize_and_overwrite(room, [&](char* buf, std::size_t) {
    char* w = buf;
    for (const auto& [key, values] : sorted) {
      PairSpan span{static_cast<std::size_t>(w - buf), 0, 0, key};
      if (w != buf && !values->empty()) ++span.begin;  // past the "&"
      for (std::size_t i = 0; i < values->size(); ++i) {
        w = WritePair(buf, w, key, (*values)[i]);
        if (i == 0) span.first_end = static_cast<std::size_t>(w - buf);
      }
      span.end = static_cast<std::size_t>(w - buf);
      if (values->empty()) span.first_end = span.begin = span.end;
      if (spans) spans->push_back(span);
    }
    return static_cast<std::size_t>(w - buf);
  });
  GiveBackRoom(out);
  return out;
}

std::string Values::Encode() const {
  return EncodeSorted(Sorted());
}

void Encoded::Seal() {
  sorted = values.Sorted();
  body = EncodeSorted(sorted, &spans);
}

void Builder::Adopt(Values form) {
  Reserve();
  // The keys and values stay where they are when the form moves: in its blocks and entries.
  for (const auto& [key, values] : form.Sorted()) {
    bool add = false;
    for (const std::string& value : *values) {
      pairs_.push_back({key, value, add});
      add = true;
    }
  }
  adopted_.push_back(std::move(form));
}

void Builder::Write(std::string_view key, std::string_view value, bool add) {
  Reserve();
  const std::string_view kept = bytes_.Keep(key, value);
  pairs_.push_back({{kept.data(), key.size()}, {kept.data() + key.size(), value.size()}, add});
}

void Builder::Settle() {
  if (!SortNearlySorted(pairs_,
                        [](const Pair& a, const Pair& b) { return KeyCompare(a.key, b.key); })) {
    return;  // every key once
  }
  // A key's pairs now stand together in the order written; a Set drops the pairs of its key
  // before it.
  const std::size_t n = pairs_.size();
  std::size_t out = 0;
  for (std::size_t i = 0; i < n;) {
    std::size_t end = i + 1;
    std::size_t from = i;
    for (; end < n && KeyCompare(pairs_[i].key, pairs_[end].key) == 0; ++end) {
      if (!pairs_[end].add) from = end;
    }
    for (std::size_t j = from; j < end; ++j, ++out) {
      pairs_[out] = pairs_[j];
      pairs_[out].same_key = j != from;
    }
    i = end;
  }
  pairs_.resize(out);
}

Values Builder::ToValues() const {
  Values out;
  for (const Pair& p : pairs_) {
    if (p.add) {
      out.Add(p.key, std::string(p.value));
    } else {
      out.Set(p.key, std::string(p.value));
    }
  }
  return out;
}

void Encoded::Seal(Builder pairs) {
  built = std::move(pairs);
  built.Settle();
  const auto& all = built.pairs_;
  std::size_t room = 0;
  for (const auto& p : all) room += PairRoom(p.key.size(), p.value.size());
  values = Values();
  sorted.clear();
  // At most one key per pair: written in place, cut back to the keys there are.
  spans.resize(all.size());
  std::size_t k = 0;
  body.clear();
  body.resize_and_overwrite(room, [&](char* buf, std::size_t) {
    char* w = buf;
    for (std::size_t i = 0; i < all.size(); ++k) {
      const std::string_view key = all[i].key;
      PairSpan& span = spans[k];
      span.begin = static_cast<std::size_t>(w - buf) + (w != buf ? 1 : 0);
      w = WritePair(buf, w, key, all[i].value);
      span.first_end = static_cast<std::size_t>(w - buf);
      for (++i; i < all.size() && all[i].same_key; ++i) w = WritePair(buf, w, key, all[i].value);
      span.end = static_cast<std::size_t>(w - buf);
      span.key = key;
    }
    return static_cast<std::size_t>(w - buf);
  });
  spans.resize(k);
  GiveBackRoom(body);
}

Values Encoded::Form() const {
  return built.empty() ? values : built.ToValues();
}

Result<Values> Parse(std::string_view query) {
  Values out;
  // Room for its pairs at once (a pair takes some dozens of bytes), as much as a request has.
  out.entries_.reserve(std::min<std::size_t>(64, query.size() / 16 + 1));
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.find(';') != std::string_view::npos) {
      return std::unexpected(errors::New("invalid semicolon separator in query"));
    }
    if (pair.empty()) continue;
    auto eq = pair.find('=');
    auto key = Unescape(pair.substr(0, eq));
    if (!key) return std::unexpected(key.error());
    auto value = Unescape(eq == std::string_view::npos ? "" : pair.substr(eq + 1));
    if (!value) return std::unexpected(value.error());
    out.Add(*key, std::move(*value));
  }
  return out;
}

std::string FormatBool(bool b) {
  return b ? "true" : "false";
}

std::string FormatInt(std::int64_t v) {
  return std::to_string(v);
}

std::string FormatFloat(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  // The shortest fixed form of any finite double fits; keep a safe answer all the same.
  if (res.ec != std::errc()) return std::to_string(v);
  return std::string(buf, res.ptr);
}

void ValueWriter::String(std::string_view v) {
  form_->Set(key_, std::string(v));
}

ObjectWriter ValueWriter::Object() {
  return ObjectWriter(*form_, key_);
}

ArrayWriter ValueWriter::Array(std::string_view member) {
  return ArrayWriter(*form_, key_, std::string(member));
}

ValueWriter ObjectWriter::Key(std::string_view name) const {
  if (prefix_.empty()) return ValueWriter(*form_, std::string(name));
  std::string key = prefix_;
  key += '.';
  key += name;
  return ValueWriter(*form_, std::move(key));
}

ArrayWriter::ArrayWriter(Values& form, std::string key, std::string member)
    : form_(&form), key_(std::move(key)), member_(std::move(member)) {
  // A present but empty list goes out as its bare key with an empty value.
  form_->Set(key_, "");
}

ValueWriter ArrayWriter::Value() {
  if (count_ == 0) form_->Del(key_);
  ++count_;
  std::string key = key_;
  if (!member_.empty()) {
    key += '.';
    key += member_;
  }
  key += '.';
  key += std::to_string(count_);
  return ValueWriter(*form_, std::move(key));
}

}  // namespace skelvane::sdk::form
