#include "provider/skelvane/resources/computing/volume/volume.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/schema/validators.h"
#include "provider/skelvane/client/client.h"
#include "provider/skelvane/client/kinds.h"
#include "provider/skelvane/client/lost_create.h"
#include "provider/skelvane/client/neighbours.h"
#include "provider/skelvane/client/steps.h"
#include "provider/skelvane/validator/validator.h"
#include "sdk/runtime/shape/operation_waiter.h"
#include "sdk/runtime/shape/source_notation.h"
#include "sdk/service/computing/api_client.h"
#include "sdk/service/computing/api_op_volumes.h"
#include "sdk/service/computing/types/volumes.h"

namespace skelvane::provider::volume {
namespace {

using schema::ValueType;
using sdk::computing::DescribeVolumesInput;
using sdk::computing::DescribeVolumesOutput;

// The code the cloud answers with when the volume is gone.
constexpr std::string_view kNotFound = "Client.InvalidParameterNotFound.Volume";

// Display names of the disk types and the codes the create request carries.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kDiskTypes = {{
    {"Standard Storage", "2"},
    {"High-Speed Storage A", "3"},
    {"High-Speed Storage B", "4"},
    {"Flash Storage", "5"},
    {"Standard Flash Storage A", "6"},
    {"Standard Flash Storage B", "7"},
    {"High-Speed Flash Storage A", "8"},
    {"High-Speed Flash Storage B", "9"},
}};

// Sizes come in steps of 100 up to 8000.
constexpr int64_t kSizeStep = 100;
constexpr int64_t kMaxSize = 8000;

std::vector<std::string> DiskTypeNames() {
  std::vector<std::string> names;
  for (const auto& [name, code] : kDiskTypes) names.emplace_back(name);
  return names;
}

std::vector<int64_t> Sizes() {
  std::vector<int64_t> sizes;
  for (int64_t s = kSizeStep; s <= kMaxSize; s += kSizeStep) sizes.push_back(s);
  return sizes;
}

int64_t IntOf(const cty::Value& v) {
  if (v.IsNull() || !v.IsKnown()) return 0;
  return v.AsInt64().value_or(0);
}

std::string TextOf(const cty::Value& v) {
  if (v.IsNull() || !v.IsKnown()) return "";
  return std::string(v.AsString());
}

DescribeVolumesInput describeInput(const schema::ResourceData& d) {
  DescribeVolumesInput in;
  in.VolumeId = std::vector<std::string>{d.Id()};
  return in;
}

// The entry of the volume in a describe answer; an error when the answer does not list it.
std::expected<const sdk::computing::VolumeSet*, std::string> Entry(
    const schema::ResourceData& d, const DescribeVolumesOutput& out) {
  if (!out.VolumeSet) return std::unexpected("the answer holds no volumeSet element");
  if (out.VolumeSet->empty()) return std::unexpected("the volume " + d.Id() + " is gone");
  const auto& vol = out.VolumeSet->front();
  if (vol.VolumeId.value_or("") != d.Id()) {
    const auto list = DescribeVolumesOutput::kShape.Find("VolumeSet");
    return std::unexpected("unable to find volume within: " +
                           sdk::shape::SourceNotation(*list, &out, schema::Quote));
  }
  return &vol;
}

bool Attached(const sdk::computing::VolumeSet& vol) {
  return vol.AttachmentSet && !vol.AttachmentSet->empty();
}

// The wait after an extension: done once the cloud reports a size above `before`. An
// extension of a volume attached nowhere has no attachment to wait for, and one of an attached
// volume may show its attachment settled before the size moves; either way the next extension
// is only asked for after this one shows.
const sdk::shape::WaiterInfo kVolumeGrown{
    .name = "VolumeGrown",
    .min_delay = 20,
    .max_delay = 120,
    .acceptors = {},
    .output = &DescribeVolumesOutput::kShape,
    .keep_last_error = true,
};

using GrowthWaiter = sdk::shape::OperationWaiter<sdk::computing::Options, DescribeVolumesInput,
                                                 DescribeVolumesOutput>;

sdk::Result<bool> NeverDecides(const Context&, const DescribeVolumesInput&,
                               const DescribeVolumesOutput*, const sdk::Error*) {
  return true;
}

