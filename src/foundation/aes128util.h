// AES-128 in ECB mode through OpenSSL's EVP interface, for the TECNOUT panel's
// PROGNET2 link: aes_init keys the caller's contexts, aes_encrypt enciphers
// (the link builds its byte feedback on top of single blocks). The contexts
// belong to the caller, who may hold them in a UniqueCipherCtx.
// aes128_block serves the HAI panel's Omni-Link II link, whose key is used as
// it stands and whose blocks are never padded.
#pragma once

#include "crypto_library.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const noexcept { crypto().EVP_CIPHER_CTX_free(ctx); }
};
using UniqueCipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// Keys `e_ctx` for encryption and `d_ctx` for decryption with the first 16
// bytes of `key_data` (the key derivation over all of it with `count` rounds
// only checks the cipher's key size), fills `iv` with 16 random bytes and
// prints them on standard output. 0, or -1 after an error line; on failure
// `iv` is left alone. `unused` is not read; callers pass null.
int aes_init(std::span<const unsigned char> key_data, int count, const unsigned char* unused, EVP_CIPHER_CTX& e_ctx,
             EVP_CIPHER_CTX& d_ctx, std::array<unsigned char, 16>& iv);

// One PKCS#7-padded ECB pass over `input` on a context keyed by aes_init; the
// context is restarted first, so no state carries from one call to the next.
// The output has 16 * (n / 16 + 1) bytes for n input bytes.
std::vector<unsigned char> aes_encrypt(EVP_CIPHER_CTX& e_ctx, std::span<const unsigned char> input);
// The matching decryption; padding that does not check out leaves only the
// bytes of the update step.
std::vector<unsigned char> aes_decrypt(EVP_CIPHER_CTX& d_ctx, std::span<const unsigned char> input);

// One 16-byte block enciphered or deciphered on its own (FIPS-197) under the
// raw 16-byte `key`: no key derivation, no padding, no chaining. Only a
// failed allocation inside OpenSSL can make it fail; that ends the process,
// as every failed allocation of the suite does.
enum class AesDirection { Encrypt, Decrypt };
using AesBlock = std::array<uint8_t, 16>;
AesBlock aes128_block(std::span<const uint8_t, 16> key, std::span<const uint8_t, 16> block, AesDirection direction);
