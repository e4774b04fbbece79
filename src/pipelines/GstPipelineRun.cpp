/*
 * Runs a built pipeline to its end, with a bus thread reporting the end through callbacks. Start
 * sets the pipeline to PLAYING and only then starts WatchBus, which waits for an error, EOS or the
 * stop message and calls the done callback at most once. Stop posts the stop message, joins the
 * thread, sets the pipeline to NULL and calls onFinish. m_mutex guards the callbacks, flags and
 * error text shared with the bus thread, and m_stopMutex lets only one Stop run at a time. The
 * first error recorded is kept, and ErrorText falls back on the error source.
 */
#include "pipelines/GstPipelineRun.h"

#include <cstring>

#include "pipelines/DvSourceHead.h"

namespace tavrel {

namespace {

// The application message that wakes the bus thread when the run stops.
constexpr const char* kStopWatch = "tavrel-stop-watch";

}  // namespace

TGstPipelineRun::TGstPipelineRun(TElementRef pipeline, std::shared_ptr<void> keepAlive)
    : m_pipeline(std::move(pipeline)), m_keepAlive(std::move(keepAlive)) {}

TGstPipelineRun::~TGstPipelineRun() {
    Stop();
    if (m_pipeline) gst_element_set_state(m_pipeline.get(), GST_STATE_NULL);
    m_pipeline.reset();
    // Released last, after the pipeline, so whatever keepAlive holds outlives the pipeline's
    // elements.
    m_keepAlive.reset();
}

void TGstPipelineRun::SetErrorSource(std::function<QString()> source) {
    std::lock_guard lock(m_mutex);
    m_errorSource = std::move(source);
}

std::int64_t TGstPipelineRun::DurationHns() {
    gint64 ns = -1;
    if (!m_pipeline || !gst_element_query_duration(m_pipeline.get(), GST_FORMAT_TIME, &ns) ||
        ns < 0)
        return 0;
    // Hundreds of nanoseconds: 1 s, that is 1,000,000,000 ns, gives 10,000,000.
    return ns / 100;
}

std::int64_t TGstPipelineRun::PositionHns() {
    gint64 ns = -1;
    if (m_pipeline && gst_element_query_position(m_pipeline.get(), GST_FORMAT_TIME, &ns) && ns >= 0)
        m_lastPositionHns.store(ns / 100);
    return m_lastPositionHns.load();
}

void TGstPipelineRun::RemoveClock() {
    if (!m_pipeline) return;
    // A null clock runs the pipeline as fast as it can; sinks that would still sync are switched
    // off below.
    gst_pipeline_use_clock(GST_PIPELINE(m_pipeline.get()), nullptr);
    GstIterator* it = gst_bin_iterate_recurse(GST_BIN(m_pipeline.get()));
    GValue item = G_VALUE_INIT;
    bool more = true;
    while (more) {
        switch (gst_iterator_next(it, &item)) {
            case GST_ITERATOR_OK: {
                auto* element = GST_ELEMENT(g_value_get_object(&item));
                if (GST_OBJECT_FLAG_IS_SET(element, GST_ELEMENT_FLAG_SINK) &&
                    g_object_class_find_property(G_OBJECT_GET_CLASS(element), "sync"))
                    g_object_set(element, "sync", FALSE, nullptr);
                g_value_reset(&item);
                break;
            }
            // The bin changed while it was being iterated; after a resync some elements may be
            // visited twice, which is harmless here.
            case GST_ITERATOR_RESYNC:
                gst_iterator_resync(it);
                break;
            default:
                more = false;
                break;
        }
    }
    g_value_unset(&item);
    gst_iterator_free(it);
}

void TGstPipelineRun::SetOnPlay(std::function<void()> onPlay) {
    std::lock_guard lock(m_mutex);
    m_onPlay = std::move(onPlay);
}

void TGstPipelineRun::SetOnStop(std::function<void()> onStop) {
    std::lock_guard lock(m_mutex);
    m_onStop = std::move(onStop);
}

void TGstPipelineRun::SetOnFinish(std::function<void()> onFinish) {
    std::lock_guard lock(m_mutex);
    m_onFinish = std::move(onFinish);
}

void TGstPipelineRun::DropOnFinish() {
    std::lock_guard lock(m_mutex);
    m_onFinish = nullptr;
}

bool TGstPipelineRun::Start(std::function<void()> done) {
    std::function<void()> onPlay;
    {
        std::lock_guard lock(m_mutex);
        // A run starts at most once and never after Stop.
        if (!m_pipeline || m_started || m_stopped) return false;
        m_started = true;
        m_done = std::move(done);
        // Moved out, so onPlay runs at most once, and outside the lock.
        onPlay = std::move(m_onPlay);
    }
    // The bus keeps what the pipeline posts while it goes to PLAYING; the
    // watch is started only once it is known to play, so that a refusal is
    // reported by the result alone.
    if (gst_element_set_state(m_pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        TBusRef bus = TBusRef::Adopt(gst_element_get_bus(m_pipeline.get()));
        // Every pending error is recorded, but RecordError keeps only the first text.
        while (TMessageRef message =
                   TMessageRef::Adopt(gst_bus_pop_filtered(bus.get(), GST_MESSAGE_ERROR)))
            RecordError(message.get());
        std::lock_guard lock(m_mutex);
        if (m_error.isEmpty()) m_error = QStringLiteral("Le pipeline GStreamer refuse de démarrer");
        // Dropped, so done never runs after a refused start.
        m_done = nullptr;
        return false;
    }
    {
        std::lock_guard lock(m_mutex);
        // Started under the lock, so a concurrent Stop either finds the thread to join or runs
        // before it exists.
        m_busThread = std::thread(&TGstPipelineRun::WatchBus, this,
                                  TBusRef::Adopt(gst_element_get_bus(m_pipeline.get())));
    }
    if (onPlay) onPlay();
    return true;
}

void TGstPipelineRun::WatchBus(TBusRef bus) {
    const auto types =
        static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS | GST_MESSAGE_APPLICATION);
    for (;;) {
        TMessageRef message =
            TMessageRef::Adopt(gst_bus_timed_pop_filtered(bus.get(), 100 * GST_MSECOND, types));
        if (!message) {
            std::lock_guard lock(m_mutex);
            if (m_stopped) break;
            continue;
        }
        const GstMessageType type = GST_MESSAGE_TYPE(message.get());
        if (type == GST_MESSAGE_APPLICATION) {
            const GstStructure* s = gst_message_get_structure(message.get());
            // Other application messages are ignored.
            if (s && gst_structure_has_name(s, kStopWatch)) break;
            continue;
        }
        if (type == GST_MESSAGE_ERROR) RecordError(message.get());
        std::function<void()> done;
        {
            std::lock_guard lock(m_mutex);
            // Moved out under the lock, so that done runs at most once and cannot also be called
            // after Finish has cleared it.
            done = std::move(m_done);
            m_done = nullptr;
        }
        if (done) done();
        break;
    }
}

void TGstPipelineRun::RecordError(GstMessage* message) {
    const QString text = FrenchGstErrorMessage(message);
    std::lock_guard lock(m_mutex);
    if (m_error.isEmpty()) m_error = text;
}

void TGstPipelineRun::Stop() {
    std::lock_guard stopLock(m_stopMutex);
    std::thread busThread;
    std::function<void()> onStop;
    {
        std::lock_guard lock(m_mutex);
        // A second Stop, including the one in the destructor, returns here.
        if (m_stopped) return;
        m_stopped = true;
        busThread = std::move(m_busThread);
        // onStop runs only for a run that was started, but it is cleared in either case.
        if (m_started) onStop = std::move(m_onStop);
        m_onStop = nullptr;
    }
    if (onStop) onStop();
    PositionHns();  // the last position stays readable after the stop
    if (busThread.joinable()) {
        // Before the NULL state: a pipeline going to NULL flushes its bus.
        TBusRef bus = TBusRef::Adopt(gst_element_get_bus(m_pipeline.get()));
        gst_bus_post(bus.get(),
                     gst_message_new_application(nullptr, gst_structure_new_empty(kStopWatch)));
        busThread.join();
    }
    if (m_pipeline) gst_element_set_state(m_pipeline.get(), GST_STATE_NULL);
    // onFinish runs even for a run that never started.
    Finish();
}

void TGstPipelineRun::Finish() {
    std::function<void()> onFinish;
    {
        std::lock_guard lock(m_mutex);
        onFinish = std::move(m_onFinish);
        m_onFinish = nullptr;
        m_done = nullptr;
    }
    if (onFinish) onFinish();
}

QString TGstPipelineRun::ErrorText() {
    std::function<QString()> source;
    {
        std::lock_guard lock(m_mutex);
        // A recorded GStreamer error takes precedence over the error source.
        if (!m_error.isEmpty()) return m_error;
        source = m_errorSource;
    }
    return source ? source() : QString();
}

}  // namespace tavrel
