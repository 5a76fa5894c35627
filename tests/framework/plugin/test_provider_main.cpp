// A tiny provider served by the real plugin server: one provider setting, one data source
// that echoes its configuration, no resources. Used by
// the plugin server's process tests and by the end-to-end harness's self-check with Terraform.
// A few type names trigger behaviours the tests need (waiting on the call's Context, throwing).
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "base/stdlog.h"
#include "framework/plugin/log.h"
#include "framework/plugin/serve.h"

namespace {

using namespace skelvane;
using plugin::RpcStatus;

void AddDiag(google::protobuf::RepeatedPtrField<tfplugin5::Diagnostic>* diags,
             const std::string& summary) {
  auto* d = diags->Add();
  d->set_severity(tfplugin5::Diagnostic::WARNING);
  d->set_summary(summary);
}

const char* StatusWord(const Context& ctx) {
  return ctx.Done() ? Context::StatusText(ctx.status()) : "active";
}

// What the special type names do: wait for the call's cancellation, tell the Context's state,
// or throw.
RpcStatus Behave(const Context& ctx, const std::string& type,
                 google::protobuf::RepeatedPtrField<tfplugin5::Diagnostic>* diags) {
  if (type == "test_wait") {
    plugin::Log(plugin::LogLevel::kInfo, "test provider: waiting for cancellation");
    ctx.SleepFor(std::chrono::seconds(60));
    AddDiag(diags, std::string("ended: ") + StatusWord(ctx));
  } else if (type == "test_ctx") {
    AddDiag(diags, std::string("context: ") + StatusWord(ctx));
  } else if (type == "test_throw") {
    throw std::runtime_error("boom");
  }
  return RpcStatus::Ok();
}

class TestProvider final : public plugin::ProviderServer {
 public:
  RpcStatus GetSchema(const Context&, const tfplugin5::GetProviderSchema::Request&,
                      tfplugin5::GetProviderSchema::Response* resp) override {
    auto* block = resp->mutable_provider()->mutable_block();
    auto* attr = block->add_attributes();
    attr->set_name("endpoint");
    attr->set_type("\"string\"");
    attr->set_optional(true);
    attr->set_description("Where the test provider would connect.");

    // One data source that echoes its configuration, so that a plan runs every phase.
    auto* echo = (*resp->mutable_data_source_schemas())["skelvane_echo"].mutable_block();
    auto* input = echo->add_attributes();
    input->set_name("input");
    input->set_type("\"string\"");
    input->set_optional(true);
    return RpcStatus::Ok();
  }
  RpcStatus PrepareProviderConfig(const Context&, const tfplugin5::PrepareProviderConfig::Request&,
                                  tfplugin5::PrepareProviderConfig::Response*) override {
    // Characters that break a naive JSON log line; the host must still parse the record.
    stdlog::Print("[DEBUG] test provider: prepare \"quoted\"\tand\nsecond line");
    plugin::Log(plugin::LogLevel::kWarn, "test provider: plugin-level warning");
    return RpcStatus::Ok();
  }
  RpcStatus ValidateResourceTypeConfig(
      const Context& ctx, const tfplugin5::ValidateResourceTypeConfig::Request& req,
      tfplugin5::ValidateResourceTypeConfig::Response* resp) override {
    return Behave(ctx, req.type_name(), resp->mutable_diagnostics());
  }
  RpcStatus ValidateDataSourceConfig(const Context&,
                                     const tfplugin5::ValidateDataSourceConfig::Request&,
                                     tfplugin5::ValidateDataSourceConfig::Response*) override {
    return RpcStatus::Ok();
  }
  RpcStatus UpgradeResourceState(const Context&, const tfplugin5::UpgradeResourceState::Request&,
                                 tfplugin5::UpgradeResourceState::Response*) override {
    return RpcStatus::Ok();
  }
  RpcStatus Configure(const Context&, const tfplugin5::Configure::Request&,
                      tfplugin5::Configure::Response*) override {
    return RpcStatus::Ok();
  }
  RpcStatus ReadResource(const Context&, const tfplugin5::ReadResource::Request&,
                         tfplugin5::ReadResource::Response*) override {
    return RpcStatus::Ok();
  }
  RpcStatus PlanResourceChange(const Context&, const tfplugin5::PlanResourceChange::Request&,
                               tfplugin5::PlanResourceChange::Response*) override {
    return RpcStatus::Ok();
  }
  // Validation runs on the server's threads, apply on its executor: both behave alike.
  RpcStatus ApplyResourceChange(const Context& ctx,
                                const tfplugin5::ApplyResourceChange::Request& req,
                                tfplugin5::ApplyResourceChange::Response* resp) override {
    return Behave(ctx, req.type_name(), resp->mutable_diagnostics());
  }
  RpcStatus ImportResourceState(const Context&, const tfplugin5::ImportResourceState::Request&,
                                tfplugin5::ImportResourceState::Response*) override {
    return RpcStatus::Ok();
  }
  RpcStatus ReadDataSource(const Context&, const tfplugin5::ReadDataSource::Request& req,
                           tfplugin5::ReadDataSource::Response* resp) override {
    *resp->mutable_state() = req.config();
    return RpcStatus::Ok();
  }
};

}  // namespace

int main() {
  skelvane::plugin::Serve([]() -> std::unique_ptr<plugin::ProviderServer> {
    // Lets the tests see how the server handles a provider that cannot be built.
    if (std::getenv("SKELVANE_TEST_PROVIDER_FAIL")) throw std::runtime_error("no provider today");
    return std::make_unique<TestProvider>();
  });
}
