// directory_peer [--http] [--domain NAME:LEVELS:FANOUT:PERSONS]... [--user NAME:PASSWORD]... [--lifetime S]
// Runs the directory peer until its lifetime ends; prints its base address.
#include "peers/directory/DirectoryPeer.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

// Turns the command line into generated directories and users, then keeps the peer answering while
// the main thread sleeps. Directories and users are put in before Start, so they are there for the
// first request. The exit code is 2 for a bad argument, 1 when the lifetime is not positive or the
// start fails, and 0 after Stop.
int main(int argc, char** argv)
{
    bool https = true;
    long lifetime = 600;
    std::vector<std::string> domains, users;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--http")
            https = false;
        else if (a == "--domain" && i + 1 < argc)
            domains.push_back(argv[++i]);
        else if (a == "--user" && i + 1 < argc)
            users.push_back(argv[++i]);
        else if (a == "--lifetime" && i + 1 < argc)
            lifetime = std::strtol(argv[++i], nullptr, 10);
        else {
            fprintf(stderr, "usage: directory_peer [--http] [--domain NAME:LEVELS:FANOUT:PERSONS]... "
                            "[--user NAME:PASSWORD]... [--lifetime S]\n");
            return 2;
        }
    }
    DirectoryPeer peer(https);
    if (domains.empty())
        domains = {"a.example.org:4:5:20", "b.example.org:2:5:16"};
    // Each domain gets its own seed in list order, 1 for the first and 2 for the second, so
    // reordering the options changes the seeds.
    unsigned seed = 1;
    for (const std::string& d : domains) {
        std::stringstream in(d);
        std::string name, levels, fan, persons;
        // A field left out stays empty, and atoi turns it into 0.
        std::getline(in, name, ':');
        std::getline(in, levels, ':');
        std::getline(in, fan, ':');
        std::getline(in, persons, ':');
        peer.Generate(name, std::atoi(levels.c_str()), std::atoi(fan.c_str()), std::atoi(persons.c_str()),
                      seed++);
    }
    for (const std::string& u : users) {
        // Only the first colon splits: "ann:x:y" gives the password "x:y".
        size_t colon = u.find(':');
        peer.AddUser(u.substr(0, colon), colon == std::string::npos ? std::string() : u.substr(colon + 1));
    }
    if (lifetime <= 0 || !peer.Start())
        return 1;
    printf("%s\n", peer.BaseUrl().c_str());
    if (https)
        printf("certificate: %s\n", peer.Http().Certificate().derPath.c_str());
    // Output to a pipe is buffered in blocks; without the flush a waiting reader would get the
    // address only at exit.
    fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(lifetime));
    peer.Stop();
    return 0;
}
