/*
 * Builds, prints and compares paths; the const builders all go through Append, which copies the
 * steps and leaves the original path unchanged.
 */
#include "framework/cty/path.h"

namespace skelvane::cty {

Path Path::Attr(std::string_view name) const {
  return Append(PathStep::Attr(name));
}
Path Path::Key(std::string_view key) const {
  return Append(PathStep::Key(key));
}
Path Path::Index(int64_t i) const {
  return Append(PathStep::Index(i));
}

Path Path::Append(const PathStep& step) const {
  Path p;
  p.steps_.reserve(steps_.size() + 1);
  p.steps_ = steps_;
  p.steps_.push_back(step);
  return p;
}

std::string Path::String() const {
  std::string out;
  for (const PathStep& s : steps_) {
    if (!out.empty()) out += '.';
    if (s.kind == PathStep::Kind::kIndex) {
      out += std::to_string(s.index);
    } else {
      out += s.name;
    }
  }
  return out;
}

// The length check keeps the loop within both lists. Steps match on kind as well as content, so
// attribute "a" is not a prefix of map key "a".
bool Path::HasPrefix(const Path& prefix) const {
  if (prefix.steps_.size() > steps_.size()) return false;
  for (size_t i = 0; i < prefix.steps_.size(); ++i) {
    if (!(prefix.steps_[i] == steps_[i])) return false;
  }
  return true;
}

std::string Error::String() const {
  if (path.empty()) return message;
  return path.String() + ": " + message;
}

}  // namespace skelvane::cty
