#include "velory/settings/AICorrectionSettingsView.h"

#include "velory/AppState.h"
#include "velory/DesignTokens.h"
#include "velory/settings/CorrectionTabRules.h"

#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace velory::app {
namespace {

constexpr int kEditorMinimumHeight = 80;
constexpr int kPlaceholderTop = 8;
constexpr int kPlaceholderLeading = 5;

QString displayName(std::string_view key) { return qtTrId(std::string(key).c_str()); }

}  // namespace

AICorrectionSettingsView::AICorrectionSettingsView(AppState& appState, QWidget* parent)
    : SettingsPage(parent), appState_(appState) {
    build();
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
    for (const CorrectionEngine engine : CorrectionEngine::allCases) {
        auto* row = new RadioRow(displayName(CorrectionEngine(engine).localizationKey()), content);
        connect(row, &QPushButton::clicked, this, [this, engine] { appState_.setCorrectionEngine(engine); });
        engines->addRow(row);
        engineRows_.push_back(row);
    }
    engines->setFooter(qtTrId("correction.engine_footer"));

    modeSection_ = formView->addSection(qtTrId("correction.mode_header"));
    for (const CorrectionMode mode : CorrectionMode::allCases) {
        auto* row = new RadioRow(displayName(CorrectionMode(mode).localizationKey()), content);
        connect(row, &QPushButton::clicked, this, [this, mode] { appState_.setCorrectionMode(mode); });
        modeSection_->addRow(row);
        modeRows_.push_back(row);
    }
    modeDimming_ = new QGraphicsOpacityEffect(modeSection_);
    modeSection_->setGraphicsEffect(modeDimming_);

    // The editor lies on its section's raised panel, which stays undimmed; only the stack
    // of placeholder and editor is dimmed.
    customSection_ = formView->addSection(qtTrId("correction.custom_header"));
    editorStack_ = new QWidget(content);
    auto* stack = new QGridLayout(editorStack_);
    stack->setContentsMargins(0, 0, 0, 0);
    editor_ = new QPlainTextEdit(editorStack_);
    editor_->setFont(tokens::monoBody());
    editor_->setMinimumHeight(kEditorMinimumHeight);
    editor_->setFrameShape(QFrame::NoFrame);
    editor_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    editor_->viewport()->setAutoFillBackground(false);
    stack->addWidget(editor_, 0, 0);
    placeholder_ = new TokenLabel(qtTrId("correction.custom_placeholder"), tokens::monoBody(), tokens::inkTertiary(),
                                  editorStack_);
    placeholder_->setContentsMargins(kPlaceholderLeading, kPlaceholderTop, 0, 0);
    placeholder_->setAttribute(Qt::WA_TransparentForMouseEvents);
    stack->addWidget(placeholder_, 0, 0, Qt::AlignLeft | Qt::AlignTop);
    editorDimming_ = new QGraphicsOpacityEffect(editorStack_);
    editorStack_->setGraphicsEffect(editorDimming_);
    customSection_->addRow(editorStack_);
    customSection_->setFooter(qtTrId("correction.custom_footer"));
    formView->finish();

    connect(enableToggle_, &QCheckBox::clicked, this, [this](bool on) { appState_.setCorrectionEnabled(on); });
    connect(editor_, &QPlainTextEdit::textChanged, this,
            [this] { appState_.setCustomCorrectionPrompt(editor_->toPlainText().toStdString()); });
}

QWidget* AICorrectionSettingsView::editorBackground() const { return customSection_->panel(); }

double AICorrectionSettingsView::modeRowsOpacity() const { return modeDimming_->opacity(); }

double AICorrectionSettingsView::editorOpacity() const { return editorDimming_->opacity(); }

void AICorrectionSettingsView::refresh() {
    const CorrectionTabState state = correctionTabState(appState_);
    {
        const QSignalBlocker blocker(enableToggle_);
        enableToggle_->setChecked(appState_.correctionEnabled());
    }
    enableToggle_->setEnabled(state.toggleEnabled);
    reason_->setVisible(state.reasonKey.has_value());
    if (state.reasonKey) reason_->setText(displayName(*state.reasonKey));

    for (std::size_t i = 0; i < engineRows_.size(); ++i)
        engineRows_[i]->setChosen(CorrectionEngine::allCases[i] == appState_.correctionEngine());
    for (std::size_t i = 0; i < modeRows_.size(); ++i)
        modeRows_[i]->setChosen(CorrectionMode::allCases[i] == appState_.correctionMode());
    modeSection_->setEnabled(state.modeRowsEnabled);
    modeDimming_->setOpacity(state.modeRowsOpacity);
    // The effect draws through an offscreen pixmap; at full opacity it is switched off.
    modeDimming_->setEnabled(state.modeRowsOpacity < 1.0);

    const QString instruction = QString::fromStdString(appState_.customCorrectionPrompt());
    if (editor_->toPlainText() != instruction) {
        const QSignalBlocker blocker(editor_);
        editor_->setPlainText(instruction);
    }
    placeholder_->setVisible(showsCustomPlaceholder(appState_.customCorrectionPrompt()));
    editorStack_->setEnabled(state.editorEnabled);
    editorDimming_->setOpacity(state.editorOpacity);
    editorDimming_->setEnabled(state.editorOpacity < 1.0);
}

}  // namespace velory::app
