#include "velory/settings/ShortcutSettingsView.h"

#include "velory/DesignTokens.h"
#include "velory/GlobalShortcutService.h"
#include "velory/HotkeyManager.h"
#include "velory/history/HistoryWidgets.h"
#include "velory/platform/AccessibilityTrust.h"
#include "velory/platform/SettingsLink.h"

#include <QHBoxLayout>
#include <QKeySequenceEdit>
#include <QLineEdit>
#include <QPainter>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace velory::app {
namespace {

constexpr int kCapInsetX = 8;
constexpr int kCapInsetY = 4;
constexpr qreal kCapRadius = 6;
constexpr int kSymbolSize = 14;
constexpr int kRecorderWidth = 200;

// The fixed key, drawn as a key cap on the raised surface.
class KeyCap final : public QLabel {
public:
    KeyCap(const QString& text, QWidget* parent) : QLabel(text, parent) {
        setFont(tokens::monoLabel());
        setContentsMargins(kCapInsetX, kCapInsetY, kCapInsetX, kCapInsetY);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(tokens::surfaceRaised().resolve(appearanceOf(*this)));
            painter.drawRoundedRect(QRectF(rect()), kCapRadius, kCapRadius);
        }
        QLabel::paintEvent(event);
    }
};

bool trusted(AccessibilityTrust* trust) { return trust != nullptr && trust->isTrusted(); }

}  // namespace

ShortcutPermissionRow shortcutPermissionRow(bool granted) {
    if (granted) return {"checkmark.shield.fill", &tokens::accent(), "shortcut.accessibility_granted", false};
    return {"exclamationmark.triangle", &tokens::danger(), "shortcut.accessibility_required", true};
}

ShortcutSettingsView::ShortcutSettingsView(GlobalShortcutService* shortcuts, AccessibilityTrust* trust,
                                           SettingsLink& settingsLink, QWidget* parent)
    : SettingsPage(parent),
      shortcuts_(shortcuts),
      trust_(trust),
      settingsLink_(settingsLink),
      isAccessibilityGranted_(trusted(trust)) {
    build();
    applyPermission();
}

ShortcutSettingsView::~ShortcutSettingsView() {
    // The recorder empties itself as it goes; that is no clearing by the user.
    recorder_->disconnect(this);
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
    fixed->setFooter(qtTrId("shortcut.default_footer"));

    FormSection* custom = formView->addSection(qtTrId("shortcut.custom_header"));
    auto* customLine = new QHBoxLayout;
    auto* recorderLabel =
        new TokenLabel(qtTrId("shortcut.additional_label"), tokens::monoBody(), tokens::inkSecondary(), content);
    customLine->addWidget(recorderLabel);
    customLine->addStretch(1);
    recorder_ = new QKeySequenceEdit(content);
    // Named by its label for assistive technology, down to the field inside that takes the
    // focus: an unnamed edit cannot be told from any other.
    recorderLabel->setBuddy(recorder_);
    recorder_->setAccessibleName(recorderLabel->text());
    if (auto* field = recorder_->findChild<QLineEdit*>()) field->setAccessibleName(recorderLabel->text());
    recorder_->setClearButtonEnabled(true);
    recorder_->setFont(tokens::monoBody());
    recorder_->setFixedWidth(kRecorderWidth);
    const QString name = QString::fromLatin1(HotkeyManager::kPushToTalk);
    if (shortcuts_ != nullptr) {
        if (auto sequence = shortcuts_->shortcut(name)) recorder_->setKeySequence(*sequence);
    } else {
        recorder_->setEnabled(false);
    }
    customLine->addWidget(recorder_);
    custom->addRow(customLine);
    custom->setFooter(qtTrId("shortcut.custom_footer"));
    connect(recorder_, &QKeySequenceEdit::keySequenceChanged, this, &ShortcutSettingsView::recorded);

    FormSection* permission = formView->addSection(qtTrId("shortcut.permission_header"));
    auto* permissionLine = new QHBoxLayout;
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

void ShortcutSettingsView::recorded(const QKeySequence& sequence) {
    if (shortcuts_ == nullptr) return;
    const QString name = QString::fromLatin1(HotkeyManager::kPushToTalk);
    if (sequence.isEmpty()) {
        shortcuts_->clearShortcut(name);
        return;
    }
    // One chord is a shortcut; the recorder (with no length limit of its own here) would
    // go on collecting chords, which are dropped.
    const QKeySequence first(sequence[0]);
    if (sequence.count() > 1) {
        const QSignalBlocker blocker(recorder_);
        recorder_->setKeySequence(first);
    }
    if (shortcuts_->shortcut(name) != first) shortcuts_->setShortcut(name, first);
}

void ShortcutSettingsView::refreshAccessibilityStatus() {
    isAccessibilityGranted_ = trusted(trust_);
    applyPermission();
}

void ShortcutSettingsView::openAccessibilitySettings() {
    // The desktop may have no such pane; nothing here depends on whether it opened.
    static_cast<void>(settingsLink_.openAccessibilitySettings());
}

void ShortcutSettingsView::applyPermission() {
    const ShortcutPermissionRow row = shortcutPermissionRow(isAccessibilityGranted_);
    permissionSymbol_->setSymbol(QString::fromLatin1(row.symbol), *row.symbolColor);
    permissionText_->setText(qtTrId(row.textKey));
    openSettings_->setVisible(row.showsButton);
}

}  // namespace velory::app
