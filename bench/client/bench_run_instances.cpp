// Cost of one RunInstances call on the client side: building a fully populated request,
// validating, encoding and signing it and decoding the answer, through the real pipeline with
// an HTTP client that answers at once. Each step alone (building, form encoding, signing)
// shows where the time of the whole goes.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <string_view>

#include "base/context.h"
#include "client_bench.h"
#include "sdk/runtime/form.h"
#include "sdk/runtime/http.h"
#include "sdk/runtime/shape/form.h"
#include "sdk/runtime/strings.h"
#include "sdk/service/computing/api_op_instances.h"
#include "sdk/service/computing/types/instances.h"
#include "sdk/skelvane/signer/v2/v2.h"

namespace skelvane::bench {
namespace {

using namespace sdk::computing;

// A first-boot script of `size` bytes before base64: what users typically pass.
std::string UserDataScript(std::size_t size) {
  std::string script = "#!/bin/bash\nset -euo pipefail\n";
  for (int i = 0; script.size() < size; ++i) {
    script += "echo 'configuring step " + std::to_string(i) +
              "' >> /var/log/first-boot.log && systemctl restart app@" + std::to_string(i) + "\n";
  }
  script.resize(size);
  return sdk::Base64Encode(script);
}

// Every member of the request set, lists with more than one entry.
RunInstancesInput FullRequest(const std::string& user_data) {
  RunInstancesInput in;
  in.ImageId = "12345";
  in.AccountingType = "2";
  in.AddressingType = "public";
  in.Admin = "Administrator";
  in.Agreement = true;
  auto& bdm = in.BlockDeviceMapping.emplace(2);
  for (int i = 0; i < 2; ++i) {
    bdm[i].DeviceName = "/dev/sd" + std::string(1, static_cast<char>('a' + i));
    bdm[i].VirtualName = "ephemeral" + std::to_string(i);
    auto& ebs = bdm[i].RequestEbs.emplace();
    ebs.DeleteOnTermination = i == 0;
    ebs.NoDevice = false;
    ebs.SnapshotId = "snap-" + std::to_string(1000 + i);
    ebs.VolumeSize = 100 * (i + 1);
  }
  in.Description = "web server (blue/green) & cache";
  in.DisableApiTermination = true;
  in.InstanceId = "web01";
  in.InstanceInitiatedShutdownBehavior = "stop";
  in.InstanceType = "e-large";
  in.IpType = "static";
  in.KernelId = "kernel-1";
  in.KeyName = "deployer-key";
  auto& lic = in.License.emplace(2);
  lic[0].LicenseName = "Office(Std)";
  lic[0].LicenseNum = "5";
  lic[1].LicenseName = "RDS";
  lic[1].LicenseNum = "10";
  in.MaxCount = 1;
  in.MinCount = 1;
  in.Monitoring.emplace().Enabled = true;
  auto& nics = in.NetworkInterface.emplace(3);
  for (int i = 0; i < 3; ++i) {
    nics[i].DeviceIndex = i;
    nics[i].IpAddress = "192.168." + std::to_string(i) + ".10";
    nics[i].ListOfRequestSecurityGroupId.emplace() = {"sg-web", "sg-admin-" + std::to_string(i)};
    nics[i].NetworkId = "net-" + std::to_string(7000 + i);
    nics[i].NetworkName = "private lan " + std::to_string(i);
  }
  in.Password = "Str0ng&Secret!Passw0rd";
  auto& placement = in.Placement.emplace();
  placement.AvailabilityZone = "east-11";
  placement.GroupName = "web-rule";
  in.PublicIp = "203.0.113.25";
  in.RamdiskId = "ramdisk-1";
  in.SecurityGroup.emplace() = {"web", "db", "monitoring"};
  in.SubnetId = "subnet-1";
  auto& ud = in.UserData.emplace();
  ud.Content = user_data;
  ud.Encoding = "base64";
  return in;
}

std::string RunInstancesAnswer() {
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<RunInstancesResponse xmlns="https://computing.api.example/doc/3.0/">
  <requestId>6f2c1e84-3b1a-4c55-9a0e-2f7d9d1c0b11</requestId>
  <reservationId></reservationId>
  <ownerId>owner-1</ownerId>
  <groupSet><item><groupId>web</groupId></item><item><groupId>db</groupId></item></groupSet>
  <instancesSet>
    <item>
      <instanceId>web01</instanceId>
      <instanceUniqueId>i-0a1b2c3d</instanceUniqueId>
      <imageId>12345</imageId>
      <instanceState><code>0</code><name>pending</name></instanceState>
      <privateDnsName>web01.local</privateDnsName>
      <dnsName>web01.example</dnsName>
      <keyName>deployer-key</keyName>
      <admin>Administrator</admin>
      <instanceType>e-large</instanceType>
      <launchTime>2026-12-16T20:00:00.000Z</launchTime>
      <placement><availabilityZone>east-11</availabilityZone></placement>
      <platform>ubuntu</platform>
      <monitoring><state>enabled</state></monitoring>
      <privateIpAddress>192.168.0.10</privateIpAddress>
      <ipAddress>203.0.113.25</ipAddress>
      <ipType>static</ipType>
      <architecture>x86_64</architecture>
      <rootDeviceType>disk</rootDeviceType>
      <blockDeviceMapping>
        <item><deviceName>/dev/sda</deviceName><ebs><volumeId>v-1</volumeId><status>attaching</status><deleteOnTermination>true</deleteOnTermination><volumeUniqueId>vol-1</volumeUniqueId></ebs></item>
        <item><deviceName>/dev/sdb</deviceName><ebs><volumeId>v-2</volumeId><status>attaching</status><deleteOnTermination>false</deleteOnTermination><volumeUniqueId>vol-2</volumeUniqueId></ebs></item>
      </blockDeviceMapping>
      <networkInterfaceSet>
        <item>
          <networkInterfaceId>eni-1</networkInterfaceId><ulmixNetworkId>net-7000</ulmixNetworkId><ulmixNetworkName>private lan 0</ulmixNetworkName>
          <status>in-use</status><privateDnsName>web01.local</privateDnsName><sourceDestCheck>true</sourceDestCheck>
          <groupSet><item><groupId>sg-web</groupId></item></groupSet>
          <attachment><attachmentID>att-1</attachmentID><deviceIndex>0</deviceIndex><status>attached</status><deleteOnTermination>true</deleteOnTermination></attachment>
          <association><publicIp>203.0.113.25</publicIp><ipOwnerId>owner-1</ipOwnerId></association>
          <privateIpAddressesSet><item><privateIpAddress>192.168.0.10</privateIpAddress><primary>true</primary></item></privateIpAddressesSet>
        </item>
      </networkInterfaceSet>
      <description>web server (blue/green) &amp; cache</description>
      <accountingType>2</accountingType>
    </item>
  </instancesSet>
</RunInstancesResponse>)";
}

const Context& Ctx() {
  static const Context ctx = Context::Background();
  return ctx;
}

// The form the operation's serializer writes: Action, Version and the input.
std::string EncodeBody(const RunInstancesInput& in) {
  sdk::form::Values body;
  body.Set("Action", "RunInstances");
  body.Set("Version", "3.0");
  sdk::shape::EncodeForm(RunInstancesInput::kShape, &in, body, "",
                         sdk::shape::FormStyle::kEc2Query);
  return body.Encode();
}

sdk::HttpRequest UnsignedRequest(std::string body) {
  sdk::HttpRequest req;
  req.Method = "POST";
  req.Host = "jp-east-1.computing.api.example";
  req.Path = "/api/";
  req.Header.Set("Content-Type", "application/x-www-form-urlencoded");
  req.Body = std::move(body);
  return req;
}

constexpr std::size_t kUserDataBytes[] = {1024, 16384};

// A step's error text, kept for the report of a failed run.
template <class T>
bool Ok(const sdk::Result<T>& r, std::string& error) {
  if (!r) error = r.error().message();
  return r.has_value();
}

std::size_t UserDataBytes(const benchmark::State& state) {
  return static_cast<std::size_t>(state.range(0));
}

// The whole: build the input, run it through the client, decode the answer.
void BM_RunInstances_BuildAndCall(benchmark::State& state) {
  const std::string user_data = UserDataScript(UserDataBytes(state));
  auto http = std::make_shared<CannedHttp>(RunInstancesAnswer());
  const Client client = ClientOver(http);
  std::string error;
  RunSteps(
      state,
      [&] {
        const RunInstancesInput in = FullRequest(user_data);
        auto out = client.RunInstances(Ctx(), &in);
        return Ok(out, error) && out->InstancesSet && out->InstancesSet->size() == 1;
      },
      error);
  state.counters["body_bytes"] = static_cast<double>(http->last_body_size);
}
BENCHMARK(BM_RunInstances_BuildAndCall)->Arg(kUserDataBytes[0])->Arg(kUserDataBytes[1]);

// Answers every request with the shortest RunInstances answer, so that a call costs what it
// takes to build, encode and sign the request and hand it over: the answer's handling is the
// same few steps whatever the request. Checks once that what it was handed is signed.
class SignedRequestSink final : public sdk::HttpClient {
 public:
  sdk::Result<sdk::HttpResponse> Do(const Context&, const sdk::HttpRequest& request) override {
    if (!checked_) {
      checked_ = true;
      signed_ = request.Body.find("&Signature=") != std::string::npos &&
                request.Body.find("&SignatureVersion=2&") != std::string::npos;
    }
    sdk::HttpResponse r;
    r.StatusCode = 200;
    r.Body = kAnswer;
    return r;
  }
  bool handed_signed() const { return signed_; }

