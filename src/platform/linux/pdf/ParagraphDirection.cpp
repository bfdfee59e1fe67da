#include "platform/linux/pdf/ParagraphDirection.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace pdftext {

Edges edgesOf(const std::vector<DrawnLine>& lines, Edges edges) {
    for (const DrawnLine& line : lines) {
        edges.first = std::min(edges.first, line.start);
        edges.second = std::max(edges.second, line.end);
    }
    return edges;
}

namespace {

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

} // namespace

BlockLines blockLines(Reorderer& reorderer, const std::vector<DrawnLine>& drawn, const Edges& edges) {
    BlockLines block{&drawn, {}, {}, edges, {}};
    for (const DrawnLine& line : drawn) {
        block.lines.push_back(readingsOf(reorderer, line));
        block.placements.push_back(placementOf(line, edges));
    }
    return block;
}

void tellParagraphs(std::vector<BlockLines>::iterator first, std::vector<BlockLines>::iterator last) {
    // The flow's lines one after the other, and whether each may go on in
    // the next: within a block, where it keeps its edge; into the next block
    // only where the two blocks share their edges (poppler parts a paragraph
    // where a line's font is another's). `reaches`: the same, whatever edge
    // the line keeps.
    std::vector<const DrawnLine*> drawn;
    std::vector<const Placement*> placements;
    std::vector<const LineReadings*> readings;
    std::vector<char> keeps, reaches;
    for (auto block = first; block != last; ++block) {
        block->told.assign(block->lines.size(), Told{});
        for (size_t i = 0; i < block->lines.size(); ++i) {
            drawn.push_back(&(*block->drawn)[i]);
            placements.push_back(&block->placements[i]);
            readings.push_back(&block->lines[i]);
            bool sameColumn = i + 1 < block->lines.size();
            if (!sameColumn && block + 1 != last && !block[1].lines.empty()) {
                // A line alone in its block is placed against its flow's
                // edges; whether it goes on into the next block is told by
                // its own: a ragged edge may stop short of the other's.
                const double em = drawn.back()->em;
                const Edges here = edgesOf(*block->drawn, noEdges), there = edgesOf(*block[1].drawn, noEdges);
                sameColumn = (std::abs(block->edges.first - block[1].edges.first) <= em / 2 &&
                              std::abs(block->edges.second - block[1].edges.second) <= em / 2) ||
                             (std::abs(here.first - there.first) <= em / 2 &&
                              std::abs(here.second - there.second) <= em / 2);
            }
            const Placement* next = !sameColumn                   ? nullptr
                                    : i + 1 < block->lines.size() ? &block->placements[i + 1]
                                                                  : &block[1].placements[0];
            reaches.push_back(next != nullptr);
            keeps.push_back(next && keepsTheEdgeOf(block->placements[i], *next));
        }
    }
    const size_t n = drawn.size();
    if (n == 0) return;
    // For each line and direction: the last line of the run it begins, and
    // how many of the lines from it lean against that direction.
    std::vector<size_t> runLast[2] = {std::vector<size_t>(n), std::vector<size_t>(n)};
    std::vector<int> against[2] = {std::vector<int>(n + 1), std::vector<int>(n + 1)};
    std::vector<int> leaning(n + 1);
    for (size_t i = n; i-- > 0;) {
        for (const bool rightToLeft : {false, true}) {
            runLast[rightToLeft][i] =
                !keeps[i] || endsItsParagraph(*placements[i], rightToLeft) ? i : runLast[rightToLeft][i + 1];
            const int lean = rightToLeft ? -drawn[i]->leaning : drawn[i]->leaning;
            against[rightToLeft][i] = against[rightToLeft][i + 1] + (lean > 0);
        }
        leaning[i] = leaning[i + 1] + drawn[i]->leaning;
    }
    // The run a line begins: a first line that reaches both edges (within
    // 3 em: an indent) goes on in the next whichever edge that keeps.
    const auto runEnd = [&](size_t i, bool rightToLeft) {
        const Placement& p = *placements[i];
        return reaches[i] && !endsItsParagraph(p, rightToLeft) && !p.shortOfStart && !p.shortOfEnd
                   ? runLast[rightToLeft][i + 1]
                   : runLast[rightToLeft][i];
    };
    // Whether line `i` may be the last of the paragraph before: the line
    // before goes on in it in that direction, or in the other from a line
    // that reaches both edges (a paragraph's line that wraps, not its last).
    const auto goesOnFromBefore = [&](size_t i, bool rightToLeft) {
        if (i == 0 || !keeps[i - 1]) return false;
        const Placement& before = *placements[i - 1];
        return !endsItsParagraph(before, rightToLeft) ||
               (!before.shortOfStart && !before.shortOfEnd && !endsItsParagraph(before, !rightToLeft));
    };
    // A paragraph of one line tells only where the flow's told paragraphs
    // show which edge each direction's paragraphs end at (each told one ends
    // at its own direction's): one set at one edge only, as that direction's
    // last lines end, its letters leaning that way, and no last line of the
    // paragraph before, unless the producer's drawing order shows the other
    // direction.
    bool toldEnds[2] = {false, false};
    const auto alone = [&](size_t i, bool rightToLeft) {
        const std::optional<bool>& drawing = readings[i]->drawingSays;
        return (toldEnds[0] || toldEnds[1]) && !goesOnFromBefore(i, rightToLeft) &&
               (!drawing || *drawing == rightToLeft);
    };
    const auto tells = [&](size_t i, bool rightToLeft, bool oneLine) {
        const size_t end = runEnd(i, rightToLeft);
        const int lean = leaning[i] - leaning[end + 1];
        return (oneLine ? end == i && alone(i, rightToLeft) : end > i) &&
               endsItsParagraph(*placements[end], rightToLeft) &&
               !endsItsParagraph(*placements[end], !rightToLeft) &&
               against[rightToLeft][i] == against[rightToLeft][end + 1] &&
               (rightToLeft ? lean > 0 : lean < 0);
    };
    std::vector<Told> told(n);
    for (size_t i = 0; i < n;) {
        const bool leftToRight = tells(i, false, false), rightToLeft = tells(i, true, false);
        if (leftToRight == rightToLeft) {
            ++i;
            continue;
        }
        const size_t end = runEnd(i, rightToLeft);
        for (size_t k = i; k <= end; ++k)
            told[k].rightToLeft = rightToLeft;
        told[i].first = true;
        toldEnds[rightToLeft] = true;
        i = end + 1;
    }
    for (size_t i = 0; i < n; ++i) {
        if (told[i].rightToLeft) continue;
        const bool leftToRight = tells(i, false, true), rightToLeft = tells(i, true, true);
        if (leftToRight == rightToLeft) continue;
        told[i].rightToLeft = rightToLeft;
        told[i].first = true;
    }
    size_t k = 0;
    for (auto block = first; block != last; ++block)
        for (Told& line : block->told)
            line = told[k++];
}

