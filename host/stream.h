#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace kelvano {

// The consumer's side of a source of events. Implementations are thread-safe for one consumer
// calling `next` while any thread calls `cancel`.
template <class T>
class StreamSource {
public:
    virtual ~StreamSource() = default;
    // Blocks until an element is available; nothing once the stream has ended.
    virtual std::optional<T> next() = 0;
    // The consumer stops listening. Buffered elements are dropped and `next` returns nothing.
    virtual void cancel() = 0;
    // The consumer asks the producer to stop and goes on reading what it still sends, to its
    // end. Sources that cannot tell their producer stop listening instead.
    virtual void requestStop() { cancel(); }
};

template <class T>
class StreamContinuation;

// An unbounded, ordered channel with one consumer. Producers `yield` and `finish` through a
// `StreamContinuation`. Its termination action runs exactly once, when the producer finishes or
// the consumer stops listening (by `cancel` or by destroying the stream), whichever comes first;
// that is where a producer stops its work.
template <class T>
class Stream {
public:
    // A new channel and the continuation its producers write through.
    static std::pair<Stream, StreamContinuation<T>> make();

    // A stream that has already ended with these elements.
    static Stream of(std::vector<T> elements);

    explicit Stream(std::unique_ptr<StreamSource<T>> source) : source_(std::move(source)) {}
    Stream(Stream&&) noexcept = default;
    Stream& operator=(Stream&& other) noexcept {
        if (this != &other) {
            cancel();
            source_ = std::move(other.source_);
        }
        return *this;
    }
    ~Stream() { cancel(); }

    std::optional<T> next() { return source_ ? source_->next() : std::nullopt; }

    void cancel() {
        if (source_)
            source_->cancel();
    }

    // Asks the producer to stop (its termination action runs) and keeps the stream open: what
    // the producer sends as it stops, and its end, still arrive.
    void requestStop() {
        if (source_)
            source_->requestStop();
    }

    // Reads to the end and returns every element.
    std::vector<T> collect() {
        std::vector<T> all;
        while (auto element = next())
            all.push_back(std::move(*element));
        return all;
    }

    // A stream whose elements are `map(element)` for each element of this one, in order (each
    // element may become zero or more). Stopping the new stream stops this one.
    template <class U, class Map>
    Stream<U> flatMap(Map map) &&;

private:
    std::unique_ptr<StreamSource<T>> source_;
};

namespace detail {

template <class T>
class Channel final : public StreamSource<T> {
public:
    bool yield(T element) {
        std::unique_lock lock(mutex_);
        if (ended_)
            return false;
        queue_.push_back(std::move(element));
        if (consumerWaiting_) {
            lock.unlock();
            ready_.notify_one();
        }
        return true;
    }

    bool yieldAll(std::vector<T>& elements) {
        std::unique_lock lock(mutex_);
        if (ended_)
            return false;
        for (auto& element : elements)
            queue_.push_back(std::move(element));
        elements.clear();
        if (consumerWaiting_) {
            lock.unlock();
            ready_.notify_one();
        }
        return true;
    }

    void finish() { end(false); }

    void onTermination(std::function<void()> action) {
        std::unique_lock lock(mutex_);
        if (terminated_ || stopRequested_) {
            lock.unlock();
            action();
            return;
        }
        termination_ = std::move(action);
    }

    // Runs the termination action now, once, and leaves the stream open for the producer's last
    // elements and its end.
    void requestStop() override {
        std::function<void()> action;
        {
            std::lock_guard lock(mutex_);
            if (terminated_ || stopRequested_)
                return;
            stopRequested_ = true;
            action = std::move(termination_);
            termination_ = nullptr;
        }
        if (action)
            action();
    }

    bool isTerminated() const {
        std::lock_guard lock(mutex_);
        return terminated_;
    }

