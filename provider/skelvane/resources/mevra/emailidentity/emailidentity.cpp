// The type lives in its header (mevra::VerificationIdentity); this unit keeps it in the build.
#include "provider/skelvane/resources/mevra/emailidentity/emailidentity.h"
