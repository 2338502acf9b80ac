/*
 * Builds the setup window's content and turns application state into what its pages and navigation
 * bar show. flow_ holds the step position, and the step list, the facts and the bar are worked out
 * again from the current mode and stored flags at each request. A step change goes through
 * showStep, which swaps the page and then calls refreshNavigation; a changed key, model or
 * permission goes to refreshNavigation directly. Accessibility trust arrives through a coroutine
 * that sleeps, checks and repeats, and that ends once polling_ is emptied or its generation is
 * outdated.
 */
#include "velory/setup/SetupView.h"

#include "velory/app/AppServices.h"
#include "velory/app/AppState.h"
#include "velory/ui/DesignTokens.h"
#include "velory/app/MicrophoneAccess.h"
#include "velory/tasks/TaskClock.h"
#include "velory/platform/AccessibilityTrust.h"
#include "velory/platform/SettingsLink.h"
#include "velory/platform/UrlOpener.h"
#include "velory/settings/SettingsForm.h"
#include "velory/setup/ModelDownloadPage.h"
#include "velory/setup/SetupPages.h"

#include "VeloryCore/support/SettingsStore.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace velory::app {

// ---- NavigationButton ----

NavigationButton::NavigationButton(const ColorToken& color, QWidget* parent) : QPushButton(parent), color_(&color) {
    setFlat(true);
    setFont(tokens::monoLabel());
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 4px 2px; }"));
    applyColor();
}

// Only the address is kept, so the token must outlive the button; a temporary would leave color_
// dangling.
void NavigationButton::setColorToken(const ColorToken& color) {
    color_ = &color;
    applyColor();
}

// The token resolves to a concrete colour through the widget's appearance, so a new palette or
// parent calls for resolving it again.
void NavigationButton::changeEvent(QEvent* event) {
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) applyColor();
}

void NavigationButton::applyColor() { tokens::applyTextColor(*this, *color_, appearanceOf(*this)); }

// ---- PageDot ----

PageDot::PageDot(QWidget* parent) : QWidget(parent), fill_(*this, tokens::motionQuick()) { setFixedSize(kSize, kSize); }

// refreshNavigation calls this for each dot on every refresh, so an unchanged state returns early;
// otherwise a refresh with animated false would cut short a running change.
void PageDot::setCurrent(bool current, bool animated) {
    if (current_ == current) return;
    current_ = current;
    fill_.moveTo(current, animated);
}

void PageDot::paintEvent(QPaintEvent*) {
    const QPalette appearance = appearanceOf(*this);
    const QColor off = tokens::hairline().resolve(appearance);
    const QColor on = tokens::accent().resolve(appearance);
    const double fill = fill_.value();
    // Linear blend of one channel, truncated to an integer: from 200 to 100 at fill 0.25 gives 200
    // + (-100 * 0.25) = 175. Alpha is not mixed, so the dot's colour is opaque.
    const auto mix = [fill](int a, int b) { return static_cast<int>(a + (b - a) * fill); };
    const QColor color(mix(off.red(), on.red()), mix(off.green(), on.green()), mix(off.blue(), on.blue()));
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(rect()));
}

// ---- SetupView ----

