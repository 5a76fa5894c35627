// The user data of the run, start and reboot requests does not follow the record template: the
// content stands at the member's own key ("UserData"), not below it, and only the encoding gets
// a key of its own ("UserData.Encoding"). The texts go out as the caller gave them; encoding
// the content (base64) is the caller's business.
#include <string>

#include "sdk/runtime/form.h"
#include "sdk/service/computing/customizations.h"
#include "sdk/service/computing/types/instances.h"

namespace skelvane::sdk::computing::customizations {

void SerializeDocumentRequestUserData(const void* record, form::Values& form,
                                      const std::string& key) {
  const auto& data = *static_cast<const RequestUserData*>(record);
  if (data.Content) form.Set(key, *data.Content);
  if (data.Encoding) form.Set(key + ".Encoding", *data.Encoding);
}

}  // namespace skelvane::sdk::computing::customizations
