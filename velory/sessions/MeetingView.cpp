/*
 * Lays out the meeting window and redraws it from the controller's state. Clicks call controller
 * actions, the controller answers with its changed signal, and render reads everything again. The
 * status row and the list are rebuilt only when a text key of their content differs from the last
 * one, so frequent signals stay cheap. Colours baked into long-lived widgets are renewed by the
 * closures in recolor_, run on a palette change. A close of the window is put to the controller
 * through heldClose_ and let go by closeReady.
 */
#include "velory/sessions/MeetingView.h"

#include "velory/app/AppServices.h"
#include "velory/app/AppState.h"
#include "velory/sessions/BarBackground.h"
#include "velory/ui/DesignTokens.h"
#include "velory/sessions/HeldClose.h"
#include "velory/sessions/LiveEnginePicker.h"
#include "velory/translation/LiveTranslationService.h"
#include "velory/sessions/MeetingControlBar.h"
#include "velory/sessions/MeetingSegmentRow.h"
#include "velory/sessions/SessionViewPieces.h"
#include "velory/sessions/SessionWidgets.h"
#include "velory/ui/SymbolImage.h"
#include "velory/ui/TokenDialog.h"
#include "velory/translation/TranslationErrorBanner.h"
#include "velory/translation/TranslationPicker.h"
#include "velory/translation/TranslationSessionBridge.h"
#include "velory/ui/ZemHairline.h"

#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace velory::app {

namespace {

using Kind = SessionStateData::Kind;
using Channel = DualAudioCapture::Channel;

constexpr double kLabelTracking = 0.8;
constexpr double kContentOpacity = 0.6;
constexpr double kErrorRowOpacity = 0.08;

QFont trackedLabelFont() {
    QFont font = tokens::monoLabel();
    font.setLetterSpacing(QFont::AbsoluteSpacing, kLabelTracking);
    return font;
}

}  // namespace

// Supplies only the desktop ports; the constructor below does all the work, so both ways give the
// same window.
MeetingView::MeetingView(AppState& appState, QWidget* parent)
    : MeetingView(appState, MeetingController::Ports::defaults(appState.services()), parent) {}

// The controller is made in the initializer list because heldClose_, build() and the connections
// all refer to it.
MeetingView::MeetingView(AppState& appState, MeetingController::Ports ports, QWidget* parent)
    : QWidget(parent), controller_(std::make_unique<MeetingController>(appState, std::move(ports))) {
    setMinimumSize(520, 440);
    heldClose_ = new HeldClose([this] { return controller_->holdClose(); }, [] {}, this);
    build();
    connect(controller_.get(), &MeetingController::changed, this, &MeetingView::render);
    connect(controller_.get(), &MeetingController::consentRequested, this, &MeetingView::showConsent);
    connect(controller_.get(), &MeetingController::closeReady, heldClose_, &HeldClose::release);
    // Nothing has emitted changed yet, so this first call brings the new widgets in line with the
    // controller's initial state.
    render();
}

// Members are destroyed after this body, and the remaining child widgets only after that, in the
// QWidget destructor. Left to their parent, the picker and banner would outlive the service they
// use. Deleting a null pointer does nothing, which covers a window built without translation
// parts.
MeetingView::~MeetingView() {
    // They hold the controller's translation service, which goes with the controller below.
    delete translationPicker_;
    delete banner_;
    delete bridge_;
}

// The content alone has a stretch factor, so it takes the extra height while the header and
// control bar keep theirs. The pieces are created before the first render, which uses them without
// checks.
void MeetingView::build() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(buildContent(), 1);
    controlBar_ = new MeetingControlBar(this);
    column->addWidget(controlBar_);

    MeetingController& c = *controller_;
    connect(controlBar_, &MeetingControlBar::startClicked, &c, &MeetingController::requestStart);
    connect(controlBar_, &MeetingControlBar::stopClicked, &c, &MeetingController::stopMeeting);
    connect(controlBar_, &MeetingControlBar::pauseClicked, &c, &MeetingController::pauseMeeting);
    connect(controlBar_, &MeetingControlBar::resumeClicked, &c, &MeetingController::resumeMeeting);
    connect(controlBar_, &MeetingControlBar::finishNowClicked, &c, &MeetingController::finishNow);
    connect(controlBar_, &MeetingControlBar::correctAndSaveClicked, &c, &MeetingController::correctAndSave);
    // Goes through a lambda, unlike the others, because the save dialog needs this view as its
    // parent.
    connect(controlBar_, &MeetingControlBar::exportClicked, this, [this] { controller_->exportText(this); });
}

