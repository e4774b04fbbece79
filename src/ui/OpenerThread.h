#pragma once
// The background opener of the file list: one thread that runs the open
// requests (TOpenerWalk) one after the other and builds the record of every
// file found through the record cache, so that analysing hundreds of files
// never holds the window. The records reach the user's thread in batches: the
// first one at once, then what was made every tenth of a second, so that the
// list fills visibly while the window stays responsive.
//
// A new request stops the running one: the newest always wins. The stopped
// request still ends with its events (what it found so far, then its end); a
// request replaced before it started leaves no event at all.
//
// The events run on the receiver's thread, in the order the opener sent
// them: start, then folders and batches of records as they come, then the
// end with the number of files listed. None runs once the receiver is gone.
// The folders entered are told as a walk shows progress: the first one, then
// the one being entered every twentieth of a second, not every one.

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "commands/CommandTypes.h"
#include "ui/OpenerWalk.h"

namespace tavrel {

class TFichierList;

class TThreadOpen {
  public:
    struct TEvents {
        std::function<void()> OpenStart;
        std::function<void(const QString& folder)> FolderFound;
        std::function<void(const std::vector<TFichierPtr>& records)> FilesFound;
        std::function<void(int count)> OpenEnd;
    };

    struct TRequest {
        TOpenMode Mode = omFiles;
        QStringList Paths;
        TExtensionTest ExtensionTest;  // runs on the opener thread
        QString BaseFolder;            // of relative names; the current folder when empty
        std::shared_ptr<TFichierList> Cache;
    };

    // The thread starts at once and waits for requests.
    TThreadOpen(QObject* receiver, TEvents events);
    // Stops the running request and ends the thread; waits at most for the
    // record being made.
    ~TThreadOpen();
    TThreadOpen(const TThreadOpen&) = delete;
    TThreadOpen& operator=(const TThreadOpen&) = delete;

    // Stops the running request, forgets a waiting one, and queues this one.
    void Request(TRequest request);
    // Stops the running request and forgets a waiting one; returns at once
    // (the stopped request sends its end when the record being made is done).
    void Abort();
    // A request is waiting or running.
    bool Busy() const;

    // How often made records are handed over while a request runs.
    static constexpr int kBatchIntervalMs = 100;
    // The folders entered are told at most this often (the first at once).
    static constexpr int kFolderIntervalMs = 50;

  private:
    struct TJob {
        TRequest Request;
        unsigned long Generation = 0;
    };
    class TJobSink;

    void Loop();
    void Run(const TJob& job);
    bool Stopped(unsigned long generation) const;
    template <typename F>
    void Post(F&& call);

    QObject* m_receiver;
    std::shared_ptr<const TEvents> m_events;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<TJob> m_waiting;
    bool m_running = false;
    bool m_quit = false;
    std::atomic<unsigned long> m_generation{0};
    std::thread m_thread;
};

}  // namespace tavrel
