// Memory that only the process's end gives back. A model of a million mails
// freed node by node at the close keeps the user waiting for nothing: the
// system takes the whole heap back at once. Only for what nothing reads
// any more; it is never destroyed, so it must hold no open file or thread.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace kept_to_end_detail {
struct Kept
{
    virtual ~Kept() = default;
};
// Held from a global list, so leak checkers find it still reachable.
void Keep(Kept* kept);
} // namespace kept_to_end_detail

template <class T>
void KeepToProcessEnd(T&& object)
{
    struct Holder : kept_to_end_detail::Kept
    {
        explicit Holder(T&& o) : value(std::forward<T>(o)) {}
        std::decay_t<T> value;
    };
    kept_to_end_detail::Keep(new Holder(std::forward<T>(object)));
}
