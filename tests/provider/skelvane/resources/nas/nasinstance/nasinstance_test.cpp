// The NAS instance's requests (what an unset attribute sends, when the password and the new
// name go out) and its read of answers that lack what it needs.
#include "provider/skelvane/resources/nas/nasinstance/nasinstance.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "sdk/service/nas/api_client.h"
#include "sdk/service/nas/types/instances.h"
#include "tests/provider/skelvane/scripted_cloud.h"

namespace skelvane::provider::nasinstance {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::QueryAnswer;
using testing::QueryErrorAnswer;
using testing::QueryFormBody;
using testing::ScriptedHttp;
using ::testing::StartsWith;
using Attrs = std::vector<std::pair<std::string, cty::Value>>;

// Each test runs in its own fixture object, so `r` is built afresh by `New()`. `Object` turns
// attribute pairs into a state value. The tests hand such values to a `ResourceData` as prior
// state, planned state or both, then either expand a request from it or run `read`, `update` or
// `del` against scripted answers.
class NasInstance : public ::testing::Test {
 protected:
  const schema::Resource r = New();

  // Goes through a `ResourceData` with a null prior, so that the resource's own schema accepts or
  // refuses each attribute. The check is an EXPECT because an ASSERT cannot be used in a function
  // that returns a value; a refused attribute fails the test but the state is still returned.
  cty::Value Object(const std::string& id, const Attrs& attrs) {
    schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
    for (const auto& [k, v] : attrs) EXPECT_TRUE(d.Set(k, v).has_value()) << k;
    // An empty `id` is replaced by "pending", so the returned state carries a non-empty ID even
    // for a planned object that has none yet.
    d.SetId(id.empty() ? "pending" : id);
    return d.State();
  }
};

TEST_F(NasInstance, CreateSendsUnsetAttributesEmpty) {
  // A null prior with a planned object is the data of a create. Only three attributes are planned,
  // so every other member in the expected body comes from an unset one.
  schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()),
                         Object("", {{"identifier", cty::StringVal("nas001")},
                                     {"allocated_storage", cty::NumberIntVal(100)},
                                     {"protocol", cty::StringVal("nfs")}}));
  // The whole body is compared, so a member left out, added or moved fails the test. Unset texts
  // go as empty values, the unset type goes as 0, and the unset security group still takes the
  // first list position with an empty value.
  EXPECT_EQ(QueryFormBody(expandCreateNASInstanceInput(d)),
            "AllocatedStorage=100&AvailabilityZone=&MasterPrivateAddress=&MasterUserPassword=&"
            "MasterUsername=&NASInstanceDescription=&NASInstanceIdentifier=nas001&"
            "NASInstanceType=0&NASSecurityGroups.member.1=&NetworkId=&Protocol=nfs");
}

// A new password goes out for "cifs" in whatever case the configuration writes it, an unchanged
// or unset one never (the service would take an empty one as the new password); the new name
// only on a rename of an instance that exists (never on the modify that ends a create).
TEST_F(NasInstance, ModifyCarriesThePasswordAndTheNewName) {
  // `fresh` selects how the data is built (with or without a prior state), and `renamed` only
  // changes the planned identifier. `sent` and `new_name` are separate expectations on the same
  // body.
  struct Case {
    const char* what;
    std::string protocol;
    bool fresh;
    bool renamed;
    // Read only when `fresh` is false, since a fresh case has no prior object to put it in.
    const char* password_before;  // nullptr: unset (an imported instance)
    const char* password_after;
    const char* sent;  // nullptr: no MasterUserPassword member
    bool new_name;
  };
  for (const Case& c : std::vector<Case>{
           {"nfs", "nfs", false, false, "pw-12345678", "pw-87654321", nullptr, false},
           {"cifs, new password", "cifs", false, false, "pw-12345678", "pw-87654321", "pw-87654321",
            false},
           {"CIFS in capitals", "CIFS", false, false, "pw-12345678", "pw-87654321", "pw-87654321",
            false},
           {"cifs, password unchanged", "cifs", false, false, "pw-12345678", "pw-12345678",
            "pw-12345678", false},
           {"cifs, imported without a password", "cifs", false, false, nullptr, nullptr, nullptr,
            false},
           {"rename", "nfs", false, true, "pw-12345678", "pw-12345678", nullptr, true},
           {"the modify of a create", "Cifs", true, true, nullptr, "pw-12345678", "pw-12345678",
            false},
       }) {
    SCOPED_TRACE(c.what);
    // Builds the prior and the planned attributes alike, so the two can differ only in name and
    // password.
    const auto attrs = [&](const char* name, const char* password) {
      Attrs a = {{"identifier", cty::StringVal(name)},
                 {"allocated_storage", cty::NumberIntVal(100)},
                 {"protocol", cty::StringVal(c.protocol)}};
      // A null password leaves the attribute out altogether instead of setting an empty string,
      // which keeps "unset" apart from "set to nothing".
      if (password != nullptr) a.emplace_back("master_user_password", cty::StringVal(password));
      return a;
    };
    // A rename shows only in the `identifier` attribute ("old" to "new"); the ID given to `Object`
    // stays "old" in both states.
    const Attrs planned = attrs(c.renamed ? "new" : "old", c.password_after);
    schema::ResourceData d =
        c.fresh
            ? schema::ResourceData(r, cty::NullVal(cty::Type::Dynamic()), Object("old", planned))
            : schema::ResourceData(r, Object("old", attrs("old", c.password_before)),
                                   Object("old", planned));
    // Puts the data where a create stands once the instance exists: it has an ID, yet it is still
    // marked new. In the last row the planned identifier is "new" and the ID is "old", and the
    // mark is what separates this from the "rename" row, where the new name is sent.
    if (c.fresh) {
      d.SetId("old");
      d.MarkNewResource();
    }
    const std::string body = QueryFormBody(expandModifyNASInstanceInput(d));
    // The instance is addressed by its present name, also when the plan renames it. The closing
    // "&" makes sure that the value is exactly "old" and not merely begins with it.
    EXPECT_THAT(body, HasSubstr("NASInstanceIdentifier=old&"));
    // Looks for the bare member name, so a member sent with an empty value fails here too.
    if (c.sent == nullptr) {
      EXPECT_EQ(body.find("MasterUserPassword"), std::string::npos);
    } else {
      EXPECT_THAT(body, HasSubstr(std::string("MasterUserPassword=") + c.sent));
    }
    // Compares presence with the expectation, so one line covers both the name that must go out
    // and the one that must not.
    EXPECT_EQ(body.find("NewNASInstanceIdentifier=new") != std::string::npos, c.new_name);
  }
}

