/*
 * Lays out hand-written record and operation descriptions as tables addressed by offsets and
 * indexes. Texts go into one string and are referred to by position; rows refer to nested records
 * and list or map operations by index. Table pointers are taken only once everything has been
 * added, because growth may move the storage. Each object then stores its distance to its own
 * tables, which is why it must stay where it was built.
 */
#include "sdk/runtime/shape/built_record.h"

namespace skelvane::sdk::shape {

// Returns a position, not a pointer, since later appends may reallocate the string. Into an empty
// string "Id" goes at 0 and the next text at 3, after the '\0'. An empty text still gets a
// position, unlike null.
std::uint32_t AppendText(std::string& texts, const char* text) {
  if (text == nullptr) return MemberRow::kNoText;
  const auto at = static_cast<std::uint32_t>(texts.size());
  texts += text;
  texts += '\0';
  return at;
}

BuiltRecord::BuiltRecord(const char* name, std::initializer_list<MemberSpec> members,
                         const OptOps* opt, bool validates)
    : RecordInfo{0, 0, 0, 0, validates} {
  name_at = Text(name);
  for (const MemberSpec& m : members) {
    MemberRow row{Text(m.name), Text(m.key), Text(m.element), Text(m.entry),    m.offset, m.kind,
                  m.elem,       m.flags,     m.location,      MemberRow::kNone, 0};
    // Nested records are kept by pointer, not copied, so they must outlive this one.
    if (m.record) {
      row.record = static_cast<std::uint16_t>(records_.size());
      records_.push_back(m.record);
    }
    // The index counts within the table of the member's kind: members list, map, list get ops 0, 0
    // and 1. The operations are copied, so a list or map member must come with a non-null pointer.
    if (m.kind == Kind::kList) {
      row.ops = static_cast<std::uint16_t>(lists_.size());
      lists_.push_back(*m.list);
    } else if (m.kind == Kind::kMap) {
      row.ops = static_cast<std::uint16_t>(maps_.size());
      maps_.push_back(*m.map);
    }
    rows_.push_back(row);
  }
  if (opt) {
    opt_at = 0;
    opts_.push_back(*opt);
  }
  // Must follow the last Text and push_back, or these pointers could be left dangling. The
  // distance stored below is record minus tables: tables 200 bytes into the object give -200.
  tables_ = {texts_.c_str(), rows_.data(), 0,       records_.data(), lists_.data(),
             maps_.data(),   opts_.data(), nullptr, nullptr};
  count = static_cast<std::uint32_t>(rows_.size());
  // The tables lie in this object, after the record: a negative distance.
  tables_at =
      static_cast<std::int32_t>(reinterpret_cast<const char*>(static_cast<RecordInfo*>(this)) -
                                reinterpret_cast<const char*>(&tables_));
}

BuiltOperation::BuiltOperation(const OperationSpec& spec)
    : OperationInfo{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, spec.validates, spec.reads},
      make_output_(spec.make_output),
      input_of_(spec.input_of) {
  name_at = Text(spec.name);
  action_at = Text(spec.action);
  result_wrapper_at = Text(spec.result_wrapper);
  secret_keys_at = Texts(spec.secret_keys);
  secret_key_count = static_cast<std::uint16_t>(spec.secret_keys.size());
  secret_elements_at = Texts(spec.secret_elements);
  secret_element_count = static_cast<std::uint16_t>(spec.secret_elements.size());
  http_method_at = Text(spec.http_method);
  http_uri_at = Text(spec.http_uri);
  payload_root_at = Text(spec.payload_root);
  http_code = spec.http_code;
  // Input is at index 0 and output at 1. Both are held by pointer and must outlive the operation.
  records_[0] = spec.input;
  records_[1] = spec.output;
  tables_ = {texts_.c_str(), nullptr, 0, records_, nullptr, nullptr, nullptr, nullptr, nullptr};
  family_ = {&tables_, &MakeOutput, &InputOf};
  // The family lies in this object, after the operation: a negative distance.
  family_at =
      static_cast<std::int32_t>(reinterpret_cast<const char*>(static_cast<OperationInfo*>(this)) -
                                reinterpret_cast<const char*>(&family_));
}

// The family table takes plain functions, so the object is recovered by a downcast. This holds
// because only a BuiltOperation points to a family with these functions.
std::any BuiltOperation::MakeOutput(const OperationInfo& op) {
  return static_cast<const BuiltOperation&>(op).make_output_();
}

const void* BuiltOperation::InputOf(const OperationInfo& op, const middleware::Params& params) {
  return static_cast<const BuiltOperation&>(op).input_of_(params);
}

// Stores the texts back to back and returns the start of the first: "Pw" and "Key" added at 10 lie
// at 10 and 13. Entries must not be null, since a null adds no text but is still in the count
// stored beside the position.
std::uint32_t BuiltOperation::Texts(const std::vector<const char*>& texts) {
  const auto at = static_cast<std::uint32_t>(texts_.size());
  for (const char* t : texts) Text(t);
  return at;
}

}  // namespace skelvane::sdk::shape
