#include "FakePlatform.h"
#include "PdfTranscripts.h"
#include "TaskRunner.h"
#include "base/ModuleLoader.h"
#include "filetranscription/FileTranscriptionService.h"
#include "platform/PdfText.h"

#include <QHash>
#include <QSet>
#include <QTest>

#include <algorithm>

// Pages where a paragraph's direction is the paragraph's own, not its first
// letter's: English paragraphs, long and short, that begin with a Hebrew or
// an Arabic word; short English paragraphs set against the left edge above
// justified Hebrew ones; Hebrew paragraphs that begin with a Latin name. As
// LibreOffice (Noto, Culmus, KACST and Amiri fonts), a Word document printed
// by LibreOffice, Ghostscript's re-distil, XeLaTeX and LuaLaTeX make them; the
// documents, their sources and the script that remakes them are in
// pdf-paragraphs/.

namespace {

QString fixture(const QString& name) {
    return QFINDTESTDATA(QStringLiteral("pdf-paragraphs/") + name + QStringLiteral(".pdf"));
}

} // namespace

class TestPdfParagraphs : public QObject {
    Q_OBJECT
    std::unique_ptr<FakePlatform> fake;
    PdfTranscripts texts;

    // The lines a user gets from document `name`.
    QStringList transcript(const QString& name) {
        const QString text = texts.of(fixture(name));
        return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    }

  private slots:
    void initTestCase() { fake = std::make_unique<FakePlatform>(); }
    void cleanupTestCase() { fake.reset(); }

