/*
 * Turns the list that menuBarVisibleRows derives from the current inputs into widgets stacked in
 * one vertical layout. Changes of state, network, kept recording or palette go through
 * scheduleRebuild, which merges them into one queued rebuild; that drops the old widgets and makes
 * the rows anew, so colours and texts are fixed when a row is made. The relative time alone is
 * updated in place, by a timer that runs while the view is shown and has such a label. Clicks are
 * passed on to the objects in the environment, which must outlive the view.
 */
#include "velory/tray/MenuBarView.h"

#include "velory/app/AppServices.h"
#include "velory/app/AppState.h"
#include "velory/app/DictationController.h"
#include "velory/app/ErrorMessages.h"
#include "velory/dictation/GlobalShortcutService.h"
#include "velory/dictation/HotkeyManager.h"
#include "velory/ui/SymbolImage.h"
#include "velory/app/WindowManager.h"
#include "velory/ui/ZemHairline.h"
#include "velory/platform/AccessibilityTrust.h"
#include "velory/platform/Updater.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include <chrono>
#include <cmath>

namespace velory::app {
namespace {

constexpr int kInset = 16;
constexpr int kRowSpacing = 8;
constexpr int kSymbolRowSpacing = 4;
constexpr int kSymbolSize = 14;
// Two pixels wider than the symbol, which is centred in it. The action titles therefore all start
// at the same x: 16 of inset + 16 of column + 8 of spacing = 40.
constexpr int kButtonSymbolColumn = 16;
constexpr int kTranscriptLines = 3;
constexpr auto kRelativeTimeRefresh = std::chrono::seconds(1);

// The filled circle beside the state's text.
class StatusDot final : public QWidget {
public:
    // Takes a resolved colour, not a token: after a palette switch the dot is right again because
    // the rebuild makes a new one.
    StatusDot(QColor color, QWidget* parent) : QWidget(parent), color_(color) { setFixedSize(8, 8); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The default pen would outline the disc in the widget's text colour.
        painter.setPen(Qt::NoPen);
        painter.setBrush(color_);
        painter.drawEllipse(rect());
    }

private:
    QColor color_;
};

// The pixmap is fixed here, in the colour the appearance gives now and at the given pixel ratio. A
// later palette switch shows only once the row is made again.
QLabel* symbolLabel(const QString& symbol, const ColorToken& color, const QPalette& appearance, qreal ratio,
                    QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(SymbolImage::render(symbol, QSize(kSymbolSize, kSymbolSize), color.resolve(appearance), ratio));
    label->setFixedSize(kSymbolSize, kSymbolSize);
    return label;
}

// The text of at most `lines` lines of `width` pixels, its last line cut with an ellipsis.
QString elidedLines(const QString& text, const QFont& font, int width, int lines) {
    // Lines are filled one after another, each measured by its growing prefix, so the font and
    // width must be those of the label that shows the result.
    const QFontMetrics metrics(font);
    QString result;
    // Line breaks and runs of spaces become single spaces: the only breaks in the result are those
    // made below.
    QString rest = text.simplified();
    for (int line = 0; line < lines && !rest.isEmpty(); ++line) {
        // The last permitted line takes all that is left and is the only one that can get an
        // ellipsis. With `lines` at 1 the text comes straight here.
        if (line == lines - 1) {
            result += metrics.elidedText(rest, Qt::ElideRight, width);
            break;
        }
        // The longest prefix that fits, broken after a space when there is one.
        int fit = 0;
        while (fit < rest.size() && metrics.horizontalAdvance(rest.left(fit + 1)) <= width) ++fit;
        // Here fit is the index of the first character too many. In "hello world" with room for 8
        // characters, the last space at or before index 8 is at 5, so fit becomes 6: the line is
        // "hello" and the rest "world". Without a space the word is cut where the width ends.
        if (fit < rest.size()) {
            const int space = rest.lastIndexOf(QLatin1Char(' '), fit);
            if (space > 0) fit = space + 1;
        }
        // A width narrower than the first character gives 0. One character is taken anyway, so
        // that the line is not empty and the rest gets shorter.
        fit = std::max(fit, 1);
        result += rest.left(fit).trimmed() + QLatin1Char('\n');
        rest = rest.mid(fit);
    }
    // Removes the line break left at the end when the text ran out before the last permitted line.
    return result.trimmed();
}

// A text that breaks inside a word longer than the line, as the kept file's name is, so that
// all of it shows; selectable, so the path can be copied, and read out exactly as written.
QTextEdit* wrappingText(const QString& text, const QFont& font, const ColorToken& color, const QPalette& appearance,
                        int width) {
    // Made without a parent: inset takes it over.
    auto* edit = new QTextEdit;
    edit->setReadOnly(true);
    edit->setFrameShape(QFrame::NoFrame);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    edit->setFont(font);
    edit->document()->setDocumentMargin(0);
    edit->setPlainText(text);
    edit->viewport()->setAutoFillBackground(false);
    // Base is the colour a text edit puts behind its text. Transparent, it lets the popover's
    // background through, as a label does.
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    // Must come before applyTextColor, which starts from the widget's palette and changes only the
    // text roles, so the transparent Base survives. Set afterwards, this older copy would bring
    // the former text colour back.
    edit->setPalette(palette);
    tokens::applyTextColor(*edit, color, appearance);
    edit->setAccessibleName(text);
    // The edit lays its text out only once shown: its height is measured on a copy laid out
    // the same way now.
    QTextDocument measure;
    // Font, margin, wrap mode and width must match the edit's. A setting changed on one side only
    // makes the measured height wrong for the text shown.
    measure.setDefaultFont(font);
    measure.setDocumentMargin(0);
    QTextOption wrapping;
    wrapping.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    measure.setDefaultTextOption(wrapping);
    measure.setPlainText(text);
    measure.setTextWidth(width);
    // A fraction is rounded up, 26.4 to 27: with the scroll bars off, whatever falls below the
    // edge stays hidden.
    edit->setFixedSize(width, static_cast<int>(std::ceil(measure.size().height())));
    return edit;
}

}  // namespace

RowButton::RowButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    // Expanding lets the button fill the row's width, so the empty part beside the title can be
    // clicked too.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// QAbstractButton leaves this pure virtual, so it has to be defined; the child labels paint
// themselves.
void RowButton::paintEvent(QPaintEvent*) {}

MenuBarButton::MenuBarButton(const QString& title, const QString& systemImage, const QPalette& appearance,
                             QWidget* parent)
    : RowButton(parent), title_(title), systemImage_(systemImage) {
    // Never painted, since RowButton draws nothing itself. It is what MenuBarView::button compares
    // a title with.
    setText(title);
    setAccessibleName(title);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kInset, 6, kInset, 6);
    row->setSpacing(8);
    auto* symbol = symbolLabel(systemImage, tokens::inkTertiary(), appearance, devicePixelRatioF(), this);
    symbol->setFixedWidth(kButtonSymbolColumn);
    symbol->setAlignment(Qt::AlignCenter);
    row->addWidget(symbol);
    auto* label = new QLabel(title, this);
    label->setFont(tokens::monoBody());
    tokens::applyTextColor(*label, tokens::inkSecondary(), appearance);
    row->addWidget(label);
    row->addStretch(1);
}

