#include "ui/OpenerThread.h"

#include <sys/stat.h>

#include <QFile>
#include <QMetaObject>
#include <chrono>

#include "ui/FichierList.h"

namespace tavrel {

namespace {

// A file that went away while its record was made (a camera card pulled
// out, a clip deleted by another program) is not listed.
bool StillThere(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

class TThreadOpen::TJobSink : public TOpenerSink {
  public:
    TJobSink(TThreadOpen& owner, const TJob& job) : m_owner(owner), m_job(job) {}

    bool Aborted() const override { return m_owner.Stopped(m_job.Generation); }

    void FolderFound(const QString& folder) override {
        // A walk of a whole disk enters thousands of folders a second: the
        // window is told of the first one and then of one every so often,
        // enough to show where the walk is.
        const auto now = std::chrono::steady_clock::now();
        if (m_foldersTold > 0 && now - m_lastFolder < std::chrono::milliseconds(kFolderIntervalMs))
            return;
        ++m_foldersTold;
        m_lastFolder = now;
        Flush();
        m_owner.Post([folder](const TEvents& e) {
            if (e.FolderFound) e.FolderFound(folder);
        });
    }

    void FileFound(const QString& folder, const TDirEntry& entry) override {
        TFichierList* cache = m_job.Request.Cache.get();
        if (!cache) return;
        TFichierPtr record = cache->Obtain(folder, entry);
        if (!record) return;
        if (!StillThere(record->FullName)) {
            cache->Remove(record.get());
            return;
        }
        m_pending.push_back(std::move(record));
        ++m_count;
        // The first file shows at once; the others by the tenth of a second.
        const auto now = std::chrono::steady_clock::now();
        if (m_count == 1 || now - m_lastFlush >= std::chrono::milliseconds(kBatchIntervalMs))
            Flush();
    }

    void Flush() {
        if (m_pending.empty()) return;
        m_owner.Post([records = std::move(m_pending)](const TEvents& e) {
            if (e.FilesFound) e.FilesFound(records);
        });
        m_pending.clear();
        m_lastFlush = std::chrono::steady_clock::now();
    }

    int Count() const { return m_count; }

  private:
    TThreadOpen& m_owner;
    const TJob& m_job;
    std::vector<TFichierPtr> m_pending;
    int m_count = 0;
    std::chrono::steady_clock::time_point m_lastFlush = std::chrono::steady_clock::now();
    int m_foldersTold = 0;
    std::chrono::steady_clock::time_point m_lastFolder;
};

TThreadOpen::TThreadOpen(QObject* receiver, TEvents events)
    : m_receiver(receiver), m_events(std::make_shared<const TEvents>(std::move(events))) {
    m_thread = std::thread([this] { Loop(); });
}

TThreadOpen::~TThreadOpen() {
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
        m_waiting.reset();
        ++m_generation;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

void TThreadOpen::Request(TRequest request) {
    {
        std::lock_guard lock(m_mutex);
        const unsigned long generation = ++m_generation;
        m_waiting = TJob{std::move(request), generation};
    }
    m_wake.notify_all();
}

void TThreadOpen::Abort() {
    std::lock_guard lock(m_mutex);
    ++m_generation;
    m_waiting.reset();
}

bool TThreadOpen::Busy() const {
    std::lock_guard lock(m_mutex);
    return m_running || m_waiting.has_value();
}

bool TThreadOpen::Stopped(unsigned long generation) const {
    return m_generation.load() != generation;
}

template <typename F>
void TThreadOpen::Post(F&& call) {
    QMetaObject::invokeMethod(
        m_receiver, [events = m_events, call = std::forward<F>(call)] { call(*events); },
        Qt::QueuedConnection);
}

void TThreadOpen::Loop() {
    for (;;) {
        TJob job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_quit || m_waiting.has_value(); });
            if (m_quit) return;
            job = std::move(*m_waiting);
            m_waiting.reset();
            m_running = true;
        }
        try {
            Run(job);
        } catch (...) {
            // A failure of one request (memory) must not end the thread: the
            // next request still runs.
        }
        std::lock_guard lock(m_mutex);
        m_running = false;
    }
}

void TThreadOpen::Run(const TJob& job) {
    Post([](const TEvents& e) {
        if (e.OpenStart) e.OpenStart();
    });
    TJobSink sink(*this, job);
    try {
        TOpenerWalk walk(sink, job.Request.ExtensionTest, job.Request.BaseFolder);
        walk.Run(job.Request.Mode, job.Request.Paths);
    } catch (...) {
        // What was found is still listed and the request still ends.
    }
    sink.Flush();
    const int count = sink.Count();
    // Idle before the end is told, so that Busy is false for whoever
    // handles it (unless a newer request waits).
    {
        std::lock_guard lock(m_mutex);
        m_running = false;
    }
    Post([count](const TEvents& e) {
        if (e.OpenEnd) e.OpenEnd(count);
    });
}

}  // namespace tavrel
