/*
 * Builds the setup pages and ties them to AppState. The welcome and key pages write the user's
 * choices into AppState and redraw from its change signals, so a change made elsewhere reaches
 * them by the same path; the permission pages show what setGranted() was last told. The two
 * connected pages create their widgets, connect, and then call followMode() or refresh() once,
 * since the signals tell of later changes alone. Saving a key goes from the button through
 * keyToSave() and storeKey() to AppState, and a refusal or failed write puts its text in the
 * form's error label.
 */
#include "velory/setup/SetupPages.h"

#include "velory/app/AppState.h"
#include "velory/ui/DesignTokens.h"
#include "velory/app/ErrorMessages.h"
#include "velory/app/Keychain.h"
#include "velory/ui/SymbolWidgets.h"
#include "velory/ui/SegmentedPicker.h"
#include "velory/platform/UrlOpener.h"
#include "velory/settings/APIKeysRules.h"
#include "velory/settings/SettingsForm.h"
#include "velory/setup/SetupFlow.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <iterator>

namespace velory::app {

namespace {
constexpr int kWelcomeSymbol = 48;
constexpr int kKeyBlockMargin = 16;

// Turns a mode into its picker segment by searching kModeOrder: local gives 0, proxy 1, cloud 2. A
// mode missing from the array would fall back to segment 0.
int modeIndex(TranscriptionMode mode) {
    const auto& order = WelcomePage::kModeOrder;
    for (std::size_t i = 0; i < std::size(order); ++i)
        if (order[i] == mode) return static_cast<int>(i);
    return 0;
}
}  // namespace

// ---- SetupPage ----

SetupPage::SetupPage(QWidget* parent) : QWidget(parent) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(kSideMargin, kVerticalMargin, kSideMargin, kVerticalMargin);
    column_->setSpacing(kSpacing);
    // These two stretches centre the content vertically. add() and addSpacing() count on the
    // second staying last: with both in place count() is 2, so the first child goes in at index 1,
    // the next at 2, and so on in calling order.
    column_->addStretch(1);
    column_->addStretch(1);
}

void SetupPage::add(QWidget* child, Qt::Alignment alignment) {
    // Before the closing flexible space.
    column_->insertWidget(column_->count() - 1, child, 0, alignment);
}

void SetupPage::addSpacing(int points) { column_->insertSpacing(column_->count() - 1, points); }

// ---- WelcomePage ----

WelcomePage::WelcomePage(AppState& appState, QWidget* parent) : SetupPage(parent), appState_(appState) {
    auto* symbol = new SymbolLabel(QStringLiteral("waveform"), kWelcomeSymbol, tokens::accent(), this);
    symbol->setContentsMargins(0, 0, 0, 8);
    add(symbol);
    // The application's name, written the same in every language.
    auto* title = setupText(QStringLiteral("velory"), tokens::monoTitle(), tokens::inkPrimary(), this);
    // Empty alignment lets the label take the column's full width, which its wrapping needs; the
    // default would centre it at its own preferred width.
    add(title, {});
    add(setupText(qtTrId("setup.welcome_subtitle"), tokens::monoBody(), tokens::inkTertiary(), this), {});

    auto* picker = new QWidget(this);
    auto* stack = new QVBoxLayout(picker);
    stack->setContentsMargins(0, 16, 0, 0);
    stack->setSpacing(4);
    QStringList titles;
    // Built by walking kModeOrder, so that a segment's index can be turned back into its mode in
    // the handler below.
    for (TranscriptionMode mode : kModeOrder)
        titles << qtTrId(mode == TranscriptionMode::local   ? "setup.mode_local"
                         : mode == TranscriptionMode::proxy ? "setup.mode_proxy"
                                                            : "setup.mode_cloud");
    picker_ = new SegmentedPicker(titles, picker);
    picker_->setAccessibleName(qtTrId("general.mode_header"));
    stack->addWidget(picker_, 0, Qt::AlignHCenter);
    hint_ = setupText(QString(), tokens::monoCaption(), tokens::inkTertiary(), picker);
    stack->addWidget(hint_);
    // A build without the proxy service shows the mode and says why it cannot be chosen, and
    // setup starts on the user's own key instead.
    const TranscriptionMode proxy = TranscriptionMode::proxy;
    if (!proxy.isAvailable()) {
        QAbstractButton* proxyButton = picker_->button(modeIndex(proxy));
        proxyButton->setEnabled(false);
        proxyButton->setToolTip(qtTrId(proxy.unavailableReasonKey()));
        unavailable_ = setupText(qtTrId(proxy.unavailableReasonKey()), tokens::monoCaption(), tokens::inkTertiary(),
                                 picker);
        stack->addWidget(unavailable_);
        // Runs before selectedModeChanged is connected, so the page learns of this switch from the
        // followMode() call that ends the constructor.
        if (appState_.selectedMode() == TranscriptionMode::proxy) appState_.setSelectedMode(TranscriptionMode::cloud);
    }
    add(picker, {});

    connect(picker_, &SegmentedPicker::currentIndexChanged, this, [this](int index) {
        // Guards the array access: an index outside the segments, such as -1 for no selection,
        // leaves the mode unchanged.
        if (index < 0 || index >= static_cast<int>(std::size(kModeOrder))) return;
        appState_.setSelectedMode(kModeOrder[index]);
    });
    connect(&appState_, &AppState::selectedModeChanged, this, &WelcomePage::followMode);
    followMode();
}

