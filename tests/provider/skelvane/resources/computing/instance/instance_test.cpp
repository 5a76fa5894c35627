// The instance's request building, its state from a describe answer, the router locks and the
// failures of its create, read, update and delete: what the end-to-end runs cannot see.
#include "provider/skelvane/resources/computing/instance/instance.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "provider/skelvane/client/nics/nics.h"
#include "provider/skelvane/client/shared.h"
#include "sdk/runtime/shape/form.h"
#include "sdk/service/computing/types/instances.h"
#include "sdk/service/computing/types/securitygroups.h"
#include "tests/provider/skelvane/scripted_cloud.h"

namespace skelvane::provider::instance {
namespace {

using testing::Answer;
using testing::ErrorAnswer;
using ::testing::HasSubstr;
using testing::ScriptedHttp;
using ::testing::StartsWith;
using Attrs = std::vector<std::pair<std::string, cty::Value>>;

// One network_interface element; unnamed fields are empty.
cty::Value Nic(std::vector<std::pair<std::string, std::string>> fields) {
  std::vector<std::pair<std::string, cty::Value>> attrs;
  for (const char* k : {"network_id", "network_name", "ip_address", "network_interface_id",
                        "network_interface_attachment_id", "multi_ip_address_group_id"}) {
    std::string v;
    for (const auto& [fk, fv] : fields) {
      if (fk == k) v = fv;
    }
    attrs.emplace_back(k, v.empty() ? cty::NullVal(cty::Type::String()) : cty::StringVal(v));
  }
  return cty::ObjectVal(std::move(attrs));
}

cty::Value Nics(std::vector<cty::Value> nics) {
  return cty::ListVal(std::move(nics));
}

template <class Record>
std::string Body(const Record& in) {
  sdk::form::Values form;
  sdk::shape::EncodeForm(Record::kShape, &in, form, "", sdk::shape::FormStyle::kEc2Query);
  return form.Encode();
}

const Context& Deadline() {
  static const Context ctx =
      Context::Background().WithDeadline(Context::Clock::now() + std::chrono::hours(1));
  return ctx;
}

class Instance : public ::testing::Test {
 protected:
  const schema::Resource r = New();

