// The NAT table's rule requests, its rule changes (deleted before created, source-NAT before
// destination-NAT, the state following each step) and what its read makes of the cloud's rules:
// ports by protocol, interfaces in the form they were configured in, and the answers that lack
// what the read needs.
#include "provider/skelvane/resources/network/nattable/nattable.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/schema/set.h"
#include "sdk/service/computing/types/nattables.h"
#include "tests/provider/skelvane/scripted_cloud.h"

namespace skelvane::provider::nattable {
namespace {

using testing::Answer;
using testing::ErrorAnswer;
using testing::ScriptedHttp;

// One rule block: texts by attribute ("" = null), ports by attribute (absent = null).
struct Rule {
  // Both maps default to empty, so a rule can be written with designated initialisers that name
  // only what matters to the test. Rules() walks the schema and looks each attribute up here, so a
  // key the block does not have never reaches the built value.
  std::map<std::string, std::string> text = {};
  // A port of 0 and an absent port are different inputs: 0 becomes a number, absence becomes null.
  // PortsConfiguredOnAnAllRuleAreKept relies on the difference.
  std::map<std::string, int> ports = {};
};

// Fixture that turns short Rule lists into the resource's own state values and turns a state back
// into comparable text. Rules() builds one set, Object() places both sets and the ID in a state,
// and Rows() flattens a set after the code under test has run. GoogleTest makes a new fixture for
// each test, so no state passes from one test to the next.
class NatTable : public ::testing::Test {
 protected:
  const schema::Resource r = New();

  // Builds the set for one block by walking the block's schema, not the rule, so that each element
  // carries every attribute and those the rule leaves out are null. The hash comes from the same
  // block schema. `kind` has to be a block of the resource, "snat" or "dnat" here, since the
  // lookup result is used directly.
  schema::Set Rules(const char* kind, const std::vector<Rule>& rules) {
    const auto& block = r.schema.find(kind)->second;
    schema::Set set(schema::SetHashFor(block));
    for (const Rule& rule : rules) {
      std::vector<std::pair<std::string, cty::Value>> attrs;
      for (const auto& [name, s] : block.elem_resource->schema) {
        // The schema type decides which map is asked: integer attributes come from `ports`, the
        // rest from `text`. The rule number is a text attribute, which is why the tests write it
        // as "10" and not 10.
        if (s.type == schema::ValueType::kInt) {
          const auto it = rule.ports.find(name);
          attrs.emplace_back(name, it == rule.ports.end() ? cty::NullVal(cty::Type::Number())
                                                          : cty::NumberIntVal(it->second));
        } else {
          const auto it = rule.text.find(name);
          // An empty text and a missing one both give null, so a Rule cannot express an attribute
          // configured as an empty string.
          attrs.emplace_back(name, it == rule.text.end() || it->second.empty()
                                       ? cty::NullVal(cty::Type::String())
                                       : cty::StringVal(it->second));
        }
      }
      set.Add(cty::ObjectVal(std::move(attrs)));
    }
    return set;
  }
  // Produces a whole state value by writing into an empty ResourceData and taking its state. The
  // result serves as the prior state, or as the planned one when passed third. Only the two sets
  // and the ID are written, so any other attribute a test finds filled later was put there by the
  // code under test.
  cty::Value Object(const std::string& id, const std::vector<Rule>& snat,
                    const std::vector<Rule>& dnat) {
    schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()));
    // A set the schema refuses is reported here, where it was built, and not as a puzzling
    // difference later in the test.
    EXPECT_TRUE(d.Set("snat", Rules("snat", snat)).has_value());
    EXPECT_TRUE(d.Set("dnat", Rules("dnat", dnat)).has_value());
    // The ID has to be set before State() is taken: it is the only place from which the rule
    // requests below can get their NatTableId.
    d.SetId(id);
    return d.State();
  }
  // The state's rules of `kind`, each as "attribute=value" pairs ("-" for null) in schema order.
  static std::vector<std::string> Rows(const schema::ResourceData& d, const char* kind) {
    std::vector<std::string> out;
    for (const cty::Value& el : d.GetSet(kind).List()) {
      std::string row;
      // Attributes are visited in schema order and each pair ends in a space, the last one too, so
      // the expected rows also end in a space.
      for (const auto& [name, s] : d.resource().schema.find(kind)->second.elem_resource->schema) {
        const cty::Value v = el.GetAttr(name);
        row += name + "=" +
               (v.IsNull()                          ? std::string("-")
                : s.type == schema::ValueType::kInt ? std::to_string(*v.AsInt64())
                                                    : std::string(v.AsString())) +
               " ";
      }
      out.push_back(row);
    }
    // Sorting makes the comparison independent of the order in which the set lists its elements.
    // Expected rows must therefore be written in sorted order: "description=- ..." comes before
    // "description=all out ..." because '-' sorts before 'a'.
    std::sort(out.begin(), out.end());
    return out;
  }
};

