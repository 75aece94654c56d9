// Two MD5 digests of the same bytes at once: the whole file's and the
// current chunk's. One MD5 is a single chain of dependent steps, so a second
// chain interleaved with it comes almost free on a superscalar processor:
// both digests cost about one, on one thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

// Both digests advance in lockstep: Add sends every 64-byte block to the two states together, and
// one buffer holds the bytes that do not yet fill a block. Because that buffer is shared, a chunk
// that ended inside a block would leave its last bytes to be counted in the next chunk too; a
// 2097152-byte chunk is exactly 32768 blocks, so nothing is held at its end.
class Md5Pair
{
public:
    Md5Pair() { Reset(m_whole), Reset(m_chunk); }

    // How the input is cut into calls does not change the digests. For example, 100 bytes compress
    // one block and hold 36; 50 more fill that block with 28, compress it and hold 22.
    void Add(const void* data, size_t n)
    {
        const unsigned char* p = static_cast<const unsigned char*>(data);
        m_wholeBytes += n;
        m_chunkBytes += n;
        if (m_held) {
            const size_t take = std::min(n, sizeof m_block - m_held);
            memcpy(m_block + m_held, p, take);
            m_held += take, p += take, n -= take;
            // All input is used up here. Falling through would set m_held to the remaining n,
            // which is 0, and lose the held bytes.
            if (m_held < sizeof m_block)
                return;
            Compress(m_whole, m_chunk, m_block);
            m_held = 0;
        }
        // Full blocks are read straight from the caller's memory, with no copy and no alignment
        // needed, since Compress loads byte by byte.
        for (; n >= 64; p += 64, n -= 64)
            Compress(m_whole, m_chunk, p);
        memcpy(m_block, p, n);
        m_held = n;
    }

    // The chunk's digest; the next chunk starts here. A chunk ends on a
    // 64-byte boundary of the whole, or where the whole ends.
    std::string ChunkHex()
    {
        // The digest has to be taken before the state and the byte count are reset; the whole
        // file's state and count are left alone.
        std::string hex = Final(m_chunk, m_chunkBytes);
        Reset(m_chunk);
        m_chunkBytes = 0;
        return hex;
    }

