/*
 * Keeps one stop per thread for the connections opened there, and for each watched server
 * connection the cancel key it registered; Stop() raises the flag, then cancels every key held at
 * that moment.
 */
#include "StatementStop.h"

#include "ServerLink.h"

#include <vector>

namespace {
thread_local std::shared_ptr<TStatementStop> installed;
}

void TStatementStop::Stop() {
    stopped_ = true;
    std::vector<std::shared_ptr<void>> keys;
    {
        // Keys are copied under the lock and cancelled after it, so no cancel runs while the mutex
        // is held.
        std::lock_guard lock(mutex_);
        for (const auto& [connection, key] : cancelKeys_)
            keys.push_back(key);
    }
    for (auto& key : keys)
        CancelServerStatement(std::move(key));
}

std::shared_ptr<TStatementStop> TStatementStop::OfThisThread() {
    return installed;
}

void TStatementStop::Watch(const void* connection, std::shared_ptr<void> cancelKey) {
    std::lock_guard lock(mutex_);
    if (cancelKey)
        cancelKeys_[connection] = std::move(cancelKey);
    else
        cancelKeys_.erase(connection);
}

void TStatementStop::Unwatch(const void* connection) {
    std::lock_guard lock(mutex_);
    cancelKeys_.erase(connection);
}

TStatementStopScope::TStatementStopScope(std::shared_ptr<TStatementStop> stop)
    : previous_(std::move(installed)) {
    installed = std::move(stop);
}

TStatementStopScope::~TStatementStopScope() {
    installed = std::move(previous_);
}
