#include "FakePlatform.h"
#include "ModuleProbe.h"
#include "TaskRunner.h"
#include "filetranscription/FileTranscriptionService.h"
#include "platform/PdfText.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

const char* const layoutVariable = "BRINDLEWAVE_TEST_PDF_MODULE_LAYOUT";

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

    // A copy of this test in a folder of its own finds the module only where
    // an installed copy keeps it, and refuses a module it cannot take before
    // mapping it.
    void moduleLayouts_data() { ModuleProbe::addLayoutRows(); }
    void moduleLayouts() {
        ModuleProbe::checkLayout(layoutVariable, QStringLiteral("pdf"),
                                 qobject_interface_iid<PdfTextModule*>());
    }
};

// Run by moduleLayouts in the copy: with a module it refuses, every PDF job
// ends with the same clear error, the reason logged once.
class TestPdfModuleLayout : public QObject {
    Q_OBJECT
    FakePlatform fake;
    QTemporaryDir files;

  private slots:
    void pdfJobs() {
        const QString layout = qEnvironmentVariable(layoutVariable);
        const QString pdf = writeOnePagePdf(files.filePath(QStringLiteral("one.pdf")), QStringLiteral("Hi"));
        if (!ModuleProbe::refused(layout)) {
            const auto out = runTask(FileTranscriptionService::shared().transcribe(pdf));
            QVERIFY2(out.ok(), qPrintable(out.errorText()));
            QCOMPARE(*out.value, QStringLiteral("Hi\n"));
            QVERIFY(ModuleProbe::isMapped("/lib/brindlewave/libpdf.so"));
            return;
        }
        for (int job = 0; job < 2; ++job) {
            const auto out = runTask(FileTranscriptionService::shared().transcribe(pdf));
            QCOMPARE(out.errorText(), QStringLiteral("PDF reading is not available"));
        }
        QCOMPARE(fake.readLog().count(QStringLiteral("Module pdf not loaded: ")), 1);
        QVERIFY(!fake.readLog().contains(QStringLiteral("PDF extracted")));
        QVERIFY(!ModuleProbe::isMapped("libpdf.so"));
        QVERIFY(!ModuleProbe::isMapped("libpoppler"));
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(layoutVariable)) {
        TestPdfModuleLayout test;
        return QTest::qExec(&test, argc, argv);
    }
    TestPdfModule test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pdfmodule.moc"
