#include "platform/linux/SecretServiceCipher.h"

#include <gcrypt.h>

#include <cstring>
#include <initializer_list>

namespace {
constexpr int kPrimeBytes = 128; // the 1024-bit group
constexpr int kKeyBytes = 16;    // AES-128
constexpr int kBlockBytes = 16;
constexpr int kHashBytes = 32; // SHA-256
constexpr char kMinimumVersion[] = "1.8.0";
// The second Oakley group (RFC 2409, section 6.2); its generator is 2.
constexpr char kPrimeHex[] =
    "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22"
    "514A08798E3404DDEF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6"
    "F44C42E9A637ED6B0BFF5CB6F406B7EDEE386BFB5A899FA5AE9F24117C4B1FE649286651ECE65381"
    "FFFFFFFFFFFFFFFF";

template <class T, void (*Free)(T)> struct Freer {
    void operator()(T p) const { Free(p); }
};
template <class T, void (*Free)(T)> using Owned = std::unique_ptr<std::remove_pointer_t<T>, Freer<T, Free>>;
// Releasing a number or closing a handle wipes it.
using Number = Owned<gcry_mpi_t, gcry_mpi_release>;
using Digest = Owned<gcry_md_hd_t, gcry_md_close>;
using Cipher = Owned<gcry_cipher_hd_t, gcry_cipher_close>;

void wipe(QByteArray& bytes) {
    if (!bytes.isEmpty()) explicit_bzero(bytes.data(), size_t(bytes.size()));
}

// Bytes of a secret, wiped when they go.
struct Secret {
    explicit Secret(qsizetype size) : bytes(size, '\0') {}
    ~Secret() { wipe(bytes); }
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    unsigned char* data() { return reinterpret_cast<unsigned char*>(bytes.data()); }
    QByteArray bytes;
};

// Sets the library up unless the process has done so already (libsystemd
// and other libraries check for that too), in which case its settings stand.
bool libraryReady() {
    static const bool ready = [] {
        if (gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P))
            return gcry_check_version(kMinimumVersion) != nullptr;
        if (!gcry_check_version(kMinimumVersion)) return false;
        // No locked pool of secure memory: the keys it would guard live in
        // ordinary memory on either side of the cipher, and a full pool ends
        // the process. The library wipes the numbers and contexts it frees anyway.
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        return true;
    }();
    return ready;
}

Number prime() {
    gcry_mpi_t number = nullptr;
    if (gcry_mpi_scan(&number, GCRYMPI_FMT_HEX, kPrimeHex, 0, nullptr)) return nullptr;
    return Number(number);
}

// 2 <= number <= p - 2: only 1 and p - 1 lie in a small subgroup of this
// safe prime, so with the range a public key needs no further check.
bool inGroup(gcry_mpi_t number, gcry_mpi_t prime) {
    const Number largest(gcry_mpi_new(kPrimeBytes * 8));
    gcry_mpi_sub_ui(largest.get(), prime, 2);
    return gcry_mpi_cmp_ui(number, 2) >= 0 && gcry_mpi_cmp(number, largest.get()) <= 0;
}

// `number` big-endian, left-padded to the size of the prime.
bool writePadded(gcry_mpi_t number, unsigned char* to) {
    size_t length = 0;
    if (gcry_mpi_print(GCRYMPI_FMT_USG, nullptr, 0, &length, number) || length > size_t(kPrimeBytes))
        return false;
    std::memset(to, 0, size_t(kPrimeBytes) - length);
    return !gcry_mpi_print(GCRYMPI_FMT_USG, to + kPrimeBytes - length, length, nullptr, number);
}