// Describes exactly one table. With empty `rules` the table exists but has no rules, which differs
// from an empty natTableSet, where there is no table at all.
std::string Described(const std::string& id, const std::string& rules) {
  return Answer("UlmixDescribeNatTables", "<natTableSet><item><natTableId>" + id +
                                              "</natTableId><natRuleSet>" + rules +
                                              "</natRuleSet></item></natTableSet>");
}

// Every member of a rule's kind is sent: unset texts empty, unset ports 0; the other kind's
// members stay out.
TEST_F(NatTable, RuleRequestsSendEveryMemberOfTheirKind) {
  // Both sets stay empty because the request functions get the rule as a separate argument; the
  // resource data supplies just the table ID.
  schema::ResourceData d(r, Object("nat-1", {}, {}));
  const cty::Value snat = Rules("snat", {{.text = {{"rule_number", "10"},
                                                   {"protocol", "TCP"},
                                                   {"source_address", "10.0.0.5"},
                                                   {"outbound_interface_network_name", "lanone"}},
                                          .ports = {{"source_port", 22}}}})
                              .List()[0];
  // The rule sets no translation port and no network ID, so these go out as Translation.Port=0 and
  // an empty OutboundInterface.NetworkId. NatType=snat comes from the function chosen, as the
  // block has no attribute for it.
  EXPECT_EQ(testing::FormBody(expandUlmixCreateNatRuleInputForSnat(d, snat)),
            "Description=&NatTableId=nat-1&NatType=snat&OutboundInterface.NetworkId=&"
            "OutboundInterface.NetworkName=lanone&Protocol=TCP&RuleNumber=10&"
            "Source.Address=10.0.0.5&Source.Port=22&Translation.Port=0");
  const cty::Value dnat =
      Rules("dnat", {{.text = {{"rule_number", "20"},
                               {"description", "web"},
                               {"protocol", "ALL"},
                               {"translation_address", "192.168.0.5"},
                               {"inbound_interface_network_id", "net-COMMON_GLOBAL"}}}})
          .List()[0];
  // With no ports set at all, both port members are sent as 0. The interface is given by ID this
  // time, so the network name is the empty one.
  EXPECT_EQ(testing::FormBody(expandUlmixCreateNatRuleInputForDnat(d, dnat)),
            "Description=web&Destination.Port=0&InboundInterface.NetworkId=net-COMMON_GLOBAL&"
            "InboundInterface.NetworkName=&NatTableId=nat-1&NatType=dnat&Protocol=ALL&"
            "RuleNumber=20&Translation.Address=192.168.0.5&Translation.Port=0");
}

