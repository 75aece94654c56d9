// Answers of the cloud-disk web service as they come off the wire, through
// every answer record of the cloud library.
#include "cloud/service/CloudAnswers.h"
#include "common/CloudFileInfo.h"
#include "common/JsonBase.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string answer(reinterpret_cast<const char*>(data), size);
    RequestResult envelope;
    envelope.ParseJson(answer);
    std::vector<CCloudFileInfo> nodes;
    ParseFileInfoList(answer, nodes);
    CCloudFileInfo node;
    node.ParseJson(answer);
    ButtonsResult buttons;
    buttons.ParseJson(answer);
    NodePropertyResult property;
    property.ParseJson(answer);
    CCloudFolderProperty folder;
    folder.ParseJson(answer);
    FileVersionListResult versions;
    versions.ParseJson(answer);
    HistoryListResult history;
    history.ParseJson(answer);
    CreateNodeResult link;
    ParseCreateNodeResult(answer, link);
    ParseOrgTree(answer);
    return 0;
}
