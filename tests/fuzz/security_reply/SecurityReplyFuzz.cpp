// Security-center replies as they come off the wire: the reply document, its
// encrypted or plain content, and the readers of the status, binding,
// configuration and rule commands.
#include <cstddef>
#include <cstdint>
#include <string>

#include "security_client/WardhollowBindingCommands.h"
#include "security_client/WardhollowCommon.h"
#include "security_client/WardhollowRuleCommands.h"
#include "security_client/WardhollowSettings.h"
#include "security_client/WardhollowSignInCommands.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool once = [] {
        WardhollowSettings s;
        s.checkText = "Fz0-Chk-1Ab";
        s.replyKey = "Fuzz-Reply-Key-012345678";
        SetWardhollowSettings(s);
        return true;
    }();
    (void)once;
    std::string reply(reinterpret_cast<const char*>(data), size);
    std::string content;
    ParseReplyXml(reply, content);
    CWardhollowA0201 signIn;
    signIn.ParseReply(reply);
    CWardhollowA0200 status;
    status.ParseReply(reply);
    CWardhollowA0104 binding;
    binding.ParseReply(reply);
    CWardhollowA0602 config;
    config.ParseReply(reply);
    CWardhollowA0705 query;
    query.ParseReply(reply);
    return 0;
}
