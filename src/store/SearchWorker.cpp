#include "SearchWorker.h"

#include "AppState.h"
#include "DataProc.h"
#include "StatementStop.h"
#include "StoreLog.h"

#include <QCoreApplication>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

TSearchStore SearchStoreOf(const TModuloDati& dm) {
    TSearchStore s;
    s.Location = dm.Location;
    auto copy = [](const TDbTable& t) { return TSearchStore::TTable{t.DatabaseName, t.TableName}; };
    s.Accounts = copy(dm.TabAccounts);
    s.Misc = copy(dm.TabMisc);
    s.Log = copy(dm.TabLog);
    s.Agenda = copy(dm.TabAgenda);
    s.BusyTimeoutMs = dm.BusyTimeoutMs;
    s.ProgramDir = dm.State.ProgramDir;
    s.Texts = dm.State.Catalogue;
    return s;
}

namespace {
// A data module of the worker's own, bound where the console's is.
struct TWorkerStore {
    TAppState State;
    TModuloDati Dm{State};
    TCustomerSearch Search{Dm};
    explicit TWorkerStore(TSearchStore store) {
        State.ProgramDir = store.ProgramDir;
        State.Catalogue = std::move(store.Texts);
        Dm.Location = store.Location;
        Dm.BusyTimeoutMs = store.BusyTimeoutMs;
        auto bind = [&](TDbTable& t, const TSearchStore::TTable& from) {
            t.DatabaseName = from.Directory;
            t.TableName = from.Name;
            t.BusyTimeoutMs = store.BusyTimeoutMs;
            t.Server = store.Location.Server;
        };
        bind(Dm.TabAccounts, store.Accounts);
        bind(Dm.TabMisc, store.Misc);
        bind(Dm.TabLog, store.Log);
        bind(Dm.TabAgenda, store.Agenda);
    }
};
} // namespace

TSearchMaker StoreSearch(TSearchStore store, int limit) {
    return [store = std::move(store), limit]() -> TSearchFunction {
        auto own = std::make_shared<TWorkerStore>(store);
        return [own, limit](const QString& text) { return own->Search.Find(text, limit); };
    };
}

// What the console's thread and the worker's share, under Mutex.
struct TSearchShared {
    std::mutex Mutex;
    std::condition_variable Wake;
    struct TAsked {
        quint64 Serial = 0;
        QString Text;
    };
    std::optional<TAsked> Next; // waiting for the thread
    quint64 Running = 0;        // serial of the search under way, 0: none
    bool Warm = false;          // a search ended well on the thread's connection
    bool Quit = false;
    TSearchWorker* Receiver = nullptr; // null once the worker is gone
    std::shared_ptr<TStatementStop> Stop = std::make_shared<TStatementStop>();
    bool Done = false; // the thread has ended
};

struct TSearchWorkerAccess {
    static void Deliver(TSearchWorker& w, quint64 serial, const QString& text, const TSearchResult& result) {
        w.Deliver(serial, text, result);
    }
};

