// What the generic pipeline code needs to know of one generated operation.
#pragma once

#include <any>
#include <memory>
#include <span>

#include "sdk/runtime/middleware.h"
#include "sdk/runtime/shape/shape.h"

namespace skelvane::sdk::shape {

struct OperationInfo {
  const char* name;    // client method and pipeline name
  const char* action;  // query protocols: the Action value
  const RecordInfo* input;
  const RecordInfo* output;
  bool validates;  // has the "OperationInputValidation" step
  // Wire names whose values never reach a log in the clear.
  std::span<const char* const> secret_keys;      // request form keys / JSON keys
  std::span<const char* const> secret_elements;  // response elements
  const char* result_wrapper;                    // query protocol: "<Op>Result", else null
  std::any (*make_output)();                     // a new, empty output record
  void* (*output_ptr)(std::any& output);         // the record inside
  // The input record when the pipeline holds this operation's input type, else null.
  const void* (*input_of)(const middleware::Params& params);
  // REST protocols: method, path template ("/hostedzone/{ZoneID}"), success status and the
  // root element of an XML request body; null / 0 for the query protocols.
  const char* http_method = nullptr;
  const char* http_uri = nullptr;
  int http_code = 0;
  const char* payload_root = nullptr;
};

// The output record travels in the call as a middleware::HeldOutput: no copy constructor, and
// no holder type per output record (both were a large share of the generated code's compile
// time). Make is per output type; Ptr is one function for all.
void* OutputRecord(std::any& output);
template <class T>
struct OutputOps {
  static std::any Make() { return std::any(middleware::HeldOutput::Make<T>()); }
  static void* Ptr(std::any& a) { return OutputRecord(a); }
};
template <class T>
const void* InputOf(const middleware::Params& p) {
  return p.As<T>();
}

}  // namespace skelvane::sdk::shape
