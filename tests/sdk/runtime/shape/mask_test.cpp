#include "sdk/runtime/shape/mask.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "sdk/runtime/shape/secrets.h"
#include "sdk/runtime/strings.h"
#include "sdk/runtime/xml.h"
#include "sdk/runtime/xml_reader.h"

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
  const char* names[] = {"keyMaterial", "fileData", "Password"};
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
      // A comment ends at a "-->" after its whole opener, as the reader ends it: "<!-->" and
      // "<!--->" end nothing.
      {"<Password><!-->x</Password>-->hunter2</Password>", "<Password>****</Password>"},
      {"<r><keyMaterial><!--->x</keyMaterial>-->s</keyMaterial></r>",
       "<r><keyMaterial>****</keyMaterial></r>"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskXml(c.in, names), c.out) << c.in;
}

// A comment, CDATA section, instruction or declaration goes to its own end, as the XML reader
// passes over it: a start tag or a quote inside it opens nothing that could swallow the secret
// element after it. One that never closes is read on, so an element after it is still masked.
TEST(Mask, XmlMarkupIsPassedOverToItsEnd) {
  const char* names[] = {"item", "keyMaterial"};
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {R"(<?x <item "?><ns:item>secret"</ns:item>)", R"(<?x <item "?><ns:item>****</ns:item>)"},
      {R"(<?xml version="1.0" x='<item'?><r><item>s</item></r>)",
       R"(<?xml version="1.0" x='<item'?><r><item>****</item></r>)"},
      {R"(<r><!-- <item a=" --><item>s</item></r>)",
       R"(<r><!-- <item a=" --><item>****</item></r>)"},
      {"<r><!-- a > b <item --><item>s</item></r>", "<r><!-- a > b <item --><item>****</item></r>"},
      {R"(<r><![CDATA[<item x=']]><item>s</item></r>)",
       R"(<r><![CDATA[<item x=']]><item>****</item></r>)"},
      {R"(<!DOCTYPE r [<!ENTITY e "<item '"> <!-- > -->]><r><item>s</item></r>)",
       R"(<!DOCTYPE r [<!ENTITY e "<item '"> <!-- > -->]><r><item>****</item></r>)"},
      // A quoted attribute value of another element opens no markup, nor ends the secret.
      {R"(<r><b x="<!--"><item>s</item><!-- --></r>)",
       R"(<r><b x="<!--"><item>****</item><!-- --></r>)"},
      {R"(<r><item><b x="</item>">s</b></item></r>)", R"(<r><item>****</item></r>)"},
      // Never closed: the reader fails there; what follows is still masked.
      {"<r><!-- <item>s</item></r>", "<r><!-- <item>****</item></r>"},
      {"<r><? x <item>s</item>", "<r><? x <item>****</item>"},
      // A declaration after the root is none (the reader fails there): read on as text.
      {R"(<r/><!DOCTYPE x "<item>s</item>">)", R"(<r/><!DOCTYPE x "<item>****</item>">)"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskXml(c.in, names), c.out) << c.in;
}

