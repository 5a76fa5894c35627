// The storage client's own settings, beside those every service client has, and the seam of
// its second signer.
#pragma once

#include <memory>

#include "sdk/runtime/credentials.h"
#include "sdk/runtime/middleware.h"

namespace skelvane::sdk::storage::customizations {

// The Signature Version 4a path of the storage signing step: signs the call's request for the
// region set "*" with a key derived from the credentials and hands it on. The storage signing
// step takes it for every request whose signer version is "SigV4A" (multi-region access points).
class HTTPSignerV4a {
 public:
  virtual ~HTTPSignerV4a() = default;
  // Fails "invalid credential-provider provided for sigV4a Signer" when `credentials` cannot
  // give a derived key.
  virtual Status HandleFinalize(const std::shared_ptr<const CredentialsProvider>& credentials,
                                bool log_signing, middleware::Call& call,
                                const middleware::Next& next) const = 0;
};

struct StorageOptions {
  // Multi-region access-point ARNs are refused.
  bool DisableMultiRegionAccessPoints = false;
  // An access-point ARN of another region than the client's may be used.
  bool UseARNRegion = false;
  // Transfer acceleration for the operations that support it.
  bool UseAccelerate = false;
  // Dual-stack endpoints, when the endpoint options leave the switch unset.
  bool UseDualstack = false;
  // Buckets always stay in the path (they never move into the host name).
  bool UsePathStyle = false;
  // The Signature Version 4a signer; without one, a request that needs it fails.
  std::shared_ptr<const HTTPSignerV4a> httpSignerV4a;
};

}  // namespace skelvane::sdk::storage::customizations
