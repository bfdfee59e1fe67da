#include "platform/linux/SecretServiceCipher.h"

#include <QTest>

#include <optional>

Q_DECLARE_METATYPE(std::optional<QByteArray>)

namespace {
QByteArray hex(const char* digits) {
    return QByteArray::fromHex(digits);
}
QByteArray run(int from, int to) {
    QByteArray bytes;
    for (int b = from; b <= to; ++b)
        bytes += char(b);
    return bytes;
}
// The 1024-bit group's prime.
const QByteArray kPrime =
    hex("FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22"
        "514A08798E3404DDEF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6"
        "F44C42E9A637ED6B0BFF5CB6F406B7EDEE386BFB5A899FA5AE9F24117C4B1FE649286651ECE65381"
        "FFFFFFFFFFFFFFFF");
QByteArray primeMinus(int n) {
    QByteArray bytes = kPrime;
    bytes[bytes.size() - 1] = char(0xFF - n);
    return bytes;
}
// The block cipher's known answers (NIST SP 800-38A, F.2.1), with the padding after them.
const QByteArray kAesKey = hex("2b7e151628aed2a6abf7158809cf4f3c");
const QByteArray kAesIv = hex("000102030405060708090a0b0c0d0e0f");
} // namespace

// The steps of the Secret Service's encrypted session against published
// answers, and an agreement between two sides as the service and we make it.
class TestSecretServiceCipher : public QObject {
    Q_OBJECT

  private slots:
    void hkdfGivesTheRfcAnswers_data() {
        QTest::addColumn<QByteArray>("inputKey");
        QTest::addColumn<QByteArray>("salt");
        QTest::addColumn<QByteArray>("info");
        QTest::addColumn<QByteArray>("expected");
        // RFC 5869, appendix A, test cases 1 to 3.
        QTest::newRow("basic")
            << QByteArray(22, '\x0b') << run(0x00, 0x0c) << run(0xf0, 0xf9)
            << hex("3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208"
                   "d5b887185865");
        QTest::newRow("longer inputs and outputs")
            << run(0x00, 0x4f) << run(0x60, 0xaf) << run(0xb0, 0xff)
            << hex("b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c6"
                   "5e590e09da3275600c2f09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87");
        QTest::newRow("no salt, no info")
            << QByteArray(22, '\x0b') << QByteArray() << QByteArray()
            << hex("8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8");
    }
    void hkdfGivesTheRfcAnswers() {
        QFETCH(QByteArray, inputKey);
        QFETCH(QByteArray, salt);
        QFETCH(QByteArray, info);
        QFETCH(QByteArray, expected);
        QCOMPARE(SecretServiceCipher::hkdfSha256(inputKey, salt, info, int(expected.size())), expected);
        // A shorter key is the start of the longer one.
        QCOMPARE(SecretServiceCipher::hkdfSha256(inputKey, salt, info, 16), expected.left(16));
    }

    void hkdfRefusesLengthsItCannotGive() {
        const QByteArray inputKey(22, '\x0b');
        QCOMPARE(SecretServiceCipher::hkdfSha256(inputKey, {}, {}, 0), std::nullopt);
        QCOMPARE(SecretServiceCipher::hkdfSha256(inputKey, {}, {}, 255 * 32 + 1), std::nullopt);
        QCOMPARE(SecretServiceCipher::hkdfSha256(inputKey, {}, {}, 255 * 32)->size(), 255 * 32);
    }

    void blocksAreSealedAsPublished_data() {
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QByteArray>("sealed");
        QTest::newRow("nothing: one block of padding")
            << QByteArray() << hex("c84af0b613435d5d9182801a9bd9320b");
        QTest::newRow("part of a block") << hex("6bc1bee22e40") << hex("09507965904c737e5fa28d52eb2c05f1");
        QTest::newRow("one block and a block of padding")
            << hex("6bc1bee22e409f96e93d7e117393172a")
            << hex("7649abac8119b246cee98e9b12e9197d8964e0b149c10b7b682e6e39aaeb731c");
        QTest::newRow("two blocks") << hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51")
                                    << hex("7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b25"
                                           "5e21d7100b988ffec32feeafaf2"
                                           "3538");
    }
    void blocksAreSealedAsPublished() {
        QFETCH(QByteArray, plain);
        QFETCH(QByteArray, sealed);
        QCOMPARE(SecretServiceCipher::sealBlocks(kAesKey, kAesIv, plain), sealed);
        QCOMPARE(SecretServiceCipher::openBlocks(kAesKey, kAesIv, sealed), plain);
    }