// Polls until the volume reports a size above `before`; the answer of the deciding poll.
sdk::Result<DescribeVolumesOutput> WaitForGrowth(const Context& ctx, const schema::ResourceData& d,
                                                 const Computing& client, int64_t before) {
  auto verdict = [before](const Context&, const DescribeVolumesInput&,
                          const DescribeVolumesOutput* out,
                          const sdk::Error* err) -> sdk::Result<bool> {
    // A volume gone ends the wait as every wait for a state does (GoneError).
    if (err != nullptr) {
      if (HasApiCode(*err, kNotFound))
        return std::unexpected(sdk::Error(sdk::GoneError{"VolumeGrown"}, *err));
      return true;
    }
    if (!out->VolumeSet) return true;
    if (out->VolumeSet->empty()) return std::unexpected(sdk::Error(sdk::GoneError{"VolumeGrown"}));
    const auto size = parseSize(out->VolumeSet->front().Size);
    if (!size) {
      return std::unexpected(sdk::errors::New(
          "the cloud reports the size " + schema::Quote(out->VolumeSet->front().Size.value_or("")) +
          ", not a decimal integer"));
    }
    return *size <= before;
  };
  const GrowthWaiter waiter(kVolumeGrown, NeverDecides,
                            [&client](const Context& c, const DescribeVolumesInput* in,
                                      std::vector<sdk::computing::OptionFn> fns) {
                              return client.DescribeVolumes(c, in, std::move(fns));
                            },
                            {[&verdict](GrowthWaiter::Options& o) { o.Retryable = verdict; }});
  auto out = waiter.WaitForOutput(ctx, describeInput(d), TimeLeft(ctx));
  if (!out) return std::unexpected(out.error());
  return std::move(**out);
}

// Grows the volume to the planned size. The request names no size: the cloud grows the volume
// by its own step, so an extension is asked for only while the reported size is below the plan,
// each after the last one shows. A size past the plan is reported, and kept in the state.
// A run interrupted while the volume was made, moved or deleted left it changing, and the
// cloud refuses a change, a detach or a delete until the change ends: waits for the state it
// leads to; one on its way out is waited for until it is gone (kGone).
sdk::Result<Passed> WaitOut(const Context& ctx, const schema::ResourceData& d,
                            const Computing& client, std::string_view status) {
  const auto describe = describeInput(d);
  const auto available = [&] {
    return sdk::computing::VolumeAvailableWaiter(client).Wait(ctx, describe, TimeLeft(ctx));
  };
  const auto in_use = [&] {
    return sdk::computing::VolumeInUseWaiter(client).Wait(ctx, describe, TimeLeft(ctx));
  };
  const bool for_instance =
      !d.GetString("instance_id").empty() || !d.GetString("instance_unique_id").empty();
  return WaitOutPassing(
      status, passing::kVolumes,
      {{passing::kAsMade, for_instance ? std::function<sdk::Status()>(in_use) : available},
       {"in-use", in_use},
       {"available", available},
       {passing::kEnd, [&] {
          return sdk::computing::VolumeDeletedWaiter(client).Wait(ctx, describe, TimeLeft(ctx));
        }}});
}

// The update's first step: the volume out of any passing state, as the cloud holds it now.
schema::Diagnostics WaitChangeable(const Context& ctx, const schema::ResourceData& d,
                                   const Computing& client) {
  const auto describe = describeInput(d);
  auto out = client.DescribeVolumes(ctx, &describe);
  if (!out) return ApiErrorDiag(out.error(), "failed reading: {}");
  auto vol = Entry(d, *out);
  if (!vol) return schema::ErrorDiag("failed reading: " + vol.error());
  auto passed = WaitOut(ctx, d, client, (*vol)->Status.value_or(""));
  if (!passed) return ApiErrorDiag(passed.error(), "failed waiting for volume to settle: {}");
  if (*passed == Passed::kGone) {
    return schema::ErrorDiag("failed waiting for volume to settle: the volume was deleted");
  }
  return {};
}

