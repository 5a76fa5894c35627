#include "sdk/runtime/xml.h"

#include <gtest/gtest.h>

namespace skelvane::sdk::xml {
namespace {

TEST(XmlTest, ReadsChildrenAndExactValues) {
  auto doc = Document::Parse(
      "<?xml version=\"1.0\"?><ns:R xmlns:ns=\"u\"><!-- c --><requestId> r-1 </requestId>"
      "<set/><ns:item a=\"1\">x&amp;y<![CDATA[<z>]]></ns:item></ns:R>");
  ASSERT_TRUE(doc.has_value());
  Node root = doc->Root();
  ASSERT_TRUE(root);
  EXPECT_EQ(root.LocalName(), "R");
  auto kids = root.Children();
  ASSERT_EQ(kids.size(), 3u);
  EXPECT_EQ(kids[0].Value().value(), " r-1 ");
  EXPECT_EQ(kids[1].Value().value(), "");
  EXPECT_EQ(kids[2].LocalName(), "item");
  EXPECT_EQ(kids[2].Value().value(), "x&y<z>");
  EXPECT_EQ(kids[2].Attr("a").value(), "1");
  auto nested = root.Value();
  ASSERT_FALSE(nested.has_value());
  EXPECT_EQ(nested.error().message(),
            "expected value for R element, got StartElement type {requestId} instead");
}

TEST(XmlTest, BodiesWithoutElementsAndSyntaxErrors) {
  for (std::string_view empty : {"", "   ", "<?xml version=\"1.0\"?>"}) {
    auto doc = Document::Parse(empty);
    ASSERT_TRUE(doc.has_value()) << empty;
    EXPECT_FALSE(doc->Root());
  }
  const std::string bad = std::string(2000, ' ') + "<a><b></a>";
  auto doc = Document::Parse(bad);
  ASSERT_FALSE(doc.has_value());
  EXPECT_GT(doc.error().offset, 2000u);
  const std::string snap = Snapshot(bad, doc.error().offset);
  EXPECT_EQ(snap.size(), kSnapshotSize);
  EXPECT_EQ(snap, bad.substr(doc.error().offset - kSnapshotSize, kSnapshotSize));
}

TEST(XmlTest, ErrorDocuments) {
  auto ec2 = GetEc2ErrorComponents(
      "<Response><Errors><Error><Code>A</Code><Message>first</Message></Error>"
      "<Error><Code>Client.InvalidParameterNotFound.Instance</Code><Message>gone</Message>"
      "</Error></Errors><RequestID>abc</RequestID><RequestId>ignored</RequestId></Response>");
  ASSERT_TRUE(ec2.has_value());
  EXPECT_EQ(ec2->Code, "Client.InvalidParameterNotFound.Instance");
  EXPECT_EQ(ec2->Message, "gone");
  EXPECT_EQ(ec2->RequestID, "abc");

  auto text_only = GetEc2ErrorComponents("Service Unavailable");
  ASSERT_TRUE(text_only.has_value());
  EXPECT_EQ(text_only->Code, "");

  auto html = GetEc2ErrorComponents("<html><body>oops</html>");
  ASSERT_FALSE(html.has_value());
  EXPECT_TRUE(html.error().message().starts_with("error while fetching xml error response code: "));

  auto query = GetErrorResponseComponents(
      "<ErrorResponse><Error><Type>Sender</Type><Code>Throttling</Code><Message>slow</Message>"
      "</Error><RequestId>q-1</RequestId></ErrorResponse>",
      false);
  ASSERT_TRUE(query.has_value());
  EXPECT_EQ(query->Code, "Throttling");
  EXPECT_EQ(query->RequestID, "q-1");

  auto rest = GetErrorResponseComponents(
      "<Error><Code>NoSuchBucket</Code><Message>m</Message><RequestId>r</RequestId>"
      "<HostId>h</HostId></Error>",
      true);
  ASSERT_TRUE(rest.has_value());
  EXPECT_EQ(rest->HostID, "h");
  EXPECT_EQ(rest->Code, "NoSuchBucket");
}

TEST(XmlTest, WriterEscapes) {
  Writer w;
  w.Start("ChangeBatch", {{"xmlns", "https://x/\"q\""}});
  w.Leaf("Comment", "a<b & 'c'\n");
  w.End();
  EXPECT_EQ(w.str(),
            "<ChangeBatch xmlns=\"https://x/&quot;q&quot;\"><Comment>a&lt;b &amp; &apos;c&apos;"
            "&#xA;</Comment></ChangeBatch>");
}

}  // namespace
}  // namespace skelvane::sdk::xml
