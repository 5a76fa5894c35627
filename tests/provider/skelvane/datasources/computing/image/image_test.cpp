// The image lookup over answers the fake cloud does not give: an answer without its image list
// is an error, not "no results", and an image without its ID is no match to hand on.
#include "provider/skelvane/datasources/computing/image/image.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/provider/skelvane/scripted_cloud.h"

namespace skelvane::provider::image {
namespace {

using testing::Answer;

TEST(ImageRead, TheAnswerMustHoldItsListAndTheImageItsId) {
  struct Case {
    const char* what;
    std::string inner;  // the DescribeImages answer's elements
    std::string id;     // "" = the read fails with `error`
    std::string error;
  };
  const std::string one =
      "<imagesSet><item><imageId>1001</imageId><name>Ubuntu</name>"
      "<imageOwnerId>durozuzura</imageOwnerId></item></imagesSet>";
  const std::vector<Case> cases = {
      {"one image", one, "1001", ""},
      {"empty list", "<imagesSet/>", "",
       "your query returned no results. Please change your search criteria and try again"},
      {"no list element", "", "", "failed reading: the answer holds no imagesSet element"},
      {"image without its ID", "<imagesSet><item><name>Ubuntu</name></item></imagesSet>", "",
       "failed reading: the image in the answer holds no imageId"},
  };
  const schema::Resource r = New();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto http = std::make_shared<testing::ScriptedHttp>();
    http->Then(200, Answer("DescribeImages", c.inner));
    schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
    ASSERT_TRUE(d.Set("image_name", "Ubuntu").has_value());
    const schema::Diagnostics diags = read(Context::Background(), d, testing::ScriptedClient(http));
    EXPECT_EQ(d.Id(), c.id);
    if (c.error.empty()) {
      EXPECT_TRUE(diags.empty());
      EXPECT_EQ(d.GetString("owner"), "durozuzura");
    } else {
      ASSERT_EQ(diags.size(), 1u);
      EXPECT_EQ(diags[0].summary, c.error);
    }
  }
}

}  // namespace
}  // namespace skelvane::provider::image
