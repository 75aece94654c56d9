// What the panel and its list worker hand each other, and the messages the
// workers send to the host window (which forwards them to the panel).
#pragma once

#include "platform/dui/WinUser.h"
#include "filestore/WndTamsickMessages.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>


// The kinds of location; children take their parent's kind.
enum LocationKind
{
    kRootLocation = 0,
    kAttachmentCenter = 1,
    kLabelManagement = 2,
    kPersonalFolder = 3,
    kRecycleBin = 4,
    kComputer = 5,
    kDesktop = 6,
    kDrive = 7,
    kSearchResults = 8,
    kAttachmentSearch = 9,
};

// One list row: ten texts whose meaning depends on the location kind.
struct ListRowRecord
{
    std::wstring r[10];
};
typedef std::vector<ListRowRecord*> RowBatch;

enum PacketState
{
    kPacketDone = 0,
    kPacketQueued = 1,
    kPacketRunning = 2,
    kPacketCancelled = 3,
};

class CTmPacketBase
{
public:
    virtual ~CTmPacketBase() = default;
    bool cancel = false;
    int state = kPacketQueued;
    std::mutex lock;
};

class CListUpdatePacket : public CTmPacketBase
{
public:
    int kind = 0;
    std::wstring title;
    std::wstring key;
};

// How far a copy worker's run is; written by the worker, read by its
// progress window.
struct CopyProgress
{
    std::atomic<uint64_t> totalBytes{0};
    std::atomic<uint64_t> doneBytes{0};
    std::atomic<int> totalItems{0};
    std::atomic<int> doneItems{0};
    std::atomic<bool> finished{false};
    std::atomic<bool> stopRequested{false}; // Cancel in the progress window
};

// What a copy worker copies or moves (paste, drop, drag).
class CopyFileInfo : public CTmPacketBase
{
public:
    HWND hostWindow = nullptr;
    // Woken at each step when set (a stale handle is simply no window).
    HWND progressWindow = nullptr;
    CopyProgress progress;
    std::vector<std::wstring> sources;
    std::wstring targetFolder;
    // Files copied under a name of their own (saved attachments): source, target.
    std::vector<std::pair<std::wstring, std::wstring>> renames;
    bool cut = false;
    bool cancelled = false;
};

// The description of one row in the information area.
class CItemStatus
{
public:
    virtual ~CItemStatus() = default;
    std::wstring iconPath;
    std::wstring line1;
    std::wstring line2;
};

struct HistoryEntry
{
    int kind = 0;
    std::wstring title;
    std::wstring key;
};