MenuBarView::MenuBarView(MenuBarEnvironment environment, QWidget* parent)
    : QWidget(parent), environment_(std::move(environment)) {
    setFixedWidth(kWidth);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(kRowSpacing);

    AppState& appState = environment_.appState;
    // The list compiles only while these signals share one signature; a signal with other
    // parameters needs a connect of its own.
    for (auto signal : {&AppState::inputStateChanged, &AppState::noticeChanged, &AppState::sessionAudioLostChanged,
                        &AppState::hotkeyEnabledChanged, &AppState::lastTranscriptionChanged,
                        &AppState::lastPasteWasManualChanged, &AppState::storeStatusChanged})
        connect(&appState, signal, this, &MenuBarView::scheduleRebuild);
    connect(&appState.networkMonitor(), &NetworkMonitor::isConnectedChanged, this, &MenuBarView::scheduleRebuild);
    connect(&appState.dictation(), &DictationController::keptRecordingChanged, this, &MenuBarView::scheduleRebuild);

    relativeTimeTimer_.setInterval(kRelativeTimeRefresh);
    connect(&relativeTimeTimer_, &QTimer::timeout, this, &MenuBarView::refreshRelativeTime);
    // Built at once, not queued, so the view has its rows and a size to ask for before it is first
    // shown. It is not visible yet, so the timer stays stopped until showEvent.
    rebuild();
}