    // Can be asked for at any point, and more bytes may be added afterwards. With no bytes added
    // it gives the MD5 of empty input.
    std::string WholeHex() const { return Final(m_whole, m_wholeBytes); }

private:
    static void Reset(uint32_t* s)
    {
        s[0] = 0x67452301u, s[1] = 0xefcdab89u, s[2] = 0x98badcfeu, s[3] = 0x10325476u;
    }
    // s must lie in 1 to 31, because a shift by 32 is undefined; the steps use 4 to 23.
    static uint32_t Rotl(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

    // Pads a copy of the held bytes; the running state stays as it is.
    std::string Final(const uint32_t* state, uint64_t bytes) const
    {
        // Compress always advances two states, so spare takes the second result. Passing s twice
        // would add each block's result into it twice.
        uint32_t s[4], spare[4];
        memcpy(s, state, sizeof s);
        unsigned char tail[128] = {};
        memcpy(tail, m_block, m_held);
        tail[m_held] = 0x80;
        // The 0x80 marker and the 8-byte length need 9 bytes after the held ones: 55 held bytes
        // fit one block exactly, 56 need a second.
        const size_t blocks = m_held < 56 ? 1 : 2;
        const uint64_t bits = bytes * 8;
        // The length in bits goes in the last 8 bytes, low byte first: 3 bytes of input are 24
        // bits, so 0x18 comes first and zeros follow.
        for (int i = 0; i < 8; ++i)
            tail[blocks * 64 - 8 + i] = static_cast<unsigned char>(bits >> (8 * i));
        for (size_t b = 0; b < blocks; ++b) {
            memcpy(spare, s, sizeof spare);
            Compress(s, spare, tail + 64 * b);
        }
        std::string hex;
        // Each state word is printed low byte first, so 0xd98c1dd4 becomes "d41d8cd9".
        for (uint32_t w : s)
            for (int i = 0; i < 4; ++i) {
                const unsigned v = (w >> (8 * i)) & 0xFF;
                hex += "0123456789abcdef"[v >> 4], hex += "0123456789abcdef"[v & 15];
            }
        return hex;
    }

#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
// The two terms never have a set bit in common, so the sum equals their OR.
#define MD5_G(x, y, z) (((x) & (z)) + ((y) & ~(z)))
#define MD5_H(x, y, z) ((x) ^ ((y) ^ (z)))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
// The message word and constant go in before the function is known, which
// shortens each step's chain.
#define MD5_STEP(f, a, b, c, d, x, t, s)                                                                   \
    a##0 += (x) + (t);                                                                                     \
    a##1 += (x) + (t);                                                                                     \
    a##0 += MD5_##f(b##0, c##0, d##0);                                                                     \
    a##1 += MD5_##f(b##1, c##1, d##1);                                                                     \
    a##0 = Rotl(a##0, s) + b##0;                                                                           \
    a##1 = Rotl(a##1, s) + b##1

    // One 64-byte block into both states.
    static void Compress(uint32_t* s0, uint32_t* s1, const unsigned char* block)
    {
        uint32_t m[16];
        // Words are built low byte first whatever the host's byte order; the casts keep the shift
        // by 24 out of signed arithmetic.
        for (int i = 0; i < 16; ++i)
            m[i] = static_cast<uint32_t>(block[4 * i]) | static_cast<uint32_t>(block[4 * i + 1]) << 8 |
                   static_cast<uint32_t>(block[4 * i + 2]) << 16 | static_cast<uint32_t>(block[4 * i + 3]) << 24;
        uint32_t a0 = s0[0], b0 = s0[1], c0 = s0[2], d0 = s0[3];
        uint32_t a1 = s1[0], b1 = s1[1], c1 = s1[2], d1 = s1[3];
        // Each step changes only its first-named register and the next step reads it, so the order
        // is fixed. This round takes the message words in sequence.
        MD5_STEP(F, a, b, c, d, m[0], 0xd76aa478u, 7);
        MD5_STEP(F, d, a, b, c, m[1], 0xe8c7b756u, 12);
        MD5_STEP(F, c, d, a, b, m[2], 0x242070dbu, 17);
        MD5_STEP(F, b, c, d, a, m[3], 0xc1bdceeeu, 22);
        MD5_STEP(F, a, b, c, d, m[4], 0xf57c0fafu, 7);
        MD5_STEP(F, d, a, b, c, m[5], 0x4787c62au, 12);
        MD5_STEP(F, c, d, a, b, m[6], 0xa8304613u, 17);
        MD5_STEP(F, b, c, d, a, m[7], 0xfd469501u, 22);
        MD5_STEP(F, a, b, c, d, m[8], 0x698098d8u, 7);
        MD5_STEP(F, d, a, b, c, m[9], 0x8b44f7afu, 12);
        MD5_STEP(F, c, d, a, b, m[10], 0xffff5bb1u, 17);
        MD5_STEP(F, b, c, d, a, m[11], 0x895cd7beu, 22);
        MD5_STEP(F, a, b, c, d, m[12], 0x6b901122u, 7);
        MD5_STEP(F, d, a, b, c, m[13], 0xfd987193u, 12);
        MD5_STEP(F, c, d, a, b, m[14], 0xa679438eu, 17);
        MD5_STEP(F, b, c, d, a, m[15], 0x49b40821u, 22);
        // Word index moves on by 5 modulo 16, starting at 1.
        MD5_STEP(G, a, b, c, d, m[1], 0xf61e2562u, 5);
        MD5_STEP(G, d, a, b, c, m[6], 0xc040b340u, 9);
        MD5_STEP(G, c, d, a, b, m[11], 0x265e5a51u, 14);
        MD5_STEP(G, b, c, d, a, m[0], 0xe9b6c7aau, 20);
        MD5_STEP(G, a, b, c, d, m[5], 0xd62f105du, 5);
        MD5_STEP(G, d, a, b, c, m[10], 0x02441453u, 9);
        MD5_STEP(G, c, d, a, b, m[15], 0xd8a1e681u, 14);
        MD5_STEP(G, b, c, d, a, m[4], 0xe7d3fbc8u, 20);
        MD5_STEP(G, a, b, c, d, m[9], 0x21e1cde6u, 5);
        MD5_STEP(G, d, a, b, c, m[14], 0xc33707d6u, 9);
        MD5_STEP(G, c, d, a, b, m[3], 0xf4d50d87u, 14);
        MD5_STEP(G, b, c, d, a, m[8], 0x455a14edu, 20);
        MD5_STEP(G, a, b, c, d, m[13], 0xa9e3e905u, 5);
        MD5_STEP(G, d, a, b, c, m[2], 0xfcefa3f8u, 9);
        MD5_STEP(G, c, d, a, b, m[7], 0x676f02d9u, 14);
        MD5_STEP(G, b, c, d, a, m[12], 0x8d2a4c8au, 20);
        // Word index moves on by 3 modulo 16, starting at 5.
        MD5_STEP(H, a, b, c, d, m[5], 0xfffa3942u, 4);
        MD5_STEP(H, d, a, b, c, m[8], 0x8771f681u, 11);
        MD5_STEP(H, c, d, a, b, m[11], 0x6d9d6122u, 16);
        MD5_STEP(H, b, c, d, a, m[14], 0xfde5380cu, 23);
        MD5_STEP(H, a, b, c, d, m[1], 0xa4beea44u, 4);
        MD5_STEP(H, d, a, b, c, m[4], 0x4bdecfa9u, 11);
        MD5_STEP(H, c, d, a, b, m[7], 0xf6bb4b60u, 16);
        MD5_STEP(H, b, c, d, a, m[10], 0xbebfbc70u, 23);
        MD5_STEP(H, a, b, c, d, m[13], 0x289b7ec6u, 4);
        MD5_STEP(H, d, a, b, c, m[0], 0xeaa127fau, 11);
        MD5_STEP(H, c, d, a, b, m[3], 0xd4ef3085u, 16);
        MD5_STEP(H, b, c, d, a, m[6], 0x04881d05u, 23);
        MD5_STEP(H, a, b, c, d, m[9], 0xd9d4d039u, 4);
        MD5_STEP(H, d, a, b, c, m[12], 0xe6db99e5u, 11);
        MD5_STEP(H, c, d, a, b, m[15], 0x1fa27cf8u, 16);
        MD5_STEP(H, b, c, d, a, m[2], 0xc4ac5665u, 23);
        // Word index moves on by 7 modulo 16, starting at 0.
        MD5_STEP(I, a, b, c, d, m[0], 0xf4292244u, 6);
        MD5_STEP(I, d, a, b, c, m[7], 0x432aff97u, 10);
        MD5_STEP(I, c, d, a, b, m[14], 0xab9423a7u, 15);
        MD5_STEP(I, b, c, d, a, m[5], 0xfc93a039u, 21);
        MD5_STEP(I, a, b, c, d, m[12], 0x655b59c3u, 6);
        MD5_STEP(I, d, a, b, c, m[3], 0x8f0ccc92u, 10);
        MD5_STEP(I, c, d, a, b, m[10], 0xffeff47du, 15);
        MD5_STEP(I, b, c, d, a, m[1], 0x85845dd1u, 21);
        MD5_STEP(I, a, b, c, d, m[8], 0x6fa87e4fu, 6);
        MD5_STEP(I, d, a, b, c, m[15], 0xfe2ce6e0u, 10);
        MD5_STEP(I, c, d, a, b, m[6], 0xa3014314u, 15);
        MD5_STEP(I, b, c, d, a, m[13], 0x4e0811a1u, 21);
        MD5_STEP(I, a, b, c, d, m[4], 0xf7537e82u, 6);
        MD5_STEP(I, d, a, b, c, m[11], 0xbd3af235u, 10);
        MD5_STEP(I, c, d, a, b, m[2], 0x2ad7d2bbu, 15);
        MD5_STEP(I, b, c, d, a, m[9], 0xeb86d391u, 21);
        // The block's result is added to the state it started from, which is why the steps work on
        // copies.
        s0[0] += a0, s0[1] += b0, s0[2] += c0, s0[3] += d0;
        s1[0] += a1, s1[1] += b1, s1[2] += c1, s1[3] += d1;
    }
#undef MD5_STEP
#undef MD5_F
#undef MD5_G
#undef MD5_H
#undef MD5_I

    uint32_t m_whole[4], m_chunk[4];
    // Kept apart because each digest's padding carries its own length.
    uint64_t m_wholeBytes = 0, m_chunkBytes = 0;
    unsigned char m_block[64];
    // Between calls this is 0 to 63, and only that many bytes of m_block have meaning.
    size_t m_held = 0;
};
