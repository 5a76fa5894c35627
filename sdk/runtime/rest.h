// REST binding encoder: path labels, query values and headers of a REST request.
#pragma once

#include <string>
#include <string_view>

#include "sdk/runtime/errors.h"
#include "sdk/runtime/form.h"
#include "sdk/runtime/http.h"

namespace skelvane::sdk::rest {

// Escapes one path segment (letters, digits, "-_.~" stay); greedy labels keep "/".
std::string EscapePath(std::string_view s, bool keep_slash);

class Encoder {
 public:
  // From the request's path, query (parsed; a bad one fails "failed to parse query string: %w")
  // and headers (copied).
  static Result<Encoder> From(const HttpRequest& req);

  // Replaces "{name}" (or "{name+}", keeping "/") in the path; an empty value fails
  // "input member %s must not be empty" ... or when the label is missing, "label not found".
  Status SetURI(std::string_view name, std::string_view value);
  void SetQuery(std::string_view key, std::string value) { query_.Set(key, std::move(value)); }
  void AddQuery(std::string_view key, std::string value) { query_.Add(key, std::move(value)); }
  void SetHeader(std::string_view key, std::string value) { headers_.Set(key, std::move(value)); }
  void AddHeader(std::string_view key, std::string value) { headers_.Add(key, std::move(value)); }
  Headers& headers() { return headers_; }

  // Writes path, escaped path, sorted query and headers into `req`; a "Content-Length" header
  // moves into the content length (a non-number fails).
  Status Encode(HttpRequest& req) const;

 private:
  std::string path_;
  std::string raw_path_;
  form::Values query_;
  Headers headers_;
};

}  // namespace skelvane::sdk::rest
