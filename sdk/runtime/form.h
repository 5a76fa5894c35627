// Form (query-string) encoding: escaping, an ordered form, and the nested-key writers of the
// query protocols ("NetworkInterface.1.NetworkId", "AvailabilityZones.member.1").
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sdk/runtime/errors.h"

namespace skelvane::sdk::form {

// Letters, digits and "-_.~" stay; a blank becomes "+"; every other byte "%XX" (upper case).
std::string Escape(std::string_view s);
// The same with a blank as "%20" (the signature's canonical query).
std::string EscapePercent20(std::string_view s);
// Append forms of the two, for writers that build one text from many parts.
void AppendEscape(std::string& out, std::string_view s);
void AppendEscapePercent20(std::string& out, std::string_view s);
// Reverses either escaping; a malformed "%" escape fails.
Result<std::string> Unescape(std::string_view s);

class Values;

// Bytes kept in blocks that never move (views point into them): a form of some dozens of keys
// takes a few blocks instead of an allocation per key or value.
class ByteStore {
 public:
  explicit ByteStore(std::size_t first_block = 512) : next_size_(first_block) {}
  ByteStore(ByteStore&& other) noexcept;
  ByteStore& operator=(ByteStore&& other) noexcept;
  std::string_view Keep(std::string_view bytes);
  // `a` and `b` kept one after the other.
  std::string_view Keep(std::string_view a, std::string_view b);

 private:
  // `n` bytes of room at the free end, a new block when the last one has too few.
  char* Room(std::size_t n) {
    if (n > left_) return NewBlock(n);
    char* room = at_;
    at_ += n;
    left_ -= n;
    return room;
  }
  char* NewBlock(std::size_t n);

  std::vector<std::unique_ptr<char[]>> blocks_;
  char* at_ = nullptr;  // the free end of the last block
  std::size_t left_ = 0;
  std::size_t next_size_;
};

// The values of one key, in order. Nearly every key of a request has one value, kept in place:
// only a key given a second value takes a vector, which then holds them all.
class ValueList {
 public:
  using value_type = std::string;
  using const_iterator = const std::string*;
  using iterator = const_iterator;

  ValueList() = default;
  ValueList(const ValueList&) = default;
  ValueList& operator=(const ValueList&) = default;
  ValueList(ValueList&& other) noexcept;
  ValueList& operator=(ValueList&& other) noexcept;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const std::string* begin() const { return size_ > 1 ? many_.data() : &one_; }
  const std::string* end() const { return begin() + size_; }
  const std::string& front() const { return *begin(); }
  const std::string& operator[](std::size_t i) const { return begin()[i]; }

  // Makes `value` the only value.
  void Assign(std::string value);
  void Append(std::string value);
  void Clear();

