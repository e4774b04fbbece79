/*
 * Gives each test process its own GStreamer registry file. The seed is copied to a file named
 * after the process id, GST_REGISTRY points at that copy, and the copy is removed at exit. OwnFile
 * holds the path that setup and the exit handler share.
 */
#include "support/GstRegistry.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace tavrel::test {

namespace {

namespace fs = std::filesystem;

std::string& OwnFile() {
    static std::string path;
    return path;
}

void RemoveOwnFile() {
    std::error_code ec;
    if (!OwnFile().empty()) fs::remove(OwnFile(), ec);
}

}  // namespace

const char* GstRegistrySeed() {
    return TAVREL_TEST_GST_REGISTRY_DIR "/seed.bin";
}

void UseOwnGstRegistry() {
    std::error_code ec;
    const fs::path dir(TAVREL_TEST_GST_REGISTRY_DIR);
    fs::create_directories(dir, ec);
    const fs::path own = dir / ("process-" + std::to_string(::getpid()) + ".bin");
    // A failed copy is left in ec and not reported, and GST_REGISTRY is still set to the path.
    fs::copy_file(GstRegistrySeed(), own, fs::copy_options::overwrite_existing, ec);
    OwnFile() = own.string();
    setenv("GST_REGISTRY", OwnFile().c_str(), 1);
    // Runs at normal process exit only.
    std::atexit(RemoveOwnFile);
}

}  // namespace tavrel::test