BarFrame* MeetingView::buildHeader() {
    header_ = new BarFrame(BarFrame::Edge::bottom, this);
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(BarFrame::barInsets());
    row->setSpacing(8);
    auto* title = makeTokenLabel(qtTrId("meeting.title"), tokens::monoSubheadline(), tokens::inkPrimary(), header_);
    title->setObjectName(QStringLiteral("meetingTitle"));
    // The closure keeps a raw pointer to the label, so a widget registered in recolor_ must live
    // as long as the view. Widgets that are rebuilt, such as list rows, must not be added here.
    recolor_.push_back([this, title] { tokens::applyTextColor(*title, tokens::inkPrimary(), palette()); });
    row->addWidget(title);
    row->addStretch(1);

    picker_ = makeLiveEnginePicker(*controller_, header_);
    row->addWidget(picker_);

    const SessionTranslationParts translation = makeSessionTranslationParts(*controller_, header_, this);
    translationPicker_ = translation.picker;
    bridge_ = translation.bridge;
    if (translationPicker_) row->addWidget(translationPicker_);

    status_ = new QWidget(header_);
    // Stays empty until renderStatus fills it. That method casts this layout to QHBoxLayout
    // unchecked, so the two types must be changed together.
    auto* statusRow = new QHBoxLayout(status_);
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(4);
    row->addWidget(status_);
    return header_;
}

// The empty state and the list take the same place in the column, each with stretch 1; render
// shows exactly one of them at a time.
QWidget* MeetingView::buildContent() {
    auto* content = new TintedBackground(tokens::surface(), kContentOpacity, this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    emptyState_ = new QWidget(content);
    auto* empty = new QVBoxLayout(emptyState_);
    empty->setSpacing(16);
    empty->addStretch(1);
    auto* symbol = makeSymbolLabel(QStringLiteral("waveform"), 32, tokens::hairline(), emptyState_);
    symbol->setObjectName(QStringLiteral("emptySymbol"));
    empty->addWidget(symbol, 0, Qt::AlignHCenter);
    // The colour is part of the pixmap, so a new palette needs a newly drawn image rather than a
    // text colour.
    recolor_.push_back([this, symbol] {
        symbol->setPixmap(SymbolImage::render(QStringLiteral("waveform"), symbol->size(),
                                              tokens::hairline().resolve(palette()), devicePixelRatioF()));
    });
    auto* emptyText = makeTokenLabel(qtTrId("meeting.empty_state"), tokens::monoBody(), tokens::inkTertiary(), emptyState_);
    emptyText->setAlignment(Qt::AlignHCenter);
    emptyText->setWordWrap(true);
    empty->addWidget(emptyText);
    recolor_.push_back([this, emptyText] { tokens::applyTextColor(*emptyText, tokens::inkTertiary(), palette()); });
    empty->addStretch(1);
    column->addWidget(emptyState_, 1);

    list_ = new QScrollArea(content);
    // The body follows the width of the viewport, so long texts wrap; with the horizontal scroll
    // bar off, there would be no bar to reach text beyond the edge.
    list_->setWidgetResizable(true);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->viewport()->setAutoFillBackground(false);
    listBody_ = new QWidget(list_);
    listBody_->setAutoFillBackground(false);
    listLayout_ = new QVBoxLayout(listBody_);
    listLayout_->setContentsMargins(0, 8, 0, 8);
    listLayout_->setSpacing(0);
    // The body gets its layout before this call, as QScrollArea requires; rows added to the layout
    // later then resize the body.
    list_->setWidget(listBody_);
    column->addWidget(list_, 1);

    errorRow_ = new TintedBackground(tokens::danger(), kErrorRowOpacity, content);
    auto* errorLine = new QHBoxLayout(errorRow_);
    errorLine->setContentsMargins(16, 4, 16, 4);
    errorLine->setSpacing(4);
    auto* warning = makeSymbolLabel(QStringLiteral("exclamationmark.triangle.fill"), 11, tokens::danger(), errorRow_);
    errorLine->addWidget(warning);
    errorText_ = makeTokenLabel(QString(), tokens::monoCaption(), tokens::danger(), errorRow_);
    errorText_->setWordWrap(true);
    // Caps the message at two caption lines plus two pixels: with a line spacing of 15 that is 32.
    // A longer error cannot push the list away.
    errorText_->setMaximumHeight(QFontMetrics(tokens::monoCaption()).lineSpacing() * 2 + 2);
    errorLine->addWidget(errorText_, 1);
    auto* close = new QPushButton(errorRow_);
    close->setFlat(true);
    close->setIcon(SymbolImage::icon(QStringLiteral("xmark"), tokens::inkTertiary().resolve(palette())));
    close->setIconSize(QSize(10, 10));
    close->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 2px; }"));
    connect(close, &QPushButton::clicked, controller_.get(), &MeetingController::dismissError);
    recolor_.push_back([this, warning, close] {
        warning->setPixmap(SymbolImage::render(QStringLiteral("exclamationmark.triangle.fill"), warning->size(),
                                               tokens::danger().resolve(palette()), devicePixelRatioF()));
        tokens::applyTextColor(*errorText_, tokens::danger(), palette());
        close->setIcon(SymbolImage::icon(QStringLiteral("xmark"), tokens::inkTertiary().resolve(palette())));
    });
    errorLine->addWidget(close);
    column->addWidget(errorRow_);

    banner_ = makeSessionTranslationBanner(*controller_, content);
    if (banner_) column->addWidget(banner_);
    return content;
}

