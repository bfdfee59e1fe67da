#include "FakePlatform.h"
#include "LocalHttpServer.h"
#include "PdfBytes.h"
#include "TaskRunner.h"
#include "base/ModuleLoader.h"
#include "core/AppSettings.h"
#include "filetranscription/FileTextExtraction.h"
#include "filetranscription/FileTranscriptionService.h"
#include "platform/Endpoints.h"
#include "platform/PdfText.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <tuple>

namespace {

// One page of a PDF written byte by byte: its boxes, its rotation and the
// lines of Helvetica text drawn on it (x, y in the page's own space).
struct PdfPage {
    QByteArray mediaBox = "0 0 612 792";
    QByteArray cropBox;
    int rotate = 0;
    QList<std::tuple<int, int, QByteArray>> lines;
    // Added to each space between words (Tw), as a justified line shrinks them.
    QByteArray wordSpacing;
    // More of the content stream as it is; font F2 draws Helvetica's a to z
    // and { as the Hebrew letters U+05D0 to U+05EA, font F3 its a to j as the
    // glyphs of `extraGlyphs`.
    QByteArray content;
};

// Helvetica's widths of a to z and {, in thousandths of an em.
const int helveticaWidths[] = {556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556,
                               556, 556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334};

// Content drawing a Hebrew line as a producer that draws in written order
// does: each letter to the left of the one before, from `right`, a Latin
// word (lower case) or a number as a run of its own to the left of what came
// before.
QByteArray drawnInWrittenOrder(const QString& line, double right, int y) {
    QByteArray content;
    double x = right;
    const auto show = [&](const char* font, const QByteArray& text, int width) {
        x -= width * 11 / 1000.0;
        content += "BT /" + QByteArray(font) + " 11 Tf " + QByteArray::number(x, 'f', 3) + ' ' +
                   QByteArray::number(y) + " Td (" + text + ") Tj ET\n";
    };
    for (const QString& word : line.split(QLatin1Char(' '))) {
        if (x < right) x -= 278 * 11 / 1000.0;
        if (word.front().unicode() >= 0x05D0) {
            for (QChar c : word) {
                const int code = c.unicode() - 0x05D0;
                show("F2", QByteArray(1, char('a' + code)), helveticaWidths[code]);
            }
        } else {
            int width = 0;
            for (QChar c : word)
                width += c.isDigit() ? 556 : c == QLatin1Char('.') ? 278 : helveticaWidths[c.unicode() - 'a'];
            show("F1", word.toLatin1(), width);
        }
    }
    return content;
}

// The text font F3 gives Helvetica's a, b, c... as a producer's ToUnicode map
// does: one glyph may stand for several characters (a ligature, a flag, an
// emoji with its skin tone), characters outside the BMP among them.
const QStringList extraGlyphs{
    QStringLiteral("\u0645"),                   // a: meem
    QStringLiteral("\u0644\u0627"),             // b: the lam-alef ligature, lam then alef as written
    QStringLiteral("\u0633"),                   // c: seen
    QStringLiteral("\u062D"),                   // d: hah
    QStringLiteral("\u0638"),                   // e: zah
    QStringLiteral("\u0629"),                   // f: teh marbuta
    QString::fromUcs4(U"\U0001D465"),           // g: mathematical italic x
    QString::fromUcs4(U"\U0001D466"),           // h: mathematical italic y
    QString::fromUcs4(U"\U0001F1E9\U0001F1EA"), // i: the flag of Germany
    QString::fromUcs4(U"\U0001F44D\U0001F3FD"), // j: thumbs up, medium skin tone
    QStringLiteral("\u05B0"),                   // k: the vowel point sheva
    QStringLiteral("\u05B5"),                   // l: the vowel point tsere
    QStringLiteral("\u05D0"),                   // m: alef
    QStringLiteral("\u05EA"),                   // n: tav
    QStringLiteral("\u05D5"),                   // o: vav
};

QByteArray extraGlyphsToUnicode() {
    QByteArray map = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Extra def "
                     "/CMapType 2 def 1 begincodespacerange <00> <FF> endcodespacerange " +
                     QByteArray::number(extraGlyphs.size()) + " beginbfchar ";
    for (qsizetype i = 0; i < extraGlyphs.size(); ++i) {
        QByteArray utf16;
        for (QChar c : extraGlyphs[i])
            utf16 += QByteArray::number(c.unicode(), 16).rightJustified(4, '0');
        map += '<' + QByteArray::number('a' + int(i), 16) + "> <" + utf16 + "> ";
    }
    return map + "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end";
}

// Content drawing a line across the page from (x, y): runs of font F1
// (Latin), F2 (Hebrew: written as Unicode, given in drawing order) or F3
// (codes of `extraGlyphs`), each after the one before.
QByteArray acrossThePage(const QList<QPair<QByteArray, QString>>& runs, int x, int y) {
    QByteArray content = "BT " + QByteArray::number(x) + ' ' + QByteArray::number(y) + " Td ";
    for (const auto& [font, text] : runs) {
        QByteArray codes;
        for (QChar c : text) {
            if (c == u'(' || c == u')') codes += '\\';
            codes +=
                font == "F2" && c.unicode() >= 0x05D0 ? char('a' + c.unicode() - 0x05D0) : char(c.unicode());
        }
        content += '/' + font + " 11 Tf (" + codes + ") Tj ";
    }
    return content + "ET\n";
}

// A right-to-left line as its glyphs are drawn across the page: the written
// text turned round (brackets kept as written, as a producer that gives them
// in written order does).
QString turnedRound(const QString& written) {
    QString drawn = written;
    std::reverse(drawn.begin(), drawn.end());
    return drawn;
}

// Content drawing glyphs of F3 (codes a to j, or a space) as a producer that
// draws in written order does: each to the left of the one before, from `right`.
QByteArray glyphsFromTheRight(const QByteArray& codes, double right, int y) {
    QByteArray content;
    double x = right;
    for (char code : codes) {
        x -= (code == ' ' ? 278 : helveticaWidths[code - 'a']) * 11 / 1000.0;
        if (code == ' ') continue;
        content += "BT /F3 11 Tf " + QByteArray::number(x, 'f', 3) + ' ' + QByteArray::number(y) + " Td (" +
                   QByteArray(1, code) + ") Tj ET\n";
    }
    return content;
}

// `trailer`: more entries of the trailer dictionary.
QByteArray rawPdf(const QList<PdfPage>& pages, const QByteArray& trailer = QByteArray()) {
    const QByteArray toUnicode = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap "
                                 "/CMapName /Hebrew def /CMapType 2 def 1 begincodespacerange <00> <FF> "
                                 "endcodespacerange 1 beginbfrange <61> <7B> <05D0> endbfrange endcmap "
                                 "CMapName currentdict /CMap defineresource pop end end";
    const QByteArray extra = extraGlyphsToUnicode();
    QList<QByteArray> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        QByteArray(),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 5 0 R >>",
        "<< /Length " + QByteArray::number(toUnicode.size()) + " >>\nstream\n" + toUnicode + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 7 0 R >>",
        "<< /Length " + QByteArray::number(extra.size()) + " >>\nstream\n" + extra + "\nendstream"};
    QByteArray kids;
    for (const PdfPage& page : pages) {
        QByteArray content;
        for (const auto& [x, y, text] : page.lines)
            content += "BT /F1 11 Tf " +
                       (page.wordSpacing.isEmpty() ? QByteArray() : page.wordSpacing + " Tw ") +
                       QByteArray::number(x) + ' ' + QByteArray::number(y) + " Td (" + text + ") Tj ET\n";
        content += page.content;
        const int pageObject = int(objects.size()) + 1;
        QByteArray dict = "<< /Type /Page /Parent 2 0 R /MediaBox [" + page.mediaBox + "]";
        if (!page.cropBox.isEmpty()) dict += " /CropBox [" + page.cropBox + "]";
        if (page.rotate) dict += " /Rotate " + QByteArray::number(page.rotate);
        dict += " /Resources << /Font << /F1 3 0 R /F2 4 0 R /F3 6 0 R >> >> /Contents " +
                QByteArray::number(pageObject + 1) + " 0 R >>";
        objects << dict
                << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content +
                       "endstream";
        kids += QByteArray::number(pageObject) + " 0 R ";
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages.size()) + " >>";
    return pdfFromObjects(objects, trailer);
}

