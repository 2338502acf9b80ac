// SessionExport: how the session windows write what they show to a plain-text file. The
// user names the file in a save dialog that does not block the window (the chooser is
// injectable for tests); the text is written with QSaveFile as UTF-8 without byte-order
// mark, so a failed or cut-short write leaves no partial file and the failure is reported.
// The dialog opens where the user last exported to, else in their Documents folder.
// GUI thread.
#pragma once

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace velory {
class SettingsStore;
}

namespace velory::app {

struct ExportBlock {
    double startOffset = 0;  // seconds into the session
    QString speaker;
    QString text;
};

// "[m:ss] speaker: text\n\n" per block ("[h:mm:ss]" from one hour on).
QString sessionExportText(const std::vector<ExportBlock>& blocks);
// "[1:15]" for 75.4 seconds, "[1:02:05]" for 3725.
QString exportTimestamp(double seconds);
// The elapsed time a session window's header shows: "01:02:05" for 3725.9 seconds; hours
// are never capped ("100:00:00").
QString elapsedClockText(double seconds);
// `prefix` + the moment formatted "yyyy-MM-dd_HHmm" + ".txt" ("meeting_2025-03-07_0905.txt").
QString exportFileName(const QString& prefix, const QDateTime& moment);
// Writes `text` atomically; throws std::runtime_error with the reason when it cannot.
void writeExportFile(const QString& path, const QString& text);

// Asks where to write: calls `chosen` later with the path, or with nothing when cancelled.
using ExportFileChooser =
    std::function<void(QWidget* parent, const QString& suggestedName, std::function<void(std::optional<QString>)> chosen)>;
// The settings key of the folder the last export went to.
inline constexpr const char* kLastExportFolderKey = "lastExportFolder";
// The folder the save dialog opens in: the last export's folder while it exists, else the
// user's Documents folder (XDG user dirs: XDG_DOCUMENTS_DIR) while it exists, else home.
// Never the process's working folder.
QString exportStartFolder(const std::optional<QString>& lastExportFolder);
// A non-modal save dialog of the toolkit, limited to plain text, opening in
// exportStartFolder; the chosen file's folder is kept in `settings` for the next export.
ExportFileChooser defaultExportFileChooser(std::shared_ptr<SettingsStore> settings);

}  // namespace velory::app
