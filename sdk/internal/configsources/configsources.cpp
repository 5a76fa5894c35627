/*
 * Settles a configuration switch by putting one question to the sources in list order. A single
 * template does the walking and stopping, and the public functions differ just in the getter they
 * hand it.
 */
#include "sdk/internal/configsources/configsources.h"

namespace skelvane::sdk::configsources {
namespace {

template <class Ask>
Result<SourceAnswer> Walk(const Context& ctx, const Sources& sources, Ask ask) {
  for (const auto& src : sources) {
    // Null entries are tolerated, so a list may hold empty slots.
    if (!src) continue;
    std::optional<Result<SourceAnswer>> answer = ask(*src, ctx);
    if (!answer) continue;  // this source does not offer the question
    if (!*answer) return std::unexpected(answer->error());
    // Not found is no error: the walk goes on, and a later source may still decide.
    if ((*answer)->Found) return **answer;
  }
  // An empty list ends here too, as a success with Found unset.
  return SourceAnswer{};
}

}  // namespace

Result<SourceAnswer> ResolveUseDualStackEndpoint(const Context& ctx, const Sources& sources) {
  return Walk(ctx, sources, [](const ConfigurationSource& s, const Context& c) {
    return s.GetUseDualStackEndpoint(c);
  });
}

Result<SourceAnswer> ResolveUseFIPSEndpoint(const Context& ctx, const Sources& sources) {
  return Walk(ctx, sources, [](const ConfigurationSource& s, const Context& c) {
    return s.GetUseFIPSEndpoint(c);
  });
}

Result<SourceAnswer> ResolveUseARNRegion(const Context& ctx, const Sources& sources) {
  return Walk(ctx, sources, [](const ConfigurationSource& s, const Context& c) {
    return s.GetS3UseARNRegion(c);
  });
}

}  // namespace skelvane::sdk::configsources
