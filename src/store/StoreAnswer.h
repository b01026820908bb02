#pragma once
// What a store routine answers: its value, or why there is none (the store's reason, in the
// catalogue's language when the routine had one). A failed answer holds no value at all, so no
// stand-in value can ever be taken for an answer.

#include <QString>
#include <optional>
#include <type_traits>
#include <utility>

template <typename T>
class TStoreAnswer {
public:
    TStoreAnswer(T value) : value_(std::move(value)) {}
    static TStoreAnswer Failed(QString reason) {
        TStoreAnswer a;
        a.reason_ = std::move(reason);
        return a;
    }

    bool Ok() const { return value_.has_value(); }
    // Not for an answer that is itself yes or no, where it would read as the answer: Ok() and
    // Value() say which is meant.
    explicit operator bool() const
        requires(!std::is_same_v<T, bool>)
    {
        return Ok();
    }
    // The value; asking a failed answer for it throws std::bad_optional_access.
    const T& Value() const { return value_.value(); }
    const T& operator*() const { return value_.value(); }
    const T* operator->() const { return &value_.value(); }
    // Why there is no value; empty when there is one.
    const QString& Reason() const { return reason_; }

private:
    TStoreAnswer() = default;
    std::optional<T> value_;
    QString reason_;
};

// The value of an answer that has nothing to tell but that it was done.
struct TDone {};
inline constexpr TDone kDone{};
// What a store routine that only does something answers: done, or why not.
using TStoreStatus = TStoreAnswer<TDone>;
