#pragma once

#include <unicode/uchar.h>

// Quick answers for the signs the pass looks for in every unit of a line:
// ICU's property lookups cost more than the rest of a line's reading, and the
// letters of a right-to-left line are never among these signs.
namespace pdftext {

// A bracket that pairs with another (ICU's Bidi_Paired_Bracket_Type): the
// ASCII ones, and none below U+0F3A outside ASCII.
inline UBidiPairedBracketType pairedBracketType(char16_t c) {
    if (c < 0x80) {
        switch (c) {
        case u'(':
        case u'[':
        case u'{':
            return U_BPT_OPEN;
        case u')':
        case u']':
        case u'}':
            return U_BPT_CLOSE;
        default:
            return U_BPT_NONE;
        }
    }
    if (c < 0x0F3A) return U_BPT_NONE;
    return UBidiPairedBracketType(u_getIntPropertyValue(c, UCHAR_BIDI_PAIRED_BRACKET_TYPE));
}

// A sign drawn mirrored in a right-to-left run (ICU's Bidi_Mirrored): below
// U+0F3A, the ASCII brackets, less and greater, and the guillemets.
inline bool isMirrored(char16_t c) {
    if (c < 0x80) return pairedBracketType(c) != U_BPT_NONE || c == u'<' || c == u'>';
    if (c < 0x0F3A) return c == 0x00AB || c == 0x00BB;
    return u_isMirrored(c);
}

} // namespace pdftext
