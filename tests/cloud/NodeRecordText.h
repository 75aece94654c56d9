// Every field of node records and answer envelopes as one text, so that two
// readings of one answer can be compared whole and a difference shows where.
#pragma once

#include "common/CloudFileInfo.h"
#include "common/JsonBase.h"

#include <sstream>
#include <string>
#include <vector>

// Writes a record as labelled fields in a fixed order on one stream, so equal records give equal
// texts and the label beside the first mismatch names the field. ListingText puts the answer's
// envelope in front and adds a line for each record. A field that is not written here can differ
// without any comparison noticing, so a new field in the record needs its entry too.
inline std::string NodeRecordText(const CCloudFileInfo& n)
{
    std::ostringstream out;
    // Texts in brackets with their lengths: a NUL or a cut shows.
    auto t = [&](const char* key, const std::string& v) { out << key << '[' << v.size() << ':' << v << "] "; };
    // Widened to long long, so that a narrow integer type prints as a number and not as a
    // character.
    auto i = [&](const char* key, long long v) { out << key << '=' << v << ' '; };
    // The comma operator runs the calls from left to right, which keeps the order fixed. A name of
    // "a b" comes out as name[3:a b].
    t("id", n.id), t("name", n.name), t("parentid", n.parentid), t("type", n.type), t("ownerId", n.ownerId);
    t("owner", n.owner), t("furtherTextA", n.furtherTextA), t("furtherTextB", n.furtherTextB);
    i("version", n.version), i("fileVersion", n.fileVersion), t("creator", n.creator);
    i("createDate", n.createDate), t("createId", n.createId), i("operatorDate", n.operatorDate);
    t("operator", n.operatorName), t("operatorId", n.operatorId), i("recyleFlag", n.recyleFlag);
    t("delId", n.delId), i("delDate", n.delDate), i("furtherIntA", n.furtherIntA);
    t("furtherTextC", n.furtherTextC), t("furtherTextD", n.furtherTextD), t("furtherTextE", n.furtherTextE);
    t("furtherTextF", n.furtherTextF), i("logicSize", n.logicSize), t("furtherTextG", n.furtherTextG);
    i("physicalSize", n.physicalSize), t("furtherTextH", n.furtherTextH), i("furtherIntB", n.furtherIntB);
    i("furtherIntC", n.furtherIntC), i("furtherIntD", n.furtherIntD), i("furtherIntE", n.furtherIntE);
    i("furtherIntF", n.furtherIntF), t("furtherTextI", n.furtherTextI), i("furtherIntG", n.furtherIntG);
    t("viewSize", n.viewSize), t("path", n.path), t("remark", n.remark), i("isValid", n.isValid);
    i("browseNum", n.browseNum), i("downloadNum", n.downloadNum), i("shareNum", n.shareNum);
    t("shareOutUser", n.shareOutUser), t("furtherTextJ", n.furtherTextJ), i("totalNum", n.totalNum);
    i("subFolderNum", n.subFolderNum), i("subFileNum", n.subFileNum), t("furtherTextK", n.furtherTextK);
    t("furtherTextL", n.furtherTextL), t("iconTag", n.iconTag);
    // One entry per word, in list order: an empty list adds nothing, while a single empty word
    // still shows as rh[0:].
    for (const std::string& word : n.rh)
        t("rh", word);
    i("shareAcl", n.attributes.shareAcl), i("shareCloseFlag", n.attributes.shareCloseFlag);
    i("shareExpire", n.attributes.shareExpire), t("attributesText", n.attributes.text), t("rid", n.rid);
    t("furtherTextM", n.furtherTextM), t("furtherTextN", n.furtherTextN), i("furtherIntH", n.furtherIntH);
    i("flags", n.flags), i("nodeRights", n.nodeRights);
    return out.str();
}

// Records keep the order of the vector, so two listings with the same nodes in another order
// differ. With no nodes only the envelope line remains.
inline std::string ListingText(const RequestResult& envelope, const std::vector<CCloudFileInfo>& nodes)
{
    std::string text = "status[" + envelope.status + "] message[" + envelope.message + "] timeout[" +
                       envelope.timeout + "] code[" + envelope.code + "]\n";
    for (const CCloudFileInfo& node : nodes)
        text += NodeRecordText(node) + "\n";
    return text;
}