    std::optional<T> next() override {
        if (cancelled_.load(std::memory_order_acquire)) {
            local_.clear();
            return std::nullopt;
        }
        // The consumer takes the whole queue at once, so a fast producer and a slow consumer
        // meet on the lock once per batch rather than once per element.
        if (local_.empty()) {
            std::unique_lock lock(mutex_);
            consumerWaiting_ = true;
            ready_.wait(lock, [&] { return !queue_.empty() || ended_; });
            consumerWaiting_ = false;
            local_.swap(queue_);
        }
        if (local_.empty())
            return std::nullopt;
        T element = std::move(local_.front());
        local_.pop_front();
        return element;
    }

    void cancel() override { end(true); }

private:
    void end(bool byConsumer) {
        std::function<void()> action;
        {
            std::lock_guard lock(mutex_);
            if (byConsumer) {
                queue_.clear();
                cancelled_.store(true, std::memory_order_release);
            }
            if (terminated_) {
                ready_.notify_all();
                return;
            }
            terminated_ = true;
            ended_ = true;
            action = std::move(termination_);
        }
        ready_.notify_all();
        if (action)
            action();
    }

    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<T> queue_;
    std::deque<T> local_;  // touched by the consumer only
    std::function<void()> termination_;
    bool ended_ = false;
    bool terminated_ = false;
    bool stopRequested_ = false;  // the termination action has run; the stream is still open
    std::atomic<bool> cancelled_ = false;
    bool consumerWaiting_ = false;
};

template <class T, class U, class Map>
class MappedSource final : public StreamSource<U> {
public:
    MappedSource(Stream<T> inner, Map map) : inner_(std::move(inner)), map_(std::move(map)) {}

    std::optional<U> next() override {
        while (pending_.empty()) {
            auto element = inner_.next();
            if (!element)
                return std::nullopt;
            for (auto& mapped : map_(std::move(*element)))
                pending_.push_back(std::move(mapped));
        }
        U element = std::move(pending_.front());
        pending_.pop_front();
        return element;
    }

    void cancel() override { inner_.cancel(); }
    void requestStop() override { inner_.requestStop(); }

private:
    Stream<T> inner_;
    Map map_;
    std::deque<U> pending_;
};

}  // namespace detail

// The producer's side of a channel. Copies share the channel.
template <class T>
class StreamContinuation {
public:
    // False when the stream has ended and the element was dropped.
    bool yield(T element) const { return channel_->yield(std::move(element)); }
    bool yieldAll(std::vector<T>& elements) const { return channel_->yieldAll(elements); }
    void finish() const { channel_->finish(); }
    // Runs `action` once when the stream ends; at once if it already has.
    void onTermination(std::function<void()> action) const {
        channel_->onTermination(std::move(action));
    }
    bool isTerminated() const { return channel_->isTerminated(); }

private:
    friend class Stream<T>;
    explicit StreamContinuation(std::shared_ptr<detail::Channel<T>> channel)
        : channel_(std::move(channel)) {}
    std::shared_ptr<detail::Channel<T>> channel_;
};

namespace detail {
// Lets the stream hold the channel through the shared pointer its continuations also hold.
template <class T>
class SharedSource final : public StreamSource<T> {
public:
    explicit SharedSource(std::shared_ptr<Channel<T>> channel) : channel_(std::move(channel)) {}
    std::optional<T> next() override { return channel_->next(); }
    void cancel() override { channel_->cancel(); }
    void requestStop() override { channel_->requestStop(); }

private:
    std::shared_ptr<Channel<T>> channel_;
};
}  // namespace detail

template <class T>
std::pair<Stream<T>, StreamContinuation<T>> Stream<T>::make() {
    auto channel = std::make_shared<detail::Channel<T>>();
    return {Stream(std::make_unique<detail::SharedSource<T>>(channel)),
            StreamContinuation<T>(channel)};
}

template <class T>
Stream<T> Stream<T>::of(std::vector<T> elements) {
    auto [stream, continuation] = make();
    continuation.yieldAll(elements);
    continuation.finish();
    return std::move(stream);
}

template <class T>
template <class U, class Map>
Stream<U> Stream<T>::flatMap(Map map) && {
    return Stream<U>(
        std::make_unique<detail::MappedSource<T, U, Map>>(std::move(*this), std::move(map)));
}

}  // namespace kelvano
