#include "velory/settings/UserDictionarySettingsView.h"

#include "velory/app/AppState.h"
#include "velory/ui/DesignTokens.h"
#include "velory/ui/SymbolImage.h"
#include "velory/ui/SymbolWidgets.h"

#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace velory::app {
namespace {

constexpr int kArrowSymbolSize = 14;
constexpr double kDisabledOpacity = 0.5;

QLineEdit* makeTermField(const QString& placeholder, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setFont(tokens::monoBody());
    field->setPlaceholderText(placeholder);
    return field;
}

}  // namespace

double UserDictionarySettingsView::Row::opacity() const { return dimming->isEnabled() ? dimming->opacity() : 1.0; }

UserDictionarySettingsView::UserDictionarySettingsView(AppState& appState, QWidget* parent)
    : SettingsPage(parent), appState_(appState), editor_(appState) {
    build();
    connect(&appState_, &AppState::dictionaryEnabledChanged, this, [this] {
        const QSignalBlocker blocker(enableToggle_);
        enableToggle_->setChecked(appState_.dictionaryEnabled());
    });
    connect(&editor_, &DictionaryEditor::inputsChanged, this, &UserDictionarySettingsView::refreshInputs);
    connect(&editor_, &DictionaryEditor::rowsReset, this, &UserDictionarySettingsView::rebuildRows);
    connect(&editor_, &DictionaryEditor::rowChanged, this, &UserDictionarySettingsView::applyRowLook);
    refreshInputs();
    rebuildRows();
}

void UserDictionarySettingsView::build() {
    SettingsForm* formView = SettingsForm::fill(*this);
    QWidget* content = formView->content();

    FormSection* enable = formView->addSection();
    enableToggle_ = new QCheckBox(qtTrId("dictionary.enable"), content);
    enableToggle_->setFont(tokens::monoBody());
    enableToggle_->setChecked(appState_.dictionaryEnabled());
    enable->addRow(enableToggle_);
    enable->setFooter(qtTrId("dictionary.footer"));
    connect(enableToggle_, &QCheckBox::clicked, this, [this](bool on) { appState_.setDictionaryEnabled(on); });

    FormSection* add = formView->addSection(qtTrId("dictionary.add_header"));
    auto* addRow = new QHBoxLayout;
    addRow->setSpacing(form::kRowSpacing);
    newFrom_ = makeTermField(qtTrId("dictionary.from_placeholder"), content);
    newTo_ = makeTermField(qtTrId("dictionary.to_placeholder"), content);
    addButton_ = new QPushButton(qtTrId("dictionary.add_button"), content);
    addButton_->setFont(tokens::monoLabel());
    addButton_->setIcon(SymbolImage::icon(QStringLiteral("plus.circle.fill"),
                                          tokens::inkSecondary().resolve(appearanceOf(*this))));
    addRow->addWidget(newFrom_, 1);
    addRow->addWidget(new SymbolLabel(QStringLiteral("arrow.right"), kArrowSymbolSize, tokens::inkTertiary(), content));
    addRow->addWidget(newTo_, 1);
    addRow->addWidget(addButton_);
    add->addRow(addRow);
    connect(newFrom_, &QLineEdit::textChanged, &editor_, &DictionaryEditor::setNewFrom);
    connect(newTo_, &QLineEdit::textChanged, &editor_, &DictionaryEditor::setNewTo);
    for (QLineEdit* field : {newFrom_, newTo_})
        connect(field, &QLineEdit::returnPressed, &editor_, &DictionaryEditor::addEntry);
    connect(addButton_, &QPushButton::clicked, &editor_, &DictionaryEditor::addEntry);

    list_ = formView->addSection(qtTrId("dictionary.list_header"));
    empty_ = new TokenLabel(qtTrId("dictionary.empty"), tokens::monoCaption(), tokens::inkTertiary(), content);
    list_->addRow(empty_);
    list_->setFooter(qtTrId("dictionary.list_footer"));
    formView->finish();
}

void UserDictionarySettingsView::refreshInputs() {
    if (newFrom_->text() != editor_.newFrom()) newFrom_->setText(editor_.newFrom());
    if (newTo_->text() != editor_.newTo()) newTo_->setText(editor_.newTo());
    addButton_->setEnabled(editor_.canAdd());
}

void UserDictionarySettingsView::rebuildRows() {
    for (Row& row : rows_) {
        row.widget->hide();
        row.widget->deleteLater();
    }
    rows_.clear();
    const std::vector<DictionaryEntry>& entries = editor_.rows();
    empty_->setVisible(entries.empty());
    QWidget* content = empty_->parentWidget();
    for (const DictionaryEntry& entry : entries) {
        Row row;
        row.id = entry.id;
        row.widget = new QWidget(content);
        auto* line = new QHBoxLayout(row.widget);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(form::kRowSpacing);
        row.enabled = new QCheckBox(row.widget);
        row.from = makeTermField(QString(), row.widget);
        row.to = makeTermField(QString(), row.widget);
        row.trash = new SymbolButton(QStringLiteral("trash"), tokens::danger(), row.widget);
        {
            // What the store holds, put in without a single signal: a sync never saves.
            const QSignalBlocker b1(row.enabled);
            const QSignalBlocker b2(row.from);
            const QSignalBlocker b3(row.to);
            row.enabled->setChecked(entry.enabled);
            row.from->setText(QString::fromStdString(entry.from));
            row.to->setText(QString::fromStdString(entry.to));
        }
        line->addWidget(row.enabled);
        line->addWidget(row.from, 1);
        line->addWidget(new SymbolLabel(QStringLiteral("arrow.right"), kArrowSymbolSize, tokens::inkTertiary(), row.widget));
        line->addWidget(row.to, 1);
        line->addWidget(row.trash);
        row.dimming = new QGraphicsOpacityEffect(row.widget);
        row.widget->setGraphicsEffect(row.dimming);

        const Uuid id = entry.id;
        connect(row.enabled, &QCheckBox::toggled, this, [this, id](bool on) {
            editor_.setRowEnabled(id, on);
            editor_.startRowTask(id, DictionaryEditor::RowOperation::save);
        });
        connect(row.from, &QLineEdit::textEdited, this, [this, id](const QString& text) { editor_.setRowFrom(id, text); });
        connect(row.to, &QLineEdit::textEdited, this, [this, id](const QString& text) { editor_.setRowTo(id, text); });
        for (QLineEdit* field : {row.from, row.to})
            connect(field, &QLineEdit::returnPressed, this,
                    [this, id] { editor_.startRowTask(id, DictionaryEditor::RowOperation::save); });
        connect(row.trash, &QToolButton::clicked, this,
                [this, id] { editor_.startRowTask(id, DictionaryEditor::RowOperation::remove); });
        list_->rows()->addWidget(row.widget);
        row.widget->show();  // at once, not on the layout's later turn
        rows_.push_back(row);
        applyRowLook(id);
    }
}

void UserDictionarySettingsView::applyRowLook(const Uuid& id) {
    const auto entry = std::find_if(editor_.rows().begin(), editor_.rows().end(),
                                    [&id](const DictionaryEntry& e) { return e.id == id; });
    const auto row = std::find_if(rows_.begin(), rows_.end(), [&id](const Row& r) { return r.id == id; });
    if (entry == editor_.rows().end() || row == rows_.end()) return;
    row->dimming->setOpacity(entry->enabled ? 1.0 : kDisabledOpacity);
    // The effect draws through an offscreen pixmap; at full opacity it is switched off.
    row->dimming->setEnabled(!entry->enabled);
}

}  // namespace velory::app
