// Runs the security-center peer on its own: security_center_peer CHECK KEY [seconds]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "peers/security_center/SecurityCenterPeer.h"

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s CHECK_TEXT REPLY_KEY [seconds]\n", argv[0]);
        return 2;
    }
    int seconds = argc > 3 ? std::atoi(argv[3]) : 300;
    SecurityCenterPeer peer(argv[1], argv[2]);
    if (!peer.Start())
        return 1;
    std::printf("%s\n", peer.Server().c_str());
    std::fflush(stdout);
    // Bound in time: a forgotten peer ends by itself.
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    peer.Stop();
    return 0;
}