// Random bodies of markup fragments: wherever the XML reader reads a text inside a secret element
// (at any depth, CDATA included), the masked body holds none of it. Each text fragment is a
// number of its own, so a number is found in the masked body only if it was left in clear.
TEST(Mask, XmlPropertyNoTextTheReaderPutsInASecretSurvives) {
  const char* names[] = {"keyMaterial"};
  const char* fragments[] = {"<r>",
                             "</r>",
                             "<keyMaterial>",
                             "</keyMaterial>",
                             "<a:keyMaterial>",
                             "</a:keyMaterial>",
                             "<KEYMATERIAL x='>'>",
                             "</KEYMATERIAL>",
                             "<b>",
                             "</b>",
                             "<c/>",
                             "<?p ",
                             "?>",
                             "<!--",
                             "-->",
                             "<!-->",
                             "<!--->",
                             "<![CDATA[",
                             "]]>",
                             "\"",
                             "'",
                             "<",
                             ">",
                             "<b x=\"",
                             "\">",
                             "&amp;",
                             "<keyMaterial/>"};
  std::mt19937 random(55);
  int checked = 0;
  for (int round = 0; round < 40000; ++round) {
    std::string body = "<r>";
    int token = 0;
    const int n = 2 + static_cast<int>(random() % 12);
    for (int i = 0; i < n; ++i) {
      if (random() % 3 == 0) {
        body += " T" + std::to_string(++token) + "T ";
      } else {
        body += fragments[random() % std::size(fragments)];
      }
    }
    body += " T" + std::to_string(++token) + "T </r>";
    auto doc = xml::Document::Parse(body);
    if (!doc) continue;
    ++checked;
    const std::string masked = MaskXml(body, names);
    std::vector<std::string> secret_texts;
    const auto walk = [&](auto& self, const xml::Node& node, bool in_secret) -> void {
      in_secret = in_secret || EqualFold(node.LocalName(), "keyMaterial");
      if (in_secret) secret_texts.push_back(node.OwnText());
      for (const xml::Node& child : node.Children()) self(self, child, in_secret);
    };
    walk(walk, doc->Root(), false);
    for (const std::string& text : secret_texts) {
      // Each "T<digits>T" the text holds.
      for (std::size_t at = text.find('T'); at != std::string::npos; at = text.find('T', at + 1)) {
        std::size_t end = at + 1;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        if (end == at + 1 || end >= text.size() || text[end] != 'T') continue;
        const std::string number = text.substr(at, end - at + 1);
        EXPECT_EQ(masked.find(number), std::string::npos) << body << "\n" << masked;
      }
    }
  }
  EXPECT_GT(checked, 1000);  // the fragments make enough well-formed bodies to mean something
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
  // Openings of markup that never closes: each is searched for its end once, not to the end of
  // the body again and again.
  for (const char* opening : {"<!--", "<?p", "<![CDATA[", "<!DOCTYPE"}) {
    std::string unclosed;
    for (int i = 0; i < 500'000; ++i) unclosed += opening;
    EXPECT_EQ(MaskXml(unclosed + secret, names), unclosed + masked) << opening;
  }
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

// A secret's value wherever it stands, in the spellings each kind of body gives it: as written
// (in names and between strings too, and in a body that is not of its kind), escaped by
// references, JSON escapes or form escapes, inside CDATA, comments and attribute values, split by
// a comment or CDATA section. The text that held it is written again with the mask in place of
// the value; the rest stays byte for byte.
TEST(Mask, ValuesInEverySpelling) {
  const std::vector<std::string> values = {"Kq7<Zw9/Vx3Jm", "Pw&Q<12>\"", "PwQ12",
                                           "tok"};  // longest first
  const struct {
    BodyKind kind;
    std::string in;
    std::string out;
  } cases[] = {
      {BodyKind::kText, "The value 'PwQ12' of the parameter 'MasterUserPassword' is invalid",
       "The value '****' of the parameter 'MasterUserPassword' is invalid"},
      {BodyKind::kText, "PwQ12PwQ12 tok", "******** ****"},
      // Names are no place apart: an echo may stand in a tag or a key.
      {BodyKind::kXml, "<tok tok='tok'><tok/></tok>", "<**** ****='****'><****/></****>"},
      {BodyKind::kJson, R"({"tok":["tok",1],"t\u006Fk":2})", R"({"****":["****",1],"****":2})"},
      {BodyKind::kForm, "tok=tok&a.tok.1=x&t%6Fk=y", "****=****&a.****.1=x&%2A%2A%2A%2A=y"},
      {BodyKind::kXml, "Invalid value <PwQ12> for MasterUserPassword",
       "Invalid value <****> for MasterUserPassword"},
      {BodyKind::kXml, "<R><M a=PwQ12 b='&#80;wQ12' c=\"Pw&amp;Q&lt;12&gt;&quot;\"/></R>",
       "<R><M a=**** b='****' c=\"****\"/></R>"},
      // Between JSON strings, and in a body that is no JSON at all.
      {BodyKind::kJson, R"({"message":"bad", PwQ12})", R"({"message":"bad", ****})"},
      {BodyKind::kJson, "Invalid password PwQ12.", "Invalid password ****."},
      // References and escapes read wherever they stand: in a name, a comment, between strings.
      {BodyKind::kXml, "<R><!-- &#80;wQ12 --><&#80;w&#x51;12/></R>", "<R> **** <****/></R>"},
      {BodyKind::kJson, R"({"m":"x"} \u0050wQ12, \"Pw\u005112)", R"({"m":"x"} ****, \"****)"},
      {BodyKind::kXml, "<R><M>The value 'PwQ12' is bad</M><tokenId>x</tokenId></R>",
       "<R><M>The value '****' is bad</M><****enId>x</****enId></R>"},
      {BodyKind::kXml, "<R><M>a Pw&amp;Q&lt;12&gt;&quot; b</M></R>", "<R><M>a **** b</M></R>"},
      {BodyKind::kXml, "<R><M>&#80;w&#x51;12 &amp; more</M></R>", "<R><M>**** &amp; more</M></R>"},
      {BodyKind::kXml, "<R><M><![CDATA[PwQ12]]></M><!-- PwQ12 --><M a='PwQ12'/></R>",
       "<R><M><![CDATA[****]]></M><!-- **** --><M a='****'/></R>"},
      {BodyKind::kXml, "<R><M>&amp;no secret &#65;</M></R>", "<R><M>&amp;no secret &#65;</M></R>"},
      // Split by a comment or a CDATA section (the reader joins the parts), or half in a comment
      // (a person reading the log joins them).
      {BodyKind::kXml, "<R><M>a Pw<!-- x -->Q12 b</M><N>Pw<![CDATA[Q1]]>&#50;</N></R>",
       "<R><M>a **** b</M><N>****</N></R>"},
      {BodyKind::kXml, "<R><M>Pw<!--Q12--> &lt;</M></R>", "<R><M>**** &lt;</M></R>"},
      {BodyKind::kXml, "<R><M>&#80;wQ12 <![CDATA[&#80;wQ12]]></M></R>", "<R><M>**** ****</M></R>"},
      {BodyKind::kXml, "<R><M>Pw<!--Q--><![CDATA[<x>]]></M></R>",
       "<R><M>Pw<!--Q--><![CDATA[<x>]]></M></R>"},
      // A quote never closed runs to its tag's ">", which stays: what follows is text again.
      {BodyKind::kXml, R"(<R><M a="&#80;wQ12>Pw<!-- x -->Q12 &amp;</M></R>)",
       R"(<R><M a="****>**** &amp;</M></R>)"},
      {BodyKind::kXml, R"(<R><M a="x b='&#80;wQ12>Pw<!-- x -->Q12</M></R>)",
       R"(<R><M a="x b='****>****</M></R>)"},
      {BodyKind::kJson, R"({"message":"value 'PwQ12' refused","tokenName":"t"})",
       R"({"message":"value '****' refused","****enName":"t"})"},
      {BodyKind::kJson, R"({"m":"Pw\u0051\u00312","n":"Pw&Q<12>\"","o":"a\nb"})",
       R"({"m":"****","n":"****","o":"a\nb"})"},
      {BodyKind::kJson, R"({"m":"cut Pw)", R"({"m":"cut Pw)"},
      // A message made safe for HTML, then for JSON by an encoder that escapes "&" too: the
      // string's escapes read, then its references.
      {BodyKind::kJson, R"({"Message":"the password Kq7\u0026lt;Zw9\u0026#x2F;Vx3Jm is weak"})",
       R"({"Message":"the password **** is weak"})"},
      {BodyKind::kJson,
       R"({"m":"Pw\u0026amp;Q\u0026lt;12\u0026gt;\u0026quot; and \u0026#80;wQ12"})",
       R"({"m":"**** and ****"})"},
      {BodyKind::kForm, "Action=X&Description=%26%2380%3BwQ12+x",
       "Action=X&Description=%2A%2A%2A%2A+x"},
      {BodyKind::kForm, "Action=X&Description=my+PwQ12&Other=Pw%26Q%3C12%3E%22",
       "Action=X&Description=my+%2A%2A%2A%2A&Other=%2A%2A%2A%2A"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MaskValues(c.in, c.kind, values), c.out) << c.in;
  }
  EXPECT_EQ(MaskValues("PwQ12", BodyKind::kText, {}), "PwQ12");
  // Places that overlap are one mask: nothing of either value is left between them.
  const std::vector<std::string> overlapping = {"abcd", "cdef", "aa"};
  EXPECT_EQ(MaskValues("xabcdefy aaa abcdcdef", BodyKind::kText, overlapping),
            "x****y **** ********");
  // An answer that echoes a value many times is written once.
  std::string echoes, masked;
  for (int i = 0; i < 160'000; ++i) {
    echoes += "<M>PwQ12</M>";
    masked += "<M>****</M>";
  }
  EXPECT_EQ(MaskValues(echoes, BodyKind::kXml, values), masked);
}

// Values made only of bytes that nothing escapes (a request's signature, access key and token)
// in every spelling that still reaches them: a reference, an escape or a form escape of one of
// their bytes, a comment or CDATA section that a reading joins them across, as the body's kind and
// the request's read them; as written wherever nothing else could spell them.
TEST(Mask, PlainValuesInEverySpelling) {
  const std::vector<std::string> values = {"AKIDEXAMPLE7Q4Z", "q2Vw+Yz/0Bn="};
  const struct {
    BodyKind kind, sent;
    std::string in;
    std::string out;
  } cases[] = {
      {BodyKind::kXml, BodyKind::kXml, "<M a='q2Vw+Yz/0Bn='>key AKIDEXAMPLE7Q4Z</M>",
       "<M a='****'>key ****</M>"},
      {BodyKind::kXml, BodyKind::kXml, "<M>key &#65;KIDEXAMPLE7Q4Z</M>", "<M>key ****</M>"},
      {BodyKind::kXml, BodyKind::kXml, "<M>key AKID<!-- -->EXAMPLE7Q4Z</M>", "<M>key ****</M>"},
      {BodyKind::kXml, BodyKind::kXml, "<M>key AKID<![CDATA[EXAMPLE]]>7Q4Z</M>", "<M>key ****</M>"},
      {BodyKind::kJson, BodyKind::kJson, R"({"m":"key \u0041KIDEXAMPLE7Q4Z"})",
       R"({"m":"key ****"})"},
      {BodyKind::kJson, BodyKind::kJson, R"({"m":"q2Vw+Yz\/0Bn="})", R"({"m":"****"})"},
      {BodyKind::kXml, BodyKind::kForm, "<M>%41KIDEXAMPLE7Q4Z</M>", "<M>****</M>"},
      {BodyKind::kText, BodyKind::kJson, "key \\u0041KIDEXAMPLE7Q4Z", "key ****"},
      {BodyKind::kJson, BodyKind::kJson, "parse error at <U+0041>KIDEXAMPLE7Q4Z",
       "parse error at ****"},
      {BodyKind::kText, BodyKind::kText, "key AKIDEXAMPLE7Q4Z, AKIDEXAMPLE7Q4",
       "key ****, AKIDEXAMPLE7Q4"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskValues(c.in, c.kind, values, c.sent), c.out) << c.in;
}

// A value of several words that a page, a log or a quote wraps across a line end (the end and an
// indent, or an escaped line end, where its blanks stood), in each kind's spelling: masked whole,
// so that nothing that folds the blanks afterwards (an advice's one line) joins it again. What
// only resembles it stays.
TEST(Mask, ValuesWrappedAcrossLines) {
  const std::vector<std::string> values = {"correct horse battery", "p&ss w0rd!Kq7"};
  const struct {
    BodyKind kind;
    std::string in;
    std::string out;
  } cases[] = {
      {BodyKind::kText, "refused: p&ss\n    w0rd!Kq7.", "refused: ****."},
      {BodyKind::kText, "refused: correct\r\nhorse\tbattery.", "refused: ****."},
      {BodyKind::kXml, "<p>refused: p&amp;ss\n    w0rd!Kq7</p>", "<p>refused: ****</p>"},
      {BodyKind::kXml, "<p>refused: correct\nhorse battery</p>", "<p>refused: ****</p>"},
      {BodyKind::kXml, "<p>p&#38;ss&#10;w0rd!Kq7</p><M a='correct&#10;horse battery'/>",
       "<p>****</p><M a='****'/>"},
      {BodyKind::kJson, R"({"m":"refused: p&ss\n  w0rd!Kq7"})", R"({"m":"refused: ****"})"},
      {BodyKind::kJson, R"({"m":"correct\u000Ahorse battery"})", R"({"m":"****"})"},
      {BodyKind::kForm, "Message=refused%3A+p%26ss%0A++w0rd%21Kq7",
       "Message=refused%3A+%2A%2A%2A%2A"},
      {BodyKind::kXml, "<p>p&amp;ssw0rd!Kq7 correct horsebattery</p>",
       "<p>p&amp;ssw0rd!Kq7 correct horsebattery</p>"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskValues(c.in, c.kind, values), c.out) << c.in;
  // The start of a page kept with an error, cut inside a wrapped value; a snapshot that starts
  // inside one.
  const Secrets secrets({}, values, BodyKind::kForm);
  const Error page(ResponseError{503, "", std::nullopt, "<html><p>refused: p&amp;ss\n  w0"});
  EXPECT_EQ(secrets.InError(page, BodyKind::kXml).get<ResponseError>()->BodyStart,
            "<html><p>refused: ****");
  const std::string full(xml::kSnapshotSize, 'x');
  const Error decode(DeserializationError{"horse\n  battery</p>" + full});
  EXPECT_EQ(secrets.InError(decode, BodyKind::kXml).get<DeserializationError>()->Snapshot,
            "****</p>" + full);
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
  const std::string full(xml::kSnapshotSize, 'x');
  // The window starts inside the echoed value.
  EXPECT_EQ(masked("TPW42<" + filler), "****<" + filler);
  // The decode stopped inside it.
  EXPECT_EQ(masked("<R><M>value SECRE"), "<R><M>value ****");
  EXPECT_EQ(masked("<R><M>value SECRETPW42</M>"), "<R><M>value ****</M>");
  // The window starts inside an escaped echo of a value (in the middle of a reference too).
  const Secrets escaped({}, {"pass&word<1"});
  for (const std::string head : {"amp;word&lt;1", "mp;word&lt;1", "word&lt;1", "t;1", ";1"}) {
    const Error err(DeserializationError{head + "</M>" + full});
    EXPECT_EQ(escaped.InError(err, BodyKind::kXml).get<DeserializationError>()->Snapshot,
              "****</M>" + full)
        << head;
  }
  const Secrets json_escaped({}, {"pass\"word"});
  const Error in_json(DeserializationError{"\\\"word\"}" + filler});
  EXPECT_EQ(json_escaped.InError(in_json, BodyKind::kJson).get<DeserializationError>()->Snapshot,
            "****\"}" + filler);
  // ... and ends inside one.
  EXPECT_EQ(escaped.InError(Error(DeserializationError{"<R><M>pass&am"}), BodyKind::kXml)
                .get<DeserializationError>()
                ->Snapshot,
            "<R><M>****");
  // The window starts inside a secret element that only its name makes secret: all before its
  // end tag goes; a secret element opened and closed inside the window is MaskXml's.
  const Secrets by_name({"keyMaterial"}, {});
  const auto cut_by_name = [&](const std::string& snapshot) {
    return by_name.InError(Error(DeserializationError{snapshot}), BodyKind::kXml)
        .get<DeserializationError>()
        ->Snapshot;
  };
  EXPECT_EQ(cut_by_name("BEGIN KEY\n</keyMaterial><keyName>k</keyName>" + full),
            "****</keyMaterial><keyName>k</keyName>" + full);
  EXPECT_EQ(cut_by_name("KEY<!-- </keyMaterial> --></x></a:KeyMaterial><n/>" + full),
            "****</a:KeyMaterial><n/>" + full);
  EXPECT_EQ(cut_by_name("<n>k</n><keyMaterial>s</keyMaterial><m/>" + full),
            "<n>k</n><keyMaterial>****</keyMaterial><m/>" + full);
  // A short window is the body's start: what it starts with is no cut part.
  EXPECT_EQ(cut_by_name("KEY</keyMaterial>"), "KEY</keyMaterial>");
  EXPECT_EQ(masked("42<R/>"), "42<R/>");
  EXPECT_EQ(masked("<R><M>nothing secret</M></R>"), "<R><M>nothing secret</M></R>");
}

// The named references of HTML that spell a character of ASCII or Latin-1 (and the line ends),
// as Python's html module knows them: "name code-point" a line.
std::vector<std::pair<std::string, std::uint32_t>> HtmlNamesOfLatin1() {
  std::vector<std::pair<std::string, std::uint32_t>> out;
  FILE* p = ::popen(SKELVANE_PYTHON
                    " -c \"import html.entities as h\n"
                    "for n, v in h.html5.items():\n"
                    "  c = ord(v) if len(v) == 1 else -1\n"
                    "  if n.endswith(';') and (c in (9, 10) or 32 <= c < 127 or 160 <= c < 256):\n"
                    "    print(n[:-1], c)\"",
                    "r");
  if (p == nullptr) return out;
  std::string text;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
  ::pclose(p);
  std::istringstream in(text);
  std::string name;
  for (std::uint32_t cp; in >> name >> cp;) out.emplace_back(name, cp);
  return out;
}

std::string Utf8(std::uint32_t cp) {
  std::string out;
  xml::reader_detail::AppendUtf8(out, cp);
  return out;
}

// A page of a proxy or a front end, whatever the answer was to be, may spell a credential with
// HTML's references: numeric ones with an upper-case "X", and named ones beyond XML's five. The
// error text that quotes it and the logged body (of each kind) show none of the credential. Every
// name that Python's html module gives a character of ASCII or Latin-1, each on its own.
TEST(Mask, CredentialsSpeltAsAnHtmlPageSpellsThem) {
  const auto names = HtmlNamesOfLatin1();
  ASSERT_GT(names.size(), 150u) << "Python's table of HTML's names";
  const std::string page = "<html><body><p>Refused: ";
  const std::string end = "</p></body></html>";
  const auto check = [&](const std::string& credential, const std::string& spelt) {
    const Secrets secrets({}, {credential}, BodyKind::kForm);
    const std::string text = "403 Forbidden: " + page + spelt + end;
    EXPECT_EQ(secrets.Text(text), "403 Forbidden: " + page + "****" + end) << spelt;
    for (const BodyKind kind : {BodyKind::kXml, BodyKind::kJson, BodyKind::kText}) {
      EXPECT_EQ(secrets.Body(page + spelt + end, kind), page + "****" + end)
          << spelt << " in a body of kind " << static_cast<int>(kind);
    }
  };
  for (const auto& [name, cp] : names) {
    SCOPED_TRACE(name);
    check("Kq7" + Utf8(cp) + "Zx9", "Kq7&" + name + ";Zx9");
  }
  // Numeric references, hex with either "x", and decimal, each spelling the whole credential.
  check("AKIDEXAMPLE7Q4Z", "&#X41;KIDEXAMPLE&#X37;Q4Z");
  check("AKIDEXAMPLE7Q4Z", "&#x41;&#X4B;IDEXAMPLE7Q4&#90;");
  check("p@ss w0rd!", "p&commat;ss&#32;w0rd&excl;");
  check("p@ss w0rd!", "p&commat;ss w0rd&#X21;");
  // What only looks like a reference reads as it is written.
  const Secrets secrets({}, {"Kq7@Zx9"});
  EXPECT_EQ(secrets.Text("Kq7&commatZx9 Kq7&#X40Zx9 Kq7&comat;Zx9"),
            "Kq7&commatZx9 Kq7&#X40Zx9 Kq7&comat;Zx9");
  // A logged body cut inside such a spelling shows none of it.
  const Error err(DeserializationError{"<html><p>Refused: Kq7&comm"});
  EXPECT_EQ(secrets.InError(err, BodyKind::kXml).get<DeserializationError>()->Snapshot,
            "<html><p>Refused: ****");
}

// An echo that a snapshot's edge cuts, written with references or escapes (cut in the middle of
// one, too), and the bytes a JSON parse error quotes as read last: no part of the value is left.
TEST(Mask, CutEchoesInEverySpelling) {
  const Secrets secrets({}, {"hunter2", "p\xC3\xA4ss\xF0\x9F\x94\x91"});  // "päss" and a key emoji
  const std::string full(xml::kSnapshotSize, 'x');
  const struct {
    BodyKind kind;
    std::string in;
    std::string out;
  } cases[] = {
      // The decode stopped inside the echo.
      {BodyKind::kXml, "<R><M>value &#104;&#117;nt", "<R><M>value ****"},
      {BodyKind::kXml, "<R><M a='hu&#x6E;", "<R><M a='****"},
      {BodyKind::kXml, "<R><M>value hunter&#5", "<R><M>value ****"},
      {BodyKind::kXml, "<R><M>value &#x", "<R><M>value ****"},  // any reference cut there
      {BodyKind::kXml, "<R><M>p&#xE4;s", "<R><M>****"},
      {BodyKind::kJson, R"({"m":"value \u0068\u0075nt)", R"({"m":"value ****)"},
      {BodyKind::kJson, R"({"m":"hu\u00)", R"({"m":"****)"},
      {BodyKind::kJson, R"({"m":"p\u00e4ss\ud83d)", R"({"m":"****)"},
      {BodyKind::kJson, R"({"m":"p\u00e4ss\ud83d\u)", R"({"m":"****)"},
      // A full window that starts inside the echo, inside a reference or escape too.
      {BodyKind::kXml, "4;&#117;nter2</M>" + full, "****</M>" + full},
      {BodyKind::kXml, "x75;nter2</M>" + full, "****</M>" + full},
      {BodyKind::kXml, "0;</M>" + full, "****</M>" + full},
      {BodyKind::kJson, R"(068\u0075nter2"})" + full, R"(****"})" + full},
      {BodyKind::kJson, "u0032\"}" + full, "****\"}" + full},
      {BodyKind::kJson, R"(\udd11"})" + full, R"(****"})" + full},
      {BodyKind::kJson, R"(s\ud83d\udd11"})" + full, R"(****"})" + full},
      // Nothing cut: nothing goes.
      {BodyKind::kXml, "<R><M>&#104;u &amp; more</M>", "<R><M>&#104;u &amp; more</M>"},
      {BodyKind::kJson, R"({"m":"\u0068u","n":1})", R"({"m":"\u0068u","n":1})"},
  };
  for (const auto& c : cases) {
    const Error err(DeserializationError{c.in});
    EXPECT_EQ(secrets.InError(err, c.kind).get<DeserializationError>()->Snapshot, c.out) << c.in;
  }
  const struct {
    std::string in;
    std::string out;
  } texts[] = {
      {"syntax error while parsing object key - invalid literal; last read: '\"bad\", h'; "
       "expected string literal",
       "syntax error while parsing object key - invalid literal; last read: '\"bad\", ****'; "
       "expected string literal"},
      {"invalid string: missing closing quote; last read: '\"hun\\u0074e'",
       "invalid string: missing closing quote; last read: '\"****'"},
      {"invalid string: '\\u' must be followed by 4 hex digits; last read: '\"x\\u00'",
       "invalid string: '\\u' must be followed by 4 hex digits; last read: '\"x****'"},
      {"invalid literal; last read: '\"m\": tru'", "invalid literal; last read: '\"m\": tru'"},
  };
  for (const auto& t : texts) {
    const Error err(MessageError{t.in});
    EXPECT_EQ(secrets.InError(err, BodyKind::kJson).get<MessageError>()->Text, t.out) << t.in;
  }
}

// A secret that an answer or an error text quotes as its request sent it, in the escapes of the
// request's kind: a form's ("+" or "%20" for a space, "%XX" in either case, escaped or not), a
// JSON body's (inside a JSON answer's string too, its escapes escaped again); a secret of several
// lines as an XML reader reads it (CR LF and a lone CR as LF) and one line at a time.
TEST(Mask, EchoesOfTheRequestAsSent) {
  const Secrets form({}, {"p&ss w0rd!Kq7"}, BodyKind::kForm);
  const Secrets json({}, {R"(p"q\r-Secret)"}, BodyKind::kJson);
  const Secrets key({},
                    {"-----BEGIN KEY-----\r\nAAAABBBBCCCC\r\nDDDDEEEE\r\nFF\r\n-----END KEY-----"},
                    BodyKind::kForm);
  const Secrets lone_cr({}, {"abcdefgh\rijklmnop"}, BodyKind::kJson);
  const struct {
    const Secrets& secrets;
    BodyKind kind;  // kText: an error text
    std::string in;
    std::string out;
  } cases[] = {
      {form, BodyKind::kText, "Invalid MasterUserPassword=p%26ss+w0rd%21Kq7&Engine=x",
       "Invalid MasterUserPassword=****&Engine=x"},
      {form, BodyKind::kText, "p%26ss%20w0rd%21Kq7, p%26ss+w0rd!Kq7, P%26ss", "****, ****, P%26ss"},
      {form, BodyKind::kXml, "<R><M>MasterUserPassword=p%26ss+w0rd%21Kq7</M></R>",
       "<R><M>MasterUserPassword=****</M></R>"},
      {form, BodyKind::kXml, "<R><M a='p%26ss+w0rd%21Kq7'>p%26ss+w0rd%21kq7 &amp; x</M></R>",
       "<R><M a='****'>p%26ss+w0rd%21kq7 &amp; x</M></R>"},
      {form, BodyKind::kXml, "<R><M>p%26ss+w0rd%21Kq7 &amp; x</M></R>",
       "<R><M>**** &amp; x</M></R>"},
      // A page (no XML) that quotes the form as sent, its "&" bare: masked where it stands.
      {form, BodyKind::kXml, "<p>at: ...&MasterUserPassword=p%26ss+w0rd%21Kq7&Port=0</p>",
       "<p>at: ...&MasterUserPassword=****&Port=0</p>"},
      {form, BodyKind::kJson, R"({"message":"MasterUserPassword=p%26ss+w0rd%21Kq7"})",
       R"({"message":"MasterUserPassword=****"})"},
      {json, BodyKind::kText, R"(body {"password":"p\"q\\r-Secret"})",
       R"(body {"password":"****"})"},
      {json, BodyKind::kJson, R"({"message":"body {\"password\":\"p\\\"q\\\\r-Secret\"}"})",
       R"({"message":"body {\"password\":\"****\"}"})"},
      {json, BodyKind::kJson, R"({"message":"p\\\"q\\\\r-Secret"})", R"({"message":"****"})"},
      // ... in a string the reader refuses (the body's end cuts it, a raw tab, a byte that is
      // no UTF-8): masked as in a valid one.
      {json, BodyKind::kJson, R"({"message":"body {\"password\":\"p\\\"q\\\\r-Secret\"})",
       R"({"message":"body {\"password\":\"****\"})"},
      {json, BodyKind::kJson,
       "{\"message\":\"body\t"
       R"({\"password\":\"p\\\"q\\\\r-Secret\"}"})",
       "{\"message\":\"body\t"
       R"({\"password\":\"****\"}"})"},
      {json, BodyKind::kJson,
       "{\"message\":\"\xC3("
       R"({\"password\":\"p\\\"q\\\\r-Secret\"}"})",
       "{\"message\":\"\xC3("
       R"({\"password\":\"****\"}"})"},
      // ... and in what a parse error quotes of such a string.
      {json, BodyKind::kText,
       "syntax error while parsing value - invalid string: control character U+0009 (HT) must "
       R"(be escaped to \u0009 or \t; last read: '"body {\"password\":\"p\\\"q\\\\r-Secret\"}<U+0009>')",
       "syntax error while parsing value - invalid string: control character U+0009 (HT) must "
       R"(be escaped to \u0009 or \t; last read: '"body {\"password\":\"****\"}<U+0009>')"},
      {json, BodyKind::kText,
       R"(invalid string: missing closing quote; last read: '"body {\"password\":\"p\\\"q\\\\r-Se')",
       R"(invalid string: missing closing quote; last read: '"body {\"password\":\"****')"},
      // As an XML reader reads it, whole and line by line (lines too short to tell stay).
      {key, BodyKind::kText,
       "bad key -----BEGIN KEY-----\nAAAABBBBCCCC\nDDDDEEEE\nFF\n-----END KEY----- end",
       "bad key **** end"},
      {key, BodyKind::kText, "line 2: AAAABBBBCCCC, line 3: DDDDEEEE, line 4: FF",
       "line 2: ****, line 3: ****, line 4: FF"},
      {key, BodyKind::kXml, "<R><M>-----BEGIN KEY-----\r\nAAAABBBBCCCC\nDDDDEEEE</M></R>",
       "<R><M>****\r\n****\n****</M></R>"},
      {lone_cr, BodyKind::kText, "abcdefgh\nijklmnop", "****"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.kind == BodyKind::kText ? c.secrets.Text(c.in) : c.secrets.Body(c.in, c.kind),
              c.out)
        << c.in;
  }
  // A decode's snapshot of a body the reader refused, and a full window that starts inside the
  // quote of the request.
  const std::string full(xml::kSnapshotSize, 'x');
  const struct {
    std::string in;
    std::string out;
  } snapshots[] = {
      {"{\"message\":\"body\t"
       R"({\"password\":\"p\\\"q\\\\r-Secret\"}"})",
       "{\"message\":\"body\t"
       R"({\"password\":\"****\"}"})"},
      {R"(q\\\\r-Secret\"}")" + full, R"(****\"}")" + full},
  };
  for (const auto& c : snapshots) {
    EXPECT_EQ(json.InError(Error(DeserializationError{c.in}), BodyKind::kJson)
                  .get<DeserializationError>()
                  ->Snapshot,
              c.out)
        << c.in;
  }
  // The error texts of a failed call, the request and host IDs of its wrapper too.
  const Error err(ResponseError{400, "p%26ss+w0rd%21Kq7", "p&ss w0rd!Kq7"},
                  Error(ApiError{"Client.Bad", "MasterUserPassword=p%26ss+w0rd%21Kq7"}));
  EXPECT_EQ(form.InError(err, BodyKind::kXml).message(),
            "https response error StatusCode: 400, RequestID: ****, HostID: ****, api error "
            "Client.Bad: MasterUserPassword=****");
}

