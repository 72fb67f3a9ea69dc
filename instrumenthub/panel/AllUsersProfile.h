#pragma once
// The hub's all-users profile values through the suite's typed profile access.
#include "instrumenthub/core/HubProfile.h"

namespace hub {

class TAllUsersProfile : public IHubProfile {
 public:
  int ReadInt(const std::string& key, int def) override;
  bool ReadBool(const std::string& key, bool def) override;
  void WriteInt(const std::string& key, int value) override;
  void WriteBool(const std::string& key, bool value) override;
};

}  // namespace hub