MenuBarView::~MenuBarView() = default;

// The right Super key is named in both texts; a recorded shortcut is only added to it. A null
// service and a shortcut without a text both give the first text.
QString MenuBarView::hotkeyDescription() const {
    const QString recorded = environment_.shortcuts
                                 ? environment_.shortcuts->displayText(QString::fromLatin1(HotkeyManager::kPushToTalk))
                                 : QString();
    //% "right Super"
    if (recorded.isEmpty()) return qtTrId("hotkey.right_cmd");
    //% "right Super or %1"
    return qtTrId("hotkey.right_cmd_or %1").arg(recorded);
}

// Gathers what the rows depend on in one snapshot. A value added here also needs its change signal
// connected in the constructor, or the change shows only when something else causes a rebuild.
MenuBarInputs MenuBarView::inputs() const {
    const AppState& appState = environment_.appState;
    MenuBarInputs inputs;
    inputs.inputState = appState.inputState();
    inputs.notice = appState.notice();
    inputs.sessionAudioLost = appState.sessionAudioLost();
    // X11 has no prompt to show: the row only tells, and is asked again at every rebuild.
    inputs.accessibilityTrusted = environment_.accessibilityTrust.isTrusted();
    inputs.isConnected = appState.networkMonitor().isConnected();
    inputs.hotkeyEnabled = appState.hotkeyEnabled();
    inputs.hotkeyDescription = hotkeyDescription();
    inputs.lastTranscription = appState.lastTranscription();
    inputs.lastPasteWasManual = appState.lastPasteWasManual();
    // refreshRelativeTime reads the same clock later, so the text made with the row and its
    // updates agree.
    inputs.now = appState.services().clock->wallNow();
    // The press's messages for a missing Groq key (cloud) and a missing service key (proxy).
    inputs.missingKeyMessages = {qtTrId("error.api_key_missing"), qtTrId(kServiceKeyMissingKey)};
    inputs.storeStatus = appState.storeStatus();
    inputs.keptRecording = appState.dictation().hasKeptRecording();
    return inputs;
}

// Compares with the translated title, exactly, at every depth below the view, and gives the first
// match or null. Rows from before a rebuild are not found, as rebuild detaches them at once. The
// pointer is good only until the next rebuild.
QAbstractButton* MenuBarView::button(const QString& title) const {
    for (auto* candidate : findChildren<QAbstractButton*>())
        if (candidate->text() == title) return candidate;
    return nullptr;
}

void MenuBarView::scheduleRebuild() {
    // A click on a row can change what the rows show (opening a window closes the popover,
    // which resets an error): the rows are rebuilt on a later turn, never under the click.
    if (rebuildPending_) return;
    // Holds until the queued call runs, so several signals in one turn, such as a new state and a
    // new transcript, cost one rebuild.
    rebuildPending_ = true;
    // With `this` as the context, the queued call is dropped if the view is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the rebuild: a change signalled while the rows are being made then
            // queues another one instead of being lost.
            rebuildPending_ = false;
            rebuild();
        },
        Qt::QueuedConnection);
}

void MenuBarView::rebuild() {
    // takeAt hands the item to the caller, and deleting it does not delete its widget, so the two
    // are released separately.
    while (QLayoutItem* item = layout_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Hidden and detached now, so neither the layout nor button() sees the old row any
            // more; its deletion waits for the event loop.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    // The old label lives until its deferred deletion, so the QPointer would not clear itself in
    // time. Without this, a rebuild that makes no transcript row would leave the timer running for
    // a label that is gone from the view.
    relativeTime_ = nullptr;
    rows_ = menuBarVisibleRows(inputs());
    for (const auto& row : rows_) addRow(row);
    if (relativeTime_ && isVisible())
        relativeTimeTimer_.start();
    else
        relativeTimeTimer_.stop();
    Q_EMIT rowsChanged();
}

// Puts the content into a box with the view's side margins. The content may come without a parent:
// from here the box owns it, so when rebuild deletes the box the whole row goes. The caller still
// has to add the box to a layout.
QWidget* MenuBarView::inset(QWidget* content, int top) {
    auto* box = new QWidget(this);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(kInset, top, kInset, 0);
    layout->setSpacing(0);
    content->setParent(box);
    layout->addWidget(content);
    return box;
}

QLabel* MenuBarView::makeLabel(const QString& text, const QFont& font, const ColorToken& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setWordWrap(true);
    // Messages and transcripts may contain characters such as "<", which Qt's automatic format
    // could take for markup.
    label->setTextFormat(Qt::PlainText);
    tokens::applyTextColor(*label, color, palette());
    return label;
}

// The row has no parent, so the caller must add it to a layout that takes it over. The text has
// the stretch and wraps in the width left by the symbol, which stays centred beside it.
QWidget* MenuBarView::makeSymbolRow(const QString& symbol, const QString& text, const ColorToken& color) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kSymbolRowSpacing);
    layout->addWidget(symbolLabel(symbol, color, palette(), devicePixelRatioF(), row), 0, Qt::AlignVCenter);
    layout->addWidget(makeLabel(text, tokens::monoCaption(), color, row), 1);
    return row;
}

