// Answers of the cloud-disk web service as they come off the wire, through
// every answer record of the cloud library; a listing read without the JSON
// library's tree must give the records the tree gives.
#include "cloud/NodeRecordText.h"
#include "cloud/service/CloudAnswers.h"
#include "common/CloudFileInfo.h"
#include "common/JsonBase.h"

#include <json/value.h>

#include <cstdio>
#include <cstdlib>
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
    RequestResult directEnvelope;
    std::vector<CCloudFileInfo> direct;
    if (ReadListingDirectly(answer, directEnvelope, direct)) {
        Json::Value root;
        RequestResult treeEnvelope;
        std::vector<CCloudFileInfo> tree;
        if (ParseJsonText(answer, root)) {
            treeEnvelope.ReadMembers(root);
            ReadFileInfoList(root, tree);
        }
        const std::string a = ListingText(directEnvelope, direct), b = ListingText(treeEnvelope, tree);
        if (a != b) {
            fprintf(stderr, "direct reading:\n%s\ntree reading:\n%s\n", a.c_str(), b.c_str());
            abort();
        }
    }
    // One node at a time, the listing gives what its whole reading gives.
    RequestResult visitedEnvelope, takenEnvelope;
    std::vector<CCloudFileInfo> visited, taken;
    const bool visitedJson = VisitListingAnswer(
        answer, visitedEnvelope, [&](const CCloudFileInfo& n) { visited.push_back(n); }, [&] { visited.clear(); });
    if (visitedJson != ParseListingAnswer(answer, takenEnvelope, taken))
        abort();
    if (visitedJson && takenEnvelope.Succeeded()) {
        const std::string a = ListingText(visitedEnvelope, visited), b = ListingText(takenEnvelope, taken);
        if (a != b) {
            fprintf(stderr, "node at a time:\n%s\nwhole:\n%s\n", a.c_str(), b.c_str());
            abort();
        }
    }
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
