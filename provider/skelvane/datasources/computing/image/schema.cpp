/*
 * Builds the data source's definition step by step: the image name is required, the owner is an
 * optional filter limited to three words, and the image ID is computed by the read. The finished
 * resource also carries the read callback and a default timeout of five minutes.
 */
#include <chrono>

#include "framework/schema/validators.h"
#include "provider/skelvane/datasources/computing/image/image.h"

namespace skelvane::provider::image {

schema::Resource New() {
  schema::Resource r;
  r.description =
      "Use this data source to get the ID of a image for use in skelvane_instance resources.";

  schema::Schema image_name = schema::String();
  image_name.required = true;
  image_name.description = "The name of image.";
  // The attribute is moved into the map, so its fields have to be set before this line; the same
  // order holds for the two below.
  r.schema.emplace("image_name", std::move(image_name));

  schema::Schema owner = schema::String();
  owner.optional = true;
  owner.description =
      "The image owner; valid values: `durozuzura` (standard image) `self` (current account) "
      "`other` (other user).";
  owner.validate_func = schema::StringInSlice({"durozuzura", "self", "other"});
  r.schema.emplace("owner", std::move(owner));

  schema::Schema image_id = schema::String();
  image_id.computed = true;
  image_id.description = "The id of image.";
  r.schema.emplace("image_id", std::move(image_id));

  r.read = read;
  r.timeouts = schema::ResourceTimeouts{.default_ = std::chrono::minutes(5)};
  return r;
}

}  // namespace skelvane::provider::image