// A size the cloud cannot take is refused before anything is sent; the state keeps the size the
// volume still has. Not at plan time: the plan cannot tell an in-place update from a replacement
// asked for with -replace (both are planned from the old state).
schema::Diagnostics RefusedSize(schema::ResourceData& d) {
  const auto [o, n] = d.GetChange("size");
  const int64_t old_size = IntOf(o);
  const int64_t new_size = IntOf(n);
  if (new_size % kSizeStep != 0) {
    (void)d.Set("size", old_size);
    return schema::ErrorDiag(
        "could not resize volume because the size is outside the specifiable range");
  }
  if (new_size < old_size) {
    (void)d.Set("size", old_size);
    return schema::ErrorDiag(
        "could not resize volume because it is smaller than current size",
        fmt::format("The volume holds {}; it can only grow. A replacement (for example with "
                    "-replace) makes a new, smaller volume.",
                    old_size),
        cty::Path().Attr("size"));
  }
  return {};
}

schema::Diagnostics Grow(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  const int64_t new_size = IntOf(d.GetChange("size").second);
  const auto input = describeInput(d);
  auto out = client.DescribeVolumes(ctx, &input);
  if (!out) return ApiErrorDiag(out.error(), "failed reading: {}");
  DescribeVolumesOutput last = std::move(*out);
  for (;;) {
    auto vol = Entry(d, last);
    if (!vol) return schema::ErrorDiag("failed reading: " + vol.error());
    const auto size = parseSize((*vol)->Size);
    if (!size) {
      return schema::ErrorDiag(
          "failed convert volume size: " + schema::Quote((*vol)->Size.value_or("")) +
          " is not a decimal integer");
    }
    if (*size > new_size) {
      // The state says what the cloud holds, so the next plan shows the difference.
      (void)d.Set("size", *size);
      return schema::ErrorDiag(fmt::format(
          "failed extending volume size: the volume has grown to {}, past the planned {}", *size,
          new_size));
    }
    if (*size == new_size) return {};
    const bool attached = Attached(**vol);
    const auto extend = expandExtendVolumeSizeInput(d);
    if (auto r = client.ExtendVolumeSize(ctx, &extend); !r) {
      return ApiErrorDiag(r.error(), "failed extending volume size: {}");
    }
    if (attached) {
      const sdk::computing::VolumeAttachedWaiter waiter(client);
      if (auto s = waiter.Wait(ctx, input, TimeLeft(ctx)); !s) {
        return ApiErrorDiag(s.error(), "failed extending volume size: {}");
      }
    }
    auto grown = WaitForGrowth(ctx, d, client, *size);
    if (!grown) return ApiErrorDiag(grown.error(), "failed extending volume size: {}");
    last = std::move(*grown);
  }
}

// Moves the volume to the instance `to` (none: detached), each step followed by its wait. The
// instance that holds the volume is the one the cloud reports, not the prior state's name: a
// server renamed in this apply keeps its volumes under its new name. A volume already where it
// should be is left alone; one held elsewhere is detached from its holder, then attached. A
// volume that is gone fails the update: Terraform is told, not handed a vanished resource.
schema::Diagnostics Move(const Context& ctx, schema::ResourceData& d, const Computing& client,
                         const std::string& to) {
  const auto describe = describeInput(d);
  auto out = client.DescribeVolumes(ctx, &describe);
  if (!out) return ApiErrorDiag(out.error(), "failed reading: {}");
  auto vol = Entry(d, *out);
  if (!vol) return schema::ErrorDiag("failed reading: " + vol.error());
  const std::string from =
      Attached(**vol) ? (*vol)->AttachmentSet->front().InstanceId.value_or("") : "";
  if (from == to) return {};
  if (!from.empty()) {
    auto input = expandDetachVolumeInput(d);
    input.InstanceId = from;
    if (auto r = client.DetachVolume(ctx, &input); !r) {
      return ApiErrorDiag(r.error(), "failed detaching volume: {}");
    }
    const sdk::computing::VolumeAvailableWaiter waiter(client);
    if (auto s = waiter.Wait(ctx, describe, TimeLeft(ctx)); !s) {
      return ApiErrorDiag(s.error(), "failed waiting for volume detached: {}");
    }
  }
  if (!to.empty()) {
    const auto input = expandAttachVolumeInput(d);
    if (auto r = client.AttachVolume(ctx, &input); !r) {
      return ApiErrorDiag(r.error(), "failed attaching volume: {}");
    }
    const sdk::computing::VolumeInUseWaiter waiter(client);
    if (auto s = waiter.Wait(ctx, describe, TimeLeft(ctx)); !s) {
      return ApiErrorDiag(s.error(), "failed waiting for volume attached: {}");
    }
  }
  return {};
}

