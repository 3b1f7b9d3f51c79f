// Views, view controllers and the window that shows a root view
// controller. The application's user interface is drawn by the JavaScript
// UI host; these types carry the view hierarchy's structure and geometry.
// They are used on the main thread.
#pragma once

#include <memory>

#include "foundation/Value.h"
#include "platform/app/CGGeometry.h"

namespace platform {

class UIView : public foundation::Object, public std::enable_shared_from_this<UIView> {
public:
    explicit UIView(CGRect frame = {}) : frame_(frame) {}

    CGRect frame() const { return frame_; }
    void setFrame(CGRect frame) { frame_ = frame; }
    CGRect bounds() const { return CGRect{{}, frame_.size}; }

private:
    CGRect frame_;
};

class UIViewController : public foundation::Object {
public:
    UIViewController() = default;

    const std::shared_ptr<UIView>& view() const { return view_; }
    void setView(std::shared_ptr<UIView> view) { view_ = std::move(view); }

private:
    std::shared_ptr<UIView> view_;
};

class UIWindow : public UIView {
public:
    explicit UIWindow(CGRect frame) : UIView(frame) {}
    ~UIWindow() override;

    const std::shared_ptr<UIViewController>& rootViewController() const { return rootViewController_; }
    // Also sizes the controller's view to the window's bounds.
    void setRootViewController(std::shared_ptr<UIViewController> controller);

    // Shows the window and makes it the key window (the previous key
    // window, if any, resigns).
    void makeKeyAndVisible();
    bool isKeyWindow() const;
    bool isHidden() const { return hidden_; }

    // The current key window, if any (windows owned by a shared pointer).
    static std::shared_ptr<UIWindow> keyWindow();

private:
    std::shared_ptr<UIViewController> rootViewController_;
    bool hidden_ = true;
};

}  // namespace platform
