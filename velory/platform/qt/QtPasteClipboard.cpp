#include "velory/platform/qt/QtPasteClipboard.h"

#include <QClipboard>

namespace velory::app::qt {

PasteClipboard::Snapshot QtPasteClipboard::snapshot() {
    Snapshot snapshot;
    const QMimeData* data = clipboard_->mimeData();
    if (data == nullptr) return snapshot;
    for (const QString& format : data->formats()) {
        QByteArray bytes = data->data(format);
        if (bytes.isEmpty()) continue;
        bool replaced = false;
        for (auto& [known, value] : snapshot)
            if (known == format) {
                value = bytes;
                replaced = true;
            }
        if (!replaced) snapshot.emplace_back(format, std::move(bytes));
    }
    return snapshot;
}

void QtPasteClipboard::writeText(const QString& text) {
    auto* data = new QMimeData;
    data->setText(text);
    clipboard_->setMimeData(data);  // the clipboard owns it
    written_ = const_cast<QMimeData*>(clipboard_->mimeData());
}

bool QtPasteClipboard::holdsWrittenText() {
    // Any other writer, in this process or another client, replaces (and so deletes) the
    // data written, or takes the ownership away.
    return written_ && clipboard_->ownsClipboard() && clipboard_->mimeData() == written_.data();
}

void QtPasteClipboard::restore(const Snapshot& snapshot) {
    if (snapshot.empty()) return;
    auto* data = new QMimeData;
    for (const auto& [format, bytes] : snapshot) data->setData(format, bytes);
    clipboard_->setMimeData(data);  // every format in one call
}

}  // namespace velory::app::qt