// Lines of four words, one below the other from (x, top), 16 points apart;
// word w of line n is "<prefix><n><letter w>".
QList<std::tuple<int, int, QByteArray>> wordLines(const QByteArray& prefix, int x, int top, int count,
                                                  QStringList* words) {
    QList<std::tuple<int, int, QByteArray>> lines;
    for (int n = 0; n < count; ++n) {
        QByteArrayList line;
        for (char w : {'a', 'b', 'c', 'd'})
            line << prefix + QByteArray::number(n) + w;
        for (const QByteArray& word : line)
            *words << QString::fromLatin1(word);
        lines.append({x, top - 16 * n, line.join(' ')});
    }
    return lines;
}

QStringList wordsOf(const QString& text) {
    return text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

// The groups of words between empty lines. A page ends in one line feed (in
// pdftotext's text an empty line and a form feed).
QList<QStringList> blocksOf(QString text) {
    text.replace(QStringLiteral("\n\f"), QString());
    QList<QStringList> blocks;
    for (const QString& block : text.split(QRegularExpression(QStringLiteral("\n[ \t]*\n"))))
        if (!wordsOf(block).isEmpty()) blocks << wordsOf(block);
    return blocks;
}

// A memo of groff's ms macros in two columns, with a title, section headings,
// paragraphs and a page number over every column after the first page.
QByteArray groffMemo() {
    const QStringList names =
        QStringLiteral("alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu "
                       "nu xi omicron pi rho sigma tau upsilon")
            .split(QLatin1Char(' '));
    QStringList ms{".nh", ".TL", "A Memo in Two Columns", ".AU", "Brindle Tester", ".2C"};
    for (int p = 0; p < 14; ++p) {
        if (p % 4 == 0) ms << QStringLiteral(".NH") << QStringLiteral("Section %1").arg(p / 4 + 1);
        ms << QStringLiteral(".PP");
        QStringList words;
        for (int i = 0; i < 60; ++i)
            words << names[(p + i) % names.size()] + QString::number(p);
        ms << words.join(QLatin1Char(' '));
    }
    QProcess groff;
    groff.start(QStringLiteral("/usr/bin/groff"), {"-ms", "-Tpdf"});
    groff.write(ms.join(QLatin1Char('\n')).toUtf8() + '\n');
    groff.closeWriteChannel();
    if (!groff.waitForFinished(60000) || groff.exitCode() != 0) return QByteArray();
    return groff.readAllStandardOutput();
}

// pdftotext's text of a file.
QString pdftotextOf(const QString& pdf) {
    QProcess p;
    p.start(QStringLiteral("/usr/bin/pdftotext"), {"-enc", "UTF-8", pdf, "-"});
    if (!p.waitForFinished(60000)) return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}
} // namespace

// A paragraph laid out by Qt in its own direction, as a word processor lays
// one out: from its start edge, against the left or the right edge, centred,
// justified (its lines but the last reach both edges), or from its start edge
// with its first line indented (by 3.4 em).
enum class Align { Start, Left, Right, Centre, Justified, Indented };
struct Paragraph {
    QString text; // a line feed breaks a line within the paragraph
    bool rightToLeft = false;
    Align align = Align::Start;
};

Q_DECLARE_METATYPE(PdfPage)
Q_DECLARE_METATYPE(QList<Paragraph>)

