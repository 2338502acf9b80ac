/*
 * Turns the state of a session into an ordered list of items and builds the matching row of
 * buttons, texts and indicators. update() computes the list and compares it with the one on show;
 * only a difference reaches rebuild(), which empties the layout and asks makeItem() for new
 * widgets. Palette and language changes go straight to rebuild() with the list as it stands.
 * Clicks leave as the bar's own signals, so no session is touched here.
 */
#include "velory/sessions/MeetingControlBar.h"

#include "velory/ui/DesignTokens.h"
#include "velory/sessions/SessionWidgets.h"
#include "velory/app/Translations.h"
#include "velory/ui/ZemFilledButtonStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace velory::app {

namespace {

using Kind = SessionStateData::Kind;

constexpr int kSpacing = 16;

}  // namespace

// A pure function of its inputs. Paused with canCorrect set and no correction running gives stop,
// resume, flexibleSpace, correctAndSave, exportText.
std::vector<ControlBarItem> controlBarItems(const ControlBarInputs& inputs) {
    using K = ControlBarItemKind;
    std::vector<ControlBarItem> items;
    switch (inputs.state.kind) {
    case Kind::idle:
    case Kind::error: items.push_back({K::start}); break;
    case Kind::preparing:
        items.push_back({K::progress});
        items.push_back({K::preparingText});
        break;
    case Kind::recording:
        items.push_back({K::stop});
        items.push_back({K::pause});
        break;
    case Kind::paused:
        items.push_back({K::stop});
        items.push_back({K::resume});
        break;
    case Kind::stopping:
        items.push_back({K::progress});
        // The optional is tested before it is read. No count, 0 or a negative one gives the plain
        // text; a count of 3 gives the remaining text with 3 and the button to finish now.
        if (!inputs.stoppingRemaining || *inputs.stoppingRemaining < 1) {
            items.push_back({K::stoppingText});
        } else {
            items.push_back({K::remainingText, *inputs.stoppingRemaining});
            items.push_back({K::finishNow});
        }
        break;
    }
    // Pushed in every state, so the state group keeps to the left even when nothing follows the
    // space.
    items.push_back({K::flexibleSpace});
    // Tested before the state, so a running correction takes the place of both action buttons,
    // also when idle or paused.
    if (inputs.isCorrecting) {
        items.push_back({K::progress});
        items.push_back({K::correctingText});
    } else if (inputs.state.kind == Kind::idle || inputs.state.kind == Kind::paused) {
        // canCorrect governs this button alone; export is offered in both states without it.
        if (inputs.canCorrect) items.push_back({K::correctAndSave});
        items.push_back({K::exportText});
    }
    return items;
}

MeetingControlBar::MeetingControlBar(QWidget* parent) : BarFrame(Edge::top, parent), layout_(new QHBoxLayout(this)) {
    layout_->setContentsMargins(barInsets());
    layout_->setSpacing(kSpacing);
    setMinimumHeight(48);
    // items_ is still empty and a computed list holds at least the flexible space, so this first
    // call differs and builds the row.
    update(ControlBarInputs{});
}

void MeetingControlBar::update(const ControlBarInputs& inputs) {
    // The same items keep their widgets. The inputs change with every tick of a recording's
    // clock, and a button made anew between a person's press and release (hidden, replaced)
    // loses the click: a Stop pressed as the second turned went unheard.
    std::vector<ControlBarItem> items = controlBarItems(inputs);
    // The elapsed time is part of the inputs but of no item, so a clock tick yields an equal list
    // and stops here.
    if (items == items_) return;
    items_ = std::move(items);
    rebuild();
}

// Returns the first match in row order. The flexible space has no widget and gives null. The
// pointer is good only until the next rebuild().
QWidget* MeetingControlBar::widgetFor(ControlBarItemKind kind) const {
    for (const auto& [itemKind, widget] : widgets_)
        if (itemKind == kind) return widget;
    return nullptr;
}

void MeetingControlBar::changeEvent(QEvent* event) {
    BarFrame::changeEvent(event);
    // Texts and colours are fixed when a widget is made, so it has to be made again. update()
    // would not do it, because the items are the same.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::LanguageChange) rebuild();
}

