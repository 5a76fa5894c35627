// The web proxy's requests, its update (one modify request per changed attribute in a fixed
// order, each followed by the router wait; the final read does not wait), which reads wait for
// the router, and the answers that lack what the create or the read needs.
#include "provider/skelvane/resources/network/webproxy/webproxy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sdk/service/computing/types/webproxies.h"
#include "tests/provider/skelvane/scripted_cloud.h"

namespace skelvane::provider::webproxy {
namespace {

using Attrs = std::map<std::string, std::string>;
using testing::Answer;
using testing::ErrorAnswer;
using testing::ScriptedHttp;

class WebProxy : public ::testing::Test {
 protected:
  const schema::Resource r = New();
  const Context ctx =
      Context::Background().WithDeadline(Context::Clock::now() + std::chrono::minutes(1));

  cty::Value Object(const std::string& id, const Attrs& attrs) {
    schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
    for (const auto& [k, v] : attrs) EXPECT_TRUE(d.Set(k, v).has_value()) << k;
    d.SetId(id);
    return d.State();
  }
};

std::string Param(const std::string& body, const std::string& key) {
  const auto at = ("&" + body).find("&" + key + "=");
  if (at == std::string::npos) return "<absent>";
  const auto start = at + key.size() + 1;
  return body.substr(start, body.find('&', start) - start);
}

std::string RouterAvailable() {
  return Answer("UlmixDescribeRouters",
                "<routerSet><item><routerId>router-1</routerId><state>available</state></item>"
                "</routerSet>");
}

std::string Described(const std::string& router, const std::string& inner) {
  return Answer("UlmixDescribeWebProxies", "<webProxy><item><routerId>" + router + "</routerId>" +
                                               inner + "</item></webProxy>");
}

// Every member goes out, the unset ones empty; the modify request names the router by ID.
TEST_F(WebProxy, RequestsSendEveryMember) {
  const Attrs planned = {
      {"router_id", "router-1"}, {"listen_interface_network_id", "net-1"}, {"listen_port", "8080"}};
  schema::ResourceData fresh(r, cty::NullVal(cty::Type::Dynamic()), Object("x", planned));
  EXPECT_EQ(testing::FormBody(expandUlmixCreateWebProxyInput(fresh)),
            "BypassInterface.NetworkId=&BypassInterface.NetworkName=&Description=&"
            "ListenInterface.NetworkId=net-1&ListenInterface.NetworkName=&ListenPort=8080&"
            "Option.NameServer=&RouterId=router-1&RouterName=");
  schema::ResourceData changed(r, Object("router-1", {{"description", "old"}}),
                               Object("router-1", {}));
  EXPECT_EQ(testing::FormBody(
                expandUlmixModifyWebProxyAttributeInput(changed, "description", "description")),
            "Attribute=description&RouterId=router-1&Value=");
}

// The changed attributes go in the fixed order (the name server before the port), each
// followed by a wait until the router is available; the read that ends the update does not
// wait. A failed request names its attribute and ends the update there.
TEST_F(WebProxy, UpdateModifiesInOrderAndWaitsAfterEach) {
  const Attrs prior = {
      {"listen_port", "8080"}, {"name_server", "10.0.0.53"}, {"description", "same"}};
  const Attrs planned = {
      {"listen_port", "3128"}, {"name_server", "10.0.0.54"}, {"description", "same"}};
  {
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(200, RouterAvailable());  // the router settled before the first modify
    http->Then(200, Answer("UlmixModifyWebProxyAttribute", "<return>true</return>"));
    http->Then(200, RouterAvailable());
    http->Then(200, Answer("UlmixModifyWebProxyAttribute", "<return>true</return>"));
    http->Then(200, RouterAvailable());
    http->Then(200, Described("router-1", "<listenPort>3128</listenPort>"));
    schema::ResourceData d(r, Object("router-1", prior), Object("router-1", planned));
    const auto diags = update(ctx, d, testing::ScriptedClient(http));
    ASSERT_TRUE(diags.empty()) << diags[0].summary;
    std::vector<std::string> sent;
    for (const std::string& body : http->Bodies()) {
      sent.push_back(Param(body, "Action") + " " + Param(body, "Attribute") + " " +
                     Param(body, "Value"));
    }
    EXPECT_EQ(sent,
              (std::vector<std::string>{"UlmixDescribeRouters <absent> <absent>",
                                        "UlmixModifyWebProxyAttribute option-nameServer 10.0.0.54",
                                        "UlmixDescribeRouters <absent> <absent>",
                                        "UlmixModifyWebProxyAttribute listenPort 3128",
                                        "UlmixDescribeRouters <absent> <absent>",
                                        "UlmixDescribeWebProxies <absent> <absent>"}));
    EXPECT_EQ(d.GetString("listen_port"), "3128");
  }
  for (const char* failing : {"name_server", "listen_port"}) {
    SCOPED_TRACE(failing);
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(200, RouterAvailable());
    if (std::string(failing) == "listen_port") {
      http->Then(200, Answer("UlmixModifyWebProxyAttribute", "<return>true</return>"));
      http->Then(200, RouterAvailable());
    }
    http->Then(400, ErrorAnswer("Client.InvalidParameterValue.Value"));
    schema::ResourceData d(r, Object("router-1", prior), Object("router-1", planned));
    const auto diags = update(ctx, d, testing::ScriptedClient(http));
    ASSERT_EQ(diags.size(), 1u);
    EXPECT_THAT(diags[0].summary,
                ::testing::StartsWith(std::string("failed updating web proxy ") + failing +
                                      ": operation error computing: "
                                      "UlmixModifyWebProxyAttribute"));
  }
}

// Only the read that ends a create waits for the router; a refresh or import describes at once.
// Records the answer leaves out read as empty texts.
TEST_F(WebProxy, OnlyTheReadOfACreateWaits) {
  for (const bool is_new : {true, false}) {
    SCOPED_TRACE(is_new);
    auto http = std::make_shared<ScriptedHttp>();
    if (is_new) http->Then(200, RouterAvailable());
    http->Then(200, Described("router-1",
                              "<routerName>edge</routerName><listenPort>8080"
                              "</listenPort>"));
    schema::ResourceData d(r, Object("router-1", {}));
    if (is_new) d.MarkNewResource();
    const auto diags = read(ctx, d, testing::ScriptedClient(http));
    ASSERT_TRUE(diags.empty()) << diags[0].summary;
    EXPECT_EQ(http->Bodies().size(), is_new ? 2u : 1u);
    EXPECT_EQ(d.GetString("router_name"), "edge");
    EXPECT_EQ(d.GetString("listen_interface_network_id"), "");
    EXPECT_EQ(d.GetString("name_server"), "");
  }
}

// The delete takes the router's key and waits until the router takes a change, then waits until
// it is available again; a router that is gone ends that wait at once (nothing is left to wait
// for) instead of polling until the delete's deadline.
TEST_F(WebProxy, DeleteWaitsForTheRouterUnlessItIsGone) {
  for (const bool gone : {false, true}) {
    SCOPED_TRACE(gone);
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(200, RouterAvailable());
    http->Then(200, Answer("UlmixDeleteWebProxy", "<return>true</return>"));
    if (gone) {
      http->Then(400, ErrorAnswer("Client.InvalidParameterNotFound.RouterId"));
    } else {
      http->Then(200, RouterAvailable());
    }
    schema::ResourceData d(r, Object("router-1", {{"listen_port", "8080"}}));
    const auto diags = del(ctx, d, testing::ScriptedClient(http));
    ASSERT_TRUE(diags.empty()) << diags[0].summary;
    EXPECT_EQ(d.Id(), "");
    EXPECT_EQ(http->Bodies().size(), 3u);
    EXPECT_EQ(Param(http->Bodies()[0], "RouterId.1"), "router-1");
    EXPECT_EQ(Param(http->Bodies()[1], "RouterId"), "router-1");
  }
}

// Only the not-found code or a present, empty list mean gone; an answer without the list, or
// another router's proxy first, keep the resource with an error. A create answer without the
// router's ID fails; with the router named by ID the proxy keeps that ID (it may exist), so that
// Terraform taints it instead of losing it.
TEST_F(WebProxy, AnswersWithoutWhatTheCreateOrReadNeeds) {
  struct Case {
    const char* what;
    int status;
    std::string body;
    std::string id_after;
    std::string error;  // "" = no diagnostic
  };
  for (const Case& c : std::vector<Case>{
           {"empty list", 200, Answer("UlmixDescribeWebProxies", "<webProxy/>"), "", ""},
           {"not-found code", 400, ErrorAnswer("Client.InvalidParameterNotFound.RouterId"), "", ""},
           {"no list element", 200, Answer("UlmixDescribeWebProxies", ""), "router-1",
            "failed reading: the answer holds no webProxy element"},
           {"another router", 200, Described("router-2", ""), "router-1",
            "unable to find web proxy within: []types.WebProxyOfUlmixDescribeWebProxies{"},
           {"server error", 500, ErrorAnswer("Server.InternalError"), "router-1",
            "failed reading: "},
       }) {
    SCOPED_TRACE(c.what);
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(c.status, c.body);
    schema::ResourceData d(r, Object("router-1", {}));
    const auto diags = read(ctx, d, testing::ScriptedClient(http));
    EXPECT_EQ(d.Id(), c.id_after);
    if (c.error.empty()) {
      EXPECT_TRUE(diags.empty());
    } else {
      ASSERT_EQ(diags.size(), 1u);
      EXPECT_THAT(diags[0].summary, ::testing::StartsWith(c.error));
    }
  }

  // The router's ID is known before the request, configured or as the holder of the configured
  // name: an answer without it, or a lost one, keeps it (tainted).
  const struct {
    Attrs router;
    const char* lookup;  // the routers the look-up of the name finds; null: none asked
    bool lost;
    const char* id_after;
  } creates[] = {
      {{{"router_id", "router-1"}}, nullptr, false, "router-1"},
      {{{"router_id", "router-1"}}, nullptr, true, "router-1"},
      {{{"router_name", "edge"}},
       "<item><routerId>router-7</routerId><routerName>edge</routerName></item>",
       false,
       "router-7"},
      {{{"router_name", "edge"}},
       "<item><routerId>router-7</routerId><routerName>edge</routerName></item>",
       true,
       "router-7"},
      {{{"router_name", "edge"}}, "", true, ""},
  };
  for (const auto& c : creates) {
    SCOPED_TRACE(::testing::PrintToString(c.router) + (c.lost ? " lost" : ""));
    auto http = std::make_shared<ScriptedHttp>();
    if (c.lookup != nullptr) {
      http->Then(200, Answer("UlmixDescribeRouters",
                             std::string("<routerSet>") + c.lookup + "</routerSet>"));
    }
    // The router's key, and the wait until it takes a change, before the request.
    if (*c.id_after != '\0') http->Then(200, RouterAvailable());
    if (c.lost) {
      http->Then(500, ErrorAnswer("Server.InternalError"));
    } else {
      http->Then(200, Answer("UlmixCreateWebProxy", ""));
    }
    Attrs planned = c.router;
    planned["listen_port"] = "8080";
    schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()), Object("x", planned));
    d.MarkNewResource();
    const auto diags = create(ctx, d, testing::ScriptedClient(http));
    ASSERT_EQ(diags.size(), 1u);
    if (!c.lost) {
      EXPECT_EQ(diags[0].summary,
                "failed creating web proxy: the answer holds no routerId element");
    }
    EXPECT_EQ(d.Id(), c.id_after);
    if (c.lookup != nullptr) {
      EXPECT_THAT(http->Bodies().front(), ::testing::HasSubstr("RouterName.1=edge"));
    }
  }
}

}  // namespace
}  // namespace skelvane::provider::webproxy
