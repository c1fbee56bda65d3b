// Hook routines of the integrator's automatic-differentiation extensions.
// They do nothing. The direct path (finite-difference or caller-supplied
// iteration matrix) never calls them; they exist so that the extension
// options have their entry points. Arguments are opaque pointers to the
// extension's data and are ignored.
#pragma once

namespace vrfb {

// Initialisation hook: no arguments.
void XSPINI();

// Hook with six arguments, all ignored.
void DSPXSQ(void* a1, void* a2, void* a3, void* a4, void* a5, void* a6);

// Hook with four arguments, all ignored.
void DSPSD(void* a1, void* a2, void* a3, void* a4);

}  // namespace vrfb
