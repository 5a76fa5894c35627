// Paths into values and the error type of this library.
//
// A Path is a list of steps from a root value: an attribute name (objects), a string key (maps)
// or an integer index (lists, tuples, and sets in their canonical order). Errors carry the path
// where they happened so that diagnostics can point at the attribute.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace skelvane::cty {

struct PathStep {
  enum class Kind : uint8_t { kAttr, kKey, kIndex };
  Kind kind = Kind::kAttr;
  std::string name;   // attribute name (kAttr) or map key (kKey)
  int64_t index = 0;  // kIndex

  static PathStep Attr(std::string_view name) { return {Kind::kAttr, std::string(name), 0}; }
  static PathStep Key(std::string_view key) { return {Kind::kKey, std::string(key), 0}; }
  static PathStep Index(int64_t i) { return {Kind::kIndex, {}, i}; }

  friend bool operator==(const PathStep&, const PathStep&) = default;
};

class Path {
 public:
  Path() = default;
  explicit Path(std::vector<PathStep> steps) : steps_(std::move(steps)) {}

  // Extended copies, for building paths while descending.
  Path Attr(std::string_view name) const;
  Path Key(std::string_view key) const;
  Path Index(int64_t i) const;
  Path Append(const PathStep& step) const;

  // In-place variants for walkers that push and pop as they go.
  void Push(PathStep step) { steps_.push_back(std::move(step)); }
  void Pop() { steps_.pop_back(); }

  const std::vector<PathStep>& steps() const { return steps_; }
  bool empty() const { return steps_.empty(); }
  size_t size() const { return steps_.size(); }
  const PathStep& operator[](size_t i) const { return steps_[i]; }

  // The form users read in messages: "network_interface.0.network_id" (attribute names, indexes
  // and map keys joined with dots). Empty for the root.
  std::string String() const;

  // True when `prefix` is a leading part of this path (or equal to it).
  bool HasPrefix(const Path& prefix) const;

  friend bool operator==(const Path&, const Path&) = default;

 private:
  std::vector<PathStep> steps_;
};

// An error from decoding, encoding or converting a value: a message and where it happened.
struct Error {
  std::string message;
  Path path;

  Error() = default;
  explicit Error(std::string msg, Path p = {}) : message(std::move(msg)), path(std::move(p)) {}

  // "message" at the root, else "path: message" (path in its user form).
  std::string String() const;
};

}  // namespace skelvane::cty
