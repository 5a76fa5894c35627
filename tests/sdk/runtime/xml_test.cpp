/*
 * Feeds short literal documents to the parser and compares what comes back, down to exact error
 * texts. The path runs from Document::Parse to Root, which may be empty, and from there through
 * Children, Value and Attr. Value is strict about a leaf's content, while the two error-document
 * helpers take a body directly and read it more loosely. The last test goes the other way and
 * checks the text that Writer builds. The tests share no state.
 */
#include "sdk/runtime/xml.h"

#include <gtest/gtest.h>

namespace skelvane::sdk::xml {
namespace xml_test {

TEST(XmlTest, ReadsChildrenAndExactValues) {
  auto doc = Document::Parse(
      "<?xml version=\"1.0\"?><ns:R xmlns:ns=\"u\"><requestId> r-1 </requestId><!-- c -->"
      "<set/><ns:item a=\"1\">x&amp;y<![CDATA[<z>]]></ns:item></ns:R>");
  ASSERT_TRUE(doc.has_value());
  Node root = doc->Root();
  ASSERT_TRUE(root);
  EXPECT_EQ(root.LocalName(), "R");
  auto kids = root.Children();
  // The comment between the children is no child: requestId, set and item make three. The size
  // must hold before kids[0] to kids[2] are read.
  ASSERT_EQ(kids.size(), 3u);
  EXPECT_EQ(kids[0].Value().value(), " r-1 ");
  EXPECT_EQ(kids[1].Value().value(), "");
  EXPECT_EQ(kids[2].LocalName(), "item");
  EXPECT_EQ(kids[2].Value().value(), "x&y<z>");
  EXPECT_EQ(kids[2].Attr("a").value(), "1");
  // R holds elements, so asking it for a text fails at the first start tag met. The message uses
  // the local name R without its ns prefix.
  auto nested = root.Value();
  ASSERT_FALSE(nested.has_value());
  EXPECT_EQ(nested.error().message(),
            "expected value for R element, got StartElement type {requestId} instead");
}

// A leaf's content must be one text; whatever cuts or replaces it is refused, not dropped.
TEST(XmlTest, LeafValueIsOneText) {
  struct Case {
    const char* body;
    const char* value;  // null: fails with `error`
    const char* error;
  };
  // The wording tells how far the reading got: "expected value for" when no text came first,
  // "expected end element" once some text was taken. A single blank counts as text, so a blank
  // before the comment gives the second form and a comment straight after the start tag the first.
  const Case cases[] = {
      {"<k>de<!-- x -->ploy</k>", nullptr,
       "expected end element {k}, got Comment type <!-- x --> instead"},
      {"<k>de<?pi data?>ploy</k>", nullptr,
       "expected end element {k}, got ProcInst type <?pi data?> instead"},
      {"<k> <!--c--></k>", nullptr, "expected end element {k}, got Comment type <!--c--> instead"},
      {"<k>de<b/></k>", nullptr, "expected end element {k}, got StartElement type {b} instead"},
      {"<k><!--c-->ploy</k>", nullptr,
       "expected value for k element, got Comment type <!--c--> instead"},
      {"<k><!--c--></k>", nullptr,
       "expected value for k element, got Comment type <!--c--> instead"},
      {"<k>a&amp;b<![CDATA[<c>]]>d</k>", "a&b<c>d", nullptr},
      {"<k>\n  </k>", "\n  ", nullptr},
      {"<k></k>", "", nullptr},
  };
  for (const Case& c : cases) {
    auto doc = Document::Parse(c.body);
    ASSERT_TRUE(doc.has_value()) << c.body;
    auto v = doc->Root().Value();
    // The in-place reading agrees with the copying one, text or error.
    std::string scratch;
    auto view = doc->Root().ValueView(scratch);
    ASSERT_EQ(view.has_value(), v.has_value()) << c.body;
    if (view) {
      EXPECT_EQ(*view, *v) << c.body;
    }
    if (c.value != nullptr) {
      ASSERT_TRUE(v.has_value()) << c.body << ": " << v.error().message();
      EXPECT_EQ(*v, c.value) << c.body;
    } else {
      ASSERT_FALSE(v.has_value()) << c.body;
      EXPECT_EQ(v.error().message(), c.error) << c.body;
    }
  }
}

TEST(XmlTest, BodiesWithoutElementsAndSyntaxErrors) {
  for (std::string_view empty : {"", "   ", "<?xml version=\"1.0\"?>"}) {
    auto doc = Document::Parse(empty);
    ASSERT_TRUE(doc.has_value()) << empty;
    EXPECT_FALSE(doc->Root());
  }
  // After the root element only blanks, comments and instructions: a second document appended
  // (an error document after the answer) or stray text is no answer to read.
  for (std::string_view fine : {"<a/>\n", "<a/> <!-- c --> <?pi x?> "}) {
    EXPECT_TRUE(Document::Parse(fine).has_value()) << fine;
  }
  for (std::string_view trailing : {"<a/><b/>", "<a/>x", "<a/><![CDATA[x]]>"}) {
    auto doc = Document::Parse(trailing);
    ASSERT_FALSE(doc.has_value()) << trailing;
    EXPECT_EQ(doc.error().message, "XML syntax error: content after the root element");
    // The root takes bytes 0 to 3, so an offset of 4 or more lies past it.
    EXPECT_GE(doc.error().offset, 4u) << trailing;
  }
  const std::string bad = std::string(2000, ' ').append("<a><b></a>");
  auto doc = Document::Parse(bad);
  ASSERT_FALSE(doc.has_value());
  EXPECT_GT(doc.error().offset, 2000u);
  // The snapshot is the stretch that ends just before the offset; the leading blanks leave room
  // for a full one.
  const std::string snap = Snapshot(bad, doc.error().offset);
  EXPECT_EQ(snap.size(), kSnapshotSize);
  EXPECT_EQ(snap, bad.substr(doc.error().offset - kSnapshotSize, kSnapshotSize));
  // What a reader taking blocks of kReadBlock bytes has read when it fails at an offset.
  const struct {
    std::size_t offset, size, read;
  } reads[] = {{0, 10, 10},
               {9, 10, 10},
               {100, 3 * kReadBlock, kReadBlock},
               {kReadBlock, 3 * kReadBlock, 2 * kReadBlock},
               {2 * kReadBlock + 5, 2 * kReadBlock + 10, 2 * kReadBlock + 10}};
  // The count is offset / kReadBlock + 1 whole blocks, capped at the size. Offset kReadBlock is
  // the first byte of the second block and gives two; 2 * kReadBlock + 5 falls in the third, which
  // the size cuts to 2 * kReadBlock + 10.
  for (const auto& r : reads) EXPECT_EQ(ReadUpTo(r.offset, r.size), r.read) << r.offset;
}

TEST(XmlTest, ErrorDocuments) {
  auto ec2 = GetEc2ErrorComponents(
      "<Response><Errors><Error><Code>A</Code><Message>first</Message></Error>"
      "<Error><Code>Client.InvalidParameterNotFound.Instance</Code><Message>gone</Message>"
      "</Error></Errors><RequestID>abc</RequestID><RequestId>ignored</RequestId></Response>");
  ASSERT_TRUE(ec2.has_value());
  // Of several Error entries the last one's code and message win. RequestID is matched by its
  // exact spelling, so the later RequestId does not replace it.
  EXPECT_EQ(ec2->Code, "Client.InvalidParameterNotFound.Instance");
  EXPECT_EQ(ec2->Message, "gone");
  EXPECT_EQ(ec2->RequestID, "abc");

  // Error documents are read loosely: a comment inside a code is passed over.
  auto commented = GetEc2ErrorComponents(
      "<Response><Errors><Error><Code>Client.<!-- c -->Busy</Code></Error></Errors></Response>");
  ASSERT_TRUE(commented.has_value()) << commented.error().message();
  EXPECT_EQ(commented->Code, "Client.Busy");

  auto text_only = GetEc2ErrorComponents("Service Unavailable");
  ASSERT_TRUE(text_only.has_value());
  // A body without any element is no error here: it yields an empty code, unlike the mismatched
  // tags below, which fail.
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

  // With true, Error is itself the root and HostId is read too; with false, as above, Error sits
  // inside a wrapper with the request id beside it.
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
  // Leaf closes its own element, so this single End closes ChangeBatch.
  w.End();
  EXPECT_EQ(w.str(),
            "<ChangeBatch xmlns=\"https://x/&quot;q&quot;\"><Comment>a&lt;b &amp; &apos;c&apos;"
            "&#xA;</Comment></ChangeBatch>");
}

}  // namespace xml_test
}  // namespace skelvane::sdk::xml