// Source-NAT rules are changed before destination-NAT rules, and within a kind the dropped
// rules (a changed one included: no replace request) are deleted by type and number before the
// new ones are created. A failed creation leaves the kind's set naming the rules that exist and
// ends the update there.
TEST_F(NatTable, UpdateDeletesBeforeCreatingKindByKind) {
  // Rule 1 keeps its number and changes only its description. Its delete and its create therefore
  // name the same number, which makes their order visible in the requests.
  const Rule ssh = {
      .text = {{"rule_number", "1"}, {"protocol", "TCP"}, {"source_address", "10.0.0.5"}},
      .ports = {{"source_port", 22}, {"translation_port", 0}}};
  Rule ssh_described = ssh;
  ssh_described.text["description"] = "ssh";
  const Rule web = {
      .text = {{"rule_number", "2"}, {"protocol", "TCP"}, {"translation_address", "192.168.0.5"}},
      .ports = {{"destination_port", 80}, {"translation_port", 8080}}};
  // Differs from `web` in the rule number alone, so the delete must name the old number, 2, and
  // the create the new one, 3.
  const Rule web_moved = {
      .text = {{"rule_number", "3"}, {"protocol", "TCP"}, {"translation_address", "192.168.0.5"}},
      .ports = {{"destination_port", 80}, {"translation_port", 8080}}};
  for (const bool dnat_create_fails : {false, true}) {
    SCOPED_TRACE(dnat_create_fails);
    // Answers are queued in the order the requests are expected: delete and create for source-NAT,
    // then the same for destination-NAT. A change in the order of the update's requests has to be
    // matched here.
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(200, Answer("UlmixDeleteNatRule", "<return>true</return>"));
    http->Then(200, Answer("UlmixCreateNatRule", "<return>true</return>"));
    http->Then(200, Answer("UlmixDeleteNatRule", "<return>true</return>"));
    if (dnat_create_fails) {
      http->Then(400, ErrorAnswer("Client.InvalidParameterDuplicate.RuleNumber"));
    } else {
      http->Then(200, Answer("UlmixCreateNatRule", "<return>true</return>"));
      // Answers the read that follows a successful update. It lists no rules, which does not
      // matter here because the sets are checked only in the failing round.
      http->Then(200, Described("nat-1", ""));
    }
    schema::ResourceData d(r, Object("nat-1", {ssh}, {web}),
                           Object("nat-1", {ssh_described}, {web_moved}));
    const auto diags = update(Context::Background(), d, testing::ScriptedClient(http));
    std::vector<std::string> sent;
    for (const std::string& body : http->Bodies()) {
      // Cuts one value out of the raw form body, from after "key=" up to the next '&'. If the
      // field is the last one, find returns npos, the computed length runs past the end, and
      // substr stops at the end of the body.
      const auto field = [&](const std::string& key) {
        const auto at = body.find(key + "=");
        return body.substr(at + key.size() + 1, body.find('&', at) - at - key.size() - 1);
      };
      sent.push_back(field("Action") + " " + field("NatType") + " " + field("RuleNumber"));
    }
    const std::vector<std::string> rules_sent = {
        "UlmixDeleteNatRule snat 1", "UlmixCreateNatRule snat 1", "UlmixDeleteNatRule dnat 2",
        "UlmixCreateNatRule dnat 3"};
    // Just the first four requests are compared, as these are the rule changes; the successful
    // round goes on to describe the table.
    EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + 4), rules_sent);
    if (dnat_create_fails) {
      ASSERT_EQ(diags.size(), 1u);
      EXPECT_THAT(diags[0].summary,
                  ::testing::StartsWith("failed updating nat table to create dnat rule: "));
      EXPECT_EQ(d.GetSet("dnat").Len(), 0u);  // the old rule is gone, the new one not made
      // Source-NAT was already finished when the destination-NAT create failed: rule 1 had been
      // deleted and created again, so its set still holds one rule.
      EXPECT_EQ(d.GetSet("snat").Len(), 1u);
    } else {
      // The streamed text is evaluated only when the expectation fails, so diags[0] is not touched
      // while the list is empty.
      EXPECT_TRUE(diags.empty()) << diags[0].summary;
    }
  }
}

