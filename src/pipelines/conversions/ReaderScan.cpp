#include "pipelines/conversions/ReaderScan.h"

#include <mutex>

#include "pipelines/DvReaderPipeline.h"
#include "pipelines/GstPipelineRun.h"

namespace tavrel {

namespace {

// reader -> fakesink: the scans only read the frames.
bool AddNullSink(TDvSourceHead& head, GstElement* reader) {
    TElementRef sink = MakeElement("fakesink", "nullrender");
    if (!sink) return false;
    // No last sample: nothing keeps a frame once it has been read.
    g_object_set(sink.get(), "sync", FALSE, "enable-last-sample", FALSE, "qos", FALSE, nullptr);
    head.Add({sink.get()});
    return head.LinkElements({reader, sink.get()});
}

// What the run keeps alive: the pipeline, the reader with the command's
// hooks, and the error a hook reported at the end of the stream.
struct TScan {
    std::unique_ptr<TDvReaderPipeline> Pipeline;
    std::shared_ptr<Tdv_sceneDetect> Detector;
    std::mutex Mutex;
    QString HookError;

    ~TScan() {
        // The pipeline stops before the hooks and the writers they hold go.
        Pipeline.reset();
    }
};

void InstallHooks(const std::shared_ptr<TScan>& scan, TDatecodeHooks hooks) {
    Tdv_sceneDetect& reader = *scan->Detector;
    if (hooks.Lines) reader.SetLineSource(hooks.Lines);
    if (hooks.DisplayMode) reader.SetMode(*hooks.DisplayMode);
    if (hooks.DisplaySeconds > 0) reader.SetDisplayDuration(hooks.DisplaySeconds);
    reader.OnScene = std::move(hooks.OnScene);
    if (hooks.OnDisplay) {
        reader.SetDisplayCallback(
            [display = std::move(hooks.OnDisplay), &reader](
                const TFrameInfo& frame, const std::string& line1, const std::string& line2) {
                display(reader, frame, line1, line2);
            });
    }
    if (hooks.OnEndOfStream) {
        // A raw pointer: the scan owns the reader, and the hook lives in it.
        TScan* raw = scan.get();
        reader.OnEndOfStream = [end = std::move(hooks.OnEndOfStream), raw, &reader] {
            const QString failure = end(reader);
            if (failure.isEmpty()) return;
            std::lock_guard lock(raw->Mutex);
            if (raw->HookError.isEmpty()) raw->HookError = failure;
        };
    }
}

}  // namespace

std::unique_ptr<TPipelineRun> BuildReaderScan(TConversionRequest request, int openTimeoutMs,
                                              QString& error) {
    auto scan = std::make_shared<TScan>();
    scan->Detector = std::make_shared<Tdv_sceneDetect>();
    InstallHooks(scan, std::move(request.Hooks));
    TDvReaderOptions options;
    options.Tail = AddNullSink;
    options.HoldAtReader = true;
    options.TimeoutMs = openTimeoutMs;
    scan->Pipeline = TDvReaderPipeline::Open(request.Source, scan->Detector, options, error);
    if (!scan->Pipeline) return nullptr;
    error.clear();

    TDvReaderPipeline* pipeline = scan->Pipeline.get();
    auto run = std::make_unique<TGstPipelineRun>(TElementRef::Ref(pipeline->Pipeline()), scan);
    run->SetOnPlay([pipeline] { pipeline->ReleaseHold(); });
    // An interrupted run reports no end of stream: the command's writers see
    // a stream that was not read to its end, and are dropped with the run.
    run->SetOnStop([pipeline] { pipeline->BlockEndOfStream(); });
    run->SetErrorSource([raw = scan.get()] {
        std::lock_guard lock(raw->Mutex);
        return raw->HookError;
    });
    return run;
}

}  // namespace tavrel
