/*
 * Checks the error chain, in which an Error holds one kind and may hold a cause: the text it
 * renders, the search for a kind along it, the paths of validation errors, and the mapping of the
 * texts it carries. For the mapping, compile-time helpers count the members of a kind, bind them
 * by reference and walk down to their strings. A text member added to a kind is thus covered
 * without being named here.
 */
#include "sdk/runtime/errors.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace skelvane::sdk {
namespace errors_test {

TEST(ErrorsTest, ChainsRenderInTheSystemTexts) {
  const Error api = errors::MakeApiError("Client.InvalidParameterNotFound.Instance", "no such");
  struct Case {
    Error err;
    std::string text;
  };
  // Links render from the outside in, and the separator belongs to the kind: a comma after an
  // operation or response error, a colon after a signing or serialization error. A missing host id
  // is left out, an empty API code and message both read UnknownError, and the snapshot kept by a
  // DeserializationError does not show. NotSent marks an error without changing its text.
  const std::vector<Case> cases = {
      {Error(OperationError{"computing", "RunInstances"},
             Error(ResponseError{400, "abc", std::nullopt}, api)),
       "operation error computing: RunInstances, https response error StatusCode: 400, "
       "RequestID: abc, api error Client.InvalidParameterNotFound.Instance: no such"},
      {Error(ResponseError{404, "r", std::string("h")}, errors::MakeApiError("", "")),
       "https response error StatusCode: 404, RequestID: r, HostID: h, api error UnknownError: "
       "UnknownError"},
      {Error(SigningError{}, errors::Wrap("failed to retrieve credentials: ",
                                          errors::New("static credentials are empty"))),
       "failed to sign request: failed to retrieve credentials: static credentials are empty"},
      {Error(DeserializationError{"<x>"}), "deserialization failed"},
      {Error(DeserializationError{"<x>"}, errors::New("boom")), "deserialization failed, boom"},
      {Error(SerializationError{}, errors::New("boom")), "serialization failed: boom"},
      {Error(RequestSendError{}, errors::New("refused")), "request send failed, refused"},
      {Error(RequestSendError{}, errors::NotSent(errors::New("refused"))),
       "request send failed, refused"},
      {Error(CanceledError{}, Error(ContextError{Context::Status::kDeadlineExceeded})),
       "canceled, context deadline exceeded"},
      {Error(MaxAttemptsError{3}, errors::New("x")), "exceeded maximum number of attempts, 3, x"},
      {errors::Wrap("failed to resolve service endpoint, ", errors::New("no partitions found")),
       "failed to resolve service endpoint, no partitions found"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.err.message(), c.text);
}

TEST(ErrorsTest, AsLooksThroughTheChainAndKeepsLinksAlive) {
  const ApiError* found = nullptr;
  {
    Error outer(OperationError{"computing", "DescribeInstances"},
                Error(ResponseError{400, "", std::nullopt}, errors::MakeApiError("Code.X", "m")));
    Error copy = outer;  // cheap handle copy sharing the chain
    // Yields a pointer to the link itself, not a copy, so `found` is read inside this block, where
    // `copy` and `outer` hold the chain.
    found = errors::as<ApiError>(copy);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Code, "Code.X");
    EXPECT_NE(errors::as<ResponseError>(outer), nullptr);
    // A kind that is not in the chain gives null, so callers have to test the pointer before using
    // it.
    EXPECT_EQ(errors::as<SigningError>(outer), nullptr);
    EXPECT_FALSE(errors::IsCanceled(outer));
  }
  EXPECT_TRUE(errors::IsCanceled(Error(CanceledError{}, errors::New("x"))));
}

// Paths are built from the keys given to AddNested, joined to the name of the top error; the names
// of the nested errors do not appear. A key such as [0] is attached without a dot, which gives
// NetworkInterface[0].NetworkId. The count covers the nested entries as well: one of the input's
// own, one from CopyInstance and one from the list make 3.
TEST(ErrorsTest, InvalidParamsListsEveryEntryWithItsPath) {
  InvalidParamsError copy{"RequestCopyInstance", {}};
  copy.AddMissing("InstanceName");
  InvalidParamsError nic{"ListOfRequestNetworkInterface", {}};
  InvalidParamsError entry{"RequestNetworkInterface", {}};
  entry.AddMissing("NetworkId");
  nic.AddNested("[0]", entry);

  InvalidParamsError top{"CopyInstancesInput", {}};
  top.AddMissing("ImageId");
  top.AddNested("CopyInstance", copy);
  top.AddNested("NetworkInterface", nic);
  EXPECT_EQ(Error(top).message(),
            "3 validation error(s) found.\n"
            "- missing required field, CopyInstancesInput.ImageId.\n"
            "- missing required field, CopyInstancesInput.CopyInstance.InstanceName.\n"
            "- missing required field, CopyInstancesInput.NetworkInterface[0].NetworkId.\n");
}

// The members of an aggregate, found by its shape alone (how many values build it, then a
// structured binding), so that the walk below sees a member that MapTexts was never told of.
struct AnyMember {
  // Converts to whatever type a member has. It needs no body, because it is used only inside a
  // requires expression, which checks that the code would compile and does not run it.
  template <class T>
  operator T&() const&&;
};

// Tries to build T from one more placeholder at a time until T refuses: a struct of two strings
// accepts one and two, rejects three, and so counts 2.
template <class T, class... A>
constexpr std::size_t MemberCount() {
  if constexpr (requires { T{A{}..., AnyMember{}}; }) {
    return MemberCount<T, A..., AnyMember>();
  } else {
    return sizeof...(A);
  }
}

// Returns a tuple of references to the members, so a change made through it lands in `t`, which
// must outlive it. A structured binding needs exactly as many names as there are members, hence a
// branch per count; the branches not chosen are discarded before their bindings could fail to
// compile.
template <class T>
auto Members(T& t) {
  constexpr std::size_t n = MemberCount<T>();
  static_assert(n <= 10, "an error kind with more members: bind them here too");
  if constexpr (n == 0) {
    return std::tie();
  } else if constexpr (n == 1) {
    auto& [a] = t;
    return std::tie(a);
  } else if constexpr (n == 2) {
    auto& [a, b] = t;
    return std::tie(a, b);
  } else if constexpr (n == 3) {
    auto& [a, b, c] = t;
    return std::tie(a, b, c);
  } else if constexpr (n == 4) {
    auto& [a, b, c, d] = t;
    return std::tie(a, b, c, d);
  } else if constexpr (n == 5) {
    auto& [a, b, c, d, e] = t;
    return std::tie(a, b, c, d, e);
  } else if constexpr (n == 6) {
    auto& [a, b, c, d, e, f] = t;
    return std::tie(a, b, c, d, e, f);
  } else if constexpr (n == 7) {
    auto& [a, b, c, d, e, f, g] = t;
    return std::tie(a, b, c, d, e, f, g);
  } else if constexpr (n == 8) {
    auto& [a, b, c, d, e, f, g, h] = t;
    return std::tie(a, b, c, d, e, f, g, h);
  } else if constexpr (n == 9) {
    auto& [a, b, c, d, e, f, g, h, i] = t;
    return std::tie(a, b, c, d, e, f, g, h, i);
  } else {
    auto& [a, b, c, d, e, f, g, h, i, j] = t;
    return std::tie(a, b, c, d, e, f, g, h, i, j);
  }
}

// This and the templates below tell EachString which branch a member takes: false in general, true
// for the one library template they name. A const type would not match, so the walk has to be
// given mutable values.
template <class T>
constexpr bool kIsOptional = false;
template <class T>
constexpr bool kIsOptional<std::optional<T>> = true;
template <class T>
constexpr bool kIsTimePoint = false;
template <class C, class D>
constexpr bool kIsTimePoint<std::chrono::time_point<C, D>> = true;
template <class T>
constexpr bool kIsDuration = false;
template <class R, class P>
constexpr bool kIsDuration<std::chrono::duration<R, P>> = true;
template <class T>
constexpr bool kIsVector = false;
template <class T>
constexpr bool kIsVector<std::vector<T>> = true;

// Calls `f` on every text that `value` holds at any depth (an optional or a list is given one
// entry first when `fill`); a member of a type it does not know fails to compile.
template <class T, class F>
void EachString(T& value, bool fill, F&& f) {
  if constexpr (std::is_same_v<T, std::string>) {
    f(value);
  } else if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T> || kIsTimePoint<T> ||
                       kIsDuration<T>) {
  } else if constexpr (kIsOptional<T>) {
    // Without an entry there would be no text to plant, and the member would go unchecked. When
    // not filling, an empty optional is skipped.
    if (fill) value.emplace();
    if (value) EachString(*value, fill, f);
  } else if constexpr (kIsVector<T>) {
    if (fill) value.emplace_back();
    for (auto& entry : value) EachString(entry, fill, f);
  } else if constexpr (std::is_aggregate_v<T>) {
    // Recurses into the members in their order of declaration; a struct inside an optional or a
    // list arrives here too.
    std::apply([&](auto&... m) { (EachString(m, fill, f), ...); }, Members(value));
  } else {
    // The condition depends on T, so it fires just when this branch is chosen for a real type and
    // not when the template is merely read.
    static_assert(!sizeof(T), "a member of a type this walk does not know: teach it");
  }
}

