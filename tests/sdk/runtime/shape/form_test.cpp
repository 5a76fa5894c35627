/*
 * Fills PaintInput records, runs EncodeForm over them with their shape, a key prefix and a style,
 * and compares the body with exact text. The walk writes into one of two targets: form::Values,
 * whose Encode gives the body, or form::Builder, which has to be moved into form::Encoded by Seal
 * before the body can be read. A table fixes the encoding rules through Values; the later tests
 * then hold the builder to the same result and repeat the walk under long prefixes. WriteNote
 * supplies the pair for the Note member.
 */
#include "sdk/runtime/shape/form.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "tests/codegen/fixture/customizations.h"
#include "tests/codegen/fixture/types/requests.h"

namespace skelvane::sdk::fixture::customizations {
// The fixture's hand-written encoder: the text at the record's own key.
void WriteNote(const void* record, form::Values& form, const std::string& key) {
  // The record arrives as an untyped pointer, so the cast relies on the caller passing a
  // RequestNote.
  const auto& note = *static_cast<const RequestNote*>(record);
  // An unset Text adds no pair, so such a note leaves nothing in the body.
  if (note.Text) form.Set(key, *note.Text);
}
}  // namespace skelvane::sdk::fixture::customizations

namespace skelvane::sdk::shape {
namespace form_test {

using fixture::PaintInput;

// Members that fill leaves alone stay unset, so anything written for them would show up as an
// extra pair in the body.
struct Case {
  const char* name;
  std::function<void(PaintInput&)> fill;
  const char* body;
  // Kept last so that rows for the default style can leave it out.
  FormStyle style = FormStyle::kEc2Query;
};

TEST(EncodeForm, Bodies) {
  // Pairs are expected in the text order of their keys, not in the order fill sets them: Count is
  // set before Big below, yet Big= comes first.
  const Case cases[] = {
      {"nothing set", [](PaintInput&) {}, ""},
      {"empty text is sent, empty enumeration is not",
       [](PaintInput& in) {
         in.Name = "";
         in.Colour = "";
       },
       "Name="},
      {"enumeration value outside its list travels unchanged",
       [](PaintInput& in) { in.Colour = "purple"; }, "Colour=purple"},
      {"scalars",
       [](PaintInput& in) {
         in.Count = -5;
         // For a scalar, presence decides and not the value: a set false is written as Dry=false.
         in.Dry = false;
         // 2 to the power of 40 is 1099511627776, which needs more than 32 bits, so a narrowing on
         // the way would show.
         in.Big = 1LL << 40;
         in.Ratio = 0.5;
       },
       "Big=1099511627776&Count=-5&Dry=false&Ratio=0.5"},
      {"large double without exponent", [](PaintInput& in) { in.Ratio = 1e21; },
       "Ratio=1000000000000000000000"},
      {"not a number", [](PaintInput& in) { in.Ratio = std::nan(""); }, "Ratio=NaN"},
      {"present but empty list is its bare key", [](PaintInput& in) { in.Ids.emplace(); }, "Ids="},
      {"list numbers sort as text",
       [](PaintInput& in) { in.Ports = std::vector<std::int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}; },
       "Ports.1=1&Ports.10=10&Ports.2=2&Ports.3=3&Ports.4=4&Ports.5=5&Ports.6=6&Ports.7=7&"
       "Ports.8=8&Ports.9=9"},
      {"renamed key of a nested record",
       [](PaintInput& in) { in.Disk = fixture::RequestDisk{.Size = 100, .Kind = {}}; },
       "Ebs.Size=100"},
      {"present record without members writes nothing", [](PaintInput& in) { in.Disk.emplace(); },
       ""},
      {"list of records; an entry writing nothing keeps its number",
       [](PaintInput& in) {
         // The first layer writes no pair but is still counted, so the second one's keys start
         // with Layers.2 and not Layers.1.
         in.Layers = std::vector<fixture::RequestLayer>{
             {.Coat = {}, .Values = {}},
             {.Coat = "a", .Values = std::vector<std::string>{"x", "y"}}};
       },
       "Layers.2.Coat=a&Layers.2.Values.1=x&Layers.2.Values.2=y"},
      {"member wrapper",
       [](PaintInput& in) {
         in.Targets = fixture::ListOfRequestTargets{
             .Member = std::vector<fixture::RequestTarget>{{.TargetId = "t"}}};
       },
       "Targets.member.1.TargetId=t"},
      {"member wrapper with an empty list",
       [](PaintInput& in) {
         // Member is set but holds no entries, so the key stops at the list itself and carries no
         // entry number.
         in.Targets =
             fixture::ListOfRequestTargets{.Member = std::vector<fixture::RequestTarget>{}};
       },
       "Targets.member="},
      {"escaping", [](PaintInput& in) { in.Name = "a b+c~d*e&/=\n\xc3\xa9"; },
       "Name=a+b%2Bc~d%2Ae%26%2F%3D%0A%C3%A9"},
      {"hand-written encoder", [](PaintInput& in) { in.Note = fixture::RequestNote{.Text = "hi"}; },
       "Note=hi"},
      {"query style puts the entry name in list keys",
       [](PaintInput& in) { in.Ids = std::vector<std::string>{"a"}; }, "Ids.item.1=a",
       FormStyle::kQuery},
      {"query style: a present, empty list is the bare key, without the entry name",
       [](PaintInput& in) { in.Ids = std::vector<std::string>{}; }, "Ids=", FormStyle::kQuery},
  };
  for (const Case& c : cases) {
    // Record and form are new for each row, so no pair of an earlier row can slip into this body.
    PaintInput in;
    c.fill(in);
    form::Values form;
    // The record goes in as a bare address, so the shape has to be the one that describes its
    // type.
    EncodeForm(PaintInput::kShape, &in, form, "", c.style);
    EXPECT_EQ(form.Encode(), c.body) << c.name;
  }
}

// The serializer walks into its builder, which appends: every member written, lists past nine
// entries and the hand-written encoder, the body is the one the walk into Values encodes to.
TEST(EncodeForm, IntoTheBuilderAsIntoValues) {
  PaintInput in;
  in.Name = "a b+c";
  in.Colour = "red";
  in.Count = 3;
  in.Dry = true;
  in.Big = 1LL << 40;
  in.Ratio = 0.25;
  in.Ids = std::vector<std::string>{"x", "y"};
  // Twelve entries make text order differ from number order: 10, 11 and 12 belong between 1 and 2,
  // and a builder that kept the list's order would fail the comparison.
  in.Ports = std::vector<std::int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  in.Disk = fixture::RequestDisk{.Size = 100, .Kind = {}};
  in.Layers = std::vector<fixture::RequestLayer>{
      {.Coat = "a", .Values = std::vector<std::string>{"1", "2"}}, {.Coat = "b", .Values = {}}};
  in.Targets = fixture::ListOfRequestTargets{
      .Member = std::vector<fixture::RequestTarget>{{.TargetId = "t1"}, {.TargetId = "t2"}}};
  in.Note = fixture::RequestNote{.Text = "hi"};
  in.Password = "s3cret";
  // Both styles run because their list keys differ, as in Ids.1 against Ids.item.1.
  for (const FormStyle style : {FormStyle::kEc2Query, FormStyle::kQuery}) {
    form::Values values;
    EncodeForm(PaintInput::kShape, &in, values, "", style);
    form::Builder built;
    EncodeForm(PaintInput::kShape, &in, built, "", style);
    form::Encoded sealed;
    // The builder is moved from here and must not be used again; the finished body is in sealed.
    sealed.Seal(std::move(built));
    EXPECT_EQ(sealed.body, values.Encode());
  }
}

// Keys are built in one buffer that moves to the heap once a key outgrows it, before the walk
// or in the middle of it: a long prefix changes nothing but the keys' beginnings.
TEST(EncodeForm, LongKeys) {
  PaintInput in;
  in.Name = "n";
  in.Ports = std::vector<std::int32_t>{1, 2};
  in.Layers = std::vector<fixture::RequestLayer>{
      {.Coat = "a", .Values = std::vector<std::string>{"1", "2"}}};
  in.Targets = fixture::ListOfRequestTargets{
      .Member = std::vector<fixture::RequestTarget>{{.TargetId = "t"}}};
  in.Note = fixture::RequestNote{.Text = "hi"};
  // The one-letter prefix marks the spot in each pair where the long prefix is put in below.
  form::Values short_form;
  EncodeForm(PaintInput::kShape, &in, short_form, "P", FormStyle::kEc2Query);
  const std::string short_body = short_form.Encode();
  for (const std::size_t length : {180, 400}) {
    const std::string prefix(length, 'p');
    std::string want;
    // Splitting at "&" is sound because an "&" inside a value is escaped as %26. The last pair has
    // no "&" after it, so min turns npos into the body's size, and the next start lies past the
    // end and stops the loop.
    for (std::size_t at = 0; at < short_body.size();) {
      const std::size_t end = std::min(short_body.find('&', at), short_body.size());
      // Drops the "P" and keeps the rest: a pair filling positions 0 to 7 has end 8, so substr(1,
      // 7) is taken and the next pair starts at 9. The order of pairs holds, since all keys get
      // the same new beginning.
      want += (want.empty() ? "" : "&") + prefix + short_body.substr(at + 1, end - at - 1);
      at = end + 1;
    }
    form::Values values;
    EncodeForm(PaintInput::kShape, &in, values, prefix, FormStyle::kEc2Query);
    EXPECT_EQ(values.Encode(), want) << length;
    form::Builder built;
    EncodeForm(PaintInput::kShape, &in, built, prefix, FormStyle::kEc2Query);
    form::Encoded sealed;
    sealed.Seal(std::move(built));
    EXPECT_EQ(sealed.body, want) << length;
  }
}

}  // namespace form_test
}  // namespace skelvane::sdk::shape
