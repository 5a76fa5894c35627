#include "provider/skelvane/resources/storage/bucket/bucket.h"

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "framework/schema/retry.h"
#include "framework/schema/set.h"
#include "framework/schema/validators.h"
#include "provider/skelvane/client/client.h"
#include "provider/skelvane/client/steps.h"
#include "sdk/service/storage/api_client.h"
#include "sdk/service/storage/types/buckets.h"
#include "sdk/service/storage/types/policy.h"
#include "sdk/service/storage/types/versioning.h"

namespace skelvane::provider::bucket {
namespace {

using nlohmann::json;
using schema::ValueType;

constexpr std::string_view kNoPolicy = "NoSuchBucketPolicy";
constexpr std::string_view kNoBucket = "NoSuchBucket";

// The planned versioning block, when the configuration has one.
std::optional<cty::Value> VersioningBlock(const schema::ResourceData& d) {
  const cty::Value list = d.Get("versioning");
  if (list.IsNull() || !list.IsKnown() || list.Length() == 0) return std::nullopt;
  const cty::Value block = list.Index(0);
  if (block.IsNull() || !block.IsKnown()) return std::nullopt;
  return block;
}

std::string Trimmed(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1));
}

// A policy value in one form: lists sorted and without repeats, a single value as a list of one.
json Normal(const json& v);

json SortedList(const json& v) {
  json list = v.is_array() ? v : json::array({v});
  std::vector<json> items;
  for (const json& e : list) items.push_back(Normal(e));
  std::sort(items.begin(), items.end(),
            [](const json& a, const json& b) { return a.dump() < b.dump(); });
  items.erase(std::unique(items.begin(), items.end()), items.end());
  return json(items);
}

// An object whose every member is a value or a list of values: a principal's IDs by kind, a
// condition key's values.
json ListsByKey(const json& v) {
  json out = json::object();
  for (const auto& [key, values] : v.items()) out[key] = SortedList(values);
  return out;
}

// The elements that a policy may write as one value or as a list of values, each in one place of
// the check: a principal written "*" is the principal ["*"], an action "a" the actions ["a"]. A
// principal may also be a map of kinds to IDs, and a condition maps operators to keys to values:
// there the values are the lists.
json Normal(const json& v) {
  if (!v.is_object()) return v;
  json out = json::object();
  for (const auto& [key, value] : v.items()) {
    if (key == "Statement" || key == "Action" || key == "NotAction" || key == "Resource" ||
        key == "NotResource") {
      out[key] = SortedList(value);
    } else if (key == "Principal" || key == "NotPrincipal") {
      out[key] = value.is_object() ? ListsByKey(value) : SortedList(value);
    } else if (key == "Condition" && value.is_object()) {
      json conditions = json::object();
      for (const auto& [op, tests] : value.items()) {
        conditions[op] = tests.is_object() ? ListsByKey(tests) : Normal(tests);
      }
      out[key] = conditions;
    } else {
      out[key] = Normal(value);
    }
  }
  return out;
}

}  // namespace

std::expected<bool, std::string> PoliciesEquivalent(std::string_view a, std::string_view b) {
  const json x = json::parse(a, nullptr, false), y = json::parse(b, nullptr, false);
  if (x.is_discarded() || y.is_discarded()) return std::unexpected("not a JSON text");
  if (!x.is_object() || !y.is_object() || !x.contains("Statement") || !y.contains("Statement")) {
    return std::unexpected("not a policy document");
  }
  return Normal(x) == Normal(y);
}

bool suppressEquivalentPolicyDiffs(std::string_view, std::string_view old_value,
                                   std::string_view new_value, const schema::ResourceData&) {
  const std::string o = Trimmed(old_value), n = Trimmed(new_value);
  const auto blank = [](const std::string& s) { return s.empty() || s == "{}"; };
  if (blank(o) && blank(n)) return true;
  auto same = PoliciesEquivalent(old_value, new_value);
  return same && *same;
}