    void onlyWholeWellPaddedBlocksOpen_data() {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("iv");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<std::optional<QByteArray>>("opened");
        const std::optional<QByteArray> none;
        // Blocks sealed without padding, ending as the row says (the one that differs is the first of three).
        QTest::newRow("padding of 3") << kAesKey << kAesIv << hex("55ddfb4554ff5c2ec6607fb3baa7fccc")
                                      << std::optional(hex("6bc1bee22e409f96e93d7e1173"));
        QTest::newRow("padding of 0") << kAesKey << kAesIv << hex("5ffa18ddb3bcd4025ceb7e1d31df9a4c") << none;
        QTest::newRow("padding past a block")
            << kAesKey << kAesIv << hex("382fda0d4507a3f8c3ebc27403f90584") << none;
        QTest::newRow("padding bytes that differ")
            << kAesKey << kAesIv << hex("b0a64ef543e8eb6b77faf0e1237e6bc0") << none;
        QTest::newRow("not whole blocks")
            << kAesKey << kAesIv << hex("7649abac8119b246cee98e9b12e9197d8964e0b149c10b7b682e6e39aaeb73")
            << none;
        QTest::newRow("nothing") << kAesKey << kAesIv << QByteArray() << none;
        QTest::newRow("a short key") << kAesKey.left(15) << kAesIv << hex("c84af0b613435d5d9182801a9bd9320b")
                                     << none;
        QTest::newRow("a long IV") << kAesKey << kAesIv + '\0' << hex("c84af0b613435d5d9182801a9bd9320b")
                                   << none;
    }
    void onlyWholeWellPaddedBlocksOpen() {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, iv);
        QFETCH(QByteArray, value);
        QFETCH(std::optional<QByteArray>, opened);
        QCOMPARE(SecretServiceCipher::openBlocks(key, iv, value), opened);
    }

    // Each side's secret and the other's public key give one session key.
    void twoSidesAgreeOnOneKey() {
        const auto ours = SecretServiceCipher::create();
        const auto theirs = SecretServiceCipher::create();
        QVERIFY(ours && theirs);
        QCOMPARE(ours->publicKey().size(), 128);
        QVERIFY(ours->publicKey() != theirs->publicKey());
        QVERIFY(!ours->ready());
        QVERIFY(ours->agree(theirs->publicKey()));
        QVERIFY(theirs->agree(ours->publicKey()));
        for (const QByteArray& plain :
             {QByteArray(), QByteArray("gsk-0123456789abcdef"), QByteArray(16, 'k')}) {
            const auto sealed = ours->encrypt(plain);
            QVERIFY(sealed);
            QCOMPARE(sealed->iv.size(), 16);
            QCOMPARE(theirs->decrypt(sealed->iv, sealed->value), plain);
            QVERIFY(sealed->iv != ours->encrypt(plain)->iv); // a fresh IV each
        }
    }

    // With the generator as the other side's key the shared secret is our own
    // public key, so the session key is known: HKDF of it, 128 bytes, no salt, no info.
    void theSessionKeyComesFromThePaddedSharedSecret() {
        const auto ours = SecretServiceCipher::create();
        QVERIFY(ours);
        QVERIFY(ours->agree(QByteArray("\x02", 1)));
        const auto key = SecretServiceCipher::hkdfSha256(ours->publicKey(), {}, {}, 16);
        QVERIFY(key);
        const auto sealed = ours->encrypt("sk-ant-secret");
        QVERIFY(sealed);
        QCOMPARE(SecretServiceCipher::openBlocks(*key, sealed->iv, sealed->value),
                 QByteArray("sk-ant-secret"));
    }

    void onlyKeysOfTheGroupAreAgreedWith_data() {
        QTest::addColumn<QByteArray>("peer");
        QTest::addColumn<bool>("agreed");
        QTest::newRow("nothing") << QByteArray() << false;
        QTest::newRow("0") << QByteArray(1, '\0') << false;
        QTest::newRow("1, padded") << QByteArray(127, '\0') + '\x01' << false;
        QTest::newRow("2") << QByteArray(1, '\x02') << true;
        QTest::newRow("p - 2") << primeMinus(2) << true;
        QTest::newRow("p - 1") << primeMinus(1) << false;
        QTest::newRow("p") << kPrime << false;
        QTest::newRow("longer than the prime") << '\0' + primeMinus(2) << false;
    }
    void onlyKeysOfTheGroupAreAgreedWith() {
        QFETCH(QByteArray, peer);
        QFETCH(bool, agreed);
        const auto ours = SecretServiceCipher::create();
        QVERIFY(ours);
        QCOMPARE(ours->agree(peer), agreed);
        QCOMPARE(ours->ready(), agreed);
    }
};

QTEST_GUILESS_MAIN(TestSecretServiceCipher)
#include "tst_secretservicecipher.moc"
