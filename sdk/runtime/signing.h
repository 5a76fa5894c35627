// What every signing step shares: credentials retrieval, its error texts, handing the call's
// logger to the signer, and wrapping a step object as a pipeline step.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// Hands the masks the request's own credentials once it is signed: the access key ID and session
// token it was signed with, and its `signature`, or where the signer does not say it, every
// signing field's value it put on the request (the signature of its authorization header, or of
// its query, decoded). Each is kept with the call, beside those of its earlier attempts, so that
// every log and error of the call hides it by value, in whatever spelling an answer quotes it.
void HandToMasks(middleware::Call& call, std::string_view access_key_id,
                 std::string_view session_token, std::string_view signature = {});
// What the masks of a call hide by value: the credentials its signer handed them (each with its
// %-spellings, AddCredential), and the user information of the proxy settings the transport
// reads.
std::vector<std::string> CallCredentials(const middleware::Call& call);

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
