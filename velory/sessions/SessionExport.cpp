/*
 * Turns a session's blocks into text, writes that text to disk and asks the user for the path. The
 * formatting functions depend on nothing but their arguments, while the chooser also reads and
 * updates the last export folder in the settings. Choosing and writing are separate: the chooser
 * hands a path to its callback and does not touch the file itself.
 */
#include "velory/sessions/SessionExport.h"

#include "VeloryCore/support/SettingsStore.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace velory::app {

QString exportTimestamp(double seconds) {
    // NaN, infinite, zero and negative offsets become 0. The cap is applied before the cast
    // because converting a double that does not fit the integer type is undefined. The cast drops
    // the fraction, so 75.4 counts as 75.
    const long long s = std::isfinite(seconds) && seconds > 0
                            ? static_cast<long long>(std::min(seconds, double(std::numeric_limits<int>::max())))
                            : 0;
    // 3599 still gives "[59:59]"; 3600 is the first to give "[1:00:00]".
    if (s < 3600)
        return QStringLiteral("[%1:%2]").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("[%1:%2:%3]")
        .arg(s / 3600)
        .arg((s % 3600) / 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString elapsedClockText(double seconds) {
    // Half the maximum still fits after rounding to double; the full maximum would round up to
    // 2^63, one more than long long holds.
    const long long s = std::isfinite(seconds) && seconds > 0
                            ? static_cast<long long>(std::min(seconds, double(std::numeric_limits<long long>::max() / 2)))
                            : 0;
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg((s % 3600) / 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString sessionExportText(const std::vector<ExportBlock>& blocks) {
    QString text;
    for (const ExportBlock& block : blocks)
        text += exportTimestamp(block.startOffset) + QLatin1Char(' ') + block.speaker + QStringLiteral(": ") +
                block.text + QStringLiteral("\n\n");
    return text;
}

QString exportFileName(const QString& prefix, const QDateTime& moment) {
    // Minutes are the finest part, so two exports within one minute suggest the same name.
    return prefix + moment.toString(QStringLiteral("yyyy-MM-dd_HHmm")) + QStringLiteral(".txt");
}

void writeExportFile(const QString& path, const QString& text) {
    // QSaveFile writes to a temporary file and replaces the target at commit(), so an existing
    // file keeps its old content if anything before that fails.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error(file.errorString().toStdString());
    // The checks below compare UTF-8 bytes, not characters; flush() comes before size() so that
    // buffered data is counted.
    const QByteArray bytes = text.toUtf8();
    // A write the file size limit cuts short can still be reported as whole; the size on
    // disk is what counts.
    if (file.write(bytes) != bytes.size() || !file.flush() || file.size() != bytes.size()) {
        // Read before cancelWriting(), while the error is still that of the write. The fixed text
        // covers a short file for which Qt reports no error.
        const QString reason = file.error() != QFileDevice::NoError ? file.errorString() : QStringLiteral("The file was cut short.");
        file.cancelWriting();
        throw std::runtime_error(reason.toStdString());
    }
    if (!file.commit()) throw std::runtime_error(file.errorString().toStdString());
}

QString exportStartFolder(const std::optional<QString>& lastExportFolder) {
    // A remembered folder that was deleted or unmounted since falls through to the next choice.
    if (lastExportFolder && !lastExportFolder->isEmpty() && QFileInfo(*lastExportFolder).isDir()) return *lastExportFolder;
    // Qt reads the XDG user-dirs file here; without an entry it names ~/Documents.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir()) return documents;
    return QDir::homePath();
}

ExportFileChooser defaultExportFileChooser(std::shared_ptr<SettingsStore> settings) {
    return [settings](QWidget* parent, const QString& suggestedName, std::function<void(std::optional<QString>)> chosen) {
        std::optional<QString> lastFolder;
        if (const auto stored = settings->value(kLastExportFolderKey)) {
            // A stored value of another type counts as no remembered folder.
            if (const auto* text = std::get_if<std::string>(&*stored)) lastFolder = QString::fromStdString(*text);
        }
        auto* dialog = new QFileDialog(parent);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setNameFilter(qtTrId("export.plain_text_filter"));
        dialog->setDefaultSuffix(QStringLiteral("txt"));
        dialog->setDirectory(exportStartFolder(lastFolder));
        dialog->selectFile(suggestedName);
        // A free-standing dialog: the window stays usable while it is open.
        dialog->setWindowModality(Qt::NonModal);
        // Shared by the two handlers below: once a path has been passed on, closing the dialog
        // does not report a cancel as well.
        auto answered = std::make_shared<bool>(false);
        QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [settings, chosen, answered](const QString& path) {
            *answered = true;
            // Stores the containing folder, "/data/notes" for "/data/notes/a.txt", before the
            // callback runs, so it is kept even if writing the file then fails.
            settings->setValue(kLastExportFolderKey, QFileInfo(path).absolutePath().toStdString());
            chosen(path);
        });
        QObject::connect(dialog, &QFileDialog::finished, dialog, [chosen, answered](int) {
            if (!*answered) chosen(std::nullopt);
        });
        dialog->show();
    };
}

}  // namespace velory::app
