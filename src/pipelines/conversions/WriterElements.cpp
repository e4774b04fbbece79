#include "pipelines/conversions/WriterElements.h"

#include <QFile>

#include "filters/gst/GstAviMux.h"
#include "filters/gst/GstWaveDest.h"

namespace tavrel {

TElementRef MakeAviWriter(const TConversionRequest& request) {
    TElementRef mux = MakeElement(kAviMuxFactory, "avimux");
    if (!mux) return mux;
    // Each input holds up to this much of its stream before the thread that
    // feeds it waits: one thread feeds several inputs (see TCopyGraph::Link).
    g_object_set(mux.get(), "location", QFile::encodeName(request.Destination).constData(),
                 "latency", static_cast<guint64>(3 * GST_SECOND), nullptr);
    if (!request.Info.empty() && !SetAviMuxInfo(mux.get(), request.Info)) return TElementRef();
    return mux;
}

TElementRef MakeWavWriter(const TConversionRequest& request) {
    TElementRef wav = MakeElement(kWaveDestFactory, "wavedest");
    if (wav)
        g_object_set(wav.get(), "location", QFile::encodeName(request.Destination).constData(),
                     nullptr);
    return wav;
}

bool LinkSrcTo(GstElement* element, GstPad* to) {
    TPadRef src = TPadRef::Adopt(gst_element_get_static_pad(element, "src"));
    return src && to && gst_pad_link(src.get(), to) == GST_PAD_LINK_OK;
}

}  // namespace tavrel
