#include "platform/linux/pdf/PageText.h"

#include <TextOutputDev.h>

#include <QChar>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

enum class Kind { Left, Right, Number, Neutral };

Kind kindOf(char32_t c) {
    switch (QChar::direction(c)) {
    case QChar::DirL:
        return Kind::Left;
    case QChar::DirR:
    case QChar::DirAL:
        return Kind::Right;
    case QChar::DirEN:
    case QChar::DirAN:
        return Kind::Number;
    default:
        return Kind::Neutral;
    }
}

// +1 for a right-to-left letter, -1 for a left-to-right one.
int leaning(char32_t c) {
    const Kind k = kindOf(c);
    return k == Kind::Right ? 1 : k == Kind::Left ? -1 : 0;
}

// A line's characters in drawing order (left to right on the page), its
// words parted by a space where poppler saw one.
std::u32string drawnLine(const TextLine& line) {
    std::u32string text;
    for (const TextWord* word = line.getWords(); word; word = word->getNext()) {
        for (int i = 0; i < word->getLength(); ++i)
            text += char32_t(*word->getChar(i));
        if (word->getNext() && word->hasSpaceAfter()) text += U' ';
    }
    return text;
}

// Right to left when most of the line's letters are, else as the page reads.
bool readsRightToLeft(const std::u32string& line, bool pageRightToLeft) {
    int balance = 0;
    for (char32_t c : line)
        balance += leaning(c);
    return balance == 0 ? pageRightToLeft : balance > 0;
}

// For each position, the nearest kind on its left and on its right among
// those that `counts` (`edge` beyond the line's ends), in two passes.
template <typename Counts>
std::pair<std::vector<Kind>, std::vector<Kind>> nearestOnEachSide(const std::vector<Kind>& kinds, Kind edge,
                                                                  Counts counts) {
    const size_t n = kinds.size();
    std::vector<Kind> left(n), right(n);
    Kind last = edge;
    for (size_t i = 0; i < n; ++i) {
        left[i] = last;
        if (counts(kinds[i])) last = kinds[i];
    }
    last = edge;
    for (size_t i = n; i-- > 0;) {
        right[i] = last;
        if (counts(kinds[i])) last = kinds[i];
    }
    return {std::move(left), std::move(right)};
}

// The drawn line in the order it is written: embedding levels as the Unicode
// bidirectional algorithm gives them in its simple form (numbers next to a
// left-to-right letter read left to right, white space and punctuation take
// the direction of the letters on both sides, else the line's), then runs
// reversed from the lowest level up, which undoes the drawing's reordering.
std::u32string logicalOrder(const std::u32string& drawn, bool rightToLeft) {
    const size_t n = drawn.size();
    std::vector<Kind> kinds(n);
    for (size_t i = 0; i < n; ++i)
        kinds[i] = kindOf(drawn[i]);
    if (!rightToLeft && std::find(kinds.begin(), kinds.end(), Kind::Right) == kinds.end()) return drawn;
    const Kind edge = rightToLeft ? Kind::Right : Kind::Left;

    const auto [letterLeft, letterRight] =
        nearestOnEachSide(kinds, edge, [](Kind k) { return k == Kind::Left || k == Kind::Right; });
    for (size_t i = 0; i < n; ++i)
        if (kinds[i] == Kind::Number && (letterLeft[i] == Kind::Left || letterRight[i] == Kind::Left))
            kinds[i] = Kind::Left;
    // Numbers count as right-to-left letters for the characters between.
    std::vector<Kind> strong = kinds;
    std::replace(strong.begin(), strong.end(), Kind::Number, Kind::Right);
    const auto [strongLeft, strongRight] =
        nearestOnEachSide(strong, edge, [](Kind k) { return k != Kind::Neutral; });

    const int base = rightToLeft ? 1 : 0;
    std::vector<int> level(n);
    int top = base;
    for (size_t i = 0; i < n; ++i) {
        Kind k = kinds[i];
        if (k == Kind::Neutral) k = strongLeft[i] == strongRight[i] ? strongLeft[i] : edge;
        level[i] = k == Kind::Number ? 2 : k == Kind::Right ? 1 : 2 * base;
        top = std::max(top, level[i]);
    }
    std::u32string text = drawn;
    for (int l = 1; l <= top; ++l) {
        for (size_t i = 0; i < n;) {
            if (level[i] < l) {
                ++i;
                continue;
            }
            size_t j = i;
            while (j < n && level[j] >= l)
                ++j;
            std::reverse(text.begin() + i, text.begin() + j);
            std::reverse(level.begin() + i, level.begin() + j);
            i = j;
        }
    }
    return text;
}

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
bool endsInSplitWord(const std::u32string& line) {
    const size_t n = line.size();
    return n >= 2 && line[n - 1] == U'-' && QChar::isLetter(line[n - 2]);
}

} // namespace

QString pageText(const TextPage& page) {
    const bool pageRightToLeft = pageReadsRightToLeft(page);
    std::u32string text;
    for (const TextFlow* flow = page.getFlows(); flow; flow = flow->getNext()) {
        if (flow != page.getFlows()) text += U'\n';
        for (const TextBlock* block = flow->getBlocks(); block; block = block->getNext()) {
            for (const TextLine* line = block->getLines(); line; line = line->getNext()) {
                const std::u32string drawn = drawnLine(*line);
                std::u32string written = logicalOrder(drawn, readsRightToLeft(drawn, pageRightToLeft));
                if (line->getNext() && endsInSplitWord(written)) {
                    written.pop_back();
                    text += written;
                } else {
                    text += written;
                    text += U'\n';
                }
            }
        }
    }
    if (!text.empty() && text.back() == U'\n') text.pop_back();
    return QString::fromUcs4(text.data(), qsizetype(text.size()));
}