  friend bool operator==(const ValueList& a, const ValueList& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
  friend bool operator==(const ValueList& a, const std::vector<std::string>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  std::string one_;                // the value of a key with one
  std::vector<std::string> many_;  // every value once there are two or more
  std::size_t size_ = 0;
};

// A form's keys sorted by bytes (the wire order), each with its values in order.
using SortedForm = std::vector<std::pair<std::string_view, const ValueList*>>;

// Where the pairs of one key stand in an encoded form: all of them in [begin, end), the first
// in [begin, first_end); the "&" between pairs of one key is inside, the one before them not.
struct PairSpan {
  std::size_t begin, first_end, end;
  std::string_view key;  // the key itself, not escaped
};

// "a=1&b=x+y" from a sorted form: every value of a key in order, escaped with "+". With
// `spans`, also where each key's pairs stand, one span per key of `sorted`.
std::string EncodeSorted(const SortedForm& sorted, std::vector<PairSpan>* spans = nullptr);

// Keys in first-set order, each with its values in order. Encode() sorts the keys by bytes.
class Values {
 public:
  Values() = default;
  Values(const Values& other);
  Values& operator=(const Values& other);
  Values(Values&&) noexcept = default;
  Values& operator=(Values&&) noexcept = default;

  // Replaces every value of `key`.
  void Set(std::string_view key, std::string value);
  void Add(std::string_view key, std::string value);
  void Del(std::string_view key);
  const ValueList* Get(std::string_view key) const;
  // First value or "".
  std::string_view First(std::string_view key) const;
  bool Has(std::string_view key) const { return Get(key) != nullptr; }
  std::vector<std::string> Keys() const;
  bool empty() const { return entries_.size() == deleted_; }

  // "a=1&b=x+y": keys sorted by bytes, every value of a key in order, escaped with "+".
  std::string Encode() const;
  // Every key with its values, keys sorted by bytes.
  SortedForm Sorted() const;

 private:
  struct Entry {
    std::string_view key;  // in keys_
    ValueList values;
    std::size_t hash = 0;  // of `key`, so that growing the index hashes no key again
    bool deleted = false;  // Del leaves a gap: positions in the index stay valid
  };
  // A short form is searched in place; past this many entries an index keeps lookups (and so
  // parsing and building a form of many keys) linear overall.
  static constexpr std::size_t kIndexFrom = 16;

  static std::size_t Hash(std::string_view key);
  Entry* Find(std::string_view key, std::size_t hash);
  Entry* Find(std::string_view key) { return Find(key, Hash(key)); }
  const Entry* Find(std::string_view key) const;
  Entry& Append(std::string_view key, std::size_t hash);
  void Compact();
  void Index(std::size_t position);

  ByteStore keys_;  // the bytes of the keys
  std::vector<Entry> entries_;
  std::size_t deleted_ = 0;
  // Open-addressed hash table of positions in entries_ plus one (0: a free slot), at most half
  // full; empty until entries_ passes kIndexFrom. A deleted entry's slot stays, passed over.
  std::vector<std::uint32_t> slots_;

  friend Result<Values> Parse(std::string_view query);
};

// A form written once, pair by pair, by a serializer. Its keys are nearly always new and come
// nearly in key order, so each pair is appended as it comes, without the look-up that a
// caller's Values::Set makes; the order, and a key written twice, are settled once, when the
// form is sealed (Encoded::Seal). The bytes of keys and values are copied into a few blocks.
class Builder {
 public:
  Builder() = default;
  Builder(Builder&&) noexcept = default;
  Builder& operator=(Builder&&) noexcept = default;

  // Makes `value` the only value of `key`, as Values::Set: whatever was written under `key`
  // before is dropped.
  void Set(std::string_view key, std::string_view value) { Write(key, value, false); }
  // Adds `value` to the values of `key`, as Values::Add.
  void Add(std::string_view key, std::string_view value) { Write(key, value, true); }
  // Writes every key of `form` with its values in order, each key replacing what was written
  // under it before (a hand-written encoder's form). The bytes are not copied: `form` is kept.
  void Adopt(Values form);
  bool empty() const { return pairs_.empty(); }

  // The pairs as Values, each key with its values in order (what a reader that looks values up
  // needs: the masking of secrets in an error text).
  Values ToValues() const;

 private:
  friend struct Encoded;
  struct Pair {
    std::string_view key, value;  // in bytes_
    bool add;                     // written by Add, else by Set
    bool same_key = false;        // settled: another value of the key of the pair before
  };
  void Write(std::string_view key, std::string_view value, bool add);
  // A request form has some dozens of pairs: room for them at once, not by doubling from one.
  void Reserve() {
    if (pairs_.capacity() == 0) pairs_.reserve(64);
  }
  // Sorts the pairs by key, a key's pairs in the order written, and drops those that a later
  // Set of their key replaced.
  void Settle();

  ByteStore bytes_{4096};  // the keys and values of a large request in one block
  std::vector<Pair> pairs_;
  std::vector<Values> adopted_;  // pairs_ point into their keys and values
};

// A form as the serializer built it, with the body it encoded to: a signer that finds the
// request body unchanged signs from the form instead of parsing the body back.
struct Encoded {
  Encoded() = default;
  // `sorted` points into `values`: a copy would point into the original.
  Encoded(const Encoded&) = delete;
  Encoded& operator=(const Encoded&) = delete;

  // Sorts `values` once and encodes them into `body`, keeping the sorted list: a signer then
  // copies each parameter's escaped text from the body instead of escaping it again.
  void Seal();
  // The same for the pairs a serializer wrote into `pairs`, which the form keeps (the spans'
  // keys point into it); `values` and `sorted` stay empty.
  void Seal(Builder pairs);
  // The values of the form: `values`, or those of the builder it was sealed from.
  Values Form() const;

  Values values;
  std::string body;
  // `values` in body order as Seal left them; empty for a form sealed by hand (the signer then
  // works from `values`) or from a builder. Valid while `values` is not changed.
  SortedForm sorted;
  // Where the pairs of each key stand in `body`, keys in body order; empty until sealed.
  std::vector<PairSpan> spans;
  // The pairs of a form sealed from a builder.
  Builder built;
};

// Parses "a=1&b=2" (the body or a query string). ";" as a separator or a malformed escape
// fails (the caller wraps it, e.g. "failed to parse query string: %w").
Result<Values> Parse(std::string_view query);

// Number texts of the query protocols.
std::string FormatBool(bool b);
std::string FormatInt(std::int64_t v);
// "NaN", "Infinity", "-Infinity"; else the shortest round-trip decimal without exponent.
std::string FormatFloat(double v);

class ObjectWriter;
class ArrayWriter;

// Writes one value under its full key.
class ValueWriter {
 public:
  ValueWriter(Values& form, std::string key) : form_(&form), key_(std::move(key)) {}
  void String(std::string_view v);
  void Boolean(bool v) { String(FormatBool(v)); }
  void Integer(std::int64_t v) { String(FormatInt(v)); }
  void Float(double v) { String(FormatFloat(v)); }
  ObjectWriter Object();
  // `member` "" gives flat lists (Key.1); "member" gives Key.member.1.
  ArrayWriter Array(std::string_view member = "");
  const std::string& key() const { return key_; }

 private:
  Values* form_;
  std::string key_;
};

class ObjectWriter {
 public:
  ObjectWriter(Values& form, std::string prefix) : form_(&form), prefix_(std::move(prefix)) {}
  // Member `name` under prefix + "." + name (or name at the top level).
  ValueWriter Key(std::string_view name) const;

 private:
  Values* form_;
  std::string prefix_;
};

// Writing the list sets its key with an empty value; the first element removes that again.
class ArrayWriter {
 public:
  ArrayWriter(Values& form, std::string key, std::string member);
  ValueWriter Value();

 private:
  Values* form_;
  std::string key_;
  std::string member_;
  int count_ = 0;
};

}  // namespace skelvane::sdk::form
