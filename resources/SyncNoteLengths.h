#pragma once

// Tempo-sync note lengths, in 64th notes (a 64th note lasts 3.75 / tempo
// seconds). Dotted, straight and triplet of 8/1, 4/1, 2/1, 1/1, 1/2, 1/4,
// 1/8, 1/16 and 1/32, in that order.

constexpr int kSyncNoteLengthCount = 27;

constexpr double syncNoteLengths[kSyncNoteLengthCount] =
{
    768.0,            // 8/1*
    512.0,            // 8/1
    1024.0 / 3.0,     // 8/1T
    384.0,            // 4/1*
    256.0,            // 4/1
    512.0 / 3.0,      // 4/1T
    192.0,            // 2/1*
    128.0,            // 2/1
    256.0 / 3.0,      // 2/1T
    96.0,             // 1/1*
    64.0,             // 1/1
    128.0 / 3.0,      // 1/1T
    48.0,             // 1/2*
    32.0,             // 1/2
    64.0 / 3.0,       // 1/2T
    24.0,             // 1/4*
    16.0,             // 1/4
    32.0 / 3.0,       // 1/4T
    12.0,             // 1/8*
    8.0,              // 1/8
    16.0 / 3.0,       // 1/8T
    6.0,              // 1/16*
    4.0,              // 1/16
    8.0 / 3.0,        // 1/16T
    3.0,              // 1/32*
    2.0,              // 1/32
    4.0 / 3.0,        // 1/32T
};

// The names the editor shows for each tempo-sync note length, in the same
// order: dotted ("*"), straight and triplet ("T").
constexpr char syncNoteLengthNames[kSyncNoteLengthCount][16] =
{
    "8/1*", "8/1", "8/1T", "4/1*", "4/1", "4/1T", "2/1*", "2/1", "2/1T",
    "1/1*", "1/1", "1/1T", "1/2*", "1/2", "1/2T", "1/4*", "1/4", "1/4T",
    "1/8*", "1/8", "1/8T", "1/16*", "1/16", "1/16T", "1/32*", "1/32", "1/32T",
};
