// Request side of the key-pair and separate-instance-rule operations: exact form bodies (flat
// lists, empty lists, filter numbering, renamed keys) and the texts of missing members.
#include <string>
#include <vector>

#include "sdk/service/computing/types/keypairs.h"
#include "sdk/service/computing/types/separateinstancerules.h"
#include "tests/sdk/service/computing/family_fixture_test.h"

namespace skelvane::sdk::computing::family_test {
namespace keypairs_request_test {

// Compares the exact text produced by each call with a literal, using tables whose rows hold a
// case name, a lambda that builds an input and calls the client, and the expected text. Drop
// reduces the differing output types to one return type, so that the lambdas fit the same row
// type. Two tables go to the request-body suite and expect the encoded form; the third goes to the
// missing-members suite and expects the validation error. RuleFilter builds one filter for the
// rule rows, with its value list absent, empty or filled.
RequestFilterOfUlmixDescribeSeparateInstanceRules RuleFilter(
    const char* name, std::optional<std::vector<std::string>> values) {
  RequestFilterOfUlmixDescribeSeparateInstanceRules f;
  // The name is assigned even when it is "", so a row can test a name that is set but empty. It
  // must not be null.
  f.Name = name;
  // Passing nullopt leaves the list unset and sends no Value key, while an empty vector sends
  // "Value=" with nothing after it.
  f.ListOfRequestValue = std::move(values);
  return f;
}

// The expected bodies list their pairs in key order, so the order in which a lambda sets members
// has no effect on the text.
const CallCase kKeyPairBodies[] = {
    {"DescribeWithoutInput", [](const Client& c) { return Drop(c.DescribeKeyPairs(kCtx)); },
     "Action=DescribeKeyPairs&Version=3.0"},
    {"DescribeEmptyList",
     [](const Client& c) {
       DescribeKeyPairsInput in;
       // A list that is present but empty is sent as a bare "KeyName=" with no number. The row
       // above leaves it unset and sends no key at all.
       in.KeyName.emplace();
       return Drop(c.DescribeKeyPairs(kCtx, &in));
     },
     "Action=DescribeKeyPairs&KeyName=&Version=3.0"},
    {"DescribeTwoNames",
     [](const Client& c) {
       DescribeKeyPairsInput in;
       // List entries are numbered from 1 directly after the key, with no extra level in between.
       in.KeyName = Strings({"a", "b"});
       return Drop(c.DescribeKeyPairs(kCtx, &in));
     },
     "Action=DescribeKeyPairs&KeyName.1=a&KeyName.2=b&Version=3.0"},
    {"ImportBase64KeyAndEmptyDescription",
     [](const Client& c) {
       ImportKeyPairInput in;
       in.KeyName = "deploy";
       // The characters +, / and = must be escaped as %2B, %2F and %3D. An unescaped + would be
       // read as a space in a form body and corrupt the key.
       in.PublicKeyMaterial = "c3NoLXJzYSBB+/x=";
       // An empty string counts as set and is sent as "Description=".
       in.Description = "";
       return Drop(c.ImportKeyPair(kCtx, &in));
     },
     "Action=ImportKeyPair&Description=&KeyName=deploy&PublicKeyMaterial=c3NoLXJzYSBB%2B%2Fx%3D&"
     "Version=3.0"},
    {"CreateSendsThePassword",
     [](const Client& c) {
       CreateKeyPairInput in;
       in.KeyName = "k";
       // The space is encoded as a plus sign, the form convention, and not as %20.
       in.Password = "p w";
       return Drop(c.CreateKeyPair(kCtx, &in));
     },
     "Action=CreateKeyPair&KeyName=k&Password=p+w&Version=3.0"},
    {"ModifyAttributeOutsideTheValues",
     [](const Client& c) {
       UlmixModifyKeyPairAttributeInput in;
       in.Attribute = "keyName";
       in.KeyName = "k";
       // An empty Value passes the check for required members and goes out as "Value=". Leaving it
       // unset is an error, as the table of missing members shows.
       in.Value = "";
       return Drop(c.UlmixModifyKeyPairAttribute(kCtx, &in));
     },
     "Action=UlmixModifyKeyPairAttribute&Attribute=keyName&KeyName=k&Value=&Version=3.0"},
    {"DeleteEmptyName",
     [](const Client& c) {
       DeleteKeyPairInput in;
       // The name is required, but being set is enough: the client sends the empty string and does
       // not refuse it.
       in.KeyName = "";
       return Drop(c.DeleteKeyPair(kCtx, &in));
     },
     "Action=DeleteKeyPair&KeyName=&Version=3.0"},
};

// The prefix must differ from the one used for the rule table below, because both instantiate the
// same suite.
INSTANTIATE_TEST_SUITE_P(KeyPairs, StorageRequestBody, ::testing::ValuesIn(kKeyPairBodies),
                         CaseName<CallCase>);

const CallCase kRuleBodies[] = {
    {"DescribeWithoutInput",
     [](const Client& c) { return Drop(c.UlmixDescribeSeparateInstanceRules(kCtx)); },
     "Action=UlmixDescribeSeparateInstanceRules&Version=3.0"},
    {"DescribeNamesAndFilters",
     [](const Client& c) {
       UlmixDescribeSeparateInstanceRulesInput in;
       in.SeparateInstanceRuleName = Strings({"r1", "r2"});
       // Filters nest two numbers: the first filter gives Filter.1.Name, Filter.1.Value.1 and
       // Filter.1.Value.2. The member is called ListOfRequestValue but its key is Value. The
       // second filter's empty list is sent as "Filter.2.Value=".
       in.Filter = {RuleFilter("instanceId", Strings({"a", "b"})),
                    RuleFilter("description", std::vector<std::string>{})};
       return Drop(c.UlmixDescribeSeparateInstanceRules(kCtx, &in));
     },
     "Action=UlmixDescribeSeparateInstanceRules&Filter.1.Name=instanceId&Filter.1.Value.1=a&"
     "Filter.1.Value.2=b&Filter.2.Name=description&Filter.2.Value=&"
     "SeparateInstanceRuleName.1=r1&SeparateInstanceRuleName.2=r2&Version=3.0"},
    {"DescribeEmptyFilterKeepsItsNumber",
     [](const Client& c) {
       UlmixDescribeSeparateInstanceRulesInput in;
       // Numbers follow the position in the list, not the count of filters sent. The first filter
       // has an empty name and no values, so it sends nothing, yet the next is still number 2. The
       // third has only a value and sends Filter.3.Value.1, the fourth only a name and sends
       // Filter.4.Name. An empty filter name is left out, unlike empty strings elsewhere.
       in.Filter = {RuleFilter("", std::nullopt), RuleFilter("description", Strings({"x"})),
                    RuleFilter("", Strings({"y"})), RuleFilter("other", std::nullopt)};
       return Drop(c.UlmixDescribeSeparateInstanceRules(kCtx, &in));
     },
     "Action=UlmixDescribeSeparateInstanceRules&Filter.2.Name=description&Filter.2.Value.1=x&"
     "Filter.3.Value.1=y&Filter.4.Name=other&Version=3.0"},
    {"DescribeOnlyAnEmptyFilter",
     [](const Client& c) {
       UlmixDescribeSeparateInstanceRulesInput in;
       // The list has one entry, so it is not empty, but that entry sends nothing. The body then
       // has no Filter key at all.
       in.Filter = {RuleFilter("", std::nullopt)};
       return Drop(c.UlmixDescribeSeparateInstanceRules(kCtx, &in));
     },
     "Action=UlmixDescribeSeparateInstanceRules&Version=3.0"},
    {"DescribeEmptyFilterList",
     [](const Client& c) {
       UlmixDescribeSeparateInstanceRulesInput in;
       // A list without entries is sent as "Filter=", in contrast to the row above, whose single
       // blank filter leaves no trace.
       in.Filter.emplace();
       return Drop(c.UlmixDescribeSeparateInstanceRules(kCtx, &in));
     },
     "Action=UlmixDescribeSeparateInstanceRules&Filter=&Version=3.0"},
    {"CreateWithInstanceIds",
     [](const Client& c) {
       UlmixCreateSeparateInstanceRuleInput in;
       in.SeparateInstanceRuleName = "rule";
       // emplace returns the new Placement, so its zone can be set in the same statement. The
       // nested member is sent under a dotted key without a number.
       in.Placement.emplace().AvailabilityZone = "east-11";
       in.InstanceId = Strings({"w1", "w2"});
       return Drop(c.UlmixCreateSeparateInstanceRule(kCtx, &in));
     },
     "Action=UlmixCreateSeparateInstanceRule&InstanceId.1=w1&InstanceId.2=w2&"
     "Placement.AvailabilityZone=east-11&SeparateInstanceRuleName=rule&Version=3.0"},
    {"CreateAsTheResourceDoes",
     [](const Client& c) {
       UlmixCreateSeparateInstanceRuleInput in;
       // Each member here is set but empty. The required ones still pass validation, even the
       // nested zone, and each goes out as a key with an empty value.
       in.SeparateInstanceRuleName = "";
       in.Placement.emplace().AvailabilityZone = "";
       in.InstanceId.emplace();
       in.InstanceUniqueId.emplace();
       in.SeparateInstanceRuleDescription = "";
       return Drop(c.UlmixCreateSeparateInstanceRule(kCtx, &in));
     },
     "Action=UlmixCreateSeparateInstanceRule&InstanceId=&InstanceUniqueId=&"
     "Placement.AvailabilityZone=&SeparateInstanceRuleDescription=&SeparateInstanceRuleName=&"
     "Version=3.0"},
    {"UpdateNewName",
     [](const Client& c) {
       UlmixUpdateSeparateInstanceRuleInput in;
       in.SeparateInstanceRuleName = "old";
       // The first member selects the rule by its present name and this one carries the new name,
       // so the two must stay under separate keys.
       in.SeparateInstanceRuleNameUpdate = "new";
       return Drop(c.UlmixUpdateSeparateInstanceRule(kCtx, &in));
     },
     "Action=UlmixUpdateSeparateInstanceRule&SeparateInstanceRuleName=old&"
     "SeparateInstanceRuleNameUpdate=new&Version=3.0"},
    {"UpdateNewDescription",
     [](const Client& c) {
       UlmixUpdateSeparateInstanceRuleInput in;
       in.SeparateInstanceRuleName = "r";
       in.SeparateInstanceRuleDescriptionUpdate = "two words";
       return Drop(c.UlmixUpdateSeparateInstanceRule(kCtx, &in));
     },
     "Action=UlmixUpdateSeparateInstanceRule&SeparateInstanceRuleDescriptionUpdate=two+words&"
     "SeparateInstanceRuleName=r&Version=3.0"},
    {"RegisterBothListsTenOrMore",
     [](const Client& c) {
       UlmixRegisterInstancesWithSeparateInstanceRuleInput in;
       in.SeparateInstanceRuleName = "r";
       in.InstanceId.emplace();
       // Ten entries are the fewest that show the ordering: keys sort as text, so InstanceId.10
       // comes right after InstanceId.1 and before InstanceId.2. Sorting by number would put it
       // last.
       for (int i = 1; i <= 10; ++i) in.InstanceId->push_back("w" + std::to_string(i));
       // Both id lists are sent when both are set; the client does not treat them as exclusive.
       in.InstanceUniqueId = Strings({"u1"});
       return Drop(c.UlmixRegisterInstancesWithSeparateInstanceRule(kCtx, &in));
     },
     "Action=UlmixRegisterInstancesWithSeparateInstanceRule&InstanceId.1=w1&InstanceId.10=w10&"
     "InstanceId.2=w2&InstanceId.3=w3&InstanceId.4=w4&InstanceId.5=w5&InstanceId.6=w6&"
     "InstanceId.7=w7&InstanceId.8=w8&InstanceId.9=w9&InstanceUniqueId.1=u1&"
     "SeparateInstanceRuleName=r&Version=3.0"},
    {"DeregisterByUniqueId",
     [](const Client& c) {
       UlmixDeregisterInstancesFromSeparateInstanceRuleInput in;
       in.SeparateInstanceRuleName = "r";
       // InstanceId stays unset, so only the unique id appears in the body.
       in.InstanceUniqueId = Strings({"u1"});
       return Drop(c.UlmixDeregisterInstancesFromSeparateInstanceRule(kCtx, &in));
     },
     "Action=UlmixDeregisterInstancesFromSeparateInstanceRule&InstanceUniqueId.1=u1&"
     "SeparateInstanceRuleName=r&Version=3.0"},
    {"Delete",
     [](const Client& c) {
       UlmixDeleteSeparateInstanceRuleInput in;
       in.SeparateInstanceRuleName = "r";
       return Drop(c.UlmixDeleteSeparateInstanceRule(kCtx, &in));
     },
     "Action=UlmixDeleteSeparateInstanceRule&SeparateInstanceRuleName=r&Version=3.0"},
};

INSTANTIATE_TEST_SUITE_P(SeparateInstanceRules, StorageRequestBody,
                         ::testing::ValuesIn(kRuleBodies), CaseName<CallCase>);

// The expected text is the whole message: a header with the operation and the number of errors,
// then one line per missing member, each ending in a newline. Missing members appear in
// alphabetical order in these rows. A call made without any input is validated as well and reports
// the required members.
const CallCase kMissing[] = {
    {"CreateKeyPairWithoutInput", [](const Client& c) { return Drop(c.CreateKeyPair(kCtx)); },
     "operation error computing: CreateKeyPair, 2 validation error(s) found.\n"
     "- missing required field, CreateKeyPairInput.KeyName.\n"
     "- missing required field, CreateKeyPairInput.Password.\n"},
    {"ImportKeyPairWithoutKey",
     [](const Client& c) {
       ImportKeyPairInput in;
       // With the name set, only the key material is reported and the count drops to 1.
       in.KeyName = "k";
       return Drop(c.ImportKeyPair(kCtx, &in));
     },
     "operation error computing: ImportKeyPair, 1 validation error(s) found.\n"
     "- missing required field, ImportKeyPairInput.PublicKeyMaterial.\n"},
    {"ModifyKeyPairNothingSet",
     [](const Client& c) { return Drop(c.UlmixModifyKeyPairAttribute(kCtx)); },
     "operation error computing: UlmixModifyKeyPairAttribute, 3 validation error(s) found.\n"
     "- missing required field, UlmixModifyKeyPairAttributeInput.Attribute.\n"
     "- missing required field, UlmixModifyKeyPairAttributeInput.KeyName.\n"
     "- missing required field, UlmixModifyKeyPairAttributeInput.Value.\n"},
    {"ModifyKeyPairEmptyAttribute",
     [](const Client& c) {
       UlmixModifyKeyPairAttributeInput in;
       // An empty Attribute is reported as missing, although an empty KeyName or Value elsewhere
       // in these tables counts as set. Treating the string members alike would break one row or
       // the other.
       in.Attribute = "";
       in.KeyName = "k";
       in.Value = "v";
       return Drop(c.UlmixModifyKeyPairAttribute(kCtx, &in));
     },
     "operation error computing: UlmixModifyKeyPairAttribute, 1 validation error(s) found.\n"
     "- missing required field, UlmixModifyKeyPairAttributeInput.Attribute.\n"},
    {"DeleteKeyPairWithoutName", [](const Client& c) { return Drop(c.DeleteKeyPair(kCtx)); },
     "operation error computing: DeleteKeyPair, 1 validation error(s) found.\n"
     "- missing required field, DeleteKeyPairInput.KeyName.\n"},
    {"CreateRuleWithoutInput",
     [](const Client& c) { return Drop(c.UlmixCreateSeparateInstanceRule(kCtx)); },
     "operation error computing: UlmixCreateSeparateInstanceRule, 2 validation error(s) found.\n"
     "- missing required field, UlmixCreateSeparateInstanceRuleInput.Placement.\n"
     "- missing required field, UlmixCreateSeparateInstanceRuleInput.SeparateInstanceRuleName.\n"},
    {"CreateRulePlacementWithoutZone",
     [](const Client& c) {
       UlmixCreateSeparateInstanceRuleInput in;
       // Once Placement exists, the complaint moves from Placement itself to
       // Placement.AvailabilityZone. The total stays at 2 because the rule name is missing too.
       in.Placement.emplace();
       return Drop(c.UlmixCreateSeparateInstanceRule(kCtx, &in));
     },
     "operation error computing: UlmixCreateSeparateInstanceRule, 2 validation error(s) found.\n"
     "- missing required field, UlmixCreateSeparateInstanceRuleInput.Placement.AvailabilityZone.\n"
     "- missing required field, UlmixCreateSeparateInstanceRuleInput.SeparateInstanceRuleName.\n"},
    {"CreateRuleOnlyTheZoneMissing",
     [](const Client& c) {
       UlmixCreateSeparateInstanceRuleInput in;
       in.Placement.emplace();
       // The nested member is reported with its full path even when it is the only one missing.
       in.SeparateInstanceRuleName = "r";
       return Drop(c.UlmixCreateSeparateInstanceRule(kCtx, &in));
     },
     "operation error computing: UlmixCreateSeparateInstanceRule, 1 validation error(s) found.\n"
     "- missing required field, "
     "UlmixCreateSeparateInstanceRuleInput.Placement.AvailabilityZone.\n"},
    {"UpdateRuleWithoutName",
     [](const Client& c) {
       UlmixUpdateSeparateInstanceRuleInput in;
       // The new name does not stand in for the present one, which is still needed to find the
       // rule.
       in.SeparateInstanceRuleNameUpdate = "n";
       return Drop(c.UlmixUpdateSeparateInstanceRule(kCtx, &in));
     },
     "operation error computing: UlmixUpdateSeparateInstanceRule, 1 validation error(s) found.\n"
     "- missing required field, UlmixUpdateSeparateInstanceRuleInput.SeparateInstanceRuleName.\n"},
    {"RegisterWithoutName",
     [](const Client& c) {
       UlmixRegisterInstancesWithSeparateInstanceRuleInput in;
       // The error names only the rule name here, since the id list is filled.
       in.InstanceId = Strings({"w1"});
       return Drop(c.UlmixRegisterInstancesWithSeparateInstanceRule(kCtx, &in));
     },
     "operation error computing: UlmixRegisterInstancesWithSeparateInstanceRule, 1 validation "
     "error(s) found.\n- missing required field, "
     "UlmixRegisterInstancesWithSeparateInstanceRuleInput.SeparateInstanceRuleName.\n"},
    {"DeregisterWithoutInput",
     [](const Client& c) { return Drop(c.UlmixDeregisterInstancesFromSeparateInstanceRule(kCtx)); },
     "operation error computing: UlmixDeregisterInstancesFromSeparateInstanceRule, 1 validation "
     "error(s) found.\n- missing required field, "
     "UlmixDeregisterInstancesFromSeparateInstanceRuleInput.SeparateInstanceRuleName.\n"},
    {"DeleteRuleWithoutInput",
     [](const Client& c) { return Drop(c.UlmixDeleteSeparateInstanceRule(kCtx)); },
     "operation error computing: UlmixDeleteSeparateInstanceRule, 1 validation error(s) found.\n"
     "- missing required field, UlmixDeleteSeparateInstanceRuleInput.SeparateInstanceRuleName.\n"},
};

// These rows share the CallCase type with the request bodies but go to another suite, so their
// last field is read as an error text and not as a form body.
INSTANTIATE_TEST_SUITE_P(KeyPairsAndRules, StorageMissingMembers, ::testing::ValuesIn(kMissing),
                         CaseName<CallCase>);

}  // namespace keypairs_request_test
}  // namespace skelvane::sdk::computing::family_test
