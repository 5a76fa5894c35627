// The memory that the lists and maps decoded from one answer may take, shared by the XML and
// JSON decoders: an answer of many empty entries fails clearly instead of taking many times its
// size.
#pragma once

#include <cstddef>

#include "sdk/runtime/errors.h"

namespace skelvane::sdk::shape {

// What the entries of the lists and maps decoded from an answer of `input_size` bytes may take
// in memory: a generous multiple of the answer, plus an allowance that any small answer fits.
inline constexpr std::size_t kDecodeAllowance = std::size_t{64} << 20;
inline constexpr std::size_t kDecodeBytesPerInputByte = 4;
std::size_t DecodeBudget(std::size_t input_size);

// The budget of one answer, counted down as entries are made.
class EntryBudget {
 public:
  explicit EntryBudget(std::size_t input_size) : left_(DecodeBudget(input_size)) {}
  // Takes the room of `entries` entries of `entry_size` bytes, or fails when it is not left.
  // Inline: it runs for every list element of an answer.
  Status Take(std::size_t entries, std::size_t entry_size) {
    std::size_t bytes = 0;
    if (__builtin_mul_overflow(entries, entry_size, &bytes) || bytes > left_) return TooMany();
    left_ -= bytes;
    return {};
  }

 private:
  static Status TooMany();
  std::size_t left_;
};

}  // namespace skelvane::sdk::shape
