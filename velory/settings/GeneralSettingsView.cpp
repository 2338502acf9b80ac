/*
 * Builds the General tab once, then keeps its widgets in step with AppState in both directions.
 * User actions go through clicked and activated into AppState's setters, and most of AppState's
 * change signals used here come back through the refresh methods, which redraw without being
 * mistaken for input. Launch at login also installs or removes an autostart entry and rolls back
 * when that fails. Usage figures take a separate path: each appearance draws the records at hand,
 * then a coroutine fetches new ones on the pool and draws again.
 */
#include "velory/settings/GeneralSettingsView.h"

#include "velory/app/AppServices.h"
#include "velory/app/AppState.h"
#include "velory/ui/DesignTokens.h"
#include "velory/tasks/PoolTask.h"
#include "velory/settings/AutostartEntry.h"
#include "velory/settings/GeneralSettingsRules.h"
#include "velory/settings/LegalInfoRows.h"

#include "VeloryCore/storage/TranscriptStore.h"
#include "VeloryCore/support/Log.h"
#include "VeloryCore/domain/SecretRedactor.h"

#include <QCheckBox>
#include <QCoroFuture>
#include <QComboBox>
#include <QStandardItemModel>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <spdlog/logger.h>

#include <algorithm>
#include <string_view>

namespace velory::app {
namespace {

constexpr std::int64_t kUsageDays = 30;
// Offsets in days from today, with today counted: -6 spans 7 days and -29 spans 30. kUsageDays
// must reach at least as far back as the largest span, or the last row would total too few
// records.
constexpr std::array<int, 2> kUsageOffsets{-6, -29};

void fill(QComboBox& picker, const std::vector<PickerOption>& options) {
    // The value goes into the item's user data, the role that findData and itemData read by
    // default.
    for (const PickerOption& option : options) picker.addItem(option.label, option.value);
}

// Selects the entry whose value is `value`, or none when no entry has it.
void select(QComboBox& picker, const QString& value) {
    // The view listens to activated, which only a user's choice emits; the blocker also silences
    // currentIndexChanged, so drawing the state stays quiet for other listeners.
    const QSignalBlocker blocker(picker);
    picker.setCurrentIndex(picker.findData(value));
}

// The returned layout has no owner until the caller adds it to a section; the title label belongs
// to `parent` from the start.
QHBoxLayout* labelledRow(const QString& title, QWidget* control, QWidget* parent) {
    auto* row = new QHBoxLayout;
    row->setSpacing(form::kRowSpacing);
    row->addWidget(new TokenLabel(title, tokens::monoBody(), tokens::inkSecondary(), parent), 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(control, 0, Qt::AlignVCenter);
    return row;
}

QCheckBox* makeToggle(const QString& title, QWidget* parent) {
    auto* toggle = new QCheckBox(title, parent);
    toggle->setFont(tokens::monoBody());
    return toggle;
}

}  // namespace

const std::shared_ptr<spdlog::logger>& settingsLogger() {
    // Created on the first call and shared by all later ones; the initialisation of a local static
    // is thread-safe.
    static const std::shared_ptr<spdlog::logger> logger = log::logger("Settings");
    return logger;
}

GeneralSettingsView::GeneralSettingsView(AppState& appState, UrlOpener& urlOpener, QWidget* parent)
    : SettingsPage(parent), appState_(appState) {
    // build comes first because the signal handlers and the refreshes dereference its widgets
    // unchecked. The refreshes then draw the initial state, since the change signals report later
    // changes only. refreshMode covers the footer too.
    build(urlOpener);
    connectState();
    refreshMode();
    refreshLanguage();
    refreshModel();
    refreshUsage();
}

void GeneralSettingsView::build(UrlOpener& urlOpener) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* formView = new SettingsForm(this);
    layout->addWidget(formView);
    QWidget* content = formView->content();

    FormSection* launch = formView->addSection(qtTrId("general.launch_header"));
    launchToggle_ = makeToggle(qtTrId("general.launch_at_login"), content);
    // Read once, as connectState listens to no signal for this flag; after a failed change
    // setLaunchAtLogin puts the toggle back itself.
    launchToggle_->setChecked(appState_.launchAtLogin());
    launch->addRow(launchToggle_);

    modeSection_ = formView->addSection(qtTrId("general.mode_header"));
    modePicker_ = new QComboBox(content);
    fill(*modePicker_, modeOptions());
    modeSection_->addRow(labelledRow(qtTrId("general.mode_label"), modePicker_, content));
    // A mode this build cannot use stays listed, disabled, with the reason under the picker.
    for (const TranscriptionMode mode : TranscriptionMode::allCases) {
        if (mode.isAvailable()) continue;
        // Found by the same raw value that modeOptions stored for each mode in allCases, so the
        // index is valid.
        const int index = modePicker_->findData(QString::fromLatin1(mode.rawValue()));
        // A combo box has no call of its own to disable one entry; the flag sits on the item of
        // its default QStandardItemModel. With another kind of model the entry would stay
        // selectable.
        if (auto* model = qobject_cast<QStandardItemModel*>(modePicker_->model()))
            if (QStandardItem* item = model->item(index)) item->setEnabled(false);
        modePicker_->setItemData(index, qtTrId(mode.unavailableReasonKey()), Qt::ToolTipRole);
        // Each unavailable mode adds its own reason row, and the member keeps the last of them.
        modeUnavailable_ = new TokenLabel(qtTrId(mode.unavailableReasonKey()), tokens::monoCaption(),
                                          tokens::inkTertiary(), content);
        modeUnavailable_->setWordWrap(true);
        modeSection_->addRow(modeUnavailable_);
    }