// Every text of every kind of error, in a chain that holds each kind once: each goes through the
// text map, except the bytes of an answer that an error keeps, which go through the body map.
TEST(ErrorsTest, MapTextsPassesEveryTextOfEveryKind) {
  // Holds one default-made value per alternative of the variant, placed at the alternative's own
  // index. A new kind joins the test through variant_size_v with no edit here.
  std::vector<Error::Kind> kinds;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (kinds.emplace_back(std::in_place_index<I>), ...);
  }
  (std::make_index_sequence<std::variant_size_v<Error::Kind>>());
  // The answer's bytes, as their own declarations say.
  const auto answer_bytes = [](const Error::Kind& k, const std::string* text) {
    // Compares addresses, not contents, because the planted texts are all alike. It works only if
    // `text` lies inside the very `k` that is passed in.
    if (const auto* r = std::get_if<ResponseError>(&k)) return text == &r->BodyStart;
    if (const auto* d = std::get_if<DeserializationError>(&k)) return text == &d->Snapshot;
    return false;
  };
  std::size_t texts = 0;
  std::optional<Error> chain;
  // Wraps from the last kind to the first, since a cause must exist before the error around it.
  // Kind 0 ends up outermost, so walking the causes meets the kinds in index order.
  for (auto it = kinds.rbegin(); it != kinds.rend(); ++it) {
    std::visit([&](auto& k) { EachString(k, true, [&](std::string& t) { t = "a SECRET-1 b"; }); },
               *it);
    chain = Error(*it, chain);
  }
  // Both maps answer "?" to anything but the planted text, so a text that is mapped twice or
  // altered beforehand shows up, and their different answers tell which map was used.
  const Error mapped = errors::MapTexts(
      *chain, [](std::string_view t) { return std::string(t) == "a SECRET-1 b" ? "text" : "?"; },
      [](std::string_view t) { return std::string(t) == "a SECRET-1 b" ? "bytes" : "?"; });
  std::size_t link = 0;
  for (std::optional<Error> e = mapped; e; e = e->cause(), ++link) {
    // A local copy, because the walk takes its value by mutable reference; answer_bytes is given
    // this same copy so that its address comparison holds.
    Error::Kind k = e->kind();
    ASSERT_EQ(k.index(), link);
    std::visit(
        [&](auto& kind) {
          // Does not fill this time: an entry added now would hold an empty text that had gone
          // through neither map.
          EachString(kind, false, [&](std::string& t) {
            ++texts;
            EXPECT_EQ(t, answer_bytes(k, &t) ? "bytes" : "text") << "kind " << link;
          });
        },
        k);
  }
  // A chain cut short would end the loop early without failing inside it; the count of links
  // reveals that.
  EXPECT_EQ(link, kinds.size());
  // Guards against passing for nothing: a walk that found no text would have compared nothing.
  EXPECT_NE(texts, 0u);
  EXPECT_EQ(mapped.message().find("SECRET"), std::string::npos) << mapped.message();
}

}  // namespace errors_test
}  // namespace skelvane::sdk
