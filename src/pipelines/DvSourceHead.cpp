/*
 * Builds a pipeline that reads a DV AVI file: a file source feeding avidemux, behind checks on the
 * file and byte patches worked out by the project's own AVI reader. Each avidemux output is handed
 * to the owner's handler on the streaming thread, where the owner adds and links its elements.
 * Link failures, handler exceptions and bus errors each record only the first failure, under one
 * mutex shared with the flags read by the accessors. Wait pops the bus and sleeps on a condition
 * variable that pad signals, the sync bus handler and Wake all notify. The expected order is Open,
 * Start, then Wait; the destructor stops the pipeline before it detaches its callbacks.
 */
#include "pipelines/DvSourceHead.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <cstring>
#include <vector>

#include "avi/AviParam.h"
#include "avi/AviPatch.h"
#include "avi/IndexCheck.h"
#include "filters/gst/GstPatchedFileSrc.h"
#include "filters/gst/OwnElements.h"

namespace tavrel {

namespace {

// Only the file name goes in the message, not its directory: "/a/b/clip.avi" gives « clip.avi ».
QString Quoted(const QString& path) {
    return QStringLiteral("« %1 »").arg(QFileInfo(path).fileName());
}

// Several resource codes share one sentence (reading and seeking both give the read error); any
// code not listed gives the generic file-access sentence.
QString ResourceSentence(int code) {
    switch (code) {
        case GST_RESOURCE_ERROR_NOT_FOUND:
            return QStringLiteral("Le fichier est introuvable");
        case GST_RESOURCE_ERROR_OPEN_READ:
        case GST_RESOURCE_ERROR_OPEN_READ_WRITE:
            return QStringLiteral("Impossible d'ouvrir le fichier");
        case GST_RESOURCE_ERROR_READ:
        case GST_RESOURCE_ERROR_SEEK:
            return QStringLiteral("Erreur de lecture du fichier");
        case GST_RESOURCE_ERROR_OPEN_WRITE:
        case GST_RESOURCE_ERROR_WRITE:
        case GST_RESOURCE_ERROR_CLOSE:
            return QStringLiteral("Erreur d'écriture du fichier");
        case GST_RESOURCE_ERROR_NO_SPACE_LEFT:
            return QStringLiteral("Il ne reste plus de place sur le disque");
        case GST_RESOURCE_ERROR_NOT_AUTHORIZED:
            return QStringLiteral("Accès au fichier refusé");
        default:
            return QStringLiteral("Erreur d'accès au fichier");
    }
}

// Same mapping for stream errors; an unlisted code says the stream could not be read to its end.
QString StreamSentence(int code) {
    switch (code) {
        case GST_STREAM_ERROR_TYPE_NOT_FOUND:
        case GST_STREAM_ERROR_WRONG_TYPE:
            return QStringLiteral("Le format du fichier n'est pas reconnu");
        case GST_STREAM_ERROR_DEMUX:
        case GST_STREAM_ERROR_FORMAT:
            return QStringLiteral("Le fichier AVI est endommagé ou illisible");
        case GST_STREAM_ERROR_DECODE:
            return QStringLiteral("Erreur de décodage de la vidéo");
        case GST_STREAM_ERROR_ENCODE:
            return QStringLiteral("Erreur d'encodage de la vidéo");
        case GST_STREAM_ERROR_CODEC_NOT_FOUND:
            return QStringLiteral("Aucun décodeur n'est disponible pour ce flux");
        case GST_STREAM_ERROR_MUX:
            return QStringLiteral("Erreur d'écriture du fichier AVI");
        default:
            return QStringLiteral("Le flux vidéo n'a pas pu être lu jusqu'au bout");
    }
}

// avidemux ends the stream id of each output with the stream's number in
// the file, counted from 1 ("…/001" is the first stream).
int StreamNumberOf(GstPad* pad) {
    // Example: an id ending in "/003" gives strtol 3 and returns 2. Trailing characters after the
    // digits, an empty tail or a number outside 1..1000 leave -1. The id string is freed either
    // way.
    gchar* id = gst_pad_get_stream_id(pad);
    int number = -1;
    if (id) {
        const char* slash = std::strrchr(id, '/');
        if (slash && slash[1]) {
            char* end = nullptr;
            const long n = std::strtol(slash + 1, &end, 10);
            if (end && *end == '\0' && n >= 1 && n <= 1000) number = static_cast<int>(n) - 1;
        }
        g_free(id);
    }
    return number;
}

// Gives "element.pad" when the pad has a parent and the bare pad name otherwise; null gives an
// empty string.
QString PadName(GstPad* pad) {
    if (!pad) return {};
    const TElementRef parent = TElementRef::Adopt(gst_pad_get_parent_element(pad));
    QString name = QString::fromUtf8(GST_OBJECT_NAME(pad));
    if (parent) name = QString::fromUtf8(GST_OBJECT_NAME(parent.get())) + QLatin1Char('.') + name;
    return name;
}

// What our own reader finds that GStreamer must not see as it is: an
// interleaved DV stream under a codec avidemux does not take as DV (it only
// knows "dvsd"), and OpenDML indexes that cannot be followed.
std::vector<TBytePatch> PatchesFor(const QString& path) {
    // Starts from the index-hiding patches. "dvsd" is written over the codec and compression
    // positions only when some stream has type iavs and the codec, compared in upper case, is not
    // already dvsd. A position below zero was not found and gets no patch.
    const std::filesystem::path file(QFile::encodeName(path).toStdString());
    std::vector<TBytePatch> patches = HideImpossibleIndexes(file);
    const TFriendlyAviParam avi(file);
    bool interleaved = false;
    for (const TAvistream& stream : avi.Streams())
        interleaved = interleaved || stream.FourccType() == kFccIavs;
    if (interleaved && UpperFourCC(ReadAviCodec(file)) != UpperFourCC(kFccDvsd)) {
        const TAviHeaderPositions where = ScanAviHeaders(file);
        for (std::int64_t pos : {where.CodecPos, where.CompressionPos})
            if (pos >= 0)
                patches.push_back({static_cast<std::uint64_t>(pos), {'d', 'v', 's', 'd'}});
    }
    return patches;
}

// Runs synchronously on the posting thread. It wakes Wait only for the two message types Wait
// pops, and it never removes a message.
GstBusSyncReply OnBusMessage(GstBus*, GstMessage* message, gpointer self) {
    const GstMessageType type = GST_MESSAGE_TYPE(message);
    if (type == GST_MESSAGE_ERROR || type == GST_MESSAGE_ASYNC_DONE)
        static_cast<TDvSourceHead*>(self)->Wake();
    // The message stays on the bus for whoever watches it (the run).
    return GST_BUS_PASS;
}

}  // namespace

// Only the first caps structure counts. A missing dvversion counts as 25 and a missing
// systemstream as FALSE, so bare video/x-dv is DvVideo; dvversion 50 gives OtherVideo.
TStreamKind StreamKindOfCaps(const GstCaps* caps) {
    if (!caps || gst_caps_get_size(caps) == 0) return TStreamKind::Other;
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    const char* name = gst_structure_get_name(s);
    if (gst_structure_has_name(s, "video/x-dv")) {
        int version = 25;
        gst_structure_get_int(s, "dvversion", &version);
        if (version != 25) return TStreamKind::OtherVideo;
        gboolean system = FALSE;
        gst_structure_get_boolean(s, "systemstream", &system);
        return system ? TStreamKind::DvInterleaved : TStreamKind::DvVideo;
    }
    if (g_str_has_prefix(name, "audio/")) return TStreamKind::Audio;
    if (g_str_has_prefix(name, "video/")) return TStreamKind::OtherVideo;
    return TStreamKind::Other;
}

// Forms "sentence (element : detail)", or "sentence (detail)" without an element name. An empty
// GStreamer message gives the sentence alone, and any other error domain gives the internal-error
// sentence.
QString FrenchGstError(const GError* error, const QString& elementName) {
    if (!error) return QStringLiteral("Erreur inconnue du pipeline GStreamer");
    QString sentence;
    if (error->domain == GST_RESOURCE_ERROR)
        sentence = ResourceSentence(error->code);
    else if (error->domain == GST_STREAM_ERROR)
        sentence = StreamSentence(error->code);
    else
        sentence = QStringLiteral("Erreur interne du pipeline GStreamer");
    const QString detail = QString::fromUtf8(error->message ? error->message : "");
    if (detail.isEmpty()) return sentence;
    if (elementName.isEmpty()) return QStringLiteral("%1 (%2)").arg(sentence, detail);
    return QStringLiteral("%1 (%2 : %3)").arg(sentence, elementName, detail);
}

// Non-error and null messages give an empty string. The parsed GError is freed before returning.
QString FrenchGstErrorMessage(GstMessage* message) {
    if (!message || GST_MESSAGE_TYPE(message) != GST_MESSAGE_ERROR) return {};
    GError* error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    const QString source = GST_MESSAGE_SRC(message)
                               ? QString::fromUtf8(GST_OBJECT_NAME(GST_MESSAGE_SRC(message)))
                               : QString();
    const QString text = FrenchGstError(error, source);
    if (error) g_error_free(error);
    return text;
}

std::unique_ptr<TDvSourceHead> TDvSourceHead::Open(const QString& path, TStreamHandler onStream,
                                                   QString& error) {
    // Only a regular file: opening a FIFO would wait for a writer forever.
    struct stat st {};
    // Three separate checks, each with its own French reason: the file is missing, it is not a
    // regular file, or it cannot be read. stat follows symbolic links, so a link to a regular file
    // passes.
    const QByteArray local = QFile::encodeName(path);
    if (path.isEmpty() || ::stat(local.constData(), &st) != 0) {
        error = QStringLiteral("Impossible d'ouvrir le fichier %1 : il est introuvable")
                    .arg(Quoted(path));
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        error =
            QStringLiteral("Impossible d'ouvrir le fichier %1 : ce n'est pas un fichier ordinaire")
                .arg(Quoted(path));
        return nullptr;
    }
    if (::access(local.constData(), R_OK) != 0) {
        error =
            QStringLiteral("Impossible d'ouvrir le fichier %1 : accès refusé").arg(Quoted(path));
        return nullptr;
    }
    // Must come before MakeElement, because the patched source factory is one of the registered
    // elements.
    if (!RegisterOwnElements()) {
        error = QStringLiteral("GStreamer n'a pas pu être initialisé");
        return nullptr;
    }

    std::unique_ptr<TDvSourceHead> head(new TDvSourceHead());
    head->m_path = path;
    head->m_onStream = std::move(onStream);
    // The patches are computed before the source is chosen. Without patches, plain filesrc is
    // given the location; with them, the patched source is given the file and its patches.
    const std::vector<TBytePatch> patches = PatchesFor(path);
    head->m_pipeline = TElementRef::Sink(gst_pipeline_new(nullptr));
    head->m_source = MakeElement(patches.empty() ? "filesrc" : kPatchedFileSrcFactory, "source");
    head->m_demux = MakeElement("avidemux", "avisplitter");
    // A pipeline that cannot be created also ends up with the message about the AVI elements.
    if (!head->m_pipeline || !head->m_source || !head->m_demux) {
        error = QStringLiteral(
            "Les éléments GStreamer de lecture des fichiers AVI sont introuvables (paquet "
            "gstreamer1.0-plugins-good)");
        return nullptr;
    }
    if (patches.empty())
        g_object_set(head->m_source.get(), "location", local.constData(), nullptr);
    else
        SetPatchedFile(head->m_source.get(), local.toStdString(), patches);
    head->Add({head->m_source.get(), head->m_demux.get()});
    // Source to demux is a static link; on failure the text is the one RecordLinkFailure stored.
    if (!head->LinkElements({head->m_source.get(), head->m_demux.get()})) {
        error = head->ErrorText();
        return nullptr;
    }
    // The raw head pointer is the signal data; the destructor disconnects these handlers by that
    // same pointer.
    g_signal_connect(head->m_demux.get(), "pad-added", G_CALLBACK(PadAdded), head.get());
    g_signal_connect(head->m_demux.get(), "no-more-pads", G_CALLBACK(NoMorePadsSignal), head.get());
    TBusRef bus = TBusRef::Adopt(gst_element_get_bus(head->m_pipeline.get()));
    // No destroy notify is given; the destructor clears the handler itself, so the bus never calls
    // back into a freed head.
    gst_bus_set_sync_handler(bus.get(), OnBusMessage, head.get(), nullptr);
    return head;
}

TDvSourceHead::~TDvSourceHead() {
    if (!m_pipeline) return;
    // NULL comes first so the streaming threads have stopped before the signals are disconnected
    // and the bus handler is cleared; otherwise a pad-added callback could still run on this
    // object as it is destroyed.
    gst_element_set_state(m_pipeline.get(), GST_STATE_NULL);
    if (m_demux) g_signal_handlers_disconnect_by_data(m_demux.get(), this);
    TBusRef bus = TBusRef::Adopt(gst_element_get_bus(m_pipeline.get()));
    gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
}

void TDvSourceHead::PadAdded(GstElement*, GstPad* pad, gpointer self) {
    static_cast<TDvSourceHead*>(self)->OnPadAdded(pad);
}

// The flag is set under the lock, then waiters are notified so Wait evaluates its predicate again.
void TDvSourceHead::NoMorePadsSignal(GstElement*, gpointer self) {
    auto* head = static_cast<TDvSourceHead*>(self);
    {
        std::lock_guard lock(head->m_mutex);
        head->m_noMorePads = true;
    }
    head->m_changed.notify_all();
}

void TDvSourceHead::OnPadAdded(GstPad* pad) {
    // The caps can be null when the pad has none yet. The handler borrows them, and this reference
    // keeps them alive for the call.
    TCapsRef caps = TCapsRef::Adopt(gst_pad_get_current_caps(pad));
    TSourceStream stream;
    stream.Pad = pad;
    stream.Caps = caps.get();
    stream.StreamNumber = StreamNumberOf(pad);
    stream.Kind = StreamKindOfCaps(caps.get());
    // A handler that throws must not unwind through GStreamer: the stream
    // stays unlinked and the failure is reported like a failed link.
    try {
        if (m_onStream) m_onStream(*this, stream);
    } catch (...) {
        std::lock_guard lock(m_mutex);
        if (!m_failed) {
            m_failed = true;
            m_error = QStringLiteral("Le pipeline de lecture de %1 n'a pas pu être construit")
                          .arg(Quoted(m_path));
        }
    }
    // Notifies even after a successful handler, since the handler may have changed what Wait's
    // predicate tests.
    m_changed.notify_all();
}

void TDvSourceHead::Add(std::initializer_list<GstElement*> elements) {
    // The bin takes a reference of its own (the owner's is not floating).
    for (GstElement* e : elements)
        if (e) gst_bin_add(Bin(), e);
}

void TDvSourceHead::SyncWithPipeline(std::initializer_list<GstElement*> elements) {
    // From the sink end first, so that no element pushes into one still down.
    std::vector<GstElement*> reversed(elements);
    // Example: for {queue, reader, sink}, the sink is synced first, then the reader, then the
    // queue. Null entries are skipped.
    for (auto it = reversed.rbegin(); it != reversed.rend(); ++it)
        if (*it) gst_element_sync_state_with_parent(*it);
}

void TDvSourceHead::RecordLinkFailure(GstPad* from, GstPad* to, GstPadLinkReturn result) {
    std::lock_guard lock(m_mutex);
    // Only the first failure is kept, so ErrorText names the first cause and not a later
    // consequence of it.
    if (m_failed) return;
    m_failed = true;
    m_error = QStringLiteral(
                  "Le pipeline de lecture de %1 n'a pas pu être construit (liaison de %2 à %3 "
                  "refusée : %4)")
                  .arg(Quoted(m_path), PadName(from), PadName(to),
                       QString::fromUtf8(gst_pad_link_get_name(result)));
}

bool TDvSourceHead::LinkPads(GstPad* from, GstPad* to) {
    // A null pad on either side counts as a refused link and is recorded like any other failure.
    const GstPadLinkReturn result = from && to ? gst_pad_link(from, to) : GST_PAD_LINK_REFUSED;
    if (result == GST_PAD_LINK_OK) return true;
    RecordLinkFailure(from, to, result);
    m_changed.notify_all();
    return false;
}

bool TDvSourceHead::LinkPad(GstPad* from, GstElement* to) {
    // A null element gives a null pad, which LinkPads reports as refused.
    TPadRef sink = TPadRef::Adopt(to ? gst_element_get_static_pad(to, "sink") : nullptr);
    return LinkPads(from, sink.get());
}

bool TDvSourceHead::LinkElements(std::initializer_list<GstElement*> chain) {
    GstElement* previous = nullptr;
    for (GstElement* e : chain) {
        if (previous) {
            TPadRef src = TPadRef::Adopt(gst_element_get_static_pad(previous, "src"));
            TPadRef sink = TPadRef::Adopt(gst_element_get_static_pad(e, "sink"));
            // Stops at the first failed link; the links already made stay in place.
            if (!LinkPads(src.get(), sink.get())) return false;
        }
        previous = e;
    }
    return true;
}

bool TDvSourceHead::Start(GstState state) {
    const GstStateChangeReturn change = gst_element_set_state(m_pipeline.get(), state);
    // SUCCESS and NO_PREROLL mean the state was reached at once and no ASYNC_DONE will follow, so
    // preroll is marked here. ASYNC returns true and leaves the flag to Wait.
    if (change == GST_STATE_CHANGE_SUCCESS || change == GST_STATE_CHANGE_NO_PREROLL) {
        std::lock_guard lock(m_mutex);
        m_prerolled = true;
    }
    return change != GST_STATE_CHANGE_FAILURE;
}

void TDvSourceHead::Wake() {
    // Takes the lock so that a waiter between its test and its wait cannot
    // miss the notification.
    { std::lock_guard lock(m_mutex); }
    m_changed.notify_all();
}

void TDvSourceHead::RecordError(GstMessage* message) {
    // The detail is built before the lock is taken. A source failure also counts as a refused
    // file.
    const QString detail = FrenchGstErrorMessage(message);
    GstObject* from = GST_MESSAGE_SRC(message);
    std::lock_guard lock(m_mutex);
    if (m_failed) return;
    m_failed = true;
    m_sourceFailed = from == GST_OBJECT(m_source.get());
    m_fileRefused = m_sourceFailed || from == GST_OBJECT(m_demux.get());
    // avidemux says no more than that it stopped: its reason is the file.
    if (from == GST_OBJECT(m_demux.get()))
        m_error =
            QStringLiteral("Le fichier %1 n'est pas une vidéo AVI lisible").arg(Quoted(m_path));
    else
        m_error =
            QStringLiteral("Impossible de lire le fichier %1 : %2").arg(Quoted(m_path), detail);
}

TDvSourceHead::TWaitResult TDvSourceHead::Wait(const std::function<bool()>& ready, int timeoutMs) {
    // Example: with 5000 ms, the loop sleeps in slices of at most 20 ms until the deadline. Ready
    // is tested before failure, so a predicate that holds wins over a failure recorded at the same
    // moment; the deadline is tested last.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    TBusRef bus = TBusRef::Adopt(gst_element_get_bus(m_pipeline.get()));
    for (;;) {
        // What the bus holds: errors and the end of prerolling. The other
        // messages are dropped as they are popped.
        while (GstMessage* raw = gst_bus_pop_filtered(
                   bus.get(),
                   static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_ASYNC_DONE))) {
            TMessageRef message = TMessageRef::Adopt(raw);
            if (GST_MESSAGE_TYPE(raw) == GST_MESSAGE_ERROR) {
                RecordError(raw);
            } else if (GST_MESSAGE_SRC(raw) == GST_OBJECT(m_pipeline.get())) {
                std::lock_guard lock(m_mutex);
                m_prerolled = true;
            }
        }
        // ready() runs before m_mutex is taken, because a predicate may call NoMorePads or
        // Prerolled, which lock that same non-recursive mutex.
        if (ready && ready()) return TWaitResult::Ready;
        std::unique_lock lock(m_mutex);
        if (m_failed) return TWaitResult::Failed;
        if (std::chrono::steady_clock::now() >= deadline) return TWaitResult::TimedOut;
        // Short slices: a message posted between the pop and this wait
        // wakes through the sync handler, but the predicate's own state
        // changes without this lock.
        m_changed.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() +
                                                          std::chrono::milliseconds(20)));
    }
}

bool TDvSourceHead::NoMorePads() const {
    std::lock_guard lock(m_mutex);
    return m_noMorePads;
}

bool TDvSourceHead::Prerolled() const {
    std::lock_guard lock(m_mutex);
    return m_prerolled;
}

// Stays empty until the first recorded failure; after that it never changes.
QString TDvSourceHead::ErrorText() const {
    std::lock_guard lock(m_mutex);
    return m_error;
}

bool TDvSourceHead::SourceFailed() const {
    std::lock_guard lock(m_mutex);
    return m_sourceFailed;
}

bool TDvSourceHead::FileRefused() const {
    std::lock_guard lock(m_mutex);
    return m_fileRefused;
}

}  // namespace tavrel
