// The storage client's own settings, beside those every service client has.
#pragma once

#include <memory>

#include "sdk/runtime/logging.h"
#include "sdk/runtime/signer_v4a.h"
#include "sdk/skelvane/config.h"

namespace skelvane::sdk::storage::customizations {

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
  // The Signature Version 4a signer of the requests the multi-region routing marks.
  std::shared_ptr<const v4a::HTTPSigner> httpSignerV4a;
};

// New's defaults: a Signature Version 4a signer with the client's logger and log-signing switch.
void FillStorageOptions(StorageOptions& o, const std::shared_ptr<const Logger>& logger,
                        ClientLogMode mode);

// NewFromConfig's: UseARNRegion from the record's configuration sources, when one knows it (an
// error of a source leaves it as it is).
void FromConfigStorageOptions(const Config& cfg, StorageOptions& o);

}  // namespace skelvane::sdk::storage::customizations