// Adds exactly one widget to layout_ for each row, so the order of rows_ is the order on screen.
// The header and sessionAudioLost dereference row.color, so those kinds must carry one. There is
// no default case, which lets the compiler warn about a kind that is not handled.
void MenuBarView::addRow(const MenuBarRow& row) {
    switch (row.kind) {
    case MenuBarRowKind::header: {
        auto* header = new QWidget;
        auto* layout = new QHBoxLayout(header);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        layout->addWidget(new StatusDot(row.color->resolve(palette()), header), 0, Qt::AlignVCenter);
        QLabel* status = makeLabel(row.text, tokens::monoLabel(), tokens::inkSecondary(), header);
        // The state, and with it a failure's message, for assistive technology too.
        status->setObjectName(QStringLiteral("statusText"));
        status->setAccessibleName(row.text);
        layout->addWidget(status, 1);
        // The only row with a top margin, as the outer layout has none.
        layout_->addWidget(inset(header, 8));
        break;
    }
    case MenuBarRowKind::notice:
        layout_->addWidget(inset(makeLabel(row.text, tokens::monoCaption(), tokens::inkTertiary(), nullptr)));
        break;
    case MenuBarRowKind::storeUnavailable:
    case MenuBarRowKind::storeDamaged: addStoreNotice(row); break;
    case MenuBarRowKind::storeReplaced: {
        // 280 - 2 × 16 = 248 pixels, the width inset leaves. The text's height is worked out for
        // exactly this width.
        auto* kept = wrappingText(row.text, tokens::monoCaption(), tokens::inkTertiary(), palette(), kWidth - 2 * kInset);
        kept->setObjectName(QStringLiteral("keptDamagedFileNotice"));
        layout_->addWidget(inset(kept));
        break;
    }
    case MenuBarRowKind::sessionAudioLost: {
        QLabel* label = makeLabel(row.text, tokens::monoCaption(), *row.color, nullptr);
        label->setObjectName(QStringLiteral("sessionAudioLost"));
        label->setAccessibleName(row.text);
        layout_->addWidget(inset(label));
        break;
    }
    case MenuBarRowKind::retryRecording: {
        auto* block = new QWidget;
        auto* layout = new QHBoxLayout(block);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(kRowSpacing);
        QLabel* text = makeLabel(row.text, tokens::monoCaption(), tokens::inkTertiary(), block);
        text->setObjectName(QStringLiteral("keptRecordingText"));
        layout->addWidget(text, 1);
        auto* retry = new QPushButton(row.secondaryText, block);
        retry->setObjectName(QStringLiteral("retryButton"));
        retry->setAccessibleName(row.secondaryText);
        retry->setFont(tokens::monoCaption());
        tokens::applyTextColor(*retry, tokens::accent(), palette());
        retry->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        connect(retry, &QPushButton::clicked, this, &MenuBarView::retryKeptRecording);
        layout->addWidget(retry, 0, Qt::AlignVCenter);
        layout_->addWidget(inset(block));
        break;
    }
    case MenuBarRowKind::openSettings: {
        auto* link = new QPushButton(row.text);
        link->setFont(tokens::monoCaption());
        tokens::applyTextColor(*link, tokens::accent(), palette());
        link->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        connect(link, &QPushButton::clicked, this,
                [this] { environment_.windowManager.showSettings(environment_.appState); });
        auto* box = inset(link);
        // A fixed-size widget without an alignment is centred in its space. The alignment is set
        // afterwards because inset adds its content without one.
        box->layout()->setAlignment(link, Qt::AlignLeft);
        layout_->addWidget(box);
        break;
    }
    case MenuBarRowKind::accessibilityWarning: {
        auto* block = new QWidget;
        auto* layout = new QVBoxLayout(block);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(kSymbolRowSpacing);
        auto* warning = new RowButton(block);
        warning->setText(row.text);
        // The symbol row and its labels do not accept mouse presses, so a click on them goes on to
        // the button. The secondary text is added outside the button and does not react.
        auto* warningLayout = new QHBoxLayout(warning);
        warningLayout->setContentsMargins(0, 0, 0, 0);
        warningLayout->addWidget(makeSymbolRow(QStringLiteral("exclamationmark.triangle.fill"), row.text,
                                               tokens::danger()));
        // No prompt exists to show: asking again is all a click can do.
        connect(warning, &QAbstractButton::clicked, this, &MenuBarView::scheduleRebuild);
        layout->addWidget(warning);
        layout->addWidget(makeLabel(row.secondaryText, tokens::monoCaption(), tokens::inkTertiary(), block));
        layout_->addWidget(inset(block));
        break;
    }
    case MenuBarRowKind::offline:
        layout_->addWidget(inset(makeSymbolRow(QStringLiteral("wifi.slash"), row.text, tokens::danger())));
        break;
    case MenuBarRowKind::hotkeyHint:
        layout_->addWidget(inset(makeSymbolRow(QStringLiteral("keyboard"), row.text, tokens::inkTertiary())));
        break;
    case MenuBarRowKind::pasteHint:
        layout_->addWidget(inset(makeSymbolRow(QStringLiteral("doc.on.clipboard"), row.text, tokens::accent())));
        break;
    case MenuBarRowKind::divider: {
        auto* box = new QWidget(this);
        auto* layout = new QVBoxLayout(box);
        layout->setContentsMargins(8, 0, 8, 0);
        layout->addWidget(new ZemHairline(box));
        layout_->addWidget(box);
        break;
    }
    case MenuBarRowKind::lastTranscript: {
        auto* block = new QWidget;
        auto* layout = new QVBoxLayout(block);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(kSymbolRowSpacing);
        layout->addWidget(makeLabel(row.secondaryText, tokens::monoCaption(), tokens::inkTertiary(), block));
        auto* text = makeLabel(elidedLines(row.text, tokens::monoBody(), kWidth - 2 * kInset, kTranscriptLines),
                               tokens::monoBody(), tokens::inkSecondary(), block);
        text->setObjectName(QStringLiteral("lastTranscriptText"));
        // elidedLines has already broken the text; wrapping it again could give more than three
        // lines.
        text->setWordWrap(false);
        text->setToolTip(row.text);
        layout->addWidget(text);
        auto* details = new QWidget(block);
        auto* detailsLayout = new QHBoxLayout(details);
        detailsLayout->setContentsMargins(0, 0, 0, 0);
        detailsLayout->setSpacing(8);
        for (std::size_t i = 0; i < row.details.size(); ++i) {
            auto* detail = makeLabel(row.details[i], tokens::monoCaption(), tokens::inkTertiary(), details);
            detail->setWordWrap(false);
            detailsLayout->addWidget(detail);
            // The last detail is taken to be the relative time, and refreshRelativeTime overwrites
            // it. A detail appended after it in the row's list would be overwritten instead.
            // Without details the pointer stays null and the timer off.
            if (i + 1 == row.details.size()) relativeTime_ = detail;
        }
        detailsLayout->addStretch(1);
        layout->addWidget(details);
        layout_->addWidget(inset(block));
        break;
    }
    case MenuBarRowKind::actions: addActions(); break;
    }
}