namespace {
// The threads of the workers, joined at the end of the program: a thread still finishing a
// stopped statement must not outlive the engine's connections.
struct TThreads {
    std::mutex Mutex;
    std::vector<std::pair<std::thread, std::shared_ptr<TSearchShared>>> Running;
    bool PostRoutine = false;
};
TThreads& Threads() {
    static TThreads* threads = new TThreads;
    return *threads;
}

void JoinSearchThreads() {
    std::vector<std::pair<std::thread, std::shared_ptr<TSearchShared>>> running;
    {
        std::lock_guard lock(Threads().Mutex);
        running.swap(Threads().Running);
    }
    for (auto& [thread, shared] : running) {
        {
            std::lock_guard lock(shared->Mutex);
            shared->Quit = true;
            shared->Receiver = nullptr;
            shared->Next.reset();
            shared->Stop->Stop();
        }
        shared->Wake.notify_all();
        thread.join();
    }
}

void Serve(std::shared_ptr<TSearchShared> shared, TSearchMaker maker) {
    TStatementStopScope scope(shared->Stop);
    TSearchFunction find;
    for (;;) {
        TSearchShared::TAsked asked;
        {
            std::unique_lock lock(shared->Mutex);
            shared->Wake.wait(lock, [&] { return shared->Quit || shared->Next; });
            if (shared->Quit)
                break;
            asked = std::move(*shared->Next);
            shared->Next.reset();
            shared->Running = asked.Serial;
            shared->Stop->Resume();
        }
        TSearchResult result;
        try {
            if (!find)
                find = maker();
            result = find(asked.Text);
        } catch (const std::exception& e) {
            // The store's own failures come as the result's error; anything else must not end
            // the program from this thread.
            result = TSearchResult{};
            result.Error = QString::fromLocal8Bit(e.what());
            find = nullptr;
        }
        std::lock_guard lock(shared->Mutex);
        const bool stopped = shared->Stop->Stopped();
        shared->Running = 0;
        if (!stopped)
            shared->Warm = result.Error.isEmpty();
        if (shared->Quit)
            break;
        // A newer text waits: this answer is stale already.
        if (stopped || shared->Next || !shared->Receiver)
            continue;
        // Posted while the worker cannot go (its destructor takes the mutex first); a worker
        // deleted before the answer is handed over takes the posted answer with it.
        TSearchWorker* receiver = shared->Receiver;
        QMetaObject::invokeMethod(
            receiver,
            [receiver, serial = asked.Serial, text = asked.Text, result] {
                TSearchWorkerAccess::Deliver(*receiver, serial, text, result);
            },
            Qt::QueuedConnection);
    }
    // The search's connections are closed on the thread that opened them.
    find = nullptr;
    std::lock_guard lock(shared->Mutex);
    shared->Done = true;
}
} // namespace

TSearchWorker::TSearchWorker(TSearchMaker maker, QObject* parent)
    : QObject(parent), shared_(std::make_shared<TSearchShared>()) {
    shared_->Receiver = this;
    std::lock_guard lock(Threads().Mutex);
    TThreads& threads = Threads();
    // The threads of the workers gone, which ended since.
    for (auto it = threads.Running.begin(); it != threads.Running.end();) {
        bool done = false;
        {
            std::lock_guard shared(it->second->Mutex);
            done = it->second->Done;
        }
        if (done) {
            it->first.join();
            it = threads.Running.erase(it);
        } else {
            ++it;
        }
    }
    threads.Running.emplace_back(std::thread(Serve, shared_, std::move(maker)), shared_);
    if (!threads.PostRoutine && QCoreApplication::instance()) {
        qAddPostRoutine(JoinSearchThreads);
        threads.PostRoutine = true;
    }
}

TSearchWorker::~TSearchWorker() {
    {
        std::lock_guard lock(shared_->Mutex);
        shared_->Receiver = nullptr;
        shared_->Quit = true;
        shared_->Next.reset();
        // Nobody waits for the answer: the search ends now, except a first one, which may be
        // building the store's search index (it ends by itself, at the latest at the end of
        // the program).
        if (shared_->Running && shared_->Warm)
            shared_->Stop->Stop();
    }
    shared_->Wake.notify_all();
}

void TSearchWorker::Search(const QString& text) {
    awaited_ = ++asked_;
    awaitedText_ = text;
    {
        std::lock_guard lock(shared_->Mutex);
        shared_->Next = TSearchShared::TAsked{asked_, text};
        // The search under way is for an older text: its answer would be dropped.
        if (shared_->Running && shared_->Warm)
            shared_->Stop->Stop();
    }
    shared_->Wake.notify_all();
}

void TSearchWorker::Cancel() {
    ++asked_;
    awaited_ = 0;
    awaitedText_.clear();
    std::lock_guard lock(shared_->Mutex);
    shared_->Next.reset();
    if (shared_->Running && shared_->Warm)
        shared_->Stop->Stop();
}

void TSearchWorker::Deliver(quint64 serial, const QString& text, const TSearchResult& result) {
    if (serial != awaited_)
        return; // an older text's, or one cancelled since
    awaited_ = 0;
    awaitedText_.clear();
    emit Answered(text, result);
}
