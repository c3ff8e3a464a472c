#pragma once

#include "Patch.h"

// The built-in "Init Patch": the record every bank slot starts from. Constant
// data, complete before any code runs.
extern const Patch initPatchTemplate;
