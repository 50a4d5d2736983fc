// The PROGNET2 cipher: the byte-wise CFB-128 stream against OpenSSL's own
// CFB-128, its state carried across calls, deciphering, the refused short
// key, and the IV as the first 16 bytes of two connections.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>

#include <chrono>
#include <string>
#include <vector>

#include "TECNOUTutil.h"
#include "deadline_io.h"
#include "logging.h"
#include "sockets.h"
#include "testsupport.h"
#include "unique_fd.h"

using Bytes = std::vector<uint8_t>;

namespace {

// Longer than the 16 bytes that AES-128 takes, so the tests can tell whether the rest of a key has
// an effect.
const std::string kKey = "Kq8#vLm2Tz0pWx5Y-and-what-follows";

// What one set-up gave: both contexts, the IV, the captured log text and the return code. rc
// starts at -1 and iv at zeros, so a success has to come from the call, and an IV left untouched
// can be recognised.
struct Keyed {
    UniqueCipherCtx speaker, listener;
    TecnoutIv iv{};
    std::string output;
    int rc = -1;
};

Keyed keyed(const std::string& key) {
    Keyed k;
    k.output = hvratest::capture_stdout(
        [&] { k.rc = tecnoalarm_cryptographysystem_init(key, k.speaker, k.listener, k.iv); });
    return k;
}

// CFB-128 as OpenSSL computes it in one pass, from the same key and IV.
Bytes openssl_cfb(const std::string& key, const TecnoutIv& iv, const Bytes& plain) {
    // The reference for the code under test. EVP reads exactly 16 bytes from the key pointer for
    // this cipher, so the key passed in must hold at least that many. CFB works as a stream, so
    // the output is as long as the input and no final call is needed for padding.
    const UniqueCipherCtx ctx(EVP_CIPHER_CTX_new());
    Bytes out(plain.size());
    int len = 0;
    EXPECT_EQ(EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_cfb128(), nullptr,
                                 reinterpret_cast<const unsigned char*>(key.data()), iv.data()),
              1);
    EXPECT_EQ(EVP_EncryptUpdate(ctx.get(), out.data(), &len, plain.data(), static_cast<int>(plain.size())), 1);
    EXPECT_EQ(len, static_cast<int>(plain.size()));
    return out;
}

Bytes plain_bytes(size_t n) {
    Bytes b(n);
    // Steps of 7 keep the bytes distinct for the short lengths used here, so a shifted or repeated
    // byte shows up in a comparison.
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(0x30 + i * 7);
    return b;
}

TEST(TecnoutCipher, StreamInStepsEqualsOnePassAndOpenSsl) {
    Keyed k = keyed(kKey);
    ASSERT_EQ(k.rc, 0) << k.output;
    const Bytes plain = plain_bytes(20);

    // The register changes with the bytes ciphered, so it starts as a copy of the IV; k.iv has to
    // stay as it was for the one-pass run, the OpenSSL reference and the listener below.
    TecnoutFeedback steps_register{};
    std::copy(k.iv.begin(), k.iv.end(), steps_register.begin());
    int position = 0;
    Bytes steps = tecnoalarm_cryptographysystem_encrypt(*k.speaker, std::span(plain).first(8), 0, position,
                                                         steps_register);
    EXPECT_EQ(position, 8);
    // The first position is where this call starts, the second receives where it ended. These 12
    // bytes take the 8 left of the first key-stream block, then 4 of a second one.
    const Bytes rest = tecnoalarm_cryptographysystem_encrypt(*k.speaker, std::span(plain).subspan(8), position,
                                                             position, steps_register);
    steps.insert(steps.end(), rest.begin(), rest.end());
    // The position counts key-stream bytes still unused, not those used: after 20 bytes, 32 - 20 =
    // 12. The 8 seen above fits either reading, so this check is the one that tells them apart.
    EXPECT_EQ(position, 12) << "4 key-stream bytes of the second block used";

    TecnoutFeedback one_register{};
    std::copy(k.iv.begin(), k.iv.end(), one_register.begin());
    int one_position = 0;
    const Bytes once = tecnoalarm_cryptographysystem_encrypt(*k.speaker, plain, 0, one_position, one_register);
    EXPECT_EQ(steps, once) << "8 then 12 bytes equal 20 at once";
    // Equal output alone would not show that the next call carries on correctly; the register has
    // to match too, wherever the input was cut.
    EXPECT_EQ(steps_register, one_register);
    EXPECT_EQ(once, openssl_cfb(kKey.substr(0, 16), k.iv, plain)) << "only the first 16 key bytes count";

    // The listener's own context and register, started from the same IV.
    TecnoutFeedback listener_register{};
    std::copy(k.iv.begin(), k.iv.end(), listener_register.begin());
    int listener_position = 0;
    // Cut at 3 bytes, not at 8 as when enciphering: TCP keeps no message bounds, so the receiver
    // cannot count on the sender's cuts.
    Bytes back = tecnoalarm_cryptographysystem_decrypt(*k.listener, std::span(once).first(3), 0, listener_position,
                                                       listener_register);
    const Bytes tail = tecnoalarm_cryptographysystem_decrypt(*k.listener, std::span(once).subspan(3),
                                                             listener_position, listener_position, listener_register);
    back.insert(back.end(), tail.begin(), tail.end());
    EXPECT_EQ(back, plain);
    // CFB feeds back the cipher text in both directions, the bytes sent on one side and the bytes
    // received on the other, so the registers agree after the same 20 bytes.
    EXPECT_EQ(listener_register, one_register) << "both ends keep the same cipher bytes";
    EXPECT_EQ(tecnoalarm_cryptographysystem_cleanup(k.speaker, k.listener), 0);
    EXPECT_FALSE(k.speaker);
    EXPECT_FALSE(k.listener);
}