// The enclosing window is looked up here, not in the constructor, since the view may be placed
// into its window only afterwards. This runs on each show, so the engine options are refreshed
// then too.
void MeetingView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    heldClose_->watch(window());
    controller_->headerShown();
}

void MeetingView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        for (const auto& recolor : recolor_) recolor();
        // The keys describe content, not colours. Without clearing them, render would find them
        // unchanged and keep status labels and list entries in the old colours.
        statusKey_.clear();
        listKey_.clear();
        render();
    }
}

// Reads the whole state on each call and keeps no record of what changed, so it can be called at
// any time after build().
void MeetingView::render() {
    const MeetingController& c = *controller_;
    const AppState& state = c.appState();
    const bool idle = c.meetingState().kind == Kind::idle;

    picker_->setVisible(idle);
    picker_->update({c.engineOptions(), state.meetingEngine(), state.appleSupportedLocaleIDs(),
                     state.appleSpeechLocaleID(), state.liveWhisperLanguage()});
    if (translationPicker_) translationPicker_->setSourceCode(c.translationSourceCode());
    renderStatus();

    // Being idle counts too: a meeting that has just started has no rows yet, but needs the list
    // for its volatile texts and transcribing indicator.
    const bool empty = c.segments().empty() && idle;
    emptyState_->setVisible(empty);
    list_->setVisible(!empty);
    renderList();

    errorRow_->setVisible(c.errorMessage().has_value());
    errorText_->setText(c.errorMessage().value_or(QString()));

    controlBar_->update({c.meetingState(), c.canCorrect(), c.isCorrecting(), c.stopRemaining()});
}

