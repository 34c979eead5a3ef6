#pragma once

#include "MainView/MainMenuModel.h"

#include <QMenu>

#include <memory>

class ServiceManager;

// The menu of the popover's settings button: the choice between the resolver alone and the
// resolver through the tunnel, then the settings, the feedback form, the About window and
// quitting. Main thread only.
class MainContextualMenu : public QMenu {
    Q_OBJECT

  public:
    // Fills itself at once.
    explicit MainContextualMenu(std::shared_ptr<ServiceManager> serviceManager,
                                QWidget* parent = nullptr);

    // Rebuilds every item, with the check marks of the cached operating mode.
    void reloadMenu();

    QAction* tessalyItem() const { return tessalyItem_; }
    QAction* tessalyWithLoxoItem() const { return tessalyWithLoxoItem_; }

    // The items' actions.
    void changeServiceMode(QAction* sender);
    void openSettingsWindow();
    void openSendFeedbackWindow();
    void openAboutWindow();
    void terminate();

  private:
    QAction* addItem(const char* key, const char* objectName, void (MainContextualMenu::*action)());
    void setCheckMarks(ServiceModeChoice checked);

    std::shared_ptr<ServiceManager> serviceManager_;
    QAction* tessalyItem_ = nullptr;
    QAction* tessalyWithLoxoItem_ = nullptr;
};
