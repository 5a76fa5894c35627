// Cost of decoding a DescribeInstances answer that lists many instances: through the whole
// client (stub HTTP client handing over the body), and the XML parse and the record decoding
// alone. The answer is generated once: one reservation per instance, as the service writes
// it, every instance with its nested network interfaces, groups and block devices.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <string_view>

#include "base/context.h"
#include "client_bench.h"
#include "sdk/runtime/shape/xml.h"
#include "sdk/runtime/xml.h"
#include "sdk/service/computing/api_op_instances.h"
#include "sdk/service/computing/types/instances.h"

namespace skelvane::bench {
namespace {

using namespace sdk::computing;

// Writes a DescribeInstances answer as XML text, then times several ways of turning that text back
// into records. The writer functions append to one shared XmlOut, so the order of calls is the
// order of elements in the document, and each Open needs its matching Close. Each benchmark
// prepares its body, and any client or parsed tree, before the measured steps. Apart from the
// freeing benchmark, each hands RunSteps a lambda that returns whether the step succeeded, plus an
// error text that the lambda overwrites when a call reports a failure. Values written by Instance
// and its helpers are checked again by Complete, so the two must change together.
class XmlOut {
 public:
  // Each += returns the string itself, so the nested parentheses append three pieces in place
  // without building a temporary: Open("item") adds <item>. Nothing tracks open elements; balance
  // is up to the caller.
  void Open(std::string_view name) { (((out_ += '<') += name) += '>'); }
  void Close(std::string_view name) { (((out_ += "</") += name) += '>'); }
  // The text goes in as it is, with no escaping, so callers must pass text free of markup
  // characters such as & and <. An empty text still gives an element, as in <vpcId></vpcId>.
  void Leaf(std::string_view name, std::string_view text) {
    Open(name);
    out_ += text;
    Close(name);
  }
  // Gives out the buffer itself: DescribeInstancesAnswer seeds it with the prolog and later moves
  // the finished text out of it.
  std::string& str() { return out_; }

