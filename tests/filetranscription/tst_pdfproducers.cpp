/*
 * Checks the text that real producers' PDFs yield against the UTF-8 text each was written from,
 * using three helpers that work in a chain: cleaned strips characters both sides should ignore,
 * words splits the result into a word list (optionally without lam and alef letters), and
 * inSourceOrder scores two word lists by their longest common subsequence. The order score backs
 * per-document floors; exact named lines, with expected failures marked, back line-level checks; a
 * word search backs the checks on pointed words. Transcripts come through the shared
 * PdfTranscripts member, while the last test opens documents directly through
 * ModuleLoader::create<PdfText> to compare each page's written text with its drawn text. One
 * FakePlatform is made in initTestCase and released in cleanupTestCase, so every slot runs with it
 * in place.
 */
#include "FakePlatform.h"
#include "PdfTranscripts.h"
#include "TaskRunner.h"
#include "base/ModuleLoader.h"
#include "filetranscription/FileTranscriptionService.h"
#include "platform/PdfText.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <vector>

// PDFs as the programs people use make them (LibreOffice, XeLaTeX, cairo,
// Chromium), each read with the pdf module and compared with the text it was
// written from. Each producer draws right-to-left runs, marks, brackets and
// emoji in its own order, so a rule tuned to one of them can break another.
// The documents, their sources and the script that remakes them are in
// pdf-producers/.

namespace {

// PDF_PRODUCERS_DIR is pasted to the "/" literal by adjacent string-literal concatenation, so it
// has to expand to a string literal. The caller supplies the extension: transcript passes name
// plus ".pdf", and the order test passes name plus ".txt" for the source beside it.
QString fixture(const QString& name) {
    return QStringLiteral(PDF_PRODUCERS_DIR "/") + name;
}

// Left out on both sides, as the corpus's score leaves them out: bidi
// controls, ZWNJ and the BOM; LibreOffice's kashida glyphs, which poppler
// gives as Latin capitals inside an Arabic word; the space before a tanween.
QString cleaned(QString text) {
    // The patterns are function-local statics, so each is compiled once and reused for every call.
    static const QRegularExpression controls(
        QStringLiteral("[\u202a-\u202e\u200e\u200f\u2066-\u2069\u200c\ufeff]"));
    // The lookbehind and lookahead both demand a letter of the Arabic block, so only a run of
    // capitals with an Arabic letter directly on each side is dropped; for example, Arabic letter,
    // "AB", Arabic letter loses "AB", while "AB" after a space or beside a Latin letter is kept,
    // which leaves English words and names intact.
    static const QRegularExpression kashida(QStringLiteral("(?<=[\u0600-\u06ff])[A-Z]+(?=[\u0600-\u06ff])"));
    // Only the single space is consumed; the lookahead leaves the mark in place, so a word drawn
    // as letters, space, tanween joins back into one word.
    static const QRegularExpression beforeTanween(QStringLiteral(" (?=[\u064b-\u0652])"));
    // Controls are removed first so that a control standing between an Arabic letter and a capital
    // run, or between a space and a tanween, no longer blocks the lookarounds of the next two
    // patterns. A form feed becomes an ordinary space, so a space-and-tanween pair across it is
    // handled like any other.
    text.remove(controls).replace(QLatin1Char('\f'), QLatin1Char(' '));
    return text.remove(kashida).remove(beforeTanween);
}

// The words of `text`; the plain count ignores lam and alef, where the
// lam-alef ligature splits, the exact one compares letter for letter.
QStringList words(const QString& text, bool exact) {
    // Splitting on whitespace runs with SkipEmptyParts means leading, trailing and repeated spaces
    // or line breaks give no empty words; an empty or all-whitespace text gives an empty list.
    QStringList out = cleaned(text).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    // Removing the letters happens after the split, so the list keeps the same length in both
    // modes; a word made only of these letters becomes an empty string but still takes its place
    // in the list.
    if (!exact) {
        // The class holds lam and the alef forms, so a word whose ligature was given back with the
        // two letters split or in the other order still compares equal once both are gone.
        static const QRegularExpression lamAlef(QStringLiteral("[\u0644\u0627\u0623\u0625\u0622]"));
        for (QString& w : out)
            w.remove(lamAlef);
    }
    // The caller decides which mode each side uses; both sides of a comparison must use the same
    // mode or the letters would be missing from one list only.
    return out;
}

// How many of the source's words the text holds in the source's order: the
// longest common subsequence of the two word lists.
int inSourceOrder(const QStringList& source, const QStringList& text) {
    // The classic dynamic-programming table kept as one row: after processing some source words,
    // row[j] is the common-subsequence length of those words and the first j text words. Memory is
    // one more than the text length and time is source times text. Example: source a b c and text
    // b a c give 2 (a c or b c), since no three words keep their order.
    std::vector<int> row(text.size() + 1, 0);
    // Each source word starts a fresh pass; diagonal begins at 0 because row[0] stands for an
    // empty text prefix and stays 0 throughout.
    for (const QString& s : source) {
        int diagonal = 0;
        for (qsizetype j = 0; j < text.size(); ++j) {
            // row[j + 1] still holds the previous source word's value here; saving it before the
            // overwrite lets it serve as the diagonal for the next column.
            const int above = row[j + 1];
            // A match extends the previous row's diagonal by one; otherwise the better of dropping
            // this text word (row[j]) or this source word (above) is kept. A repeated word counts
            // once per matched pair, never twice for one occurrence.
            row[j + 1] = s == text[j] ? diagonal + 1 : std::max(row[j], above);
            diagonal = above;
        }
    }
    // The last cell covers all source words and the whole text; with an empty text the row holds
    // only its first cell, 0.
    return row.back();
}

// Any file that cannot be opened gives an empty string, so the order test's empty check reports a
// missing and an empty source the same way. The bytes are decoded as UTF-8.
QString readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

// Each slot reads the fixtures through the transcript helper or the PdfText module and reports the
// text it got in its failure message, so a failing row shows how the document actually reads.
class TestPdfProducers : public QObject {
    Q_OBJECT
    std::unique_ptr<FakePlatform> fake;
    // Every transcript in the slots below is obtained through this member's of, given a full
    // fixture path.
    PdfTranscripts texts;