// Ports are read for TCP and UDP rules and stay unset for ALL and ICMP ones; an interface keeps
// the form it was configured in (by LAN name, by network ID, both), and after an import it holds
// the network ID and the LAN name the answer gives; rules of an unknown NAT type are left out.
TEST_F(NatTable, ReadRecordsRulesAsConfigured) {
  // The four rules differ in what they leave out. Rule 1 has everything, with an empty
  // description; rule 2 has no ports and no network name; rule 3 is UDP without a description or a
  // translation port; rule 4 has a NAT type that is neither kind. An empty and a missing
  // description both end up null. A missing port depends on the protocol: rule 3 records
  // translation_port=0, while rule 2, being ALL, records null.
  const std::string rules =
      "<item><ruleNumber>1</ruleNumber><natType>snat</natType><protocol>TCP</protocol>"
      "<description></description><source><address>10.0.0.5</address><port>22</port></source>"
      "<translation><port>2222</port></translation><outboundInterface><networkId>net-1"
      "</networkId><networkName>lanone</networkName></outboundInterface></item>"
      "<item><ruleNumber>2</ruleNumber><natType>snat</natType><protocol>ALL</protocol>"
      "<description>all out</description><source><address>10.0.0.6</address></source>"
      "<outboundInterface><networkId>net-COMMON_GLOBAL</networkId></outboundInterface></item>"
      "<item><ruleNumber>3</ruleNumber><natType>dnat</natType><protocol>UDP</protocol>"
      "<destination><port>53</port></destination><translation><address>192.168.0.9</address>"
      "</translation><inboundInterface><networkId>net-2</networkId><networkName>lantwo"
      "</networkName></inboundInterface></item>"
      "<item><ruleNumber>4</ruleNumber><natType>xnat</natType><protocol>TCP</protocol></item>";
  // `snat` and `dnat` are the rules in the state before the read, and the rows are what the state
  // must hold after it.
  struct Case {
    const char* what;
    std::vector<Rule> snat, dnat;
    std::vector<std::string> snat_rows, dnat_rows;
  };
  // The prior rules hold just a number and an interface, so protocols, addresses and ports in the
  // expected rows come from the answer. Rule 1 is reported with both net-1 and lanone: prior state
  // by name keeps only lanone, by ID keeps only net-1, and with no prior rule both are recorded.
  // In the second case rule 2 is absent from the prior state, so it is treated as in the import
  // and takes the ID, the one form the answer gives.
  for (const Case& c : std::vector<Case>{
           {"configured",
            {{.text = {{"rule_number", "1"}, {"outbound_interface_network_name", "lanone"}}},
             {.text = {{"rule_number", "2"},
                       {"outbound_interface_network_id", "net-COMMON_GLOBAL"}}}},
            {{.text = {{"rule_number", "3"},
                       {"inbound_interface_network_id", "net-2"},
                       {"inbound_interface_network_name", "lantwo"}}}},
            {"description=- outbound_interface_network_id=- outbound_interface_network_name=lanone "
             "protocol=TCP rule_number=1 source_address=10.0.0.5 source_port=22 "
             "translation_port=2222 ",
             "description=all out outbound_interface_network_id=net-COMMON_GLOBAL "
             "outbound_interface_network_name=- protocol=ALL rule_number=2 "
             "source_address=10.0.0.6 source_port=- translation_port=- "},
            {"description=- destination_port=53 inbound_interface_network_id=net-2 "
             "inbound_interface_network_name=lantwo protocol=UDP rule_number=3 "
             "translation_address=192.168.0.9 translation_port=0 "}},
           {"by network ID",
            {{.text = {{"rule_number", "1"}, {"outbound_interface_network_id", "net-1"}}}},
            {{.text = {{"rule_number", "3"}, {"inbound_interface_network_name", "lantwo"}}}},
            {"description=- outbound_interface_network_id=net-1 outbound_interface_network_name=- "
             "protocol=TCP rule_number=1 source_address=10.0.0.5 source_port=22 "
             "translation_port=2222 ",
             "description=all out outbound_interface_network_id=net-COMMON_GLOBAL "
             "outbound_interface_network_name=- protocol=ALL rule_number=2 "
             "source_address=10.0.0.6 source_port=- translation_port=- "},
            {"description=- destination_port=53 inbound_interface_network_id=- "
             "inbound_interface_network_name=lantwo protocol=UDP rule_number=3 "
             "translation_address=192.168.0.9 translation_port=0 "}},
           {"imported",
            {},
            {},
            {"description=- outbound_interface_network_id=net-1 "
             "outbound_interface_network_name=lanone protocol=TCP rule_number=1 "
             "source_address=10.0.0.5 source_port=22 translation_port=2222 ",
             "description=all out outbound_interface_network_id=net-COMMON_GLOBAL "
             "outbound_interface_network_name=- protocol=ALL rule_number=2 "
             "source_address=10.0.0.6 source_port=- translation_port=- "},
            {"description=- destination_port=53 inbound_interface_network_id=net-2 "
             "inbound_interface_network_name=lantwo protocol=UDP rule_number=3 "
             "translation_address=192.168.0.9 translation_port=0 "}},
       }) {
    SCOPED_TRACE(c.what);
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(200, Described("nat-1", rules));
    schema::ResourceData d(r, Object("nat-1", c.snat, c.dnat));
    const auto diags = read(Context::Background(), d, testing::ScriptedClient(http));
    ASSERT_TRUE(diags.empty()) << diags[0].summary;
    EXPECT_EQ(Rows(d, "snat"), c.snat_rows);
    EXPECT_EQ(Rows(d, "dnat"), c.dnat_rows);
    // Object() never writes nat_table_id, so this value can only come from the read.
    EXPECT_EQ(d.GetString("nat_table_id"), "nat-1");
  }
}

