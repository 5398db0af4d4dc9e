#include "local_studio/auth/ServerIdentity.h"

#include "local_studio/auth/OwnerOnlyFiles.h"

#include <QDateTime>
#include <QFile>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <array>
#include <memory>
#include <utility>

namespace velmo::local_studio {
namespace {

template <typename T, void (*release)(T*)>
struct Release {
    void operator()(T* object) const { release(object); }
};
template <typename T, void (*release)(T*)>
using Owned = std::unique_ptr<T, Release<T, release>>;

using Key = Owned<EVP_PKEY, EVP_PKEY_free>;
using Certificate = Owned<X509, X509_free>;
using Extension = Owned<X509_EXTENSION, X509_EXTENSION_free>;
using Number = Owned<BIGNUM, BN_free>;
using Memory = Owned<BIO, BIO_free_all>;

// Long enough never to be in the way, short of the year-2050 switch in how certificates write dates.
constexpr long kLifetimeDays = 10 * 365;
// The start of validity lies an hour back, so a clock that runs a little behind still accepts it.
constexpr long kBackdateSeconds = 3600;
// A certificate this close to its end is made anew rather than left to run out while the studio is open.
constexpr qint64 kRenewWithinDays = 30;

// A key file that asks for a pass phrase is damaged here: refuse instead of prompting on the terminal.
int noPassPhrase(char*, int, int, void*) {
    return 0;
}

Memory reading(const QByteArray& bytes) {
    return Memory(BIO_new_mem_buf(bytes.constData(), static_cast<int>(bytes.size())));
}

template <typename Write>
QByteArray pemOf(Write write) {
    Memory memory(BIO_new(BIO_s_mem()));
    if (!memory || write(memory.get()) != 1) {
        return {};
    }
    char* data = nullptr;
    const long size = BIO_get_mem_data(memory.get(), &data);
    return QByteArray(data, static_cast<qsizetype>(size));
}

bool belongTogether(const QByteArray& certificatePem, const QByteArray& keyPem) {
    const Memory certificateText = reading(certificatePem);
    const Memory keyText = reading(keyPem);
    if (!certificateText || !keyText) {
        return false;
    }
    const Certificate certificate(PEM_read_bio_X509(certificateText.get(), nullptr, noPassPhrase, nullptr));
    const Key key(PEM_read_bio_PrivateKey(keyText.get(), nullptr, noPassPhrase, nullptr));
    return certificate && key && X509_check_private_key(certificate.get(), key.get()) == 1;
}

bool addExtension(X509* certificate, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    const Extension extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    return extension && X509_add_ext(certificate, extension.get(), -1) == 1;
}

bool setRandomSerial(X509* certificate) {
    std::array<unsigned char, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        return false;
    }
    bytes[0] &= 0x7f;  // a serial number is positive
    const Number serial(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
    return serial && BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate)) != nullptr;
}

// A new key and its certificate as PEM texts; both empty when OpenSSL could not make them.
std::pair<QByteArray, QByteArray> makeIdentity() {
    const Key key(EVP_EC_gen("P-256"));
    const Certificate certificate(X509_new());
    if (!key || !certificate) {
        return {};
    }
    X509* made = certificate.get();
    X509_NAME* name = X509_get_subject_name(made);
    const bool built =
        X509_set_version(made, X509_VERSION_3) == 1 && setRandomSerial(made) &&
        X509_gmtime_adj(X509_getm_notBefore(made), -kBackdateSeconds) != nullptr &&
        X509_time_adj_ex(X509_getm_notAfter(made), kLifetimeDays, 0, nullptr) != nullptr &&
        X509_set_pubkey(made, key.get()) == 1 &&
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>("Korvandel local studio"), -1, -1,
                                   0) == 1 &&
        X509_set_issuer_name(made, name) == 1 &&
        // No key usage: one without certificate signing would make the certificate no longer its own issuer.
        addExtension(made, NID_basic_constraints, "critical,CA:FALSE") &&
        addExtension(made, NID_ext_key_usage, "serverAuth") &&
        addExtension(made, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost") &&
        // Key identifiers tell this certificate from another of the same name a client trusts too (an earlier
        // run's, or another user's), which the name alone would not.
        addExtension(made, NID_subject_key_identifier, "hash") &&
        addExtension(made, NID_authority_key_identifier, "keyid:always") &&
        X509_sign(made, key.get(), EVP_sha256()) > 0;
    if (!built) {
        return {};
    }
    QByteArray certificatePem = pemOf([&](BIO* out) { return PEM_write_bio_X509(out, made); });
    QByteArray keyPem = pemOf([&](BIO* out) {
        return PEM_write_bio_PrivateKey(out, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    return {std::move(certificatePem), std::move(keyPem)};
}

std::optional<loopback::ServerIdentity> identityOf(const QByteArray& certificatePem,
                                                   const QByteArray& keyPem) {
    loopback::ServerIdentity identity{QSslCertificate(certificatePem, QSsl::Pem),
                                      QSslKey(keyPem, QSsl::Ec, QSsl::Pem, QSsl::PrivateKey)};
    if (identity.certificate.isNull() || identity.key.isNull() || !belongTogether(certificatePem, keyPem)) {
        return std::nullopt;
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (identity.certificate.effectiveDate() > now ||
        identity.certificate.expiryDate() < now.addDays(kRenewWithinDays)) {
        return std::nullopt;
    }
    return identity;
}

QString keyFile(const QString& folder) {
    return folder + QStringLiteral("/server-key.pem");
}

}  // namespace

QString serverCertificateFile(const QString& folder) {
    return folder + QStringLiteral("/server-certificate.pem");
}

std::optional<loopback::ServerIdentity> ownServerIdentity(const QString& folder) {
    QFile certificate(serverCertificateFile(folder));
    QFile key(keyFile(folder));
    if (certificate.open(QIODevice::ReadOnly) && key.open(QIODevice::ReadOnly) && readableByOwnerOnly(key)) {
        if (auto kept = identityOf(certificate.readAll(), key.readAll())) {
            return kept;
        }
    }
    const auto [certificatePem, keyPem] = makeIdentity();
    if (certificatePem.isEmpty() || keyPem.isEmpty() || !writeOwnerOnly(keyFile(folder), keyPem) ||
        !writeOwnerOnly(serverCertificateFile(folder), certificatePem)) {
        return std::nullopt;
    }
    return identityOf(certificatePem, keyPem);
}

}  // namespace velmo::local_studio
