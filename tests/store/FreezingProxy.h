#pragma once
// A database server that freezes at a chosen moment: a TCP relay in front of the test server
// that reads what the client sends message by message and, once a message matches, stops
// relaying in both directions, as a server whose process was stopped (its host still taking the
// bytes). Every connection made after that finds the server frozen too. The client must use
// sslmode=disable, so that the messages can be read.

#include <QByteArray>
#include <QtEndian>
#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

class TFreezingProxy {
public:
    // type is the message's type letter ('Q' a query, 'X' the goodbye ...), 0 for the untyped
    // packets that open a connection; body is the message after its length.
    using TWhen = std::function<bool(char type, const QByteArray& body)>;

    explicit TFreezingProxy(int upstreamPort) : upstream_(upstreamPort) {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = Loopback(0);
        socklen_t len = sizeof a;
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(listener_, 64) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0 || pipe2(stop_, O_CLOEXEC) != 0)
            return;
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Run(); });
    }
    ~TFreezingProxy() {
        if (thread_.joinable()) {
            (void)!write(stop_[1], "x", 1);
            thread_.join();
        }
        for (TPair& p : pairs_)
            CloseBoth(p);
        for (int fd : {listener_, stop_[0], stop_[1]})
            if (fd >= 0)
                close(fd);
    }
    int Port() const { return port_; }

    // Freezes at the first message for which when answers true (that message is not relayed).
    void FreezeWhen(TWhen when) {
        std::lock_guard lock(mutex_);
        when_ = std::move(when);
    }
    // Freezes now.
    void FreezeNow() { frozen_ = true; }
    bool Frozen() const { return frozen_; }

    // A query message's text.
    static bool QueryStarts(char type, const QByteArray& body, const char* start) {
        return type == 'Q' && body.startsWith(start);
    }

private:
    struct TPair {
        int client = -1, server = -1;
        QByteArray pending; // bytes from the client not yet relayed (an incomplete message)
        bool typed = false; // past the start-up packet
    };
    int upstream_, port_ = 0, listener_ = -1, stop_[2] = {-1, -1};
    std::thread thread_;
    std::vector<TPair> pairs_;
    std::mutex mutex_;
    TWhen when_;
    std::atomic<bool> frozen_{false};

    static sockaddr_in Loopback(int port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        return a;
    }
    static void CloseBoth(TPair& p) {
        for (int* fd : {&p.client, &p.server})
            if (*fd >= 0) {
                close(*fd);
                *fd = -1;
            }
    }
    static bool SendAll(int fd, const char* data, qsizetype size) {
        while (size > 0) {
            const ssize_t n = send(fd, data, size_t(size), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            data += n;
            size -= n;
        }
        return true;
    }
    bool Matches(char type, const QByteArray& body) {
        std::lock_guard lock(mutex_);
        return when_ && when_(type, body);
    }
    // Relays the client's complete messages until one matches; false when the pair is done.
    bool RelayFromClient(TPair& p) {
        for (;;) {
            if (frozen_)
                return true;
            qsizetype size = 0;
            char type = 0;
            if (!p.typed) {
                if (p.pending.size() < 8)
                    return true;
                size = qFromBigEndian<qint32>(p.pending.constData());
            } else {
                if (p.pending.size() < 5)
                    return true;
                type = p.pending[0];
                size = 1 + qFromBigEndian<qint32>(p.pending.constData() + 1);
            }
            if (size < (p.typed ? 5 : 8) || p.pending.size() < size)
                return true;
            const QByteArray body = p.pending.mid(p.typed ? 5 : 4, size - (p.typed ? 5 : 4));
            if (Matches(type, body)) {
                frozen_ = true;
                return true;
            }
            if (!SendAll(p.server, p.pending.constData(), size))
                return false;
            if (!p.typed) {
                // The requests for TLS or GSS encryption come before the start-up packet itself.
                const qint32 code = qFromBigEndian<qint32>(p.pending.constData() + 4);
                p.typed = code != 80877103 && code != 80877104;
            }
            p.pending.remove(0, size);
        }
    }
    void Run() {
        for (;;) {
            std::vector<pollfd> fds{{stop_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
            for (const TPair& p : pairs_) {
                fds.push_back({p.client, POLLIN, 0});
                // A frozen server reads nothing and says nothing.
                fds.push_back({frozen_ ? -1 : p.server, POLLIN, 0});
            }
            if (poll(fds.data(), fds.size(), 50) < 0)
                continue;
            if (fds[0].revents)
                return;
            // A pair accepted below was not polled in this round: it is looked at in the next.
            const size_t polled = pairs_.size();
            if (fds[1].revents & POLLIN) {
                TPair p;
                p.client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (p.client >= 0 && !frozen_) {
                    p.server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                    const sockaddr_in a = Loopback(upstream_);
                    if (p.server < 0 || connect(p.server, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0)
                        CloseBoth(p);
                }
                if (p.client >= 0)
                    pairs_.push_back(p);
            }
            for (size_t i = 0; i < polled; ++i) {
                TPair& p = pairs_[i];
                const pollfd& c = fds[2 + 2 * i];
                const pollfd& s = fds[3 + 2 * i];
                char buffer[65536];
                if (c.revents) {
                    const ssize_t n = recv(p.client, buffer, sizeof buffer, 0);
                    if (n <= 0) {
                        CloseBoth(p); // the client went: so does its session
                        continue;
                    }
                    if (frozen_)
                        continue; // taken by the host, never read by the server
                    p.pending.append(buffer, n);
                    if (p.server < 0 || !RelayFromClient(p))
                        CloseBoth(p);
                }
                if (!frozen_ && p.server >= 0 && (s.revents & (POLLIN | POLLHUP | POLLERR))) {
                    const ssize_t n = recv(p.server, buffer, sizeof buffer, 0);
                    if (n <= 0 || !SendAll(p.client, buffer, n))
                        CloseBoth(p);
                }
            }
            std::erase_if(pairs_, [](const TPair& p) { return p.client < 0; });
        }
    }
};