void WelcomePage::followMode() {
    const TranscriptionMode mode = appState_.selectedMode();
    // The picker is moved only when it stands on another segment, as after a mode change made
    // elsewhere. A choice made in the picker itself therefore comes back through AppState without
    // setting it again.
    if (picker_->currentIndex() != modeIndex(mode)) picker_->setCurrentIndex(modeIndex(mode));
    hint_->setText(qtTrId(SetupFlow::modeHintKey(mode)));
}

// ---- PermissionPage ----

PermissionPage::PermissionPage(const char* symbol, const char* titleKey, const char* descriptionKey,
                               const char* actionKey, const char* hintKey, QWidget* parent)
    : SetupPage(parent) {
    icon_ = new StatusIcon(QString::fromLatin1(symbol), this);
    add(icon_);
    add(setupText(qtTrId(titleKey), tokens::monoHeadline(), tokens::inkPrimary(), this), {});
    add(setupText(qtTrId(descriptionKey), tokens::monoBody(), tokens::inkTertiary(), this), {});
    badge_ = new ConfiguredBadge(this);
    add(badge_);
    action_ = new ActionPill(actionKey, this);
    add(action_);
    // A page without a hint passes null, as the microphone page does; hint_ then stays null and
    // setGranted() has to test it.
    if (hintKey) {
        hint_ = setupText(qtTrId(hintKey), tokens::monoCaption(), tokens::inkTertiary(), this);
        add(hint_, {});
    }
    // Must come after the widgets are made, since it uses all of them. It starts the page in its
    // ungranted state: action shown, badge hidden.
    setGranted(false);
}

// Badge and action take turns, so exactly one of them is meant to be seen. The push-to-talk note
// of the accessibility page is not touched here and stays whatever the grant.
void PermissionPage::setGranted(bool granted) {
    icon_->setCondition(granted);
    badge_->setVisible(granted);
    action_->setVisible(!granted);
    if (hint_) hint_->setVisible(!granted);
}

MicrophonePage::MicrophonePage(QWidget* parent)
    : PermissionPage("mic.fill", "setup.mic_title", "setup.mic_description", "setup.grant_permission", nullptr,
                     parent) {}

AccessibilityPage::AccessibilityPage(QWidget* parent)
    : PermissionPage("accessibility", "setup.accessibility_title", "setup.accessibility_description",
                     "setup.open_system_settings", "setup.restart_hint", parent) {}

void AccessibilityPage::showPushToTalkRoute(PushToTalkRoute::Kind route) {
    const char* key = route == PushToTalkRoute::Kind::portal    ? "setup.push_to_talk_wayland_portal"
                      : route == PushToTalkRoute::Kind::command ? "setup.push_to_talk_wayland_command"
                                                                : nullptr;
    // Any other route needs no note. One made by an earlier call is hidden rather than deleted,
    // ready for the route to change back.
    if (key == nullptr) {
        if (pushToTalkNote_ != nullptr) pushToTalkNote_->hide();
        return;
    }
    // Made once, on the first route that needs it, and reused afterwards, so repeated calls change
    // the text without adding a second label. Being added last, it sits below the hint.
    if (pushToTalkNote_ == nullptr) {
        pushToTalkNote_ = setupText(QString(), tokens::monoCaption(), tokens::inkSecondary(), this);
        pushToTalkNote_->setObjectName(QStringLiteral("pushToTalkNote"));
        add(pushToTalkNote_, {});
    }
    pushToTalkNote_->setText(qtTrId(key));
    pushToTalkNote_->show();
}

// ---- ApiKeyPage ----