void MenuBarView::addActions() {
    auto* actions = new QWidget(this);
    auto* layout = new QVBoxLayout(actions);
    layout->setContentsMargins(0, 0, 0, 4);
    layout->setSpacing(0);
    // The stored actions capture these two by reference. Both are references already, so the
    // lambdas refer to the environment's objects, not to locals that end with this function.
    AppState& appState = environment_.appState;
    WindowManager& windows = environment_.windowManager;
    const auto add = [&](const char* titleKey, const char* symbol, std::function<void()> action) {
        auto* button = new MenuBarButton(qtTrId(titleKey), QString::fromLatin1(symbol), palette(), actions);
        connect(button, &QAbstractButton::clicked, this, std::move(action));
        layout->addWidget(button);
    };
    //% "Monologue"
    add("menu.monologue_mode", "text.bubble", [&windows, &appState] { windows.showMonologue(appState); });
    //% "Meeting"
    add("menu.meeting_mode", "person.2.wave.2", [&windows, &appState] { windows.showMeeting(appState); });
    //% "History"
    add("menu.show_history", "clock", [&windows, &appState] { windows.showHistory(appState); });
    //% "Settings…"
    add("menu.settings", "gearshape", [&windows, &appState] { windows.showSettings(appState); });
    //% "Check for Updates…"
    add("menu.check_updates", "arrow.triangle.2.circlepath", [this] { environment_.updater.checkForUpdates(); });
    // Carries its own 4 pixels above and below, because this layout has no spacing between its
    // rows.
    auto* divider = new QWidget(actions);
    auto* dividerLayout = new QVBoxLayout(divider);
    dividerLayout->setContentsMargins(8, 4, 8, 4);
    dividerLayout->addWidget(new ZemHairline(divider));
    layout->addWidget(divider);
    add("menu.quit", "xmark.circle", [this] {
        // Calling an empty std::function throws, so without a callback a click on Quit does
        // nothing.
        if (environment_.quit) environment_.quit();
    });
    layout_->addWidget(actions);
}

