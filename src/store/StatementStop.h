#pragma once
// Stopping from another thread what the statements of one thread are doing: a search that nobody
// waits for any more. While a stop is installed on a thread (TStatementStopScope), every
// connection opened there answers it: Stop() ends a table file's running statement at once and
// asks a server to cancel its one; until Resume() every further statement on those connections
// fails. A stopped statement fails like any other (TDbError), so the caller's own error path
// cleans up. Stop and Resume may be called from any thread and never wait.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

class TStatementStop {
  public:
    TStatementStop() = default;
    TStatementStop(const TStatementStop&) = delete;
    TStatementStop& operator=(const TStatementStop&) = delete;

    void Stop();
    void Resume() { stopped_ = false; }
    bool Stopped() const { return stopped_; }

    // The stop installed on the calling thread, or null.
    static std::shared_ptr<TStatementStop> OfThisThread();

    // For the connections: a server connection's cancel key (ServerCancelKey) while it lives.
    void Watch(const void* connection, std::shared_ptr<void> cancelKey);
    void Unwatch(const void* connection);

  private:
    std::atomic<bool> stopped_{false};
    std::mutex mutex_;
    std::map<const void*, std::shared_ptr<void>> cancelKeys_;
};

// Installs a stop on the calling thread for the connections opened while it lives.
class TStatementStopScope {
  public:
    explicit TStatementStopScope(std::shared_ptr<TStatementStop> stop);
    ~TStatementStopScope();
    TStatementStopScope(const TStatementStopScope&) = delete;
    TStatementStopScope& operator=(const TStatementStopScope&) = delete;

  private:
    std::shared_ptr<TStatementStop> previous_;
};
