// REST binding and REST-JSON error documents.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "sdk/runtime/json.h"
#include "sdk/runtime/rest.h"

namespace skelvane::sdk {
namespace codec_test {

// The encoder takes its template from the request's URL, gathers labels, query and headers, and
// writes them back in Encode, so the request is inspected after that call.
TEST(RestEncoderTest, BindsLabelsQueryAndHeaders) {
  HttpRequest req;
  ASSERT_TRUE(
      req.SetURL("https://dns.localhost:8443/2012-12-12N2013-12-16/hostedzone/{Id}/"
                 "rrset/{Key+}?b=2&a=1"));
  req.Header.Set("Content-Length", "12");
  auto enc = rest::Encoder::From(req);
  ASSERT_TRUE(enc.has_value());
  ASSERT_TRUE(enc->SetURI("Id", "Z 1/x"));
  ASSERT_TRUE(enc->SetURI("Key", "a/b c"));
  enc->AddQuery("maxitems", "10");
  enc->SetHeader("X-Custom", "v");
  ASSERT_TRUE(enc->Encode(req));
  EXPECT_EQ(req.Path, "/2012-12-12N2013-12-16/hostedzone/Z 1/x/rrset/a/b c");
  // The path above keeps the plain values, while the URL escapes them by label type: in {Id} the
  // slash becomes %2F so that the value stays one segment, and in {Key+} it remains a separator.
  // The query comes out sorted by key, so b=2&a=1 plus maxitems turns into a=1&b=2&maxitems=10.
  EXPECT_EQ(req.URL(),
            "https://dns.localhost:8443/2012-12-12N2013-12-16/hostedzone/Z%201%2Fx/rrset/a/b%20c"
            "?a=1&b=2&maxitems=10");
  // Encode moves the length out of the headers into its own field, so it is not held in two
  // places.
  EXPECT_EQ(req.ContentLength, 12);
  EXPECT_FALSE(req.Header.Has("Content-Length"));
  EXPECT_EQ(req.Header.Get("x-custom").value(), "v");

  EXPECT_EQ(enc->SetURI("Id", "").error().message(), "input member Id must not be empty");
  EXPECT_FALSE(enc->SetURI("Missing", "x").has_value());
  // Malformed input surfaces at different steps: a bad escape in the query already fails From,
  // whereas the length is parsed in Encode, where 12a fails although it begins with digits.
  HttpRequest bad_query;
  ASSERT_TRUE(bad_query.SetURL("https://h/?a=%zz"));
  EXPECT_TRUE(rest::Encoder::From(bad_query).error().message().starts_with(
      "failed to parse query string: "));
  HttpRequest bad_length;
  ASSERT_TRUE(bad_length.SetURL("https://h/"));
  bad_length.Header.Set("Content-Length", "12a");
  EXPECT_FALSE(rest::Encoder::From(bad_length)->Encode(bad_length).has_value());
}

// Arrays and objects nest at most json::kMaxDepth deep in a document read, in its first value
// too: deeper fails before the parse, whose tree would not be safe to walk. Brackets in strings
// and after the first value do not count.
TEST(JsonParseTest, DepthIsBoundedBeforeTheParse) {
  // Wraps `inner` in `depth` pairs of brackets: nested(2, "1") is [[1]].
  const auto nested = [](std::size_t depth, std::string_view inner = "") {
    return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
  };
  for (const auto& parse : {&json::Parse, &json::ParseFirstValue}) {
    EXPECT_TRUE(parse(nested(json::kMaxDepth)));
    // The document already sits at the limit, so a single bracket counted from inside the string
    // would fail it. The escaped quote catches a scan that takes it for the string's end and
    // counts the three brackets after it.
    EXPECT_TRUE(parse(nested(json::kMaxDepth, R"("[[[[{{{{\"[[[")")));
    // The object uses one level itself, which leaves kMaxDepth - 1 for the arrays.
    EXPECT_TRUE(parse(R"({"a":)" + nested(json::kMaxDepth - 1) + "}"));
    // The bodies are one level too deep, far too deep, behind a byte order mark, inside an object,
    // and never closed. The last must still report depth, not a syntax error.
    for (const std::string& body :
         {nested(json::kMaxDepth + 1), nested(100'000), "\xEF\xBB\xBF" + nested(100'000),
          R"({"instance":)" + nested(100'000) + "}", " " + std::string(100'000, '[')}) {
      auto v = parse(body);
      ASSERT_FALSE(v) << body.substr(0, 40);
      EXPECT_NE(v.error().message().find("nested deeper than 256"), std::string::npos)
          << v.error().message();
    }
  }
  EXPECT_TRUE(json::ParseFirstValue("1 " + std::string(1000, '[')));
  EXPECT_TRUE(json::ParseFirstValue("[1] " + std::string(1000, '[')));
}

TEST(JsonErrorDocumentTest, CodesAndMessages) {
  struct Case {
    std::string body, code, message;
  };
  // Key names match in any letter case, and `code` wins over `__type`. A code loses what stands up
  // to its first # and what follows a colon, so ns#NotFound gives NotFound. An empty or null body
  // is a valid document without a code.
  const std::vector<Case> ok = {
      {"", "", ""},
      {" null ", "", ""},
      {R"({"__type":"ns#NotFound","message":"gone"})", "NotFound", "gone"},
      {R"({"code":"A","__type":"B"})", "A", ""},
      {R"({"Code":"A","MESSAGE":"m","other":[1]})", "A", "m"},
      {R"({"code":"Client.Bad:detail","message":null})", "Client.Bad", ""},
      {R"({"code":"a#b#c"})", "b#c", ""},  // cleaned once here; the decoder cleans again
  };
  for (const auto& c : ok) {
    auto doc = json::ReadErrorDocument(c.body);
    ASSERT_TRUE(doc.has_value()) << c.body << ": " << doc.error().message();
    EXPECT_EQ(doc->Code, c.code) << c.body;
    EXPECT_EQ(doc->Message, c.message) << c.body;
  }
  for (std::string bad : {R"({"code":7})", "[1]", R"("x")", "<html></html>", R"({"code":)"}) {
    EXPECT_FALSE(json::ReadErrorDocument(bad).has_value()) << bad;
  }
  EXPECT_EQ(json::SanitizeErrorCode("ns#Throttling:details"), "Throttling");
}

}  // namespace codec_test
}  // namespace skelvane::sdk
