/*
 * Lays out the monologue window as a header, a content area and a control bar, and keeps it in
 * step with MonologueController. Button signals go straight to the controller; its changed signal
 * comes back to render, which reads the current state afresh and pushes it into the widgets, so
 * the view keeps no session state of its own. Pixmaps with colours drawn into them are refreshed
 * through the callbacks in recolor_, which the build methods fill. The constructor therefore has
 * to build first, then recolour, then connect and render.
 */
#include "velory/sessions/MonologueView.h"

#include "velory/app/AppServices.h"
#include "velory/app/AppState.h"
#include "velory/sessions/BarBackground.h"
#include "velory/ui/DesignTokens.h"
#include "velory/sessions/HeldClose.h"
#include "velory/sessions/LiveEnginePicker.h"
#include "velory/translation/LiveTranslationService.h"
#include "velory/sessions/MeetingControlBar.h"
#include "velory/sessions/MonologueLiveList.h"
#include "velory/sessions/SessionViewPieces.h"
#include "velory/sessions/SessionWidgets.h"
#include "velory/ui/SymbolImage.h"
#include "velory/ui/TokenLabel.h"
#include "velory/translation/TranslationErrorBanner.h"
#include "velory/translation/TranslationPicker.h"
#include "velory/translation/TranslationSessionBridge.h"

#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velory::app {

namespace {

using Kind = SessionStateData::Kind;

constexpr double kMonologueContentOpacity = 0.6;
constexpr double kMonologueErrorRowOpacity = 0.9;
const QString kErrorSymbol = QStringLiteral("exclamationmark.triangle");
const QString kEmptySymbol = QStringLiteral("text.bubble");

// The pixmap is sized in device pixels but painted in logical ones: at a ratio of 2 it holds 16 by
// 16 pixels, and the painter still draws an 8 by 8 circle. The ratio must be set before the
// painter starts, and the transparent fill clears the undefined contents of a new pixmap.
QPixmap recordingDot(const QPalette& palette, qreal ratio) {
    QPixmap circle(QSize(8, 8) * ratio);
    circle.setDevicePixelRatio(ratio);
    circle.fill(Qt::transparent);
    QPainter painter(&circle);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tokens::danger().resolve(palette));
    painter.drawEllipse(QRectF(0, 0, 8, 8));
    return circle;
}

}  // namespace

MonologueView::MonologueView(AppState& appState, QWidget* parent)
    : MonologueView(appState, MonologueController::Ports::defaults(appState.services()), parent) {}

// The controller is created in the initializer list because the build methods already pass it to
// the pickers and connect buttons to it.
MonologueView::MonologueView(AppState& appState, MonologueController::Ports ports, QWidget* parent)
    : QWidget(parent), controller_(std::make_unique<MonologueController>(appState, std::move(ports))) {
    setMinimumSize(520, 440);
    // The lambda lets heldClose_ ask the controller about holding the close, and closeReady,
    // connected below, releases it.
    heldClose_ = new HeldClose([this] { return controller_->holdClose(); }, [] {}, this);
    build();
    // The recording dot and the error icon have no pixmap until this first pass.
    for (const auto& recolor : recolor_) recolor();
    // Connected after build, since render uses the widget pointers without checking that the
    // widgets have been made.
    connect(controller_.get(), &MonologueController::changed, this, &MonologueView::render);
    connect(controller_.get(), &MonologueController::closeReady, heldClose_, &HeldClose::release);
    // Shows the starting state without waiting for the first changed signal.
    render();
}

// Member destructors run before QWidget deletes its children, so without these deletes controller_
// would go first. Deleting a child also takes it off its parent's list, so it is not freed twice,
// and a picker or banner that was not made is null, which delete ignores.
MonologueView::~MonologueView() {
    // They hold the controller's translation service, which goes with the controller below.
    delete translationPicker_;
    delete banner_;
    delete bridge_;
}

