// What the generic pipeline code needs to know of one generated operation.
#pragma once

#include <any>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <span>

#include "sdk/runtime/middleware.h"
#include "sdk/runtime/shape/shape.h"

namespace skelvane::sdk::shape {

// `count` texts laid end to end in one block, each ending in '\0' ("a\0" "b\0"), read one by one.
class TextList {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = const char*;
    using difference_type = std::ptrdiff_t;
    using pointer = const char* const*;
    using reference = const char*;

    iterator() = default;
    iterator(const char* at, std::size_t left) : at_(at), left_(left) {}
    const char* operator*() const { return at_; }
    iterator& operator++() {
      at_ += std::strlen(at_) + 1;
      --left_;
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++*this;
      return old;
    }
    bool operator==(const iterator& o) const { return left_ == o.left_; }

   private:
    const char* at_ = nullptr;
    std::size_t left_ = 0;
  };

  TextList() = default;
  TextList(const char* block, std::size_t count) : block_(block), count_(count) {}
  iterator begin() const { return {block_, count_}; }
  iterator end() const { return {}; }
  bool empty() const { return count_ == 0; }
  std::size_t size() const { return count_; }

 private:
  const char* block_ = nullptr;
  std::size_t count_ = 0;
};

struct OperationInfo;

// What the operations of one generated unit share: the unit's tables, and the functions of the
// operations' types, each of which picks the operation's type by its place in the unit.
struct OperationFamily {
  const ShapeTables* tables;
  std::any (*make_output)(const OperationInfo& op);
  const void* (*input_of)(const OperationInfo& op, const middleware::Params& params);
};

// One operation: its names as offsets into its unit's texts, its records as indices into the
// unit's records. A generated operation lies in its unit's OperationUnit, after what the unit's
// operations share, and finds it by its distance: it holds no pointer for the loader to relocate.
struct OperationInfo {
  static constexpr std::uint32_t kNoText = UINT32_MAX;

  std::int32_t family_at;           // bytes from the unit's OperationFamily to this operation
  std::uint16_t index;              // its place among the unit's operations
  std::uint32_t name_at;            // client method and pipeline name
  std::uint32_t action_at;          // query protocols: the Action value
  std::uint32_t result_wrapper_at;  // query protocol: "<Op>Result", else kNoText
  // Wire names whose values never reach a log in the clear: request form keys / JSON keys and
  // response elements, each a block of texts.
  std::uint32_t secret_keys_at;
  std::uint32_t secret_elements_at;
  std::uint16_t secret_key_count;
  std::uint16_t secret_element_count;
  std::uint16_t input_at;  // in tables().records
  std::uint16_t output_at;
  bool validates;  // has the "OperationInputValidation" step
  // Only reads (a describe, list, get or head, or as the model says): its requests change no
  // state, so a stop ends them at once; any other operation's are writes (RequestEffect).
  bool reads = false;
  // REST protocols: method, path template ("/hostedzone/{ZoneID}"), success status and the
  // root element of an XML request body; kNoText / 0 for the query protocols.
  std::uint32_t http_method_at = kNoText;
  std::uint32_t http_uri_at = kNoText;
  std::uint32_t payload_root_at = kNoText;
  int http_code = 0;

  const OperationFamily& family() const {
    return *reinterpret_cast<const OperationFamily*>(reinterpret_cast<const char*>(this) -
                                                     family_at);
  }
  const ShapeTables& tables() const { return *family().tables; }
  std::any make_output() const { return family().make_output(*this); }  // a new, empty output
  // The input record when the pipeline holds this operation's input type, else null.
  const void* input_of(const middleware::Params& params) const {
    return family().input_of(*this, params);
  }

  const char* name() const { return Text(name_at); }
  const char* action() const { return Text(action_at); }
  const char* result_wrapper() const { return Text(result_wrapper_at); }  // or null
  const RecordInfo* input() const { return tables().record(input_at); }
  const RecordInfo* output() const { return tables().record(output_at); }
  TextList secret_keys() const { return {Text(secret_keys_at), secret_key_count}; }
  TextList secret_elements() const { return {Text(secret_elements_at), secret_element_count}; }
  const char* http_method() const { return Text(http_method_at); }    // or null
  const char* http_uri() const { return Text(http_uri_at); }          // or null
  const char* payload_root() const { return Text(payload_root_at); }  // or null

 private:
  const char* Text(std::uint32_t at) const { return at == kNoText ? nullptr : tables().texts + at; }
};

// A generated unit's operations after what they share, as one object.
template <std::size_t N>
struct OperationUnit {
  OperationFamily family;
  OperationInfo operations[N];

  // OperationInfo::family_at of operations[i].
  static constexpr std::int32_t FamilyAt(std::size_t i) {
    return static_cast<std::int32_t>(sizeof(OperationFamily) + i * sizeof(OperationInfo));
  }
};
static_assert(offsetof(OperationUnit<2>, operations) == sizeof(OperationFamily));

// The output record travels in the call as a middleware::HeldOutput: no copy constructor, and
// no holder type per output record (both were a large share of the generated code's compile
// time). Make is per output type; OutputRecord is one function for all.
void* OutputRecord(std::any& output);
template <class T>
struct OutputOps {
  static std::any Make() { return std::any(middleware::HeldOutput::Make<T>()); }
};
template <class T>
const void* InputOf(const middleware::Params& p) {
  return p.As<T>();
}

}  // namespace skelvane::sdk::shape
