#include "platform/linux/SecretServiceCipher.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/dh.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>

namespace {
constexpr int kPrimeBytes = 128; // the 1024-bit group
constexpr int kKeyBytes = 16;    // AES-128
constexpr int kIvBytes = 16;

template <class T, void (*Free)(T*)> struct Freer {
    void operator()(T* p) const { Free(p); }
};
template <class T, void (*Free)(T*)> using Owned = std::unique_ptr<T, Freer<T, Free>>;
using Key = Owned<EVP_PKEY, EVP_PKEY_free>;
using KeyContext = Owned<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using Number = Owned<BIGNUM, BN_free>;
using CipherContext = Owned<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>;
using ParamBuilder = Owned<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>;
using Params = Owned<OSSL_PARAM, OSSL_PARAM_free>;
using Kdf = Owned<EVP_KDF, EVP_KDF_free>;
using KdfContext = Owned<EVP_KDF_CTX, EVP_KDF_CTX_free>;

// The group (second Oakley group, generator 2), with a public key when one is given.
Key groupKey(const BIGNUM* publicKey) {
    const Number prime(BN_get_rfc2409_prime_1024(nullptr));
    const Number generator(BN_new());
    const ParamBuilder builder(OSSL_PARAM_BLD_new());
    if (!prime || !generator || !builder || !BN_set_word(generator.get(), 2)) return nullptr;
    if (!OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_FFC_P, prime.get()) ||
        !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_FFC_G, generator.get()) ||
        (publicKey && !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, publicKey)))
        return nullptr;
    const Params params(OSSL_PARAM_BLD_to_param(builder.get()));
    const KeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "DH", nullptr));
    EVP_PKEY* key = nullptr;
    if (!params || !context || EVP_PKEY_fromdata_init(context.get()) <= 0 ||
        EVP_PKEY_fromdata(context.get(), &key, publicKey ? EVP_PKEY_PUBLIC_KEY : EVP_PKEY_KEY_PARAMETERS,
                          params.get()) <= 0)
        return nullptr;
    return Key(key);
}

std::optional<QByteArray> cipher(bool encrypt, const QByteArray& key, const QByteArray& iv,
                                 const QByteArray& in) {
    const CipherContext context(EVP_CIPHER_CTX_new());
    const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
    const auto* v = reinterpret_cast<const unsigned char*>(iv.constData());
    if (!context || EVP_CipherInit_ex2(context.get(), EVP_aes_128_cbc(), k, v, encrypt ? 1 : 0, nullptr) <= 0)
        return std::nullopt;
    QByteArray out(in.size() + kIvBytes, Qt::Uninitialized);
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    int written = 0;
    int last = 0;
    if (EVP_CipherUpdate(context.get(), o, &written, reinterpret_cast<const unsigned char*>(in.constData()),
                         int(in.size())) <= 0 ||
        EVP_CipherFinal_ex(context.get(), o + written, &last) <= 0) {
        OPENSSL_cleanse(out.data(), size_t(out.size()));
        return std::nullopt;
    }
    out.truncate(written + last);
    return out;
}
} // namespace

struct SecretServiceCipher::Keys {
    Key pair;
};

SecretServiceCipher::SecretServiceCipher() : keys_(std::make_unique<Keys>()) {}

SecretServiceCipher::~SecretServiceCipher() {
    if (!key_.isEmpty()) OPENSSL_cleanse(key_.data(), size_t(key_.size()));
}

std::unique_ptr<SecretServiceCipher> SecretServiceCipher::create() {
    const Key group = groupKey(nullptr);
    if (!group) return nullptr;
    const KeyContext context(EVP_PKEY_CTX_new_from_pkey(nullptr, group.get(), nullptr));
    EVP_PKEY* pair = nullptr;
    if (!context || EVP_PKEY_keygen_init(context.get()) <= 0 || EVP_PKEY_generate(context.get(), &pair) <= 0)
        return nullptr;
    std::unique_ptr<SecretServiceCipher> self(new SecretServiceCipher());
    self->keys_->pair.reset(pair);
    BIGNUM* number = nullptr;
    if (!EVP_PKEY_get_bn_param(pair, OSSL_PKEY_PARAM_PUB_KEY, &number)) return nullptr;
    const Number publicKey(number);
    self->publicKey_ = QByteArray(kPrimeBytes, Qt::Uninitialized);
    if (BN_bn2binpad(publicKey.get(), reinterpret_cast<unsigned char*>(self->publicKey_.data()),
                     kPrimeBytes) != kPrimeBytes)
        return nullptr;
    return self;
}

bool SecretServiceCipher::agree(const QByteArray& peerPublicKey) {
    if (peerPublicKey.isEmpty() || peerPublicKey.size() > kPrimeBytes) return false;
    const Number number(BN_bin2bn(reinterpret_cast<const unsigned char*>(peerPublicKey.constData()),
                                  int(peerPublicKey.size()), nullptr));
    const Key peer = number ? groupKey(number.get()) : nullptr;
    const KeyContext context(EVP_PKEY_CTX_new_from_pkey(nullptr, keys_->pair.get(), nullptr));
    // The shared secret left-padded to the size of the prime, as the other side has it.
    QByteArray shared(kPrimeBytes, '\0');
    size_t length = size_t(shared.size());
    const bool derived =
        peer && context && EVP_PKEY_derive_init(context.get()) > 0 &&
        EVP_PKEY_CTX_set_dh_pad(context.get(), 1) > 0 &&
        EVP_PKEY_derive_set_peer_ex(context.get(), peer.get(), 1) > 0 &&
        EVP_PKEY_derive(context.get(), reinterpret_cast<unsigned char*>(shared.data()), &length) > 0 &&
        length == size_t(kPrimeBytes);

    QByteArray key(kKeyBytes, '\0');
    bool expanded = false;
    if (derived) {
        const Kdf kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
        const KdfContext kdfContext(kdf ? EVP_KDF_CTX_new(kdf.get()) : nullptr);
        char digest[] = "SHA256";
        const OSSL_PARAM params[] = {
            OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
            OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, shared.data(), size_t(shared.size())),
            OSSL_PARAM_construct_end()};
        expanded =
            kdfContext && EVP_KDF_derive(kdfContext.get(), reinterpret_cast<unsigned char*>(key.data()),
                                         size_t(key.size()), params) > 0;
    }
    OPENSSL_cleanse(shared.data(), size_t(shared.size()));
    if (!expanded) {
        OPENSSL_cleanse(key.data(), size_t(key.size()));
        return false;
    }
    key_ = key;
    return true;
}

std::optional<SecretServiceCipher::Sealed> SecretServiceCipher::encrypt(const QByteArray& plain) const {
    if (!ready()) return std::nullopt;
    Sealed sealed{QByteArray(kIvBytes, Qt::Uninitialized), {}};
    if (RAND_bytes(reinterpret_cast<unsigned char*>(sealed.iv.data()), kIvBytes) <= 0) return std::nullopt;
    const auto value = cipher(true, key_, sealed.iv, plain);
    if (!value) return std::nullopt;
    sealed.value = *value;
    return sealed;
}

std::optional<QByteArray> SecretServiceCipher::decrypt(const QByteArray& iv, const QByteArray& value) const {
    if (!ready() || iv.size() != kIvBytes || value.isEmpty() || value.size() % kIvBytes != 0)
        return std::nullopt;
    return cipher(false, key_, iv, value);
}
