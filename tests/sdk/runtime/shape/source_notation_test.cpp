/*
 * Checks how records are printed in the style of Go literals, with secret members shown as ****.
 * Each case has a function that fills a record and renders it, either whole through its shape or
 * through one member looked up by name. The loop compares the text exactly, so member order and
 * spacing are part of the check.
 */
#include "sdk/runtime/shape/source_notation.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/codegen/fixture/types/requests.h"
#include "tests/codegen/fixture/types/responses.h"

namespace skelvane::sdk::shape {
namespace source_notation_test {

using fixture::Job;
using fixture::PaintInput;
using fixture::PaintOutput;

// The caller's quoting is used as given; a plain one keeps the expectations readable.
std::string Quote(std::string_view s) {
  // Text and times pass through this function but numbers do not, which the brackets make visible:
  // Name:<n> against Count:3.
  return "<" + std::string(s) + ">";
}

TEST(SourceNotation, RecordsAndTheirMembers) {
  struct Case {
    const char* name;
    // The record lives inside the function, and only the finished text leaves it.
    std::function<std::string()> render;
    const char* want;
  };
  const Case cases[] = {
      {"every member kind of a request record, the secret masked",
       [] {
         // Shade is not set, yet prints as <> and not as nil. The empty Ports prints as []int32{},
         // while the unset Targets prints as nil.
         PaintInput in;
         in.Name = "n";
         in.Colour = "red";
         in.Count = 3;
         in.Ids = {"a", "b"};
         in.Ports = std::vector<std::int32_t>{};
         in.Password = "hunter2";
         in.Disk.emplace();
         in.Layers = {{.Coat = {}, .Values = std::vector<std::string>{"v"}}};
         return SourceNotation(PaintInput::kShape, &in, Quote);
       },
       "types.PaintInput{Name:<n>, Colour:<red>, Shade:<>, Count:3, Big:nil, Ratio:nil, "
       "Dry:nil, Ids:[]string{<a>, <b>}, Ports:[]int32{}, Password:****, "
       "Disk:&types.RequestDisk{Size:nil, Kind:nil}, "
       "Layers:[]types.RequestLayer{types.RequestLayer{Coat:nil, Values:[]string{<v>}}}, "
       "Targets:nil, Note:nil}"},
      {"optional members show their values, never addresses; an absent secret as absent",
       [] {
         PaintOutput out;
         out.Score = 1.5;
         // 86400 seconds are one day after the epoch and 5000000 nanoseconds are 5 ms, hence
         // 1970-01-02T00:00:00.005Z.
         out.At = sdk::Time{sdk::WideTime(86400, 5000000)};
         return SourceNotation(PaintOutput::kShape, &out, Quote);
       },
       "types.PaintOutput{RequestId:nil, Jobs:[]types.Job(nil), Tags:[]string(nil), "
       "Total:nil, Huge:nil, Done:nil, At:<1970-01-02T00:00:00.005Z>, Score:1.5, Secret:nil}"},
      {"one list member of records",
       [] {
         PaintOutput out;
         out.Jobs = {
             Job{},
             Job{.JobId = "j", .State = fixture::JobState{}, .Port = 80, .Label = std::nullopt}};
         // The name must be one that the shape knows, since the result of Find is dereferenced at
         // once.
         return SourceNotation(*PaintOutput::kShape.Find("Jobs"), &out, Quote);
       },
       "[]types.Job{types.Job{JobId:nil, State:nil, Port:nil, Label:nil}, "
       "types.Job{JobId:<j>, State:&types.JobState{Code:nil, Name:nil}, Port:80, Label:nil}}"},
      {"an absent list member",
       [] {
         PaintOutput out;
         return SourceNotation(*PaintOutput::kShape.Find("Tags"), &out, Quote);
       },
       "[]string(nil)"},
      {"a secret member alone",
       [] {
         PaintOutput out;
         // A secret that is set stays masked when its member is rendered alone.
         out.Secret = "hunter2";
         return SourceNotation(*PaintOutput::kShape.Find("Secret"), &out, Quote);
       },
       "****"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.render(), c.want) << c.name;
  }
}

}  // namespace source_notation_test
}  // namespace skelvane::sdk::shape
