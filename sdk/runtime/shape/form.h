// The form (query-string) body of the query protocols, and the walker that writes a record
// into it through its member table.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "sdk/runtime/shape/shape.h"

namespace skelvane::sdk::shape {

// Key -> one value; writing a key replaces its value. Renders with the keys in ascending byte
// order, each pair escaped as a query component.
class FormWriter {
 public:
  void Set(std::string key, std::string value) { values_[std::move(key)] = std::move(value); }
  void Remove(const std::string& key) { values_.erase(key); }
  const std::map<std::string, std::string>& values() const { return values_; }
  std::string Render() const;

 private:
  std::map<std::string, std::string> values_;
};

// Letters, digits and "-_.~" stay, a blank becomes "+", every other byte "%XX".
void AppendQueryEscaped(std::string& out, std::string_view text);

// How lists are keyed: the computing style numbers entries right behind the key (K.1); the
// query protocol puts the entry name between (K.member.1) unless the list is flattened.
enum class FormStyle { kEc2Query, kQuery };

// Writes the present members of `record` under `prefix` ("" at the top level). Never fails.
void EncodeForm(const RecordInfo& info, const void* record, FormWriter& form,
                const std::string& prefix, FormStyle style);

// Scalar texts shared by the encoders: "true"/"false", decimal integers, shortest floats
// without exponent ("NaN", "Infinity", "-Infinity").
std::string FormatDouble(double v);
std::string FormatFloat(float v);
std::string FormatTimestamp(const Timestamp& t);  // 2024-01-02T03:04:05Z (fraction when set)

}  // namespace skelvane::sdk::shape