// Whether the cloud attaches the volume to another server than the planned one (a server
// replaced under its name comes back without it). An unset server claims nothing: the volume
// may be attached by the server's unique ID. A volume gone is the refresh's to tell.
std::expected<bool, std::string> AttachmentDiffers(const Context& ctx,
                                                   const schema::ResourceData& d,
                                                   const Computing& client) {
  const std::string wanted = d.GetString("instance_id");
  if (wanted.empty()) return false;
  const auto input = describeInput(d);
  auto out = client.DescribeVolumes(ctx, &input);
  if (!out) {
    if (HasApiCode(out.error(), kNotFound)) return false;
    return std::unexpected("failed reading: " + out.error().message());
  }
  if (out->VolumeSet && out->VolumeSet->empty()) return false;
  auto vol = Entry(d, *out);
  if (!vol) return std::unexpected("failed reading: " + vol.error());
  return !Attached(**vol) || (*vol)->AttachmentSet->front().InstanceId.value_or("") != wanted;
}

// The read that ends an update: a volume found gone there is an error, since an update that
// returns no resource would tell Terraform the change succeeded on nothing.
schema::Diagnostics ReadAfterUpdate(const Context& ctx, schema::ResourceData& d,
                                    const Computing& client) {
  const std::string id = d.Id();
  auto diags = read(ctx, d, client);
  if (!diags.empty() || !d.Id().empty()) return diags;
  d.SetId(id);
  return schema::ErrorDiag("failed reading: the volume " + id + " is gone");
}

// The detach before a delete, and its wait; a volume found gone clears the ID.
schema::Diagnostics Detach(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  const auto describe = describeInput(d);
  const auto detach = expandDetachVolumeInput(d);
  if (auto r = client.DetachVolume(ctx, &detach); !r) {
    if (HasApiCode(r.error(), kNotFound)) {
      d.SetId("");
      return {};
    }
    return ApiErrorDiag(r.error(), "failed detaching volume: {}");
  }
  if (auto s = sdk::computing::VolumeAvailableWaiter(client).Wait(ctx, describe, TimeLeft(ctx));
      !s) {
    return ApiErrorDiag(s.error(), "failed waiting for volume detached: {}");
  }
  return {};
}

}  // namespace

std::string_view diskTypeCode(std::string_view name) {
  for (const auto& [display, code] : kDiskTypes) {
    if (display == name) return code;
  }
  return {};
}

std::optional<int64_t> parseSize(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  int64_t v = 0;
  const char* end = text->data() + text->size();
  auto [p, ec] = std::from_chars(text->data(), end, v);
  if (ec != std::errc() || p != end) return std::nullopt;
  return v;
}

schema::SchemaMap newSchema() {
  return {
      {"size",
       {
           .type = ValueType::kInt,
           .required = true,
           .description = "The disk size.",
           .validate_func = schema::All({
               schema::IntBetween(1, kMaxSize),
               schema::IntInSlice(Sizes()),
           }),
           .api_int_bits = 32,
       }},
      {"volume_id",
       {
           .type = ValueType::kString,
           .optional = true,
           .computed = true,
           .description = "The volume name.",
           .validate_func = schema::All({
               schema::StringLenBetween(1, 32),
               schema::StringMatch("^[0-9a-zA-Z]+$",
                                   "Enter the volume_id within 1-32 characters [0-9a-zA-Z]."),
           }),
       }},
      {"disk_type",
       {
           .type = ValueType::kString,
           .optional = true,
           .force_new = true,
           .description = "The disk type.",
           .default_value = cty::StringVal("High-Speed Storage A"),
           // A name outside the table would go out as no type at all: the cloud would pick its
           // own, and every later plan would replace the volume.
           .validate_func = schema::StringInSlice(DiskTypeNames()),
       }},
      {"instance_id",
       {
           .type = ValueType::kString,
           .optional = true,
           .description = "The instance name.",
           .conflicts_with = {"instance_unique_id"},
           .validate_func = schema::All({
               schema::StringLenBetween(1, 15),
               schema::StringMatch("^[0-9a-zA-Z]+$",
                                   "Enter the instance_id within 1-15 characters [0-9a-zA-Z]."),
           }),
           .neighbour = neighbours::kServer.Named(),
       }},
      {"instance_unique_id",
       {
           .type = ValueType::kString,
           .optional = true,
           .force_new = true,
           .description = "The unique ID of instance.",
           .conflicts_with = {"instance_id"},
           .neighbour = neighbours::kServerUniqueId.Named(),
       }},
      {"reboot",
       {
           .type = ValueType::kString,
           .optional = true,
           .description = "The reboot type.",
           .default_value = cty::StringVal("true"),
           .validate_func = schema::StringInSlice({"force", "true", "false"}),
       }},
      {"accounting_type",
       {
           .type = ValueType::kString,
           .optional = true,
           .description = "Accounting type. (1: monthly, 2: pay per use).",
           .default_value = cty::StringVal("2"),
           .validate_func = schema::StringInSlice({"1", "2"}),
       }},
      {"description",
       {
           .type = ValueType::kString,
           .optional = true,
           .description = "The volume description.",
           .validate_diag_func = validator::StringRuneCountBetween(0, 40),
       }},
  };
}

