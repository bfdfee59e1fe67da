#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

// The Secret Service's transfer encryption "dh-ietf1024-sha256-aes128-cbc-pkcs7",
// built on libgcrypt (mapped into the process anyway, through libsystemd): a
// Diffie-Hellman agreement in the 1024-bit MODP group of RFC 2409 (generator 2),
// the AES-128 key taken from the shared secret with HKDF-SHA256 (no salt, empty
// info), values in AES-128-CBC with PKCS#7 padding and a fresh 16-byte IV each.
// Either side of a session uses it alike.
class SecretServiceCipher {
  public:
    static QString algorithm() { return QStringLiteral("dh-ietf1024-sha256-aes128-cbc-pkcs7"); }

    // A fresh key pair; nothing when the library cannot make one.
    static std::unique_ptr<SecretServiceCipher> create();
    ~SecretServiceCipher();
    SecretServiceCipher(const SecretServiceCipher&) = delete;
    SecretServiceCipher& operator=(const SecretServiceCipher&) = delete;

    // Our public key, big-endian.
    QByteArray publicKey() const { return publicKey_; }
    // Derives the session key from the other side's public key (big-endian);
    // false for a key that is not a valid member of the group.
    bool agree(const QByteArray& peerPublicKey);
    bool ready() const { return !key_.isEmpty(); }

    struct Sealed {
        QByteArray iv;
        QByteArray value;
    };
    std::optional<Sealed> encrypt(const QByteArray& plain) const;
    // Nothing for a wrong IV or padding.
    std::optional<QByteArray> decrypt(const QByteArray& iv, const QByteArray& value) const;

    // The steps on their own. HKDF with SHA-256 (RFC 5869): `length` bytes of
    // key from `inputKey`; an empty salt stands for a hash length of zeros.
    // Nothing for a length outside 1 to 255 hashes.
    static std::optional<QByteArray> hkdfSha256(const QByteArray& inputKey, const QByteArray& salt,
                                                const QByteArray& info, int length);
    // AES-128-CBC with PKCS#7 padding. Nothing for a key or IV of the wrong
    // size, or, opening, a value that is not whole blocks or is wrongly padded.
    static std::optional<QByteArray> sealBlocks(const QByteArray& key, const QByteArray& iv,
                                                const QByteArray& plain);
    static std::optional<QByteArray> openBlocks(const QByteArray& key, const QByteArray& iv,
                                                const QByteArray& value);

  private:
    struct Keys;
    SecretServiceCipher();
    std::unique_ptr<Keys> keys_;
    QByteArray publicKey_;
    QByteArray key_;
};
