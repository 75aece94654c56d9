// Stand-in for the outside crypto library that encrypts secure-mail packages
// and encryption-rule texts. One construction serves every algorithm number:
// a deterministic authenticated encryption (a synthetic 8-byte tag from
// HMAC-SHA-256 over the plain bytes, then AES-256-CTR with the tag as the
// nonce), keyed from the key text and the algorithm number, so that a wrong
// key or a wrong algorithm number is detected when decrypting.
//
// Output sizes: encryption writes exactly input length + 8 bytes; decryption
// writes input length - 8 bytes. What it does not do: key management,
// streaming, or any of the outside library's own formats.
#pragma once

class CDrummageDll
{
public:
    // Bytes added by EncryptionMethods; callers size their buffers with it.
    static constexpr int kOverhead = 8;

    CDrummageDll() = default;

    // Encrypts input into output (which holds inputLength + kOverhead bytes).
    // False, with outputLength 0, on a null key or bad arguments.
    bool EncryptionMethods(int algorithm, const char* key, unsigned char* input, int inputLength,
                           unsigned char* output, int& outputLength);

    // Decrypts input into output (which holds inputLength bytes). False, with
    // outputLength 0 and nothing written, when the key, algorithm or bytes do
    // not match what EncryptionMethods produced.
    bool DecryptionMethods(int algorithm, const char* key, unsigned char* input, int inputLength,
                           unsigned char* output, int& outputLength);
};
