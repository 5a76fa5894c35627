/*
 * Waits for a runner to reach RUNNING by handing a single-poll function to the schema's retry
 * loop. Each poll sorts its outcome into done, worth another try or final, and the loop acts on
 * that.
 */
#include "provider/skelvane/client/devops_runner.h"

#include <string_view>

#include "framework/schema/retry.h"
#include "provider/skelvane/client/client.h"
#include "sdk/service/devopsrunner/api_client.h"
#include "sdk/service/devopsrunner/api_op_runners.h"
#include "sdk/service/devopsrunner/types/runners.h"

namespace skelvane::provider::devopsrunners {
namespace {

constexpr std::string_view kRunning = "RUNNING";
constexpr std::string_view kNotFound = "Client.InvalidParameterNotFound.Runner";

// One poll of the running-wait.
schema::RetryResult PollRunning(const Context& ctx, const sdk::devopsrunner::Client& client,
                                const std::string& name) {
  sdk::devopsrunner::GetRunnerInput input{.RunnerName = name};
  auto out = client.GetRunner(ctx, &input);
  // Tested ahead of the general failure below, so that a runner that doesn't exist ends the wait
  // at once with its own text.
  if (!out && HasApiCode(out.error(), kNotFound)) {
    return std::unexpected(schema::RetryError::NonRetryable(GoneText(out.error())));
  }
  if (!out) return std::unexpected(PollFailure(out.error(), out.error().message()));
  const auto& runner = out->Runner;
  // Runner and status may both be absent from an answer; that counts as not running yet, as does
  // any other status name, so the poll is repeated.
  if (runner && runner->Status && runner->Status->Name == kRunning) return {};
  return std::unexpected(
      schema::RetryError::Retryable("expected the DevOps Runner was in state RUNNING"));
}

}  // namespace

std::expected<void, std::string> WaitUntilRunning(const Context& ctx,
                                                  const sdk::devopsrunner::Client& client,
                                                  const std::string& name,
                                                  Context::Clock::duration limit) {
  auto done = schema::RetryContext(ctx, limit, [&] { return PollRunning(ctx, client, name); });
  // Only the message is passed on: a caller can't tell an expired limit from a refused read except
  // by its text.
  if (!done) return std::unexpected(done.error().message());
  return {};
}

}  // namespace skelvane::provider::devopsrunners
