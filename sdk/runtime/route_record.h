// What the default HTTPS client learns of its routes beyond one process.
//
// Terraform starts a fresh plugin process for each phase of a command, and one for each provider
// configuration: what one of them learns of an endpoint (it answers; it refuses; it takes requests
// and answers none) holds for the others of the run, which read it here before they judge a
// failure. The caller of the transport (the provider) keeps the lines where every process of the
// run finds them; the transport writes only a digest of the route and times of the system's
// monotonic clock, which every process on the machine shares, never a host, a proxy or a
// credential. The caller also says what its own records show of an endpoint from earlier runs
// (the provider: the state holds objects made there), which only the advice reads.
#pragma once

#include <string>
#include <string_view>

namespace skelvane::sdk {

class RouteRecord {
 public:
  virtual ~RouteRecord() = default;
  // Keeps `line` (printable, without its end) for every process of the run, whole: the lines of
  // several processes never mix.
  virtual void Append(std::string_view line) = 0;
  // Every line kept so far by the run's processes, each ended by "\n".
  virtual std::string Lines() const = 0;
  // Whether the caller's records show that `endpoint` ("https://host:port", the host in lower
  // case) answered in an earlier run.
  virtual bool AnsweredBefore(std::string_view endpoint) const = 0;
};

}  // namespace skelvane::sdk
