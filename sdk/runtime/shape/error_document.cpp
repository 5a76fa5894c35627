#include "sdk/runtime/shape/error_document.h"

#include <nlohmann/json.hpp>
#include <string_view>

#include "sdk/runtime/strings.h"

namespace skelvane::sdk::shape {
namespace {

// The XML decoder matches elements ignoring case, the JSON decoder keys exactly.
bool HasElement(const RecordInfo& output, std::string_view element, bool fold) {
  for (const MemberInfo m : output.members()) {
    const char* e = m.element();
    if (e && (fold ? EqualFold(e, element) : element == e)) return true;
  }
  return false;
}

// Element names of the frame compare as the output decoder compares them, ignoring case: a body
// the decoder would read as an empty output is the error document it holds.
bool Named(const xml::Node& node, std::string_view name) {
  return EqualFold(node.LocalName(), name);
}

bool HasChild(const xml::Node& node, std::string_view name) {
  for (const xml::Node& child : node.Elements()) {
    if (Named(child, name)) return true;
  }
  return false;
}

}  // namespace

bool IsErrorDocument(const xml::Node& root, ErrorDocumentStyle style, const RecordInfo& output) {
  if (!root) return false;
  switch (style) {
    case ErrorDocumentStyle::kEc2Query: {
      if (HasElement(output, "Errors", true)) return false;
      // The error reader takes the last Errors/Error; any one marks the document.
      for (const xml::Node& child : root.Elements()) {
        if (Named(child, "Errors") && HasChild(child, "Error")) return true;
      }
      return false;
    }
    case ErrorDocumentStyle::kErrorResponse:
      return Named(root, "ErrorResponse") && HasChild(root, "Error") &&
             !HasElement(output, "Error", true);
    case ErrorDocumentStyle::kRestXml:
      return Named(root, "Error") && HasChild(root, "Code") && !HasElement(output, "Code", true);
  }
  return false;
}

bool IsJsonErrorDocument(const nlohmann::json& body, const RecordInfo& output) {
  if (!body.is_object() || body.empty()) return false;
  bool coded = false;
  for (const auto& [key, value] : body.items()) {
    const bool is_code = EqualFold(key, "code") || EqualFold(key, "__type");
    if (!is_code && !EqualFold(key, "message")) return false;
    if (HasElement(output, key, false)) return false;
    if (!value.is_null() && !value.is_string()) return false;
    if (is_code && value.is_string() && !value.get_ref<const std::string&>().empty()) {
      coded = true;
    }
  }
  return coded;
}

}  // namespace skelvane::sdk::shape
