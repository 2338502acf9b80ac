// QtPasteClipboard: the paste service's clipboard through Qt's own (the X11 selection, or
// the offscreen clipboard of the tests). GUI thread; the clipboard is the application's.
#pragma once

#include "velory/platform/PasteClipboard.h"

#include <QMimeData>
#include <QPointer>

class QClipboard;

namespace velory::app::qt {

class QtPasteClipboard final : public PasteClipboard {
public:
    explicit QtPasteClipboard(QClipboard* clipboard) : clipboard_(clipboard) {}

    Snapshot snapshot() override;
    void writeText(const QString& text) override;
    bool holdsWrittenText() override;
    void restore(const Snapshot& snapshot) override;

private:
    QClipboard* clipboard_;
    QPointer<QMimeData> written_;
};

}  // namespace velory::app::qt