ApiKeyPage::ApiKeyPage(AppState& appState, UrlOpener& urlOpener, QWidget* parent)
    : QWidget(parent), appState_(appState), urlOpener_(urlOpener) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Has to exist before makeForm() is called, which parents its pages to the stack and adds them
    // to it.
    stack_ = new QStackedWidget(this);
    layout->addWidget(stack_);

    // Cloud mode: the Groq key, the optional OpenAI key, save, and where to get a key.
    cloud_ = makeForm("setup.api_key_title", "setup.api_key_description");
    groqField_ = makeKeyField(qtTrId("gsk_..."), cloud_.page);
    cloud_.page->add(keyBlock("setup.api_key_label", tokens::inkSecondary(), groqField_), {});
    openAIField_ = makeKeyField(qtTrId("sk-..."), cloud_.page);
    cloud_.page->add(keyBlock("setup.openai_key_label", tokens::inkTertiary(), openAIField_), {});
    addSaveRow(cloud_);
    consoleLink_ = makeLinkButton(qtTrId("setup.get_api_key"), cloud_.page);
    consoleLink_->setFont(tokens::monoCaption());
    cloud_.page->add(consoleLink_);

    // Proxy mode: the service key alone.
    proxy_ = makeForm("setup.service_key_title", "setup.service_key_description");
    serviceField_ = makeKeyField(qtTrId("api.service_key_placeholder"), proxy_.page);
    proxy_.page->add(keyBlock("api.service_key_header", tokens::inkSecondary(), serviceField_), {});
    addSaveRow(proxy_);

    // Save needs a key that is not white space alone.
    const auto follow = [](QLineEdit* field, ActionPill* save) {
        connect(field, &QLineEdit::textChanged, save, [save](const QString& text) {
            save->setEnabled(!text.trimmed().isEmpty());
            save->update();
        });
        // textChanged has not fired yet for an untouched field, so the starting state is set by
        // hand. The OpenAI field gets no such link: text there alone does not enable Save.
        save->setEnabled(false);
    };
    follow(groqField_, cloud_.save);
    follow(serviceField_, proxy_.save);
    connect(cloud_.save, &QPushButton::clicked, this, &ApiKeyPage::saveKeys);
    connect(proxy_.save, &QPushButton::clicked, this, &ApiKeyPage::saveServiceKey);
    connect(consoleLink_, &QPushButton::clicked, this, &ApiKeyPage::openKeyConsole);

    // Any of the three can change which form shows or which badges are lit, so all lead to the
    // same full refresh. The braced list works because the signals share one member pointer type.
    for (auto signal : {&AppState::selectedModeChanged, &AppState::apiKeyChanged, &AppState::serviceKeyChanged})
        connect(&appState_, signal, this, &ApiKeyPage::refresh);
    refresh();
}

// Fills in page and icon only. The badge, save button and error label stay null until
// addSaveRow(), which runs after the key blocks so that the row lands beneath them.
ApiKeyPage::Form ApiKeyPage::makeForm(const char* titleKey, const char* descriptionKey) {
    Form form;
    form.page = new SetupPage(stack_);
    form.icon = new StatusIcon(QStringLiteral("key.fill"), form.page);
    form.page->add(form.icon);
    form.page->add(setupText(qtTrId(titleKey), tokens::monoHeadline(), tokens::inkPrimary(), form.page), {});
    form.page->add(setupText(qtTrId(descriptionKey), tokens::monoBody(), tokens::inkTertiary(), form.page), {});
    stack_->addWidget(form.page);
    return form;
}

QWidget* ApiKeyPage::keyBlock(const char* labelKey, const ColorToken& labelColor, QLineEdit* field) {
    // The field arrives with its page as parent, which is how the block finds where it belongs;
    // the field itself is moved into the block further down.
    auto* block = new QWidget(field->parentWidget());
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(kKeyBlockMargin, 0, kKeyBlockMargin, 0);
    column->setSpacing(8);
    auto* label = new TokenLabel(qtTrId(labelKey), tokens::monoLabel(), labelColor, block);
    column->addWidget(label);
    // The label names the field for assistive technology too: a key field read out as an
    // unnamed password box cannot be told from the other one.
    label->setBuddy(field);
    field->setAccessibleName(label->text());
    field->setParent(block);
    column->addWidget(field);
    return block;
}

