// The plan-time look-ups of who holds a name: they list the objects of the name (the describes
// take it) and take the one that holds it exactly.
#include "provider/skelvane/client/holders.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <tuple>

#include "provider/skelvane/client/client.h"
#include "provider/skelvane/client/neighbours.h"
#include "provider/skelvane/provider/provider.h"
#include "tests/provider/skelvane/scripted_cloud.h"

namespace skelvane::provider {
namespace {

using testing::Answer;
using testing::ErrorAnswer;
using testing::FormValue;
using testing::ScriptedHttp;

struct Kind {
  const char* what;
  const NeighbourKind* kind;
  const char* action;
  const char* list;       // the answer's listing element
  const char* id;         // the ID element of a listed object
  const char* name;       // its name element
  const char* name_key;   // the request's member that names it
  const char* not_found;  // the cloud's answer that no object holds the name
};
const Kind kKinds[] = {
    {"LAN", &neighbours::kPrivateLan, "UlmixDescribePrivateLans", "privateLanSet", "networkId",
     "privateLanName", "PrivateLanName.1", "Client.InvalidParameterNotFound.PrivateLanName"},
    {"router", &neighbours::kRouter, "UlmixDescribeRouters", "routerSet", "routerId", "routerName",
     "RouterName.1", "Client.InvalidParameterNotFound.RouterName"},
    {"VPN gateway", &neighbours::kVpnGateway, "DescribeVpnGateways", "vpnGatewaySet",
     "vpnGatewayId", "ulmixVpnGatewayName", "UlmixVpnGatewayName.1",
     "Client.InvalidParameterNotFound.VpnGatewayName"},
    {"customer gateway", &neighbours::kCustomerGateway, "DescribeCustomerGateways",
     "customerGatewaySet", "customerGatewayId", "ulmixCustomerGatewayName",
     "UlmixCustomerGatewayName.1", "Client.InvalidParameterNotFound.UlmixCustomerGatewayName"},
};

// The describe asks for the name, and the one object of the name holds it; the cloud's answer
// that none holds it is none; any other failed describe is an error.
TEST(Holders, TheOneObjectOfTheNameInTheWholeListing) {
  for (const Kind& k : kKinds) {
    const auto listed = [&](const std::string& items) {
      return Answer(k.action, std::string("<") + k.list + ">" + items + "</" + k.list + ">");
    };
    const auto item = [&](const std::string& id, const std::string& name) {
      return std::string("<item><") + k.id + ">" + id + "</" + k.id + "><" + k.name + ">" + name +
             "</" + k.name + "></item>";
    };
    struct Case {
      std::string answer;
      int status = 200;
      const char* want;  // the holder's ID, "" for none, "!" for an error
    };
    const Case cases[] = {
        {listed(item("obj-7", "other") + item("obj-9", "lanb")), 200, "obj-9"},
        {listed(item("obj-7", "other")), 200, ""},
        {listed(""), 200, ""},
        {Answer(k.action, ""), 200, "!"},
        {listed(item("obj-9", "lanb") + item("obj-8", "lanb")), 200, "!"},
        {listed(item("", "lanb")), 200, "!"},
        {ErrorAnswer("Client.InvalidParameterNotFound.Id"), 400, "!"},
        {ErrorAnswer(k.not_found), 400, ""},
        {ErrorAnswer("Server.Unavailable"), 503, "!"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(k.what) + ": " + c.answer);
      auto http = std::make_shared<ScriptedHttp>();
      http->Then(c.status, c.answer);
      auto set = std::make_shared<Client>();
      set->Computing =
          std::make_shared<const sdk::computing::Client>(testing::ScriptedClient(http));
      const auto got = k.kind->LookUp()(Context::Background(), "lanb", set);
      ASSERT_EQ(http->Bodies().size(), 1u);
      EXPECT_EQ(FormValue(http->Bodies()[0], "Action"), k.action);
      EXPECT_EQ(FormValue(http->Bodies()[0], k.name_key), "lanb");
      if (std::string(c.want) == "!") {
        EXPECT_FALSE(got.has_value());
        continue;
      }
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(got->value_or(""), c.want);
    }
  }
}

// Every declaration of the provider is one kind's (its type, the attribute it names it by, whether
// it renames that in place), and every kind is declared somewhere; a code of a service tells one
// type, so that a refusal names the type it is of; and the refusal a call gets names that type for
// the call's own service only.
TEST(NeighbourKinds, EachDeclarationIsAKindsAndEachCodeTellsOneType) {
  using Declared = std::tuple<std::string, std::string, bool>;
  std::set<Declared> kinds;
  for (const NeighbourKind* k : neighbours::All()) {
    kinds.emplace(k->type, k->attribute, k->renamable);
  }
  std::set<Declared> declared;
  const auto walk = [&](const std::string& type, const schema::SchemaMap& m, auto& self) -> void {
    for (const auto& [key, s] : m) {
      if (s.neighbour.Declared()) {
        const Declared d{s.neighbour.type, s.neighbour.attribute, s.neighbour.renamable};
        EXPECT_TRUE(kinds.contains(d)) << type << "." << key << " declares no kind's neighbour";
        declared.insert(d);
      }
      if (s.elem_resource) self(type + "." + key, s.elem_resource->schema, self);
    }
  };
  const schema::Provider p = Provider();
  for (const auto& [type, r] : p.resources) walk(type, r.schema, walk);
  for (const auto& [type, make] : p.lazy_resources) walk(type, make().schema, walk);
  EXPECT_EQ(declared, kinds);

  for (const NeighbourKind* a : neighbours::All()) {
    for (const NotFoundCode& code : a->not_found) {
      SCOPED_TRACE(std::string(a->type) + " " + std::string(code.service) + " " +
                   std::string(code.code));
      for (const NeighbourKind* b : neighbours::All()) {
        for (const NotFoundCode& other : b->not_found) {
          if (other.service == code.service && other.code == code.code) {
            EXPECT_EQ(a->type, b->type);
          }
        }
      }
      const auto refused = [&](std::string_view service) {
        return sdk::Error(sdk::OperationError{std::string(service), "Create"},
                          sdk::errors::MakeApiError(std::string(code.code), "no such"));
      };
      const NeighbourKind* told = neighbours::MissingOf(refused(code.service));
      ASSERT_NE(told, nullptr);
      EXPECT_EQ(told->type, a->type);
      const auto diags = CallErrorDiag(refused(code.service), "failed");
      EXPECT_EQ(diags[0].missing_type, a->type);
      EXPECT_EQ(diags[0].missing_names, std::vector<std::string>{});
      const NeighbourKind* elsewhere = neighbours::MissingOf(refused("storage"));
      EXPECT_EQ(elsewhere, nullptr);
    }
  }
  // The names the text quotes, each one, for the framework to judge.
  const auto diags = CallErrorDiag(
      sdk::Error(sdk::OperationError{"computing", "RunInstances"},
                 sdk::errors::MakeApiError("Client.InvalidParameterNotFound.SecurityGroup",
                                           "The group 'a' of 'b' does not exist.")),
      "failed");
  EXPECT_EQ(diags[0].missing_type, "skelvane_security_group");
  EXPECT_EQ(diags[0].missing_names, (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace skelvane::provider