// An instance without an endpoint or groups reads as empty values; only the not-found code or a
// present, empty list mean gone; an answer without the list, or another instance first, keep it
// with an error.
TEST_F(NasInstance, Read) {
  // An empty `id_after` means the read dropped the resource from the state. `error` is the start
  // of the single diagnostic, and an empty one means there is none.
  struct Case {
    const char* what;
    int status;
    std::string body;
    std::string id_after;
    std::string error;
  };
  // Holds no Endpoint and no group element, and writes the protocol in lower case while the state
  // below holds "CIFS".
  const std::string bare =
      QueryAnswer("DescribeNASInstances",
                  "<NASInstances><NASInstance><NASInstanceIdentifier>nas001</NASInstanceIdentifier>"
                  "<Protocol>cifs</Protocol></NASInstance></NASInstances>");
  for (const Case& c : std::vector<Case>{
           {"no endpoint, no groups", 200, bare, "nas001", ""},
           {"empty list", 200, QueryAnswer("DescribeNASInstances", "<NASInstances/>"), "", ""},
           {"not-found code", 400,
            QueryErrorAnswer("Client.InvalidParameter.NotFound.NASInstanceIdentifier"), "", ""},
           {"no list element", 200, QueryAnswer("DescribeNASInstances", ""), "nas001",
            "failed reading NAS instance: the answer holds no NASInstances element"},
           {"another instance", 200,
            QueryAnswer("DescribeNASInstances",
                        "<NASInstances><NASInstance><NASInstanceIdentifier>other"
                        "</NASInstanceIdentifier></NASInstance></NASInstances>"),
            "nas001", "unable to find NAS instance within: "},
       }) {
    SCOPED_TRACE(c.what);
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(c.status, c.body);
    // The stored address is there to be cleared: without it, an empty address after the read could
    // also mean that the read never wrote the attribute.
    schema::ResourceData d(r,
                           Object("nas001", {{"identifier", cty::StringVal("nas001")},
                                             {"protocol", cty::StringVal("CIFS")},
                                             {"private_ip_address", cty::StringVal("10.0.0.5")}}));
    const auto diags =
        read(Context::Background(), d, testing::ScriptedClientOf<sdk::nas::Client>(http));
    EXPECT_EQ(d.Id(), c.id_after);
    if (c.error.empty()) {
      EXPECT_TRUE(diags.empty());
      // A resource that is gone has no attributes to check, so only the "no endpoint, no groups"
      // row gets past this condition.
      if (!d.Id().empty()) {
        EXPECT_EQ(d.GetString("private_ip_address"), "");
        EXPECT_EQ(d.GetString("nas_security_group_name"), "");
        EXPECT_EQ(d.GetString("protocol"), "CIFS");  // the service's "cifs" is the same
      }
    } else {
      // An ASSERT, because the next line indexes the first diagnostic.
      ASSERT_EQ(diags.size(), 1u);
      EXPECT_THAT(diags[0].summary, StartsWith(c.error));
    }
  }

  // The private address alone keeps the recorded mask; one that carries its mask gives both.
  for (const auto& [listed, address, mask] :
       std::vector<std::tuple<std::string, std::string, std::string>>{
           {"10.0.0.6", "10.0.0.6", "/24"},
           {"10.0.0.6/16", "10.0.0.6", "/16"},
       }) {
    SCOPED_TRACE(listed);
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(
        200, QueryAnswer("DescribeNASInstances",
                         "<NASInstances><NASInstance><NASInstanceIdentifier>nas001"
                         "</NASInstanceIdentifier><Endpoint><PrivateAddress>" +
                             listed + "</PrivateAddress></Endpoint></NASInstance></NASInstances>"));
    // The stored address differs from both listed ones, so the new address proves a write. The
    // stored mask "/24" must survive the first row and give way to "/16" in the second.
    schema::ResourceData d(
        r, Object("nas001", {{"identifier", cty::StringVal("nas001")},
                             {"private_ip_address", cty::StringVal("10.0.0.5")},
                             {"private_ip_address_subnet_mask", cty::StringVal("/24")}}));
    ASSERT_TRUE(
        read(Context::Background(), d, testing::ScriptedClientOf<sdk::nas::Client>(http)).empty());
    EXPECT_EQ(d.GetString("private_ip_address"), address);
    EXPECT_EQ(d.GetString("private_ip_address_subnet_mask"), mask);
  }
}

