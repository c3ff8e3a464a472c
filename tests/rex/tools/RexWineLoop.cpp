// rex_wine_loop <file>: writes a stereo loop of four slices in the test REX
// library's format (slice k a sine of 200 + 100k Hz), for the Windows bundle's
// tests under Wine.
#include "RexLoopWriter.h"

#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: rex_wine_loop <file>\n");
        return 1;
    }
    const auto loop = rexwriter::sineLoop(4, 2, 44100, [](int k) { return 200.0 + 100.0 * k; });
    return rexwriter::writeFile(argv[1], loop) ? 0 : 1;
}
