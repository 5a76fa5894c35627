// What the DevOps resource types share: the name checks, the form of their own attribute checks,
// the plan of a resource whose ID is its name, and the steps every type takes alike (the ID from
// a create answer, the read's not-found test, the two kinds of wait). Header only, so that each
// type's package stays one source file.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <expected>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/context.h"
#include "framework/schema/diagnostics.h"
#include "framework/schema/resource_data.h"
#include "framework/schema/retry.h"
#include "framework/schema/schema.h"
#include "framework/schema/validators.h"
#include "provider/skelvane/client/client.h"
#include "provider/skelvane/client/steps.h"
#include "sdk/runtime/errors.h"

namespace skelvane::provider::devops {

inline constexpr std::string_view kNamePattern = "^[0-9a-zA-Z\\-]+$";
inline constexpr std::string_view kName30Message =
    "Enter a name within 1-30 alphanumeric lowercase characters and hyphens. Hyphens cannot be "
    "used at the beginning or end.";
inline constexpr std::string_view kName63Message =
    "Enter a name within 1-63 alphanumeric lowercase characters and hyphens. Hyphens cannot be "
    "used at the beginning or end.";

// A name the service takes: 1 to 30 (instance IDs) or 1 to 63 bytes (group and rule names) of
// letters, digits and hyphens; both checks report.
inline schema::ValidateFunc NameCheck(int max) {
  return schema::All({schema::StringLenBetween(1, max),
                      schema::StringMatch(
                          kNamePattern, std::string(max == 30 ? kName30Message : kName63Message))});
}

// The form of the DevOps types' own checks: the summary "wrong value", the message as detail.
inline schema::Diagnostics WrongValue(std::string detail) {
  return schema::ErrorDiag("wrong value", std::move(detail));
}

// The wait limits of the DevOps types (the callback's deadline may end a wait sooner).
inline constexpr std::chrono::seconds kRunningLimit{3600};
inline constexpr std::chrono::seconds kSettleLimit{200};

// Ends a create: the ID is the object's key in the answer (`key`, absent when the answer lacks the
// object). The key is chosen before the call (`known_id`): a lost answer keeps it so that
// Terraform taints the resource instead of losing the object, a refusal keeps nothing, and an
// answer without the object keeps it too (the object was made). `thing` names it with its
// article ("a DevOps backup rule"), `noun` without ("backup rule").
template <class Out>
schema::Diagnostics TakeCreated(schema::ResourceData& d, const std::string& known_id,
                                const sdk::Result<Out>& out, const std::optional<std::string>* key,
                                std::string_view thing, std::string_view noun) {
  if (!out) {
    return CreateErrorDiag(d, known_id, out.error(), "failed to create {}: {}", thing);
  }
  if (key == nullptr || !*key || (*key)->empty()) {
    d.SetId(known_id);
    return schema::ErrorDiag(
        fmt::format("failed to create {}: the answer names no {}", thing, noun));
  }
  d.SetId(**key);
  return {};
}

// Ends a read: the type's not-found code clears the ID without a diagnostic, any other failure
// gives `failed` ("failed to read a DevOps instance: ") with the cause (marked where it may pass,
// MayPass); `flatten` writes the answer, its error becomes the summary as it is.
template <class Out, class Flatten>
schema::Diagnostics ReadInto(schema::ResourceData& d, const sdk::Result<Out>& out,
                             std::string_view not_found, std::string_view failed, Flatten flatten) {
  if (!out) {
    if (HasApiCode(out.error(), not_found)) {
      d.SetId("");
      return {};
    }
    schema::Diagnostic diag =
        schema::Diagnostic::Error(fmt::format("{}{}", failed, out.error().message()));
    diag.may_pass = MayPass(out.error());
    return diag;
  }
  if (auto r = flatten(d, &*out); !r) return schema::ErrorDiag(r.error());
  return {};
}

// Polls `get` (a call returning a Result) until `ready` of its answer gives no message; a refused
// call ends the wait at once, a transient failure (no answer, a server error, a throttle) polls
// again (PollFailure). The type's not-found code (`not_found`) ends it at once too, saying that
// the object is gone (GoneText). The last message is the error when time runs out.
template <class Get, class Ready>
std::expected<void, std::string> WaitUntil(const Context& ctx, std::chrono::seconds limit,
                                           std::string_view not_found, Get get, Ready ready) {
  auto done = schema::RetryContext(ctx, limit, [&]() -> schema::RetryResult {
    auto out = get();
    if (!out && HasApiCode(out.error(), not_found)) {
      return std::unexpected(schema::RetryError::NonRetryable(GoneText(out.error())));
    }
    if (!out) return std::unexpected(PollFailure(out.error(), out.error().message()));
    if (std::optional<std::string> again = ready(*out)) {
      return std::unexpected(schema::RetryError::Retryable(std::move(*again)));
    }
    return {};
  });
  if (!done) return std::unexpected(done.error().message());
  return {};
}

// Polls `get` until it fails with `not_found`; an answer polls again until the limit with
// `still_there`, a failure that may pass (PollFailure) with `read_failed` and its cause, and a
// refusal for good ends the wait with them at once.
template <class Get>
std::expected<void, std::string> WaitUntilGone(const Context& ctx, Get get,
                                               std::string_view not_found,
                                               std::string_view still_there,
                                               std::string_view read_failed) {
  auto done = schema::RetryContext(ctx, kSettleLimit, [&]() -> schema::RetryResult {
    auto out = get();
    if (out) return std::unexpected(schema::RetryError::Retryable(std::string(still_there)));
    if (HasApiCode(out.error(), not_found)) return {};
    return std::unexpected(
        PollFailure(out.error(), fmt::format("{}{}", read_failed, out.error().message())));
  });
  if (!done) return std::unexpected(done.error().message());
  return {};
}

// A call on an object that a run cut short may have left changing or on its way out, in one of
// its kind's passing states (`kind`, client/passing.h): a change waits with `running` until it can
// go; a delete (`deleting`) does too, and waits with `gone` for an object on its way out, which
// then needs nothing sent. `state` is the object's state as the cloud reports it.
struct Waits {
  std::function<std::expected<void, std::string>()> running;
  std::string_view running_failed;  // the running-wait's message, before its cause
  std::function<std::expected<void, std::string>()> gone;
  std::string_view gone_failed;  // the gone-wait's message, before its cause
};
inline std::expected<Passed, schema::Diagnostics> WaitOutState(std::string_view state,
                                                               const passing::Kind& kind,
                                                               bool deleting, const Waits& waits) {
  const passing::State* passing_state = kind.Find(state);
  if (passing_state == nullptr) return Passed::kReady;
  const bool gone = passing_state->leads_to == passing::kEnd;
  if (gone && !deleting) return Passed::kReady;
  if (auto r = gone ? waits.gone() : waits.running(); !r) {
    return std::unexpected(schema::ErrorDiag(
        fmt::format("{}{}", gone ? waits.gone_failed : waits.running_failed, r.error())));
  }
  return gone ? Passed::kGone : Passed::kReady;
}

}  // namespace skelvane::provider::devops
