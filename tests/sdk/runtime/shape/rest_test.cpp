// The REST deserializer's header bindings over a hand-made output record.
#include "sdk/runtime/shape/rest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "sdk/runtime/shape/built_record.h"
#include "sdk/runtime/shape/query.h"

namespace skelvane::sdk::shape {
namespace rest_test {

namespace mw = middleware;

// The decoder reaches these members by offset, and an offset carries no type, so the member types
// here must agree with the kinds and operations listed in kHeaded.
struct Headed {
  std::optional<float> Ratio;
  std::optional<std::map<std::string, std::string>> Meta;
};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
// Ratio is bound to one header by its full name. Meta gathers the headers that begin with
// "X-Meta-" and keys them by the rest of the name, so "X-Meta-Owner: me" becomes the entry "Owner"
// with the value "me".
const BuiltRecord kHeaded{
    "Headed",
    {
        {"Ratio", "X-Ratio", nullptr, nullptr, offsetof(Headed, Ratio), Kind::kFloat, Kind::kFloat,
         0, Location::kHeader},
        {"Meta", "X-Meta-", nullptr, nullptr, offsetof(Headed, Meta), Kind::kMap, Kind::kString, 0,
         Location::kHeaders, nullptr, nullptr, &Ops<std::string>::kMap},
    }};
// Serves as the empty input of kGet and as both input and output of the Delete operations further
// down.
const BuiltRecord kNoInput{"NoInput", {}};
#pragma GCC diagnostic pop
// make_output has to build the type whose offsets kHeaded holds, so change the two together.
const BuiltOperation kGet({
    .name = "Get",
    .action = nullptr,
    .input = &kNoInput,
    .output = &kHeaded,
    .validates = false,
    .secret_keys = {},
    .secret_elements = {},
    .result_wrapper = nullptr,
    .make_output = &OutputOps<Headed>::Make,
    .input_of = nullptr,
    .http_method = "GET",
    .http_uri = "/",
});

// A float header within the float range only (a cast of a larger double is undefined); a header
// named exactly like a prefix map's prefix names no entry.
TEST(RestDeserializer, HeaderBindings) {
  // "-Inf" is accepted and gives negative infinity. 1e300 fits a double but lies far above the
  // largest float, about 3.4e38, so it has to fail instead of being narrowed.
  const struct {
    std::vector<Headers::Entry> headers;
    std::optional<float> ratio;  // nullopt: the decoding fails
    std::map<std::string, std::string> meta;
  } cases[] = {
      {{{"X-Ratio", "0.5"}, {"X-Meta-Owner", "me"}, {"X-Meta-", "stray"}}, 0.5f, {{"Owner", "me"}}},
      {{{"X-Ratio", "-Inf"}}, -HUGE_VALF, {}},
      {{{"X-Ratio", "1e300"}}, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    mw::Stack stack("Get");
    ASSERT_TRUE(stack.Add(mw::Phase::kDeserialize, RestDeserializer(kGet, {false, "", true})));
    stack.SetSendHandler([&](mw::Call& call) -> Status {
      auto resp = std::make_shared<HttpResponse>();
      resp->StatusCode = 200;
      for (const auto& h : c.headers) resp->Header.Add(h.name, h.value);
      call.response = std::move(resp);
      return {};
    });
    mw::Call call;
    const Status s = stack.Run(call);
    // Names the row in failure messages, which is why each row needs at least one header.
    const std::string first = c.headers[0].value;
    if (!c.ratio) {
      ASSERT_FALSE(s) << first;
      // The expected text holds the value 1e300 itself, so another failing row would need its own
      // text.
      EXPECT_NE(s.error().message().find("parsing \"1e300\": value out of range"),
                std::string::npos)
          << s.error().message();
      continue;
    }
    ASSERT_TRUE(s) << first << ": " << s.error().message();
    // The cast is unchecked; it relies on kGet having built a Headed.
    const auto* out = static_cast<const Headed*>(OutputRecord(call.output));
    EXPECT_EQ(out->Ratio, c.ratio) << first;
    // An unset Meta and an empty one compare equal here, so the row with "-Inf" passes either way.
    EXPECT_EQ(out->Meta.value_or(std::map<std::string, std::string>{}), c.meta) << first;
  }
}

// A success answer whose body cannot be read fails the call in every protocol, also where the
// output has no member to read (a delete's): it is no proof that the call was done. A body that
// is blank, or well-formed, stays an answer.
TEST(Deserializers, AnUnreadableBodyFailsAnOutputWithoutMembers) {
  static constexpr QueryProtocol kQuery{"1.0", FormStyle::kQuery, "", false};
  static constexpr QueryProtocol kEc2{"1.0", FormStyle::kEc2Query, "api", true};
  // Builds the same operation with or without a wrapper name. Its output description has no
  // members, so no part of an answer is decoded into the Headed that make_output creates.
  const auto op = [](const char* wrapper) {
    return BuiltOperation({
        .name = "Delete",
        .action = "Delete",
        .input = &kNoInput,
        .output = &kNoInput,
        .validates = false,
        .secret_keys = {},
        .secret_elements = {},
        .result_wrapper = wrapper,
        .make_output = &OutputOps<Headed>::Make,
        .input_of = nullptr,
        .http_method = "DELETE",
        .http_uri = "/",
    });
  };
  // The query protocol gets a wrapper name although its good answer has no DeleteResult element:
  // an output without members does not need one, so that row must pass.
  const BuiltOperation wrapped = op("DeleteResult"), bare = op(nullptr);
  const struct {
    const char* protocol;
    mw::Step step;
    const char* good;  // a well-formed answer
  } protocols[] = {
      {"query", QueryDeserializer(wrapped, kQuery),
       "<DeleteResponse><ResponseMetadata/></DeleteResponse>"},
      {"EC2 query", QueryDeserializer(bare, kEc2),
       "<DeleteResponse><return>true</return>"
       "</DeleteResponse>"},
      {"REST-XML", RestDeserializer(bare, {false, "", true}), "<DeleteResult/>"},
      {"REST-JSON", RestDeserializer(bare, {true, "", false}), "{}"},
  };
  // Each body is tried with each protocol. The two markup rows fail as XML because elements are
  // left open, and as JSON because they begin with "<"; "done {" is neither. The blank row counts
  // as no body at all.
  const struct {
    const char* name;
    const char* body;  // nullptr: the protocol's good answer
    bool fails;
  } bodies[] = {
      {"well-formed", nullptr, false},
      {"blank", " \n", false},
      {"cut short", "<DeleteResponse><requestId>r</requestId><broken", true},
      {"an HTML page", "<html><body><p>ok</body></html>", true},
      {"no markup", "done {", true},
  };
  for (const auto& p : protocols) {
    for (const auto& b : bodies) {
      SCOPED_TRACE(std::string(p.protocol) + ", " + b.name);
      mw::Stack stack("Delete");
      // The same step is added to a new stack for each body, so it must not carry anything over
      // from one run to the next.
      ASSERT_TRUE(stack.Add(mw::Phase::kDeserialize, p.step));
      stack.SetSendHandler([&](mw::Call& call) -> Status {
        auto resp = std::make_shared<HttpResponse>();
        resp->StatusCode = 200;
        resp->Body = b.body ? b.body : p.good;
        call.response = std::move(resp);
        return {};
      });
      mw::Call call;
      const Status st = stack.Run(call);
      if (!b.fails) {
        EXPECT_TRUE(st) << st.error().message();
        continue;
      }
      ASSERT_FALSE(st);
      // With status 200 and no error document in the body, the failure has to be reported as a
      // decoding error, not as an answer of the service.
      EXPECT_NE(errors::as<DeserializationError>(st.error()), nullptr) << st.error().message();
      EXPECT_NE(st.error().message().find("failed to decode response body"), std::string::npos)
          << st.error().message();
    }
  }
}

}  // namespace rest_test
}  // namespace skelvane::sdk::shape
