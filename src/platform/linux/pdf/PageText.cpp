#include "platform/linux/pdf/PageText.h"

#include <TextOutputDev.h>

#include <QChar>

#include <unicode/ubidi.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

namespace {

// +1 for a right-to-left letter, -1 for a left-to-right one.
int leaning(char32_t c) {
    switch (QChar::direction(c)) {
    case QChar::DirL:
        return -1;
    case QChar::DirR:
    case QChar::DirAL:
        return 1;
    default:
        return 0;
    }
}

// A hyphen that ends a line as a word of its own, drawn nearer the word before
// than the line's word spaces (by a fifth at least): a justified line may place
// it apart from its word; a dash keeps a space like the others, shrunk with
// them on a tight line. On a line without other spaces, nearer than a fifth of
// an em (text fonts' spaces are wider).
bool isDetachedHyphen(const TextWord& before, const TextWord& hyphen, double narrowestSpace) {
    if (hyphen.getNext() || hyphen.getLength() != 1 || *hyphen.getChar(0) != U'-') return false;
    const double gap = before.primaryDelta(&hyphen);
    return narrowestSpace < std::numeric_limits<double>::infinity() ? gap < 0.8 * narrowestSpace
                                                                    : gap < 0.2 * hyphen.getFontSize();
}

// A line's characters in drawing order (left to right on the page), its
// words parted by a space where poppler saw one.
QString drawnLine(const TextLine& line) {
    std::vector<const TextWord*> words;
    for (const TextWord* word = line.getWords(); word; word = word->getNext())
        words.push_back(word);
    double narrowestSpace = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i + 1 < words.size(); ++i)
        if (words[i]->hasSpaceAfter() && i + 2 < words.size())
            narrowestSpace = std::min(narrowestSpace, words[i]->primaryDelta(words[i + 1]));
    std::u32string text;
    for (const TextWord* word : words) {
        for (int i = 0; i < word->getLength(); ++i)
            text += char32_t(*word->getChar(i));
        const TextWord* next = word->getNext();
        if (next && word->hasSpaceAfter() && !isDetachedHyphen(*word, *next, narrowestSpace)) text += U' ';
    }
    return QString::fromUcs4(text.data(), qsizetype(text.size()));
}

// Puts drawn lines in the order they are written with the Unicode
// bidirectional algorithm: run on the drawn text as if it were written (the
// inverse that undoes the drawing's reordering in all but ambiguous cases).
class Reorderer {
  public:
    Reorderer() { ubidi_setReorderingMode(bidi_.getAlias(), UBIDI_REORDER_INVERSE_LIKE_DIRECT); }

    // The text that, written as a paragraph of the given direction, would be
    // drawn as `drawn`; none where the library fails.
    std::optional<QString> written(const QString& drawn, bool rightToLeft) {
        UErrorCode error = U_ZERO_ERROR;
        ubidi_setPara(bidi_.getAlias(), reinterpret_cast<const UChar*>(drawn.utf16()), int32_t(drawn.size()),
                      rightToLeft ? 1 : 0, nullptr, &error);
        // Reordered without marks added, the text keeps its length.
        QString text(drawn.size(), Qt::Uninitialized);
        const int32_t length = ubidi_writeReordered(bidi_.getAlias(), reinterpret_cast<UChar*>(text.data()),
                                                    int32_t(text.size()), 0, &error);
        if (U_FAILURE(error) || length != text.size()) return std::nullopt;
        return text;
    }

  private:
    icu::LocalUBiDiPointer bidi_{ubidi_open()};
};

// The direction of the text's first letter (UBIDI_NEUTRAL without one).
UBiDiDirection firstLetter(const QString& text) {
    return ubidi_getBaseDirection(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
}

// A drawn line's written forms in both directions, and the direction its
// own letters give it: a paragraph reads in the direction of its first letter,
// so a reading fits only where it begins with a letter of its direction. A
// line that either reading fits (or neither, or without letters) does not say.
struct LineReadings {
    QString leftToRight, rightToLeft;
    std::optional<bool> rightToLeftByItself;
};

LineReadings readingsOf(Reorderer& reorderer, const QString& drawn) {
    const std::optional<QString> ltr = reorderer.written(drawn, false);
    const std::optional<QString> rtl = reorderer.written(drawn, true);
    LineReadings readings{ltr.value_or(drawn), rtl.value_or(drawn), std::nullopt};
    const bool ltrFits = ltr && firstLetter(*ltr) == UBIDI_LTR;
    const bool rtlFits = rtl && firstLetter(*rtl) == UBIDI_RTL;
    if (ltrFits != rtlFits) readings.rightToLeftByItself = rtlFits;
    return readings;
}

// Right to left when most of the page's letters are.
bool pageReadsRightToLeft(const TextPage& page) {
    int balance = 0;
    for (const TextFlow* flow = page.getFlows(); flow; flow = flow->getNext())
        for (const TextBlock* block = flow->getBlocks(); block; block = block->getNext())
            for (const TextLine* line = block->getLines(); line; line = line->getNext())
                for (const TextWord* word = line->getWords(); word; word = word->getNext())
                    for (int i = 0; i < word->getLength(); ++i)
                        balance += leaning(char32_t(*word->getChar(i)));
    return balance > 0;
}

// A block's lines in written order. A line whose letters do not give its
// direction goes on in that of the nearest line before it in its block that
// does (the paragraph it continues), else of the first after it, else the page's.
std::vector<QString> writtenLines(Reorderer& reorderer, const TextBlock& block, bool pageRightToLeft) {
    std::vector<LineReadings> lines;
    for (const TextLine* line = block.getLines(); line; line = line->getNext())
        lines.push_back(readingsOf(reorderer, drawnLine(*line)));
    const auto firstSaying = std::find_if(lines.begin(), lines.end(), [](const LineReadings& line) {
        return line.rightToLeftByItself.has_value();
    });
    bool rightToLeft = firstSaying == lines.end() ? pageRightToLeft : *firstSaying->rightToLeftByItself;
    std::vector<QString> written;
    for (const LineReadings& line : lines) {
        rightToLeft = line.rightToLeftByItself.value_or(rightToLeft);
        written.push_back(rightToLeft ? line.rightToLeft : line.leftToRight);
    }
    return written;
}

// "docu-" before "ment": a hyphen after a letter; "-2-" or "10-" keep theirs.
bool endsInSplitWord(const QString& line) {
    const qsizetype n = line.size();
    if (n < 2 || line[n - 1] != u'-') return false;
    const char32_t before = n >= 3 && line[n - 2].isLowSurrogate() && line[n - 3].isHighSurrogate()
                                ? QChar::surrogateToUcs4(line[n - 3], line[n - 2])
                                : line[n - 2].unicode();
    return QChar::isLetter(before);
}

} // namespace

QString pageText(const TextPage& page) {
    const bool pageRightToLeft = pageReadsRightToLeft(page);
    Reorderer reorderer;
    QString text;
    for (const TextFlow* flow = page.getFlows(); flow; flow = flow->getNext()) {
        if (flow != page.getFlows()) text += u'\n';
        for (const TextBlock* block = flow->getBlocks(); block; block = block->getNext()) {
            const std::vector<QString> lines = writtenLines(reorderer, *block, pageRightToLeft);
            for (size_t i = 0; i < lines.size(); ++i) {
                if (i + 1 < lines.size() && endsInSplitWord(lines[i])) {
                    text += QStringView(lines[i]).chopped(1);
                } else {
                    text += lines[i];
                    text += u'\n';
                }
            }
        }
    }
    if (!text.isEmpty() && text.back() == u'\n') text.chop(1);
    return text;
}
