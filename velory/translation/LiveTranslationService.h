// LiveTranslationService: how a meeting or monologue window translates its finished
// segments into the language the user picks. It owns the window's
// SegmentTranslationCoordinator (which does the ordered one-at-a-time work) and adds what
// the coordinator does not know: the chosen target and source language, the engine's
// session and its configuration, recovery after failed translations, the error text the
// banner shows, and a version counter that tells views to re-read translations.
//
// A window makes one only when the translation backend isAvailable(); without it the window
// has no service, picker, banner or bridge. The window hands each finished segment to
// coordinator() while a target is set, calls restart() when a recording starts and reads
// translation(key) (re-reading when translationsVersion changes). The picker and banner call
// configure(); the session bridge hands every new session to attach().
//
// Threads: a QObject of the GUI thread; every member but the coordinator is used there
// only. The translator installed in the coordinator runs on the coordinator's drain thread
// and never waits for the GUI thread: it reads the active session under a lock of its own
// (written only here) and calls the session's blocking translate() right there, with the
// drain's stop token. The drain is joined when the service is destroyed (the coordinator is
// its last member), so a held translation ends through its stop token and the destructor
// returns without waiting for the GUI thread. The coordinator's callbacks come back as
// queued calls.
#pragma once

#include "VeloryCore/platform/TranslationBackend.h"
#include "VeloryCore/sessions/SegmentTranslationCoordinator.h"
#include "VeloryCore/sessions/TranslationTargetFilter.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

namespace velory::app {

class LiveTranslationService final : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<velory::TranslationConfiguration> configuration READ configuration NOTIFY configurationChanged)
    Q_PROPERTY(std::optional<QString> targetLanguageCode READ targetLanguageCode NOTIFY targetLanguageCodeChanged)
    Q_PROPERTY(std::optional<QString> errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(qint64 translationsVersion READ translationsVersion NOTIFY translationsVersionChanged)
    Q_PROPERTY(qint64 recoveryAttempts READ recoveryAttempts NOTIFY recoveryAttemptsChanged)

public:
    using Target = TranslationTargetFilter::Target;

    // Failures in a row after which the service stops asking for new sessions.
    static constexpr std::int64_t maximumRecoveryAttempts = 4;

    // `pool` runs the sessions' preparation and must outlive the service.
    explicit LiveTranslationService(QThreadPool& pool, QObject* parent = nullptr);
    ~LiveTranslationService() override;

    const std::optional<TranslationConfiguration>& configuration() const { return configuration_; }
    const std::optional<QString>& targetLanguageCode() const { return targetLanguageCode_; }
    const std::optional<QString>& errorMessage() const { return errorMessage_; }
    qint64 translationsVersion() const { return translationsVersion_; }
    qint64 recoveryAttempts() const { return recoveryAttempts_; }
    bool hasActiveSession() const;

    SegmentTranslationCoordinator& coordinator() { return coordinator_; }

    // Chooses the target (none: translation off) and the recording's source language. Drops
    // the session, the waiting segments and every translation so far. Choosing the pair
    // already configured invalidates the configuration, so a fresh session comes all the
    // same.
    void configure(const std::optional<QString>& targetLanguageCode, const std::optional<QString>& sourceLanguageCode);
    // A fresh start for a new recording with the same languages: the table is emptied and,
    // with a target set, a new session is asked for.
    void restart();
    // Takes the session the engine made for the current configuration: prepares it on the
    // pool when a source language is set, then translates through it. A session whose
    // configuration was replaced while it was being prepared is dropped.
    QCoro::Task<> attach(std::shared_ptr<TranslationSession> session);

    // The translation of a segment, if it has one yet.
    std::optional<QString> translation(const SegmentTranslationKey& key) const;

    // The languages the backend offers as targets: one per minimal identifier (the first
    // listed), named in the current locale, sorted by that name. The backend is asked on
    // the pool; the backend and the pool must outlive the call.
    static QCoro::Task<std::vector<Target>> supportedLanguages(std::shared_ptr<TranslationBackend> backend,
                                                               QThreadPool& pool);
    // The same from a list of identifiers, in the current locale.
    static std::vector<Target> supportedLanguagesFrom(const std::vector<std::string>& identifiers);
    // The current locale's name for a language identifier, or the identifier itself.
    static QString displayName(const QString& code);

Q_SIGNALS:
    void configurationChanged();
    void targetLanguageCodeChanged();
    void errorMessageChanged();
    void translationsVersionChanged();
    void recoveryAttemptsChanged();

private:
    // The session the translator uses, shared with it. Written on the GUI thread only.
    struct SessionSlot {
        mutable std::mutex mutex;
        std::shared_ptr<TranslationSession> session;
    };

    void setConfiguration(const std::optional<TranslationConfiguration>& value);
    void setTargetLanguageCode(const std::optional<QString>& value);
    void setErrorMessage(const std::optional<QString>& value);
    void setRecoveryAttempts(qint64 value);
    void bumpTranslationsVersion();
    void setActiveSession(std::shared_ptr<TranslationSession> session);
    void invalidateConfiguration();
    SegmentTranslationCoordinator::Translator makeTranslator() const;

    void handleTranslationSucceeded();
    void handleTranslationFailure();

    QThreadPool& pool_;
    std::optional<TranslationConfiguration> configuration_;
    std::optional<QString> targetLanguageCode_;
    std::optional<QString> errorMessage_;
    qint64 translationsVersion_ = 0;
    qint64 recoveryAttempts_ = 0;
    const std::shared_ptr<SessionSlot> activeSession_ = std::make_shared<SessionSlot>();
    std::stop_source preparations_;  // stopped when the service goes
    const QPointer<LiveTranslationService> self_{this};
    SegmentTranslationCoordinator coordinator_;  // last: its drain is joined first
};

}  // namespace velory::app
