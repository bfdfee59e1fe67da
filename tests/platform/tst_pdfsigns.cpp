#include "platform/linux/pdf/Signs.h"

#include <QtTest>

#include <unicode/uchar.h>

// The PDF pass's quick answers for brackets and mirrored signs must be ICU's
// for every UTF-16 unit a line may hold: a sign missed there is a bracket
// left unpaired or unmirrored in a right-to-left line.
class TestPdfSigns : public QObject {
    Q_OBJECT
  private slots:
    void quickAnswersAreIcus() {
        int brackets = 0, mirrored = 0;
        for (char32_t c = 0; c <= 0xFFFF; ++c) {
            const char16_t unit = char16_t(c);
            const auto type =
                UBidiPairedBracketType(u_getIntPropertyValue(UChar32(c), UCHAR_BIDI_PAIRED_BRACKET_TYPE));
            if (pdftext::pairedBracketType(unit) != type)
                QFAIL(
                    qPrintable(QStringLiteral("bracket type of U+%1").arg(uint(c), 4, 16, QLatin1Char('0'))));
            if (pdftext::isMirrored(unit) != bool(u_isMirrored(UChar32(c))))
                QFAIL(qPrintable(QStringLiteral("mirroring of U+%1").arg(uint(c), 4, 16, QLatin1Char('0'))));
            brackets += type != U_BPT_NONE;
            mirrored += bool(u_isMirrored(UChar32(c)));
        }
        // ICU knows its tables: the loop saw brackets and mirrored signs at all.
        QVERIFY(brackets > 100);
        QVERIFY(mirrored > brackets);
    }
};

QTEST_APPLESS_MAIN(TestPdfSigns)
#include "tst_pdfsigns.moc"
