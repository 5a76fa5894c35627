#include "sdk/runtime/shape/mask.h"

#include <gtest/gtest.h>

namespace skelvane::sdk::shape {
namespace mask_test {

TEST(Mask, FormBodies) {
  const char* names[] = {"Password", "Signature", "Key"};
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"Action=X&Password=p%26w&Version=3.0", "Action=X&Password=****&Version=3.0"},
      {"NetworkInterface.1.Password=a&Password.2=b&KeyName=k",
       "NetworkInterface.1.Password=****&Password.2=****&KeyName=k"},
      {"Signature=abc%2B%3D", "Signature=****"},
      {"Key=", "Key=****"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskForm(c.in, names), c.out) << c.in;
}

TEST(Mask, XmlBodies) {
  const char* names[] = {"keyMaterial", "fileData"};
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"<r><keyName>k</keyName><keyMaterial>-----BEGIN\nSECRET</keyMaterial></r>",
       "<r><keyName>k</keyName><keyMaterial>****</keyMaterial></r>"},
      {"<r><a:fileData x='1'><![CDATA[<secret>]]></a:fileData><keyMaterial/></r>",
       "<r><a:fileData x='1'>****</a:fileData><keyMaterial/></r>"},
      {"<r><keyMaterialX>shown</keyMaterialX></r>", "<r><keyMaterialX>shown</keyMaterialX></r>"},
      {"<r><keyMaterial>cut off", "<r><keyMaterial>****"},
      // Names in any case, as the decoder reads them.
      {"<r><KeyMaterial>s</KeyMaterial><FILEDATA>f</FILEDATA></r>",
       "<r><KeyMaterial>****</KeyMaterial><FILEDATA>****</FILEDATA></r>"},
      // A "<" that opens no tag hides no secret behind it.
      {"<r>a < b <<keyMaterial>s</keyMaterial></r>",
       "<r>a < b <<keyMaterial>****</keyMaterial></r>"},
      {"<r><x y='<'><keyMaterial>s</keyMaterial>", "<r><x y='<'><keyMaterial>****</keyMaterial>"},
      {"<r>1 < 2", "<r>1 < 2"},
      // The start tag ends at the first ">" outside quotes; an end tag inside CDATA or a comment
      // is content, as the decoder reads it.
      {R"(<r><keyMaterial a="/>">s</keyMaterial></r>)",
       R"(<r><keyMaterial a="/>">****</keyMaterial></r>)"},
      {"<r><keyMaterial><![CDATA[</keyMaterial>]]>s</keyMaterial></r>",
       "<r><keyMaterial>****</keyMaterial></r>"},
      {"<r><keyMaterial><!--</keyMaterial>-->s</keyMaterial></r>",
       "<r><keyMaterial>****</keyMaterial></r>"},
      {R"(<r><keyMaterial a="cut off)", "<r><keyMaterial****"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskXml(c.in, names), c.out) << c.in;
}

// Bodies that took minutes when every stray "<" rescanned the rest of the body.
TEST(Mask, XmlBodiesOfStrayOpenersStayLinear) {
  const char* names[] = {"keyMaterial"};
  const std::string secret = "<keyMaterial>s</keyMaterial>";
  const std::string masked = "<keyMaterial>****</keyMaterial>";
  const std::string many(4'000'000, '<');
  EXPECT_EQ(MaskXml(many + secret, names), many + masked);
  std::string names_only;
  for (int i = 0; i < 1'000'000; ++i) names_only += "<ab";
  EXPECT_EQ(MaskXml(names_only, names), names_only);
  EXPECT_EQ(MaskXml(names_only + secret, names), names_only + masked);
}

TEST(Mask, JsonBodies) {
  const char* names[] = {"initialRootPassword", "token"};
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {R"({"instanceId":"a","initialRootPassword":"p\"w{"})",
       R"({"instanceId":"a","initialRootPassword":"****"})"},
      {R"({"nested": {"token" : {"a":[1,"}"]}, "keep": "token"}, "n": 1})",
       R"({"nested": {"token" : "****", "keep": "token"}, "n": 1})"},
      {R"({"token": 12345, "x": ["token", "y"]})", R"({"token": "****", "x": ["token", "y"]})"},
      {R"({"token": "cut off)", R"({"token": "****")"},
      // The key as the decoder reads it, escapes decoded.
      {R"({"t\u006fken":"s","to\"ken":"shown"})", R"({"t\u006fken":"****","to\"ken":"shown"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskJson(c.in, names), c.out) << c.in;
}

}  // namespace mask_test
}  // namespace skelvane::sdk::shape