TEST(TecnoutCipher, SeventeenthByteUsesAFreshBlock) {
    Keyed k = keyed(kKey);
    ASSERT_EQ(k.rc, 0);
    const Bytes plain = plain_bytes(17);
    TecnoutFeedback reg{};
    std::copy(k.iv.begin(), k.iv.end(), reg.begin());
    int position = 0;
    const Bytes first16 =
        tecnoalarm_cryptographysystem_encrypt(*k.speaker, std::span(plain).first(16), 0, position, reg);
    // 16 bytes use up one block exactly, so nothing is left over and the next byte must compute a
    // new one.
    EXPECT_EQ(position, 0);
    EXPECT_EQ(Bytes(reg.begin(), reg.end()), first16) << "the register holds the last 16 cipher bytes";
    // Copied before the next call, which changes the register; the expected key stream comes from
    // this earlier value.
    const TecnoutFeedback before = reg;
    const Bytes seventeenth =
        tecnoalarm_cryptographysystem_encrypt(*k.speaker, std::span(plain).subspan(16), position, position, reg);
    EXPECT_EQ(position, 15);
    const std::span<const uint8_t, 16> key16(reinterpret_cast<const uint8_t*>(kKey.data()), 16);
    // CFB makes its key stream by enciphering the register, which now holds the first 16 cipher
    // bytes. Only the first byte of the new block is used here, which leaves the 15 checked above.
    const AesBlock stream = aes128_block(key16, before, AesDirection::Encrypt);
    ASSERT_EQ(seventeenth.size(), 1u);
    EXPECT_EQ(seventeenth[0], plain[16] ^ stream[0]);
}

TEST(TecnoutCipher, ShortKeyIsRefusedAndNoKeyIsLogged) {
    ghvra_log_level = 3;
    // 15 characters, one short of an AES-128 key.
    Keyed short_key = keyed("0123456789abcde");
    EXPECT_EQ(short_key.rc, -1);
    EXPECT_FALSE(short_key.speaker);
    EXPECT_FALSE(short_key.listener);
    EXPECT_EQ(short_key.iv, TecnoutIv{}) << "the IV is left alone";
    EXPECT_NE(short_key.output.find("TECNOUTutil->tecnoalarm_cryptographysystem_init error: aes_init could not "
                                    "initialize AES cipher"),
              std::string::npos)
        << short_key.output;
    // Looks for the first ten characters, so a line that cut the key short would be caught as
    // well.
    EXPECT_EQ(short_key.output.find("0123456789"), std::string::npos);
    Keyed good = keyed(kKey);
    EXPECT_EQ(good.rc, 0);
    // Searches for the 16 bytes in use rather than the whole string, which a line showing just the
    // effective key would not contain.
    EXPECT_EQ(good.output.find(kKey.substr(0, 16)), std::string::npos) << good.output;
}

TEST(TecnoutCipher, EverySetUpSendsAFreshIvFirst) {
    int port = 0;
    const UniqueFd server(make_internet_socket_randomport(port, 4, "127.0.0.1"));
    ASSERT_TRUE(server);
    std::vector<TecnoutIv> sent;
    // Two rounds with the same key, each with its own connection and set-up, so that their IVs can
    // be compared after the loop.
    for (int connection = 0; connection < 2; ++connection) {
        const UniqueFd client(make_internettcpclient_socket("127.0.0.1", port));
        ASSERT_TRUE(client);
        // The client's connect can finish before this accept, since the kernel queues the
        // connection on the listening socket; that lets one thread play both ends.
        const UniqueFd peer(accept4(server.get(), nullptr, nullptr, SOCK_CLOEXEC));
        ASSERT_TRUE(peer);
        Keyed k = keyed(kKey);
        ASSERT_EQ(k.rc, 0);
        EXPECT_EQ(tecnoalarm_cryptographysystem_authenticate(client.get(), k.iv), 16);
        TecnoutIv received{};
        size_t got = 0;
        const IoDeadline deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // TCP may hand over the 16 bytes in pieces, so this reads until the IV is full. One
        // deadline covers all the rounds, and a closed connection, which reads as 0, ends the
        // test.
        while (got < received.size()) {
            const ssize_t n = recv_before(peer.get(), received.data() + got, received.size() - got, deadline);
            ASSERT_GT(n, 0);
            got += static_cast<size_t>(n);
        }
        EXPECT_EQ(received, k.iv) << "the first 16 bytes of the connection are the IV in clear";
        sent.push_back(received);
    }
    // Two streams under the same key and IV would start with the same key stream, so the XOR of
    // their cipher texts would give the XOR of their plain texts.
    EXPECT_NE(sent[0], sent[1]);

    const std::string out = hvratest::capture_stdout([] {
        // No descriptor is ever -1, so the send fails at once without needing a broken connection.
        EXPECT_LT(tecnoalarm_cryptographysystem_authenticate(-1, TecnoutIv{}), 0);
    });
    EXPECT_NE(out.find("TECNOUTutil->tecnoalarm_cryptographysystem_authenticate send writing request failed with "
                       "error"),
              std::string::npos)
        << out;
}

}  // namespace
