#pragma once
// The graph of a conversion that copies DV frames (and sound) from a file
// into a writer element of its own (the AVI mux, the WAV writer): the DV
// source head, whose outputs a route links as they appear, with the means
// routes share (queues, sound conversion, our DV splitter, discarding a
// stream). The builders of the stream-copy conversions are each a route.
//
// A route runs on avidemux's streaming thread, once per output; it links
// what it takes and discards the rest. Every link is checked: a route that
// fails makes the build fail with the head's French reason.

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "commands/ConversionBuilder.h"
#include "pipelines/DvSourceHead.h"

namespace tavrel {

// What a file declares of its streams, read by our own reader before the
// graph is built: routes decide from it what a stream is for.
struct TSourceStreams {
    // Our reader takes the file for an AVI file: its RIFF structure holds
    // within the file (a file cut short does not).
    bool Whole = false;
    bool Interleaved = false;     // an "iavs" stream
    bool Video = false;           // a "vids" stream
    std::vector<int> AudioRates;  // the rate of each "auds" stream, in file order
    // The DV frames the file says it holds (its stream header, or the
    // OpenDML total when larger); 0 when it does not say.
    std::uint32_t DvFrames = 0;
    std::uint32_t DvScale = 0;  // its frame duration: scale / rate seconds
    std::uint32_t DvRate = 0;
};
TSourceStreams SourceStreamsOf(const QString& path);

// The rate DV sound can have for a source rate: the same when DV has it
// (48, 44.1 or 32 kHz), else 48 kHz.
int DvSoundRate(int sourceRate);

// "« name.avi »", for the messages.
QString QuotedFileName(const QString& path);

class TCopyGraph;

// The verification of the conversions that write one DV video stream: the
// graph linked exactly one.
QString OneDvVideoLinked(TCopyGraph& graph);

class TCopyGraph {
  public:
    using TRoute = std::function<void(TCopyGraph& graph, const TSourceStream& stream)>;
    // A route for the outputs of one DV splitter: its "video" pad, then its
    // "audio_N" pads (number N).
    using TSplitterRoute =
        std::function<void(TCopyGraph& graph, GstPad* pad, bool video, int pair)>;

    // Builds the graph of the request's source into the writer, routing each
    // output; waits until every output and every splitter output is routed,
    // asks verify whether the conversion has what it needs (a French reason
    // when not), applies the request's frame range, and hands the run back
    // paused. Nothing, with a French error, when the file cannot be read, a
    // link fails, or verify refuses.
    using TVerify = std::function<QString(TCopyGraph& graph)>;
    static std::unique_ptr<TPipelineRun> Build(const TConversionRequest& request,
                                               TElementRef writer, TRoute route,
                                               const TVerify& verify, int openTimeoutMs,
                                               QString& error);

    // The pipeline stops before what its handlers point at goes. It stops
    // while m_head still points at the head: a decoder's pad that comes
    // during the stop reaches a handler that adds to the head (resetting
    // the pointer first would leave that handler a null head).
    // Handlers that run meanwhile add and link nothing (Stopping).
    ~TCopyGraph() {
        m_stopping = true;
        if (m_head && m_head->Pipeline()) gst_element_set_state(m_head->Pipeline(), GST_STATE_NULL);
        m_head.reset();
    }
    // The graph is being taken down: a handler leaves the pad it is given.
    bool Stopping() const { return m_stopping; }
    TCopyGraph(const TCopyGraph&) = delete;
    TCopyGraph& operator=(const TCopyGraph&) = delete;

    GstElement* Writer() const { return m_writer.get(); }
    TDvSourceHead& Head() const { return *m_head; }
    const TConversionRequest& Request() const { return m_request; }

    // A request pad of the writer ("video_%u", "audio_%u", "iavs_%u"); null
    // when it refuses.
    GstPad* WriterPad(const char* name);
    // Links straight on, on the thread of `from`: the writer's inputs each
    // hold a few seconds of their own, so that one thread feeding several of
    // them never waits for another, and every thread less is a hand-over
    // less per frame (they cost more than the copy itself). False when a
    // link failed.
    bool Link(GstPad* from, GstPad* to);
    // from -> element (added already), which then follows the pipeline.
    bool Link(GstPad* from, GstElement* to);
    // Through a queue of its own, for an element that may wait for another
    // input fed by the same thread (our DV muxer waits for the sound of each
    // frame).
    bool LinkQueued(GstPad* from, GstPad* to);
    // Sound through audioconvert ! audioresample ! capsfilter: 16-bit
    // little-endian at `rate` (0 keeps the rate), `channels` (0 keeps them).
    bool LinkSound(GstPad* from, GstPad* to, int rate, int channels);
    // The stream is read and thrown away (an unlinked output would stop a
    // splitter).
    bool Discard(GstPad* from);
    // Our DV splitter behind an output of interleaved DV; its outputs go to
    // the route as they appear.
    bool Split(GstPad* from, TSplitterRoute route);
    // Adds an element the route made (the graph keeps it).
    GstElement* Add(TElementRef element);

    // Every splitter has announced its last output.
    bool SplittersDone() const;
    // A count the routes keep (how many sound streams were taken...).
    int Counter(const char* name) const;
    void Count(const char* name);

  private:
    TCopyGraph() = default;
    static void OnSplitterPad(GstElement* splitter, GstPad* pad, gpointer self);
    // Why the file cannot give the frames the conversion needs; empty when
    // it can.
    static QString MissingFrames(TCopyGraph& graph, const TSourceStreams& streams);
    static void OnSplitterDone(GstElement* splitter, gpointer self);

    struct TSplitter {
        TElementRef Element;
        TSplitterRoute Route;
        bool Done = false;
    };

    TConversionRequest m_request;
    std::unique_ptr<TDvSourceHead> m_head;
    TElementRef m_writer;
    mutable std::mutex m_mutex;
    std::atomic<bool> m_stopping{false};
    TPadRef m_dvPad;  // the first DV output of avidemux
    std::vector<std::unique_ptr<TSplitter>> m_splitters;
    std::vector<std::pair<std::string, int>> m_counters;
};

}  // namespace tavrel
