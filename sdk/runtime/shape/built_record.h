// A record table made at run time, for records that no service model describes (tests and
// benchmarks of the walkers): its members are given with their names and tables directly, as
// the generator resolves them, and the record lays them out as the generated tables do.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "sdk/runtime/shape/shape.h"

namespace skelvane::sdk::shape {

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

// A RecordInfo with its own rows and tables; neither copied nor moved, since its rows point
// into it.
class BuiltRecord : public RecordInfo {
 public:
  BuiltRecord(const char* name, std::initializer_list<MemberSpec> members,
              const OptOps* opt = nullptr, bool validates = false);
  BuiltRecord(const BuiltRecord&) = delete;
  BuiltRecord& operator=(const BuiltRecord&) = delete;

 private:
  std::uint32_t Text(const char* text);

  std::string texts_;
  std::vector<MemberRow> rows_;
  std::vector<const RecordInfo*> records_;
  std::vector<const ListOps*> lists_;
  std::vector<const MapOps*> maps_;
  ShapeTables tables_{};
};

}  // namespace skelvane::sdk::shape
