/*
 * Checks how a region and a set of options turn into an endpoint: its URL, signing region, signing
 * method and any logged warning. Two builders supply one-partition tables, one whose regions lean
 * on shared defaults and one with a single entry for the whole partition, and the resolution tests
 * resolve against these or altered copies. The later tests feed stub sources to the lookup of the
 * dual-stack and FIPS settings, and join a host to the API domain. Tables, sources and loggers are
 * built inside the test that uses them, so the tests can run in any order.
 */
#include "sdk/internal/endpoints/endpoints.h"

#include <gtest/gtest.h>

#include "sdk/internal/apidomain.h"
#include "sdk/internal/configsources/configsources.h"
#include "tests/sdk/capture_logger_test.h"

namespace skelvane::sdk::endpoints {
namespace {

Partition Regional() {
  Partition p;
  p.ID = "skelvane";
  p.RegionRegex = CompileRegionRegex(kSkelvaneRegionRegex);
  p.IsRegionalized = true;
  Endpoint d;
  d.Hostname = "{region}.computing.example";
  d.Protocols = {"https"};
  d.SignatureVersions = {"v2"};
  p.Defaults[{0, 0}] = d;
  p.Endpoints[{"jp-east-1", 0, 0}] = {};
  p.Endpoints[{"jp-west-1", 0, 0}] = {};
  return p;
}

// Has no defaults and names one entry as the partition endpoint, which then answers for whatever
// region is asked. The entry sets neither protocols nor signature versions, so the rows that use
// it expect https and v4; the signing region is the scope's east-1, not the region of the call.
Partition Global() {
  Partition p;
  p.ID = "skelvane";
  p.RegionRegex = CompileRegionRegex(kSkelvaneRegionRegex);
  p.PartitionEndpoint = "aws-global";
  Endpoint g;
  g.Hostname = "mail.example";
  g.CredentialScope.Region = "east-1";
  p.Endpoints[{"aws-global", 0, 0}] = g;
  return p;
}

TEST(EndpointsTest, ResolutionTable) {
  struct Case {
    std::string name;
    Partitions table;
    std::string region;
    Options opts;
    std::string url, signing_region, method;
  };
  // `fips` and `dual` stay out of the rows, since they make resolution fail; the loop after the
  // table uses them.
  Options fips;
  fips.UseFIPSEndpoint = Switch::kEnabled;
  Options dual;
  dual.UseDualStackEndpoint = Switch::kEnabled;
  Options disabled;
  disabled.UseFIPSEndpoint = Switch::kDisabled;
  disabled.UseDualStackEndpoint = Switch::kDisabled;
  Options resolved;
  // Takes the place of the region passed to the call: asked for jp-east-1, the row expects both
  // the host and the signing region to be us-east-2.
  resolved.ResolvedRegion = "us-east-2";
  Options plain_http;
  plain_http.DisableHTTPS = true;
  const std::vector<Case> cases = {
      {"known region",
       {{Regional()}},
       "jp-east-1",
       {},
       "https://jp-east-1.computing.example",
       "jp-east-1",
       "v2"},
      {"unknown region falls back",
       {{Regional()}},
       "eu-central-1",
       {},
       "https://eu-central-1.computing.example",
       "eu-central-1",
       "v2"},
      {"disabled switches change nothing",
       {{Regional()}},
       "jp-east-1",
       disabled,
       "https://jp-east-1.computing.example",
       "jp-east-1",
       "v2"},
      {"resolved region wins",
       {{Regional()}},
       "jp-east-1",
       resolved,
       "https://us-east-2.computing.example",
       "us-east-2",
       "v2"},
      {"http forced",
       {{Regional()}},
       "jp-east-1",
       plain_http,
       "http://jp-east-1.computing.example",
       "jp-east-1",
       "v2"},
      {"global entry for any region",
       {{Global()}},
       "jp-west-1",
       {},
       "https://mail.example",
       "east-1",
       "v4"},
      {"empty region takes the partition endpoint",
       {{Global()}},
       "",
       {},
       "https://mail.example",
       "east-1",
       "v4"},
  };
  for (const auto& c : cases) {
    auto r = c.table.ResolveEndpoint(c.region, c.opts);
    // The streamed part runs only when the assertion fails, so error() is not called on a result
    // that holds a value.
    ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error().message();
    EXPECT_EQ(r->URL, c.url) << c.name;
    EXPECT_EQ(r->SigningRegion, c.signing_region) << c.name;
    EXPECT_EQ(r->SigningMethod, c.method) << c.name;
    EXPECT_EQ(r->PartitionID, "skelvane") << c.name;
    EXPECT_EQ(r->Source, EndpointSource::kServiceMetadata) << c.name;
  }
  // Regional() fills its defaults and entries under variant 0 alone. A FIPS or dual-stack request
  // must therefore fail with the region's name in the text, not quietly receive the plain host.
  for (const Options& o : {fips, dual}) {
    auto r = Partitions{{Regional()}}.ResolveEndpoint("jp-east-1", o);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "unable to resolve endpoint for region: jp-east-1");
  }
  EXPECT_EQ(Partitions{}.ResolveEndpoint("jp-east-1", {}).error().message(), "no partitions found");
  EXPECT_EQ(fips.GetEndpointVariant(), FIPSVariant);
  // Variants are bit flags: with both switches on, the result is the OR of the two, not whichever
  // was set last.
  Options both = fips;
  both.UseDualStackEndpoint = Switch::kEnabled;
  EXPECT_EQ(both.GetEndpointVariant(), FIPSVariant | DualStackVariant);
}

TEST(EndpointsTest, MergedEntryChoices) {
  struct Case {
    std::vector<std::string> protocols, versions;
    std::string scheme, method;
  };
  // https is chosen even when listed after http, while a lone ftp or http is taken as it is; an
  // empty list gives https. Likewise v4 is chosen whether it stands first or second, a lone v2 is
  // kept, and an empty list gives v4.
  const std::vector<Case> cases = {
      {{"http", "https"}, {"s3v4", "v4"}, "https", "v4"},
      {{"ftp"}, {"v4", "v3", "v2"}, "ftp", "v4"},
      {{}, {"v2"}, "https", "v2"},
      {{"http"}, {}, "http", "v4"},
  };
  for (const auto& c : cases) {
    Partition p = Regional();
    p.Defaults.clear();  // the entry alone decides
    Endpoint e;
    // Two placeholders show that just the first is replaced: the host becomes
    // jp-east-1.{region}.x.
    e.Hostname = "{region}.{region}.x";
    e.Protocols = c.protocols;
    e.SignatureVersions = c.versions;
    p.Endpoints[{"jp-east-1", 0, 0}] = e;
    auto r = Partitions{{p}}.ResolveEndpoint("jp-east-1", {});
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->URL, c.scheme + "://jp-east-1.{region}.x");
    EXPECT_EQ(r->SigningMethod, c.method);
  }
}

