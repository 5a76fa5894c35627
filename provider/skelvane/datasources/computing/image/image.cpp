/*
 * Looks up one image by name and optional owner and puts its ID and details in the state. New
 * declares the three attributes and passes read through WithClient, since read takes a computing
 * client rather than the provider's meta value. read makes a single describe call and then narrows
 * the answer step by step: a failed call, a missing list, no match, several matches and a match
 * without an ID each end it with their own error. The state is written only after those checks.
 */
#include "provider/skelvane/datasources/computing/image/image.h"

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "framework/schema/validators.h"
#include "provider/skelvane/client/client.h"
#include "sdk/service/computing/api_client.h"
#include "sdk/service/computing/types/images.h"

namespace skelvane::provider::image {

using schema::ValueType;

schema::Resource New() {
  return {
      .schema =
          {
              {"image_name",
               {
                   .type = ValueType::kString,
                   .required = true,
                   .description = "The name of image.",
               }},
              {"owner",
               {
                   .type = ValueType::kString,
                   .optional = true,
                   .description = "The image owner; valid values: `durozuzura` (standard image) "
                                  "`self` (current account) `other` (other user).",
                   .validate_func = schema::StringInSlice({"durozuzura", "self", "other"}),
               }},
              {"image_id",
               {
                   .type = ValueType::kString,
                   .computed = true,
                   .description = "The id of image.",
               }},
          },
      .description =
          "Use this data source to get the ID of a image for use in skelvane_instance resources.",
      .read = WithClient(read),
      .timeouts = schema::ResourceTimeouts{.default_ = std::chrono::minutes(5)},
  };
}

schema::Diagnostics read(const Context& ctx, schema::ResourceData& d,
                         const sdk::computing::Client& client) {
  // Both filters always carry one entry; an unset owner goes out as an empty one.
  sdk::computing::DescribeImagesInput input;
  input.ImageName = std::vector<std::string>{d.GetString("image_name")};
  input.Owner = std::vector<std::string>{d.GetString("owner")};
  auto out = client.DescribeImages(ctx, &input);
  if (!out) return ApiErrorDiag(out.error(), "failed reading: {}");

  // An answer without its image list is no answer: it must not read as "no results".
  if (!out->ImagesSet) {
    return schema::ErrorDiag("failed reading: the answer holds no imagesSet element");
  }
  // Counted once the list is known to exist, so zero here means the service answered and matched
  // nothing.
  const size_t n = out->ImagesSet->size();
  if (n == 0) {
    return schema::ErrorDiag(
        "your query returned no results. Please change your search criteria and try again");
  }
  // Two images that share the name give n = 2 and an error; picking the first would let the order
  // of the answer decide which image is used.
  if (n > 1) {
    return schema::ErrorDiag(
        "your query returned more than one result. Please try a more specific search criteria");
  }
  // Exactly one element is left at this point, so front() is valid. The reference points into out,
  // which has to live until the attributes are set.
  const auto& img = out->ImagesSet->front();
  // An image without its ID would hand the configuration an empty image ID.
  if (img.ImageId.value_or("").empty()) {
    return schema::ErrorDiag("failed reading: the image in the answer holds no imageId");
  }
  // The check above proved that the optional holds a non-empty value, so it can be dereferenced.
  d.SetId(*img.ImageId);
  // The pairs carry pointers to the optionals, so one loop serves all three attributes. A name or
  // owner absent from the answer is stored as an empty string, and the first Set that fails ends
  // the read.
  for (const auto& [key, value] :
       {std::pair{"image_id", &img.ImageId}, std::pair{"image_name", &img.Name},
        std::pair{"owner", &img.ImageOwnerId}}) {
    if (auto r = d.Set(key, value->value_or("")); !r) return schema::ErrorDiag(r.error());
  }
  return {};
}

}  // namespace skelvane::provider::image
