// The listings that prove a create's object: by the unique name where the describe takes it,
// else once per run, shared by the run's creates (concurrent ones too), with the objects that
// their answers named taken out of a lost create's candidates.
#include "provider/skelvane/client/proof_listings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/stdlog.h"
#include "framework/schema/resource_data.h"
#include "framework/schema/schema.h"
#include "provider/skelvane/client/client.h"
#include "provider/skelvane/client/kinds.h"
#include "provider/skelvane/client/lost_create.h"
#include "sdk/service/computing/api_client.h"
#include "sdk/service/computing/types/addresses.h"
#include "sdk/service/computing/types/customergateways.h"
#include "sdk/service/computing/types/elasticloadbalancers.h"
#include "sdk/service/computing/types/multiipaddressgroups.h"
#include "sdk/service/computing/types/privatelans.h"
#include "sdk/service/computing/types/routers.h"
#include "sdk/service/computing/types/routetables.h"
#include "sdk/service/computing/types/vpngateways.h"
#include "sdk/service/dns/api_client.h"
#include "sdk/skelvane/config.h"
#include "tests/provider/skelvane/scripted_cloud.h"

namespace skelvane::provider {
namespace {

using testing::Answer;
using testing::ErrorAnswer;
using testing::FormValue;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::ScriptedHttp;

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

// A kind whose describe takes the unique name asks for the name alone; the holder of the exact
// name is the one candidate, none when the answer is empty or the kind's not-found in any
// spelling; a failure of another kind, or an answer without its listing, is an error and never
// "none". Without a name it lists every object.
TEST(ProofListings, ANamedKindIsListedByTheNameAlone) {
  struct Case {
    std::string answer;
    int status = 200;
    std::vector<std::string> want;  // the candidates' IDs
    bool error = false;
  };
  const Case cases[] = {
      {Routers(Router("rtr-1", "r1")), 200, {"rtr-1"}},
      {Routers(Router("rtr-2", "r10") + Router("rtr-1", "r1")), 200, {"rtr-2", "rtr-1"}},
      {Routers(""), 200, {}},
      {ErrorAnswer("Client.InvalidParameterNotFound.RouterName"), 400, {}},
      {ErrorAnswer("Client.InvalidParameter.NotFound.router_name"), 400, {}},
      {ErrorAnswer("Client.InvalidParameterNotFound.NetworkId"), 400, {}, true},
      {ErrorAnswer("Server.InternalError"), 500, {}, true},
      {Answer("UlmixDescribeRouters", ""), 200, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(c.status, c.answer);
    const auto client = testing::ScriptedClient(http);
    const auto got = kinds::kRouters.Listed(Context::Background(), client, "r1");
    ASSERT_EQ(http->Bodies().size(), 1u);
    EXPECT_EQ(FormValue(http->Bodies()[0], "Action"), "UlmixDescribeRouters");
    EXPECT_EQ(FormValue(http->Bodies()[0], "RouterName.1"), "r1");
    if (c.error) {
      EXPECT_FALSE(got.has_value());
      continue;
    }
    ASSERT_TRUE(got.has_value()) << got.error().message();
    EXPECT_EQ(Ids(*got), c.want);
  }
  auto http = std::make_shared<ScriptedHttp>();
  http->Then(400, ErrorAnswer("Client.InvalidParameterNotFound.RouterName"));
  const auto client = testing::ScriptedClient(http);
  EXPECT_FALSE(kinds::kRouters.Listed(Context::Background(), client, "").has_value());
  EXPECT_EQ(FormValue(http->Bodies()[0], "RouterName.1"), "");
}

// The named kinds whose describe takes the name: each sends it under its own member.
TEST(ProofListings, EachNamedKindSendsTheNameItsDescribeTakes) {
  auto http = std::make_shared<ScriptedHttp>();
  http->Otherwise([](const sdk::HttpRequest&) {
    return sdk::Result<sdk::HttpResponse>(std::unexpected(sdk::errors::New("no answer")));
  });
  const auto client = testing::ScriptedClient(http);
  const Context ctx = Context::Background();
  (void)kinds::kPrivateLans.Listed(ctx, client, "n1");
  (void)kinds::kRouters.Listed(ctx, client, "n1");
  (void)kinds::kVpnGateways.Listed(ctx, client, "n1");
  (void)kinds::kCustomerGateways.Listed(ctx, client, "n1");
  (void)kinds::kElbs.Listed(ctx, client, "n1");
  const char* const members[] = {"PrivateLanName.1", "RouterName.1", "UlmixVpnGatewayName.1",
                                 "UlmixCustomerGatewayName.1",
                                 "ElasticLoadBalancers.ElasticLoadBalancerName.1"};
  ASSERT_EQ(http->Bodies().size(), std::size(members));
  for (size_t i = 0; i < std::size(members); ++i) {
    EXPECT_EQ(FormValue(http->Bodies()[i], members[i]), "n1") << http->Bodies()[i];
  }
}

std::string Tables(const std::vector<std::string>& ids) {
  std::string items;
  for (const std::string& id : ids) items += "<item><routeTableId>" + id + "</routeTableId></item>";
  return Answer("DescribeRouteTables", "<routeTableSet>" + items + "</routeTableSet>");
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
  for (const std::string& body : http.Bodies()) {
    n += FormValue(body, "Action") == "DescribeRouteTables";
  }
  return n;
}

// A client and the listings of its run, as the client set holds them.
struct SetOf {
  std::shared_ptr<ScriptedHttp> http = std::make_shared<ScriptedHttp>();
  std::shared_ptr<const sdk::computing::Client> client =
      std::make_shared<const sdk::computing::Client>(testing::ScriptedClient(http));
  RunListings listings;
};

const schema::Resource kNoSettings;

// A kind names its answer's members by the member pointers that read them; the names in its
// errors are the wire names of those members: the listing's element (through a record on the way
// for the balancers) and the member of the create's answer that holds the new ID.
TEST(ProofListings, TheWireNamesOfAKindComeFromTheMembersItReads) {
  auto http = std::make_shared<ScriptedHttp>();
  http->Then(200, Answer("UlmixDescribeRouters", ""));
  http->Then(200, testing::QueryAnswer("UlmixDescribeElasticLoadBalancers", ""));
  const auto client = testing::ScriptedClient(http);
  const auto routers = kinds::kRouters.Listed(Context::Background(), client, "");
  ASSERT_FALSE(routers.has_value());
  EXPECT_EQ(routers.error().message(), "the answer holds no routerSet element");
  const auto elbs = kinds::kElbs.Listed(Context::Background(), client, "");
  ASSERT_FALSE(elbs.has_value());
  EXPECT_EQ(elbs.error().message(), "the answer holds no ElasticLoadBalancerDescriptions element");

  schema::ResourceData d(kNoSettings, cty::NullVal(cty::Type::Dynamic()));
  RunListings run;
  EXPECT_EQ(Listing(kinds::kRouters, d, client, run).answer_id, "routerId");
  EXPECT_EQ(Listing(kinds::kPrivateLans, d, client, run).answer_id, "networkId");
  EXPECT_EQ(Listing(kinds::kElasticIps, d, client, run).answer_id, "publicIp");
  EXPECT_EQ(Listing(kinds::kPrivateElasticIps, d, client, run).answer_id, "privateIpAddress");
  EXPECT_EQ(Listing(kinds::kMultiIpAddressGroups, d, client, run).answer_id,
            "multiIpAddressGroupId");
  EXPECT_EQ(Listing(kinds::kElbs, d, client, run).answer_id, "");
}

// A create of a route table (a kind without a name) that `answer` ends, among the run's creates
// `run`.
schema::Diagnostics CreateTable(const sdk::computing::Client& client, RunListings& run,
                                CreateAnswer answer, std::string* id = nullptr) {
  schema::ResourceData d(kNoSettings, cty::NullVal(cty::Type::Dynamic()));
  auto diags = Listing(kinds::kRouteTables, d, client, run).Create(Context::Background(), d, [&] {
    return answer;
  });
  if (id != nullptr) *id = d.Id();
  return diags;
}

// An answer lost after the cloud acted (a 500).
CreateAnswer Lost() {
  return std::unexpected(sdk::Error(
      sdk::ResponseError{
          .StatusCode = 500, .RequestID = "r-1", .HostID = std::nullopt, .BodyStart = ""},
      sdk::errors::MakeApiError("Server.InternalError", "lost")));
}

std::string Errors(const schema::Diagnostics& diags) {
  std::string text;
  for (const auto& diag : diags) text += diag.summary + "\n" + diag.detail + "\n";
  return text;
}

// The creates of one run list the kind once, before the first request; a lost create lists it
// again and names what is new since the run's listing, less the objects that the run's answers
// named: never the account's old objects nor the ones the other creates made.
TEST(ProofListings, OneListingPerRunAndTheAnsweredAreNoCandidates) {
  SetOf set;
  set.http->Then(200, Tables({"rtb-old"}));
  std::string id;
  EXPECT_FALSE(CreateTable(*set.client, set.listings, std::string("rtb-mine"), &id).HasError());
  EXPECT_EQ(id, "rtb-mine");
  EXPECT_FALSE(CreateTable(*set.client, set.listings, std::string("rtb-also")).HasError());
  EXPECT_EQ(Describes(*set.http), 1u);

  set.http->Then(200, Tables({"rtb-old", "rtb-mine", "rtb-also", "rtb-lost", "rtb-other"}));
  const auto diags = CreateTable(*set.client, set.listings, Lost(), &id);
  EXPECT_EQ(Describes(*set.http), 2u);
  ASSERT_TRUE(diags.HasError());
  EXPECT_EQ(id, "");
  const std::string text = Errors(diags);
  EXPECT_THAT(text, HasSubstr("terraform import <ADDRESS> rtb-lost`"));
  EXPECT_THAT(text, HasSubstr("terraform import <ADDRESS> rtb-other`"));
  for (const char* theirs : {"rtb-old", "rtb-mine", "rtb-also"}) {
    EXPECT_THAT(text, Not(HasSubstr(theirs)));
  }
}

// A listing that failed, or came without its element, is not kept: the next create lists again
// and shares that one. Another configuration's set shares nothing with this one, and creates of
// no run share nothing at all.
TEST(ProofListings, AFailedListingIsNotKeptAndSetsDoNotShare) {
  SetOf set;
  set.http->Then(500, ErrorAnswer("Server.InternalError"));
  set.http->Then(200, Answer("DescribeRouteTables", ""));
  set.http->Then(200, Tables({"rtb-1"}));
  EXPECT_TRUE(CreateTable(*set.client, set.listings, std::string("rtb-a")).HasError());
  EXPECT_TRUE(CreateTable(*set.client, set.listings, std::string("rtb-a")).HasError());
  EXPECT_FALSE(CreateTable(*set.client, set.listings, std::string("rtb-a")).HasError());
  EXPECT_FALSE(CreateTable(*set.client, set.listings, std::string("rtb-b")).HasError());
  EXPECT_EQ(Describes(*set.http), 3u);

  SetOf other;
  other.http->Then(200, Tables({"rtb-1", "rtb-a", "rtb-b"}));
  other.http->Then(200, Tables({"rtb-1", "rtb-a", "rtb-b", "rtb-c"}));
  const std::string text = Errors(CreateTable(*other.client, other.listings, Lost()));
  EXPECT_THAT(text, HasSubstr("rtb-c"));
  EXPECT_THAT(text, Not(HasSubstr("rtb-a")));

  // Creates that share no run (each called by hand) list before each request.
  auto http = std::make_shared<ScriptedHttp>();
  http->Otherwise([](const sdk::HttpRequest&) { return Ok(Tables({})); });
  const auto lone = testing::ScriptedClient(http);
  EXPECT_FALSE(CreateTable(lone, testing::NewRun(), std::string("rtb-x")).HasError());
  EXPECT_FALSE(CreateTable(lone, testing::NewRun(), std::string("rtb-y")).HasError());
  EXPECT_EQ(Describes(*http), 2u);
}

// Terraform runs up to ten creates at once: the ones that arrive while the first lists wait for
// its listing and make none of their own, and the answers that arrive meanwhile all count: a
// lost create after them names none of their objects.
TEST(ProofListings, ConcurrentCreatesShareOneListing) {
  SetOf set;
  std::atomic<int> listings{0};
  constexpr int kCreates = 10;
  std::vector<std::string> all = {"rtb-old"};
  for (int i = 0; i < kCreates; ++i) all.push_back("rtb-" + std::to_string(i));
  set.http->Otherwise([&](const sdk::HttpRequest&) {
    if (++listings == 1) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      return Ok(Tables({"rtb-old"}));
    }
    std::vector<std::string> now = all;
    now.push_back("rtb-lost");
    return Ok(Tables(now));
  });
  std::vector<std::thread> creates;
  std::vector<int> failed(kCreates, 0);
  for (int i = 0; i < kCreates; ++i) {
    creates.emplace_back([&, i] {
      failed[i] = CreateTable(*set.client, set.listings, "rtb-" + std::to_string(i)).HasError();
    });
  }
  for (std::thread& t : creates) t.join();
  EXPECT_EQ(listings.load(), 1);
  EXPECT_THAT(failed, ::testing::Each(0));
  const std::string text = Errors(CreateTable(*set.client, set.listings, Lost()));
  EXPECT_EQ(listings.load(), 2);
  EXPECT_THAT(text, HasSubstr("rtb-lost"));
  for (const std::string& id : all) EXPECT_THAT(text, Not(HasSubstr(id + "\""))) << id;
}

// Answers that arrive while a lost create lists what it could have made count too: the run's
// answered IDs are read after that listing, so that an object that another create's answer named
// meanwhile is never offered.
TEST(ProofListings, AnswersThatArriveWhileALostCreateListsAreNoCandidates) {
  SetOf set;
  set.http->Then(200, Tables({"rtb-old"}));
  set.http->Then(200, Tables({"rtb-old", "rtb-lost", "rtb-other"}));
  schema::ResourceData d(kNoSettings, cty::NullVal(cty::Type::Dynamic()));
  auto create = Listing(kinds::kRouteTables, d, *set.client, set.listings);
  const CandidateListing list = create.list;
  int listings = 0;
  create.list = [&](const Context& ctx) {
    auto out = list(ctx);
    // The other create's answer arrives while the listing after the lost answer is out.
    if (++listings == 2) set.listings.Answered(create.run_key, "rtb-other");
    return out;
  };
  const std::string text = Errors(create.Create(Context::Background(), d, [] { return Lost(); }));
  EXPECT_EQ(listings, 2);
  EXPECT_THAT(text, HasSubstr("rtb-lost"));
  EXPECT_THAT(text, Not(HasSubstr("rtb-other")));
}

// A temporary folder that stands for the run's folder.
class RunFolder {
 public:
  RunFolder() {
    char name[] = "/tmp/proof-listings-run-XXXXXX";
    path_ = ::mkdtemp(name);
  }
  ~RunFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::function<std::optional<std::string>()> Fn() const {
    return [p = path_] { return std::optional<std::string>(p); };
  }