std::optional<QByteArray> hmacSha256(const QByteArray& key, std::initializer_list<QByteArrayView> parts) {
    gcry_md_hd_t handle = nullptr;
    if (gcry_md_open(&handle, GCRY_MD_SHA256, GCRY_MD_FLAG_HMAC | GCRY_MD_FLAG_SECURE)) return std::nullopt;
    const Digest digest(handle);
    if (gcry_md_setkey(handle, key.constData(), size_t(key.size()))) return std::nullopt;
    for (const QByteArrayView part : parts)
        gcry_md_write(handle, part.data(), size_t(part.size()));
    const unsigned char* mac = gcry_md_read(handle, GCRY_MD_SHA256);
    if (!mac) return std::nullopt;
    return QByteArray(reinterpret_cast<const char*>(mac), kHashBytes);
}

// AES-128-CBC over whole blocks, in place.
bool runBlocks(bool encrypt, const QByteArray& key, const QByteArray& iv, QByteArray& blocks) {
    if (key.size() != kKeyBytes || iv.size() != kBlockBytes || blocks.isEmpty() ||
        blocks.size() % kBlockBytes != 0 || !libraryReady())
        return false;
    gcry_cipher_hd_t handle = nullptr;
    if (gcry_cipher_open(&handle, GCRY_CIPHER_AES128, GCRY_CIPHER_MODE_CBC, GCRY_CIPHER_SECURE)) return false;
    const Cipher cipher(handle);
    auto* data = blocks.data();
    const size_t size = size_t(blocks.size());
    return !gcry_cipher_setkey(handle, key.constData(), size_t(kKeyBytes)) &&
           !gcry_cipher_setiv(handle, iv.constData(), size_t(kBlockBytes)) &&
           !(encrypt ? gcry_cipher_encrypt(handle, data, size, nullptr, 0)
                     : gcry_cipher_decrypt(handle, data, size, nullptr, 0));
}
} // namespace

struct SecretServiceCipher::Keys {
    Number prime;
    Number secret; // the private exponent, a secure number (in the pool when the process keeps one)
};

SecretServiceCipher::SecretServiceCipher() : keys_(std::make_unique<Keys>()) {}

SecretServiceCipher::~SecretServiceCipher() {
    wipe(key_);
}

std::unique_ptr<SecretServiceCipher> SecretServiceCipher::create() {
    if (!libraryReady()) return nullptr;
    std::unique_ptr<SecretServiceCipher> self(new SecretServiceCipher());
    Keys& keys = *self->keys_;
    keys.prime = prime();
    keys.secret.reset(gcry_mpi_snew(kPrimeBytes * 8));
    const Number generator(gcry_mpi_set_ui(nullptr, 2));
    const Number publicKey(gcry_mpi_new(kPrimeBytes * 8));
    if (!keys.prime || !keys.secret || !generator || !publicKey) return nullptr;
    // A uniform exponent from 2 to p - 2 (the prime's top 64 bits are set, so a redraw is rare).
    do
        gcry_mpi_randomize(keys.secret.get(), kPrimeBytes * 8, GCRY_STRONG_RANDOM);
    while (!inGroup(keys.secret.get(), keys.prime.get()));
    gcry_mpi_powm(publicKey.get(), generator.get(), keys.secret.get(), keys.prime.get());
    self->publicKey_ = QByteArray(kPrimeBytes, Qt::Uninitialized);
    if (!writePadded(publicKey.get(), reinterpret_cast<unsigned char*>(self->publicKey_.data())))
        return nullptr;
    return self;
}

bool SecretServiceCipher::agree(const QByteArray& peerPublicKey) {
    if (peerPublicKey.isEmpty() || peerPublicKey.size() > kPrimeBytes) return false;
    gcry_mpi_t scanned = nullptr;
    if (gcry_mpi_scan(&scanned, GCRYMPI_FMT_USG, peerPublicKey.constData(), size_t(peerPublicKey.size()),
                      nullptr))
        return false;
    const Number peer(scanned);
    if (!inGroup(peer.get(), keys_->prime.get())) return false;

    const Number shared(gcry_mpi_snew(kPrimeBytes * 8));
    gcry_mpi_powm(shared.get(), peer.get(), keys_->secret.get(), keys_->prime.get());
    // The shared secret left-padded to the size of the prime, as the other side has it.
    Secret bytes(kPrimeBytes);
    if (!writePadded(shared.get(), bytes.data())) return false;
    auto key = hkdfSha256(bytes.bytes, {}, {}, kKeyBytes);
    if (!key) return false;
    wipe(key_);
    key_ = std::move(*key);
    return true;
}

