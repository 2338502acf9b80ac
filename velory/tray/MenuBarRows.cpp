#include "velory/tray/MenuBarRows.h"

#include "velory/tray/MenuBarStatusDisplay.h"

#include <QLocale>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

namespace velory::app {

const ColorToken& statusDotColor(const InputState& state) {
    switch (state.kind) {
    case InputState::idle: return tokens::inkTertiary();
    case InputState::processing:
    case InputState::completed: return tokens::accent();
    case InputState::recording:
    case InputState::error: break;
    }
    return tokens::danger();
}

QString relativeTimeText(Clock::WallTime timestamp, Clock::WallTime now) {
    const double offsetSeconds = std::chrono::duration<double>(timestamp - now).count();
    const double magnitude = std::fabs(offsetSeconds);
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    double amount = offsetSeconds;
    if (magnitude >= 86400) {
        unit = UDAT_REL_UNIT_DAY;
        amount = offsetSeconds / 86400;
    } else if (magnitude >= 3600) {
        unit = UDAT_REL_UNIT_HOUR;
        amount = offsetSeconds / 3600;
    } else if (magnitude >= 60) {
        unit = UDAT_REL_UNIT_MINUTE;
        amount = offsetSeconds / 60;
    }
    amount = std::trunc(amount);

    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(QLocale().bcp47Name().toStdString().c_str());
    icu::RelativeDateTimeFormatter formatter(locale, status);
    if (U_FAILURE(status)) return {};
    icu::UnicodeString text;
    formatter.formatNumeric(amount, unit, text, status);
    if (U_FAILURE(status)) return {};
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

namespace {

// Said for as long as dictations are not saved, so that none is lost without a word.
void appendStoreRows(const StoreStatus& status, std::vector<MenuBarRow>& rows) {
    if (const auto& failure = status.openFailure) {
        //% "Dictations are not being saved"
        MenuBarRow row{MenuBarRowKind::storeUnavailable, qtTrId("store.not_saving"), storeFailureReasonText(*failure)};
        if (failure->isDamaged()) {
            row.kind = MenuBarRowKind::storeDamaged;
            //% "Starting a new history moves the damaged file aside; nothing is deleted."
            row.details.push_back(qtTrId("store.damaged_hint"));
        } else {
            //% "History file: %1"
            if (failure->file) row.details.push_back(qtTrId("store.file %1").arg(displayPath(*failure->file)));
            //% "Once this is mended, restart velory to save dictations again."
            row.details.push_back(qtTrId("store.restart_hint"));
        }
        if (status.moveFailure)
            //% "The damaged file could not be moved aside: %1"
            row.details.push_back(qtTrId("store.move_failed %1").arg(QString::fromStdString(*status.moveFailure)));
        rows.push_back(std::move(row));
    }
    if (status.keptDamagedFile)
        rows.push_back({MenuBarRowKind::storeReplaced,
                        //% "A new history was started. The damaged file is kept as %1"
                        qtTrId("store.kept_damaged_file %1").arg(displayPath(*status.keptDamagedFile))});
}

}  // namespace

std::vector<MenuBarRow> menuBarVisibleRows(const MenuBarInputs& inputs) {
    std::vector<MenuBarRow> rows;
    const InputState& state = inputs.inputState;
    rows.push_back({MenuBarRowKind::header, statusText(state), {}, {}, &statusDotColor(state)});
    if (inputs.sessionAudioLost)
        rows.push_back({MenuBarRowKind::sessionAudioLost, qtTrId("session.audio_lost"), {}, {}, &tokens::danger()});
    if (inputs.notice) rows.push_back({MenuBarRowKind::notice, *inputs.notice});
    appendStoreRows(inputs.storeStatus, rows);
    // Offered between dictations, not while one records or transcribes.
    if (inputs.keptRecording && state.kind != InputState::recording && state.kind != InputState::processing)
        //% "The recording was kept. Transcribe it again?"
        rows.push_back({MenuBarRowKind::retryRecording, qtTrId("menu.recording_kept"),
                        //% "Retry"
                        qtTrId("menu.retry")});
    if (state.kind == InputState::error &&
        std::find(inputs.missingKeyMessages.begin(), inputs.missingKeyMessages.end(), state.message) !=
            inputs.missingKeyMessages.end())
        //% "Open Settings"
        rows.push_back({MenuBarRowKind::openSettings, qtTrId("menu.open_settings")});
    if (!inputs.accessibilityTrusted)
        //% "Pasting into other apps is not available"
        rows.push_back({MenuBarRowKind::accessibilityWarning, qtTrId("menu.accessibility_required"),
                        //% "Restart velory after allowing it"
                        qtTrId("menu.restart_after_permission")});
    //% "Offline"
    if (!inputs.isConnected) rows.push_back({MenuBarRowKind::offline, qtTrId("status.offline")});
    if (inputs.hotkeyEnabled)
        //% "Hold %1 to record"
        rows.push_back({MenuBarRowKind::hotkeyHint, qtTrId("menu.hold_to_record %1").arg(inputs.hotkeyDescription)});
    rows.push_back({MenuBarRowKind::divider});

    if (const auto& record = inputs.lastTranscription) {
        MenuBarRow transcript{MenuBarRowKind::lastTranscript, QString::fromStdString(record->text),
                              //% "Last transcription"
                              qtTrId("menu.last_transcription")};
        if (record->sourceApp) transcript.details.push_back(QString::fromStdString(*record->sourceApp));
        // The key holds its own format; the number goes in where "%.1f" stands, never through
        // printf with a format string read from a translation.
        //% "%.1fs"
        transcript.details.push_back(qtTrId("menu.duration_seconds %.1f")
                                         .replace(QStringLiteral("%.1f"), QString::number(record->durationSeconds, 'f', 1)));
        transcript.details.push_back(relativeTimeText(record->timestamp, inputs.now));
        rows.push_back(std::move(transcript));
        //% "Copied to the clipboard: paste it with Ctrl+V"
        if (inputs.lastPasteWasManual) rows.push_back({MenuBarRowKind::pasteHint, qtTrId("menu.paste_hint")});
        rows.push_back({MenuBarRowKind::divider});
    }
    rows.push_back({MenuBarRowKind::actions});
    return rows;
}

}  // namespace velory::app