void MeetingControlBar::rebuild() {
    // takeAt() hands over the layout item, not its widget, so the two are freed separately. A
    // stretch has no widget, and null ends the loop.
    while (QLayoutItem* item = layout_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();  // gone at once, freed on the next turn
            // A click can lead through a signal to update() and back here, so the button may still
            // be sending that signal; deleting it at once would pull it from under its own call.
            widget->deleteLater();
        }
        delete item;
    }
    // Cleared before the refill, so that widgetFor() cannot return a hidden widget that is waiting
    // to be freed.
    widgets_.clear();
    for (const ControlBarItem& item : items_) {
        if (item.kind == ControlBarItemKind::flexibleSpace) {
            layout_->addStretch(1);
            continue;
        }
        QWidget* widget = makeItem(item);
        layout_->addWidget(widget, 0, Qt::AlignVCenter);
        widget->show();  // at once, not on the layout's next turn
        widgets_.emplace_back(item.kind, widget);
    }
}

QWidget* MeetingControlBar::makeItem(const ControlBarItem& item) {
    using K = ControlBarItemKind;
    const QPalette& look = palette();
    switch (item.kind) {
    case K::start: {
        // The colour is resolved against the present palette, one reason why a palette change
        // rebuilds the row.
        auto* button = new ZemFilledButton(qtTrId("meeting.start"), ZemFilledButtonStyle{tokens::danger().resolve(look)}, this);
        connect(button, &QAbstractButton::clicked, this, &MeetingControlBar::startClicked);
        return button;
    }
    case K::stop:
    case K::pause:
    case K::resume:
    case K::finishNow:
    case K::correctAndSave:
    case K::exportText: {
        // The bar's buttons: symbol, text, look and the signal a tap sends.
        struct Button {
            const char* symbol;
            QString text;
            SessionButtonLook look;
            void (MeetingControlBar::*tapped)();
        };
        const Button button = [&]() -> Button {
            switch (item.kind) {
            case K::stop:
                return {"stop.fill", qtTrId("meeting.stop"), SessionButtonLook::prominent(tokens::inkSecondary()),
                        &MeetingControlBar::stopClicked};
            case K::pause: return {"pause.fill", qtTrId("meeting.pause"), SessionButtonLook::bordered(), &MeetingControlBar::pauseClicked};
            case K::resume:
                return {"play.fill", qtTrId("meeting.resume"), SessionButtonLook::prominent(tokens::accent()),
                        &MeetingControlBar::resumeClicked};
            case K::finishNow:
                return {"", qtTrId("meeting.finish_now"), SessionButtonLook::bordered(true), &MeetingControlBar::finishNowClicked};
            case K::correctAndSave:
                return {"wand.and.stars", qtTrId("correction.correct_and_save"), SessionButtonLook::bordered(),
                        &MeetingControlBar::correctAndSaveClicked};
            default: break;
            }
            // The outer case lets six kinds in and five return above, so what arrives here is
            // exportText.
            return {"square.and.arrow.up", qtTrId("meeting.export"), SessionButtonLook::bordered(), &MeetingControlBar::exportClicked};
        }();
        QPushButton* widget = makeSessionButton(QString::fromLatin1(button.symbol), button.text, button.look, this);
        // Connects signal to signal through the member pointer picked above, with no slot between.
        connect(widget, &QAbstractButton::clicked, this, button.tapped);
        return widget;
    }
    case K::progress: return makeSmallProgress(this);
    case K::preparingText: return makeProgressText(qtTrId("meeting.preparing"), this);
    case K::stoppingText: return makeProgressText(qtTrId("meeting.stopping"), this);
    case K::remainingText:
        return makeProgressText(qtTrId("meeting.stopping_remaining %lld", pluralCount(item.count)), this);
    case K::correctingText: return makeProgressText(qtTrId("correction.correcting"), this);
    case K::flexibleSpace: break;
    }
    // rebuild() handles the flexible space itself; the empty widget keeps the result non-null for
    // a caller that shows it unchecked.
    return new QWidget(this);
}

}  // namespace velory::app
