// cloud_peer [--store DIR] [--https] [--account name:password]... [--lifetime SECONDS]
//            [--hold-download-after BYTES]
// Runs the cloud peer until its lifetime ends; prints its base address. The
// first download held sends that many bytes and then nothing until the peer
// is killed, so that a kill always lands mid-transfer.
#include "peers/cloud/CloudPeer.h"

#include <cstdio>
#include <cstring>
#include <thread>

int main(int argc, char** argv)
{
    std::string store;
    bool https = false;
    long lifetime = 600;
    std::vector<std::string> accounts;
    long long hold = -1;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--https")
            https = true;
        else if (a == "--store" && i + 1 < argc)
            store = argv[++i];
        else if (a == "--account" && i + 1 < argc)
            accounts.push_back(argv[++i]);
        else if (a == "--lifetime" && i + 1 < argc)
            lifetime = std::strtol(argv[++i], nullptr, 10);
        else if (a == "--hold-download-after" && i + 1 < argc)
            hold = std::strtoll(argv[++i], nullptr, 10);
        else {
            fprintf(
                stderr,
                "usage: cloud_peer [--store DIR] [--https] [--account name:password]... [--lifetime S]"
                " [--hold-download-after BYTES]\n");
            return 2;
        }
    }
    CloudPeer peer(https, store);
    for (const std::string& a : accounts) {
        size_t colon = a.find(':');
        peer.AddUser(a.substr(0, colon), colon == std::string::npos ? std::string() : a.substr(colon + 1));
    }
    if (hold >= 0)
        peer.ScriptFault(CloudPeer::Fault::HoldDownloadAfter, static_cast<uint64_t>(hold));
    if (lifetime <= 0 || !peer.Start(std::chrono::seconds(lifetime)))
        return 1;
    printf("%s\n", peer.BaseUrl().c_str());
    if (https)
        printf("certificate: %s\n", peer.Http().Certificate().derPath.c_str());
    fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(lifetime));
    peer.Stop();
    return 0;
}