    // The text a user gets from document `name`.
    QString transcript(const QString& name) { return texts.of(fixture(name + ".pdf")); }

  private slots:
    // Created once for the whole run rather than per test, and released in cleanupTestCase ahead
    // of the object's own destruction.
    void initTestCase() { fake = std::make_unique<FakePlatform>(); }
    void cleanupTestCase() { fake.reset(); }

    // Per document, the fewest of its words that must read in the order
    // written (plain and exact, as score counts them): what the current
    // rules reach; raise a floor where a change reads the document better.
    void documentsReadInSourceOrder_data() {
        // The data tag doubles as the document's base name: documentsReadInSourceOrder reads it
        // back with currentDataTag to find both the .pdf and its .txt source, so a tag must match
        // the fixture files exactly.
        QTest::addColumn<int>("plainFloor");
        QTest::addColumn<int>("exactFloor");
        const auto row = [](const char* name, int plain, int exact) {
            QTest::newRow(name) << plain << exact;
        };
        // LibreOffice Writer, from the .fodt beside each; a -spaced document
        // is its twin with space between the paragraphs.
        row("lo-he-latin-names", 126, 126);
        // Floors are counts of words, not percentages; the exact word count of the source is only
        // logged, so a floor can be compared with it in the test output.
        row("lo-he-latin-first", 44, 44);
        row("lo-en-after-he", 155, 155);
        row("lo-en-right-after-he-left", 143, 143);
        // Each spaced twin carries the same floors as its unspaced document, so space between
        // paragraphs must not change how many words read in order.
        row("lo-he-latin-names-spaced", 126, 126);
        row("lo-he-latin-first-spaced", 44, 44);
        row("lo-en-after-he-spaced", 155, 155);
        row("lo-en-right-after-he-left-spaced", 143, 143);
        // These short documents have low floors because their sources are short, not because they
        // read worse; the log line gives the total to compare.
        row("lo-emoji-rtl", 22, 22);
        row("lo-pointed", 12, 12);
        row("lo-en-page", 48, 48);
        // LibreOffice with the fonts of Debian's Hebrew and Arabic packages,
        // each on a right-to-left page (pointed words, tanween) and on a
        // left-to-right one: English paragraphs that begin with a Hebrew or an
        // Arabic word, short and wrapped over lines.
        row("lo-noto-rtlpage", 221, 220);
        // Left-to-right pages with each font family share one floor, so a change that helps or
        // hurts only one font shows up against the others.
        row("lo-noto-ltrpage", 183, 183);
        row("lo-culmus-rtlpage", 214, 213);
        row("lo-culmus-ltrpage", 183, 183);
        row("lo-kacst-rtlpage", 214, 214);
        row("lo-kacst-ltrpage", 183, 183);
        row("lo-amiri-rtlpage", 216, 216);
        row("lo-amiri-ltrpage", 183, 183);
        // A Word document (runs and paragraphs marked right to left) printed
        // by LibreOffice.
        row("word-bidi", 202, 199);
        // XeLaTeX: polyglossia (Hebrew), bidi (Hebrew, Arabic), English.
        row("xe-he-brackets", 44, 44);
        // XeLaTeX documents are short; the floors are near their word totals, so a regression of a
        // few words fails them.
        row("xe-he-bidi", 42, 42);
        row("xe-ar", 31, 31);
        row("xe-en", 57, 57);
        // LuaLaTeX with babel's basic bidi.
        row("lua-babel", 123, 123);
        // cairo, through pango-view.
        // cairo 1.16 draws a colour emoji as an image, with no text behind it,
        // and gives a few words with a space inside (poppler reads its spacing so).
        row("cairo-he", 44, 44);
        // Two words fewer in the exact count than in the plain one: cairo's lam-alef words read in
        // order only when those letters are dropped.
        row("cairo-ar", 22, 20);
        row("cairo-en", 33, 33);
        // The right-aligned English page is the smallest of cairo's documents.
        row("cairo-en-right", 15, 15);
        // Chromium's print to PDF.
        row("chrome-he", 46, 46);
        // Chromium gives a tanween and the alef it is drawn over as one glyph.
        row("chrome-ar", 30, 30);
        // The right-aligned block is read after the line below it (poppler's
        // reading order, as drawn): 5 words out of place.
        row("chrome-en", 30, 30);
    }
    // Both counts are compared against minimums, so a change that reads a document better passes
    // unchanged and the logged counts show how far a floor can be raised.
    void documentsReadInSourceOrder() {
        QFETCH(int, plainFloor);
        QFETCH(int, exactFloor);
        // The row's tag is the document name; no column carries it.
        const QString name = QString::fromLatin1(QTest::currentDataTag());
        // The source .txt sits beside the PDF and is read as UTF-8.
        const QString source = readFile(fixture(name + ".txt"));
        QVERIFY2(!source.isEmpty(), qPrintable(name + ".txt is missing"));
        const QString text = transcript(name);
        // An empty transcript would score 0 against every floor; failing here first names the real
        // cause.
        QVERIFY2(!text.isEmpty(), "the document gave no text");
        // The exact and plain lists have the same length, so this total serves both counts in the
        // log line.
        const int total = int(words(source, true).size());
        // Both sides go through the same plain word split, so lam and alef vanish from source and
        // text alike before the subsequence is counted.
        const int plain = inSourceOrder(words(source, false), words(text, false));
        // The exact count compares words letter for letter, so it can only equal or fall below the
        // plain count for the same document.
        const int exact = inSourceOrder(words(source, true), words(text, true));
        // Logged for every row, passing or not, so the current counts are at hand when a floor is
        // raised.
        qInfo("%s: %d of %d words in source order (exact %d)", qPrintable(name), plain, total, exact);
        // The whole transcript goes into the message so a failure shows what the document read as.
        QVERIFY2(
            plain >= plainFloor,
            qPrintable(QStringLiteral("%1 below %2; the text:\n%3").arg(plain).arg(plainFloor).arg(text)));
        QVERIFY2(
            exact >= exactFloor,
            qPrintable(
                QStringLiteral("exact %1 below %2; the text:\n%3").arg(exact).arg(exactFloor).arg(text)));
    }

