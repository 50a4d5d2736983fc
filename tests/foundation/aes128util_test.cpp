#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "aes128util.h"
#include "console_run.h"
#include "crc16.h"
#include "crypto_library.h"
#include "testsupport.h"
#include "unique_fd.h"
#include "logging.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes hex(const std::string& text) {
    Bytes out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

TEST(Crc16, ModbusAndArcCheckValues) {
    const std::string check = "123456789";
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(check.data()), check.size());
    EXPECT_EQ(crc_16(bytes), 0x4B37);
    EXPECT_EQ(crc_16(bytes, 0), 0xBB3D);
    // A MODBUS read request as it appears on the wire, CRC low byte first: 84 0A.
    const uint8_t request[] = {0x01, 0x03, 0x00, 0x00, 0x00, 0x01};
    EXPECT_EQ(crc_16(request), 0x0A84);
}

class Aes : public testing::Test {
protected:
    void SetUp() override {
        ghvra_log_level = 3;
        ASSERT_TRUE(e_ && d_);
    }
    void TearDown() override { ghvra_log_level = saved_level_; }
    // Keys the contexts and returns what aes_init printed.
    std::string init(const Bytes& key, int expected_rc = 0) {
        return hvratest::capture_stdout([&] { EXPECT_EQ(aes_init(key, 1, nullptr, *e_, *d_, iv_), expected_rc); });
    }
    UniqueCipherCtx e_{EVP_CIPHER_CTX_new()};
    UniqueCipherCtx d_{EVP_CIPHER_CTX_new()};
    std::array<unsigned char, 16> iv_{};
    const int saved_level_ = ghvra_log_level;
};

// FIPS-197 example: the cipher is keyed with the key bytes themselves, not with
// what the derivation makes of them.
const Bytes kFipsKey = hex("000102030405060708090a0b0c0d0e0f");
const Bytes kFipsPlain = hex("00112233445566778899aabbccddeeff");
const Bytes kFipsCipher = hex("69c4e0d86a7b0430d8cdb78070b4c55a");

TEST_F(Aes, EncryptsWithTheFirstSixteenKeyBytes) {
    for (const Bytes& key : {kFipsKey, [] { Bytes k = kFipsKey; k.insert(k.end(), {1, 2, 3, 4}); return k; }()}) {
        SCOPED_TRACE(key.size());
        init(key);
        const Bytes out = aes_encrypt(*e_, kFipsPlain);
        ASSERT_EQ(out.size(), 32u);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + 16), kFipsCipher);
        EXPECT_EQ(aes_encrypt(*e_, kFipsPlain), out);  // no state carried between calls
    }
}

TEST(Aes128Block, FipsExampleBothWays) {
    const auto block = [](const Bytes& b) { return std::span<const uint8_t, 16>(b.data(), 16); };
    const AesBlock cipher = aes128_block(block(kFipsKey), block(kFipsPlain), AesDirection::Encrypt);
    EXPECT_EQ(Bytes(cipher.begin(), cipher.end()), kFipsCipher);
    const AesBlock plain = aes128_block(block(kFipsKey), block(kFipsCipher), AesDirection::Decrypt);
    EXPECT_EQ(Bytes(plain.begin(), plain.end()), kFipsPlain);
}

// libcrypto is loaded at the first cipher: a box without it ends that
// process with a critic line rather than encipher with nothing.
TEST(Aes128Block, WithoutTheLibraryTheProcessEndsWithACriticLine) {
    const hvratest::ConsoleRun run = hvratest::run_with_console([] {
        // Once with the library, so that the calls are loaded before the
        // name changes: they must be looked up again from the new one.
        const std::array<uint8_t, 16> zero{};
        aes128_block(zero, zero, AesDirection::Encrypt);
        use_crypto_library("libhvra-no-such-crypto.so");
        aes128_block(zero, zero, AesDirection::Encrypt);
    });
    EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGABRT) << hvratest::describe_status(run.status);
    EXPECT_NE(run.console.find("[hvrad] crypto_library->crypto: libhvra-no-such-crypto.so"), std::string::npos)
        << run.console;
}

TEST_F(Aes, RoundTripsWithPaddedSizes) {
    init(kFipsKey);
    const struct {
        size_t in, out;
    } cases[] = {{16, 32}, {17, 32}, {32, 48}, {0, 16}, {1, 16}};
    for (const auto& c : cases) {
        Bytes plain(c.in);
        for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<unsigned char>(i * 7 + 1);
        const Bytes cipher = aes_encrypt(*e_, plain);
        EXPECT_EQ(cipher.size(), c.out) << c.in;
        EXPECT_EQ(aes_decrypt(*d_, cipher), plain) << c.in;
    }
    // Padding that does not check out leaves only what the update step gave.
    const Bytes garbage(32, 0x5A);
    EXPECT_EQ(aes_decrypt(*d_, garbage).size(), 16u);
}

// The IV line is a console trace of the gateway that keys its cipher: a
// console that takes nothing now must not hold the gateway up.
TEST_F(Aes, InitGoesOnWhenTheConsoleIsFull) {
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    UniqueFd far_end(ends[0]);
    UniqueFd console(ends[1]);
    ASSERT_EQ(fcntl(console.get(), F_SETPIPE_SZ, 4096), 4096);
    const std::string fill(4096, 'f');
    ASSERT_EQ(write(console.get(), fill.data(), fill.size()), 4096);
    fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        dup2(console.get(), STDOUT_FILENO);
        _exit(aes_init(kFipsKey, 1, nullptr, *e_, *d_, iv_) == 0 ? 0 : 1);
    }
    const int status = hvratest::wait_for_exit(child, std::chrono::seconds(30));
    if (status == -1) {
        kill(child, SIGKILL);
        hvratest::wait_for_exit(child);
    }
    EXPECT_TRUE(hvratest::exited_with(status, 0)) << "aes_init waited for its console";
}

TEST_F(Aes, InitPrintsAFreshRandomIv) {
    const std::string first = init(kFipsKey);
    const auto iv1 = iv_;
    std::string expected = "Initialization Vector AES ";
    for (unsigned char b : iv1) {
        char two[4];
        snprintf(two, sizeof(two), "%02X ", b);
        expected += two;
    }
    EXPECT_EQ(first, expected + "\n");
    init(kFipsKey);
    EXPECT_NE(iv_, iv1);
}

TEST_F(Aes, ShortKeyIsRefused) {
    iv_.fill(0xAB);
    const std::string out = init(Bytes(8, 1), -1);
    EXPECT_NE(out.find("aes128util->aes_init: Key size is 64 bits - should be 128 bits"), std::string::npos) << out;
    EXPECT_EQ(out.find("Initialization Vector"), std::string::npos);
    for (unsigned char b : iv_) EXPECT_EQ(b, 0xAB);
}

}  // namespace
