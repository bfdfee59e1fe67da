#pragma once

#include <QString>

class TextPage;

// How a page's lines are read.
enum class LineOrder {
    // In the order each is written, right-to-left text included (as the
    // Unicode bidirectional algorithm orders it; a paragraph in the direction
    // the page tells where its lines sit and its letters lean, else in that of
    // its first letter, a line that either direction explains in that of its
    // own paragraph); a line without right-to-left letters that reads left to
    // right keeps the order it is drawn in.
    Written,
    // As drawn, across the page: what a page without right-to-left letters reads as.
    Drawn,
};

// A page's text as poppler lays it out for reading: flows (the columns and
// runs of text read one after the other) of blocks of lines, each line read in
// the given order; a word split by a hyphen after a letter at a line end is
// joined with the next line of its block; one empty line stands between flows;
// no line feed after the last line.
QString pageText(const TextPage& page, LineOrder order = LineOrder::Written);
