/*
 * Opens a DV file for reading through a TDvSourceHead with a scene-detect reader element after it.
 * Open returns only once the reader is ready to take data or the open has clearly failed. The pad
 * callback, the pad probes and the owner share one TReaderGate under its mutex. The callback links
 * the first DV stream and records its kind, the probes hold the first buffer and drop end of
 * stream while stopping, and Open waits on the head until the gate says it is ready. ReleaseHold
 * lets a held stream run on; BlockEndOfStream keeps a stopped run from reaching its end.
 */
#include "pipelines/DvReaderPipeline.h"

#include <QFileInfo>
#include <mutex>

#include "filters/gst/GstDvSceneDetect.h"

namespace tavrel {

// What the pipeline's handlers and probes share with its owner.
struct TReaderGate {
    // Guards every other field, since pad callbacks and probes run on streaming threads.
    std::mutex Mutex;
    TPadRef ReaderSink;
    TPadRef LinkedPad;  // the avidemux output taken
    TStreamKind Kind = TStreamKind::Other;
    bool Held = false;      // the first buffer, or the end of the stream, waits at the reader
    bool Stopping = false;  // the run is being stopped: no end of stream passes
    // Id of the blocking probe; 0 when it was never added or has been removed.
    gulong HoldProbe = 0;
    // Set before any probe is added or the head started, so OnGate can wake the waiting Open.
    TDvSourceHead* Head = nullptr;
};

namespace {

// Holds the first buffer (or an end of stream that comes first) at the
// reader's input; the events that set the stream up pass.
GstPadProbeReturn OnGate(GstPad*, GstPadProbeInfo* info, gpointer data) {
    // Events other than end of stream pass without blocking; a buffer, buffer list or end of
    // stream returns OK, which keeps the pad blocked until ReleaseHold removes the probe.
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) != GST_EVENT_EOS)
            return GST_PAD_PROBE_PASS;
    }
    auto* gate = static_cast<TReaderGate*>(data);
    {
        std::lock_guard lock(gate->Mutex);
        gate->Held = true;
    }
    // Wake lets head.Wait in Open check its condition again, now that Held is set.
    gate->Head->Wake();
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn OnReaderEvent(GstPad*, GstPadProbeInfo* info, gpointer data) {
    if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) != GST_EVENT_EOS) return GST_PAD_PROBE_OK;
    auto* gate = static_cast<TReaderGate*>(data);
    std::lock_guard lock(gate->Mutex);
    // Once BlockEndOfStream has run, every end of stream reaching the reader is dropped; before
    // that it passes.
    return gate->Stopping ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
}

QString Quoted(const QString& path) {
    return QStringLiteral("« %1 »").arg(QFileInfo(path).fileName());
}

}  // namespace

