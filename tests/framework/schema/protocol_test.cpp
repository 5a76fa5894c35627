// The protocol side: schema in protocol form, defaults of provider settings, diagnostics with
// paths, and the meta value reaching the callbacks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "framework/cty/msgpack.h"
#include "framework/schema/grpc_provider.h"
#include "framework/schema/resource_data.h"
#include "tests/framework/schema/fixture.h"

namespace skelvane::schema {
namespace protocol_test {

struct Client {
  std::string region;
};

std::shared_ptr<Provider> MakeProvider() {
  auto p = std::make_shared<Provider>();
  Schema region = String();
  region.optional = true;
  region.default_func = []() -> std::expected<std::optional<cty::Value>, std::string> {
    const char* v = std::getenv("SKELVANE_TEST_REGION");
    if (v == nullptr || *v == '\0') return std::nullopt;
    return cty::StringVal(v);
  };
  p->schema = {{"region", region}};
  p->configure = [](const Context&, ResourceData& d) -> std::expected<Meta, Diagnostics> {
    return std::make_shared<Client>(Client{d.GetString("region")});
  };
  Resource r = testing::FixtureResource();
  r.create = [](const Context&, ResourceData& d, const Meta& m) {
    d.SetId("i-1");
    (void)d.Set("region", MetaAs<Client>(m)->region);
    return Diagnostics{};
  };
  r.read = r.update =
      r.del = [](const Context&, ResourceData&, const Meta&) { return Diagnostics{}; };
  p->resources.emplace("skelvane_thing", std::move(r));
  return p;
}

tfplugin5::DynamicValue Dv(const cty::Value& v, const cty::Type& t) {
  tfplugin5::DynamicValue dv;
  dv.set_msgpack(*cty::EncodeMsgpack(v, t));
  return dv;
}

// The apply of a create of skelvane_thing as `planned` (also its configuration).
tfplugin5::ApplyResourceChange::Response Create(plugin::ProviderServer& server,
                                                const internal::ResourceInfo& info,
                                                const cty::Value& planned) {
  tfplugin5::ApplyResourceChange::Request areq;
  areq.set_type_name("skelvane_thing");
  *areq.mutable_prior_state() = Dv(cty::NullVal(info.type), info.type);
  *areq.mutable_planned_state() = Dv(planned, info.type);
  *areq.mutable_config() = Dv(planned, info.type);
  tfplugin5::ApplyResourceChange::Response aresp;
  server.ApplyResourceChange(Context::Background(), areq, &aresp);
  return aresp;
}

TEST(Protocol, SchemaInProtocolForm) {
  auto provider = MakeProvider();
  // An optional+computed list of blocks, which keeps what the read found where the configuration
  // has none: Terraform takes that only from a computed attribute.
  Schema enabled = Bool();
  enabled.required = true;
  Resource kept_type{.schema = {{"versioning",
                                 {.type = ValueType::kList,
                                  .optional = true,
                                  .computed = true,
                                  .elem_resource = std::make_shared<const Resource>(
                                      Resource{.schema = {{"enabled", enabled}}}),
                                  .max_items = 1}}}};
  kept_type.create = kept_type.read = kept_type.update =
      kept_type.del = [](const Context&, ResourceData&, const Meta&) { return Diagnostics{}; };
  provider->resources.emplace("skelvane_kept", std::move(kept_type));
  auto server = NewProviderServer(provider);
  tfplugin5::GetProviderSchema::Response resp;
  ASSERT_TRUE(server->GetSchema(Context::Background(), {}, &resp).ok());
  EXPECT_TRUE(resp.server_capabilities().get_provider_schema_optional());
  EXPECT_EQ(resp.diagnostics_size(), 0) << resp.diagnostics(0).detail();
  const auto& block = resp.resource_schemas().at("skelvane_thing").block();
  std::map<std::string, const tfplugin5::Schema::Attribute*> attrs;
  for (const auto& a : block.attributes()) attrs[a.name()] = &a;
  ASSERT_TRUE(attrs.contains("id"));
  EXPECT_TRUE(attrs["id"]->optional() && attrs["id"]->computed());
  std::vector<std::string> names;
  for (const auto& a : block.attributes()) names.push_back(a.name());
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << "`id` in its sorted place";
  EXPECT_EQ(attrs["size"]->type(), "\"number\"");
  EXPECT_TRUE(attrs["size"]->computed());  // has a default
  EXPECT_FALSE(attrs["lower"]->computed());
  EXPECT_TRUE(attrs["token"]->sensitive());
  EXPECT_EQ(attrs["tags"]->type(), R"(["map","string"])");
  std::map<std::string, const tfplugin5::Schema::NestedBlock*> blocks;
  for (const auto& b : block.block_types()) blocks[b.type_name()] = &b;
  EXPECT_EQ(blocks["timeouts"]->nesting(), tfplugin5::Schema::NestedBlock::SINGLE);
  EXPECT_EQ(blocks["disk"]->nesting(), tfplugin5::Schema::NestedBlock::LIST);
  EXPECT_EQ(blocks["disk"]->max_items(), 2);
  EXPECT_EQ(blocks["rule"]->nesting(), tfplugin5::Schema::NestedBlock::SET);

  const auto& kept = resp.resource_schemas().at("skelvane_kept").block();
  EXPECT_EQ(kept.block_types_size(), 0);
  const auto versioning = std::find_if(kept.attributes().begin(), kept.attributes().end(),
                                       [](const auto& a) { return a.name() == "versioning"; });
  ASSERT_NE(versioning, kept.attributes().end());
  EXPECT_TRUE(versioning->optional() && versioning->computed());
  EXPECT_EQ(versioning->type(), R"(["list",["object",{"enabled":"bool"}]])");
}

TEST(Protocol, ProviderDefaultsAreReadWhenAskedAndMetaReachesCallbacks) {
  auto p = MakeProvider();
  auto server = NewProviderServer(p);
  const cty::Type pt = internal::BlockType(p->schema);
  cty::Value empty = cty::ObjectVal(pt, {cty::NullVal(cty::Type::String())});
  auto prepare = [&] {
    tfplugin5::PrepareProviderConfig::Request req;
    *req.mutable_config() = Dv(empty, pt);
    tfplugin5::PrepareProviderConfig::Response resp;
    server->PrepareProviderConfig(Context::Background(), req, &resp);
    return *cty::DecodeMsgpack(resp.prepared_config().msgpack(), pt);
  };
  // The prepared configuration is the one sent (Terraform takes none, and warns where it
  // differs): the environment's value reaches the configure step, never the answer.
  setenv("SKELVANE_TEST_REGION", "jp-1", 1);
  EXPECT_TRUE(prepare().RawEquals(empty));

  tfplugin5::Configure::Request creq;
  *creq.mutable_config() = Dv(empty, pt);
  tfplugin5::Configure::Response cresp;
  server->Configure(Context::Background(), creq, &cresp);
  unsetenv("SKELVANE_TEST_REGION");

  auto info = internal::BuildInfo(p->resources.at("skelvane_thing"), true);
  cty::Value planned = testing::FromJson(R"({"name":"a","disk":[],"rule":[]})", info->type);
  const auto aresp = Create(*server, *info, planned);
  EXPECT_TRUE(aresp.legacy_type_system());
  ASSERT_EQ(aresp.diagnostics_size(), 0);
  auto state = *cty::DecodeMsgpack(aresp.new_state().msgpack(), info->type);
  EXPECT_EQ(state.GetAttr("region").AsString(), "jp-1");
}

// Each object keeps in its private data where a read or an apply last found it (the provider's
// place then); a call that hands such an object in tells the provider where that was, and a read
// or an apply that does not find it keeps what the state had.
TEST(Protocol, AnObjectKeepsWhereItWasFoundAndTheNextCallTellsIt) {
  auto p = MakeProvider();
  std::string where = "https://a.example";
  std::vector<std::string> told;
  bool fail_read = false;
  p->place = [&](const Meta&, const Resource& type) {
    EXPECT_EQ(&type, &p->resources.at("skelvane_thing"));
    return where;
  };
  p->placed = [&](const Meta&, std::string_view place) { told.emplace_back(place); };
  p->resources.at("skelvane_thing").read = [&](const Context&, ResourceData&, const Meta&) {
    return fail_read ? ErrorDiag("no answer") : Diagnostics{};
  };
  auto server = NewProviderServer(p);
  const cty::Type pt = internal::BlockType(p->schema);
  tfplugin5::Configure::Request creq;
  *creq.mutable_config() = Dv(cty::ObjectVal(pt, {cty::StringVal("jp-1")}), pt);
  tfplugin5::Configure::Response cresp;
  server->Configure(Context::Background(), creq, &cresp);

  auto info = internal::BuildInfo(p->resources.at("skelvane_thing"), true);
  cty::Value planned = testing::FromJson(R"({"name":"a","disk":[],"rule":[]})", info->type);
  const auto aresp = Create(*server, *info, planned);
  ASSERT_EQ(aresp.diagnostics_size(), 0);
  EXPECT_EQ(internal::PlaceOf(aresp.private_()), "https://a.example");
  EXPECT_EQ(told, std::vector<std::string>{});

  const auto read = [&](const std::string& private_bytes) {
    tfplugin5::ReadResource::Request req;
    req.set_type_name("skelvane_thing");
    *req.mutable_current_state() = aresp.new_state();
    req.set_private_(private_bytes);
    tfplugin5::ReadResource::Response resp;
    server->ReadResource(Context::Background(), req, &resp);
    return resp.private_();
  };
  // Found again where the provider's calls go now.
  where = "https://b.example";
  const std::string found = read(aresp.private_());
  EXPECT_EQ(told, std::vector<std::string>{"https://a.example"});
  EXPECT_EQ(internal::PlaceOf(found), "https://b.example");
  // A read that fails finds nothing: the state's place stays.
  fail_read = true;
  where = "https://c.example";
  EXPECT_EQ(internal::PlaceOf(read(found)), "https://b.example");
  // The plan asks nothing: the object is where the state had it.
  tfplugin5::PlanResourceChange::Request preq;
  preq.set_type_name("skelvane_thing");
  *preq.mutable_prior_state() = aresp.new_state();
  *preq.mutable_proposed_new_state() = aresp.new_state();
  *preq.mutable_config() = Dv(planned, info->type);
  preq.set_prior_private(found);
  tfplugin5::PlanResourceChange::Response presp;
  server->PlanResourceChange(Context::Background(), preq, &presp);
  EXPECT_EQ(internal::PlaceOf(presp.planned_private()), "https://b.example");
  EXPECT_EQ(told.back(), "https://b.example");
}

TEST(Protocol, BadInputGivesDiagnosticsWithPaths) {
  auto p = MakeProvider();
  auto server = NewProviderServer(p);
  struct Case {
    const char* type_name;
    std::string msgpack;
    const char* summary;
  };
  for (const Case& c : std::vector<Case>{
           {"skelvane_nope", "\xc0", "Unknown type"},
           {"skelvane_thing", "\x93\x01", "Invalid value from Terraform"},
       }) {
    tfplugin5::ValidateResourceTypeConfig::Request req;
    req.set_type_name(c.type_name);
    req.mutable_config()->set_msgpack(c.msgpack);
    tfplugin5::ValidateResourceTypeConfig::Response resp;
    ASSERT_TRUE(server->ValidateResourceTypeConfig(Context::Background(), req, &resp).ok());
    ASSERT_EQ(resp.diagnostics_size(), 1);
    EXPECT_EQ(resp.diagnostics(0).summary(), c.summary);
    EXPECT_EQ(resp.diagnostics(0).severity(), tfplugin5::Diagnostic::ERROR);
  }
  auto info = internal::BuildInfo(p->resources.at("skelvane_thing"), true);
  cty::Value config = testing::FromJson(
      R"({"name":"a","disk":[{"size":1},{"size":2},{"size":3}],"rule":[]})", info->type);
  tfplugin5::ValidateResourceTypeConfig::Request req;
  req.set_type_name("skelvane_thing");
  *req.mutable_config() = Dv(config, info->type);
  tfplugin5::ValidateResourceTypeConfig::Response resp;
  server->ValidateResourceTypeConfig(Context::Background(), req, &resp);
  ASSERT_EQ(resp.diagnostics_size(), 1);
  ASSERT_EQ(resp.diagnostics(0).attribute().steps_size(), 1);
  EXPECT_EQ(resp.diagnostics(0).attribute().steps(0).attribute_name(), "disk");
}

// A lazy type is made when a call first names it or the whole schema is asked for, once, and
// then serves like a type made up front.
TEST(Protocol, LazyTypesAreMadeWhenFirstNeeded) {
  auto p = MakeProvider();
  int made = 0, made_data = 0;
  const Resource thing = p->resources.at("skelvane_thing");
  p->lazy_resources.emplace("skelvane_lazy", [&] {
    ++made;
    return thing;
  });
  p->lazy_data_sources.emplace("skelvane_lazy_data", [&] {
    ++made_data;
    Resource r = thing;
    r.create = r.update = r.del = nullptr;
    return r;
  });
  auto server = NewProviderServer(p);
  const auto info = internal::BuildInfo(thing, true);
  auto validate = [&](const char* type, const char* json) {
    tfplugin5::ValidateResourceTypeConfig::Request req;
    req.set_type_name(type);
    *req.mutable_config() = Dv(testing::FromJson(json, info->type), info->type);
    tfplugin5::ValidateResourceTypeConfig::Response resp;
    EXPECT_TRUE(server->ValidateResourceTypeConfig(Context::Background(), req, &resp).ok());
    std::vector<std::string> summaries;
    for (const auto& d : resp.diagnostics()) summaries.push_back(d.summary());
    return summaries;
  };
  const char* good = R"({"name":"a","disk":[],"rule":[]})";
  const char* bad = R"({"name":"a","disk":[{"size":1},{"size":2},{"size":3}],"rule":[]})";

  EXPECT_TRUE(validate("skelvane_thing", good).empty());
  EXPECT_EQ(made, 0) << "a call that names another type makes nothing";
  EXPECT_TRUE(validate("skelvane_lazy", good).empty());
  EXPECT_EQ(validate("skelvane_lazy", bad).size(), 1u) << "the lazy type's rules apply";
  EXPECT_EQ(made, 1);
  EXPECT_EQ(made_data, 0);

  tfplugin5::GetProviderSchema::Response schema;
  ASSERT_TRUE(server->GetSchema(Context::Background(), {}, &schema).ok());
  EXPECT_EQ(schema.diagnostics_size(), 0) << schema.diagnostics(0).detail();
  EXPECT_THAT(schema.resource_schemas(),
              ::testing::UnorderedElementsAre(::testing::Key("skelvane_lazy"),
                                              ::testing::Key("skelvane_thing")));
  EXPECT_THAT(schema.data_source_schemas(),
              ::testing::UnorderedElementsAre(::testing::Key("skelvane_lazy_data")));
  EXPECT_EQ(made, 1);
  EXPECT_EQ(made_data, 1);
  // A type whose tables were built and one made for the answer alone, of one schema, answer
  // alike.
  EXPECT_EQ(schema.data_source_schemas().at("skelvane_lazy_data").SerializeAsString(),
            schema.resource_schemas().at("skelvane_lazy").SerializeAsString());

  // The definitions check covers lazy types too, and a name given both ways.
  EXPECT_TRUE(InternalValidate(*p).empty());
  p->lazy_resources.emplace("skelvane_thing", [&] { return thing; });
  p->lazy_data_sources.emplace("skelvane_no_read", [&] {
    Resource r = thing;
    r.read = nullptr;
    return r;
  });
  // An alternate key is another optional attribute of the same block, and alternates and fields
  // that stand for an imported value are matched in set blocks only; a name for an ID names
  // another optional text of its block.
  p->lazy_resources.emplace("skelvane_alt", [&] {
    Resource r = thing;
    r.schema["name"].alternate_of = "nothing";
    r.schema["size"].stands_for = [](const cty::Value&, const cty::Value&) { return true; };
    r.schema["lower"].neighbour = {
        .type = "lan", .attribute = "name", .renamable = true, .id = "region"};
    r.schema["token"].neighbour = {
        .type = "lan", .attribute = "name", .renamable = true, .id = "size"};
    // A rule with an attribute that is not beside it, and one without its check.
    r.schema["region"].agreements = {
        {.with = {"serial"}, .check = [](auto) { return Diagnostics{}; }},
        {.with = {"arn"}, .check = {}},
        {.with = {"arn", "size"}, .check = [](auto) { return Diagnostics{}; }}};
    return r;
  });
  // Below the top a write-only value is only kept by a failed update: one taken in place is
  // allowed there, one that an import's plan would record (it forces new) is not.
  p->lazy_resources.emplace("skelvane_nested", [&] {
    Resource r = thing;
    Resource disk = *r.schema["disk"].elem_resource;
    disk.schema["kind"].write_only = true;
    disk.schema["size"].write_only = true;
    r.schema["disk"].elem_resource = std::make_shared<const Resource>(std::move(disk));
    return r;
  });
  // What the ID is made of is an attribute, and one taken in any order a list of primitives.
  p->lazy_resources.emplace("skelvane_id", [&] {
    Resource r = thing;
    r.id_attribute = "nothing";
    r.id_parts = {{.attribute = "size", .any_order = true}, {.attribute = "disk"}, {"tags"}};
    return r;
  });
  std::vector<std::string> details;
  for (const Diagnostic& d : InternalValidate(*p)) details.push_back(d.detail);
  EXPECT_THAT(
      details,
      ::testing::UnorderedElementsAre(
          "\"skelvane_thing\" is declared twice", "\"skelvane_no_read\": a data source needs read",
          "\"skelvane_alt.name\": its alternate must be another optional attribute of the same "
          "block",
          "\"skelvane_alt.name\": alternates and fields that stand for an imported value are "
          "matched in set blocks only",
          "\"skelvane_alt.size\": alternates and fields that stand for an imported value are "
          "matched in set blocks only",
          "\"skelvane_alt.token\": the ID a name stands for must be another optional text of the "
          "same block",
          "\"skelvane_alt.region\": an agreement is a check with other attributes beside it",
          "\"skelvane_alt.region\": an agreement is a check with other attributes beside it",
          "\"skelvane_nested.disk.size\": write-only blocks, and write-only values that force new "
          "or that a report may contradict, are recorded at the top of a resource only",
          "\"skelvane_id.nothing\": what the ID is made of must be an attribute of the resource",
          "\"skelvane_id.disk\": what the ID is made of must be an attribute of the resource",
          "\"skelvane_id.size\": an ID part taken in any order must be a list or set of texts, "
          "numbers or flags"));
}

// Terraform calls up to ten RPCs at once, Configure among them in some processes.
TEST(Protocol, ConcurrentCallsShareNothingUnguarded) {
  auto p = MakeProvider();
  auto server = NewProviderServer(p);
  auto info = internal::BuildInfo(p->resources.at("skelvane_thing"), true);
  const cty::Type pt = internal::BlockType(p->schema);
  cty::Value planned = testing::FromJson(R"({"name":"a","disk":[],"rule":[]})", info->type);
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 10; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        if (t == 0) {
          tfplugin5::Configure::Request req;
          *req.mutable_config() = Dv(cty::ObjectVal(pt, {cty::StringVal("r")}), pt);
          tfplugin5::Configure::Response resp;
          server->Configure(Context::Background(), req, &resp);
          continue;
        }
        tfplugin5::PlanResourceChange::Request req;
        req.set_type_name("skelvane_thing");
        *req.mutable_prior_state() = Dv(cty::NullVal(info->type), info->type);
        *req.mutable_proposed_new_state() = Dv(planned, info->type);
        *req.mutable_config() = Dv(planned, info->type);
        tfplugin5::PlanResourceChange::Response resp;
        server->PlanResourceChange(Context::Background(), req, &resp);
        if (resp.diagnostics_size() != 0 || resp.planned_state().msgpack().empty()) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace protocol_test
}  // namespace skelvane::schema
