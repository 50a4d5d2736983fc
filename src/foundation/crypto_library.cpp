// libcrypto loaded at the first use (see crypto_library.h).
#include "crypto_library.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "logging.h"

namespace {

#define HVRA_TEXT_OF(x) #x
#define HVRA_TEXT(x) HVRA_TEXT_OF(x)
const char* library_file = "libcrypto.so." HVRA_TEXT(OPENSSL_SHLIB_VERSION);

[[noreturn]] void unavailable(const char* what) {
    critic("crypto_library->crypto: %s", what);
    abort();
}

template <typename Call>
void take(void* library, Call& call, const char* name) {
    void* found = dlsym(library, name);
    if (found == nullptr) unavailable(dlerror());
    call = reinterpret_cast<Call>(found);
}

CryptoCalls load() {
    // Never closed: the contexts the callers hold belong to it.
    void* library = dlopen(library_file, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) unavailable(dlerror());
    CryptoCalls c{};
#define HVRA_TAKE(name) take(library, c.name, #name)
    HVRA_TAKE(EVP_BytesToKey);
    HVRA_TAKE(EVP_CIPHER_CTX_copy);
    HVRA_TAKE(EVP_CIPHER_CTX_free);
    HVRA_TAKE(EVP_CIPHER_CTX_new);
    HVRA_TAKE(EVP_CIPHER_CTX_reset);
    HVRA_TAKE(EVP_CIPHER_CTX_set_padding);
    HVRA_TAKE(EVP_CipherInit_ex);
    HVRA_TAKE(EVP_CipherUpdate);
    HVRA_TAKE(EVP_DecryptFinal_ex);
    HVRA_TAKE(EVP_DecryptInit_ex);
    HVRA_TAKE(EVP_DecryptUpdate);
    HVRA_TAKE(EVP_EncryptFinal_ex);
    HVRA_TAKE(EVP_EncryptInit_ex);
    HVRA_TAKE(EVP_EncryptUpdate);
    HVRA_TAKE(EVP_aes_128_ecb);
    HVRA_TAKE(EVP_sha1);
    HVRA_TAKE(OPENSSL_cleanse);
    HVRA_TAKE(RAND_bytes);
#undef HVRA_TAKE
    return c;
}

}  // namespace

namespace {

// Loaded once under the lock; read without it after.
std::mutex loading;
CryptoCalls calls{};
std::atomic<bool> loaded{false};

}  // namespace

const CryptoCalls& crypto() {
    if (!loaded.load(std::memory_order_acquire)) {
        const std::lock_guard<std::mutex> hold(loading);
        if (!loaded.load(std::memory_order_relaxed)) {
            calls = load();
            loaded.store(true, std::memory_order_release);
        }
    }
    return calls;
}

void use_crypto_library(const char* file) {
    const std::lock_guard<std::mutex> hold(loading);
    library_file = file;
    loaded.store(false);
}
