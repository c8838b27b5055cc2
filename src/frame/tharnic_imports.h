// The four entries that velmora takes from the tharnic support library:
// TharnicPi, TharnicIsEqual, TharnicThresholdInts, TharnicThresholdBytes.
#pragma once

#include "tharnic.h"