    // Lines as written, each a line of its document as the page breaks it.
    void linesReadAsWritten_data() {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("line");
        const auto row = [](const QByteArray& tag, const char* document, const char* line) {
            QTest::newRow(tag.constData()) << QString::fromLatin1(document) << QString::fromUtf8(line);
        };
        const char* const peace =
            "שלום is the Hebrew word for peace, and we use it every day when we meet friends,";
        const char* const hello =
            "مرحبا means hello in Arabic, and people say it often when they meet in the street, at";
        const char* const please = "Please read the chapter called שלום";
        // A right-to-left page (LibreOffice, Noto Sans Hebrew and Noto Naskh
        // Arabic), the same page saved as Word and printed, and its re-distil.
        for (const char* document : {"lo-he-page", "word-he-page", "gs-he-page"}) {
            const QByteArray d(document);
            row(d + ": a long English paragraph that begins with a Hebrew word", document, peace);
            row(d + ": a long English paragraph that begins with an Arabic word", document, hello);
            row(d + ": a short English paragraph set left above justified Hebrew", document, please);
            row(d + ": the same, ending in Hebrew words and a full stop", document,
                "Note: the Hebrew word for book is ספר, and for books ספרים.");
            row(d + ": a short English paragraph that begins with a Hebrew word", document,
                "שלום is the Hebrew word for peace, and we use it every day.");
            row(d + ": a short English paragraph that begins with an Arabic word", document,
                "مرحبا means hello in Arabic, and people say it often.");
            row(d + ": an indented Hebrew paragraph that begins with a Latin name", document,
                "Linux היא מערכת ההפעלה שלנו, והיא מותקנת על כל המחשבים של הצוות, גם אלה");
            // Ghostscript gives the "fi" ligature as two other letters.
            if (d != "gs-he-page")
                row(d + ": an English paragraph that begins and goes on with Hebrew words", document,
                    "ספר is a book and מחברת is a notebook; both words come up in the first lesson of");
        }
        // A left-to-right page with the same kinds of paragraph.
        row("lo-en-page: a long paragraph that begins with a Hebrew word", "lo-en-page", peace);
        row("lo-en-page: a long paragraph that begins with an Arabic word", "lo-en-page", hello);
        row("lo-en-page: a short paragraph set left above justified Hebrew", "lo-en-page", please);
        row("lo-en-page: an indented paragraph that begins with a Hebrew word", "lo-en-page",
            "ספר is a book and מחברת is a notebook; both words come up in the first lesson");
        row("lo-en-page: an indented Hebrew paragraph that begins with a Latin name", "lo-en-page",
            "Linux היא מערכת ההפעלה שלנו, והיא מותקנת על כל המחשבים של הצוות, גם אלה");
        // Culmus's David for Hebrew, Amiri and KACST's book face for Arabic.
        row("lo-david-amiri: a long paragraph that begins with a Hebrew word", "lo-david-amiri", peace);
        row("lo-david-amiri: a long paragraph that begins with an Arabic word", "lo-david-amiri", hello);
        row("lo-david-amiri: a short paragraph set left above justified Hebrew", "lo-david-amiri", please);
        row("lo-david-amiri: a short paragraph that begins with a Hebrew word", "lo-david-amiri",
            "שלום is the Hebrew word for peace, and we use it every day.");
        row("lo-kacst: a long paragraph that begins with an Arabic word", "lo-kacst", hello);
        row("lo-kacst: a short paragraph that begins with an Arabic word", "lo-kacst",
            "مرحبا means hello in Arabic, and people say it often.");
        row("lo-kacst: a short paragraph ending in Hebrew words, above Hebrew", "lo-kacst",
            "Note: the Hebrew word for book is ספר, and for books ספרים.");
        // TeX's pages, drawn in the order they are written.
        row("xe-en-page: a long paragraph that begins with a Hebrew word", "xe-en-page",
            "שלום is the Hebrew word for peace, and we use it every day when");
        row("xe-en-page: a short paragraph set left above Hebrew", "xe-en-page", please);
        row("xe-en-page: a short paragraph that begins with an Arabic word", "xe-en-page",
            "مرحبا means hello in Arabic, and people say it often.");
        row("lua-he-page: a long paragraph that begins with a Hebrew word", "lua-he-page",
            "שלום is the Hebrew word for peace, and we use it every day");
        row("lua-he-page: a short paragraph that begins with an Arabic word", "lua-he-page",
            "مرحبا means hello in Arabic, and people say it often.");
        row("lua-he-page: a short paragraph above Hebrew", "lua-he-page", please);
    }
    void linesReadAsWritten() {
        QFETCH(QString, document);
        QFETCH(QString, line);
        const QStringList lines = transcript(document);
        QVERIFY2(!lines.isEmpty(), "the document gave no text");
        if (lines.contains(line)) return;
        // The line of the text sharing most words with it, to show what it reads as.
        const auto shared = [&](const QString& other) {
            const QStringList wanted = line.split(QLatin1Char(' '));
            const QStringList words = other.split(QLatin1Char(' '));
            return QSet<QString>(wanted.begin(), wanted.end())
                .intersect(QSet<QString>(words.begin(), words.end()))
                .size();
        };
        const QString closest =
            *std::max_element(lines.begin(), lines.end(),
                              [&](const QString& a, const QString& b) { return shared(a) < shared(b); });
        QFAIL(qPrintable(QStringLiteral("reads as: ") + closest));
    }

    // A line of Latin letters alone in these English paragraphs reads as drawn,
    // whatever paragraph it is told to be in.
    void latinLinesReadAsDrawn_data() {
        QTest::addColumn<QString>("document");
        for (const char* name : {"lo-he-page", "lo-en-page", "lo-david-amiri", "lo-kacst", "word-he-page",
                                 "gs-he-page", "xe-en-page", "lua-he-page"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void latinLinesReadAsDrawn() {
        QFETCH(QString, document);
        const PdfText* reader = ModuleLoader::create<PdfText>();
        QVERIFY(reader);
        const PdfText::Opened opened = reader->open(fixture(document));
        QVERIFY(opened.document);
        int checked = 0;
        for (int i = 0; i < opened.document->pageCount(); ++i) {
            const QStringList drawn = opened.document->drawnPage(i).text.split(QLatin1Char('\n'));
            const QStringList written = opened.document->page(i).text.split(QLatin1Char('\n'));
            QCOMPARE(written.size(), drawn.size());
            for (qsizetype k = 0; k < drawn.size(); ++k) {
                if (hasRightToLeftLetter(drawn[k]) || drawn[k].isEmpty()) continue;
                QCOMPARE(written[k], drawn[k]);
                ++checked;
            }
        }
        QVERIFY(checked > 0);
    }
};

QTEST_MAIN(TestPdfParagraphs)

#include "tst_pdfparagraphs.moc"
