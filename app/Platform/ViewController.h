#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

// Owns one view (a widget) made on first use, and the child controllers whose views it
// shows. A controller's view outlives its removal from a parent view: it is destroyed only
// with its own controller. A QObject, so that what it listens to (its view model, the
// bridge, the theme) is connected with it as context and disconnected when it goes.
class ViewController : public QObject {
    Q_OBJECT

  public:
    ViewController() = default;
    ~ViewController() override;

    // The view, loaded (loadView, then viewDidLoad) on the first call.
    QWidget* view();
    bool isViewLoaded() const { return !view_.isNull(); }

    void addChildViewController(std::shared_ptr<ViewController> child);
    const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const {
        return children_;
    }

  protected:
    // Makes the view; the default is an empty widget.
    virtual QWidget* loadView();
    virtual void viewDidLoad() {}

  private:
    QPointer<QWidget> view_;
    std::vector<std::shared_ptr<ViewController>> children_;
};
