/*
 * Registers the program's own GStreamer elements, as one plugin linked into the program itself, at
 * most once per process. RegisterOwnElements starts GStreamer when nothing has started it yet,
 * then registers the plugin, and GStreamer calls PluginInit to add each element factory under its
 * name constant and type function. Callers only get the cached result: true when the plugin and
 * all its elements were registered.
 */
#include "filters/gst/OwnElements.h"

#include <gst/gst.h>

#include <mutex>

#include "filters/gst/GstAviMux.h"
#include "filters/gst/GstDeinterlace.h"
#include "filters/gst/GstDvHeader.h"
#include "filters/gst/GstDvMuxer.h"
#include "filters/gst/GstDvSceneDetect.h"
#include "filters/gst/GstDvSplitter.h"
#include "filters/gst/GstMediaStamper.h"
#include "filters/gst/GstPatchedFileSrc.h"
#include "filters/gst/GstSceneDetectContenu.h"
#include "filters/gst/GstSuperposer.h"
#include "filters/gst/GstWaveDest.h"

namespace tavrel {

namespace {

// The && chain stops at the first element that fails to register, so the elements after it stay
// unregistered and the plugin reports failure. Rank NONE keeps automatic pipeline building from
// choosing these elements; they are made only by factory name.
gboolean PluginInit(GstPlugin* plugin) {
    return gst_element_register(plugin, kDvSceneDetectFactory, GST_RANK_NONE,
                                DvSceneDetectElementType()) &&
           gst_element_register(plugin, kPatchedFileSrcFactory, GST_RANK_NONE,
                                PatchedFileSrcType()) &&
           gst_element_register(plugin, kDvHeaderFactory, GST_RANK_NONE, DvHeaderElementType()) &&
           gst_element_register(plugin, kMediaStamperFactory, GST_RANK_NONE,
                                MediaStamperElementType()) &&
           gst_element_register(plugin, kDvSplitterFactory, GST_RANK_NONE,
                                DvSplitterElementType()) &&
           gst_element_register(plugin, kDvMuxerFactory, GST_RANK_NONE, DvMuxerElementType()) &&

           gst_element_register(plugin, kAviMuxFactory, GST_RANK_NONE, AviMuxElementType()) &&
           gst_element_register(plugin, kWaveDestFactory, GST_RANK_NONE, WaveDestElementType()) &&
           gst_element_register(plugin, kDeinterlaceFactory, GST_RANK_NONE,
                                DeinterlaceElementType()) &&
           gst_element_register(plugin, kSuperposerFactory, GST_RANK_NONE,
                                SuperposerElementType()) &&
           gst_element_register(plugin, kSceneDetectContenuFactory, GST_RANK_NONE,
                                SceneDetectContenuElementType());
}

}  // namespace

bool RegisterOwnElements() {
    static std::once_flag once;
    static bool registered = false;
    // Concurrent callers wait for the first call, and later calls only read the cached flag. The
    // lambda returns normally even when GStreamer cannot start, so call_once counts it as done:
    // that failure is not retried, and every call afterwards returns false.
    std::call_once(once, [] {
        if (!gst_is_initialized()) {
            GError* error = nullptr;
            // With null argc and argv no command line is parsed; the GError is only freed, since
            // the result alone decides.
            if (!gst_init_check(nullptr, nullptr, &error)) {
                g_clear_error(&error);
                return;
            }
        }
        // The version macros come from the GStreamer headers the program was built against, which
        // the registry checks against the running library.
        registered = gst_plugin_register_static(GST_VERSION_MAJOR, GST_VERSION_MINOR, "tavrel",
                                                "Tavrel's own elements", PluginInit, "0.1", "LGPL",
                                                "tavrel", "Tavrel", "https://tavrel.invalid");
    });
    return registered;
}

}  // namespace tavrel