PageSides sidesOf(const std::vector<BlockLines>& blocks) {
    int rtlRight = 0, rtlLeft = 0, ltrRight = 0, ltrLeft = 0;
    for (const BlockLines& block : blocks)
        for (size_t i = 0; i < block.lines.size(); ++i) {
            const DrawnLine& line = (*block.drawn)[i];
            const Placement& p = block.placements[i];
            const bool right = p.atEndOnly(), left = p.atStartOnly();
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
    // A told paragraph's lines read in its direction; no line goes on in it
    // from before, nor in the line after it.
    std::vector<Told> told = std::move(block.told);
    told.resize(n);
    std::vector<bool> rightToLeft(n, pageRightToLeft);
    for (size_t i = 0; i < n; ++i) {
        if (told[i].rightToLeft) {
            rightToLeft[i] = *told[i].rightToLeft;
            continue;
        }
        const bool goesOn = i > 0 && !told[i - 1].rightToLeft &&
                            !endsItsParagraph(placements[i - 1], rightToLeft[i - 1]) &&
                            keepsTheEdgeOf(placements[i - 1], placements[i]);
        const Fit fit = lines[i].fit;
        // Where a line of both scripts sits as only one direction's paragraphs
        // do on the page: in a paragraph of that direction, whichever script
        // its first letter is of.
        std::optional<bool> placed;
        if (drawn[i].rightToLeftLetters && drawn[i].leftToRightLetters) {
            const Placement& p = placements[i];
            if (sides.leftReadsLeftToRight && p.atStartOnly()) placed = false;
            if (sides.rightReadsRightToLeft && p.atEndOnly()) placed = true;
            // Unless the paragraph it begins goes on in the next line, of the
            // other direction's letters alone, and its own letters lean that
            // way too: a first line indented. (A line whose letters lean the
            // way its place says is a paragraph of its own above the next.)
            if (placed && i + 1 < n && !told[i + 1].first && !endsItsParagraph(p, !*placed) &&
                (*placed ? drawn[i].leaning < 0 : drawn[i].leaning > 0) &&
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

} // namespace pdftext