    // Lines as written, each a line of its document's text. `readsRight`
    // says whether the current rules read it so: a line marked true must be
    // in the text verbatim; one marked false is an expected failure, which
    // fails the test as soon as the line reads right, so that its mark is
    // turned to true.
    void namedLinesReadAsWritten_data() {
        // Document names a fixture without extension; line is compared after trimming the
        // transcript's lines, so a row's line must carry no outer spaces.
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("readsRight");
        // Document names are ASCII and read as Latin-1, while lines mix Hebrew, Arabic and emoji
        // and are decoded as UTF-8; the tag may repeat across documents only if it stays unique
        // overall, since QTest reports rows by tag.
        const auto row = [](const char* tag, const char* document, const char* line, bool readsRight) {
            QTest::newRow(tag) << QString::fromLatin1(document) << QString::fromUtf8(line) << readsRight;
        };
        // A Hebrew line that begins with a Latin name.
        row("he: begins and ends with Latin names", "lo-he-latin-names",
            "Firefox 120 הוא הדפדפן שמותקן אצלנו יחד עם Thunderbird", true);
        // Lines of one document are checked independently, so each row fails or passes on its own
        // line.
        row("he: the next line begins and ends with Latin names", "lo-he-latin-names",
            "Slack מחליף אצלנו את רוב ההודעות של Outlook", true);
        row("he: begins with a product and its number", "lo-he-latin-names", "iPhone 15 יצא לשוק בספטמבר",
            true);
        row("he: begins with a name and its version", "lo-he-latin-names",
            "Windows 11 מותקן כבר ברוב המחשבים במשרד", true);
        row("he: begins with a name and a hyphenated number", "lo-he-latin-names",
            "COVID-19 שינה את הדרך שבה אנחנו עובדים", true);
        // A line of a name and Hebrew words alone, with no number after the name, is checked here
        // beside those with numbers.
        row("he: begins with a name alone", "lo-he-latin-names", "Linux הוא הבחירה של צוות השרתים", true);
        row("he: a paragraph after the Latin-led lines", "lo-he-latin-names",
            "הפגישה הבאה תתקיים ביום שלישי בבוקר,", true);
        row("he: the page begins with a name and its version", "lo-he-latin-first",
            "Android 14 הגיע לכל הטלפונים של החברה", true);
        row("he: the line after it begins with a name", "lo-he-latin-first",
            "Zoom הוא הכלי שבו נערכות רוב הפגישות", true);
        row("he: the justified paragraph after them", "lo-he-latin-first",
            "הצעות לשיפור. כל מי שרוצה להציג נושא מוזמן לכתוב לנו עד סוף", true);
        // The spaced twins repeat a few lines of their unspaced documents with the same marks, so
        // spacing between paragraphs must not change these lines.
        row("he spaced: begins with a product and its number", "lo-he-latin-names-spaced",
            "iPhone 15 יצא לשוק בספטמבר", true);
        row("he spaced: begins with a name and a hyphenated number", "lo-he-latin-names-spaced",
            "COVID-19 שינה את הדרך שבה אנחנו עובדים", true);
        row("he spaced: the page begins with a name and its version", "lo-he-latin-first-spaced",
            "Android 14 הגיע לכל הטלפונים של החברה", true);
        // English lines that begin with a Hebrew word, after a Hebrew paragraph.
        row("en: begins and ends with Hebrew words", "lo-en-after-he",
            "ספר means book, and its plural is ספרים", true);
        row("en: begins with a Hebrew word", "lo-en-after-he", "שלום is the greeting we use", true);
        row("en: Hebrew and Arabic words inside", "lo-en-after-he",
            "The Hebrew greeting is שלום and the Arabic one is سلام", true);
        row("en: a paragraph that begins with a Hebrew word", "lo-en-after-he",
            "תודה is how we say thanks at the end of a call,", true);
        row("en: a line of a paragraph that begins with a Hebrew word", "lo-en-after-he",
            "שלום in Hebrew and سلام in Arabic,", true);
        row("en: the line after it", "lo-en-after-he", "and close it with a word of thanks.", true);
        row("en: a justified paragraph after them", "lo-en-after-he",
            "abroad can read it as well. It explains where the files are", true);
        // Two of the unspaced document's lines, checked again on its spaced twin.
        row("en spaced: begins with a Hebrew word", "lo-en-after-he-spaced", "שלום is the greeting we use",
            true);
        row("en spaced: Hebrew and Arabic words inside", "lo-en-after-he-spaced",
            "The Hebrew greeting is שלום and the Arabic one is سلام", true);
        // A right-aligned English paragraph after Hebrew lines set against the left edge.
        row("en right: a line ending in a comma", "lo-en-right-after-he-left",
            "Please sign the second page of the letter and the form,", true);
        row("en right: a line ending in a full stop", "lo-en-right-after-he-left",
            "and send the other copy back to us by post this month.", true);
        row("en right: a short last line", "lo-en-right-after-he-left", "Thank you.", true);
        // The line ends with a Hebrew word in the document; only the English part up to the comma
        // is the expected line, so the Hebrew must come after it on the same line or on the next.
        row("en right: a wrapped paragraph that ends in a Hebrew word", "lo-en-right-after-he-left",
            "may ask to see it at any time. Thank you, or as we say here,", true);
        row("en right: a paragraph after it", "lo-en-right-after-he-left",
            "Return the form to the front desk,", true);
        row("he left: a line ending in a Latin name", "lo-en-right-after-he-left",
            "את כל הקבצים שומרים בתיקייה המשותפת של Dropbox", true);
        row("he left: the line above the English", "lo-en-right-after-he-left",
            "שורה אחרונה שנגמרת במילה PDF", true);
        row("he left: the title", "lo-en-right-after-he-left", "כותרת המסמך בצד שמאל", true);
        row("en right spaced: a line ending in a comma", "lo-en-right-after-he-left-spaced",
            "Please sign the second page of the letter and the form,", true);
        row("en right spaced: a short last line", "lo-en-right-after-he-left-spaced", "Thank you.", true);
        // A skin-tone emoji in right-to-left lines.
        row("he: emoji with its skin tone", "lo-emoji-rtl", "👍🏽 בשורה טובה לכל הצוות",
            true);
        row("ar: emoji with its skin tone", "lo-emoji-rtl", "👍🏽 في الصباح نبدأ العمل",
            true);
        row("he: emoji with its skin tone inside", "lo-emoji-rtl",
            "הכול מוכן 👋🏻 ונתראה מחר", true);
        // Pointed Hebrew and Arabic tanween before a full stop.
        row("he: pointed", "lo-pointed", "שָׁלוֹם עֲלֵיכֶם וּבְרוּכִים הַבָּאִים", false);
        row("ar: tanween before a full stop", "lo-pointed", "كان اليوم جيداً.", true);
        row("ar: tanween inside the line", "lo-pointed", "شكراً جزيلاً على المساعدة.", true);
        // XeLaTeX's brackets and marks.
        row("xe he: round brackets", "xe-he-brackets", "זו שורה עם (הערה קצרה) באמצע.", true);
        row("xe he: square and curly brackets", "xe-he-brackets",
            "יש גם סוגריים [מרובעים] ו-{מסולסלים} בשורה אחת.", true);
        row("xe he: nested brackets with Latin inside", "xe-he-brackets",
            "הקובץ נשמר בתור (PDF (v2)) אתמול בערב.", true);
        row("xe he: pointed words", "xe-he-brackets", "בספר כתוב שהוא בָּרָא עוֹלָם חָדָשׁ.", false);
        row("xe bidi he: round brackets", "xe-he-bidi", "ההערות (בסוגריים עגולים) נשארות במקומן.", true);
        row("xe bidi he: square and curly brackets", "xe-he-bidi", "רשימה [קצרה] של פריטים ו-{עוד} כמה.",
            true);
        row("xe bidi he: Latin in brackets", "xe-he-bidi", "שמרנו את הקובץ בתור (PDF) ושלחנו אותו.", true);
        // The same nesting with Latin inside is marked true under polyglossia above but false here
        // under the bidi package.
        row("xe bidi he: nested brackets with Latin inside", "xe-he-bidi", "הגרסה (Qt (6.4)) מותקנת אצלנו.",
            false);
        row("xe bidi he: pointed words", "xe-he-bidi", "הוא בָּרָא כלי חָדָשׁ לַצֶּוֶת.", false);
        row("xe bidi en: brackets in the English line after", "xe-he-bidi",
            "The page ends with an English line [and a bracket].", true);
        row("xe ar: tanween before a full stop", "xe-ar", "كان الاجتماع جيداً.", true);
        row("xe ar: tanween inside the line", "xe-ar", "شكراً على [المساعدة] في هذا العمل.", true);
        row("xe ar: brackets and a number", "xe-ar", "حضر الاجتماع 25 شخصاً (من ثلاثة فروع).", true);
        // cairo and Chromium.
        row("cairo he: brackets", "cairo-he", "הדוח (הגרסה הסופית) נשלח ב-12 במאי.", false);
        row("cairo he: begins with a Latin name", "cairo-he", "Git הוא הכלי שכולם משתמשים בו כאן", true);
        row("cairo ar: Latin name and number", "cairo-ar", "نستخدم Firefox 115 على جميع الأجهزة.", false);
        row("chrome he: brackets and a version", "chrome-he", "המדריך (בגרסה 3.2) נמצא בתיקייה המשותפת.",
            true);
        row("chrome he: begins with a Latin name", "chrome-he", "Python 3.11 מותקן על כל המחשבים בכיתה",
            true);
        // Chromium's emoji with a skin tone is marked false, where LibreOffice's above is marked
        // true.
        row("chrome he: emoji with its skin tone", "chrome-he", "כל הכבוד 👍🏽 על העבודה",
            false);
        row("chrome en: begins with a Hebrew word after Hebrew", "chrome-he",
            "The word שלום opens this English line.", true);
        row("chrome ar: Latin name and number", "chrome-ar", "يعمل الموقع على Linux منذ عام 2019.", true);
        // A single right-aligned line with a number; the trim of transcript lines lets the leading
        // space of right alignment not matter.
        row("chrome en right: total", "chrome-en", "Total due: 525.50", true);
        // LibreOffice with Noto, Culmus, KACST and Amiri fonts, a Word document
        // and LuaLaTeX: English paragraphs that begin with a Hebrew or an
        // Arabic word (their direction is the paragraph's, not its first
        // letter's), short and wrapped, on right-to-left and left-to-right
        // pages; pointed Hebrew and tanween.
        row("lo noto rtl: a short English paragraph above a justified Hebrew one", "lo-noto-rtlpage",
            "Please read the chapter called שלום", true);
        row("lo noto rtl: an English line with Hebrew words inside and at its end", "lo-noto-rtlpage",
            "Note: the Hebrew word for book is ספר, and for books ספרים.", true);
        row("lo noto rtl: an English line that begins with a Hebrew word", "lo-noto-rtlpage",
            "שלום is the Hebrew word for peace, and we use it every day.", true);
        row("lo noto rtl: an English line that begins with an Arabic word", "lo-noto-rtlpage",
            "مرحبا means hello in Arabic, and people say it often.", true);
        row("lo noto rtl: a wrapped English paragraph that begins with a Hebrew word", "lo-noto-rtlpage",
            "שלום is the word people say when they meet, when they part and when they answer the", true);
        row("lo noto rtl: the next line of a wrapped English paragraph that begins with a Hebrew word",
            "lo-noto-rtlpage",
            "telephone, so it is often the first Hebrew word that a visitor learns and the last one that "
            "they",
            true);
        row("lo noto rtl: a wrapped English paragraph that begins with an Arabic word", "lo-noto-rtlpage",
            "مرحبا is how a shopkeeper in Amman or Beirut greets the people who come in through the", true);
        row("lo noto rtl: the next line of a wrapped English paragraph that begins with an Arabic word",
            "lo-noto-rtlpage",
            "door, and most of them answer with the same word before they ask for what they came to", true);
        row("lo noto ltr: an English line with Hebrew words inside and at its end", "lo-noto-ltrpage",
            "Note: the Hebrew word for book is ספר, and for books ספרים.", true);
        row("lo noto ltr: an English line that begins with a Hebrew word", "lo-noto-ltrpage",
            "שלום is the Hebrew word for peace, and we use it every day.", true);
        row("lo noto ltr: an English line that begins with an Arabic word", "lo-noto-ltrpage",
            "مرحبا means hello in Arabic, and people say it often.", true);
        row("lo noto ltr: a wrapped English paragraph that begins with a Hebrew word", "lo-noto-ltrpage",
            "שלום is the word people say when they meet, when they part and when they answer the", true);
        row("lo noto ltr: the next line of a wrapped English paragraph that begins with a Hebrew word",
            "lo-noto-ltrpage",
            "telephone, so it is often the first Hebrew word that a visitor learns and the last one that "
            "they",
            true);
        row("lo noto ltr: a wrapped English paragraph that begins with an Arabic word", "lo-noto-ltrpage",
            "مرحبا is how a shopkeeper in Amman or Beirut greets the people who come in through the", true);
        row("lo noto ltr: the next line of a wrapped English paragraph that begins with an Arabic word",
            "lo-noto-ltrpage",
            "door, and most of them answer with the same word before they ask for what they came to", true);
        row("lo culmus rtl: a short English paragraph above a justified Hebrew one", "lo-culmus-rtlpage",
            "Please read the chapter called שלום", true);
        row("lo culmus rtl: an English line with Hebrew words inside and at its end", "lo-culmus-rtlpage",
            "Note: the Hebrew word for book is ספר, and for books ספרים.", true);
        row("lo culmus rtl: an English line that begins with a Hebrew word", "lo-culmus-rtlpage",
            "שלום is the Hebrew word for peace, and we use it every day.", true);
        row("lo culmus rtl: an English line that begins with an Arabic word", "lo-culmus-rtlpage",
            "مرحبا means hello in Arabic, and people say it often.", true);
        // Culmus wraps the paragraph one word earlier than Noto, so its expected lines end before
        // "the".
        row("lo culmus rtl: a wrapped English paragraph that begins with a Hebrew word", "lo-culmus-rtlpage",
            "שלום is the word people say when they meet, when they part and when they answer", true);
        row("lo culmus rtl: the next line of a wrapped English paragraph that begins with a Hebrew word",
            "lo-culmus-rtlpage",
            "the telephone, so it is often the first Hebrew word that a visitor learns and the last", true);
        row("lo culmus rtl: a wrapped English paragraph that begins with an Arabic word", "lo-culmus-rtlpage",
            "مرحبا is how a shopkeeper in Amman or Beirut greets the people who come in through", true);
        row("lo culmus rtl: the next line of a wrapped English paragraph that begins with an Arabic word",
            "lo-culmus-rtlpage",
            "the door, and most of them answer with the same word before they ask for what they", true);
        row("lo culmus ltr: an English line with Hebrew words inside and at its end", "lo-culmus-ltrpage",
            "Note: the Hebrew word for book is ספר, and for books ספרים.", true);
        row("lo culmus ltr: an English line that begins with a Hebrew word", "lo-culmus-ltrpage",
            "שלום is the Hebrew word for peace, and we use it every day.", true);
        row("lo culmus ltr: an English line that begins with an Arabic word", "lo-culmus-ltrpage",
            "مرحبا means hello in Arabic, and people say it often.", true);
        row("lo culmus ltr: a wrapped English paragraph that begins with a Hebrew word", "lo-culmus-ltrpage",
            "שלום is the word people say when they meet, when they part and when they answer", true);
        row("lo culmus ltr: the next line of a wrapped English paragraph that begins with a Hebrew word",
            "lo-culmus-ltrpage",
            "the telephone, so it is often the first Hebrew word that a visitor learns and the last", true);
        row("lo culmus ltr: a wrapped English paragraph that begins with an Arabic word", "lo-culmus-ltrpage",
            "مرحبا is how a shopkeeper in Amman or Beirut greets the people who come in through", true);
        row("lo culmus ltr: the next line of a wrapped English paragraph that begins with an Arabic word",
            "lo-culmus-ltrpage",
            "the door, and most of them answer with the same word before they ask for what they", true);
        row("lo kacst rtl: a short English paragraph above a justified Hebrew one", "lo-kacst-rtlpage",
            "Please read the chapter called שלום", true);
        row("lo kacst rtl: an English line with Hebrew words inside and at its end", "lo-kacst-rtlpage",
            "Note: the Hebrew word for book is ספר, and for books ספרים.", true);
        row("lo kacst rtl: an English line that begins with a Hebrew word", "lo-kacst-rtlpage",
            "שלום is the Hebrew word for peace, and we use it every day.", true);
        row("lo kacst rtl: an English line that begins with an Arabic word", "lo-kacst-rtlpage",
            "مرحبا means hello in Arabic, and people say it often.", true);
        row("lo kacst rtl: a wrapped English paragraph that begins with a Hebrew word", "lo-kacst-rtlpage",
            "שלום is the word people say when they meet, when they part and when they answer", true);
        row("lo kacst rtl: the next line of a wrapped English paragraph that begins with a Hebrew word",
            "lo-kacst-rtlpage",
            "the telephone, so it is often the first Hebrew word that a visitor learns and the last one",
            true);
        row("lo kacst rtl: a wrapped English paragraph that begins with an Arabic word", "lo-kacst-rtlpage",
            "مرحبا is how a shopkeeper in Amman or Beirut greets the people who come in through", true);
        row("lo kacst rtl: the next line of a wrapped English paragraph that begins with an Arabic word",
            "lo-kacst-rtlpage",
            "the door, and most of them answer with the same word before they ask for what they", true);
        row("lo kacst ltr: an English line with Hebrew words inside and at its end", "lo-kacst-ltrpage",
            "Note: the Hebrew word for book is ספר, and for books ספרים.", true);
        row("lo kacst ltr: an English line that begins with a Hebrew word", "lo-kacst-ltrpage",
            "שלום is the Hebrew word for peace, and we use it every day.", true);
        row("lo kacst ltr: an English line that begins with an Arabic word", "lo-kacst-ltrpage",
            "مرحبا means hello in Arabic, and people say it often.", true);
        row("lo kacst ltr: a wrapped English paragraph that begins with a Hebrew word", "lo-kacst-ltrpage",
            "שלום is the word people say when they meet, when they part and when they answer", true);
        row("lo kacst ltr: the next line of a wrapped English paragraph that begins with a Hebrew word",
            "lo-kacst-ltrpage",
            "the telephone, so it is often the first Hebrew word that a visitor learns and the last one",
            true);
        row("lo kacst ltr: a wrapped English paragraph that begins with an Arabic word", "lo-kacst-ltrpage",
            "مرحبا is how a shopkeeper in Amman or Beirut greets the people who come in through", true);
        row("lo kacst ltr: the next line of a wrapped English paragraph that begins with an Arabic word",
            "lo-kacst-ltrpage",
            "the door, and most of them answer with the same word before they ask for what they", true);
        row("lo amiri rtl: a short English paragraph above a justified Hebrew one", "lo-amiri-rtlpage",
            "Please read the chapter called שלום", true);
        row("lo amiri rtl: an English line with Hebrew words inside and at its end", "lo-amiri-rtlpage",
            "Note: the Hebrew word for book is ספר, and for books ספרים.", true);
        row("lo amiri rtl: an English line that begins with a Hebrew word", "lo-amiri-rtlpage",
            "שלום is the Hebrew word for peace, and we use it every day.", true);
        row("lo amiri rtl: an English line that begins with an Arabic word", "lo-amiri-rtlpage",
            "مرحبا means hello in Arabic, and people say it often.", true);
        // Amiri's lines run longer than the other fonts', so the wrapped paragraph's lines take
        // more words here.
        row("lo amiri rtl: a wrapped English paragraph that begins with a Hebrew word", "lo-amiri-rtlpage",
            "שלום is the word people say when they meet, when they part and when they answer the telephone, "
            "so it is",
            true);
        row("lo amiri rtl: the next line of a wrapped English paragraph that begins with a Hebrew word",
            "lo-amiri-rtlpage",
            "often the first Hebrew word that a visitor learns and the last one that they forget.", true);
        row("lo amiri rtl: a wrapped English paragraph that begins with an Arabic word", "lo-amiri-rtlpage",
            "مرحبا is how a shopkeeper in Amman or Beirut greets the people who come in through the door, "
            "and most of",
            true);
        row("lo amiri rtl: the next line of a wrapped English paragraph that begins with an Arabic word",
            "lo-amiri-rtlpage", "them answer with the same word before they ask for what they came to buy.",
            true);
        row("lo amiri ltr: an English line with Hebrew words inside and at its end", "lo-amiri-ltrpage",
            "Note: the Hebrew word for book is ספר, and for books ספרים.", true);
        row("lo amiri ltr: an English line that begins with a Hebrew word", "lo-amiri-ltrpage",
            "שלום is the Hebrew word for peace, and we use it every day.", true);
        row("lo amiri ltr: an English line that begins with an Arabic word", "lo-amiri-ltrpage",
            "مرحبا means hello in Arabic, and people say it often.", true);
        row("lo amiri ltr: a wrapped English paragraph that begins with a Hebrew word", "lo-amiri-ltrpage",
            "שלום is the word people say when they meet, when they part and when they answer the telephone, "
            "so it is",
            true);
        row("lo amiri ltr: the next line of a wrapped English paragraph that begins with a Hebrew word",
            "lo-amiri-ltrpage",
            "often the first Hebrew word that a visitor learns and the last one that they forget.", true);
        row("lo amiri ltr: a wrapped English paragraph that begins with an Arabic word", "lo-amiri-ltrpage",
            "مرحبا is how a shopkeeper in Amman or Beirut greets the people who come in through the door, "
            "and most of",
            true);
        row("lo amiri ltr: the next line of a wrapped English paragraph that begins with an Arabic word",
            "lo-amiri-ltrpage", "them answer with the same word before they ask for what they came to buy.",
            true);
        // The Culmus page's pointed words are marked true, while the Noto row for pointed words
        // further down is marked false.
        row("lo culmus rtl: pointed words", "lo-culmus-rtlpage", "בְּרֵאשִׁית בָּרָא", true);
        row("lo culmus rtl: a pointed verse", "lo-culmus-rtlpage", "בְּרֵאשִׁית בָּרָא אֱלֹהִים אֵת הַשָּׁמַיִם וְאֵת הָאָרֶץ.",
            true);
        // The tanween sits on a lam-alef ligature, which the exact comparison requires letter for
        // letter.
        row("lo kacst rtl: tanween on a lam-alef", "lo-kacst-rtlpage", "شكراً جزيلاً على المساعدة.", true);
        row("lo kacst rtl: tanween on a lam-alef alone", "lo-kacst-rtlpage", "جزيلاً", true);
        row("lo amiri rtl: tanween before a guillemet", "lo-amiri-rtlpage", "قال: «نلتقي غداً» ثم خرج.", true);
        // Marked false: Noto's pointed Hebrew does not yet read as written.
        row("lo noto rtl: pointed words", "lo-noto-rtlpage", "שָׁלוֹם עֲלֵיכֶם", false);
        row("word: a short English paragraph above a justified Hebrew one", "word-bidi",
            "Please read the chapter called שלום", true);
        row("word: an English line with Hebrew words inside and at its end", "word-bidi",
            "Note: the Hebrew word for book is ספר, and for books ספרים.", true);
        row("word: an English line that begins with a Hebrew word", "word-bidi",
            "שלום is the Hebrew word for peace, and we use it every day.", true);
        row("word: an English line that begins with an Arabic word", "word-bidi",
            "مرحبا means hello in Arabic, and people say it often.", true);
        row("word: a wrapped English paragraph that begins with a Hebrew word", "word-bidi",
            "שלום is the word people say when they meet, when they part and when they answer the", true);
        row("word: the next line of a wrapped English paragraph that begins with a Hebrew word", "word-bidi",
            "telephone, so it is often the first Hebrew word that a visitor learns and the last one that "
            "they",
            true);
        row("word: a wrapped English paragraph that begins with an Arabic word", "word-bidi",
            "مرحبا is how a shopkeeper in Amman or Beirut greets the people who come in through the", true);
        row("word: the next line of a wrapped English paragraph that begins with an Arabic word", "word-bidi",
            "door, and most of them answer with the same word before they ask for what they came to", true);
        // LuaLaTeX's guillemets around a word ending in tanween, as in the Amiri row above.
        row("lua: tanween before a guillemet", "lua-babel", "قال لنا المدير: «نلتقي غداً» ثم خرج من الغرفة.",
            true);
        row("lua: an English line with Hebrew words inside and at its end", "lua-babel",
            "Note: the Hebrew word for book is ספר, and for books ספרים.", true);
        row("lua: an English line that begins with a Hebrew word", "lua-babel",
            "שלום is the Hebrew word for peace, and we use it every day.", true);
        row("lua: an English line that begins with an Arabic word", "lua-babel",
            "مرحبا means hello in Arabic, and people say it often.", true);
        row("lua: a wrapped English paragraph that begins with a Hebrew word", "lua-babel",
            "שלום is the word people say when they meet, when they part and", true);
        row("lua: the next line of a wrapped English paragraph that begins with a Hebrew word", "lua-babel",
            "when they answer the telephone, so it is often the first Hebrew", true);
        row("lua: a wrapped English paragraph that begins with an Arabic word", "lua-babel",
            "مرحبا is how a shopkeeper in Amman greets the people who come", true);
        row("lua: the next line of a wrapped English paragraph that begins with an Arabic word", "lua-babel",
            "in, and most of them answer with the same word.", true);
        row("lua: a Hebrew paragraph after them", "lua-babel",
            "הדוח השנתי של המחלקה מסכם את העבודה שנעשתה בשנה האחרונה,", true);
    }
    // Each row passes if any trimmed line of the transcript equals the expected line exactly; the
    // closest line is worked out only to be shown.
    void namedLinesReadAsWritten() {
        QFETCH(QString, document);
        QFETCH(QString, line);
        QFETCH(bool, readsRight);
        const QString text = transcript(document);
        QVERIFY2(!text.isEmpty(), "the document gave no text");
        // Lines are trimmed so that leading or trailing spaces from alignment or justification do
        // not make a verbatim line fail.
        QStringList lines = text.split(QLatin1Char('\n'));
        for (QString& l : lines)
            l = l.trimmed();
        // The line of the text with most of the line's words (punctuation
        // aside, as it may have moved), to show what it reads as.
        const auto bare = [](const QString& text) {
            static const QRegularExpression punctuation(QStringLiteral("[\\p{P}\\p{S}]"));
            return words(QString(text).remove(punctuation), true);
        };
        const QStringList wanted = bare(line);
        // lines has at least one element because text was checked non-empty; on ties max_element
        // keeps the first line with the highest score.
        const auto closest =
            *std::max_element(lines.begin(), lines.end(), [&](const QString& a, const QString& b) {
                // The score is the number of the expected line's words that the candidate holds in
                // order, reusing inSourceOrder.
                return inSourceOrder(wanted, bare(a)) < inSourceOrder(wanted, bare(b));
            });
        const bool found = lines.contains(line);
        // Logged on every miss, expected or not, so the reading is on record even where the check
        // below is marked to fail.
        if (!found) qInfo("reads as: %s", qPrintable(closest));
        // An empty data tag applies the expected failure to the current row; Continue lets the
        // function go on after the failed check, and a check that passes instead is reported by
        // QTest as an unexpected pass, which fails the row.
        if (!readsRight) QEXPECT_FAIL("", "not read as written yet", Continue);
        QVERIFY2(found, qPrintable(QStringLiteral("reads as: ") + closest));
    }

