#include "sdk/runtime/json.h"

#include <nlohmann/json.hpp>
#include <span>
#include <spanstream>

#include "sdk/runtime/strings.h"

namespace skelvane::sdk::json {

namespace {

// Where the first value of `body` opens an array or object deeper than kMaxDepth, or npos: one
// pass over the bytes, strings passed over. The parser keeps its own stack on the heap, but the
// tree it builds would not be safe to walk.
std::size_t TooDeepAt(std::string_view body) {
  std::size_t depth = 0;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (depth == 0 && c != '[' && c != '{') {
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
      return std::string_view::npos;  // a first value that is no array or object
    }
    if (c == '"') {
      for (++i; i < body.size() && body[i] != '"'; ++i) {
        if (body[i] == '\\') ++i;
      }
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) return i;
    } else if ((c == ']' || c == '}') && --depth == 0) {
      return std::string_view::npos;  // the first value ends
    }
  }
  return std::string_view::npos;
}

Status DepthBounded(std::string_view body) {
  // The parser passes over a byte order mark before the value.
  const std::size_t bom = body.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  if (const std::size_t at = TooDeepAt(body.substr(bom)); at != std::string_view::npos) {
    return std::unexpected(errors::New("syntax error at byte " + std::to_string(bom + at + 1) +
                                       ": arrays and objects nested deeper than " +
                                       std::to_string(kMaxDepth)));
  }
  return {};
}

}  // namespace

Result<nlohmann::json> Parse(std::string_view body) {
  if (auto s = DepthBounded(body); !s) return std::unexpected(s.error());
  try {
    return nlohmann::json::parse(body.begin(), body.end());
  } catch (const nlohmann::json::exception& e) {
    // The library reports errors by exception; they stop here.
    return std::unexpected(errors::New(e.what()));
  }
}

Result<nlohmann::json> ParseFirstValue(std::string_view body) {
  if (auto s = DepthBounded(body); !s) return std::unexpected(s.error());
  try {
    // Reading from a stream stops after the first value instead of insisting on the end.
    std::ispanstream in(std::span<const char>(body.data(), body.size()));
    nlohmann::json out;
    in >> out;
    return out;
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(errors::New(e.what()));
  }
}

std::string ValueText(const nlohmann::json& value) {
  constexpr std::size_t kShortText = 64;
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    return text.size() <= kShortText ? text : "string";
  }
  // An empty array or object shows all it holds; any other only its kind.
  if (!value.is_structured() || value.empty()) return value.dump();
  return value.type_name();
}

std::string SanitizeErrorCode(std::string_view code) {
  code = code.substr(0, code.find(':'));
  if (auto hash = code.find('#'); hash != std::string_view::npos) code = code.substr(hash + 1);
  return std::string(code);
}

Result<ErrorDocument> ReadErrorDocument(std::string_view body) {
  const auto first = body.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return ErrorDocument{};
  auto doc = ParseFirstValue(body);
  if (!doc) return std::unexpected(doc.error());
  if (doc->is_null()) return ErrorDocument{};
  if (!doc->is_object()) {
    return std::unexpected(errors::New("unexpected JSON type " + std::string(doc->type_name())));
  }
  std::string code, type, message;
  for (const auto& [key, value] : doc->items()) {
    std::string* field = EqualFold(key, "code")      ? &code
                         : EqualFold(key, "__type")  ? &type
                         : EqualFold(key, "message") ? &message
                                                     : nullptr;
    if (!field || value.is_null()) continue;
    if (!value.is_string()) {
      return std::unexpected(errors::New("expected " + key + " to be a string, got " +
                                         std::string(value.type_name())));
    }
    *field = value.get<std::string>();
  }
  ErrorDocument out;
  out.Code = code.empty() ? type : code;
  if (!out.Code.empty()) out.Code = SanitizeErrorCode(out.Code);
  out.Message = std::move(message);
  return out;
}

}  // namespace skelvane::sdk::json