schema::Resource New() {
  return {
      .schema =
          {
              {"bucket",
               {
                   .type = ValueType::kString,
                   .required = true,
                   .force_new = true,
                   .description = "The name of the bucket.",
               }},
              {"versioning",
               {
                   .type = ValueType::kList,
                   .optional = true,
                   .computed = true,
                   .description = "A configuration of the bucket versioning state.",
                   .elem_resource = std::make_shared<const schema::Resource>(
                       schema::Resource{.schema = {{"enabled",
                                                    {.type = ValueType::kBool,
                                                     .required = true,
                                                     .description = "Enable versioning."}}}}),
                   .max_items = 1,
               }},
              {"policy",
               {
                   .type = ValueType::kString,
                   .optional = true,
                   .description = "A bucket policy JSON document.",
                   .diff_suppress = suppressEquivalentPolicyDiffs,
                   .validate_func = schema::StringIsJSON(),
               }},
          },
      .description = "Provides a storage bucket resource.",
      .create = WithClient(create),
      .read = WithClient(read),
      .update = WithClient(update),
      .del = WithClient(del),
      .importer = schema::ImportPassthrough(),
      .timeouts = schema::ResourceTimeouts{.default_ = std::chrono::minutes(5)},
  };
}

// The bucket's name is its ID, known before the call: a create whose outcome is unknown keeps
// it, so the bucket is recorded as tainted instead of being lost.
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const Storage& client) {
  const auto input = expandPutBucketInput(d);
  if (auto out = client.PutBucket(ctx, &input); !out) {
    return CreateErrorDiag(d, d.GetString("bucket"), out.error(), "failed creating bucket: {}");
  }
  d.SetId(d.GetString("bucket"));
  return update(ctx, d, client);
}

// Versioning before the policy. Without a versioning block nothing is sent for it: the state
// keeps what the service reports.
schema::Diagnostics update(const Context& ctx, schema::ResourceData& d, const Storage& client) {
  if (d.HasChange("versioning") && VersioningBlock(d)) {
    const auto input = expandPutBucketVersioningInput(d);
    // A put sets values (Step::SetsValue): on a create, whose bucket exists, it goes again
    // through what may pass, a lost answer too; an update's goes once.
    const auto put = [&] { return StatusOf(client.PutBucketVersioning(ctx, &input)); };
    if (auto out = SendStepOnCreate(ctx, d.IsNewResource(), Step::SetsValue(put)); !out) {
      return ApiErrorDiag(out.error(), "failed updating bucket versioning: {}");
    }
  }
  if (d.HasChange("policy")) {
    if (d.GetString("policy").empty()) {
      sdk::storage::DeleteBucketPolicyInput input;
      input.Bucket = d.Id();
      if (auto out = client.DeleteBucketPolicy(ctx, &input); !out) {
        return ApiErrorDiag(out.error(), "failed deleting bucket policy: {}");
      }
    } else {
      const auto input = expandPutBucketPolicyInput(d);
      const auto put = [&] { return StatusOf(client.PutBucketPolicy(ctx, &input)); };
      if (auto out = SendStepOnCreate(ctx, d.IsNewResource(), Step::SetsValue(put)); !out) {
        return ApiErrorDiag(out.error(), "failed updating bucket policy: {}");
      }
    }
  }
  return read(ctx, d, client);
}

namespace {

// The bucket `name` as the account's listing `listed` shows it: its listed name, or nullopt when
// the listing does not hold it.
std::expected<std::optional<std::string>, schema::Diagnostics> ListedIn(
    const sdk::storage::GetServiceOutput& listed, const std::string& name) {
  if (!listed.Buckets) {
    return std::unexpected(
        schema::ErrorDiag("failed reading buckets: the answer holds no Buckets element"));
  }
  for (const auto& b : *listed.Buckets) {
    if (b.Name.value_or("") == name) return b.Name;
  }
  return std::nullopt;
}

std::expected<std::optional<std::string>, schema::Diagnostics> Listed(const Context& ctx,
                                                                      const Storage& client,
                                                                      const std::string& name) {
  const sdk::storage::GetServiceInput input;
  auto listed = client.GetService(ctx, &input);
  if (!listed) return std::unexpected(ApiErrorDiag(listed.error(), "failed reading buckets: {}"));
  return ListedIn(*listed, name);
}

// A bucket just made can be missing from the listing for a moment: the read of a create polls
// the listing until it shows the bucket or the create's time is up, through a listing without
// it and through transient failures (no answer, 5xx, throttling). Any other failure (403
// AccessDenied) is the cloud's answer and ends the wait at once with it. Either way the create
// fails with the ID kept, so the bucket is never lost from the state.
std::expected<std::string, schema::Diagnostics> WaitListed(const Context& ctx,
                                                           const Storage& client,
                                                           const std::string& name) {
  std::string found;
  std::optional<schema::Diagnostics> last;
  const auto time_left = ctx.Remaining().value_or(Context::Clock::duration::zero());
  auto done = schema::RetryContext(ctx, time_left, [&]() -> schema::RetryResult {
    const sdk::storage::GetServiceInput input;
    auto out = client.GetService(ctx, &input);
    if (!out) {
      last = ApiErrorDiag(out.error(), "failed reading buckets: {}");
      return std::unexpected(PollFailure(out.error(), (*last)[0].summary));
    }
    auto listed = ListedIn(*out, name);
    if (listed && *listed) {
      found = **listed;
      return {};
    }
    last = listed ? std::nullopt : std::optional(listed.error());
    return std::unexpected(schema::RetryError::Retryable(listed ? "the bucket is not listed yet"
                                                                : listed.error()[0].summary));
  });
  if (done) return found;
  if (last) return std::unexpected(*last);
  return std::unexpected(schema::ErrorDiag(
      fmt::format("failed reading buckets: the new bucket {} is not in the account's listing: {}",
                  schema::Quote(name), done.error().message())));
}

}  // namespace

schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const Storage& client) {
  std::string name;
  if (d.IsNewResource()) {
    auto listed = WaitListed(ctx, client, d.Id());
    if (!listed) return listed.error();
    name = *listed;
  } else {
    auto listed = Listed(ctx, client, d.Id());
    if (!listed) return listed.error();
    if (!*listed) {
      d.SetId("");
      return {};
    }
    name = **listed;
  }
  sdk::storage::GetBucketVersioningInput versioning_input;
  versioning_input.Bucket = d.Id();
  auto versioning = client.GetBucketVersioning(ctx, &versioning_input);
  if (!versioning) return ApiErrorDiag(versioning.error(), "failed reading bucket versioning: {}");
  sdk::storage::GetBucketPolicyInput policy_input;
  policy_input.Bucket = d.Id();
  auto policy = client.GetBucketPolicy(ctx, &policy_input);
  if (!policy && !HasApiCode(policy.error(), kNoPolicy)) {
    return ApiErrorDiag(policy.error(), "failed reading bucket policy: {}");
  }
  if (auto r = flatten(d, name, *versioning, policy ? &*policy : nullptr); !r) {
    return schema::ErrorDiag(r.error());
  }
  return {};
}

schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const Storage& client) {
  sdk::storage::DeleteBucketInput input;
  input.Bucket = d.Id();
  if (auto out = client.DeleteBucket(ctx, &input); !out && !HasApiCode(out.error(), kNoBucket)) {
    return ApiErrorDiag(out.error(), "failed deleting bucket: {}");
  }
  d.SetId("");
  return {};
}

sdk::storage::PutBucketInput expandPutBucketInput(const schema::ResourceData& d) {
  sdk::storage::PutBucketInput in;
  in.Bucket = d.GetString("bucket");
  return in;
}

sdk::storage::PutBucketVersioningInput expandPutBucketVersioningInput(
    const schema::ResourceData& d) {
  const auto block = VersioningBlock(d);
  sdk::storage::PutBucketVersioningInput in;
  in.Bucket = d.Id();
  in.VersioningConfiguration = sdk::storage::RequestVersioningConfiguration{};
  in.VersioningConfiguration->Status =
      block && schema::ElementBool(*block, "enabled") ? "Enabled" : "Suspended";
  return in;
}

sdk::storage::PutBucketPolicyInput expandPutBucketPolicyInput(const schema::ResourceData& d) {
  sdk::storage::PutBucketPolicyInput in;
  in.Bucket = d.Id();
  in.Policy = d.GetString("policy");
  return in;
}

std::expected<void, std::string> flatten(schema::ResourceData& d, const std::string& name,
                                         const sdk::storage::GetBucketVersioningOutput& versioning,
                                         const sdk::storage::GetBucketPolicyOutput* policy) {
  if (auto r = d.Set("bucket", name); !r) return r;
  const bool enabled = versioning.Status.value_or("") == "Enabled";
  if (auto r = d.Set("versioning",
                     cty::TupleVal({cty::ObjectVal({{"enabled", cty::BoolVal(enabled)}})}));
      !r) {
    return r;
  }
  // A policy removed outside Terraform reads as none, so the plan puts the configured one back.
  return d.Set("policy", policy ? policy->Policy.value_or("") : "");
}

}  // namespace skelvane::provider::bucket
