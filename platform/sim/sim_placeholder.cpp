// Placeholder until the simulation lands.
#include "sim.h"
