// An owned, zero-filled byte buffer.
#pragma once

class CBuffer
{
public:
    explicit CBuffer(unsigned size = 0);
    virtual ~CBuffer();
    CBuffer(const CBuffer&) = delete;
    CBuffer& operator=(const CBuffer&) = delete;

    // 0 frees the block. Otherwise a new zero-filled block replaces the old
    // one; when it cannot be had the old block stays and the result is false.
    bool Alloc(unsigned size);
    void Clear();
    void Free();

    char* m_pData = nullptr;
    int m_nCapacity = 0;
    int m_nLength = 0;
};