schema::Resource New() {
  return {
      .schema = newSchema(),
      .description = "Provides a volume resource.",
      .create = WithClient(create),
      .read = WithClient(read),
      .update = WithClient(update),
      .del = WithClient(del),
      .importer = schema::ImportPassthrough(),
      .timeouts = schema::ResourceTimeouts{.update = std::chrono::minutes(20),
                                           .default_ = std::chrono::minutes(5)},
      .id_attribute = "volume_id",
      .leaving_states = passing::kVolumes.Leaving(),
      .member_attributes = {"instance_id"},
      .members_differ = MembersWithClient(AttachmentDiffers),
  };
}

// A configured name is the ID before the call: when the answer is lost the volume may exist
// under it, so it is kept and Terraform taints the resource. Without one the cloud names the
// volume, and nothing proves which one a lost answer (or one without that name) made: nothing is
// kept, and the error names the volumes new since the run's listing before it that agree with
// every setting sent (ListedCreate).
schema::Diagnostics create(const Context& ctx, schema::ResourceData& d, const Computing& client,
                           RunListings& run) {
  const int64_t size = d.GetInt("size");
  if (size < 1 || size > std::numeric_limits<int32_t>::max()) {
    return schema::ErrorDiag(fmt::format("failed creating volume: size {} is out of range", size));
  }
  const auto input = expandCreateVolumeInput(d);
  const std::string known = *input.VolumeId;
  if (known.empty()) {
    if (auto diags = Listing(kinds::kVolumes, d, client, run)
                         .Create(ctx, d, [&] { return client.CreateVolume(ctx, &input); });
        diags.HasError()) {
      return diags;
    }
    return read(ctx, d, client);
  }
  auto out = client.CreateVolume(ctx, &input);
  if (!out) return CreateErrorDiag(d, known, out.error(), "failed creating volume: {}");
  if (out->VolumeId.value_or("").empty()) {
    return schema::FailCreate(
        d, schema::CreateOutcome::kMayExist, known,
        schema::ErrorDiag("failed creating volume: the answer holds no volumeId element"));
  }
  d.SetId(*out->VolumeId);
  return read(ctx, d, client);
}

// After a create the volume is waited for: in use when it was made for an instance, available
// otherwise (a volume attached nowhere never becomes in use).
schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  const auto input = describeInput(d);
  if (d.IsNewResource()) {
    const bool for_instance =
        !d.GetString("instance_id").empty() || !d.GetString("instance_unique_id").empty();
    const auto s =
        for_instance
            ? sdk::computing::VolumeInUseWaiter(client).Wait(ctx, input, TimeLeft(ctx))
            : sdk::computing::VolumeAvailableWaiter(client).Wait(ctx, input, TimeLeft(ctx));
    if (!s) return ApiErrorDiag(s.error(), "failed waiting for volume to become ready: {}");
  }
  auto out = client.DescribeVolumes(ctx, &input);
  if (!out) {
    if (HasApiCode(out.error(), kNotFound)) {
      d.SetId("");
      return {};
    }
    return ApiErrorDiag(out.error(), "failed reading: {}");
  }
  if (auto r = flatten(d, &*out); !r) return schema::ErrorDiag(r.error());
  return {};
}

