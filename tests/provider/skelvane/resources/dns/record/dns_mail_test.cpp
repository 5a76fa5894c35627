// What the DNS and mail identity reads make of the service's answers (the record set that is the
// resource's, the name in its configured form, listings without what the read needs, a
// respelt identity), and the DNS record's import string.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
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

// The read of a create takes the set of the configured name, in whatever spelling the service
// lists it, and type with the configured value; a set of another name holding it is not this one.
// A listing that shows the new set only a moment later is polled again; one that never shows it
// fails the create, keeping a configured set identifier.
TEST(DnsRecord, CreateFindsTheSetItMadeInAnySpelling) {
  const schema::Resource r = record::New();
  const std::string changed =
      "<ChangeResourceRecordSetsResponse><ChangeInfo><Id>C1</Id><Status>PENDING</Status>"
      "</ChangeInfo></ChangeResourceRecordSetsResponse>";
  const auto listing = [](const std::string& sets) {
    return "<ListResourceRecordSetsResponse><ResourceRecordSets>" + sets +
           "</ResourceRecordSets><IsTruncated>false</IsTruncated><MaxItems>100</MaxItems>"
           "</ListResourceRecordSetsResponse>";
  };
  const auto set = [](const std::string& name, const std::string& id) {
    return "<ResourceRecordSet><Name>" + name + "</Name><Type>A</Type><SetIdentifier>" + id +
           "</SetIdentifier><TTL>300</TTL><ResourceRecords><ResourceRecord><Value>192.0.2.5"
           "</Value></ResourceRecord></ResourceRecords></ResourceRecordSet>";
  };
  const auto data = [&](const std::string& set_identifier) {
    schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
    for (const auto& [k, v] :
         std::vector<std::pair<std::string, std::string>>{{"zone_id", "example.test"},
                                                          {"name", "mail.example.test."},
                                                          {"type", "A"},
                                                          {"record", "192.0.2.5"},
                                                          {"set_identifier", set_identifier}}) {
      EXPECT_TRUE(d.Set(k, v).has_value());
    }
    EXPECT_TRUE(d.Set("ttl", 300).has_value());
    d.MarkNewResource();
    return d;
  };
  const Context ctx =
      Context::Background().WithDeadline(Context::Clock::now() + std::chrono::minutes(1));

  auto http = std::make_shared<testing::ScriptedHttp>();
  http->Then(200, changed);
  http->Then(200, listing(set("mail2.example.test.", "s8")));  // not listed yet
  http->Then(200, listing(set("Mail.Example.Test.", "s7") + set("mail2.example.test.", "s8")));
  auto d = data("");
  auto diags = record::create(ctx, d, testing::ScriptedClientOf<sdk::dns::Client>(http));
  ASSERT_TRUE(diags.empty()) << diags[0].summary;
  EXPECT_EQ(d.Id(), "s7");
  EXPECT_EQ(d.GetString("name"), "mail.example.test.");

  auto never = std::make_shared<testing::ScriptedHttp>();
  never->Then(200, changed);
  never->Otherwise([&](const sdk::HttpRequest&) -> sdk::Result<sdk::HttpResponse> {
    sdk::HttpResponse answer;
    answer.StatusCode = 200;
    answer.Status = "200";
    answer.Body = listing("");
    return answer;
  });
  auto lost = data("mail-1");
  const Context soon =
      Context::Background().WithDeadline(Context::Clock::now() + std::chrono::milliseconds(700));
  diags = record::create(soon, lost, testing::ScriptedClientOf<sdk::dns::Client>(never));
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
      {.Key = "other.example.test"}, {.Key = "Mail.Example.Test"}};
  ASSERT_TRUE(domainidentity::flatten(d, out).has_value());
  EXPECT_EQ(d.GetString("domain"), "mail.example.test");
  EXPECT_EQ(d.Id(), "mail.example.test");

  out.VerificationAttributes->erase(out.VerificationAttributes->begin() + 1);
  ASSERT_TRUE(domainidentity::flatten(d, out).has_value());
  EXPECT_EQ(d.Id(), "") << "a listing without the identity means it is gone";
}

}  // namespace
}  // namespace skelvane::provider::dns_mail_test