std::optional<QByteArray> SecretServiceCipher::hkdfSha256(const QByteArray& inputKey, const QByteArray& salt,
                                                          const QByteArray& info, int length) {
    if (length < 1 || length > 255 * kHashBytes || !libraryReady()) return std::nullopt;
    auto extracted = hmacSha256(salt.isEmpty() ? QByteArray(kHashBytes, '\0') : salt, {inputKey});
    if (!extracted) return std::nullopt;
    Secret pseudoRandomKey(0);
    pseudoRandomKey.bytes = std::move(*extracted);
    const int blocks = (length + kHashBytes - 1) / kHashBytes;
    Secret output(qsizetype(blocks) * kHashBytes);
    for (int i = 0; i < blocks; ++i) {
        const char counter = char(i + 1);
        const QByteArrayView previous =
            i == 0 ? QByteArrayView()
                   : QByteArrayView(output.bytes.constData() + qsizetype(i - 1) * kHashBytes, kHashBytes);
        auto block = hmacSha256(pseudoRandomKey.bytes, {previous, info, QByteArrayView(&counter, 1)});
        if (!block) return std::nullopt;
        std::memcpy(output.data() + qsizetype(i) * kHashBytes, block->constData(), size_t(kHashBytes));
        wipe(*block);
    }
    QByteArray key(output.bytes.constData(), length);
    return key;
}

std::optional<QByteArray> SecretServiceCipher::sealBlocks(const QByteArray& key, const QByteArray& iv,
                                                          const QByteArray& plain) {
    const int padding = kBlockBytes - int(plain.size() % kBlockBytes);
    QByteArray blocks(plain.size() + padding, char(padding));
    std::memcpy(blocks.data(), plain.constData(), size_t(plain.size()));
    if (!runBlocks(true, key, iv, blocks)) {
        wipe(blocks);
        return std::nullopt;
    }
    return blocks;
}

std::optional<QByteArray> SecretServiceCipher::openBlocks(const QByteArray& key, const QByteArray& iv,
                                                          const QByteArray& value) {
    QByteArray blocks(value.constData(), value.size()); // a copy of its own, decrypted in place
    if (!runBlocks(false, key, iv, blocks)) {
        wipe(blocks);
        return std::nullopt;
    }
    // The padding is checked in full whatever its first wrong byte.
    const auto* end = reinterpret_cast<const unsigned char*>(blocks.constData() + blocks.size());
    const unsigned padding = end[-1];
    unsigned wrong = unsigned(padding == 0) | unsigned(padding > unsigned(kBlockBytes));
    for (unsigned i = 1; i <= unsigned(kBlockBytes); ++i)
        wrong |= unsigned(i <= padding) & unsigned(end[-int(i)] != padding);
    if (wrong) {
        wipe(blocks);
        return std::nullopt;
    }
    explicit_bzero(blocks.data() + blocks.size() - padding, padding);
    blocks.truncate(blocks.size() - padding);
    return blocks;
}

std::optional<SecretServiceCipher::Sealed> SecretServiceCipher::encrypt(const QByteArray& plain) const {
    if (!ready()) return std::nullopt;
    Sealed sealed{QByteArray(kBlockBytes, Qt::Uninitialized), {}};
    gcry_create_nonce(sealed.iv.data(), size_t(kBlockBytes));
    auto value = sealBlocks(key_, sealed.iv, plain);
    if (!value) return std::nullopt;
    sealed.value = std::move(*value);
    return sealed;
}

std::optional<QByteArray> SecretServiceCipher::decrypt(const QByteArray& iv, const QByteArray& value) const {
    if (!ready()) return std::nullopt;
    return openBlocks(key_, iv, value);
}