// Accounting type, name, description, size, then the instance; the first failure ends the
// update with the earlier steps applied.
schema::Diagnostics update(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  if (d.HasChange("size")) {
    if (auto diags = RefusedSize(d); !diags.empty()) return diags;
  }
  if (auto diags = WaitChangeable(ctx, d, client); !diags.empty()) return diags;
  if (d.HasChange("accounting_type")) {
    const auto input = expandModifyVolumeAttributeInputForAccountingType(d);
    if (auto r = client.ModifyVolumeAttribute(ctx, &input); !r) {
      return ApiErrorDiag(r.error(), "failed updating volume accounting_type: {}");
    }
  }
  if (d.HasChange("volume_id")) {
    const auto input = expandModifyVolumeAttributeInputForVolumeName(d);
    if (auto r = client.ModifyVolumeAttribute(ctx, &input); !r) {
      return RenameErrorDiag(d, r.error(), "failed updating volume volume_id {}");
    }
    // Every later step addresses the volume by its new name.
    d.SetId(*input.Value);
  }
  if (d.HasChange("description")) {
    const auto input = expandModifyVolumeAttributeInputForDescription(d);
    if (auto r = client.ModifyVolumeAttribute(ctx, &input); !r) {
      return ApiErrorDiag(r.error(), "failed updating volume description: {}");
    }
  }
  if (d.HasChange("size")) {
    if (auto diags = Grow(ctx, d, client); !diags.empty()) return diags;
  }
  // The server is compared with the one the cloud reports, also when its name stays: a server
  // replaced under the same name comes back without the volume (its termination detached it).
  if (d.HasChange("instance_id") || !d.GetString("instance_id").empty()) {
    if (auto diags = Move(ctx, d, client, d.GetString("instance_id")); !diags.empty()) {
      return diags;
    }
  }
  return ReadAfterUpdate(ctx, d, client);
}

// A volume already gone (the describe or the detach meets the not-found code) is deleted.
schema::Diagnostics del(const Context& ctx, schema::ResourceData& d, const Computing& client) {
  const auto describe = describeInput(d);
  auto out = client.DescribeVolumes(ctx, &describe);
  if (!out) {
    if (HasApiCode(out.error(), kNotFound)) {
      d.SetId("");
      return {};
    }
    return ApiErrorDiag(out.error(), "failed reading: {}");
  }
  if (out->VolumeSet && out->VolumeSet->empty()) {
    d.SetId("");
    return {};
  }
  auto vol = Entry(d, *out);
  if (!vol) return schema::ErrorDiag("failed reading: " + vol.error());
  const std::string status = (*vol)->Status.value_or("");
  auto passed = WaitOut(ctx, d, client, status);
  if (!passed) return ApiErrorDiag(passed.error(), "failed waiting for volume to settle: {}");
  if (*passed == Passed::kGone) {
    d.SetId("");
    return {};
  }
  // A detach that was under way (a state on the way to "available") has done what this one would
  // do.
  if (const passing::State* was = passing::kVolumes.Find(status);
      was == nullptr || was->leads_to != "available") {
    if (auto diags = Detach(ctx, d, client); !diags.empty() || d.Id().empty()) return diags;
  }
  sdk::computing::DeleteVolumeInput input;
  input.VolumeId = d.Id();
  if (auto r = client.DeleteVolume(ctx, &input); !r) {
    return ApiErrorDiag(r.error(), "failed deleting volume: {}");
  }
  if (auto s = sdk::computing::VolumeDeletedWaiter(client).Wait(ctx, describe, TimeLeft(ctx)); !s) {
    return ApiErrorDiag(s.error(), "failed waiting for volume deleted: {}");
  }
  d.SetId("");
  return {};
}

// The name and the description are sent also when empty (the cloud then names the volume);
// the instance only when one is named.
sdk::computing::CreateVolumeInput expandCreateVolumeInput(const schema::ResourceData& d) {
  sdk::computing::CreateVolumeInput in;
  in.Size = static_cast<int32_t>(d.GetInt("size"));
  in.VolumeId = d.GetString("volume_id");
  in.DiskType = std::string(diskTypeCode(d.GetString("disk_type")));
  in.AccountingType = d.GetString("accounting_type");
  in.Description = d.GetString("description");
  if (std::string id = d.GetString("instance_id"); !id.empty()) in.InstanceId = std::move(id);
  if (std::string uid = d.GetString("instance_unique_id"); !uid.empty()) {
    in.InstanceUniqueId = std::move(uid);
  }
  return in;
}