// A port configured on a rule of every protocol is kept as configured (the cloud reports none),
// so that the state after the create is the one the plan promised.
TEST_F(NatTable, PortsConfiguredOnAnAllRuleAreKept) {
  auto http = std::make_shared<ScriptedHttp>();
  http->Then(200, Described("nat-1",
                            "<item><ruleNumber>2</ruleNumber><natType>snat</natType><protocol>ALL"
                            "</protocol><source><address>10.0.0.6</address></source></item>"));
  // Only source_port is configured, as 0, and translation_port is left out. The expected row keeps
  // source_port=0 but has translation_port=-, so the configured value is kept port by port and not
  // for the rule as a whole.
  schema::ResourceData d(
      r,
      Object("nat-1",
             {{.text = {{"rule_number", "2"}, {"protocol", "ALL"}, {"source_address", "10.0.0.6"}},
               .ports = {{"source_port", 0}}}},
             {}));
  const auto diags = read(Context::Background(), d, testing::ScriptedClient(http));
  ASSERT_TRUE(diags.empty()) << diags[0].summary;
  EXPECT_EQ(Rows(d, "snat"), (std::vector<std::string>{
                                 "description=- outbound_interface_network_id=- "
                                 "outbound_interface_network_name=- protocol=ALL rule_number=2 "
                                 "source_address=10.0.0.6 source_port=0 translation_port=- "}));
}

