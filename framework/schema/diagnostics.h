// Diagnostics: what a provider tells the user (errors and warnings), optionally pointing at the
// attribute of the configuration they concern.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "framework/cty/path.h"

namespace skelvane::schema {

enum class Severity { kError, kWarning };

struct Diagnostic {
  Severity severity = Severity::kError;
  std::string summary;
  std::string detail;
  // Empty when the diagnostic concerns the whole resource (or provider).
  cty::Path attribute_path;
  // An error of a call that may pass on its own (the provider's word: no answer, a throttle, a
  // server error, an unreadable answer): the framework's look that settles an unknown outcome
  // asks again, until its deadline. Never shown to the user, and no part of equality.
  bool may_pass = false;
  // The type of the object that the call's refusal says does not exist (the provider's word),
  // and the names its text quotes: where the create or update names an object of that type on an
  // attribute that no object holds, the framework points the error at that attribute and says how
  // to mend it. No part of equality.
  std::string missing_type{};
  std::vector<std::string> missing_names{};

  static Diagnostic Error(std::string summary, std::string detail = {}, cty::Path path = {}) {
    return {
        Severity::kError, std::move(summary), std::move(detail), std::move(path), false, {}, {}};
  }
  static Diagnostic Warning(std::string summary, std::string detail = {}, cty::Path path = {}) {
    return {
        Severity::kWarning, std::move(summary), std::move(detail), std::move(path), false, {}, {}};
  }
  bool IsError() const { return severity == Severity::kError; }
  friend bool operator==(const Diagnostic& a, const Diagnostic& b) {
    return a.severity == b.severity && a.summary == b.summary && a.detail == b.detail &&
           a.attribute_path == b.attribute_path;
  }
};

// An ordered list of diagnostics; a call failed when it holds at least one error.
class Diagnostics {
 public:
  Diagnostics() = default;
  Diagnostics(Diagnostic d) { items_.push_back(std::move(d)); }  // NOLINT: implicit on purpose

  void Add(Diagnostic d) { items_.push_back(std::move(d)); }
  void AddError(std::string summary, std::string detail = {}, cty::Path path = {}) {
    Add(Diagnostic::Error(std::move(summary), std::move(detail), std::move(path)));
  }
  void AddWarning(std::string summary, std::string detail = {}, cty::Path path = {}) {
    Add(Diagnostic::Warning(std::move(summary), std::move(detail), std::move(path)));
  }
  void Append(const Diagnostics& other) {
    items_.insert(items_.end(), other.items_.begin(), other.items_.end());
  }
  Diagnostics& operator+=(const Diagnostics& other) {
    Append(other);
    return *this;
  }

  bool HasError() const {
    for (const auto& d : items_) {
      if (d.IsError()) return true;
    }
    return false;
  }
  // Whether it holds an error and every error may pass on its own (Diagnostic::may_pass).
  bool ErrorsMayPass() const {
    bool error = false;
    for (const auto& d : items_) {
      if (!d.IsError()) continue;
      if (!d.may_pass) return false;
      error = true;
    }
    return error;
  }
  bool empty() const { return items_.empty(); }
  size_t size() const { return items_.size(); }
  const Diagnostic& operator[](size_t i) const { return items_[i]; }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  const std::vector<Diagnostic>& items() const { return items_; }

 private:
  std::vector<Diagnostic> items_;
};

// A diagnostics list with one error.
inline Diagnostics ErrorDiag(std::string summary, std::string detail = {}, cty::Path path = {}) {
  return Diagnostics(Diagnostic::Error(std::move(summary), std::move(detail), std::move(path)));
}

}  // namespace skelvane::schema
