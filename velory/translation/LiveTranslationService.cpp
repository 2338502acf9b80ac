/*
 * Keeps the configuration, the active session and the coordinator in step as languages change,
 * sessions arrive and translations fail. A changed configuration is the request for a session;
 * attach() answers it by filling the shared slot that the translator reads on the drain thread.
 * Results return as queued calls: a success clears the failure count and bumps the version, a
 * failure drops the session and invalidates the configuration to ask for another, up to a limit.
 * The setters signal only real changes, so asking again for the same languages has to go through
 * invalidate().
 */
#include "velory/translation/LiveTranslationService.h"

#include "velory/tasks/PoolTask.h"
#include "velory/tasks/QueuedCall.h"

#include "VeloryCore/sessions/TranslationLanguage.h"
#include "VeloryCore/support/Cancellation.h"

#include <QCollator>
#include <QCoroFuture>
#include <QLocale>

#include <algorithm>
#include <set>
#include <utility>

namespace velory::app {
namespace {

std::optional<std::string> toStd(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    return text->toStdString();
}

}  // namespace

LiveTranslationService::LiveTranslationService(QThreadPool& pool, QObject* parent) : QObject(parent), pool_(pool) {
    // Both arrive on the drain thread; the handlers run on the GUI thread, and only while
    // the service exists.
    coordinator_.onTranslated.set([self = self_](const SegmentTranslationKey&, const std::string&) {
        postQueued(self.data(), [self] {
            if (self) self->handleTranslationSucceeded();
        });
    });
    coordinator_.onError.set([self = self_](std::exception_ptr) {
        postQueued(self.data(), [self] {
            if (self) self->handleTranslationFailure();
        });
    });
}

LiveTranslationService::~LiveTranslationService() {
    // Reaches a prepare() still running on the pool through its token. Nothing waits for it here,
    // since the job holds its own reference to the session.
    preparations_.request_stop();
    // The coordinator, destroyed next, stops and joins its drain while this object is
    // still whole, so a callback it makes on the way still finds a live context.
}

bool LiveTranslationService::hasActiveSession() const {
    std::lock_guard lock(activeSession_->mutex);
    return activeSession_->session != nullptr;
}

// The old session and the coordinator's work are dropped before the target and configuration
// signals go out, so a slot that reacts to those does not meet leftovers of the previous
// languages.
void LiveTranslationService::configure(const std::optional<QString>& targetLanguageCode,
                                       const std::optional<QString>& sourceLanguageCode) {
    setErrorMessage(std::nullopt);
    setActiveSession(nullptr);
    coordinator_.reset();
    bumpTranslationsVersion();
    setTargetLanguageCode(targetLanguageCode);
    if (!targetLanguageCode) {
        setConfiguration(std::nullopt);
        return;
    }
    TranslationConfiguration fresh(toStd(sourceLanguageCode), targetLanguageCode->toStdString());
    // The same pair again still needs a new session: the old one was just dropped.
    if (configuration_ && configuration_->sameLanguages(fresh)) {
        fresh = *configuration_;
        // setConfiguration ignores an equal value, so the copy has to be invalidated to count as a
        // change and be announced.
        fresh.invalidate();
    }
    setConfiguration(fresh);
}

void LiveTranslationService::restart() {
    // Copied first because slots run during the steps below and could change either value. If none
    // does, both setters return early and only the invalidation at the end sends a signal.
    const std::optional<QString> target = targetLanguageCode_;
    const std::optional<TranslationConfiguration> configuration = configuration_;
    setActiveSession(nullptr);
    coordinator_.reset();
    bumpTranslationsVersion();
    setTargetLanguageCode(target);
    setConfiguration(configuration);
    if (configuration_) invalidateConfiguration();
}

QCoro::Task<> LiveTranslationService::attach(std::shared_ptr<TranslationSession> session) {
    const QPointer<LiveTranslationService> self(this);
    // Remembers which configuration the session belongs to, for comparison after the wait. Without
    // a source language there is no wait, and the session is installed straight away.
    const std::optional<TranslationConfiguration> attachedTo = configuration_;
    if (attachedTo && attachedTo->source()) {
        const std::stop_token stop = preparations_.get_token();
        QFuture<void> prepared = runOnPool(pool_, [session, stop] { session->prepare(stop); });
        bool failed = false;
        try {
            co_await prepared;
        } catch (...) {
            failed = true;
        }
        // The service may have been destroyed during the wait, so no member may be touched before
        // this check.
        if (!self) co_return;
        // A newer configuration has a session of its own on the way.
        if (configuration_ != attachedTo) co_return;
        // Looked at only after the configuration check, so the failure of a replaced session
        // cannot put an error over the newer choice.
        if (failed) {
            setActiveSession(nullptr);
            coordinator_.setTranslator(nullptr);
            setErrorMessage(qtTrId("translation.start_failed"));
            co_return;
        }
    }
    setErrorMessage(std::nullopt);
    // The slot is filled before the translator is installed, because a translator that finds the
    // slot empty throws CancellationError.
    setActiveSession(std::move(session));
    coordinator_.setTranslator(makeTranslator());
}

std::optional<QString> LiveTranslationService::translation(const SegmentTranslationKey& key) const {
    const SegmentTranslationCoordinator::Translations table = coordinator_.translations();
    const auto found = table->find(key);
    if (found == table->end()) return std::nullopt;
    return QString::fromStdString(found->second);
}

// Static, and the pool job shares ownership of the backend, so no service is needed while the list
// is fetched.
QCoro::Task<std::vector<LiveTranslationService::Target>> LiveTranslationService::supportedLanguages(
    std::shared_ptr<TranslationBackend> backend, QThreadPool& pool) {
    QFuture<std::vector<std::string>> listed = runOnPool(pool, [backend] { return backend->supportedLanguages(); });
    const std::vector<std::string> identifiers = co_await listed;
    co_return supportedLanguagesFrom(identifiers);
}

std::vector<LiveTranslationService::Target> LiveTranslationService::supportedLanguagesFrom(
    const std::vector<std::string>& identifiers) {
    struct Named {
        Target target;
        QString name;
    };
    std::vector<Named> named;
    std::set<std::string> seen;
    for (const std::string& identifier : identifiers) {
        std::string code = TranslationLanguage::minimalIdentifier(identifier);
        // When two identifiers reduce to the same minimal code, the second insert reports false
        // and the first one listed stands for both.
        if (!seen.insert(code).second) continue;
        const QString name = displayName(QString::fromStdString(code));
        named.push_back({Target{code, TranslationLanguage::fromIdentifier(code)}, name});
    }
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Digits compare as numbers, so a name ending in 2 sorts before the same name ending in 10.
    // The stable sort keeps the listed order for names that compare equal.
    collator.setNumericMode(true);
    std::stable_sort(named.begin(), named.end(),
                     [&](const Named& a, const Named& b) { return collator.compare(a.name, b.name) < 0; });
    std::vector<Target> out;
    out.reserve(named.size());
    for (Named& n : named) out.push_back(std::move(n.target));
    return out;
}

QString LiveTranslationService::displayName(const QString& code) {
    const std::optional<std::string> name =
        TranslationLanguage::displayName(code.toStdString(), QLocale().bcp47Name().toStdString());
    return name ? QString::fromStdString(*name) : code;
}

void LiveTranslationService::setConfiguration(const std::optional<TranslationConfiguration>& value) {
    if (configuration_ == value) return;
    // Stored before the signal, so slots that read the property back see the new value. The other
    // setters keep the same order.
    configuration_ = value;
    Q_EMIT configurationChanged();
}

void LiveTranslationService::setTargetLanguageCode(const std::optional<QString>& value) {
    if (targetLanguageCode_ == value) return;
    targetLanguageCode_ = value;
    Q_EMIT targetLanguageCodeChanged();
}

void LiveTranslationService::setErrorMessage(const std::optional<QString>& value) {
    if (errorMessage_ == value) return;
    errorMessage_ = value;
    Q_EMIT errorMessageChanged();
}

void LiveTranslationService::setRecoveryAttempts(qint64 value) {
    if (recoveryAttempts_ == value) return;
    recoveryAttempts_ = value;
    Q_EMIT recoveryAttemptsChanged();
}

void LiveTranslationService::bumpTranslationsVersion() {
    ++translationsVersion_;
    Q_EMIT translationsVersionChanged();
}

// Locals are destroyed in reverse order, so the lock is released before the old session. A slow
// session destructor then cannot hold up the drain thread at this mutex.
void LiveTranslationService::setActiveSession(std::shared_ptr<TranslationSession> session) {
    std::shared_ptr<TranslationSession> previous;  // released outside the lock
    std::lock_guard lock(activeSession_->mutex);
    previous = std::exchange(activeSession_->session, std::move(session));
}

void LiveTranslationService::invalidateConfiguration() {
    if (!configuration_) return;
    TranslationConfiguration next = *configuration_;
    next.invalidate();
    setConfiguration(next);
}

// The translator holds the slot weakly and copies the session out under the lock. The copy keeps
// the session alive through a blocking translate() even if the slot is cleared meanwhile, and
// since the lock is already released, setActiveSession() does not have to wait for that
// translation.
SegmentTranslationCoordinator::Translator LiveTranslationService::makeTranslator() const {
    return [slot = std::weak_ptr<SessionSlot>(activeSession_)](const std::string& text, std::stop_token stop) {
        const std::shared_ptr<SessionSlot> owner = slot.lock();
        if (!owner) throw CancellationError();
        std::shared_ptr<TranslationSession> session;
        {
            std::lock_guard lock(owner->mutex);
            session = owner->session;
        }
        if (!session) throw CancellationError();
        return session->translate(text, stop);
    };
}

void LiveTranslationService::handleTranslationSucceeded() {
    // Makes the limit count failures in a row: four failures, a success and another failure leave
    // the count at 1.
    setRecoveryAttempts(0);
    setErrorMessage(std::nullopt);
    bumpTranslationsVersion();
}

void LiveTranslationService::handleTranslationFailure() {
    // A failure queued before translation was turned off arrives with nothing left to recover.
    if (!targetLanguageCode_ || !configuration_) return;
    setRecoveryAttempts(recoveryAttempts_ + 1);
    // With a limit of 4, failures one to four each ask for a new session; the fifth makes the
    // count 5 and shows the error instead.
    if (recoveryAttempts_ > maximumRecoveryAttempts) {
        // The coordinator keeps the failed segment at its head, paused until a target is
        // chosen again or the next recording restarts it.
        setErrorMessage(qtTrId("translation.failed"));
        return;
    }
    // Cleared before the configuration signal: a slot that attached a new session directly from
    // that signal would otherwise have it wiped out here.
    setActiveSession(nullptr);
    invalidateConfiguration();
}

}  // namespace velory::app
