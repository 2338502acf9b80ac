// UserDictionarySettingsView: the settings tab of the user dictionary. Three sections: the
// switch of the whole dictionary; the add row (source term, arrow, preferred term, add
// button, Return in either field adds); the list, one row per entry (switch, the two terms,
// arrow, trash) or "dictionary.empty". A disabled entry's row is drawn at half opacity.
// What the controls do is the DictionaryEditor's; the rows are rebuilt from its `rows`
// with their signals blocked, so a switch set by a rebuild never saves. GUI thread.
#pragma once

#include "velory/settings/DictionaryEditor.h"
#include "velory/settings/SettingsForm.h"

#include <vector>

class QCheckBox;
class QGraphicsOpacityEffect;
class QLineEdit;
class QToolButton;

namespace velory::app {

class AppState;

class UserDictionarySettingsView final : public SettingsPage {
    Q_OBJECT

public:
    // One drawn entry.
    struct Row {
        Uuid id;
        QWidget* widget = nullptr;
        QCheckBox* enabled = nullptr;
        QLineEdit* from = nullptr;
        QLineEdit* to = nullptr;
        QToolButton* trash = nullptr;
        QGraphicsOpacityEffect* dimming = nullptr;
        double opacity() const;
    };

    explicit UserDictionarySettingsView(AppState& appState, QWidget* parent = nullptr);

    DictionaryEditor& editor() { return editor_; }
    QCheckBox* enableToggle() const { return enableToggle_; }
    QLineEdit* newFromField() const { return newFrom_; }
    QLineEdit* newToField() const { return newTo_; }
    QPushButton* addButton() const { return addButton_; }
    TokenLabel* emptyLabel() const { return empty_; }
    const std::vector<Row>& rows() const { return rows_; }

protected:
    void pageAppeared() override { editor_.syncRows(); }

private:
    void build();
    void rebuildRows();
    void applyRowLook(const Uuid& id);
    void refreshInputs();

    AppState& appState_;
    DictionaryEditor editor_;
    QCheckBox* enableToggle_ = nullptr;
    QLineEdit* newFrom_ = nullptr;
    QLineEdit* newTo_ = nullptr;
    QPushButton* addButton_ = nullptr;
    FormSection* list_ = nullptr;
    TokenLabel* empty_ = nullptr;
    std::vector<Row> rows_;
};

}  // namespace velory::app
