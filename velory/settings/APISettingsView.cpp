/*
 * Shows one of three forms for the transcription mode and saves the keys typed into them. A click
 * on Save runs from the section's slot through save(), which lets keyToSave() judge the text,
 * calls the AppState saver and records the outcome in a SaveStatus; refreshStatus() turns that and
 * the stored keys into text and colour. A success is cleared again by the coroutine
 * revertStatus(). Stored keys are never put into the fields: pageAppeared() and a mode change
 * write the mask instead, and MaskClearer removes it at the first edit.
 */
#include "velory/settings/APISettingsView.h"

#include "velory/app/AppServices.h"
#include "velory/app/AppState.h"
#include "velory/ui/DesignTokens.h"
#include "velory/app/ErrorMessages.h"
#include "velory/app/Keychain.h"
#include "velory/ui/SymbolImage.h"
#include "velory/tasks/TaskClock.h"

#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace velory::app {
namespace {

// Whether `event` changes a field's text (typing, deleting, pasting, an input method's
// text), as opposed to moving, selecting or copying.
bool editsText(const QEvent& event) {
    // Decides by the event alone, before the field has handled it, so it tells what the event is
    // about to do rather than what it did.
    switch (event.type()) {
    case QEvent::KeyPress: {
        const auto& key = static_cast<const QKeyEvent&>(event);
        // Has to come before the modifier check below, which would otherwise turn Ctrl+V and
        // Ctrl+X away as shortcuts.
        if (key.matches(QKeySequence::Paste) || key.matches(QKeySequence::Cut)) return true;
        if (key.key() == Qt::Key_Backspace || key.key() == Qt::Key_Delete) return true;
        // Other shortcuts, such as Ctrl+C and Ctrl+A, leave the text alone, so copying or
        // selecting does not wipe the mask.
        if (key.modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) return false;
        const QString text = key.text();
        // Arrow keys carry no text and Return carries a control character; neither counts as an
        // edit.
        return !text.isEmpty() && text.front().isPrint();
    }
    case QEvent::InputMethod: {
        const auto& input = static_cast<const QInputMethodEvent&>(event);
        // Preedit text counts too: composing starts before anything is committed, and the mask
        // must be gone by then.
        return !input.commitString().isEmpty() || !input.preeditString().isEmpty();
    }
    case QEvent::Drop: return true;
    default: return false;
    }
}

// The mask in a field stands for a stored key and is none of the user's text: the first
// edit of a masked field starts from an empty one, so "••••••••X" is never typed.
class MaskClearer final : public QObject {
public:
    // The field is both the parent and the filtered object, so the filter is deleted with it and
    // the reference does not outlive its target.
    explicit MaskClearer(QLineEdit& field) : QObject(&field), field_(field) { field.installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // Runs before the field sees the event. With the mask in place, typing X clears the field
        // first and leaves just X; Backspace leaves it empty. Once the text differs from the mask,
        // edits pass through untouched.
        if (field_.text() == keyMask() && editsText(*event)) field_.clear();
        return false;  // the edit itself goes on to the field
    }

private:
    QLineEdit& field_;
};

}  // namespace

// The key fields are left empty here; the mask for stored keys comes with pageAppeared() or the
// next mode change.
APISettingsView::APISettingsView(AppState& appState, QWidget* parent) : SettingsPage(parent), appState_(appState) {
    build();
    connect(&appState_, &AppState::selectedModeChanged, this, [this] {
        // Replaces what the Groq and OpenAI fields hold, unsaved typing included, before the form
        // for the new mode is brought up.
        setInputs(resetKeyInputs(appState_.selectedMode(), !appState_.apiKey().empty(),
                                 !appState_.openaiApiKey().empty()));
        refreshMode();
    });
    // A key can change without this tab's Save button, so the status rows listen to AppState as
    // well.
    for (auto signal : {&AppState::apiKeyChanged, &AppState::openaiApiKeyChanged, &AppState::serviceKeyChanged})
        connect(&appState_, signal, this, &APISettingsView::refreshStatus);
    refreshMode();
    refreshStatus();
}

