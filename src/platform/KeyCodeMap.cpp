/*
 * Translates key codes between X11 and Mac virtual key codes, in both directions, through two
 * lookup arrays built at compile time from one table of pairs. Each direction is a bounds check
 * followed by an array read. Any code with no pair, or outside the array, gives -1.
 */
#include "platform/KeyCodeMap.h"

#include <array>
#include <utility>

namespace {

// {X11 key code, Mac virtual key code}
constexpr std::pair<int, int> kTable[] = {
    {9, 53}, // Escape
    {10, 18},   {11, 19},   {12, 20},   {13, 21},   {14, 23},  {15, 22},  {16, 26},  {17, 28},
    {18, 25},   {19, 29}, // 1..0
    {20, 27},             // minus
    {21, 24},             // equal
    {22, 51},             // BackSpace
    {23, 48},             // Tab
    {24, 12},   {25, 13},   {26, 14},   {27, 15},   {28, 17},  {29, 16},  {30, 32},  {31, 34},
    {32, 31},   {33, 35}, // q..p
    {34, 33},             // bracketleft
    {35, 30},             // bracketright
    {36, 36},             // Return
    {37, 59},             // Control_L
    {38, 0},    {39, 1},    {40, 2},    {41, 3},    {42, 5},   {43, 4},   {44, 38},  {45, 40},
    {46, 37},                                                                       // a..l
    {47, 41},                                                                       // semicolon
    {48, 39},                                                                       // apostrophe
    {49, 50},                                                                       // grave
    {50, 56},                                                                       // Shift_L
    {51, 42},                                                                       // backslash
    {52, 6},    {53, 7},    {54, 8},    {55, 9},    {56, 11},  {57, 45},  {58, 46}, // z..m
    {59, 43},                                                                       // comma
    {60, 47},                                                                       // period
    {61, 44},                                                                       // slash
    {62, 60},                                                                       // Shift_R
    {63, 67},                                                                       // KP_Multiply
    {64, 58},                                                                       // Alt_L
    {65, 49},                                                                       // space
    {66, 57},                                                                       // Caps_Lock
    {67, 122},  {68, 120},  {69, 99},   {70, 118},  {71, 96},  {72, 97},  {73, 98},  {74, 100},
    {75, 101},  {76, 109},                        // F1..F10
    {79, 89},   {80, 91},   {81, 92},             // KP 7 8 9
    {82, 78},                                     // KP_Subtract
    {83, 86},   {84, 87},   {85, 88},             // KP 4 5 6
    {86, 69},                                     // KP_Add
    {87, 83},   {88, 84},   {89, 85},   {90, 82}, // KP 1 2 3 0
    {91, 65},                                     // KP_Decimal
    {94, 10},                                     // less/greater (ISO section)
    {95, 103},                                    // F11
    {96, 111},                                    // F12
    {104, 76},                                    // KP_Enter
    {105, 62},                                    // Control_R
    {106, 75},                                    // KP_Divide
    {108, 61},                                    // Alt_R
    {110, 115},                                   // Home
    {111, 126},                                   // Up
    {112, 116},                                   // Prior
    {113, 123},                                   // Left
    {114, 124},                                   // Right
    {115, 119},                                   // End
    {116, 125},                                   // Down
    {117, 121},                                   // Next
    {118, 114},                                   // Insert (Help position)
    {119, 117},                                   // Delete
    {121, 74},                                    // mute
    {122, 73},                                    // volume down
    {123, 72},                                    // volume up
    {125, 81},                                    // KP_Equal
    {133, 55},                                    // Super_L
    {134, 54},                                    // Super_R
    {191, 105}, {192, 107}, {193, 113}, {194, 106}, {195, 64}, {196, 79}, {197, 80}, {198, 90}, // F13..F20
};

// These are the array sizes: every X11 code in the table must be below 256 and every Mac code
// below 128. An entry outside those bounds would write past an array during constant evaluation,
// which fails the build.
constexpr int kMaxX11 = 256;
constexpr int kMaxMac = 128;

struct Maps {
    // Indexed by X11 code; each slot holds the paired Mac code or -1.
    std::array<int, kMaxX11> toMac{};
    std::array<int, kMaxMac> toX11{};
    constexpr Maps() {
        // -1 marks a code with no pair. Zero-filled arrays would not do, since 0 is itself a Mac
        // code: the table pairs X11 38 with Mac 0.
        for (auto& v : toMac)
            v = -1;
        for (auto& v : toX11)
            v = -1;
        // Fills both directions from each pair: {9, 53}, Escape, sets toMac[9] to 53 and toX11[53]
        // to 9. If two entries shared a code, the later one would win in that direction.
        for (const auto& [x, m] : kTable) {
            toMac[x] = m;
            toX11[m] = x;
        }
    }
};

// Built once by the compiler, so a lookup costs no start-up work.
constexpr Maps kMaps;

} // namespace

int KeyCodeMap::macFromX11(int x11KeyCode) {
    // Negative codes and codes of 256 or more give -1 without touching the array. So does any
    // in-range code the table leaves out, such as 77.
    return x11KeyCode >= 0 && x11KeyCode < kMaxX11 ? kMaps.toMac[x11KeyCode] : -1;
}

int KeyCodeMap::x11FromMac(int macKeyCode) {
    // The same in the reverse direction: macFromX11(9) is 53 and x11FromMac(53) is 9, while a Mac
    // code of 128 or more gives -1.
    return macKeyCode >= 0 && macKeyCode < kMaxMac ? kMaps.toX11[macKeyCode] : -1;
}
