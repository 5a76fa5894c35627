// The DNS client against the fake cloud over real HTTPS: every request signed with the
// Date-header signature and checked there, zones and record sets made, read, paged and deleted.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "sdk/runtime/errors.h"
#include "sdk/runtime/retry.h"
#include "sdk/service/dns/api_client.h"
#include "sdk/service/dns/types/hostedzones.h"
#include "sdk/service/dns/types/recordsets.h"
#include "sdk/skelvane/config.h"
#include "tests/sdk/fake_cloud_env_test.h"

namespace skelvane::sdk::dns {
namespace {

// gtest takes ownership of the environment passed here, so nothing may delete it. The constant
// gives the registration an initializer to run in at namespace scope, before main calls
// RUN_ALL_TESTS; the SetUp of the environment then runs ahead of the first test.
const auto* const kEnv =
    ::testing::AddGlobalTestEnvironment(new testing::FakeCloudEnvironment("dns-call"));

// Reads the credentials from the process environment on each call, so it belongs inside a test
// body, not in a static initializer. A secret passed in replaces the secret alone; the access key
// ID stays the one from the environment.
Client FakeClient(const char* secret = nullptr) {
  sdk::Config cfg =
      NewConfig(std::getenv("SKELVANE_ACCESS_KEY_ID"),
                secret ? secret : std::getenv("SKELVANE_SECRET_ACCESS_KEY"), "jp-west-1");
  cfg.Retryer = [] { return NopRetryer(); };
  return Client::NewFromConfig(cfg);
}

// Searches the error for an ApiError by type. If there is none, it returns the message with a
// prefix, so a failed comparison prints the real cause instead of dereferencing null.
std::string CodeOf(const Error& err) {
  const ApiError* api = errors::as<ApiError>(err);
  return api ? api->Code : "not an API error: " + err.message();
}

// Hands back the unchecked result, so each caller decides how a failure ends its test. The comment
// text is read back through GetHostedZone in the first test.
Result<CreateHostedZoneOutput> MakeZone(const Client& client, const Context& ctx,
                                        const std::string& name) {
  CreateHostedZoneInput in;
  in.Name = name;
  in.RequestHostedZoneConfig = RequestHostedZoneConfig{.Comment = "made by a test"};
  return client.CreateHostedZone(ctx, &in);
}

// Builds one change of an A set. The weighted test calls it with the same arguments for CREATE and
// for DELETE, so both describe the same set.
RequestChanges Change(const char* action, const char* name, const char* set_id, int weight,
                      std::vector<std::string> values) {
  RequestResourceRecordSet set;
  set.Name = name;
  set.Type = "A";
  set.TTL = 300;
  set.SetIdentifier = set_id;
  set.Weight = weight;
  // The list is optional and must be given a value before the loop reaches through it.
  set.ListOfRequestResourceRecords.emplace();
  for (auto& v : values) {
    // Each value gets a wrapper of its own: two addresses make two entries, not one entry with two
    // values.
    set.ListOfRequestResourceRecords->push_back({RequestResourceRecord{.Value = v}});
  }
  RequestChange change;
  change.Action = action;
  change.RequestResourceRecordSet = set;
  return RequestChanges{change};
}

TEST(DnsCall, ZoneWithWeightedRecordSets) {
  const Client client = FakeClient();
  const Context ctx = Context::Background().WithTimeout(std::chrono::seconds(60));
  auto made = MakeZone(client, ctx, "weights.example");
  ASSERT_TRUE(made) << made.error().message();
  // An ASSERT, because the lines below dereference all three optionals.
  ASSERT_TRUE(made->HostedZone && made->ChangeInfo && made->DelegationSet);
  EXPECT_EQ(made->HostedZone->Name, "weights.example");
  EXPECT_EQ(made->ChangeInfo->Status, "PENDING");
  EXPECT_EQ(made->DelegationSet->NameServers->size(), 2u);

  ChangeResourceRecordSetsInput change;
  // The zone's name serves as its ID in every call here.
  change.ZoneID = "weights.example";
  change.RequestChangeBatch.emplace();
  // Both sets share name and type; the set identifier tells blue from green.
  change.RequestChangeBatch->ListOfRequestChanges =
      std::vector<RequestChanges>{Change("CREATE", "www", "blue", 10, {"192.0.2.1", "192.0.2.2"}),
                                  Change("CREATE", "www", "green", 90, {"192.0.2.3"})};
  auto changed = client.ChangeResourceRecordSets(ctx, &change);
  ASSERT_TRUE(changed) << changed.error().message();
  // The change settles (the fake's delay is 0): its status reads INSYNC.
  GetChangeInput status{.ChangeID = changed->ChangeInfo->Id};
  auto settled = client.GetChange(ctx, &status);
  ASSERT_TRUE(settled) << settled.error().message();
  EXPECT_EQ(settled->ChangeInfo->Status, "INSYNC");

  ListResourceRecordSetsInput list;
  list.ZoneID = "weights.example";
  list.Name = "www";
  list.Type = "A";
  list.Identifier = "";
  auto sets = client.ListResourceRecordSets(ctx, &list);
  ASSERT_TRUE(sets) << sets.error().message();
  ASSERT_TRUE(sets->ResourceRecordSets);
  ASSERT_EQ(sets->ResourceRecordSets->size(), 2u);
  const auto& blue = (*sets->ResourceRecordSets)[0];
  EXPECT_EQ(blue.Name, "www.weights.example");
  EXPECT_EQ(blue.SetIdentifier, "blue");
  EXPECT_EQ(blue.Weight, 10);
  EXPECT_EQ(blue.TTL, 300);
  ASSERT_EQ(blue.ResourceRecords->size(), 2u);
  EXPECT_EQ((*blue.ResourceRecords)[1].Value, "192.0.2.2");
  EXPECT_EQ((*sets->ResourceRecordSets)[1].Weight, 90);

  GetHostedZoneInput get{.ZoneID = "weights.example"};
  auto zone = client.GetHostedZone(ctx, &get);
  ASSERT_TRUE(zone) << zone.error().message();
  // Counts sets, not values: three addresses in two sets give 2.
  EXPECT_EQ(zone->HostedZone->ResourceRecordSetCount, 2);
  EXPECT_EQ(zone->HostedZone->Config->Comment, "made by a test");

  // A zone with record sets stays; without them it goes, and is then unknown.
  DeleteHostedZoneInput del{.ZoneID = "weights.example"};
  auto refused = client.DeleteHostedZone(ctx, &del);
  ASSERT_FALSE(refused);
  EXPECT_EQ(CodeOf(refused.error()), "HostedZoneNotEmpty");
  // Only the list is replaced; the zone ID set above still applies.
  change.RequestChangeBatch->ListOfRequestChanges =
      std::vector<RequestChanges>{Change("DELETE", "www", "blue", 10, {"192.0.2.1", "192.0.2.2"}),
                                  Change("DELETE", "www", "green", 90, {"192.0.2.3"})};
  ASSERT_TRUE(client.ChangeResourceRecordSets(ctx, &change));
  ASSERT_TRUE(client.DeleteHostedZone(ctx, &del));
  auto gone = client.GetHostedZone(ctx, &get);
  ASSERT_FALSE(gone);
  EXPECT_EQ(CodeOf(gone.error()), "NoSuchHostedZone");
  const auto* resp = errors::as<ResponseError>(gone.error());
  ASSERT_NE(resp, nullptr);
  EXPECT_EQ(resp->StatusCode, 404);
  EXPECT_FALSE(resp->RequestID.empty());
  auto no_sets = client.ListResourceRecordSets(ctx, &list);
  ASSERT_FALSE(no_sets);
  EXPECT_EQ(CodeOf(no_sets.error()), "NoSuchHostedZone");
}

TEST(DnsCall, ZonesListedInPages) {
  const Client client = FakeClient();
  const Context ctx = Context::Background().WithTimeout(std::chrono::seconds(60));
  for (const char* name : {"page-b.example", "page-a.example", "page-c.example"}) {
    ASSERT_TRUE(MakeZone(client, ctx, name));
  }
  std::vector<std::string> names;
  // Three zones at two a page need at least two calls, so the marker has to work.
  ListHostedZonesInput in{.Maxitems = 2};
  // The bound ends the test even if the answers never stop saying truncated.
  for (int page = 0; page < 10; ++page) {
    auto out = client.ListHostedZones(ctx, &in);
    ASSERT_TRUE(out) << out.error().message();
    for (const auto& z : out->HostedZones.value_or(std::vector<HostedZones>{})) {
      // Zones left by other tests in the same fake cloud are passed over.
      if (z.Name->starts_with("page-")) names.push_back(*z.Name);
    }
    // A missing flag counts as the last page.
    if (!out->IsTruncated.value_or(false)) break;
    in.Marker = out->NextMarker;
  }
  // The zones were created as b, a, c, so this also checks that the listing is sorted by name.
  EXPECT_EQ(names,
            (std::vector<std::string>{"page-a.example", "page-b.example", "page-c.example"}));
  for (const char* name : {"page-a.example", "page-b.example", "page-c.example"}) {
    DeleteHostedZoneInput del{.ZoneID = name};
    // An EXPECT, so one failed deletion does not keep the remaining zones from being removed.
    EXPECT_TRUE(client.DeleteHostedZone(ctx, &del));
  }
}

TEST(DnsCall, AWrongSecretIsRefused) {
  // The key ID is still the valid one, so the refusal concerns the signature and not an unknown
  // key.
  const Client client = FakeClient("not-the-secret");
  auto out = client.ListHostedZones(Context::Background());
  ASSERT_FALSE(out);
  EXPECT_EQ(CodeOf(out.error()), "SignatureDoesNotMatch");
  // The secret never shows in the error text.
  EXPECT_EQ(out.error().message().find("not-the-secret"), std::string::npos);
}

}  // namespace
}  // namespace skelvane::sdk::dns
