#include "platform/linux/pdf/Brackets.h"

#include "platform/linux/pdf/DrawnLine.h"
#include "platform/linux/pdf/Signs.h"

#include <QChar>

#include <unicode/uchar.h>

#include <utility>

namespace pdftext {

namespace {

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
        const UBidiPairedBracketType type = pairedBracketType(c.unicode());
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

// What kind of bracket a sign is where it stands in a right-to-left run: the
// brackets that pair, and the guillemets, which open and close as those do
// (« opens a quotation in the right-to-left scripts that use them).
UBidiPairedBracketType kindInARightToLeftRun(char16_t c) {
    switch (c) {
    case 0x00AB: // «
    case 0x2039: // ‹
        return U_BPT_OPEN;
    case 0x00BB: // »
    case 0x203A: // ›
        return U_BPT_CLOSE;
    default:
        return pairedBracketType(c);
    }
}

void mirror(QChar& c) {
    c = QChar(char16_t(u_charMirror(c.unicode())));
}

} // namespace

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
                if (!isMirrored(c)) continue;
                // Other signs that mirror (less and greater, say) go as the brackets do.
                const UBidiPairedBracketType type = kindInARightToLeftRun(c);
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
                mirror(reading.text[i]);
            // A line whose brackets say nothing, or say both: as the page pairs them.
            if (flip.empty() == (keep == 0))
                for (qsizetype i : quiet)
                    undecided.push_back({&reading, i});
        }
    if (undecided.empty()) return;
    const auto unpairedOnThePage = [&] {
        QString text;
        for (const std::vector<Reading>& block : blocks)
            for (const Reading& reading : block)
                text += reading.text + u'\n';
        return unpairedBrackets(text);
    };
    const auto mirrorUndecided = [&] {
        for (const Bracket& b : undecided)
            mirror(b.line->text[b.at]);
    };
    const int asGiven = unpairedOnThePage();
    mirrorUndecided();
    if (unpairedOnThePage() >= asGiven) mirrorUndecided();
}

} // namespace pdftext
