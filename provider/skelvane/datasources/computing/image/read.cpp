/*
 * Runs the image lookup starting from the provider's meta value: it takes the computing client
 * from there, describes images by name and owner, and copies a single match into the state. Zero
 * matches and several matches are both errors, so the state is written only when one image is
 * left.
 */
#include <fmt/format.h>

#include "provider/skelvane/client/client.h"
#include "provider/skelvane/datasources/computing/image/image.h"
#include "sdk/service/computing/api_client.h"
#include "sdk/service/computing/types/images.h"

namespace skelvane::provider::image {

schema::Diagnostics read(const Context& ctx, schema::ResourceData& d, const schema::Meta& meta) {
  const auto* set = schema::MetaAs<Client>(meta);
  // Both pointers are tested in this order because the second test reads through the first; past
  // this point the call can use the client.
  if (set == nullptr || set->Computing == nullptr) {
    return schema::ErrorDiag("the provider is not configured: no computing client");
  }
  // Both filters always carry one entry; an unset owner goes out as an empty one.
  sdk::computing::DescribeImagesInput input;
  input.ImageName = std::vector<std::string>{d.GetString("image_name")};
  input.Owner = std::vector<std::string>{d.GetString("owner")};
  auto out = set->Computing->DescribeImages(ctx, &input);
  if (!out) return schema::ErrorDiag(fmt::format("failed reading: {}", out.error().message()));

  // A missing list counts as zero, the same as an empty one, so front() below is reached only with
  // a list of one.
  const size_t n = out->ImagesSet ? out->ImagesSet->size() : 0;
  if (n == 0) {
    return schema::ErrorDiag(
        "your query returned no results. Please change your search criteria and try again");
  }
  if (n > 1) {
    return schema::ErrorDiag(
        "your query returned more than one result. Please try a more specific search criteria");
  }
  const auto& img = out->ImagesSet->front();
  d.SetId(img.ImageId.value_or(""));
  for (const auto& [key, value] :
       {std::pair{"image_id", &img.ImageId}, std::pair{"image_name", &img.Name},
        std::pair{"owner", &img.ImageOwnerId}}) {
    if (auto r = d.Set(key, value->value_or("")); !r) return schema::ErrorDiag(r.error());
  }
  return {};
}

}  // namespace skelvane::provider::image
