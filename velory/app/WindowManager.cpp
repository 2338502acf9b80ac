#include "velory/app/WindowManager.h"

#include "velory/ui/DesignTokens.h"

#include <QCloseEvent>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmapCache>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <malloc.h>

#include <algorithm>
#include <memory>

namespace velory::app {

ManagedWindow::ManagedWindow(WindowKind kind) : QWidget(nullptr, Qt::Window), kind_(kind) {
    // The manager deletes a closed window itself, a turn after the close: whoever reacts to
    // willClose still finds the window and its content.
    setAttribute(Qt::WA_DeleteOnClose, false);
}

void ManagedWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (event->isAccepted()) Q_EMIT willClose(this);
}

const WindowManager::KindSpec& WindowManager::spec(WindowKind kind) {
    static const KindSpec setup{{440, 480}, std::nullopt, false, "setup.window_title"};
    static const KindSpec settings{{640, 480}, std::nullopt, false, "settings.window_title"};
    static const KindSpec monologue{{640, 680}, QSize(520, 440), true, "monologue.window_title"};
    static const KindSpec meeting{{640, 680}, QSize(520, 440), true, "meeting.window_title"};
    static const KindSpec history{{700, 560}, QSize(600, 400), true, "history.window_title"};
    switch (kind) {
    case WindowKind::setup: return setup;
    case WindowKind::settings: return settings;
    case WindowKind::monologue: return monologue;
    case WindowKind::meeting: return meeting;
    case WindowKind::history: break;
    }
    return history;
}

WindowManager::WindowManager(QObject* parent) : QObject(parent) {}

WindowManager::~WindowManager() {
    for (auto& window : windows_) delete window.data();
}

std::size_t WindowManager::slot(WindowKind kind) {
    switch (kind) {
    case WindowKind::settings: return 0;
    case WindowKind::history: return 1;
    case WindowKind::setup: return 2;
    case WindowKind::meeting: return 3;
    case WindowKind::monologue: break;
    }
    return 4;
}

void WindowManager::setContentFactory(WindowKind kind, ContentFactory factory) {
    factories_[slot(kind)] = std::move(factory);
}

void WindowManager::setPopoverCloser(std::function<void()> closePopover) { closePopover_ = std::move(closePopover); }

ManagedWindow* WindowManager::window(WindowKind kind) const { return windows_[slot(kind)].data(); }

QWidget* WindowManager::makeContent(WindowKind kind, AppState& appState) {
    const auto& factory = factories_[slot(kind)];
    return factory ? factory(appState) : makePlaceholderContent(kind);
}

void WindowManager::show(WindowKind kind, AppState& appState) {
    auto& field = windows_[slot(kind)];
    if (field && field->isVisible()) {
        present(*field);
        return;
    }

    const KindSpec& kindSpec = spec(kind);
    auto* window = new ManagedWindow(kind);
    window->setWindowTitle(qtTrId(kindSpec.titleKey));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QWidget* content = makeContent(kind, appState);
    layout->addWidget(content);

    // A content that fixes its own size (the settings' 1000 × 520) sets its window's size,
    // as a hosting view adopts its content's fixed frame; otherwise the kind's size.
    const bool contentIsFixed = content->minimumSize() == content->maximumSize();
    const QSize size = contentIsFixed ? content->minimumSize() : kindSpec.contentSize;
    if (kindSpec.resizable) {
        window->resize(size.expandedTo(kindSpec.minimumSize.value_or(QSize())));
        if (kindSpec.minimumSize) window->setMinimumSize(*kindSpec.minimumSize);
    } else {
        window->setFixedSize(size);
    }
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, window->size(),
                                                screen->availableGeometry()));

    if (field) field->deleteLater();  // closed: replaced by the new one
    field = window;
    present(*window);
}

void WindowManager::present(ManagedWindow& window) {
    if (closePopover_) closePopover_();
    setActivationPolicy(ActivationPolicy::regular);
    window.show();
    // Raising and taking the focus wait for the popover's close to finish.
    QTimer::singleShot(0, &window, [target = &window] {
        target->raise();
        target->activateWindow();
    });
    if (!observedWindows_.insert(&window).second) return;
    connect(&window, &ManagedWindow::willClose, this, [this](ManagedWindow* closing) {
        // The policy is decided on a later turn, once the window no longer counts as visible.
        QTimer::singleShot(0, this, [this, closing, guard = QPointer<ManagedWindow>(closing)] {
            observedWindows_.erase(closing);
            updateActivationPolicy();
            if (guard && !guard->isVisible()) release(*guard);
        });
    });
}

void WindowManager::release(ManagedWindow& window) {
    // The program lives all day in the tray: a window's widgets, models and caches go with
    // it when it closes rather than when its kind is next opened. What they freed lies
    // scattered in the heap, which glibc gives back to the system only from its top: once
    // the window is gone, the free pages between the heap's live blocks are given back too.
    connect(&window, &QObject::destroyed, this,
            [this] { QTimer::singleShot(0, this, [this] { releaseSharedCaches(); }); });
    window.deleteLater();
}

void WindowManager::releaseSharedCaches() {
    // The fonts a window drew with (their files mapped, their rendered glyphs) and the style's
    // pixmaps live in Qt's process-wide caches, which keep them for the next window. Once no
    // window is left they would be kept all day for nothing: the tray only needs them again
    // when a window opens, which loads them anew. Fonts that something still uses stay.
    if (!anyWindowVisible()) {
        QPixmapCache::clear();
        QFont::cleanup();
    }
    malloc_trim(0);
}

void WindowManager::closeSessionWindowsThen(std::function<void()> done) {
    auto waiting = std::make_shared<int>(0);
    auto finish = std::make_shared<std::function<void()>>(std::move(done));
    for (WindowKind kind : {WindowKind::meeting, WindowKind::monologue}) {
        ManagedWindow* window = windows_[slot(kind)].data();
        if (!window || !window->isVisible() || window->close()) continue;
        ++*waiting;
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = connect(window, &ManagedWindow::willClose, this, [waiting, finish, connection](ManagedWindow*) {
            disconnect(*connection);
            if (--*waiting == 0 && *finish) (*finish)();
        });
    }
    if (*waiting == 0 && *finish) (*finish)();
}

bool WindowManager::anyWindowVisible() const {
    return std::any_of(windows_.begin(), windows_.end(),
                       [](const QPointer<ManagedWindow>& window) { return window && window->isVisible(); });
}

void WindowManager::updateActivationPolicy() {
    if (!anyWindowVisible()) setActivationPolicy(ActivationPolicy::accessory);
}

void WindowManager::setActivationPolicy(ActivationPolicy policy) {
    policyHistory_.push_back(policy);
    if (activationPolicy_ == policy) return;
    activationPolicy_ = policy;
    Q_EMIT activationPolicyChanged(policy);
}

QWidget* makePlaceholderContent(WindowKind kind) {
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    auto* title = new QLabel(qtTrId(WindowManager::spec(kind).titleKey), content);
    title->setFont(tokens::monoHeadline());
    title->setAlignment(Qt::AlignCenter);
    tokens::applyTextColor(*title, tokens::inkTertiary(), content->palette());
    layout->addWidget(title);
    if (kind == WindowKind::settings)
        content->setFixedSize(1000, 520);
    else
        content->setMinimumSize(0, 0);
    return content;
}

}  // namespace velory::app
