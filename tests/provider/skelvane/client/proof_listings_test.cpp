// The listings that prove a create's object: by the unique name where the describe takes it,
// else once per run, shared by the run's creates (concurrent ones too), with the objects that
// their answers named taken out of a lost create's candidates.
#include "provider/skelvane/client/proof_listings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "provider/skelvane/client/client.h"
#include "sdk/service/computing/api_client.h"
#include "sdk/service/computing/types/routers.h"
#include "sdk/service/computing/types/routetables.h"
#include "sdk/skelvane/config.h"
#include "tests/provider/skelvane/scripted_cloud.h"

namespace skelvane::provider {
namespace {

using testing::Answer;
using ::testing::ElementsAre;
using testing::ErrorAnswer;
using testing::FormValue;
using ::testing::IsEmpty;
using testing::ScriptedHttp;
using ::testing::UnorderedElementsAre;

std::vector<std::string> Ids(const std::vector<Candidate>& cs) {
  std::vector<std::string> ids;
  for (const Candidate& c : cs) ids.push_back(c.id);
  return ids;
}

// A not-found answer of the kind is "none" in any spelling of its code; any other answer, a
// not-found of another kind, or no answer at all is not.
TEST(ProofListings, NotFoundOfTheKindInAnySpelling) {
  const struct {
    const char* code;  // null: no API error (a cut connection)
    const char* noun;
    bool none;
  } cases[] = {
      {"Client.InvalidParameterNotFound.RouterName", "Router", true},
      {"Client.InvalidParameterNotFound.UlmixCustomerGatewayName", "CustomerGateway", true},
      {"Client.InvalidParameterNotFound.CustomerGatewayName", "CustomerGateway", true},
      {"Client.InvalidParameter.NotFound.customer_gateway_name", "CustomerGateway", true},
      {"client.invalidparameternotfound.VPNGATEWAYNAME", "VpnGateway", true},
      {"Client.InvalidParameterNotFound.ElasticLoadBalancer", "ElasticLoadBalancer", true},
      {"Client.InvalidParameterNotFound.RemoteAccessVpnGatewayName", "VpnGateway", false},
      {"Client.InvalidParameterNotFound.VpnGatewayName", "CustomerGateway", false},
      {"Client.InvalidParameterValue.RouterName", "Router", false},
      {"Client.InvalidParameterDuplicate.RouterName", "Router", false},
      {"Server.InternalError", "Router", false},
      {nullptr, "Router", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code ? c.code : "(no answer)");
    const sdk::Error err = c.code ? sdk::Error(sdk::ResponseError{.StatusCode = 400,
                                                                  .RequestID = "r-1",
                                                                  .HostID = std::nullopt,
                                                                  .BodyStart = ""},
                                               sdk::errors::MakeApiError(c.code, "no such"))
                                  : sdk::errors::New("connection reset by peer");
    EXPECT_EQ(NotFoundOf(err, c.noun), c.none);
  }
}

std::string Routers(const std::string& items) {
  return Answer("UlmixDescribeRouters", "<routerSet>" + items + "</routerSet>");
}
std::string Router(const std::string& id, const std::string& name) {
  return "<item><routerId>" + id + "</routerId><routerName>" + name + "</routerName></item>";
}

ProofListing RoutersNamed(const sdk::computing::Client& client, const std::string& name) {
  return ByName(
      [&client, name] {
        sdk::computing::UlmixDescribeRoutersInput in;
        in.RouterName = std::vector<std::string>{name};
        return client.UlmixDescribeRouters(Context::Background(), &in);
      },
      name, "Router", &sdk::computing::UlmixDescribeRoutersOutput::RouterSet,
      &sdk::computing::RouterSetOfUlmixDescribeRouters::RouterId,
      &sdk::computing::RouterSetOfUlmixDescribeRouters::RouterName, "routerSet");
}

// The listing by name asks for the name alone, before and after alike; the holder of the exact
// name is the one candidate, none when the answer is empty or the kind's not-found; a failure of
// another kind, or an answer without its listing, is an error and never "none".
TEST(ProofListings, ByNameAsksForTheNameAlone) {
  struct Case {
    std::string answer;
    int status = 200;
    std::vector<std::string> want;  // the candidates' IDs
    bool error = false;
  };
  const Case cases[] = {
      {Routers(Router("rtr-1", "r1")), 200, {"rtr-1"}},
      {Routers(Router("rtr-2", "r10") + Router("rtr-1", "r1")), 200, {"rtr-1"}},
      {Routers(""), 200, {}},
      {ErrorAnswer("Client.InvalidParameterNotFound.RouterName"), 400, {}},
      {ErrorAnswer("Client.InvalidParameterNotFound.UlmixRouterName"), 400, {}},
      {ErrorAnswer("Client.InvalidParameterNotFound.NetworkId"), 400, {}, true},
      {ErrorAnswer("Server.InternalError"), 500, {}, true},
      {Answer("UlmixDescribeRouters", ""), 200, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(c.status, c.answer);
    http->Then(c.status, c.answer);
    const auto client = testing::ScriptedClient(http);
    const ProofListing listing = RoutersNamed(client, "r1");
    for (const CandidateListing& list : {listing.before, listing.now}) {
      const auto got = list();
      if (c.error) {
        EXPECT_FALSE(got.has_value());
        continue;
      }
      ASSERT_TRUE(got.has_value()) << got.error().message();
      EXPECT_EQ(Ids(*got), c.want);
    }
    ASSERT_EQ(http->Bodies().size(), 2u);
    for (const std::string& body : http->Bodies()) {
      EXPECT_EQ(FormValue(body, "Action"), "UlmixDescribeRouters");
      EXPECT_EQ(FormValue(body, "RouterName.1"), "r1");
    }
  }
}

std::string Tables(const std::vector<std::string>& ids) {
  std::string items;
  for (const std::string& id : ids) items += "<item><routeTableId>" + id + "</routeTableId></item>";
  return Answer("DescribeRouteTables", "<routeTableSet>" + items + "</routeTableSet>");
}

ProofListing EveryTable(const sdk::computing::Client& client) {
  return OncePerRun(
      &client, "route table",
      [&client] {
        const sdk::computing::DescribeRouteTablesInput in;
        return client.DescribeRouteTables(Context::Background(), &in);
      },
      &sdk::computing::DescribeRouteTablesOutput::RouteTableSet, "routeTableSet",
      PickById(&sdk::computing::RouteTableSet::RouteTableId));
}

// A success answer with `body`, for the calls that no script orders.
sdk::Result<sdk::HttpResponse> Ok(std::string body) {
  sdk::HttpResponse r;
  r.StatusCode = 200;
  r.Status = "200";
  r.Body = std::move(body);
  return r;
}

// The count of describes in `http`'s requests so far.
size_t Describes(ScriptedHttp& http) {
  size_t n = 0;
  for (const std::string& body : http.Bodies())
    n += FormValue(body, "Action") == "DescribeRouteTables";
  return n;
}

// A client whose listings are its set's, as configure builds them.
struct SetOf {
  std::shared_ptr<ScriptedHttp> http = std::make_shared<ScriptedHttp>();
  std::shared_ptr<const sdk::computing::Client> client =
      std::make_shared<const sdk::computing::Client>(testing::ScriptedClient(http));
  std::shared_ptr<RunListings> listings = std::make_shared<RunListings>();
  SetOf() { RunListings::Register(client.get(), listings); }
};

// The creates of one run list the kind once: the second create's "before" is the first one's
// listing (no request), plus the objects whose IDs the run's answers named; "now" lists anew.
// What a lost create may have made is then what is new since that listing, less those.
TEST(ProofListings, OncePerRunSharedByTheRunsCreates) {
  SetOf set;
  set.http->Then(200, Tables({"rtb-old"}));
  const ProofListing first = EveryTable(*set.client);
  const auto before = first.before();
  ASSERT_TRUE(before.has_value()) << before.error().message();
  EXPECT_THAT(Ids(*before), ElementsAre("rtb-old"));
  first.answered("rtb-mine");

  const ProofListing second = EveryTable(*set.client);
  const auto shared = second.before();
  ASSERT_TRUE(shared.has_value()) << shared.error().message();
  EXPECT_THAT(Ids(*shared), UnorderedElementsAre("rtb-old", "rtb-mine"));
  EXPECT_EQ(Describes(*set.http), 1u);

  set.http->Then(200, Tables({"rtb-old", "rtb-mine", "rtb-lost", "rtb-other"}));
  const auto now = second.now();
  ASSERT_TRUE(now.has_value()) << now.error().message();
  EXPECT_EQ(Describes(*set.http), 2u);
  std::vector<std::string> unproven;
  for (const Candidate& c : *now) {
    if (std::ranges::none_of(*second.before(), [&](const Candidate& b) { return b.id == c.id; })) {
      unproven.push_back(c.id);
    }
  }
  EXPECT_THAT(unproven, ElementsAre("rtb-lost", "rtb-other"));
  EXPECT_EQ(Describes(*set.http), 2u);
}

// A listing that failed, or came without its element, is not kept: the next create lists again
// and shares that one. A client of no set (nothing registered) shares nothing, and another
// configuration's set shares nothing with this one.
TEST(ProofListings, AFailedListingIsNotKeptAndSetsDoNotShare) {
  SetOf set;
  set.http->Then(500, ErrorAnswer("Server.InternalError"));
  set.http->Then(200, Answer("DescribeRouteTables", ""));
  set.http->Then(200, Tables({"rtb-1"}));
  const ProofListing listing = EveryTable(*set.client);
  EXPECT_FALSE(listing.before().has_value());
  EXPECT_FALSE(listing.before().has_value());
  ASSERT_TRUE(listing.before().has_value());
  ASSERT_TRUE(EveryTable(*set.client).before().has_value());
  EXPECT_EQ(Describes(*set.http), 3u);

  SetOf other;
  other.http->Then(200, Tables({"rtb-2"}));
  const auto theirs = EveryTable(*other.client).before();
  ASSERT_TRUE(theirs.has_value());
  EXPECT_THAT(Ids(*theirs), ElementsAre("rtb-2"));

  auto http = std::make_shared<ScriptedHttp>();
  http->Otherwise([](const sdk::HttpRequest&) { return Ok(Tables({})); });
  const auto lone = testing::ScriptedClient(http);
  ASSERT_TRUE(EveryTable(lone).before().has_value());
  ASSERT_TRUE(EveryTable(lone).before().has_value());
  EXPECT_EQ(Describes(*http), 2u);
}

// Terraform runs up to ten creates at once: the ones that arrive while the first lists wait for
// its listing and make none of their own; the answers that arrive meanwhile all count.
TEST(ProofListings, ConcurrentCreatesShareOneListing) {
  SetOf set;
  std::atomic<int> listing{0};
  set.http->Otherwise([&](const sdk::HttpRequest&) {
    ++listing;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return Ok(Tables({"rtb-old"}));
  });
  constexpr int kCreates = 10;
  std::vector<std::thread> creates;
  std::vector<sdk::Result<std::vector<Candidate>>> seen(kCreates, std::vector<Candidate>{});
  for (int i = 0; i < kCreates; ++i) {
    creates.emplace_back([&, i] {
      const ProofListing l = EveryTable(*set.client);
      seen[i] = l.before();
      l.answered("rtb-" + std::to_string(i));
    });
  }
  for (std::thread& t : creates) t.join();
  EXPECT_EQ(listing.load(), 1);
  for (const auto& s : seen) {
    ASSERT_TRUE(s.has_value()) << s.error().message();
    EXPECT_EQ(s->front().id, "rtb-old");
  }
  const auto after = EveryTable(*set.client).before();
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->size(), 1u + kCreates);
  EXPECT_THAT(Ids(*after), ::testing::Contains("rtb-9"));
}

// The client set that configure builds shares one run's listings among its services' clients.
TEST(ProofListings, TheClientSetHoldsTheRunsListings) {
  const sdk::Config cfg = sdk::NewConfig("AKID", "SECRET", "jp-east-1");
  const auto set = New(cfg, cfg);
  ASSERT_NE(set->Listings, nullptr);
  EXPECT_EQ(RunListings::Of(set->Computing.get()), set->Listings);
  EXPECT_EQ(RunListings::Of(set->DNS.get()), set->Listings);
}

}  // namespace
}  // namespace skelvane::provider
