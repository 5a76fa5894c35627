// Which object holds a name now: the plan-time look-ups of names that name an object the object can
// change in place (`schema::Schema::held_by`), one per kind of object. Each answers the ID of the
// one object under the name, none when the cloud holds no such object, or the error of a failed
// look-up (an answer without its listing, or with several objects under the name).
#pragma once

#include "framework/schema/schema.h"

namespace skelvane::provider {

using HeldBy = decltype(schema::Schema::held_by);

HeldBy PrivateLanHolder();
HeldBy RouterHolder();
HeldBy VpnGatewayHolder();
HeldBy CustomerGatewayHolder();

}  // namespace skelvane::provider
