// The judgement of the object that holds what a refused create was to be known by: the apply reads
// it with the type's own import and read, plans the configuration over it as a plan after its
// import would, and tells the type's advice what that plan would do to it.
#include "framework/schema/holder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <tuple>

#include "framework/schema/apply.h"
#include "framework/schema/plan.h"
#include "framework/schema/resource_data.h"
#include "tests/framework/schema/fixture.h"

namespace skelvane::schema {
namespace holder_test {

using testing::FromJson;
using ::testing::HasSubstr;
using Kind = HolderFinding::Kind;
using Verdict = HolderJudgement::Verdict;

// What the cloud shows of the holder of a name.
struct Shown {
  std::string zone, note, token;
};

// A type whose ID is its name: a zone that forces a new object, a note and a sensitive token
// updated in place, a write-only password the update sends and a write-only key that forces new
// (both never reported), and a flag of the provider's own, which the read never reports.
struct Cloud {
  std::optional<Shown> holder;
  bool read_fails = false;
  int reads = 0;
  std::optional<HolderJudgement> judged;

  Resource Make() {
    Resource r;
    Schema name = String();
    name.required = name.force_new = true;
    Schema zone = String();
    zone.required = zone.force_new = true;
    Schema note = String();
    note.optional = true;
    Schema token = String();
    token.optional = token.sensitive = true;
    Schema password = String();
    password.optional = password.sensitive = password.write_only = true;
    Schema key = String();
    key.optional = key.force_new = key.write_only = true;
    Schema local = Bool();
    local.optional = true;
    local.default_value = cty::BoolVal(true);
    r.schema = {{"name", name},         {"zone", zone}, {"note", note},  {"token", token},
                {"password", password}, {"key", key},   {"local", local}};
    r.create = [this](const Context&, ResourceData& d, const Meta&) {
      return FailCreateHeld(d,
                            {.import_id = d.GetString("name"),
                             .advise =
                                 [this](const HolderJudgement& j) {
                                   judged = j;
                                   return std::string("THE ADVICE");
                                 }},
                            ErrorDiag("failed creating: Client.InvalidParameterDuplicate.Name"));
    };
    r.read = [this](const Context& ctx, ResourceData& d, const Meta&) -> Diagnostics {
      ++reads;
      if (ctx.Done()) return ErrorDiag("failed reading: request cancelled");
      if (read_fails) return ErrorDiag("failed reading: Server.Unavailable");
      if (!holder) {
        d.SetId("");
        return {};
      }
      (void)d.Set("name", d.Id());
      (void)d.Set("zone", holder->zone);
      (void)d.Set("note", holder->note);
      (void)d.Set("token", holder->token);
      return {};
    };
    r.del = [](const Context&, ResourceData& d, const Meta&) {
      d.SetId("");
      return Diagnostics{};
    };
    r.importer = ImportPassthrough();
    return r;
  }
};

// Each row: the holder of "n1" (none: the read finds it gone), the configuration (and an
// attribute of it not known yet), and what the judgement finds: (attribute, kind, what the holder
// shows, what the configuration gives).
TEST(HolderJudgement, PlansTheConfigurationOverTheHolderAsAfterItsImport) {
  const Shown same{"z1", "ours", "t-1"};
  const struct {
    const char* name;
    std::optional<Shown> holder;
    bool read_fails;
    bool stop;
    const char* config;
    const char* unknown;
    Verdict verdict;
    std::vector<std::tuple<std::string, Kind, std::string, std::string>> findings;
  } rows[] = {
      {"agrees",
       same,
       false,
       false,
       R"({"name":"n1","zone":"z1","note":"ours","token":"t-1"})",
       nullptr,
       Verdict::kAgrees,
       {}},
      {"an unset setting is the zero value the holder shows",
       Shown{"z1", "", ""},
       false,
       false,
       R"({"name":"n1","zone":"z1"})",
       nullptr,
       Verdict::kAgrees,
       {}},
      {"contradicts a plain setting",
       Shown{"z1", "theirs", "t-1"},
       false,
       false,
       R"({"name":"n1","zone":"z1","note":"ours","token":"t-1"})",
       nullptr,
       Verdict::kContradicts,
       {{"note", Kind::kChanges, "\"theirs\"", "\"ours\""}}},
      {"contradicts a setting left unset",
       Shown{"z1", "theirs", "t-1"},
       false,
       false,
       R"({"name":"n1","zone":"z1","token":"t-1"})",
       nullptr,
       Verdict::kContradicts,
       {{"note", Kind::kChanges, "\"theirs\"", "unset"}}},
      {"contradicts a sensitive setting, its values masked",
       Shown{"z1", "ours", "t-theirs"},
       false,
       false,
       R"({"name":"n1","zone":"z1","note":"ours","token":"t-ours"})",
       nullptr,
       Verdict::kContradicts,
       {{"token", Kind::kChanges, "(sensitive value)", "(sensitive value)"}}},
      {"contradicts a setting that forces new",
       Shown{"z2", "ours", "t-1"},
       false,
       false,
       R"({"name":"n1","zone":"z1","note":"ours","token":"t-1"})",
       nullptr,
       Verdict::kContradicts,
       {{"zone", Kind::kReplaces, "\"z2\"", "\"z1\""}}},
      {"differs only in a write-only value the update would send",
       same,
       false,
       false,
       R"({"name":"n1","zone":"z1","note":"ours","token":"t-1","password":"Pw-Secret-1"})",
       nullptr,
       Verdict::kUncompared,
       {{"password", Kind::kNeverReported, "", "(sensitive value)"}}},
      {"a write-only value that forces new is recorded",
       same,
       false,
       false,
       R"({"name":"n1","zone":"z1","note":"ours","token":"t-1","key":"k-1"})",
       nullptr,
       Verdict::kAgrees,
       {{"key", Kind::kRecorded, "", ""}}},
      {"a setting the cloud does not hold changes the state alone",
       same,
       false,
       false,
       R"({"name":"n1","zone":"z1","note":"ours","token":"t-1","local":false})",
       nullptr,
       Verdict::kAgrees,
       {{"local", Kind::kNotHeld, "true", "false"}}},
      {"a value not known yet cannot agree",
       same,
       false,
       false,
       R"({"name":"n1","zone":"z1","note":"ours","token":"t-1"})",
       "note",
       Verdict::kUncompared,
       {{"note", Kind::kUnknown, "\"ours\"", "(known after apply)"}}},
      {"a contradiction outweighs what cannot be compared",
       Shown{"z1", "theirs", "t-1"},
       false,
       false,
       R"({"name":"n1","zone":"z1","note":"ours","token":"t-1","password":"Pw-1"})",
       nullptr,
       Verdict::kContradicts,
       {{"note", Kind::kChanges, "\"theirs\"", "\"ours\""},
        {"password", Kind::kNeverReported, "", "(sensitive value)"}}},
      {"holder gone",
       std::nullopt,
       false,
       false,
       R"({"name":"n1","zone":"z1"})",
       nullptr,
       Verdict::kGone,
       {}},
      {"read fails",
       same,
       true,
       false,
       R"({"name":"n1","zone":"z1"})",
       nullptr,
       Verdict::kUnread,
       {}},
      {"a stop ends the look",
       same,
       false,
       true,
       R"({"name":"n1","zone":"z1"})",
       nullptr,
       Verdict::kUnread,
       {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Cloud cloud;
    cloud.holder = row.holder;
    cloud.read_fails = row.read_fails;
    const Resource r = cloud.Make();
    const auto info = internal::BuildInfo(r, false, "test_thing");
    const cty::Value null = cty::NullVal(info->type);
    cty::Value config = FromJson(row.config, info->type);
    if (row.unknown != nullptr) {
      config = *internal::SetAt(config, cty::Path().Attr(row.unknown),
                                cty::UnknownVal(cty::Type::String()));
    }
    const auto plan =
        internal::Plan(Context::Background(), info, null,
                       internal::ProposedNew(info->schema, null, config), config, "", nullptr);
    ASSERT_FALSE(plan.diags.HasError()) << plan.diags[0].summary;
    const Context ctx = Context::Background().WithCancel();
    if (row.stop) ctx.Cancel();
    const auto applied =
        internal::Apply(ctx, info, null, plan.planned, config, plan.planned_private, nullptr);

    // The system's own text first, then the advice; the state keeps nothing.
    ASSERT_TRUE(applied.diags.HasError());
    EXPECT_EQ(applied.diags[0].summary, "failed creating: Client.InvalidParameterDuplicate.Name");
    EXPECT_THAT(applied.diags[0].detail, ::testing::StartsWith("THE ADVICE"));
    EXPECT_TRUE(applied.new_state.IsNull());
    // One read of the holder.
    EXPECT_EQ(cloud.reads, 1);
    ASSERT_TRUE(cloud.judged.has_value());
    const HolderJudgement& j = *cloud.judged;
    EXPECT_EQ(static_cast<int>(j.verdict), static_cast<int>(row.verdict));
    EXPECT_EQ(j.type, "test_thing");
    EXPECT_EQ(j.import_id, "n1");
    EXPECT_EQ(j.own_import_id,
              row.verdict == Verdict::kGone || row.verdict == Verdict::kUnread ? "" : "n1");
    std::vector<std::tuple<std::string, Kind, std::string, std::string>> found;
    for (const HolderFinding& f : j.findings)
      found.emplace_back(f.attribute, f.kind, f.held, f.given);
    EXPECT_EQ(found, row.findings);
    if (row.read_fails) {
      EXPECT_THAT(j.why, HasSubstr("failed reading: Server.Unavailable"));
    }
    if (row.stop) {
      EXPECT_EQ(j.why, "a stop ended it");
      // The stop's rule still says where the object is.
      EXPECT_THAT(applied.diags[0].detail,
                  HasSubstr("The state keeps no object for this resource"));
    }
    // No secret of the configuration reaches the judgement.
    for (const HolderFinding& f : j.findings) {
      EXPECT_THAT(f.held + f.given, ::testing::Not(HasSubstr("Pw-")));
      EXPECT_THAT(f.held + f.given, ::testing::Not(HasSubstr("t-")));
    }
  }
}

// The holder's own import ID comes from what its read found, not from what the create sent (a
// balancer's names its own listener).
TEST(HolderJudgement, TheHoldersOwnImportIdComesFromItsRead) {
  Cloud cloud;
  cloud.holder = Shown{"z1", "ours", ""};
  Resource r = cloud.Make();
  r.create = [&cloud](const Context&, ResourceData& d, const Meta&) {
    return FailCreateHeld(
        d,
        {.import_id = d.GetString("name"),
         .own_import_id = [](const ResourceData& h) { return h.Id() + "_" + h.GetString("zone"); },
         .advise =
             [&cloud](const HolderJudgement& j) {
               cloud.judged = j;
               return std::string("advice");
             }},
        ErrorDiag("refused"));
  };
  const auto info = internal::BuildInfo(r, false, "test_thing");
  const cty::Value null = cty::NullVal(info->type);
  const cty::Value config = FromJson(R"({"name":"n1","zone":"z2"})", info->type);
  const auto plan =
      internal::Plan(Context::Background(), info, null,
                     internal::ProposedNew(info->schema, null, config), config, "", nullptr);
  (void)internal::Apply(Context::Background(), info, null, plan.planned, config,
                        plan.planned_private, nullptr);
  ASSERT_TRUE(cloud.judged.has_value());
  EXPECT_EQ(cloud.judged->own_import_id, "n1_z1");
}

}  // namespace holder_test
}  // namespace skelvane::schema