    // The fall-back cannot work without a model: the footer says so and this leads to it.
    //% "Download a Model…"
    openModelTab_ = new QPushButton(qtTrId("general.open_model_tab"), content);
    openModelTab_->setObjectName(QStringLiteral("openModelTabButton"));
    openModelTab_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Stays hidden until refreshFooter finds the line that calls for it.
    openModelTab_->hide();
    connect(openModelTab_, &QPushButton::clicked, this, &GeneralSettingsView::openModelTabRequested);
    modeSection_->addRow(openModelTab_);

    FormSection* language = formView->addSection(qtTrId("general.language_header"));
    languagePicker_ = new QComboBox(content);
    fill(*languagePicker_, languageOptions());
    language->addRow(labelledRow(qtTrId("general.language_picker"), languagePicker_, content));
    followKeyboardToggle_ = makeToggle(qtTrId("general.language_follow_keyboard"), content);
    language->addRow(followKeyboardToggle_);
    language->setFooter(qtTrId("general.language_footer"));

    FormSection* model = formView->addSection(qtTrId("general.model_header"));
    modelPicker_ = new QComboBox(content);
    fill(*modelPicker_, cloudModelOptions());
    model->addRow(labelledRow(qtTrId("general.model_picker"), modelPicker_, content));

    FormSection* stats = formView->addSection(qtTrId("general.stats_header"));
    // The order is shared with refreshUsage: slot 0 is today, and slots 1 and 2 take the entries
    // of kUsageOffsets in turn.
    const std::array<const char*, 3> usageLabels{"general.stats_today", "general.stats_7days", "general.stats_30days"};
    for (std::size_t i = 0; i < usageLabels.size(); ++i) {
        usageValues_[i] = new TokenLabel(QString(), tokens::monoBody(), tokens::inkSecondary(), content);
        auto* row = new QHBoxLayout;
        auto* label = new QLabel(qtTrId(usageLabels[i]), content);  // the form's font and colour
        row->addWidget(label, 0, Qt::AlignVCenter);
        row->addStretch(1);
        row->addWidget(usageValues_[i], 0, Qt::AlignVCenter);
        stats->addRow(row);
    }

    FormSection* info = formView->addSection(qtTrId("general.app_info_header"));
    versionValue_ = new TokenLabel(versionText(), tokens::monoBody(), tokens::inkSecondary(), content);
    auto* version = new QHBoxLayout;
    version->addWidget(new TokenLabel(qtTrId("general.version_label"), tokens::monoBody(), tokens::inkTertiary(), content),
                       0, Qt::AlignVCenter);
    version->addStretch(1);
    version->addWidget(versionValue_, 0, Qt::AlignVCenter);
    info->addRow(version);
    legalRows_ = new LegalInfoRows(urlOpener, &ossNoticeText, content);
    info->addRow(legalRows_);
    formView->finish();

