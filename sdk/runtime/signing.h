// What every signing step shares: credentials retrieval, its error texts, handing the call's
// logger to the signer, and wrapping a step object as a pipeline step.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "sdk/runtime/credentials.h"
#include "sdk/runtime/middleware.h"

namespace skelvane::sdk::signing {

// "failed to sign request: %v" around `cause`.
Error Failure(Error cause);
// "failed to sign request: failed to sign http request, %w".
Error SignFailure(Error cause);

// The call's credentials, or the failure "failed to retrieve credentials: %w".
Result<std::shared_ptr<const Credentials>> Retrieve(const middleware::Call& call,
                                                    const CredentialsProvider& provider);

// An option function giving the signer the call's logger and the step's log switch.
template <class Options>
auto CallLogging(const middleware::Call& call, bool log_signing) {
  return [logger = middleware::GetLogger(call), log_signing](Options& o) {
    o.Logger = logger;
    o.LogSigning = log_signing;
  };
}

// The escaped request path escaped once more, byte by byte: letters, digits and "-._~/" stay,
// every other byte becomes "%XX" (so "%" itself becomes "%25").
std::string EscapeURIPath(std::string_view path);

// A pipeline step that runs `m.HandleFinalize`; `m` is copied into the step.
template <class M>
middleware::Step StepOf(const M& m) {
  return middleware::Step(M::ID(), [m](middleware::Call& call, const middleware::Next& next) {
    return m.HandleFinalize(call, next);
  });
}

}  // namespace skelvane::sdk::signing
