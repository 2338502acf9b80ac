/*
 * Draws the AI correction tab from AppState and writes the user's choices back to it. The
 * constructor builds the widgets once, then refresh() copies the state into them, again on each
 * connected AppState signal, after a model operation and when the page appears. A click or an edit
 * goes to an AppState setter and does not touch the other widgets itself; they follow through
 * refresh(). Which parts are enabled, dimmed or explained is decided by correctionTabState(),
 * outside this class.
 */
#include "velory/settings/AICorrectionSettingsView.h"

#include "velory/app/AppState.h"
#include "velory/ui/DesignTokens.h"
#include "velory/app/AppServices.h"
#include "velory/settings/CorrectionTabRules.h"
#include "velory/settings/LanguageModelRow.h"

#include <QCheckBox>
#include <QDir>
#include <QGraphicsOpacityEffect>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace velory::app {
namespace {

// A string_view need not end in a null character, which qtTrId requires, so the key is copied into
// a std::string first.
QString displayName(std::string_view key) { return qtTrId(std::string(key).c_str()); }

}  // namespace

AICorrectionSettingsView::AICorrectionSettingsView(AppState& appState, QWidget* parent)
    : SettingsPage(parent), appState_(appState) {
    // Must come before the connections and the first refresh(), which dereferences the widgets
    // made here.
    build();
    // The key and mode signals are in the list beside the correction ones because
    // correctionTabState() is computed from the whole AppState, and its result is only read again
    // in refresh().
    for (auto signal : {&AppState::correctionEnabledChanged, &AppState::correctionEngineChanged,
                        &AppState::correctionModeChanged, &AppState::customCorrectionPromptChanged,
                        &AppState::selectedModeChanged, &AppState::apiKeyChanged, &AppState::serviceKeyChanged})
        connect(&appState_, signal, this, &AICorrectionSettingsView::refresh);
    refresh();
}

void AICorrectionSettingsView::build() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* formView = new SettingsForm(this);
    layout->addWidget(formView);
    QWidget* content = formView->content();

    FormSection* enable = formView->addSection();
    enableToggle_ = new QCheckBox(qtTrId("correction.enable"), content);
    enableToggle_->setFont(tokens::monoBody());
    enable->addRow(enableToggle_);
    reason_ = new TokenLabel(QString(), tokens::monoCaption(), tokens::danger(), content);
    reason_->setWordWrap(true);
    enable->addRow(reason_);
    enable->setFooter(qtTrId("correction.footer"));

    FormSection* engines = formView->addSection(qtTrId("correction.engine_header"));
    // Rows are appended in the order of allCases, and refresh() finds the engine of a row by its
    // index, so both loops must walk the same list.
    for (const CorrectionEngine engine : CorrectionEngine::allCases) {
        auto* row = new RadioRow(displayName(CorrectionEngine(engine).localizationKey()), content);
        // The engine is captured by value, since the loop variable is gone by the time the row is
        // clicked.
        connect(row, &QPushButton::clicked, this, [this, engine] { appState_.setCorrectionEngine(engine); });
        engines->addRow(row);
        engineRows_.push_back(row);
    }
    engines->setFooter(qtTrId("correction.engine_footer"));

    // Without a language model manager the section and its row are not made and both pointers stay
    // null; refresh() checks for that before it touches the section.
    if (const auto& models = appState_.services().languageModels) {
        modelSection_ = formView->addSection(qtTrId("correction.model_header"));
        modelRow_ = new LanguageModelRow(*models, *appState_.services().pool, content);
        modelSection_->addRow(modelRow_);
        // The folder the manager really keeps its models in ($XDG_DATA_HOME honoured).
        modelSection_->setFooter(qtTrId("correction.model_footer") + u'\n' +
                                 qtTrId("correction.model_folder %@")
                                     .replace(QStringLiteral("%@"), displayedFolder(models->directory(), QDir::homePath())));
        // A model downloaded or deleted changes whether correction can run on the device.
        connect(modelRow_, &LanguageModelRow::operationFinished, this, &AICorrectionSettingsView::refresh);
    }

    modeSection_ = formView->addSection(qtTrId("correction.mode_header"));
    // Same pairing by index as the engine rows: modeRows_[i] stands for
    // CorrectionMode::allCases[i].
    for (const CorrectionMode mode : CorrectionMode::allCases) {
        auto* row = new RadioRow(displayName(CorrectionMode(mode).localizationKey()), content);
        connect(row, &QPushButton::clicked, this, [this, mode] { appState_.setCorrectionMode(mode); });
        modeSection_->addRow(row);
        modeRows_.push_back(row);
    }
    // One effect on the whole section dims its rows together. The section takes ownership of the
    // effect, so modeDimming_ is valid only as long as the section is.
    modeDimming_ = new QGraphicsOpacityEffect(modeSection_);
    modeSection_->setGraphicsEffect(modeDimming_);

    // The editor lies on its section's raised panel, which stays undimmed; only the stack
    // of placeholder and editor is dimmed.
    customSection_ = formView->addSection(qtTrId("correction.custom_header"));
    editorStack_ = new PlaceholderEditor(qtTrId("correction.custom_placeholder"), content);
    customSection_->addRow(editorStack_);
    customSection_->setFooter(qtTrId("correction.custom_footer"));
    formView->finish();

    // Listens to clicked, which setChecked() does not emit, so drawing the state in refresh()
    // cannot write it back to AppState.
    connect(enableToggle_, &QCheckBox::clicked, this, [this](bool on) { appState_.setCorrectionEnabled(on); });
    connect(editorStack_, &PlaceholderEditor::textEdited, this,
            [this](const QString& text) { appState_.setCustomCorrectionPrompt(text.toStdString()); });
}

