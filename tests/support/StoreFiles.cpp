/*
 * Reads and writes JSON store files for tests, lists the copies set aside beside a store file, and
 * adds QTest data rows of files that a store must refuse to load.
 */
#include "StoreFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace StoreFiles {

// A missing or unreadable file reads as empty, the same as an empty one.
QByteArray read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // On failure, QVERIFY and QCOMPARE return from this helper only; the calling test goes on
    // unless it checks QTest::currentTestFailed().
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

QStringList asideFiles(const QString& path) {
    const QFileInfo info(path);
    return QDir(info.absolutePath())
        .entryList({info.fileName() + QStringLiteral(".unreadable-*")}, QDir::Files);
}

void addUnreadableRows(const QByteArray& validFile, const QByteArray& element) {
    QByteArray badUtf8 = validFile;
    // The two bytes go right after the first colon and quote, inside a string value, so validFile
    // is expected to hold one.
    badUtf8.insert(badUtf8.indexOf(":\"") + 2, "\xff\xfe");
    QByteArray big = "[";
    // Repeats element until the text reaches 50 MiB.
    while (big.size() < 50 * 1024 * 1024)
        big += element + ',';
    big.chop(1); // cut off before the closing bracket

    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("truncated") << validFile.left(validFile.size() / 2);
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("not JSON") << QByteArray("hello, world\n");
    QTest::newRow("trailing garbage") << validFile + "]";
    QTest::newRow("top-level object") << QByteArray("{\"entries\":[]}");
    QTest::newRow("top-level string") << QByteArray("\"[]\"");
    QTest::newRow("array of non-objects") << QByteArray("[1,\"two\",null]");
    QTest::newRow("valid element then a number") << "[" + element + ",3]";
    QTest::newRow("invalid UTF-8") << badUtf8;
    QTest::newRow("deeply nested") << QByteArray(100000, '[');
    QTest::newRow("50 MB, cut off") << big;
}

} // namespace StoreFiles