void MonologueView::build() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    // The stretch of 1 gives the content the spare height; the header and the control bar keep
    // their own.
    column->addWidget(buildContent(), 1);
    controlBar_ = new MeetingControlBar(this);
    column->addWidget(controlBar_);

    MonologueController& c = *controller_;
    connect(controlBar_, &MeetingControlBar::startClicked, &c, &MonologueController::startMonologue);
    connect(controlBar_, &MeetingControlBar::stopClicked, &c, &MonologueController::stopMonologue);
    connect(controlBar_, &MeetingControlBar::pauseClicked, &c, &MonologueController::pauseMonologue);
    connect(controlBar_, &MeetingControlBar::resumeClicked, &c, &MonologueController::resumeMonologue);
    connect(controlBar_, &MeetingControlBar::finishNowClicked, &c, &MonologueController::finishNow);
    connect(controlBar_, &MeetingControlBar::correctAndSaveClicked, &c, &MonologueController::correctAndSave);
    // A lambda is needed here because exportText takes this view as an argument, which the clicked
    // signal does not supply.
    connect(controlBar_, &MeetingControlBar::exportClicked, this, [this] { controller_->exportText(this); });
}

BarFrame* MonologueView::buildHeader() {
    auto* header = new BarFrame(BarFrame::Edge::bottom, this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(BarFrame::barInsets());
    row->setSpacing(8);
    auto* title = new TokenLabel(qtTrId("monologue.title"), tokens::monoSubheadline(), tokens::inkPrimary(), header);
    title->setObjectName(QStringLiteral("monologueTitle"));
    row->addWidget(title);
    row->addStretch(1);

    picker_ = makeLiveEnginePicker(*controller_, header);
    row->addWidget(picker_);
    engineName_ = new TokenLabel(tokens::monoCaption(), tokens::inkTertiary(), header);
    row->addWidget(engineName_);

    // The picker can be null, so it is checked here and again in render. The bridge goes into no
    // layout; the view keeps it only to delete it in time.
    const SessionTranslationParts translation = makeSessionTranslationParts(*controller_, header, this);
    translationPicker_ = translation.picker;
    bridge_ = translation.bridge;
    if (translationPicker_) row->addWidget(translationPicker_);

    recording_ = new QWidget(header);
    auto* indicator = new QHBoxLayout(recording_);
    indicator->setContentsMargins(0, 0, 0, 0);
    indicator->setSpacing(4);
    recordingDot_ = new QLabel(recording_);
    recordingDot_->setFixedSize(8, 8);
    indicator->addWidget(recordingDot_);
    indicator->addWidget(
        new TokenLabel(qtTrId("meeting.recording_indicator"), tokens::monoLabel(), tokens::danger(), recording_));
    row->addWidget(recording_);
    // The colour is fixed once the dot is drawn, so the callback looks up the palette and the
    // pixel ratio each time it runs.
    recolor_.push_back([this] { recordingDot_->setPixmap(recordingDot(palette(), devicePixelRatioF())); });

    paused_ = new TokenLabel(qtTrId("meeting.paused"), tokens::monoLabel(), tokens::inkTertiary(), header);
    row->addWidget(paused_);

    // In place of the recording indicator while the sound server is away.
    audioLost_ = new QWidget(header);
    auto* lost = new QHBoxLayout(audioLost_);
    lost->setContentsMargins(0, 0, 0, 0);
    lost->setSpacing(4);
    lost->addWidget(makeSymbolLabel(QStringLiteral("exclamationmark.triangle.fill"), 10, tokens::danger(), audioLost_));
    auto* lostText = new TokenLabel(qtTrId("session.audio_lost"), tokens::monoLabel(), tokens::danger(), audioLost_);
    lostText->setObjectName(QStringLiteral("audioLostStatus"));
    lostText->setAccessibleName(lostText->text());
    lost->addWidget(lostText);
    row->addWidget(audioLost_);

    QFont digits = tokens::monoLabel();
    // If the token's font family is not available, the hint steers font matching towards a
    // fixed-width one, which keeps the header from shifting as the digits change.
    digits.setStyleHint(QFont::Monospace);
    elapsed_ = new TokenLabel(digits, tokens::inkTertiary(), header);
    elapsed_->setObjectName(QStringLiteral("elapsed"));
    row->addWidget(elapsed_);
    return header;
}

QWidget* MonologueView::buildContent() {
    auto* content = new TintedBackground(tokens::surface(), kMonologueContentOpacity, this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The empty state, the live list and the assembled text all have a stretch of 1, but render
    // shows at most one of them. Hidden widgets take no room in a layout, so the visible one fills
    // the area above the error row and the banner.
    emptyState_ = buildEmptyState(content);
    column->addWidget(emptyState_, 1);

    liveList_ = new MonologueLiveList(content);
    column->addWidget(liveList_, 1);

    assembled_ = new QScrollArea(content);
    // Lets the label follow the viewport's width, which word wrapping needs; otherwise it would
    // keep its own size when the window is resized.
    assembled_->setWidgetResizable(true);
    assembled_->setFrameShape(QFrame::NoFrame);
    assembled_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that is always there keeps the wrapping width the same whether or not the text
    // overflows.
    assembled_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    assembled_->viewport()->setAutoFillBackground(false);
    assembledText_ = new TokenLabel(tokens::monoBody(), tokens::inkSecondary(), assembled_);
    assembledText_->setObjectName(QStringLiteral("assembledText"));
    assembledText_->setTextFormat(Qt::PlainText);
    assembledText_->setWordWrap(true);
    assembledText_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    assembledText_->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    assembledText_->setContentsMargins(16, 8, 16, 8);
    assembledText_->setAutoFillBackground(false);
    assembled_->setWidget(assembledText_);
    column->addWidget(assembled_, 1);

    errorRow_ = buildErrorRow(content);
    column->addWidget(errorRow_);

    banner_ = makeSessionTranslationBanner(*controller_, content);
    if (banner_) column->addWidget(banner_);
    return content;
}

QWidget* MonologueView::buildEmptyState(QWidget* parent) {
    auto* empty = new QWidget(parent);
    auto* stack = new QVBoxLayout(empty);
    stack->setSpacing(16);
    stack->addStretch(1);
    auto* symbol = makeSymbolLabel(kEmptySymbol, 32, tokens::inkTertiary(), empty);
    symbol->setObjectName(QStringLiteral("emptySymbol"));
    stack->addWidget(symbol, 0, Qt::AlignHCenter);
    // The symbol is captured by pointer, so it has to stay alive as long as recolor_ can be run;
    // as a descendant of this view it does.
    recolor_.push_back([this, symbol] {
        symbol->setPixmap(SymbolImage::render(kEmptySymbol, symbol->size(), tokens::inkTertiary().resolve(palette()),
                                              devicePixelRatioF()));
    });
    auto* text = new TokenLabel(qtTrId("monologue.empty_state"), tokens::monoBody(), tokens::inkTertiary(), empty);
    text->setAlignment(Qt::AlignHCenter);
    text->setWordWrap(true);
    stack->addWidget(text);
    stack->addStretch(1);
    return empty;
}

QWidget* MonologueView::buildErrorRow(QWidget* parent) {
    auto* row = new TintedBackground(tokens::danger(), kMonologueErrorRowOpacity, parent);
    row->setObjectName(QStringLiteral("errorRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(16, 4, 16, 4);
    line->setSpacing(6);
    const QString white = QStringLiteral("color: white;");
    auto* warning = new QLabel(row);
    warning->setFixedSize(12, 12);
    line->addWidget(warning);
    // White does not depend on the palette, but the icon is still drawn through recolor_ because
    // that is where it first gets its pixmap.
    recolor_.push_back([this, warning] {
        warning->setPixmap(SymbolImage::render(kErrorSymbol, warning->size(), Qt::white, devicePixelRatioF()));
    });
    errorText_ = new QLabel(row);
    errorText_->setFont(tokens::monoCaption());
    errorText_->setStyleSheet(white);
    errorText_->setTextFormat(Qt::PlainText);
    errorText_->setWordWrap(true);
    line->addWidget(errorText_, 1);
    errorClose_ = new QPushButton(QString(QChar(0x2715)), row);
    errorClose_->setFlat(true);
    errorClose_->setCursor(Qt::PointingHandCursor);
    errorClose_->setStyleSheet(QStringLiteral("QPushButton { color: white; border: none; padding: 2px 4px; }"));
    // The click does not hide the row itself. The row goes when render finds that the controller
    // has no error message left.
    connect(errorClose_, &QPushButton::clicked, controller_.get(), &MonologueController::dismissError);
    line->addWidget(errorClose_);
    return row;
}

// The top-level window is looked up on show rather than in the constructor, where the view may not
// yet sit in its final window. This can run more than once, and each show refreshes the engine
// options again.
void MonologueView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    heldClose_->watch(window());
    controller_->refreshEngineOptions();
}

void MonologueView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Drawn pixmaps do not follow a palette change by themselves, so they are made again before
    // the state is rendered.
    if (event->type() == QEvent::PaletteChange) {
        for (const auto& recolor : recolor_) recolor();
        render();
    }
}

// Runs on each changed signal and sets everything from the controller's current values, so it does
// not matter which of them changed or in what order. Hidden widgets are updated too and are
// current when they next appear.
void MonologueView::render() {
    const MonologueController& c = *controller_;
    const AppState& state = c.appState();
    const MonologueHeaderItems items = c.headerItems();

    picker_->setVisible(items.enginePicker);
    picker_->update({c.engineOptions(), state.monologueEngine(), state.appleSupportedLocaleIDs(),
                     state.appleSpeechLocaleID(), state.liveWhisperLanguage()});
    engineName_->setVisible(items.engineName);
    engineName_->setText(liveEngineName(c.activeEngine()));
    if (translationPicker_) {
        translationPicker_->setVisible(items.translationPicker);
        translationPicker_->setSourceCode(c.translationSourceCode());
    }
    recording_->setVisible(items.recordingIndicator);
    audioLost_->setVisible(items.audioLost);
    paused_->setVisible(items.pausedText);
    elapsed_->setVisible(items.elapsed);
    elapsed_->setText(MonologueController::formatElapsed(c.elapsed()));

    const MonologueContent content = c.content();
    emptyState_->setVisible(content == MonologueContent::emptyState);
    liveList_->setVisible(content == MonologueContent::liveList);
    assembled_->setVisible(content == MonologueContent::assembledText);
    MonologueLiveList::Inputs live;
    // The full list is built on each pass, in the controller's segment order, and the live list
    // works out what is new. A translation that has arrived since the last pass shows up as a
    // changed optional on an existing row, so the row keeps its text label.
    for (const MonologueSegment& segment : c.segments())
        live.rows.push_back({segment.id, segment.text, c.translationFor(segment)});
    live.volatileText = c.volatileText();
    live.transcribing = c.showsTranscribingIndicator();
    liveList_->update(live);
    assembledText_->setText(c.mergedText());

    // Visibility depends on whether a message is present, not on its text: an empty message would
    // still show the row. Without a message the label is cleared.
    errorRow_->setVisible(c.errorMessage().has_value());
    errorText_->setText(c.errorMessage().value_or(QString()));

    // The control bar works with the meeting session's state type, so the monologue state is
    // converted first.
    controlBar_->update({MeetingSessionManager::SessionState::from(c.monologueState()), c.canCorrect(),
                         c.isCorrecting(), c.stopRemaining()});
}

}  // namespace velory::app