// Makes the three forms once and keeps them all in the stack; changing the mode switches pages and
// builds nothing. Pages are chosen by pointer, so the order they are added in does not matter.
void APISettingsView::build() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(this);
    layout->addWidget(stack_);

    // Local mode: the notice alone.
    auto* local = new SettingsForm(stack_);
    localForm_ = local;
    FormSection* notice = local->addSection();
    auto* row = new QHBoxLayout;
    row->setSpacing(form::kRowSpacing);
    auto* symbol = new QLabel(local->content());
    // Sizes the symbol to the height of the text font beside it.
    const int side = QFontMetrics(tokens::monoBody()).height();
    symbol->setPixmap(SymbolImage::render(QStringLiteral("cpu"), QSize(side, side),
                                          tokens::inkTertiary().resolve(appearanceOf(*this)), devicePixelRatioF()));
    row->addWidget(symbol, 0, Qt::AlignVCenter);
    row->addWidget(new TokenLabel(qtTrId("api.local_mode_active"), tokens::monoBody(), tokens::inkTertiary(),
                                  local->content()),
                   1, Qt::AlignVCenter);
    notice->addRow(row);
    notice->setFooter(qtTrId("api.local_mode_footer"));
    local->finish();
    stack_->addWidget(local);

    // Cloud mode: the Groq key, then the OpenAI key.
    auto* cloud = new SettingsForm(stack_);
    cloudForm_ = cloud;
    groq_ = makeKeySection(*cloud, qtTrId("api.groq_key_header"), qtTrId("api.groq_console_hint"), qtTrId("gsk_..."));
    openAI_ = makeKeySection(*cloud, qtTrId("api.openai_key_header"), qtTrId("api.openai_fallback_hint"),
                             qtTrId("sk-..."));
    cloud->finish();
    stack_->addWidget(cloud);

    // Proxy mode: whether a service key is stored, then its entry.
    auto* proxy = new SettingsForm(stack_);
    proxyForm_ = proxy;
    FormSection* state = proxy->addSection(qtTrId("api.service_key_header"));
    serviceKeyState_ = new TokenLabel(QString(), tokens::monoBody(), tokens::inkSecondary(), proxy->content());
    state->addRow(serviceKeyState_);
    state->setFooter(qtTrId("api.proxy_footer"));
    service_ = makeKeySection(*proxy, qtTrId("api.service_key_entry_header"), QString(),
                              qtTrId("api.service_key_placeholder"));
    proxy->finish();
    stack_->addWidget(proxy);

    // Names a test or assistive tool finds the three sections by.
    for (const auto& [widgets, name] : {std::pair{&groq_, "groqKey"}, std::pair{&openAI_, "openAIKey"},
                                        std::pair{&service_, "serviceKey"}}) {
        // The suffix is added to each name, giving groqKeyField and groqKeySave for the first
        // section.
        widgets->field->setObjectName(QString::fromLatin1(name) + QStringLiteral("Field"));
        widgets->status->button()->setObjectName(QString::fromLatin1(name) + QStringLiteral("Save"));
    }
    // Connected here rather than in makeKeySection(), because each section saves through its own
    // slot.
    connect(groq_.status->button(), &QPushButton::clicked, this, &APISettingsView::saveGroqKey);
    connect(openAI_.status->button(), &QPushButton::clicked, this, &APISettingsView::saveOpenAIKey);
    connect(service_.status->button(), &QPushButton::clicked, this, &APISettingsView::saveServiceKey);
}

// Makes the part the three key sections share, and returns pointers to widgets owned by the form.
// The caller still has to connect the button.
APISettingsView::KeySectionWidgets APISettingsView::makeKeySection(SettingsForm& form, const QString& header,
                                                                   const QString& footer, const QString& placeholder) {
    KeySectionWidgets widgets;
    widgets.section = form.addSection(header);
    widgets.field = makeKeyField(placeholder, form.content());
    widgets.field->setAccessibleName(header);
    new MaskClearer(*widgets.field);
    widgets.section->addRow(widgets.field);
    widgets.status = new KeyStatusRow(qtTrId("api.save"), form.content());
    // textChanged does not fire for a field that starts empty, so the button's first state is set
    // by hand.
    widgets.status->button()->setEnabled(false);
    widgets.section->addRow(widgets.status);
    widgets.section->setFooter(footer);
    // The raw input decides, not the trimmed one: spaces alone enable the button.
    QPushButton* button = widgets.status->button();
    // The mask enables the button as well, since it is text like any other; a click then ends in
    // save() without effect, because keyToSave() answers nothing. The button is the connection's
    // context, so the connection ends with it.
    connect(widgets.field, &QLineEdit::textChanged, button, [button](const QString& text) {
        button->setEnabled(!text.isEmpty());
    });
    return widgets;
}

QWidget* APISettingsView::currentForm() const { return stack_->currentWidget(); }

void APISettingsView::saveGroqKey() { save(groq_, &AppState::saveApiKey, &APISettingsView::saveStatus_); }

void APISettingsView::saveOpenAIKey() {
    save(openAI_, &AppState::saveOpenaiApiKey, &APISettingsView::openaiSaveStatus_);
}

