// Path expressions over records (the subset the waiters use) and the waiter acceptors.
//
// Supported: field names, "a.b", flatten projections "a[]", wildcard projections "a[*]",
// indexes "a[0]", "length(...)", comparisons == != < <= > >= with `json` or 'raw' literals,
// "&&", "||", "!", parentheses and "@". Results follow the path language: a field that is absent
// is null, a projection leaves out null results, and a list member is always a list (empty when
// absent or present without entries).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/runtime/errors.h"
#include "sdk/runtime/shape/shape.h"

namespace skelvane::sdk::shape {

struct PathValue {
  enum class Type { kNull, kBool, kNumber, kString, kList, kRecord };
  Type type = Type::kNull;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<PathValue> list;
  const RecordInfo* record = nullptr;
  const void* ptr = nullptr;

  // Type name for messages ("string", "bool", "float64", "[]interface {}", "<nil>", ...).
  std::string TypeName() const;
};

PathValue RecordValue(const RecordInfo& info, const void* record);

// Evaluates `expr` against the record; syntax errors and invalid function arguments fail.
Result<PathValue> EvaluatePath(std::string_view expr, const PathValue& root);

// One acceptor of a waiter, as the generator writes it.
struct Acceptor {
  enum class State { kSuccess, kFailure, kRetry };
  enum class Matcher { kPath, kPathAll, kPathAny, kError, kStatus };
  enum class Expect { kString, kBool, kNumber };
  State state;
  Matcher matcher;
  const char* path;      // path matchers
  const char* expected;  // text, "true"/"false", a number or an error code
  Expect expect;
};

// "the answer holds no <element> element" when `record` (an answer) lacks its list member
// `name`; nullopt when it has it, or when `record` or `name` is null.
std::optional<Error> MissingList(const RecordInfo& info, const void* record, const char* name);

// Runs the acceptors in order on one poll's result (output null when the poll failed) and says
// whether to poll again (true), stop with success (false), or fail (error).
Result<bool> RunAcceptors(std::span<const Acceptor> acceptors, const RecordInfo& output_info,
                          const void* output, const Error* err);

// Whether an error or status acceptor of `acceptors` matches the failed poll's `err`: the
// waiter has its own word on it.
bool MatchesErrorAcceptor(std::span<const Acceptor> acceptors, const Error& err);

}  // namespace skelvane::sdk::shape
