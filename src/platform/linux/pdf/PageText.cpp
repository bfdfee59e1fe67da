#include "platform/linux/pdf/PageText.h"

#include <TextOutputDev.h>

#include <QChar>
#include <QTextBoundaryFinder>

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

// Where a box lies along its line's direction of writing (x on an upright
// page), from its start to its end.
std::pair<double, double> alongTheLine(int rotation, double xMin, double yMin, double xMax, double yMax) {
    switch (rotation) {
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

std::pair<double, double> extentOf(const TextWord& word) {
    double xMin, yMin, xMax, yMax;
    word.getBBox(&xMin, &yMin, &xMax, &yMax);
    return alongTheLine(word.getRotation(), xMin, yMin, xMax, yMax);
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
// by a space where poppler saw one; for each UTF-16 unit the word it is in
// (-1 for a space between words), where each of its glyphs starts (the units
// that move together when a run is turned round: a surrogate pair, a letter
// with its marks, a flag), each word's place in the content stream, and where
// the line lies between its column's edges.
struct DrawnLine {
    QString text;
    std::vector<int> wordOf;
    // Where the glyphs start, and the text's length after the last (found when
    // the line is first turned round).
    mutable std::vector<qsizetype> glyphStarts;
    std::vector<int> streamPlace;
    // The producer drew its runs in an order other than across the page (as
    // a text is written, say): that order tells readings apart.
    bool drawnInWritingOrder = false;
    bool rightToLeftLetters = false, leftToRightLetters = false;
    int leaning = 0; // right-to-left letters less left-to-right ones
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

// Where the text's glyphs (grapheme clusters) start, and its length.
std::vector<qsizetype> glyphStartsOf(const QString& text) {
    std::vector<qsizetype> starts;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype at = 0; at >= 0 && at < text.size(); at = finder.toNextBoundary())
        starts.push_back(at);
    starts.push_back(text.size());
    return starts;
}

bool isMark(char32_t c) {
    const QChar::Category category = QChar::category(c);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing;
}

// Where a word's character lies along its line's direction of writing.
std::pair<double, double> extentOf(const TextWord& word, int c) {
    double xMin, yMin, xMax, yMax;
    word.getCharBBox(c, &xMin, &yMin, &xMax, &yMax);
    return alongTheLine(word.getRotation(), xMin, yMin, xMax, yMax);
}

// A producer draws a mark over a right-to-left letter as a glyph of its own.
// In a word poppler gives it before the letter it sits on (across the page the
// letters of a right-to-left run come the last first); a mark it gives a word
// of its own goes with the letter it is drawn over or nearest to. Each such
// mark goes right after its letter, so that it moves with it when the run is
// turned round; a space left between two is dropped.
void marksWithTheirLetters(std::u32string& text, std::vector<int>& wordOf,
                           const std::vector<const TextWord*>& words) {
    const size_t n = text.size();
    if (n == 0) return;
    // The nearest character before and after each that is neither a space nor a mark.
    constexpr size_t none = std::numeric_limits<size_t>::max();
    std::vector<size_t> letterBefore(n, none), letterAfter(n, none);
    for (size_t i = 1, last = none; i < n; ++i) {
        if (wordOf[i - 1] >= 0 && !isMark(text[i - 1])) last = i - 1;
        letterBefore[i] = last;
    }
    for (size_t i = n - 1, next = none; i-- > 0;) {
        if (wordOf[i + 1] >= 0 && !isMark(text[i + 1])) next = i + 1;
        letterAfter[i] = next;
    }
    // Where each character is drawn along the line (asked only of a word of marks).
    std::vector<std::pair<int, int>> place(n, {-1, -1});
    for (size_t i = 0, c = 0; i < n; ++i) {
        c = i > 0 && wordOf[i] == wordOf[i - 1] ? c + 1 : 0;
        if (wordOf[i] >= 0) place[i] = {wordOf[i], int(c)};
    }
    const auto extent = [&](size_t k) { return extentOf(*words[size_t(place[k].first)], place[k].second); };
    const auto marksAlone = [&](int word) {
        for (int c = 0; c < words[size_t(word)]->getLength(); ++c)
            if (!isMark(char32_t(*words[size_t(word)]->getChar(c)))) return false;
        return true;
    };
    // For each character, the letter it goes with (itself for all but marks).
    std::vector<size_t> owner(n);
    bool moved = false;
    int word = -1;
    bool alone = false;
    for (size_t i = 0; i < n; ++i) {
        owner[i] = i;
        if (!isMark(text[i])) continue;
        size_t letter = letterAfter[i];
        if (wordOf[i] != word) {
            word = wordOf[i];
            alone = marksAlone(word);
        }
        if (alone && letterBefore[i] != none) {
            const std::pair<double, double> at = extent(i);
            const double middle = (at.first + at.second) / 2;
            const auto distance = [&](size_t k) {
                const std::pair<double, double> e = extent(k);
                return std::max({0.0, e.first - middle, middle - e.second});
            };
            if (letter == none || distance(letterBefore[i]) < distance(letter)) letter = letterBefore[i];
        }
        if (letter == none || leaning(text[letter]) <= 0) continue;
        owner[i] = letter;
        moved = true;
    }
    if (!moved) return;
    // Each letter followed by its marks: those drawn after it in their order,
    // those drawn before it the last first.
    std::vector<std::vector<size_t>> marksOf(n);
    for (size_t i = n; i-- > 0;)
        if (owner[i] != i && i < owner[i]) marksOf[owner[i]].push_back(i);
    for (size_t i = 0; i < n; ++i)
        if (owner[i] != i && i > owner[i]) marksOf[owner[i]].push_back(i);
    std::u32string placedText;
    std::vector<int> placedWords;
    for (size_t i = 0; i < n; ++i) {
        if (owner[i] != i) continue;
        // A space is dropped where a mark between two spaces has gone.
        if (wordOf[i] < 0 && (placedText.empty() || placedWords.back() < 0)) continue;
        placedText += text[i];
        placedWords.push_back(wordOf[i]);
        for (size_t m : marksOf[i]) {
            placedText += text[m];
            placedWords.push_back(wordOf[i]);
        }
    }
    if (!placedWords.empty() && placedWords.back() < 0) {
        placedText.pop_back();
        placedWords.pop_back();
    }
    text = std::move(placedText);
    wordOf = std::move(placedWords);
}

// A producer that turns a right-to-left run round glyph by glyph draws an
// emoji's skin tone before the emoji it modifies; it goes back after it, so
// that the two make one glyph and move together. A tone right after an emoji
// is its own.
void tonesAfterTheirEmoji(std::u32string& text, std::vector<int>& wordOf) {
    const auto is = [&](size_t i, UProperty property) {
        return u_hasBinaryProperty(UChar32(text[i]), property);
    };
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (!is(i, UCHAR_EMOJI_MODIFIER) || !is(i + 1, UCHAR_EMOJI_MODIFIER_BASE)) continue;
        if (i > 0 && is(i - 1, UCHAR_EMOJI_MODIFIER_BASE)) continue;
        std::swap(text[i], text[i + 1]);
        std::swap(wordOf[i], wordOf[i + 1]);
        ++i;
    }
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
            const char32_t u = char32_t(*word.getChar(c));
            const int lean = leaning(u);
            drawn.rightToLeftLetters = drawn.rightToLeftLetters || lean > 0;
            drawn.leftToRightLetters = drawn.leftToRightLetters || lean < 0;
            drawn.leaning += lean;
            text += u;
            wordOf.push_back(int(i));
        }
        drawn.streamPlace.push_back(word.getCharPos());
        const TextWord* next = word.getNext();
        if (next && word.hasSpaceAfter() && !isDetachedHyphen(word, *next, narrowestSpace)) {
            text += U' ';
            wordOf.push_back(-1);
        }
    }
    if (drawn.rightToLeftLetters) {
        marksWithTheirLetters(text, wordOf, words);
        tonesAfterTheirEmoji(text, wordOf);
    }
    drawn.text = QString::fromUcs4(text.data(), qsizetype(text.size()));
    for (size_t i = 0; i < text.size(); ++i) {
        drawn.wordOf.push_back(wordOf[i]);
        if (text[i] > 0xFFFF) drawn.wordOf.push_back(wordOf[i]);
    }
    if (drawn.rightToLeftLetters) {
        drawn.drawnInWritingOrder = !drawnAcrossThePage(words, drawn.streamPlace);
    }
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
// with; it may be part of that run, as versions and formulas are ("Linux
// 6.1", "x = 1"). The levels that say so, from the library's, which give such
// numbers to the paragraph's side.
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
    std::vector<UBiDiLevel> levels; // of each UTF-16 unit of the text
};

