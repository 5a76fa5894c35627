// The read and the delete of every type whose kind says that earlier versions kept an
// unconfirmed create's ID in the state: through the type's own callbacks (as the framework calls
// them), such a state is forgotten with a warning, after one listing of the kind and nothing
// else, and the object listed before that create is never named. A kind that gains the field
// adds its row.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/schema/create_outcome.h"
#include "provider/skelvane/resources/dns/record/record.h"
#include "provider/skelvane/resources/network/customergateway/customergateway.h"
#include "provider/skelvane/resources/network/elb/elb.h"
#include "provider/skelvane/resources/network/privatelan/privatelan.h"
#include "provider/skelvane/resources/network/remoteaccessvpngateway/remoteaccessvpngateway.h"
#include "provider/skelvane/resources/network/router/router.h"
#include "provider/skelvane/resources/network/vpngateway/vpngateway.h"
#include "tests/provider/skelvane/scripted_cloud.h"

namespace skelvane::provider {
namespace listed_kinds_test {

using ::testing::HasSubstr;
using ::testing::Not;

struct Row {
  const char* type;
  schema::Resource (*resource)();
  // The kind's listing as the cloud answers it, of an old object and a new one.
  std::string listing;
  // What the state holds beside the ID (what the listing asks by).
  std::vector<std::pair<const char*, const char*>> state = {};
};

std::string Computing(const std::string& action, const std::string& element,
                      const std::string& id_tag) {
  std::string items;
  for (const char* id : {"old-1", "new-1"}) {
    items += "<item><" + id_tag + ">" + id + "</" + id_tag + "></item>";
  }
  return testing::Answer(action, "<" + element + ">" + items + "</" + element + ">");
}

TEST(ListedKinds, AnUnconfirmedCreateOfAnEarlierVersionIsForgottenByReadAndDelete) {
  const Row rows[] = {
      {"skelvane_private_lan", privatelan::New,
       Computing("UlmixDescribePrivateLans", "privateLanSet", "networkId")},
      {"skelvane_router", router::New, Computing("UlmixDescribeRouters", "routerSet", "routerId")},
      {"skelvane_vpn_gateway", vpngateway::New,
       Computing("DescribeVpnGateways", "vpnGatewaySet", "vpnGatewayId")},
      {"skelvane_customer_gateway", customergateway::New,
       Computing("DescribeCustomerGateways", "customerGatewaySet", "customerGatewayId")},
      {"skelvane_remote_access_vpn_gateway", remoteaccessvpngateway::New,
       Computing("DescribeRemoteAccessVpnGateways", "remoteAccessVpnGatewaySet",
                 "remoteAccessVpnGatewayId")},
      {"skelvane_elb", elb::New,
       testing::QueryAnswer("UlmixDescribeElasticLoadBalancers",
                            "<ElasticLoadBalancerDescriptions><member><ElasticLoadBalancerId>old-1"
                            "</ElasticLoadBalancerId></member><member><ElasticLoadBalancerId>"
                            "new-1</ElasticLoadBalancerId></member>"
                            "</ElasticLoadBalancerDescriptions>")},
      {"skelvane_dns_record",
       record::New,
       "<ListResourceRecordSetsResponse><ResourceRecordSets><ResourceRecordSet><Name>"
       "example.test.</Name><SetIdentifier>old-1</SetIdentifier></ResourceRecordSet>"
       "</ResourceRecordSets><IsTruncated>false</IsTruncated><MaxItems>100</MaxItems>"
       "</ListResourceRecordSetsResponse>",
       {{"zone_id", "example.test"}, {"name", "www"}, {"type", "A"}}},
  };
  for (const Row& row : rows) {
    const schema::Resource r = row.resource();
    for (const auto& [step, callback] : {std::pair{"read", r.read}, std::pair{"delete", r.del}}) {
      SCOPED_TRACE(std::string(row.type) + " " + step);
      auto http = std::make_shared<testing::ScriptedHttp>();
      http->Then(200, row.listing);
      schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
      for (const auto& [key, value] : row.state) ASSERT_TRUE(d.Set(key, value).has_value());
      d.SetId(schema::UnconfirmedId({"old-1"}));
      const auto diags = callback(Context::Background(), d, testing::ScriptedSet(http));
      EXPECT_EQ(d.Id(), "");
      ASSERT_EQ(diags.size(), 1u);
      EXPECT_FALSE(diags[0].IsError()) << diags[0].summary << diags[0].detail;
      EXPECT_THAT(diags[0].summary, HasSubstr("of an unconfirmed create"));
      EXPECT_THAT(diags[0].detail, Not(HasSubstr("old-1")));
      EXPECT_EQ(http->Requests().size(), 1u);
    }
  }
}

}  // namespace listed_kinds_test
}  // namespace skelvane::provider
