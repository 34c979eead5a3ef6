#include "Settings/SettingsManager.h"

#include "Common/UI/AppearanceManager.h"
#include "Common/UI/Localization.h"
#include "Common/UI/StyleConstants.h"
#include "Platform/WindowAccessibility.h"
#include "Settings/SettingsAuxViews.h"
#include "Settings/SettingsViewController.h"
#include "Settings/TabViews/Feedback/FeedbackView.h"

#include <QEvent>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// The window and its controllers: closing it destroys all of them.
class SettingsWindow final : public QWidget {
  public:
    explicit SettingsWindow(std::shared_ptr<LoxoIPC> bridge)
        : controller_(std::make_shared<SettingsViewController>(std::move(bridge))) {
        setObjectName(QStringLiteral("settingsWindow"));
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowTitle(localizedString(QStringLiteral("preferences-title")));
        setAccessibleName(windowTitle());
        // Titled, closable and miniaturizable, never resized.
        setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                       Qt::WindowMinimizeButtonHint);
        exposeAsWindow(*this, QAccessible::Window);
        followAppearance(*this);
        // Escape throws no typed feedback away; the close keys and button still close.
        closeOnEscapeAndCloseKeys(*this, [this] {
            const auto* feedback = findChild<FeedbackView*>();
            return !feedback || !feedback->holdsUnsentText();
        });
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(controller_->view());
        setFixedSize(int(StyleConstants::settingsWindowWidth),
                     int(StyleConstants::settingsWindowHeight));
    }

    SettingsViewController& controller() const { return *controller_; }

  protected:
    bool event(QEvent* event) override {
        const bool handled = QWidget::event(event);
        // The layout has taken the change in by now.
        if (event->type() == QEvent::LayoutRequest) fitHeightToContent();
        return handled;
    }

  private:
    // The window keeps its size unless a tab's texts need more height at its width (a long
    // reason under a box): then it grows, never resizable by the user, until they no
    // longer do. A squeezed row would cut its letters instead.
    void fitHeightToContent() {
        const int height =
            std::max(int(StyleConstants::settingsWindowHeight), heightForWidth(width()));
        if (height != this->height()) setFixedHeight(height);
    }

    std::shared_ptr<SettingsViewController> controller_;
};

QPointer<SettingsWindow> settingsWindowController;

void activate(QWidget& window) {
    window.show();
    window.raise();
    window.activateWindow();
}

}  // namespace

void SettingsManager::openSettings(SettingsTab tab, std::shared_ptr<LoxoIPC> bridge) {
    if (settingsWindowController) {
        activate(*settingsWindowController);
        return;
    }
    settingsWindowController = new SettingsWindow(std::move(bridge));
    settingsWindowController->controller().selectTab(tab);
    activate(*settingsWindowController);
}

QWidget* SettingsManager::settingsWindow() {
    return settingsWindowController;
}