using testing::CaptureLogger;

TEST(EndpointsTest, UnresolvableAndDeprecatedEntries) {
  Partition p = Regional();
  Endpoint e;
  // An unresolvable entry is still a success: the URL comes back empty, and the signing name is
  // still filled from the credential scope.
  e.Unresolveable = Ternary::kTrue;
  e.CredentialScope.Service = "svc";
  e.Deprecated = Ternary::kTrue;
  p.Endpoints[{"jp-east-1", 0, 0}] = e;
  // One logger serves both option sets, so the single entry expected at the end also proves that
  // the run without LogDeprecated wrote nothing.
  auto logger = std::make_shared<CaptureLogger>();
  Options quiet;
  quiet.Logger = logger;
  Options warn = quiet;
  warn.LogDeprecated = true;
  for (const Options& o : {quiet, warn}) {
    auto r = Partitions{{p}}.ResolveEndpoint("jp-east-1", o);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->URL, "");
    EXPECT_EQ(r->SigningName, "svc");
  }
  EXPECT_EQ(logger->entries,
            (std::vector<std::string>{
                "WARN|endpoint identifier \"jp-east-1\", url \"\" marked as deprecated"}));
}

class Source : public ConfigurationSource {
 public:
  // There are three ways to have no value: an empty optional (the source does not offer the
  // setting), an answer with Found false, and an error inside the Result. The resolver treats the
  // first two as "ask the next source" and the third as the end of the search.
  std::optional<Result<SourceAnswer>> dual, fips;
  std::optional<Result<SourceAnswer>> GetUseDualStackEndpoint(const Context&) const override {
    return dual;
  }
  std::optional<Result<SourceAnswer>> GetUseFIPSEndpoint(const Context&) const override {
    return fips;
  }
};

TEST(ConfigSourcesTest, FirstSourceThatKnowsAnswers) {
  auto none = std::make_shared<Source>();
  auto not_found = std::make_shared<Source>();
  not_found->dual = SourceAnswer{1, false};
  auto found = std::make_shared<Source>();
  found->dual = SourceAnswer{2, true};
  auto failing = std::make_shared<Source>();
  failing->dual = Result<SourceAnswer>(std::unexpected(errors::New("E")));
  auto bg = Context::Background();

  // `none` and `not_found` are passed over and `found` settles it with state 2, so the error of
  // `failing` behind it does not surface. With `failing` in front, its error is the outcome
  // although `found` could have answered.
  auto r = configsources::ResolveUseDualStackEndpoint(bg, {none, not_found, found, failing});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->State, 2u);
  EXPECT_TRUE(r->Found);
  EXPECT_EQ(configsources::ResolveUseDualStackEndpoint(bg, {failing, found}).error().message(),
            "E");
  // `found` was given a dual-stack answer but no FIPS one, so no source knows. That is not an
  // error: the result is a success with Found false and state 0.
  auto empty = configsources::ResolveUseFIPSEndpoint(bg, {none, found});
  ASSERT_TRUE(empty.has_value());
  EXPECT_FALSE(empty->Found);
  EXPECT_EQ(empty->State, 0u);
}

TEST(APIDomainTest, HostsStandUnderTheDomain) {
  // The test runner leaves SKELVANE_API_DOMAIN alone or sets it; either way hosts follow it.
  const std::string domain = internal::APIDomain();
  EXPECT_FALSE(domain.empty());
  // The domain is appended after a dot and the {region} placeholder passes through unexpanded.
  EXPECT_EQ(internal::HostUnderAPIDomain("{region}.computing"), "{region}.computing." + domain);
}

}  // namespace
}  // namespace skelvane::sdk::endpoints
