#pragma once

// The short wait of the loading hand-over: the loader gives the audio thread
// a millisecond to finish its block before it looks again.
namespace platform
{
void waitOneMillisecond();
} // namespace platform
