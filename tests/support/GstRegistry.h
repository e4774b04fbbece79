#pragma once
// Each test process reads GStreamer's plugin registry from a file of its
// own, so that no test depends on the user's registry and no two processes
// write the same file. The file starts as a copy of the seed that the CTest
// fixture "gst_registry" writes once per run (without it GStreamer builds
// the registry itself, which takes a few hundred milliseconds), and is
// removed when the process ends.

namespace tavrel::test {

// Points GST_REGISTRY at the process's own file; call before anything
// initialises GStreamer.
void UseOwnGstRegistry();

// The seed's path, for the fixture that writes it.
const char* GstRegistrySeed();

}  // namespace tavrel::test
