#include "platform/linux/pdf/DrawnLine.h"

#include <TextOutputDev.h>

#include <QChar>
#include <QTextBoundaryFinder>

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace pdftext {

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

// Where a word's character lies along its line's direction of writing.
std::pair<double, double> extentOf(const TextWord& word, int c) {
    double xMin, yMin, xMax, yMax;
    word.getCharBBox(c, &xMin, &yMin, &xMax, &yMax);
    return alongTheLine(word.getRotation(), xMin, yMin, xMax, yMax);
}

// A producer draws a mark over a right-to-left letter as a glyph of its own.
// In a word poppler gives it before the letter it sits on (across the page the
// letters of a right-to-left run come the last first), unless the producer
// gave the letter and its marks as one glyph (its box shared out among them):
// then they follow the letter. A mark poppler gives a word of its own goes
// with the letter it is drawn over, else with the nearest letter after it,
// never with punctuation, and stays where it is far from every letter of the
// line. Each such mark goes right after its letter, so that it moves with it
// when the run is turned round; a space left between two is dropped.
void marksWithTheirLetters(std::u32string& text, std::vector<int>& wordOf,
                           const std::vector<const TextWord*>& words, const std::vector<int>& streamPlace,
                           bool drawnInWritingOrder) {
    const size_t n = text.size();
    // Most lines have no marks: they are passed before anything is made for them.
    if (std::none_of(text.begin(), text.end(), [](char32_t c) { return isMark(c); })) return;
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
    const auto emAt = [&](size_t k) { return words[size_t(place[k].first)]->getFontSize(); };
    // Two characters of one glyph: poppler shares a glyph's box out evenly
    // among the characters it stands for.
    const auto oneGlyph = [&](size_t a, size_t b) {
        if (wordOf[a] < 0 || wordOf[a] != wordOf[b]) return false;
        const std::pair<double, double> x = extent(a), y = extent(b);
        const double width = x.second - x.first;
        constexpr double tolerance = 0.01;
        return width > tolerance && std::abs(y.first - x.second) < tolerance &&
               std::abs(y.second - y.first - width) < tolerance;
    };
    const auto isLetter = [&](size_t k) { return k != none && leaning(text[k]) > 0; };
    const auto isPunctuation = [&](size_t k) { return k != none && QChar::isPunct(text[k]); };
    // The letters that begin a glyph of a letter with its marks (made once one is found).
    std::vector<bool> withItsMarks;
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
        if (!alone) {
            size_t first = i;
            while (first > 0 && isMark(text[first - 1]) && oneGlyph(first - 1, first))
                --first;
            if (first > 0 && oneGlyph(first - 1, first) && isLetter(first - 1)) {
                letter = first - 1;
                withItsMarks.resize(n);
                withItsMarks[letter] = true;
            }
        } else {
            const std::pair<double, double> at = extent(i);
            const double middle = (at.first + at.second) / 2;
            const double em = emAt(i);
            const auto distance = [&](size_t k) {
                const std::pair<double, double> e = extent(k);
                return std::max({0.0, e.first - middle, middle - e.second});
            };
            const auto near = [&](size_t k) { return k != none && distance(k) <= em / 2; };
            // Punctuation beside the mark (a guillemet, say) is passed over:
            // a mark is drawn over a letter.
            while (isPunctuation(letter) && extent(letter).first <= middle + em / 2)
                letter = letterAfter[letter];
            // A mark drawn over a letter is that letter's; one set between two
            // letters, or at the start of the letter after it (touching the end
            // of the one before, as the two abut), is the letter after's. The
            // letter it is over may be drawn before the one nearest it (the
            // first of a ligature's two letters). Far from every letter of the
            // line, its letter is on another line.
            size_t before = letterBefore[i];
            while (isPunctuation(before) && extent(before).second >= middle - em / 2)
                before = letterBefore[before];
            for (size_t k = before; isLetter(k) && extent(k).second > middle; k = letterBefore[k])
                if (extent(k).first <= middle && middle < extent(k).second - em / 8) {
                    before = k;
                    break;
                }
            const bool overTheOneBefore = before != none && extent(before).first <= middle &&
                                          middle < extent(before).second - em / 8 &&
                                          (letter == none || distance(letter) > 0);
            if (overTheOneBefore || !near(letter)) letter = before;
            if (!near(letter)) continue;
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
        if (wordOf[i] < 0) {
            // A space is dropped where a mark between two spaces has gone, and
            // where it stood beside a mark gone to its letter while the letters
            // either side touch: a word's letters that its marks parted.
            if (placedText.empty() || placedWords.back() < 0) continue;
            const bool besideAMarkGone =
                (i > 0 && owner[i - 1] != i - 1) || (i + 1 < n && owner[i + 1] != i + 1);
            if (besideAMarkGone && letterBefore[i] != none && letterAfter[i] != none &&
                extent(letterAfter[i]).first - extent(letterBefore[i]).second < emAt(letterBefore[i]) / 5)
                continue;
            // A glyph of a letter with its marks may be given a box narrower
            // than it is drawn, from its end: the gap poppler sees before it
            // is the rest of the letter where the producer drew its words one
            // by one and the word before the gap was drawn just before it.
            const size_t left = letterBefore[i], right = letterAfter[i];
            if (drawnInWritingOrder && left != none && right != none && !withItsMarks.empty() &&
                withItsMarks[right] &&
                streamPlace[size_t(wordOf[i - 1])] < streamPlace[size_t(wordOf[right])] &&
                extent(right).first - extent(left).second < emAt(right) / 2)
                continue;
        }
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
        // The tones are U+1F3FB to U+1F3FF: most letters are passed at a glance.
        if (text[i] < 0x1F3FB || text[i] > 0x1F3FF) continue;
        if (!is(i, UCHAR_EMOJI_MODIFIER) || !is(i + 1, UCHAR_EMOJI_MODIFIER_BASE)) continue;
        if (i > 0 && is(i - 1, UCHAR_EMOJI_MODIFIER_BASE)) continue;
        std::swap(text[i], text[i + 1]);
        std::swap(wordOf[i], wordOf[i + 1]);
        ++i;
    }
}

} // namespace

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
        drawn.drawnInWritingOrder = !drawnAcrossThePage(words, drawn.streamPlace);
        marksWithTheirLetters(text, wordOf, words, drawn.streamPlace, drawn.drawnInWritingOrder);
        tonesAfterTheirEmoji(text, wordOf);
    }
    drawn.text = QString::fromUcs4(text.data(), qsizetype(text.size()));
    for (size_t i = 0; i < text.size(); ++i) {
        drawn.wordOf.push_back(wordOf[i]);
        if (text[i] > 0xFFFF) drawn.wordOf.push_back(wordOf[i]);
    }
    if (!words.empty()) {
        drawn.start = extentOf(*words.front()).first;
        drawn.end = extentOf(*words.back()).second;
        drawn.em = words.front()->getFontSize();
    }
    return drawn;
}

} // namespace pdftext
