#pragma once

#include "platform/linux/pdf/LineReadings.h"

#include <vector>

// Brackets keep the pairing the page gives them.
namespace pdftext {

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
void pairBrackets(std::vector<std::vector<Reading>>& blocks);

} // namespace pdftext
