#include "platform/linux/pdf/PageText.h"

#include <TextOutputDev.h>

#include <QChar>

#include <unicode/ubidi.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>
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

// Where a word lies along its line's direction of writing (x on an upright
// page), from its start to its end.
std::pair<double, double> extentOf(const TextWord& word) {
    double xMin, yMin, xMax, yMax;
    word.getBBox(&xMin, &yMin, &xMax, &yMax);
    switch (word.getRotation()) {
    case 1:
        return {yMin, yMax};
    case 2:
        return {-xMax, -xMin};
    case 3:
        return {-yMax, -yMin};
    default:
        return {xMin, xMax};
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

// A line as drawn: its characters in order across the page, its words parted
// by a space where poppler saw one; for each character the word it is in (-1
// for a space between words), each word's place in the content stream, and
// where the line lies between its column's edges.
struct DrawnLine {
    QString text;
    std::vector<int> wordOf;
    std::vector<int> streamPlace;
    // The producer drew its runs in an order other than across the page (as
    // a text is written, say): that order tells readings apart.
    bool drawnInWritingOrder = false;
    double start = 0, end = 0, em = 0;
};

bool hasLatinOrDigit(const TextWord& word) {
    for (int i = 0; i < word.getLength(); ++i) {
        const QChar::Direction d = QChar::direction(char32_t(*word.getChar(i)));
        if (d == QChar::DirL || d == QChar::DirEN || d == QChar::DirAN) return true;
    }
    return false;
}

// Runs drawn across the page, left to right, each right-to-left run from its
// right end (glyph by glyph or word by word) and numbers and Latin from their
// left, are the drawing the page shows and say nothing of the written order.
bool drawnAcrossThePage(const std::vector<const TextWord*>& words, const std::vector<int>& streamPlace) {
    std::vector<int> drawing(words.size());
    for (size_t i = 0; i < drawing.size(); ++i)
        drawing[i] = int(i);
    std::stable_sort(drawing.begin(), drawing.end(),
                     [&](int a, int b) { return streamPlace[size_t(a)] < streamPlace[size_t(b)]; });
    for (size_t k = 1; k < drawing.size(); ++k) {
        const int from = drawing[k - 1], to = drawing[k];
        if (to > from) continue;
        if (to == from - 1 && !hasLatinOrDigit(*words[size_t(from)]) && !hasLatinOrDigit(*words[size_t(to)]))
            continue;
        return false;
    }
    return true;
}

DrawnLine drawnLine(const TextLine& line) {
    std::vector<const TextWord*> words;
    for (const TextWord* word = line.getWords(); word; word = word->getNext())
        words.push_back(word);
    double narrowestSpace = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i + 1 < words.size(); ++i)
        if (words[i]->hasSpaceAfter() && i + 2 < words.size())
            narrowestSpace = std::min(narrowestSpace, words[i]->primaryDelta(words[i + 1]));

    DrawnLine drawn;
    std::u32string text;
    std::vector<int> wordOf;
    for (size_t i = 0; i < words.size(); ++i) {
        const TextWord& word = *words[i];
        for (int c = 0; c < word.getLength(); ++c) {
            text += char32_t(*word.getChar(c));
            wordOf.push_back(int(i));
        }
        drawn.streamPlace.push_back(word.getCharPos());
        const TextWord* next = word.getNext();
        if (next && word.hasSpaceAfter() && !isDetachedHyphen(word, *next, narrowestSpace)) {
            text += U' ';
            wordOf.push_back(-1);
        }
    }
    drawn.text = QString::fromUcs4(text.data(), qsizetype(text.size()));
    for (size_t i = 0; i < text.size(); ++i) {
        drawn.wordOf.push_back(wordOf[i]);
        if (text[i] > 0xFFFF) drawn.wordOf.push_back(wordOf[i]);
    }
    drawn.drawnInWritingOrder = !drawnAcrossThePage(words, drawn.streamPlace);
    if (!words.empty()) {
        drawn.start = extentOf(*words.front()).first;
        drawn.end = extentOf(*words.back()).second;
        drawn.em = words.front()->getFontSize();
    }
    return drawn;
}

// Each UTF-16 unit's bidirectional class (a surrogate pair's both units that
// of its character).
std::vector<UCharDirection> classesOf(const QString& text) {
    std::vector<UCharDirection> classes(size_t(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            classes[size_t(i)] = classes[size_t(i + 1)] =
                u_charDirection(UChar32(QChar::surrogateToUcs4(text[i], text[i + 1])));
            ++i;
        } else {
            classes[size_t(i)] = u_charDirection(text[i].unicode());
        }
    }
    return classes;
}

bool isLetter(UCharDirection c) {
    return c == U_LEFT_TO_RIGHT || c == U_RIGHT_TO_LEFT || c == U_RIGHT_TO_LEFT_ARABIC;
}

// A number drawn between a run against the paragraph's direction (Latin in a
// right-to-left paragraph, right-to-left letters in a left-to-right one) and
// the paragraph's own text is drawn alike whichever of the two it is written
// with; it is taken as part of that run, as versions, formulas and page
// numbers are ("Linux 6.1", "x = 1", "עמוד 7"). The levels that say so, from
// the library's, which give such numbers to the paragraph's side.
std::vector<UBiDiLevel> numbersJoined(const QString& drawn, std::vector<UBiDiLevel> levels,
                                      bool rightToLeft) {
    const std::vector<UCharDirection> classes = classesOf(drawn);
    const auto against = [&](size_t i) {
        return rightToLeft ? classes[i] == U_LEFT_TO_RIGHT
                           : classes[i] == U_RIGHT_TO_LEFT || classes[i] == U_RIGHT_TO_LEFT_ARABIC;
    };
    const size_t n = classes.size();
    for (size_t i = 0; i < n;) {
        if (classes[i] != U_EUROPEAN_NUMBER) {
            ++i;
            continue;
        }
        // The number with its signs and its separators between digits.
        size_t first = i, last = i;
        while (first > 0 && classes[first - 1] == U_EUROPEAN_NUMBER_TERMINATOR)
            --first;
        for (size_t j = i + 1; j < n; ++j) {
            const UCharDirection c = classes[j];
            const bool separator = (c == U_COMMON_NUMBER_SEPARATOR || c == U_EUROPEAN_NUMBER_SEPARATOR) &&
                                   j + 1 < n && classes[j + 1] == U_EUROPEAN_NUMBER;
            if (c != U_EUROPEAN_NUMBER && c != U_EUROPEAN_NUMBER_TERMINATOR && !separator) break;
            last = j;
        }
        std::optional<size_t> before, after;
        for (size_t k = first; k-- > 0;)
            if (isLetter(classes[k])) {
                if (against(k)) before = k;
                break;
            }
        for (size_t k = last + 1; k < n; ++k)
            if (isLetter(classes[k])) {
                if (against(k)) after = k;
                break;
            }
        if (before || after) {
            const UBiDiLevel runLevel = levels[before ? *before : *after];
            const UBiDiLevel numberLevel = UBiDiLevel((runLevel + 1) & ~1);
            const auto between = [&](size_t from, size_t to) {
                for (size_t k = from; k < to; ++k)
                    levels[k] = classes[k] == U_EUROPEAN_NUMBER ? numberLevel : runLevel;
            };
            std::fill(levels.begin() + qsizetype(first), levels.begin() + qsizetype(last) + 1, numberLevel);
            if (before) between(*before + 1, first);
            if (after) between(last + 1, *after);
        }
        i = last + 1;
    }
    return levels;
}

// A written form of a drawn line, and how many times reading it goes back in
// the order the producer drew the words.
struct Reading {
    QString text;
    int backSteps = 0;
    std::vector<UBiDiLevel> levels; // of each character of the text
};

// The text with its characters in the order the levels give (the reordering
// undoes itself), surrogate pairs kept in order.
Reading reordered(const DrawnLine& line, const std::vector<UBiDiLevel>& levels) {
    const QString& drawn = line.text;
    std::vector<int32_t> order(levels.size());
    ubidi_reorderVisual(levels.data(), int32_t(levels.size()), order.data());
    Reading reading{QString(drawn.size(), Qt::Uninitialized), 0, {}};
    int lastWord = -1;
    for (size_t v = 0; v < order.size(); ++v) {
        reading.text[qsizetype(v)] = drawn[order[v]];
        reading.levels.push_back(levels[size_t(order[v])]);
        const int word = line.wordOf[size_t(order[v])];
        if (word < 0 || word == lastWord) continue;
        if (lastWord >= 0 && line.streamPlace[size_t(word)] < line.streamPlace[size_t(lastWord)])
            ++reading.backSteps;
        lastWord = word;
    }
    for (qsizetype i = 0; i + 1 < reading.text.size(); ++i)
        if (reading.text[i].isLowSurrogate() && reading.text[i + 1].isHighSurrogate()) {
            std::swap(reading.text[i], reading.text[i + 1]);
            ++i;
        }
    return reading;
}

// Brackets that do not pair up: a closing one with no opening before it, and
// opening ones never closed.
int unpairedBrackets(const QString& text) {
    int open = 0, unpaired = 0;
    for (QChar c : text) {
        const int type = u_getIntPropertyValue(c.unicode(), UCHAR_BIDI_PAIRED_BRACKET_TYPE);
        if (type == U_BPT_OPEN)
            ++open;
        else if (type == U_BPT_CLOSE && open == 0)
            ++unpaired;
        else if (type == U_BPT_CLOSE)
            --open;
    }
    return unpaired + open;
}

// A producer that draws a right-to-left run's brackets mirrored (as shown)
// gives their shown form as the text: mirrored back where that pairs them up.
void pairBrackets(Reading& reading) {
    QString mirrored = reading.text;
    for (qsizetype i = 0; i < mirrored.size(); ++i)
        if (reading.levels[size_t(i)] % 2 && !mirrored[i].isSurrogate())
            mirrored[i] = QChar(char16_t(u_charMirror(mirrored[i].unicode())));
    if (mirrored != reading.text && unpairedBrackets(mirrored) < unpairedBrackets(reading.text))
        reading.text = mirrored;
}

// Puts drawn lines in the order they are written with the Unicode
// bidirectional algorithm: run on the drawn text as if it were written (the
// inverse that undoes the drawing's reordering in all but ambiguous cases).
class Reorderer {
  public:
    Reorderer() { ubidi_setReorderingMode(inverse_.getAlias(), UBIDI_REORDER_INVERSE_LIKE_DIRECT); }

    // The text that, written as a paragraph of the given direction, would be
    // drawn as the line is; none where the library fails. Of two texts drawn
    // alike, the one whose numbers go with the run beside them, unless the
    // producer's drawing order follows the other more closely.
    std::optional<Reading> written(const DrawnLine& line, bool rightToLeft) {
        const QString& drawn = line.text;
        UErrorCode error = U_ZERO_ERROR;
        ubidi_setPara(inverse_.getAlias(), reinterpret_cast<const UChar*>(drawn.utf16()),
                      int32_t(drawn.size()), rightToLeft ? 1 : 0, nullptr, &error);
        const UBiDiLevel* found = ubidi_getLevels(inverse_.getAlias(), &error);
        if (U_FAILURE(error)) return std::nullopt;
        const std::vector<UBiDiLevel> levels(found, found + drawn.size());
        Reading reading = reordered(line, levels);
        const std::vector<UBiDiLevel> joinedLevels = numbersJoined(drawn, levels, rightToLeft);
        if (joinedLevels != levels) {
            Reading joined = reordered(line, joinedLevels);
            if (drawsAs(joined.text, rightToLeft, drawn) &&
                !(line.drawnInWritingOrder && reading.backSteps < joined.backSteps))
                reading = std::move(joined);
        }
        pairBrackets(reading);
        return reading;
    }

  private:
    // Whether the written text, as a paragraph of the given direction, is drawn as `drawn`.
    bool drawsAs(const QString& written, bool rightToLeft, const QString& drawn) {
        UErrorCode error = U_ZERO_ERROR;
        ubidi_setPara(direct_.getAlias(), reinterpret_cast<const UChar*>(written.utf16()),
                      int32_t(written.size()), rightToLeft ? 1 : 0, nullptr, &error);
        QString shown(written.size(), Qt::Uninitialized);
        const int32_t length = ubidi_writeReordered(
            direct_.getAlias(), reinterpret_cast<UChar*>(shown.data()), int32_t(shown.size()), 0, &error);
        return U_SUCCESS(error) && length == shown.size() && shown == drawn;
    }

    icu::LocalUBiDiPointer inverse_{ubidi_open()};
    icu::LocalUBiDiPointer direct_{ubidi_open()};
};

// The direction of the text's first letter (UBIDI_NEUTRAL without one).
UBiDiDirection firstLetter(const QString& text) {
    return ubidi_getBaseDirection(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
}

// A drawn line's written forms in both directions, and the direction the line
// gives itself: by its letters (a paragraph reads in the direction of its
// first letter, so a reading fits only where it begins with a letter of its
// direction); where both fit, by the order the producer drew it in where
// that follows one reading more closely. A line that neither reading fits, or
// without letters, does not say.
struct LineReadings {
    QString leftToRight, rightToLeft;
    std::optional<bool> rightToLeftByItself;
};

LineReadings readingsOf(Reorderer& reorderer, const DrawnLine& line) {
    const std::optional<Reading> ltr = reorderer.written(line, false);
    const std::optional<Reading> rtl = reorderer.written(line, true);
    LineReadings readings{ltr ? ltr->text : line.text, rtl ? rtl->text : line.text, std::nullopt};
    const bool ltrFits = ltr && firstLetter(ltr->text) == UBIDI_LTR;
    const bool rtlFits = rtl && firstLetter(rtl->text) == UBIDI_RTL;
    if (ltrFits != rtlFits)
        readings.rightToLeftByItself = rtlFits;
    else if (ltrFits && line.drawnInWritingOrder && ltr->backSteps != rtl->backSteps)
        readings.rightToLeftByItself = rtl->backSteps < ltr->backSteps;
    return readings;
}

// The start and end of a column of lines along their direction of writing.
using Edges = std::pair<double, double>;

Edges edgesOf(const std::vector<DrawnLine>& lines, Edges edges) {
    for (const DrawnLine& line : lines) {
        edges.first = std::min(edges.first, line.start);
        edges.second = std::max(edges.second, line.end);
    }
    return edges;
}

const Edges noEdges{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};

// How a line sits between its column's edges. A line that starts at the
// start edge and stops well short of the end is a left-to-right paragraph's
// last line (or a whole one), one that ends at the end edge and starts well
// inside a right-to-left one's; a line far from an edge ends its paragraph; a
// line that touches both goes on in the next. A first line's indent is not
// "well inside".
struct Placement {
    std::optional<bool> rightToLeft;
    bool endsParagraph = false;
    bool full = false;
};

Placement placementOf(const DrawnLine& line, const Edges& edges) {
    const double before = line.start - edges.first, after = edges.second - line.end;
    const auto touches = [&](double gap) { return gap < 0.5 * line.em; };
    const auto short_ = [&](double gap) { return gap > 3 * line.em; };
    Placement placement;
    if (touches(before) && short_(after)) placement.rightToLeft = false;
    if (touches(after) && short_(before)) placement.rightToLeft = true;
    placement.endsParagraph = short_(before) || short_(after);
    placement.full = touches(before) && touches(after);
    return placement;
}

// A block's lines in written order. A line whose letters do not give its
// direction takes the one its placement gives; else it goes on in that of the
// line before where that line runs to both edges (the same paragraph), else in
// that of the next line of its paragraph that gives one; else as the nearest
// line before it in its block (the paragraph it continues), else the first
// after it, else the page.
std::vector<QString> writtenLines(Reorderer& reorderer, const std::vector<DrawnLine>& drawn,
                                  const Edges& edges, bool pageRightToLeft) {
    const size_t n = drawn.size();
    std::vector<LineReadings> lines;
    std::vector<Placement> placements;
    std::vector<std::optional<bool>> own;
    for (const DrawnLine& line : drawn) {
        lines.push_back(readingsOf(reorderer, line));
        placements.push_back(placementOf(line, edges));
        own.push_back(lines.back().rightToLeftByItself ? lines.back().rightToLeftByItself
                                                       : placements.back().rightToLeft);
    }
    std::vector<std::optional<bool>> direction = own;
    for (size_t i = 0; i < n; ++i) {
        if (direction[i]) continue;
        if (i > 0 && placements[i - 1].full) direction[i] = direction[i - 1];
        for (size_t j = i + 1; !direction[i] && j < n && !placements[j - 1].endsParagraph; ++j)
            direction[i] = own[j];
    }
    const auto firstSaying = std::find_if(direction.begin(), direction.end(),
                                          [](const std::optional<bool>& d) { return d.has_value(); });
    bool rightToLeft = firstSaying == direction.end() ? pageRightToLeft : **firstSaying;
    std::vector<QString> written;
    for (size_t i = 0; i < n; ++i) {
        rightToLeft = direction[i].value_or(rightToLeft);
        written.push_back(rightToLeft ? lines[i].rightToLeft : lines[i].leftToRight);
    }
    return written;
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
        std::vector<std::vector<DrawnLine>> blocks;
        Edges flowEdges = noEdges;
        for (const TextBlock* block = flow->getBlocks(); block; block = block->getNext()) {
            std::vector<DrawnLine>& lines = blocks.emplace_back();
            for (const TextLine* line = block->getLines(); line; line = line->getNext())
                lines.push_back(drawnLine(*line));
            flowEdges = edgesOf(lines, flowEdges);
        }
        for (const std::vector<DrawnLine>& block : blocks) {
            // A line alone in its block is placed against its flow's edges.
            const Edges edges = block.size() > 1 ? edgesOf(block, noEdges) : flowEdges;
            const std::vector<QString> lines = writtenLines(reorderer, block, edges, pageRightToLeft);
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
