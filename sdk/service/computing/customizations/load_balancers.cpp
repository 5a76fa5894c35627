// The hand-written pieces of the two load-balancer families.
//
// The name list of DescribeLoadBalancers does not follow the member-list template: an entry's
// name goes under K.member.N, but its two ports stand beside the list (K.LoadBalancerPort.N,
// K.InstancePort.N), and an empty list writes nothing at all, not even the bare key.
//
// The stickiness policies of both describe answers carry an ExpirationPeriod that the service
// sends empty when stickiness is off: an empty one leaves the member absent instead of failing the
// whole answer, as the generic decoder does for every other empty number.
#include <cstdint>
#include <optional>
#include <string>

#include "sdk/runtime/form.h"
#include "sdk/runtime/shape/xml.h"
#include "sdk/runtime/strings.h"
#include "sdk/service/computing/customizations.h"
#include "sdk/service/computing/types/elasticloadbalancers.h"
#include "sdk/service/computing/types/loadbalancers.h"

namespace skelvane::sdk::computing::customizations {
namespace {

std::string Key(const std::string& prefix, const char* name, std::size_t n) {
  std::string key = prefix;
  if (!key.empty()) key += '.';
  return key + name + '.' + std::to_string(n);
}

Status ReadInt32(const xml::Node& node, std::optional<std::int32_t>& out) {
  auto text = node.Value();
  if (!text) return std::unexpected(text.error());
  auto n = shape::ParseInt(*text, shape::Kind::kInt32);
  if (!n) return std::unexpected(n.error());
  out = static_cast<std::int32_t>(*n);
  return {};
}

// `method` is null for the load-balancer policy, which has none.
Status DecodeStickiness(const xml::Node& node, std::optional<bool>& enabled,
                        std::optional<std::int32_t>& period, std::optional<std::int32_t>* method) {
  for (xml::Node c : node.Elements()) {
    const auto name = c.LocalName();
    Status s;
    if (EqualFold(name, "Enabled")) {
      auto text = c.Value();
      if (!text) return std::unexpected(text.error());
      auto b = shape::ParseBool(*text);
      if (!b) return std::unexpected(b.error());
      enabled = *b;
    } else if (EqualFold(name, "ExpirationPeriod")) {
      auto text = c.Value();
      if (!text) return std::unexpected(text.error());
      if (text->empty()) continue;  // stickiness off: no period, and no error
      s = ReadInt32(c, period);
    } else if (method && EqualFold(name, "Method")) {
      s = ReadInt32(c, *method);
    }
    if (!s) return s;
  }
  return {};
}

}  // namespace

void SerializeDocumentListOfRequestLoadBalancerNames(const void* record, form::Values& form,
                                                     const std::string& key) {
  const auto& list = *static_cast<const ListOfRequestLoadBalancerNames*>(record);
  if (!list.Member) return;
  for (std::size_t i = 0; i < list.Member->size(); ++i) {
    const RequestLoadBalancerNames& e = (*list.Member)[i];
    if (e.InstancePort) form.Set(Key(key, "InstancePort", i + 1), form::FormatInt(*e.InstancePort));
    if (e.LoadBalancerName) form.Set(Key(key, "member", i + 1), *e.LoadBalancerName);
    if (e.LoadBalancerPort) {
      form.Set(Key(key, "LoadBalancerPort", i + 1), form::FormatInt(*e.LoadBalancerPort));
    }
  }
}

Status DeserializeDocumentSessionStickinessPolicy(void* record, const xml::Node& node) {
  auto& p = *static_cast<SessionStickinessPolicy*>(record);
  return DecodeStickiness(node, p.Enabled, p.ExpirationPeriod, nullptr);
}

Status DeserializeDocumentSessionStickinessPolicyOfUlmixDescribeElasticLoadBalancers(
    void* record, const xml::Node& node) {
  auto& p = *static_cast<SessionStickinessPolicyOfUlmixDescribeElasticLoadBalancers*>(record);
  return DecodeStickiness(node, p.Enabled, p.ExpirationPeriod, &p.Method);
}

}  // namespace skelvane::sdk::computing::customizations