// The glyphs of `text` in the order the levels of their units give (the
// reordering undoes itself); a glyph's units keep their order.
std::vector<int32_t> glyphOrder(const std::vector<qsizetype>& glyphStarts,
                                const std::vector<UBiDiLevel>& levels) {
    const size_t glyphs = glyphStarts.size() - 1;
    std::vector<UBiDiLevel> glyphLevels(glyphs);
    for (size_t g = 0; g < glyphs; ++g)
        glyphLevels[g] = levels[size_t(glyphStarts[g])];
    std::vector<int32_t> order(glyphs);
    if (glyphs > 0) ubidi_reorderVisual(glyphLevels.data(), int32_t(glyphs), order.data());
    return order;
}

Reading reordered(const DrawnLine& line, const std::vector<UBiDiLevel>& levels) {
    if (line.glyphStarts.empty()) line.glyphStarts = glyphStartsOf(line.text);
    Reading reading;
    reading.text.reserve(line.text.size());
    reading.levels.reserve(levels.size());
    int lastWord = -1;
    for (const int32_t g : glyphOrder(line.glyphStarts, levels)) {
        const qsizetype from = line.glyphStarts[size_t(g)], to = line.glyphStarts[size_t(g) + 1];
        reading.text += QStringView(line.text).sliced(from, to - from);
        reading.levels.insert(reading.levels.end(), levels.begin() + from, levels.begin() + to);
        const int word = line.wordOf[size_t(from)];
        if (word < 0 || word == lastWord) continue;
        if (lastWord >= 0 && line.streamPlace[size_t(word)] < line.streamPlace[size_t(lastWord)])
            ++reading.backSteps;
        lastWord = word;
    }
    return reading;
}

