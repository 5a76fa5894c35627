// ProviderServer: what a provider implements to be served over plugin protocol 5.
//
// One virtual method per tfplugin5.Provider RPC. The plugin server calls them concurrently
// (Terraform walks its graph in parallel), so implementations must be thread-safe. Each call
// gets a Context that ends when the host sends Stop (every call in flight is cancelled; later
// calls get a fresh Context), when the host shuts the plugin down, or when a deadline the host
// set for the call passes.
//
// The calls that only compute (GetSchema, PrepareProviderConfig, the Validate* calls,
// UpgradeResourceState, PlanResourceChange, MoveResourceState, GetFunctions, GetMetadata, Stop)
// run on the server's polling thread, which reads and answers nothing else meanwhile: they must
// not wait for the cloud or for long (one held for long makes the server start another thread
// to poll, a fallback, not a way to serve). Configure, ReadResource, ApplyResourceChange,
// ImportResourceState, ReadDataSource, the ephemeral resource calls and CallFunction may wait:
// they run on threads of their own, one per call in flight.
//
// Problems with the user's configuration or the cloud belong in the response's diagnostics
// with an Ok status: Terraform shows those to the user. A non-Ok status becomes a gRPC error,
// which Terraform reports as a plugin failure; use it only for "this RPC is not supported" or
// for a broken request the provider cannot answer at all.
#pragma once

#include <string>
#include <utility>

#include "base/context.h"
#include "framework/proto/tfplugin5.pb.h"

namespace skelvane::plugin {

// Outcome of one RPC apart from its response message.
class RpcStatus {
 public:
  enum class Code {
    kOk,
    kUnimplemented,    // Terraform: "Unsupported plugin method"
    kCanceled,         // Terraform: "Request cancelled"
    kInvalidArgument,  // a request the provider cannot decode at all
    kInternal,         // anything else that is not a diagnostic
  };

  RpcStatus() = default;
  static RpcStatus Ok() { return {}; }
  static RpcStatus Unimplemented(std::string message = {}) {
    return RpcStatus(Code::kUnimplemented, std::move(message));
  }
  static RpcStatus Canceled(std::string message = {}) {
    return RpcStatus(Code::kCanceled, std::move(message));
  }
  static RpcStatus InvalidArgument(std::string message) {
    return RpcStatus(Code::kInvalidArgument, std::move(message));
  }
  static RpcStatus Internal(std::string message) {
    return RpcStatus(Code::kInternal, std::move(message));
  }

  bool ok() const { return code_ == Code::kOk; }
  Code code() const { return code_; }
  const std::string& message() const { return message_; }

 private:
  RpcStatus(Code code, std::string message) : code_(code), message_(std::move(message)) {}
  Code code_ = Code::kOk;
  std::string message_;
};

class ProviderServer {
 public:
  virtual ~ProviderServer() = default;

  // Called at the start of every provider process (unless the schema is cached by the host);
  // must not fail: Terraform cannot continue without a provider schema.
  virtual RpcStatus GetSchema(const Context& ctx, const tfplugin5::GetProviderSchema::Request& req,
                              tfplugin5::GetProviderSchema::Response* resp) = 0;