SetupView::SetupView(AppState& appState, AccessibilityTrust& trust, UrlOpener* urlOpener, SettingsLink* settingsLink,
                     QWidget* parent)
    : QWidget(parent),
      appState_(appState),
      trust_(trust),
      ownOpener_(urlOpener ? nullptr : std::make_unique<DesktopUrlOpener>()),
      ownSettingsLink_(settingsLink ? nullptr : std::make_unique<DesktopSettingsLink>()),
      urlOpener_(urlOpener ? *urlOpener : *ownOpener_),
      settingsLink_(settingsLink ? *settingsLink : *ownSettingsLink_) {
    // From here on urlOpener_ and settingsLink_ refer either to the caller's object or to the
    // default held by the owning pointer. The owning pointers are declared before the references,
    // so they are initialised in time to be bound.
    setFixedSize(kWidth, kHeight);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    pages_ = new QStackedWidget(this);
    welcome_ = new WelcomePage(appState_, pages_);
    microphone_ = new MicrophonePage(pages_);
    accessibility_ = new AccessibilityPage(pages_);
    apiKey_ = new ApiKeyPage(appState_, urlOpener_, pages_);
    model_ = new ModelDownloadPage(appState_, pages_);
    // The order in the stack carries no meaning: showStep selects a page by pointer through
    // pageFor, not by index.
    for (QWidget* page : std::initializer_list<QWidget*>{welcome_, microphone_, accessibility_, apiKey_, model_})
        pages_->addWidget(page);
    root->addWidget(pages_, 1);

    auto* divider = new QWidget(this);
    divider->setFixedHeight(1);
    // This widget only reserves the one-pixel strip. paintEvent finds it by this name and paints
    // the line at its geometry, which fits because the divider is a direct child of the view.
    divider->setObjectName(QStringLiteral("divider"));
    root->addWidget(divider);

    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(24, 16, 24, 16);
    back_ = new NavigationButton(tokens::inkTertiary(), bar);
    back_->setText(qtTrId("setup.back"));
    row->addWidget(back_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    dotRow_ = new QHBoxLayout;
    dotRow_->setSpacing(8);
    row->addLayout(dotRow_);
    row->addStretch(1);
    trailing_ = new NavigationButton(tokens::accent(), bar);
    row->addWidget(trailing_, 0, Qt::AlignVCenter);
    root->addWidget(bar);

    connect(back_, &QPushButton::clicked, this, &SetupView::goToPreviousStep);
    // What the button does is decided at the click, so one connection serves every label it
    // carries.
    connect(trailing_, &QPushButton::clicked, this, [this] {
        if (navigation().trailing == SetupNavigation::Trailing::done)
            finishSetup();
        else
            goToNextStep();
    });
    connect(microphone_->actionButton(), &QPushButton::clicked, this, &SetupView::requestMicrophonePermission);
    connect(accessibility_->actionButton(), &QPushButton::clicked, this, &SetupView::openAccessibilityPane);

    // The step under an unchanged index may be another one in the new mode, so the page is chosen
    // again instead of refreshing the bar alone.
    connect(&appState_, &AppState::selectedModeChanged, this, [this] {
        // Another window may have shortened the list under the current step.
        flow_.clamp(appState_.selectedMode());
        showStep(false);
    });
    // facts() reads these values on demand, so a signal only has to trigger a refresh. The braced
    // list requires one common signal signature; a signal with a different one needs its own
    // connect.
    for (auto signal : {&AppState::apiKeyChanged, &AppState::serviceKeyChanged, &AppState::modelsChanged})
        connect(&appState_, signal, this, [this] { refreshNavigation(false); });
    connect(&appState_, &AppState::selectedModelVariantChanged, this, [this] { refreshNavigation(false); });
    connect(&appState_, &AppState::modelDownloadingChanged, this, [this] { refreshNavigation(false); });
    connect(model_, &ModelDownloadPage::downloadFinished, this, [this] { refreshNavigation(false); });
    // The view is still hidden here, so this picks the first page without a fade and without
    // polling; showEvent starts the polling if needed.
    showStep(false);
}

SetupView::~SetupView() { stopAccessibilityPolling(); }

std::vector<SetupStep> SetupView::steps() const { return SetupFlow::steps(appState_.selectedMode()); }

int SetupView::currentStep() const { return flow_.currentStep(appState_.selectedMode()); }

SetupStep SetupView::currentSetupStep() const { return flow_.step(appState_.selectedMode()); }

SetupFacts SetupView::facts() const {
    const TranscriptionMode mode = appState_.selectedMode();
    SetupFacts facts;
    facts.mode = mode;
    facts.micPermissionGranted = micPermissionGranted_;
    facts.accessibilityGranted = accessibilityGranted_;
    // Only the selected mode's own key counts: in cloud mode a stored service key leaves this
    // false. A mode that is neither proxy nor cloud gives false.
    facts.modeKeyStored = mode == TranscriptionMode::proxy   ? !appState_.serviceKey().empty()
                          : mode == TranscriptionMode::cloud ? !appState_.apiKey().empty()
                                                             : false;
    facts.isConfigured = appState_.isConfigured();
    return facts;
}

bool SetupView::canProceed() const { return SetupFlow::canProceed(currentSetupStep(), facts()); }

bool SetupView::canFinish() const { return SetupFlow::canFinish(facts()); }

SetupNavigation SetupView::navigation() const { return flow_.navigation(facts()); }

void SetupView::goToNextStep() {
    flow_.goToNextStep(appState_.selectedMode());
    showStep(true);
}

void SetupView::goToPreviousStep() {
    flow_.goToPreviousStep();
    showStep(true);
}

void SetupView::finishSetup() {
    // Callers can reach this without the button, so the condition is checked again; when it fails,
    // nothing is written and the window stays open.
    if (!canFinish()) return;
    appState_.settings().set(AppState::kHasCompletedSetupKey, true);
    // The view's own window: under a bare X server there may be no active window to close.
    window()->close();
}

QWidget* SetupView::pageFor(SetupStep step) const {
    // With no default label, a compiler can warn about a step added to the enum but not handled
    // here.
    switch (step) {
    case SetupStep::welcome: return welcome_;
    case SetupStep::microphone: return microphone_;
    case SetupStep::accessibility: return accessibility_;
    case SetupStep::apiKey: return apiKey_;
    case SetupStep::modelDownload: break;
    }
    return model_;
}

QWidget* SetupView::currentPage() const { return pages_->currentWidget(); }

bool SetupView::isAnimating() const { return fade_ && fade_->state() == QAbstractAnimation::Running; }

void SetupView::showStep(bool animated) {
    const SetupStep step = currentSetupStep();
    QWidget* page = pageFor(step);
    const bool changed = pages_->currentWidget() != page;
    pages_->setCurrentWidget(page);
    if (changed && animated && isVisible()) {
        // Stopping a fade midway does not emit finished, so the interrupted one cannot remove the
        // effect installed below for its successor.
        if (fade_) fade_->stop();
        auto* effect = new QGraphicsOpacityEffect(pages_);
        effect->setOpacity(0.0);
        // The stack takes ownership of the effect and deletes any earlier one. The old page has
        // already been replaced, so only the new page fades in.
        pages_->setGraphicsEffect(effect);
        auto* fade = new QVariantAnimation(this);
        fade->setDuration(static_cast<int>(tokens::motionSlow().duration.count()));
        fade->setEasingCurve(tokens::motionSlow().curve);
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        // The effect is the connection's context, so the connection goes away with it and the
        // captured pointer is not used after deletion.
        connect(fade, &QVariantAnimation::valueChanged, effect,
                [effect](const QVariant& value) { effect->setOpacity(value.toDouble()); });
        connect(fade, &QAbstractAnimation::finished, this, [this] { pages_->setGraphicsEffect(nullptr); });
        connect(fade, &QAbstractAnimation::finished, fade, &QObject::deleteLater);
        fade_ = fade;
        fade->start();
    }
    // shownStep_ starts empty, so the first call counts as entering. Showing the same step again,
    // as after a mode change, does not restart the poll interval. Leaving the step does not stop
    // the poller here; its next check asks flow_ whether to go on.
    const bool entered = shownStep_ != step;
    shownStep_ = step;
    if (entered && step == SetupStep::accessibility && isVisible()) startAccessibilityPolling();
    refreshNavigation(animated);
}

void SetupView::refreshNavigation(bool animated) {
    const std::size_t count = steps().size();
    // Dots are added and removed at the end, so the remaining ones keep their state: going from
    // five steps to three deletes the last two. Deleting a dot also takes it out of the layout.
    while (dots_.size() > count) {
        delete dots_.back();
        dots_.pop_back();
    }
    while (dots_.size() < count) {
        auto* dot = new PageDot(trailing_->parentWidget());
        dotRow_->addWidget(dot, 0, Qt::AlignVCenter);
        dots_.push_back(dot);
    }
    const int current = currentStep();
    for (std::size_t i = 0; i < dots_.size(); ++i) dots_[i]->setCurrent(static_cast<int>(i) == current, animated);

    const SetupNavigation bar = navigation();
    back_->setVisible(bar.showsBack);
    // qtTrId reads up to a null character, so trailingKey must point to null-terminated text.
    trailing_->setText(qtTrId(bar.trailingKey.data()));
    trailing_->setEnabled(bar.trailingEnabled);
    trailing_->setColorToken(bar.trailingEnabled ? tokens::accent() : tokens::hairline());
}

void SetupView::refreshPermissionStates() {
    const std::shared_ptr<MicrophonePermission> permission = appState_.services().desktop.microphonePermission;
    // A desktop without the port records without asking.
    setMicPermissionGranted(!permission || permission->status() == MicrophoneAuthorization::authorized);
    setAccessibilityGranted(trust_.isTrusted());
}

void SetupView::startAccessibilityPolling() {
    // The old poller is stopped before polling_ gets a new stop source, and the source must exist
    // before its token is taken. The generation tells the two apart: a poller started as 1 that
    // wakes after the count became 2 ends, even though polling_ is filled again.
    stopAccessibilityPolling();
    polling_.emplace();
    poll(polling_->get_token(), ++pollGeneration_);
}

void SetupView::checkAccessibilityTrust() {
    const bool trusted = trust_.isTrusted();
    setAccessibilityGranted(trusted);
    // Emptying polling_ is enough here: when poll made this call, it sees that right after
    // returning, and a poller still asleep sees it on waking.
    if (!flow_.keepsPolling(trusted, appState_.selectedMode())) polling_.reset();
}

void SetupView::stopAccessibilityPolling() {
    if (!polling_) return;
    // The stop request has to come before the reset, which drops the source; it lets the sleep end
    // early instead of running out its interval.
    polling_->request_stop();
    polling_.reset();
}

QCoro::Task<> SetupView::poll(std::stop_token stop, int generation) {
    // The view may be destroyed during the sleep, so after each wait members are reached through
    // this pointer, which is then null, and not through this.
    const QPointer<SetupView> self(this);
    TaskClock& clock = appState_.taskClock();
    for (;;) {
        // The wait comes before the first check, so a user who steps onto the page sees a changed
        // grant after 2000 ms at the earliest. When the view is shown, refreshPermissionStates
        // covers the immediate reading.
        const bool fired = co_await clock.sleepFor(std::chrono::duration_cast<Clock::Duration>(kPollInterval), stop);
        // Stopped, or replaced by a newer poller: this one ends without looking.
        if (!fired || !self || !self->polling_ || self->pollGeneration_ != generation) co_return;
        self->checkAccessibilityTrust();
        if (!self->polling_) co_return;
    }
}

void SetupView::requestMicrophonePermission() {
    const std::shared_ptr<MicrophonePermission> permission = appState_.services().desktop.microphonePermission;
    if (!permission) {
        setMicPermissionGranted(true);
        return;
    }
    // The answer is kept even when the user has moved on to another step by then.
    [](QPointer<SetupView> self, std::shared_ptr<MicrophonePermission> permission) -> QCoro::Task<> {
        // The lambda captures nothing because its closure is gone once the call returns, while
        // parameters live in the coroutine's frame. The shared pointer keeps the permission object
        // alive until the answer arrives.
        QCoro::Task<bool> request = requestMicrophoneAccess(*permission);
        const bool granted = co_await request;
        if (!self) co_return;
        self->setMicPermissionGranted(granted);
    }(QPointer<SetupView>(this), permission);
}

void SetupView::openAccessibilityPane() {
    // Whether a settings program started, or the user answered the desktop's own prompt,
    // tells nothing about the grant: the poll does.
    trust_.requestTrust();
    // The settings are opened only where the desktop shows no prompt of its own, so the user does
    // not get both.
    if (!trust_.promptsForTrust()) settingsLink_.openAccessibilitySettings();
}

void SetupView::setMicPermissionGranted(bool granted) {
    // The flag is set before the refresh, because refreshNavigation reads it back through facts().
    micPermissionGranted_ = granted;
    microphone_->setGranted(granted);
    refreshNavigation(false);
}

void SetupView::setAccessibilityGranted(bool granted) {
    accessibilityGranted_ = granted;
    accessibility_->setGranted(granted);
    refreshNavigation(false);
}

void SetupView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, such as restoring a minimised window. They
    // are ignored here and in hideEvent alike, so polling runs on unchanged through minimising and
    // restoring.
    if (event->spontaneous()) return;
    refreshPermissionStates();
    if (currentSetupStep() == SetupStep::accessibility) startAccessibilityPolling();
}

void SetupView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (event->spontaneous()) return;
    stopAccessibilityPolling();
}

void SetupView::paintEvent(QPaintEvent*) {
    const QPalette appearance = appearanceOf(*this);
    QPainter painter(this);
    painter.fillRect(rect(), tokens::surface().resolve(appearance));
    // The divider above the navigation bar.
    if (const QWidget* divider = findChild<QWidget*>(QStringLiteral("divider")))
        painter.fillRect(divider->geometry(), tokens::hairline().resolve(appearance));
}

}  // namespace velory::app
