/*
 * Owns one heap block and its capacity; a successful Alloc, Clear or Free puts m_nLength back to
 * 0.
 */
#include "common/Buffer.h"

#include <climits>
#include <cstring>
#include <new>

CBuffer::CBuffer(unsigned size)
{
    Alloc(size);
}

CBuffer::~CBuffer()
{
    Free();
}

bool CBuffer::Alloc(unsigned size)
{
    if (size == 0) {
        Free();
        return true;
    }
    // The capacity is stored as an int, which a larger size would not fit.
    if (size > static_cast<unsigned>(INT_MAX))
        return false;
    char* block = new (std::nothrow) char[size]();
    if (!block)
        return false;
    delete[] m_pData;
    m_pData = block;
    m_nCapacity = static_cast<int>(size);
    m_nLength = 0;
    return true;
}

void CBuffer::Clear()
{
    if (m_pData)
        std::memset(m_pData, 0, m_nCapacity);
    m_nLength = 0;
}

void CBuffer::Free()
{
    delete[] m_pData;
    m_pData = nullptr;
    m_nCapacity = 0;
    m_nLength = 0;
}