 private:
  std::string path_;
};

// Two provider configurations of one run (two processes, two sets of listings) share the IDs that
// their creates were answered with through the run's folder, in the place (endpoint and region)
// that handed them out: the objects that one's creates made are never the other's lost create's
// candidates. Under another access key of the place they are said apart, with no import command
// (two keys of one account see one set of objects; of two accounts, one may be this create's).
// Another region's answers, and another run's, rule nothing out: there "rtb-east" may well be the
// lost create's own.
TEST(ProofListings, TheProcessesOfARunShareTheirAnswersInTheirPlace) {
  const schema::AnswerScope here = GeneralScope("jp-east-1", "AKID");
  const struct {
    const char* what;
    bool same_run;
    schema::AnswerScope east;
    bool offered, said_apart;
  } cases[] = {
      {"one run, one place and key", true, here, false, false},
      {"one run, another access key", true, GeneralScope("jp-east-1", "OTHER"), false, true},
      {"one run, another region", true, GeneralScope("jp-west-1", "AKID"), true, false},
      {"two runs", false, here, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunFolder run, other_run;
    auto http = std::make_shared<ScriptedHttp>();
    const auto client = testing::ScriptedClient(http);
    RunListings east(run.Fn(), c.east), west(c.same_run ? run.Fn() : other_run.Fn(), here);
    http->Then(200, Tables({"rtb-old"}));  // west's listing, before either create
    http->Then(200, Tables({"rtb-old"}));  // east's
    http->Then(200, Tables({"rtb-old", "rtb-east", "rtb-lost"}));  // after west's lost answer
    // West lists first, then east's create lands, then west's answer is lost.
    schema::ResourceData d(kNoSettings, cty::NullVal(cty::Type::Dynamic()));
    auto lost = Listing(kinds::kRouteTables, d, client, west);
    const std::string text = Errors(lost.Create(Context::Background(), d, [&]() -> CreateAnswer {
      EXPECT_FALSE(CreateTable(client, east, std::string("rtb-east")).HasError());
      return Lost();
    }));
    EXPECT_THAT(text, HasSubstr("rtb-lost"));
    EXPECT_EQ(text.find(" rtb-east`") != std::string::npos, c.offered) << text;
    EXPECT_EQ(text.find("\"rtb-east\", which another provider configuration") != std::string::npos,
              c.said_apart)
        << text;
    if (!c.offered && !c.said_apart) {
      EXPECT_THAT(text, Not(HasSubstr("rtb-east")));
    }
  }
}

// A create of the run on the wire while a lost create lists (under the same access key, or under
// another of the account in the run's other process) may have made what that listing shows before
// its answer arrives: the lost create judges its listing only once that create has its answer, so
// its table is never offered. The first create's answer is held until the lost create has
// returned (or a second has passed): a lost create that judged at once would offer it every time.
TEST(ProofListings, ACreateOnTheWireWhileALostCreateListsIsNoCandidate) {
  const schema::AnswerScope here = GeneralScope("jp-east-1", "AKID");
  for (int round = 0; round < 4; ++round) {
    const bool other_key = round % 2 == 1;
    SCOPED_TRACE(std::string(other_key ? "another access key" : "the same access key") +
                 ", round " + std::to_string(round));
    RunFolder run;
    RunListings first_run(run.Fn(), other_key ? GeneralScope("jp-east-1", "OTHER") : here);
    RunListings lost_run(run.Fn(), here);
    auto first_http = std::make_shared<ScriptedHttp>(), lost_http = std::make_shared<ScriptedHttp>();
    first_http->Then(200, Tables({"rtb-old"}));
    lost_http->Then(200, Tables({"rtb-old"}));
    lost_http->Then(200, Tables({"rtb-old", "rtb-first", "rtb-lost"}));
    const auto first_client = testing::ScriptedClient(first_http);
    const auto lost_client = testing::ScriptedClient(lost_http);

    std::promise<void> on_wire, lost_returned;
    std::thread first([&] {
      schema::ResourceData d(kNoSettings, cty::NullVal(cty::Type::Dynamic()));
      auto create = Listing(kinds::kRouteTables, d, first_client, first_run);
      const auto diags = create.Create(Context::Background(), d, [&]() -> CreateAnswer {
        on_wire.set_value();
        // The cloud made the table; its answer comes once the lost create is done.
        lost_returned.get_future().wait_for(std::chrono::seconds(1));
        return std::string("rtb-first");
      });
      EXPECT_FALSE(diags.HasError());
    });
    on_wire.get_future().wait();
    const std::string text = Errors(CreateTable(lost_client, lost_run, Lost()));
    lost_returned.set_value();
    first.join();
    EXPECT_THAT(text, HasSubstr("terraform import <ADDRESS> rtb-lost`"));
    EXPECT_THAT(text, Not(HasSubstr("<ADDRESS> rtb-first")));
    if (!other_key) {
      EXPECT_THAT(text, Not(HasSubstr("rtb-first")));
    }
  }
}

std::string Groups(const std::vector<std::pair<std::string, std::string>>& groups) {
  std::string items;
  for (const auto& [id, name] : groups) {
    items += "<item><multiIpAddressGroupId>" + id + "</multiIpAddressGroupId>" +
             "<multiIpAddressGroupName>" + name +
             "</multiIpAddressGroupName><availabilityZone>east-11</availabilityZone>"
             "<multiIpAddressNetwork><ipAddressesSet><item><ipAddress>100.64.0.10</ipAddress>"
             "</item><item><ipAddress>100.64.0.11</ipAddress></item></ipAddressesSet>"
             "</multiIpAddressNetwork></item>";
  }
  return Answer("DescribeMultiIpAddressGroups",
                "<multiIpAddressGroupsSet>" + items + "</multiIpAddressGroupsSet>");
}

// A create of a multi-IP address group of two addresses named `name` in the zone east-11 that
// `answer` ends.
schema::Diagnostics CreateGroup(const sdk::computing::Client& client, RunListings& run,
                                const std::string& name, CreateAnswer answer,
                                std::string* id = nullptr) {
  schema::Resource r;
  for (const char* key : {"name", "availability_zone", "description"}) {
    r.schema[key] = {.type = schema::ValueType::kString, .optional = true};
  }
  r.schema["ip_address_count"] = {.type = schema::ValueType::kInt, .optional = true};
  schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
  EXPECT_TRUE(d.Set("name", name).has_value());
  EXPECT_TRUE(d.Set("ip_address_count", int64_t{2}).has_value());
  EXPECT_TRUE(d.Set("availability_zone", "east-11").has_value());
  auto diags =
      Listing(kinds::kMultiIpAddressGroups, d, client, run).Create(Context::Background(), d, [&] {
        return answer;
      });
  if (id != nullptr) *id = d.Id();
  return diags;
}

// The multi-IP address group's describe takes no name: its creates share one listing of every
// group per run, and a name proves a lost create's group where no group held it when that listing
// was made and still holds it (a group the run replaced since freed its name), and where no other
// create of the run was answered with its holder. A success answer with the new ID is the
// create's, whatever that listing, made for an earlier create, showed of the name.
TEST(ProofListings, ANamedKindWithoutANameFilterIsListedOncePerRun) {
  SetOf set;
  std::string id;
  set.http->Then(200, Groups({{"mip-old", "old"}, {"mip-r", "replaced"}}));
  EXPECT_FALSE(CreateGroup(*set.client, set.listings, "g1", std::string("mip-1")).HasError());
  EXPECT_FALSE(CreateGroup(*set.client, set.listings, "g2", std::string("mip-2")).HasError());
  const auto describes = [&] {
    size_t n = 0;
    for (const std::string& body : set.http->Bodies()) {
      n += FormValue(body, "Action") == "DescribeMultiIpAddressGroups";
      EXPECT_EQ(FormValue(body, "MultiIpAddressGroupId.1"), "") << body;
    }
    return n;
  };
  EXPECT_EQ(describes(), 1u);

  const struct {
    const char* what;
    std::string name;
    std::string after;  // the listing after the lost answer
    std::string kept;   // "": nothing
    // What the error says of the holder: it may be another's (import only if it is this
    // resource's), or it is another create's of the run (never offered).
    std::string said = {};
  } lost[] = {
      {"a holder listed before and still listed", "old",
       Groups({{"mip-old", "old"}, {"mip-r", "replaced"}, {"mip-1", "g1"}, {"mip-2", "g2"}}), "",
       "which may belong to another configuration. Only if it is the object this resource "
       "manages (a run that was stopped may have left it), import it with `terraform import "
       "<ADDRESS> mip-old`"},
      {"the run replaced the holder listed before", "replaced",
       Groups({{"mip-old", "old"}, {"mip-r2", "replaced"}, {"mip-1", "g1"}, {"mip-2", "g2"}}),
       "mip-r2"},
      {"another create of the run was answered with the holder", "g1",
       Groups({{"mip-old", "old"}, {"mip-1", "g1"}, {"mip-2", "g2"}}), "",
       "\"mip-1\", which another create of this run was answered with: it is that create's, not "
       "this one's, and is not offered for import."},
      {"a new holder of a name free before", "g3",
       Groups({{"mip-old", "old"}, {"mip-1", "g1"}, {"mip-2", "g2"}, {"mip-3", "g3"}}), "mip-3"},
  };
  for (const auto& c : lost) {
    SCOPED_TRACE(c.what);
    set.http->Then(200, c.after);
    const std::string text = Errors(CreateGroup(*set.client, set.listings, c.name, Lost(), &id));
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(id, c.kept);
    EXPECT_THAT(text, HasSubstr(c.said));
    if (c.kept.empty() && c.name == "g1") {
      EXPECT_THAT(text, Not(HasSubstr("terraform import <ADDRESS> mip-1")));
    }
  }
  EXPECT_EQ(describes(), 1u + std::size(lost));

  EXPECT_FALSE(CreateGroup(*set.client, set.listings, "old", std::string("mip-4"), &id).HasError());
  EXPECT_EQ(id, "mip-4");
  EXPECT_EQ(describes(), 1u + std::size(lost));
}

std::string Lans(const std::vector<std::pair<std::string, std::string>>& lans) {
  std::string items;
  for (const auto& [id, name] : lans) {
    items += "<item><networkId>" + id + "</networkId><privateLanName>" + name +
             "</privateLanName><cidrBlock>10.0.0.0/24</cidrBlock></item>";
  }
  return Answer("UlmixDescribePrivateLans", "<privateLanSet>" + items + "</privateLanSet>");
}

// A create of a private LAN of the block 10.0.0.0/24, named `name` ("": none), that `answer`
// ends.
schema::Diagnostics CreateLan(const sdk::computing::Client& client, RunListings& run,
                              const std::string& name, CreateAnswer answer) {
  schema::Resource r;
  for (const char* key : {"private_lan_name", "cidr_block", "availability_zone", "description"}) {
    r.schema[key] = {.type = schema::ValueType::kString, .optional = true};
  }
  schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
  EXPECT_TRUE(d.Set("cidr_block", "10.0.0.0/24").has_value());
  if (!name.empty()) {
    EXPECT_TRUE(d.Set("private_lan_name", name).has_value());
  }
  return Listing(kinds::kPrivateLans, d, client, run).Create(Context::Background(), d, [&] {
    return answer;
  });
}

// A named create lists by its name, the unnamed ones share the run's listing; the objects that
// the answers of either named, and the one that a named create whose answer was lost proved its
// own by its name, are no candidates of a lost unnamed create of the same block.
TEST(ProofListings, NamedAndUnnamedCreatesOfAKindShareTheirAnswers) {
  SetOf set;
  set.http->Then(200, Lans({}));
  EXPECT_FALSE(CreateLan(*set.client, set.listings, "", std::string("net-u1")).HasError());
  set.http->Then(200, Lans({}));
  EXPECT_FALSE(CreateLan(*set.client, set.listings, "n1", std::string("net-n1")).HasError());
  set.http->Then(200, Lans({}));
  set.http->Then(200, Lans({{"net-n2", "n2"}}));
  EXPECT_THAT(Errors(CreateLan(*set.client, set.listings, "n2", Lost())), HasSubstr("may exist"));
  set.http->Then(200, Lans({{"net-u1", ""}, {"net-n1", "n1"}, {"net-n2", "n2"}, {"net-lost", ""}}));
  const std::string text = Errors(CreateLan(*set.client, set.listings, "", Lost()));
  EXPECT_THAT(text, HasSubstr("net-lost"));
  EXPECT_THAT(text, Not(HasSubstr("net-u1")));
  EXPECT_THAT(text, Not(HasSubstr("net-n1")));
  EXPECT_THAT(text, Not(HasSubstr("net-n2")));
  const auto bodies = set.http->Bodies();
  ASSERT_EQ(bodies.size(), 5u);
  EXPECT_EQ(FormValue(bodies[0], "PrivateLanName.1"), "");
  EXPECT_EQ(FormValue(bodies[1], "PrivateLanName.1"), "n1");
  EXPECT_EQ(FormValue(bodies[2], "PrivateLanName.1"), "n2");
  EXPECT_EQ(FormValue(bodies[3], "PrivateLanName.1"), "n2");
  EXPECT_EQ(FormValue(bodies[4], "PrivateLanName.1"), "");
}

// A create that names what it may have made waits for the run's other creates on the wire, never
// for itself: a success answer while the name was held before (no proof) ends its own mark before
// it lists again, as a lost answer does.
TEST(ProofListings, ACreateThatListsAgainNeverWaitsForItself) {
  std::vector<std::string> entries;
  stdlog::SetSink([&](std::string_view entry) { entries.emplace_back(entry); });
  for (const bool lost : {false, true}) {
    SCOPED_TRACE(lost ? "a lost answer" : "a success while the name was held");
    SetOf set;
    set.http->Then(200, Groups({{"mip-old", "held"}}));
    set.http->Then(200, Groups({{"mip-old", "held"}, {"mip-9", "held2"}}));
    const std::string text = Errors(CreateGroup(*set.client, set.listings, lost ? "free" : "held",
                                                lost ? Lost() : CreateAnswer("mip-9")));
    EXPECT_FALSE(text.empty());
  }
  stdlog::SetSink({});
  for (const std::string& entry : entries) EXPECT_THAT(entry, Not(HasSubstr("waited for")));
}

// The client set that configure builds holds one run's listings, and the adapter hands them to
// every create of the set, whatever its service.
TEST(ProofListings, TheAdapterHandsEachCreateItsSetsListings) {
  const sdk::Config cfg = sdk::NewConfig("AKID", "SECRET", "jp-east-1");
  const auto set = New(cfg, cfg);
  ASSERT_NE(set->Listings, nullptr);
  static RunListings* handed = nullptr;
  const schema::Meta meta = std::const_pointer_cast<Client>(set);
  schema::ResourceData d(kNoSettings, cty::NullVal(cty::Type::Dynamic()));
  const ListedFunc<sdk::computing::Client> computing =
      [](const Context&, schema::ResourceData&, const sdk::computing::Client&, RunListings& run) {
        handed = &run;
        return schema::Diagnostics{};
      };
  const ListedFunc<sdk::dns::Client> dns = [](const Context&, schema::ResourceData&,
                                              const sdk::dns::Client&, RunListings& run) {
    handed = &run;
    return schema::Diagnostics{};
  };
  for (const schema::CrudFunc& create : {WithClient(computing), WithClient(dns)}) {
    handed = nullptr;
    EXPECT_TRUE(create(Context::Background(), d, meta).empty());
    EXPECT_EQ(handed, set->Listings.get());
  }
}

}  // namespace
}  // namespace skelvane::provider
