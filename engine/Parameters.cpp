// Engine parameter dispatch (placeholder until it lands).
#include "Vorn.h"

void Vorn::setParameter(int index, float value)
{
    if (index >= 0 && index < 512)
        paramValues[index] = value;
}
