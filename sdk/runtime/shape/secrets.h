// The secrets of one call, and their masking wherever the call's texts go out: its logged request
// and answer, its error texts and the bytes kept with a failed decode. One mechanism for every
// protocol: a secret is masked by its name (a request key's name in an answer that holds it too,
// an answer element's name in a request) and by its value (what the request sent, wherever it
// comes back, however the body spells it).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/runtime/errors.h"
#include "sdk/runtime/form.h"
#include "sdk/runtime/shape/mask.h"
#include "sdk/runtime/shape/operation.h"

namespace skelvane::sdk::shape {

class Secrets {
 public:
  Secrets() = default;
  // `names`: wire names, request keys and answer elements alike; `values`: the texts to hide;
  // `sent`: the kind of the request that sent them (an answer may quote it as it was sent).
  // A value of several lines is hidden also as an XML reader reads it (CR LF and a lone CR as
  // LF) and line by line (an answer may quote one line of a key).
  Secrets(std::vector<const char*> names, std::vector<std::string> values,
          BodyKind sent = BodyKind::kText);

  // Of one call: the names are the operation's secret keys and elements, the service's and the
  // signing elements every answer is masked by (kSigningElements); the values are the texts of the
  // input's secret members (flagged secret, or keyed by a secret name) at any depth, those of the sent form (`form`, may be null) under a secret name, and the
  // request's own `credentials` (its signature, access key ID and session token, the proxy's user
  // information: signing::CallCredentials); `sent` as in the constructor.
  static Secrets Of(const OperationInfo& op, const void* input, const form::Values* form,
                    std::span<const char* const> service_keys,
                    std::span<const char* const> service_elements, BodyKind sent,
                    std::vector<std::string> credentials = {});

  bool empty() const { return names_.empty() && values_.empty(); }
  std::span<const char* const> names() const { return names_; }

  // A body: what stands under a secret name masked, then every secret value, in whatever
  // spelling the body gives it (references or escapes, which the masked part loses).
  std::string Body(std::string_view body, BodyKind kind) const;
  // A body as the log shows it, whole or cut at the log's bound: as Body() masks it, and its end
  // taken as a cut edge, so that the start of a value it ends with goes too.
  std::string LoggedBody(std::string_view body, BodyKind kind) const;
  // A text already read (an error message, a header): every secret value masked.
  std::string Text(std::string_view text) const;
  // `err` with every text of its chain masked as Text() masks it, and each snapshot as Body() of
  // `kind` masks a body.
  Error InError(const Error& err, BodyKind kind) const;

 private:
  std::vector<const char*> names_;
  std::vector<std::string> values_;  // longest first, so that a value holding another goes whole
  BodyKind sent_ = BodyKind::kText;
};

}  // namespace skelvane::sdk::shape
