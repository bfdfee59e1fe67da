/*
 * Finds, for a line drawn across the page, the text that the Unicode bidirectional algorithm would
 * draw that way in a paragraph of either direction. Reorderer::written runs the inverse algorithm
 * on the drawn text to get a level for each unit, gives bracket pairs one level, and puts whole
 * glyphs in order by those levels. In right-to-left paragraphs, or where the producer drew in
 * writing order, it also tries levels that join numbers to a nearby opposite run, and keeps that
 * reading only if the direct algorithm draws it back as the same line. readingsOf builds both
 * directions' readings and grades them by their first strong letter.
 */
#include "platform/linux/pdf/LineReadings.h"

#include "platform/linux/pdf/Signs.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <utility>

namespace pdftext {

namespace {

// Each UTF-16 unit's bidirectional class (a surrogate pair's both units that
// of its character).
std::vector<UCharDirection> classesOf(const QString& text) {
    // One entry per UTF-16 unit, so indices line up with the text and with the levels the library
    // returns for it.
    std::vector<UCharDirection> classes(size_t(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            // Both units take the class of the whole character, and the loop then skips the low
            // unit.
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
    // Only strong classes count, so the search for a number's neighbours passes over spaces,
    // punctuation and other digits.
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
        // Signs that end a number class, such as a currency sign written before the digits, belong
        // to the number: in "$5" the span starts at the sign.
        while (first > 0 && classes[first - 1] == U_EUROPEAN_NUMBER_TERMINATOR)
            --first;
        for (size_t j = i + 1; j < n; ++j) {
            const UCharDirection c = classes[j];
            // A separator counts only between digits: in "1.5" the dot joins the span, while in
            // "5." the span ends at the 5.
            const bool separator = (c == U_COMMON_NUMBER_SEPARATOR || c == U_EUROPEAN_NUMBER_SEPARATOR) &&
                                   j + 1 < n && classes[j + 1] == U_EUROPEAN_NUMBER;
            if (c != U_EUROPEAN_NUMBER && c != U_EUROPEAN_NUMBER_TERMINATOR && !separator) break;
            last = j;
        }
        std::optional<size_t> before, after;
        // Only the nearest strong letter on each side counts; where it goes with the paragraph's
        // direction, that side is left as the library placed it.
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
            // When both sides are against the paragraph, the level of the run before is used.
            const UBiDiLevel runLevel = levels[before ? *before : *after];
            // Rounds up to an even level, so the digits form a left-to-right run at or just above
            // the run's level: runLevel 2 gives 2, and runLevel 1 gives 2.
            const UBiDiLevel numberLevel = UBiDiLevel((runLevel + 1) & ~1);
            // Spaces and signs between the run and the number take the run's level, so the two
            // read as one run; digits among them take the number's level.
            const auto between = [&](size_t from, size_t to) {
                for (size_t k = from; k < to; ++k)
                    levels[k] = classes[k] == U_EUROPEAN_NUMBER ? numberLevel : runLevel;
            };
            std::fill(levels.begin() + qsizetype(first), levels.begin() + qsizetype(last) + 1, numberLevel);
            if (before) between(*before + 1, first);
            if (after) between(last + 1, *after);
        }
        // Goes on after the span, so its separators and trailing signs are not taken as the start
        // of a new number.
        i = last + 1;
    }
    return levels;
}

// The glyphs of `text` in the order the levels of their units give (the
// reordering undoes itself); a glyph's units keep their order.
std::vector<int32_t> glyphOrder(const std::vector<qsizetype>& glyphStarts,
                                const std::vector<UBiDiLevel>& levels) {
    // glyphStarts ends with the text's length, so it has one more entry than there are glyphs;
    // each glyph is ordered by its first unit's level, so its other units never move apart from
    // it.
    const size_t glyphs = glyphStarts.size() - 1;
    std::vector<UBiDiLevel> glyphLevels(glyphs);
    for (size_t g = 0; g < glyphs; ++g)
        glyphLevels[g] = levels[size_t(glyphStarts[g])];
    std::vector<int32_t> order(glyphs);
    // The map gives, for each place in the result, the glyph that goes there; the guard keeps an
    // empty line from being passed with zero length.
    if (glyphs > 0) ubidi_reorderVisual(glyphLevels.data(), int32_t(glyphs), order.data());
    return order;
}

Reading reordered(const DrawnLine& line, const std::vector<UBiDiLevel>& levels) {
    // Found once per line, then reused by the other direction's call and by any later call on the
    // same line.
    if (line.glyphStarts.empty()) line.glyphStarts = glyphStartsOf(line.text);
    Reading reading;
    reading.text.reserve(line.text.size());
    reading.levels.reserve(levels.size());
    int lastWord = -1;
    for (const int32_t g : glyphOrder(line.glyphStarts, levels)) {
        const qsizetype from = line.glyphStarts[size_t(g)], to = line.glyphStarts[size_t(g) + 1];
        reading.text += QStringView(line.text).sliced(from, to - from);
        reading.levels.insert(reading.levels.end(), levels.begin() + from, levels.begin() + to);
        // Spaces (word -1) and further glyphs of the same word are skipped. Each change to a word
        // placed earlier in the content stream is one back step: words at stream places 0,1,2 read
        // as 2,1,0 give two.
        const int word = line.wordOf[size_t(from)];
        if (word < 0 || word == lastWord) continue;
        if (lastWord >= 0 && line.streamPlace[size_t(word)] < line.streamPlace[size_t(lastWord)])
            ++reading.backSteps;
        lastWord = word;
    }
    return reading;
}

// The direction of the text's first letter (UBIDI_NEUTRAL without one).
UBiDiDirection firstLetter(const QString& text) {
    return ubidi_getBaseDirection(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
}

std::optional<std::vector<UBiDiLevel>> levelsOf(icu::LocalUBiDiPointer& bidi, const QString& text,
                                                bool rightToLeft) {
    UErrorCode error = U_ZERO_ERROR;
    // Paragraph level 1 sets right to left and 0 left to right, rather than letting the library
    // take the direction from the text. ICU calls do nothing once an error is set, so one check
    // after both calls covers either one failing.
    ubidi_setPara(bidi.getAlias(), reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()),
                  rightToLeft ? 1 : 0, nullptr, &error);
    const UBiDiLevel* found = ubidi_getLevels(bidi.getAlias(), &error);
    if (U_FAILURE(error)) return std::nullopt;
    // The library's array belongs to the bidi object and is replaced by its next setPara, so it is
    // copied out.
    return std::vector<UBiDiLevel>(found, found + text.size());
}

// Brackets drawn as a pair around a run of one level are part of that run
// ("PDF (v2)" inside a right-to-left line): the library may leave the
// closing one of a pair nested in another at the outer level.
void pairsOnOneLevel(const QString& drawn, std::vector<UBiDiLevel>& levels) {
    std::vector<qsizetype> open;
    for (qsizetype i = 0; i < drawn.size(); ++i) {
        const char16_t c = drawn[i].unicode();
        const UBidiPairedBracketType type = pairedBracketType(c);
        if (type == U_BPT_OPEN) {
            open.push_back(i);
            continue;
        }
        // A closing bracket that does not match the innermost open one is skipped, and the stack
        // stays as it is.
        if (type != U_BPT_CLOSE || open.empty() || drawn[open.back()] != QChar(u_getBidiPairedBracket(c)))
            continue;
        const qsizetype from = open.back();
        open.pop_back();
        // Empty pairs such as "()" and pairs already on one level are left as they are.
        if (i - from < 2 || levels[size_t(from)] == levels[size_t(i)]) continue;
        const UBiDiLevel inside = levels[size_t(from + 1)];
        if (!std::all_of(levels.begin() + from + 1, levels.begin() + i,
                         [&](UBiDiLevel l) { return l == inside; }))
            continue;
        // Only where everything inside is on one level and one bracket already has it does the
        // other take it: levels 2,2,2,1 for "(v2)" become all 2. Where neither bracket has it,
        // nothing changes.
        if (levels[size_t(from)] == inside) levels[size_t(i)] = inside;
        if (levels[size_t(i)] == inside) levels[size_t(from)] = inside;
    }
}

} // namespace

Reorderer::Reorderer() {
    // In this mode the inverse object takes drawn text and gives levels for a written text that
    // would be drawn like it; direct_ keeps the default mode so a result can be checked the other
    // way.
    ubidi_setReorderingMode(inverse_.getAlias(), UBIDI_REORDER_INVERSE_LIKE_DIRECT);
}

std::optional<Reading> Reorderer::written(const DrawnLine& line, bool rightToLeft) {
    const QString& drawn = line.text;
    std::optional<std::vector<UBiDiLevel>> levels = levelsOf(inverse_, drawn, rightToLeft);
    if (!levels) return std::nullopt;
    pairsOnOneLevel(drawn, *levels);
    Reading reading = reordered(line, *levels);
    // A left-to-right paragraph drawn across the page gives nothing to prefer the joined reading,
    // so only the plain one is built.
    if (!rightToLeft && !line.drawnInWritingOrder) return reading;
    const std::vector<UBiDiLevel> joinedLevels = numbersJoined(drawn, *levels, rightToLeft);
    if (joinedLevels != *levels) {
        Reading joined = reordered(line, joinedLevels);
        const bool orderSaysJoined = line.drawnInWritingOrder && joined.backSteps < reading.backSteps;
        const bool orderSaysPlain = line.drawnInWritingOrder && reading.backSteps < joined.backSteps;
        // In a right-to-left paragraph the joined reading wins unless the stream order favours the
        // plain one; in a left-to-right one it wins only where the stream order favours it. Either
        // way it must draw exactly as the line.
        if ((rightToLeft ? !orderSaysPlain : orderSaysJoined) && drawsAs(joined.text, rightToLeft, drawn))
            reading = std::move(joined);
    }
    return reading;
}

bool Reorderer::drawsAs(const QString& written, bool rightToLeft, const QString& drawn) {
    const std::optional<std::vector<UBiDiLevel>> levels = levelsOf(direct_, written, rightToLeft);
    if (!levels) return false;
    const std::vector<qsizetype> starts = glyphStartsOf(written);
    QString shown;
    shown.reserve(written.size());
    for (const int32_t g : glyphOrder(starts, *levels))
        shown += QStringView(written).sliced(starts[size_t(g)], starts[size_t(g) + 1] - starts[size_t(g)]);
    // Units are compared exactly: any difference in order, or a failure above, rejects the
    // candidate.
    return shown == drawn;
}

LineReadings readingsOf(Reorderer& reorderer, const DrawnLine& line) {
    LineReadings readings;
    // Without right-to-left letters, a left-to-right line reads as drawn.
    if (!line.rightToLeftLetters) {
        // Both readings are left empty; writtenLines builds one only if such a line is set right
        // to left, and otherwise uses the drawn text.
        readings.fit = firstLetter(line.text) != UBIDI_NEUTRAL ? Fit::LeftToRight : Fit::Letterless;
        return readings;
    }
    readings.leftToRight = reorderer.written(line, false);
    readings.rightToLeft = reorderer.written(line, true);
    // A reading fits only when its first strong letter is of its own direction, and one that
    // failed never fits.
    const bool ltrFits = readings.leftToRight && firstLetter(readings.leftToRight->text) == UBIDI_LTR;
    const bool rtlFits = readings.rightToLeft && firstLetter(readings.rightToLeft->text) == UBIDI_RTL;
    readings.fit = ltrFits && rtlFits ? Fit::Both
                   : ltrFits          ? Fit::MostlyLeft
                   : rtlFits          ? Fit::RightToLeft
                                      : Fit::Neither;
    // True where the right-to-left reading steps back in the stream fewer times; a tie leaves it
    // unset.
    if (readings.fit == Fit::Both && line.drawnInWritingOrder &&
        readings.leftToRight->backSteps != readings.rightToLeft->backSteps)
        readings.drawingSays = readings.rightToLeft->backSteps < readings.leftToRight->backSteps;
    return readings;
}

} // namespace pdftext
