// The program's standard streams: kept from being taken by files, and
// checked for what was lost on them.
#pragma once

#include <cstdio>

namespace vrfb::io {

// A closed standard descriptor would be taken by the next file the program
// opens (an input, the result's temporary file), and output meant for the
// console would land there. Each closed one is held by /dev/null instead;
// standard output read-only, so that writing to it still fails and the loss
// is reported.
void holdStandardDescriptors();

// 0 when everything written to the stream so far has reached it, otherwise
// the reason (errno) it did not. A write that failed before (the stream
// keeps its error flag, but not the reason) is normally the last call that
// set errno: the flush that failed.
int streamFailure(std::FILE* stream);

}  // namespace vrfb::io
