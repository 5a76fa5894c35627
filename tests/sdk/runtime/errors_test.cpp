#include "sdk/runtime/errors.h"

#include <gtest/gtest.h>

namespace skelvane::sdk {
namespace errors_test {

TEST(ErrorsTest, ChainsRenderInTheSystemTexts) {
  const Error api = errors::MakeApiError("Client.InvalidParameterNotFound.Instance", "no such");
  struct Case {
    Error err;
    std::string text;
  };
  const std::vector<Case> cases = {
      {Error(OperationError{"computing", "RunInstances"},
             Error(ResponseError{400, "abc", std::nullopt}, api)),
       "operation error computing: RunInstances, https response error StatusCode: 400, "
       "RequestID: abc, api error Client.InvalidParameterNotFound.Instance: no such"},
      {Error(ResponseError{404, "r", std::string("h")}, errors::MakeApiError("", "")),
       "https response error StatusCode: 404, RequestID: r, HostID: h, api error UnknownError: "
       "UnknownError"},
      {Error(SigningError{}, errors::Wrap("failed to retrieve credentials: ",
                                          errors::New("static credentials are empty"))),
       "failed to sign request: failed to retrieve credentials: static credentials are empty"},
      {Error(DeserializationError{"<x>"}), "deserialization failed"},
      {Error(DeserializationError{"<x>"}, errors::New("boom")), "deserialization failed, boom"},
      {Error(SerializationError{}, errors::New("boom")), "serialization failed: boom"},
      {Error(RequestSendError{}, errors::New("refused")), "request send failed, refused"},
      {Error(RequestSendError{}, errors::NotSent(errors::New("refused"))),
       "request send failed, refused"},
      {Error(CanceledError{}, Error(ContextError{Context::Status::kDeadlineExceeded})),
       "canceled, context deadline exceeded"},
      {Error(MaxAttemptsError{3}, errors::New("x")), "exceeded maximum number of attempts, 3, x"},
      {errors::Wrap("failed to resolve service endpoint, ", errors::New("no partitions found")),
       "failed to resolve service endpoint, no partitions found"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.err.message(), c.text);
}

TEST(ErrorsTest, AsLooksThroughTheChainAndKeepsLinksAlive) {
  const ApiError* found = nullptr;
  {
    Error outer(OperationError{"computing", "DescribeInstances"},
                Error(ResponseError{400, "", std::nullopt}, errors::MakeApiError("Code.X", "m")));
    Error copy = outer;  // cheap handle copy sharing the chain
    found = errors::as<ApiError>(copy);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Code, "Code.X");
    EXPECT_NE(errors::as<ResponseError>(outer), nullptr);
    EXPECT_EQ(errors::as<SigningError>(outer), nullptr);
    EXPECT_FALSE(errors::IsCanceled(outer));
  }
  EXPECT_TRUE(errors::IsCanceled(Error(CanceledError{}, errors::New("x"))));
}

TEST(ErrorsTest, InvalidParamsListsEveryEntryWithItsPath) {
  InvalidParamsError copy{"RequestCopyInstance", {}};
  copy.AddMissing("InstanceName");
  InvalidParamsError nic{"ListOfRequestNetworkInterface", {}};
  InvalidParamsError entry{"RequestNetworkInterface", {}};
  entry.AddMissing("NetworkId");
  nic.AddNested("[0]", entry);

  InvalidParamsError top{"CopyInstancesInput", {}};
  top.AddMissing("ImageId");
  top.AddNested("CopyInstance", copy);
  top.AddNested("NetworkInterface", nic);
  EXPECT_EQ(Error(top).message(),
            "3 validation error(s) found.\n"
            "- missing required field, CopyInstancesInput.ImageId.\n"
            "- missing required field, CopyInstancesInput.CopyInstance.InstanceName.\n"
            "- missing required field, CopyInstancesInput.NetworkInterface[0].NetworkId.\n");
}

}  // namespace errors_test
}  // namespace skelvane::sdk
