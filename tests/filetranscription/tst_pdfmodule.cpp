#include "FakePlatform.h"
#include "ModuleProbe.h"
#include "TaskRunner.h"
#include "filetranscription/FileTranscriptionService.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

const char* const withoutModule = "BRINDLEWAVE_TEST_WITHOUT_PDF_MODULE";

QString writeOnePagePdf(const QString& path, const QString& text) {
    QPdfWriter writer(path);
    QPainter painter(&writer);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(24);
    painter.setFont(font);
    painter.drawText(QPointF(500, 1000), text);
    return path;
}

} // namespace

// The PDF library comes with the pdf module, loaded at the first PDF read.
class TestPdfModule : public QObject {
    Q_OBJECT
    std::unique_ptr<FakePlatform> fake;
    QTemporaryDir files;

  private slots:
    void init() { fake = std::make_unique<FakePlatform>(); }
    void cleanup() { fake.reset(); }

    void firstPdfLoadsTheModule() {
        QVERIFY2(!ModuleProbe::isMapped("libpoppler"), "the PDF library is loaded before any PDF is read");
        const QString pdf = writeOnePagePdf(files.filePath(QStringLiteral("one.pdf")), QStringLiteral("Hi"));
        const auto out = runTask(FileTranscriptionService::shared().transcribe(pdf));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        QCOMPARE(*out.value, QStringLiteral("Hi\n"));
        QVERIFY(fake->readLog().contains(QStringLiteral("PDF extracted: 3 chars, 1 pages")));
        QVERIFY(ModuleProbe::isMapped("/modules/libpdf.so"));
        QVERIFY(ModuleProbe::isMapped("libpoppler"));
    }

    // A copy of this test in a folder of its own has no module beside it.
    void missingModuleEndsTheJob() {
        const QByteArray failure = ModuleProbe::failureOfCopyWithoutModules(withoutModule);
        QVERIFY2(failure.isEmpty(), failure.constData());
    }
};

// Run by missingModuleEndsTheJob in the copy without a module: every PDF job
// ends with the same clear error, the reason logged once.
class TestWithoutPdfModule : public QObject {
    Q_OBJECT
    FakePlatform fake;
    QTemporaryDir files;

  private slots:
    void pdfJobsFail() {
        QVERIFY(!QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/modules")).exists());
        const QString pdf = writeOnePagePdf(files.filePath(QStringLiteral("one.pdf")), QStringLiteral("Hi"));
        for (int job = 0; job < 2; ++job) {
            const auto out = runTask(FileTranscriptionService::shared().transcribe(pdf));
            QCOMPARE(out.errorText(), QStringLiteral("PDF reading is not available"));
        }
        QCOMPARE(fake.readLog().count(QStringLiteral("Module pdf not loaded: ")), 1);
        QVERIFY(!fake.readLog().contains(QStringLiteral("PDF extracted")));
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(withoutModule)) {
        TestWithoutPdfModule test;
        return QTest::qExec(&test, argc, argv);
    }
    TestPdfModule test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pdfmodule.moc"
