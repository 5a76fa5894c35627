#include "sdk/runtime/json.h"

#include <nlohmann/json.hpp>
#include <span>
#include <spanstream>

#include "sdk/runtime/strings.h"

namespace skelvane::sdk::json {

Result<nlohmann::json> Parse(std::string_view body) {
  try {
    return nlohmann::json::parse(body.begin(), body.end());
  } catch (const nlohmann::json::exception& e) {
    // The library reports errors by exception; they stop here.
    return std::unexpected(errors::New(e.what()));
  }
}

Result<nlohmann::json> ParseFirstValue(std::string_view body) {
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