  static constexpr std::string_view kAnswer =
      "<RunInstancesResponse><requestId>r</requestId></RunInstancesResponse>";

 private:
  bool checked_ = false;
  bool signed_ = false;
};

// The goal itself: a fully populated input built, then the call up to the point where the
// signed request is handed to the transport (validation, endpoint, form encoding, request id,
// retry bookkeeping, signing), with a minimal answer.
void BM_RunInstances_BuildAndSign(benchmark::State& state) {
  const std::string user_data = UserDataScript(UserDataBytes(state));
  auto sink = std::make_shared<SignedRequestSink>();
  const Client client = ClientOver(sink);
  std::string error = "the request handed to the transport was not signed";
  RunSteps(
      state,
      [&] {
        const RunInstancesInput in = FullRequest(user_data);
        auto out = client.RunInstances(Ctx(), &in);
        return Ok(out, error) && out->RequestId == "r" && sink->handed_signed();
      },
      error);
}
BENCHMARK(BM_RunInstances_BuildAndSign)->Arg(kUserDataBytes[0])->Arg(kUserDataBytes[1]);

// The call alone, input built once.
void BM_RunInstances_Call(benchmark::State& state) {
  const RunInstancesInput in = FullRequest(UserDataScript(UserDataBytes(state)));
  const Client client = ClientOver(std::make_shared<CannedHttp>(RunInstancesAnswer()));
  std::string error;
  RunSteps(
      state,
      [&] {
        auto out = client.RunInstances(Ctx(), &in);
        return Ok(out, error) && out->InstancesSet && out->InstancesSet->size() == 1;
      },
      error);
}
BENCHMARK(BM_RunInstances_Call)->Arg(kUserDataBytes[0])->Arg(kUserDataBytes[1]);

// The pipeline around an operation that carries almost nothing: the fixed cost of any call
// (options copy, stack assembly, retry, signing of a short form, answer decoding).
void BM_RunInstances_CallMinimal(benchmark::State& state) {
  RunInstancesInput in;
  in.ImageId = "12345";
  const Client client = ClientOver(std::make_shared<CannedHttp>(
      R"(<RunInstancesResponse><requestId>r</requestId></RunInstancesResponse>)"));
  std::string error;
  RunSteps(
      state,
      [&] {
        auto out = client.RunInstances(Ctx(), &in);
        return Ok(out, error) && out->RequestId == "r";
      },
      error);
}
BENCHMARK(BM_RunInstances_CallMinimal);

void BM_RunInstances_BuildInput(benchmark::State& state) {
  const std::string user_data = UserDataScript(UserDataBytes(state));
  RunSteps(
      state,
      [&] {
        RunInstancesInput in = FullRequest(user_data);
        benchmark::DoNotOptimize(in);
        return true;
      },
      "");
}
BENCHMARK(BM_RunInstances_BuildInput)->Arg(kUserDataBytes[0])->Arg(kUserDataBytes[1]);

// The built-in signer outside the pipeline.
struct Signing {
  const sdk::signer::v2::Signer signer;
  const sdk::Credentials creds = BenchCredentials();
  std::string error;