// Shares saveStatus_ with the Groq section. The two lie on different pages of the stack, so they
// are not visible together.
void APISettingsView::saveServiceKey() { save(service_, &AppState::saveServiceKey, &APISettingsView::saveStatus_); }

// The saver and the status are pointers to members, which lets one routine serve the three
// sections: the first names the AppState method to call, the second the feedback to update.
void APISettingsView::save(const KeySectionWidgets& widgets, Saver saver, SaveStatus APISettingsView::*status) {
    KeyToSave input = keyToSave(widgets.field->text());
    // Leaves the previous feedback standing as well as the stored key.
    if (input.kind == KeyToSave::nothing) return;
    if (input.kind == KeyToSave::refused) {
        // Never stored: the bearer token would be the mask's garbage.
        this->*status = SaveStatus::failed(qtTrId("api.key_holds_mask"));
        refreshStatus();
        return;
    }
    // Only a KeychainError is turned into feedback; another exception leaves this method, with the
    // status unchanged.
    try {
        (appState_.*saver)(std::move(input.key));
    } catch (const KeychainError& error) {
        // The store kept the old key, and so did AppState: say so instead of "saved". The
        // text is the store's, which never holds the secret.
        this->*status = SaveStatus::failed(userFacingMessage(error));
        refreshStatus();
        return;
    }
    // Set only after the saver has returned. A key signal sent during the save was drawn with the
    // previous status, so the rows are refreshed once more.
    this->*status = SaveStatus{SaveStatus::saved, {}};
    refreshStatus();
    // The two failure paths return earlier and start no timer. The returned task is dropped on
    // purpose of the flow: a QCoro task starts at once and keeps running without its handle.
    revertStatus(status);
}

// The status arrives as a pointer to a member, not to the SaveStatus itself, so holding it across
// the wait does not hold an address inside the view.
QCoro::Task<> APISettingsView::revertStatus(SaveStatus APISettingsView::*status) {
    // Taken before the wait, while the view certainly exists; it becomes null if the settings are
    // closed meanwhile.
    const QPointer<APISettingsView> self(this);
    TaskClock& clock = appState_.taskClock();
    // Stopped early (the clock going away) it resets at once, as when the time is up.
    co_await clock.sleepFor(std::chrono::duration_cast<Clock::Duration>(kFeedbackDuration));
    // From the wait on, members may be reached only through self, and only after this check.
    if (!self) co_return;
    self->*status = SaveStatus{};
    self->refreshStatus();
}

// Puts the mask back each time the page is shown: in cloud mode, text typed but not saved gives
// way to it when that key is stored. The service field is not part of this and keeps its text.
void APISettingsView::pageAppeared() {
    setInputs(maskStoredKeys(appState_.selectedMode(), {groq_.field->text(), openAI_.field->text()},
                             !appState_.apiKey().empty(), !appState_.openaiApiKey().empty()));
}

void APISettingsView::setInputs(const KeyInputs& inputs) {
    // setText() moves the cursor and drops the undo history even for equal text, so an unchanged
    // field is left alone.
    if (groq_.field->text() != inputs.groq) groq_.field->setText(inputs.groq);
    if (openAI_.field->text() != inputs.openAI) openAI_.field->setText(inputs.openAI);
}

void APISettingsView::refreshMode() {
    switch (appState_.selectedMode()) {
    case TranscriptionMode::local: stack_->setCurrentWidget(localForm_); break;
    case TranscriptionMode::cloud: stack_->setCurrentWidget(cloudForm_); break;
    case TranscriptionMode::proxy: stack_->setCurrentWidget(proxyForm_); break;
    }
}

// Redraws the three sections whichever form is visible, so a hidden form is already up to date
// when the mode brings it up.
void APISettingsView::refreshStatus() {
    const auto show = [](const KeySectionWidgets& widgets, const SaveStatus& status, bool stored, KeySection section) {
        const KeyStatus look = keyStatus(status, stored, section);
        widgets.status->setStatus(look.text, *look.color);
    };
    show(groq_, saveStatus_, !appState_.apiKey().empty(), KeySection::groq);
    show(openAI_, openaiSaveStatus_, !appState_.openaiApiKey().empty(), KeySection::openAI);
    show(service_, saveStatus_, !appState_.serviceKey().empty(), KeySection::service);
    // Follows the stored key alone, so a failed save changes the status row below but not this
    // line.
    serviceKeyState_->setText(qtTrId(appState_.serviceKey().empty() ? "api.service_key_missing" : "api.service_key_stored"));
}

}  // namespace velory::app