// A run interrupted while the instance was made, changed or deleted leaves it in a state in which
// the service refuses a delete or a modify: the call waits first, and a delete of an instance on
// its way out sends nothing.
TEST_F(NasInstance, CallsWaitOutAPassingState) {
  const auto in = [](const char* status) {
    return QueryAnswer("DescribeNASInstances",
                       std::string("<NASInstances><NASInstance><NASInstanceIdentifier>nas001"
                                   "</NASInstanceIdentifier><NASInstanceStatus>") +
                           status + "</NASInstanceStatus></NASInstance></NASInstances>");
  };
  const std::string gone =
      QueryErrorAnswer("Client.InvalidParameter.NotFound.NASInstanceIdentifier");
  // `answers` are served in the order the calls ask for them, and `actions` are the requests
  // expected in return, one for each answer.
  struct Case {
    const char* what;
    bool del;
    std::vector<std::pair<int, std::string>> answers;
    std::vector<std::string> actions;
  };
  // In the first row the listing says "creating", then "available"; only then does the delete go
  // out, and the not-found code confirms it. An instance already "deleting" is just watched until
  // it is gone. The change waits for "available" in the same way before it sends the modify, and
  // lists twice more after it.
  for (const Case& c : std::vector<Case>{
           {"delete while creating",
            true,
            {{200, in("creating")},
             {200, in("available")},
             {200, QueryAnswer("DeleteNASInstance", "")},
             {400, gone}},
            {"DescribeNASInstances", "DescribeNASInstances", "DeleteNASInstance",
             "DescribeNASInstances"}},
           {"delete while deleting",
            true,
            {{200, in("deleting")}, {400, gone}},
            {"DescribeNASInstances", "DescribeNASInstances"}},
           {"delete of an instance gone", true, {{400, gone}}, {"DescribeNASInstances"}},
           {"change while modifying",
            false,
            {{200, in("modifying")},
             {200, in("available")},
             {200, QueryAnswer("ModifyNASInstance", "")},
             {200, in("available")},
             {200, in("available")}},
            {"DescribeNASInstances", "DescribeNASInstances", "ModifyNASInstance",
             "DescribeNASInstances", "DescribeNASInstances"}},
       }) {
    SCOPED_TRACE(c.what);
    auto http = std::make_shared<ScriptedHttp>();
    for (const auto& [status, body] : c.answers) http->Then(status, body);
    // Only the description differs between prior and planned state, so the update has something to
    // send and it is not a rename.
    const cty::Value prior = Object("nas001", {{"identifier", cty::StringVal("nas001")},
                                               {"description", cty::StringVal("old")}});
    schema::ResourceData d(r, prior,
                           Object("nas001", {{"identifier", cty::StringVal("nas001")},
                                             {"description", cty::StringVal("new")}}));
    // Bounds the waits, since some rows need more than one poll before the state settles.
    const Context ctx = Context::Background().WithTimeout(std::chrono::minutes(5));
    const auto client = testing::ScriptedClientOf<sdk::nas::Client>(http);
    const auto diags = c.del ? del(ctx, d, client) : update(ctx, d, client);
    // The message after `<<` is evaluated only when the check fails, and then there is a first
    // diagnostic to index.
    EXPECT_TRUE(diags.empty()) << diags[0].summary;
    std::vector<std::string> actions;
    for (const std::string& body : http->Bodies()) {
      // Cuts the action name out of a form body, which must hold "Action=" (7 characters). For
      // "Action=DeleteNASInstance&..." `at` is 0 and the "&" is at 24, so 24 - 0 - 7 = 17
      // characters are taken. With no "&" after it, `substr` stops at the end of the body.
      const auto at = body.find("Action=");
      actions.push_back(body.substr(at + 7, body.find('&', at) - at - 7));
    }
    // Comparing the full list pins order and count: a modify sent before the wait, or a delete
    // sent for an instance on its way out, fails here.
    EXPECT_EQ(actions, c.actions);
    // The ID must be cleared in the rows that sent no delete as well.
    if (c.del) { EXPECT_EQ(d.Id(), ""); }
  }
}

}  // namespace
}  // namespace skelvane::provider::nasinstance
