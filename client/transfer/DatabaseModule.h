// The task table: every transfer task in T_Grellin of VorUzur.sqlite, so that
// unfinished and finished transfers survive a restart. One writer thread
// applies the requests in batches; LoadTasks reads on the caller's thread.
#pragma once

#include "client/transfer/LockedPacketQueue.h"
#include "common/ThreadBases.h"
#include "platform/grellin/Grellin.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CppSQLite3DB;

using PacketList = std::vector<std::shared_ptr<CGrellinPacket>>;

class CDatabaseModule : public CBaseSingleThread
{
public:
    // The process-wide table, in the mail database of the data folder.
    static std::shared_ptr<CDatabaseModule>& GetInstance();

    // A table in the given database file (UTF-8 path).
    explicit CDatabaseModule(const std::string& databasePath);
    ~CDatabaseModule() override;

    void DoTask() override;
    void GetName() override;

    // False once the module stops.
    bool PushRequest(const std::shared_ptr<CGrellinDBPacket>& request);
    void RequestDeleteTask(const std::shared_ptr<CGrellinPacket>& packet);
    // Every stored row as a paused packet, on a connection of its own.
    void LoadTasks(PacketList& tasks);

    // Receives the rows of a load-all request, on the table thread.
    void RegisterTaskCenter(std::function<void(PacketList&)> addRows);

    const std::string& Path() const { return m_strPath; }

    // Column names of T_Grellin, in their stored order.
    static const char* const kColumns[23];

private:
    void WriteBatch();
    void RunInsert(const std::shared_ptr<CGrellinPacket>& p, bool unlessFileIdExists);
    void RunUpdate(const std::shared_ptr<CGrellinDBPacket>& request);
    void RunDelete(const std::shared_ptr<CGrellinPacket>& p);
    void LoadTasksToWindow();

    std::string m_strPath;
    std::shared_ptr<CppSQLite3DB> m_db;
    LockedPacketQueue<CGrellinDBPacket> m_queue;
    std::atomic<bool> m_bEnabled{true};
    int m_nBatchCount = 0;
    std::mutex m_centerLock;
    std::function<void(PacketList&)> m_addRows;
    std::vector<std::shared_ptr<CGrellinDBPacket>> m_inserts, m_insertsUnlessExists, m_updates, m_deletes;
};

// Reads one row of "select * from T_Grellin" into a paused packet; false for a
// row with NULL in any of columns 0 to 20.
class CppSQLite3Query;
bool ReadTaskRow(CppSQLite3Query& row, std::shared_ptr<CGrellinPacket>& packet);