void ApiKeyPage::addSaveRow(Form& form) {
    auto* row = new QWidget(form.page);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // SAVE stays in the middle whether "Configured" shows beside it or not: the badge keeps
    // its room while hidden, and as much room again on the other side balances it.
    form.badge = new ConfiguredBadge(row);
    QSizePolicy kept = form.badge->sizePolicy();
    kept.setRetainSizeWhenHidden(true);
    form.badge->setSizePolicy(kept);
    form.save = new ActionPill("setup.save", row);
    auto* balance = new QWidget(row);
    // As wide as the badge's size hint. Badge and balance then flank the button with equal widths
    // and equal spacing, and the two stretches share what is left.
    balance->setFixedWidth(form.badge->sizeHint().width());
    layout->addStretch(1);
    layout->addWidget(form.badge, 0, Qt::AlignVCenter);
    layout->addWidget(form.save, 0, Qt::AlignVCenter);
    layout->addWidget(balance);
    layout->addStretch(1);
    form.page->add(row, {});
    // Added after the row, so a message appears under Save. It starts hidden and takes no room
    // until there is something to report.
    form.error = setupText(QString(), tokens::monoCaption(), tokens::danger(), form.page);
    form.error->hide();
    form.page->add(form.error, {});
}

QWidget* ApiKeyPage::currentForm() const { return stack_->currentWidget(); }

namespace {
// Runs a saving setter; a refused write shows the store's reason under the save row, which
// never holds the secret. Returns whether the key was stored.
template <typename Save>
bool storeKey(TokenLabel& error, Save save) {
    // Only KeychainError is turned into a message; any other exception passes through to the
    // caller. Success also wipes the message of an earlier failed attempt.
    try {
        save();
    } catch (const KeychainError& failure) {
        error.setText(userFacingMessage(failure));
        error.show();
        return false;
    }
    error.clear();
    error.hide();
    return true;
}

// A key holding the mask's character is never stored.
void refuseKey(TokenLabel& error) {
    error.setText(qtTrId("api.key_holds_mask"));
    error.show();
}
}  // namespace

void ApiKeyPage::saveKeys() {
    KeyToSave groq = keyToSave(groqField_->text());
    KeyToSave openAI = keyToSave(openAIField_->text());
    // Without a Groq key nothing is stored, not even a key typed in the OpenAI field.
    if (groq.kind == KeyToSave::nothing) return;
    // Both fields are checked before either is written, so a refused OpenAI key also keeps the
    // Groq key from being stored, and the user corrects the form as a whole.
    if (groq.kind == KeyToSave::refused || openAI.kind == KeyToSave::refused) {
        refuseKey(*cloud_.error);
        return;
    }
    // Stopping here keeps the failure visible: a successful OpenAI write would go through
    // storeKey() on the same label and clear it. In the other order of events, a failed OpenAI
    // write leaves the Groq key stored and shows its own message.
    if (!storeKey(*cloud_.error, [&] { appState_.saveApiKey(std::move(groq.key)); })) return;
    // An empty OpenAI field leaves a stored OpenAI key as it is.
    if (openAI.kind == KeyToSave::store)
        storeKey(*cloud_.error, [&] { appState_.saveOpenaiApiKey(std::move(openAI.key)); });
}

void ApiKeyPage::saveServiceKey() {
    KeyToSave key = keyToSave(serviceField_->text());
    if (key.kind == KeyToSave::nothing) return;
    if (key.kind == KeyToSave::refused) {
        refuseKey(*proxy_.error);
        return;
    }
    // The badge and icon are not set here; they follow when serviceKeyChanged leads to refresh().
    storeKey(*proxy_.error, [&] { appState_.saveServiceKey(std::move(key.key)); });
}

void ApiKeyPage::openKeyConsole() {
    const QUrl address(QString::fromLatin1(kKeyConsoleAddress));
    if (address.isValid()) urlOpener_.open(address);
}

// Sets both forms whatever the mode, so the one out of sight is already right when the mode
// changes. The condition is whether AppState holds a key, not what is typed; the input fields are
// left alone, and unsaved text survives a switch between forms.
void ApiKeyPage::refresh() {
    // Local mode has no key step; the page keeps the cloud form then.
    stack_->setCurrentWidget(appState_.selectedMode() == TranscriptionMode::proxy ? proxy_.page : cloud_.page);
    const bool groqStored = !appState_.apiKey().empty();
    cloud_.icon->setCondition(groqStored);
    cloud_.badge->setVisible(groqStored);
    const bool serviceStored = !appState_.serviceKey().empty();
    proxy_.icon->setCondition(serviceStored);
    proxy_.badge->setVisible(serviceStored);
}

}  // namespace velory::app
