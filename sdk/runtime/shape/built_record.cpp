#include "sdk/runtime/shape/built_record.h"

namespace skelvane::sdk::shape {

BuiltRecord::BuiltRecord(const char* name, std::initializer_list<MemberSpec> members,
                         const OptOps* opt, bool validates)
    : RecordInfo{name, nullptr, 0, validates, nullptr, opt, nullptr, nullptr} {
  for (const MemberSpec& m : members) {
    MemberRow row{Text(m.name), Text(m.key), Text(m.element), Text(m.entry),    m.offset, m.kind,
                  m.elem,       m.flags,     m.location,      MemberRow::kNone, 0};
    if (m.record) {
      row.record = static_cast<std::uint16_t>(records_.size());
      records_.push_back(m.record);
    }
    if (m.kind == Kind::kList) {
      row.ops = static_cast<std::uint16_t>(lists_.size());
      lists_.push_back(m.list);
    } else if (m.kind == Kind::kMap) {
      row.ops = static_cast<std::uint16_t>(maps_.size());
      maps_.push_back(m.map);
    }
    rows_.push_back(row);
  }
  tables_ = {texts_.c_str(), records_.data(), lists_.data(), maps_.data()};
  rows = rows_.data();
  count = static_cast<std::uint32_t>(rows_.size());
  tables = &tables_;
}

std::uint32_t BuiltRecord::Text(const char* text) {
  if (text == nullptr) return MemberRow::kNoText;
  const auto at = static_cast<std::uint32_t>(texts_.size());
  texts_ += text;
  texts_ += '\0';
  return at;
}

}  // namespace skelvane::sdk::shape
