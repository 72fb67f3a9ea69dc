#include "Common/service/SendMsg.h"

#include "platform/system/SystemMessage.h"

namespace SendMsg {

int SendNetMessage(const std::string& text) { return platform::sendSystemMessage(text); }

}  // namespace SendMsg
