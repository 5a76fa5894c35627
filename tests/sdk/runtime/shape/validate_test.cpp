/*
 * Checks which required members the validator reports and under which paths. Each case fills a
 * PaintInput; Validate gives nothing for a complete one, or else a single error whose text counts
 * and lists the gaps. Cases about other members first call Valid, so that Name and Shade add no
 * lines of their own.
 */
#include "sdk/runtime/shape/validate.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/codegen/fixture/types/requests.h"

namespace skelvane::sdk::shape {
namespace validate_test {

using fixture::PaintInput;

// Shade needs real text, because an empty enumeration counts as missing, while Name only has to be
// set.
void Valid(PaintInput& in) {
  in.Name = "";  // present, also when empty
  in.Shade = "red";
}

TEST(Validate, MissingMembersWithTheirPaths) {
  const struct {
    const char* name;
    std::function<void(PaintInput&)> fill;
    const char* text;  // "" when valid
  } cases[] = {
      {"nothing set: members in name order", [](PaintInput&) {},
       "2 validation error(s) found.\n- missing required field, PaintInput.Name.\n"
       "- missing required field, PaintInput.Shade.\n"},
      {"empty text and empty list are present",
       [](PaintInput& in) {
         Valid(in);
         in.Layers.emplace();
       },
       ""},
      {"empty enumeration is missing",
       [](PaintInput& in) {
         Valid(in);
         in.Shade = "";
       },
       "1 validation error(s) found.\n- missing required field, PaintInput.Shade.\n"},
      {"nested record, list entry and wrapper list paths",
       [](PaintInput& in) {
         Valid(in);
         in.Disk.emplace();
         // Two layers, of which only the first gets a Coat, so the report names index 1, counted
         // from 0.
         in.Layers = std::vector<fixture::RequestLayer>(2);
         (*in.Layers)[0].Coat = "ok";
         in.Targets =
             fixture::ListOfRequestTargets{.Member = std::vector<fixture::RequestTarget>(1)};
       },
       "3 validation error(s) found.\n- missing required field, PaintInput.Disk.Size.\n"
       "- missing required field, PaintInput.Layers[1].Coat.\n"
       "- missing required field, PaintInput.Targets.Member[0].TargetId.\n"},
      {"a wrapper without its list passes",
       [](PaintInput& in) {
         Valid(in);
         // Targets is set but its Member list is not, so there is no entry whose TargetId could be
         // missing.
         in.Targets.emplace();
       },
       ""},
  };
  for (const auto& c : cases) {
    PaintInput in;
    c.fill(in);
    auto err = Validate(PaintInput::kShape, &in);
    if (*c.text == 0) {
      EXPECT_FALSE(err) << c.name << ": " << Error(*err).message();
    } else {
      ASSERT_TRUE(err) << c.name;
      EXPECT_EQ(Error(*err).message(), c.text) << c.name;
    }
  }
}

}  // namespace validate_test
}  // namespace skelvane::sdk::shape
