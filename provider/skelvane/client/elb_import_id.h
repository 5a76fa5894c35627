// A balancer's import ID, "ELBID_PROTOCOL_LBPORT_INSTANCEPORT" (its listener's protocol and
// ports): what an error that names a candidate balancer prints (kinds::kElbs), what the
// balancer's import reads and what a further listener's ID is. Written and read here alone.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace skelvane::provider::kinds {

struct ElbImportId {
  std::string elb_id;
  std::string protocol;
  int64_t lb_port = 0;
  int64_t instance_port = 0;

  std::string Text() const;
  // The parts of `id`, checked; the error says what is wrong with it.
  static std::expected<ElbImportId, std::string> Parse(std::string_view id);
};

}  // namespace skelvane::provider::kinds