// Puts drawn lines in the order they are written with the Unicode
// bidirectional algorithm: run on the drawn text as if it were written (the
// inverse that undoes the drawing's reordering in all but ambiguous cases).
class Reorderer {
  public:
    Reorderer() { ubidi_setReorderingMode(inverse_.getAlias(), UBIDI_REORDER_INVERSE_LIKE_DIRECT); }

    // The text that, written as a paragraph of the given direction, would be
    // drawn as the line is; none where the library fails. Of two texts drawn
    // alike, in a right-to-left paragraph the one whose numbers go with the
    // Latin run beside them; in a left-to-right one, the one a left-to-right
    // reader reads; unless the producer's drawing order follows the other more
    // closely.
    std::optional<Reading> written(const DrawnLine& line, bool rightToLeft) {
        const QString& drawn = line.text;
        const std::optional<std::vector<UBiDiLevel>> levels = levelsOf(inverse_, drawn, rightToLeft);
        if (!levels) return std::nullopt;
        Reading reading = reordered(line, *levels);
        if (!rightToLeft && !line.drawnInWritingOrder) return reading;
        const std::vector<UBiDiLevel> joinedLevels = numbersJoined(drawn, *levels, rightToLeft);
        if (joinedLevels != *levels) {
            Reading joined = reordered(line, joinedLevels);
            const bool orderSaysJoined = line.drawnInWritingOrder && joined.backSteps < reading.backSteps;
            const bool orderSaysPlain = line.drawnInWritingOrder && reading.backSteps < joined.backSteps;
            if ((rightToLeft ? !orderSaysPlain : orderSaysJoined) && drawsAs(joined.text, rightToLeft, drawn))
                reading = std::move(joined);
        }
        return reading;
    }