// Serves both the unavailable and the damaged store: symbol and message, explanation, then one
// line for each detail. The kind decides only whether the button follows.
void MenuBarView::addStoreNotice(const MenuBarRow& row) {
    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("storeNotice"));
    // Name and description sit on the block as a whole, so assistive technology can present the
    // notice as one thing.
    block->setAccessibleName(row.text);
    block->setAccessibleDescription(row.secondaryText);
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kSymbolRowSpacing);
    layout->addWidget(makeSymbolRow(QStringLiteral("exclamationmark.triangle.fill"), row.text, tokens::danger()));
    layout->addWidget(makeLabel(row.secondaryText, tokens::monoCaption(), tokens::inkSecondary(), block));
    for (const QString& line : row.details)
        layout->addWidget(makeLabel(line, tokens::monoCaption(), tokens::inkTertiary(), block));
    if (row.kind == MenuBarRowKind::storeDamaged) {
        //% "Start a new history"
        auto* start = new QPushButton(qtTrId("store.start_new_history"), block);
        start->setObjectName(QStringLiteral("startNewHistoryButton"));
        start->setAccessibleName(start->text());
        start->setFont(tokens::monoCaption());
        tokens::applyTextColor(*start, tokens::accent(), palette());
        start->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // The rows follow from the status it changes, on a later turn (never under the click).
        connect(start, &QPushButton::clicked, this, [this] { environment_.appState.startNewHistory(); });
        layout->addWidget(start, 0, Qt::AlignLeft);
    }
    layout_->addWidget(inset(block));
}

// window() is the popover when the view sits in one, and the view itself when it stands alone,
// which is then left open. Members are used after close() returns, so a slot on the popover's
// closed signal must not delete the view directly; deleteLater is fine.
void MenuBarView::retryKeptRecording() {
    // The popover goes first, so the text reaches the window that had the focus before it.
    if (QWidget* popover = window(); popover != this) popover->close();
    (void)environment_.appState.dictation().retryKeptRecording();
}

// Touches only the label's text, so the rows and the popover's size are not built again each
// second. The record can already be gone while the old label still stands, between the change
// signal and the queued rebuild; the text is then left alone.
void MenuBarView::refreshRelativeTime() {
    const auto& record = environment_.appState.lastTranscription();
    if (!relativeTime_ || !record) return;
    relativeTime_->setText(relativeTimeText(record->timestamp, environment_.appState.services().clock->wallNow()));
}

// Making rows does not set this off again: applyTextColor changes the palettes of child widgets,
// never the view's own.
void MenuBarView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Colours are resolved when the rows are made: a light/dark switch makes them again.
    if (event->type() == QEvent::PaletteChange) scheduleRebuild();
}

void MenuBarView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // No tick came while the view was hidden, so the text is corrected now rather than a second
    // later.
    refreshRelativeTime();
    if (relativeTime_) relativeTimeTimer_.start();
}

void MenuBarView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    relativeTimeTimer_.stop();
}

}  // namespace velory::app