void MeetingView::renderStatus() {
    const MeetingController& c = *controller_;
    const Kind kind = c.meetingState().kind;
    const QString elapsed = MeetingController::formatElapsed(c.elapsed());
    // A lost sound server replaces the status only while recording; a paused meeting keeps its
    // paused label and clock.
    const bool lost = kind == Kind::recording && c.isAudioLost();
    // The clock text has whole seconds, so updates at 3725.2 and 3725.9 seconds both give
    // "01:02:05" and the second rebuilds nothing. While audio is lost, "L" stands in for the
    // clock, so a changing time does not matter.
    const QString key = QString::number(int(kind)) + (lost ? QStringLiteral("L") : elapsed);
    if (key == statusKey_) return;
    statusKey_ = key;

    auto* row = static_cast<QHBoxLayout*>(status_->layout());
    // takeAt hands over the layout item but not its widget, which still belongs to status_. Both
    // must be released, or old labels would pile up under the new ones.
    while (QLayoutItem* item = row->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();  // gone at once, freed on the next turn
            widget->deleteLater();
        }
        delete item;
    }
    QFont digits = tokens::monoLabel();
    digits.setStyleHint(QFont::Monospace);
    if (lost) {
        // Nothing records while the sound server is away: no REC and no running clock.
        row->addWidget(makeSymbolLabel(QStringLiteral("exclamationmark.triangle.fill"), 10, tokens::danger(), status_));
        QLabel* text = makeTokenLabel(qtTrId("session.audio_lost"), tokens::monoLabel(), tokens::danger(), status_);
        text->setObjectName(QStringLiteral("audioLostStatus"));
        text->setAccessibleName(text->text());
        row->addWidget(text);
    } else if (kind == Kind::recording) {
        auto* dot = new QLabel(status_);
        // At a pixel ratio of 2 the pixmap is 16 by 16 device pixels, but once the ratio is set
        // the painter still draws in 8 by 8 logical units.
        QPixmap circle(8 * devicePixelRatio(), 8 * devicePixelRatio());
        circle.setDevicePixelRatio(devicePixelRatio());
        circle.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the pixmap is handed to the label.
            QPainter painter(&circle);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(tokens::danger().resolve(palette()));
            painter.drawEllipse(QRectF(0, 0, 8, 8));
        }
        dot->setPixmap(circle);
        row->addWidget(dot);
        row->addWidget(makeTokenLabel(qtTrId("meeting.recording_indicator"), trackedLabelFont(), tokens::danger(), status_));
        row->addWidget(makeTokenLabel(elapsed, digits, tokens::inkSecondary(), status_));
    } else if (kind == Kind::paused) {
        row->addWidget(makeSymbolLabel(QStringLiteral("pause.fill"), 8, tokens::inkTertiary(), status_));
        row->addWidget(makeTokenLabel(qtTrId("meeting.paused"), tokens::monoLabel(), tokens::inkTertiary(), status_));
        row->addWidget(makeTokenLabel(elapsed, digits, tokens::inkTertiary(), status_));
    }
    // Qt leaves a child hidden when it is created under a parent already on screen, so the new
    // labels need this step.
    showNewChildren(*status_);
    // In the other states, such as preparing or stopping, no branch above added anything, so the
    // row is hidden.
    status_->setVisible(kind == Kind::recording || kind == Kind::paused);
}

// Returns only the finished segments in list order. Dividers, volatile entries and the indicator
// fail the cast, and the trailing stretch has no widget, which gives null as well.
std::vector<QWidget*> MeetingView::rowWidgets() const {
    std::vector<QWidget*> rows;
    for (int i = 0; i < listLayout_->count(); ++i)
        if (auto* row = qobject_cast<MeetingSegmentRow*>(listLayout_->itemAt(i)->widget())) rows.push_back(row);
    return rows;
}