sdk::computing::ModifyVolumeAttributeInput expandModifyVolumeAttributeInputForAccountingType(
    const schema::ResourceData& d) {
  sdk::computing::ModifyVolumeAttributeInput in;
  in.VolumeId = d.Id();
  in.Attribute = "accountingType";
  in.Value = d.GetString("accounting_type");
  return in;
}

// Addressed by its prior name, which the volume keeps until this request succeeds.
sdk::computing::ModifyVolumeAttributeInput expandModifyVolumeAttributeInputForVolumeName(
    const schema::ResourceData& d) {
  sdk::computing::ModifyVolumeAttributeInput in;
  const auto [o, n] = d.GetChange("volume_id");
  in.VolumeId = TextOf(o);
  in.Attribute = "volumeName";
  in.Value = d.GetString("volume_id");
  return in;
}

// A removed description is sent as an empty value, which clears it.
sdk::computing::ModifyVolumeAttributeInput expandModifyVolumeAttributeInputForDescription(
    const schema::ResourceData& d) {
  sdk::computing::ModifyVolumeAttributeInput in;
  in.VolumeId = d.Id();
  in.Attribute = "description";
  in.Value = d.GetString("description");
  return in;
}

sdk::computing::ExtendVolumeSizeInput expandExtendVolumeSizeInput(const schema::ResourceData& d) {
  sdk::computing::ExtendVolumeSizeInput in;
  in.VolumeId = d.Id();
  in.UlmixReboot = d.GetString("reboot");
  return in;
}

sdk::computing::AttachVolumeInput expandAttachVolumeInput(const schema::ResourceData& d) {
  sdk::computing::AttachVolumeInput in;
  in.VolumeId = d.Id();
  in.InstanceId = d.GetString("instance_id");
  return in;
}

// The instance is sent also when empty: the delete detaches whatever holds the volume.
sdk::computing::DetachVolumeInput expandDetachVolumeInput(const schema::ResourceData& d) {
  sdk::computing::DetachVolumeInput in;
  in.VolumeId = d.Id();
  in.InstanceId = d.GetString("instance_id");
  in.Agreement = true;
  return in;
}

std::expected<void, std::string> flatten(schema::ResourceData& d,
                                         const sdk::computing::DescribeVolumesOutput* out) {
  if (out == nullptr || (out->VolumeSet && out->VolumeSet->empty())) {
    d.SetId("");
    return {};
  }
  // Only a present, empty list means gone; an answer without one says nothing about the volume.
  auto entry = Entry(d, *out);
  if (!entry) {
    if (!out->VolumeSet) return std::unexpected("failed reading: " + entry.error());
    return std::unexpected(entry.error());
  }
  const auto& vol = **entry;
  d.SetCloudState(vol.Status.value_or(""));
  if (auto r = d.Set("volume_id", vol.VolumeId.value_or("")); !r) return r;
  const auto size = parseSize(vol.Size);
  if (!size) return std::unexpected("failed converting volume size");
  if (auto r = d.Set("size", *size); !r) return r;
  if (auto r = d.Set("disk_type", vol.DiskType.value_or("")); !r) return r;
  // The accounting type in force from next month is the one a change sets.
  if (auto r = d.Set("accounting_type", vol.NextMonthAccountingType.value_or("")); !r) return r;
  if (auto r = d.Set("description", vol.Description.value_or("")); !r) return r;
  if (!Attached(vol)) {
    // Detached behind Terraform's back: the emptied instance plans the attachment again. A
    // volume that was never attached keeps its instance unset.
    if (d.GetString("instance_id").empty()) return {};
    return d.Set("instance_id", "");
  }
  const auto& att = vol.AttachmentSet->front();
  if (!d.GetString("instance_unique_id").empty()) {
    return d.Set("instance_unique_id", att.InstanceUniqueId.value_or(""));
  }
  return d.Set("instance_id", att.InstanceId.value_or(""));
}

}  // namespace skelvane::provider::volume
