// Object bodies that are never held whole: GetObject can hand the object's bytes to a writer of
// the caller's as they arrive (PutObject and UploadPart always send the caller's Body as a
// stream over its bytes, without copying them).
#pragma once

#include "sdk/runtime/body.h"
#include "sdk/runtime/steps.h"
#include "sdk/service/storage/api_client.h"

namespace skelvane::sdk::storage {

// A per-call option of GetObject: a success answer's body goes to `writer` as it arrives, the
// output's Body stays absent and its other members are filled as usual. The object is never held
// in memory, so the limit on answers held in memory does not apply. An answer cut after bytes
// reached the writer fails the call without a retry (the writer holds a part of the object);
// error answers are read as usual and never reach the writer. `writer` must outlive the call.
// Other operations ignore it: those that read a document, or check a success answer for an
// error document, need the answer held.
inline OptionFn WithBodyWriter(BodyWriter& writer) {
  return [&writer](Options& o) {
    o.APIOptions.push_back(middleware::WriteAnswerBodyTo(writer, "GetObject"));
  };
}

}  // namespace skelvane::sdk::storage
