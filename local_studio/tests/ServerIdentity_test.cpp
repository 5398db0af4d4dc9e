// The stand-ins' own key and certificate: made once into the private folder for its owner, kept across runs,
// made anew whenever what is kept cannot be trusted, and never the test key every copy of the program
// carries.

#include "local_studio/auth/ServerIdentity.h"
#include "local_studio/tests/PrivateFiles.h"

#include "fakes/gateway/TestCertificates.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSslCertificateExtension>
#include <QTemporaryDir>

#include <functional>

namespace velmo::local_studio {
namespace {

QString keyFileIn(const QString& folder) {
    return folder + QStringLiteral("/server-key.pem");
}

// Truncating an existing file keeps its permissions, so an overwritten key stays as private as it
// was and only its contents can cause a rejection. The assertion returns from this helper alone;
// the calling test goes on.
void overwrite(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

TEST(ServerIdentity, TheFirstRunMakesAKeyForTheOwnerAndACertificateFor127001ThatLaterRunsKeep) {
    QTemporaryDir folder;
    const auto made = ownServerIdentity(folder.path());
    ASSERT_TRUE(made);
    EXPECT_FALSE(made->key.isNull());
    EXPECT_EQ(made->key.algorithm(), QSsl::Ec);
    // The mask leaves just the group and other bits, so one of them being set is enough to fail.
    EXPECT_FALSE(QFile::permissions(keyFileIn(folder.path())) & kOthers);
    EXPECT_NE(made->certificate, QSslCertificate(QByteArray(gateway::fake::kServerCertificatePem)));
    // fromPath returns every certificate it finds in the file, so equality with a one-element list
    // also shows that nothing else is stored there.
    EXPECT_EQ(QSslCertificate::fromPath(serverCertificateFile(folder.path())), QList{made->certificate});
    EXPECT_TRUE(made->certificate.isSelfSigned());
    const auto names = made->certificate.subjectAlternativeNames();
    EXPECT_TRUE(names.values(QSsl::IpAddressEntry).contains(QStringLiteral("127.0.0.1")));
    EXPECT_TRUE(names.values(QSsl::DnsEntry).contains(QStringLiteral("localhost")));
    EXPECT_GT(made->certificate.expiryDate(), QDateTime::currentDateTimeUtc().addYears(9));

    // A second call on the same folder plays the later run: it has to return the stored pair, not
    // a new one.
    const auto kept = ownServerIdentity(folder.path());
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->certificate, made->certificate);
    EXPECT_EQ(kept->key, made->key);
}

TEST(ServerIdentity, WhatCannotBeTrustedIsMadeAnew) {
    struct Case {
        const char* name;
        std::function<void(const QString& folder)> spoil;
    };
    const Case cases[] = {
        {"the key readable by others",
         [](const QString& folder) {
             // The key's bytes stay intact here, so its permissions are the one thing that can
             // give it away.
             QFile::setPermissions(keyFileIn(folder),
                                   QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
         }},
        {"the key missing", [](const QString& folder) { QFile::remove(keyFileIn(folder)); }},
        {"the certificate missing",
         [](const QString& folder) { QFile::remove(serverCertificateFile(folder)); }},
        {"a damaged certificate",
         [](const QString& folder) {
             overwrite(serverCertificateFile(folder), "-----BEGIN CERTIFICATE-----\nAA");
         }},
        {"a damaged key", [](const QString& folder) { overwrite(keyFileIn(folder), "not a key"); }},
        {"the key of another identity",
         [](const QString& folder) {
             // The copied key is well formed and keeps the file's permissions; what is wrong is
             // that it does not belong to the certificate beside it.
             QTemporaryDir other;
             ASSERT_TRUE(ownServerIdentity(other.path()));
             overwrite(keyFileIn(folder), contentsOf(keyFileIn(other.path())));
         }},
        {"the built-in test certificate and key",
         [](const QString& folder) {
             overwrite(serverCertificateFile(folder), gateway::fake::kServerCertificatePem);
             overwrite(keyFileIn(folder), gateway::fake::kServerKeyPem);
         }},
    };
    for (const Case& spoiled : cases) {
        SCOPED_TRACE(spoiled.name);
        QTemporaryDir folder;
        const auto before = ownServerIdentity(folder.path());
        ASSERT_TRUE(before);
        spoiled.spoil(folder.path());

        const auto after = ownServerIdentity(folder.path());
        ASSERT_TRUE(after);
        EXPECT_NE(after->certificate, before->certificate);
        // The check above cannot settle the built-in case: the certificate put there already
        // differs from `before`, so keeping it would pass.
        EXPECT_NE(after->certificate, QSslCertificate(QByteArray(gateway::fake::kServerCertificatePem)));
        // In the first case the old key file was readable by others, so writing a new key into it
        // without tightening its permissions would fail here.
        EXPECT_FALSE(QFile::permissions(keyFileIn(folder.path())) & kOthers);
        // What was made anew is what later runs keep.
        const auto kept = ownServerIdentity(folder.path());
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->certificate, after->certificate);
    }
}

TEST(ServerIdentity, AFolderThatCannotBeWrittenGivesNone) {
    // The parent `missing` does not exist either, so writing fails whatever rights the test's user
    // has, which a read-only folder would not ensure for root.
    QTemporaryDir folder;
    EXPECT_FALSE(ownServerIdentity(folder.path() + QStringLiteral("/missing/folder")));
}

}  // namespace
}  // namespace velmo::local_studio
