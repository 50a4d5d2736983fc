// AES helpers. The key never leaves this file in any form: nothing here logs
// or prints it, and the bytes the derivation produces are wiped at once.
#include "aes128util.h"


#include <cstdio>
#include <cstdlib>
#include <string>

#include "logging.h"

namespace {

constexpr int kKeyBytes = 16;

// A console trace of the gateway process that calls it: written as the
// logging family writes its console lines, never waiting for the console.
void print_iv(const std::array<unsigned char, 16>& iv) {
    std::string line = "Initialization Vector AES ";
    char hex[4];
    for (const unsigned char b : iv) {
        snprintf(hex, sizeof(hex), "%02X ", b);
        line += hex;
    }
    console_print("%s\n", line.c_str());
}

// The lengths of a failed EVP step count as zero, so that a bad padding block
// shortens the result instead of reporting bytes that were never written.
template <typename Update, typename Final>
std::vector<unsigned char> run_cipher(EVP_CIPHER_CTX& ctx, std::span<const unsigned char> input, Update update,
                                      Final final_step) {
    const int in_len = static_cast<int>(input.size());
    std::vector<unsigned char> out(input.size() + kKeyBytes, 0);
    int update_len = 0;
    if (update(&ctx, out.data(), &update_len, input.data(), in_len) != 1) update_len = 0;
    int final_len = 0;
    if (final_step(&ctx, out.data() + update_len, &final_len) != 1) final_len = 0;
    out.resize(static_cast<size_t>(update_len + final_len));
    return out;
}

}  // namespace

int aes_init(std::span<const unsigned char> key_data, int count, [[maybe_unused]] const unsigned char* unused,
             EVP_CIPHER_CTX& e_ctx, EVP_CIPHER_CTX& d_ctx, std::array<unsigned char, 16>& iv) {
    // The cipher is keyed with the first 16 bytes themselves; a shorter key
    // would have it read past the caller's buffer.
    if (key_data.size() < static_cast<size_t>(kKeyBytes)) {
        error("aes128util->aes_init: Key size is %d bits - should be 128 bits\n",
              static_cast<int>(key_data.size() * 8));
        return -1;
    }
    unsigned char derived_key[EVP_MAX_KEY_LENGTH];
    unsigned char derived_iv[EVP_MAX_IV_LENGTH];
    const int derived = crypto().EVP_BytesToKey(crypto().EVP_aes_128_ecb(), crypto().EVP_sha1(), nullptr, key_data.data(),
                                       static_cast<int>(key_data.size()), count, derived_key, derived_iv);
    crypto().OPENSSL_cleanse(derived_key, sizeof(derived_key));
    if (derived != kKeyBytes) {
        error("aes128util->aes_init: Key size is %d bits - should be 128 bits\n", derived);
        return -1;
    }
    // ECB has no use for an IV; the PROGNET2 link sends these bytes to the panel
    // as the start of its feedback register, so they must be unpredictable.
    std::array<unsigned char, 16> fresh_iv{};
    if (crypto().RAND_bytes(fresh_iv.data(), static_cast<int>(fresh_iv.size())) != 1) {
        error("aes128util->aes_init: no random bytes for the Initialization Vector");
        return -1;
    }
    crypto().EVP_CIPHER_CTX_reset(&e_ctx);
    crypto().EVP_CIPHER_CTX_reset(&d_ctx);
    if (crypto().EVP_EncryptInit_ex(&e_ctx, crypto().EVP_aes_128_ecb(), nullptr, key_data.data(), nullptr) != 1 ||
        crypto().EVP_DecryptInit_ex(&d_ctx, crypto().EVP_aes_128_ecb(), nullptr, key_data.data(), nullptr) != 1) {
        error("aes128util->aes_init: cipher set-up failed");
        crypto().EVP_CIPHER_CTX_reset(&e_ctx);
        crypto().EVP_CIPHER_CTX_reset(&d_ctx);
        return -1;
    }
    iv = fresh_iv;
    print_iv(iv);
    return 0;
}

std::vector<unsigned char> aes_encrypt(EVP_CIPHER_CTX& e_ctx, std::span<const unsigned char> input) {
    crypto().EVP_EncryptInit_ex(&e_ctx, nullptr, nullptr, nullptr, nullptr);
    return run_cipher(e_ctx, input, crypto().EVP_EncryptUpdate, crypto().EVP_EncryptFinal_ex);
}

std::vector<unsigned char> aes_decrypt(EVP_CIPHER_CTX& d_ctx, std::span<const unsigned char> input) {
    crypto().EVP_DecryptInit_ex(&d_ctx, nullptr, nullptr, nullptr, nullptr);
    return run_cipher(d_ctx, input, crypto().EVP_DecryptUpdate, crypto().EVP_DecryptFinal_ex);
}

AesBlock aes128_block(std::span<const uint8_t, 16> key, std::span<const uint8_t, 16> block, AesDirection direction) {
    const UniqueCipherCtx ctx(crypto().EVP_CIPHER_CTX_new());
    AesBlock out{};
    int out_len = 0;
    const int enc = direction == AesDirection::Encrypt ? 1 : 0;
    if (!ctx || crypto().EVP_CipherInit_ex(ctx.get(), crypto().EVP_aes_128_ecb(), nullptr, key.data(), nullptr, enc) != 1 ||
        crypto().EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
        crypto().EVP_CipherUpdate(ctx.get(), out.data(), &out_len, block.data(), static_cast<int>(block.size())) != 1 ||
        out_len != static_cast<int>(out.size())) {
        critic("aes128util->aes128_block: the cipher could not be set up");
        abort();
    }
    return out;
}
