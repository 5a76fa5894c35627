// What the DNS and mail identity reads make of the service's answers (the record set that is the
// resource's, the name in its configured form, listings without what the read needs, a
// respelt identity), and the DNS record's import string.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "provider/skelvane/resources/dns/record/record.h"
#include "provider/skelvane/resources/dns/zone/zone.h"
#include "provider/skelvane/resources/mevra/domainidentity/domainidentity.h"
#include "sdk/service/dns/api_client.h"
#include "sdk/service/dns/types/hostedzones.h"
#include "sdk/service/dns/types/recordsets.h"
#include "sdk/service/mevra/types/identities.h"
#include "tests/provider/skelvane/scripted_cloud.h"

namespace skelvane::provider::dns_mail_test {
namespace {

schema::ResourceData Data(const schema::Resource& r, const std::string& id,
                          std::vector<std::pair<std::string, std::string>> texts) {
  schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
  for (const auto& [k, v] : texts) EXPECT_TRUE(d.Set(k, v).has_value()) << k;
  d.SetId(id);
  return d;
}

sdk::dns::ResourceRecordSets Set(std::string name, std::string id, std::string value) {
  sdk::dns::ResourceRecordSets rs;
  rs.Name = std::move(name);
  rs.Type = "A";
  rs.SetIdentifier = std::move(id);
  rs.TTL = 300;
  rs.ResourceRecords = std::vector<sdk::dns::ResourceRecords>{{.Value = std::move(value)}};
  return rs;
}

TEST(DnsRecord, ImportString) {
  struct Case {
    std::string id;
    std::string want;  // "set|zone|name" or the reason
  };
  for (const Case& c : std::vector<Case>{
           {"s1_zone1_www", "s1|zone1|www"},
           {"s1_zone1_www_test", "s1|zone1|www_test"},
           {"s1_zone1", "invalid parts"},
           {"s1__www", "zone_id must be required"},
           {"s1__", "name must be required"},
           {"_zone1_www", "set_identifier must be required"},
       }) {
    auto parts = record::validateDnsRecordImportString(c.id);
    if (parts) {
      EXPECT_EQ(parts->set_identifier + "|" + parts->zone_id + "|" + parts->name, c.want) << c.id;
    } else {
      EXPECT_EQ(parts.error(), "unexpected format of import string (\"" + c.id +
                                   "\"), expected SETIDENTIFIER_ZONEID_NAME: " + c.want);
    }
  }
}

// Names are compared as the service compares them (a final dot, case, relative or fully
// qualified), so the configured spelling stays and a create finds the set it made.
TEST(DnsRecord, NamesComeBackInTheConfiguredForm) {
  const schema::Resource r = record::New();
  struct Case {
    std::string zone, name, listed, want;
  };
  for (const Case& c : std::vector<Case>{
           {"example.test", "www", "example.test", "@"},
           {"example.test", "www", "example.test.", "@"},
           {"example.test", "www", "www.example.test", "www"},
           {"example.test", "www", "mail.example.test", "mail.example.test"},
           {"example.test", "mail.example.test.", "mail.example.test", "mail.example.test."},
           {"example.test", "Mail", "mail.example.test.", "Mail"},
           {"Example.Test.", "www.EXAMPLE.test", "WWW.example.test", "www.EXAMPLE.test"},
           {"example.test", "@", "example.test", "@"},
           {"example.test", "example.test", "example.test.", "example.test"},
           {"example.test", "www", "www.example.test.other", "www.example.test.other"},
       }) {
    const auto d = Data(r, "s1", {{"zone_id", c.zone}, {"name", c.name}});
    EXPECT_EQ(record::flattenName(d, c.listed), c.want) << c.name << " listed as " << c.listed;
  }
  // A name configured in another spelling than the state's (after an import) plans nothing.
  const auto d = Data(r, "s1", {{"zone_id", "example.test"}, {"name", "www"}});
  const auto& same = r.schema.at("name").diff_suppress;
  EXPECT_TRUE(same("name", "www", "WWW.example.test.", d));
  EXPECT_TRUE(same("name", "@", "example.test", d));
  EXPECT_FALSE(same("name", "www", "mail", d));
  EXPECT_FALSE(same("name", "www", "www.other.test", d));
}

// Answers of the DNS service for the record tests: a change, a listing of sets, an error.
const std::string kChanged =
    "<ChangeResourceRecordSetsResponse><ChangeInfo><Id>C1</Id><Status>PENDING</Status>"
    "</ChangeInfo></ChangeResourceRecordSetsResponse>";
std::string Listing(const std::string& sets) {
  return "<ListResourceRecordSetsResponse><ResourceRecordSets>" + sets +
         "</ResourceRecordSets><IsTruncated>false</IsTruncated><MaxItems>100</MaxItems>"
         "</ListResourceRecordSetsResponse>";
}
// A set of type A holding 192.0.2.5, "www.example.test" unless named; `extra` adds elements (a
// weight...).
std::string SetXml(const std::string& id, const std::string& extra = "",
                   const std::string& name = "www.example.test.") {
  return "<ResourceRecordSet><Name>" + name + "</Name><Type>A</Type><SetIdentifier>" + id +
         "</SetIdentifier><TTL>300</TTL><ResourceRecords><ResourceRecord><Value>192.0.2.5"
         "</Value></ResourceRecord></ResourceRecords>" +
         extra + "</ResourceRecordSet>";
}
std::string ErrorXml(const std::string& code) {
  return "<ErrorResponse><Error><Type>Sender</Type><Code>" + code +
         "</Code><Message>m</Message></Error><RequestId>r-1</RequestId></ErrorResponse>";
}

// A new record A 192.0.2.5 in example.test, "www" unless named, with `set_identifier` and a
// weight when given.
schema::ResourceData NewRecord(const schema::Resource& r, const std::string& set_identifier,
                               std::optional<int> weight = std::nullopt,
                               const std::string& name = "www") {
  schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
  for (const auto& [k, v] :
       std::vector<std::pair<std::string, std::string>>{{"zone_id", "example.test"},
                                                        {"name", name},
                                                        {"type", "A"},
                                                        {"record", "192.0.2.5"},
                                                        {"set_identifier", set_identifier}}) {
    EXPECT_TRUE(d.Set(k, v).has_value());
  }
  EXPECT_TRUE(d.Set("ttl", 300).has_value());
  if (weight) {
    EXPECT_TRUE(d.Set("weighted_routing_policy",
                      cty::TupleVal({cty::ObjectVal({{"weight", cty::NumberIntVal(*weight)}})}))
                    .has_value());
  }
  d.MarkNewResource();
  return d;
}

Context Soon() {
  return Context::Background().WithDeadline(Context::Clock::now() + std::chrono::minutes(1));
}

// The read of a create takes the set of the configured name, in whatever spelling the service
// lists it, and type with the configured value; a set of another name holding it is not this one.
// A listing that shows the new set only a moment later is polled again; one that never shows it
// fails the create, keeping a configured set identifier (the cloud took the change of an
// identifier no set held before it).
TEST(DnsRecord, CreateFindsTheSetItMadeInAnySpelling) {
  const schema::Resource r = record::New();
  const auto set = [](const std::string& name, const std::string& id) {
    return SetXml(id, "", name);
  };
  const auto data = [&](const std::string& set_identifier) {
    return NewRecord(r, set_identifier, std::nullopt, "mail.example.test.");
  };
  const Context ctx = Soon();

  auto http = std::make_shared<testing::ScriptedHttp>();
  http->Then(200, Listing(""));  // before the change
  http->Then(200, kChanged);
  http->Then(200, Listing(set("mail2.example.test.", "s8")));  // not listed yet
  http->Then(200, Listing(set("Mail.Example.Test.", "s7") + set("mail2.example.test.", "s8")));
  auto d = data("");
  auto diags =
      record::create(ctx, d, testing::ScriptedClientOf<sdk::dns::Client>(http), testing::NewRun());
  ASSERT_TRUE(diags.empty()) << diags[0].summary;
  EXPECT_EQ(d.Id(), "s7");
  EXPECT_EQ(d.GetString("name"), "mail.example.test.");

  auto never = std::make_shared<testing::ScriptedHttp>();
  never->Then(200, Listing(""));  // before the change
  never->Then(200, kChanged);
  never->Otherwise([&](const sdk::HttpRequest&) -> sdk::Result<sdk::HttpResponse> {
    sdk::HttpResponse answer;
    answer.StatusCode = 200;
    answer.Status = "200";
    answer.Body = Listing("");
    return answer;
  });
  auto lost = data("mail-1");
  const Context soon =
      Context::Background().WithDeadline(Context::Clock::now() + std::chrono::milliseconds(700));
  diags = record::create(soon, lost, testing::ScriptedClientOf<sdk::dns::Client>(never),
                         testing::NewRun());
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_THAT(diags[0].summary,
              ::testing::HasSubstr("lists no record set \"mail.example.test.\" of type \"A\""));
  EXPECT_EQ(lost.Id(), "mail-1");
}

// The set with the ID's identifier fills the state (the last of several); a listing that does
// not hold it, or holds nothing, means gone; an answer without the listing is an error.
TEST(DnsRecord, ReadFindsItsSetByIdentifier) {
  const schema::Resource r = record::New();
  sdk::dns::ListResourceRecordSetsOutput out;
  out.ResourceRecordSets = std::vector{Set("www.example.test", "s1", "192.0.2.1"),
                                       Set("example.test", "s2", "192.0.2.1"),
                                       Set("www.example.test", "s1", "192.0.2.9")};
  auto d = Data(r, "s1", {{"zone_id", "example.test"}, {"name", "www"}});
  ASSERT_TRUE(record::flatten(d, &out).has_value());
  EXPECT_EQ(d.GetString("record"), "192.0.2.9");
  EXPECT_EQ(d.GetString("name"), "www");
  EXPECT_EQ(d.Id(), "s1");

  auto other = Data(r, "s9", {{"zone_id", "example.test"}, {"name", "www"}});
  ASSERT_TRUE(record::flatten(other, &out).has_value());
  EXPECT_EQ(other.Id(), "");

  sdk::dns::ListResourceRecordSetsOutput empty;
  empty.ResourceRecordSets.emplace();
  auto gone = Data(r, "s1", {});
  ASSERT_TRUE(record::flatten(gone, &empty).has_value());
  EXPECT_EQ(gone.Id(), "");

  auto garbled = Data(r, "s1", {});
  const sdk::dns::ListResourceRecordSetsOutput no_listing;
  const auto failed = record::flatten(garbled, &no_listing);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(),
            "failed reading dns record: the answer holds no ResourceRecordSets element");
  EXPECT_EQ(garbled.Id(), "s1");
}

// The set a create records is its own: the configured set identifier (never a foreign set of the
// same name, type and value, wherever it is listed), or without one the alike set that the
// listing after the change holds and the one before did not (a set of another weight is not
// alike). Several such sets are named with their import commands, not guessed at, and the state
// keeps none.
TEST(DnsRecord, CreateRecordsTheSetItsChangeMade) {
  const schema::Resource r = record::New();
  const std::string zzz = SetXml("zzz", "<Weight>10</Weight>");
  struct Case {
    const char* name;
    std::string set_identifier;
    std::optional<int> weight;
    std::vector<std::string> answers;  // the listing before the change, then those after it
    std::string want;                  // the ID, or an error's beginning
  };
  const std::vector<Case> cases = {
      {"configured identifier, a foreign set listed after it",
       "aaa",
       10,
       {Listing(zzz), Listing(SetXml("aaa", "<Weight>10</Weight>") + zzz)},
       "aaa"},
      {"configured identifier not listed at first",
       "aaa",
       10,
       {Listing(zzz), Listing(zzz), Listing(zzz + SetXml("aaa", "<Weight>10</Weight>"))},
       "aaa"},
      {"no identifier: the new set, not the one listed before",
       "",
       10,
       {Listing(zzz), Listing(SetXml("new", "<Weight>10</Weight>") + zzz)},
       "new"},
      {"no identifier: a new set of another weight is not this one",
       "",
       10,
       {Listing(""), Listing(SetXml("w20", "<Weight>20</Weight>")),
        Listing(SetXml("w20", "<Weight>20</Weight>") + SetXml("w10", "<Weight>10</Weight>"))},
       "w10"},
      {"no identifier: two new alike sets are named",
       "",
       std::nullopt,
       {Listing(SetXml("old")), Listing(SetXml("old") + SetXml("n1") + SetXml("n2")),
        Listing(SetXml("old") + SetXml("n1") + SetXml("n2"))},
       "failed creating dns record: the zone \"example.test\" lists several new record sets "
       "\"www\" of type \"A\" with the value \"192.0.2.5\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto http = std::make_shared<testing::ScriptedHttp>();
    http->Then(200, c.answers.front());  // the listing before
    http->Then(200, kChanged);
    for (std::size_t i = 1; i < c.answers.size(); ++i) http->Then(200, c.answers[i]);
    auto d = NewRecord(r, c.set_identifier, c.weight);
    const auto diags = record::create(Soon(), d, testing::ScriptedClientOf<sdk::dns::Client>(http),
                                      testing::NewRun());
    if (c.want.starts_with("failed")) {
      ASSERT_EQ(diags.size(), 1u);
      EXPECT_THAT(diags[0].summary, ::testing::StartsWith(c.want));
      for (const char* id : {"n1", "n2"}) {
        EXPECT_THAT(diags[0].detail,
                    ::testing::HasSubstr(std::string("`terraform import <ADDRESS> ") + id +
                                         "_example.test_www`"));
      }
      EXPECT_THAT(diags[0].detail, ::testing::Not(::testing::HasSubstr("\"old\"")));
      EXPECT_EQ(d.Id(), "");
      continue;
    }
    ASSERT_TRUE(diags.empty()) << diags[0].summary;
    EXPECT_EQ(d.Id(), c.want);
    EXPECT_EQ(d.GetString("set_identifier"), c.want);
  }
}

// A create whose answer is lost keeps a set only on proof: the configured set identifier, which
// the cloud keeps unique (with the name and type), listed after the change and by no alike set
// before it. Without an identifier the cloud chooses one, and nothing proves which new set is
// the change's (another configuration may have made it): the state keeps nothing and the error
// names the new alike sets with their import commands. A set of the identifier that another value,
// weight or role shows is another's, and so is any set after a success answer while the identifier
// was held before. A refusal keeps nothing. The read of a create the cloud took polls through
// transient failures, and a refusal ends it at once, keeping only a configured set identifier
// that no set held before the change.
TEST(DnsRecord, ACreateOfUnknownOutcomeKeepsOnlyWhatItProves) {
  const schema::Resource r = record::New();
  struct Case {
    const char* name;
    std::string set_identifier;
    std::vector<std::pair<int, std::string>> answers;  // from the listing before
    std::string want_id;
    std::string want_summary;  // beginning; empty: no error
    std::string want_detail;   // a part of the error's detail; empty: none
    std::size_t calls;
  };
  const std::string old = SetXml("old");
  const std::string import = "`terraform import <ADDRESS> ";
  const std::vector<Case> cases = {
      {"lost answer, configured identifier listed after it",
       "aaa",
       {{200, Listing(old)}, {503, "busy"}, {200, Listing(old + SetXml("aaa"))}},
       "aaa",
       "failed creating dns record: ",
       "may exist",
       3},
      {"lost answer, configured identifier held before it",
       "aaa",
       {{200, Listing(SetXml("aaa"))}, {503, "busy"}, {200, Listing(SetXml("aaa"))}},
       "",
       "failed creating dns record: ",
       "The set identifier \"aaa\" is held by the record set \"aaa\", which may belong to another "
       "configuration",
       3},
      {"lost answer, configured identifier made by another with another weight",
       "aaa",
       {{200, Listing(old)},
        {503, "busy"},
        {200, Listing(old + SetXml("aaa", "<Weight>5</Weight>"))}},
       "",
       "failed creating dns record: ",
       "The set identifier \"aaa\" is now held by the record set \"aaa\", which appeared after the "
       "listing made before this create's change and is not this create's: it shows weight",
       3},
      {"a success answer while the configured identifier was held",
       "aaa",
       {{200, Listing(SetXml("aaa"))}, {200, kChanged}, {200, Listing(SetXml("aaa"))}},
       "",
       "failed creating dns record: the cloud answered success, but the set identifier \"aaa\" "
       "was held before the change",
       "The set identifier \"aaa\" is held by the record set \"aaa\", which may belong to another "
       "configuration",
       3},
      {"refused",
       "",
       {{200, Listing(old)}, {400, ErrorXml("InvalidChangeBatch")}},
       "",
       "failed creating dns record: ",
       "",
       2},
      {"lost answer, a new alike set listed: named, not taken",
       "",
       {{200, Listing(old)}, {503, "busy"}, {200, Listing(old + SetXml("new"))}},
       "",
       "failed creating dns record: ",
       import + "new_example.test_www`",
       3},
      {"lost answer, nothing new listed",
       "",
       {{200, Listing(old)}, {503, "busy"}, {200, Listing(old)}},
       "",
       "failed creating dns record: ",
       "No such object is listed that was not listed before",
       3},
      {"the listing after the change is refused",
       "",
       {{200, Listing("")},
        {200, kChanged},
        {403, ErrorXml("AccessDenied")},
        {200, Listing(SetXml("new"))}},
       "",
       "failed reading dns record: ",
       import + "new_example.test_www`",
       4},
      {"the listing after the change is refused, configured identifier",
       "aaa",
       {{200, Listing("")}, {200, kChanged}, {403, ErrorXml("AccessDenied")}},
       "aaa",
       "failed reading dns record: ",
       "may exist",
       3},
      {"a server error and a throttle are polled through",
       "aaa",
       {{200, Listing("")},
        {200, kChanged},
        {500, "oops"},
        {400, ErrorXml("Throttling")},
        {200, Listing(SetXml("aaa"))}},
       "aaa",
       "",
       "",
       5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto http = std::make_shared<testing::ScriptedHttp>();
    for (const auto& [status, body] : c.answers) http->Then(status, body);
    auto d = NewRecord(r, c.set_identifier);
    const auto diags = record::create(Soon(), d, testing::ScriptedClientOf<sdk::dns::Client>(http),
                                      testing::NewRun());
    EXPECT_EQ(d.Id(), c.want_id);
    EXPECT_EQ(http->Requests().size(), c.calls);
    if (c.want_summary.empty()) {
      EXPECT_TRUE(diags.empty()) << diags[0].summary;
      continue;
    }
    ASSERT_EQ(diags.size(), 1u);
    EXPECT_THAT(diags[0].summary, ::testing::StartsWith(c.want_summary));
    if (c.want_detail.empty()) {
      EXPECT_EQ(diags[0].detail, "");
    } else {
      EXPECT_THAT(diags[0].detail, ::testing::HasSubstr(c.want_detail));
    }
    EXPECT_THAT(diags[0].detail, ::testing::Not(::testing::HasSubstr("old_example")));
  }
}

// The sets that a run's creates made count within their record's name and type: two records of
// one run may give their sets one identifier (failover pairs name theirs alike). The first
// record's change is answered and its set listed; the second's answer is lost, and its set of
// the same identifier, listed after, is its own all the same.
TEST(DnsRecord, ARunsSetOfAnotherNameIsNoReasonToDoubtThisOne) {
  const schema::Resource r = record::New();
  testing::NewRun run;
  auto http = std::make_shared<testing::ScriptedHttp>();
  const auto client = testing::ScriptedClientOf<sdk::dns::Client>(http);
  http->Then(200, Listing(""));
  http->Then(200, kChanged);
  http->Then(200, Listing(SetXml("aaa")));
  auto www = NewRecord(r, "aaa");
  const auto made = record::create(Soon(), www, client, run);
  ASSERT_TRUE(made.empty()) << made[0].summary;
  EXPECT_EQ(www.Id(), "aaa");
  http->Then(200, Listing(""));
  http->Then(503, "busy");
  http->Then(200, Listing(SetXml("aaa", "", "api.example.test.")));
  auto api = NewRecord(r, "aaa", std::nullopt, "api");
  const auto lost = record::create(Soon(), api, client, run);
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(api.Id(), "aaa") << lost[0].detail;
  EXPECT_THAT(lost[0].detail, ::testing::HasSubstr("may exist"));
}

// A state of an earlier version may hold an unconfirmed create's ID, which its next read resolved
// by likeness. Nothing proves which set that create made: a read or a delete forgets the record
// with a warning that names the alike sets new since (never the ones listed before), and deletes
// nothing.
TEST(DnsRecord, AnUnconfirmedCreateOfAnEarlierStateIsForgotten) {
  const schema::Resource r = record::New();
  for (const std::vector<std::string>& before :
       {std::vector<std::string>{}, {"old"}, {"a,b", "100%", ""}}) {
    const auto back = record::UnconfirmedBefore(schema::UnconfirmedId(before));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, before);
  }
  EXPECT_FALSE(record::UnconfirmedBefore("3f2a9c01").has_value());
  EXPECT_FALSE(record::UnconfirmedBefore(schema::UnconfirmedId({"x"}) + "%4").has_value());

  const auto state = [&] {
    auto d = Data(
        r, schema::UnconfirmedId({"old"}),
        {{"zone_id", "example.test"}, {"name", "www"}, {"type", "A"}, {"record", "192.0.2.5"}});
    EXPECT_TRUE(d.Set("ttl", 300).has_value());
    return d;
  };
  const std::string listing =
      Listing(SetXml("old") + SetXml("new") + SetXml("other", "<Weight>5</Weight>"));
  for (const schema::CrudFunc& step : {r.read, r.del}) {
    auto http = std::make_shared<testing::ScriptedHttp>();
    http->Then(200, listing);
    auto d = state();
    const auto diags = step(Soon(), d, testing::ScriptedSet(http));
    EXPECT_EQ(d.Id(), "");
    ASSERT_EQ(diags.size(), 1u);
    EXPECT_FALSE(diags[0].IsError());
    EXPECT_THAT(diags[0].detail, ::testing::HasSubstr("`terraform import <ADDRESS> "
                                                      "new_example.test_www`"));
    EXPECT_THAT(diags[0].detail, ::testing::Not(::testing::HasSubstr("old_example")));
    EXPECT_THAT(diags[0].detail, ::testing::Not(::testing::HasSubstr("other_example")));
    // Only the listing, which asks for no set identifier: no change is sent.
    ASSERT_EQ(http->Requests().size(), 1u);
    EXPECT_THAT(http->Requests().front(), ::testing::HasSubstr("identifier=&"));
  }
}

// The routing policy is read back where the answer gives it, also into a state without it (an
// import); a health check as far as the answer gives it. The type is the same in any case and
// keeps the configured spelling; a set of the ID's identifier under another name is not this one.
TEST(DnsRecord, ReadGivesThePolicyAndKeepsTheTypesSpelling) {
  const schema::Resource r = record::New();
  sdk::dns::ListResourceRecordSetsOutput out;
  const auto listing = [&](std::vector<sdk::dns::ResourceRecordSets> sets) {
    out.ResourceRecordSets = std::move(sets);
    return &out;
  };
  auto weighted = Set("www.example.test", "s1", "192.0.2.1");
  weighted.Weight = 10;
  weighted.Type = "A";
  auto imported = Data(r, "s1", {{"zone_id", "example.test"}, {"name", "www"}});
  auto other_name = Set("mail.example.test", "s1", "192.0.2.9");
  ASSERT_TRUE(record::flatten(imported, listing({weighted, other_name})).has_value());
  EXPECT_EQ(imported.GetString("record"), "192.0.2.1");
  EXPECT_EQ(imported.GetString("type"), "A");
  EXPECT_EQ(imported.GetInt("weighted_routing_policy.0.weight"), 10);
  EXPECT_EQ(imported.Get("failover_routing_policy").Length(), 0u);

  auto failover = Set("www.example.test", "s1", "192.0.2.1");
  failover.Failover = "PRIMARY";
  failover.XulmixHealthCheckConfig = sdk::dns::XulmixHealthCheckConfig{};
  failover.XulmixHealthCheckConfig->Protocol = "TCP";
  failover.XulmixHealthCheckConfig->IPAddress = "192.0.2.1";
  auto lower = Data(r, "s1", {{"zone_id", "example.test"}, {"name", "www"}, {"type", "a"}});
  ASSERT_TRUE(record::flatten(lower, listing({failover})).has_value());
  EXPECT_EQ(lower.GetString("type"), "a");
  EXPECT_EQ(lower.GetString("failover_routing_policy.0.type"), "PRIMARY");
  EXPECT_EQ(lower.GetString("failover_routing_policy.0.health_check.0.protocol"), "TCP");
  EXPECT_EQ(lower.GetInt("failover_routing_policy.0.health_check.0.port"), 0);
  EXPECT_EQ(lower.Get("weighted_routing_policy").Length(), 0u);

  // A plain set leaves a state without policy blocks as it is.
  auto plain = Data(r, "s1", {{"zone_id", "example.test"}, {"name", "www"}});
  ASSERT_TRUE(record::flatten(plain, listing({Set("www.example.test", "s1", "x")})).has_value());
  EXPECT_EQ(plain.Get("weighted_routing_policy").Length(), 0u);
  EXPECT_EQ(plain.Get("failover_routing_policy").Length(), 0u);

  auto elsewhere = Data(r, "s1", {{"zone_id", "example.test"}, {"name", "www"}, {"type", "A"}});
  ASSERT_TRUE(record::flatten(elsewhere, listing({other_name})).has_value());
  EXPECT_EQ(elsewhere.Id(), "") << "the identifier under another name is another set";
}

TEST(DnsZone, ReadNeedsTheZoneAndItsDelegationSet) {
  const schema::Resource r = zone::New();
  sdk::dns::GetHostedZoneOutput out;
  auto d = Data(r, "example.test", {});
  EXPECT_EQ(zone::flatten(d, &out).error(),
            "failed reading hosted zone: the answer holds no HostedZone element");
  out.HostedZone.emplace().Name = "Example.test";
  out.DelegationSet.emplace().NameServers = std::vector<std::string>{"ns2", "ns1"};
  EXPECT_THAT(zone::flatten(d, &out).error(),
              ::testing::StartsWith("unable to find hosted zone within: "));
  out.HostedZone->Name = "example.test";
  ASSERT_TRUE(zone::flatten(d, &out).has_value());
  EXPECT_EQ(d.GetStringList("name_servers"), (std::vector<std::string>{"ns2", "ns1"}));
  EXPECT_EQ(d.GetString("comment"), "");
}

// The identity's entry is found without regard to case and keeps the configured spelling; a
// listing without it means gone; an answer without the listing is an error.
TEST(MailIdentity, ReadKeepsTheConfiguredSpelling) {
  const schema::Resource r = domainidentity::New();
  sdk::mevra::GetIdentityVerificationAttributesOutput out;
  auto d = Data(r, "mail.example.test", {{"domain", "mail.example.test"}});
  EXPECT_EQ(domainidentity::flatten(d, out).error(),
            "failed reading domain: the answer holds no VerificationAttributes element");
  EXPECT_EQ(d.Id(), "mail.example.test");

  out.VerificationAttributes = std::vector<sdk::mevra::VerificationAttributes>{
      {.Key = "other.example.test", .Value = {}}, {.Key = "Mail.Example.Test", .Value = {}}};
  ASSERT_TRUE(domainidentity::flatten(d, out).has_value());
  EXPECT_EQ(d.GetString("domain"), "mail.example.test");
  EXPECT_EQ(d.Id(), "mail.example.test");

  out.VerificationAttributes->erase(out.VerificationAttributes->begin() + 1);
  ASSERT_TRUE(domainidentity::flatten(d, out).has_value());
  EXPECT_EQ(d.Id(), "") << "a listing without the identity means it is gone";
}

}  // namespace
}  // namespace skelvane::provider::dns_mail_test