  // Terraform ignores prepared_config; leaving it unset is fine.
  virtual RpcStatus PrepareProviderConfig(const Context& ctx,
                                          const tfplugin5::PrepareProviderConfig::Request& req,
                                          tfplugin5::PrepareProviderConfig::Response* resp) = 0;
  virtual RpcStatus ValidateResourceTypeConfig(
      const Context& ctx, const tfplugin5::ValidateResourceTypeConfig::Request& req,
      tfplugin5::ValidateResourceTypeConfig::Response* resp) = 0;
  virtual RpcStatus ValidateDataSourceConfig(
      const Context& ctx, const tfplugin5::ValidateDataSourceConfig::Request& req,
      tfplugin5::ValidateDataSourceConfig::Response* resp) = 0;
  virtual RpcStatus UpgradeResourceState(const Context& ctx,
                                         const tfplugin5::UpgradeResourceState::Request& req,
                                         tfplugin5::UpgradeResourceState::Response* resp) = 0;
  virtual RpcStatus Configure(const Context& ctx, const tfplugin5::Configure::Request& req,
                              tfplugin5::Configure::Response* resp) = 0;
  virtual RpcStatus ReadResource(const Context& ctx, const tfplugin5::ReadResource::Request& req,
                                 tfplugin5::ReadResource::Response* resp) = 0;
  virtual RpcStatus PlanResourceChange(const Context& ctx,
                                       const tfplugin5::PlanResourceChange::Request& req,
                                       tfplugin5::PlanResourceChange::Response* resp) = 0;
  virtual RpcStatus ApplyResourceChange(const Context& ctx,
                                        const tfplugin5::ApplyResourceChange::Request& req,
                                        tfplugin5::ApplyResourceChange::Response* resp) = 0;
  virtual RpcStatus ImportResourceState(const Context& ctx,
                                        const tfplugin5::ImportResourceState::Request& req,
                                        tfplugin5::ImportResourceState::Response* resp) = 0;
  virtual RpcStatus ReadDataSource(const Context& ctx,
                                   const tfplugin5::ReadDataSource::Request& req,
                                   tfplugin5::ReadDataSource::Response* resp) = 0;

  // Optional RPCs: Terraform 1.11 never calls them, or calls them only for features the provider
  // declares (functions, ephemeral resources, moves across types). The defaults answer the way
  // Terraform tolerates.
  virtual RpcStatus GetMetadata(const Context& ctx,
                                const tfplugin5::GetProviderMetadata::Request& req,
                                tfplugin5::GetProviderMetadata::Response* resp) {
    return RpcStatus::Unimplemented("GetMetadata is not implemented");
  }
  virtual RpcStatus MoveResourceState(const Context& ctx,
                                      const tfplugin5::MoveResourceState::Request& req,
                                      tfplugin5::MoveResourceState::Response* resp) {
    return RpcStatus::Unimplemented("MoveResourceState is not implemented");
  }
  virtual RpcStatus ValidateEphemeralResourceConfig(
      const Context& ctx, const tfplugin5::ValidateEphemeralResourceConfig::Request& req,
      tfplugin5::ValidateEphemeralResourceConfig::Response* resp) {
    return RpcStatus::Unimplemented("ValidateEphemeralResourceConfig is not implemented");
  }
  virtual RpcStatus OpenEphemeralResource(const Context& ctx,
                                          const tfplugin5::OpenEphemeralResource::Request& req,
                                          tfplugin5::OpenEphemeralResource::Response* resp) {
    return RpcStatus::Unimplemented("OpenEphemeralResource is not implemented");
  }
  virtual RpcStatus RenewEphemeralResource(const Context& ctx,
                                           const tfplugin5::RenewEphemeralResource::Request& req,
                                           tfplugin5::RenewEphemeralResource::Response* resp) {
    return RpcStatus::Unimplemented("RenewEphemeralResource is not implemented");
  }
  virtual RpcStatus CloseEphemeralResource(const Context& ctx,
                                           const tfplugin5::CloseEphemeralResource::Request& req,
                                           tfplugin5::CloseEphemeralResource::Response* resp) {
    return RpcStatus::Unimplemented("CloseEphemeralResource is not implemented");
  }
  // No functions: an empty list.
  virtual RpcStatus GetFunctions(const Context& ctx, const tfplugin5::GetFunctions::Request& req,
                                 tfplugin5::GetFunctions::Response* resp) {
    return RpcStatus::Ok();
  }
  virtual RpcStatus CallFunction(const Context& ctx, const tfplugin5::CallFunction::Request& req,
                                 tfplugin5::CallFunction::Response* resp) {
    return RpcStatus::Unimplemented("CallFunction is not implemented");
  }

  // The server has already cancelled the Context of every call in flight when this runs; a
  // provider overrides it only to stop work of its own that no Context reaches. A non-empty
  // resp->Error tells the host that stopping failed.
  virtual RpcStatus Stop(const Context& ctx, const tfplugin5::Stop::Request& req,
                         tfplugin5::Stop::Response* resp) {
    return RpcStatus::Ok();
  }
};

}  // namespace skelvane::plugin
