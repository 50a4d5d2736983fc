// OpenSSL's libcrypto, loaded by the first process that enciphers: the suite
// is one program whose processes mostly never touch a cipher (only the
// TECNOUT and HAI panels' links do), and a libcrypto linked into it would be
// mapped, relocated and partly resident in every one of them. The calls the
// suite makes are looked up once, at the first use in a process (a forked
// child inherits them); a box without the library ends that process with a
// critic line, as a cipher that cannot be set up does.
#pragma once

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

struct CryptoCalls {
    decltype(&::EVP_BytesToKey) EVP_BytesToKey;
    decltype(&::EVP_CIPHER_CTX_copy) EVP_CIPHER_CTX_copy;
    decltype(&::EVP_CIPHER_CTX_free) EVP_CIPHER_CTX_free;
    decltype(&::EVP_CIPHER_CTX_new) EVP_CIPHER_CTX_new;
    decltype(&::EVP_CIPHER_CTX_reset) EVP_CIPHER_CTX_reset;
    decltype(&::EVP_CIPHER_CTX_set_padding) EVP_CIPHER_CTX_set_padding;
    decltype(&::EVP_CipherInit_ex) EVP_CipherInit_ex;
    decltype(&::EVP_CipherUpdate) EVP_CipherUpdate;
    decltype(&::EVP_DecryptFinal_ex) EVP_DecryptFinal_ex;
    decltype(&::EVP_DecryptInit_ex) EVP_DecryptInit_ex;
    decltype(&::EVP_DecryptUpdate) EVP_DecryptUpdate;
    decltype(&::EVP_EncryptFinal_ex) EVP_EncryptFinal_ex;
    decltype(&::EVP_EncryptInit_ex) EVP_EncryptInit_ex;
    decltype(&::EVP_EncryptUpdate) EVP_EncryptUpdate;
    decltype(&::EVP_aes_128_ecb) EVP_aes_128_ecb;
    decltype(&::EVP_sha1) EVP_sha1;
    decltype(&::OPENSSL_cleanse) OPENSSL_cleanse;
    decltype(&::RAND_bytes) RAND_bytes;
};

// The calls, loaded at the first use.
const CryptoCalls& crypto();

// The file the calls are loaded from (libcrypto.so.<its major version>);
// another name, for a test of a box without it: the calls are looked up
// again from it at the next use (contexts made before stay the old one's).
void use_crypto_library(const char* file);
