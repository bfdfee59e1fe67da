#pragma once

#include "platform/linux/pdf/DrawnLine.h"

#include <QString>

#include <unicode/localpointer.h>
#include <unicode/ubidi.h>

#include <optional>
#include <vector>

// The written forms a drawn line may have: the text that, written as a
// paragraph of either direction, is drawn as the line is, and what the line's
// letters say of which of them it is.
namespace pdftext {

// A written form of a drawn line, and how many times reading it goes back in
// the order the producer drew the words.
struct Reading {
    QString text;
    int backSteps = 0;
    std::vector<UBiDiLevel> levels; // of each UTF-16 unit of the text
};

// Puts drawn lines in the order they are written with the Unicode
// bidirectional algorithm: run on the drawn text as if it were written (the
// inverse that undoes the drawing's reordering in all but ambiguous cases).
class Reorderer {
  public:
    Reorderer();

    // The text that, written as a paragraph of the given direction, would be
    // drawn as the line is; none where the library fails. Of two texts drawn
    // alike, in a right-to-left paragraph the one whose numbers go with the
    // Latin run beside them; in a left-to-right one, the one a left-to-right
    // reader reads; unless the producer's drawing order follows the other more
    // closely.
    std::optional<Reading> written(const DrawnLine& line, bool rightToLeft);

  private:
    // Whether the written text, as a paragraph of the given direction, is drawn as `drawn`.
    bool drawsAs(const QString& written, bool rightToLeft, const QString& drawn);

    icu::LocalUBiDiPointer inverse_{ubidi_open()};
    icu::LocalUBiDiPointer direct_{ubidi_open()};
};

// What a drawn line's letters say of its direction, taken alone: a reading
// fits where it begins with a letter of its direction, as a paragraph that
// takes the direction of its first letter would. Where the page tells the
// direction of the line's paragraph (ParagraphDirection.h), that decides.
enum class Fit {
    Letterless,  // no letters: either reading
    LeftToRight, // only the left-to-right reading fits, with Latin letters alone
    MostlyLeft,  // only the left-to-right reading fits, right-to-left letters in it: a line
                 // of a right-to-left paragraph that begins with Latin reads so too
    RightToLeft, // only the right-to-left reading fits
    Both,        // either: as the drawing order shows, else as its paragraph, else the page
    Neither,     // neither: not a paragraph's first line, it goes on in the one before
};

struct LineReadings {
    std::optional<Reading> leftToRight, rightToLeft;
    Fit fit = Fit::Letterless;
    // Where both fit: the direction the producer's drawing order follows more closely.
    std::optional<bool> drawingSays;
};

LineReadings readingsOf(Reorderer& reorderer, const DrawnLine& line);

} // namespace pdftext
