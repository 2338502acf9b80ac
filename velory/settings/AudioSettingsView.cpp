#include "velory/settings/AudioSettingsView.h"

#include "velory/app/AppServices.h"
#include "velory/app/AppState.h"
#include "velory/ui/DesignTokens.h"
#include "velory/ui/SymbolWidgets.h"
#include "velory/platform/AccessibilityTrust.h"
#include "velory/settings/TintedProgressBar.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cmath>

namespace velory::app {
namespace {

constexpr int kMeterSpacing = 4;
constexpr int kMarkSize = 14;
constexpr int kLevelSteps = 1000;
constexpr int kBarHeight = 8;

}  // namespace

AudioSettingsView::AudioSettingsView(AppState& appState, AccessibilityTrust* trust, QWidget* parent)
    : SettingsPage(parent),
      appState_(appState),
      trust_(trust),
      levelTest_(appState.services().audio, appState.services().pool, appState.taskClock()) {
    build();
    connect(&levelTest_, &MicrophoneLevelTest::changed, this, &AudioSettingsView::refresh);
    connect(&appState_, &AppState::selectedMicDeviceIDChanged, this, &AudioSettingsView::refreshPicker);
    refresh();
}

AudioSettingsView::~AudioSettingsView() {
    // A test still running ends with the page; there is nothing left to draw it on.
    levelTest_.disconnect(this);
    levelTest_.stop();
}

std::vector<AudioDevice> AudioSettingsView::pickerDevices(std::vector<AudioDevice> available) {
    if (available.empty()) return {AudioDevice{"default", qtTrId("audio.default_mic_fallback").toStdString(), true}};
    return available;
}

void AudioSettingsView::build() {
    SettingsForm* formView = SettingsForm::fill(*this);
    QWidget* content = formView->content();

    FormSection* microphone = formView->addSection(qtTrId("audio.mic_header"));
    auto* pickerLine = new QHBoxLayout;
    auto* pickerTitle = new TokenLabel(qtTrId("audio.input_device"), tokens::monoBody(), tokens::inkSecondary(), content);
    picker_ = new QComboBox(content);
    picker_->setFont(tokens::monoBody());
    picker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    pickerLine->addWidget(pickerTitle);
    pickerLine->addStretch(1);
    pickerLine->addWidget(picker_);
    microphone->addRow(pickerLine);
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        const QVariant id = picker_->itemData(index);
        appState_.setSelectedMicDeviceID(id.isNull() ? std::nullopt
                                                     : std::optional<std::string>(id.toString().toStdString()));
    });

    FormSection* meter = formView->addSection(qtTrId("audio.level_meter_header"));
    auto* stack = new QVBoxLayout;
    stack->setSpacing(kMeterSpacing);
    auto* top = new QHBoxLayout;
    top->addWidget(new TokenLabel(qtTrId("audio.input_level"), tokens::monoCaption(), tokens::inkTertiary(), content));
    top->addStretch(1);
    testButton_ = new TintedButton(QString(), &TintedButton::prominent, content);
    testButton_->setFont(tokens::monoCaption());
    top->addWidget(testButton_);
    stack->addLayout(top);
    levelBar_ = new TintedProgressBar(tokens::accent(), content);
    levelBar_->setRange(0, kLevelSteps);
    levelBar_->setFixedHeight(kBarHeight);
    stack->addWidget(levelBar_);
    stack->addWidget(new TokenLabel(qtTrId("audio.level_hint"), tokens::monoCaption(), tokens::inkTertiary(), content));
    meter->addRow(stack);
    connect(testButton_, &QPushButton::clicked, &levelTest_, &MicrophoneLevelTest::toggle);

    FormSection* insertion = formView->addSection(qtTrId("audio.text_insert_header"));
    auto* permission = new QHBoxLayout;
    permission->addWidget(
        new TokenLabel(qtTrId("audio.accessibility_label"), tokens::monoBody(), tokens::inkSecondary(), content));
    permission->addStretch(1);
    granted_ = new QWidget(content);
    auto* grantedLine = new QHBoxLayout(granted_);
    grantedLine->setContentsMargins(0, 0, 0, 0);
    grantedLine->setSpacing(kMeterSpacing);
    grantedLine->addWidget(
        new SymbolLabel(QStringLiteral("checkmark.circle.fill"), kMarkSize, tokens::accent(), granted_));
    grantedLine->addWidget(
        new TokenLabel(qtTrId("audio.permission_granted"), tokens::monoCaption(), tokens::inkTertiary(), granted_));
    permission->addWidget(granted_);
    request_ = new TintedButton(qtTrId("audio.request_permission"), &TintedButton::prominent, content);
    request_->setFont(tokens::monoCaption());
    permission->addWidget(request_);
    insertion->addRow(permission);
    insertion->setFooter(qtTrId("audio.accessibility_footer"));
    connect(request_, &QPushButton::clicked, this, [this] {
        if (trust_ != nullptr) trust_->requestTrust();
    });
    formView->finish();
}

void AudioSettingsView::pageAppeared() {
    loadInputDevices();
    refresh();
}

void AudioSettingsView::loadInputDevices() {
    availableDevices_ = pickerDevices(AudioInputDevice::availableDevices(*appState_.services().audio));
    const QSignalBlocker blocker(picker_);
    picker_->clear();
    picker_->addItem(qtTrId("audio.system_default"), QVariant());
    for (const AudioDevice& device : availableDevices_)
        picker_->addItem(QString::fromStdString(device.name), QString::fromStdString(device.id));
    refreshPicker();
}

void AudioSettingsView::refreshPicker() {
    const std::optional<std::string>& selected = appState_.selectedMicDeviceID();
    // An id the list does not hold shows no row, as no row stands for it.
    const int index = selected ? picker_->findData(QString::fromStdString(*selected)) : 0;
    const QSignalBlocker blocker(picker_);
    picker_->setCurrentIndex(index);
}

void AudioSettingsView::refresh() {
    const bool testing = levelTest_.isTesting();
    testButton_->setText(qtTrId(testing ? "audio.stop" : "audio.mic_test"));
    testButton_->setTint(testing ? &TintedButton::prominentDanger : &TintedButton::prominent);
    const double level = levelTest_.inputLevel();
    levelBar_->setValue(static_cast<int>(std::lround(level * kLevelSteps)));
    levelBar_->setTint(MicrophoneLevelTest::barTint(level));
    const bool trusted = trust_ != nullptr && trust_->isTrusted();
    granted_->setVisible(trusted);
    request_->setVisible(!trusted);
}

}  // namespace velory::app
