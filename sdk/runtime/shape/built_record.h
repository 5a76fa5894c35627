// Record and operation tables made at run time, for records and operations that no service model
// describes (tests and benchmarks of the walkers): their members, records and names are given
// directly, as the generator resolves them, and laid out as the generated tables are.
#pragma once

#include <any>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "sdk/runtime/shape/operation.h"
#include "sdk/runtime/shape/shape.h"

namespace skelvane::sdk::shape {

// Appends `text` and its '\0' to `texts` and returns where it starts; kNoText for null.
std::uint32_t AppendText(std::string& texts, const char* text);

// One member as written by hand: null names stay null (no such wire name).
struct MemberSpec {
  const char* name;
  const char* key;
  const char* element;
  const char* entry;
  std::uint32_t offset;
  Kind kind;
  Kind elem = Kind::kString;
  std::uint8_t flags = 0;
  Location location = Location::kBody;
  const RecordInfo* record = nullptr;
  const ListOps* list = nullptr;
  const MapOps* map = nullptr;
};

// A RecordInfo with its own rows and tables; neither copied nor moved, since its tables point
// into it.
class BuiltRecord : public RecordInfo {
 public:
  BuiltRecord(const char* name, std::initializer_list<MemberSpec> members,
              const OptOps* opt = nullptr, bool validates = false);
  BuiltRecord(const BuiltRecord&) = delete;
  BuiltRecord& operator=(const BuiltRecord&) = delete;

 private:
  std::uint32_t Text(const char* text) { return AppendText(texts_, text); }

  std::string texts_;
  std::vector<MemberRow> rows_;
  std::vector<const RecordInfo*> records_;
  std::vector<ListOps> lists_;
  std::vector<MapOps> maps_;
  std::vector<OptOps> opts_;
  ShapeTables tables_{};
};

// One operation as written by hand.
struct OperationSpec {
  const char* name = nullptr;
  const char* action = nullptr;
  const RecordInfo* input = nullptr;
  const RecordInfo* output = nullptr;
  bool validates = false;
  std::vector<const char*> secret_keys = {};
  std::vector<const char*> secret_elements = {};
  const char* result_wrapper = nullptr;
  std::any (*make_output)() = nullptr;
  const void* (*input_of)(const middleware::Params& params) = nullptr;
  const char* http_method = nullptr;
  const char* http_uri = nullptr;
  int http_code = 0;
  const char* payload_root = nullptr;
  bool reads = false;  // OperationInfo::reads
};

// An OperationInfo with its own texts and records; neither copied nor moved.
class BuiltOperation : public OperationInfo {
 public:
  explicit BuiltOperation(const OperationSpec& spec);
  BuiltOperation(const BuiltOperation&) = delete;
  BuiltOperation& operator=(const BuiltOperation&) = delete;

 private:
  std::uint32_t Text(const char* text) { return AppendText(texts_, text); }
  std::uint32_t Texts(const std::vector<const char*>& texts);
  static std::any MakeOutput(const OperationInfo& op);
  static const void* InputOf(const OperationInfo& op, const middleware::Params& params);

  std::string texts_;
  const RecordInfo* records_[2];
  ShapeTables tables_{};
  OperationFamily family_{};
  std::any (*make_output_)();
  const void* (*input_of_)(const middleware::Params& params);
};

}  // namespace skelvane::sdk::shape
