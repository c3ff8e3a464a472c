#pragma once

#include "effects/FxDelay.h"
#include "effects/FxReverb.h"
#include "effects/FxVintagePhaser.h"