namespace {
// Draws the paragraphs one under the other in a column 8000 units wide (the
// writer's 1200 to the inch; the formats' margins and indents are in 96ths of
// an inch), then "Second line" apart below the last in its direction; the
// lines Qt broke each into, in written order.
QStringList writeParagraphs(const QString& pdf, const QList<Paragraph>& paragraphs) {
    QPdfWriter writer(pdf);
    QTextDocument doc;
    doc.documentLayout()->setPaintDevice(&writer);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(16);
    doc.setDefaultFont(font);
    doc.setDocumentMargin(0);
    doc.setTextWidth(8000);
    QTextCursor cursor(&doc);
    QList<Paragraph> all = paragraphs;
    all.append({QStringLiteral("Second line"), paragraphs.back().rightToLeft, Align::Start});
    for (qsizetype i = 0; i < all.size(); ++i) {
        const Paragraph& paragraph = all[i];
        QTextBlockFormat format;
        format.setLayoutDirection(paragraph.rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        switch (paragraph.align) {
        case Align::Start:
            format.setAlignment(Qt::AlignLeading);
            break;
        case Align::Left:
            format.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
            break;
        case Align::Right:
            format.setAlignment(Qt::AlignRight | Qt::AlignAbsolute);
            break;
        case Align::Centre:
            format.setAlignment(Qt::AlignHCenter);
            break;
        case Align::Justified:
            format.setAlignment(Qt::AlignJustify);
            break;
        case Align::Indented:
            format.setAlignment(Qt::AlignLeading);
            format.setTextIndent(72);
            break;
        }
        if (i == all.size() - 1) format.setTopMargin(39);
        if (i == 0)
            cursor.setBlockFormat(format);
        else
            cursor.insertBlock(format);
        cursor.insertText(QString(paragraph.text).replace(QLatin1Char('\n'), QChar::LineSeparator));
    }
    {
        QPainter painter(&writer);
        painter.translate(400, 800);
        doc.drawContents(&painter);
    }
    QStringList lines;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next())
        for (int l = 0; l < block.layout()->lineCount(); ++l) {
            const QTextLine line = block.layout()->lineAt(l);
            lines << block.text()
                         .mid(line.textStart(), line.textLength())
                         .remove(QChar::LineSeparator)
                         .trimmed();
        }
    return lines;
}
} // namespace

// The file job with the real ffmpeg, ffprobe, unzip and poppler, on media and
// documents made by the test.
class TestFileTranscriptionRealTools : public QObject {
    Q_OBJECT
    std::unique_ptr<FakePlatform> fake;
    std::unique_ptr<LocalHttpServer> server;
    QTemporaryDir files;
    FileTranscriptionService& service = FileTranscriptionService::shared();

    QString path(const QString& name) const { return files.filePath(name); }
    static bool run(const QString& program, const QStringList& args, const QString& dir = QString(),
                    QByteArray* out = nullptr) {
        QProcess p;
        if (!dir.isEmpty()) p.setWorkingDirectory(dir);
        p.start(program, args);
        if (!p.waitForFinished(60000)) return false;
        if (out) *out = p.readAllStandardOutput();
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    // A .docx package holding word/document.xml with the given body, zipped
    // with the standard library's zip module.
    QString makeDocx(const QString& name, const QByteArray& body) {
        const QString root = path(name + QStringLiteral(".parts"));
        QDir().mkpath(root + QStringLiteral("/word"));
        QFile types(root + QStringLiteral("/[Content_Types].xml"));
        types.open(QIODevice::WriteOnly);
        types.write("<?xml version=\"1.0\"?><Types/>");
        types.close();
        QFile doc(root + QStringLiteral("/word/document.xml"));
        doc.open(QIODevice::WriteOnly);
        doc.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document "
                  "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
                  body + "</w:body></w:document>");
        doc.close();
        const QString out = path(name);
        if (!run(QStringLiteral("/usr/bin/python3"),
                 {"-m", "zipfile", "-c", out, "[Content_Types].xml", "word"}, root))
            return QString();
        return out;
    }
    // The PDF of the current data row, under its tag; empty where it could not be written.
    QString writeRowPdf(const QByteArray& bytes) const {
        const QString pdf = path(QStringLiteral("%1.pdf").arg(QTest::currentDataTag()));
        QFile f(pdf);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() ? pdf : QString();
    }
    QStringList jobFolders() const {
        return QDir(fake->locations->tempDir()).entryList({QStringLiteral("brindlewave*")}, QDir::Dirs);
    }

  private slots:
    void initTestCase() {
        fake = std::make_unique<FakePlatform>();
        Endpoints::get().ffmpeg = QStringLiteral("/usr/bin/ffmpeg");
        Endpoints::get().ffprobe = QStringLiteral("/usr/bin/ffprobe");
        Endpoints::get().unzip = QStringLiteral("/usr/bin/unzip");
        QVERIFY(run(
            QStringLiteral("/usr/bin/ffmpeg"),
            {"-v", "quiet", "-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-y", path("tone.wav")}));
        QVERIFY(run(QStringLiteral("/usr/bin/ffmpeg"),
                    {"-v", "quiet", "-f", "lavfi", "-i", "testsrc=duration=2:size=160x120:rate=10", "-f",
                     "lavfi", "-i", "sine=frequency=300:duration=2", "-shortest", "-c:v", "mpeg4", "-c:a",
                     "aac", "-y", path("Clip.MP4")}));
    }
    void cleanupTestCase() { fake.reset(); }
    void init() {
        server = std::make_unique<LocalHttpServer>();
        Endpoints::get().groq = server->url();
        AppSettings::shared().setSttProvider(QStringLiteral("groq"));
        AppSettings::shared().setGroqApiKey(QStringLiteral("gsk_test"));
    }