  private:
    static std::optional<std::vector<UBiDiLevel>> levelsOf(icu::LocalUBiDiPointer& bidi, const QString& text,
                                                           bool rightToLeft) {
        UErrorCode error = U_ZERO_ERROR;
        ubidi_setPara(bidi.getAlias(), reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()),
                      rightToLeft ? 1 : 0, nullptr, &error);
        const UBiDiLevel* found = ubidi_getLevels(bidi.getAlias(), &error);
        if (U_FAILURE(error)) return std::nullopt;
        return std::vector<UBiDiLevel>(found, found + text.size());
    }

    // Whether the written text, as a paragraph of the given direction, is drawn as `drawn`.
    bool drawsAs(const QString& written, bool rightToLeft, const QString& drawn) {
        const std::optional<std::vector<UBiDiLevel>> levels = levelsOf(direct_, written, rightToLeft);
        if (!levels) return false;
        const std::vector<qsizetype> starts = glyphStartsOf(written);
        QString shown;
        shown.reserve(written.size());
        for (const int32_t g : glyphOrder(starts, *levels))
            shown +=
                QStringView(written).sliced(starts[size_t(g)], starts[size_t(g) + 1] - starts[size_t(g)]);
        return shown == drawn;
    }

    icu::LocalUBiDiPointer inverse_{ubidi_open()};
    icu::LocalUBiDiPointer direct_{ubidi_open()};
};

// Brackets that do not pair up, each kind apart: a closing one with no
// opening one of its kind before it, and opening ones never closed.
int unpairedBrackets(const QString& text) {
    std::vector<std::pair<char16_t, int>> open; // each kind's opening bracket, and how many are open
    int unpaired = 0;
    const auto openOf = [&](char16_t c) -> int& {
        for (auto& [bracket, count] : open)
            if (bracket == c) return count;
        return open.emplace_back(c, 0).second;
    };
    for (QChar c : text) {
        const int type = u_getIntPropertyValue(c.unicode(), UCHAR_BIDI_PAIRED_BRACKET_TYPE);
        if (type == U_BPT_OPEN) {
            ++openOf(c.unicode());
        } else if (type == U_BPT_CLOSE) {
            int& count = openOf(char16_t(u_getBidiPairedBracket(c.unicode())));
            if (count > 0)
                --count;
            else
                ++unpaired;
        }
    }
    for (const auto& kind : open)
        unpaired += kind.second;
    return unpaired;
}

// Where a bracket stands in a written line: an opening one comes before a
// letter or digit and after something else (a space, a sign, the line's
// start); a closing one the other way round. Between letters, or between
// spaces, it says nothing.
enum class Stand { Nothing, Opening, Closing };

