#pragma once

#include "platform/linux/pdf/DrawnLine.h"
#include "platform/linux/pdf/LineReadings.h"

#include <limits>
#include <optional>
#include <utility>
#include <vector>

// A paragraph's direction, from its lines' letters and where its lines sit,
// decided once for all its lines where the page tells it.
// A line without right-to-left letters reads as drawn unless its own
// paragraph says otherwise; where a line sits tells where its paragraph ends
// and, against one edge only, which paragraphs of the page sit as it does.
namespace pdftext {

// The start and end of a column of lines along their direction of writing.
using Edges = std::pair<double, double>;

Edges edgesOf(const std::vector<DrawnLine>& lines, Edges edges);

inline constexpr Edges noEdges{std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity()};

// How far a line stops short of its column's edges: a paragraph's line that
// stops well short of the edge its direction ends at (more than 3 em) is its
// last; one that reaches it may go on in the next line. A line set flush
// against one edge only (within half an em: a space may hang there) shows
// which edge its paragraph keeps; the next line goes on in that paragraph
// only where it keeps the same edge.
struct Placement {
    bool shortOfStart = false, shortOfEnd = false;
    bool flushStart = false, flushEnd = false;
    // At one edge, well short of the other.
    bool atStartOnly() const { return shortOfEnd && !shortOfStart; }
    bool atEndOnly() const { return shortOfStart && !shortOfEnd; }
};

// A line's paragraph, where the page tells its direction.
struct Told {
    std::optional<bool> rightToLeft;
    bool first = false; // the paragraph's first line
};

// A block's drawn lines with the readings that fit each, where each sits
// between the block's edges (a line alone in its block: its flow's), and
// each line's paragraph where the page tells its direction.
struct BlockLines {
    const std::vector<DrawnLine>* drawn = nullptr;
    std::vector<LineReadings> lines;
    std::vector<Placement> placements;
    Edges edges = noEdges;
    std::vector<Told> told;
};

BlockLines blockLines(Reorderer& reorderer, const std::vector<DrawnLine>& drawn, const Edges& edges);

// The paragraphs of a flow's blocks whose direction the page tells, from
// where the lines sit and their letters weighed together. A run of two lines
// or more that go on into one another in one direction (each reaches the
// edge that direction ends at and keeps the edge of the line before; a first
// line may be indented), whose last line ends as that direction's paragraphs
// end (short of its end, against its start) and not as the other's, and none
// of whose lines' letters lean the other way while all of them together lean
// that way, is a paragraph of that direction, whatever script its first
// letter is of. Where both directions or neither are told so, the page does
// not tell, and the lines' own rules decide. A run begins at the line after
// a told paragraph or, where none is told, at any line; it goes on into the
// next block only where the two blocks share their edges. Once the flow has
// told paragraphs (each ends at its own direction's edge), a paragraph of one
// line set at one edge only, as that direction's last lines end, and whose
// letters lean that way, is of that direction too, unless it may be the last
// line of the paragraph before or the producer's drawing order says otherwise.
void tellParagraphs(std::vector<BlockLines>::iterator first, std::vector<BlockLines>::iterator last);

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

PageSides sidesOf(const std::vector<BlockLines>& blocks);

// A block's lines in written order. A line of a paragraph whose direction the
// page tells reads in that direction; no other line goes on in that
// paragraph. Any other line reads in the direction its letters give it. Of a
// line of both scripts that sits against one edge only, where the page's
// paragraphs there read one way: so, unless it begins a paragraph that goes
// on in a line of the other direction's letters alone and its own letters
// lean the other way too (a first line indented). Of a line that fits both: as the producer's drawing order
// shows; else as the paragraph it goes on in (the line before did not end its paragraph and the line keeps
// its edge); else as the next line of the paragraph it begins that tells; else as the page. A line that only
// the left-to-right reading fits reads so unless it reaches the right edge and goes on in a right-to-left
// paragraph (or, with right-to-left letters in it, begins one). A line that fits neither goes on in the
// paragraph of the line before. A line without letters reads as the nearest line before it in its block that
// tells, else the first after it, else the page.
std::vector<Reading> writtenLines(Reorderer& reorderer, BlockLines block, bool pageRightToLeft,
                                  const PageSides& sides);

} // namespace pdftext
