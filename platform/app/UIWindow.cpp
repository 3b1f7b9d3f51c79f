/*
 * Tracks one process-wide key window as a non-owning raw pointer under a mutex. The destructor
 * clears that pointer, so keyWindow never follows a destroyed window, and keyWindow recovers an
 * owning pointer through weak_from_this.
 */
#include "platform/app/UIWindow.h"

#include <mutex>

#include "platform/app/UIScreen.h"

namespace platform {

namespace {
std::mutex keyWindowMutex;
const UIWindow* currentKeyWindow = nullptr;
}  // namespace

std::shared_ptr<UIScreen> UIScreen::mainScreen() {
    // The logical size of a 6.1-inch phone, in points.
    static const auto* screen = new std::shared_ptr<UIScreen>(std::make_shared<UIScreen>(CGRect{{0, 0}, {390, 844}}));
    return *screen;
}

UIWindow::~UIWindow() {
    std::lock_guard lock(keyWindowMutex);
    if (currentKeyWindow == this) currentKeyWindow = nullptr;
}

void UIWindow::setRootViewController(std::shared_ptr<UIViewController> controller) {
    rootViewController_ = std::move(controller);
    // The view gets the window's bounds, with origin zero, not its frame; a controller without a
    // view is only stored.
    if (rootViewController_ && rootViewController_->view()) rootViewController_->view()->setFrame(bounds());
}

void UIWindow::makeKeyAndVisible() {
    hidden_ = false;
    std::lock_guard lock(keyWindowMutex);
    currentKeyWindow = this;
}

bool UIWindow::isKeyWindow() const {
    std::lock_guard lock(keyWindowMutex);
    return currentKeyWindow == this;
}

std::shared_ptr<UIWindow> UIWindow::keyWindow() {
    std::lock_guard lock(keyWindowMutex);
    if (!currentKeyWindow) return nullptr;
    // lock() answers null for a window not owned by a shared pointer or whose last owner is
    // already gone; const_cast is needed because the pointer is kept as const.
    return std::static_pointer_cast<UIWindow>(const_cast<UIWindow*>(currentKeyWindow)->weak_from_this().lock());
}

}  // namespace platform