    // A mark goes with the letter it is drawn over, whatever punctuation
    // stands beside it, and never parts its word: each pointed word reads
    // whole (punctuation aside, which other rules place).
    void marksStayInTheirWords_data() {
        // Document names a fixture without extension; word is the pointed word as written, with no
        // punctuation.
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("word");
        const auto row = [](const char* tag, const char* document, const char* word) {
            // Words are decoded as UTF-8 since they hold Hebrew and Arabic letters with their
            // marks.
            QTest::newRow(tag) << QString::fromLatin1(document) << QString::fromUtf8(word);
        };
        // Given with its marks as one glyph whose box is narrower than the
        // letter: the marks follow it, and the gap before it is no space.
        row("he: pointed first word", "lo-culmus-rtlpage", "בְּרֵאשִׁית");
        // The second word of the verse.
        row("he: pointed second word", "lo-culmus-rtlpage", "בָּרָא");
        row("he: pointed word with a shin", "lo-culmus-rtlpage", "הַשָּׁמַיִם");
        // Drawn over the lam-alef ligature's alef, the first of its two letters.
        row("ar: tanween over a lam-alef", "lo-kacst-rtlpage", "جزيلاً");
        // Drawn between the alef and the guillemet beside it.
        row("ar: tanween beside a guillemet, LibreOffice", "lo-amiri-rtlpage", "غداً");
        row("ar: tanween beside a guillemet, LuaLaTeX", "lua-babel", "غداً");
        // Given as one glyph with the alef, drawn across the page.
        row("ar: tanween in one glyph with its alef", "chrome-ar", "مرحباً");
        row("ar: tanween in one glyph before an emoji", "chrome-ar", "شكراً");
        // Marks of their own over their letters, as before.
        row("ar: tanween before a full stop", "lo-pointed", "جيداً");
        row("ar: tanween, XeLaTeX", "xe-ar", "شكراً");
        row("he: pointed, XeLaTeX", "xe-he-brackets", "בָּרָא");
    }
    // The transcript is split exactly, and cleaned has already removed controls and the space
    // before a tanween, so a mark that came out after a space still joins its word.
    void marksStayInTheirWords() {
        QFETCH(QString, document);
        QFETCH(QString, word);
        // Punctuation at a word's ends, not inside it: a mark moved past a
        // guillemet leaves the word without it.
        static const QRegularExpression ends(QStringLiteral("^[\\p{P}\\p{S}]+|[\\p{P}\\p{S}]+$"));
        // Punctuation is stripped only at each word's two ends; if a mark lands beyond a
        // guillemet, the guillemet stays between letter and mark inside the word, cannot be
        // stripped, and no word matches.
        const QString text = transcript(document);
        QVERIFY2(!text.isEmpty(), "the document gave no text");
        // Exact mode keeps lam and alef, so the pointed word must read letter for letter.
        const QStringList read = words(text, true);
        // Passes if any one word of the whole transcript matches; w is const, so a copy is made
        // before remove changes it. The failure message is the whole transcript.
        QVERIFY2(std::any_of(read.begin(), read.end(),
                             [&](const QString& w) { return QString(w).remove(ends) == word; }),
                 qPrintable(text));
    }