// The end of a logged body (the log's bound, or the answer's own end) is a cut edge: the start of
// a value it ends with goes, in any spelling of the answer's kind or of the request's.
TEST(Mask, LoggedBodiesEndAtACutEdge) {
  const Secrets form({"Password"}, {"p&ss w0rd!Kq7"}, BodyKind::kForm);
  const Secrets json({}, {"Root-Secret-1"}, BodyKind::kJson);
  const Secrets json_quote({}, {R"(p"q\r-Secret)"}, BodyKind::kJson);
  const struct {
    const Secrets& secrets;
    BodyKind kind;
    std::string in;
    std::string out;
  } cases[] = {
      {form, BodyKind::kXml, "<R><M>value p&amp;ss w0", "<R><M>value ****"},
      {form, BodyKind::kXml, "<R><M>MasterUserPassword=p%26ss+w0", "<R><M>MasterUserPassword=****"},
      {form, BodyKind::kXml, "<R><M>MasterUserPassword=p%2", "<R><M>MasterUserPassword=****"},
      // A page that wraps the value where the log's bound cuts it.
      {form, BodyKind::kXml, "<R><M>value p&amp;ss\n    w0", "<R><M>value ****"},
      {form, BodyKind::kXml, "<R><M>value p&amp;ss\r\n", "<R><M>value ****"},
      {form, BodyKind::kForm, "Action=X&Description=p%26ss", "Action=X&Description=****"},
      {json, BodyKind::kJson, R"({"message":"'Root-Sec)", R"({"message":"'****)"},
      {json, BodyKind::kJson, R"({"message":"'Root\u002dSec)", R"({"message":"'****)"},
      {json_quote, BodyKind::kJson, R"({"message":"body {\"password\":\"p\\\"q\\\\r-Se)",
       R"({"message":"body {\"password\":\"****)"},
      // Nothing cut: the body as Body() masks it.
      {form, BodyKind::kXml, "<R><M>p&amp;ss w0rd!Kq7</M></R>", "<R><M>****</M></R>"},
      {json, BodyKind::kJson, R"({"message":"Root"})", R"({"message":"Root"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.secrets.LoggedBody(c.in, c.kind), c.out) << c.in;
}

}  // namespace mask_test
}  // namespace skelvane::sdk::shape
