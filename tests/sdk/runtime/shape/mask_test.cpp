#include "sdk/runtime/shape/mask.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sdk/runtime/shape/secrets.h"
#include "sdk/runtime/xml.h"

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

// A secret's value wherever it stands, in the spellings each kind of body gives it: as written,
// escaped by references, JSON escapes or form escapes, inside CDATA, comments and attribute
// values. The text that held it is written again with the mask in place of the value; the rest
// stays byte for byte.
TEST(Mask, ValuesInEverySpelling) {
  const std::vector<std::string> values = {"Pw&Q<12>\"", "PwQ12", "tok"};  // longest first
  const struct {
    BodyKind kind;
    std::string in;
    std::string out;
  } cases[] = {
      {BodyKind::kText, "The value 'PwQ12' of the parameter 'MasterUserPassword' is invalid",
       "The value '****' of the parameter 'MasterUserPassword' is invalid"},
      {BodyKind::kText, "PwQ12PwQ12 tok", "******** ****"},
      // Names stay, in every kind of body: only values are masked.
      {BodyKind::kXml, "<tok tok='tok'><tok/></tok>", "<tok tok='****'><tok/></tok>"},
      {BodyKind::kJson, R"({"tok":["tok",1]})", R"({"tok":["****",1]})"},
      {BodyKind::kForm, "tok=tok&a.tok.1=x", "tok=****&a.tok.1=x"},
      {BodyKind::kXml, "<R><M>The value 'PwQ12' is bad</M><tokenId>x</tokenId></R>",
       "<R><M>The value '****' is bad</M><tokenId>x</tokenId></R>"},
      {BodyKind::kXml, "<R><M>a Pw&amp;Q&lt;12&gt;&quot; b</M></R>", "<R><M>a **** b</M></R>"},
      {BodyKind::kXml, "<R><M>&#80;w&#x51;12 &amp; more</M></R>", "<R><M>**** &amp; more</M></R>"},
      {BodyKind::kXml, "<R><M><![CDATA[PwQ12]]></M><!-- PwQ12 --><M a='PwQ12'/></R>",
       "<R><M><![CDATA[****]]></M><!-- **** --><M a='****'/></R>"},
      {BodyKind::kXml, "<R><M>&amp;no secret &#65;</M></R>", "<R><M>&amp;no secret &#65;</M></R>"},
      {BodyKind::kJson, R"({"message":"value 'PwQ12' refused","tokenName":"t"})",
       R"({"message":"value '****' refused","tokenName":"t"})"},
      {BodyKind::kJson, R"({"m":"Pw\u0051\u00312","n":"Pw&Q<12>\"","o":"a\nb"})",
       R"({"m":"****","n":"****","o":"a\nb"})"},
      {BodyKind::kJson, R"({"m":"cut Pw)", R"({"m":"cut Pw)"},
      {BodyKind::kForm, "Action=X&Description=my+PwQ12&Other=Pw%26Q%3C12%3E%22",
       "Action=X&Description=my+%2A%2A%2A%2A&Other=%2A%2A%2A%2A"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MaskValues(c.in, c.kind, values), c.out) << c.in;
  }
  EXPECT_EQ(MaskValues("PwQ12", BodyKind::kText, {}), "PwQ12");
}

// The bytes kept with a failed decode are a window of the body: a secret that the window's start
// (a full window) or its end (where the decode stopped) cuts is masked in part too.
TEST(Mask, SnapshotsHideThePartOfASecretThatTheirEdgesCut) {
  const Secrets secrets({}, {"SECRETPW42"});
  const auto masked = [&](const std::string& snapshot) {
    const Error err(DeserializationError{snapshot});
    return secrets.InError(err, BodyKind::kXml).get<DeserializationError>()->Snapshot;
  };
  const std::string filler(xml::kSnapshotSize - 6, 'x');
  // The window starts inside the echoed value.
  EXPECT_EQ(masked("TPW42<" + filler), "****<" + filler);
  // The decode stopped inside it.
  EXPECT_EQ(masked("<R><M>value SECRE"), "<R><M>value ****");
  EXPECT_EQ(masked("<R><M>value SECRETPW42</M>"), "<R><M>value ****</M>");
  // A short window is the body's start: what it starts with is no cut part.
  EXPECT_EQ(masked("42<R/>"), "42<R/>");
  EXPECT_EQ(masked("<R><M>nothing secret</M></R>"), "<R><M>nothing secret</M></R>");
}

}  // namespace mask_test
}  // namespace skelvane::sdk::shape
