// Decoding costs that must grow with the answer and no faster: each benchmark runs at n and 8n
// (compare the two rows; a linear cost is 8 times, a quadratic one 64 times).
//
// - Repeated list elements: an answer that repeats a list's container element, each with one
//   entry (<reservationSet><item>...</item></reservationSet> n times), through the query
//   client, and the same shape through the REST-XML deserializer.
// - JSON lists of empty objects ("[{},{},...]") into large records: the entries beyond the
//   answer's budget are refused before they are made; "heap_MB" is the memory the decoded
//   records hold at the end of a step (0 when refused).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstddef>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "client_bench.h"
#include "sdk/runtime/middleware.h"
#include "sdk/runtime/shape/built_record.h"
#include "sdk/runtime/shape/json.h"
#include "sdk/runtime/shape/rest.h"
#include "sdk/service/computing/api_op_instances.h"
#include "sdk/service/computing/types/instances.h"

namespace skelvane::bench {
namespace {

using namespace sdk::computing;
namespace shape = sdk::shape;
namespace mw = sdk::middleware;

// <reservationSet> n times, one small reservation each.
std::string RepeatedReservationSets(int n) {
  std::string body = R"(<?xml version="1.0" encoding="UTF-8"?><DescribeInstancesResponse>)"
                     "<requestId>r-1</requestId>";
  for (int i = 0; i < n; ++i) {
    body += "<reservationSet><item><ownerId>owner-1</ownerId><instancesSet><item><instanceId>";
    body += "server" + std::to_string(i);
    body += "</instanceId></item></instancesSet></item></reservationSet>";
  }
  return body + "</DescribeInstancesResponse>";
}

void BM_RepeatedListElements_Query(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string body = RepeatedReservationSets(n);
  const Client client = ClientOver(std::make_shared<CannedHttp>(body));
  const Context ctx = Context::Background();
  std::string error = "incomplete answer";
  RunSteps(
      state,
      [&] {
        auto out = client.DescribeInstances(ctx);
        if (!out) error = out.error().message();
        return out && out->ReservationSet && static_cast<int>(out->ReservationSet->size()) == n;
      },
      error);
  state.counters["answer_bytes"] = static_cast<double>(body.size());
}
BENCHMARK(BM_RepeatedListElements_Query)->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond);

// A REST-XML output with one list of small records, described by hand as the generator would.
struct Entry {
  std::optional<std::string> Name;
};
struct Listing {
  std::optional<std::vector<Entry>> Items;
};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
const shape::BuiltRecord kEntry{
    "Entry",
    {
        {"Name", "Name", "Name", nullptr, offsetof(Entry, Name), shape::Kind::kString},
    }};
const shape::BuiltRecord kListing{
    "Listing",
    {
        {"Items", "Items", "Items", "Item", offsetof(Listing, Items), shape::Kind::kList,
         shape::Kind::kRecord, 0, shape::Location::kBody, &kEntry, &shape::Ops<Entry>::kList},
    }};
const shape::BuiltRecord kNoInput{"NoInput", {}};
#pragma GCC diagnostic pop
const shape::BuiltOperation kList({
    .name = "List",
    .action = nullptr,
    .input = &kNoInput,
    .output = &kListing,
    .validates = false,
    .secret_keys = {},
    .secret_elements = {},
    .result_wrapper = nullptr,
    .make_output = &shape::OutputOps<Listing>::Make,
    .input_of = nullptr,
    .http_method = "GET",
    .http_uri = "/items",
});

void BM_RepeatedListElements_RestXml(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::string body = "<ListResult>";
  for (int i = 0; i < n; ++i)
    body += "<Items><Item><Name>item" + std::to_string(i) + "</Name></Item></Items>";
  body += "</ListResult>";
  static constexpr shape::RestProtocol kRestXml{false, "", true};
  mw::Stack stack("List");
  if (!stack.Add(mw::Phase::kDeserialize, shape::RestDeserializer(kList, kRestXml))) {
    state.SkipWithError("pipeline");
    return;
  }
  stack.SetSendHandler([&](mw::Call& call) -> sdk::Status {
    auto resp = std::make_shared<sdk::HttpResponse>();
    resp->StatusCode = 200;
    resp->Body = body;
    call.response = std::move(resp);
    return {};
  });
  std::string error = "incomplete answer";
  RunSteps(
      state,
      [&] {
        mw::Call call;
        auto s = stack.Run(call);
        if (!s) {
          error = s.error().message();
          return false;
        }
        const auto* out = static_cast<const Listing*>(shape::OutputRecord(call.output));
        return out && out->Items && static_cast<int>(out->Items->size()) == n;
      },
      error);
  state.counters["answer_bytes"] = static_cast<double>(body.size());
}
BENCHMARK(BM_RepeatedListElements_RestXml)->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond);

// Bytes the allocator has handed out, small blocks and mapped ones.
std::size_t HeapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// {"reservationSet":[{"instancesSet":[{},{},...]}]}: n empty instances, each a large record.
void BM_JsonEmptyEntries(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::string body = R"({"reservationSet":[{"instancesSet":[)";
  for (std::size_t i = 0; i < n; ++i) body += i ? ",{}" : "{}";
  body += "]}]}";
  const nlohmann::json value = nlohmann::json::parse(body);
  double heap_mb = 0;
  bool refused = false;
  std::string error = "incomplete answer";
  RunSteps(
      state,
      [&] {
        const std::size_t before = HeapInUse();
        DescribeInstancesOutput out;
        auto s = shape::DecodeJson(DescribeInstancesOutput::kShape, &out, value, body.size());
        heap_mb = static_cast<double>(HeapInUse() - before) / (1 << 20);
        // Either every entry is there or the answer's budget refused them.
        refused = !s;
        if (!s) {
          error = s.error().message();
          return error.find("lists hold more entries") != std::string::npos;
        }
        return out.ReservationSet && (*out.ReservationSet)[0].InstancesSet &&
               (*out.ReservationSet)[0].InstancesSet->size() == n;
      },
      error);
  state.counters["answer_bytes"] = static_cast<double>(body.size());
  state.counters["heap_MB"] = heap_mb;
  state.counters["refused"] = refused ? 1 : 0;
}
BENCHMARK(BM_JsonEmptyEntries)->Arg(20'000)->Arg(160'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace skelvane::bench
