// Judges answers as the failure table does, for a check against another SDK's lists: reads lines
// "<status> <code>" from standard input, answers one computing call with that status and an error
// document of that code ("-": none, an empty body), and prints the verdict of the error the
// client gives: "<failure> <effect> <course>", one line each ("throttle" for the failure of a
// throttle, else the row's number).
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "sdk/runtime/verdict.h"
#include "sdk/service/computing/api_client.h"
#include "sdk/service/computing/api_op_instances.h"
#include "sdk/service/computing/types/instances.h"
#include "tests/provider/skelvane/scripted_cloud.h"

namespace {

using skelvane::sdk::Course;
using skelvane::sdk::Effect;

const char* EffectName(Effect e) {
  return e == Effect::kNone ? "none" : "unknown";
}
const char* CourseName(Course c) {
  switch (c) {
    case Course::kEnds:
      return "ends";
    case Course::kMayPass:
      return "may-pass";
    case Course::kAnswers:
      return "answers";
  }
  return "?";
}

}  // namespace

int main() {
  namespace sdk = skelvane::sdk;
  namespace testing = skelvane::provider::testing;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    int status = 0;
    std::string code;
    if (!(in >> status >> code)) continue;
    auto http = std::make_shared<testing::ScriptedHttp>();
    http->Then(status, code == "-" ? "" : testing::ErrorAnswer(code));
    const auto client = testing::ScriptedClient(http);
    sdk::computing::DescribeInstancesInput input;
    const auto out = client.DescribeInstances(skelvane::Context::Background(), &input);
    if (out) {
      std::cout << "answered ok\n";
      continue;
    }
    const sdk::Verdict v = sdk::VerdictOf(out.error());
    if (v.failure == sdk::Failure::kThrottle) {
      std::cout << "throttle";
    } else {
      std::cout << static_cast<int>(v.failure);
    }
    std::cout << ' ' << EffectName(v.effect) << ' ' << CourseName(v.course) << '\n';
  }
  return 0;
}