  bool Sign(const sdk::HttpRequest& req) {
    auto signed_req = signer.Sign(Ctx(), creds, req, {});
    return Ok(signed_req, error) && !signed_req->Body.empty();
  }
};

// Form encoding and signing alone, outside the pipeline.
void BM_RunInstances_EncodeAndSign(benchmark::State& state) {
  const RunInstancesInput in = FullRequest(UserDataScript(UserDataBytes(state)));
  Signing signing;
  RunSteps(
      state, [&] { return signing.Sign(UnsignedRequest(EncodeBody(in))); }, signing.error);
}
BENCHMARK(BM_RunInstances_EncodeAndSign)->Arg(kUserDataBytes[0])->Arg(kUserDataBytes[1]);

void BM_RunInstances_EncodeOnly(benchmark::State& state) {
  const RunInstancesInput in = FullRequest(UserDataScript(UserDataBytes(state)));
  RunSteps(
      state,
      [&] {
        std::string body = EncodeBody(in);
        benchmark::DoNotOptimize(body);
        return !body.empty();
      },
      "empty body");
}
BENCHMARK(BM_RunInstances_EncodeOnly)->Arg(kUserDataBytes[0])->Arg(kUserDataBytes[1]);

void BM_RunInstances_SignOnly(benchmark::State& state) {
  const sdk::HttpRequest req =
      UnsignedRequest(EncodeBody(FullRequest(UserDataScript(UserDataBytes(state)))));
  Signing signing;
  RunSteps(
      state, [&] { return signing.Sign(req); }, signing.error);
}
BENCHMARK(BM_RunInstances_SignOnly)->Arg(kUserDataBytes[0])->Arg(kUserDataBytes[1]);

}  // namespace
}  // namespace skelvane::bench