  // A resource object with `id` (empty: none) and the given attributes.
  cty::Value Object(const std::string& id, const Attrs& attrs) {
    schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
    for (const auto& [k, v] : attrs) EXPECT_TRUE(d.Set(k, v).has_value()) << k;
    d.SetId(id.empty() ? "pending" : id);
    cty::Value s = d.State();
    return s;
  }
  schema::ResourceData Stored(const std::string& id, const Attrs& attrs) {
    return schema::ResourceData(r, Object(id, attrs));
  }
  // A change from `prior` to `planned` of the stored instance `id`.
  schema::ResourceData Change(const std::string& id, const Attrs& prior, const Attrs& planned) {
    return schema::ResourceData(r, Object(id, prior), Object(id, planned));
  }
};

// A describe answer for one instance with the given inner elements.
std::string Described(const std::string& id, const std::string& inner,
                      const std::string& groups = "") {
  return Answer("DescribeInstances", "<reservationSet><item><groupSet>" + groups +
                                         "</groupSet><instancesSet><item><instanceId>" + id +
                                         "</instanceId>" + inner +
                                         "</item></instancesSet></item></reservationSet>");
}
std::string InState(const std::string& id, const std::string& state, const std::string& more = "") {
  return Described(id, "<instanceState><name>" + state + "</name></instanceState>" + more);
}
std::string Protection(bool on) {
  return Answer("DescribeInstanceAttribute", std::string("<disableApiTermination><value>") +
                                                 (on ? "true" : "false") +
                                                 "</value></disableApiTermination>");
}
std::string Ok(const std::string& action) {
  return Answer(action, "<return>true</return>");
}
std::string MultiIpGroup(const std::string& id, const std::string& status) {
  return Answer("DescribeMultiIpAddressGroups",
                "<multiIpAddressGroupsSet><item><multiIpAddressGroupId>" + id +
                    "</multiIpAddressGroupId><status>" + status +
                    "</status></item></multiIpAddressGroupsSet>");
}
std::string Router(const std::string& id) {
  return Answer("UlmixDescribeRouters", "<routerSet><item><routerId>" + id +
                                            "</routerId><state>available</state></item>"
                                            "</routerSet>");
}

// The form keys of a request body, without the framing and signature keys.
std::string Action(const std::string& body) {
  const auto at = body.find("Action=");
  return body.substr(at + 7, body.find('&', at) - at - 7);
}
std::vector<std::string> Actions(ScriptedHttp& http) {
  std::vector<std::string> out;
  for (const auto& b : http.Bodies()) out.push_back(Action(b));
  return out;
}

// True when every key of the kind's table can be taken at once again (nobody holds one).
bool Free(const shared::Kind& kind, std::vector<std::string> keys) {
  auto done = std::make_shared<std::promise<void>>();
  auto taken = done->get_future();
  std::thread([&kind, keys, done] {
    auto held = shared::Lock(kind, keys);
    done->set_value();
  }).detach();
  return taken.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
}

// The user-settable fields of an element, for messages.
std::string Field(const cty::Value& nic) {
  std::string out;
  for (const char* k : {"network_id", "network_name", "ip_address", "network_interface_id",
                        "multi_ip_address_group_id"}) {
    const cty::Value v = nic.GetAttr(k);
    out += std::string(k) + "=" + (v.IsNull() ? "" : std::string(v.AsString())) + " ";
  }
  return out;
}

TEST_F(Instance, RunRequestSendsUnsetMembersEmptyAndTheCommonNetworkForMultiIp) {
  schema::ResourceData d =
      Stored("", {
                     {"image_id", cty::StringVal("img1")},
                     {"accounting_type", cty::StringVal("2")},
                     {"instance_type", cty::StringVal("mini")},
                     {"network_interface", Nics({Nic({{"network_id", "net-COMMON_GLOBAL"}}),
                                                 Nic({{"network_id", "net-MULTI_IP_ADDRESS"},
                                                      {"multi_ip_address_group_id", "mipg-1"}})})},
                 });
  EXPECT_EQ(Body(expandRunInstancesInput(d)),
            "AccountingType=2&Admin=&Agreement=true&Description=&DisableApiTermination=false&"
            "ImageId=img1&InstanceId=&InstanceType=mini&KeyName=&"
            "NetworkInterface.1.IpAddress=&NetworkInterface.1.NetworkId=net-COMMON_GLOBAL&"
            "NetworkInterface.1.NetworkName=&NetworkInterface.2.IpAddress=&"
            "NetworkInterface.2.NetworkId=net-COMMON_GLOBAL&NetworkInterface.2.NetworkName=&"
            "Password=&Placement.AvailabilityZone=&UserData=&UserData.Encoding=base64");

  // The update request keeps the multi-IP network as configured.
  EXPECT_THAT(Body(nics::UpdateInput(d)), HasSubstr("NetworkId=net-MULTI_IP_ADDRESS"));

  // An element that names its LAN both ways (kept from an import) goes out by the LAN's ID.
  schema::ResourceData imported =
      Stored("web1", {{"network_interface", Nics({Nic({{"network_id", "net-a"},
                                                       {"network_name", "lanA"},
                                                       {"ip_address", "10.0.0.3"}})})}});
  EXPECT_EQ(Body(nics::UpdateInput(imported)),
            "InstanceId=web1&NetworkInterface.1.IpAddress=10.0.0.3&"
            "NetworkInterface.1.NetworkId=net-a&NetworkInterface.1.NetworkName=");
}

TEST_F(Instance, RunRequestMembersFromTheConfiguration) {
  struct Case {
    const char* what;
    Attrs attrs;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  const cty::Value global = Nics({Nic({{"network_id", "net-COMMON_GLOBAL"}})});
  for (const Case& c : std::vector<Case>{
           {"only a NIC, a group or an address: no interface",
            {{"network_interface", Nics({Nic({{"ip_address", "10.0.0.1"}}),
                                         Nic({{"network_interface_id", "interface-1"}})})}},
            {},
            {"NetworkInterface"}},
           {"a LAN by name, a static address",
            {{"network_interface",
              Nics({Nic({{"network_name", "lan1"}, {"ip_address", "static"}})})}},
            {"NetworkInterface.1.NetworkId=&", "NetworkInterface.1.NetworkName=lan1",
             "NetworkInterface.1.IpAddress=static"},
            {}},
           {"license without a count, security group, user data",
            {{"network_interface", global},
             {"license_name", cty::StringVal("Office(Std)")},
             {"security_group", cty::StringVal("sg1")},
             {"user_data", cty::StringVal("#!/bin/sh\necho hi\n")}},
            {"License.1.LicenseName=Office%28Std%29", "License.1.LicenseNum=0",
             "SecurityGroup.1=sg1", "UserData=IyEvYmluL3NoCmVjaG8gaGkK&"},
            {}},
           {"a count without a license",
            {{"network_interface", global}, {"license_num", cty::NumberIntVal(3)}},
            {},
            {"License"}},
           {"termination protection",
            {{"network_interface", global}, {"disable_api_termination", cty::BoolVal(true)}},
            {"DisableApiTermination=true"},
            {}},
       }) {
    SCOPED_TRACE(c.what);
    Attrs attrs = c.attrs;
    attrs.emplace_back("image_id", cty::StringVal("img1"));
    const std::string body = Body(expandRunInstancesInput(Stored("", attrs)));
    for (const auto& p : c.present) EXPECT_THAT(body, HasSubstr(p));
    for (const auto& a : c.absent) EXPECT_THAT(body, ::testing::Not(HasSubstr(a)));
  }
}

TEST_F(Instance, ModifyRequestsNameTheRightInstanceAndGroup) {
  schema::ResourceData d =
      Change("old1",
             {{"instance_id", cty::StringVal("old1")}, {"security_group", cty::StringVal("sgold")}},
             {{"instance_id", cty::StringVal("new1")},
              {"description", cty::StringVal("")},
              {"disable_api_termination", cty::BoolVal(false)},
              {"multi_ip_address_configuration_user_data", cty::StringVal("abc")}});
  EXPECT_EQ(Body(expandModifyInstanceAttributeInputForInstanceID(d)),
            "Attribute=instanceName&InstanceId=old1&Value=new1");
  EXPECT_EQ(Body(expandModifyInstanceAttributeInputForDescription(d)),
            "Attribute=description&InstanceId=old1&Value=");
  EXPECT_EQ(Body(expandModifyInstanceAttributeInputForDisableAPITermination(d)),
            "Attribute=disableApiTermination&InstanceId=old1&Value=false");
  EXPECT_EQ(Body(expandDeregisterInstancesFromSecurityGroupInput(d)),
            "GroupName=sgold&InstanceId.1=old1");
  // The start after a multi-IP change names the instance by its planned name.
  EXPECT_EQ(Body(expandStartInstancesInputWithMultiIPAddressConfigurationUserData(d)),
            "InstanceId.1=new1&UserData=YWJj&UserData.Encoding=base64");
}

TEST_F(Instance, SchemaLimits) {
  const schema::SchemaMap m = newSchema();
  struct Case {
    const char* attribute;
    cty::Value value;
    size_t errors;
  };
  std::string jp40;
  for (int i = 0; i < 40; ++i) jp40 += "\u3042";
  for (const Case& c : std::vector<Case>{
           {"admin", cty::StringVal(std::string(21, 'a')), 1},
           {"admin", cty::StringVal("ab-cd"), 2},
           {"instance_id", cty::StringVal("abc123DEF456ghi"), 0},
           {"instance_id", cty::StringVal("abc_1234567890123"), 2},
           {"password", cty::StringVal("secret1"), 0},
           {"accounting_type", cty::StringVal("01"), 1},
           {"license_name", cty::StringVal("office(std)"), 1},
           {"license_num", cty::NumberIntVal(201), 1},
           {"description", cty::StringVal(jp40), 0},
           {"description", cty::StringVal(jp40 + "a"), 1},
       }) {
    SCOPED_TRACE(c.attribute);
    const schema::Schema& s = m.at(c.attribute);
    const size_t n = s.validate_func ? s.validate_func(c.value, c.attribute).errors.size()
                                     : s.validate_diag_func(c.value, cty::Path()).size();
    EXPECT_EQ(n, c.errors);
  }
  EXPECT_TRUE(m.at("password").sensitive);
  EXPECT_EQ(m.at("key_name").conflicts_with, (std::vector<std::string>{"admin", "password"}));
}

// Each private LAN keeps the way its element names it; common networks show an address only
// when it is an elastic one; a NIC shows its attachment.
TEST_F(Instance, FlattenRebuildsTheInterfacesAsConfigured) {
  schema::ResourceData d = Stored(
      "web1",
      {{"security_group", cty::StringVal("keep")},
       {"network_interface", Nics({Nic({{"network_id", "net-COMMON_GLOBAL"}}),
                                   Nic({{"network_name", "lanA"}, {"ip_address", "static"}}),
                                   Nic({{"network_id", "net-b"}, {"ip_address", "10.1.0.9"}}),
                                   Nic({{"network_interface_id", "interface-9"}}),
                                   Nic({{"network_id", "net-MULTI_IP_ADDRESS"},
                                        {"multi_ip_address_group_id", "mipg-1"}})})}});
  const std::string nic = "<item><ulmixNetworkId>";
  auto http = std::make_shared<ScriptedHttp>();
  http->Then(200, Described("web1",
                            "<ipType>static</ipType><ipAddress>203.0.113.5</ipAddress>"
                            "<nextMonthAccountingType>1</nextMonthAccountingType>"
                            "<instanceState><name>running</name></instanceState>"
                            "<multiIpAddressGroup><multiIpAddressGroupId>mipg-1"
                            "</multiIpAddressGroupId></multiIpAddressGroup><networkInterfaceSet>" +
                                nic + "net-COMMON_GLOBAL</ulmixNetworkId></item>" + nic +
                                "net-a</ulmixNetworkId><ulmixNetworkName>lanA</ulmixNetworkName>"
                                "<privateIpAddress>10.0.0.3</privateIpAddress></item>" +
                                nic +
                                "net-b</ulmixNetworkId><privateIpAddress>10.1.0.7"
                                "</privateIpAddress></item>" +
                                nic +
                                "net-c</ulmixNetworkId><networkInterfaceId>interface-9"
                                "</networkInterfaceId><attachment><attachmentId>attach-1"
                                "</attachmentId></attachment><privateIpAddress>10.2.0.1"
                                "</privateIpAddress></item>" +
                                nic + "net-MULTI_IP_ADDRESS</ulmixNetworkId></item>" + nic +
                                "net-x</ulmixNetworkId><privateIpAddress>10.3.0.1"
                                "</privateIpAddress></item></networkInterfaceSet>"));
  http->Then(200, Protection(false));
  const auto diags = read(Context::Background(), d, testing::ScriptedClient(http));
  ASSERT_TRUE(diags.empty()) << diags[0].summary;
  EXPECT_EQ(d.GetString("accounting_type"), "1");
  EXPECT_EQ(d.GetString("security_group"), "");  // taken out of its group: in none
  EXPECT_EQ(d.GetString("public_ip"), "203.0.113.5");
  const schema::Set got = d.GetSet("network_interface");
  for (const cty::Value& want : {
           Nic({{"network_id", "net-COMMON_GLOBAL"}}),
           Nic({{"network_name", "lanA"}, {"ip_address", "static"}}),
           Nic({{"network_id", "net-b"}, {"ip_address", "10.1.0.7"}}),
           Nic({{"network_interface_id", "interface-9"},
                {"network_interface_attachment_id", "attach-1"}}),
           Nic({{"network_id", "net-MULTI_IP_ADDRESS"}, {"multi_ip_address_group_id", "mipg-1"}}),
           Nic({{"network_id", "net-x"}, {"ip_address", "10.3.0.1"}}),
       }) {
    EXPECT_TRUE(got.Contains(want)) << Field(want);
  }
  EXPECT_EQ(got.Len(), 6u);
}

// A common network's address asked for as "static" stays "static" while the cloud gives a static
// one (else the interfaces would be updated, the server restarted, on every apply); an elastic
// one is the address; one nothing asked for is not written.
TEST_F(Instance, CommonNetworksKeepTheStaticWord) {
  struct Case {
    const char* type;
    const char* configured;  // the element's ip_address, "" for none
    const char* want;        // the recorded one, "" for none
  };
  const std::string nic = "<item><ulmixNetworkId>";
  for (const Case& c :
       {Case{"static", "static", "static"}, Case{"", "static", "static"}, Case{"static", "", ""},
        Case{"elastic", "static", "203.0.113.5"}, Case{"elastic", "", "203.0.113.5"}}) {
    SCOPED_TRACE(std::string(c.type) + "/" + c.configured);
    const auto element = [&](const char* network, const char* ip) {
      return *ip ? Nic({{"network_id", network}, {"ip_address", ip}})
                 : Nic({{"network_id", network}});
    };
    schema::ResourceData d = Stored(
        "web1", {{"network_interface", Nics({element("net-COMMON_GLOBAL", c.configured),
                                             element("net-COMMON_PRIVATE", c.configured)})}});
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(200, Described("web1", std::string("<ipType>") + c.type +
                                          "</ipType><ipAddress>203.0.113.5</ipAddress>"
                                          "<ulmixPrivateIpType>" +
                                          c.type + "</ulmixPrivateIpType><networkInterfaceSet>" +
                                          nic + "net-COMMON_GLOBAL</ulmixNetworkId></item>" + nic +
                                          "net-COMMON_PRIVATE</ulmixNetworkId><privateIpAddress>"
                                          "203.0.113.5</privateIpAddress></item>"
                                          "</networkInterfaceSet>"));
    http->Then(200, Protection(false));
    const auto diags = read(Context::Background(), d, testing::ScriptedClient(http));
    ASSERT_TRUE(diags.empty()) << diags[0].summary;
    const schema::Set got = d.GetSet("network_interface");
    EXPECT_TRUE(got.Contains(element("net-COMMON_GLOBAL", c.want)));
    EXPECT_TRUE(got.Contains(element("net-COMMON_PRIVATE", c.want)));
  }
}

// A NIC in a LAN that another element names by ID is written as the NIC's own element, not as
// the LAN's; the LAN's own interface stays the LAN's element.
TEST_F(Instance, FlattenKeepsANicApartFromItsLansElement) {
  schema::ResourceData d = Stored(
      "web1", {{"network_interface", Nics({Nic({{"network_id", "net-a"}}),
                                           Nic({{"network_interface_id", "interface-9"}})})}});
  auto http = std::make_shared<ScriptedHttp>();
  http->Then(200, Described("web1",
                            "<networkInterfaceSet><item><ulmixNetworkId>net-a</ulmixNetworkId>"
                            "<privateIpAddress>10.0.0.2</privateIpAddress></item><item>"
                            "<ulmixNetworkId>net-a</ulmixNetworkId><networkInterfaceId>"
                            "interface-9</networkInterfaceId><attachment><attachmentId>attach-1"
                            "</attachmentId></attachment></item></networkInterfaceSet>"));
  http->Then(200, Protection(false));
  ASSERT_TRUE(read(Context::Background(), d, testing::ScriptedClient(http)).empty());
  const schema::Set got = d.GetSet("network_interface");
  EXPECT_EQ(got.Len(), 2u);
  EXPECT_TRUE(got.Contains(Nic({{"network_id", "net-a"}})));
  EXPECT_TRUE(got.Contains(Nic({{"network_interface_id", "interface-9"}})));
}

// A LAN interface comes back named as its element names it (by name, by ID); with no element
// (an import) it holds all the answer says, the LAN's ID and name and the address, so that a
// configuration naming the LAN either way is that element; an element the state holds that way
// stays so. An additional NIC nothing configures comes back by its ID alone, as it is written.
TEST_F(Instance, ReadNamesLansAsConfiguredAndBothWaysAfterAnImport) {
  const std::string answer = Described(
      "web1",
      "<networkInterfaceSet><item><ulmixNetworkId>net-a</ulmixNetworkId><ulmixNetworkName>lanA"
      "</ulmixNetworkName><privateIpAddress>10.0.0.3</privateIpAddress></item><item>"
      "<ulmixNetworkId>net-c</ulmixNetworkId><ulmixNetworkName>lanC</ulmixNetworkName>"
      "<networkInterfaceId>interface-9</networkInterfaceId><attachment><attachmentId>attach-1"
      "</attachmentId></attachment><privateIpAddress>10.2.0.1</privateIpAddress></item>"
      "</networkInterfaceSet>");
  const cty::Value nic = Nic({{"network_interface_id", "interface-9"}});
  const cty::Value attached = Nic(
      {{"network_interface_id", "interface-9"}, {"network_interface_attachment_id", "attach-1"}});
  const cty::Value imported =
      Nic({{"network_id", "net-a"}, {"network_name", "lanA"}, {"ip_address", "10.0.0.3"}});
  struct Case {
    const char* what;
    std::vector<cty::Value> configured;
    cty::Value lan;
  };
  for (const Case& c : std::vector<Case>{
           {"by name", {Nic({{"network_name", "lanA"}}), nic}, Nic({{"network_name", "lanA"}})},
           {"by ID with an address",
            {Nic({{"network_id", "net-a"}, {"ip_address", "10.0.0.9"}}), nic},
            Nic({{"network_id", "net-a"}, {"ip_address", "10.0.0.3"}})},
           {"imported", {}, imported},
           {"kept from an import", {imported, attached}, imported},
       }) {
    SCOPED_TRACE(c.what);
    schema::ResourceData d = c.configured.empty()
                                 ? Stored("web1", {})
                                 : Stored("web1", {{"network_interface", Nics(c.configured)}});
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(200, answer);
    http->Then(200, Protection(false));
    ASSERT_TRUE(read(Context::Background(), d, testing::ScriptedClient(http)).empty());
    const schema::Set got = d.GetSet("network_interface");
    EXPECT_EQ(got.Len(), 2u);
    EXPECT_TRUE(got.Contains(c.lan)) << Field(c.lan);
    EXPECT_TRUE(got.Contains(attached));
  }
}

// Only the not-found code or a present, empty list mean gone; an answer without the list, or
// another instance first, keep the resource with an error.
TEST_F(Instance, OnlyNotFoundOrAPresentEmptyListMeansGone) {
  struct Case {
    const char* what;
    int status;
    std::string body;
    std::string id_after;
    std::string error;  // "" = no diagnostic
  };
  for (const Case& c : std::vector<Case>{
           {"empty reservation list", 200, Answer("DescribeInstances", "<reservationSet/>"), "",
            ""},
           {"reservation without instances", 200,
            Answer("DescribeInstances",
                   "<reservationSet><item><instancesSet/></item></reservationSet>"),
            "", ""},
           {"not-found code", 400, ErrorAnswer("Client.InvalidParameterNotFound.Instance"), "", ""},
           {"no reservation list", 200, Answer("DescribeInstances", ""), "web1",
            "failed reading: the answer holds no reservationSet element"},
           {"no instance list", 200,
            Answer("DescribeInstances", "<reservationSet><item></item></reservationSet>"), "web1",
            "failed reading: the answer holds no instancesSet element"},
           {"another instance", 200, InState("web2", "running"), "web1",
            "unable to find instance within: []types.ReservationSet{"},
           {"server error", 500, ErrorAnswer("Server.InternalError"), "web1", "failed reading: "},
       }) {
    SCOPED_TRACE(c.what);
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(c.status, c.body);
    http->Then(200, Protection(false));
    schema::ResourceData d = Stored("web1", {});
    const auto diags = read(Context::Background(), d, testing::ScriptedClient(http));
    EXPECT_EQ(d.Id(), c.id_after);
    if (c.error.empty()) {
      EXPECT_TRUE(diags.empty()) << diags[0].summary;
    } else {
      ASSERT_EQ(diags.size(), 1u);
      EXPECT_THAT(diags[0].summary, StartsWith(c.error));
    }
  }

  // The protection flag comes from its own call; an answer without it is an error.
  for (const auto& [answer, error] : std::vector<std::pair<std::string, std::string>>{
           {Protection(true), ""},
           {Answer("DescribeInstanceAttribute", ""),
            "failed reading: the answer holds no disableApiTermination value element"}}) {
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(200, InState("web1", "running"));
    http->Then(200, answer);
    schema::ResourceData d = Stored("web1", {});
    const auto diags = read(Context::Background(), d, testing::ScriptedClient(http));
    if (error.empty()) {
      EXPECT_TRUE(diags.empty());
      EXPECT_TRUE(d.GetBool("disable_api_termination"));
      EXPECT_EQ(d.GetString("instance_state"), "running");
    } else {
      ASSERT_EQ(diags.size(), 1u);
      EXPECT_EQ(diags[0].summary, error);
    }
  }
}

// The create answer must name the new instance: never an empty ID. A configured name is known
// before the call and is kept when the outcome is unknown (the instance may exist), never when
// the cloud refused. Without one the cloud names the server: the servers are listed before the
// request and, when the outcome is unknown, after it (ListedCreate); nothing new keeps nothing.
TEST_F(Instance, CreateWithoutTheNewIdFailsAndAnUnknownOutcomeKeepsTheName) {
  struct Case {
    const char* what;
    std::string name;
    int status;
    std::string body;
    std::string error;
    std::string id_after;
  };
  for (const Case& c : std::vector<Case>{
           {"no instances", "", 200, Answer("RunInstances", "<instancesSet/>"),
            "failed creating Instance: the answer holds no instanceId element", ""},
           {"no instance list, named", "web1", 200, Answer("RunInstances", ""),
            "launching source instance: no instances returned in response", "web1"},
           {"an instance without its ID", "", 200,
            Answer("RunInstances",
                   "<instancesSet><item><imageId>i</imageId></item>"
                   "</instancesSet>"),
            "failed creating Instance: the answer holds no instanceId element", ""},
           {"server error, named", "web1", 503, "<html>busy</html>",
            "failed creating Instance: ", "web1"},
           {"server error, unnamed", "", 503, "<html>busy</html>",
            "failed creating Instance: ", ""},
           {"refused, named", "web1", 400, ErrorAnswer("Client.InvalidParameterDuplicate.Instance"),
            "failed creating Instance: ", ""},
       }) {
    SCOPED_TRACE(c.what);
    auto http = std::make_shared<ScriptedHttp>();
    const std::string none = Answer("DescribeInstances", "<reservationSet/>");
    if (c.name.empty()) http->Then(200, none);
    http->Then(c.status, c.body);
    if (c.name.empty() && c.status != 400) http->Then(200, none);
    schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
    ASSERT_TRUE(d.Set("image_id", "img1").has_value());
    if (!c.name.empty()) {
      ASSERT_TRUE(d.Set("instance_id", c.name).has_value());
    }
    const auto diags =
        create(Context::Background(), d, testing::ScriptedClient(http), testing::NewRun());
    ASSERT_EQ(diags.size(), 1u);
    EXPECT_THAT(diags[0].summary, StartsWith(c.error));
    EXPECT_EQ(d.Id(), c.id_after);
    EXPECT_EQ(http->Bodies().size(), c.name.empty() ? (c.status != 400 ? 3u : 2u) : 1u);
  }
}

// The routers of the instance's LANs, each once in the order of first appearance; none (and no
// LAN look-up) for the common networks; an answer without its lists is an error.
TEST_F(Instance, RouterListFromTheInstancesLans) {
  const std::string lans =
      "<networkInterfaceSet><item><ulmixNetworkId>net-COMMON_GLOBAL</ulmixNetworkId></item>"
      "<item><ulmixNetworkId>net-a</ulmixNetworkId></item>"
      "<item><ulmixNetworkId>net-b</ulmixNetworkId></item></networkInterfaceSet>";
  auto http = std::make_shared<ScriptedHttp>();
  http->Then(200, Described("web1", lans));
  http->Then(200, Answer("UlmixDescribePrivateLans",
                         "<privateLanSet><item><routerSet><item><routerId>rtr-2</routerId></item>"
                         "<item><routerId>rtr-1</routerId></item></routerSet></item>"
                         "<item><routerSet><item><routerId>rtr-1</routerId></item>"
                         "<item><routerId>rtr-3</routerId></item></routerSet></item>"
                         "</privateLanSet>"));
  schema::ResourceData d = Stored("web1", {});
  auto routers = nics::Routers(Context::Background(), d, testing::ScriptedClient(http));
  ASSERT_TRUE(routers.has_value()) << routers.error().message();
  EXPECT_EQ(*routers, (std::vector<std::string>{"rtr-2", "rtr-1", "rtr-3"}));
  EXPECT_THAT(http->Bodies()[1], HasSubstr("NetworkId.1=net-a&NetworkId.2=net-b"));

  http->Then(200, Described("web1",
                            "<networkInterfaceSet><item><ulmixNetworkId>"
                            "net-COMMON_PRIVATE</ulmixNetworkId></item>"
                            "</networkInterfaceSet>"));
  routers = nics::Routers(Context::Background(), d, testing::ScriptedClient(http));
  ASSERT_TRUE(routers.has_value());
  EXPECT_TRUE(routers->empty());
  EXPECT_EQ(http->Bodies().size(), 3u);

  http->Then(200, Described("web1", lans));
  http->Then(200, Answer("UlmixDescribePrivateLans", ""));
  routers = nics::Routers(Context::Background(), d, testing::ScriptedClient(http));
  ASSERT_FALSE(routers.has_value());
  EXPECT_THAT(routers.error().message(), HasSubstr("privateLanSet"));
}

// Callbacks that share routers in other orders, or name one twice, take the keys sorted and once:
// none waits for another crosswise, and every key is given back, also after a failed wait.
TEST_F(Instance, RouterLocksCannotDeadlockAndAreAlwaysReleased) {
  auto http = std::make_shared<ScriptedHttp>();
  const auto client = testing::ScriptedClient(http);
  constexpr int kRounds = 200;
  for (int i = 0; i < 2 * kRounds * 3; ++i) http->Then(200, Router("rtr-x"));
  auto run = [&](std::vector<std::string> routers) {
    for (int i = 0; i < kRounds; ++i) {
      nics::RouterLocks held =
          nics::LockAndWaitForRouters(Deadline(), shared::kRouters.table(), routers, client);
      EXPECT_TRUE(held.diags.empty());
      std::this_thread::yield();
    }
  };
  auto a = std::async(std::launch::async, run, std::vector<std::string>{"rtr-1", "rtr-2"});
  auto b = std::async(std::launch::async, run, std::vector<std::string>{"rtr-2", "rtr-1", "rtr-2"});
  ASSERT_EQ(a.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  ASSERT_EQ(b.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  // Each router is waited for in list order, a repeated one as often as listed.
  EXPECT_EQ(http->Bodies().size(), static_cast<size_t>(kRounds * 5));
  EXPECT_TRUE(Free(shared::kRouters, {"rtr-1", "rtr-2"}));

  // A wait with no time left fails; the keys still go back when the guard does.
  const Context past =
      Context::Background().WithDeadline(Context::Clock::now() - std::chrono::seconds(1));
  {
    nics::RouterLocks held =
        nics::LockAndWaitForRouters(past, shared::kRouters.table(), {"rtr-1", "rtr-3"}, client);
    ASSERT_EQ(held.diags.size(), 1u);
    EXPECT_EQ(held.diags[0].summary,
              "failed waiting for router available: maximum wait time for waiter must be "
              "greater than zero");
  }
  EXPECT_TRUE(Free(shared::kRouters, {"rtr-1", "rtr-3"}));
}

// A description change alone: the server's state, one modify, one wait for the state the server
// was in, no lock, then the read. A stopped server stays stopped: its wait is for "stopped" (one
// for "running" would last until the deadline), and a refused change says the server is stopped.
TEST_F(Instance, UpdateOfTheDescriptionAlone) {
  const cty::Value nics = Nics({Nic({{"network_id", "net-COMMON_GLOBAL"}})});
  const auto change = [&] {
    return Change("web1", {{"description", cty::StringVal("a")}, {"network_interface", nics}},
                  {{"description", cty::StringVal("b")}, {"network_interface", nics}});
  };
  for (const char* state : {"running", "stopped"}) {
    SCOPED_TRACE(state);
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(200, InState("web1", state));
    http->Then(200, Ok("ModifyInstanceAttribute"));
    http->Then(200, InState("web1", state));
    http->Then(200, InState("web1", state));
    http->Then(200, Protection(false));
    schema::ResourceData d = change();
    const auto diags = update(Deadline(), d, testing::ScriptedClient(http));
    ASSERT_TRUE(diags.empty()) << diags[0].summary;
    EXPECT_EQ(Actions(*http),
              (std::vector<std::string>{"DescribeInstances", "ModifyInstanceAttribute",
                                        "DescribeInstances", "DescribeInstances",
                                        "DescribeInstanceAttribute"}));
    EXPECT_THAT(http->Bodies()[1], HasSubstr("Attribute=description&"));
    EXPECT_EQ(d.GetString("instance_state"), state);
  }

  // A server still stopping is waited for first, then taken as stopped.
  auto http = std::make_shared<ScriptedHttp>();
  http->Then(200, InState("web1", "stopping"));
  http->Then(200, InState("web1", "stopped"));
  http->Then(200, Ok("ModifyInstanceAttribute"));
  http->Then(200, InState("web1", "stopped"));
  http->Then(200, InState("web1", "stopped"));
  http->Then(200, Protection(false));
  schema::ResourceData d = change();
  ASSERT_TRUE(update(Deadline(), d, testing::ScriptedClient(http)).empty());
  EXPECT_EQ(Actions(*http)[2], "ModifyInstanceAttribute");

  // Refused on a stopped server, and on a running one: only the first says it is stopped.
  for (const char* state : {"stopped", "running"}) {
    SCOPED_TRACE(state);
    http = std::make_shared<ScriptedHttp>();
    http->Then(200, InState("web1", state));
    http->Then(400, ErrorAnswer("Client.Inoperable.Instance"));
    schema::ResourceData refused = change();
    const auto failed = update(Deadline(), refused, testing::ScriptedClient(http));
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_THAT(failed[0].summary, StartsWith("failed updating instance description: "));
    EXPECT_EQ(failed[0].detail.find("The server web1 is stopped") != std::string::npos,
              std::string(state) == "stopped")
        << failed[0].detail;
  }
}

// A stopped server that joins a multi-IP group: the group change starts it (its own start), so
// the waits after it are for "running" again.
TEST_F(Instance, AGroupChangeStartsAStoppedServer) {
  const cty::Value before = Nics({Nic({{"network_id", "net-COMMON_GLOBAL"}})});
  const cty::Value after =
      Nics({Nic({{"network_id", "net-COMMON_GLOBAL"}}),
            Nic({{"network_id", "net-MULTI_IP_ADDRESS"}, {"multi_ip_address_group_id", "g1"}})});
  const std::string stopped = InState("web1", "stopped");
  const std::string running = InState("web1", "running");
  auto http = std::make_shared<ScriptedHttp>();
  for (const std::string& answer :
       {stopped, stopped, stopped, MultiIpGroup("g1", "available"),
        Ok("AssociateMultiIpAddressGroup"), stopped, Ok("StartInstances"), running, running,
        Ok("UlmixUpdateInstanceNetworkInterfaces"), running, running, Protection(false)}) {
    http->Then(200, answer);
  }
  schema::ResourceData d =
      Change("web1", {{"network_interface", before}}, {{"network_interface", after}});
  // Shorter than a waiter's pause: a wait for the wrong state fails at once.
  const Context soon =
      Context::Background().WithDeadline(Context::Clock::now() + std::chrono::seconds(10));
  const auto diags = update(soon, d, testing::ScriptedClient(http));
  ASSERT_TRUE(diags.empty()) << diags[0].summary;
  EXPECT_EQ(Actions(*http),
            (std::vector<std::string>{"DescribeInstances", "DescribeInstances", "DescribeInstances",
                                      "DescribeMultiIpAddressGroups",
                                      "AssociateMultiIpAddressGroup", "DescribeInstances",
                                      "StartInstances", "DescribeInstances", "DescribeInstances",
                                      "UlmixUpdateInstanceNetworkInterfaces", "DescribeInstances",
                                      "DescribeInstances", "DescribeInstanceAttribute"}));
  EXPECT_EQ(d.GetString("instance_state"), "running");
}

// A NIC swapped for another on an instance behind a LAN router: detach (with a forced reboot),
// attach, the interface update, each followed by the running and the router waits, under the
// router's key, which goes back when the update returns, also when a step fails.
TEST_F(Instance, UpdateOfTheInterfacesUnderTheRouterKeys) {
  const std::string on_lan =
      InState("web1", "running",
              "<networkInterfaceSet><item><ulmixNetworkId>net-a</ulmixNetworkId></item>"
              "</networkInterfaceSet>");
  const std::string lan = Answer("UlmixDescribePrivateLans",
                                 "<privateLanSet><item><routerSet><item><routerId>rtr-7"
                                 "</routerId></item></routerSet></item></privateLanSet>");
  const cty::Value before = Nics(
      {Nic({{"network_id", "net-a"}}), Nic({{"network_interface_id", "interface-1"},
                                            {"network_interface_attachment_id", "attach-1"}})});
  const cty::Value after =
      Nics({Nic({{"network_id", "net-a"}}), Nic({{"network_interface_id", "interface-2"}})});

  auto http = std::make_shared<ScriptedHttp>();
  http->Then(200, on_lan);  // the server's state before the update
  http->Then(200, on_lan);
  http->Then(200, lan);
  http->Then(200, Router("rtr-7"));
  for (const char* action : {"DetachNetworkInterface", "AttachNetworkInterface",
                             "UlmixUpdateInstanceNetworkInterfaces"}) {
    http->Then(200, Ok(action));
    http->Then(200, on_lan);
    http->Then(200, Router("rtr-7"));
  }
  http->Then(200, on_lan);
  http->Then(200, Protection(false));
  schema::ResourceData d =
      Change("web1", {{"network_interface", before}}, {{"network_interface", after}});
  const auto diags = update(Deadline(), d, testing::ScriptedClient(http));
  ASSERT_TRUE(diags.empty()) << diags[0].summary;
  const auto bodies = http->Bodies();
  EXPECT_EQ(Actions(*http),
            (std::vector<std::string>{
                "DescribeInstances", "DescribeInstances", "UlmixDescribePrivateLans",
                "UlmixDescribeRouters", "DetachNetworkInterface", "DescribeInstances",
                "UlmixDescribeRouters", "AttachNetworkInterface", "DescribeInstances",
                "UlmixDescribeRouters", "UlmixUpdateInstanceNetworkInterfaces", "DescribeInstances",
                "UlmixDescribeRouters", "DescribeInstances", "DescribeInstanceAttribute"}));
  EXPECT_THAT(bodies[4], HasSubstr("AttachmentId=attach-1&"));
  EXPECT_THAT(bodies[4], HasSubstr("UlmixReboot=force"));
  EXPECT_THAT(bodies[7], HasSubstr("InstanceId=web1&NetworkInterfaceId=interface-2&"));
  EXPECT_TRUE(Free(shared::kRouters, {"rtr-7"}));

  // The attach is refused: the update ends there and the key goes back.
  http = std::make_shared<ScriptedHttp>();
  http->Then(200, on_lan);
  http->Then(200, on_lan);
  http->Then(200, lan);
  http->Then(200, Router("rtr-7"));
  http->Then(200, Ok("DetachNetworkInterface"));
  http->Then(200, on_lan);
  http->Then(200, Router("rtr-7"));
  http->Then(400, ErrorAnswer("Client.Inoperable.NetworkInterface.InUse"));
  schema::ResourceData again =
      Change("web1", {{"network_interface", before}}, {{"network_interface", after}});
  const auto failed = update(Deadline(), again, testing::ScriptedClient(http));
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_THAT(failed[0].summary,
              StartsWith("failed updating instance to attach network interface: "));
  EXPECT_TRUE(Free(shared::kRouters, {"rtr-7"}));
}

// The multi-IP group: a missing group ID sends nothing; an instance already in the group is left
// as it is; a disassociation from the delete leaves the instance stopped.
TEST_F(Instance, MultiIpGroupChanges) {
  schema::ResourceData d = Stored("web1", {{"instance_id", cty::StringVal("web1")}});
  auto http = std::make_shared<ScriptedHttp>();
  auto r1 = associateMultiIPAddressGroup(Deadline(), d, testing::ScriptedClient(http),
                                         Nic({{"network_id", "net-MULTI_IP_ADDRESS"}}));
  ASSERT_FALSE(r1.has_value());
  EXPECT_EQ(r1.error()[0].summary,
            "when specifying net-MULTI_IP_ADDRESS, multi_ip_address_group_id is required");
  EXPECT_TRUE(http->Bodies().empty());

  const std::string member =
      "<instanceUniqueId>u-1</instanceUniqueId><multiIpAddressGroup>"
      "<multiIpAddressGroupId>mipg-1</multiIpAddressGroupId>"
      "</multiIpAddressGroup>";
  http->Then(200, InState("web1", "running", member));
  ASSERT_TRUE(associateMultiIPAddressGroup(Deadline(), d, testing::ScriptedClient(http),
                                           Nic({{"network_id", "net-MULTI_IP_ADDRESS"},
                                                {"multi_ip_address_group_id", "mipg-1"}}))
                  .has_value());
  EXPECT_EQ(http->Bodies().size(), 1u);

  // Running, joining another group: stop (not forced), the group's key and the wait until the
  // group takes a change (another server's join leaves it modifying a while), join, start with
  // the user data.
  http = std::make_shared<ScriptedHttp>();
  http->Then(200, InState("web1", "running", member));
  http->Then(200, Ok("StopInstances"));
  http->Then(200, InState("web1", "stopped"));
  http->Then(200, MultiIpGroup("mipg-2", "available"));
  http->Then(200, Ok("AssociateMultiIpAddressGroup"));
  http->Then(200, InState("web1", "stopped"));
  http->Then(200, Ok("StartInstances"));
  http->Then(200, InState("web1", "running"));
  ASSERT_TRUE(associateMultiIPAddressGroup(Deadline(), d, testing::ScriptedClient(http),
                                           Nic({{"network_id", "net-MULTI_IP_ADDRESS"},
                                                {"multi_ip_address_group_id", "mipg-2"}}))
                  .has_value());
  auto bodies = http->Bodies();
  EXPECT_EQ(Actions(*http), (std::vector<std::string>{
                                "DescribeInstances", "StopInstances", "DescribeInstances",
                                "DescribeMultiIpAddressGroups", "AssociateMultiIpAddressGroup",
                                "DescribeInstances", "StartInstances", "DescribeInstances"}));
  EXPECT_THAT(bodies[1], HasSubstr("Force=false"));
  EXPECT_THAT(bodies[3], HasSubstr("MultiIpAddressGroupId.1=mipg-2"));
  EXPECT_THAT(bodies[4], HasSubstr("&InstanceUniqueId=u-1&MultiIpAddressGroupId=mipg-2&"));
  EXPECT_THAT(bodies[4], HasSubstr("&UlmixReboot=false&"));
  EXPECT_THAT(bodies[6], HasSubstr("UserData=&UserData.Encoding=base64"));
  EXPECT_TRUE(Free(shared::kMultiIpAddressGroups, {"mipg-2"}));

  // Leaving for the delete: the instance is stopped already and stays so.
  http = std::make_shared<ScriptedHttp>();
  http->Then(200, InState("web1", "stopped", member));
  http->Then(200, MultiIpGroup("mipg-1", "available"));
  http->Then(200, Ok("DisassociateMultiIpAddressGroup"));
  http->Then(200, InState("web1", "stopped"));
  ASSERT_TRUE(disassociateMultiIPAddressGroup(Deadline(), d, testing::ScriptedClient(http), false)
                  .has_value());
  EXPECT_EQ(Actions(*http),
            (std::vector<std::string>{"DescribeInstances", "DescribeMultiIpAddressGroups",
                                      "DisassociateMultiIpAddressGroup", "DescribeInstances"}));
}

TEST_F(Instance, Delete) {
  // Gone already: nothing else is sent.
  auto http = std::make_shared<ScriptedHttp>();
  http->Then(400, ErrorAnswer("Client.InvalidParameterNotFound.Instance"));
  schema::ResourceData gone = Stored("web1", {});
  EXPECT_TRUE(del(Deadline(), gone, testing::ScriptedClient(http)).empty());
  EXPECT_EQ(gone.Id(), "");
  EXPECT_EQ(http->Bodies().size(), 1u);

  // Running, on no LAN and in no group: the routers looked up (none) before a forced stop, the
  // termination and its wait.
  http = std::make_shared<ScriptedHttp>();
  http->Then(200, InState("web1", "running"));
  http->Then(200, Protection(false));
  http->Then(200, InState("web1", "running"));
  http->Then(200, Ok("StopInstances"));
  http->Then(200, InState("web1", "stopped"));
  http->Then(200, Ok("TerminateInstances"));
  http->Then(400, ErrorAnswer("Client.InvalidParameterNotFound.Instance"));
  schema::ResourceData d = Stored("web1", {});
  EXPECT_TRUE(del(Deadline(), d, testing::ScriptedClient(http)).empty());
  EXPECT_EQ(d.Id(), "");
  EXPECT_EQ(Actions(*http),
            (std::vector<std::string>{"DescribeInstances", "DescribeInstanceAttribute",
                                      "DescribeInstances", "StopInstances", "DescribeInstances",
                                      "TerminateInstances", "DescribeInstances"}));
  EXPECT_THAT(http->Bodies()[3], HasSubstr("Force=true"));

  // Protected from termination: the refusal comes before anything is changed (no stop), with
  // the cloud's reason, and the server keeps running.
  http = std::make_shared<ScriptedHttp>();
  http->Then(200, InState("web1", "running"));
  http->Then(200, Protection(true));
  http->Then(400, ErrorAnswer("Client.Inoperable.Instance.DisableApiTermination"));
  schema::ResourceData guarded = Stored("web1", {});
  const auto protected_diags = del(Deadline(), guarded, testing::ScriptedClient(http));
  ASSERT_EQ(protected_diags.size(), 1u);
  EXPECT_THAT(protected_diags[0].summary,
              ::testing::AllOf(StartsWith("failed deleting for terminate instances error: "),
                               HasSubstr("Client.Inoperable.Instance.DisableApiTermination")));
  EXPECT_EQ(guarded.Id(), "web1");
  EXPECT_EQ(Actions(*http),
            (std::vector<std::string>{"DescribeInstances", "DescribeInstanceAttribute",
                                      "TerminateInstances"}));

  // An answer without its list says nothing: the instance stays in the state.
  http = std::make_shared<ScriptedHttp>();
  http->Then(200, Answer("DescribeInstances", ""));
  schema::ResourceData unknown = Stored("web1", {});
  const auto diags = del(Deadline(), unknown, testing::ScriptedClient(http));
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(unknown.Id(), "web1");

  // A refused termination keeps the ID and gives the router keys back.
  http = std::make_shared<ScriptedHttp>();
  const std::string on_lan =
      InState("web1", "stopped",
              "<networkInterfaceSet><item><ulmixNetworkId>net-a</ulmixNetworkId></item>"
              "</networkInterfaceSet>");
  http->Then(200, on_lan);
  http->Then(200, Protection(false));
  http->Then(200, on_lan);
  http->Then(200, Answer("UlmixDescribePrivateLans",
                         "<privateLanSet><item><routerSet><item><routerId>rtr-9</routerId>"
                         "</item></routerSet></item></privateLanSet>"));
  http->Then(200, Router("rtr-9"));
  http->Then(400, ErrorAnswer("Client.Inoperable.Instance.DisableApiTermination"));
  schema::ResourceData kept = Stored("web1", {});
  const auto refused = del(Deadline(), kept, testing::ScriptedClient(http));
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_THAT(refused[0].summary, StartsWith("failed deleting for terminate instances error: "));
  EXPECT_EQ(kept.Id(), "web1");
  EXPECT_TRUE(Free(shared::kRouters, {"rtr-9"}));
}

}  // namespace
}  // namespace skelvane::provider::instance