 private:
  std::string out_;
};

void Group(XmlOut& x, const std::string& id) {
  x.Open("item");
  x.Leaf("groupId", id);
  x.Close("item");
}

void Association(XmlOut& x, const std::string& public_ip) {
  x.Open("association");
  x.Leaf("publicIp", public_ip);
  x.Leaf("publicIpV6", "");
  x.Leaf("publicDnsName", "");
  x.Leaf("ipOwnerId", "owner-1");
  x.Close("association");
}

void NetworkInterface(XmlOut& x, int inst, int nic) {
  const std::string n = std::to_string(inst) + "-" + std::to_string(nic);
  // Splits the instance number over two octets so that the last stays within 1 to 250: instance
  // 999 with nic 1 gives 10.1.3.250.
  const std::string ip = "10." + std::to_string(nic) + "." + std::to_string(inst / 250) + "." +
                         std::to_string(inst % 250 + 1);
  x.Open("item");
  x.Leaf("networkInterfaceId", "eni-" + n);
  x.Leaf("ulmixNetworkId", nic == 0 ? "net-COMMON_GLOBAL" : "net-" + std::to_string(7000 + nic));
  x.Leaf("ulmixNetworkName", nic == 0 ? "Internet" : "private lan " + std::to_string(nic));
  x.Leaf("subnetId", "");
  x.Leaf("vpcId", "");
  x.Leaf("description", "");
  x.Leaf("ownerId", "owner-1");
  x.Leaf("status", "in-use");
  // Adding 10 keeps both decimal fields at two digits, as a MAC octet needs: instance 95 ends in
  // 15, since 95 % 90 is 5. The addresses repeat every 90 instances.
  x.Leaf("macAddress",
         "00:16:3e:00:" + std::to_string(10 + nic) + ":" + std::to_string(10 + inst % 90));
  x.Leaf("privateIpAddress", ip);
  x.Leaf("privateIpAddressV6", "fe80::216:3eff:fe00:" + std::to_string(inst));
  x.Leaf("privateDnsName", "i-" + n + ".local");
  x.Leaf("sourceDestCheck", "true");
  x.Open("groupSet");
  Group(x, "sg-web");
  Group(x, "sg-admin");
  x.Close("groupSet");
  x.Open("attachment");
  x.Leaf("attachmentId", "att-" + n);
  x.Leaf("deviceIndex", std::to_string(nic));
  x.Leaf("status", "attached");
  x.Leaf("attachTime", "2026-11-02T09:15:20.000Z");
  x.Leaf("deleteOnTermination", "true");
  x.Close("attachment");
  // Only the first interface has a public address, the same one Instance writes as ipAddress. The
  // second still gets the association element, with an empty publicIp.
  Association(x, nic == 0 ? "203.0.113." + std::to_string(inst % 250 + 1) : "");
  x.Open("privateIpAddressesSet");
  x.Open("item");
  x.Leaf("privateIpAddress", ip);
  x.Leaf("privateDnsName", "i-" + n + ".local");
  x.Leaf("primary", "true");
  Association(x, "");
  x.Close("item");
  x.Close("privateIpAddressesSet");
  // A list element with no items, so the decoder also meets an empty set.
  x.Open("multiIpAddressesSet");
  x.Close("multiIpAddressesSet");
  x.Close("item");
}

void BlockDevice(XmlOut& x, int inst, int dev) {
  x.Open("item");
  // Device 0 becomes /dev/sda, which is the rootDeviceName that Instance writes; device 1 becomes
  // /dev/sdb.
  x.Leaf("deviceName", "/dev/sd" + std::string(1, static_cast<char>('a' + dev)));
  x.Open("ebs");
  x.Leaf("volumeId", "vol-" + std::to_string(inst) + "-" + std::to_string(dev));
  // Four numbers are set aside per instance, so ids stay distinct while dev is below 4: instance 0
  // has 100000 and 100001, instance 1 starts at 100004.
  x.Leaf("volumeUniqueId", "v-" + std::to_string(100000 + inst * 4 + dev));
  x.Leaf("status", "attached");
  x.Leaf("attachTime", "2026-11-02T09:15:20.000Z");
  x.Leaf("deleteOnTermination", dev == 0 ? "true" : "false");
  x.Close("ebs");
  x.Close("item");
}

void Instance(XmlOut& x, int i) {
  const std::string id = "server" + std::to_string(i);
  x.Open("item");
  x.Leaf("instanceId", id);
  x.Leaf("instanceUniqueId", "i-" + std::to_string(5000000 + i));
  x.Leaf("imageId", "12345");
  x.Leaf("imageName", "Ubuntu Server 24.04 LTS");
  x.Open("instanceState");
  // Complete compares the decoded state code with 16, so a change here must be made there too.
  x.Leaf("code", "16");
  x.Leaf("name", "running");
  x.Close("instanceState");
  x.Leaf("privateDnsName", id + ".local");
  x.Leaf("dnsName", id + ".example");
  x.Leaf("reason", "");
  x.Leaf("keyName", "deployer-key");
  x.Leaf("amiLaunchIndex", "0");
  x.Open("productCodes");
  x.Open("item");
  x.Leaf("productCode", "pc-1");
  x.Close("item");
  x.Close("productCodes");
  x.Leaf("instanceType", "e-large");
  x.Leaf("launchTime", "2026-11-02T09:15:20.000Z");
  x.Open("placement");
  // Spreads instances over three zones: i = 4 gives 1 + 4 % 3 = 2, hence east-12.
  x.Leaf("availabilityZone", "east-1" + std::to_string(1 + i % 3));
  x.Close("placement");
  x.Leaf("kernelId", "");
  x.Leaf("ramdiskId", "");
  x.Leaf("platform", "ubuntu");
  x.Open("monitoring");
  x.Leaf("state", "enabled");
  x.Close("monitoring");
  x.Leaf("subnetId", "");
  x.Leaf("vpcId", "");
  x.Leaf("privateIpAddress", "10.1.0." + std::to_string(i % 250 + 1));
  x.Leaf("privateIpAddressV6", "");
  x.Leaf("ipAddress", "203.0.113." + std::to_string(i % 250 + 1));
  x.Leaf("ipAddressV6", "");
  x.Open("stateReason");
  x.Leaf("code", "");
  x.Leaf("message", "");
  x.Close("stateReason");
  x.Leaf("architecture", "x86_64");
  x.Leaf("rootDeviceType", "disk");
  x.Leaf("rootDeviceName", "/dev/sda");
  x.Open("blockDeviceMapping");
  // Complete expects exactly two block devices, and likewise two network interfaces from the loop
  // further down.
  for (int d = 0; d < 2; ++d) BlockDevice(x, i, d);
  x.Close("blockDeviceMapping");
  x.Leaf("instanceLifecycle", "");
  x.Leaf("spotInstanceRequestId", "");
  x.Leaf("description", "web tier node " + std::to_string(i));
  x.Leaf("isGpuConfigurable", "false");
  x.Leaf("hotAdd", "true");
  x.Leaf("tenancy", "default");
  x.Leaf("accountingType", "2");
  x.Leaf("nextMonthAccountingType", "2");
  x.Leaf("ipType", "static");
  x.Leaf("ulmixPrivateIpType", "static");
  x.Leaf("ulmixPrivateNetworkType", "");
  x.Leaf("copyInfo", "");
  x.Open("networkInterfaceSet");
  for (int n = 0; n < 2; ++n) NetworkInterface(x, i, n);
  x.Close("networkInterfaceSet");
  x.Open("loadbalancing");
  x.Open("item");
  x.Leaf("loadBalancerName", "lb-web");
  x.Leaf("instancePort", "80");
  x.Leaf("loadBalancerPort", "80");
  x.Leaf("State", "InService");
  x.Close("item");
  x.Close("loadbalancing");
  x.Open("vmTools");
  x.Leaf("state", "running");
  x.Leaf("version", "12.3");
  x.Close("vmTools");
  x.Close("item");
}

std::string DescribeInstancesAnswer(int instances) {
  XmlOut x;
  // This assignment replaces the whole buffer, so it has to come before the first append. The root
  // tag is written by hand because it carries an attribute that the closing tag must not repeat.
  x.str() = R"(<?xml version="1.0" encoding="UTF-8"?>)"
            "\n"
            R"(<DescribeInstancesResponse xmlns="https://computing.api.example/doc/3.0/">)";
  x.Leaf("requestId", "6f2c1e84-3b1a-4c55-9a0e-2f7d9d1c0b11");
  x.Open("reservationSet");
  for (int i = 0; i < instances; ++i) {
    x.Open("item");
    x.Leaf("reservationId", "");
    x.Leaf("ownerId", "owner-1");
    x.Open("groupSet");
    Group(x, "web");
    Group(x, "db");
    x.Close("groupSet");
    x.Open("instancesSet");
    Instance(x, i);
    x.Close("instancesSet");
    x.Close("item");
  }
  x.Close("reservationSet");
  x.Close("DescribeInstancesResponse");
  // str() returns a reference to a member, which the compiler would copy on return; the move hands
  // over the large buffer instead.
  return std::move(x.str());
}

// A decoded answer must hold every instance with its nested lists, or the figure is of a
// failure path.
bool Complete(const DescribeInstancesOutput& out, int instances) {
  // The count is compared before back() is used, which needs a non-empty list, so instances must
  // be at least 1. Only the last reservation is then opened: with the right count, its content
  // shows that decoding reached the end.
  if (!out.ReservationSet || static_cast<int>(out.ReservationSet->size()) != instances)
    return false;
  const auto& last = out.ReservationSet->back();
  if (!last.InstancesSet || last.InstancesSet->size() != 1) return false;
  const InstancesSet& inst = last.InstancesSet->front();
  // For 1000 instances the last id must be server999. Each nested list is tested for presence
  // before its size or last element is read, so the order of these conditions matters.
  return inst.InstanceId == "server" + std::to_string(instances - 1) && inst.LaunchTime &&
         inst.NetworkInterfaceSet && inst.NetworkInterfaceSet->size() == 2 &&
         inst.NetworkInterfaceSet->back().PrivateIpAddressesSet && inst.BlockDeviceMapping &&
         inst.BlockDeviceMapping->size() == 2 && inst.InstanceState &&
         inst.InstanceState->Code == 16;
}

// One DescribeInstances call of n instances per step, through `client` over the canned answer.
void CallDescribe(benchmark::State& state, Client (*over)(std::shared_ptr<sdk::HttpClient>)) {
  const int n = static_cast<int>(state.range(0));
  const std::string body = DescribeInstancesAnswer(n);
  const Client client = over(std::make_shared<CannedHttp>(body));
  const Context ctx = Context::Background();
  // This text stands when the call succeeds but Complete rejects the records; a failed call
  // replaces it with its own message.
  std::string error = "incomplete answer";
  RunSteps(
      state,
      [&] {
        auto out = client.DescribeInstances(ctx);
        if (!out) error = out.error().message();
        return out && Complete(*out, n);
      },
      error);
  state.counters["answer_bytes"] = static_cast<double>(body.size());
  // Read after the steps have run, when the iteration count is final, so the rate is answer bytes
  // decoded per second.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

void BM_DescribeInstances_Call(benchmark::State& state) {
  CallDescribe(state, &ClientOver);
}
BENCHMARK(BM_DescribeInstances_Call)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// The same call logged as the provider logs it (requests and answers with their bodies, masked).
void BM_DescribeInstances_CallLogged(benchmark::State& state) {
  CallDescribe(state, &LoggedClientOver);
}
// Size 100 is also measured without logging, so the difference between the two at that size is the
// cost of the logging.
BENCHMARK(BM_DescribeInstances_CallLogged)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond);

// No records are built here, so success means only that the parse gave a document with a root. The
// document is local to the lambda, so freeing the tree is part of the step.
void BM_DescribeInstances_ParseOnly(benchmark::State& state) {
  const std::string body = DescribeInstancesAnswer(static_cast<int>(state.range(0)));
  std::string error;
  RunSteps(
      state,
      [&] {
        auto doc = sdk::xml::Document::Parse(body);
        if (!doc) error = doc.error().message;
        return doc && doc->Root();
      },
      error);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_DescribeInstances_ParseOnly)->Arg(1000)->Unit(benchmark::kMillisecond);

// The record decoding alone, over a document parsed once; includes freeing the records.
void BM_DescribeInstances_DecodeOnly(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string body = DescribeInstancesAnswer(n);
  auto doc = sdk::xml::Document::Parse(body);
  // Without a tree there is nothing to decode, so the benchmark is marked as failed and returns
  // before any step runs.
  if (!doc) {
    state.SkipWithError(doc.error().message.c_str());
    return;
  }
  std::string error = "incomplete answer";
  RunSteps(
      state,
      [&] {
        // Declared inside the step so that every decode starts from an empty record; all steps
        // read the same parsed tree.
        DescribeInstancesOutput out;
        auto st = sdk::shape::DecodeXml(DescribeInstancesOutput::kShape, &out, doc->Root());
        if (!st) error = st.error().message();
        return st && Complete(out, n);
      },
      error);
}
BENCHMARK(BM_DescribeInstances_DecodeOnly)->Arg(1000)->Unit(benchmark::kMillisecond);

// Parse and decode in one pass over the bytes, no document tree (what a call does); includes
// freeing the records.
void BM_DescribeInstances_DecodeAnswer(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string body = DescribeInstancesAnswer(n);
  std::string error = "incomplete answer";
  RunSteps(
      state,
      [&] {
        DescribeInstancesOutput out;
        auto st = sdk::shape::DecodeXmlAnswer(DescribeInstancesOutput::kShape, &out, body);
        // The failure type here wraps the error in a member, hence the extra .error compared with
        // DecodeXml.
        if (!st) error = st.error().error.message();
        return st && Complete(out, n);
      },
      error);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
// Same size as the parse-only and decode-only runs, so this single pass can be set against the sum
// of those two.
BENCHMARK(BM_DescribeInstances_DecodeAnswer)->Arg(1000)->Unit(benchmark::kMillisecond);

// Freeing the decoded records alone: part of every call's cost.
void BM_DescribeInstances_FreeOutput(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string body = DescribeInstancesAnswer(n);
  auto doc = sdk::xml::Document::Parse(body);
  DescribeInstancesOutput decoded;
  // The parse result is tested first, so Root() is reached only when there is a document.
  if (!doc || !sdk::shape::DecodeXml(DescribeInstancesOutput::kShape, &decoded, doc->Root())) {
    state.SkipWithError("decoding failed");
    return;
  }
  // Loops over the state directly because the timer must stop in the middle of a step. The copy is
  // made while it is paused, and reset() then destroys the records at a known point after it
  // resumes, so only the freeing is timed.
  for (auto _ : state) {
    state.PauseTiming();
    auto copy = std::make_unique<DescribeInstancesOutput>(decoded);
    state.ResumeTiming();
    copy.reset();
  }
}
BENCHMARK(BM_DescribeInstances_FreeOutput)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace skelvane::bench
