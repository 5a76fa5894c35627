// JSON bodies and REST bindings of records through their member tables (REST-JSON services).
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "sdk/runtime/errors.h"
#include "sdk/runtime/http.h"
#include "sdk/runtime/shape/operation.h"
#include "sdk/runtime/shape/shape.h"

namespace skelvane::sdk::shape {

// The present body members of `record` as one JSON object under their keys: texts, numbers,
// booleans, nested objects, arrays (a present, empty list is []); enumerations only when not
// empty; timestamps as ISO 8601 texts.
nlohmann::json EncodeJson(const RecordInfo& info, const void* record);

// Fills `record` from a JSON object: keys matched exactly by the members' element names,
// unknown keys skipped, null leaves a member absent. A value of the wrong JSON type, or a
// number outside its member's range, fails. `input_size` is the size of the body the value was
// read from: list and map entries beyond its budget fail, as in the XML decoder.
Status DecodeJson(const RecordInfo& info, void* record, const nlohmann::json& value,
                  std::size_t input_size = 0);

// The REST binding of an input: method, the path template joined onto the endpoint's path with
// its labels filled, query-string and header members. A label member that is absent or empty
// fails "input member %s must not be empty".
Status BindRest(const OperationInfo& op, const void* input, HttpRequest& req);

}  // namespace skelvane::sdk::shape
