#include "sdk/runtime/shape/source_notation.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "tests/codegen/fixture/types/requests.h"
#include "tests/codegen/fixture/types/responses.h"

namespace skelvane::sdk::shape {
namespace source_notation_test {

using fixture::Job;
using fixture::PaintInput;
using fixture::PaintOutput;

// The caller's quoting is used as given; a plain one keeps the expectations readable.
std::string Quote(std::string_view s) {
  return "<" + std::string(s) + ">";
}

// Addresses differ from run to run; the shape of the text does not.
std::string Normalised(const std::string& s) {
  static const std::regex kAddress("0x[0-9a-f]+");
  return std::regex_replace(s, kAddress, "ADDR");
}

TEST(SourceNotation, RecordsAndTheirMembers) {
  struct Case {
    const char* name;
    std::function<std::string()> render;
    const char* want;
  };
  const Case cases[] = {
      {"every member kind of a request record, the secret masked",
       [] {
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
       "types.PaintInput{Name:(*string)(ADDR), Colour:<red>, Shade:<>, Count:(*int32)(ADDR), "
       "Big:(*int64)(nil), Ratio:(*float64)(nil), Dry:(*bool)(nil), Ids:[]string{<a>, <b>}, "
       "Ports:[]int32{}, Password:****, Disk:(*types.RequestDisk)(ADDR), "
       "Layers:[]types.RequestLayer{types.RequestLayer{Coat:(*string)(nil), "
       "Values:[]string{<v>}}}, Targets:(*types.ListOfRequestTargets)(nil), "
       "Note:(*types.RequestNote)(nil)}"},
      {"an absent secret shows as absent",
       [] {
         PaintOutput out;
         out.Score = 1.5;
         return SourceNotation(PaintOutput::kShape, &out, Quote);
       },
       "types.PaintOutput{RequestId:(*string)(nil), Jobs:[]types.Job(nil), "
       "Tags:[]string(nil), Total:(*int32)(nil), Huge:(*int64)(nil), Done:(*bool)(nil), "
       "At:(*time.Time)(nil), Score:(*float64)(ADDR), Secret:(*string)(nil)}"},
      {"one list member of records",
       [] {
         PaintOutput out;
         out.Jobs = {
             Job{},
             Job{.JobId = "j", .State = fixture::JobState{}, .Port = 80, .Label = std::nullopt}};
         return SourceNotation(*PaintOutput::kShape.Find("Jobs"), &out, Quote);
       },
       "[]types.Job{types.Job{JobId:(*string)(nil), State:(*types.JobState)(nil), "
       "Port:(*int32)(nil), Label:(*string)(nil)}, types.Job{JobId:(*string)(ADDR), "
       "State:(*types.JobState)(ADDR), Port:(*int32)(ADDR), Label:(*string)(nil)}}"},
      {"an absent list member",
       [] {
         PaintOutput out;
         return SourceNotation(*PaintOutput::kShape.Find("Tags"), &out, Quote);
       },
       "[]string(nil)"},
      {"a secret member alone",
       [] {
         PaintOutput out;
         out.Secret = "hunter2";
         return SourceNotation(*PaintOutput::kShape.Find("Secret"), &out, Quote);
       },
       "****"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Normalised(c.render()), c.want) << c.name;
  }
}

}  // namespace source_notation_test
}  // namespace skelvane::sdk::shape
