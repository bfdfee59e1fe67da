/*
 * Turns a poppler text page into one string. Each line is first gathered as drawn, together with
 * the page's letter balance. Only when written order is asked for and right-to-left letters appear
 * are the flows' blocks read, their paragraphs told, the page sides found, each line given its
 * written form, and brackets paired across the page. Lines are then joined in the same flow and
 * block order in which they were gathered.
 */
#include "platform/linux/pdf/PageText.h"

#include "platform/linux/pdf/Brackets.h"
#include "platform/linux/pdf/DrawnLine.h"
#include "platform/linux/pdf/LineReadings.h"
#include "platform/linux/pdf/ParagraphDirection.h"

#include <TextOutputDev.h>

#include <QChar>

#include <optional>
#include <vector>

using namespace pdftext;

namespace {

// "docu-" before "ment": a hyphen after a letter; "-2-" or "10-" keep theirs.
bool endsInSplitWord(const QString& line) {
    const qsizetype n = line.size();
    // A character before the hyphen that is stored as a surrogate pair is decoded, so letters
    // outside the BMP count. "10-" ends in a digit and keeps its hyphen.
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
    // The sum over all lines of right-to-left letters less left-to-right ones: above zero makes
    // the page right to left, and a tie leaves it left to right.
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
    // Built only for written order; otherwise `read` stays empty, so the loop that uses it never
    // runs.
    if (written) reorderer.emplace();
    // Each block's lines with their readings, and where the page sets its
    // right-to-left paragraphs.
    std::vector<BlockLines> read;
    if (written)
        for (const std::vector<std::vector<DrawnLine>>& blocks : flows) {
            Edges flowEdges = noEdges;
            for (const std::vector<DrawnLine>& block : blocks)
                flowEdges = edgesOf(block, flowEdges);
            const size_t flowStart = read.size();
            for (const std::vector<DrawnLine>& block : blocks) {
                // A line alone in its block is placed against its flow's edges.
                const Edges edges = block.size() > 1 ? edgesOf(block, noEdges) : flowEdges;
                read.push_back(blockLines(*reorderer, block, edges));
            }
            tellParagraphs(read.begin() + qsizetype(flowStart), read.end());
        }
    const PageSides sides = written ? sidesOf(read) : PageSides{};
    std::vector<std::vector<Reading>> writtenBlocks;
    for (BlockLines& block : read)
        writtenBlocks.push_back(writtenLines(*reorderer, std::move(block), pageRightToLeft, sides));
    pairBrackets(writtenBlocks);
    QString text;
    // Walks writtenBlocks in the order blocks were pushed to `read`, which is the order this loop
    // visits them.
    size_t next = 0;
    for (const std::vector<std::vector<DrawnLine>>& blocks : flows) {
        // Each line so far ends in a line feed, so this extra one leaves an empty line between
        // flows.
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
                // A block's last line is never joined. Otherwise the hyphen is dropped and the
                // next line follows with no break, so "docu-" and "ment" give "document".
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
