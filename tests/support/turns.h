// Where each quarter turn and mirror puts a source pixel: the one oracle the
// kernel tests and the host tests check against.
#pragma once

#include <stdint.h>

#include "picture/geometry/quarter_turns.h"

struct TurnCase {
    const char* name;  // the registered method
    Turn turn;
    bool swapsAxes;
    // Result position of source (x, y) in a W x H source.
    void (*place)(int32_t x, int32_t y, int32_t w, int32_t h, int32_t* rx, int32_t* ry);
};

extern const TurnCase kTurns[5];
