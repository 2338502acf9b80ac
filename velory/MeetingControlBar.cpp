#include "velory/MeetingControlBar.h"

#include "velory/DesignTokens.h"
#include "velory/SessionWidgets.h"
#include "velory/ZemFilledButtonStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace velory::app {

namespace {

using Kind = SessionStateData::Kind;

constexpr int kSpacing = 16;

}  // namespace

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
        if (!inputs.stoppingRemaining || *inputs.stoppingRemaining < 1) {
            items.push_back({K::stoppingText});
        } else {
            items.push_back({K::remainingText, *inputs.stoppingRemaining});
            items.push_back({K::finishNow});
        }
        break;
    }
    items.push_back({K::flexibleSpace});
    if (inputs.isCorrecting) {
        items.push_back({K::progress});
        items.push_back({K::correctingText});
    } else if (inputs.state.kind == Kind::idle || inputs.state.kind == Kind::paused) {
        if (inputs.canCorrect) items.push_back({K::correctAndSave});
        items.push_back({K::exportText});
    }
    return items;
}

MeetingControlBar::MeetingControlBar(QWidget* parent) : BarFrame(Edge::top, parent), layout_(new QHBoxLayout(this)) {
    layout_->setContentsMargins(barInsets());
    layout_->setSpacing(kSpacing);
    setMinimumHeight(48);
    update(ControlBarInputs{});
}

void MeetingControlBar::update(const ControlBarInputs& inputs) {
    if (inputs_ == inputs) return;
    inputs_ = inputs;
    rebuild();
}

QWidget* MeetingControlBar::widgetFor(ControlBarItemKind kind) const {
    for (const auto& [itemKind, widget] : widgets_)
        if (itemKind == kind) return widget;
    return nullptr;
}

void MeetingControlBar::changeEvent(QEvent* event) {
    BarFrame::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::LanguageChange) rebuild();
}

void MeetingControlBar::rebuild() {
    while (QLayoutItem* item = layout_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();  // gone at once, freed on the next turn
            widget->deleteLater();
        }
        delete item;
    }
    widgets_.clear();
    items_ = controlBarItems(inputs_.value_or(ControlBarInputs{}));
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
        auto* button = new ZemFilledButton(qtTrId("meeting.start"), ZemFilledButtonStyle{tokens::danger().resolve(look)}, this);
        connect(button, &QAbstractButton::clicked, this, &MeetingControlBar::startClicked);
        return button;
    }
    case K::stop: {
        auto* button = makeSessionButton(QStringLiteral("stop.fill"), qtTrId("meeting.stop"),
                                         SessionButtonLook::prominent(tokens::inkSecondary()), this);
        connect(button, &QAbstractButton::clicked, this, &MeetingControlBar::stopClicked);
        return button;
    }
    case K::pause: {
        auto* button = makeSessionButton(QStringLiteral("pause.fill"), qtTrId("meeting.pause"),
                                         SessionButtonLook::bordered(), this);
        connect(button, &QAbstractButton::clicked, this, &MeetingControlBar::pauseClicked);
        return button;
    }
    case K::resume: {
        auto* button = makeSessionButton(QStringLiteral("play.fill"), qtTrId("meeting.resume"),
                                         SessionButtonLook::prominent(tokens::accent()), this);
        connect(button, &QAbstractButton::clicked, this, &MeetingControlBar::resumeClicked);
        return button;
    }
    case K::finishNow: {
        auto* button = makeSessionButton(QString(), qtTrId("meeting.finish_now"), SessionButtonLook::bordered(true), this);
        connect(button, &QAbstractButton::clicked, this, &MeetingControlBar::finishNowClicked);
        return button;
    }
    case K::correctAndSave: {
        auto* button = makeSessionButton(QStringLiteral("wand.and.stars"), qtTrId("correction.correct_and_save"),
                                         SessionButtonLook::bordered(), this);
        connect(button, &QAbstractButton::clicked, this, &MeetingControlBar::correctAndSaveClicked);
        return button;
    }
    case K::exportText: {
        auto* button = makeSessionButton(QStringLiteral("square.and.arrow.up"), qtTrId("meeting.export"),
                                         SessionButtonLook::bordered(), this);
        connect(button, &QAbstractButton::clicked, this, &MeetingControlBar::exportClicked);
        return button;
    }
    case K::progress: return makeSmallProgress(this);
    case K::preparingText: return makeProgressText(qtTrId("meeting.preparing"), this);
    case K::stoppingText: return makeProgressText(qtTrId("meeting.stopping"), this);
    case K::remainingText: return makeProgressText(qtTrId("meeting.stopping_remaining %lld").replace(QStringLiteral("%lld"), QString::number(item.count)), this);
    case K::correctingText: return makeProgressText(qtTrId("correction.correcting"), this);
    case K::flexibleSpace: break;
    }
    return new QWidget(this);
}

}  // namespace velory::app
