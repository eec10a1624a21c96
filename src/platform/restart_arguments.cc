#include "platform/folder_access.h"

namespace actualiza {

std::vector<std::string> RestartArguments(const RestartRequest& request) {
  std::vector<std::string> arguments = {kRestartedForFolderArgument, request.folder};
  if (request.previous_version_accepted) arguments.push_back(kPreviousVersionAcceptedArgument);
  return arguments;
}

std::optional<RestartRequest> ParseRestartArguments(const std::vector<std::string>& arguments) {
  if (arguments.size() < 2 || arguments.size() > 3) return std::nullopt;
  if (arguments[0] != kRestartedForFolderArgument || arguments[1].empty()) return std::nullopt;
  RestartRequest request{arguments[1]};
  if (arguments.size() == 3) {
    if (arguments[2] != kPreviousVersionAcceptedArgument) return std::nullopt;
    request.previous_version_accepted = true;
  }
  return request;
}

}  // namespace actualiza
