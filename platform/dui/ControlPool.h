// Memory for controls made and freed by the ten thousand (list rows, their
// cells and labels). A fill that replaces thousands of rows spent most of its
// time first touching fresh 4 KiB pages; here the controls come from blocks
// asked for in 2 MiB pages and freed slots serve the next fill. When the last
// pooled control is freed the blocks are marked free for the kernel to take
// back, but stay mapped for the next fill. Any thread may make or free them.
// Sanitizer builds give every control its own block.
#pragma once

#include <cstddef>

namespace DuiLib {

void* TakeControlMemory(size_t bytes);
void GiveControlMemory(void* p, size_t bytes);

// A control of class Base whose memory comes from the pool.
template <class Base>
class Pooled : public Base
{
public:
    using Base::Base;
    static void* operator new(size_t bytes) { return TakeControlMemory(bytes); }
    static void operator delete(void* p, size_t bytes) { GiveControlMemory(p, bytes); }
};

} // namespace DuiLib