    // A page without right-to-left letters reads as it is drawn, whichever
    // program drew it.
    void pagesWithoutRightToLeftLettersReadAsDrawn() {
        // Opens documents through the PDF module directly rather than the transcription service,
        // so the raw written and drawn page texts can be compared; a module that cannot be created
        // fails here.
        const PdfText* reader = ModuleLoader::create<PdfText>();
        QVERIFY(reader);
        // Counts pages compared, so the final check proves every document was opened and read.
        int checked = 0;
        // Only documents whose sources hold no right-to-left letters are listed.
        for (const char* name : {"lo-en-page", "xe-en", "cairo-en", "cairo-en-right", "chrome-en"}) {
            const PdfText::Opened opened = reader->open(fixture(QString::fromLatin1(name) + ".pdf"));
            // A document that fails to open fails the test with its name.
            QVERIFY2(opened.document, name);
            for (int i = 0; i < opened.document->pageCount(); ++i) {
                // The drawn text is checked first to have no right-to-left letters, so the
                // document itself is shown to fit the premise before its written and drawn texts
                // are compared.
                const QString drawn = opened.document->drawnPage(i).text;
                QVERIFY2(!hasRightToLeftLetter(drawn), name);
                // For such a page, the written text must equal the drawn text character for
                // character, line breaks included.
                QCOMPARE(opened.document->page(i).text, drawn);
                ++checked;
            }
        }
        // Five documents giving five pages means one page each; a fixture remade with more pages
        // fails here until this count changes.
        QCOMPARE(checked, 5);
    }
};

// Builds the application object and runs every private slot of the class in declaration order,
// each data function before its test.
QTEST_MAIN(TestPdfProducers)

#include "tst_pdfproducers.moc"
