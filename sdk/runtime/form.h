// Form (query-string) encoding: escaping, an ordered form, and the nested-key writers of the
// query protocols ("NetworkInterface.1.NetworkId", "AvailabilityZones.member.1").
#pragma once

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

// A form's keys sorted by bytes (the wire order), each with its values in order.
using SortedForm = std::vector<std::pair<std::string_view, const std::vector<std::string>*>>;

// "a=1&b=x+y" from a sorted form: every value of a key in order, escaped with "+".
std::string EncodeSorted(const SortedForm& sorted);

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
  const std::vector<std::string>* Get(std::string_view key) const;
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
  // The bytes of the keys, in blocks that never move (entries point into them): a form of some
  // dozens of keys takes a few blocks instead of an allocation per key.
  class KeyStore {
   public:
    KeyStore() = default;
    KeyStore(KeyStore&& other) noexcept;
    KeyStore& operator=(KeyStore&& other) noexcept;
    std::string_view Keep(std::string_view key);

   private:
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* at_ = nullptr;  // the free end of the last block
    std::size_t left_ = 0;
    std::size_t next_size_ = 512;
  };

  struct Entry {
    std::string_view key;  // in keys_
    std::vector<std::string> values;
    std::size_t hash = 0;  // of `key`, so that growing the index hashes no key again
    bool deleted = false;  // Del leaves a gap: positions in the index stay valid
  };
  // A short form is searched in place; past this many entries an index keeps lookups (and so
  // parsing and building a form of many keys) linear overall.
  static constexpr std::size_t kIndexFrom = 16;

  static std::size_t Hash(std::string_view key) { return std::hash<std::string_view>{}(key); }
  Entry* Find(std::string_view key, std::size_t hash);
  Entry* Find(std::string_view key) { return Find(key, Hash(key)); }
  const Entry* Find(std::string_view key) const;
  Entry& Append(std::string_view key, std::size_t hash);
  void Compact();
  void Index(std::size_t position);

  KeyStore keys_;
  std::vector<Entry> entries_;
  std::size_t deleted_ = 0;
  // Open-addressed hash table of positions in entries_ plus one (0: a free slot), at most half
  // full; empty until entries_ passes kIndexFrom. A deleted entry's slot stays, passed over.
  std::vector<std::uint32_t> slots_;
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

  Values values;
  std::string body;
  // `values` in body order as Seal left them; empty for a form sealed by hand (the signer then
  // works from `values`). Valid while `values` is not changed.
  SortedForm sorted;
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