QWidget* AICorrectionSettingsView::editorBackground() const { return customSection_->panel(); }

double AICorrectionSettingsView::modeRowsOpacity() const { return modeDimming_->opacity(); }

double AICorrectionSettingsView::editorOpacity() const { return editorStack_->opacity(); }

QPlainTextEdit* AICorrectionSettingsView::editor() const { return editorStack_->editor(); }

QLabel* AICorrectionSettingsView::placeholder() const { return editorStack_->placeholder(); }

// Safe to call repeatedly: it sets each widget from the current state and relies on nothing left
// by an earlier call.
void AICorrectionSettingsView::refresh() {
    const CorrectionTabState state = correctionTabState(appState_);
    {
        // setChecked() emits toggled when the value changes; the blocker keeps this redraw from
        // looking like a user's switch to a listener. It ends with the block, before the enabled
        // state is set.
        const QSignalBlocker blocker(enableToggle_);
        enableToggle_->setChecked(appState_.correctionEnabled());
    }
    enableToggle_->setEnabled(state.toggleEnabled);
    // Without a reason the label is hidden and keeps its old text, which is replaced before it
    // matters again because a new reason sets both.
    reason_->setVisible(state.reasonKey.has_value());
    if (state.reasonKey) reason_->setText(displayName(*state.reasonKey));

    for (std::size_t i = 0; i < engineRows_.size(); ++i)
        engineRows_[i]->setChosen(CorrectionEngine::allCases[i] == appState_.correctionEngine());
    // The model section follows the chosen engine, not whether correction is switched on.
    if (modelSection_) modelSection_->setVisible(appState_.correctionEngine() == CorrectionEngine::onDevice);
    for (std::size_t i = 0; i < modeRows_.size(); ++i)
        modeRows_[i]->setChosen(CorrectionMode::allCases[i] == appState_.correctionMode());
    modeSection_->setEnabled(state.modeRowsEnabled);
    modeDimming_->setOpacity(state.modeRowsOpacity);
    // The effect draws through an offscreen pixmap; at full opacity it is switched off.
    modeDimming_->setEnabled(state.modeRowsOpacity < 1.0);

    // The text is written back whatever caused the refresh, and the placeholder is decided from
    // the same stored prompt, so the two agree.
    editorStack_->setText(QString::fromStdString(appState_.customCorrectionPrompt()));
    editorStack_->setPlaceholderShown(showsCustomPlaceholder(appState_.customCorrectionPrompt()));
    editorStack_->setEditable(state.editorEnabled, state.editorOpacity);
}

}  // namespace velory::app
