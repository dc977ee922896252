/*
 * Holds the expected pixel mapping of each turn and mirror as a plain formula, so that tests can
 * loop over the rows.
 */
#include "tests/support/turns.h"

// With w = 4 and h = 3, Rotate90 takes (3, 0) to (0, 0) and (0, 2) to (2, 3).
const TurnCase kTurns[5] = {
    {"Rotate90KRV", Turn::Rotate90, true,
     [](int32_t x, int32_t y, int32_t w, int32_t, int32_t* rx, int32_t* ry) { *rx = y, *ry = w - 1 - x; }},
    {"Rotate180KRV", Turn::Rotate180, false,
     [](int32_t x, int32_t y, int32_t w, int32_t h, int32_t* rx, int32_t* ry) { *rx = w - 1 - x, *ry = h - 1 - y; }},
    {"Rotate270KRV", Turn::Rotate270, true,
     [](int32_t x, int32_t y, int32_t, int32_t h, int32_t* rx, int32_t* ry) { *rx = h - 1 - y, *ry = x; }},
    {"HMirrorKRV", Turn::HMirror, false,
     [](int32_t x, int32_t y, int32_t w, int32_t, int32_t* rx, int32_t* ry) { *rx = w - 1 - x, *ry = y; }},
    {"VMirrorKRV", Turn::VMirror, false,
     [](int32_t x, int32_t y, int32_t, int32_t h, int32_t* rx, int32_t* ry) { *rx = x, *ry = h - 1 - y; }},
};
