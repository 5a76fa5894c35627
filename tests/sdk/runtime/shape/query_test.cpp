/*
 * Checks the answer side of the query protocols without a network: path joining, decoding of
 * results and error documents, masking in logs, and telling error documents from outputs. The
 * deserializer and logger tests put the step under test on a middleware stack whose send handler
 * returns a canned response; running the stack lets the step read that response and leave its
 * findings in the status, the call or the log. kPaintSpec is the shared base, copied and altered
 * where a test needs a wrapper or secrets. The last two tests call the recognizers directly on
 * parsed documents.
 */
#include "sdk/runtime/shape/query.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "sdk/runtime/shape/built_record.h"
#include "sdk/runtime/shape/error_document.h"
#include "sdk/runtime/steps.h"
#include "tests/codegen/fixture/types/requests.h"
#include "tests/codegen/fixture/types/responses.h"

namespace skelvane::sdk::shape {
namespace query_test {

namespace mw = middleware;

// The result starts and ends with a slash, doubled slashes are folded and dot segments resolved:
// "/a/../b" with "api" gives "/b/api/". A base that already ends in the part gets it again, so
// "/api/" becomes "/api/api/", and two empty strings give "/".
TEST(JoinApiPath, EndpointPaths) {
  const struct {
    const char* base;
    const char* part;
    const char* path;
  } cases[] = {
      {"", "api", "/api/"},
      {"/", "api", "/api/"},
      {"/svc", "api", "/svc/api/"},
      {"/svc/", "api", "/svc/api/"},
      {"/a/../b", "api", "/b/api/"},
      {"/api/", "api", "/api/api/"},
      {"/a//b/./", "api", "/a/b/api/"},
      {"", "", "/"},
      {"/base", "", "/base/"},
  };
  for (const auto& c : cases) EXPECT_EQ(JoinApiPath(c.base, c.part), c.path) << c.base;
}

// Base specification with no result wrapper and no secrets. Tests that need either take a copy, so
// a change here reaches them as well. The output shape and make_output must name the same type,
// because decoded members are read back through OutputAs<PaintOutput>.
const OperationSpec kPaintSpec{
    .name = "Paint",
    .action = "Paint",
    .input = &fixture::PaintInput::kShape,
    .output = &fixture::PaintOutput::kShape,
    .validates = false,
    .secret_keys = {},
    .secret_elements = {},
    .result_wrapper = nullptr,
    .make_output = &OutputOps<fixture::PaintOutput>::Make,
    .input_of = &InputOf<fixture::PaintInput>,
};
// Has to stay below kPaintSpec: namespace-scope objects that need run-time initialization are set
// up in the order of their definitions, and this one reads the specification.
const BuiltOperation kPaint(kPaintSpec);

// Carries the whole call beside the status, so that output and metadata can be examined after the
// stack that filled them is gone.
struct Answered {
  Status status;
  mw::Call call;
};

// The deserializer alone over one canned answer.
Answered Deserialize(bool ec2, int status, std::string body) {
  static constexpr QueryProtocol kEc2{"1.0", FormStyle::kEc2Query, "api", true};
  static constexpr QueryProtocol kQuery{"1.0", FormStyle::kEc2Query, "", false};
  mw::Stack stack("Paint");
  EXPECT_TRUE(stack.Add(mw::Phase::kDeserialize, QueryDeserializer(kPaint, ec2 ? kEc2 : kQuery)));
  // Stands in for the transport. It captures status and body by reference, which holds because Run
  // is called before this function returns.
  stack.SetSendHandler([&](mw::Call& call) -> Status {
    auto resp = std::make_shared<HttpResponse>();
    resp->StatusCode = status;
    resp->Body = body;
    call.response = std::move(resp);
    return {};
  });
  Answered a;
  a.status = stack.Run(a.call);
  return a;
}

constexpr const char* kEc2ErrorDocument =
    "<Response><Errors><Error><Code>Server.InternalError</Code><Message>try later</Message>"
    "</Error></Errors><RequestID>rid-9</RequestID></Response>";

// A 2xx answer that carries the error document is that error, with the document's code,
// message and request id, exactly as an error status would give it.
TEST(QueryDeserializer, ErrorDocumentWithSuccessStatusIsAnError) {
  const struct {
    const char* name;
    bool ec2;
    int status;
    const char* body;
    const char* code;  // "" when the answer is an output
    const char* message;
    const char* request_id;
  } cases[] = {
      {"EC2 document, 200", true, 200, kEc2ErrorDocument, "Server.InternalError", "try later",
       "rid-9"},
      {"EC2 document, 204", true, 204, kEc2ErrorDocument, "Server.InternalError", "try later",
       "rid-9"},
      {"EC2 document under another root, no code", true, 200,
       "<X><Errors><Error><Message>m</Message></Error></Errors></X>", "UnknownError", "m", ""},
      {"the same document with an error status", true, 400, kEc2ErrorDocument,
       "Server.InternalError", "try later", "rid-9"},
      {"query document, 200", false, 200,
       "<ErrorResponse><Error><Code>Throttling</Code><Message>slow</Message></Error>"
       "<RequestId>q-1</RequestId></ErrorResponse>",
       "Throttling", "slow", "q-1"},
      {"output", true, 200, "<PaintResponse><requestId>r-1</requestId></PaintResponse>", "", "",
       ""},
      // The output decoder would read these names in any case, so the check does too (the
      // error reader keeps its exact names: no code, no message).
      {"EC2 document spelled in lower case", true, 200,
       "<R><errors><error><code>C</code></error></errors></R>", "UnknownError", "UnknownError", ""},
      {"query document spelled in upper case", false, 200,
       "<ERRORRESPONSE><ERROR><CODE>C</CODE></ERROR></ERRORRESPONSE>", "UnknownError",
       "UnknownError", ""},
      {"Errors without an Error inside", true, 200, "<R><Errors/></R>", "", "", ""},
      {"an EC2 document is no error document of the query protocol", false, 200, kEc2ErrorDocument,
       "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Answered a = Deserialize(c.ec2, c.status, c.body);
    // An empty expected code marks a row that must give an output; the error checks below do not
    // apply to it.
    if (!*c.code) {
      ASSERT_TRUE(a.status) << a.status.error().message();
      EXPECT_NE(a.call.OutputAs<fixture::PaintOutput>(), nullptr);
      continue;
    }
    ASSERT_FALSE(a.status);
    const ApiError* api = errors::as<ApiError>(a.status.error());
    ASSERT_NE(api, nullptr) << a.status.error().message();
    EXPECT_EQ(api->Code, c.code);
    EXPECT_EQ(api->Message, c.message);
    // The key must be present even when the document has no request id: the row without one
    // expects an empty string, and a missing entry would show up as "unset".
    EXPECT_EQ(a.call.metadata.GetOr(mw::keys::kRequestID, std::string("unset")), c.request_id);
    EXPECT_FALSE(a.call.output.has_value()) << "no output beside the error";
  }
}

// The query protocol's framing: members inside "<Action>Result" (any letter case), the error
// document "<any root>/Error/Code|Message" with "<root>/RequestId", names matched exactly.
TEST(QueryDeserializer, WrappedResultsAndTheirErrorDocuments) {
  static constexpr QueryProtocol kQuery{"1.0", FormStyle::kQuery, "", false};
  // A missing wrapper is no failure under this protocol: an empty PaintResponse passes here, while
  // kQuery answers a response without its wrapper with "PaintResult node not found".
  static constexpr QueryProtocol kEc2{"1.0", FormStyle::kEc2Query, "api", true};
  // For an output with no members the decoder looks for no wrapper, yet a body that is present
  // must still parse as XML and may still turn out to be an error document.
  static const BuiltRecord kNoMembers{"NothingOutput", {}};
  // kPaintSpec itself stays untouched. The first copy adds a wrapper name; the second is taken
  // from the first, so it keeps that name and differs in its output record alone.
  OperationSpec wrapped_spec = kPaintSpec;
  wrapped_spec.result_wrapper = "PaintResult";
  OperationSpec empty_spec = wrapped_spec;
  empty_spec.output = &kNoMembers;
  const BuiltOperation wrapped(wrapped_spec), empty(empty_spec);
  // Longer than the 1024 bytes kept with a decoding error, so the body built from it after the
  // table has to be cut.
  const std::string padding(1500, ' ');
  // The rows cover the edges of the status range: 200, 204 and 299 are read as results, 199 and
  // 300 as errors even with an empty body. An error document still wins over a status of 200, as
  // the "Busy" row shows.
  const struct {
    const char* name;
    const OperationInfo* op;
    const QueryProtocol* protocol;
    int status;
    std::string body;
    int total;          // the decoded member, -1 when absent; ignored on failures
    const char* error;  // "" on success; else the code of the API error or a message
    const char* request_id = "";
  } cases[] = {
      {"wrapped", &wrapped, &kQuery, 200,
       "<PaintResponse><PaintResult><total>7</total></PaintResult>"
       "<ResponseMetadata><RequestId>r</RequestId></ResponseMetadata></PaintResponse>",
       7, ""},
      {"wrapper in lower case, after another element", &wrapped, &kQuery, 299,
       "<R><total>1</total><paintresult><TOTAL>8</TOTAL></paintresult></R>", 8, ""},
      {"the first wrapper counts", &wrapped, &kQuery, 200,
       "<R><PaintResult><total>3</total></PaintResult><PaintResult><total>4</total>"
       "</PaintResult></R>",
       3, ""},
      {"empty body", &wrapped, &kQuery, 200, "", -1, ""},
      {"declaration and comment only", &wrapped, &kQuery, 204,
       "<?xml version=\"1.0\"?><!-- nothing -->", -1, ""},
      {"no wrapper", &wrapped, &kQuery, 200, "<PaintResponse><total>7</total></PaintResponse>", -1,
       "deserialization failed, failed to decode response body, PaintResult node not found"},
      {"no wrapper, EC2 style", &wrapped, &kEc2, 200, "<PaintResponse/>", -1, ""},
      {"an output without members reads no wrapper", &empty, &kQuery, 200,
       "<DeleteResponse><ResponseMetadata/></DeleteResponse>", -1, ""},
      {"an output without members, a body that is no XML", &empty, &kQuery, 200, "done <", -1,
       "deserialization failed, failed to decode response body, "},
      {"an output without members, empty body", &empty, &kQuery, 200, "", -1, ""},
      {"an output without members, error document", &empty, &kQuery, 200,
       "<ErrorResponse><Error><Code>Busy</Code><Message>m</Message></Error></ErrorResponse>", -1,
       "Busy"},
      {"error document under any root", &wrapped, &kQuery, 400,
       "<Oops><Error><Code>Client.InvalidParameterNotFound.DBInstance</Code><Message>gone"
       "</Message><RequestId>inner</RequestId></Error><RequestId>outer</RequestId></Oops>",
       -1, "Client.InvalidParameterNotFound.DBInstance", "outer"},
      {"names in another case", &wrapped, &kQuery, 404,
       "<ErrorResponse><error><code>C</code><message>M</message></error></ErrorResponse>", -1,
       "UnknownError"},
      {"status 199", &wrapped, &kQuery, 199, "", -1, "UnknownError"},
      {"status 300", &wrapped, &kQuery, 300, "", -1, "UnknownError"},
      {"plain text", &wrapped, &kQuery, 503, "Service Unavailable", -1, "UnknownError"},
      {"broken XML", &wrapped, &kQuery, 503, "<html><body><p>down</body></html>", -1,
       "error while deserializing xml error response: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mw::Stack stack("Paint");
    ASSERT_TRUE(stack.Add(mw::Phase::kDeserialize, QueryDeserializer(*c.op, *c.protocol)));
    stack.SetSendHandler([&](mw::Call& call) -> Status {
      auto resp = std::make_shared<HttpResponse>();
      resp->StatusCode = c.status;
      resp->Body = c.body;
      call.response = std::move(resp);
      return {};
    });
    mw::Call call;
    Status st = stack.Run(call);
    if (!*c.error) {
      ASSERT_TRUE(st) << st.error().message();
      // Rows are told apart by the address of their operation. For the memberless output a good
      // status is the whole check, since no Total can have been decoded.
      if (c.op == &empty) continue;
      const auto* out = call.OutputAs<fixture::PaintOutput>();
      ASSERT_NE(out, nullptr);
      // Here -1 stands for an unset Total. In the lower-case wrapper row the total of 1 lies
      // outside the wrapper and is passed over, so the 8 inside it counts.
      EXPECT_EQ(out->Total.value_or(-1), c.total);
      continue;
    }
    ASSERT_FALSE(st);
    // API errors are compared by their exact code. Other failures are compared by the start of
    // their message, as the parser's own details may follow it.
    if (const ApiError* api = errors::as<ApiError>(st.error())) {
      EXPECT_EQ(api->Code, c.error);
      // Without a readable code, the message falls back as well. The row with names in another
      // case does carry the message "M", but under a lower-case element, so it is not picked up.
      if (std::string_view(c.error) == "UnknownError") {
        EXPECT_EQ(api->Message, "UnknownError");
      }
      // The id beside the Error element is the one that counts, so "outer" wins over "inner".
      // Unlike in the test above, an unset id and an empty one compare equal here, because the
      // fallback is an empty string.
      EXPECT_EQ(call.metadata.GetOr(mw::keys::kRequestID, std::string()), c.request_id);
    } else {
      EXPECT_TRUE(st.error().message().starts_with(c.error)) << st.error().message();
    }
  }
  // A long answer without its wrapper keeps the last 1024 bytes of the body with the error.
  mw::Stack stack("Paint");
  ASSERT_TRUE(stack.Add(mw::Phase::kDeserialize, QueryDeserializer(wrapped, kQuery)));
  const std::string body = "<R>" + padding + "<tail/></R>";
  stack.SetSendHandler([&](mw::Call& call) -> Status {
    auto resp = std::make_shared<HttpResponse>();
    resp->StatusCode = 200;
    resp->Body = body;
    call.response = std::move(resp);
    return {};
  });
  mw::Call call;
  Status st = stack.Run(call);
  ASSERT_FALSE(st);
  // The snapshot is a field of the concrete error type, so the error has to be looked up as a
  // DeserializationError first; its message alone would not show what was kept.
  const auto* d = errors::as<DeserializationError>(st.error());
  ASSERT_NE(d, nullptr);
  // The body has 3 + 1500 + 11 = 1514 bytes, so the snapshot starts at offset 490: 1013 blanks
  // followed by the 11 bytes of closing markup.
  EXPECT_EQ(d->Snapshot, body.substr(body.size() - 1024));
}

// Gathers each logged message as a line of one string, so that a test can search the whole log at
// once. The first argument of Logf is dropped.
class Lines final : public Logger {
 public:
  void Logf(std::string_view, std::string_view message) const override {
    text += std::string(message) + "\n";
  }
  // Mutable because Logf is const in the interface and still has to append.
  mutable std::string text;
};

// The logger of every protocol (form requests and XML answers, XML both ways, JSON both ways)
// masks a secret by its name in both directions (the request key "Password" in an answer, the
// answer element "keyMaterial" in a request) and by the value the request sent, wherever the
// answer echoes it and however it spells it; its headers too.
TEST(MaskingLogger, SecretsByNameAndValueInEveryProtocolsLog) {
  OperationSpec spec = kPaintSpec;
  spec.secret_keys = {"Password"};
  spec.secret_elements = {"keyMaterial"};
  const BuiltOperation op(spec);
  fixture::PaintInput in;
  in.Name = "n";
  in.Password = "Pw&Q\"12";
  const struct {
    LoggedBodies bodies;
    std::string request;
    std::string answer;
    // Fragments that must appear in the log. They include text next to the masks, so a logger that
    // blanked the whole body would fail as well.
    std::vector<std::string> shown;
  } cases[] = {
      {LoggedBodies::kFormAndXml,
       "Action=Paint&Password=Pw%26Q%2212&Name=n&keyMaterial=k",
       "<R><Message>value 'Pw&amp;Q&quot;12' refused</Message><password>other</password>"
       "<keyMaterial>KEY</keyMaterial></R>",
       {"Password=****&Name=n&keyMaterial=****", "<Message>value '****' refused</Message>",
        "<password>****</password>", "<keyMaterial>****</keyMaterial>"}},
      {LoggedBodies::kXml,
       "<PaintRequest><Password>Pw&amp;Q\"12</Password></PaintRequest>",
       "<R><Message><![CDATA[value 'Pw&Q\"12']]></Message><Password>other</Password></R>",
       {"<Password>****</Password></PaintRequest>", "<![CDATA[value '****']]>",
        "<Password>****</Password></R>"}},
      {LoggedBodies::kJson,
       R"({"Password":"Pw&Q\"12","Name":"n"})",
       R"({"message":"value 'Pw\u0026Q\"12' refused","Password":"other","keyMaterial":"K"})",
       {R"({"Password":"****","Name":"n"})", R"("message":"value '****' refused")",
        R"("Password":"****","keyMaterial":"****")"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    // A fresh log for each row, so text from one protocol cannot satisfy or spoil the checks of
    // another.
    auto log = std::make_shared<Lines>();
    mw::Stack stack("Paint");
    // Without this step the call would not carry the log that the masking step is expected to
    // write to.
    ASSERT_TRUE(stack.Add(mw::Phase::kInitialize, mw::SetLogger(log)));
    ASSERT_TRUE(
        stack.Add(mw::Phase::kDeserialize,
                  MaskingLogger(LogRequestWithBody | LogResponseWithBody, op, {}, {}, c.bodies)));
    stack.SetSendHandler([&](mw::Call& call) -> Status {
      auto resp = std::make_shared<HttpResponse>();
      resp->StatusCode = 400;
      // The raw secret, in no notation at all: a header value is not escaped like the bodies, and
      // must be masked just the same.
      resp->Header.Set("X-Error-Detail", "Pw&Q\"12");
      resp->Body = c.answer;
      call.response = std::move(resp);
      return {};
    });
    mw::Call call;
    call.params = mw::Params(&in);
    // The body is set by hand because no serializer is on this stack; params carry the input
    // record that the body represents.
    call.request.Body = c.request;
    // The run succeeds despite the 400, since no deserializer is on this stack to turn the status
    // into an error.
    ASSERT_TRUE(stack.Run(call));
    // Pieces of the secret in its several spellings, together with values that the answer itself
    // holds under secret names. Short pieces are used so that a half-masked value is caught too:
    // "Pw&" is also found inside the XML spelling.
    for (const char* secret : {"Pw&", "Q%22", "Pw%26", "other", "KEY", "Q\\\"12", "u0026"}) {
      EXPECT_EQ(log->text.find(secret), std::string::npos) << secret << " in\n" << log->text;
    }
    for (const std::string& shown : c.shown) {
      EXPECT_NE(log->text.find(shown), std::string::npos) << shown << " not in\n" << log->text;
    }
    EXPECT_NE(log->text.find("X-Error-Detail: ****"), std::string::npos) << log->text;
  }
}

// Records for the recognizer: a member whose element is the document's own marker.
const BuiltRecord kWithErrors{"WithErrors",
                              {{"Errors", "Errors", "errors", nullptr, 0, Kind::kString}}};
// Its member has the name of the marker in a REST-XML or JSON error, so a Code element or key
// belongs to this output. The recognizers are given record descriptions but no record, so the zero
// offset is not used to reach a member.
const BuiltRecord kWithCode{"WithCode", {{"Code", "Code", "code", nullptr, 0, Kind::kString}}};

// The marker depends on the style. kEc2Query wants Errors directly below any root with an Error
// inside; kErrorResponse wants a root of that name with an Error; kRestXml wants an Error root
// with a Code, as a Message alone is not enough. Letter case does not matter, and an output that
// has the marker as a member keeps the document as its own.
TEST(ErrorDocument, XmlStylesAndOutputsThatLookAlike) {
  using S = ErrorDocumentStyle;
  const RecordInfo& plain = fixture::PaintOutput::kShape;
  const struct {
    const char* body;
    S style;
    const RecordInfo* output;
    bool is_error;
  } cases[] = {
      {kEc2ErrorDocument, S::kEc2Query, &plain, true},
      {kEc2ErrorDocument, S::kEc2Query, &kWithErrors, false},  // an output member
      {"<R><Errors><Other/></Errors></R>", S::kEc2Query, &plain, false},
      {"<R><item><Errors><Error/></Errors></item></R>", S::kEc2Query, &plain, false},
      {"<ErrorResponse><Error><Code>C</Code></Error></ErrorResponse>", S::kErrorResponse, &plain,
       true},
      {"<ErrorResponse><Other/></ErrorResponse>", S::kErrorResponse, &plain, false},
      {kEc2ErrorDocument, S::kErrorResponse, &plain, false},
      {"<Error><Code>NoSuchKey</Code><Message>m</Message></Error>", S::kRestXml, &plain, true},
      {"<Error><Code>NoSuchKey</Code></Error>", S::kRestXml, &kWithCode, false},
      {"<Error><Message>m</Message></Error>", S::kRestXml, &plain, false},
      {"<Result><Code>C</Code></Result>", S::kRestXml, &plain, false},
      {"<R><errors><error/></errors></R>", S::kEc2Query, &plain, true},
      {"<errorResponse><ERROR/></errorResponse>", S::kErrorResponse, &plain, true},
      {"<ERROR><CODE>C</CODE></ERROR>", S::kRestXml, &plain, true},
  };
  for (const auto& c : cases) {
    // The recognizer takes a root element, not text, so each body must be well-formed; one that
    // does not parse stops the test here.
    auto doc = xml::Document::Parse(c.body);
    ASSERT_TRUE(doc) << c.body;
    EXPECT_EQ(IsErrorDocument(doc->Root(), c.style, *c.output), c.is_error)
        << c.body << " as style " << static_cast<int>(c.style);
  }
}

// A JSON body is an error when it has a non-empty text under "code", "Code" or "__type" and
// nothing else but a message. Adding "requestId" to such a body makes it an ordinary answer, and
// so does a number as the code. An output with its own Code member keeps the body, and null, an
// array or an empty object is no error.
TEST(ErrorDocument, JsonBodies) {
  const RecordInfo& plain = fixture::PaintOutput::kShape;
  const struct {
    const char* body;
    const RecordInfo* output;
    bool is_error;
  } cases[] = {
      {R"({"code": "InvalidParameter", "message": "bad"})", &plain, true},
      {R"({"__type": "ns#NotFound", "Message": "gone"})", &plain, true},
      {R"({"Code": "A"})", &plain, true},
      {R"({"message": "only a message"})", &plain, false},
      {R"({"code": "", "message": "m"})", &plain, false},
      {R"({"code": "A", "message": "m", "requestId": "r"})", &plain, false},
      {R"({"code": 5})", &plain, false},
      {R"({"code": "A"})", &kWithCode, false},  // the output's own member
      {R"({})", &plain, false},
      {R"(["code"])", &plain, false},
      {"null", &plain, false},
  };
  for (const auto& c : cases) {
    // The parser throws on text that is no JSON, so the rows have to hold valid documents, even
    // where the value is a bare null.
    EXPECT_EQ(IsJsonErrorDocument(nlohmann::json::parse(c.body), *c.output), c.is_error) << c.body;
  }
}

}  // namespace query_test
}  // namespace skelvane::sdk::shape