// Only the not-found code or a present, empty list mean gone; an answer without the list, or
// another table first, keep the resource with an error; a create answer without the new ID
// fails instead of recording an empty one.
TEST_F(NatTable, AnswersWithoutWhatTheReadNeeds) {
  // `id_after` tells the outcomes apart: an empty ID drops the resource from the state, while
  // "nat-1" keeps it.
  struct Case {
    const char* what;
    int status;
    std::string body;
    std::string id_after;
    std::string error;  // "" = no diagnostic
  };
  // The first and third answers look alike but mean opposite things: a natTableSet element with
  // nothing in it says the table is gone, whereas a missing element says nothing about it. The
  // expected errors are only prefixes, so the table printed after "within: " and the server's own
  // text are left open.
  for (const Case& c : std::vector<Case>{
           {"empty list", 200, Answer("UlmixDescribeNatTables", "<natTableSet/>"), "", ""},
           {"not-found code", 400, ErrorAnswer("Client.InvalidParameterNotFound.NatTableId"), "",
            ""},
           {"no list element", 200, Answer("UlmixDescribeNatTables", ""), "nat-1",
            "failed reading: the answer holds no natTableSet element"},
           {"another table", 200, Described("nat-2", ""), "nat-1",
            "unable to find nat table within: []types.NatTableSet{types.NatTableSet{"},
           {"server error", 500, ErrorAnswer("Server.InternalError"), "nat-1", "failed reading: "},
       }) {
    SCOPED_TRACE(c.what);
    auto http = std::make_shared<ScriptedHttp>();
    http->Then(c.status, c.body);
    schema::ResourceData d(r, Object("nat-1", {}, {}));
    const auto diags = read(Context::Background(), d, testing::ScriptedClient(http));
    EXPECT_EQ(d.Id(), c.id_after);
    if (c.error.empty()) {
      EXPECT_TRUE(diags.empty());
    } else {
      ASSERT_EQ(diags.size(), 1u);
      EXPECT_THAT(diags[0].summary, ::testing::StartsWith(c.error));
    }
  }

  // The script has the tables described before and after the create request. The create answer
  // does hold a natTable element, but no natTableId inside it, and the list that follows is empty
  // too, so there is no ID to be had from either.
  auto http = std::make_shared<ScriptedHttp>();
  http->Then(200, Answer("UlmixDescribeNatTables", "<natTableSet/>"));
  http->Then(200, Answer("UlmixCreateNatTable", "<natTable><tagSet/></natTable>"));
  http->Then(200, Answer("UlmixDescribeNatTables", "<natTableSet/>"));
  // A null prior state makes this a new resource. The planned object carries the ID "x", so the
  // empty ID expected at the end also shows that a failed create does not leave the planned one
  // behind.
  schema::ResourceData d(r, cty::NullVal(cty::Type::Dynamic()), Object("x", {}, {}));
  const auto diags =
      create(Context::Background(), d, testing::ScriptedClient(http), testing::NewRun());
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags[0].summary, "failed creating natTable: the answer holds no natTableId element");
  EXPECT_THAT(diags[0].detail, ::testing::HasSubstr("No such object is listed"));
  EXPECT_EQ(d.Id(), "");
}

// The rule blocks' limits: upper-case protocols only, ports 0 to 65535, descriptions of at most
// 40 characters (not bytes), single IP addresses.
TEST(NatTableSchema, RuleLimits) {
  const schema::SchemaMap m = newSchema();
  // The character takes three bytes in UTF-8, so a limit counted in bytes would already refuse
  // this text at 120. Adding one "a" makes 41 characters, the first length that must fail.
  const std::string jp40 = [] {
    std::string s;
    for (int i = 0; i < 40; ++i) s += "\u3042";  // 40 characters, 120 bytes
    return s;
  }();
  struct Case {
    const char* block;
    const char* attribute;
    cty::Value value;
    size_t errors;
  };
  for (const Case& c : std::vector<Case>{
           {"snat", "protocol", cty::StringVal("TCP_UDP"), 0},
           {"dnat", "protocol", cty::StringVal("tcp"), 1},
           {"snat", "source_port", cty::NumberIntVal(65535), 0},
           {"snat", "source_port", cty::NumberIntVal(65536), 1},
           {"dnat", "destination_port", cty::NumberIntVal(-1), 1},
           {"dnat", "translation_port", cty::NumberIntVal(0), 0},
           {"snat", "description", cty::StringVal(jp40), 0},
           {"dnat", "description", cty::StringVal(jp40 + "a"), 1},
           {"snat", "source_address", cty::StringVal("10.0.0.5"), 0},
           {"snat", "source_address", cty::StringVal("10.0.0.0/24"), 1},
           {"dnat", "translation_address", cty::StringVal("2001:db8::5"), 0},
       }) {
    SCOPED_TRACE(std::string(c.block) + "." + c.attribute);
    const schema::Schema& s = m.at(c.block).elem_resource->schema.at(c.attribute);
    // An attribute may carry either kind of validator, and the two return different types, so both
    // are reduced to a count. An attribute added to the cases needs one of the two.
    const size_t n = s.validate_func ? s.validate_func(c.value, c.attribute).errors.size()
                                     : s.validate_diag_func(c.value, cty::Path()).size();
    EXPECT_EQ(n, c.errors);
  }
}

}  // namespace
}  // namespace skelvane::provider::nattable
