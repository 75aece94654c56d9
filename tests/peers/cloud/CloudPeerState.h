// The peer's state beyond nodes and uploads, shared by its web-API routes
// and its store.
#pragma once

#include "peers/cloud/CloudPeer.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// Delays wait outside the peer's lock, so other requests go on meanwhile.
struct PeerDelays
{
    std::mutex lock;
    std::condition_variable changed;
    std::map<std::string, std::pair<std::chrono::milliseconds, int>> next;
    int waiting = 0;
    unsigned released = 0;
};

struct CloudPeer::WebApi
{
    PeerDelays delays;
    struct Extra
    {
        bool folder = false;
        std::string owner, remark, formerParent;
        int64_t delDate = 0;
        int fileVersion = 1;
    };
    struct Share
    {
        std::string node, from, to;
    };
    struct Department
    {
        std::string id, name;
        std::vector<std::string> members;
        std::string parent;
    };
    struct Event
    {
        std::string id, name, event, by;
        int64_t date;
    };
    std::map<std::string, Extra> extra;
    std::vector<Share> shares;
    std::vector<Department> departments;
    std::vector<Event> events;
    bool refuseEncoded = false;
    struct Link
    {
        std::vector<std::string> nodes;
        std::set<std::string> acls;
        std::chrono::system_clock::time_point expires{}; // epoch: never
        bool closed = false;
        std::string owner; // the account that made it
    };
    std::map<std::string, Link> links; // by code
};

