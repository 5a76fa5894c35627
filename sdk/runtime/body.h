// Bodies that are not held as one string: a request body read as it goes out, and a writer that
// takes an answer's bytes as they arrive.
//
// Small bodies (forms, JSON and XML documents) stay strings in HttpRequest::Body: signers re-read
// them and they cost nothing to hold. An object's bytes may be large, so they travel as a
// BodyReader over the caller's own buffer, and an object read may go to a BodyWriter instead of
// into memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "sdk/runtime/errors.h"

namespace skelvane::sdk {

// A request body read front to back, as often as needed: its size is known before it is sent,
// and it goes back to its start for every new reading (payload hash, retry, redirect).
class BodyReader {
 public:
  virtual ~BodyReader() = default;
  // The body's length in bytes.
  virtual std::int64_t Size() const = 0;
  // Copies up to out.size() bytes from the current position into `out`; 0 once at the end.
  virtual Result<std::size_t> Read(std::span<char> out) = 0;
  // Back to the first byte.
  virtual Status Rewind() = 0;
};

// A reader over the caller's bytes where they lie, never copied: they must stay unchanged and
// alive as long as the reader is used (for the operations, the call's input outlives the call).
std::shared_ptr<BodyReader> ReadBytes(std::string_view bytes);

// Takes the bytes of an answer body, in order, as they arrive. A failed Write ends the exchange
// with its error.
class BodyWriter {
 public:
  virtual ~BodyWriter() = default;
  virtual Status Write(std::string_view bytes) = 0;
};

// The SHA-256 digest (raw bytes) of the whole body, read from its start; the body is rewound
// afterwards, ready to be sent.
Result<std::string> Sha256Of(BodyReader& body);

}  // namespace skelvane::sdk
