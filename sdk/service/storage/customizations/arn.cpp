// ARNs of access points in the bucket member, and the parsing of their resources.
#include <fmt/format.h>

#include <string>
#include <vector>

#include "sdk/runtime/strings.h"
#include "sdk/service/storage/customizations/storage.h"

namespace skelvane::sdk::storage::arn {
namespace {

Error Invalid(const ARN& a, std::string_view reason) {
  return errors::New(fmt::format("invalid Amazon {} ARN, {}, {}", a.Service, reason, a.String()));
}

bool IsFIPS(std::string_view region) {
  return region.starts_with("fips-") || region.ends_with("-fips");
}

std::string_view Trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n\v\f");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n\v\f") - first + 1);
}

// The resource cut at every "/" and ":", empty pieces kept.
std::vector<std::string> SplitResource(std::string_view r) {
  std::vector<std::string> out(1);
  for (char c : r) {
    if (c == '/' || c == ':') {
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  return out;
}

Result<Resource> AccessPoint(const ARN& a, std::span<const std::string> pieces) {
  if (IsFIPS(a.Region)) return std::unexpected(Invalid(a, "FIPS region not allowed in ARN"));
  if (a.AccountID.empty()) return std::unexpected(Invalid(a, "account-id not set"));
  if (pieces.empty()) return std::unexpected(Invalid(a, "resource-id not set"));
  if (pieces.size() > 1) return std::unexpected(Invalid(a, "sub resource not supported"));
  if (Trim(pieces[0]).empty()) return std::unexpected(Invalid(a, "resource-id not set"));
  return Resource{ResourceKind::kAccessPoint, a, pieces[0], ""};
}

Result<Resource> OutpostAccessPoint(const ARN& a, std::span<const std::string> pieces) {
  if (a.Service != "s3-outposts") return std::unexpected(Invalid(a, "service is not s3-outposts"));
  if (pieces.empty()) return std::unexpected(Invalid(a, "outpost resource-id not set"));
  if (pieces.size() < 3) {
    return std::unexpected(Invalid(a, "access-point resource not set in Outpost ARN"));
  }
  if (Trim(pieces[0]).empty()) return std::unexpected(Invalid(a, "outpost resource-id not set"));
  if (pieces[1] != "accesspoint") {
    return std::unexpected(Invalid(a, "access-point resource not set in Outpost ARN"));
  }
  if (a.Region.empty()) return std::unexpected(Invalid(a, "region is not set"));
  auto ap = AccessPoint(a, pieces.subspan(2));
  if (!ap) return ap;
  ap->Kind = ResourceKind::kOutpostAccessPoint;
  ap->OutpostID = std::string(Trim(pieces[0]));
  return ap;
}

Result<Resource> ObjectLambdaAccessPoint(const ARN& a, std::span<const std::string> pieces) {
  if (a.Service != "s3-object-lambda") {
    return std::unexpected(Invalid(a, "service is not s3-object-lambda"));
  }
  if (a.Region.empty()) return std::unexpected(Invalid(a, "s3-object-lambda region not set"));
  auto ap = AccessPoint(a, pieces.subspan(1));
  if (!ap) return ap;
  ap->Kind = ResourceKind::kObjectLambdaAccessPoint;
  return ap;
}

}  // namespace

std::string ARN::String() const {
  return fmt::format("arn:{}:{}:{}:{}:{}", Partition, Service, Region, AccountID, Resource);
}

bool IsARN(std::string_view text) {
  return text.starts_with("arn:") && std::count(text.begin(), text.end(), ':') >= 5;
}

Result<ARN> Parse(std::string_view text) {
  if (!text.starts_with("arn:")) return std::unexpected(errors::New("arn: invalid prefix"));
  std::string parts[5];
  std::string_view rest = text.substr(4);
  for (int i = 0; i < 4; ++i) {
    const auto colon = rest.find(':');
    if (colon == std::string_view::npos) {
      return std::unexpected(errors::New("arn: not enough sections"));
    }
    parts[i] = std::string(rest.substr(0, colon));
    rest.remove_prefix(colon + 1);
  }
  parts[4] = std::string(rest);
  return ARN{parts[0], parts[1], parts[2], parts[3], parts[4]};
}

Result<Resource> ParseEndpointARN(const ARN& a) {
  if (a.Partition.empty()) return std::unexpected(Invalid(a, "partition not set"));
  if (a.Service != "s3" && a.Service != "s3-outposts" && a.Service != "s3-object-lambda") {
    return std::unexpected(Invalid(a, "service is not supported"));
  }
  if (a.Resource.empty()) return std::unexpected(Invalid(a, "resource not set"));
  const std::vector<std::string> pieces = SplitResource(a.Resource);
  const std::span<const std::string> all(pieces);
  if (pieces[0] == "accesspoint") {
    if (a.Service == "s3") return AccessPoint(a, all.subspan(1));
    if (a.Service == "s3-object-lambda") return ObjectLambdaAccessPoint(a, all);
    return std::unexpected(Invalid(a, "service is not s3 or s3-object-lambda"));
  }
  if (pieces[0] == "outpost") {
    if (a.Service == "s3-outposts") return OutpostAccessPoint(a, all.subspan(1));
    return std::unexpected(Invalid(a, "service is not s3-outposts"));
  }
  return std::unexpected(Invalid(a, "unknown resource type"));
}

}  // namespace skelvane::sdk::storage::arn