    // The user's actions, and only they, write the settings.
    connect(launchToggle_, &QCheckBox::clicked, this, &GeneralSettingsView::setLaunchAtLogin);
    connect(modePicker_, &QComboBox::activated, this, [this](int index) {
        // A value that is no known mode leaves the setting as it was.
        if (auto mode = TranscriptionMode::fromRawValue(modePicker_->itemData(index).toString().toStdString()))
            appState_.setSelectedMode(*mode);
    });
    connect(languagePicker_, &QComboBox::activated, this, [this](int index) {
        // The first entry's value is empty, so choosing automatic detection stores an empty
        // language.
        appState_.setSelectedLanguage(languagePicker_->itemData(index).toString().toStdString());
    });
    connect(followKeyboardToggle_, &QCheckBox::clicked, this,
            [this](bool on) { appState_.setFollowKeyboardLanguage(on); });
    connect(modelPicker_, &QComboBox::activated, this, [this](int index) {
        appState_.setSelectedModel(modelPicker_->itemData(index).toString().toStdString());
    });
}

void GeneralSettingsView::connectState() {
    connect(&appState_, &AppState::selectedModeChanged, this, &GeneralSettingsView::refreshMode);
    // These signals, with the mode and the model variant, stand for the inputs that
    // disclosureInputs reads; a new input needs its signal here, or the footer goes stale. The
    // braced list deduces one type, so it can hold only signals of the same signature.
    for (auto signal : {&AppState::offlineFallbackEnabledChanged, &AppState::apiKeyChanged, &AppState::openaiApiKeyChanged,
                        &AppState::serviceKeyChanged, &AppState::correctionEnabledChanged,
                        &AppState::correctionEngineChanged, &AppState::modelsChanged})
        connect(&appState_, signal, this, &GeneralSettingsView::refreshFooter);
    connect(&appState_, &AppState::selectedModelVariantChanged, this, &GeneralSettingsView::refreshFooter);
    connect(&appState_, &AppState::selectedLanguageChanged, this, &GeneralSettingsView::refreshLanguage);
    connect(&appState_, &AppState::followKeyboardLanguageChanged, this, &GeneralSettingsView::refreshLanguage);
    connect(&appState_, &AppState::selectedModelChanged, this, &GeneralSettingsView::refreshModel);
}

void GeneralSettingsView::refreshMode() {
    select(*modePicker_, QString::fromLatin1(appState_.selectedMode().rawValue()));
    // The footer's first line depends on the mode, so the two are redrawn together.
    refreshFooter();
}

void GeneralSettingsView::refreshFooter() {
    // One snapshot feeds both the text and the button, so the two cannot disagree about whether a
    // model is needed.
    const DisclosureInputs inputs = disclosureInputs(appState_);
    modeSection_->setFooter(dataDisclosureFooter(inputs));
    const std::vector<const char*> keys = dataDisclosureFooterKeys(inputs);
    const bool needsModel = std::ranges::any_of(
        keys, [](const char* key) { return std::string_view(key) == kOfflineNeedsModelKey; });
    openModelTab_->setVisible(needsModel);
}

void GeneralSettingsView::refreshLanguage() {
    select(*languagePicker_, QString::fromStdString(appState_.selectedLanguage()));
    // Setting the box from state would otherwise emit toggled; clicked, which writes the setting,
    // is not emitted by setChecked in any case.
    const QSignalBlocker blocker(followKeyboardToggle_);
    followKeyboardToggle_->setChecked(appState_.followKeyboardLanguage());
}

void GeneralSettingsView::refreshModel() { select(*modelPicker_, QString::fromStdString(appState_.selectedModel())); }

void GeneralSettingsView::refreshUsage() {
    // The clock is passed anew at each drawing, so the same records are counted against the
    // current day even when nothing was loaded since.
    const Clock& clock = *appState_.services().clock;
    usageValues_[0]->setText(usageValueText(todayUsage(usageStats_, clock)));
    // Shifted by one because slot 0 is taken: i = 1 uses offset -29 and fills usageValues_[2], the
    // 30-day row.
    for (std::size_t i = 0; i < kUsageOffsets.size(); ++i)
        usageValues_[i + 1]->setText(usageValueText(usageTotals(usageStats_, clock, kUsageOffsets[i])));
}

void GeneralSettingsView::pageAppeared() {
    // Today may have changed since the last drawing; the load redraws again when it ends.
    refreshUsage();
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle. Visits in quick succession can overlap, and the load that ends last decides what is
    // shown.
    loadUsageStats();
}

void GeneralSettingsView::setLaunchAtLogin(bool value) {
    // Taken before the flag is overwritten, as the failure branch needs it to undo the change.
    const bool old = appState_.launchAtLogin();
    appState_.setLaunchAtLogin(value);
    try {
        if (value)
            AutostartEntry::install(QCoreApplication::applicationFilePath());
        else
            AutostartEntry::remove();
    } catch (const AutostartError& error) {
        settingsLogger()->error("Launch at login failed: {}", SecretRedactor::redact(error.what()));
        // The entry is as it was: so are the flag and the toggle, rather than claim a
        // start at login that will not happen (or one that will).
        appState_.setLaunchAtLogin(old);
        // No loop back into this slot: it hangs on clicked, which setChecked does not emit. The
        // blocker keeps toggled quiet as well.
        const QSignalBlocker blocker(launchToggle_);
        launchToggle_->setChecked(old);
    }
}

// Ends with the same drawing and signal whether the store answered, failed or does not exist.
// Without a store nothing is awaited, so usageStatsLoaded is emitted before the call returns.
QCoro::Task<> GeneralSettingsView::loadUsageStats() {
    // The view may be destroyed while the fetch runs, and the coroutine would then resume with a
    // dangling `this`. The guarded pointer lives in the coroutine's own frame and turns null
    // instead.
    const QPointer<GeneralSettingsView> self(this);
    const std::shared_ptr<TranscriptStore> store = appState_.transcriptStore();
    std::vector<UsageRecord> records;
    if (store) {
        try {
            // The inner get() blocks until the store answers, which is why it runs on a pool
            // thread and not on the GUI thread. The lambda holds its own share of the store,
            // keeping it alive for the query even if the application lets go of it.
            QFuture<std::vector<UsageRecord>> fetch =
                runOnPool(*appState_.services().pool, [store] { return store->fetchUsage(kUsageDays).get(); });
            records = co_await fetch;
        } catch (const std::exception&) {
            records.clear();  // not reported: the rows show zeros
        }
    }
    // From here on members are reached through `self` only, after this check.
    if (!self) co_return;
    self->usageStats_ = std::move(records);
    self->refreshUsage();
    // Counted before the signal, so a listener already sees the new number; failed loads count
    // too.
    ++self->usageLoads_;
    Q_EMIT self->usageStatsLoaded();
}

}  // namespace velory::app
