// Every listed kind names the members it reads by rows of their records' tables: the listing's
// records and the create answer's new ID. A member pointer without its row (record_path::MemberOf)
// would name no member in the texts that quote the answer; each kind is tried on its own.
#include "provider/skelvane/client/kinds.h"

#include <gtest/gtest.h>

#include <string>

#include "sdk/service/computing/types/addresses.h"
#include "sdk/service/computing/types/customergateways.h"
#include "sdk/service/computing/types/dhcp.h"
#include "sdk/service/computing/types/elasticloadbalancers.h"
#include "sdk/service/computing/types/instances.h"
#include "sdk/service/computing/types/multiipaddressgroups.h"
#include "sdk/service/computing/types/nattables.h"
#include "sdk/service/computing/types/networkinterfaces.h"
#include "sdk/service/computing/types/privatelans.h"
#include "sdk/service/computing/types/remoteaccessvpngateways.h"
#include "sdk/service/computing/types/routers.h"
#include "sdk/service/computing/types/routetables.h"
#include "sdk/service/computing/types/sslcertificates.h"
#include "sdk/service/computing/types/volumes.h"
#include "sdk/service/computing/types/vpnconnections.h"
#include "sdk/service/computing/types/vpngateways.h"

namespace skelvane::provider::kinds {
namespace kinds_test {

template <class... Kinds>
void ExpectNamed(const Kinds&... kinds) {
  const auto one = [](const auto& kind) {
    SCOPED_TRACE(std::string(kind.type) + " (" + std::string(kind.noun) + ")");
    EXPECT_TRUE(kind.records.Named());
    if (kind.answered) {
      EXPECT_TRUE(kind.answered.Named());
    }
  };
  (one(kinds), ...);
}

TEST(ListedKinds, EveryPathHasItsRows) {
  ExpectNamed(kPrivateLans, kRouters, kVpnGateways, kCustomerGateways, kRouteTables, kNatTables,
              kDhcpConfigs, kDhcpOptions, kNetworkInterfaces, kRemoteAccessVpnGateways,
              kVpnConnections, kElasticIps, kPrivateElasticIps, kElbs, kMultiIpAddressGroups,
              kSslCertificates, kInstances, kVolumes);
  // The element a text names is the listing's own.
  EXPECT_EQ(kRouters.Element(), "routerSet");
}

}  // namespace kinds_test
}  // namespace skelvane::provider::kinds
