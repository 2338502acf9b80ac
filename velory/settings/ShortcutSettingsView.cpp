/*
 * Lays out the shortcut page and carries the recorder's signals to the global shortcut service. A
 * start, a cancel, a finished chord or a clear becomes a call on the service; after all but the
 * start, the page reads the service again, so the recorder shows what is stored and not merely
 * what was typed. The route given to the constructor decides the explanation under the fixed key
 * and whether the desktop's own trigger is shown. Small free functions choose texts and colours
 * from plain values, and the page's methods put them into the widgets. Permission is read at
 * construction and again when the page appears.
 */
#include "velory/settings/ShortcutSettingsView.h"

#include "velory/ui/DesignTokens.h"
#include "velory/dictation/GlobalShortcutService.h"
#include "velory/dictation/HotkeyManager.h"
#include "velory/ui/SymbolWidgets.h"
#include "velory/platform/AccessibilityTrust.h"
#include "velory/platform/SettingsLink.h"
#include "velory/settings/ShortcutRecorder.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QPainter>
#include <QVBoxLayout>

namespace velory::app {
namespace {

constexpr int kCapInsetX = 8;
constexpr int kCapInsetY = 4;
constexpr qreal kCapRadius = 6;
constexpr int kSymbolSize = 14;

// The fixed key, drawn as a key cap on the raised surface.
class KeyCap final : public QLabel {
public:
    KeyCap(const QString& text, QWidget* parent) : QLabel(text, parent) {
        setFont(tokens::monoLabel());
        // The margins also count towards the label's size, which leaves room around the text for
        // the cap painted over the whole rectangle.
        setContentsMargins(kCapInsetX, kCapInsetY, kCapInsetX, kCapInsetY);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        {
            // The cap is painted first so that the text lands on top of it. The inner block ends
            // this painter before QLabel opens its own, since a widget can have only one active
            // painter at a time. Resolving the colour on each paint keeps it in step with light
            // and dark.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(tokens::surfaceRaised().resolve(appearanceOf(*this)));
            painter.drawRoundedRect(QRectF(rect()), kCapRadius, kCapRadius);
        }
        QLabel::paintEvent(event);
    }
};

// A desktop without the permission service counts as not granted.
bool trusted(AccessibilityTrust* trust) { return trust != nullptr && trust->isTrusted(); }

// The one name under which this page addresses the shortcut service. Recording, reading and
// clearing have to use the same name to concern the same shortcut.
const QString& pushToTalk() {
    static const QString name = QString::fromLatin1(HotkeyManager::kPushToTalk);
    return name;
}

// The format's one placeholder, filled with the chord as the desktop writes it.
QString withChord(const char* key, QKeyCombination chord) {
    // The "%@" inside an id such as "shortcut.hint_taken %@" belongs to the id being looked up.
    // The replacement works on the translated text, so a translation has to carry the marker too.
    return qtTrId(key).replace(QStringLiteral("%@"), QKeySequence(chord).toString(QKeySequence::NativeText));
}

}  // namespace

ShortcutPermissionRow shortcutPermissionRow(bool granted) {
    if (granted) return {"checkmark.shield.fill", &tokens::accent(), "shortcut.accessibility_granted", false};
    return {"exclamationmark.triangle", &tokens::danger(), "shortcut.accessibility_required", true};
}

ShortcutHint shortcutRecordingHint() { return {qtTrId("shortcut.hint_recording"), &tokens::inkSecondary()}; }

// A verdict that calls for no explanation gives an empty text, which showHint() turns into a
// hidden line.
ShortcutHint shortcutRefusedKeyHint(ShortcutChordRule::Verdict verdict) {
    switch (verdict) {
    case ShortcutChordRule::Verdict::needsModifier: return {qtTrId("shortcut.hint_needs_modifier"), &tokens::danger()};
    case ShortcutChordRule::Verdict::shiftTypesText:
        return {qtTrId("shortcut.hint_shift_types_text"), &tokens::danger()};
    case ShortcutChordRule::Verdict::notAKey: return {qtTrId("shortcut.hint_not_a_key"), &tokens::danger()};
    default: return {QString(), &tokens::inkSecondary()};
    }
}

// `stored` picks the wording: true for a chord the service keeps although its grab was refused, as
// showStored() reports it, and false for one just tried in recorded().
ShortcutHint shortcutRefusedChordHint(KeyGrabber::GrabResult result, QKeyCombination chord, bool stored) {
    switch (result) {
    case KeyGrabber::GrabResult::grabbed: return {QString(), &tokens::inkSecondary()};
    case KeyGrabber::GrabResult::taken:
        return {withChord(stored ? "shortcut.hint_stored_taken %@" : "shortcut.hint_taken %@", chord), &tokens::danger()};
    case KeyGrabber::GrabResult::unavailable:
        return {withChord(stored ? "shortcut.hint_stored_unavailable %@" : "shortcut.hint_unavailable %@", chord),
                &tokens::danger()};
    }
    return {QString(), &tokens::inkSecondary()};
}

QString desktopTriggerText(const DesktopShortcuts& desktop, bool recorded) {
    // The first match wins, so the order matters: with nothing recorded the desktop's state is not
    // looked at, a declined request is reported as such before the waiting text can apply, and the
    // trigger is read only once it is bound.
    if (!recorded) return qtTrId("shortcut.desktop_none");
    if (desktop.wasDeclined()) return qtTrId("shortcut.desktop_declined");
    if (!desktop.isBound()) return qtTrId("shortcut.desktop_waiting");
    if (desktop.triggerDescription().isEmpty()) return qtTrId("shortcut.desktop_no_trigger");
    return qtTrId("shortcut.desktop_trigger %@").replace(QStringLiteral("%@"), desktop.triggerDescription());
}

ShortcutSettingsView::ShortcutSettingsView(GlobalShortcutService* shortcuts, AccessibilityTrust* trust,
                                           SettingsLink& settingsLink, PushToTalkRoute route, QWidget* parent)
    : SettingsPage(parent),
      shortcuts_(shortcuts),
      trust_(trust),
      settingsLink_(settingsLink),
      route_(route),
      isAccessibilityGranted_(trusted(trust)) {
    // From here on a portal route implies a non-null desktopShortcuts. build() and the methods
    // that show the trigger dereference it on that ground, so this has to come before build().
    if (route_.kind == PushToTalkRoute::Kind::portal && route_.desktopShortcuts == nullptr)
        route_.kind = PushToTalkRoute::Kind::command;
    build();
    // Writes into widgets that build() creates, so it cannot come earlier.
    applyPermission();
}

ShortcutSettingsView::~ShortcutSettingsView() {
    // Closed while recording: the service takes up the shortcut it had.
    recorder_->disconnect(this);
    // With the signals cut above, the cancelled handler cannot do this, and nothing else would
    // follow up the beginRecording() call. The recorder is still alive here, being a child that
    // the base class deletes later.
    if (shortcuts_ != nullptr && recorder_->isRecording()) shortcuts_->endRecording(pushToTalk());
}

void ShortcutSettingsView::build() {
    SettingsForm* formView = SettingsForm::fill(*this);
    QWidget* content = formView->content();

    FormSection* fixed = formView->addSection(qtTrId("shortcut.default_header"));
    auto* fixedLine = new QHBoxLayout;
    fixedLine->addWidget(new TokenLabel(qtTrId("shortcut.push_to_talk"), tokens::monoBody(), tokens::inkSecondary(), content));
    fixedLine->addStretch(1);
    keyCap_ = new KeyCap(qtTrId("shortcut.right_cmd"), content);
    fixedLine->addWidget(keyCap_);
    fixed->addRow(fixedLine);
    // The key cap is the same on every route; the footer differs, and the command route adds a row
    // with the lines to copy.
    switch (route_.kind) {
    case PushToTalkRoute::Kind::keyGrabs: fixed->setFooter(qtTrId("shortcut.default_footer")); break;
    case PushToTalkRoute::Kind::portal: fixed->setFooter(qtTrId("shortcut.footer_wayland_portal")); break;
    case PushToTalkRoute::Kind::command:
        fixed->setFooter(qtTrId("shortcut.footer_wayland_command"));
        // The lines a user copies into the compositor's configuration: code, not translated.
        commandLines_ = new QLabel(QStringLiteral("bindsym Pause exec velory --push-to-talk press\n"
                                                  "bindsym --release Pause exec velory --push-to-talk release"),
                                   content);
        commandLines_->setObjectName(QStringLiteral("pushToTalkCommandLines"));
        commandLines_->setFont(tokens::monoCaption());
        // Selectable with the mouse so that the lines can be copied.
        commandLines_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        fixed->addRow(commandLines_);
        break;
    }
    fixedFooter_ = fixed->footerLabel();

    FormSection* custom = formView->addSection(qtTrId("shortcut.custom_header"));
    auto* customLine = new QHBoxLayout;
    auto* recorderLabel =
        new TokenLabel(qtTrId("shortcut.additional_label"), tokens::monoBody(), tokens::inkSecondary(), content);
    customLine->addWidget(recorderLabel);
    customLine->addStretch(1);
    recorder_ = new ShortcutRecorder(content);
    // The field names itself by the label's text; the label points at it for the keyboard.
    recorderLabel->setBuddy(recorder_->field());
    // A disabled recorder refuses to start a recording, and its clear button takes no clicks. That
    // is why the handlers below use shortcuts_ without a null check.
    recorder_->setEnabled(shortcuts_ != nullptr);
    customLine->addWidget(recorder_);
    custom->addRow(customLine);
    hint_ = new TokenLabel(QString(), tokens::monoCaption(), tokens::inkSecondary(), content);
    hint_->setObjectName(QStringLiteral("shortcutRecorderHint"));
    hint_->setWordWrap(true);
    custom->addRow(hint_);
    // desktopTrigger_ is created on this route only, and later code tests it before touching the
    // desktop's shortcuts.
    if (route_.kind == PushToTalkRoute::Kind::portal) {
        auto* desktopLine = new QHBoxLayout;
        desktopTrigger_ = new TokenLabel(QString(), tokens::monoCaption(), tokens::inkSecondary(), content);
        desktopTrigger_->setObjectName(QStringLiteral("desktopTrigger"));
        desktopTrigger_->setWordWrap(true);
        desktopLine->addWidget(desktopTrigger_, 1);
        // Only where the portal has the desktop's own page for it; otherwise nothing is said.
        if (route_.desktopShortcuts->canConfigure()) {
            configure_ = new QPushButton(qtTrId("shortcut.desktop_configure"), content);
            configure_->setFont(tokens::monoCaption());
            desktopLine->addWidget(configure_);
            connect(configure_, &QPushButton::clicked, this, [this] { route_.desktopShortcuts->configure(); });
        }
        custom->addRow(desktopLine);
        // Keeps the line current when the desktop's side changes while the page is open.
        connect(route_.desktopShortcuts, &DesktopShortcuts::changed, this, &ShortcutSettingsView::showDesktopTrigger);
    }
    custom->setFooter(qtTrId("shortcut.custom_footer"));
    // A recording begun here is followed either by endRecording(), on a cancel or from the
    // destructor, or by record() with the finished chord.
    connect(recorder_, &ShortcutRecorder::recordingStarted, this, [this] {
        shortcuts_->beginRecording(pushToTalk());
        showHint(shortcutRecordingHint());
    });
    // The recording goes on after a refused key, so only the hint changes and the service is told
    // nothing.
    connect(recorder_, &ShortcutRecorder::keyRefused, this,
            [this](ShortcutChordRule::Verdict verdict) { showHint(shortcutRefusedKeyHint(verdict)); });
    connect(recorder_, &ShortcutRecorder::recorded, this, &ShortcutSettingsView::recorded);
    connect(recorder_, &ShortcutRecorder::cancelled, this, [this] {
        shortcuts_->endRecording(pushToTalk());
        showStored();
    });
    connect(recorder_, &ShortcutRecorder::clearRequested, this, [this] {
        shortcuts_->clearShortcut(pushToTalk());
        showStored();
    });
    // Needs the recorder, the hint and, on the portal route, the trigger label in place. The
    // permission widgets may come after it, as showStored() does not touch them.
    showStored();

    FormSection* permission = formView->addSection(qtTrId("shortcut.permission_header"));
    auto* permissionLine = new QHBoxLayout;
    // The symbol and its colour are only starting values; applyPermission() sets both, and the
    // text, right after build().
    permissionSymbol_ = new SymbolLabel(QStringLiteral("exclamationmark.triangle"), kSymbolSize, tokens::danger(), content);
    permissionText_ = new TokenLabel(QString(), tokens::monoCaption(), tokens::inkSecondary(), content);
    openSettings_ = new QPushButton(qtTrId("shortcut.open_settings"), content);
    openSettings_->setFont(tokens::monoCaption());
    permissionLine->addWidget(permissionSymbol_);
    permissionLine->addWidget(permissionText_);
    permissionLine->addStretch(1);
    permissionLine->addWidget(openSettings_);
    permission->addRow(permissionLine);
    connect(openSettings_, &QPushButton::clicked, this, &ShortcutSettingsView::openAccessibilitySettings);
    formView->finish();
}

void ShortcutSettingsView::recorded(QKeyCombination chord) {
    const KeyGrabber::GrabResult result = shortcuts_->record(pushToTalk(), chord);
    // This has to come before the refusal hint, because showStored() sets the hint line itself and
    // would wipe out the explanation.
    showStored();
    // Refused: the old shortcut stays, and the line says why the new one is not it.
    if (result != KeyGrabber::GrabResult::grabbed) showHint(shortcutRefusedChordHint(result, chord, false));
}

void ShortcutSettingsView::showStored() {
    // Without a service there is nothing to read, so the recorder keeps its placeholder and the
    // hint line is hidden.
    if (shortcuts_ == nullptr) {
        showHint({});
        return;
    }
    const std::optional<QKeySequence> stored = shortcuts_->shortcut(pushToTalk());
    // A QKeySequence can hold several chords in a row; only the first is shown, since the recorder
    // deals in single chords.
    recorder_->setShortcut(stored ? std::optional<QKeyCombination>((*stored)[0]) : std::nullopt);
    const std::optional<KeyGrabber::GrabResult> refusal = shortcuts_->refusal(pushToTalk());
    // The hint needs both a stored chord and a refusal. A chord that is kept but taken elsewhere
    // thus stays in the field with the reason below it, while the empty hint hides the line in the
    // other cases.
    showHint(stored && refusal ? shortcutRefusedChordHint(*refusal, (*stored)[0], true) : ShortcutHint{});
    showDesktopTrigger();
}

void ShortcutSettingsView::showDesktopTrigger() {
    if (desktopTrigger_ == nullptr) return;
    // Asks the service and not the recorder, so the text follows what is stored even when only the
    // desktop's side has changed.
    const bool recorded = shortcuts_ != nullptr && shortcuts_->shortcut(pushToTalk()).has_value();
    desktopTrigger_->setText(desktopTriggerText(*route_.desktopShortcuts, recorded));
    if (configure_ != nullptr) configure_->setEnabled(route_.desktopShortcuts->isBound());
}

void ShortcutSettingsView::showHint(const ShortcutHint& hint) {
    hint_->setText(hint.text);
    // A hint without a colour leaves the label's last one in place; the empty hint relies on this.
    if (hint.color != nullptr) hint_->setColorToken(*hint.color);
    hint_->setVisible(!hint.text.isEmpty());
    // Repeats the hint as the field's description, so that assistive technology can read it while
    // the focus is on the field.
    recorder_->field()->setAccessibleDescription(hint.text);
}

void ShortcutSettingsView::pageAppeared() {
    refreshAccessibilityStatus();
    // showStored() would replace the hint of a running recording, so it waits until none is
    // running.
    if (!recorder_->isRecording()) showStored();
    // The user may have given it another trigger in the desktop's settings meanwhile.
    if (desktopTrigger_ != nullptr) route_.desktopShortcuts->refresh();
}

// The page does not subscribe to the permission, so a change shows only when this is called again.
void ShortcutSettingsView::refreshAccessibilityStatus() {
    isAccessibilityGranted_ = trusted(trust_);
    applyPermission();
}

void ShortcutSettingsView::openAccessibilitySettings() {
    // The desktop may have no such pane; nothing here depends on whether it opened.
    static_cast<void>(settingsLink_.openAccessibilitySettings());
}

void ShortcutSettingsView::applyPermission() {
    // Both possible rows carry a colour, so the pointer can be dereferenced below. The button to
    // the settings is shown only while the permission is missing.
    const ShortcutPermissionRow row = shortcutPermissionRow(isAccessibilityGranted_);
    permissionSymbol_->setSymbol(QString::fromLatin1(row.symbol), *row.symbolColor);
    permissionText_->setText(qtTrId(row.textKey));
    openSettings_->setVisible(row.showsButton);
}

}  // namespace velory::app