std::unique_ptr<TDvReaderPipeline> TDvReaderPipeline::Open(
    const QString& path, std::shared_ptr<Tdv_sceneDetect> detector, const TDvReaderOptions& options,
    QString& error, bool* fileRefused) {
    // fileRefused ends true only when the head cannot open the file, the file has no DV stream, or
    // the head blames a failure on the file; element, tail and timeout failures leave it false.
    if (fileRefused) *fileRefused = false;
    std::unique_ptr<TDvReaderPipeline> self(new TDvReaderPipeline());
    self->m_gate = std::make_shared<TReaderGate>();
    TReaderGate* gate = self->m_gate.get();
    self->m_head = TDvSourceHead::Open(
        path,
        [gate](TDvSourceHead& head, const TSourceStream& stream) {
            if (!stream.IsDv()) return;
            std::lock_guard lock(gate->Mutex);
            if (gate->LinkedPad) return;
            // The first DV stream; the others stay unlinked.
            if (head.LinkPads(stream.Pad, gate->ReaderSink.get())) {
                gate->LinkedPad = TPadRef::Ref(stream.Pad);
                gate->Kind = stream.Kind;
            }
        },
        error);
    if (!self->m_head) {
        if (fileRefused) *fileRefused = true;
        return nullptr;
    }
    TDvSourceHead& head = *self->m_head;
    gate->Head = &head;
    self->m_reader = MakeElement(kDvSceneDetectFactory, "scenedetect");
    if (!self->m_reader) {
        error = QStringLiteral("GStreamer n'a pas pu être initialisé");
        return nullptr;
    }
    SetDvSceneDetect(self->m_reader.get(), std::move(detector));
    head.Add({self->m_reader.get()});
    gate->ReaderSink = TPadRef::Adopt(gst_element_get_static_pad(self->m_reader.get(), "sink"));
    // Tail may add elements after the reader; when it fails, the head's own error text, if any, is
    // used instead of the generic message.
    if (options.Tail && !options.Tail(head, self->m_reader.get())) {
        error = head.ErrorText().isEmpty()
                    ? QStringLiteral("Le pipeline de lecture de %1 n'a pas pu être construit")
                          .arg(Quoted(path))
                    : head.ErrorText();
        return nullptr;
    }
    // Stays for the life of the pipeline and changes nothing until BlockEndOfStream sets Stopping.
    gst_pad_add_probe(gate->ReaderSink.get(), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, OnReaderEvent,
                      gate, nullptr);
    if (options.HoldAtReader)
        gate->HoldProbe = gst_pad_add_probe(
            gate->ReaderSink.get(),
            static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BLOCK | GST_PAD_PROBE_TYPE_BUFFER |
                                         GST_PAD_PROBE_TYPE_BUFFER_LIST |
                                         GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
            OnGate, gate, nullptr);

    head.Start(GST_STATE_PAUSED);
    bool noDv = false;
    // Ready when the head has announced all its pads with none linked (noDv), or when a DV pad is
    // linked and either the first buffer is held or, without holding, the head has prerolled.
    const auto ready = [&] {
        std::lock_guard lock(gate->Mutex);
        noDv = head.NoMorePads() && !gate->LinkedPad;
        if (noDv) return true;
        return gate->LinkedPad && (options.HoldAtReader ? gate->Held : head.Prerolled());
    };
    const TDvSourceHead::TWaitResult result = head.Wait(ready, options.TimeoutMs);
    if (result == TDvSourceHead::TWaitResult::Ready && noDv) {
        error = QStringLiteral("Le fichier %1 ne contient aucun flux vidéo DV").arg(Quoted(path));
        if (fileRefused) *fileRefused = true;
        return nullptr;
    }
    if (result == TDvSourceHead::TWaitResult::Failed) {
        // An avidemux that gave no output the reader takes stops with an
        // error of its own: say what is missing rather than how it ended.
        bool linked = false;
        {
            std::lock_guard lock(gate->Mutex);
            linked = static_cast<bool>(gate->LinkedPad);
        }
        if (!linked && head.NoMorePads()) {
            error =
                QStringLiteral("Le fichier %1 ne contient aucun flux vidéo DV").arg(Quoted(path));
            if (fileRefused) *fileRefused = true;
        } else {
            error = head.ErrorText();
            if (fileRefused) *fileRefused = head.FileRefused();
        }
        return nullptr;
    }
    if (result == TDvSourceHead::TWaitResult::TimedOut) {
        error =
            QStringLiteral("La lecture du fichier %1 n'a pas commencé à temps").arg(Quoted(path));
        return nullptr;
    }
    {
        std::lock_guard lock(gate->Mutex);
        self->m_demuxPad = gate->LinkedPad;
        self->m_kind = gate->Kind;
    }
    // Caps of the linked pad as they stand once the pipeline is ready.
    self->m_demuxCaps = TCapsRef::Adopt(gst_pad_get_current_caps(self->m_demuxPad.get()));
    return self;
}

// m_head is reset in the body, so it goes before any other member is destroyed, whatever their
// declaration order.
TDvReaderPipeline::~TDvReaderPipeline() {
    m_head.reset();
}

// Removing the blocking probe lets the held buffer and those after it through; HoldProbe is
// zeroed, so later calls do nothing.
void TDvReaderPipeline::ReleaseHold() {
    std::lock_guard lock(m_gate->Mutex);
    if (m_gate->HoldProbe && m_gate->ReaderSink)
        gst_pad_remove_probe(m_gate->ReaderSink.get(), m_gate->HoldProbe);
    m_gate->HoldProbe = 0;
}

// Only sets the flag; OnReaderEvent then drops each end of stream that reaches the reader.
void TDvReaderPipeline::BlockEndOfStream() {
    std::lock_guard lock(m_gate->Mutex);
    m_gate->Stopping = true;
}

}  // namespace tavrel