    void mediaIsCompressedToSmallMonoMp3_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("2 s tone WAV") << QStringLiteral("tone.wav");
        QTest::newRow("2 s video") << QStringLiteral("Clip.MP4");
    }
    void mediaIsCompressedToSmallMonoMp3() {
        QFETCH(QString, name);
        server->enqueue({200, "a tone\n"});
        const auto out = runTask(service.transcribe(path(name)));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        QCOMPARE(*out.value, QStringLiteral("a tone"));
        QVERIFY(jobFolders().isEmpty());

        // The uploaded file part, checked by ffprobe itself.
        const QByteArray body = server->requests().first().body;
        const QByteArray head = "Content-Type: audio/mpeg\r\n\r\n";
        const qsizetype start = body.indexOf(head) + head.size();
        const qsizetype end = body.indexOf("\r\n--", start);
        const QByteArray mp3 = body.mid(start, end - start);
        QVERIFY(mp3.size() > 4000 && mp3.size() < 40000); // about 6,000 bytes a second
        QFile f(path(QStringLiteral("upload.mp3")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(mp3);
        f.close();
        QByteArray probe;
        QVERIFY(run(QStringLiteral("/usr/bin/ffprobe"),
                    {"-v", "quiet", "-show_entries", "stream=codec_name,channels,sample_rate,codec_type",
                     "-of", "csv=p=0", f.fileName()},
                    QString(), &probe));
        QCOMPARE(probe.trimmed(), QByteArray("mp3,audio,16000,1")); // no video stream left
    }

    void realDurationGivesThePieces() {
        QDir().mkpath(fake->locations->tempDir());
        QTemporaryDir job(fake->locations->tempDir() + QStringLiteral("/brindlewave-test-XXXXXX"));
        const QString mp3 = job.filePath(QStringLiteral("compressed.mp3"));
        QVERIFY(run(QStringLiteral("/usr/bin/ffmpeg"), {"-v", "quiet", "-i", path("tone.wav"), "-y", mp3}));
        const auto pieces = runTask(FileTextExtraction::split(mp3, job.path()));
        QVERIFY2(pieces.ok(), qPrintable(pieces.errorText()));
        QCOMPARE(*pieces.value, QStringList{job.filePath(QStringLiteral("chunk_0.mp3"))});
        QVERIFY(QFileInfo(pieces.value->first()).size() > 4000);
    }

    void pdfPagesInOrder() {
        const QString pdf = path(QStringLiteral("three.pdf"));
        {
            QPdfWriter writer(pdf);
            QPainter painter(&writer);
            QFont font(QStringLiteral("DejaVu Sans"));
            font.setPointSize(24);
            painter.setFont(font);
            for (const QString& text : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}) {
                if (text != QLatin1String("A")) writer.newPage();
                painter.drawText(QPointF(500, 1000), text);
            }
        }
        const auto out = runTask(service.transcribe(pdf));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        QCOMPARE(*out.value, QStringLiteral("A\nB\nC\n"));
        QVERIFY(fake->readLog().contains(QStringLiteral("PDF extracted: 6 chars, 3 pages")));
        QVERIFY(jobFolders().isEmpty()); // the document road makes no job folder
    }

    // Every word of pages that are rotated, cropped or whose boxes do not
    // start at (0, 0), in the order pdftotext gives them.
    void pdfPagesOfEveryShape_data() {
        QTest::addColumn<QList<PdfPage>>("pages");
        QTest::addColumn<QStringList>("words");
        for (int rotate : {90, 180, 270}) {
            QStringList words;
            PdfPage page;
            page.rotate = rotate;
            page.lines = wordLines("rot", 72, 740, 40, &words);
            QTest::addRow("rotated %d", rotate) << QList<PdfPage>{page} << words;
        }
        {
            QStringList words;
            PdfPage page;
            page.cropBox = "100 150 500 650";
            page.lines = wordLines("crop", 110, 630, 28, &words);
            QTest::newRow("crop box inside the media box") << QList<PdfPage>{page} << words;
        }
        {
            QStringList words;
            PdfPage page;
            page.mediaBox = "200 300 812 1092";
            page.lines = wordLines("media", 205, 1070, 45, &words);
            QTest::newRow("media box away from the origin") << QList<PdfPage>{page} << words;
        }
        {
            QStringList words;
            PdfPage plain, turned;
            plain.lines = wordLines("first", 72, 700, 3, &words);
            turned.rotate = 270;
            turned.lines = wordLines("second", 72, 740, 40, &words);
            QTest::newRow("a plain page, then a rotated one") << QList<PdfPage>{plain, turned} << words;
        }
        {
            // Two columns side by side, a word split at a line end in the first.
            QStringList words;
            PdfPage page;
            page.lines = wordLines("left", 72, 700, 20, &words);
            page.lines << wordLines("right", 330, 700, 20, &words);
            std::get<2>(page.lines[5]) += " docu-";
            std::get<2>(page.lines[6]).prepend("ment ");
            words.insert(words.indexOf(QStringLiteral("left6a")), QStringLiteral("document"));
            QTest::newRow("two columns") << QList<PdfPage>{page} << words;
        }
    }
    void pdfPagesOfEveryShape() {
        QFETCH(QList<PdfPage>, pages);
        QFETCH(QStringList, words);
        const QString pdf = path(QStringLiteral("%1.pdf").arg(QTest::currentDataTag()));
        QFile f(pdf);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(rawPdf(pages));
        f.close();
        QByteArray reference;
        QVERIFY(
            run(QStringLiteral("/usr/bin/pdftotext"), {"-enc", "UTF-8", pdf, "-"}, QString(), &reference));
        QCOMPARE(wordsOf(QString::fromUtf8(reference)), words);

        const auto out = runTask(service.transcribe(pdf));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        QCOMPARE(wordsOf(*out.value), words);
        QVERIFY2(!out.value->contains(QStringLiteral("  ")), "no padding between words");
    }

    // Right-to-left text is drawn from left to right; each line reads in the
    // order it is written, numbers and punctuation in their places. The
    // paragraphs are drawn one under the other, each from its start edge.
    void pdfLinesReadInLogicalOrder_data() {
        QTest::addColumn<QList<Paragraph>>("paragraphs");
        const auto row = [](const char* name, QList<Paragraph> paragraphs) {
            QTest::newRow(name) << paragraphs;
        };
        row("an Arabic paragraph", {{QStringLiteral("العربية: هذه جملة عربية بسيطة لالختبار."), true}});
        row("a Hebrew paragraph", {{QStringLiteral("עברית: זה משפט פשוט לבדיקה."), true}});
        row("a Hebrew word in an English sentence",
            {{QStringLiteral("The Hebrew word שלום means peace."), false}});
        row("a number in a Hebrew paragraph", {{QStringLiteral("בשנת 2024 היו 365 ימים."), true}});
        row("an English sentence", {{QStringLiteral("Plain left to right text."), false}});
        // A number is drawn left to right, its separators and signs with it.
        row("a decimal in a Hebrew paragraph", {{QStringLiteral("המחיר הוא 3.50 שקלים."), true}});
        row("an amount in a Hebrew paragraph", {{QStringLiteral("הסכום הכולל הוא 1,250.75 דולר."), true}});
        row("a date in a Hebrew paragraph",
            {{QStringLiteral("הפגישה נקבעה לתאריך 12/05/2024 בבוקר."), true}});
        row("a percentage and a currency in a Hebrew paragraph",
            {{QStringLiteral("הנחה של 15% על $1,250.75 ועוד ₪3.50 למשלוח."), true}});
        row("an amount in an Arabic paragraph", {{QStringLiteral("المبلغ 1,250.75 دينار."), true}});
        // The paragraph reads in the direction of its first letter.
        row("a command in a Hebrew paragraph",
            {{QStringLiteral("הפקודה git commit --amend --no-edit משנה את ההודעה."), true}});
        row("a version in a Hebrew paragraph",
            {{QStringLiteral("התקינו את Qt Creator 6.4.2 for Linux מהאתר."), true}});
        row("a Hebrew phrase in an English sentence",
            {{QStringLiteral("He said שלום עליכם חברים יקרים מאוד to everyone."), false}});
        // A line whose letters leave its direction open reads as the paragraph it continues.
        row("a Hebrew paragraph going on in Latin",
            {{QStringLiteral(
                  "הפקודה git commit --amend --no-edit משנה\ngit log --oneline --graph --all ואת התאריך."),
              true}});
        // A line that either direction explains reads as its own paragraph: as
        // its placement shows, as the next line of its paragraph reads.
        row("an English line after a Hebrew paragraph that ends in a Hebrew word",
            {{QStringLiteral("עברית: זה משפט פשוט לבדיקה."), true},
             {QStringLiteral("The English line ends with the word שלום"), false}});
        // Its first line nearly fills the column; its next line is English.
        row("an English paragraph with Arabic and Hebrew in it after a Hebrew one",
            {{QStringLiteral("עברית: זה משפט פשוט לבדיקה."), true},
             {QStringLiteral("The phrase مرحبا بالعالم here is Arabic, and so is עמוד שבע\nHebrew."), false,
              Align::Justified}});
        // A line that either direction explains, alone in its paragraph, reads
        // as its page: a right-aligned English line sits as a Hebrew one does.
        row("a Hebrew line after an English one that ends in a Latin word, on a Hebrew page",
            {{QStringLiteral("An English paragraph about Linux"), false},
             {QStringLiteral("המערכת הזאת רצה היטב על Linux"), true},
             {QStringLiteral("וגם על מחשבים ישנים רבים שעדיין עובדים היטב בבתים ובמשרדים."), true}});
        // A Latin line under a full right-to-left one that stops short of the
        // right edge is a left-to-right paragraph's.
        row("a short English line under a Hebrew one that fills the column",
            {{QStringLiteral("עברית: זה משפט פשוט וארוך לבדיקה, והוא ממלא את כל רוחב הדף."), true},
             {QStringLiteral("A short English line."), false}});
        // On a page that sets its right-to-left paragraphs against the right
        // edge, a line at the left edge well short of the right is a
        // left-to-right paragraph's; where they sit at the left edge too, that
        // says nothing and the page tells.
        const QString hebrew = QStringLiteral(
            "עברית: זה משפט פשוט וארוך לבדיקה, והוא ממלא את כל רוחב הדף ויותר מזה כדי שהשורה תישבר "
            "ותמשיך בשורה הבאה של אותה הפסקה.");
        row("a left-aligned English line ending in a Hebrew word between Hebrew paragraphs",
            {{hebrew, true},
             {QStringLiteral("The English line ends with the word שלום"), false},
             {hebrew, true}});
        row("a heading in two scripts over Hebrew paragraphs set against the left edge",
            {{QStringLiteral("מבוא — Introduction"), true, Align::Left},
             {hebrew, true, Align::Left},
             {hebrew, true, Align::Left}});
        // Lines that Latin begins go on in their right-to-left paragraph.
        row("a Hebrew line that begins and ends with Latin words, in a Hebrew paragraph",
            {{QStringLiteral("החברה הציגה השבוע בכנס הגדול את כל המוצרים החדשים שלה\n"
                             "iPhone 15 הוא הטלפון החדש של Apple"),
              true}});
        row("a justified Hebrew paragraph",
            {{QStringLiteral("המערכת רצה היטב על Linux 6.1 ועל מחשבים ישנים, והיא נבדקה בשנת 2024 "
                             "על ידי צוות קטן של מתנדבים שכתבו את הבדיקות בעצמם ושלחו את התוצאות "
                             "לכל המשתתפים בפרויקט, כולל הערות על Qt ועל ICU."),
              true, Align::Justified}});
        row("a Hebrew paragraph against the left edge",
            {{QStringLiteral("עברית: זה משפט פשוט לבדיקה."), true, Align::Left}});
        // Where a left-to-right line sits never turns it round.
        const QString english = QStringLiteral(
            "This letter confirms the meeting with the whole team next week, in the large room on the "
            "second floor, where the plans for the coming year are shown and discussed in detail.");
        row("right-aligned times and amounts under a full-width English paragraph",
            {{english, false, Align::Justified},
             {QStringLiteral("10:30 – 12:00\n2020 – 2024\n+1 (555) 123 4567\n-12.50"), false, Align::Right}});
        row("a right-aligned place in two scripts under an English paragraph",
            {{english, false, Align::Justified}, {QStringLiteral("Haifa, חיפה"), false, Align::Right}});
        row("a right-aligned English line ending in a Hebrew word",
            {{english, false, Align::Justified},
             {QStringLiteral("Sent from our office in חיפה"), false, Align::Right}});
        row("a centred English heading ending in a Hebrew word",
            {{QStringLiteral("Notes from the trip to חיפה"), false, Align::Centre}, {english, false}});
        row("an indented English paragraph whose first line ends in a Hebrew word",
            {{english, false, Align::Justified},
             {QStringLiteral("Our team moved this spring into a new office in the centre of חיפה\n"
                             "and the rest of the company follows in June."),
              false, Align::Indented}});
        // A number beside right-to-left words reads in a left-to-right
        // paragraph where a left-to-right reader reads it.
        row("a version before Hebrew words in an English paragraph",
            {{QStringLiteral("The release notes of this week say that\nVersion 2 של התוכנה יצאה היום.\n"
                             "and that the old one is retired."),
              false}});
        row("a number before Arabic words in an English paragraph",
            {{QStringLiteral("We bought 3 أقلام and 2 notebooks."), false}});
        // A number between a run against the paragraph's direction and the
        // paragraph's own words goes with that run: with the Latin in a
        // right-to-left paragraph, as with the Arabic and Hebrew above.
        row("versions after Latin names in a Hebrew paragraph",
            {{QStringLiteral("עברית: זה משפט פשוט לבדיקה."), true},
             {QStringLiteral("בגרסה Linux 6.1 ובספרייה Qt 6.4"), true}});
        row("a formula in an Arabic paragraph",
            {{QStringLiteral("العربية: هذه جملة عربية بسيطة لالختبار."), true},
             {QStringLiteral("الدالة f(x) = 2x + 1 تعطي (3) عند x = 1."), true}});
    }
    void pdfLinesReadInLogicalOrder() {
        QFETCH(QList<Paragraph>, paragraphs);
        const QString pdf = path(QStringLiteral("%1.pdf").arg(QTest::currentDataTag()));
        const QStringList lines = writeParagraphs(pdf, paragraphs);
        const auto out = runTask(service.transcribe(pdf));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        // The writer gives Arabic letters in their presentation forms, as pdftotext shows.
        QCOMPARE(out.value->normalized(QString::NormalizationForm_KC), lines.join(QLatin1Char('\n')) + u'\n');
    }

    // A producer may draw a line's runs in the order they are written rather
    // than across the page: a line that either direction explains, alone in
    // its column on a page of mostly English, reads in the order it was drawn,
    // a number on the side it was drawn with.
    void pdfLinesDrawnInWrittenOrder_data() {
        QTest::addColumn<QString>("line");
        QTest::newRow("a Hebrew line ending in a Latin word") << QStringLiteral("המערכת רצה על linux");
        QTest::newRow("a number drawn with the Hebrew before a Latin word")
            << QStringLiteral("בגרסה 6.1 linux");
    }
    void pdfLinesDrawnInWrittenOrder() {
        QFETCH(QString, line);
        PdfPage page;
        page.lines = {{72, 150, "Most of this page is in English words"}};
        page.content = drawnInWrittenOrder(line, 540, 700);
        const QString pdf = writeRowPdf(rawPdf({page}));
        QVERIFY(!pdf.isEmpty());
        const auto out = runTask(service.transcribe(pdf));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        QVERIFY2(out.value->split(QLatin1Char('\n')).contains(line), qPrintable(*out.value));
    }

    // A glyph moves whole when a run is turned round: a character outside
    // the BMP keeps its two halves, a flag or an emoji with its skin tone its
    // characters, and a ligature its letters in written order; brackets that
    // pair up across a paragraph's lines as given stay as given.
    void pdfGlyphsMoveWhole_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("text");
        const QString x = QString::fromUcs4(U"\U0001D465\U0001D466"), flag = extraGlyphs[8],
                      thumbs = extraGlyphs[9];
        QTest::newRow("two letters outside the BMP in a left-to-right line")
            << acrossThePage({{"F1", "Let "}, {"F3", "gh"}, {"F1", " be two unknowns."}}, 72, 700)
            << QStringLiteral("Let %1 be two unknowns.").arg(x);
        QTest::newRow("a flag in a left-to-right line")
            << acrossThePage({{"F1", "Made in "}, {"F3", "i"}, {"F1", " by us."}}, 72, 700)
            << QStringLiteral("Made in %1 by us.").arg(flag);
        QTest::newRow("an emoji with its skin tone in a left-to-right line")
            << acrossThePage({{"F1", "Well done "}, {"F3", "j"}, {"F1", " team"}}, 72, 700)
            << QStringLiteral("Well done %1 team").arg(thumbs);
        const auto hebrew = [](const QString& glyph, const QString& code) {
            return acrossThePage({{"F2", turnedRound(QStringLiteral("עולם"))},
                                  {"F1", " "},
                                  {"F3", code},
                                  {"F1", " "},
                                  {"F2", turnedRound(QStringLiteral("שלום"))}},
                                 72, 700);
        };
        QTest::newRow("two letters outside the BMP in a right-to-left line")
            << hebrew(x, QStringLiteral("gh")) << QStringLiteral("שלום %1 עולם").arg(x);
        QTest::newRow("a flag in a right-to-left line")
            << hebrew(flag, QStringLiteral("i")) << QStringLiteral("שלום %1 עולם").arg(flag);
        QTest::newRow("an emoji with its skin tone in a right-to-left line")
            << hebrew(thumbs, QStringLiteral("j")) << QStringLiteral("שלום %1 עולם").arg(thumbs);
        // "ملاحظة سلام": meem, lam-alef, hah, zah, teh marbuta; seen, lam-alef, meem.
        QTest::newRow("a lam-alef drawn across the page")
            << acrossThePage({{"F3", "abc fedba"}}, 72, 700) << QStringLiteral("ملاحظة سلام");
        QTest::newRow("a lam-alef drawn glyph by glyph from the right")
            << glyphsFromTheRight("abdef cba", 300, 700) << QStringLiteral("ملاحظة سلام");
        // "וְאֵת": vav, sheva, alef, tsere, tav; across the page each point
        // comes before the letter it sits on.
        QTest::newRow("vowel points in a right-to-left line")
            << acrossThePage({{"F3", "nlmko"}, {"F1", " "}, {"F2", turnedRound(QStringLiteral("שלום"))}}, 72,
                             700)
            << QStringLiteral("שלום \u05D5\u05B0\u05D0\u05B5\u05EA");
        const QStringList lines{QStringLiteral("זו שורה (הערה"), QStringLiteral("נמשכת כאן) ואז (הערה"),
                                QStringLiteral("שנייה) וסוף")};
        QByteArray paragraph;
        for (qsizetype i = 0; i < lines.size(); ++i)
            paragraph += acrossThePage({{"F2", turnedRound(lines[i])}}, 72, 700 - 14 * int(i));
        QTest::newRow("brackets in written order, closed and opened on one line")
            << paragraph << lines.join(QLatin1Char('\n'));
        const QString alone = QStringLiteral("נמשכת כאן) ואז \"ציטוט\" (הערה שנייה");
        QTest::newRow("brackets in written order, closed and opened on a line of its own")
            << acrossThePage({{"F2", turnedRound(QStringLiteral("זו שורה (הערה נמשכת כאן) וסוף"))}}, 72,
                             700) +
                   acrossThePage({{"F2", turnedRound(alone)}}, 72, 400)
            << QStringLiteral("זו שורה (הערה נמשכת כאן) וסוף\n\n") + alone;
    }
    void pdfGlyphsMoveWhole() {
        QFETCH(QByteArray, content);
        QFETCH(QString, text);
        PdfPage page;
        page.content = content;
        const QString pdf = writeRowPdf(rawPdf({page}));
        QVERIFY(!pdf.isEmpty());
        const auto out = runTask(service.transcribe(pdf));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        QCOMPARE(*out.value, text + u'\n');
    }

    // A line that ends in a hyphen after a letter goes on in the next line of
    // its block; page numbers, ranges and labels keep their hyphen and line.
    void pdfHyphenJoinsOnlyWithinABlock_data() {
        QTest::addColumn<QByteArray>("pdfBytes");
        QTest::addColumn<QStringList>("words");
        const auto page = [](QList<std::tuple<int, int, QByteArray>> lines) {
            PdfPage p;
            p.lines = std::move(lines);
            return rawPdf({p});
        };
        QTest::newRow("a word split in a paragraph")
            << page({{72, 700, "a docu-"}, {72, 687, "ment here"}}) << QStringList{"a", "document", "here"};
        QTest::newRow("a page number over the text")
            << page({{300, 750, "-2-"}, {72, 700, "Second column text"}, {72, 687, "goes on"}})
            << QStringList{"-2-", "Second", "column", "text", "goes", "on"};
        QTest::newRow("a label, then another block")
            << page({{400, 720, "label ex-"}, {72, 500, "TPIC draws it"}, {72, 487, "on the page"}})
            << QStringList{"label", "ex-", "TPIC", "draws", "it", "on", "the", "page"};
        QTest::newRow("a range of numbers") << page({{72, 700, "pages 10-"}, {72, 687, "12 are blank"}})
                                            << QStringList{"pages", "10-", "12", "are", "blank"};
        // A justified line's hyphen drawn apart from its word, but nearer than a space.
        QTest::newRow("a hyphen of its own")
            << page({{72, 700, "Our General Public Li"}, {179, 700, "-"}, {72, 687, "censes are free"}})
            << QStringList{"Our", "General", "Public", "Licenses", "are", "free"};
        QTest::newRow("a dash at a line end")
            << page({{72, 700, "it is done -"}, {72, 687, "the rest waits"}})
            << QStringList{"it", "is", "done", "-", "the", "rest", "waits"};
        {
            // A tight justified line: its spaces and the dash's shrunk to 0.198 em alike.
            PdfPage tight;
            tight.wordSpacing = "-0.88";
            tight.lines = {{72, 700, "third parties legal -"}, {72, 687, "rights to forbid copies"}};
            QTest::newRow("a dash at the end of a line with shrunk spaces")
                << rawPdf({tight})
                << QStringList{"third", "parties", "legal", "-", "rights", "to", "forbid", "copies"};
        }
        const QByteArray memo = groffMemo();
        QVERIFY(!memo.isEmpty());
        QTest::newRow("the page numbers of a two-column memo") << memo << QStringList();
    }
    void pdfHyphenJoinsOnlyWithinABlock() {
        QFETCH(QByteArray, pdfBytes);
        QFETCH(QStringList, words);
        const QString pdf = path(QStringLiteral("%1.pdf").arg(QTest::currentDataTag()));
        QFile f(pdf);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(pdfBytes);
        f.close();
        // pdftotext splits blocks as we do (the memo's page numbers stand alone there).
        if (words.isEmpty()) words = wordsOf(pdftotextOf(pdf));
        const auto out = runTask(service.transcribe(pdf));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        QCOMPARE(wordsOf(*out.value), words);
    }

    // An empty line between blocks of text where pdftotext puts one (but at a
    // page's end, which ends in one line feed), none before the first.
    void pdfBlocksAreSeparatedByAnEmptyLine() {
        const QString pdf = path(QStringLiteral("memo.pdf"));
        QFile f(pdf);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(groffMemo());
        f.close();
        const QString reference = pdftotextOf(pdf);
        QVERIFY(blocksOf(reference).size() > 3);

        const auto out = runTask(service.transcribe(pdf));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        QCOMPARE(blocksOf(*out.value), blocksOf(reference));
        QVERIFY(!out.value->contains(QStringLiteral("\n\n\n")));
        QVERIFY(out.value->endsWith(QStringLiteral("\nnu13\n")) && !out.value->startsWith(QLatin1Char('\n')));
    }

    void pdfWithoutTextFails() {
        const QString pdf = path(QStringLiteral("scan.pdf"));
        {
            QPdfWriter writer(pdf);
            QPainter painter(&writer);
            painter.fillRect(QRect(100, 100, 2000, 3000), Qt::gray);
        }
        const auto out = runTask(service.transcribe(pdf));
        QCOMPARE(out.errorText(),
                 QStringLiteral("API: PDF contains no extractable text (scanned/image-only PDF)"));
    }

    // A document that needs a password: the user's password is not the empty one.
    void lockedPdfIsUnsupported() {
        PdfPage page;
        page.lines = {{72, 700, "secret"}};
        const QByteArray key(32, 'k');
        const QString pdf = path(QStringLiteral("locked.pdf"));
        QFile f(pdf);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(rawPdf({page}, "/Encrypt << /Filter /Standard /V 1 /R 2 /P -4 /O <" + key.toHex() + "> /U <" +
                                   QByteArray(32, 'u').toHex() + "> >> /ID [<" + key.left(16).toHex() +
                                   "> <" + key.left(16).toHex() + ">] "));
        f.close();
        const auto out = runTask(service.transcribe(pdf));
        QCOMPARE(out.errorText(), QStringLiteral("Unsupported format"));
    }

    void textFilesUnderDocumentNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("error");
        QTest::newRow("x.pdf") << QStringLiteral("x.pdf") << QStringLiteral("Unsupported format");
        QTest::newRow("x.docx") << QStringLiteral("x.docx") << QStringLiteral("Unsupported format");
        // A missing file is said to be one, not taken for a format unzip does not know.
        QTest::newRow("missing.docx")
            << QStringLiteral("missing.docx") << QStringLiteral("The file cannot be read: it does not exist");
    }
    void textFilesUnderDocumentNames() {
        QFETCH(QString, name);
        QFETCH(QString, error);
        if (name != QLatin1String("missing.docx")) {
            QFile f(path(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("just some text\n");
        }
        const auto out = runTask(service.transcribe(path(name)));
        QCOMPARE(out.errorText(), error);
    }

    void docxParagraphs() {
        const QString docx = makeDocx(QStringLiteral("letter.docx"),
                                      "<w:p><w:r><w:t>Hel</w:t></w:r><w:r><w:t>lo</w:t></w:r></w:p>"
                                      "<w:p><w:r><w:t>World</w:t></w:r></w:p>");
        QVERIFY(!docx.isEmpty());
        const auto out = runTask(service.transcribe(docx));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        QCOMPARE(*out.value, QStringLiteral("Hello\nWorld\n"));
        QVERIFY(jobFolders().isEmpty());
    }

    void docxAsAReaderSeesIt() {
        // A tracked move, a text box in both branches, a tab, a break and a
        // non-breaking hyphen, as word processors write them.
        const QString docx = makeDocx(
            QStringLiteral("tracked.docx"),
            "<w:p><w:moveFrom "
            "w:id=\"1\"><w:r><w:t>Moved</w:t></w:r></w:moveFrom><w:r><w:t>Name:</w:t><w:tab/>"
            "<w:t>Alice</w:t><w:br/><w:t>e</w:t><w:noBreakHyphen/><w:t>mail</w:t></w:r></w:p>"
            "<w:p><w:moveTo w:id=\"2\"><w:r><w:t>Moved</w:t></w:r></w:moveTo><w:r><mc:AlternateContent "
            "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"><mc:Choice "
            "Requires=\"wps\"><w:t>Box</w:t></mc:Choice><mc:Fallback><w:t>Box</w:t></mc:Fallback>"
            "</mc:AlternateContent></w:r></w:p>");
        QVERIFY(!docx.isEmpty());
        const auto out = runTask(service.transcribe(docx));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        QCOMPARE(*out.value, QStringLiteral("Name:\tAlice\ne\u2011mail\nMovedBox\n"));
    }

    void docxWithoutTextFailsAndLeavesNothing() {
        const QString docx = makeDocx(QStringLiteral("empty.docx"), "<w:p/><w:p></w:p>");
        const auto out = runTask(service.transcribe(docx));
        QCOMPARE(out.errorText(), QStringLiteral("API: DOCX contains no text"));
        QVERIFY(jobFolders().isEmpty());
    }

    void docxWhoseMemberIsALinkIsRefused() {
        const QString secret = path(QStringLiteral("secret.xml"));
        QFile s(secret);
        QVERIFY(s.open(QIODevice::WriteOnly));
        s.write("<w:p><w:r><w:t>secret</w:t></w:r></w:p>");
        s.close();
        const QString docx = path(QStringLiteral("link.docx"));
        const QString script = QStringLiteral("import sys, zipfile\n"
                                              "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                                              "i = zipfile.ZipInfo('word/document.xml')\n"
                                              "i.create_system = 3\n"
                                              "i.external_attr = 0o120777 << 16\n"
                                              "z.writestr(i, sys.argv[2])\n"
                                              "z.close()\n");
        QVERIFY(run(QStringLiteral("/usr/bin/python3"), {"-c", script, docx, secret}));
        const auto out = runTask(service.transcribe(docx));
        QCOMPARE(out.errorText(), QStringLiteral("Unsupported format"));
    }

    void docxNameWithPatternCharactersOpensThatFile() {
        // unzip would take the name as a pattern and open the look-alike.
        const QString wanted =
            makeDocx(QStringLiteral("rep[1] *x?.docx"), "<w:p><w:r><w:t>wanted</w:t></w:r></w:p>");
        const QString other =
            makeDocx(QStringLiteral("rep1 ax1.docx"), "<w:p><w:r><w:t>other</w:t></w:r></w:p>");
        QVERIFY(!wanted.isEmpty() && !other.isEmpty());
        const auto out = runTask(service.transcribe(wanted));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        QCOMPARE(*out.value, QStringLiteral("wanted\n"));
    }
    // Every page the tests above made (left in the folder they share) that
    // holds no right-to-left letter reads as it is drawn: the right-to-left
    // pass changes nothing on it.
    void pagesWithoutRightToLeftLettersReadAsDrawn() {
        const PdfText* reader = ModuleLoader::create<PdfText>();
        QVERIFY(reader);
        int checked = 0, mixed = 0;
        for (const QString& name : QDir(files.path()).entryList({QStringLiteral("*.pdf")}, QDir::Files)) {
            const PdfText::Opened opened = reader->open(files.filePath(name));
            if (!opened.document) continue;
            for (int i = 0; i < opened.document->pageCount(); ++i) {
                const QString drawn = opened.document->drawnPage(i).text;
                if (std::any_of(drawn.begin(), drawn.end(), [](QChar c) {
                        return c.direction() == QChar::DirR || c.direction() == QChar::DirAL;
                    })) {
                    ++mixed;
                    continue;
                }
                QCOMPARE(opened.document->page(i).text, drawn);
                ++checked;
            }
        }
        if (checked == 0) QSKIP("No PDF made yet: this runs after the tests that make them");
        qInfo("%d pages without right-to-left letters read as drawn (%d pages with them)", checked, mixed);
    }
};

QTEST_MAIN(TestFileTranscriptionRealTools)
#include "tst_filetranscription_realtools.moc"
