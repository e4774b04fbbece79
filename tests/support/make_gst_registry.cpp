// Writes the GStreamer registry that every test process starts from (see
// GstRegistry.h); run by CTest as the fixture "gst_registry".
#include <gst/gst.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "support/GstRegistry.h"

int main() {
    namespace fs = std::filesystem;
    const fs::path seed = tavrel::test::GstRegistrySeed();
    std::error_code ec;
    fs::create_directories(seed.parent_path(), ec);
    // Leftovers of processes that did not end cleanly.
    for (const auto& entry : fs::directory_iterator(seed.parent_path(), ec))
        if (entry.path().filename().string().rfind("process-", 0) == 0) fs::remove(entry, ec);
    const fs::path fresh = seed.string() + ".new";
    fs::remove(fresh, ec);
    setenv("GST_REGISTRY", fresh.c_str(), 1);
    GError* error = nullptr;
    if (!gst_init_check(nullptr, nullptr, &error)) {
        std::fprintf(stderr, "GStreamer: %s\n", error ? error->message : "?");
        return 1;
    }
    gst_deinit();
    fs::rename(fresh, seed, ec);
    if (ec) {
        std::fprintf(stderr, "%s: %s\n", seed.c_str(), ec.message().c_str());
        return 1;
    }
    return 0;
}
