#include "VeloryCore/sessions/SegmentTranslationCoordinator.h"

#include "VeloryCore/support/IcuText.h"

namespace velory {

SegmentTranslationCoordinator::SegmentTranslationCoordinator() : translations_(std::make_shared<const Table>()) {}

SegmentTranslationCoordinator::~SegmentTranslationCoordinator() {
    // The thread is only ever started under the lock; once the owner destroys the
    // coordinator nobody starts it any more, so it can be stopped and joined here.
    std::jthread thread;
    {
        std::lock_guard lock(mutex_);
        thread = std::move(drainThread_);
    }
    if (thread.joinable()) {
        thread.request_stop();
        thread.join();
    }
}

void SegmentTranslationCoordinator::enqueue(const SegmentTranslationKey& key, std::string_view text) {
    std::string trimmed = icutext::toUtf8(icutext::trimmed(icutext::fromUtf8(text)));
    if (trimmed.empty()) return;
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(Entry{key, std::move(trimmed)});
    }
    startDrainingIfNeeded();
}

void SegmentTranslationCoordinator::setTranslator(Translator translator) {
    const bool installed = static_cast<bool>(translator);
    Translator previous;  // released outside the lock: it may own a whole session
    {
        std::lock_guard lock(mutex_);
        previous = std::exchange(translator_, std::move(translator));
    }
    if (installed) startDrainingIfNeeded();
}

void SegmentTranslationCoordinator::reset() {
    std::deque<Entry> dropped;
    Translations table;
    Translator translator;
    {
        std::lock_guard lock(mutex_);
        dropped.swap(pending_);
        table = std::exchange(translations_, std::make_shared<const Table>());
        translator = std::exchange(translator_, nullptr);
        ++generation_;
    }
}

SegmentTranslationCoordinator::Translations SegmentTranslationCoordinator::translations() const {
    std::lock_guard lock(mutex_);
    return translations_;
}

std::size_t SegmentTranslationCoordinator::pendingCount() const {
    std::lock_guard lock(mutex_);
    return pending_.size();
}

bool SegmentTranslationCoordinator::hasTranslator() const {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(translator_);
}

void SegmentTranslationCoordinator::startDrainingIfNeeded() {
    std::lock_guard lock(mutex_);
    if (isDraining_ || !translator_ || pending_.empty()) return;
    isDraining_ = true;
    if (!drainThread_.joinable())
        drainThread_ = std::jthread([this](std::stop_token stop) { runDrainThread(std::move(stop)); });
    wake_.notify_one();
}

void SegmentTranslationCoordinator::runDrainThread(std::stop_token stop) {
    while (true) {
        {
            std::unique_lock lock(mutex_);
            if (!wake_.wait(lock, stop, [this] { return isDraining_; })) return;
        }
        drain(stop);
    }
}

void SegmentTranslationCoordinator::drain(std::stop_token stop) {
    while (true) {
        Entry entry;
        Translator translator;
        std::int64_t stamp = 0;
        {
            std::lock_guard lock(mutex_);
            // Once the owner is going away, nothing more is started.
            if (!translator_ || pending_.empty() || stop.stop_requested()) {
                isDraining_ = false;
                return;
            }
            translator = translator_;
            entry = std::move(pending_.front());
            pending_.pop_front();
            stamp = generation_;
        }

        std::string translated;
        std::exception_ptr failure;
        try {
            translated = translator(entry.text, stop);
        } catch (...) {
            failure = std::current_exception();
        }
        translator = nullptr;  // outside the lock, as everything a translator holds is

        if (!failure) {
            bool current = false;
            {
                std::lock_guard lock(mutex_);
                current = stamp == generation_;
                if (current) {
                    auto table = std::make_shared<Table>(*translations_);
                    (*table)[entry.key] = translated;
                    translations_ = std::move(table);
                }
            }
            if (current) onTranslated(entry.key, translated);
            continue;
        }

        Translator removed;
        {
            std::lock_guard lock(mutex_);
            if (stamp != generation_) continue;  // an earlier generation's failure: nobody asked
            pending_.push_front(std::move(entry));
            removed = std::exchange(translator_, nullptr);
            isDraining_ = false;
        }
        removed = nullptr;
        onError(failure);
        return;
    }
}

}  // namespace velory
