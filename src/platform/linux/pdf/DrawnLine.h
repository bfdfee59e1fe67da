#pragma once

#include <QString>

#include <vector>

class TextLine;

// A line as poppler draws it, and its glyphs. Glyphs and their marks move
// whole: a mark goes right after the letter it sits on, a skin tone after its
// emoji, so that turning a run round never parts them.
namespace pdftext {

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

// The line as drawn, its right-to-left letters' marks after their letters.
DrawnLine drawnLine(const TextLine& line);

// Where the text's glyphs (grapheme clusters) start, and its length.
std::vector<qsizetype> glyphStartsOf(const QString& text);

bool isMark(char32_t c);

} // namespace pdftext
