#include "common/KeptToEnd.h"

#include <mutex>
#include <vector>

namespace kept_to_end_detail {

void Keep(Kept* kept)
{
    static auto* lock = new std::mutex;
    // Never freed: its entries go with the process.
    static auto* all = new std::vector<Kept*>;
    std::lock_guard<std::mutex> hold(*lock);
    all->push_back(kept);
}

} // namespace kept_to_end_detail
