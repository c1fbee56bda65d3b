/*
 * Defines empty hooks that leave whatever their pointer arguments refer to unchanged.
 */
#include "dae/ad_hooks.h"

namespace vrfb {

void XSPINI() {}

void DSPXSQ(void*, void*, void*, void*, void*, void*) {}

void DSPSD(void*, void*, void*, void*) {}

}  // namespace vrfb