void MeetingView::renderList() {
    const MeetingController& c = *controller_;
    // The key of what the list shows: rebuilt only when it changes, not on every tick.
    QString key;
    for (const DisplaySegment& row : c.segments()) {
        // The id stands for the speaker and the offsets, which are not in the key: a replaced row
        // has a new id and is redrawn even with the same text. A row edited in place would show
        // only a change of text.
        key += QString::fromStdString(row.id.uuidString()) + row.text;
        // A translation can arrive after its row was drawn, so its text has to change the key as
        // well.
        if (auto translated = c.translationFor(row)) key += *translated;
    }
    for (const auto& [channel, text] : c.volatileTexts()) key += QString::number(int(channel)) + text;
    key += c.showsTranscribingIndicator() ? QStringLiteral("T") : QStringLiteral("-");
    if (key == listKey_) return;
    listKey_ = key;

    // Empties the layout completely, including the trailing stretch, which is added again below.
    while (QLayoutItem* item = listLayout_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();  // gone at once, freed on the next turn
            widget->deleteLater();
        }
        delete item;
    }
    const std::vector<DisplaySegment>& segments = c.segments();
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const DisplaySegment& row = segments[i];
        listLayout_->addWidget(new MeetingSegmentRow(
            {row.channel, row.speakerLabel, row.startOffset, row.text, c.translationFor(row)}, listBody_));
        // Dividers go between rows only: three segments get two, and the last has none under it.
        if (i + 1 < segments.size()) {
            auto* divider = new QWidget(listBody_);
            auto* inset = new QHBoxLayout(divider);
            inset->setContentsMargins(16, 0, 16, 0);
            inset->addWidget(new ZemHairline(divider));
            listLayout_->addWidget(divider);
        }
    }
    bool hasVolatile = false;
    // A fixed order keeps the microphone's text above the system audio's, whichever changed last.
    // An empty text gets no entry and does not cause scrolling.
    for (Channel channel : {Channel::microphone, Channel::systemAudio}) {
        const auto found = c.volatileTexts().find(channel);
        if (found == c.volatileTexts().end() || found->second.isEmpty()) continue;
        hasVolatile = true;
        auto* entry = new QWidget(listBody_);
        entry->setObjectName(channel == Channel::microphone ? QStringLiteral("volatile-mic")
                                                            : QStringLiteral("volatile-system"));
        auto* column = new QVBoxLayout(entry);
        column->setContentsMargins(16, 8, 16, 8);
        column->setSpacing(4);
        const QString name = channel == Channel::microphone ? qtTrId("meeting.speaker_you") : qtTrId("meeting.speaker_remote");
        column->addWidget(makeTokenLabel(name.toUpper(), trackedLabelFont(), tokens::inkTertiary(), entry));
        QFont italic = tokens::monoBody();
        italic.setItalic(true);
        auto* text = makeTokenLabel(found->second, italic, tokens::inkTertiary(), entry);
        text->setWordWrap(true);
        column->addWidget(text);
        listLayout_->addWidget(entry);
    }
    if (c.showsTranscribingIndicator()) {
        auto* indicator = new QWidget(listBody_);
        indicator->setObjectName(QStringLiteral("transcribing-indicator"));
        auto* line = new QHBoxLayout(indicator);
        line->setContentsMargins(0, 16, 0, 16);
        line->addStretch(1);
        line->addWidget(makeSmallProgress(indicator));
        line->addWidget(makeProgressText(qtTrId("meeting.transcribing"), indicator));
        line->addStretch(1);
        listLayout_->addWidget(indicator);
    }
    // Takes up the spare height, so a short list stays at the top instead of spreading out.
    listLayout_->addStretch(1);
    showNewChildren(*listBody_);

    // True for any change of the count that leaves rows, so going from 5 to 3 counts as well. New
    // texts for the same number of rows, as after a correction, leave the reader's scroll position
    // alone.
    const bool grew = segments.size() != shownSegmentCount_ && !segments.empty();
    shownSegmentCount_ = segments.size();
    // Waits for the next turn of the event loop, since the scroll bar's maximum does not yet
    // include the new rows. With list_ as context, the call is dropped if the list is destroyed
    // first.
    if (grew || hasVolatile)
        QTimer::singleShot(0, list_, [list = list_] { list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum()); });
}

void MeetingView::showConsent() {
    // One notice at a time: a repeated request leaves the open one in place.
    if (consent_) return;
    consent_ = new QMessageBox(QMessageBox::NoIcon, qtTrId("meeting.consent_title"), qtTrId("meeting.consent_message"),
                               QMessageBox::NoButton, this);
    consent_->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* confirm = consent_->addButton(qtTrId("meeting.consent_confirm"), QMessageBox::AcceptRole);
    consent_->addButton(qtTrId("common.cancel"), QMessageBox::RejectRole);
    applyDialogTokens(*consent_);
    // finished also arrives when the box is dismissed without a button click, so anything but the
    // confirm button counts as a cancel. consent_ is cleared before the controller is called, so a
    // new request from there could open a fresh notice.
    connect(consent_, &QMessageBox::finished, this, [this, confirm](int) {
        const bool confirmed = consent_ && consent_->clickedButton() == confirm;
        consent_ = nullptr;
        if (confirmed)
            controller_->confirmConsent();
        else
            controller_->cancelConsent();
    });
    // open() returns at once; the answer comes later through finished, and the event loop keeps
    // running meanwhile.
    consent_->open();
}

}  // namespace velory::app