Stand standOf(const QString& text, qsizetype i) {
    const auto wordAt = [&](qsizetype k) {
        if (k < 0 || k >= text.size()) return false;
        char32_t c = text[k].unicode();
        if (text[k].isLowSurrogate() && k > 0 && text[k - 1].isHighSurrogate())
            c = QChar::surrogateToUcs4(text[k - 1], text[k]);
        else if (text[k].isHighSurrogate() && k + 1 < text.size() && text[k + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(text[k], text[k + 1]);
        return QChar::isLetterOrNumber(c) || isMark(c);
    };
    const bool before = wordAt(i - 1), after = wordAt(i + 1);
    return before == after ? Stand::Nothing : after ? Stand::Opening : Stand::Closing;
}

// A producer that draws a right-to-left run's brackets mirrored (as shown)
// gives their shown form as the text; another gives their written form, and
// one page may hold both (a bracket shaped with the letters beside it, and one
// set apart). A bracket whose place says it is the other kind is mirrored back;
// the brackets of its line whose place says nothing go as the others of the
// line where those agree. The brackets of lines that say nothing keep the
// pairing the page gives: mirrored back where that pairs up the brackets of
// the page (a paragraph may open a bracket on one line and close it on
// another, and one line that closes a bracket and opens the next says
// nothing alone).
void pairBrackets(std::vector<std::vector<Reading>>& blocks) {
    struct Bracket {
        Reading* line;
        qsizetype at;
    };
    std::vector<Bracket> undecided;
    for (std::vector<Reading>& block : blocks)
        for (Reading& reading : block) {
            std::vector<qsizetype> quiet;
            std::vector<qsizetype> flip;
            int keep = 0;
            for (qsizetype i = 0; i < reading.text.size(); ++i) {
                if (reading.levels[size_t(i)] % 2 == 0 || reading.text[i].isSurrogate()) continue;
                const char16_t c = reading.text[i].unicode();
                if (!u_isMirrored(c)) continue;
                // Other signs that mirror (guillemets, less and greater) go as the brackets do.
                const int type = u_getIntPropertyValue(c, UCHAR_BIDI_PAIRED_BRACKET_TYPE);
                const Stand stand = type == U_BPT_NONE ? Stand::Nothing : standOf(reading.text, i);
                if (stand == Stand::Nothing)
                    quiet.push_back(i);
                else if ((stand == Stand::Opening) == (type == U_BPT_OPEN))
                    ++keep;
                else
                    flip.push_back(i);
            }
            if (!flip.empty() && keep == 0) flip.insert(flip.end(), quiet.begin(), quiet.end());
            for (qsizetype i : flip)
                reading.text[i] = QChar(char16_t(u_charMirror(reading.text[i].unicode())));
            if (flip.empty() && keep == 0 || !flip.empty() && keep > 0)
                for (qsizetype i : quiet)
                    undecided.push_back({&reading, i});
        }
    if (undecided.empty()) return;
    const auto pageText = [&] {
        QString text;
        for (const std::vector<Reading>& block : blocks)
            for (const Reading& reading : block)
                text += reading.text + u'\n';
        return text;
    };
    const int asGiven = unpairedBrackets(pageText());
    for (const Bracket& b : undecided)
        b.line->text[b.at] = QChar(char16_t(u_charMirror(b.line->text[b.at].unicode())));
    if (unpairedBrackets(pageText()) < asGiven) return;
    for (const Bracket& b : undecided)
        b.line->text[b.at] = QChar(char16_t(u_charMirror(b.line->text[b.at].unicode())));
}

// The direction of the text's first letter (UBIDI_NEUTRAL without one).
UBiDiDirection firstLetter(const QString& text) {
    return ubidi_getBaseDirection(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
}

// What a drawn line's letters say of its direction. A paragraph reads in the
// direction of its first letter, so a reading fits where it begins with a
// letter of its direction.
enum class Fit {
    Letterless,  // no letters: either reading
    LeftToRight, // only the left-to-right reading fits, with Latin letters alone
    MostlyLeft,  // only the left-to-right reading fits, right-to-left letters in it: a line
                 // of a right-to-left paragraph that begins with Latin reads so too
    RightToLeft, // only the right-to-left reading fits
    Both,        // either: as the drawing order shows, else as its paragraph, else the page
    Neither,     // neither: not a paragraph's first line, it goes on in the one before
};

struct LineReadings {
    std::optional<Reading> leftToRight, rightToLeft;
    Fit fit = Fit::Letterless;
    // Where both fit: the direction the producer's drawing order follows more closely.
    std::optional<bool> drawingSays;
};

LineReadings readingsOf(Reorderer& reorderer, const DrawnLine& line) {
    LineReadings readings;
    // Without right-to-left letters, a left-to-right line reads as drawn.
    if (!line.rightToLeftLetters) {
        readings.fit = firstLetter(line.text) != UBIDI_NEUTRAL ? Fit::LeftToRight : Fit::Letterless;
        return readings;
    }
    readings.leftToRight = reorderer.written(line, false);
    readings.rightToLeft = reorderer.written(line, true);
    const bool ltrFits = readings.leftToRight && firstLetter(readings.leftToRight->text) == UBIDI_LTR;
    const bool rtlFits = readings.rightToLeft && firstLetter(readings.rightToLeft->text) == UBIDI_RTL;
    readings.fit = ltrFits && rtlFits ? Fit::Both
                   : ltrFits          ? Fit::MostlyLeft
                   : rtlFits          ? Fit::RightToLeft
                                      : Fit::Neither;
    if (readings.fit == Fit::Both && line.drawnInWritingOrder &&
        readings.leftToRight->backSteps != readings.rightToLeft->backSteps)
        readings.drawingSays = readings.rightToLeft->backSteps < readings.leftToRight->backSteps;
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

// How far a line stops short of its column's edges: a paragraph's line that
// stops well short of the edge its direction ends at (more than 3 em) is its
// last; one that reaches it may go on in the next line. A line set flush
// against one edge only (within half an em: a space may hang there) shows
// which edge its paragraph keeps; the next line goes on in that paragraph
// only where it keeps the same edge.
struct Placement {
    bool shortOfStart = false, shortOfEnd = false;
    bool flushStart = false, flushEnd = false;
};

Placement placementOf(const DrawnLine& line, const Edges& edges) {
    const double before = line.start - edges.first, after = edges.second - line.end;
    return {before > 3 * line.em, after > 3 * line.em, before <= line.em / 2, after <= line.em / 2};
}

bool endsItsParagraph(const Placement& placement, bool rightToLeft) {
    return rightToLeft ? placement.shortOfStart : placement.shortOfEnd;
}

// Whether a line may go on in the paragraph of the line before: a paragraph
// set against one edge keeps it on every line (a justified one's last line
// keeps its start, which its other lines keep too).
bool keepsTheEdgeOf(const Placement& before, const Placement& line) {
    if (before.flushStart == before.flushEnd) return true;
    return before.flushStart ? line.flushStart : line.flushEnd;
}

// A block's drawn lines with the readings that fit each and where each sits
// between the block's edges (a line alone in its block: its flow's).
struct BlockLines {
    const std::vector<DrawnLine>* drawn = nullptr;
    std::vector<LineReadings> lines;
    std::vector<Placement> placements;
};

BlockLines blockLines(Reorderer& reorderer, const std::vector<DrawnLine>& drawn, const Edges& edges) {
    BlockLines block{&drawn, {}, {}};
    for (const DrawnLine& line : drawn) {
        block.lines.push_back(readingsOf(reorderer, line));
        block.placements.push_back(placementOf(line, edges));
    }
    return block;
}

// Which way a line of both scripts reads where it sits against one edge
// only, well short of the other, as the page's paragraphs of one script sit:
// right-to-left ones by the lines that only the right-to-left reading fits, left-to-right
// ones by those of Latin letters alone. Where the page sets its right-to-left
// paragraphs against the right edge, a line at the left edge reads left to
// right, and one at the right edge right to left unless the page also sets its
// left-to-right paragraphs there. A page without right-to-left paragraphs that
// sets its left-to-right ones at the left edge reads a line there left to
// right. A page that sets its right-to-left paragraphs against the left edge
// says nothing.
struct PageSides {
    bool leftReadsLeftToRight = false, rightReadsRightToLeft = false;
};

PageSides sidesOf(const std::vector<BlockLines>& blocks) {
    int rtlRight = 0, rtlLeft = 0, ltrRight = 0, ltrLeft = 0;
    for (const BlockLines& block : blocks)
        for (size_t i = 0; i < block.lines.size(); ++i) {
            const DrawnLine& line = (*block.drawn)[i];
            const Placement& p = block.placements[i];
            const bool right = p.shortOfStart && !p.shortOfEnd, left = p.shortOfEnd && !p.shortOfStart;
            // A line at the left edge with more Latin letters than others may be a
            // left-to-right paragraph that begins with a right-to-left word.
            if (block.lines[i].fit == Fit::RightToLeft && !(left && line.leaning < 0)) {
                rtlRight += right;
                rtlLeft += left;
            } else if (block.lines[i].fit == Fit::LeftToRight) {
                ltrRight += right;
                ltrLeft += left;
            }
        }
    const bool rtlSitsRight = rtlRight > rtlLeft;
    return {rtlSitsRight || (rtlRight == 0 && rtlLeft == 0 && ltrLeft > ltrRight),
            rtlSitsRight && ltrRight <= ltrLeft};
}

// A block's lines in written order. A line reads in the direction its letters
// give it. Of a line that fits both: as the producer's drawing order shows;
// else as a left-to-right paragraph where it sits as only such a one does on
// the page; else as the paragraph it goes on in (the line before did not end
// its paragraph); else as the next line of the paragraph it begins that
// tells; else as the page. A line that only the left-to-right reading fits
// reads so unless it reaches the right edge and goes on in a right-to-left
// paragraph (or, with right-to-left letters in it, begins one). A line that
// fits neither goes on in the paragraph of the line before. A line without
// letters reads as the nearest line before it in its block that tells, else
// the first after it, else the page.
std::vector<Reading> writtenLines(Reorderer& reorderer, BlockLines block, bool pageRightToLeft,
                                  const PageSides& sides) {
    const std::vector<DrawnLine>& drawn = *block.drawn;
    const size_t n = drawn.size();
    std::vector<LineReadings>& lines = block.lines;
    const std::vector<Placement>& placements = block.placements;
    // The direction a line gives itself, where it does.
    const auto own = [&](size_t i) -> std::optional<bool> {
        switch (lines[i].fit) {
        case Fit::LeftToRight:
        case Fit::MostlyLeft:
            return false;
        case Fit::RightToLeft:
            return true;
        case Fit::Both:
            return lines[i].drawingSays;
        default:
            return std::nullopt;
        }
    };
    // The direction of the next line that tells, where line `i` and those
    // between go on into it in that direction (the paragraph `i` begins).
    const auto nextInParagraph = [&](size_t i) -> std::optional<bool> {
        for (size_t j = i + 1; j < n && j <= i + 64; ++j) {
            if (const std::optional<bool> next = own(j)) {
                for (size_t k = i; k < j; ++k)
                    if (endsItsParagraph(placements[k], *next) ||
                        !keepsTheEdgeOf(placements[k], placements[k + 1]))
                        return std::nullopt;
                return next;
            }
            if (endsItsParagraph(placements[j], false) && endsItsParagraph(placements[j], true))
                return std::nullopt;
        }
        return std::nullopt;
    };
    std::vector<bool> rightToLeft(n, pageRightToLeft);
    for (size_t i = 0; i < n; ++i) {
        const bool goesOn = i > 0 && !endsItsParagraph(placements[i - 1], rightToLeft[i - 1]) &&
                            keepsTheEdgeOf(placements[i - 1], placements[i]);
        const Fit fit = lines[i].fit;
        // Where a line of both scripts sits as only one direction's paragraphs
        // do on the page: in a paragraph of that direction, whichever script
        // its first letter is of.
        std::optional<bool> placed;
        if (drawn[i].rightToLeftLetters && drawn[i].leftToRightLetters) {
            const Placement& p = placements[i];
            if (sides.leftReadsLeftToRight && p.shortOfEnd && !p.shortOfStart) placed = false;
            if (sides.rightReadsRightToLeft && p.shortOfStart && !p.shortOfEnd) placed = true;
            // Unless the paragraph it begins goes on in the next line, of the
            // other direction's letters alone: a first line indented.
            if (placed && i + 1 < n && !endsItsParagraph(p, !*placed) &&
                keepsTheEdgeOf(p, placements[i + 1]) &&
                (*placed ? lines[i + 1].fit == Fit::LeftToRight
                         : lines[i + 1].fit == Fit::RightToLeft && !drawn[i + 1].leftToRightLetters))
                placed.reset();
        }
        if (const std::optional<bool> says = own(i);
            says && fit != Fit::MostlyLeft && fit != Fit::LeftToRight) {
            // Mostly Latin, at the left-to-right side: a left-to-right
            // paragraph that begins with a right-to-left word.
            rightToLeft[i] =
                fit == Fit::RightToLeft && placed == false && drawn[i].leaning < 0 ? false : *says;
        } else if (placed) {
            rightToLeft[i] = *placed;
        } else if (fit == Fit::LeftToRight || fit == Fit::MostlyLeft) {
            // A right-to-left paragraph's line reaches its right edge: one that
            // stops short of it is a left-to-right paragraph's, whatever the
            // line before.
            const std::optional<bool> next =
                goesOn || fit == Fit::LeftToRight ? std::nullopt : nextInParagraph(i);
            rightToLeft[i] =
                !placements[i].shortOfEnd && (goesOn ? rightToLeft[i - 1] : next.value_or(false));
        } else if (fit == Fit::Both) {
            rightToLeft[i] = goesOn ? rightToLeft[i - 1] : nextInParagraph(i).value_or(pageRightToLeft);
        } else if (fit == Fit::Neither && i > 0) {
            rightToLeft[i] = rightToLeft[i - 1];
        } else {
            std::optional<bool> near;
            for (size_t k = i; !near && k-- > 0;)
                near = own(k);
            for (size_t k = i + 1; !near && k < n; ++k)
                near = own(k);
            rightToLeft[i] = near.value_or(pageRightToLeft);
        }
    }
    std::vector<Reading> written;
    for (size_t i = 0; i < n; ++i) {
        std::optional<Reading>& reading = rightToLeft[i] ? lines[i].rightToLeft : lines[i].leftToRight;
        // A left-to-right line without right-to-left letters reads as drawn.
        if (!reading && (rightToLeft[i] || drawn[i].rightToLeftLetters))
            reading = reorderer.written(drawn[i], rightToLeft[i]);
        written.push_back(
            reading ? std::move(*reading)
                    : Reading{drawn[i].text, 0, std::vector<UBiDiLevel>(size_t(drawn[i].text.size()))});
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

QString pageText(const TextPage& page, LineOrder order) {
    // The page's lines as drawn, flow by flow and block by block.
    std::vector<std::vector<std::vector<DrawnLine>>> flows;
    int leaning = 0;
    bool rightToLeftLetters = false;
    for (const TextFlow* flow = page.getFlows(); flow; flow = flow->getNext()) {
        std::vector<std::vector<DrawnLine>>& blocks = flows.emplace_back();
        for (const TextBlock* block = flow->getBlocks(); block; block = block->getNext()) {
            std::vector<DrawnLine>& lines = blocks.emplace_back();
            for (const TextLine* line = block->getLines(); line; line = line->getNext()) {
                lines.push_back(drawnLine(*line));
                leaning += lines.back().leaning;
                rightToLeftLetters = rightToLeftLetters || lines.back().rightToLeftLetters;
            }
        }
    }
    // A page without right-to-left letters reads as drawn; one with them
    // reads right to left where most of its letters do.
    const bool written = order == LineOrder::Written && rightToLeftLetters;
    const bool pageRightToLeft = leaning > 0;
    std::optional<Reorderer> reorderer;
    if (written) reorderer.emplace();
    // Each block's lines with their readings, and where the page sets its
    // right-to-left paragraphs.
    std::vector<BlockLines> read;
    if (written)
        for (const std::vector<std::vector<DrawnLine>>& blocks : flows) {
            Edges flowEdges = noEdges;
            for (const std::vector<DrawnLine>& block : blocks)
                flowEdges = edgesOf(block, flowEdges);
            for (const std::vector<DrawnLine>& block : blocks) {
                // A line alone in its block is placed against its flow's edges.
                const Edges edges = block.size() > 1 ? edgesOf(block, noEdges) : flowEdges;
                read.push_back(blockLines(*reorderer, block, edges));
            }
        }
    const PageSides sides = written ? sidesOf(read) : PageSides{};
    std::vector<std::vector<Reading>> writtenBlocks;
    for (BlockLines& block : read)
        writtenBlocks.push_back(writtenLines(*reorderer, std::move(block), pageRightToLeft, sides));
    pairBrackets(writtenBlocks);
    QString text;
    size_t next = 0;
    for (const std::vector<std::vector<DrawnLine>>& blocks : flows) {
        if (&blocks != &flows.front()) text += u'\n';
        for (const std::vector<DrawnLine>& block : blocks) {
            std::vector<QString> lines;
            if (written) {
                for (Reading& reading : writtenBlocks[next++])
                    lines.push_back(std::move(reading.text));
            } else {
                for (const DrawnLine& line : block)
                    lines.push_back(line.text);
            }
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
